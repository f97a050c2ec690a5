/*
 * Checks track removal at two levels. deleteTrack and removeMissingTracks work on the database
 * file, while removeTracks also brings the in-memory scan queue into line with it. QueuedLibrary
 * supplies three tracks, and addJob writes the two halves of a job, its row and its queue entries.
 * The queue may forget jobs only once the rows are really gone, so a failed deletion has to leave
 * both halves as they were.
 */
#include <gtest/gtest.h>

#include "library/database/SolvaranTrackWriter.h"
#include "library/stores/ScanQueueCoreProbe.h"
#include "library/stores/SolvaranBpmCorrections.h"
#include "library/stores/SolvaranTrackRatings.h"
#include "library/stores/SolvaranTrackRemoval.h"
#include "model/text/SolvaranLibraryPaths.h"
#include "support/LibraryFixtures.h"

#include <thread>

using namespace solvaran::test;

namespace
{
    struct QueuedLibrary
    {
        TempFolder folder;
        juce::File database = folder.file ("solvaran-dj.sqlite");
        ScanQueueCoreProbe queue { database };

        QueuedLibrary()
        {
            // The paths need not exist on disk. a.wav is given a known content hash because a
            // later test attaches a BPM override to that hash.
            EXPECT_TRUE (SolvaranLibrary::upsertTracks (database, { makeLibraryTrack ("/m/a.wav", hashOf ('a')),
                                                                    makeLibraryTrack ("/m/b.wav"),
                                                                    makeLibraryTrack ("/m/c.wav") }).succeeded());
        }

        /** A queued (or running) job with its database row, as the queue keeps both. */
        void addJob (juce::int64 id, const juce::String& path, bool pending)
        {
            // The row says 'queued' for a running job too; in this fixture the difference exists
            // in memory alone.
            execSql (database, "insert into scan_jobs (id,path_key,path,state,had_track,created_time_ms) values ("
                                   + juce::String (id) + ",'" + path + "','" + path + "','queued',1,0)");
            queue.jobs[id] = { path, {}, pending ? "queued" : "running", false };
            queue.jobIndex[SolvaranLibrary::pathKey (path).toStdString()] = id;

            // A running job is in jobs and jobIndex but not in pendingJobs. addJob (1, ..., false)
            // therefore leaves pendingJobs empty.
            if (pending)
                queue.pendingJobs.push_back (id);
        }

        juce::String paths() const { return queryRows (database, "select path from tracks order by path").joinIntoString (" "); }
    };
}

TEST (TrackRemoval, RemovingForgetsQueuedAndRunningJobsAfterTheRows)
{
    QueuedLibrary library;
    library.addJob (1, "/m/a.wav", false);
    library.addJob (2, "/m/b.wav", true);
    library.addJob (3, "/m/c.wav", true);

    // The repeated b.wav and the empty path must not be counted: four entries, two tracks removed.
    const auto result = SolvaranLibrary::removeTracks (library.queue, { "/m/a.wav", "/m/b.wav", "/m/b.wav", "" });
    EXPECT_TRUE (result.succeeded()) << result.error;
    EXPECT_EQ (result.count, 2);
    EXPECT_EQ (library.paths(), "/m/c.wav");
    EXPECT_EQ (queryRows (library.database, "select id from scan_jobs"), juce::StringArray ("3"));

    EXPECT_EQ (library.queue.jobs.size(), 1u);
    // Counts the running job 1 as well as the waiting job 2.
    EXPECT_EQ (library.queue.removedJobCount, 2);
    EXPECT_EQ (library.queue.pendingJobs, std::deque<juce::int64> { 3 });
    EXPECT_FALSE (library.queue.hasJobForPathKey ("/m/a.wav"));
    EXPECT_TRUE (library.queue.hasJobForPathKey ("/m/c.wav"));
    EXPECT_EQ (library.queue.changeCounter, 1u);

    // A running job's result finds its row gone and is discarded.
    EXPECT_EQ (SolvaranLibrary::writeAnalysedTrack (library.database, 1, makeLibraryTrack ("/m/a.wav")).error,
               "The analysis queue item no longer exists");
    // The late result must not bring the removed track back.
    EXPECT_EQ (library.paths(), "/m/c.wav");
}

TEST (TrackRemoval, RemovingTheLastJobMakesTheQueueIdle)
{
    QueuedLibrary library;
    library.addJob (4, "/m/c.wav", true);
    std::atomic<bool> idle { false };
    // Waits on a second thread because the removal itself has to make the queue idle. It does not
    // matter which side runs first: the waiter is either woken or finds no job left.
    std::thread waiter ([&] { idle = library.queue.waitUntilIdle (10000); });

    SolvaranLibrary::removeTracks (library.queue, { "/m/c.wav" });
    waiter.join();
    EXPECT_TRUE (idle.load());
    EXPECT_TRUE (library.queue.pendingJobs.empty());
}

