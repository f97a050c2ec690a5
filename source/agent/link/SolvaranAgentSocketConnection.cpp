#include "agent/link/SolvaranAgentSocketConnection.h"

#include "agent/link/SolvaranAgentPeerUser.h"
#include "agent/protocol/SolvaranLibraryAgentProtocol.h"

#include <arpa/inet.h>
#include <cstring>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace
{
    // Bodies grow by at most this much per step, so memory follows the bytes that arrived.
    constexpr size_t bodyGrowthStep = 1u << 20;

    using SolvaranLibraryAgentProtocol::headerBytes;

    // How often a connect that waits looks for a stop request.
    constexpr int stopCheckIntervalMs = 5;

    void putLittleEndian (std::uint8_t* destination, std::uint32_t value)
    {
        for (int i = 0; i < 4; ++i)
            destination[i] = (std::uint8_t) (value >> (8 * i));
    }

    std::uint32_t getLittleEndian (const std::uint8_t* source)
    {
        return (std::uint32_t) source[0] | ((std::uint32_t) source[1] << 8)
             | ((std::uint32_t) source[2] << 16) | ((std::uint32_t) source[3] << 24);
    }

    bool setBlocking (int socketHandle, bool blocking)
    {
        const auto flags = fcntl (socketHandle, F_GETFL, 0);
        return flags >= 0 && fcntl (socketHandle, F_SETFL, blocking ? (flags & ~O_NONBLOCK) : (flags | O_NONBLOCK)) == 0;
    }
}

SolvaranAgentSocketConnection::SolvaranAgentSocketConnection() = default;

SolvaranAgentSocketConnection::~SolvaranAgentSocketConnection()
{
    // The derived class has disconnected already; this only catches a forgotten call.
    jassert (readerId.load() != std::this_thread::get_id());
    disconnect (false);
}

SolvaranAgentSocketConnection::ConnectResult
SolvaranAgentSocketConnection::connectToSocket (const juce::String& address, int port, int timeoutMs,
                                                const std::function<bool()>& shouldStop)
{
    disconnect (false);

    sockaddr_in target {};
    target.sin_family = AF_INET;
    target.sin_port = htons ((std::uint16_t) port);

    if (port <= 0 || port > 65535 || inet_pton (AF_INET, address.toRawUTF8(), &target.sin_addr) != 1)
        return ConnectResult::failed;

    const auto socketHandle = socket (AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);

    if (socketHandle < 0)
        return ConnectResult::failed;

    const auto fail = [socketHandle] (ConnectResult result)
    {
        close (socketHandle);
        return result;
    };

    if (! setBlocking (socketHandle, false))
        return fail (ConnectResult::failed);

    if (connect (socketHandle, reinterpret_cast<sockaddr*> (&target), sizeof (target)) != 0)
    {
        if (errno != EINPROGRESS)
            return fail (ConnectResult::failed);

        pollfd waiting { socketHandle, POLLOUT, 0 };
        int error = 0;
        socklen_t errorLength = sizeof (error);

        // In short steps, so that a stop request (the owner being destroyed) ends the wait.
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds (juce::jmax (0, timeoutMs));
        auto ready = 0;

        for (;;)
        {
            if (shouldStop && shouldStop())
                return fail (ConnectResult::stopped);

            const auto left = (int) juce::jmax ((juce::int64) 0, (juce::int64) std::chrono::ceil<std::chrono::milliseconds> (end - std::chrono::steady_clock::now()).count());
            ready = poll (&waiting, 1, juce::jmin (stopCheckIntervalMs, left));

            if (ready < 0 && errno == EINTR)
                continue;

            if (ready != 0 || left <= stopCheckIntervalMs)
                break;
        }

        // On this machine a port nobody listens on refuses at once; a connection that is neither
        // made nor refused in time waits in a full listen queue whose owner takes none.
        if (ready == 0)
            return fail (ConnectResult::notAnswering);

        if (ready != 1 || getsockopt (socketHandle, SOL_SOCKET, SO_ERROR, &error, &errorLength) != 0 || error != 0)
            return fail (ConnectResult::failed);
    }

    if (! setBlocking (socketHandle, true))
        return fail (ConnectResult::failed);

    // The other end's socket is only known once its owner has taken it from the listen queue.
    // Only a peer proven to be another user's is called so; one that is never taken does not
    // answer (a stopped application of this user looks just like that).
    const auto peer = SolvaranAgentPeerUser::identifyPeer (socketHandle, juce::jmax (timeoutMs, peerAcceptWaitMs), shouldStop);

    if (shouldStop && shouldStop())
        return fail (ConnectResult::stopped);

    switch (peer)
    {
        case SolvaranAgentPeerUser::Peer::thisUser:     break;
        case SolvaranAgentPeerUser::Peer::otherUser:    return fail (ConnectResult::otherUser);
        case SolvaranAgentPeerUser::Peer::notAccepted:  return fail (ConnectResult::notAnswering);
        case SolvaranAgentPeerUser::Peer::unknown:      return fail (ConnectResult::failed);
    }

    start (socketHandle);
    return ConnectResult::connected;
}

