#include "agent/client/SolvaranLibraryAgentClient.h"

#include "agent/client/SolvaranAgentLaunchSchedule.h"
#include "agent/client/SolvaranApplicationLauncher.h"
#include "agent/stream/SolvaranAgentTrackInputStream.h"

#include <chrono>

using namespace SolvaranLibraryAgentProtocol;
using Client = SolvaranLibraryAgentClient;

const char* const Client::loadingText = "Loading Library from ZOV Solvaran DJ...";
const char* const Client::refreshingText = "Refreshing Library from ZOV Solvaran DJ...";
const char* const Client::connectedText = "Connected to ZOV Solvaran DJ";
const char* const Client::waitingText = "Waiting for ZOV Solvaran DJ to reconnect...";
const char* const Client::startingText = "Starting ZOV Solvaran DJ...";
const char* const Client::notRunningText = "ZOV Solvaran DJ is not running";
const char* const Client::openToConnectText = "Open ZOV Solvaran DJ to connect its Library";
const char* const Client::openToReconnectText = "Open ZOV Solvaran DJ to reconnect its Library";
const char* const Client::requestFailedText = "Could not request the Solvaran DJ Library";
const char* const Client::negotiationFailedText = "Could not negotiate with ZOV Solvaran DJ";
const char* const Client::otherUserText = "Another user's program answers on the ZOV Solvaran DJ Library port";
const char* const Client::unexpectedMessageText = "The running ZOV Solvaran DJ application returned an unexpected message";
const char* const Client::notConnectedText = "ZOV Solvaran DJ is not connected";
const char* const Client::trackRequestFailedText = "Could not request track data from ZOV Solvaran DJ";
const char* const Client::noResponseText = "ZOV Solvaran DJ did not respond to the track request";
const char* const Client::invalidResponseText = "ZOV Solvaran DJ returned an invalid track response";
const char* const Client::unexpectedResponseText = "ZOV Solvaran DJ returned an unexpected track response";
const char* const Client::stoppingText = "The Solvaran DJ Library agent client is stopping";
const char* const Client::environmentVariable = "ZOV_SOLVARAN_DJ_APP_PATH";

namespace
{
    constexpr int connectTimeoutMs = 250;
    constexpr int trackStreamBufferBytes = (int) maxTrackChunkBytes;
    constexpr int threadStopTimeoutMs = 2000;
}

Client::SolvaranLibraryAgentClient (Options o)
    : juce::Thread ("Solvaran DJ library agent client"), options (std::move (o))
{
    startThread();
}

Client::~SolvaranLibraryAgentClient()
{
    {
        auto s = state.lock();
        s->stopping = true;

        if (s->trackRequest.requestId != 0)
            s->trackRequest.error = stoppingText;
    }

    state.notifyAll();
    signalThreadShouldExit();
    notify();
    stopThread (threadStopTimeoutMs);
    disconnect (false);
}

//==============================================================================
Client::State Client::getState() const
{
    return state.lock()->visible;
}

bool Client::hasLibraryRequest() const
{
    return state.lock()->hasPendingQuery;
}

void Client::setStatus (Status status, const juce::String& text)
{
    bool wakeTrackWaiter = false;

    {
        auto s = state.lock();
        auto& v = s->visible;

        if (status == Status::connected)
        {
            if (v.status == status && v.statusText == text)
                return;
        }
        else
        {
            if (! s->storedSnapshot.has_value() && ! v.snapshotReady && ! v.loading && v.status == status && v.statusText == text)
                return;

            s->storedSnapshot.reset();
            v.snapshotReady = false;
            v.loading = false;

            if (s->trackRequest.requestId != 0)
            {
                s->trackRequest.error = text;
                wakeTrackWaiter = true;
            }
        }

        v.status = status;
        v.statusText = text;
        ++v.changeCount;
    }

    if (wakeTrackWaiter)
        state.notifyAll();
}

bool Client::requestLibrary (KeyModel keyModel, const KeyProfile& keyProfile, bool force)
{
    const auto profile = normalizeKeyProfile (keyProfile);

    {
        auto s = state.lock();

        if (! force && s->hasPendingQuery && s->pendingQuery.keyModel == keyModel
             && keyProfilesEqual (s->pendingQuery.keyProfile, profile))
            return false;

        s->pendingQuery = { ++s->nextRequestId, keyModel, profile };
        s->hasPendingQuery = true;
        s->storedSnapshot.reset();
        s->visible.snapshotReady = false;
        s->visible.loading = true;
        s->visible.statusText = loadingText;
        ++s->visible.changeCount;
    }

    notify();
    return true;
}

std::optional<Snapshot> Client::takeSnapshot()
{
    auto s = state.lock();

    if (! s->visible.snapshotReady || s->visible.loading || ! s->storedSnapshot.has_value())
        return std::nullopt;

    auto snapshot = std::move (s->storedSnapshot);
    s->storedSnapshot.reset();
    s->visible.snapshotReady = false;
    return snapshot;
}

