/*
 * Runs the scan queue against database files on disk and checks what the library rows, the queue's
 * summary and its stored records show while work is waiting, running, canceled or resumed. Each
 * test gives the queue one worker and replaces detection through the options, so events decide
 * when an analysis has begun and, where needed, when it may end. Rows are then read back with
 * queryTracks, often in a polling loop because the queue writes them from the background.
 * Detectors capture their events by reference, so an event has to be declared before the queue
 * that uses it and thus outlives it. Databases are deleted before and after each test, since a
 * leftover one would hand old rows and jobs to the next run.
 */
#include "selftest/SolvaranTest.h"
#include "selftest/library/SolvaranLibraryTestFiles.h"

#include "library/catalog/SolvaranCatalogQuery.h"
#include "library/database/SolvaranTrackWriter.h"
#include "library/scan/SolvaranScanQueue.h"
#include "library/scan/SolvaranScanQueueTables.h"
#include "library/scan/SolvaranScanTracks.h"
#include "library/stores/SolvaranLibraryGroups.h"
#include "library/stores/SolvaranTrackRemoval.h"

#include <atomic>

using namespace solvaran::selftest;

namespace
{
    using DetectFunction = std::function<SolvaranScanner::FileResult (const juce::File&, const SolvaranDetector::Options&)>;

    SolvaranScanQueue::Options queueOptions (const juce::File& database)
    {
        SolvaranScanQueue::Options options;
        options.databasePath = database.getFullPathName();
        // The tests count on a single worker: with one file held in detection, the others must
        // still be waiting. A second worker would break expectations such as one job analyzing and
        // one queued.
        options.threadCount = 1;
        return options;
    }

    // Compares full paths as plain strings and returns null when none matches. The pointer refers
    // into the listing passed in, so it is valid until that listing is reassigned or destroyed.
    const SolvaranLibrary::Track* trackOf (const SolvaranLibrary::QueryResult& listing, const juce::File& file)
    {
        for (const auto& track : listing.tracks)
            if (track.path == file.getFullPathName())
                return &track;

        return nullptr;
    }

    /** The analysis the queue tests hand back instead of a real detection: 60 s of stereo at
        48 kHz in C ionian at 128 BPM. */
    SolvaranScanner::FileResult fixedResult (const juce::File& file)
    {
        SolvaranScanner::FileResult result;
        result.path = file.getFullPathName();
        auto& detected = result.result;
        detected.status = DetectionStatus::ok;
        detected.sampleRate = 48000.0;
        detected.numChannels = 2;
        // 2,880,000 samples divided by 48,000 per second gives the 60 s, so this and the sample
        // rate have to change together.
        detected.lengthInSamples = 2880000;
        detected.keyResult.key = "C ionian";
        detected.keyResult.keycode = "08B";
        detected.keyResult.root = "C";
        detected.keyResult.mode = "ionian";
        detected.keyResult.rootValue = 0;
        detected.keyResult.accuracyPercent = 100;
        // The persistence test compares stored rows with this value using ==. That works because
        // 128 has an exact floating-point form; a value such as 127.9 would be more fragile.
        detected.bpm = 128.0;
        detected.bpmAccuracyPercent = 100;
        return result;
    }

    /** A detection that signals its start and then holds its worker until the queue cancels the
        job through the options' cancel check. */
    DetectFunction heldDetection (juce::WaitableEvent& started)
    {
        // The event is held by reference, so it must outlive the returned function and every queue
        // whose options hold a copy of it.
        return [&started] (const juce::File& file, const SolvaranDetector::Options& options)
        {
            started.signal();

            // A missing cancel check counts as not canceled, so without one this would loop for
            // good. Sleeping 1 ms between polls keeps the worker from spinning and still lets it
            // react to a cancel almost at once.
            while (options.cancelRequested == nullptr || ! options.cancelRequested())
                juce::Thread::sleep (1);

            SolvaranScanner::FileResult result;
            result.path = file.getFullPathName();
            result.result.status = DetectionStatus::canceled;
            return result;
        };
    }
}

