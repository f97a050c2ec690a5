#pragma once

#include <zov_common/zov_common.h>

#include <atomic>
#include <mutex>
#include <thread>

/**
    One end of a local TCP connection of the agent link, carrying whole message bodies.

    On the socket every body is preceded by two little-endian 32-bit values, the link's magic
    number and the body length, as the framework's inter-process connection frames them; a body
    of length 0 is delivered to nobody. The framework's own connection class reads a declared
    length and allocates that many bytes before any of them arrive, so a damaged or hostile peer
    could make the host allocate gigabytes; this class refuses a length above maxFrameBytes and
    closes the connection, and otherwise grows the body as its bytes arrive. It also talks only to
    processes of the same user (SolvaranAgentPeerUser): a connection to or from another user's
    process is closed before any message passes.

    Threads and calls:
    - connectToSocket (client side) and adoptSocket (server side) call connectionMade on the
      calling thread, then start the connection's reading thread, which delivers messageReceived
      and, when the peer goes away or breaks the framing, connectionLost (once).
    - sendMessage may be called from any thread; each body reaches the socket whole, never
      interleaved with another of the same connection. It fails when not connected.
    - disconnect may be called from any thread; it wakes the reading thread and waits for it
      (except on the reading thread itself, which then ends after its callback returns), calling
      connectionLost only when asked. The callbacks must not destroy the connection.
    - A derived class must call disconnect in its own destructor, so no callback reaches a
      half-destroyed object.
*/
class SolvaranAgentSocketConnection
{
public:
    /** The largest body accepted from a peer; a longer declared length closes the connection. */
    static constexpr std::uint32_t maxFrameBytes = 1u << 30;

    enum class ConnectResult
    {
        connected,
        failed,       // nobody listens, or the connection could not be made in time
        otherUser     // a process of another user answered; the connection was closed
    };

    SolvaranAgentSocketConnection();
    virtual ~SolvaranAgentSocketConnection();

    SolvaranAgentSocketConnection (const SolvaranAgentSocketConnection&) = delete;
    SolvaranAgentSocketConnection& operator= (const SolvaranAgentSocketConnection&) = delete;

    /** Connects to an IPv4 address (dotted form) within the timeout. Any earlier connection is
        dropped first without connectionLost. */
    ConnectResult connectToSocket (const juce::String& address, int port, int timeoutMs);

    /** Takes over an accepted, connected socket (ownership passes to this object). */
    void adoptSocket (int socketHandle);

    bool isConnected() const noexcept { return connected.load(); }

    /** Sends one body with its frame; false when not connected or the socket refused it. */
    bool sendMessage (const juce::MemoryBlock& body);

    /** Closes the connection and waits for the reading thread; connectionLost only when notify is
        true and the connection was still up. */
    void disconnect (bool notify);

protected:
    virtual void connectionMade() = 0;
    virtual void connectionLost() = 0;
    virtual void messageReceived (const juce::MemoryBlock& body) = 0;

private:
    void start (int socketHandle);
    void readLoop();
    bool readExactly (void* destination, size_t count);
    bool writeAll (const void* source, size_t count, bool more);

    std::mutex socketMutex;              // guards the handle's close and every send
    int handle = -1;
    std::atomic<bool> connected { false };
    std::atomic<bool> notifyOnLoss { true };

    std::mutex disconnectMutex;          // one thread at a time waits for the reader and closes
    std::mutex readerMutex;              // guards the reader object itself
    std::thread reader;
    std::atomic<std::thread::id> readerId {};
};
