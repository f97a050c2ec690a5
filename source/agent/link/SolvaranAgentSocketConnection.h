#pragma once

#include "agent/link/SolvaranAgentArrivingMessage.h"
#include "agent/protocol/SolvaranLibraryAgentProtocol.h"

#include <zov_common/zov_common.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

/**
    One end of a local TCP connection of the agent link, carrying whole message bodies.

    On the socket every body is preceded by two little-endian 32-bit values, the link's magic
    number and the body length, as the framework's inter-process connection frames them; a body
    of length 0 is delivered to nobody. The framework's own connection class reads a declared
    length and allocates that many bytes before any of them arrive, so a damaged or hostile peer
    could make the host allocate gigabytes; this class refuses a length above its incoming cap
    (maxFrameBytes unless the derived class sets a smaller one) and closes the connection, and
    otherwise grows the body as its bytes arrive. It also talks only to processes of the same
    user (SolvaranAgentPeerUser): a connection to or from another user's process is closed before
    any message passes.

    One message may be larger: a whole library's snapshot, about 3 KB a track, passes the cap at
    some 350,000 tracks. A derived class that expects one sets a large-message cap; a frame over
    the incoming cap but within that one has its body's header read first, and goes on only when
    it is a message of this link's version whose type acceptsLargeMessage takes at that moment
    (the plug-in's client: a snapshot, after the agent answered hello, while a library is wanted). Any other frame over the incoming cap still closes the connection at once.

    Bounds a derived class may set before the connection starts (the agent does, for its
    clients): the incoming cap; a frame time-out, within which the first message of a new
    connection must have arrived whole, and after that the longest silence in the middle of a
    message (a stalled peer cannot hold the connection for ever, while a message of any size that
    keeps coming, however slowly, is the peer answering); a send time-out, after which a peer that
    reads nothing is dropped; and reserveIncoming, which may refuse the bytes of a frame (a budget
    shared between connections). Every refusal closes the connection and is reported through
    boundReached.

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
    - connectionLost is due once the reading thread has seen the connection end; a disconnect
      (even without notice) after that point waits for the notice instead of suppressing it.
*/
class SolvaranAgentSocketConnection
{
public:
    /** The largest body accepted from a peer; a longer declared length closes the connection. */
    static constexpr std::uint32_t maxFrameBytes = 1u << 30;

    /** The largest body of a message a derived class may take above its incoming cap, and the
        largest sent: every offset in it fits the framework's int sizes. */
    static constexpr std::uint32_t maxLargeMessageBytes = 0x7FFFFFFFu;

    /** The shortest body offered to messageBeginning. */
    static constexpr std::uint32_t arrivingMessageFromBytes = 4u << 20;

    enum class ConnectResult
    {
        connected,
        failed,       // nobody listens, or the connection could not be made
        notAnswering, // something listens but takes no connection (a stopped or hung program)
        otherUser,    // a process proven to be another user's answered; the connection was closed
        stopped       // shouldStop asked to give up before the connection was made
    };

    /** Why the reading thread saw the connection end. */
    enum class EndReason
    {
        closed,       // the peer or this end closed it
        timedOut,     // the first message did not arrive whole within the frame time-out, or a message stopped that long
        malformed,    // bytes that are no frame of the link (another magic number, a length over the cap)
        refused       // reserveIncoming refused a frame
    };

    SolvaranAgentSocketConnection();
    virtual ~SolvaranAgentSocketConnection();

    SolvaranAgentSocketConnection (const SolvaranAgentSocketConnection&) = delete;
    SolvaranAgentSocketConnection& operator= (const SolvaranAgentSocketConnection&) = delete;

    /** Connects to an IPv4 address (dotted form) within the timeout, then waits for the other end
        to take the connection (setPeerAcceptWait). Any earlier connection is dropped first without
        connectionLost. shouldStop, when given, is asked every few milliseconds while either wait
        lasts: once it answers true the attempt ends at once as `stopped`. */
    ConnectResult connectToSocket (const juce::String& address, int port, int timeoutMs,
                                   const std::function<bool()>& shouldStop = {});

    /** Takes over an accepted, connected socket (ownership passes to this object). */
    void adoptSocket (int socketHandle);

    bool isConnected() const noexcept { return connected.load(); }

    /** Sends one body with its frame; false when not connected or the socket refused it. */
    bool sendMessage (const juce::MemoryBlock& body);
    /** Sends one body made of these pieces, one after another, with one frame. */
    bool sendMessage (const std::vector<juce::MemoryBlock>& pieces);

    /** Closes the connection and waits for the reading thread; connectionLost only when notify is
        true and the connection was still up, or when its end had been seen already. */
    void disconnect (bool notify);

    /** True once the reading thread has ended, its connectionLost (when due) returned. */
    bool hasFinished() const noexcept { return finished.load(); }

    /** When bytes last came from the peer (juce::Time::getMillisecondCounterHiRes), also in the
        middle of a message; 0 before any on this connection. A long message is the peer
        answering all the time it arrives. Any thread. */
    double getLastReceiveTime() const noexcept { return lastReceiveAt.load(); }

protected:
    virtual void connectionMade() = 0;
    virtual void connectionLost() = 0;
    virtual void messageReceived (const juce::MemoryBlock& body) = 0;