// Holds the first file inside its detector while a second one waits behind it, which gives a
// stable moment to inspect both rows. The held file is then removed from the library and its
// detector released, to show that a late result does not bring the row back, while the second file
// runs through real detection to its end.
void SolvaranTest::runScanQueueTest()
{
    const auto fixture = openMediaList();
    const auto names = mediaNames (fixture);
    PluginTests::expect (names.size() > 1, mediaList + " must contain at least two media results");

    const auto first = workingFile (names[0]);
    const auto second = workingFile (names[1]);
    const auto database = workingFile ("unit-tests-solvaran-scan-queue.sqlite");
    deleteTestDatabase (database);

    PluginTests::expect (first.existsAsFile(), "expected first live queue fixture audio to exist");
    PluginTests::expect (second.existsAsFile(), "expected second live queue fixture audio to exist");

    // The group is stored before any file is queued under it, because a later check expects the
    // queued row to show the name "Queue Group" as well as the id.
    const auto groups = SolvaranLibrary::replaceGroups (database, { { "queue-group", "Queue Group", 0, 0, {}, {} } });
    PluginTests::expect (groups.error.isEmpty(), "live queue group setup failed: " + groups.error);

    juce::WaitableEvent started, release;
    auto options = queueOptions (database);
    options.detectOverride = [&started, &release, first] (const juce::File& file, const SolvaranDetector::Options& detector)
    {
        // Only the first file is held. The second falls through to the real detector, so its final
        // row carries a real hash, key and BPM.
        if (file.getFullPathName() == first.getFullPathName())
        {
            started.signal();
            // The hold ends by itself after 5 s, so a missing signal cannot block the worker
            // forever. The checks up to the removal rely on the file still being held and have to
            // fit into that time.
            release.wait (5000);
        }

        // The queue's own options are handed on, which keeps their cancel check within reach of
        // the real detector.
        return SolvaranScanner::detectFile (file, detector);
    };

    SolvaranScanQueue queue (options);
    queue.enqueue ({ first.getFullPathName() });
    // Waiting here makes sure that the only worker is occupied by the first file before more work
    // arrives. Otherwise the second file could be picked up and would not be seen as queued.
    PluginTests::expect (started.wait (5000), "expected first live queue analysis to start in the background");

    queue.enqueue ({ second.getFullPathName() }, "queue-group");
    // The first file was queued without a group and is now queued again with one while it is being
    // analyzed. This must change the group of its row and not add a row, so two tracks are
    // expected after three calls.
    queue.enqueue ({ first.getFullPathName() }, "queue-group");

    const auto query = queryOf (database);
    SolvaranLibrary::QueryResult listing;

    // Polls for up to 500 times 10 ms, about 5 s, until both rows and the new group are visible in
    // the same read. When time runs out, the last listing is kept and the checks below tell which
    // condition was not met.
    for (int attempt = 0; attempt < 500; ++attempt)
    {
        listing = SolvaranLibrary::queryTracks (query);
        const auto* active = trackOf (listing, first);

        if (succeeded (listing) && listing.trackCount == 2 && active != nullptr && active->groupId == "queue-group")
            break;

        juce::Thread::sleep (10);
    }

    PluginTests::expect (succeeded (listing), "live queue placeholder query failed: " + listing.error);
    PluginTests::expect (listing.trackCount == 2, "expected tracks added during analysis to appear in the library immediately");
    const auto* active = trackOf (listing, first);
    PluginTests::expect (active != nullptr && active->status == "Analyzing", "expected active analysis status to be persisted immediately");
    PluginTests::expect (active->groupId == "queue-group", "expected reimporting an active track to update its selected library group");
    const auto* queued = trackOf (listing, second);
    PluginTests::expect (queued != nullptr && queued->status == "Queued", "expected newly added work to remain visibly queued");
    PluginTests::expect (queued->contentHash.isEmpty() && queued->key.isEmpty() && queued->bpm == 0.0,
                         "expected queued files not to be hashed or analyzed before a worker starts them");
    PluginTests::expect (queued->groupId == "queue-group" && queued->group == "Queue Group",
                         "expected a queued track to retain its selected library group");

    // The queue is passed rather than the database file, as the track has a running job as well as
    // a row. The release event is still unsignaled here, so the row has to go while the detector
    // is being held.
    const auto removal = SolvaranLibrary::removeTracks (queue, { first.getFullPathName() });
    PluginTests::expect (! removal.canceled && removal.error.isEmpty(), "live queue active removal failed: " + removal.error);

    // Reassigning the listing invalidates the pointers taken from the previous one, so active and
    // queued must not be used from here on.
    listing = SolvaranLibrary::queryTracks (query);
    PluginTests::expect (succeeded (listing), "live queue removal query failed: " + listing.error);
    PluginTests::expect (listing.trackCount == 1 && trackOf (listing, first) == nullptr,
                         "expected an in-progress track to disappear without waiting for analysis");

    release.signal();
    // The limit is two minutes because the second file goes through a full real detection.
    PluginTests::expect (queue.waitUntilIdle (120000), "expected live queue analysis to finish");

    listing = SolvaranLibrary::queryTracks (query);
    PluginTests::expect (succeeded (listing), "live queue completion query failed: " + listing.error);
    PluginTests::expect (listing.trackCount == 1, "expected removed in-progress work not to reappear after its detector finishes");
    const auto* finished = trackOf (listing, second);
    PluginTests::expect (finished != nullptr && finished->status == "ok", "expected queued status to update to final analysis status");
    PluginTests::expect (finished->contentHash.length() == 64 && finished->keycode.isNotEmpty() && finished->bpm > 0.0,
                         "expected final content identity, key, and BPM metadata to replace the queued placeholder");
    PluginTests::expect (finished->groupId == "queue-group", "expected completed analysis to preserve the queued library group");

    // The first file was queued twice but had one job, so it counts as one canceled track next to
    // the one completed.
    const auto summary = queue.getSummary();
    PluginTests::expect (summary.completed == 1, "expected one completed live queue track");
    PluginTests::expect (summary.canceled == 1, "expected one canceled live queue track");

    deleteTestDatabase (database);
}

