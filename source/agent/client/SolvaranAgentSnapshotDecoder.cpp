#include "agent/client/SolvaranAgentSnapshotDecoder.h"
#include "model/records/SolvaranBackgroundRelease.h"
#include "model/records/SolvaranWorkerPriority.h"

#include <algorithm>

namespace
{
    // A snapshot's body: the 12-byte header, then its request id (little-endian uint64).
    constexpr size_t headerBytes = 12;
    constexpr size_t requestIdEnd = headerBytes + sizeof (std::uint64_t);

    std::uint64_t requestIdOf (const std::uint8_t* body, size_t size) noexcept
    {
        if (size < requestIdEnd)
            return 0;

        std::uint64_t id = 0;

        for (int i = 7; i >= 0; --i)
            id = (id << 8) | body[headerBytes + (size_t) i];

        return id;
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

        if (arrivingNow != nullptr)
            arrivingNow->stopWaiting();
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

        waiting.push_back ({ std::move (body), nullptr, ticket });
    }

    changed.notify_all();
}

void SolvaranAgentSnapshotDecoder::post (std::shared_ptr<SolvaranAgentArrivingMessage> arriving, Ticket ticket)
{
    if (arriving == nullptr)
        return;

    {
        const std::lock_guard<std::mutex> lock (mutex);

        if (stopping)
            return;

        waiting.push_back ({ {}, std::move (arriving), ticket });
    }

    changed.notify_all();
}

std::uint64_t SolvaranAgentSnapshotDecoder::peekRequestId (const juce::MemoryBlock& body) noexcept
{
    return requestIdOf (static_cast<const std::uint8_t*> (body.getData()), body.getSize());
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
            arrivingNow = job.arriving;
        }

        if (job.arriving != nullptr)
        {
            decodeArriving (job, stopRequested);
            const std::lock_guard<std::mutex> lock (mutex);
            arrivingNow.reset();
            continue;
        }

        if (handlers.stillWanted && ! handlers.stillWanted (job.ticket))
            continue;

        if (handlers.beforeDecoding)
            handlers.beforeDecoding (stopDecoding);

        SolvaranLibraryAgentProtocol::Message message;
        juce::String error;
        size_t released = 0;
        const std::function<void (size_t)> bytesRead = [&job, &released] (size_t read)
        {
            SolvaranAgentArrivingMessage::releasePages (job.body.getData(), job.body.getSize(), read, released);
        };
        lists.forgetUnused();
        const auto decoded = SolvaranLibraryAgentProtocol::decode (job.body, message, error, stopRequested, bytesRead, &lists);

        // Stopped by destruction, which waits for this thread: the bytes and the records read so
        // far (as many as a whole library's) are not freed here, but left to the destructor.
        if (! decoded && stopDecoding)
            stopped = Leftovers { std::move (job.body), std::exchange (message, {}), nullptr };

        job.body.reset();   // the raw bytes go before the handler keeps the records

        if (handlers.finished)
            handlers.finished (job.ticket, decoded, std::move (message), error);
    }
}

void SolvaranAgentSnapshotDecoder::decodeArriving (Job& job, const std::function<bool()>& stopRequested)
{
    auto& arriving = *job.arriving;
    const auto total = arriving.getTotalSize();
    const auto there = arriving.waitFor (std::min (requestIdEnd, total));

    // Cut before it named its request (the connection's end is told apart), or the decoder goes.
    if (there < std::min (requestIdEnd, total))
    {
        arriving.drop();
        return;
    }

    job.ticket.requestId = requestIdOf (arriving.getData(), there);

    if (handlers.stillWanted && ! handlers.stillWanted (job.ticket))
    {
        arriving.drop();
        return;
    }

    if (handlers.beforeDecoding)
        handlers.beforeDecoding (stopDecoding);

    // A request superseded while its library arrives stops the decoding as the decoder's end does.
    bool unwanted = false;
    const std::function<bool()> stopOrUnwanted = [&]
    {
        if (stopRequested())
            return true;

        unwanted = handlers.stillWanted && ! handlers.stillWanted (job.ticket);
        return unwanted;
    };
    const std::function<size_t (size_t)> awaitBytes = [&arriving] (size_t end) { return arriving.waitFor (end); };
    const std::function<void (size_t)> bytesRead = [&arriving] (size_t read) { arriving.releaseBefore (read); };

    SolvaranLibraryAgentProtocol::Message message;
    juce::String error;
    lists.forgetUnused();
    const auto decoded = SolvaranLibraryAgentProtocol::decodeArriving (arriving.getData(), total, there, awaitBytes, message, error,
                                                                       stopOrUnwanted, bytesRead, &lists);

    if (! decoded)
    {
        arriving.drop();

        if (stopDecoding)
        {
            // As a stopped decoding of a whole body: also when it stopped waiting for bytes.
            stopped = Leftovers { {}, std::exchange (message, {}), std::move (job.arriving) };
            error = SolvaranLibraryAgentProtocol::decodingStoppedText;
        }
        else if (unwanted || arriving.wasCut())
        {
            SolvaranBackgroundRelease::release (std::move (message));
            return;
        }
    }

    job.arriving.reset();   // the raw bytes go before the handler keeps the records (unless kept for the destructor)

    if (handlers.finished)
        handlers.finished (job.ticket, decoded, std::move (message), error);
}
