/*
 * Passes one message body from a writing thread to a reading one through a single block allocated
 * up front. One mutex guards the counters and flags, and one condition variable serves both
 * directions: arrived() wakes a reader in waitFor(), and releaseBefore() wakes a writer in
 * waitForReader(). The bytes themselves are copied outside the lock, so the writer must fill them
 * before it reports them with arrived().
 */
#include "agent/link/SolvaranAgentArrivingMessage.h"

#include <algorithm>
#include <chrono>
#include <new>

#if defined (__linux__)
 #include <sys/mman.h>
 #include <unistd.h>
#endif

SolvaranAgentArrivingMessage::SolvaranAgentArrivingMessage (size_t totalBytes, size_t ahead, int patience)
    : totalSize (totalBytes), aheadBytes (ahead), patienceMs (patience)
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

// The block is moved in first because storage is declared before totalSize, which is read from it.
SolvaranAgentArrivingMessage::SolvaranAgentArrivingMessage (juce::MemoryBlock&& whole)
    : storage (std::move (whole)), totalSize (storage.getSize()), aheadBytes (totalSize), patienceMs (0),
      arrivedBytes (totalSize), holdEnded (true)
{
}

void SolvaranAgentArrivingMessage::arrived (size_t count)
{
    bool release = false;

    {
        const std::lock_guard<std::mutex> lock (mutex);
        arrivedBytes = std::min (count, totalSize);
        // Copied out under the lock, since releaseBefore takes the same non-recursive mutex.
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

bool SolvaranAgentArrivingMessage::waitForReader()
{
    std::unique_lock<std::mutex> lock (mutex);
    const auto free = [this] { return holdEnded || dropped || waitsStopped || arrivedBytes - std::min (readBytes, arrivedBytes) <= aheadBytes; };

    if (free())
        return false;

    writerHeld = true;

    // Each step the reader makes gives it patience again; a reader that stands still ends the hold.
    for (;;)
    {
        const auto readBefore = readBytes;

        // A wake that leaves too much unread does not restart the period; progress is judged only
        // when it runs out. With 2000 ms, a reader that steps once at 100 ms and then stops holds
        // the writer for about 4000 ms.
        if (changed.wait_for (lock, std::chrono::milliseconds (patienceMs), free))
            break;

        if (readBytes == readBefore)
        {
            holdEnded = true;
            break;
        }
    }

    writerHeld = false;
    return true;
}

void SolvaranAgentArrivingMessage::stopHoldingWriter()
{
    {
        const std::lock_guard<std::mutex> lock (mutex);
        holdEnded = true;
    }

    changed.notify_all();
}

bool SolvaranAgentArrivingMessage::isWriterHeld()
{
    const std::lock_guard<std::mutex> lock (mutex);
    return writerHeld;
}

size_t SolvaranAgentArrivingMessage::waitFor (size_t end)
{
    std::unique_lock<std::mutex> lock (mutex);
    // The wait can end early, so the caller must compare the returned count with `end`.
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

    changed.notify_all();
    releaseBefore (there);
}

void SolvaranAgentArrivingMessage::releaseBefore (size_t end)
{
    std::unique_lock<std::mutex> lock (mutex);
    readBytes = std::max (readBytes, std::min (end, arrivedBytes));

    if (writerHeld)
        changed.notify_all();

   #if defined (__linux__)
    static const auto pageSize = (size_t) std::max (1L, ::sysconf (_SC_PAGESIZE));
    const auto start = reinterpret_cast<std::uintptr_t> (storage.getData());
    // The start rounds up and the end down, so a page shared with unread bytes stays. With
    // 4096-byte pages, a block 16 bytes into a page and `end` 5,000,000, the range runs from 4,096
    // to 4,997,120, counted from that page's start.
    const auto from = (start + releasedBytes + pageSize - 1) / pageSize * pageSize;
    const auto to = (start + std::min (end, arrivedBytes)) / pageSize * pageSize;

    // `to <= from` is tested first because the unsigned difference would wrap. A range that is too
    // small is left to grow until a later call.
    if (start == 0 || to <= from || to - from < releaseStepBytes)
        return;

    // Advances only on success, so a later call covers a refused range again.
    if (::madvise (reinterpret_cast<void*> (from), to - from, MADV_DONTNEED) == 0)
        releasedBytes = to - start;
   #else
    (void) end;
   #endif
}
