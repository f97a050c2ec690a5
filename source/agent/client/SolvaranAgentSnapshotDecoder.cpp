#include "agent/client/SolvaranAgentSnapshotDecoder.h"
#include "model/records/SolvaranBackgroundRelease.h"
#include "model/records/SolvaranWorkerPriority.h"

#include <algorithm>

namespace
{
    // A snapshot's body: the header, then its request id (little-endian uint64).
    using SolvaranLibraryAgentProtocol::headerBytes;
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

        // Nobody reads them now: the connection is not held back for them.
        for (auto& job : waiting)
            job.body->drop();

        waiting.clear();

        if (decodingNow != nullptr)
            decodingNow->stopWaiting();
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
    post (std::make_shared<SolvaranAgentArrivingMessage> (std::move (body)), ticket);
}

void SolvaranAgentSnapshotDecoder::post (std::shared_ptr<SolvaranAgentArrivingMessage> body, Ticket ticket)
{
    if (body == nullptr)
        return;

    {
        const std::lock_guard<std::mutex> lock (mutex);

        if (stopping)
            return;

        waiting.push_back ({ std::move (body), ticket });
    }

    changed.notify_all();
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
            decodingNow = job.body;
        }

        decode (job, stopRequested);
        const std::lock_guard<std::mutex> lock (mutex);
        decodingNow.reset();
    }
}

void SolvaranAgentSnapshotDecoder::decode (Job& job, const std::function<bool()>& stopRequested)
{
    auto& body = *job.body;
    const auto total = body.getTotalSize();
    const auto there = body.waitFor (std::min (requestIdEnd, total));

    // Cut before it named its request (the connection's end is told apart), or the decoder goes.
    if (there < std::min (requestIdEnd, total))
    {
        body.drop();
        return;
    }

    job.ticket.requestId = requestIdOf (body.getData(), there);

    // One whose request was superseded while it waited is not worth seconds of decoding.
    if (handlers.stillWanted && ! handlers.stillWanted (job.ticket))
    {
        body.drop();
        return;
    }

    if (handlers.beforeDecoding)
        handlers.beforeDecoding (stopDecoding);

    // A request superseded while its library is decoded stops the decoding as the decoder's end does.
    bool unwanted = false;
    const std::function<bool()> stopOrUnwanted = [&]
    {
        if (stopRequested())
            return true;

        unwanted = handlers.stillWanted && ! handlers.stillWanted (job.ticket);
        return unwanted;
    };
    const std::function<size_t (size_t)> awaitBytes = [&body] (size_t end) { return body.waitFor (end); };
    // A whole library's message is about as large as its records: holding both while the records
    // are made, beside the library the window still shows, doubled what a refresh cost.
    const std::function<void (size_t)> bytesRead = [&body] (size_t read) { body.releaseBefore (read); };

    SolvaranLibraryAgentProtocol::Message message;
    juce::String error;
    lists.forgetUnused();
    const auto decoded = SolvaranLibraryAgentProtocol::decodeArriving (body.getData(), total, there, awaitBytes, message, error,
                                                                       stopOrUnwanted, bytesRead, &lists);

    if (! decoded)
    {
        body.drop();

        // Stopped by destruction, which waits for this thread: the bytes and the records read so
        // far (as many as a whole library's) are not freed here, but left to the destructor. Told
        // as stopped also when it stopped waiting for bytes.
        if (stopDecoding)
        {
            stopped = Leftovers { std::move (job.body), std::exchange (message, {}) };
            error = SolvaranLibraryAgentProtocol::decodingStoppedText;
        }
        else if (unwanted || body.wasCut())
        {
            SolvaranBackgroundRelease::release (std::move (message));
            return;
        }
    }

    job.body.reset();   // the raw bytes go before the handler keeps the records (unless kept for the destructor)

    if (handlers.finished)
        handlers.finished (job.ticket, decoded, std::move (message), error);
}
