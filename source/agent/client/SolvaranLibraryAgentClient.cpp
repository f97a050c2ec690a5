#include "agent/client/SolvaranLibraryAgentClient.h"

#include "agent/client/SolvaranAgentLaunchSchedule.h"
#include "agent/client/SolvaranApplicationLauncher.h"
#include "agent/stream/SolvaranAgentTrackInputStream.h"
#include "model/records/SolvaranBackgroundRelease.h"

#include <chrono>
#include <cmath>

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
const char* const Client::notAnsweringText = "ZOV Solvaran DJ does not answer on its Library port";
const char* const Client::closedUnansweredText = "The program on the ZOV Solvaran DJ Library port closed the link without answering";
const char* const Client::unexpectedMessageText = "The running ZOV Solvaran DJ application returned an unexpected message";
const char* const Client::notConnectedText = "ZOV Solvaran DJ is not connected";
const char* const Client::trackRequestFailedText = "Could not request track data from ZOV Solvaran DJ";
const char* const Client::noResponseText = "ZOV Solvaran DJ did not respond to the track request";
const char* const Client::invalidResponseText = "ZOV Solvaran DJ returned an invalid track response";
const char* const Client::unexpectedResponseText = "ZOV Solvaran DJ returned an unexpected track response";
const char* const Client::stoppingText = "The Solvaran DJ Library agent client is stopping";
const char* const Client::interruptedText = "The Solvaran DJ track request was stopped";
const char* const Client::snapshotTimeoutText = "ZOV Solvaran DJ did not send its Library in time";
const char* const Client::environmentVariable = "ZOV_SOLVARAN_DJ_APP_PATH";

namespace
{
    constexpr int connectTimeoutMs = 250;
    constexpr int trackStreamBufferBytes = (int) maxTrackChunkBytes;

    // The pause after a session that ended without a snapshot: doubling from the first to the
    // longest, so a peer that drops every connection is not redialled at once, again and again.
    constexpr int firstReconnectPauseMs = 250;
    constexpr int longestReconnectPauseMs = 4000;

    // A send that the agent does not take (it stopped reading) fails after this long instead of
    // holding the sending thread, which destruction waits for.
    constexpr int clientSendTimeoutMs = 5000;

    // Far enough ahead to stand for "no deadline" without overflowing the clock.
    constexpr auto untilEnded = std::chrono::hours (24);
}

Client::SolvaranLibraryAgentClient (Options o)
    : juce::Thread ("Solvaran DJ library agent client"), options (std::move (o))
{
    setSendTimeout (clientSendTimeoutMs);
    setFrameTimeout (options.answerTimeoutMs);
    setPeerAcceptWait (options.peerAcceptWaitMs);
    setIncomingCap (options.maxMessageBytes);
    setLargeMessageCap (options.maxSnapshotBytes);

    SolvaranAgentSnapshotDecoder::Handlers handlers;
    handlers.stillWanted = [this] (const SolvaranAgentSnapshotDecoder::Ticket& ticket)
    {
        // One whose request was superseded while it waited is not worth seconds of decoding. (A
        // body too short to name its request is decoded: the decoder says what is wrong with it.)
        auto s = state.lock();
        return ticket.requestId == 0
            || (! s->stopping && s->hasPendingQuery && s->pendingQuery.requestId == ticket.requestId
                && s->snapshotEpoch == ticket.epoch);
    };
    handlers.finished = [this] (const SolvaranAgentSnapshotDecoder::Ticket& ticket, bool decoded, Message&& message,
                                const juce::String& error)
    {
        snapshotDecoded (ticket, decoded, std::move (message), error);
    };

    if (options.beforeSnapshotDecoding)
        handlers.beforeDecoding = [hook = options.beforeSnapshotDecoding] (const std::atomic<bool>&) { hook(); };

    snapshotDecoder = std::make_unique<SolvaranAgentSnapshotDecoder> (std::move (handlers));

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

    // Every wait of the thread ends on the exit request (a connect that waits for the
    // application to take it too) and its sends are bounded, so it is waited for whole: a thread
    // given up on would be killed, and with it the host.
    stopThread (-1);
    disconnect (false);

    // Nothing is posted once the reading thread has ended; a snapshot still decoding is stopped
    // and dropped.
    snapshotDecoder.reset();
    dropStoredSnapshot (*state.lock());
}

void Client::dropStoredSnapshot (SharedState& s)
{
    // A whole library's records: freeing them would hold the thread that drops them for as long
    // as seconds, and that is often the host's message thread (a new request, the instance's removal).
    SolvaranBackgroundRelease::release (std::exchange (s.storedSnapshot, std::nullopt));
}

