/*
 * Presents a served track as a seekable JUCE stream. Each read becomes one request to the client
 * for a range at the current position, which then moves on by the bytes received. The session
 * given at construction serves these requests and is closed on destruction if the link is still
 * up.
 */
#include "agent/stream/SolvaranAgentTrackInputStream.h"

SolvaranLibraryAgentClient::TrackInputStream::TrackInputStream (SolvaranLibraryAgentClient& c, std::uint64_t session,
                                                                juce::int64 totalLength, std::shared_ptr<TrackInterrupt> i)
    : client (c), sessionId (session), length (totalLength), interrupt (std::move (i))
{
}

SolvaranLibraryAgentClient::TrackInputStream::~TrackInputStream()
{
    if (client.isLinkConnected())
        client.closeTrackSession (sessionId);
}

int SolvaranLibraryAgentClient::TrackInputStream::read (void* destination, int maxBytes)
{
    if (destination == nullptr || maxBytes <= 0 || isExhausted())
        return 0;

    // The exhaustion check above keeps the remaining length positive here; with 300 bytes left, a
    // request for 1000 asks for 300.
    const auto chunk = (std::uint32_t) juce::jmin ((juce::int64) maxBytes,
                                                   (juce::int64) SolvaranLibraryAgentProtocol::maxTrackChunkBytes,
                                                   length - position);
    juce::MemoryBlock data;
    auto result = client.readTrackData (sessionId, position, chunk, data, interrupt.get());

    if (result.wasOk() && data.getSize() > 0)
    {
        data.copyTo (destination, 0, data.getSize());
        // Counting received rather than requested bytes lets the next read continue without a gap
        // after a short answer.
        position += (juce::int64) data.getSize();
        return (int) data.getSize();
    }

    // The reader above fills what it could not read with silence; the owner learns why here.
    if (result.wasOk())
        result = juce::Result::fail (SolvaranLibraryAgentClient::invalidResponseText);

    if (interrupt != nullptr)
        interrupt->recordFailure (result.getErrorMessage());

    // Seeking does not clear this flag, so the stream stays exhausted.
    failed = true;
    return 0;
}

bool SolvaranLibraryAgentClient::TrackInputStream::setPosition (juce::int64 newPosition)
{
    if (newPosition < 0 || newPosition > length)
        return false;

    position = newPosition;
    return true;
}