// Holds the only worker on one file of a large folder, so that the other rows stay pending while
// listing speed and searching are measured. Results are kept in locals and checked after the
// queue, folder and database are gone, so a failed check leaves no held worker or files behind.
void SolvaranTest::runScanQueueBatchDiscoveryTest()
{
    // The files are numbered 0000 to 0511, and the search further down asks for the last of them
    // by name, so a smaller count needs another search text.
    constexpr int fileCount = 512;
    const auto database = workingFile ("unit-tests-solvaran-batched-queue.sqlite");
    const auto folder = workingFile ("unit-tests-solvaran-batched-queue");
    deleteTestDatabase (database);
    folder.deleteRecursively (false);
    PluginTests::expect (folder.createDirectory().wasOk(), "expected batched queue input directory to be created");

    for (int i = 0; i < fileCount; ++i)
        PluginTests::expect (writePlaceholder (folder.getChildFile ("bulk-track-" + juce::String (i).paddedLeft ('0', 4) + ".wav"),
                                               "Solvaran DJ batched queue placeholder"),
                             "expected batched queue input file to be created");

    juce::WaitableEvent started, release;
    auto options = queueOptions (database);
    options.detectOverride = [&started, &release] (const juce::File& file, const SolvaranDetector::Options& detector)
    {
        started.signal();
        // The event resets itself after waking one waiter, so a signal lets a single detection
        // pass. Any later file would be held here again for up to 10 s.
        release.wait (10000);
        return SolvaranScanner::detectFile (file, detector);
    };

    // Kept in a pointer so that the queue can be destroyed by hand before its folder and database
    // are deleted.
    auto queue = std::make_unique<SolvaranScanQueue> (options);
    const auto startMs = juce::Time::getMillisecondCounterHiRes();
    queue->enqueue ({ folder.getFullPathName() });
    const auto workerStarted = started.wait (5000);

    SolvaranScanQueue::Summary summary;

    // The total grows as the folder is being listed, so this waits up to 800 times 10 ms, or 8 s,
    // for it to reach 512. The rows are polled separately below, for up to 2 s more.
    for (int read = 0; read < 800; ++read)
    {
        summary = queue->getSummary();

        if (summary.total == fileCount)
            break;

        juce::Thread::sleep (10);
    }

    auto query = queryOf (database);
    SolvaranLibrary::QueryResult listing;

    for (int attempt = 0; attempt < 200; ++attempt)
    {
        listing = SolvaranLibrary::queryTracks (query);

        if (succeeded (listing) && listing.trackCount == fileCount)
            break;

        juce::Thread::sleep (10);
    }

    // The time runs from the enqueue call until the rows can be queried, sleeps included. Polling
    // to the limit in the first loop alone uses up the 8 s allowed below.
    const auto elapsedMs = juce::Time::getMillisecondCounterHiRes() - startMs;
    const auto hashed = std::count_if (listing.tracks.begin(), listing.tracks.end(),
                                       [] (const SolvaranLibrary::Track& track) { return track.contentHash.isNotEmpty(); });
    // Read just before the search, while the worker is still held, to show that the search ran
    // against a busy queue.
    const auto busyDuringSearch = queue->getSummary().busy;

    query.searchText = "bulk-track-0511.wav";
    const auto search = SolvaranLibrary::queryTracks (query);

    // The queue is cleared before the signal. In the other order the freed worker could take the
    // next file and be held again, as one signal wakes one wait.
    queue->clear();
    release.signal();
    const auto becameIdle = queue->waitUntilIdle (10000);

    queue.reset();
    folder.deleteRecursively (false);
    deleteTestDatabase (database);

    PluginTests::expect (workerStarted, "expected batched queue analysis to start");
    PluginTests::expect (summary.total == fileCount, "expected every supported file to enter the queue in bounded batches");
    // With the worker held nothing can complete, so the waiting files and the active one must add
    // up to 512.
    PluginTests::expect (summary.queued + summary.analyzing == fileCount, "expected every discovered file to remain represented in the active queue");
    PluginTests::expect (succeeded (listing) && listing.trackCount == fileCount, "expected batched pending tracks to become queryable");
    // The held file already has its hash, which means that hashing happens before the detector is
    // called; the other 511 rows must still be without one.
    PluginTests::expect (hashed == 1, "expected only the active worker's file to be hashed before analysis continues");
    PluginTests::expect (elapsedMs < 8000.0, "expected queue discovery not to perform one database transaction per file");
    PluginTests::expect (busyDuringSearch, "expected the analysis queue to remain busy during the library search");
    PluginTests::expect (succeeded (search) && search.trackCount == 1, "expected library search to remain available while the analysis queue is busy");
    PluginTests::expect (becameIdle, "expected the canceled batched queue to become idle");
}

