#pragma once

#include <zov_common/zov_common.h>

#include <cstdint>

/**
    Which user runs the process at the other end of a local TCP connection.

    Both ends of the agent link talk only to processes of their own user: any local user can
    connect to a port on 127.0.0.1, and the link carries the library and its audio. Linux gives no
    peer credentials on TCP sockets (SO_PEERCRED answers with no process and user -1; it only
    works on Unix sockets), so the owner of the peer's socket is read from the kernel's socket
    table, /proc/net/tcp: the row whose local address is our peer's and whose remote address is
    ours belongs to the peer's socket, and its "uid" column is the user that created it.

    Any thread; blocking for at most a few milliseconds while the peer's socket appears.
*/
namespace SolvaranAgentPeerUser
{
    /** The user that owns the socket at the other end of the connected IPv4 socket, or -1 when it
        cannot be told (not connected, not IPv4, no matching row). */
    long peerUserOf (int socketHandle);

    /** True only when the peer's user is known and equals this process's effective user. */
    bool peerIsThisUser (int socketHandle);

    /** The "uid" column of the row of a /proc/net/tcp text whose local and remote endpoints are
        the given ones (addresses in network byte order, ports in host order), or -1. */
    long findSocketOwner (const char* tableText, std::uint32_t localAddress, int localPort,
                          std::uint32_t remoteAddress, int remotePort);
}
