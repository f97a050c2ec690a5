#pragma once

#include "agent/client/SolvaranAgentLaunchSchedule.h"
#include "agent/client/SolvaranAgentSnapshotDecoder.h"
#include "agent/link/SolvaranAgentSocketConnection.h"
#include "agent/protocol/SolvaranLibraryAgentProtocol.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

/**
    The plug-in's side of the library agent link. It connects to the application's agent on this
    machine, starts the application when it is not running and a library is wanted, asks for a
    library snapshot for the window's key context, keeps the snapshot it receives until the window
    takes it, asks again when the application's library changes, and runs the one-at-a-time track
    request exchange that track streams (TrackInputStream) and drag staging use.

    Lifecycle: the constructor starts the client thread, which connects, says hello, launches the
    application when allowed and sends the pending snapshot request. Destruction ends a waiting
    track request, stops the thread and closes the connection; track streams must be destroyed
    before their client. Every wait of the client thread ends when it is asked to stop, so
    destruction waits for it and never gives up on it.

    Every link state that lasts says why. A program on the port that takes no connection, or
    never answers hello, or stops in the middle of a message (answerTimeoutMs) is told as not
    answering; bytes that are no message of the link as the data text of the protocol; a
    connection closed before hello was answered as closed unanswered. Only a peer proven to run
    as another user is called another user's program. Only a link that was up and then went away
    waits to reconnect.

    Pace: a session that ends before it has delivered a snapshot (a peer that drops the link,
    answers with garbage or closes mid-snapshot) is followed by a pause before the next attempt,
    250 ms doubling up to 4 s; a delivered snapshot starts the pauses over.

    A link that keeps failing keeps saying why: when a session that owed the library ended in a
    failure (the application stopped answering in the middle of a message, sent bytes that are
    no message, closed before answering hello), the next session's answered hello does not show
    the link as connected and loading again. The status and its text stay those of the failure,
    while the session is used as a connected one (the library is asked for), until it delivers
    the library or the application answers its request with a reason of its own.

    Snapshots are decoded on a thread of their own (SolvaranAgentSnapshotDecoder), so the reading
    thread goes on reading meanwhile and a track answer never waits behind the client's own work
    on a large library. A snapshot is kept only when nothing that would have dropped it, had it
    been decoded at once, happened after it arrived (a status change, a lost connection, a newer
    request).

    A late snapshot is a late listing, not a failure: making one takes the application as long as
    its library is large and its machine busy, and meanwhile the library stays loading and track
    requests go on. While a snapshot request is outstanding the client asks the agent for a sign of
    life (a hello, which the agent answers at any time) whenever the link has been silent for a
    quarter of snapshotSilenceMs; any message from the agent counts, and so do the bytes of one
    still arriving. Only a link that answers
    nothing for snapshotSilenceMs ends in the error status with snapshotTimeoutText (the
    application hangs or was stopped); anything it says afterwards brings the status back, the
    library loading again when its request is still outstanding, and a late snapshot still
    counts. The link stays in use meanwhile: a newer request is still sent (and may time out in
    turn), and its snapshot brings the status back too.

    Threads: the window calls requestLibrary, takeSnapshot and showLibrary; getState and
    hasLibraryRequest are safe anywhere; track operations run on the caller's thread, one whole
    exchange at a time per client. The state lock guards all shared state; it is never held while
    sending, launching or connecting. The connection's own thread delivers the agent's messages.
    Track exchanges take turns on a flag under the state lock, so waiting for a turn, like waiting
    for an answer, ends at once when the client stops or the caller's TrackInterrupt is raised.
*/
class SolvaranLibraryAgentClient final : private juce::Thread, private SolvaranAgentSocketConnection
{
public:
    struct Options
    {
        int port = SolvaranLibraryAgentProtocol::defaultPort;
        int launchDelayMs = SolvaranAgentLaunchSchedule::defaultLaunchDelayMs;
        bool launchAllowed = true;
        juce::File applicationFile;        // empty: ZOV_SOLVARAN_DJ_APP_PATH

        // The pace of the connection loop and of track requests. The product keeps these values;
        // tests shorten them.
        int relaunchIntervalMs = SolvaranAgentLaunchSchedule::defaultRelaunchIntervalMs;
        int retryWaitMs = 1000;
        int connectedWaitMs = 500;
        // A track request fails when the link stays silent this long after it (bytes of any
        // message arriving, such as a long snapshot the answer waits behind, are no silence).
        int trackResponseTimeoutMs = 5000;
        // How long a link may stay silent, keep-alives unanswered, while a snapshot is awaited.
        int snapshotSilenceMs = 30000;
        // The agent answers hello within this, and never stops for this long in the middle of a
        // message (however long the message takes in all); else the connection ends and the
        // status says the application does not answer. Keep it below snapshotSilenceMs: a
        // snapshot is decoded as it arrives, and a silence time-out in the middle of one would
        // leave it dropped while the link shows it loading.
        int answerTimeoutMs = 10000;
        // How long a connection waits for the program on the port to take it; one that never
        // does (a stopped application) does not answer. Destruction cuts the wait short.
        int peerAcceptWaitMs = 1000;