// Cancels a real detection that is under way. Unlike the held detectors, this one gets no help
// from the test: it has to notice the cancel through the options passed to it, and the queue must
// then drop the row of a track that had not been in the library before.
void SolvaranTest::runScanQueueActiveCancellationTest()
{
    const auto fixture = openMediaList();
    const auto names = mediaNames (fixture);
    PluginTests::expect (names.size() > 0, mediaList + " must contain at least one media result");

    const auto audio = workingFile (names[0]);
    const auto database = workingFile ("unit-tests-solvaran-active-queue-cancel.sqlite");
    deleteTestDatabase (database);
    PluginTests::expect (audio.existsAsFile(), "expected active queue cancellation fixture audio to exist");

    juce::WaitableEvent started;
    auto options = queueOptions (database);
    options.detectOverride = [&started] (const juce::File& file, const SolvaranDetector::Options& detector)
    {
        started.signal();
        return SolvaranScanner::detectFile (file, detector);
    };

    auto queue = std::make_unique<SolvaranScanQueue> (options);
    queue->enqueue ({ audio.getFullPathName() });
    PluginTests::expect (started.wait (5000), "expected active queue detector work to start");

    // Taken right before the clear, so the time measured is that of the cancel and not of the work
    // done earlier.
    const auto clearedMs = juce::Time::getMillisecondCounterHiRes();
    queue->clear();
    PluginTests::expect (queue->waitUntilIdle (10000), "expected active detector cancellation to let the queue become idle");
    PluginTests::expect (juce::Time::getMillisecondCounterHiRes() - clearedMs < 10000.0,
                         "expected canceling the queue not to wait for full-track analysis");

    const auto summary = queue->getSummary();
    PluginTests::expect (summary.completed == 0, "expected canceled active analysis not to count as completed");
    PluginTests::expect (summary.canceled == 1, "expected canceled active analysis to be counted once");

    // The queue is destroyed before the query, so the row count is read when no worker can still
    // change it.
    queue.reset();
    const auto listing = SolvaranLibrary::queryTracks (queryOf (database));
    PluginTests::expect (succeeded (listing) && listing.trackCount == 0 && listing.tracks.empty(),
                         "expected active cancellation to remove the pending library row");

    deleteTestDatabase (database);
}

