#include "agent/server/SolvaranLibraryAgentConnection.h"

#include <random>

using namespace SolvaranLibraryAgentProtocol;

const char* const SolvaranLibraryAgentConnection::unexpectedMessageText = "Solvaran DJ Library agent received an unexpected message";
const char* const SolvaranLibraryAgentConnection::trackNotAvailableText = "The requested Solvaran DJ track is not available";
const char* const SolvaranLibraryAgentConnection::trackNotOpenedText = "The requested Solvaran DJ track could not be opened";
const char* const SolvaranLibraryAgentConnection::sessionEndedText = "The Solvaran DJ track session has ended";
const char* const SolvaranLibraryAgentConnection::invalidPositionText = "The Solvaran DJ track read position is invalid";
const char* const SolvaranLibraryAgentConnection::readFailedText = "The Solvaran DJ track could not be read";

namespace
{
    /** A random start for session ids: positive, and different between connections. */
    std::uint64_t randomSessionStart()
    {
        std::random_device device;
        const auto value = ((std::uint64_t) device() << 32) ^ (std::uint64_t) device();
        return value >> 1;
    }
}

SolvaranLibraryAgentConnection::SolvaranLibraryAgentConnection (Host& h, Endpoint e)
    : host (h), endpoint (e), nextSessionId (randomSessionStart())
{
}

SolvaranLibraryAgentConnection::~SolvaranLibraryAgentConnection()
{
    disconnect (false);
}

void SolvaranLibraryAgentConnection::setServedTracks (std::map<juce::String, juce::File> tracks)
{
    std::lock_guard<std::mutex> lock (mutex);
    servedTracks = std::move (tracks);
}

void SolvaranLibraryAgentConnection::connectionMade()
{
    host.clientConnectionChanged();
}

void SolvaranLibraryAgentConnection::connectionLost()
{
    {
        std::lock_guard<std::mutex> lock (mutex);
        servedTracks.clear();
        sessions.clear();
    }

    host.endpointClosed (endpoint);
    host.clientConnectionChanged();
}

void SolvaranLibraryAgentConnection::messageReceived (const juce::MemoryBlock& body)
{
    Message message;
    juce::String error;

    if (! decode (body, message, error))
    {
        sendMessage (encodeError (0, error));
        return;
    }

    switch (message.type)
    {
        case MessageType::hello:           sendMessage (encodeHeaderOnly (MessageType::helloReply)); break;
        case MessageType::showLibrary:     host.showLibraryRequested(); break;
        case MessageType::snapshotRequest: host.snapshotRequested (endpoint, message.query); break;
        case MessageType::trackOpen:       openTrack (message); break;
        case MessageType::trackRead:       readTrack (message); break;
        case MessageType::trackClose:      closeTrack (message.sessionId); break;

        case MessageType::helloReply:
        case MessageType::snapshot:
        case MessageType::libraryChanged:
        case MessageType::trackOpened:
        case MessageType::trackData:
        case MessageType::error:
            sendMessage (encodeError (message.requestId, unexpectedMessageText));
            break;
    }
}

void SolvaranLibraryAgentConnection::openTrack (const Message& message)
{
    const char* failure = nullptr;
    std::uint64_t sessionId = 0;
    juce::int64 length = 0;

    {
        std::lock_guard<std::mutex> lock (mutex);
        const auto served = servedTracks.find (message.trackId);

        if (served == servedTracks.end())
        {
            failure = trackNotAvailableText;
        }
        else
        {
            auto stream = std::make_unique<juce::FileInputStream> (served->second);

            if (! stream->openedOk())
            {
                failure = trackNotOpenedText;
            }
            else
            {
                sessionId = ++nextSessionId;
                length = stream->getTotalLength();
                sessions[sessionId] = std::move (stream);
            }
        }
    }

    sendMessage (failure != nullptr ? encodeError (message.requestId, failure)
                                    : encodeTrackOpened (message.requestId, sessionId, length));
}

void SolvaranLibraryAgentConnection::readTrack (const Message& message)
{
    const char* failure = nullptr;
    juce::MemoryBlock data;

    {
        std::lock_guard<std::mutex> lock (mutex);
        const auto session = sessions.find (message.sessionId);

        if (session == sessions.end())
        {
            failure = sessionEndedText;
        }
        else
        {
            auto& stream = *session->second;

            if (message.position > stream.getTotalLength() || ! stream.setPosition (message.position))
            {
                failure = invalidPositionText;
            }
            else
            {
                data.setSize (message.readSize);
                const auto read = stream.read (data.getData(), (int) message.readSize);

                if (read < 0 || stream.getStatus().failed())
                    failure = readFailedText;
                else
                    data.setSize ((size_t) read);
            }
        }
    }

    sendMessage (failure != nullptr ? encodeError (message.requestId, failure)
                                    : encodeTrackData (message.requestId, message.sessionId, message.position, data));
}

void SolvaranLibraryAgentConnection::closeTrack (std::uint64_t sessionId)
{
    std::lock_guard<std::mutex> lock (mutex);
    sessions.erase (sessionId);
}
