#include "ScanTestSupport.h"
#include "library/database/SolvaranTrackWriter.h"
#include "library/scan/SolvaranBatchScanner.h"

#include <csignal>
#include <cstring>
#include <set>
#include <sys/wait.h>

using namespace solvaran::test;

namespace
{
    constexpr int idleTimeoutMs = 60000;

    // Three good files of different formats beside a Vorbis file whose codec setup is damaged as
    // one flipped bit damaged a file met in a user's folder; decoding it once divided by zero.
    struct FolderWithADamagedFile
    {
        TempFolder folder;
        juce::File db = folder.file ("library.sqlite");
        juce::File music = folder.file ("music");
        juce::File damaged = music.getChildFile ("damaged.ogg");
        std::vector<juce::File> good;

        FolderWithADamagedFile()
        {
            music.createDirectory();
            juce::String error;
            EXPECT_TRUE (writeVorbisWithDamagedSetup (damaged, error)) << error;
            int i = 0;

            for (const auto format : { FixtureFormat::wav, FixtureFormat::ogg, FixtureFormat::flac })
            {
                const auto file = music.getChildFile ("good" + juce::String (i) + extensionOf (format));
                EXPECT_TRUE (writeAudioFixture (file, format, makeSine (220.0 + 55.0 * i++, 22050.0, 2.0), 22050.0, error)) << error;
                good.push_back (file);
            }
        }

        juce::String row (const juce::File& file) const
        {
            return queryValue (db, "select status||' / '||ifnull(error,'') from tracks where path='" + file.getFullPathName() + "'");
        }
    };

    // Starts a queue on the database in a child process that dies (as a decoder fault would take it
    // down) when it analyses a file named "dies.wav". Returns once the child has died.
    void runQueueThatDiesOn (const juce::File& db)
    {
        const auto child = fork();
        ASSERT_GE (child, 0);

        if (child == 0)
        {
            SolvaranScanQueue::Options options;
            options.databasePath = db.getFullPathName();
            options.threadCount = 2;
            options.detectOverride = [] (const juce::File& file, const SolvaranDetector::Options& detector)
            {
                if (file.getFileName() == "dies.wav")
                    kill (getpid(), SIGKILL);

                return SolvaranScanner::detectFile (file, detector);
            };

            SolvaranScanQueue queue (options);
            queue.waitUntilIdle (idleTimeoutMs);
            _exit (3); // finishing means the file was never analysed
        }

        int status = 0;
        ASSERT_EQ (waitpid (child, &status, 0), child);
        ASSERT_TRUE (WIFSIGNALED (status)) << "the queue ended by itself with " << WEXITSTATUS (status);
    }
}

// Once the whole scan died with the decoder, and no database was written: the good files' analyses
// were lost with it.
TEST (DamagedAudioScan, TheScanStoresTheGoodFilesAndTheDamagedOneAsFailed)
{
    FolderWithADamagedFile library;
    SolvaranScanner::Options options;
    options.databasePath = library.db.getFullPathName();
    options.inputPaths = { library.music.getFullPathName() };
    options.threadCount = 2;

    const auto result = SolvaranScanner::scan (options);
    EXPECT_EQ (result.error, "");
    EXPECT_EQ (result.fileCount, 4);
    EXPECT_EQ (result.scannedCount, 3);
    EXPECT_EQ (result.errorCount, 1);

    for (const auto& file : library.good)
        EXPECT_EQ (library.row (file), "ok / ") << file.getFileName();

    EXPECT_EQ (library.row (library.damaged), "unsupported audio format / unsupported audio format");
}

// With the folder queued, the library service (and the window) died at every start: the queue
// resumed the damaged file first thing.
TEST (DamagedAudioScan, TheQueueStoresTheGoodFilesAndTheDamagedOneAsFailed)
{
    FolderWithADamagedFile library;
    SolvaranScanQueue::Options options;
    options.databasePath = library.db.getFullPathName();
    options.threadCount = 2;

    SolvaranScanQueue queue (options);
    ASSERT_TRUE (queue.enqueue ({ library.music.getFullPathName() }).wasOk());
    ASSERT_TRUE (queue.waitUntilIdle (idleTimeoutMs));

    EXPECT_EQ (queue.getSummary().completed, 3);
    EXPECT_EQ (queue.getSummary().failed, 1);

    for (const auto& file : library.good)
        EXPECT_EQ (library.row (file), "ok / ") << file.getFileName();

    EXPECT_EQ (library.row (library.damaged), "unsupported audio format / unsupported audio format");
}