TEST (TrackRemoval, AFailedDeletionKeepsTheJobsAndReportsToTheQueue)
{
    QueuedLibrary library;
    library.addJob (1, "/m/a.wav", true);
    // raise(abort) makes the delete fail with this message, which should reach both the caller's
    // result and the queue's lastError.
    execSql (library.database, "create trigger refuse before delete on tracks begin select raise(abort,'removal refused'); end");
    const auto before = dumpLibrary (library.database);

    const auto result = SolvaranLibrary::removeTracks (library.queue, { "/m/a.wav" });
    EXPECT_EQ (result.error, "removal refused");
    EXPECT_EQ (dumpLibrary (library.database), before);
    // The job stays in jobs, pendingJobs and the index, matching its surviving row, and the change
    // counter does not move.
    EXPECT_EQ (library.queue.jobs.size(), 1u);
    EXPECT_EQ (library.queue.pendingJobs.size(), 1u);
    EXPECT_TRUE (library.queue.hasJobForPathKey ("/m/a.wav"));
    EXPECT_EQ (library.queue.lastError, "removal refused");
    EXPECT_EQ (library.queue.changeCounter, 0u);
}

TEST (TrackRemoval, DeletionIsAllOrNothingAndKeepsPersonalData)
{
    QueuedLibrary library;
    ASSERT_TRUE (SolvaranLibrary::setRatings (library.database, { "/m/a.wav" }, 5).succeeded());
    ASSERT_TRUE (SolvaranLibrary::setBpmOverride (library.database, hashOf ('a'), 100.0).succeeded());
    const auto before = dumpLibrary (library.database);

    int asked = 0;
    SolvaranLibrary::Operation cancelLate;
    // Calls 1 to 5 return false and the sixth returns true. This depends on how often deleteTrack
    // asks: with fewer than six calls nothing is cancelled and the test fails.
    cancelLate.shouldCancel = [&asked] { return ++asked > 5; }; // once both rows were deleted
    const auto cancelled = SolvaranLibrary::deleteTrack (library.database, { "/m/a.wav", "/m/b.wav" }, cancelLate);
    EXPECT_TRUE (cancelled.canceled);
    // Cancelling is reported by its own flag, not as an error, and the deletes already made are
    // rolled back.
    EXPECT_EQ (cancelled.error, "");
    EXPECT_EQ (dumpLibrary (library.database), before);

    // An unknown path counts as zero removed tracks.
    EXPECT_EQ (SolvaranLibrary::deleteTrack (library.database, { "/m/none.wav" }).count, 0);
    EXPECT_EQ (SolvaranLibrary::deleteTrack (library.database, { "/m/a.wav", "/m/b.wav" }).count, 2);
    ASSERT_TRUE (SolvaranLibrary::upsertTracks (library.database, { makeLibraryTrack ("/m/a.wav", hashOf ('a')) }).succeeded());
    // The rating and the BPM override outlived the deleted track, so they apply again once the
    // same file is added back.
    EXPECT_EQ (queryValue (library.database, "select rating from track_ratings"), "5");
    EXPECT_EQ (queryValue (library.database, "select bpm from track_bpm_overrides"), "100.0");

    TempFolder empty;
    EXPECT_TRUE (SolvaranLibrary::deleteTrack (empty.file ("none.sqlite"), { "/m/a.wav" }).succeeded());
    // Opening an SQLite database normally creates the file, so deleting from a library that does
    // not exist must succeed without leaving a new one behind.
    EXPECT_FALSE (empty.file ("none.sqlite").exists());
}

TEST (TrackRemoval, MissingFilesAreRemovedAndPresentOnesKept)
{
    TempFolder folder;
    const auto database = folder.file ("solvaran-dj.sqlite");
    // missing.wav is never written, so its record points at nothing.
    const auto present = folder.file ("present.wav"), missing = folder.file ("missing.wav");
    present.replaceWithText ("audio");
    ASSERT_TRUE (SolvaranLibrary::upsertTracks (database, { makeLibraryTrack (present.getFullPathName()),
                                                            makeLibraryTrack (missing.getFullPathName()) }).succeeded());

    const auto result = SolvaranLibrary::removeMissingTracks (database);
    EXPECT_TRUE (result.succeeded()) << result.error;
    EXPECT_EQ (result.count, 1);
    EXPECT_EQ (queryRows (database, "select path from tracks"), juce::StringArray (present.getFullPathName()));
}
