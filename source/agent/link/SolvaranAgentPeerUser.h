#pragma once

#include <zov_common/zov_common.h>

#include <cstdint>
#include <functional>

/**
    Which user runs the process at the other end of a local TCP connection.

    Both ends of the agent link talk only to processes of their own user: any local user can
    connect to a port on 127.0.0.1, and the link carries the library and its audio. Linux gives no
    peer credentials on TCP sockets (SO_PEERCRED answers with no process and user -1; it only
    works on Unix sockets), so the owner of the peer's socket is asked of the kernel: the socket
    whose local endpoint is our peer's and whose remote endpoint is ours is the peer's, and the
    user that created it is its owner.

    The kernel only knows that user while the socket is open in a process (it has an inode). A
    socket whose process has closed it, one waiting out its close (TIME_WAIT) and one not yet
    taken by accept() all report user 0 and inode 0, and 0 is root: such a row says nothing, so
    the answer is "unknown" and the caller refuses the connection. A peer that must be accepted
    therefore keeps its socket open until the other end has answered (the link's hello). A
    connection still waiting to be taken when the wait ends is told apart: its listener does not
    answer (a stopped or hung program, of whichever user), which is not proof of another user.

    The kernel is asked for the one socket directly (sock_diag netlink); where that is not
    available the socket table /proc/net/tcp is read instead.

    Any thread. Blocks only while waiting for the peer's socket (waitMs).
*/
namespace SolvaranAgentPeerUser
{
    /** The user that owns the live socket at the other end of the connected IPv4 socket, or -1
        when it cannot be told (not connected, not IPv4, no live socket there). The peer's socket
        may be taken from its listen queue a moment after our connect completed: waitMs is how
        long to wait for it to come alive (0: ask once). */
    long peerUserOf (int socketHandle, int waitMs = 0);

    /** True only when the peer's user is known and equals this process's effective user. */
    bool peerIsThisUser (int socketHandle, int waitMs = 0);

    /** Who is at the other end, as far as the kernel can tell. */
    enum class Peer
    {
        thisUser,      // a live socket of this process's effective user
        otherUser,     // a live socket of another user: proven
        notAccepted,   // still waiting in the listen queue when the wait ended: its owner takes no connections
        unknown        // not connected, or the peer's socket is gone
    };

    /** The peer of the connected IPv4 socket; waits up to waitMs for it to be accepted, or until
        shouldStop (asked between looks) answers true, which gives `unknown`. */
    Peer identifyPeer (int socketHandle, int waitMs = 0, const std::function<bool()>& shouldStop = {});

    /** The "uid" column of the row of a /proc/net/tcp text whose local and remote endpoints are
        the given ones (addresses in network byte order, ports in host order), or -1. Only a row
        of a live socket counts: one that is open in a process (inode not 0) and connected. */
    long findSocketOwner (const char* tableText, std::uint32_t localAddress, int localPort,
                          std::uint32_t remoteAddress, int remotePort);
}