void SolvaranAgentSocketConnection::adoptSocket (int socketHandle)
{
    disconnect (false);
    start (socketHandle);
}

void SolvaranAgentSocketConnection::start (int socketHandle)
{
    const int noDelay = 1;   // requests and replies are small and answered one by one
    setsockopt (socketHandle, IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof (noDelay));

    if (sendTimeoutMs > 0)
    {
        // A peer that stops reading makes a send fail after this long instead of blocking its
        // sender (and everything waiting on the send lock) for ever.
        timeval limit {};
        limit.tv_sec = sendTimeoutMs / 1000;
        limit.tv_usec = (sendTimeoutMs % 1000) * 1000;
        setsockopt (socketHandle, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof (limit));
    }

    {
        std::lock_guard<std::mutex> lock (socketMutex);
        handle = socketHandle;
        notifyOnLoss = true;
        finished = false;
        endReason = EndReason::closed;
        lastReceiveAt = 0.0;
        connected = true;
    }

    {
        std::lock_guard<std::mutex> lock (arrivingMutex);
        disconnecting = false;
    }

    connectionMade();

    std::lock_guard<std::mutex> lock (readerMutex);
    reader = std::thread ([this]
    {
        readerId = std::this_thread::get_id();
        readLoop();
    });
}

SolvaranAgentSocketConnection::ReadResult
SolvaranAgentSocketConnection::readExactly (void* destination, size_t count, Deadline& deadline)
{
    auto* bytes = static_cast<std::uint8_t*> (destination);

    while (count > 0)
    {
        if (deadline.at.has_value())
        {
            const auto left = std::chrono::ceil<std::chrono::milliseconds> (*deadline.at - std::chrono::steady_clock::now()).count();

            if (left <= 0)
                return ReadResult::timedOut;

            pollfd waiting { handle, POLLIN, 0 };
            const auto ready = poll (&waiting, 1, (int) juce::jmin (left, (decltype (left)) 60000));

            if (ready < 0 && errno == EINTR)
                continue;

            if (ready < 0)
                return ReadResult::ended;

            if (ready == 0)
                continue;   // the deadline is checked again above
        }

        const auto received = recv (handle, bytes, count, 0);

        if (received < 0 && errno == EINTR)
            continue;

        if (received <= 0)
            return ReadResult::ended;

        lastReceiveAt = juce::Time::getMillisecondCounterHiRes();
        bytes += received;
        count -= (size_t) received;

        if (deadline.at.has_value() && deadline.renewedByBytes)
            deadline.at = std::chrono::steady_clock::now() + deadline.length;
    }

    return ReadResult::complete;
}

