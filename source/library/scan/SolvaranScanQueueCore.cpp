/*
 * Keeps the scan's shared job table, path index and change counter consistent for callers on
 * different threads. Public operations take the state lock themselves and then use the helpers
 * that expect it held, because the mutex is not recursive. A change with known tracks raises the
 * counter and is logged under the new count, while a plain wake raises it without an entry, and
 * that gap tells a reader its path list is incomplete. Operations that may leave the queue idle
 * end in notifyAll, which wakes the waiters of waitUntilIdle.
 */
#include "library/scan/SolvaranScanQueueCore.h"

#include "library/database/SolvaranLibrarySchema.h"
#include "model/text/SolvaranLibraryPaths.h"

#include <algorithm>

SolvaranScanQueueCore::SolvaranScanQueueCore (const juce::File& file)
    : databaseFile (SolvaranLibrary::resolveDatabaseFile (file))
{
}

std::uint64_t SolvaranScanQueueCore::wake()
{
    const std::lock_guard<std::mutex> lock (stateLock);
    ++changeCounter;
    notifyAll();
    return changeCounter;
}

std::uint64_t SolvaranScanQueueCore::wake (const juce::StringArray& changedTracks)
{
    const std::lock_guard<std::mutex> lock (stateLock);
    raiseChangeCounter (changedTracks);
    notifyAll();
    return changeCounter;
}

void SolvaranScanQueueCore::markChanged (const SolvaranLibrary::MutationResult& result, bool changed)
{
    const std::lock_guard<std::mutex> lock (stateLock);

    // A clean result leaves an earlier error in place, so a later success does not hide it.
    if (result.error.isNotEmpty())
        lastError = result.error;

    if (changed && result.succeeded())
        ++changeCounter;

    notifyAll();
}

void SolvaranScanQueueCore::markChanged (const SolvaranLibrary::MutationResult& result, bool changed, const juce::StringArray& paths)
{
    const std::lock_guard<std::mutex> lock (stateLock);

    if (result.error.isNotEmpty())
        lastError = result.error;

    if (changed && result.succeeded())
        raiseChangeCounter (paths);

    notifyAll();
}

void SolvaranScanQueueCore::raiseChangeCounter (const juce::StringArray& paths)
{
    // A scan raises the counter for every file it touches; a reader a few changes behind learns
    // which tracks to read again instead of the whole library. More than this many paths held are
    // no longer worth reading one by one.
    constexpr size_t mostLoggedPaths = 8192;

    changeLog.emplace_back (++changeCounter, paths);
    loggedPathCount += (size_t) paths.size();

    // Whole changes are dropped, oldest first. With 8000 paths held, a change of 300 makes 8300
    // and pushes out the front entry; a single change of 9000 paths empties the log, itself
    // included.
    while (loggedPathCount > mostLoggedPaths && ! changeLog.empty())
    {
        loggedPathCount -= (size_t) changeLog.front().second.size();
        changeLog.pop_front();
    }
}

std::map<std::uint64_t, juce::StringArray> SolvaranScanQueueCore::pathsOfChangesSince (std::uint64_t after)
{
    const std::lock_guard<std::mutex> lock (stateLock);
    std::map<std::uint64_t, juce::StringArray> changes;

    // Counts rise towards the back of the log, so the walk from the newest entry can stop at the
    // first one not above the given count.
    for (auto entry = changeLog.rbegin(); entry != changeLog.rend() && entry->first > after; ++entry)
        changes.emplace (entry->first, entry->second);

    return changes;
}

void SolvaranScanQueueCore::notifyAll()
{
    if (! isStoppingLocked() && isIdleLocked())
        idleChanged.notify_all();
}

void SolvaranScanQueueCore::eraseJobsForPath (const juce::String& path, juce::int64 jobId)
{
    const auto key = SolvaranLibrary::pathKey (path).toStdString();

    // The id must match, so that forgetting one job cannot unindex another job now held under the
    // same path key.
    if (const auto found = jobIndex.find (key); found != jobIndex.end() && found->second == jobId)
        jobIndex.erase (found);
}

bool SolvaranScanQueueCore::hasJobForPathKey (const juce::String& pathKey) const
{
    return jobIndex.count (pathKey.toStdString()) != 0;
}

bool SolvaranScanQueueCore::waitUntilIdle (int timeoutMs)
{
    std::unique_lock<std::mutex> lock (stateLock);
    // The wait releases the state lock while sleeping and tests idleness first, so an idle queue
    // returns true at once, even with a zero timeout.
    return idleChanged.wait_for (lock, std::chrono::milliseconds (timeoutMs), [this] { return isIdleLocked(); });
}

std::unique_lock<std::mutex> SolvaranScanQueueCore::holdLibraryWrites()
{
    return std::unique_lock<std::mutex> (databaseLock);
}

void SolvaranScanQueueCore::forgetJobsOfPaths (const juce::StringArray& fullPaths)
{
    const std::lock_guard<std::mutex> lock (stateLock);
    const bool ignoreCase = ! juce::File::areFileNamesCaseSensitive();

    for (auto it = jobs.begin(); it != jobs.end();)
    {
        auto& [id, job] = *it;

        if (job.removed || ! fullPaths.contains (job.path, ignoreCase))
        {
            ++it;
            continue;
        }

        job.removed = true;
        ++removedJobCount;
        eraseJobsForPath (job.path, id);
        // Erasing returns the next iterator; the job reference is dead from here on.
        it = jobs.erase (it);
    }

    // Runs after the table is pruned, since an id counts as stale once its job is gone.
    pendingJobs.erase (std::remove_if (pendingJobs.begin(), pendingJobs.end(),
                                       [this] (juce::int64 id) { return jobs.count (id) == 0; }),
                       pendingJobs.end());
    notifyAll();
}

bool SolvaranScanQueueCore::hasJobForAnyPathKey (const juce::StringArray& pathKeys)
{
    const std::lock_guard<std::mutex> lock (stateLock);

    for (const auto& key : pathKeys)
        if (hasJobForPathKey (key))
            return true;

    return false;
}
