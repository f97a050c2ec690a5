/*
 * Runs SolvaranScanQueue against a real database file in a temporary folder, with the audio
 * detection replaced by a SteeredAnalysis that a test can hold, release and give outcomes. The
 * usual path is to hold the analysis, enqueue files, wait until a worker has started one, read the
 * stored rows and the summary, then release and wait for idle. The hold has to come before
 * enqueue, or a job could finish before the checks see it. In each test the queue is declared
 * after the folder and the analysis it uses, so it is destroyed before them.
 */
#include "ScanTestSupport.h"
#include "library/database/SolvaranDataFolder.h"
#include "library/database/SolvaranTrackWriter.h"
#include "library/scan/SolvaranAudioFileFinder.h"
#include "library/scan/SolvaranScanQueueTables.h"
#include "library/scan/SolvaranScanTracks.h"
#include "library/stores/SolvaranTrackRemoval.h"
#include "model/text/SolvaranLibraryPaths.h"

#include <atomic>
#include <memory>
#include <stdexcept>

using namespace solvaran::test;

namespace
{
    // An upper bound in milliseconds, not a delay: a wait returns as soon as the queue is idle, so
    // the full time passes only when a test is about to fail.
    constexpr int idleTimeoutMs = 20000;

    // Reads the stored row and not the queue's summary, so a match shows that the status has
    // reached the database.
    juce::String statusOf (const juce::File& db, const juce::File& file)
    {
        return queryValue (db, "select status from tracks where path='" + file.getFullPathName() + "'");
    }

    // A folder of small files and an analysed library track for one of them ("known.wav").
    struct Library
    {
        // Must stay the first member: db and music are initialised from it, and members are
        // destroyed in reverse order, so the folder outlives both.
        TempFolder folder;
        juce::File db = folder.file ("library.sqlite");
        juce::File music = folder.file ("music");

        // Creates the named files and, when known.wav is among them, a library row for it. Without
        // known.wav no database is written here, so a test that then runs its own SQL must first
        // store something.
        explicit Library (std::initializer_list<const char*> names)
        {
            for (auto* name : names)
                touchFile (music.getChildFile (name), name);

            if (music.getChildFile ("known.wav").existsAsFile())
            {
                auto known = makeLibraryTrack (music.getChildFile ("known.wav").getFullPathName());
                // Marks the earlier row. A fresh ok analysis leaves the error empty, so finding
                // this text again shows that the old row was kept or restored.
                known.error = "old warning";
                // EXPECT and not ASSERT, because googletest's fatal assertions return from the
                // function and cannot be used in a constructor.
                EXPECT_TRUE (SolvaranLibrary::upsertTracks (db, { known }).succeeded());
            }
        }

        juce::File file (const char* name) const { return music.getChildFile (name); }
    };
}

// Stops the queue in the middle of a run to see the intermediate statuses, then lets it finish and
// checks that results replace them and no job or request rows stay behind.
TEST (ScanQueue, TrackStatusesGoQueuedAnalyzingThenTheDetectionsMessage)
{
    Library library { "a.wav", "b.wav", "known.wav" };
    SteeredAnalysis analysis;
    analysis.hold();
    SolvaranScanQueue queue (queueOptions (library.db, 1, analysis));
    queue.enqueue ({ library.music.getFullPathName() });

    ASSERT_TRUE (analysis.waitForStarted (1));
    // The test does not rely on the listing order: it asks which file the single worker took and
    // derives the expected statuses from that.
    const juce::File first (analysis.startedPaths()[0]);
    int queued = 0;

    for (auto* name : { "a.wav", "b.wav", "known.wav" })
    {
        const auto expected = library.file (name) == first ? "Analyzing" : "Queued";
        EXPECT_EQ (statusOf (library.db, library.file (name)), expected) << name;
        // Counts the files that are not the started one. With three files and one worker this ends
        // at 2, which the summary must report as queued.
        queued += library.file (name) == first ? 0 : 1;
    }

    // A rescan keeps the earlier analysis visible until the new one replaces it.
    EXPECT_EQ (queryValue (library.db, "select bpm from tracks where path='" + library.file ("known.wav").getFullPathName() + "'"), "124.0");

    auto summary = queue.getSummary();
    EXPECT_TRUE (summary.busy);
    EXPECT_EQ (summary.analyzing, 1);
    EXPECT_EQ (summary.queued, queued);
    EXPECT_EQ (summary.total, 3);

    analysis.release();
    ASSERT_TRUE (queue.waitUntilIdle (idleTimeoutMs));
    // The row of known.wav shows the replacement: its bpm goes from 124.0 to 120.0 and its "old
    // warning" is gone.
    EXPECT_EQ (rowsOf (library.db, "select file_name,status,ifnull(error,''),bpm from tracks order by file_name"),
               "a.wav|ok||120.0\nb.wav|ok||120.0\nknown.wav|ok||120.0");
    // A row left in either table would be picked up by the next queue on this library as
    // unfinished work.
    EXPECT_EQ (queryValue (library.db, "select count(*) from scan_jobs"), "0");
    EXPECT_EQ (queryValue (library.db, "select count(*) from scan_requests"), "0");

    summary = queue.getSummary();
    EXPECT_FALSE (summary.busy);
    EXPECT_EQ (summary.completed, 3);
    EXPECT_EQ (summary.failed, 0);
    // The number is 0 until the first run, so this also shows that one enqueue of a folder made
    // one run.
    EXPECT_EQ (summary.runNumber, 1u);
    EXPECT_EQ (summary.lastError, "");
}

