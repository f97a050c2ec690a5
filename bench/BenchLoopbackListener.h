#pragma once

// A listening TCP socket on 127.0.0.1 for the benchmarks' stand-in agents and stopped
// applications.

#include <cstdint>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace solvaran::bench
{
    /** Listens on 127.0.0.1 at the port (0: one the system chooses), which is stored back in port;
        the socket, or -1 when it could not listen. */
    inline int listenOnLoopback (int& port, int backlog)
    {
        const auto listener = socket (AF_INET, SOCK_STREAM, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
        address.sin_port = htons ((std::uint16_t) port);
        socklen_t length = sizeof (address);

        if (listener < 0 || bind (listener, reinterpret_cast<sockaddr*> (&address), sizeof (address)) != 0
            || listen (listener, backlog) != 0 || getsockname (listener, reinterpret_cast<sockaddr*> (&address), &length) != 0)
        {
            if (listener >= 0)
                close (listener);

            return -1;
        }

        port = ntohs (address.sin_port);
        return listener;
    }
}
