#pragma once

#include "agent/link/SolvaranAgentSocketConnection.h"

#include <atomic>
#include <thread>

/**
    Listens on a local TCP port and hands every accepted socket of this user's processes to a
    connection object that the derived class makes. Sockets from other users' processes are
    closed at once (SolvaranAgentPeerUser).

    Threads: beginWaitingForSocket and stop are called by the owner; createConnectionObject and
    idle run on the server's accept thread. A derived class must call stop in its destructor.
*/
class SolvaranAgentSocketServer
{
public:
    SolvaranAgentSocketServer() = default;
    virtual ~SolvaranAgentSocketServer();

    SolvaranAgentSocketServer (const SolvaranAgentSocketServer&) = delete;
    SolvaranAgentSocketServer& operator= (const SolvaranAgentSocketServer&) = delete;

    /** Listens on the IPv4 address and port (0 lets the system choose) and starts accepting.
        False when the port cannot be taken. */
    bool beginWaitingForSocket (int port, const juce::String& bindAddress);

    /** The port the socket is bound to, or -1 when not listening. */
    int getBoundPort() const noexcept { return boundPort.load(); }

    /** Stops accepting and waits for the accept thread. Connections already made stay. */
    void stop();

protected:
    /** Makes the connection that takes over a newly accepted socket, or null to refuse it. The
        returned object must stay alive (owned by the derived class) until it is released. */
    virtual SolvaranAgentSocketConnection* createConnectionObject() = 0;

    /** Called on the accept thread after every accepted socket and at least every 100 ms. */
    virtual void idle() {}

private:
    void acceptLoop();

    int listener = -1;
    std::atomic<int> boundPort { -1 };
    std::atomic<bool> stopping { false };
    std::thread acceptThread;
};
