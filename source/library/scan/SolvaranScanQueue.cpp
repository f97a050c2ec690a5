#include "library/scan/SolvaranScanQueue.h"

#include "library/database/SolvaranDataFolder.h"
#include "library/database/SolvaranLibraryFileCheck.h"
#include "library/database/SolvaranLibrarySchema.h"
#include "library/database/SolvaranStoredTextRepair.h"
#include "library/database/SolvaranTrackWriter.h"
#include "library/scan/SolvaranAudioFileFinder.h"
#include "library/scan/SolvaranScanQueueTables.h"
#include "library/scan/SolvaranScanTracks.h"
#include "library/scan/SolvaranStoredFileLookup.h"
#include "model/text/SolvaranLibraryPaths.h"

#include <algorithm>
#include <chrono>
#include <sqlite3.h>

namespace
{
    const char* const queuedStatus = "Queued";
    const char* const analyzingStatus = "Analyzing";

    // The job row's state while a file that was under way when the process died is tried again on
    // its own (its track reads "Analyzing"). A row still in this state at the next start means
    // that file took the process down twice: it is given up with the status and reason below.
    const char* const retryingState = "Analyzing again";
    const char* const abandonedStatus = "detection unavailable";   // as a result that can never be stored
    const char* const abandonedReason = "The program stopped twice while analysing this file, which may be damaged; "
                                        "it is not analysed again until it is added again";

    // A result that can never be stored ends its job with a status a track may carry.
    const char* const unstoredStatus = abandonedStatus;
    const char* const unstoredPrefix = "The analysis result could not be stored: ";

    // Between tries of a write that met a busy database; each try itself waits up to the busy
    // timeout for the lock.
    constexpr auto busyRetryDelay = std::chrono::milliseconds (250);
}

//==============================================================================
// Construction, requests, clearing and shutdown.

SolvaranScanQueue::SolvaranScanQueue (Options queueOptions)
    : SolvaranScanQueueCore (resolveLibraryDatabaseFile (queueOptions.databasePath)),
      options (std::move (queueOptions))
{
    if (options.databasePath.isEmpty())
        options.databasePath = getDatabaseFile().getFullPathName();

    const auto workerCount = scanQueueWorkerCount (options.threadCount, hardwareThreadCount());

    // The discovery thread restores first (restore()): the library is not read or written on the
    // constructing thread, which is the application's start.
    discoveryThread = std::thread ([this] { discoveryLoop(); });

    for (int i = 0; i < workerCount; ++i)
        workers.emplace_back ([this] { workerLoop(); });
}

SolvaranScanQueue::~SolvaranScanQueue()
{
    {
        const std::lock_guard<std::mutex> lock (stateLock);
        stopping = true;
        batches.clear();
        pendingJobs.clear();
        notifyAll();
        discoveryCondition.notify_all();
        workCondition.notify_all();
    }

    discoveryThread.join();

    for (auto& worker : workers)
        worker.join();

    // Jobs that were analysing when the queue stopped start again as queued at the next start.
    const std::lock_guard<std::mutex> database (databaseLock);
    resetScanJobs (getDatabaseFile(), queuedStatus);
}

template <typename Write, typename Gone>
auto SolvaranScanQueue::untilFree (Write&& write, Gone&& gone) -> decltype (write())
{
    for (;;)
    {
        {
            const std::lock_guard<std::mutex> lock (stateLock);

            if (gone())
                return {};
        }

        auto result = write();
        std::unique_lock<std::mutex> lock (stateLock);

        if (! SolvaranLibrary::isBusyError (result.error) || gone())
            return result;

        discoveryCondition.wait_for (lock, busyRetryDelay, [&] { return gone(); });
    }
}

