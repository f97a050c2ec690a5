#include "library/scan/SolvaranScanQueueCore.h"

#include "library/database/SolvaranLibrarySchema.h"
#include "model/text/SolvaranLibraryPaths.h"

SolvaranScanQueueCore::SolvaranScanQueueCore (const juce::File& file)
    : databaseFile (SolvaranLibrary::resolveDatabaseFile (file))
{
}

void SolvaranScanQueueCore::wake()
{
    const std::lock_guard<std::mutex> lock (stateLock);
    ++changeCounter;
    notifyAll();
}

void SolvaranScanQueueCore::markChanged (const SolvaranLibrary::MutationResult& result, bool changed)
{
    const std::lock_guard<std::mutex> lock (stateLock);

    if (result.error.isNotEmpty())
        lastError = result.error;

    if (changed && result.succeeded())
        ++changeCounter;

    notifyAll();
}

void SolvaranScanQueueCore::notifyAll()
{
    if (! isStoppingLocked() && isIdleLocked())
        idleChanged.notify_all();
}

void SolvaranScanQueueCore::eraseJobsForPath (const juce::String& path, juce::int64 jobId)
{
    const auto key = SolvaranLibrary::pathKey (path).toStdString();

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
    return idleChanged.wait_for (lock, std::chrono::milliseconds (timeoutMs), [this] { return isIdleLocked(); });
}