        // Not empty: no port could be chosen (the text says why). The client then never connects
        // nor launches, and reports the text as soon as a library is requested.
        juce::String portProblem;

        // The largest message taken from the agent, and the largest snapshot: a library's
        // snapshot alone may be larger, and only while a library is wanted. The product keeps
        // these values; tests lower them.
        std::uint32_t maxMessageBytes = SolvaranAgentSocketConnection::maxFrameBytes;
        std::uint32_t maxSnapshotBytes = SolvaranAgentSocketConnection::maxLargeMessageBytes;

        // Called on the snapshot decoder's thread before each snapshot is decoded; empty in the
        // product. Tests hold the decoding here to stand for a library that takes long to decode.
        std::function<void()> beforeSnapshotDecoding;
    };

    enum class Status : std::int32_t
    {
        waiting = 0,
        starting = 1,
        connected = 2,
        unavailable = 3,
        error = 4
    };

    /** What the window polls. */
    struct State
    {
        Status status = Status::waiting;
        SolvaranLibraryAgentProtocol::Query snapshotQuery;   // of the snapshot last stored
        juce::String statusText;
        std::uint64_t revision = 0;
        std::uint64_t changeCount = 1;
        bool snapshotReady = false;
        bool loading = false;
    };

    class TrackInputStream;

    /**
        Lets the owner of a track stream end its reads, and learn why they ended. Once raised, a
        track request made under it (the opening, and every read of the stream it opened) stops
        waiting at once and fails, and later ones fail without being sent. A read-ahead that must
        stop while the application does not answer raises it.

        The stream records here why its first failed read failed (the application did not answer
        in time, the link went down, ...): the stream fails for good then, and its reader turns
        what it could not read into silence, which its owner must not play as the track.

        Shared by the stream and its owner; any thread. The client must outlive it.
    */
    class TrackInterrupt
    {
    public:
        explicit TrackInterrupt (SolvaranLibraryAgentClient& c) : client (c) {}

        void raise();
        bool isRaised() const noexcept { return raised.load(); }

        /** Keeps the reason of the stream's first failed read; later ones do not replace it. */
        void recordFailure (const juce::String& reason);
        /** Why the stream's reads failed; empty while they succeed. */
        juce::String getFailure() const;

    private:
        SolvaranLibraryAgentClient& client;
        std::atomic<bool> raised { false };
        mutable std::mutex failureLock;
        juce::String failure;
    };

    // Status texts and track request errors, shown to the user as they are.
    static const char* const loadingText;
    static const char* const refreshingText;
    static const char* const connectedText;
    static const char* const waitingText;
    static const char* const startingText;
    static const char* const notRunningText;
    static const char* const openToConnectText;
    static const char* const openToReconnectText;
    static const char* const requestFailedText;
    static const char* const negotiationFailedText;
    static const char* const otherUserText;
    static const char* const notAnsweringText;
    static const char* const closedUnansweredText;
    static const char* const unexpectedMessageText;
    static const char* const notConnectedText;
    static const char* const trackRequestFailedText;
    static const char* const noResponseText;
    static const char* const invalidResponseText;
    static const char* const unexpectedResponseText;
    static const char* const stoppingText;
    static const char* const interruptedText;
    static const char* const snapshotTimeoutText;
    static const char* const environmentVariable;

    explicit SolvaranLibraryAgentClient (Options options);
    ~SolvaranLibraryAgentClient() override;

    State getState() const;

    /** Asks for the library in this key context. False (nothing changes) when the same context is
        already wanted and force is false. */
    bool requestLibrary (KeyModel keyModel, const KeyProfile& keyProfile, bool force);

    /** Moves the stored snapshot out when one is ready and nothing is loading. */
    std::optional<SolvaranLibraryAgentProtocol::Snapshot> takeSnapshot();

    /** Waits up to 200 × 20 ms for a ready snapshot of at least the revision and takes it; none
        when the wait runs out. For callers off the message thread (tests, command-line tools). */
    std::optional<SolvaranLibraryAgentProtocol::Snapshot> waitForSnapshot (std::uint64_t minimumRevision);

    bool hasLibraryRequest() const;

    /** Asks the connected application to show its Library, or starts it with "--show-library". */
    bool showLibrary();

    /** The configured application, else ZOV_SOLVARAN_DJ_APP_PATH trimmed; an empty file when neither. */
    juce::File findApplication() const;

    /** Starts findApplication() with "--library-agent". */
    bool launchApplication();

    // Track operations, on the caller's thread.

    /** A stream over a served track (buffered in 262144-byte reads), or null with the error set.
        With an interrupt, raising it ends the opening and every read of the stream. */
    std::unique_ptr<juce::InputStream> openTrackStream (const juce::String& trackId, juce::String& error,
                                                        std::shared_ptr<TrackInterrupt> interrupt = {});

