/*
 * Asks a running agent over a socket to show its window, and works out which port to use. The
 * request connects, says hello, blocks until the reply, a lost connection or the timeout, and only
 * then sends the show message. The connection's callbacks and the waiting caller share two flags
 * under one mutex.
 */
#include "plugin/shell/SolvaranShowLibraryRequest.h"
#include "agent/link/SolvaranAgentSocketConnection.h"
#include "agent/protocol/SolvaranLibraryAgentProtocol.h"

#include <condition_variable>
#include <cstdlib>
#include <mutex>

namespace
{
    using namespace SolvaranLibraryAgentProtocol;

    /** A short-lived end of the link that only waits for the agent's reply to hello. */
    class HandOverConnection final : public SolvaranAgentSocketConnection
    {
    public:
        // Disconnects while the mutex, condition and flags still exist; they are destroyed before
        // the base class's destructor runs.
        ~HandOverConnection() override { disconnect (false); }

        bool waitForGreeting (int timeoutMs)
        {
            std::unique_lock<std::mutex> lock (mutex);
            // The predicate catches a reply that came before the wait began, and spurious
            // wake-ups. A lost connection ends the wait early, but only the greeting decides the
            // result, so a reply followed by a close still counts.
            return answered.wait_for (lock, std::chrono::milliseconds (timeoutMs), [this] { return greeted || lost; }) && greeted;
        }

    private:
        void connectionMade() override {}

        void connectionLost() override
        {
            std::lock_guard<std::mutex> lock (mutex);
            lost = true;
            answered.notify_all();
        }

        void messageReceived (const juce::MemoryBlock& body) override
        {
            Message message;
            juce::String error;

            // A body that can't be decoded, or a message of another type, is dropped and the wait
            // goes on.
            if (decode (body, message, error) && message.type == MessageType::helloReply)
            {
                std::lock_guard<std::mutex> lock (mutex);
                greeted = true;
                answered.notify_all();
            }
        }

        std::mutex mutex;
        std::condition_variable answered;
        bool greeted = false, lost = false;
    };
}

bool sendShowLibraryRequest (int port, int timeoutMs, juce::String& error)
{
    HandOverConnection connection;
    // Connecting and waiting share one budget: with 3000 ms allowed and 1000 spent connecting,
    // 2000 remain for the reply.
    const auto start = juce::Time::getMillisecondCounter();

    switch (connection.connectToSocket (listenAddress, port, timeoutMs))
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

    // The agent checks who connected before it reads anything, and it can only tell while this
    // end is still open: its reply to hello says the check is done, so the request that follows
    // cannot be lost to a close that came first.
    const auto left = juce::jmax (1, timeoutMs - (int) (juce::Time::getMillisecondCounter() - start));

    // The order matters: each step runs only if the one before it succeeded, so showLibrary is
    // never sent without a greeting.
    if (! connection.sendMessage (encodeHeaderOnly (MessageType::hello)) || ! connection.waitForGreeting (left)
        || ! connection.sendMessage (encodeHeaderOnly (MessageType::showLibrary)))
    {
        error = "Could not ask the running Solvaran DJ to show its window";
        return false;
    }

    return true;
}

SolvaranAgentPortChoice agentPortFromVariable (const char* value)
{
    if (value == nullptr)
        return { defaultPort, {} };

    const auto text = juce::String (juce::CharPointer_UTF8 (value));
    const auto digits = text.isNotEmpty() && text.containsOnly ("0123456789");
    // Leading zeros go before the length is tested: "0008080" becomes "8080" and is taken, while
    // "0" becomes empty, reads as 0 and fails the range.
    const auto significant = text.trimCharactersAtStart ("0");

    // At most five digits keep the value within an int, so the range test sees the true number:
    // "70000" passes the length and fails the range, "4294967297" fails the length.
    if (digits && significant.length() <= 5)
        if (const auto port = significant.getIntValue(); port >= 1 && port <= 65535)
            return { port, {} };

    return { 0, "ZOV_SOLVARAN_DJ_AGENT_PORT is set to \"" + text + "\", which is not a port number from 1 to 65535;"
                " the Solvaran DJ Library link stays closed" };
}

SolvaranAgentPortChoice solvaranLibraryAgentPort()
{
    return agentPortFromVariable (std::getenv ("ZOV_SOLVARAN_DJ_AGENT_PORT"));
}