void SolvaranScanQueue::restore()
{
    std::uint64_t clearsBefore = 0;
    {
        const std::lock_guard<std::mutex> lock (stateLock);
        clearsBefore = clearCount;
    }

    // Another program holding the library's write lock only delays the restore: it is tried again
    // until the lock frees (or the queue stops), so the repair is never skipped for the session.
    const auto stopped = [this] { return stopping; };

    // The library opened before anything of the queue reads or writes it: text an earlier version
    // stored half by half is brought to the form every reader shows, so that the window's
    // look-ups, ratings, removals and rescans (and the jobs restored below) meet one spelling.
    const auto repaired = untilFree ([this]
    {
        const std::lock_guard<std::mutex> database (databaseLock);
        return SolvaranLibrary::repairSplitSurrogateTexts (SolvaranLibrary::WriteTarget::file (getDatabaseFile()));
    }, stopped);

    const auto stored = untilFree ([this]
    {
        const std::lock_guard<std::mutex> database (databaseLock);
        auto result = loadPersistedScanQueue (getDatabaseFile(), queuedStatus, { retryingState, abandonedStatus, abandonedReason });
        keepConnectionOpen();
        return result;
    }, stopped);

    const std::lock_guard<std::mutex> lock (stateLock);
    restoring = false;

    if (repaired.count > 0)
        ++changeCounter;

    if (stored.error.isNotEmpty() || repaired.error.isNotEmpty())
        lastError = stored.error.isNotEmpty() ? stored.error : repaired.error;

    // A clear made meanwhile covers what the restore read; a stop leaves the rows for the next start.
    if (stored.error.isNotEmpty() || stopping || clearCount != clearsBefore || (stored.requests.empty() && stored.jobs.empty() && stored.count == 0))
    {
        notifyAll();
        return;
    }

    // A request made meanwhile has started the run; the restored work joins it.
    if (hasNoWorkLocked())
        ++runNumber;

    // The stored requests are older than any made meanwhile (which are queued already): they are
    // listed first.
    size_t restoredRequests = 0;

    // Files given up on count in this run as failed ones.
    totalJobs += stored.count;
    failedJobs += stored.count;

    for (auto request = stored.requests.rbegin(); request != stored.requests.rend(); ++request)
    {
        if (std::any_of (batches.begin(), batches.end(), [&] (const InputBatch& queued) { return queued.requestId == request->id; }))
            continue;

        batches.push_front ({ 0, request->id, request->paths, request->groupId });
        ++restoredRequests;
    }

    for (size_t i = 0; i < restoredRequests; ++i)
        batches[i].sequence = ++nextSequence;

    // Every restored job shares one sequence above the restored batches', so a clear covers them.
    const auto jobSequence = ++nextSequence;
    int restoredJobs = 0;
    std::vector<juce::int64> interrupted;

    for (const auto& row : stored.jobs)
    {
        if (hasJobForPathKey (SolvaranLibrary::pathKey (row.path)))
            continue;

        addJob (row, jobSequence);
        ++restoredJobs;

        // A file under way when the process died may be what took it down (a decoder fault, say).
        // It goes first and on its own, so that if it fails the same way again, the next start
        // knows it was this file, and the files that were being analysed beside it are not blamed.
        if (row.state == analyzingStatus)
        {
            jobs[row.id].alone = true;
            interrupted.push_back (row.id);
        }
    }

    if (! interrupted.empty())
    {
        pendingJobs.erase (std::remove_if (pendingJobs.begin(), pendingJobs.end(),
                                           [&] (auto id) { return std::find (interrupted.begin(), interrupted.end(), id) != interrupted.end(); }),
                           pendingJobs.end());
        pendingJobs.insert (pendingJobs.begin(), interrupted.begin(), interrupted.end());
    }

    totalJobs += restoredJobs;
    ++changeCounter;
    notifyAll();
    workCondition.notify_all();
}

