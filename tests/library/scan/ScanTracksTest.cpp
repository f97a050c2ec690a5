/*
 * Checks the small functions that choose worker counts, word a status, read the thread option and
 * build a library track. The first two tests walk tables of inputs and expected values. The last
 * two compare a track field by field, one made from a real file in a temporary folder, the other
 * from a detection result filled in by hand.
 */
#include "support/TestSupport.h"
#include "library/scan/SolvaranScanTracks.h"

#include <gtest/gtest.h>

using namespace solvaran::test;

TEST (ScanTracks, WorkerCountsFollowTheHardwareThreadCount)
{
    struct Case { int requested; int files; int hardware; int queue; int scanner; };
    // For a request of 0 or less, the rows fit one thread left free, at least one worker, and a
    // cap of 8 or half the hardware threads, whichever is larger: 4 gives 3, 12 gives 8, 32 gives
    // 16. A positive request stands even above the hardware, as 6 on 2 does. The scanner count is
    // also capped by the files, so 5 files on 32 threads get 5, yet no files still give 1.
    const Case cases[] = {
        // requested, files, hardware threads -> queue workers, scanner workers
        { 0, 100, 0, 1, 1 },   { 0, 100, 1, 1, 1 },   { 0, 100, 2, 1, 1 },  { 0, 100, 3, 2, 2 },
        { 0, 100, 4, 3, 3 },   { 0, 100, 9, 8, 8 },   { 0, 100, 12, 8, 8 }, { 0, 100, 17, 8, 8 },
        { 0, 100, 18, 9, 9 },  { 0, 100, 32, 16, 16 }, { 0, 5, 32, 16, 5 },  { 0, 1, 32, 16, 1 },
        { 3, 10, 4, 3, 3 },    { 4, 2, 4, 4, 2 },     { 1, 100, 32, 1, 1 }, { 6, 0, 2, 6, 1 },
        { -2, 100, 4, 3, 3 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String::formatted ("requested %d, files %d, hardware %d", c.requested, c.files, c.hardware).toStdString());
        EXPECT_EQ (scanQueueWorkerCount (c.requested, c.hardware), c.queue);
        EXPECT_EQ (workerThreadCount (c.requested, c.files, c.hardware), c.scanner);
    }
}

TEST (ScanTracks, StatusTextsAndTheThreadOption)
{
    struct StatusCase { int status; const char* message; const char* expected; };
    // A message that is not empty wins over the code's own text, as the last row shows for code 2.
    // Codes without a text, here 7 and -1, read as unknown.
    const StatusCase statuses[] = {
        { 0, "", "ok" }, { 1, "", "canceled" }, { 2, "", "file not found" }, { 3, "", "unsupported audio format" },
        { 4, "", "detection unavailable" }, { 7, "", "unknown" }, { -1, "", "unknown" },
        { 2, "audio read failed", "audio read failed" },
    };

    for (const auto& c : statuses)
        EXPECT_EQ (detectionStatusText (c.status, c.message), c.expected) << c.status << " " << c.message;

    struct ThreadCase { juce::StringArray arguments; int expected; };
    // 0 stands for automatic, and is also the result when the option is absent, empty or starts
    // with no digits. Blanks and letter case around "auto" do not matter, and digits are read up
    // to the first other character, so "12abc" gives 12.
    const ThreadCase threads[] = {
        { { "--solvaran-scan" }, 0 },
        { { "--solvaran-scan-threads=auto" }, 0 },
        { { "--solvaran-scan-threads= auto " }, 0 },
        { { "--solvaran-scan-threads=Auto" }, 0 },
        { { "--solvaran-scan-threads=4" }, 4 },
        { { "--solvaran-scan-threads= 3 " }, 3 },
        { { "--solvaran-scan-threads=12abc" }, 12 },
        { { "--solvaran-scan-threads=four" }, 0 },
        { { "--solvaran-scan-threads=" }, 0 },
    };

    for (const auto& c : threads)
        EXPECT_EQ (parseScanThreads (juce::ArgumentList ("app", c.arguments)), c.expected) << c.arguments[0];
}