// A reader of the change counter learns which tracks each change of a run touched, and that a
// change of tracks not known (a clear, a change told from outside) names none.
TEST (ScanQueue, EachChangeOfARunNamesItsTracksAndAChangeOfUnknownTracksNone)
{
    Library library { "a.wav", "known.wav" };
    SteeredAnalysis analysis;
    SolvaranScanQueue queue (queueOptions (library.db, 1, analysis));
    // Lets the start's restore finish first, so that a change it might make is not counted among
    // the changes of the run below.
    ASSERT_TRUE (queue.waitUntilIdle (idleTimeoutMs));
    const auto start = queue.getSummary().changeCounter;

    queue.enqueue ({ library.music.getFullPathName() });
    ASSERT_TRUE (queue.waitUntilIdle (idleTimeoutMs));
    const auto ran = queue.getSummary().changeCounter;
    ASSERT_GT (ran, start);

    const auto changes = queue.pathsOfChangesSince (start);
    juce::StringArray named;

    // The range leaves out start and includes ran: with start 4 and ran 7, changes 5, 6 and 7 must
    // each have an entry.
    for (auto change = start + 1; change <= ran; ++change)
    {
        ASSERT_EQ (changes.count (change), 1u) << "change " << change << " names no track";
        named.addArray (changes.at (change));
    }

    // One file is named by several changes as its status moves on, so repeats are dropped before
    // comparing. The false argument makes both calls case-sensitive.
    named.removeDuplicates (false);
    named.sort (false);
    EXPECT_EQ (named, juce::StringArray (library.file ("a.wav").getFullPathName(), library.file ("known.wav").getFullPathName()));

    // Held work cleared, then a change told from outside: neither names its tracks.
    analysis.hold();
    queue.enqueue ({ library.file ("a.wav").getFullPathName() });
    // The count of starts runs on over the life of the analysis: two files were analysed in the
    // first run, so the held one is the third.
    ASSERT_TRUE (analysis.waitForStarted (3));
    const auto beforeClear = queue.getSummary().changeCounter;
    queue.clear();
    analysis.release();
    ASSERT_TRUE (queue.waitUntilIdle (idleTimeoutMs));
    queue.noteLibraryChanged();
    // Read directly after noteLibraryChanged while the queue is idle, so this is the number of
    // that very change.
    const auto told = queue.getSummary().changeCounter;
    const auto afterClear = queue.pathsOfChangesSince (beforeClear);
    // At least two changes must lie after beforeClear, the clear's and the one told from outside.
    ASSERT_GT (told, beforeClear + 1);
    EXPECT_EQ (afterClear.count (told), 0u);
    EXPECT_LT (afterClear.size(), (size_t) (told - beforeClear)) << "the clear's change names tracks";
}

// Follows the counters through two runs: work added while a run goes on raises that run's total,
// while work added after idle starts the counters again under a new run number.
TEST (ScanQueue, TheSummaryCountsTheCurrentRun)
{
    Library library { "0.wav", "1.wav", "2.wav", "3.wav", "4.wav", "5.wav", "6.wav", "7.wav", "8.wav", "9.wav", "late.wav" };
    SteeredAnalysis analysis;
    analysis.hold();
    SolvaranScanQueue queue (queueOptions (library.db, 2, analysis));

    juce::StringArray ten;
    // The ten files are passed one by one and not as their folder, so that late.wav stays out of
    // the first request.
    for (int i = 0; i < 10; ++i)
        ten.add (library.file ((juce::String (i) + ".wav").toRawUTF8()).getFullPathName());

    queue.enqueue (ten);
    // Both workers must hold a file before the counts are fixed: 10 files less 2 being analysed
    // leaves 8 queued.
    ASSERT_TRUE (analysis.waitForStarted (2));
    auto summary = queue.getSummary();
    EXPECT_EQ (summary.queued, 8);
    EXPECT_EQ (summary.analyzing, 2);
    EXPECT_EQ (summary.total, 10);
    EXPECT_TRUE (summary.busy);

    // A request arriving while the run goes on joins it.
    queue.enqueue ({ library.file ("late.wav").getFullPathName() });
    // Released only after the late request is made. Otherwise the first run could end before it,
    // and the request would open run 2 instead of raising the total from 10 to 11.
    analysis.release();
    ASSERT_TRUE (queue.waitUntilIdle (idleTimeoutMs));
    summary = queue.getSummary();
    EXPECT_EQ (summary.runNumber, 1u);
    EXPECT_EQ (summary.total, 11);
    EXPECT_EQ (summary.completed, 11);

    // The next request starts a new run; a failed detection is stored with its status.
    analysis.setOutcome ("1.wav", DetectionStatus::unsupportedAudioFormat);
    queue.enqueue ({ ten[0], ten[1], ten[2] });
    ASSERT_TRUE (queue.waitUntilIdle (idleTimeoutMs));
    // The counters belong to run 2 alone: ten[1] is 1.wav and fails, the other two complete, and
    // nothing of the eleven earlier files is added.
    summary = queue.getSummary();
    EXPECT_FALSE (summary.busy);
    EXPECT_EQ (summary.runNumber, 2u);
    EXPECT_EQ (summary.total, 3);
    EXPECT_EQ (summary.completed, 2);
    EXPECT_EQ (summary.failed, 1);
    EXPECT_EQ (rowsOf (library.db, "select status,error from tracks where file_name='1.wav'"),
               "unsupported audio format|unsupported audio format");
}

