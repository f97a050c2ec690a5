#include "agent/link/SolvaranAgentPeerUser.h"

#include <arpa/inet.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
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
        // TCP states as the kernel numbers them (include/net/tcp_states.h).
        constexpr int established = 1, finWait1 = 4, finWait2 = 5, closeWait = 8;

        /** What the kernel says about one socket. */
        struct SocketRow
        {
            bool found = false;
            int state = 0;
            long user = -1;
            unsigned long inode = 0;
        };

        /** Open in a process and connected: only then is its user the creator's. A closed,
            orphaned or not yet accepted socket reports user 0 (root) and inode 0. */
        bool isLive (const SocketRow& row)
        {
            return row.found && row.inode != 0 && row.user >= 0
                && (row.state == established || row.state == finWait1 || row.state == finWait2 || row.state == closeWait);
        }

        struct Endpoints
        {
            std::uint32_t localAddress;   // network byte order
            int localPort;                // host order
            std::uint32_t remoteAddress;
            int remotePort;
        };

        juce::String endpointText (std::uint32_t address, int port)
        {
            char text[16];
            // The table prints the address as the raw 32-bit value and the port in host order.
            std::snprintf (text, sizeof (text), "%08X:%04X", (unsigned) address, (unsigned) port);
            return text;
        }

        SocketRow findRow (const char* tableText, const Endpoints& e)
        {
            const auto local = endpointText (e.localAddress, e.localPort);
            const auto remote = endpointText (e.remoteAddress, e.remotePort);
            juce::StringArray lines;
            lines.addLines (juce::String (tableText));

            for (int i = 1; i < lines.size(); ++i)    // the first line names the columns
            {
                juce::StringArray columns;
                columns.addTokens (lines[i], " ", {});
                columns.removeEmptyStrings();

                // sl, local_address, rem_address, st, tx_queue:rx_queue, tr:tm->when, retrnsmt, uid, timeout, inode
                if (columns.size() > 9 && columns[1].equalsIgnoreCase (local) && columns[2].equalsIgnoreCase (remote)
                     && columns[7].containsOnly ("0123456789") && columns[9].containsOnly ("0123456789"))
                {
                    SocketRow row;
                    row.found = true;
                    row.state = columns[3].getHexValue32();
                    row.user = (long) columns[7].getLargeIntValue();
                    row.inode = (unsigned long) columns[9].getLargeIntValue();
                    return row;
                }
            }

            return {};
        }

        std::string readSocketTable()
        {
            std::ifstream file ("/proc/net/tcp");
            std::stringstream text;
            text << file.rdbuf();
            return text.str();
        }

        /** Asks the kernel for exactly one socket. False when the question could not be asked
            or answered (no sock_diag); a socket that does not exist is a "not found" answer. */
        bool askKernel (const Endpoints& e, SocketRow& row)
        {
            const auto channel = socket (AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);

            if (channel < 0)
                return false;

            struct
            {
                nlmsghdr header;
                inet_diag_req_v2 request;
            } message {};

            message.header.nlmsg_len = sizeof (message);
            message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
            message.header.nlmsg_flags = NLM_F_REQUEST;
            message.request.sdiag_family = AF_INET;
            message.request.sdiag_protocol = IPPROTO_TCP;
            message.request.idiag_states = ~0u;
            message.request.id.idiag_sport = htons ((std::uint16_t) e.localPort);
            message.request.id.idiag_dport = htons ((std::uint16_t) e.remotePort);
            message.request.id.idiag_src[0] = e.localAddress;
            message.request.id.idiag_dst[0] = e.remoteAddress;
            message.request.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
            message.request.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;

            sockaddr_nl kernel {};
            kernel.nl_family = AF_NETLINK;
            bool answered = false;

            if (sendto (channel, &message, sizeof (message), 0, reinterpret_cast<sockaddr*> (&kernel), sizeof (kernel))
                == (ssize_t) sizeof (message))
            {
                alignas (nlmsghdr) char reply[4096];
                const auto length = recv (channel, reply, sizeof (reply), 0);
                const auto* header = reinterpret_cast<const nlmsghdr*> (reply);

                if (length >= (ssize_t) sizeof (nlmsghdr) && NLMSG_OK (header, (unsigned) length))
                {
                    if (header->nlmsg_type == SOCK_DIAG_BY_FAMILY
                        && header->nlmsg_len >= NLMSG_LENGTH (sizeof (inet_diag_msg)))
                    {
                        const auto* found = static_cast<const inet_diag_msg*> (NLMSG_DATA (header));
                        row.found = true;
                        row.state = found->idiag_state;
                        row.user = (long) found->idiag_uid;
                        row.inode = found->idiag_inode;
                        answered = true;
                    }
                    // Without the module the kernel says "not found" as well: the table decides.
                }
            }

            close (channel);
            return answered;
        }

        SocketRow lookUp (const Endpoints& e)
        {
            SocketRow row;

            if (askKernel (e, row))
                return row;

            const auto table = readSocketTable();
            return findRow (table.c_str(), e);
        }
    }

    long findSocketOwner (const char* tableText, std::uint32_t localAddress, int localPort,
                          std::uint32_t remoteAddress, int remotePort)
    {
        const auto row = findRow (tableText, { localAddress, localPort, remoteAddress, remotePort });
        return isLive (row) ? row.user : -1;
    }

    namespace
    {
        /** The peer's live row, waiting up to waitMs for a socket in the listen queue to be
            accepted; `pending` tells whether the wait ended with it still queued. */
        SocketRow waitForPeerRow (int socketHandle, int waitMs, const std::function<bool()>& shouldStop, bool& pending)
        {
            pending = false;
            sockaddr_in ours {}, theirs {};
            socklen_t ourLength = sizeof (ours), theirLength = sizeof (theirs);

            if (getsockname (socketHandle, reinterpret_cast<sockaddr*> (&ours), &ourLength) != 0
                 || getpeername (socketHandle, reinterpret_cast<sockaddr*> (&theirs), &theirLength) != 0
                 || ours.sin_family != AF_INET || theirs.sin_family != AF_INET)
                return {};

            // The peer's socket: its local endpoint is our remote one.
            const Endpoints peer { theirs.sin_addr.s_addr, ntohs (theirs.sin_port), ours.sin_addr.s_addr, ntohs (ours.sin_port) };
            const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds (juce::jmax (0, waitMs));
            auto pause = std::chrono::microseconds (100);

            for (;;)
            {
                const auto row = lookUp (peer);

                if (isLive (row))
                    return row;

                // Only a socket still waiting in the listen queue can come alive; a closed one never does.
                pending = row.found && row.state == established && row.inode == 0;

                if (! pending || std::chrono::steady_clock::now() >= end)
                    return {};

                if (shouldStop && shouldStop())
                {
                    pending = false;
                    return {};
                }

                std::this_thread::sleep_for (pause);
                pause = juce::jmin (pause * 2, std::chrono::microseconds (5000));
            }
        }
    }

    long peerUserOf (int socketHandle, int waitMs)
    {
        bool pending = false;
        const auto row = waitForPeerRow (socketHandle, waitMs, {}, pending);
        return isLive (row) ? row.user : -1;
    }

    Peer identifyPeer (int socketHandle, int waitMs, const std::function<bool()>& shouldStop)
    {
        bool pending = false;
        const auto row = waitForPeerRow (socketHandle, waitMs, shouldStop, pending);

        if (isLive (row))
            return (uid_t) row.user == geteuid() ? Peer::thisUser : Peer::otherUser;

        // Nobody took the connection in time: the program listening there (stopped, hung, or
        // of any user) does not answer. That proves nothing about whose it is.
        return pending ? Peer::notAccepted : Peer::unknown;
    }

    bool peerIsThisUser (int socketHandle, int waitMs)
    {
        return identifyPeer (socketHandle, waitMs) == Peer::thisUser;
    }
}
