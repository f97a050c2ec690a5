#include "agent/link/SolvaranAgentSocketServer.h"

#include "agent/link/SolvaranAgentPeerUser.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace
{
    constexpr int pollIntervalMs = 100;
    constexpr int maxAcceptsPerWake = 256;   // then idle() runs before the next batch
    // Many plug-in instances start with their host at once; the queue holds them all while the
    // accept thread takes them (the system caps it at net.core.somaxconn).
    constexpr int listenBacklog = SOMAXCONN;
}

SolvaranAgentSocketServer::~SolvaranAgentSocketServer()
{
    stop();
}

bool SolvaranAgentSocketServer::beginWaitingForSocket (int port, const juce::String& bindAddress)
{
    stop();

    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons ((std::uint16_t) port);

    if (port < 0 || port > 65535 || inet_pton (AF_INET, bindAddress.toRawUTF8(), &address.sin_addr) != 1)
        return false;

    // Not blocking: the accept thread takes whatever is queued and then returns to its poll.
    listener = socket (AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);

    if (listener < 0)
        return false;

    const int reuse = 1;   // a restarted application may listen while old connections linger
    setsockopt (listener, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof (reuse));

    sockaddr_in bound {};
    socklen_t boundLength = sizeof (bound);

    if (bind (listener, reinterpret_cast<sockaddr*> (&address), sizeof (address)) != 0
         || listen (listener, listenBacklog) != 0
         || getsockname (listener, reinterpret_cast<sockaddr*> (&bound), &boundLength) != 0)
    {
        close (listener);
        listener = -1;
        return false;
    }

    boundPort = ntohs (bound.sin_port);
    stopping = false;
    acceptThread = std::thread ([this] { acceptLoop(); });
    return true;
}

void SolvaranAgentSocketServer::stop()
{
    stopping = true;

    if (acceptThread.joinable())
        acceptThread.join();

    if (listener >= 0)
    {
        close (listener);
        listener = -1;
    }

    boundPort = -1;
}

void SolvaranAgentSocketServer::acceptLoop()
{
    while (! stopping)
    {
        pollfd waiting { listener, POLLIN, 0 };

        if (poll (&waiting, 1, pollIntervalMs) == 1)
        {
            // Everything queued is taken in one go; each socket costs one question to the kernel
            // about its peer and a thread start, so a crowd connecting at once is not kept waiting.
            for (int taken = 0; taken < maxAcceptsPerWake && ! stopping; ++taken)
            {
                // Accepted sockets do not inherit the listener's non-blocking mode on Linux.
                const auto accepted = accept4 (listener, nullptr, nullptr, SOCK_CLOEXEC);

                if (accepted < 0)
                    break;

                if (! SolvaranAgentPeerUser::peerIsThisUser (accepted))
                {
                    close (accepted);
                }
                else if (auto* connection = createConnectionObject())
                {
                    connection->adoptSocket (accepted);
                }
                else
                {
                    close (accepted);
                }
            }
        }

        idle();
    }
}
