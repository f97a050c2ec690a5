/*
 * Handles the requests of one connected client and lends it files it can name only by track id.
 * messageReceived decodes each message and either answers it, hands it to the host or goes on to
 * openTrack, readTrack or closeTrack, which work on a map from session id to open file. A track
 * must be in servedTracks to be opened, but later reads need only the session. Each map entry
 * holds one slot of the PeerAccount shared between connections, so code that removes entries must
 * also give back their slots.
 */
#include "agent/server/SolvaranLibraryAgentConnection.h"

#include <random>

using namespace SolvaranLibraryAgentProtocol;

const char* const SolvaranLibraryAgentConnection::unexpectedMessageText = "Solvaran DJ Library agent received an unexpected message";
const char* const SolvaranLibraryAgentConnection::trackNotAvailableText = "The requested Solvaran DJ track is not available";
const char* const SolvaranLibraryAgentConnection::trackNotOpenedText = "The requested Solvaran DJ track could not be opened";
const char* const SolvaranLibraryAgentConnection::sessionEndedText = "The Solvaran DJ track session has ended";
const char* const SolvaranLibraryAgentConnection::invalidPositionText = "The Solvaran DJ track read position is invalid";
const char* const SolvaranLibraryAgentConnection::readFailedText = "The Solvaran DJ track could not be read";
const char* const SolvaranLibraryAgentConnection::tooManySessionsText = "Too many Solvaran DJ tracks are open at once";

namespace
{
    /** A random start for session ids: positive, and different between connections. */
    std::uint64_t randomSessionStart()
    {
        std::random_device device;
        // Two 32-bit draws fill the upper and lower halves. The shift then clears the top bit, so
        // the start is at most 2^63 - 1 and openTrack can count up through at least 2^63 ids
        // before the counter wraps.
        const auto value = ((std::uint64_t) device() << 32) ^ (std::uint64_t) device();
        return value >> 1;
    }
}

namespace
{
    constexpr juce::uint32 reportIntervalMs = 1000;
    constexpr const char* logPrefix = "Solvaran DJ library agent: ";
}

//==============================================================================
bool SolvaranLibraryAgentConnection::PeerAccount::tryOpenSession()
{
    std::lock_guard<std::mutex> lock (mutex);

    // Test and increment share one lock, or two connections could both take the last slot. With
    // maxSessions 256, a count of 255 lets one more in and 256 lets none.
    if (sessions >= limits.maxSessions)
        return false;

    ++sessions;
    return true;
}

void SolvaranLibraryAgentConnection::PeerAccount::sessionsClosed (int count)
{
    std::lock_guard<std::mutex> lock (mutex);
    sessions = juce::jmax (0, sessions - count);
}

int SolvaranLibraryAgentConnection::PeerAccount::getOpenSessions() const
{
    std::lock_guard<std::mutex> lock (mutex);
    return sessions;
}

bool SolvaranLibraryAgentConnection::PeerAccount::tryBuffer (std::uint32_t bytes)
{
    std::lock_guard<std::mutex> lock (mutex);

    // The sum is made in 64 bits, so it cannot wrap around below the bound. Reaching the bound
    // exactly is allowed: with 4 MiB, 64 messages of 64 KiB fit and one more byte is refused.
    if (buffered + bytes > limits.maxBufferedBytes)
        return false;

    buffered += bytes;
    return true;
}

void SolvaranLibraryAgentConnection::PeerAccount::unbuffer (std::uint32_t bytes)
{
    std::lock_guard<std::mutex> lock (mutex);
    // Clamped because the total is unsigned: going below zero would give a huge number and refuse
    // every later message.
    buffered -= juce::jmin (buffered, (std::uint64_t) bytes);
}

// Refusals of one bound at 0, 300, 900 and 1200 ms give a line at 0 and one at 1200 that adds
// "(and 2 more times since the last report)". Held-back refusals reach the log only when a later
// one is written.
void SolvaranLibraryAgentConnection::PeerAccount::reportBound (Bound bound, const juce::String& text)
{
    juce::String line;

    {
        std::lock_guard<std::mutex> lock (mutex);
        auto& r = reports[(size_t) bound];
        const auto now = juce::Time::getMillisecondCounter();

        // A flood of refusals must not become a flood of log lines.
        if (r.any && now - r.last < reportIntervalMs)
        {
            ++r.heldBack;
            return;
        }

        line = logPrefix + text;

        if (r.heldBack > 0)
            line << " (and " << r.heldBack << " more times since the last report)";

        r.any = true;
        r.last = now;
        r.heldBack = 0;
    }

    // Written after the lock is released, so slow logging does not hold up connections that need
    // the account.
    juce::Logger::writeToLog (line);
}