juce::Result SolvaranScanQueue::enqueue (const juce::StringArray& paths, const juce::String& groupId,
                                        const AlongsideWrite& alsoWrite)
{
    juce::StringArray kept;
    for (const auto& path : paths)
        if (! path.trim().isEmpty())
            kept.add (path);

    if (kept.isEmpty())
        return juce::Result::ok();

    // The database lock stays held until the request is queued: a restore that reads the stored
    // requests meanwhile finds this one either not yet stored or already queued.
    const std::lock_guard<std::mutex> database (databaseLock);
    const auto stored = insertScanRequest (getDatabaseFile(), kept, groupId, alsoWrite);
    keepConnectionOpen();

    // Told to the caller alone: the last error is a run's, and a run going on now is not this
    // request's, so its summary must not end with this failure.
    if (stored.error.isNotEmpty())
        return juce::Result::fail (stored.error);

    const std::lock_guard<std::mutex> lock (stateLock);

    if (stored.requests.empty())
        return juce::Result::ok();

    if (hasNoWorkLocked())
    {
        ++runNumber;
        totalJobs = completedJobs = failedJobs = skippedCount = 0;
        removedJobCount = 0;
        skippedPaths.clear();
        lastError.clear();
    }

    const auto& request = stored.requests.front();
    batches.push_back ({ ++nextSequence, request.id, request.paths, groupId });
    notifyAll();
    discoveryCondition.notify_one();
    return juce::Result::ok();
}

void SolvaranScanQueue::clear()
{
    {
        const std::lock_guard<std::mutex> lock (stateLock);
        clearedSequence = nextSequence;
        ++clearCount;
        batches.clear();
        pendingJobs.clear();

        for (auto& [id, job] : jobs)
        {
            if (! job.removed)
            {
                job.removed = true;
                ++removedJobCount;
            }
        }

        jobs.clear();
        jobIndex.clear();
        notifyAll();
    }

    SolvaranLibrary::MutationResult cleared;
    {
        const std::lock_guard<std::mutex> database (databaseLock);
        cleared = clearScanTables (getDatabaseFile());
    }

    markChanged (cleared, cleared.count > 0);

    const std::lock_guard<std::mutex> lock (stateLock);
    discoveryCondition.notify_all();
    workCondition.notify_all();
}