void Client::TrackInterrupt::raise()
{
    {
        // Under the lock, so a waiter between its check and its wait cannot miss it.
        auto s = client.state.lock();
        raised = true;
    }

    client.state.notifyAll();
}

void Client::TrackInterrupt::recordFailure (const juce::String& reason)
{
    const std::lock_guard<std::mutex> lock (failureLock);

    if (failure.isEmpty())
        failure = reason;
}

juce::String Client::TrackInterrupt::getFailure() const
{
    const std::lock_guard<std::mutex> lock (failureLock);
    return failure;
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

void Client::setStatus (Status status, const juce::String& text, const std::function<bool (SharedState&)>& onlyIf)
{
    bool wakeTrackWaiter = false;

    {
        auto s = state.lock();
        auto& v = s->visible;

        if (onlyIf && ! onlyIf (*s))
            return;

        if (status == Status::connected)
        {
            s->failureHeld = false;

            if (v.status == status && v.statusText == text)
                return;
        }
        else
        {
            // A snapshot still being decoded arrived before this change, which drops it.
            ++s->snapshotEpoch;

            if (! s->storedSnapshot.has_value() && ! v.snapshotReady && ! v.loading && v.status == status && v.statusText == text)
                return;

            dropStoredSnapshot (*s);
            v.snapshotReady = false;
            v.loading = false;

            if (s->trackRequest.requestId != 0)
            {
                s->trackRequest.error = text;
                wakeTrackWaiter = true;
            }
        }

        // Any change but the time-out's own (the one made under a condition) ends its hold on the link.
        if (! onlyIf)
            s->snapshotTimedOut = false;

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
        dropStoredSnapshot (*s);
        s->visible.snapshotReady = false;
        s->visible.loading = true;

        // A link that keeps failing goes on saying why until the library comes.
        if (! s->failureHeld)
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
    dropStoredSnapshot (*s);
    s->visible.snapshotReady = false;
    return snapshot;
}

bool Client::canRequestSnapshot() const
{
    // A time-out leaves the link up: a newer request (a library change, another key context, a
    // retry) still goes out, and its snapshot brings the status back.
    auto s = state.lock();
    return s->visible.status == Status::connected || s->snapshotTimedOut || s->failureHeld;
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
    {
        s->lastSentRequestId = query.requestId;
        s->snapshotRequestSentAt = juce::Time::getMillisecondCounterHiRes();
        s->snapshotOutstanding = true;
    }

    return true;
}

void Client::checkSnapshotSilence()
{
    // The agent makes a snapshot on its own thread and answers hello on the connection's, so a
    // working application answers the keep-alive however long its listing takes.
    const auto keepAliveAfterMs = juce::jmax (1, options.snapshotSilenceMs / 4);
    // A message still arriving (the snapshot itself, a large one) is the agent answering.
    const auto silentSince = [this] (const SharedState& s)
    {
        return juce::jmax (s.lastHeardAt, s.snapshotRequestSentAt, getLastReceiveTime());
    };
    bool sendKeepAlive = false;

    {
        auto s = state.lock();
        const auto now = juce::Time::getMillisecondCounterHiRes();

        if (s->snapshotOutstanding && now - silentSince (*s) >= keepAliveAfterMs && now - s->keepAliveSentAt >= keepAliveAfterMs)
        {
            s->keepAliveSentAt = now;
            sendKeepAlive = true;
        }
    }

    if (sendKeepAlive)
        sendMessage (encodeHeaderOnly (MessageType::hello));

    // Decided under the lock that makes the change, so a message arriving at the last moment is
    // never overruled by a time-out that no longer applies.
    setStatus (Status::error, snapshotTimeoutText, [this, silentSince] (SharedState& s)
    {
        if (s.snapshotTimedOut || s.visible.status != Status::connected || ! s.snapshotOutstanding
             || juce::Time::getMillisecondCounterHiRes() - silentSince (s) < options.snapshotSilenceMs)
            return false;

        s.snapshotTimedOut = true;
        return true;
    });
}

void Client::linkAnswered()
{
    auto s = state.lock();
    s->lastHeardAt = juce::Time::getMillisecondCounterHiRes();

    if (! std::exchange (s->snapshotTimedOut, false))
        return;

    // The application answers again (it was stopped, or hung for a while): the request it still
    // owes is loading again, and track requests may go out.
    auto& v = s->visible;
    v.status = Status::connected;
    v.loading = s->snapshotOutstanding;
    v.statusText = s->snapshotOutstanding ? loadingText : connectedText;
    ++v.changeCount;
}

double Client::getLastHeardTime() const
{
    return juce::jmax (state.lock()->lastHeardAt, getLastReceiveTime());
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
    if (options.portProblem.isNotEmpty())
        return false;

    if (getState().status == Status::connected && sendMessage (encodeHeaderOnly (MessageType::showLibrary)))
        return true;

    const auto application = findApplication();
    return application.existsAsFile() && launchDetachedProcess (application, "--show-library");
}

void Client::run()
{
    const auto now = [] { return juce::Time::getMillisecondCounterHiRes(); };
    SolvaranAgentLaunchSchedule schedule (now(), options.launchDelayMs, options.relaunchIntervalMs);
    bool sessionOpen = false;

    while (! threadShouldExit())
    {
        if (options.portProblem.isNotEmpty())
        {
            // No port to talk to: no connection, no launch, only the reason once one is wanted.
            if (hasLibraryRequest())
                setStatus (Status::unavailable, options.portProblem);

            wait (options.retryWaitMs);
            continue;
        }

        if (isConnected())
        {
            sessionOpen = true;
            schedule.connected (now());

            if (canRequestSnapshot())
                sendPendingSnapshotRequest();

            checkSnapshotSilence();
            wait (options.connectedWaitMs);
            continue;
        }

        if (std::exchange (sessionOpen, false))
        {
            pauseAfterFailedSession();
            continue;
        }

        const auto result = connectToSocket (listenAddress, options.port, connectTimeoutMs,
                                             [this] { return threadShouldExit(); });

        if (result == ConnectResult::stopped)
            break;

        if (result == ConnectResult::connected)
        {
            sessionOpen = true;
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
            else if (result == ConnectResult::notAnswering)
            {
                // Something holds the port (this user's stopped application, say): starting
                // another copy would not help.
                setStatus (Status::unavailable, notAnsweringText);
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

void Client::pauseAfterFailedSession()
{
    int failed = 0;

    {
        // A session that delivered a snapshot has set the count back to 0.
        auto s = state.lock();
        failed = s->failedSessions;
        s->failedSessions = juce::jmin (failed + 1, 16);
    }

    const auto pause = juce::jmin ((double) longestReconnectPauseMs, firstReconnectPauseMs * std::pow (2.0, failed));
    const auto end = juce::Time::getMillisecondCounterHiRes() + pause;

    // Wake-ups for other reasons (a library request) do not cut the pause short; the exit request does.
    while (! threadShouldExit())
    {
        const auto left = end - juce::Time::getMillisecondCounterHiRes();

        if (left <= 0.0)
            break;

        wait ((int) std::ceil (left));
    }
}

//==============================================================================
void Client::connectionMade()
{
    {
        auto s = state.lock();
        s->lastSentRequestId = 0;
        s->snapshotOutstanding = false;
        s->snapshotTimedOut = false;
        s->helloAnswered = false;
        s->sessionDelivered = false;
        s->failureHeld = false;
        s->lastHeardAt = juce::Time::getMillisecondCounterHiRes();
        s->keepAliveSentAt = 0.0;
    }

    if (! sendMessage (encodeHeaderOnly (MessageType::hello)))
        setStatus (Status::unavailable, negotiationFailedText);
}

void Client::connectionLost()
{
    bool wasAnswered = false;
    bool owedLibrary = false;

    {
        auto s = state.lock();
        s->lastSentRequestId = 0;
        s->snapshotOutstanding = false;
        ++s->snapshotEpoch;   // a snapshot of this connection still being decoded is dropped
        wasAnswered = std::exchange (s->helloAnswered, false);
        owedLibrary = s->hasPendingQuery && ! s->sessionDelivered;
    }

    // Waiting to reconnect is right only for a link that was up; one that never came up, or went
    // silent or garbled, keeps saying why while the client tries again.
    if (! threadShouldExit())
    {
        switch (getEndReason())
        {
            case EndReason::timedOut:
                setStatus (Status::unavailable, notAnsweringText);
                break;

            case EndReason::malformed:
            case EndReason::refused:
                setStatus (Status::error, dataErrorText);
                break;

            case EndReason::closed:
                if (wasAnswered)
                    setStatus (Status::waiting, waitingText);
                else
                    setStatus (Status::unavailable, closedUnansweredText);
                break;
        }
    }

    {
        // A session that failed while it owed the library: the next one keeps saying why until
        // it delivers. An ordinary end (the application quit) shows the link coming back.
        auto s = state.lock();
        const auto failed = s->visible.status == Status::unavailable || s->visible.status == Status::error;
        s->lastSessionFailed = owedLibrary && failed;
        s->failureHeld = false;
    }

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

    linkAnswered();

    switch (message.type)
    {
        case MessageType::helloReply:
        {
            bool holdFailure = false;

            {
                auto s = state.lock();
                s->helloAnswered = true;

                // After a failed session the link is used but still shown failing until it
                // delivers the library.
                if (s->lastSessionFailed && s->hasPendingQuery && ! s->sessionDelivered && s->visible.status != Status::connected)
                    holdFailure = s->failureHeld = true;
            }

            // A reply brings the link up, or back from an error; on a link that is up it answers
            // a keep-alive and changes nothing (the library may be loading).
            if (! holdFailure)
                setStatus (Status::connected, connectedText, [] (SharedState& s) { return s.visible.status != Status::connected; });

            notify();
            break;
        }

        case MessageType::snapshot:
        {
            // Snapshots are decoded by the decoder (messageArrived); one that reaches this point
            // is kept as it would be there.
            const auto epoch = state.lock()->snapshotEpoch;
            storeSnapshot (std::move (message.snapshot), epoch);
            break;
        }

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

void Client::messageArrived (juce::MemoryBlock&& body)
{
    if (headerMessageType (body.getData(), body.getSize()) != MessageType::snapshot)
    {
        messageReceived (body);
        return;
    }

    // The whole snapshot has arrived: the application answered. Its decoding is the client's
    // own work, done elsewhere while this thread reads on.
    linkAnswered();
    SolvaranAgentSnapshotDecoder::Ticket ticket;
    ticket.epoch = state.lock()->snapshotEpoch;
    snapshotDecoder->post (std::move (body), ticket);
}

std::shared_ptr<SolvaranAgentArrivingMessage> Client::messageBeginning (MessageType type, std::uint32_t length)
{
    // A library is decoded as it arrives: its bytes are given back as they are read, and the
    // connection takes them no more than a lead ahead of the decoding, so the message and the
    // library made from it are not held whole side by side, and the decoding ends about when the
    // last byte is in.
    if (type != MessageType::snapshot)
        return {};

    auto arriving = std::make_shared<SolvaranAgentArrivingMessage> (length);

    if (! arriving->hasRoom())
        return {};

    // A change made while it arrives drops it: it was made before that change.
    SolvaranAgentSnapshotDecoder::Ticket ticket;
    ticket.epoch = state.lock()->snapshotEpoch;
    snapshotDecoder->post (arriving, ticket);
    return arriving;
}

void Client::arrivingMessageComplete()
{
    // The whole snapshot has arrived: the application answered.
    linkAnswered();
}

void Client::snapshotDecoded (const SolvaranAgentSnapshotDecoder::Ticket& ticket, bool decoded, Message&& message,
                              const juce::String& error)
{
    if (! decoded)
    {
        // Undecodable, as it would have been on arrival: unless the link has moved on since, or
        // the client is going (its destruction stops the decoding).
        setStatus (Status::error, error, [&ticket] (SharedState& s) { return ! s.stopping && s.snapshotEpoch == ticket.epoch; });
        return;
    }

    storeSnapshot (std::move (message.snapshot), ticket.epoch);
}

bool Client::acceptsLargeMessage (MessageType type)
{
    // Only the agent that answered hello sends a library, and only to a client that wants one:
    // anything else as large is no message of the link. (Whether it answers the pending request
    // is known once it is read; the request may be answered before its sender has noted it sent.)
    if (type != MessageType::snapshot)
        return false;

    auto s = state.lock();
    return s->helloAnswered && s->hasPendingQuery;
}

void Client::storeSnapshot (Snapshot snapshot, std::uint64_t epoch)
{
    auto s = state.lock();

    // A whole library's records, freed elsewhere: this is the decoder's thread, which the
    // client's destruction waits for.
    if (! s->hasPendingQuery || snapshot.requestId != s->pendingQuery.requestId || s->snapshotEpoch != epoch)
    {
        SolvaranBackgroundRelease::release (std::move (snapshot));
        return;
    }

    auto& v = s->visible;
    s->snapshotOutstanding = false;
    s->failedSessions = 0;
    s->sessionDelivered = true;
    s->lastSessionFailed = false;

    if (std::exchange (s->failureHeld, false))
        v.status = Status::connected;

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
    s->snapshotOutstanding = false;
    dropStoredSnapshot (*s);
    ++s->snapshotEpoch;
    v.snapshotReady = false;
    v.loading = false;
    v.statusText = text;
    ++v.changeCount;

    // The application answers the request with its reason: the link works, and says so.
    if (std::exchange (s->failureHeld, false))
    {
        s->lastSessionFailed = false;
        v.status = Status::connected;
    }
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
            dropStoredSnapshot (*s);
            v.snapshotReady = false;
            v.loading = true;

            if (! s->failureHeld)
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
                                   Message& response, juce::String& error, const TrackInterrupt* interrupt)
{
    const auto interrupted = [interrupt] { return interrupt != nullptr && interrupt->isRaised(); };
    std::uint64_t requestId = 0;

    {
        // One exchange at a time: the turn is waited for as long as the one before takes, but
        // never past a stop or an interrupt.
        auto s = state.lock();

        while (s->trackExchangeBusy && ! s->stopping && ! interrupted())
            s.waitUntil (std::chrono::steady_clock::now() + untilEnded,
                         [&] { return ! s->trackExchangeBusy || s->stopping || interrupted(); });

        if (interrupted())
        {
            error = interruptedText;
            return false;
        }

        if (s->stopping || s->visible.status != Status::connected)
        {
            error = notConnectedText;
            return false;
        }

        s->trackExchangeBusy = true;
        requestId = ++s->nextRequestId;
        s->trackRequest = { requestId, expectedType, std::nullopt, {} };
    }

    TrackRequest request;
    bool answered = false;

    if (sendMessage (makeBody (requestId)))
    {
        // The answer is owed within the time-out of silence: while the agent sends anything (a
        // snapshot it began before this request takes seconds to write, and the answer waits
        // behind it) the wait goes on.
        const auto sentAt = juce::Time::getMillisecondCounterHiRes();
        auto s = state.lock();
        const auto ended = [&]
        {
            return s->stopping || interrupted() || s->trackRequest.response.has_value() || s->trackRequest.error.isNotEmpty();
        };

        for (;;)
        {
            if (ended())
            {
                answered = true;
                break;
            }

            const auto silentSince = juce::jmax (sentAt, s->lastHeardAt, getLastReceiveTime());
            const auto left = silentSince + options.trackResponseTimeoutMs - juce::Time::getMillisecondCounterHiRes();

            if (left <= 0.0)
                break;

            s.waitUntil (std::chrono::steady_clock::now() + std::chrono::milliseconds ((juce::int64) std::ceil (left)), ended);
        }

        request = std::move (s->trackRequest);
        s->trackRequest = {};
        s->trackExchangeBusy = false;
    }
    else
    {
        auto s = state.lock();
        s->trackRequest = {};
        s->trackExchangeBusy = false;
        request.error = trackRequestFailedText;
    }

    state.notifyAll();   // the next exchange's turn

    if (request.error.isNotEmpty())
        error = request.error;
    else if (request.response.has_value())
    {
        response = std::move (*request.response);
        error.clear();
        return true;
    }
    else if (interrupted())
        error = interruptedText;
    else if (! answered)
        error = noResponseText;
    else
        error = invalidResponseText;

    return false;
}

std::unique_ptr<juce::InputStream> Client::openTrackStream (const juce::String& trackId, juce::String& error,
                                                            std::shared_ptr<TrackInterrupt> interrupt)
{
    Message response;

    if (! exchangeTrackRequest (MessageType::trackOpened, [&] (std::uint64_t id) { return encodeTrackOpen (id, trackId); },
                                response, error, interrupt.get()))
        return {};

    auto* stream = new TrackInputStream (*this, response.sessionId, response.length, std::move (interrupt));
    return std::make_unique<juce::BufferedInputStream> (stream, trackStreamBufferBytes, true);
}

juce::Result Client::readTrackData (std::uint64_t sessionId, juce::int64 position, std::uint32_t size, juce::MemoryBlock& data,
                                   const TrackInterrupt* interrupt)
{
    Message response;
    juce::String error;

    if (! exchangeTrackRequest (MessageType::trackData,
                                [&] (std::uint64_t id) { return encodeTrackRead (id, sessionId, position, size); },
                                response, error, interrupt))
        return juce::Result::fail (error);

    if (response.sessionId != sessionId || response.position != position || response.data.getSize() > size)
        return juce::Result::fail (invalidResponseText);

    data = std::move (response.data);
    return juce::Result::ok();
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