// An exception from the analysis ended the worker thread and with it the application; it now
// ends only its file, which is stored as an unavailable detection, and the queue goes on.
TEST (ScanQueue, AnAnalysisThatThrowsFailsItsFileOnly)
{
    Library library { "a.wav", "throws.wav", "strange.wav", "z.wav" };
    SteeredAnalysis analysis;
    auto options = queueOptions (library.db, 2, analysis);
    // Wraps the steered analysis, which is captured by value. The two named files throw before it
    // is reached, and the others go through it unchanged.
    options.detectOverride = [steered = analysis.function()] (const juce::File& file, const SolvaranDetector::Options& o)
    {
        if (file.getFileName() == "throws.wav")
            throw std::runtime_error ("decoder exploded");

        // An int has no message to read, so this takes the queue through its handling of
        // exceptions not derived from std::exception, reported as "unknown error".
        if (file.getFileName() == "strange.wav")
            throw 42;

        return steered (file, o);
    };

    SolvaranScanQueue queue (options);
    queue.enqueue ({ library.music.getFullPathName() });
    ASSERT_TRUE (queue.waitUntilIdle (idleTimeoutMs));

    // A thrown exception ends as a stored result like other failures, with the status text
    // repeated as the error. The exception's own message appears only in the summary's lastError.
    EXPECT_EQ (rowsOf (library.db, "select file_name,status,ifnull(error,'') from tracks order by file_name"),
               "a.wav|ok|\nstrange.wav|detection unavailable|detection unavailable\n"
               "throws.wav|detection unavailable|detection unavailable\nz.wav|ok|");
    EXPECT_EQ (queryValue (library.db, "select count(*) from scan_jobs"), "0");

    const auto summary = queue.getSummary();
    EXPECT_EQ (summary.completed, 2);
    EXPECT_EQ (summary.failed, 2);
    EXPECT_TRUE (summary.lastError.startsWith ("The analysis of " + library.music.getFullPathName())) << summary.lastError;
    // With two workers either failing file may be the last to report, so both endings are
    // accepted.
    EXPECT_TRUE (summary.lastError.endsWith ("failed unexpectedly: decoder exploded")
                 || summary.lastError.endsWith ("failed unexpectedly: unknown error")) << summary.lastError;

    // The workers are still there for the next request.
    queue.enqueue ({ library.file ("a.wav").getFullPathName() });
    ASSERT_TRUE (queue.waitUntilIdle (idleTimeoutMs));
    // The count is 1 and not 3, because the request came after idle and so opened a new run.
    EXPECT_EQ (queue.getSummary().completed, 1);
}

// Clears while one file is being analysed and two wait. Tracks made for this scan must disappear,
// a track known before must get its old row back, and the queue must stay usable.
TEST (ScanQueue, ClearingCancelsEverythingAndGivesTracksTheirEarlierState)
{
    Library library { "known.wav", "new1.wav", "new2.wav" };
    SteeredAnalysis analysis;
    analysis.hold();
    SolvaranScanQueue queue (queueOptions (library.db, 1, analysis));
    queue.enqueue ({ library.music.getFullPathName() });
    ASSERT_TRUE (analysis.waitForStarted (1));
    const auto before = queue.getSummary().changeCounter;

    queue.clear();
    // Read before waiting for idle: when clear returns it has already counted the two waiting jobs
    // and the one still in the worker.
    EXPECT_EQ (queue.getSummary().canceled, 3);
    // The analysis has not been released yet, so reaching idle shows that the cancel itself ends
    // the held call.
    ASSERT_TRUE (queue.waitUntilIdle (idleTimeoutMs));

    const auto summary = queue.getSummary();
    EXPECT_EQ (summary.completed, 0);
    EXPECT_EQ (summary.failed, 0);
    EXPECT_EQ (summary.canceled, 3);
    EXPECT_GT (summary.changeCounter, before);
    // One file was started and the same one was told to cancel. The two waiting files never
    // reached the analysis, so they appear in neither list.
    EXPECT_EQ (analysis.canceledPaths(), analysis.startedPaths());
    // The single row left is known.wav with its old status, error and bpm. The new files had only
    // the rows the queue made for them, and those are gone.
    EXPECT_EQ (rowsOf (library.db, "select file_name,status,error,bpm from tracks"), "known.wav|ok|old warning|124.0");

    // Rows left in these tables would bring the cleared work back at the next start.
    for (auto* table : { "scan_jobs", "scan_requests", "scan_request_paths", "scan_request_files" })
        EXPECT_EQ (queryValue (library.db, juce::String ("select count(*) from ") + table), "0") << table;

    // The queue goes on accepting work.
    analysis.release();
    queue.enqueue ({ library.file ("new1.wav").getFullPathName() });
    ASSERT_TRUE (queue.waitUntilIdle (idleTimeoutMs));
    EXPECT_EQ (statusOf (library.db, library.file ("new1.wav")), "ok");
}

// Covers two ways to cancel other than clear: the detection reports canceled by itself, and the
// library removes the track while its file is being analysed. In neither case may a result row be
// written.
TEST (ScanQueue, CanceledAndRemovedJobsWriteNoResult)
{
    Library library { "known.wav", "new.wav", "removed.wav" };
    SteeredAnalysis analysis;
    analysis.setOutcome ("known.wav", DetectionStatus::canceled);
    analysis.setOutcome ("new.wav", DetectionStatus::canceled);
    SolvaranScanQueue queue (queueOptions (library.db, 1, analysis));
    queue.enqueue ({ library.file ("known.wav").getFullPathName(), library.file ("new.wav").getFullPathName() });
    ASSERT_TRUE (queue.waitUntilIdle (idleTimeoutMs));

    auto summary = queue.getSummary();
    EXPECT_EQ (summary.canceled, 2);
    EXPECT_EQ (summary.completed + summary.failed, 0);
    // The same restoring as after a clear: known.wav returns to its old status and error, and
    // new.wav loses the row made for it.
    EXPECT_EQ (rowsOf (library.db, "select file_name,status,error from tracks"), "known.wav|ok|old warning");

    // The library removes a track whose file is being analysed.
    analysis.hold();
    queue.enqueue ({ library.file ("removed.wav").getFullPathName() });
    // The two canceled files of the first part count as starts, so removed.wav is the third.
    ASSERT_TRUE (analysis.waitForStarted (3));
    // The removal is given the queue and not just the database path, so the live job is canceled
    // along with the row and cannot write the track again afterwards.
    EXPECT_EQ (SolvaranLibrary::removeTracks (queue, { library.file ("removed.wav").getFullPathName() }).count, 1);
    // Idle is reached before the release, so the held analysis ended because of the removal.
    ASSERT_TRUE (queue.waitUntilIdle (idleTimeoutMs));
    analysis.release();

    summary = queue.getSummary();
    EXPECT_EQ (summary.canceled, 1);
    EXPECT_EQ (summary.completed + summary.failed, 0);
    // The two files whose outcome was set to canceled are not in this list. Only the held call
    // that was told to stop is.
    EXPECT_EQ (analysis.canceledPaths(), juce::StringArray { library.file ("removed.wav").getFullPathName() });
    EXPECT_EQ (queryValue (library.db, "select count(*) from tracks where file_name='removed.wav'"), "0");
}