// Runs five queues one after another on the same database, where the end of each block destroys
// the queue and plays the part of a shutdown. What the next queue starts with can then come only
// from the database. The test also separates the two ways to stop: destroying a queue keeps its
// unfinished work, while clear() discards it.
void SolvaranTest::runScanQueuePersistenceTest()
{
    const auto database = workingFile ("unit-tests-solvaran-durable-queue.sqlite");
    const auto folder = workingFile ("unit-tests-solvaran-durable-queue");
    const auto first = folder.getChildFile ("durable-first.wav");
    const auto second = folder.getChildFile ("durable-second.wav");
    const auto third = folder.getChildFile ("durable-third.wav");
    deleteTestDatabase (database);
    folder.deleteRecursively (false);

    PluginTests::expect (folder.createDirectory().wasOk(), "expected durable queue input directory to be created");
    PluginTests::expect (writePlaceholder (first, "Solvaran DJ durable queue placeholder"), "expected first durable queue file to be created");
    PluginTests::expect (writePlaceholder (second, "Solvaran DJ durable queue placeholder"), "expected second durable queue file to be created");
    PluginTests::expect (writePlaceholder (third, "Solvaran DJ durable queue placeholder"), "expected third durable queue file to be created");

    const auto query = queryOf (database);
    // Reads the stored queue anew at each call, so it shows what is in the database and not what a
    // queue object remembers.
    const auto persisted = [&database] { return loadPersistedScanQueue (database, "Queued"); };

    // Queue 1 stops while it lists the request's files.
    {
        juce::WaitableEvent discoveryStarted;
        auto options = queueOptions (database);
        // Stands in for the file listing: it finds nothing, blocks until canceled and then reports
        // failure, so the request is still unfinished when the queue goes away.
        options.findAudioOverride = [&discoveryStarted] (const SolvaranScanner::Options& listing, std::vector<juce::File>&)
        {
            discoveryStarted.signal();

            while (listing.cancelRequested == nullptr || ! listing.cancelRequested())
                juce::Thread::sleep (1);

            return false;
        };

        // Declared after the event, so the queue is destroyed first when the block ends. Its
        // destruction has to raise the cancel check that the listing polls, or the listing would
        // not return.
        SolvaranScanQueue queue (options);
        queue.enqueue ({ first.getFullPathName() });
        PluginTests::expect (discoveryStarted.wait (5000), "expected durable discovery request to start");
    }

    auto state = persisted();
    PluginTests::expect (state.error.isEmpty() && state.requests.size() == 1 && state.jobs.empty(),
                         "expected shutdown during discovery to retain its durable input request");

    // What that listing would have found, and the analysis of it, stored as the queue stores them.
    const auto requestId = state.requests.empty() ? (juce::int64) 0 : state.requests.front().id;
    // Writes the job under the request's id, which leaves the request open with one file found.
    // With no request the id is 0, which avoids calling front() on an empty vector.
    const auto handedOver = SolvaranLibrary::writeScanJob (database, requestId, { makeTrackForFileWithHash (first, "Queued") });
    PluginTests::expect (handedOver.error.isEmpty() && handedOver.jobs.size() == 1,
                         "expected a discovered file to become durable beneath its unfinished request");

    if (! handedOver.jobs.empty())
    {
        // Completes the job by its id while the request stays open. This is the state after a
        // shutdown in which a file was finished but its request was not, and the next queue has to
        // cope with it.
        const auto written = SolvaranLibrary::writeAnalysedTrack (database, handedOver.jobs.front().id,
                                                                  trackFromDetection (fixedResult (first), juce::Time::currentTimeMillis()));
        PluginTests::expect (! written.canceled && written.error.isEmpty(), "durable request partial completion failed: " + written.error);
    }

    // Queue 2 resumes the request and lists it itself.
    juce::WaitableEvent restoredAnalysis;
    {
        auto options = queueOptions (database);
        options.detectOverride = [&restoredAnalysis] (const juce::File& file, const SolvaranDetector::Options&)
        {
            restoredAnalysis.signal();
            return fixedResult (file);
        };

        // Nothing is enqueued here: the queue takes up the stored request when it is constructed.
        SolvaranScanQueue queue (options);
        PluginTests::expect (queue.waitUntilIdle (10000), "expected a restored discovery request to complete");
    }

    // A wait of 0 returns at once and tells whether the detector was ever called. The queue is
    // idle and gone by now, so no late signal can come. The row checked next therefore owes its
    // "ok" to the analysis written by hand above.
    PluginTests::expect (! restoredAnalysis.wait (0), "expected restored discovery to skip files already completed before shutdown");

    auto listing = SolvaranLibrary::queryTracks (query);
    PluginTests::expect (succeeded (listing) && listing.trackCount == 1 && listing.tracks.front().status == "ok",
                         "expected a restored discovery request to analyze its audio file");

    // Queue 3 stops with one job analysing and one waiting.
    {
        juce::WaitableEvent analysisStarted;
        auto options = queueOptions (database);
        options.detectOverride = heldDetection (analysisStarted);

        SolvaranScanQueue queue (options);
        queue.enqueue ({ second.getFullPathName(), third.getFullPathName() });
        PluginTests::expect (analysisStarted.wait (5000), "expected durable analysis work to start");

        const auto isHeld = [] (const SolvaranScanQueue::Summary& s) { return s.queued == 1 && s.analyzing == 1 && s.total == 2; };

        // The start signal says nothing about the third file, which may not have entered the queue
        // yet, so the summary is polled for up to 5 s until it shows one queued, one analyzing and
        // two in total.
        for (int read = 0; read < 500 && ! isHeld (queue.getSummary()); ++read)
            juce::Thread::sleep (10);

        PluginTests::expect (isHeld (queue.getSummary()), "expected one active and one queued durable analysis before shutdown");
    }

    // The interrupted job must be kept along with the waiting one. No request is left, since
    // listing had finished before the shutdown.
    state = persisted();
    PluginTests::expect (state.error.isEmpty() && state.requests.empty() && state.jobs.size() == 2,
                         "expected shutdown to retain active and queued analysis jobs");

    listing = SolvaranLibrary::queryTracks (query);
    const auto queuedRows = std::count_if (listing.tracks.begin(), listing.tracks.end(),
                                           [] (const SolvaranLibrary::Track& track) { return track.status == "Queued"; });
    // Three rows are expected: the first file, already "ok", and the second and third, both
    // "Queued". The one that was being analyzed must not stay at "Analyzing".
    PluginTests::expect (succeeded (listing) && listing.trackCount == 3 && queuedRows == 2,
                         "expected interrupted analysis rows to return to Queued");

    // Queue 4 finishes the restored jobs.
    {
        auto options = queueOptions (database);
        options.detectOverride = [] (const juce::File& file, const SolvaranDetector::Options&) { return fixedResult (file); };

        SolvaranScanQueue queue (options);
        PluginTests::expect (queue.waitUntilIdle (10000), "expected restored analysis jobs to complete");
    }

    listing = SolvaranLibrary::queryTracks (query);
    PluginTests::expect (succeeded (listing) && listing.trackCount == 3, "expected every durable queue track to remain in the library");

    // The first file is covered too, as its row was written from the same fixed result.
    for (const auto& track : listing.tracks)
        PluginTests::expect (track.status == "ok" && track.bpm == 128.0, "expected every restored analysis job to write its final metadata");

    // Queue 5: a rescan of an analysed track, cleared while it runs.
    {
        juce::WaitableEvent rescanStarted;
        auto options = queueOptions (database);
        options.detectOverride = heldDetection (rescanStarted);

        SolvaranScanQueue queue (options);
        queue.enqueue ({ second.getFullPathName() });
        PluginTests::expect (rescanStarted.wait (5000), "expected durable rescan to start");
        // Clearing is an explicit cancel, unlike the shutdown of queue 3, so the job must not be
        // kept for a later queue.
        queue.clear();
        PluginTests::expect (queue.waitUntilIdle (10000), "expected explicit durable rescan cancellation to become idle");
    }

    listing = SolvaranLibrary::queryTracks (query);
    const SolvaranLibrary::Track* rescanned = nullptr;

    // Both paths go through pathKey here instead of being compared as they are, and rows with an
    // empty path are skipped.
    for (const auto& track : listing.tracks)
        if (track.path.isNotEmpty() && SolvaranLibrary::pathKey (track.path) == SolvaranLibrary::pathKey (second.getFullPathName()))
            rescanned = &track;

    PluginTests::expect (succeeded (listing) && listing.trackCount == 3 && rescanned != nullptr,
                         "expected canceling a rescan to preserve its existing library row");
    // The held detector returns a canceled result with no BPM set, so 128 can only be the value
    // from before the rescan.
    PluginTests::expect (rescanned->status == "ok" && rescanned->bpm == 128.0,
                         "expected canceling a rescan to restore its previous status and analysis metadata");

    state = persisted();
    PluginTests::expect (state.error.isEmpty() && state.requests.empty() && state.jobs.empty(),
                         "expected completed and canceled durable work to leave no queue records");

    folder.deleteRecursively (false);
    deleteTestDatabase (database);
}

