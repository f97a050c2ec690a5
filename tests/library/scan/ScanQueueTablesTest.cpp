/*
 * Tests the stored side of the scan queue: requests with their paths, jobs and their states, and
 * the way a job's end is reflected in its track. QueuedLibrary prepares one request with two jobs,
 * one for an analysed track and one for a new file, and most tests change a job and then read the
 * tables. A job's state and its track's status move together, while the track's earlier status and
 * error are kept for a cancel. The jobs must be handed over before their state can be set,
 * discarded or failed.
 */
#include "ScanTestSupport.h"
#include "library/database/SolvaranTrackWriter.h"
#include "library/scan/SolvaranScanQueueTables.h"
#include "library/scan/SolvaranScanTracks.h"

using namespace solvaran::test;

namespace
{
    // A library with an analysed track at `known` (status "ok", error "old warning") and jobs for it
    // and for the new file `fresh`, handed over by one request.
    struct QueuedLibrary
    {
        // Declared first because the members below are initialised from it, in the order of their
        // declaration.
        TempFolder folder;
        juce::File db = folder.file ("library.sqlite");
        juce::String known = folder.file ("known.wav").getFullPathName();
        juce::String fresh = folder.file ("fresh.wav").getFullPathName();
        juce::int64 requestId = 0;
        std::vector<SolvaranLibrary::ScanJob> jobs;

        // Uses EXPECT rather than ASSERT, since a fatal assertion returns from its function and
        // can't be used in a constructor.
        QueuedLibrary()
        {
            auto track = makeLibraryTrack (known, hashOf ('a'));
            track.error = "old warning";
            EXPECT_TRUE (SolvaranLibrary::upsertTracks (db, { track }).succeeded());

            const auto request = insertScanRequest (db, { folder.path().getFullPathName() }, {});
            EXPECT_EQ (request.error, "");
            requestId = request.requests.at (0).id;

            // The order counts: jobs[0] is the known track and jobs[1] the fresh file, and the
            // tests pick them by these indices.
            const auto written = SolvaranLibrary::writeScanJob (db, requestId, { makeTrackForFile (juce::File (known), "Queued"),
                                                                                 makeTrackForFile (juce::File (fresh), "Queued") });
            EXPECT_EQ (written.error, "");
            jobs = written.jobs;
        }
    };
}

TEST (ScanQueueTables, RequestsAreStoredAbsoluteInOrderAndReadBackInCreationOrder)
{
    TempFolder folder;
    const auto db = folder.file ("library.sqlite");
    ScopedWorkingFolder working (folder.path());

    // Empty paths are dropped, and a request left without a path is not stored.
    EXPECT_TRUE (insertScanRequest (db, { "", "" }, "g").requests.empty());
    EXPECT_FALSE (db.exists()); // nothing to store: the database is not even created

    const auto first = insertScanRequest (db, { "b/song.mp3", "", "/abs/a" }, {});
    ASSERT_EQ (first.error, "");
    ASSERT_EQ (first.requests.size(), 1u);
    // The relative path is resolved against the working folder when it is stored, so a later start
    // from another folder finds the same file. The empty entry leaves no gap: the orders are 0 and
    // 1.
    EXPECT_EQ (lines (first.requests[0].paths), lines (juce::StringArray { folder.file ("b/song.mp3").getFullPathName(), "/abs/a" }));
    EXPECT_EQ (rowsOf (db, "select group_id,path_order,path from scan_requests r join scan_request_paths p on p.request_id=r.id"),
               lines (juce::StringArray { "<null>|0|" + folder.file ("b/song.mp3").getFullPathName(), "<null>|1|/abs/a" }));

    ASSERT_EQ (insertScanRequest (db, { "/x" }, "g").error, "");

    const auto loaded = loadPersistedScanQueue (db, "Queued");
    ASSERT_EQ (loaded.error, "");
    ASSERT_EQ (loaded.requests.size(), 2u);
    EXPECT_EQ (loaded.requests[0].paths.size(), 2);
    // The group is null in the table and comes back as an empty string.
    EXPECT_EQ (loaded.requests[0].groupId, "");
    EXPECT_EQ (loaded.requests[1].paths, juce::StringArray { "/x" });
    EXPECT_EQ (loaded.requests[1].groupId, "g");

    // The unknown id 999 is passed over without an error, so one deletion is counted.
    EXPECT_EQ (deleteScanRequest (db, { first.requests[0].id, 999 }).count, 1);
    // The two paths of the deleted request went with it; /x of the second request is the one left.
    EXPECT_EQ (queryValue (db, "select count(*) from scan_request_paths"), "1");

    const auto missing = folder.file ("none.sqlite");
    const auto nothing = loadPersistedScanQueue (missing, "Queued");
    EXPECT_EQ (nothing.error, "");
    EXPECT_TRUE (nothing.requests.empty() && nothing.jobs.empty());
    // Loading from a missing database reports an empty queue and must not create the file.
    EXPECT_FALSE (missing.exists());
}