// Checks both answers of waitUntilIdle: true once nothing is left to do, false when the time runs
// out first.
TEST (ScanQueue, WaitingForIdleReturnsWhenTheLastJobIsStored)
{
    Library library { "a.wav" };
    SteeredAnalysis analysis;
    SolvaranScanQueue queue (queueOptions (library.db, 1, analysis));
    EXPECT_TRUE (queue.waitUntilIdle (idleTimeoutMs));   // once the start's restore is done
    // The restore at the start found nothing to resume, and such a start does not count as a run.
    EXPECT_EQ (queue.getSummary().runNumber, 0u);
    // A timeout of 0 turns the wait into a plain question, and a queue already idle answers true.
    EXPECT_TRUE (queue.waitUntilIdle (0));

    analysis.hold();
    queue.enqueue ({ library.file ("a.wav").getFullPathName() });
    // The held file keeps the queue busy, so the 50 ms run out and the result is false.
    EXPECT_FALSE (queue.waitUntilIdle (50));
    EXPECT_TRUE (queue.getSummary().busy);

    analysis.release();
    ASSERT_TRUE (queue.waitUntilIdle (idleTimeoutMs));
    EXPECT_EQ (statusOf (library.db, library.file ("a.wav")), "ok"); // stored before the queue went idle
}

// Destroys a queue in the middle of its work and lets a second one on the same library finish it.
// Shutdown differs from clear in that the jobs and their track rows are kept.
TEST (ScanQueue, WorkStoppedByShutdownResumesInTheNextQueue)
{
    Library library { "a.wav", "b.wav" };
    SteeredAnalysis analysis;
    analysis.hold();
    {
        // The inner block ends this queue's life while its worker is still held, so the destructor
        // has to interrupt the analysis itself.
        SolvaranScanQueue queue (queueOptions (library.db, 1, analysis));
        queue.enqueue ({ library.music.getFullPathName() });
        ASSERT_TRUE (analysis.waitForStarted (1));
    }

    // A single distinct state means that the job caught analysing was put back to Queued as well,
    // not just the one still waiting.
    EXPECT_EQ (rowsOf (library.db, "select distinct state from scan_jobs"), "Queued");
    EXPECT_EQ (rowsOf (library.db, "select distinct status from tracks"), "Queued");
    EXPECT_EQ (queryValue (library.db, "select count(*) from scan_jobs"), "2");

    // Released before the next queue is built, because that queue starts on the restored jobs
    // without an enqueue.
    analysis.release();
    SolvaranScanQueue next (queueOptions (library.db, 1, analysis));
    ASSERT_TRUE (next.waitUntilIdle (idleTimeoutMs));
    const auto summary = next.getSummary();
    // The run number is not carried over from the first queue: the restored work is run 1 of this
    // one.
    EXPECT_EQ (summary.runNumber, 1u);
    EXPECT_EQ (summary.total, 2);
    EXPECT_EQ (rowsOf (library.db, "select distinct status from tracks"), "ok");
    EXPECT_EQ (summary.completed, 2);
}

TEST (ScanQueue, RestoredRequestsAreListedAgainWithoutSecondJobs)
{
    // What a killed process left: two requests (the first partly handed over) and three jobs, one of
    // them caught analysing.
    Library library { "one/a.wav", "one/b.wav", "two/c.wav", "loose.wav" };
    const auto first = insertScanRequest (library.db, { library.music.getChildFile ("one").getFullPathName() }, {});
    const auto second = insertScanRequest (library.db, { library.music.getChildFile ("two").getFullPathName() }, {});
    // Hands over only one/a.wav of the first request, so one/b.wav can be found only by listing
    // the folder again.
    const auto handed = SolvaranLibrary::writeScanJob (library.db, first.requests.at (0).id,
                                                        { makeTrackForFile (library.file ("one/a.wav"), "Queued") });
    // loose.wav lies outside the folder this request names. Listing cannot find it, so only its
    // stored job can bring it back.
    ASSERT_EQ (SolvaranLibrary::writeScanJob (library.db, second.requests.at (0).id, { makeTrackForFile (library.file ("loose.wav"), "Queued"),
                                                                  makeTrackForFile (library.file ("two/c.wav"), "Queued") }).error,
               "");
    // Puts the job into the state a killed process leaves, one without the return to Queued that
    // an orderly shutdown does.
    ASSERT_EQ (setScanJobState (library.db, handed.jobs.at (0).id, "Analyzing").count, 1);

    SteeredAnalysis analysis;
    SolvaranScanQueue queue (queueOptions (library.db, 2, analysis));
    ASSERT_TRUE (queue.waitUntilIdle (idleTimeoutMs));

    // Two workers start files in no fixed order, so the paths are sorted before comparing.
    auto started = analysis.startedPaths();
    started.sort (false);
    // Three stored jobs and three files found by listing make six candidates, but a.wav and c.wav
    // occur in both, which leaves four starts.
    EXPECT_EQ (lines (started), lines ({ library.file ("loose.wav").getFullPathName(), library.file ("one/a.wav").getFullPathName(),
                                         library.file ("one/b.wav").getFullPathName(), library.file ("two/c.wav").getFullPathName() }));
    const auto summary = queue.getSummary();
    EXPECT_EQ (summary.runNumber, 1u);
    EXPECT_EQ (summary.total, 4);
    EXPECT_EQ (summary.completed, 4);
    EXPECT_EQ (queryValue (library.db, "select count(*) from scan_requests"), "0");
    EXPECT_EQ (rowsOf (library.db, "select distinct status from tracks"), "ok");
}