    /** Reads up to size bytes at the position of an open session; fails with the reason (the
        exchange's text) on any failure, and at once when the interrupt (if any) is raised. */
    juce::Result readTrackData (std::uint64_t sessionId, juce::int64 position, std::uint32_t size, juce::MemoryBlock& data,
                                const TrackInterrupt* interrupt = nullptr);

    /** Ends a session on the agent; nothing is awaited. */
    void closeTrackSession (std::uint64_t sessionId);

    /** True while the link to the agent is up. */
    bool isLinkConnected() const noexcept { return isConnected(); }

    /** When the agent last said anything (the millisecond counter), bytes of a message still
        arriving included, or when this connection was made; 0 before any. Any thread. */
    double getLastHeardTime() const;

private:
    struct TrackRequest
    {
        std::uint64_t requestId = 0;
        SolvaranLibraryAgentProtocol::MessageType expectedType = SolvaranLibraryAgentProtocol::MessageType::error;
        std::optional<SolvaranLibraryAgentProtocol::Message> response;
        juce::String error;
    };

    struct SharedState
    {
        State visible;
        SolvaranLibraryAgentProtocol::Query pendingQuery;
        std::uint64_t lastSentRequestId = 0;
        bool hasPendingQuery = false;
        std::optional<SolvaranLibraryAgentProtocol::Snapshot> storedSnapshot;
        TrackRequest trackRequest;
        std::uint64_t nextRequestId = 0;
        bool trackExchangeBusy = false;      // a track exchange has its turn
        double snapshotRequestSentAt = 0.0;  // when lastSentRequestId went out (ms counter)
        bool snapshotOutstanding = false;    // lastSentRequestId awaits its snapshot on this connection
        double lastHeardAt = 0.0;            // the agent's last message, or the connection's start
        double keepAliveSentAt = 0.0;
        bool snapshotTimedOut = false;
        int failedSessions = 0;              // sessions in a row that ended without a snapshot
        bool helloAnswered = false;          // this connection's hello has had its reply
        bool sessionDelivered = false;       // this connection has delivered a wanted snapshot
        bool lastSessionFailed = false;      // the session before ended in a failure, owing the library
        bool failureHeld = false;            // this session is used, but the status keeps that failure
        std::uint64_t snapshotEpoch = 0;     // raised by every change that would drop a stored snapshot
        bool stopping = false;
    };

    void run() override;
    void connectionMade() override;
    void connectionLost() override;
    void messageReceived (const juce::MemoryBlock& body) override;
    void messageArrived (juce::MemoryBlock&& body) override;
    bool acceptsLargeMessage (SolvaranLibraryAgentProtocol::MessageType type) override;
    std::shared_ptr<SolvaranAgentArrivingMessage> messageBeginning (SolvaranLibraryAgentProtocol::MessageType type,
                                                                   std::uint32_t length) override;
    void arrivingMessageComplete() override;
    /** On the decoder's thread: a decoded snapshot, kept or dropped as its ticket says. */
    void snapshotDecoded (const SolvaranAgentSnapshotDecoder::Ticket& ticket, bool decoded,
                          SolvaranLibraryAgentProtocol::Message&& message, const juce::String& error);

    /** With `onlyIf`, the change is made only when it holds, checked under the same lock. */
    void setStatus (Status status, const juce::String& text, const std::function<bool (SharedState&)>& onlyIf = {});
    bool canRequestSnapshot() const;
    bool sendPendingSnapshotRequest();
    void storeSnapshot (SolvaranLibraryAgentProtocol::Snapshot snapshot, std::uint64_t epoch);
    /** Lets go of the stored snapshot, freed on the release thread. */
    static void dropStoredSnapshot (SharedState& s);
    void libraryChanged (std::uint64_t revision);
    void libraryRequestFailed (std::uint64_t requestId, const juce::String& text);
    bool deliverTrackResponse (const SolvaranLibraryAgentProtocol::Message& message);
    /** While a snapshot is awaited: a keep-alive after a quarter of the silence, the time-out after
        all of it. */
    void checkSnapshotSilence();
    /** Any message of the agent: the link answers, so a time-out it had ended is over. */
    void linkAnswered();
    /** Waits until the pause after a failed session has passed or the thread is asked to exit. */
    void pauseAfterFailedSession();

    /** One track request and its answer of the expected type; the body is made for the request id. */
    bool exchangeTrackRequest (SolvaranLibraryAgentProtocol::MessageType expectedType,
                               const std::function<juce::MemoryBlock (std::uint64_t requestId)>& makeBody,
                               SolvaranLibraryAgentProtocol::Message& response, juce::String& error,
                               const TrackInterrupt* interrupt);

    const Options options;
    mutable PluginProtector<SharedState> state;
    // Destroyed before the state it reports into; stopped by the destructor before that.
    std::unique_ptr<SolvaranAgentSnapshotDecoder> snapshotDecoder;
};

