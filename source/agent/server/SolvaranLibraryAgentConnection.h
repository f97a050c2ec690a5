#pragma once

#include "agent/link/SolvaranAgentSocketConnection.h"
#include "agent/protocol/SolvaranLibraryAgentProtocol.h"

#include <map>
#include <memory>
#include <mutex>

/**
    The agent's end of one client connection: answers hello, passes snapshot requests and the
    show-library request to its host (the agent), and serves the audio of exactly the tracks the
    last snapshot sent to this client listed.

    Threads: every message of the client is handled on the connection's own reading thread; the
    agent's worker replaces the served tracks (setServedTracks) and sends snapshots; any thread
    may send. The connection's mutex guards the served tracks and the open track sessions and is
    held during a whole file read (at most one chunk), never while sending.

    The agent releases a connection once its client has gone: losing the connection closes its
    sessions and forgets its served tracks at once, and the server destroys the object soon after.
*/
class SolvaranLibraryAgentConnection final : public SolvaranAgentSocketConnection
{
public:
    /** Identifies one connection for the agent's request bookkeeping. A serial number rather than
        the object's address, so a connection made after another was released can never be taken
        for it by a snapshot still being built. */
    struct Endpoint
    {
        std::uint64_t serial = 0;
        bool operator< (const Endpoint& other) const noexcept  { return serial < other.serial; }
        bool operator== (const Endpoint& other) const noexcept { return serial == other.serial; }
    };

    /** What a connection asks of the agent; called on the connection's thread. */
    class Host
    {
    public:
        virtual ~Host() = default;
        virtual void clientConnectionChanged() = 0;
        virtual void showLibraryRequested() = 0;
        virtual void snapshotRequested (Endpoint endpoint, const SolvaranLibraryAgentProtocol::Query& query) = 0;
        virtual void endpointClosed (Endpoint endpoint) = 0;
    };

    SolvaranLibraryAgentConnection (Host& host, Endpoint endpoint);
    ~SolvaranLibraryAgentConnection() override;

    Endpoint getEndpoint() const noexcept { return endpoint; }

    /** Replaces the tracks this client may open (track id -> file); open sessions stay. */
    void setServedTracks (std::map<juce::String, juce::File> tracks);

    // Texts of the track exchange, sent back in error messages.
    static const char* const unexpectedMessageText;
    static const char* const trackNotAvailableText;
    static const char* const trackNotOpenedText;
    static const char* const sessionEndedText;
    static const char* const invalidPositionText;
    static const char* const readFailedText;

private:
    void connectionMade() override;
    void connectionLost() override;
    void messageReceived (const juce::MemoryBlock& body) override;

    void openTrack (const SolvaranLibraryAgentProtocol::Message& message);
    void readTrack (const SolvaranLibraryAgentProtocol::Message& message);
    void closeTrack (std::uint64_t sessionId);

    Host& host;
    const Endpoint endpoint;

    std::mutex mutex;
    std::map<juce::String, juce::File> servedTracks;
    std::map<std::uint64_t, std::unique_ptr<juce::FileInputStream>> sessions;
    std::uint64_t nextSessionId;
};
