#include "agent/client/SolvaranAgentSnapshotDecoder.h"
#include "model/records/SolvaranBackgroundRelease.h"
#include "model/records/SolvaranWorkerPriority.h"

#include <algorithm>

#if defined (__linux__)
 #include <sys/mman.h>
 #include <unistd.h>
#endif

namespace
{
    // A snapshot's body: the 12-byte header, then its request id (little-endian uint64).
    constexpr size_t headerBytes = 12;
    // The bytes read are given back in steps of at least this many.
    constexpr size_t releaseStepBytes = 4 * 1024 * 1024;

    /**
        Gives the memory of a body's bytes that the decoding has read back to the system: a whole
        library's message is about as large as its records, and holding both while the records
        are made, beside the library the window still shows, doubled what a refresh cost. Only
        whole pages from `released` up to `read` go; `released` then says how far that came. The
        bytes given back read as zeros afterwards: the body is not read again, only freed.
    */
    void releaseBytesRead (juce::MemoryBlock& body, size_t read, size_t& released) noexcept
    {
       #if defined (__linux__)
        static const auto pageSize = (size_t) std::max (1L, ::sysconf (_SC_PAGESIZE));
        const auto base = reinterpret_cast<std::uintptr_t> (body.getData());
        const auto from = (base + released + pageSize - 1) / pageSize * pageSize;
        const auto to = (base + std::min (read, body.getSize())) / pageSize * pageSize;

        if (to <= from || to - from < releaseStepBytes)
            return;

        if (::madvise (reinterpret_cast<void*> (from), to - from, MADV_DONTNEED) == 0)
            released = to - base;
       #else
        juce::ignoreUnused (body, read, released);
       #endif
    }
}

SolvaranAgentSnapshotDecoder::SolvaranAgentSnapshotDecoder (Handlers h)
    : handlers (std::move (h))
{
    thread = std::thread ([this] { run(); });
}

SolvaranAgentSnapshotDecoder::~SolvaranAgentSnapshotDecoder()
{
    {
        const std::lock_guard<std::mutex> lock (mutex);
        stopping = true;
        stopDecoding = true;
        waiting.clear();
    }

    changed.notify_all();
    thread.join();

    // Handed over only once the thread has ended: freed while it ended, a library's records were
    // seen to hold up its end (and so this destructor) by tens of milliseconds.
    if (stopped.has_value())
        SolvaranBackgroundRelease::release (std::move (*stopped));

    // A library's worth of entries: freed here, they held up a window's closing at 400,000
    // tracks by about a tenth of a second.
    SolvaranBackgroundRelease::release (std::move (lists));
}

void SolvaranAgentSnapshotDecoder::post (juce::MemoryBlock&& body, Ticket ticket)
{
    {
        const std::lock_guard<std::mutex> lock (mutex);

        if (stopping)
            return;

        waiting.push_back ({ std::move (body), ticket });
    }

    changed.notify_all();
}

std::uint64_t SolvaranAgentSnapshotDecoder::peekRequestId (const juce::MemoryBlock& body) noexcept
{
    if (body.getSize() < headerBytes + sizeof (std::uint64_t))
        return 0;

    std::uint64_t id = 0;
    const auto* bytes = static_cast<const std::uint8_t*> (body.getData()) + headerBytes;

    for (int i = 7; i >= 0; --i)
        id = (id << 8) | bytes[i];

    return id;
}

void SolvaranAgentSnapshotDecoder::run()
{
    SolvaranWorkerPriority::lowerThisThread();
    const std::function<bool()> stopRequested = [this] { return stopDecoding.load (std::memory_order_relaxed); };

    for (;;)
    {
        Job job;

        {
            std::unique_lock<std::mutex> lock (mutex);
            changed.wait (lock, [this] { return stopping || ! waiting.empty(); });

            if (stopping)
                return;

            job = std::move (waiting.front());
            waiting.pop_front();
        }

        if (handlers.stillWanted && ! handlers.stillWanted (job.ticket))
            continue;

        if (handlers.beforeDecoding)
            handlers.beforeDecoding (stopDecoding);

        SolvaranLibraryAgentProtocol::Message message;
        juce::String error;
        size_t released = 0;
        const std::function<void (size_t)> bytesRead = [&job, &released] (size_t read) { releaseBytesRead (job.body, read, released); };
        lists.forgetUnused();
        const auto decoded = SolvaranLibraryAgentProtocol::decode (job.body, message, error, stopRequested, bytesRead, &lists);

        // Stopped by destruction, which waits for this thread: the bytes and the records read so
        // far (as many as a whole library's) are not freed here, but left to the destructor.
        if (! decoded && stopDecoding)
            stopped = Leftovers { std::move (job.body), std::exchange (message, {}) };

        job.body.reset();   // the raw bytes go before the handler keeps the records

        if (handlers.finished)
            handlers.finished (job.ticket, decoded, std::move (message), error);
    }
}
