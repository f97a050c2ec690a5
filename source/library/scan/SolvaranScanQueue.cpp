#include "library/scan/SolvaranScanQueue.h"

#include "library/database/SolvaranTrackWriter.h"
#include "library/scan/SolvaranAudioFileFinder.h"
#include "library/scan/SolvaranScanQueueTables.h"
#include "library/scan/SolvaranScanTracks.h"
#include "model/text/SolvaranLibraryPaths.h"

#include <chrono>
#include <sqlite3.h>

namespace
{
    const char* const queuedStatus = "Queued";
    const char* const analyzingStatus = "Analyzing";
}

//==============================================================================
// Construction, requests, clearing and shutdown.

SolvaranScanQueue::SolvaranScanQueue (Options queueOptions)
    : options (std::move (queueOptions))
{
    databaseFile = resolveLibraryDatabaseFile (options.databasePath);

    if (options.databasePath.isEmpty())
        options.databasePath = databaseFile.getFullPathName();

    const auto workerCount = scanQueueWorkerCount (options.threadCount, hardwareThreadCount());

    restore();

    discoveryThread = std::thread ([this] { discoveryLoop(); });

    for (int i = 0; i < workerCount; ++i)
        workers.emplace_back ([this] { workerLoop(); });
}

SolvaranScanQueue::~SolvaranScanQueue()
{
    {
        const std::lock_guard<std::mutex> lock (stateMutex);
        stopping = true;
        batches.clear();
        pendingJobIds.clear();
        notifyIfIdle();
        discoveryCondition.notify_all();
        workCondition.notify_all();
    }

    discoveryThread.join();

    for (auto& worker : workers)
        worker.join();

    // Jobs that were analysing when the queue stopped start again as queued at the next start.
    const std::lock_guard<std::mutex> database (databaseMutex);
    resetScanJobs (databaseFile, queuedStatus);
}

void SolvaranScanQueue::restore()
{
    StoreResult stored;
    {
        const std::lock_guard<std::mutex> database (databaseMutex);
        stored = loadPersistedScanQueue (databaseFile, queuedStatus);
        keepConnectionOpen();
    }

    const std::lock_guard<std::mutex> lock (stateMutex);

    if (stored.error.isNotEmpty())
    {
        lastError = stored.error;
        return;
    }

    if (stored.requests.empty() && stored.jobs.empty())
        return;

    ++runNumber;

    for (const auto& request : stored.requests)
        batches.push_back ({ ++nextSequence, request.id, request.paths, request.groupId });

    // Every restored job shares one sequence above the restored batches', so a clear covers them.
    const auto jobSequence = ++nextSequence;

    for (const auto& row : stored.jobs)
    {
        const auto key = SolvaranLibrary::pathKey (row.path);

        if (jobIdsByPathKey.count (key) != 0)
            continue;

        jobs[row.id] = { row.id, jobSequence, row.path, row.groupId, JobState::queued, false };
        jobIdsByPathKey[key] = row.id;
        pendingJobIds.push_back (row.id);
        ++totalJobs;
    }

    ++changeCounter;
}

void SolvaranScanQueue::enqueue (const juce::StringArray& paths, const juce::String& groupId)
{
    juce::StringArray kept;
    for (const auto& path : paths)
        if (! path.trim().isEmpty())
            kept.add (path);

    if (kept.isEmpty())
        return;

    StoreResult stored;
    {
        const std::lock_guard<std::mutex> database (databaseMutex);
        stored = insertScanRequest (databaseFile, kept, groupId);
        keepConnectionOpen();
    }

    const std::lock_guard<std::mutex> lock (stateMutex);

    if (stored.error.isNotEmpty())
    {
        lastError = stored.error;
        notifyIfIdle();
        return;
    }

    if (stored.requests.empty())
        return;

    if (isIdle())
    {
        ++runNumber;
        totalJobs = completedJobs = failedJobs = canceledJobs = 0;
        lastError.clear();
    }

    const auto& request = stored.requests.front();
    batches.push_back ({ ++nextSequence, request.id, request.paths, groupId });
    notifyIfIdle();
    discoveryCondition.notify_one();
}

void SolvaranScanQueue::clear()
{
    {
        const std::lock_guard<std::mutex> lock (stateMutex);
        clearedSequence = nextSequence;
        batches.clear();
        pendingJobIds.clear();

        for (auto& [id, job] : jobs)
        {
            if (! job.canceled)
            {
                job.canceled = true;
                ++canceledJobs;
            }
        }

        jobs.clear();
        jobIdsByPathKey.clear();
        notifyIfIdle();
    }

    SolvaranLibrary::MutationResult cleared;
    {
        const std::lock_guard<std::mutex> database (databaseMutex);
        cleared = clearScanTables (databaseFile);
    }

    markChanged (cleared, cleared.count > 0);

    const std::lock_guard<std::mutex> lock (stateMutex);
    discoveryCondition.notify_all();
    workCondition.notify_all();
}

