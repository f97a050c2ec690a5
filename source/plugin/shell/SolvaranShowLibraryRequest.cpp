#include "plugin/shell/SolvaranShowLibraryRequest.h"
#include "agent/link/SolvaranAgentSocketConnection.h"
#include "agent/protocol/SolvaranLibraryAgentProtocol.h"

namespace
{
    class OneMessageConnection final : public SolvaranAgentSocketConnection
    {
    public:
        ~OneMessageConnection() override { disconnect (false); }

    private:
        void connectionMade() override {}
        void connectionLost() override {}
        void messageReceived (const juce::MemoryBlock&) override {}
    };
}

bool sendShowLibraryRequest (int port, int timeoutMs, juce::String& error)
{
    OneMessageConnection connection;

    switch (connection.connectToSocket (SolvaranLibraryAgentProtocol::listenAddress, port, timeoutMs))
    {
        case SolvaranAgentSocketConnection::ConnectResult::connected:
            break;
        case SolvaranAgentSocketConnection::ConnectResult::otherUser:
            error = "The Solvaran DJ library agent on this machine belongs to another user";
            return false;
        case SolvaranAgentSocketConnection::ConnectResult::failed:
        default:
            error = "No Solvaran DJ library agent answered on port " + juce::String (port);
            return false;
    }

    if (! connection.sendMessage (SolvaranLibraryAgentProtocol::encodeHeaderOnly (SolvaranLibraryAgentProtocol::MessageType::showLibrary)))
    {
        error = "Could not ask the running Solvaran DJ to show its window";
        return false;
    }

    return true;
}

int solvaranLibraryAgentPort()
{
    const auto text = juce::SystemStats::getEnvironmentVariable ("ZOV_SOLVARAN_DJ_AGENT_PORT", {}).trim();

    if (text.isNotEmpty() && text.containsOnly ("0123456789") && text.length() <= 5)
        if (const auto port = text.getIntValue(); port >= 1 && port <= 65535)
            return port;

    return SolvaranLibraryAgentProtocol::defaultPort;
}