void SolvaranAgentSocketConnection::readLoop()
{
    using Clock = std::chrono::steady_clock;
    Deadline deadline;
    deadline.length = std::chrono::milliseconds (frameTimeoutMs);
    juce::String bound;

    // A new connection owes its first message, whole, within the time-out, or it could sit idle
    // (or send nothing but empty frames) for ever without ever saying hello.
    if (frameTimeoutMs > 0)
        deadline.at = Clock::now() + deadline.length;

    // Empty frames carry nothing: before the first real message they do not stand for it.
    bool messageSeen = false;

    const auto timedOut = [&]
    {
        bound = messageSeen ? "nothing arrived for " + juce::String (frameTimeoutMs) + " ms in the middle of a message"
                            : "no message arrived within " + juce::String (frameTimeoutMs) + " ms";
        endReason = EndReason::timedOut;
    };

    for (;;)
    {
        std::uint8_t frame[8];
        auto result = readExactly (frame, 1, deadline);

        if (result == ReadResult::complete)
        {
            // Once the link has spoken, a message that has begun is cut only by silence: a large
            // snapshot, or a small one on a busy machine, may take far longer than the time-out
            // in all, and bytes still arriving are the peer answering.
            if (frameTimeoutMs > 0 && ! deadline.at.has_value())
                deadline.at = Clock::now() + deadline.length;

            deadline.renewedByBytes = messageSeen;
            result = readExactly (frame + 1, sizeof (frame) - 1, deadline);
        }

        if (result != ReadResult::complete)
        {
            if (result == ReadResult::timedOut)
                timedOut();

            break;
        }

        if (getLittleEndian (frame) != SolvaranLibraryAgentProtocol::magicNumber)
        {
            endReason = EndReason::malformed;
            break;
        }

        const auto length = getLittleEndian (frame + 4);
        juce::MemoryBlock body;
        size_t received = 0;

        if (length > incomingCap)
        {
            auto accepted = false;

            if (length <= largeMessageCap)
                result = readLargeMessageHeader (length, body, received, deadline, accepted);

            if (result == ReadResult::timedOut)
            {
                timedOut();
                break;
            }

            if (result != ReadResult::complete)
                break;

            if (! accepted)
            {
                bound = "a message of " + juce::String ((juce::int64) length) + " bytes is over the limit of "
                      + juce::String ((juce::int64) incomingCap) + " bytes";
                endReason = EndReason::malformed;
                break;
            }
        }

        if (length == 0)
        {
            if (messageSeen)
                deadline.at.reset();

            continue;
        }

        if (! reserveIncoming (length))
        {
            endReason = EndReason::refused;
            break;
        }

        std::shared_ptr<SolvaranAgentArrivingMessage> arriving;
        bool offered = length < arrivingMessageFromBytes;

        while (received < length && result == ReadResult::complete)
        {
            // Once its header is in, a long message may be taken as it arrives.
            if (! offered && received >= headerBytes)
            {
                offered = true;

                if ((arriving = offerArrivingMessage (body, received, length)) != nullptr)
                {
                    body.reset();
                    break;
                }
            }

            const auto step = juce::jmin ((size_t) length - received, bodyGrowthStep);
            body.setSize (received + step);
            result = readExactly (static_cast<std::uint8_t*> (body.getData()) + received, step, deadline);
            received += step;
        }

        if (arriving != nullptr)
        {
            std::lock_guard<std::mutex> lock (arrivingMutex);
            arrivingNow = arriving;

            if (disconnecting)
                arriving->stopHoldingWriter();
        }

        while (arriving != nullptr && received < length && result == ReadResult::complete)
        {
            // Taken no faster than it is read: a wait for our own reader is no silence of the peer.
            if (arriving->waitForReader() && deadline.at.has_value())
                deadline.at = Clock::now() + deadline.length;

            const auto step = juce::jmin ((size_t) length - received, bodyGrowthStep);
            result = readExactly (arriving->writeAt (received), step, deadline);

            if (result == ReadResult::complete)
            {
                received += step;
                arriving->arrived (received);
            }
        }

        if (arriving != nullptr)
        {
            std::lock_guard<std::mutex> lock (arrivingMutex);
            arrivingNow.reset();
        }

        if (result != ReadResult::complete)
        {
            if (arriving != nullptr)
                arriving->cut();

            releaseIncoming (length);

            if (result == ReadResult::timedOut)
                timedOut();

            break;
        }

        deadline.at.reset();
        messageSeen = true;

        if (arriving != nullptr)
            arrivingMessageComplete();
        else
            messageArrived (std::move (body));

        releaseIncoming (length);
    }

    bool notify = false;

    {
        std::lock_guard<std::mutex> lock (socketMutex);
        connected = false;
        ::shutdown (handle, SHUT_RDWR);
        notify = notifyOnLoss;
    }

    if (bound.isNotEmpty())
        boundReached (bound);

    if (notify)
        connectionLost();

    finished = true;
}