    /** Every whole message, on the reading thread; by default passed to messageReceived. A
        derived class that keeps a body past the call (hands it to another thread) overrides this
        and takes it without a copy. */
    virtual void messageArrived (juce::MemoryBlock&& body)  { messageReceived (body); }

    /** A frame of this many bytes is about to be read: false refuses it (the connection closes).
        Every reservation that succeeded is handed back through releaseIncoming. */
    virtual bool reserveIncoming (std::uint32_t /*bytes*/)  { return true; }
    virtual void releaseIncoming (std::uint32_t /*bytes*/)  {}

    /** Why the connection ended: set on the reading thread before connectionLost. */
    EndReason getEndReason() const noexcept { return endReason.load(); }

    /** A bound closed the connection; the text says which. On the reading thread. */
    virtual void boundReached (const juce::String& /*what*/) {}

    /** A frame over the incoming cap, within the large-message cap, whose body is a message of
        this link's version of the type: true takes it. On the reading thread. */
    virtual bool acceptsLargeMessage (SolvaranLibraryAgentProtocol::MessageType /*type*/) { return false; }

    /** A message of this link's version and at least arrivingMessageFromBytes long has begun to
        arrive (its header is in): a derived class that returns a message of room for `length`
        bytes gets the rest written there as it arrives, instead of the whole body through
        messageArrived once its last byte is in, then arrivingMessageComplete; a connection that
        ends before then cuts the message, and disconnect ends its hold on this thread
        (SolvaranAgentArrivingMessage::waitForReader). Null reads the body as any other. On the
        reading thread. */
    virtual std::shared_ptr<SolvaranAgentArrivingMessage> messageBeginning (SolvaranLibraryAgentProtocol::MessageType /*type*/,
                                                                           std::uint32_t /*length*/) { return {}; }
    /** The last byte of the message messageBeginning took has arrived. On the reading thread. */
    virtual void arrivingMessageComplete() {}

    /** Bounds; set them before the connection starts. 0 means no time-out. */
    void setIncomingCap (std::uint32_t bytes) noexcept   { incomingCap = bytes; }
    void setLargeMessageCap (std::uint32_t bytes) noexcept { largeMessageCap = juce::jmin (bytes, maxLargeMessageBytes); }
    void setFrameTimeout (int milliseconds) noexcept     { frameTimeoutMs = milliseconds; }
    void setSendTimeout (int milliseconds) noexcept      { sendTimeoutMs = milliseconds; }
    /** How long connectToSocket waits, at least, for the other end to take its socket from the
        listen queue (a longer connect time-out is used whole). */
    void setPeerAcceptWait (int milliseconds) noexcept   { peerAcceptWaitMs = milliseconds; }

private:
    enum class ReadResult { complete, ended, timedOut };

    /** When the reading thread gives up waiting for bytes: none, a fixed time, or (renewedByBytes)
        `length` after the last bytes that arrived. */
    struct Deadline
    {
        std::optional<std::chrono::steady_clock::time_point> at;
        bool renewedByBytes = false;
        std::chrono::milliseconds length { 0 };
    };

    void start (int socketHandle);
    void readLoop();
    ReadResult readExactly (void* destination, size_t count, Deadline& deadline);
    bool writeAll (const void* source, size_t count, bool more);
    /** One frame whose body is these byte ranges one after another. */
    bool sendParts (const std::vector<std::pair<const void*, size_t>>& parts);

    /** Asks messageBeginning about a body whose header is in, and moves what arrived into the
        message it returns. */
    std::shared_ptr<SolvaranAgentArrivingMessage> offerArrivingMessage (const juce::MemoryBlock& body, size_t received,
                                                                        std::uint32_t length);

    /** Reads the header of a frame over the incoming cap into the body and asks whether to take it. */
    ReadResult readLargeMessageHeader (std::uint32_t length, juce::MemoryBlock& body, size_t& received,
                                       Deadline& deadline, bool& accepted);

    std::uint32_t incomingCap = maxFrameBytes;
    std::uint32_t largeMessageCap = 0;   // none
    int frameTimeoutMs = 0;
    int sendTimeoutMs = 0;
    int peerAcceptWaitMs = 1000;

    std::mutex socketMutex;              // guards the handle's close, every send and the loss notice
    int handle = -1;
    std::atomic<bool> connected { false };
    bool notifyOnLoss = true;            // under socketMutex
    std::atomic<bool> finished { false };
    std::atomic<EndReason> endReason { EndReason::closed };
    std::atomic<double> lastReceiveAt { 0.0 };

    std::mutex arrivingMutex;            // guards the two below
    std::shared_ptr<SolvaranAgentArrivingMessage> arrivingNow;   // the message being written, if any
    bool disconnecting = false;          // disconnect was called: no arriving message holds the reader

    std::mutex disconnectMutex;          // one thread at a time waits for the reader and closes
    std::mutex readerMutex;              // guards the reader object itself
    std::thread reader;
    std::atomic<std::thread::id> readerId {};
};