TEST (ScanQueueTables, LoadingAndResettingPutEveryJobAndTrackBackToQueued)
{
    QueuedLibrary library;
    // One call changes both the job and its track, which the next check shows.
    ASSERT_EQ (setScanJobState (library.db, library.jobs[0].id, "Analyzing").count, 1);
    EXPECT_EQ (queryValue (library.db, "select status from tracks where path='" + library.known + "'"), "Analyzing");

    // Loading is not a pure read: it also puts a job that was under way back to the given state,
    // so work cut off by an exit is taken up again.
    const auto loaded = loadPersistedScanQueue (library.db, "Queued");
    ASSERT_EQ (loaded.error, "");
    ASSERT_EQ (loaded.jobs.size(), 2u);
    EXPECT_EQ (loaded.jobs[0].path, library.known);
    EXPECT_EQ (loaded.jobs[1].path, library.fresh);
    EXPECT_EQ (rowsOf (library.db, "select distinct state from scan_jobs"),
               lines (juce::StringArray { "Queued" }));
    // The old warning no longer shows while the track is queued; it is kept aside for a cancel.
    EXPECT_EQ (rowsOf (library.db, "select distinct status||'|'||ifnull(error,'') from tracks"),
               lines (juce::StringArray { "Queued|" }));

    ASSERT_EQ (setScanJobState (library.db, library.jobs[1].id, "Analyzing").count, 1);
    // Both jobs are counted, including the one that was already Queued.
    EXPECT_EQ (resetScanJobs (library.db, "Queued").count, 2);
    EXPECT_EQ (rowsOf (library.db, "select distinct status from tracks"),
               lines (juce::StringArray { "Queued" }));
}

TEST (ScanQueueTables, MissingJobsAndDatabasesAreReported)
{
    QueuedLibrary library;
    const auto before = dumpLibrary (library.db);

    // Setting the state of a missing job is an error and must leave the library unchanged, as the
    // dump taken before proves.
    EXPECT_EQ (setScanJobState (library.db, 999, "Analyzing").error, "The analysis queue item no longer exists");
    EXPECT_EQ (dumpLibrary (library.db), before);
    EXPECT_EQ (setScanJobState (library.folder.file ("gone.sqlite"), 1, "Analyzing").error,
               "The analysis queue database no longer exists");

    // Discarding differs from setting a state: a job that is already gone is no error, just a
    // count of 0.
    const auto discarded = discardScanJob (library.db, 999);
    EXPECT_EQ (discarded.error, "");
    EXPECT_EQ (discarded.count, 0);
    EXPECT_EQ (dumpLibrary (library.db), before);
}

TEST (ScanQueueTables, ClearAndDiscardGiveTracksTheirEarlierState)
{
    {
        QueuedLibrary library;
        const auto cleared = clearScanTables (library.db);
        EXPECT_EQ (cleared.error, "");
        EXPECT_EQ (cleared.count, 2);
        // The known track gets back its status, its warning and its tempo. The fresh file had no
        // track before, so its placeholder is deleted and one row remains.
        EXPECT_EQ (rowsOf (library.db, "select path,status,error,bpm from tracks"),
               lines (juce::StringArray { library.known + "|ok|old warning|124.0" }));

        for (auto* table : { "scan_jobs", "scan_requests", "scan_request_paths", "scan_request_files" })
            EXPECT_EQ (queryValue (library.db, juce::String ("select count(*) from ") + table), "0") << table;
    }

    {
        // A new library, because clearing emptied the first one. Discarding job by job must leave
        // the tracks as clearing did.
        QueuedLibrary library;
        EXPECT_EQ (discardScanJob (library.db, library.jobs[0].id).count, 1);
        EXPECT_EQ (discardScanJob (library.db, library.jobs[1].id).count, 1);
        EXPECT_EQ (rowsOf (library.db, "select path,status,error from tracks"),
               lines (juce::StringArray { library.known + "|ok|old warning" }));
        EXPECT_EQ (queryValue (library.db, "select count(*) from scan_jobs"), "0");
        EXPECT_EQ (queryValue (library.db, "select count(*) from scan_request_files"), "2"); // the request stays
    }
}

TEST (ScanQueueTables, AFailedJobEndsWithItsStatusAndError)
{
    QueuedLibrary library;
    // The error is just text passed in; no constraint is broken here. It has to reach the track
    // unaltered.
    const auto ended = failScanJob (library.db, library.jobs[1].id, "detection unavailable",
                                    "UNIQUE constraint failed: tracks.portable_id");
    EXPECT_EQ (ended.error, "");
    EXPECT_EQ (ended.count, 1);
    // Unlike a discarded job, a failed one keeps the placeholder of the fresh file, which now
    // carries the reason.
    EXPECT_EQ (rowsOf (library.db, "select status,error from tracks where path='" + library.fresh + "'"),
               lines (juce::StringArray { "detection unavailable|UNIQUE constraint failed: tracks.portable_id" }));
    EXPECT_EQ (rowsOf (library.db, "select path from scan_jobs"),
               lines (juce::StringArray { library.known }));
    // The job ended with the first call, so failing it again finds nothing and counts 0.
    EXPECT_EQ (failScanJob (library.db, library.jobs[1].id, "detection unavailable", "again").count, 0);
}