std::shared_ptr<SolvaranAgentArrivingMessage>
SolvaranAgentSocketConnection::offerArrivingMessage (const juce::MemoryBlock& body, size_t received, std::uint32_t length)
{
    const auto type = SolvaranLibraryAgentProtocol::headerMessageType (body.getData(), headerBytes);

    if (! type.has_value())
        return {};

    auto arriving = messageBeginning (*type, length);

    if (arriving == nullptr)
        return {};

    std::memcpy (arriving->writeAt (0), body.getData(), received);
    arriving->arrived (received);
    return arriving;
}

SolvaranAgentSocketConnection::ReadResult
SolvaranAgentSocketConnection::readLargeMessageHeader (std::uint32_t length, juce::MemoryBlock& body, size_t& received,
                                                       Deadline& deadline, bool& accepted)
{
    // Only the header is read before the decision: a frame refused here costs its 12 bytes.
    accepted = false;

    if (length < headerBytes)
        return ReadResult::complete;

    body.setSize (headerBytes);
    const auto result = readExactly (body.getData(), headerBytes, deadline);

    if (result != ReadResult::complete)
        return result;

    received = headerBytes;
    const auto type = SolvaranLibraryAgentProtocol::headerMessageType (body.getData(), headerBytes);
    accepted = type.has_value() && acceptsLargeMessage (*type);
    return ReadResult::complete;
}

bool SolvaranAgentSocketConnection::writeAll (const void* source, size_t count, bool more)
{
    const auto* bytes = static_cast<const std::uint8_t*> (source);

    while (count > 0)
    {
        const auto sent = send (handle, bytes, count, MSG_NOSIGNAL | (more ? MSG_MORE : 0));

        if (sent < 0 && errno == EINTR)
            continue;

        if (sent <= 0)
            return false;

        bytes += sent;
        count -= (size_t) sent;
    }

    return true;
}

bool SolvaranAgentSocketConnection::sendMessage (const juce::MemoryBlock& body)
{
    return sendParts ({ { body.getData(), body.getSize() } });
}

bool SolvaranAgentSocketConnection::sendMessage (const std::vector<juce::MemoryBlock>& pieces)
{
    std::vector<std::pair<const void*, size_t>> parts;

    for (const auto& piece : pieces)
        parts.emplace_back (piece.getData(), piece.getSize());

    return sendParts (parts);
}

bool SolvaranAgentSocketConnection::sendParts (const std::vector<std::pair<const void*, size_t>>& parts)
{
    size_t size = 0;

    for (const auto& part : parts)
        size += part.second;

    if (size > maxLargeMessageBytes)
        return false;

    std::lock_guard<std::mutex> lock (socketMutex);

    if (! connected || handle < 0)
        return false;

    std::uint8_t frame[8];
    putLittleEndian (frame, SolvaranLibraryAgentProtocol::magicNumber);
    putLittleEndian (frame + 4, (std::uint32_t) size);
    auto sent = writeAll (frame, sizeof (frame), size > 0);

    for (size_t i = 0, left = size; sent && i < parts.size(); ++i)
    {
        left -= parts[i].second;
        sent = writeAll (parts[i].first, parts[i].second, left > 0);
    }

    if (sent)
        return true;

    // A half-written frame would break the stream for good; end the connection instead.
    ::shutdown (handle, SHUT_RDWR);
    return false;
}

void SolvaranAgentSocketConnection::disconnect (bool notify)
{
    {
        std::lock_guard<std::mutex> lock (socketMutex);

        // Once the reading thread has seen the end the notice is due; only a connection still up
        // can be closed without it.
        if (! notify && connected)
            notifyOnLoss = false;

        if (handle >= 0)
            ::shutdown (handle, SHUT_RDWR);
    }

    {
        std::lock_guard<std::mutex> lock (arrivingMutex);
        disconnecting = true;

        if (arrivingNow != nullptr)
            arrivingNow->stopHoldingWriter();
    }

    // On the reading thread itself: it sees the shut socket and finishes on its own.
    if (readerId.load() == std::this_thread::get_id())
        return;

    std::lock_guard<std::mutex> closing (disconnectMutex);
    std::thread ended;

    {
        std::lock_guard<std::mutex> lock (readerMutex);
        ended = std::move (reader);
    }

    if (ended.joinable())
        ended.join();

    std::lock_guard<std::mutex> lock (socketMutex);
    connected = false;

    if (handle >= 0)
    {
        close (handle);
        handle = -1;
    }
}