// Imports the same files three times in different mixes to show that known tracks are analyzed
// again, keep a single row each and move to the group chosen last. The detection counter runs on
// across the imports: 1, then 1 + 2 = 3, then 3 + 2 = 5.
void SolvaranTest::runExistingImportGroupsTest()
{
    const auto database = workingFile ("unit-tests-solvaran-existing-import-groups.sqlite");
    const auto folder = workingFile ("unit-tests-solvaran-existing-import-groups");
    const auto existing = folder.getChildFile ("existing.wav");
    const auto added = folder.getChildFile ("new.wav");
    deleteTestDatabase (database);
    folder.deleteRecursively (false);

    PluginTests::expect (folder.createDirectory().wasOk(), "expected existing-import input directory to be created");
    PluginTests::expect (writePlaceholder (existing, "Solvaran DJ existing import placeholder"),
                         "expected existing-import audio placeholder to be created");
    PluginTests::expect (writePlaceholder (added, "Solvaran DJ new import placeholder"),
                         "expected new-import audio placeholder to be created");

    // Each import gets a group of its own, so a row left in the group of an earlier import is
    // noticed.
    const auto groups = SolvaranLibrary::replaceGroups (database, { { "existing-initial-group", "Existing Initial", 0, 0, {}, {} },
                                                                    { "existing-mixed-group", "Existing Mixed", 1, 0, {}, {} },
                                                                    { "existing-final-group", "Existing Final", 2, 0, {}, {} } });
    PluginTests::expect (groups.error.isEmpty(), "existing-import group setup failed: " + groups.error);

    // Atomic because the queue's worker thread increments it while the test reads it from its own
    // thread.
    std::atomic<int> detections { 0 };
    const DetectFunction detect = [&detections] (const juce::File& file, const SolvaranDetector::Options&)
    {
        ++detections;
        return fixedResult (file);
    };

    // Each import runs on a queue of its own, so each summary counts that import alone.
    const auto runImport = [&database, &detect] (const juce::StringArray& paths, const juce::String& groupId)
    {
        auto options = queueOptions (database);
        options.detectOverride = detect;
        SolvaranScanQueue queue (options);
        queue.enqueue (paths, groupId);
        PluginTests::expect (queue.waitUntilIdle (10000), "expected existing-import queue to become idle");
        // Taken once the queue is idle and returned by value, so the counts are final and outlive
        // the queue.
        return queue.getSummary();
    };

    const auto query = queryOf (database);
    const auto everyTrackIn = [] (const SolvaranLibrary::QueryResult& listing, const juce::String& groupId)
    {
        // An empty listing would pass this check too, so the track count is checked before it each
        // time.
        return std::all_of (listing.tracks.begin(), listing.tracks.end(),
                            [&groupId] (const SolvaranLibrary::Track& track) { return track.groupId == groupId; });
    };

    auto summary = runImport ({ existing.getFullPathName() }, "existing-initial-group");
    PluginTests::expect (summary.completed == 1 && detections == 1, "expected initial import to analyze the existing fixture once");

    summary = runImport ({ existing.getFullPathName(), added.getFullPathName() }, "existing-mixed-group");
    auto listing = SolvaranLibrary::queryTracks (query);
    PluginTests::expect (summary.completed == 2 && detections == 3, "expected a mixed existing and new import to analyze each unique track");
    PluginTests::expect (succeeded (listing) && listing.trackCount == 2, "expected a mixed existing and new import not to duplicate library rows");
    PluginTests::expect (everyTrackIn (listing, "existing-mixed-group"),
                         "expected a mixed existing and new import to apply its selected group to every track");

    // Passes the folder instead of the two files, so the queue has to find them by listing it and
    // match them to the rows already there.
    summary = runImport ({ folder.getFullPathName() }, "existing-final-group");
    listing = SolvaranLibrary::queryTracks (query);
    PluginTests::expect (summary.completed == 2 && detections == 5, "expected an all-existing folder import to rescan both tracks");
    PluginTests::expect (succeeded (listing) && listing.trackCount == 2, "expected an all-existing folder import not to duplicate library rows");
    PluginTests::expect (everyTrackIn (listing, "existing-final-group"),
                         "expected an all-existing folder import to replace the group for every track");

    folder.deleteRecursively (false);
    deleteTestDatabase (database);
}