void SolvaranScanQueue::keepConnectionOpen()
{
    if (keptConnection.handle != nullptr || ! getDatabaseFile().existsAsFile())
        return;

    // Only a library: closing a connection may copy another program's log into its file.
    const auto facts = SolvaranLibrary::inspectLibraryFile (getDatabaseFile());

    if (facts.kind != SolvaranLibrary::LibraryFileFacts::Kind::database
        || SolvaranLibrary::checkLibraryFile (facts, getDatabaseFile()).failed() || facts.schemaVersion == 0)
        return;

    // Read-write without create: the queue never makes a library file by keeping it open. One read
    // makes the connection take its lasting shared lock, which is what keeps the others' closes
    // from checkpointing.
    juce::String ignored;
    if (keptConnection.openWithFlags (getDatabaseFile(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX, false, ignored))
        keptConnection.exec ("select count(*) from sqlite_master", ignored);
}

//==============================================================================
// Discovery.

void SolvaranScanQueue::discoveryLoop()
{
    restore();

    for (;;)
    {
        InputBatch batch;
        {
            std::unique_lock<std::mutex> lock (stateLock);

            while (! stopping && batches.empty())
                discoveryCondition.wait (lock);

            if (stopping)
                return;

            batch = batches.front();
            batches.pop_front();
            discovering = true;
        }

        discoverBatch (batch);

        const std::lock_guard<std::mutex> lock (stateLock);
        discovering = false;
        notifyAll();
    }
}

void SolvaranScanQueue::discoverBatch (const InputBatch& batch)
{
    std::vector<juce::File> pending;
    pending.reserve ((size_t) discoveryChunkSize);
    bool aborted = false;

    // A file the library holds under another path that reaches it (through a link) is handed over
    // under that path: its track is updated, not doubled. A file asked for under several of its
    // stored paths (a library doubled by an earlier version, both rows selected) is handed over
    // under each, so every row asked for is refreshed.
    SolvaranStoredFileLookup stored (getDatabaseFile(), batch.paths);

    const auto handOver = [&]
    {
        const auto accepted = enqueueDiscoveredFiles (batch.sequence, batch.requestId, batch.groupId, stored.storedFiles (pending, true));
        pending.clear();
        aborted = aborted || ! accepted;
        return accepted;
    };

    SolvaranScanner::Options listing;
    listing.inputPaths = batch.paths;
    listing.recursive = true;
    listing.cancelRequested = [this, &aborted, &batch]
    {
        const std::lock_guard<std::mutex> lock (stateLock);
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
    listing.onPathSkipped = [this] (const juce::String& path, const juce::String& reason)
    {
        const std::lock_guard<std::mutex> lock (stateLock);
        ++skippedCount;

        if ((int) skippedPaths.size() < namedSkipCount)
            skippedPaths.push_back ({ path, reason });
    };

    // Files reach the queue only through the callback; the returned list is not needed.
    std::vector<juce::File> scratch;
    const auto listed = options.findAudioOverride != nullptr ? options.findAudioOverride (listing, scratch)
                                                             : findAudioFiles (listing, scratch);

    if (! listed || aborted)
        return; // the request row stays and is listed again at the next start

    if (! pending.empty() && ! handOver())
        return;

    // Every file of the request is a job now. Another connection holding the database only delays
    // dropping the request's row; given up, the row would list the request again at the next start.
    const auto deleted = untilFree ([&]
    {
        const std::lock_guard<std::mutex> database (databaseLock);
        return deleteScanRequest (getDatabaseFile(), { batch.requestId });
    }, [this, &batch] { return stopping || isBatchStale (batch.sequence); });

    markChanged (deleted, false);
}

bool SolvaranScanQueue::enqueueDiscoveredFiles (std::uint64_t sequence, juce::int64 requestId, const juce::String& groupId,
                                                const std::vector<juce::File>& files)
{
    const auto wanted = [this, sequence] { return ! stopping && ! isBatchStale (sequence); };
    std::vector<juce::File> remaining;
    {
        const std::lock_guard<std::mutex> lock (stateLock);

        if (! wanted())
            return false;

        // A file with a live job gets no second one; with a group the store still moves it there.
        for (const auto& file : files)
            if (groupId.isNotEmpty() || ! hasJobForPathKey (SolvaranLibrary::pathKey (file.getFullPathName())))
                remaining.push_back (file);
    }

    std::vector<SolvaranLibrary::Track> tracks;
    tracks.reserve (remaining.size());

    for (const auto& file : remaining)
    {
        {
            const std::lock_guard<std::mutex> lock (stateLock);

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
        const std::lock_guard<std::mutex> database (databaseLock);
        {
            const std::lock_guard<std::mutex> lock (stateLock);

            if (! wanted())
                return false;
        }

        written = SolvaranLibrary::writeScanJob (getDatabaseFile(), requestId, tracks);
    }

    const std::lock_guard<std::mutex> lock (stateLock);

    if (written.error.isNotEmpty())
    {
        lastError = written.error;
        ++failedJobs;
        notifyAll();
        return false;
    }

    // Rows written just before a clear are removed by the clear's own database step, which waited
    // for the database lock; rows written before a stop are queued again at the next start.
    if (! wanted())
        return false;

    int created = 0;

    for (const auto& stored : written.jobs)
    {
        if (hasJobForPathKey (SolvaranLibrary::pathKey (stored.path)))
            continue;

        addJob (stored, sequence);
        ++created;
    }

    totalJobs += created;

    if (created > 0 || written.count > 0)
    {
        juce::StringArray paths;

        // A file stored before under another spelling of its path keeps that path: both are named.
        for (const auto& track : tracks)
            paths.add (track.path);

        for (const auto& stored : written.jobs)
            paths.addIfNotAlreadyThere (stored.path);

        raiseChangeCounter (paths);
    }

    notifyAll();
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
            std::unique_lock<std::mutex> lock (stateLock);

            while (! stopping && ! canClaimJob())
                workCondition.wait (lock);

            if (stopping || pendingJobs.empty())
                return;

            const auto id = pendingJobs.front();
            pendingJobs.pop_front();
            const auto it = jobs.find (id);

            if (it == jobs.end() || it->second.removed)
            {
                notifyAll();
                continue;
            }

            it->second.state = analyzingStatus;
            claimed = it->second;
            ++activeWorkers;
            aloneRunning = claimed.alone;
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

        const std::lock_guard<std::mutex> lock (stateLock);
        return isJobStale (job);
    };

    const juce::File file (job.path);
    auto placeholder = makeTrackForFileWithHash (file, analyzingStatus);
    placeholder.groupId = job.groupId;

    const auto started = retryWhileBusy (job, [&]
    {
        const std::lock_guard<std::mutex> database (databaseLock);
        return SolvaranLibrary::startScanJob (getDatabaseFile(), job.id, placeholder);
    });

    markChanged (started, started.count > 0, job.path);

    if (! started.succeeded() || started.count == 0)
    {
        finishJob (job, false, false);
        return;
    }

    if (job.alone)
    {
        const auto marked = retryWhileBusy (job, [&]
        {
            const std::lock_guard<std::mutex> database (databaseLock);
            return markScanJob (getDatabaseFile(), job.id, retryingState);
        });

        markChanged (marked, false);
    }

    // What the analysis throws ends this file only (stored as "detection unavailable"), never the
    // worker thread and with it the application.
    juce::String failure;
    const auto result = detectCatchingFailures (file, [&]
    {
        return options.detectOverride != nullptr ? options.detectOverride (file, settings)
                                                 : SolvaranScanner::detectFile (file, settings);
    }, failure);

    if (failure.isNotEmpty())
    {
        SolvaranLibrary::MutationResult failed;
        failed.error = failure;
        markChanged (failed, false);
    }

    if (result.result.status != DetectionStatus::canceled)
    {
        // An open file outlives its name: one deleted or renamed while it was analysed was still
        // read to its end. Stored as the analysis came, its track read "ok" with the facts of no
        // file (size 0); it ends as not found instead, as the command-line scan stores it, and a
        // track the library held keeps its earlier analysis under that status.
        auto outcome = result;

        if (! file.existsAsFile())
            markFileNotFound (outcome);

        const auto written = persistResult (job, outcome);
        finishJob (job, written && outcome.error.isEmpty() && outcome.result.status == DetectionStatus::ok, written);
        return;
    }

    bool discard = false;
    {
        const std::lock_guard<std::mutex> lock (stateLock);
        const auto it = jobs.find (job.id);

        if (it != jobs.end() && ! stopping && ! it->second.removed)
        {
            it->second.removed = true;
            ++removedJobCount;
            discard = true;
        }

        notifyAll();
    }

    if (discard)
    {
        SolvaranLibrary::MutationResult discarded;
        {
            const std::lock_guard<std::mutex> database (databaseLock);
            discarded = discardScanJob (getDatabaseFile(), job.id);
        }

        markChanged (discarded, discarded.count > 0, job.path);
    }

    finishJob (job, false, false);
}

template <typename Write>
auto SolvaranScanQueue::retryWhileBusy (const Job& job, Write&& write) -> decltype (write())
{
    for (;;)
    {
        auto result = write();

        if (! SolvaranLibrary::isBusyError (result.error) || ! waitBeforeRetry (job))
            return result;
    }
}

bool SolvaranScanQueue::waitBeforeRetry (const Job& job)
{
    std::unique_lock<std::mutex> lock (stateLock);
    workCondition.wait_for (lock, busyRetryDelay, [&] { return isJobStale (job); });
    return ! isJobStale (job);
}

bool SolvaranScanQueue::setJobState (const Job& job, const juce::String& state)
{
    bool stale = false;
    const auto result = retryWhileBusy (job, [&]
    {
        const std::lock_guard<std::mutex> database (databaseLock);
        {
            const std::lock_guard<std::mutex> lock (stateLock);
            stale = isJobStale (job);
        }

        return stale ? SolvaranLibrary::MutationResult() : setScanJobState (getDatabaseFile(), job.id, state);
    });

    if (stale)
        return false;

    markChanged (result, true, job.path);
    return result.succeeded();
}

bool SolvaranScanQueue::persistResult (const Job& job, const SolvaranScanner::FileResult& result)
{
    const auto track = trackFromDetection (result, juce::Time::currentTimeMillis());

    // Another connection holding the database (a scan from a terminal, a backup tool) only delays
    // the result: it is written once the database is free, and the job stays until then.
    bool stale = false;
    const auto written = retryWhileBusy (job, [&]
    {
        const std::lock_guard<std::mutex> database (databaseLock);
        {
            const std::lock_guard<std::mutex> lock (stateLock);
            stale = isJobStale (job);
        }

        return stale ? SolvaranLibrary::MutationResult() : SolvaranLibrary::writeAnalysedTrack (getDatabaseFile(), job.id, track);
    });

    if (stale)
        return false;

    if (written.succeeded())
        return true;

    markChanged (written, false);

    // Still busy means the queue stopped or the job went meanwhile: its row (if any) stays, and
    // the file is analysed again at the next start.
    if (SolvaranLibrary::isBusyError (written.error))
        return false;

    // A result the database refuses (a constraint failing for this one file, say) would otherwise
    // leave the job row behind, and the file would be analysed again, and fail again, at every
    // start. The job ends here with a status a track may carry and the reason as its error; a job
    // already gone is left.
    if (written.error.isNotEmpty())
    {
        SolvaranLibrary::MutationResult ended;
        {
            const std::lock_guard<std::mutex> database (databaseLock);
            ended = failScanJob (getDatabaseFile(), job.id, unstoredStatus, unstoredPrefix + written.error);
        }

        markChanged (ended, ended.count > 0, job.path);
    }

    return false;
}

void SolvaranScanQueue::finishJob (const Job& job, bool success, bool changed)
{
    const std::lock_guard<std::mutex> lock (stateLock);
    const auto stale = isJobStale (job);
    forgetJob (job);

    if (job.state == analyzingStatus)
        --activeWorkers;

    // A file tried again on its own holds the other workers back until it is done.
    if (job.alone)
        aloneRunning = false;

    if (job.alone || activeWorkers == 0)
        workCondition.notify_all();

    if (! stale)
        ++(success ? completedJobs : failedJobs);

    noteChange (changed, job.path);
}

//==============================================================================
// Status and bookkeeping.

SolvaranScanQueue::Summary SolvaranScanQueue::getSummary()
{
    const std::lock_guard<std::mutex> lock (stateLock);
    Summary summary;
    summary.busy = ! hasNoWorkLocked();
    summary.discovering = discovering;

    for (const auto& [id, job] : jobs)
        ++(job.state == analyzingStatus ? summary.analyzing : summary.queued);

    summary.total = totalJobs;
    summary.completed = completedJobs;
    summary.failed = failedJobs;
    summary.canceled = (int) removedJobCount;
    summary.changeCounter = changeCounter;
    summary.runNumber = runNumber;
    summary.lastError = lastError;
    summary.skipped = skippedCount;
    summary.skippedPaths = skippedPaths;
    return summary;
}

bool SolvaranScanQueue::canClaimJob() const
{
    if (pendingJobs.empty() || aloneRunning)
        return false;

    const auto next = jobs.find (pendingJobs.front());
    const auto nextIsAlone = next != jobs.end() && next->second.alone && ! next->second.removed;
    return ! nextIsAlone || activeWorkers == 0;
}

bool SolvaranScanQueue::isIdleLocked() const
{
    return ! restoring && hasNoWorkLocked();
}

bool SolvaranScanQueue::hasNoWorkLocked() const
{
    return ! discovering && batches.empty() && pendingJobs.empty() && jobs.empty() && activeWorkers <= 0;
}

void SolvaranScanQueue::noteChange (bool countChange, const juce::String& path)
{
    if (countChange)
        raiseChangeCounter (juce::StringArray (path));

    notifyAll();
}

bool SolvaranScanQueue::isBatchStale (std::uint64_t sequence) const
{
    return clearedSequence >= sequence;
}

bool SolvaranScanQueue::isJobStale (const Job& job) const
{
    const auto it = jobs.find (job.id);
    return it == jobs.end() || stopping || it->second.removed || isBatchStale (job.sequence);
}

void SolvaranScanQueue::forgetJob (const Job& job)
{
    eraseJobsForPath (job.path, job.id);
    jobs.erase (job.id);
}

void SolvaranScanQueue::addJob (const StoredJob& stored, std::uint64_t sequence)
{
    jobs[stored.id] = { stored.path, stored.groupId, queuedStatus, false, stored.id, sequence };
    jobIndex[SolvaranLibrary::pathKey (stored.path).toStdString()] = stored.id;
    pendingJobs.push_back (stored.id);
}