void SolvaranScanQueue::cancelJobsForPaths (const juce::StringArray& paths)
{
    const std::lock_guard<std::mutex> lock (stateMutex);

    for (auto it = jobs.begin(); it != jobs.end();)
    {
        auto& job = it->second;

        if (job.canceled || ! paths.contains (job.path))
        {
            ++it;
            continue;
        }

        job.canceled = true;
        ++canceledJobs;
        releasePathKey (job);
        it = jobs.erase (it);
    }

    std::deque<juce::int64> kept;
    for (auto id : pendingJobIds)
        if (jobs.count (id) != 0)
            kept.push_back (id);

    pendingJobIds.swap (kept);
    notifyIfIdle();
}

void SolvaranScanQueue::keepConnectionOpen()
{
    if (keptConnection.handle != nullptr || ! databaseFile.existsAsFile())
        return;

    // Read-write without create: the queue never makes a library file by keeping it open. One read
    // makes the connection take its lasting shared lock, which is what keeps the others' closes
    // from checkpointing.
    juce::String ignored;
    if (keptConnection.openWithFlags (databaseFile, SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX, false, ignored))
        keptConnection.exec ("select count(*) from sqlite_master", ignored);
}

//==============================================================================
// Discovery.

void SolvaranScanQueue::discoveryLoop()
{
    for (;;)
    {
        InputBatch batch;
        {
            std::unique_lock<std::mutex> lock (stateMutex);

            while (! stopping && batches.empty())
                discoveryCondition.wait (lock);

            if (stopping)
                return;

            batch = batches.front();
            batches.pop_front();
            discovering = true;
        }

        discoverBatch (batch);

        const std::lock_guard<std::mutex> lock (stateMutex);
        discovering = false;
        notifyIfIdle();
    }
}

void SolvaranScanQueue::discoverBatch (const InputBatch& batch)
{
    std::vector<juce::File> pending;
    pending.reserve ((size_t) discoveryChunkSize);
    bool aborted = false;

    const auto handOver = [&]
    {
        const auto accepted = enqueueDiscoveredFiles (batch.sequence, batch.requestId, batch.groupId, pending);
        pending.clear();
        aborted = aborted || ! accepted;
        return accepted;
    };

    SolvaranScanner::Options listing;
    listing.inputPaths = batch.paths;
    listing.recursive = true;
    listing.cancelRequested = [this, &aborted, &batch]
    {
        const std::lock_guard<std::mutex> lock (stateMutex);
        return aborted || stopping || isBatchStale (batch.sequence);
    };
    listing.onFileFound = [&] (const juce::File& file)
    {
        if (aborted)
            return;

        pending.push_back (file);

        if ((int) pending.size() >= discoveryChunkSize)
            handOver();
    };

    // Files reach the queue only through the callback; the returned list is not needed.
    std::vector<juce::File> scratch;
    const auto listed = options.findAudioOverride != nullptr ? options.findAudioOverride (listing, scratch)
                                                             : findAudioFiles (listing, scratch);

    if (! listed || aborted)
        return; // the request row stays and is listed again at the next start

    if (! pending.empty() && ! handOver())
        return;

    SolvaranLibrary::MutationResult deleted;
    {
        const std::lock_guard<std::mutex> database (databaseMutex);
        deleted = deleteScanRequest (databaseFile, { batch.requestId });
    }

    markChanged (deleted, false);
}

