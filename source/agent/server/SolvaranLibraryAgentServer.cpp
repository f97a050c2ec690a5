/*
 * Keeps the list of client connections and applies the connection bound to it.
 * createConnectionObject adds an entry, idle drops it once its reading thread has ended, and the
 * other methods walk the list under the mutex. The list shares ownership with callers of
 * findConnection, so a connection may outlive its entry, and they all count against one shared
 * account.
 */
#include "agent/server/SolvaranLibraryAgentServer.h"

#include <algorithm>

SolvaranLibraryAgentServer::SolvaranLibraryAgentServer (SolvaranLibraryAgentConnection::Host& h,
                                                        SolvaranLibraryAgentConnection::Limits limits)
    : host (h), account (std::make_shared<SolvaranLibraryAgentConnection::PeerAccount> (limits))
{
}

SolvaranLibraryAgentServer::~SolvaranLibraryAgentServer()
{
    // Comes first because createConnectionObject and idle, and the list they use, are gone once
    // this destructor has finished.
    stop();

    std::vector<std::shared_ptr<SolvaranLibraryAgentConnection>> closing;

    {
        std::lock_guard<std::mutex> lock (mutex);
        closing.swap (connections);
    }

    // Outside the mutex, since a loss is reported to the host, which could ask this server
    // something that locks it again.
    for (auto& connection : closing)
        connection->disconnect (false);
}

SolvaranAgentSocketConnection* SolvaranLibraryAgentServer::createConnectionObject()
{
    {
        std::lock_guard<std::mutex> lock (mutex);
        // Finished connections still waiting for idle take no place: with a bound of 256 and one
        // of 256 entries finished, a new client gets in and the list briefly holds 257.
        const auto open = std::count_if (connections.begin(), connections.end(),
                                         [] (const auto& c) { return ! c->hasFinished(); });

        if (open < account->limits.maxConnections)
        {
            // Serials start at 1, so a default Endpoint matches no connection. The raw pointer
            // returned below stays owned by the list.
            connections.push_back (std::make_shared<SolvaranLibraryAgentConnection> (
                host, SolvaranLibraryAgentConnection::Endpoint { ++nextSerial }, account));
            return connections.back().get();
        }
    }

    account->reportBound (SolvaranLibraryAgentConnection::PeerAccount::Bound::connections, "a client connection was refused: this user's clients already hold "
                          + juce::String (account->limits.maxConnections) + " connections");
    return nullptr;
}

void SolvaranLibraryAgentServer::idle()
{
    std::vector<std::shared_ptr<SolvaranLibraryAgentConnection>> released;

    {
        std::lock_guard<std::mutex> lock (mutex);

        for (auto it = connections.begin(); it != connections.end();)
        {
            // Not before its reading thread has ended: the loss must have been reported first.
            if (! (*it)->hasFinished())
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

// Includes connections that have ended but were not yet dropped by idle, so it can be above zero
// while hasConnectedClient is false.
int SolvaranLibraryAgentServer::getConnectionCount() const
{
    std::lock_guard<std::mutex> lock (mutex);
    return (int) connections.size();
}

void SolvaranLibraryAgentServer::broadcastLibraryChanged (std::uint64_t revision)
{
    // Encoded once, before locking, as every client gets the same bytes.
    const auto body = SolvaranLibraryAgentProtocol::encodeLibraryChanged (revision);
    std::lock_guard<std::mutex> lock (mutex);

    for (const auto& connection : connections)
        if (connection->isConnected())
            connection->sendMessage (body);
}

// Returns shared ownership, so the connection stays valid for the caller even if idle drops it
// meanwhile. It compares serials only, so a connection that was just lost is still found until
// then.
std::shared_ptr<SolvaranLibraryAgentConnection>
SolvaranLibraryAgentServer::findConnection (SolvaranLibraryAgentConnection::Endpoint endpoint) const
{
    std::lock_guard<std::mutex> lock (mutex);

    for (const auto& connection : connections)
        if (connection->getEndpoint() == endpoint)
            return connection;

    return {};
}
