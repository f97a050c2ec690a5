#include "agent/link/SolvaranAgentArrivingMessage.h"

#include <algorithm>
#include <cstdlib>

#if defined (__linux__)
 #include <sys/mman.h>
 #include <unistd.h>
#endif

SolvaranAgentArrivingMessage::SolvaranAgentArrivingMessage (size_t totalBytes)
    : totalSize (totalBytes)
{
    // Not cleared: a large block comes from the system untouched, and only the pages written
    // are ever given.
    bytes = static_cast<std::uint8_t*> (std::malloc (std::max<size_t> (totalBytes, 1)));
}

SolvaranAgentArrivingMessage::~SolvaranAgentArrivingMessage()
{
    std::free (bytes);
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
    const std::lock_guard<std::mutex> lock (mutex);

    if (bytes != nullptr)
        releasePages (bytes, totalSize, std::min (end, arrivedBytes), releasedBytes);
}

void SolvaranAgentArrivingMessage::releasePages (void* base, size_t size, size_t end, size_t& released) noexcept
{
   #if defined (__linux__)
    static const auto pageSize = (size_t) std::max (1L, ::sysconf (_SC_PAGESIZE));
    const auto start = reinterpret_cast<std::uintptr_t> (base);
    const auto from = (start + released + pageSize - 1) / pageSize * pageSize;
    const auto to = (start + std::min (end, size)) / pageSize * pageSize;

    if (to <= from || to - from < releaseStepBytes)
        return;

    if (::madvise (reinterpret_cast<void*> (from), to - from, MADV_DONTNEED) == 0)
        released = to - start;
   #else
    (void) base; (void) size; (void) end; (void) released;
   #endif
}
