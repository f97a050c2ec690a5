#pragma once

#include "agent/link/SolvaranAgentSocketServer.h"
#include "agent/server/SolvaranLibraryAgentConnection.h"

#include <memory>
#include <mutex>
#include <vector>

/**
    The agent's listening socket and its client connections.

    Only this user's processes get in (SolvaranAgentSocketServer), so every connection belongs to
    one peer user, whose bounds (Limits) all connections count against together: a connection
    beyond maxConnections is closed at once and logged.

    Threads: the accept thread makes connections and releases those whose reading thread has
    ended, its loss reported (a connection is destroyed on the accept thread, or by the last
    thread still holding it for a send, never on its own reading thread); the agent's worker finds connections to send
    snapshots; the owner broadcasts library changes and asks for connected clients. The server
    mutex guards the list and is held while a library change goes to every client.
*/
class SolvaranLibraryAgentServer final : public SolvaranAgentSocketServer
{
public:
    explicit SolvaranLibraryAgentServer (SolvaranLibraryAgentConnection::Host& host,
                                         SolvaranLibraryAgentConnection::Limits limits = {});
    ~SolvaranLibraryAgentServer() override;

    bool hasConnectedClient() const;
    int getConnectionCount() const;

    /** Track sessions open on all connections. */
    int getOpenSessionCount() const { return account->getOpenSessions(); }

    /** Sends a library-changed message with the revision to every connected client. */
    void broadcastLibraryChanged (std::uint64_t revision);

    /** The live connection of the endpoint, or null when its client has gone. */
    std::shared_ptr<SolvaranLibraryAgentConnection> findConnection (SolvaranLibraryAgentConnection::Endpoint endpoint) const;

private:
    SolvaranAgentSocketConnection* createConnectionObject() override;
    void idle() override;

    SolvaranLibraryAgentConnection::Host& host;
    const std::shared_ptr<SolvaranLibraryAgentConnection::PeerAccount> account;
    mutable std::mutex mutex;
    std::vector<std::shared_ptr<SolvaranLibraryAgentConnection>> connections;
    std::uint64_t nextSerial = 0;
};
