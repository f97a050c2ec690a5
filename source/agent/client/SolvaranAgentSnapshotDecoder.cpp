#include "agent/client/SolvaranAgentSnapshotDecoder.h"
#include "model/records/SolvaranBackgroundRelease.h"

namespace
{
    // A snapshot's body: the 12-byte header, then its request id (little-endian uint64).
    constexpr size_t headerBytes = 12;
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
        const auto decoded = SolvaranLibraryAgentProtocol::decode (job.body, message, error, stopRequested);

        // Stopped by destruction, which waits for this thread: the bytes and the records read so
        // far (as many as a whole library's) are not freed here, but left to the destructor.
        if (! decoded && stopDecoding)
            stopped = Leftovers { std::move (job.body), std::exchange (message, {}) };

        job.body.reset();   // the raw bytes go before the handler keeps the records

        if (handlers.finished)
            handlers.finished (job.ticket, decoded, std::move (message), error);
    }
}