// Shows that a long listing hands its files over in chunks of 256 while it is still walking, so
// analysis can begin early. The hook notes the queue's total after every file found.
TEST (ScanQueue, DiscoveryHandsOverInChunksAsTheWalkGoes)
{
    TempFolder folder;
    const auto db = folder.file ("library.sqlite");
    const auto root = folder.file ("music");
    const auto expected = makeLinkedTree (root);

    SteeredAnalysis analysis;
    // The hook must be in the options before the queue exists, yet it needs the queue. This
    // pointer closes the circle: it is set after construction and before enqueue, and is atomic
    // because the listing may run on another thread.
    std::atomic<SolvaranScanQueue*> queuePointer { nullptr };
    std::vector<int> totalsAfterEachFile;

    auto options = queueOptions (db, 1, analysis);
    options.findAudioOverride = [&] (const SolvaranScanner::Options& listing, std::vector<juce::File>& files)
    {
        // Works on a copy of the listing options, so the queue's own onFileFound can still be
        // called from inside the replacement.
        auto watched = listing;
        watched.onFileFound = [&] (const juce::File& file)
        {
            // The queue's callback goes first, so a hand-over caused by this file is already in
            // the total recorded next.
            listing.onFileFound (file);
            totalsAfterEachFile.push_back (queuePointer.load()->getSummary().total);
        };
        return findAudioFiles (watched, files);
    };

    // The one worker holds its first file, so what the hand-overs created stays in view.
    analysis.hold();
    SolvaranScanQueue queue (options);
    queuePointer = &queue;
    queue.enqueue ({ root.getFullPathName() });
    ASSERT_TRUE (analysis.waitForStarted (1)); // analysis began while the walk went on

    const auto deadline = juce::Time::getMillisecondCounter() + 20000;
    // Waiting for idle would not work while the worker is held. The total reaches 512 inside the
    // callback for the last file, so discovering must also have ended before the vector, which has
    // no lock, is read.
    while (queue.getSummary().discovering || queue.getSummary().total < 512)
    {
        ASSERT_LT (juce::Time::getMillisecondCounter(), deadline);
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    }

    ASSERT_EQ (totalsAfterEachFile.size(), 512u);
    // After files 1 to 255 the total is 0, at file 256 it jumps to 256, it stays there through
    // file 511, and at file 512 it becomes 512.
    for (size_t i = 0; i < totalsAfterEachFile.size(); ++i)
        ASSERT_EQ (totalsAfterEachFile[i], i + 1 < 256 ? 0 : (i + 1 < 512 ? 256 : 512)) << "after file " << i + 1;

    EXPECT_EQ (rowsOf (db, "select path from scan_jobs order by path"), lines (expected));
    // The one worker holds a single file, and the other 511 of the 512 wait.
    EXPECT_EQ (rowsOf (db, "select status,count(*) from tracks group by status order by status"), "Analyzing|1\nQueued|511");
    EXPECT_EQ (queryValue (db, "select count(*) from scan_requests"), "0"); // listed completely

    queue.clear();
    ASSERT_TRUE (queue.waitUntilIdle (idleTimeoutMs));
    analysis.release();
    // None of these files was in the library before, so the clear leaves no track behind.
    EXPECT_EQ (queryValue (db, "select count(*) from tracks"), "0");
}

// Calls clear from inside the listing's own callback, between two hand-overs. The walk must stop,
// the chunk already handed over must be canceled, and the files gathered since must be dropped.
TEST (ScanQueue, ClearingWhileAFolderIsListedStopsTheListing)
{
    TempFolder folder;
    const auto db = folder.file ("library.sqlite");
    const auto root = folder.file ("music");
    makeLinkedTree (root);

    SteeredAnalysis analysis;
    analysis.hold();
    std::atomic<SolvaranScanQueue*> queuePointer { nullptr };
    int found = 0;
    // Starts as true, so the check below fails if the hook is never called.
    bool listingFinished = true;

    auto options = queueOptions (db, 1, analysis);
    options.findAudioOverride = [&] (const SolvaranScanner::Options& listing, std::vector<juce::File>& files)
    {
        auto watched = listing;
        watched.onFileFound = [&] (const juce::File& file)
        {
            listing.onFileFound (file);
            // 300 lies between the hand-overs at 256 and 512, so 44 files are found but not yet
            // handed over. Because the call comes from within the listing, clear has to return
            // without waiting for the listing to end.
            if (++found == 300)
                queuePointer.load()->clear();
        };
        listingFinished = findAudioFiles (watched, files);
        return listingFinished;
    };

    SolvaranScanQueue queue (options);
    queuePointer = &queue;
    queue.enqueue ({ root.getFullPathName() });
    ASSERT_TRUE (queue.waitUntilIdle (idleTimeoutMs));
    analysis.release();

    EXPECT_FALSE (listingFinished);
    // The walk reports no further file once clear has returned.
    EXPECT_EQ (found, 300);
    const auto summary = queue.getSummary();
    EXPECT_EQ (summary.total, 256);     // the first chunk only
    EXPECT_EQ (summary.canceled, 256);
    EXPECT_EQ (queryValue (db, "select count(*) from tracks"), "0");
    EXPECT_EQ (queryValue (db, "select count(*) from scan_jobs"), "0");
    EXPECT_EQ (queryValue (db, "select count(*) from scan_requests"), "0");
}