// An Opus file whose pages (their checksums made good again) state 10^12 and 6.1 * 10^18 samples was
// read as silence up to there: the queue's worker never finished it, the window stayed at "1 of 2
// files" and the library service never came to the files after it. It fails as a read now, and the
// queue stores every file.
TEST (DamagedAudioScan, TheQueueFinishesAFileWhosePagesLieAboutTheirPositions)
{
    TempFolder folder;
    const auto db = folder.file ("library.sqlite");
    const auto music = folder.file ("music");
    const auto lying = music.getChildFile ("lying.opus");
    const auto good = music.getChildFile ("good.wav");
    juce::String error;
    ASSERT_TRUE (writeAudioFixture (lying, FixtureFormat::opus, makeSine (220.0, 48000.0, 6.0), 48000.0, error)) << error;
    ASSERT_TRUE (writeAudioFixture (good, FixtureFormat::wav, makeSine (330.0, 22050.0, 2.0), 22050.0, error)) << error;

    // The position a page states: 8 bytes from its sixth. A page past the middle and the last one lie.
    juce::MemoryBlock data;
    ASSERT_TRUE (lying.loadFileAsData (data));
    auto* bytes = static_cast<juce::uint8*> (data.getData());
    std::vector<size_t> pages;
    for (size_t i = 0; i + 27 <= data.getSize(); ++i)
        if (std::memcmp (bytes + i, "OggS", 4) == 0)
            pages.push_back (i);
    ASSERT_GE (pages.size(), 4u);

    for (const auto& [page, position] : { std::pair { pages[pages.size() / 2], 1000000000000ull },
                                          std::pair { pages.back(), 6100000000000000000ull } })
        for (int b = 0; b < 8; ++b)
            bytes[page + 6 + (size_t) b] = (juce::uint8) (position >> (8 * b));

    fixOggPageChecksums (bytes, data.getSize());
    ASSERT_TRUE (lying.replaceWithData (data.getData(), data.getSize()));

    SolvaranScanQueue::Options options;
    options.databasePath = db.getFullPathName();
    options.threadCount = 1;
    SolvaranScanQueue queue (options);
    ASSERT_TRUE (queue.enqueue ({ music.getFullPathName() }).wasOk());
    ASSERT_TRUE (queue.waitUntilIdle (idleTimeoutMs)) << "the queue still reads";

    EXPECT_EQ (queue.getSummary().completed, 1);
    EXPECT_EQ (queue.getSummary().failed, 1);
    const auto row = [&db] (const juce::File& file)
    {
        return queryValue (db, "select status from tracks where path='" + file.getFullPathName() + "'");
    };
    EXPECT_EQ (row (lying), "audio read failed");
    EXPECT_EQ (row (good), "ok");
}

// A file whose audio fails to read part way is stored by the window's queue with the facts of what
// was read: a new file's row had none (the queue's placeholder kept sample rate, channels and
// length 0), and a track an older build stored with the length a damaged header claims kept it.
// The earlier analysis of a known track (its tempo here) stays, as for any failed rescan.
TEST (DamagedAudioScan, TheQueueStoresAFailedReadWithTheLengthItRead)
{
    TempFolder folder;
    const auto db = folder.file ("library.sqlite");
    const auto music = folder.file ("music");
    const auto known = music.getChildFile ("known.wav");
    const auto fresh = music.getChildFile ("new.wav");
    ASSERT_TRUE (music.createDirectory());

    for (const auto& file : { known, fresh })
    {
        juce::String error;
        ASSERT_TRUE (writeAudioFixture (file, FixtureFormat::wav, makeSine (220.0, 22050.0, 4.0), 22050.0, error)) << error;
        juce::MemoryBlock bytes;
        ASSERT_TRUE (file.loadFileAsData (bytes));
        ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize() / 2));
    }

    auto held = makeLibraryTrack (known.getFullPathName());
    held.status = held.error = "audio read failed";
    held.lengthInSamples = 9223372036854775495ll;
    held.durationSeconds = (double) held.lengthInSamples / held.sampleRate;
    ASSERT_TRUE (SolvaranLibrary::upsertTracks (db, { held }).succeeded());

    SolvaranScanQueue::Options options;
    options.databasePath = db.getFullPathName();
    options.threadCount = 1;
    SolvaranScanQueue queue (options);
    ASSERT_TRUE (queue.enqueue ({ music.getFullPathName() }).wasOk());
    ASSERT_TRUE (queue.waitUntilIdle (idleTimeoutMs));
    EXPECT_EQ (queue.getSummary().failed, 2);

    for (const auto& file : { known, fresh })
    {
        SCOPED_TRACE (file.getFileName());
        const auto detected = SolvaranScanner::detectFile (file, {}).result;
        ASSERT_EQ (detected.status, DetectionStatus::detectionUnavailable);
        ASSERT_GT (detected.lengthInSamples, 0);
        ASSERT_LT (detected.lengthInSamples, (juce::int64) (22050.0 * 4.0));

        EXPECT_EQ (queryValue (db, "select status||' / '||cast(sample_rate as integer)||' / '||num_channels||' / '||length_in_samples"
                                   "||' / '||(abs(duration_seconds-length_in_samples/sample_rate)<1e-9) from tracks where path='"
                                   + file.getFullPathName() + "'"),
                   "audio read failed / " + juce::String ((int) detected.sampleRate) + " / " + juce::String (detected.numChannels)
                       + " / " + juce::String (detected.lengthInSamples) + " / 1");
    }

    EXPECT_EQ (queryValue (db, "select bpm from tracks where path='" + known.getFullPathName() + "'"), "124.0");
}

