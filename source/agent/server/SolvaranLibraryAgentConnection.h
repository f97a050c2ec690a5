#pragma once

#include "agent/link/SolvaranAgentSocketConnection.h"
#include "agent/protocol/SolvaranLibraryAgentProtocol.h"

#include <map>
#include <memory>
#include <mutex>
#include <unordered_map>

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

    Clients only send small requests: a message over maxRequestBytes, a first message that does
    not arrive whole within the frame time-out, one that stops arriving for that long, or a client
    that stops reading its replies for the send time-out closes the connection. What all connections of the peer's user hold together (open
    track sessions, bytes of messages being received) is bounded by their PeerAccount; every
    bound that is hit is logged.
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

    /** The bounds of one peer user's connections. */
    struct Limits
    {
        int maxConnections = 256;                    // connections at once
        int maxSessions = 256;                       // open track sessions (each an open file)
        std::uint32_t maxBufferedBytes = 4u << 20;   // bytes of messages being received
        int frameTimeoutMs = 10000;                  // the first message arrives within this, none stops this long
        int sendTimeoutMs = 10000;                   // a client that reads nothing is dropped after this
    };

    /**
        What all connections of one peer user hold together, counted against its Limits, and the
        log lines of bounds hit (at most one a second for each bound; the lines held back are
        counted into the next). Any thread.
    */
    class PeerAccount
    {
    public:
        explicit PeerAccount (Limits bounds) : limits (bounds) {}

        bool tryOpenSession();
        void sessionsClosed (int count);
        bool tryBuffer (std::uint32_t bytes);
        void unbuffer (std::uint32_t bytes);
        int getOpenSessions() const;

        enum class Bound { connections, sessions, bufferedBytes, messages, count };

        /** Writes "Solvaran DJ library agent: " and the text to the log. */
        void reportBound (Bound bound, const juce::String& text);

        const Limits limits;

    private:
        mutable std::mutex mutex;
        int sessions = 0;
        std::uint64_t buffered = 0;
        struct Reports
        {
            juce::uint32 last = 0;
            bool any = false;
            int heldBack = 0;
        };

        Reports reports[(size_t) Bound::count];
    };

    /** The largest message a client may send: requests carry ids, a key context or a track id. */
    static constexpr std::uint32_t maxRequestBytes = 64u << 10;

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

    SolvaranLibraryAgentConnection (Host& host, Endpoint endpoint, std::shared_ptr<PeerAccount> account);
    ~SolvaranLibraryAgentConnection() override;

    Endpoint getEndpoint() const noexcept { return endpoint; }

    /** Track id -> file: the tracks a client may open. */
    using ServedTracks = std::unordered_map<juce::String, juce::File>;

    /** Replaces the tracks this client may open; open sessions stay. */
    void setServedTracks (ServedTracks tracks);

    // Texts of the track exchange, sent back in error messages.
    static const char* const unexpectedMessageText;
    static const char* const trackNotAvailableText;
    static const char* const trackNotOpenedText;
    static const char* const sessionEndedText;
    static const char* const invalidPositionText;
    static const char* const readFailedText;
    static const char* const tooManySessionsText;

private:
    void connectionMade() override;
    void connectionLost() override;
    void messageReceived (const juce::MemoryBlock& body) override;
    bool reserveIncoming (std::uint32_t bytes) override;
    void releaseIncoming (std::uint32_t bytes) override;
    void boundReached (const juce::String& what) override;
    void closeAllSessions();

    void openTrack (const SolvaranLibraryAgentProtocol::Message& message);
    void readTrack (const SolvaranLibraryAgentProtocol::Message& message);
    void closeTrack (std::uint64_t sessionId);

    Host& host;
    const Endpoint endpoint;
    const std::shared_ptr<PeerAccount> account;

    std::mutex mutex;
    ServedTracks servedTracks;
    std::map<std::uint64_t, std::unique_ptr<juce::FileInputStream>> sessions;
    std::uint64_t nextSessionId;
};