// Lets three requests overlap on two files. A file whose job is still live is not queued again,
// but a request that names a group still puts the file into it.
TEST (ScanQueue, AFileWithALiveJobGetsNoSecondJob)
{
    Library library { "a.wav", "b.wav" };
    // No known.wav is named, so no database exists yet. Storing an unrelated track creates the
    // tables that the insert below needs.
    ASSERT_TRUE (SolvaranLibrary::upsertTracks (library.db, { makeLibraryTrack ("/elsewhere/x.wav") }).succeeded());
    execSql (library.db, "insert into library_groups (id,name,sort_order) values ('g','Warm-up',0)");
    SteeredAnalysis analysis;
    analysis.hold();
    SolvaranScanQueue queue (queueOptions (library.db, 1, analysis));
    queue.enqueue ({ library.file ("a.wav").getFullPathName() });
    ASSERT_TRUE (analysis.waitForStarted (1));

    queue.enqueue ({ library.music.getFullPathName() });
    // Names the same folder again, this time with the group. Its files have jobs by then or get
    // them from the request before, so membership must not depend on making a new job.
    queue.enqueue ({ library.music.getFullPathName() }, "g");

    // Both requests are listed completely while a.wav is still being analysed.
    const auto deadline = juce::Time::getMillisecondCounter() + 20000;
    // The held a.wav keeps the queue from going idle, so the end of both listings is read from the
    // request table and the discovering flag.
    while (queryValue (library.db, "select count(*) from scan_requests") != "0" || queue.getSummary().discovering)
    {
        ASSERT_LT (juce::Time::getMillisecondCounter(), deadline);
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    }

    analysis.release();
    ASSERT_TRUE (queue.waitUntilIdle (idleTimeoutMs));

    // The requests name a.wav three times and b.wav twice, yet each is analysed once.
    EXPECT_EQ (analysis.startedPaths().size(), 2);
    EXPECT_EQ (queue.getSummary().total, 2);
    EXPECT_EQ (rowsOf (library.db, "select path from track_group_membership order by path"),
               lines ({ library.file ("a.wav").getFullPathName(), library.file ("b.wav").getFullPathName() }));
}

// A result the database refuses for good must end its job with an error. If the job stayed, each
// new queue on the library would analyse the file again and fail again.
TEST (ScanQueue, AResultThatCannotBeStoredEndsWithItsErrorInsteadOfReturningAtEveryStart)
{
    Library library { "good.wav", "bad.wav" };
    // Creates the tracks table, which must exist before a trigger can be put on it.
    ASSERT_TRUE (SolvaranLibrary::upsertTracks (library.db, { makeLibraryTrack ("/elsewhere/x.wav") }).succeeded());
    // A constraint that refuses this one file's analysed row (but not its placeholder or status).
    execSql (library.db, "create trigger refuse_bad before update of bpm on tracks "
                         "when new.file_name='bad.wav' and new.bpm is not null "
                         "begin select raise(abort,'refused by a constraint'); end");
    SteeredAnalysis analysis;
    {
        // Kept in its own block so that this queue is gone before a second one restores from the
        // same library.
        SolvaranScanQueue queue (queueOptions (library.db, 1, analysis));
        queue.enqueue ({ library.music.getFullPathName() });
        ASSERT_TRUE (queue.waitUntilIdle (idleTimeoutMs));

        const auto summary = queue.getSummary();
        EXPECT_EQ (summary.completed, 1);
        EXPECT_EQ (summary.failed, 1);
        EXPECT_EQ (summary.lastError, "refused by a constraint");
    }

    // The trigger fires only when a bpm that is not null is written, so this row with the failure
    // and its reason can still be stored.
    EXPECT_EQ (rowsOf (library.db, "select status,error from tracks where file_name='bad.wav'"),
               "detection unavailable|The analysis result could not be stored: refused by a constraint");
    EXPECT_EQ (queryValue (library.db, "select count(*) from scan_jobs"), "0");

    SolvaranScanQueue next (queueOptions (library.db, 1, analysis));
    ASSERT_TRUE (next.waitUntilIdle (idleTimeoutMs));
    // The second start finds nothing to resume, and the count of starts stays at the two of the
    // first queue.
    EXPECT_EQ (next.getSummary().total, 0);
    EXPECT_EQ (analysis.startedPaths().size(), 2);
}

// A locked database is a passing condition, unlike the refusal by a constraint in the test before:
// the results must wait and be stored once the lock is gone.
TEST (ScanQueue, ADatabaseHeldByAnotherConnectionDelaysResultsAndLosesNone)
{
    Library library { "a.wav", "b.wav", "known.wav" };
    SteeredAnalysis analysis;
    analysis.hold();
    SolvaranScanQueue queue (queueOptions (library.db, 1, analysis));
    queue.enqueue ({ library.music.getFullPathName() });
    ASSERT_TRUE (analysis.waitForStarted (1));

    // Another process takes the write lock and keeps it for longer than the busy timeout while
    // the first result is being stored.
    PluginSQLiteDatabase other;
    juce::String error;
    // "begin immediate" takes SQLite's write lock at once, where a plain begin would wait for the
    // first write. It comes before the release, so the first result meets a locked database.
    ASSERT_TRUE (other.open (library.db, error) && other.exec ("begin immediate transaction", error)) << error;
    analysis.release();

    // Half as long again as the busy timeout: a timeout of 1000 ms would give 1500 ms. A write
    // begun early in that time therefore runs into the timeout and has to be tried again.
    const auto heldUntil = std::chrono::steady_clock::now()
                         + std::chrono::milliseconds (PluginSQLiteDatabase::busyTimeoutMs * 3 / 2);

    while (std::chrono::steady_clock::now() < heldUntil)
    {
        // A write that timed out must not be counted as a failed file while it can still succeed.
        EXPECT_EQ (queue.getSummary().failed, 0);
        std::this_thread::sleep_for (std::chrono::milliseconds (100));
    }

    // Nothing was written in this transaction, so the commit merely gives the lock back.
    ASSERT_TRUE (other.exec ("commit", error)) << error;
    ASSERT_TRUE (queue.waitUntilIdle (idleTimeoutMs));

    const auto summary = queue.getSummary();
    EXPECT_EQ (summary.completed, 3);
    EXPECT_EQ (summary.failed, 0);
    EXPECT_EQ (summary.lastError, "");
    EXPECT_EQ (rowsOf (library.db, "select file_name,status,ifnull(error,''),bpm from tracks order by file_name"),
               lines ({ "a.wav|ok||120.0", "b.wav|ok||120.0", "known.wav|ok||120.0" }));
    EXPECT_EQ (queryValue (library.db, "select count(*) from scan_jobs"), "0");
}