//==============================================================================
SolvaranLibraryAgentConnection::SolvaranLibraryAgentConnection (Host& h, Endpoint e, std::shared_ptr<PeerAccount> a)
    : host (h), endpoint (e), account (std::move (a)), nextSessionId (randomSessionStart())
{
    setIncomingCap (maxRequestBytes);
    // Read through the member, since the parameter was moved from and is null by now.
    setFrameTimeout (account->limits.frameTimeoutMs);
    setSendTimeout (account->limits.sendTimeoutMs);
}

SolvaranLibraryAgentConnection::~SolvaranLibraryAgentConnection()
{
    // Done here rather than left to the base destructor, from which connectionLost and the other
    // overrides can no longer be reached.
    disconnect (false);
    closeAllSessions();
}

// Counts what it removes under the same lock, so running it both from connectionLost and from the
// destructor gives back each slot only once.
void SolvaranLibraryAgentConnection::closeAllSessions()
{
    int closed = 0;

    {
        std::lock_guard<std::mutex> lock (mutex);
        servedTracks.clear();
        closed = (int) sessions.size();
        sessions.clear();
    }

    account->sessionsClosed (closed);
}

// A refusal adds nothing to the account, so only a successful reservation is to be matched by
// releaseIncoming.
bool SolvaranLibraryAgentConnection::reserveIncoming (std::uint32_t bytes)
{
    if (account->tryBuffer (bytes))
        return true;

    account->reportBound (PeerAccount::Bound::bufferedBytes, "a client connection was closed: this user's clients are already sending "
                          + juce::String ((juce::int64) account->limits.maxBufferedBytes) + " bytes of messages");
    return false;
}

void SolvaranLibraryAgentConnection::releaseIncoming (std::uint32_t bytes)
{
    account->unbuffer (bytes);
}

void SolvaranLibraryAgentConnection::boundReached (const juce::String& what)
{
    account->reportBound (PeerAccount::Bound::messages, "a client connection was closed: " + what);
}

void SolvaranLibraryAgentConnection::setServedTracks (ServedTracks tracks)
{
    // The list is replaced whole under the mutex, so openTrack sees either the old one or the new
    // one, never a mixture.
    std::lock_guard<std::mutex> lock (mutex);
    servedTracks = std::move (tracks);
}

void SolvaranLibraryAgentConnection::connectionMade()
{
    host.clientConnectionChanged();
}

void SolvaranLibraryAgentConnection::connectionLost()
{
    // Before the host is told, so that it already finds these sessions gone from the user's count.
    closeAllSessions();

    host.endpointClosed (endpoint);
    host.clientConnectionChanged();
}

void SolvaranLibraryAgentConnection::messageReceived (const juce::MemoryBlock& body)
{
    Message message;
    juce::String error;

    if (! decode (body, message, error))
    {
        // A body that fails to decode gives no request id to rely on, so the error carries 0.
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

        // Listed one by one instead of under a default, so a compiler can warn when a new message
        // type is not handled here.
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
            // The slot is taken before the file is opened, so the bound also limits file handles.
            // A null stream therefore means that no slot was free, and any failure after this
            // point must give the slot back.
            auto stream = account->tryOpenSession() ? std::make_unique<juce::FileInputStream> (served->second) : nullptr;

            if (stream == nullptr)
            {
                failure = tooManySessionsText;
            }
            else if (! stream->openedOk())
            {
                account->sessionsClosed (1);
                failure = trackNotOpenedText;
            }
            else
            {
                // Opening the same track again gives a second id with its own file, position and
                // slot.
                sessionId = ++nextSessionId;
                length = stream->getTotalLength();
                sessions[sessionId] = std::move (stream);
            }
        }
    }

    // Compares addresses, not text: it works because failure was set from this same constant.
    if (failure == tooManySessionsText)
        account->reportBound (PeerAccount::Bound::sessions, "a track was refused: this user's clients already hold "
                              + juce::String (account->limits.maxSessions) + " open tracks");

    sendMessage (failure != nullptr ? encodeError (message.requestId, failure)
                                    : encodeTrackOpened (message.requestId, sessionId, length));
}

// Each request carries its own position, so reads may come in any order or be repeated. A failed
// read leaves the session open and its slot taken until the client closes it or goes.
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

            // A position equal to the length is valid and yields an empty reply, which is how the
            // end of the file shows.
            if (message.position > stream.getTotalLength() || ! stream.setPosition (message.position))
            {
                failure = invalidPositionText;
            }
            else
            {
                data.setSize (message.readSize);
                const auto read = stream.read (data.getData(), (int) message.readSize);

                // The status is checked as well as the count, because a failed read could
                // otherwise pass for the end of the file. Near the end the block shrinks to what
                // was read: 200 bytes asked at 900 of 1000 give 100.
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
    size_t closed = 0;

    {
        std::lock_guard<std::mutex> lock (mutex);
        // Erases one entry or none. An unknown or already closed id thus gives back no slot, which
        // would otherwise lower the count for sessions that other connections still hold.
        closed = sessions.erase (sessionId);
    }

    account->sessionsClosed ((int) closed);
}