bool SolvaranScanQueue::enqueueDiscoveredFiles (std::uint64_t sequence, juce::int64 requestId, const juce::String& groupId,
                                                const std::vector<juce::File>& files)
{
    const auto wanted = [this, sequence] { return ! stopping && ! isBatchStale (sequence); };
    std::vector<juce::File> remaining;
    {
        const std::lock_guard<std::mutex> lock (stateMutex);

        if (! wanted())
            return false;

        // A file with a live job gets no second one; with a group the store still moves it there.
        for (const auto& file : files)
            if (groupId.isNotEmpty() || jobIdsByPathKey.count (SolvaranLibrary::pathKey (file.getFullPathName())) == 0)
                remaining.push_back (file);
    }

    std::vector<SolvaranLibrary::Track> tracks;
    tracks.reserve (remaining.size());

    for (const auto& file : remaining)
    {
        {
            const std::lock_guard<std::mutex> lock (stateMutex);

            if (! wanted())
                return false;
        }

        auto track = makeTrackForFile (file, queuedStatus);
        track.groupId = groupId;
        tracks.push_back (std::move (track));
    }

    if (tracks.empty())
        return true;

    SolvaranLibrary::ScanJobResult written;
    {
        const std::lock_guard<std::mutex> database (databaseMutex);
        {
            const std::lock_guard<std::mutex> lock (stateMutex);

            if (! wanted())
                return false;
        }

        written = SolvaranLibrary::writeScanJob (databaseFile, requestId, tracks);
    }

    const std::lock_guard<std::mutex> lock (stateMutex);

    if (written.error.isNotEmpty())
    {
        lastError = written.error;
        ++failedJobs;
        notifyIfIdle();
        return false;
    }

    // Rows written just before a clear are removed by the clear's own database step, which waited
    // for the database lock; rows written before a stop are queued again at the next start.
    if (! wanted())
        return false;

    int created = 0;

    for (const auto& stored : written.jobs)
    {
        const auto key = SolvaranLibrary::pathKey (stored.path);

        if (jobIdsByPathKey.count (key) != 0)
            continue;

        jobs[stored.id] = { stored.id, sequence, stored.path, stored.groupId, JobState::queued, false };
        jobIdsByPathKey[key] = stored.id;
        pendingJobIds.push_back (stored.id);
        ++created;
    }

    totalJobs += created;

    if (created > 0 || written.count > 0)
        ++changeCounter;

    notifyIfIdle();
    workCondition.notify_all();
    return true;
}

//==============================================================================
// Workers.

void SolvaranScanQueue::workerLoop()
{
    for (;;)
    {
        Job claimed;
        {
            std::unique_lock<std::mutex> lock (stateMutex);

            while (! stopping && pendingJobIds.empty())
                workCondition.wait (lock);

            if (pendingJobIds.empty())
                return;

            const auto id = pendingJobIds.front();
            pendingJobIds.pop_front();
            const auto it = jobs.find (id);

            if (it == jobs.end() || it->second.canceled)
            {
                notifyIfIdle();
                continue;
            }

            it->second.state = JobState::analyzing;
            claimed = it->second;
            ++activeWorkers;
        }

        runJob (claimed);
    }
}

void SolvaranScanQueue::runJob (const Job& job)
{
    if (! setJobState (job, analyzingStatus))
    {
        finishJob (job, false, false);
        return;
    }

    auto settings = options.detectorOptions;
    settings.cancelRequested = [this, job, outer = options.detectorOptions.cancelRequested]
    {
        if (outer != nullptr && outer())
            return true;

        const std::lock_guard<std::mutex> lock (stateMutex);
        return isJobStale (job);
    };

    const juce::File file (job.path);
    auto placeholder = makeTrackForFileWithHash (file, analyzingStatus);
    placeholder.groupId = job.groupId;

    SolvaranLibrary::MutationResult started;
    {
        const std::lock_guard<std::mutex> database (databaseMutex);
        started = SolvaranLibrary::startScanJob (databaseFile, job.id, placeholder);
    }

    markChanged (started, started.count > 0);

    if (! started.succeeded() || started.count == 0)
    {
        finishJob (job, false, false);
        return;
    }

    const auto result = options.detectOverride != nullptr ? options.detectOverride (file, settings)
                                                          : SolvaranScanner::detectFile (file, settings);

    if (result.result.status != DetectionStatus::canceled)
    {
        const auto written = persistResult (job, result);
        finishJob (job, written && result.error.isEmpty() && result.result.status == DetectionStatus::ok, written);
        return;
    }

    bool discard = false;
    {
        const std::lock_guard<std::mutex> lock (stateMutex);
        const auto it = jobs.find (job.id);

        if (it != jobs.end() && ! stopping && ! it->second.canceled)
        {
            it->second.canceled = true;
            ++canceledJobs;
            discard = true;
        }

        notifyIfIdle();
    }

    if (discard)
    {
        SolvaranLibrary::MutationResult discarded;
        {
            const std::lock_guard<std::mutex> database (databaseMutex);
            discarded = discardScanJob (databaseFile, job.id);
        }

        markChanged (discarded, discarded.count > 0);
    }

    finishJob (job, false, false);
}

