#include "agent/server/SolvaranLibraryAgentServer.h"

SolvaranLibraryAgentServer::SolvaranLibraryAgentServer (SolvaranLibraryAgentConnection::Host& h)
    : host (h)
{
}

SolvaranLibraryAgentServer::~SolvaranLibraryAgentServer()
{
    stop();

    std::vector<std::shared_ptr<SolvaranLibraryAgentConnection>> closing;

    {
        std::lock_guard<std::mutex> lock (mutex);
        closing.swap (connections);
    }

    for (auto& connection : closing)
        connection->disconnect (false);
}

SolvaranAgentSocketConnection* SolvaranLibraryAgentServer::createConnectionObject()
{
    std::lock_guard<std::mutex> lock (mutex);
    connections.push_back (std::make_shared<SolvaranLibraryAgentConnection> (host, SolvaranLibraryAgentConnection::Endpoint { ++nextSerial }));
    return connections.back().get();
}

void SolvaranLibraryAgentServer::idle()
{
    std::vector<std::shared_ptr<SolvaranLibraryAgentConnection>> released;

    {
        std::lock_guard<std::mutex> lock (mutex);

        for (auto it = connections.begin(); it != connections.end();)
        {
            if ((*it)->isConnected())
            {
                ++it;
            }
            else
            {
                released.push_back (std::move (*it));
                it = connections.erase (it);
            }
        }
    }

    // Destroyed here, outside the mutex: each waits for its reading thread to finish reporting
    // the loss, which takes the agent's mutex.
    released.clear();
}

bool SolvaranLibraryAgentServer::hasConnectedClient() const
{
    std::lock_guard<std::mutex> lock (mutex);

    for (const auto& connection : connections)
        if (connection->isConnected())
            return true;

    return false;
}

int SolvaranLibraryAgentServer::getConnectionCount() const
{
    std::lock_guard<std::mutex> lock (mutex);
    return (int) connections.size();
}

void SolvaranLibraryAgentServer::broadcastLibraryChanged (std::uint64_t revision)
{
    const auto body = SolvaranLibraryAgentProtocol::encodeLibraryChanged (revision);
    std::lock_guard<std::mutex> lock (mutex);

    for (const auto& connection : connections)
        if (connection->isConnected())
            connection->sendMessage (body);
}

std::shared_ptr<SolvaranLibraryAgentConnection>
SolvaranLibraryAgentServer::findConnection (SolvaranLibraryAgentConnection::Endpoint endpoint) const
{
    std::lock_guard<std::mutex> lock (mutex);

    for (const auto& connection : connections)
        if (connection->getEndpoint() == endpoint)
            return connection;

    return {};
}