// Checks the defaults taken for an empty database path and a worker count of 0, then that blank
// paths cause no work at all.
TEST (ScanQueue, OptionsWorkerCountAndBlankRequests)
{
    TempFolder folder;
    SteeredAnalysis analysis;
    {
        SolvaranScanQueue queue (queueOptions ({}, 0, analysis));
        // Compares with the resolving function and not with a fixed path, as the data folder
        // depends on the machine.
        EXPECT_EQ (queue.getOptions().databasePath,
                   resolveLibraryDatabaseFile ({}).getFullPathName()); // the data folder's library, written back
        EXPECT_TRUE (queue.getOptions().databasePath.endsWith ("/solvaran-dj.sqlite"));
        // 0 asks for the automatic count, which follows from the number of hardware threads.
        EXPECT_EQ (queue.getWorkerCount(), automaticWorkerCount (hardwareThreadCount()));
    }

    const auto db = folder.file ("library.sqlite");
    SolvaranScanQueue queue (queueOptions (db, 3, analysis));
    EXPECT_EQ (queue.getWorkerCount(), 3);
    queue.enqueue ({ "", "   ", "\t" });
    EXPECT_TRUE (queue.waitUntilIdle (idleTimeoutMs));
    // Neither the start of the queue nor a request of blank paths may create a library file.
    EXPECT_FALSE (db.exists());
    EXPECT_EQ (queue.getSummary().runNumber, 0u);
}

// Points the queue at a file that is not a database. Both the restore and a real request must
// report an error, start no analysis and leave the content as it was.
TEST (ScanQueue, AForeignDatabaseIsRefusedAndLeftUntouched)
{
    TempFolder folder;
    const auto db = folder.file ("notes.sqlite");
    db.replaceWithText ("my notes, not a library");
    touchFile (folder.file ("music/a.wav"));

    SteeredAnalysis analysis;
    {
        SolvaranScanQueue queue (queueOptions (db, 1, analysis));
        ASSERT_TRUE (queue.waitUntilIdle (idleTimeoutMs));
        EXPECT_FALSE (queue.getSummary().lastError.isEmpty()); // the restore could not read it

        queue.enqueue ({ folder.file ("music").getFullPathName() });
        ASSERT_TRUE (queue.waitUntilIdle (idleTimeoutMs));
        const auto summary = queue.getSummary();
        EXPECT_FALSE (summary.lastError.isEmpty());
        // The request names a folder with a real audio file, so a total of 0 comes from the
        // refusal and not from an empty listing.
        EXPECT_EQ (summary.total, 0);
    }

    EXPECT_TRUE (analysis.startedPaths().isEmpty());
    // Read after the queue's block has ended, so anything written during shutdown would show too.
    EXPECT_EQ (db.loadFileAsString(), "my notes, not a library");
}

// A library the queue may read but not write stores no request: enqueue says why, nothing waits
// for discovery, and no new run starts whose completion would stand for the refused request.
TEST (ScanQueue, ARequestALibraryCannotStoreFailsWithItsReasonAndQueuesNothing)
{
    Library library { "a.wav", "known.wav" };
    // Taken before the protection is set and compared at the end, so a change to the library by
    // the queue's start or by the request would show.
    const auto before = dumpLibrary (library.db);
    writeProtectLibrary (library.db);

    SteeredAnalysis analysis;
    SolvaranScanQueue queue (queueOptions (library.db, 1, analysis));
    ASSERT_TRUE (queue.waitUntilIdle (idleTimeoutMs));   // the start's restore
    // The start may already have left an error of its own, so the checks below compare with these
    // values and not with 0 and an empty text.
    const auto runBefore = queue.getSummary().runNumber;
    const auto errorBefore = queue.getSummary().lastError;   // the start's own, when it could not resume

    const auto queued = queue.enqueue ({ library.music.getFullPathName() });
    EXPECT_TRUE (queued.failed());
    // Matches SQLite's own wording for a write to a protected database, which shows that the cause
    // reaches the caller.
    EXPECT_TRUE (queued.getErrorMessage().containsIgnoreCase ("readonly")) << queued.getErrorMessage();
    ASSERT_TRUE (queue.waitUntilIdle (idleTimeoutMs));

    const auto summary = queue.getSummary();
    EXPECT_EQ (summary.runNumber, runBefore);
    EXPECT_EQ (summary.lastError, errorBefore);   // told by the result alone
    EXPECT_EQ (summary.total, 0);
    EXPECT_TRUE (analysis.startedPaths().isEmpty());
    EXPECT_EQ (queryValue (library.db, "select count(*) from scan_requests"), "0");
    EXPECT_EQ (dumpLibrary (library.db), before);

    // Blank paths store nothing and are no failure.
    EXPECT_TRUE (queue.enqueue ({ " ", "" }).wasOk());
}

