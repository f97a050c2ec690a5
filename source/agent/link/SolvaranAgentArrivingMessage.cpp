#include "agent/link/SolvaranAgentArrivingMessage.h"

#include <algorithm>
#include <new>

#if defined (__linux__)
 #include <sys/mman.h>
 #include <unistd.h>
#endif

SolvaranAgentArrivingMessage::SolvaranAgentArrivingMessage (size_t totalBytes)
    : totalSize (totalBytes)
{
    // Not cleared: a large block comes from the system untouched, and only the pages written
    // are ever given.
    try
    {
        storage.setSize (totalBytes, false);
    }
    catch (const std::bad_alloc&)
    {
        storage.reset();
    }
}

SolvaranAgentArrivingMessage::SolvaranAgentArrivingMessage (juce::MemoryBlock&& whole)
    : storage (std::move (whole)), totalSize (storage.getSize()), arrivedBytes (totalSize)
{
}

void SolvaranAgentArrivingMessage::arrived (size_t count)
{
    bool release = false;

    {
        const std::lock_guard<std::mutex> lock (mutex);
        arrivedBytes = std::min (count, totalSize);
        release = dropped;
    }

    if (release)
        releaseBefore (count);
    else
        changed.notify_all();
}

void SolvaranAgentArrivingMessage::cut()
{
    {
        const std::lock_guard<std::mutex> lock (mutex);
        wasCutShort = true;
    }

    changed.notify_all();
}

size_t SolvaranAgentArrivingMessage::waitFor (size_t end)
{
    std::unique_lock<std::mutex> lock (mutex);
    changed.wait (lock, [&] { return arrivedBytes >= end || wasCutShort || waitsStopped; });
    return arrivedBytes;
}

void SolvaranAgentArrivingMessage::stopWaiting()
{
    {
        const std::lock_guard<std::mutex> lock (mutex);
        waitsStopped = true;
    }

    changed.notify_all();
}

bool SolvaranAgentArrivingMessage::wasCut()
{
    const std::lock_guard<std::mutex> lock (mutex);
    return wasCutShort;
}

void SolvaranAgentArrivingMessage::drop()
{
    size_t there = 0;

    {
        const std::lock_guard<std::mutex> lock (mutex);
        dropped = true;
        there = arrivedBytes;
    }

    releaseBefore (there);
}

void SolvaranAgentArrivingMessage::releaseBefore (size_t end)
{
   #if defined (__linux__)
    const std::lock_guard<std::mutex> lock (mutex);
    static const auto pageSize = (size_t) std::max (1L, ::sysconf (_SC_PAGESIZE));
    const auto start = reinterpret_cast<std::uintptr_t> (storage.getData());
    const auto from = (start + releasedBytes + pageSize - 1) / pageSize * pageSize;
    const auto to = (start + std::min (end, arrivedBytes)) / pageSize * pageSize;

    if (start == 0 || to <= from || to - from < releaseStepBytes)
        return;

    if (::madvise (reinterpret_cast<void*> (from), to - from, MADV_DONTNEED) == 0)
        releasedBytes = to - start;
   #else
    (void) end;
   #endif
}