bool Client::sendPendingSnapshotRequest()
{
    Query query;

    {
        auto s = state.lock();

        if (! s->hasPendingQuery || s->pendingQuery.requestId == s->lastSentRequestId)
            return true;

        query = s->pendingQuery;
    }

    if (! sendMessage (encodeSnapshotRequest (query)))
    {
        setStatus (Status::unavailable, requestFailedText);
        return false;
    }

    auto s = state.lock();

    if (s->hasPendingQuery && s->pendingQuery.requestId == query.requestId)
        s->lastSentRequestId = query.requestId;

    return true;
}

//==============================================================================
juce::File Client::findApplication() const
{
    if (options.applicationFile.getFullPathName().isNotEmpty())
        return options.applicationFile;

    const auto fromEnvironment = juce::SystemStats::getEnvironmentVariable (environmentVariable, {}).trim();

    if (fromEnvironment.isNotEmpty() && juce::File::isAbsolutePath (fromEnvironment))
        return juce::File (fromEnvironment);

    return {};
}

bool Client::launchApplication()
{
    const auto application = findApplication();
    return application.existsAsFile() && launchDetachedProcess (application, "--library-agent");
}

bool Client::showLibrary()
{
    if (getState().status == Status::connected && sendMessage (encodeHeaderOnly (MessageType::showLibrary)))
        return true;

    const auto application = findApplication();
    return application.existsAsFile() && launchDetachedProcess (application, "--show-library");
}

void Client::run()
{
    const auto now = [] { return juce::Time::getMillisecondCounterHiRes(); };
    SolvaranAgentLaunchSchedule schedule (now(), options.launchDelayMs, options.relaunchIntervalMs);

    while (! threadShouldExit())
    {
        if (isConnected())
        {
            schedule.connected (now());

            if (getState().status == Status::connected)
                sendPendingSnapshotRequest();

            wait (options.connectedWaitMs);
            continue;
        }

        const auto result = connectToSocket (listenAddress, options.port, connectTimeoutMs);

        if (result == ConnectResult::connected)
        {
            schedule.connected (now());
            wait (options.connectedWaitMs);
            continue;
        }

        if (hasLibraryRequest())
        {
            if (result == ConnectResult::otherUser)
            {
                setStatus (Status::unavailable, otherUserText);
            }
            else if (! options.launchAllowed)
            {
                setStatus (Status::unavailable, notRunningText);
            }
            else
            {
                switch (schedule.attemptFailed (now()))
                {
                    case SolvaranAgentLaunchSchedule::Step::launch:
                        if (launchApplication())
                            setStatus (Status::starting, startingText);
                        else
                            setStatus (Status::unavailable, openToConnectText);
                        break;

                    case SolvaranAgentLaunchSchedule::Step::giveUp:
                        setStatus (Status::unavailable, openToReconnectText);
                        break;

                    case SolvaranAgentLaunchSchedule::Step::wait:
                        break;
                }
            }
        }

        wait (options.retryWaitMs);
    }
}

//==============================================================================
void Client::connectionMade()
{
    state.lock()->lastSentRequestId = 0;

    if (! sendMessage (encodeHeaderOnly (MessageType::hello)))
        setStatus (Status::unavailable, negotiationFailedText);
}

void Client::connectionLost()
{
    state.lock()->lastSentRequestId = 0;

    if (! threadShouldExit())
        setStatus (Status::waiting, waitingText);

    notify();
}

void Client::messageReceived (const juce::MemoryBlock& body)
{
    Message message;
    juce::String error;

    if (! decode (body, message, error))
    {
        setStatus (Status::error, error);
        return;
    }

    switch (message.type)
    {
        case MessageType::helloReply:
            setStatus (Status::connected, connectedText);
            notify();
            break;

        case MessageType::snapshot:
            storeSnapshot (std::move (message.snapshot));
            break;

        case MessageType::libraryChanged:
            libraryChanged (message.revision);
            break;

        case MessageType::trackOpened:
        case MessageType::trackData:
            if (! deliverTrackResponse (message) && message.type == MessageType::trackOpened)
                closeTrackSession (message.sessionId);   // nobody waits for this session any more
            break;

        case MessageType::error:
            if (message.requestId == 0)
                setStatus (Status::error, message.text);
            else if (! deliverTrackResponse (message))
                libraryRequestFailed (message.requestId, message.text);
            break;

        case MessageType::hello:
        case MessageType::showLibrary:
        case MessageType::snapshotRequest:
        case MessageType::trackOpen:
        case MessageType::trackRead:
        case MessageType::trackClose:
            setStatus (Status::error, unexpectedMessageText);
            break;
    }
}