// A request refused while another run goes on was told to its caller; that run still ends as its
// own files went, not with the refused request's error.
TEST (ScanQueue, ARequestRefusedDuringARunIsNotThatRunsFailure)
{
    Library library { "a.wav", "b.wav" };
    SteeredAnalysis analysis;
    analysis.hold();
    SolvaranScanQueue queue (queueOptions (library.db, 1, analysis));
    // This first request must succeed, as it also creates the scan_requests table that the trigger
    // below is put on.
    ASSERT_TRUE (queue.enqueue ({ library.music.getFullPathName() }).wasOk());
    ASSERT_TRUE (analysis.waitForStarted (1));

    // Refuses only new requests. The jobs of the running scan write to other tables, so they can
    // still finish.
    execSql (library.db, "create trigger refuse_requests before insert on scan_requests "
                         "begin select raise(abort,'database is locked'); end");
    const auto refused = queue.enqueue ({ library.folder.file ("other.wav").getFullPathName() });
    EXPECT_EQ (refused.getErrorMessage(), "database is locked");

    analysis.release();
    ASSERT_TRUE (queue.waitUntilIdle (idleTimeoutMs));
    const auto summary = queue.getSummary();
    EXPECT_EQ (summary.lastError, "");
    // The total stays at the two files of the first request, so the refused one has left nothing
    // in the run.
    EXPECT_EQ (summary.total, 2);
    EXPECT_EQ (summary.completed, 2);
    EXPECT_EQ (summary.runNumber, 1u);
}

// A rescan from the window whose file is gone, unreadable or unsupported by the time it is
// analysed changes only the track's status and error: its tempo, key rows and other analysis stay
// as the earlier analysis left them. A new file that fails keeps the row the queue made for it.
TEST (ScanQueue, AFailedRescanChangesOnlyTheStatusAndKeepsTheEarlierAnalysis)
{
    Library library { "known.wav", "new.wav" };
    const auto known = library.file ("known.wav").getFullPathName();
    // Joins a track's analysis columns and its key profile rows into one text, so a single
    // comparison covers them. The ifnull calls keep missing values visible as empty fields.
    const auto analysisOf = [&] (const juce::String& path)
    {
        return rowsOf (library.db, "select bpm,duration_seconds,sample_rate,ifnull(key_analysis,''),(select group_concat(profile_id||'='||ifnull(key,''))"
                                   " from track_key_profiles k where k.path=t.path) from tracks t where path='" + path + "'");
    };
    const auto before = analysisOf (known);
    // Guards the comparisons below: if the query found no row, two empty texts would be equal and
    // prove nothing.
    ASSERT_NE (before.find ("124.0"), std::string::npos) << before;

    // Both passes use the same library, so the second starts from rows that have already failed
    // once. The earlier analysis of known.wav has to survive both.
    for (const auto status : { DetectionStatus::fileNotFound, DetectionStatus::unsupportedAudioFormat })
    {
        SteeredAnalysis analysis;
        analysis.setOutcome ("known.wav", status);
        analysis.setOutcome ("new.wav", status);
        SolvaranScanQueue queue (queueOptions (library.db, 1, analysis));
        queue.enqueue ({ library.music.getFullPathName() });
        ASSERT_TRUE (queue.waitUntilIdle (idleTimeoutMs));

        // A failed detection stores its status name as the error too, hence the expected
        // "name|name".
        const auto name = detectionStatusName (status);
        EXPECT_EQ (analysisOf (known), before) << name;
        EXPECT_EQ (rowsOf (library.db, "select status,error from tracks where path='" + known + "'"), (name + "|" + name).toStdString());
        EXPECT_EQ (rowsOf (library.db, "select status,error from tracks where file_name='new.wav'"), (name + "|" + name).toStdString());
        // 2 and not 4 after the second pass, since each pass has a queue and a run of its own.
        EXPECT_EQ (queue.getSummary().failed, 2) << name;
    }
}

// A file deleted or renamed while the window's queue analyses it is still read to its end (an
// open file outlives its name), so the analysis comes back ok. Stored as it came, the track read
// "ok" with the facts of no file: size 0, no modification time. It now ends as not found, a
// known track keeping its earlier analysis, and the job counts as failed.
TEST (ScanQueue, AFileDeletedOrRenamedDuringItsAnalysisIsStoredAsNotFound)
{
    Library library { "known.wav", "new.wav" };
    const auto known = library.file ("known.wav");
    const auto fresh = library.file ("new.wav");
    // Reports the size as 1 or 0, so the check does not depend on how many bytes the files hold,
    // and shows a missing bpm as an empty field.
    const auto rowOf = [&] (const juce::File& file)
    {
        return rowsOf (library.db, "select status,ifnull(error,''),file_size>0,ifnull(bpm,'') from tracks where path='"
                                   + file.getFullPathName() + "'");
    };

    SteeredAnalysis analysis;
    analysis.hold();
    SolvaranScanQueue queue (queueOptions (library.db, 2, analysis));
    queue.enqueue ({ library.music.getFullPathName() });
    // Both files must be inside their analysis before they vanish, which is why there are two
    // workers. A file gone before its start would test a different case.
    ASSERT_TRUE (analysis.waitForStarted (2));

    ASSERT_TRUE (known.moveFileTo (library.music.getChildFile ("renamed.wav")));
    ASSERT_TRUE (fresh.deleteFile());
    analysis.release();
    ASSERT_TRUE (queue.waitUntilIdle (idleTimeoutMs));

    // The size is still above 0, because the facts in the rows come from before the files went
    // away. known.wav also keeps its 124.0, while new.wav never had a bpm.
    EXPECT_EQ (rowOf (known), "file not found|file not found|1|124.0");
    EXPECT_EQ (rowOf (fresh), "file not found|file not found|1|");
    EXPECT_EQ (queryValue (library.db, "select count(*) from tracks where status='ok' or file_size=0"), "0");
    EXPECT_EQ (queryValue (library.db, "select count(*) from scan_jobs"), "0");

    const auto summary = queue.getSummary();
    // No failing outcome was set for either file, so both failures come from the queue noticing
    // that the files are gone.
    EXPECT_EQ (summary.completed, 0);
    EXPECT_EQ (summary.failed, 2);
}
