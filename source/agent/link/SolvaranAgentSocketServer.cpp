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
    constexpr int listenBacklog = 16;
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

    listener = socket (AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);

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
            const auto accepted = accept4 (listener, nullptr, nullptr, SOCK_CLOEXEC);

            if (accepted >= 0)
            {
                if (stopping || ! SolvaranAgentPeerUser::peerIsThisUser (accepted))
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