TEST (ScanTracks, PlaceholderTracksCarryTheFileFacts)
{
    TempFolder folder;
    const auto file = folder.file ("Some Song.FLAC");
    file.replaceWithText ("0123456789");
    // JUCE counts months from 0, so this is March. The 789 ms are there to be dropped: the track
    // is expected to hold whole seconds.
    const auto modified = juce::Time (2024, 2, 3, 4, 5, 6, 789);
    file.setLastModificationTime (modified);

    const auto track = makeTrackForFile (file, "Queued");
    EXPECT_EQ (track.portableId.length(), 32);
    EXPECT_TRUE (track.portableId.containsOnly ("0123456789abcdef"));
    // A second call for the same file gives another id, so the id cannot serve to recognise a
    // path.
    EXPECT_NE (makeTrackForFile (file, "Queued").portableId, track.portableId);
    EXPECT_EQ (track.path, file.getFullPathName());
    EXPECT_EQ (track.fileName, "Some Song.FLAC");
    EXPECT_EQ (track.parentPath, folder.path().getFullPathName());
    EXPECT_EQ (track.extension, ".flac");
    EXPECT_EQ (track.fileSize, 10);
    EXPECT_EQ (track.modifiedTimeMs, modified.toMilliseconds() / 1000 * 1000);
    EXPECT_EQ (track.status, "Queued");
    EXPECT_TRUE (track.contentHash.isEmpty());

    // The digest belongs to the ten bytes written above; changing that text means changing it and
    // the expected size too.
    EXPECT_EQ (makeTrackForFileWithHash (file, "Analyzing").contentHash,
               "84d89877f0d4041efb6bf91a16f0248f2fd573e6af05c19f96bedb9f882f7882");

    const auto missing = makeTrackForFileWithHash (folder.file ("gone"), "Queued");
    EXPECT_EQ (missing.extension, "");
    EXPECT_EQ (missing.fileSize, 0);
    EXPECT_EQ (missing.modifiedTimeMs, 0);
    EXPECT_TRUE (missing.contentHash.isEmpty());
}

TEST (ScanTracks, ADetectionBecomesATrack)
{
    SolvaranScanner::FileResult file;
    file.path = "/music/a.wav";
    file.contentHash = juce::String::repeatedString ("ab", 32);
    auto& r = file.result;
    r.status = DetectionStatus::ok;
    r.sampleRate = 48000.0;
    r.numChannels = 2;
    // 96000 samples at 48000 per second give the 2.0 seconds expected below.
    r.lengthInSamples = 96000;
    r.identity.title = "Song";
    r.keyResult.key = "Am aeolian";
    r.keyResult.keycode = "8A";
    r.keyResult.accuracyPercent = 70;
    r.keyStartResult.key = "C ionian";
    r.keyEndResult.key = "Am aeolian";
    r.keyProfiles.resize (2);
    r.bpm = 124.0;
    r.bpmAccuracyPercent = 88;
    r.bpmAnalysis = { { 124.0, 1.0 } };

    auto track = trackFromDetection (file, 1234);
    EXPECT_EQ (track.status, "ok"); // an empty message falls back to the status name
    EXPECT_EQ (track.error, "");
    EXPECT_EQ (track.scannedTimeMs, 1234);
    EXPECT_EQ (track.contentHash, file.contentHash);
    EXPECT_DOUBLE_EQ (track.durationSeconds, 2.0);
    EXPECT_EQ (track.identity.title, "Song");
    EXPECT_EQ (track.key, "Am aeolian");
    EXPECT_EQ (track.keycode, "8A");
    EXPECT_EQ (track.keyAccuracyPercent, 70);
    EXPECT_EQ (track.startKey, "C ionian");
    EXPECT_EQ (track.keyProfiles.size(), 2u);
    EXPECT_EQ (track.bpm, 124.0);
    EXPECT_EQ (track.bpmAccuracyPercent, 88);

    // With a message set, the track's status shows the message, while its error comes from the
    // file result.
    file.result.status = DetectionStatus::detectionUnavailable;
    file.result.message = "audio read failed";
    file.error = "detection unavailable";
    track = trackFromDetection (file, 1);
    EXPECT_EQ (track.status, "audio read failed");
    EXPECT_EQ (track.error, "detection unavailable");

    // A zero rate or length gives 0 rather than a division by zero.
    EXPECT_EQ (audioDurationSeconds (0.0, 100), 0.0);
    EXPECT_EQ (audioDurationSeconds (44100.0, 0), 0.0);
}