// Whatever the fault, a file that takes the process down must not do so at every start. The first
// start after a death tries the files that were under way again, one at a time before the rest, so
// that a file analysed beside the culprit is not blamed; the culprit takes that process down too,
// and the start after that gives it up as failed with its reason and analyses everything else.
TEST (DamagedAudioScan, AFileUnderWayWhenTheProcessDiedTwiceIsGivenUpAtTheNextStart)
{
    TempFolder folder;
    const auto db = folder.file ("library.sqlite");
    const auto music = folder.file ("music");
    std::vector<juce::File> files;

    for (int i = 0; i < 6; ++i)
    {
        const auto file = music.getChildFile (i == 0 ? "dies.wav" : "tone" + juce::String (i) + ".wav");
        juce::String error;
        music.createDirectory();
        ASSERT_TRUE (writeAudioFixture (file, FixtureFormat::wav, makeSine (200.0 + 40.0 * i, 8000.0, 1.0), 8000.0, error)) << error;
        files.push_back (file);
    }

    {
        // The request is stored, and left unlisted for the next start.
        SolvaranScanQueue::Options options;
        options.databasePath = db.getFullPathName();
        options.findAudioOverride = [] (const SolvaranScanner::Options&, std::vector<juce::File>&) { return false; };
        SolvaranScanQueue queue (options);
        ASSERT_TRUE (queue.enqueue ({ music.getFullPathName() }).wasOk());
    }

    const auto jobState = [&]
    {
        return queryValue (db, "select state from scan_jobs where path='" + files[0].getFullPathName() + "'");
    };

    // The first death: the request is listed and the file is under way with others beside it.
    runQueueThatDiesOn (db);
    ASSERT_EQ (jobState(), "Analyzing");

    // The second start tries it again first, alone, and dies with it again.
    runQueueThatDiesOn (db);
    ASSERT_EQ (jobState(), "Analyzing again");
    EXPECT_EQ (queryValue (db, "select count(*) from scan_jobs where state<>'Queued' and path<>'" + files[0].getFullPathName() + "'"), "0")
        << "a file was analysed beside the one tried again alone";

    std::mutex mutex;
    std::set<juce::String> analysed;
    SolvaranScanQueue::Options options;
    options.databasePath = db.getFullPathName();
    options.threadCount = 2;
    options.detectOverride = [&] (const juce::File& file, const SolvaranDetector::Options& detector)
    {
        {
            const std::lock_guard<std::mutex> lock (mutex);
            analysed.insert (file.getFileName());
        }

        return SolvaranScanner::detectFile (file, detector);
    };

    {
        SolvaranScanQueue queue (options);
        ASSERT_TRUE (queue.waitUntilIdle (idleTimeoutMs));
        EXPECT_EQ (queue.getSummary().failed, 1);
        EXPECT_EQ (queue.getSummary().lastError, "");
    }

    EXPECT_EQ (analysed.count ("dies.wav"), 0u);
    EXPECT_EQ (queryValue (db, "select status||' / '||error from tracks where path='" + files[0].getFullPathName() + "'"),
               "detection unavailable / The program stopped twice while analysing this file, which may be damaged; "
               "it is not analysed again until it is added again");
    EXPECT_EQ (queryValue (db, "select count(*) from tracks where status='ok'"), "5");
    EXPECT_EQ (queryValue (db, "select count(*) from scan_jobs"), "0");
    EXPECT_EQ (queryValue (db, "select count(*) from scan_requests"), "0");
}
