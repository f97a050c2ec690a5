#include "agent/link/SolvaranAgentPeerUser.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

namespace SolvaranAgentPeerUser
{
    namespace
    {
        // The peer's end of a loopback connection is made when our last handshake packet arrives
        // there, which can trail our own connect by a moment; look again for a short while.
        constexpr int lookupAttempts = 100;
        constexpr auto lookupPause = std::chrono::milliseconds (2);

        juce::String endpointText (std::uint32_t address, int port)
        {
            char text[16];
            // The table prints the address as the raw 32-bit value and the port in host order.
            std::snprintf (text, sizeof (text), "%08X:%04X", (unsigned) address, (unsigned) port);
            return text;
        }

        std::string readSocketTable()
        {
            std::ifstream file ("/proc/net/tcp");
            std::stringstream text;
            text << file.rdbuf();
            return text.str();
        }
    }

    long findSocketOwner (const char* tableText, std::uint32_t localAddress, int localPort,
                          std::uint32_t remoteAddress, int remotePort)
    {
        const auto local = endpointText (localAddress, localPort);
        const auto remote = endpointText (remoteAddress, remotePort);
        juce::StringArray lines;
        lines.addLines (juce::String (tableText));

        for (int i = 1; i < lines.size(); ++i)    // the first line names the columns
        {
            juce::StringArray columns;
            columns.addTokens (lines[i], " ", {});
            columns.removeEmptyStrings();

            // sl, local_address, rem_address, st, tx_queue:rx_queue, tr:tm->when, retrnsmt, uid, ...
            if (columns.size() > 7 && columns[1].equalsIgnoreCase (local) && columns[2].equalsIgnoreCase (remote)
                 && columns[7].containsOnly ("0123456789"))
                return (long) columns[7].getLargeIntValue();
        }

        return -1;
    }

    long peerUserOf (int socketHandle)
    {
        sockaddr_in ours {}, theirs {};
        socklen_t ourLength = sizeof (ours), theirLength = sizeof (theirs);

        if (getsockname (socketHandle, reinterpret_cast<sockaddr*> (&ours), &ourLength) != 0
             || getpeername (socketHandle, reinterpret_cast<sockaddr*> (&theirs), &theirLength) != 0
             || ours.sin_family != AF_INET || theirs.sin_family != AF_INET)
            return -1;

        for (int attempt = 0; attempt < lookupAttempts; ++attempt)
        {
            const auto table = readSocketTable();
            const auto owner = findSocketOwner (table.c_str(), theirs.sin_addr.s_addr, ntohs (theirs.sin_port),
                                                ours.sin_addr.s_addr, ntohs (ours.sin_port));

            if (owner >= 0)
                return owner;

            std::this_thread::sleep_for (lookupPause);
        }

        return -1;
    }

    bool peerIsThisUser (int socketHandle)
    {
        const auto owner = peerUserOf (socketHandle);
        return owner >= 0 && (uid_t) owner == geteuid();
    }
}