void Client::storeSnapshot (Snapshot snapshot)
{
    auto s = state.lock();

    if (! s->hasPendingQuery || snapshot.requestId != s->pendingQuery.requestId)
        return;

    auto& v = s->visible;
    v.snapshotQuery = { snapshot.requestId, snapshot.keyModel, snapshot.keyProfile };
    v.revision = snapshot.revision;
    v.snapshotReady = true;
    v.loading = false;
    v.statusText = connectedText;
    ++v.changeCount;
    s->storedSnapshot = std::move (snapshot);
}

void Client::libraryRequestFailed (std::uint64_t requestId, const juce::String& text)
{
    auto s = state.lock();

    // The agent could not answer the library request (its snapshot was too large to send): the
    // window stops waiting and shows why. The request stays wanted, so a change of the library
    // asks again.
    if (! s->hasPendingQuery || requestId != s->pendingQuery.requestId)
        return;

    auto& v = s->visible;
    s->storedSnapshot.reset();
    v.snapshotReady = false;
    v.loading = false;
    v.statusText = text;
    ++v.changeCount;
}

void Client::libraryChanged (std::uint64_t revision)
{
    bool wake = false;

    {
        auto s = state.lock();
        auto& v = s->visible;

        if (s->hasPendingQuery)
        {
            s->pendingQuery.requestId = ++s->nextRequestId;
            s->storedSnapshot.reset();
            v.snapshotReady = false;
            v.loading = true;
            v.statusText = refreshingText;
            wake = true;
        }

        v.revision = juce::jmax (v.revision, revision);
        ++v.changeCount;
    }

    if (wake)
        notify();
}

//==============================================================================
bool Client::deliverTrackResponse (const Message& message)
{
    {
        auto s = state.lock();
        auto& request = s->trackRequest;

        if (request.requestId == 0 || message.requestId != request.requestId)
            return false;

        if (message.type == MessageType::error)
            request.error = message.text;
        else if (message.type != request.expectedType)
            request.error = unexpectedResponseText;
        else
            request.response = message;
    }

    state.notifyAll();
    return true;
}

bool Client::exchangeTrackRequest (MessageType expectedType, const std::function<juce::MemoryBlock (std::uint64_t)>& makeBody,
                                   Message& response, juce::String& error)
{
    std::lock_guard<std::mutex> exchange (trackRequestMutex);
    std::uint64_t requestId = 0;

    {
        auto s = state.lock();

        if (s->stopping || s->visible.status != Status::connected)
        {
            error = notConnectedText;
            return false;
        }

        requestId = ++s->nextRequestId;
        s->trackRequest = { requestId, expectedType, std::nullopt, {} };
    }

    if (! sendMessage (makeBody (requestId)))
    {
        state.lock()->trackRequest = {};
        error = trackRequestFailedText;
        return false;
    }

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (options.trackResponseTimeoutMs);
    auto s = state.lock();
    const auto answered = s.waitUntil (deadline, [&s]
    {
        return s->stopping || s->trackRequest.response.has_value() || s->trackRequest.error.isNotEmpty();
    });

    auto request = std::move (s->trackRequest);
    s->trackRequest = {};

    if (! answered && request.error.isEmpty())
        error = noResponseText;
    else if (request.error.isNotEmpty())
        error = request.error;
    else if (request.response.has_value())
    {
        response = std::move (*request.response);
        error.clear();
        return true;
    }
    else
        error = invalidResponseText;

    return false;
}

std::unique_ptr<juce::InputStream> Client::openTrackStream (const juce::String& trackId, juce::String& error)
{
    Message response;

    if (! exchangeTrackRequest (MessageType::trackOpened, [&] (std::uint64_t id) { return encodeTrackOpen (id, trackId); },
                                response, error))
        return {};

    auto* stream = new TrackInputStream (*this, response.sessionId, response.length);
    return std::make_unique<juce::BufferedInputStream> (stream, trackStreamBufferBytes, true);
}

bool Client::readTrackData (std::uint64_t sessionId, juce::int64 position, std::uint32_t size, juce::MemoryBlock& data)
{
    Message response;
    juce::String error;

    if (! exchangeTrackRequest (MessageType::trackData,
                                [&] (std::uint64_t id) { return encodeTrackRead (id, sessionId, position, size); },
                                response, error))
        return false;

    if (response.sessionId != sessionId || response.position != position || response.data.getSize() > size)
        return false;

    data = std::move (response.data);
    return true;
}

void Client::closeTrackSession (std::uint64_t sessionId)
{
    if (sessionId != 0 && isConnected())
        sendMessage (encodeTrackClose (sessionId));
}

//==============================================================================
std::optional<Snapshot> Client::waitForSnapshot (std::uint64_t minimumRevision)
{
    for (int attempt = 0; attempt < 200; ++attempt)
    {
        const auto current = getState();

        if (current.snapshotReady && ! current.loading && current.revision >= minimumRevision)
            if (auto snapshot = takeSnapshot())
                return snapshot;

        juce::Thread::sleep (20);
    }

    return std::nullopt;
}