bool SolvaranScanQueue::setJobState (const Job& job, const juce::String& state)
{
    const std::lock_guard<std::mutex> database (databaseMutex);
    {
        const std::lock_guard<std::mutex> lock (stateMutex);

        if (isJobStale (job))
            return false;
    }

    const auto result = setScanJobState (databaseFile, job.id, state);
    markChanged (result, true);
    return result.succeeded();
}

bool SolvaranScanQueue::persistResult (const Job& job, const SolvaranScanner::FileResult& result)
{
    const auto track = trackFromDetection (result, juce::Time::currentTimeMillis());

    const std::lock_guard<std::mutex> database (databaseMutex);
    {
        const std::lock_guard<std::mutex> lock (stateMutex);

        if (isJobStale (job))
            return false;
    }

    const auto written = SolvaranLibrary::writeAnalysedTrack (databaseFile, job.id, track);

    if (written.succeeded())
        return true;

    markChanged (written, false);

    // A result that cannot be stored (a constraint failing for this one file, say) would otherwise
    // leave the job row behind, and the file would be analysed again, and fail again, at every
    // start. The job ends here with the error as its track's status; a job already gone is left.
    if (written.error.isNotEmpty())
    {
        const auto ended = failScanJob (databaseFile, job.id, written.error);
        markChanged (ended, ended.count > 0);
    }

    return false;
}

void SolvaranScanQueue::finishJob (const Job& job, bool success, bool changed)
{
    const std::lock_guard<std::mutex> lock (stateMutex);
    const auto stale = isJobStale (job);
    forgetJob (job);

    if (job.state == JobState::analyzing)
        --activeWorkers;

    if (! stale)
        ++(success ? completedJobs : failedJobs);

    noteChange (changed);
}

//==============================================================================
// Status and bookkeeping.

SolvaranScanQueue::Summary SolvaranScanQueue::getSummary() const
{
    const std::lock_guard<std::mutex> lock (stateMutex);
    Summary summary;
    summary.busy = ! isIdle();
    summary.discovering = discovering;

    for (const auto& [id, job] : jobs)
        ++(job.state == JobState::analyzing ? summary.analyzing : summary.queued);

    summary.total = totalJobs;
    summary.completed = completedJobs;
    summary.failed = failedJobs;
    summary.canceled = canceledJobs;
    summary.changeCounter = changeCounter;
    summary.runNumber = runNumber;
    summary.lastError = lastError;
    return summary;
}

bool SolvaranScanQueue::waitUntilIdle (int timeoutMs)
{
    std::unique_lock<std::mutex> lock (stateMutex);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (std::max (0, timeoutMs));

    while (! isIdle())
        if (idleCondition.wait_until (lock, deadline) == std::cv_status::timeout)
            break;

    return isIdle();
}

void SolvaranScanQueue::noteLibraryChanged()
{
    const std::lock_guard<std::mutex> lock (stateMutex);
    noteChange (true);
}

void SolvaranScanQueue::markChanged (const SolvaranLibrary::MutationResult& result, bool countChange)
{
    const std::lock_guard<std::mutex> lock (stateMutex);

    if (result.error.isNotEmpty())
        lastError = result.error;

    noteChange (countChange && result.succeeded());
}

bool SolvaranScanQueue::isIdle() const
{
    return ! discovering && batches.empty() && pendingJobIds.empty() && jobs.empty() && activeWorkers <= 0;
}

void SolvaranScanQueue::notifyIfIdle()
{
    if (isIdle())
        idleCondition.notify_all();
}

void SolvaranScanQueue::noteChange (bool countChange)
{
    if (countChange)
        ++changeCounter;

    notifyIfIdle();
}

bool SolvaranScanQueue::isBatchStale (std::uint64_t sequence) const
{
    return clearedSequence >= sequence;
}

bool SolvaranScanQueue::isJobStale (const Job& job) const
{
    const auto it = jobs.find (job.id);
    return it == jobs.end() || stopping || it->second.canceled || isBatchStale (job.sequence);
}

bool SolvaranScanQueue::ownsPath (const Job& job) const
{
    const auto it = jobIdsByPathKey.find (SolvaranLibrary::pathKey (job.path));
    return it != jobIdsByPathKey.end() && it->second == job.id;
}

void SolvaranScanQueue::eraseJobsForPath (const Job& job)
{
    jobIdsByPathKey.erase (SolvaranLibrary::pathKey (job.path));
}

void SolvaranScanQueue::releasePathKey (const Job& job)
{
    if (ownsPath (job))
        eraseJobsForPath (job);
}

void SolvaranScanQueue::forgetJob (const Job& job)
{
    releasePathKey (job);
    jobs.erase (job.id);
}
