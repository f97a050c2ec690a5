#include "agent/link/SolvaranAgentSocketConnection.h"

#include "agent/link/SolvaranAgentPeerUser.h"
#include "agent/protocol/SolvaranLibraryAgentProtocol.h"

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace
{
    // Bodies grow by at most this much per step, so memory follows the bytes that arrived.
    constexpr size_t bodyGrowthStep = 1u << 20;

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
SolvaranAgentSocketConnection::connectToSocket (const juce::String& address, int port, int timeoutMs)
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

        if (poll (&waiting, 1, juce::jmax (0, timeoutMs)) != 1
             || getsockopt (socketHandle, SOL_SOCKET, SO_ERROR, &error, &errorLength) != 0 || error != 0)
            return fail (ConnectResult::failed);
    }

    if (! setBlocking (socketHandle, true))
        return fail (ConnectResult::failed);

    if (! SolvaranAgentPeerUser::peerIsThisUser (socketHandle))
        return fail (ConnectResult::otherUser);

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

    {
        std::lock_guard<std::mutex> lock (socketMutex);
        handle = socketHandle;
        notifyOnLoss = true;
        connected = true;
    }

    connectionMade();

    std::lock_guard<std::mutex> lock (readerMutex);
    reader = std::thread ([this]
    {
        readerId = std::this_thread::get_id();
        readLoop();
    });
}

bool SolvaranAgentSocketConnection::readExactly (void* destination, size_t count)
{
    auto* bytes = static_cast<std::uint8_t*> (destination);

    while (count > 0)
    {
        const auto received = recv (handle, bytes, count, 0);

        if (received < 0 && errno == EINTR)
            continue;

        if (received <= 0)
            return false;

        bytes += received;
        count -= (size_t) received;
    }

    return true;
}

void SolvaranAgentSocketConnection::readLoop()
{
    for (;;)
    {
        std::uint8_t frame[8];

        if (! readExactly (frame, sizeof (frame))
             || getLittleEndian (frame) != SolvaranLibraryAgentProtocol::magicNumber)
            break;

        const auto length = getLittleEndian (frame + 4);

        if (length > maxFrameBytes)
            break;

        if (length == 0)
            continue;

        juce::MemoryBlock body;
        size_t received = 0;
        bool complete = true;

        while (received < length)
        {
            const auto step = juce::jmin ((size_t) length - received, bodyGrowthStep);
            body.setSize (received + step);

            if (! readExactly (static_cast<std::uint8_t*> (body.getData()) + received, step))
            {
                complete = false;
                break;
            }

            received += step;
        }

        if (! complete)
            break;

        messageReceived (body);
    }

    {
        std::lock_guard<std::mutex> lock (socketMutex);
        connected = false;
        ::shutdown (handle, SHUT_RDWR);
    }

    if (notifyOnLoss)
        connectionLost();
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
    if (body.getSize() > maxFrameBytes)
        return false;

    std::lock_guard<std::mutex> lock (socketMutex);

    if (! connected || handle < 0)
        return false;

    std::uint8_t frame[8];
    putLittleEndian (frame, SolvaranLibraryAgentProtocol::magicNumber);
    putLittleEndian (frame + 4, (std::uint32_t) body.getSize());

    if (writeAll (frame, sizeof (frame), body.getSize() > 0) && writeAll (body.getData(), body.getSize(), false))
        return true;

    // A half-written frame would break the stream for good; end the connection instead.
    ::shutdown (handle, SHUT_RDWR);
    return false;
}

void SolvaranAgentSocketConnection::disconnect (bool notify)
{
    if (! notify)
        notifyOnLoss = false;

    {
        std::lock_guard<std::mutex> lock (socketMutex);

        if (handle >= 0)
            ::shutdown (handle, SHUT_RDWR);
    }

    // On the reading thread itself: it sees the shut socket and finishes on its own.
    if (readerId.load() == std::this_thread::get_id())
        return;

    std::lock_guard<std::mutex> closing (disconnectMutex);
    std::thread finished;

    {
        std::lock_guard<std::mutex> lock (readerMutex);
        finished = std::move (reader);
    }

    if (finished.joinable())
        finished.join();

    std::lock_guard<std::mutex> lock (socketMutex);
    connected = false;

    if (handle >= 0)
    {
        close (handle);
        handle = -1;
    }
}
