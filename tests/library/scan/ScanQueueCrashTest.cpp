/*
 * Kills a scanning process halfway and checks that a second queue completes the work from the
 * database alone. A forked child scans the folder while the parent polls the number of stored
 * tracks, and sends the kill once half are there. The parent then records the finished rows, runs
 * its own queue with a counting detection, and compares. The database file is all the two
 * processes share, and the child must be reaped before the parent reads the finished rows.
 */
#include "ScanTestSupport.h"
#include "library/scan/SolvaranScanTracks.h"

#include <csignal>
#include <set>
#include <sys/wait.h>

using namespace solvaran::test;

namespace
{
    constexpr int fileCount = 100;

    int storedCount (const juce::File& db)
    {
        // The child creates the database, so the first polls may come before it exists; that
        // counts as nothing stored yet.
        if (! db.existsAsFile())
            return 0;

        return queryValue (db, "select count(*) from tracks where status='ok'").getIntValue();
    }

    // The child: a queue scanning the folder with the real detection, slowed a little so that the
    // parent can kill it halfway. Never returns.
    [[noreturn]] void scanInChild (const juce::File& db, const juce::File& folder)
    {
        SolvaranScanQueue::Options options;
        options.databasePath = db.getFullPathName();
        options.threadCount = 2;
        options.detectOverride = [] (const juce::File& file, const SolvaranDetector::Options& detector)
        {
            auto result = SolvaranScanner::detectFile (file, detector);
            // The pause lies between detection and storing. With 100 files on 2 threads it adds up
            // to at least 1000 ms, against a poll every 5 ms, which leaves the parent time to
            // strike before the end.
            std::this_thread::sleep_for (std::chrono::milliseconds (20));
            return result;
        };

        SolvaranScanQueue queue (options);
        queue.enqueue ({ folder.getFullPathName() });
        queue.waitUntilIdle (600000);
        _exit (3); // finishing at all means the parent never killed it
    }
}

// A process scanning 100 files is killed outright halfway. A new queue on the same database
// finishes the rest: every file ends analysed, no finished result is analysed again or lost, and no
// job is left behind.
TEST (ScanQueueCrash, AKilledScanIsFinishedByTheNextQueueAnalysingEachFileOnce)
{
    TempFolder folder;
    const auto music = folder.file ("music");
    const auto db = folder.file ("library.sqlite");

    for (int i = 0; i < fileCount; ++i)
    {
        juce::String error;
        const auto file = music.getChildFile ("f" + juce::String (i).paddedLeft ('0', 3) + ".wav");
        // Creating a subfolder creates its missing parents too, so music exists before the first
        // file is written into it.
        music.getChildFile (juce::String (i % 4)).createDirectory();
        // Each file gets its own pitch, from 200 Hz for f000 to 893 Hz for f099, so no two have
        // the same content.
        ASSERT_TRUE (writeAudioFixture (file, FixtureFormat::wav, makeSine (200.0 + 7.0 * i, 8000.0, 1.0, 0.5f, 1), 8000.0, error))
            << error;
    }

    // fork carries over only the calling thread, so each process builds its queue, with its worker
    // threads, after this point.
    const auto child = fork();
    ASSERT_GE (child, 0);

    if (child == 0)
        scanInChild (db, music);

    const auto deadline = juce::Time::getMillisecondCounter() + 60000;
    while (storedCount (db) < fileCount / 2 && juce::Time::getMillisecondCounter() < deadline)
        std::this_thread::sleep_for (std::chrono::milliseconds (5));

    // SIGKILL can't be caught: no destructor runs in the child, and the database stays as the last
    // write left it. If the deadline passed first, the count check below fails instead.
    kill (child, SIGKILL);
    int status = 0;
    ASSERT_EQ (waitpid (child, &status, 0), child);
    ASSERT_TRUE (WIFSIGNALED (status)) << "the child ended by itself with " << WEXITSTATUS (status);

    // The scan time is part of the row, so a result written a second time would differ even if its
    // analysis were equal.
    const auto finished = queryRows (db, "select path,portable_id,scanned_time_ms from tracks where status='ok' order by path");
    ASSERT_GE (finished.size(), fileCount / 2);
    ASSERT_LT (finished.size(), fileCount);
    std::set<juce::String> finishedPaths;
    for (const auto& row : finished)
        finishedPaths.insert (row.upToFirstOccurrenceOf ("|", false, false));

    // The detection override runs on both worker threads, so they take turns at the map.
    std::mutex mutex;
    std::map<juce::String, int> analysedAgain;
    SolvaranScanQueue::Options options;
    options.databasePath = db.getFullPathName();
    options.threadCount = 2;
    options.detectOverride = [&] (const juce::File& file, const SolvaranDetector::Options& detector)
    {
        {
            const std::lock_guard<std::mutex> lock (mutex);
            ++analysedAgain[file.getFullPathName()];
        }
        return SolvaranScanner::detectFile (file, detector);
    };

    {
        // Nothing is enqueued here: the work comes from the stored requests and jobs. The queue is
        // destroyed at the end of this block, before the map is read without the lock.
        SolvaranScanQueue queue (options);
        ASSERT_TRUE (queue.waitUntilIdle (120000));
        EXPECT_EQ (queue.getSummary().failed, 0);
        EXPECT_EQ (queue.getSummary().lastError, "");
    }

    // With 53 files finished before the kill, for example, exactly 47 must be analysed now.
    EXPECT_EQ ((int) analysedAgain.size(), fileCount - finished.size());
    for (const auto& [path, count] : analysedAgain)
    {
        EXPECT_EQ (count, 1) << path;
        EXPECT_EQ (finishedPaths.count (path), 0u) << path << " was finished before the kill and analysed again";
    }

    EXPECT_EQ (queryValue (db, "select count(*) from tracks"), juce::String (fileCount));
    EXPECT_EQ (queryValue (db, "select count(*) from tracks where status='ok' and sample_rate=8000"), juce::String (fileCount));
    EXPECT_EQ (queryValue (db, "select count(*) from scan_jobs"), "0");
    EXPECT_EQ (queryValue (db, "select count(*) from scan_requests"), "0");

    // The results finished before the kill are the same rows, not written again.
    const auto after = queryRows (db, "select path,portable_id,scanned_time_ms from tracks order by path");
    for (const auto& row : finished)
        EXPECT_TRUE (after.contains (row)) << row;
}
