#pragma once

#include "agent/server/SolvaranLibraryAgentServer.h"
#include "agent/server/SolvaranLibrarySnapshotSource.h"
#include "library/database/SolvaranLibraryChangeWatch.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

/**
    The application's side of the library agent link: listens on the local machine for plug-in
    clients, answers each client's snapshot requests with a snapshot of the library built for that
    client's key context, tells every client when the library changed, and serves the audio of
    exactly the files it listed to that client.

    Lifecycle: construction starts the server and the worker (unless the server is disabled, or
    the port cannot be taken: then getErrorText says why and nothing runs); destruction stops
    accepting, stops the worker, then closes every connection.

    Without a window watching the library (the application started by a plug-in), the owner
    turns on watchChangesElsewhere: the worker then looks at the database every
    changeWatchIntervalMs, between snapshots, and tells the clients of each change another program
    made (a command-line scan), as notifyLibraryChanged does; the watch tells the process's own
    writes apart itself.

    Threads: the owner (the application's message thread) constructs, destroys, calls
    notifyLibraryChanged, watchChangesElsewhere and hasConnectedClient. Connections run on their
    own threads; one worker thread builds and sends snapshots, one at a time, and looks for other
    programs' changes. The handlers of Options are called on connection threads,
    lookedElsewhereHandler on the worker. The agent mutex guards the request queue, the latest
    request ids, the request being built, the revision, the watching state and the stopping flag,
    and is never held while a snapshot is built or sent.

    A listing asks whether its request is superseded for every row on each of its threads, every
    1000 SQLite instructions and before every file check; it reads a flag for that and takes no
    lock. Whoever supersedes the request being built (a newer request of its client, the client
    leaving, the agent stopping) raises the flag under the agent mutex.
*/
class SolvaranLibraryAgent final : private SolvaranLibraryAgentConnection::Host
{
public:
    using Endpoint = SolvaranLibraryAgentConnection::Endpoint;

    struct Options
    {
        juce::File databaseFile;                              // empty: "solvaran-dj.sqlite" in the data folder
        std::shared_ptr<SolvaranLibrarySnapshotSource> source;
        std::function<void()> showLibraryHandler;             // a client asked to see the Library; may be empty
        std::function<void()> clientsChangedHandler;          // a client connected or went; may be empty
        std::function<void()> lookedElsewhereHandler;         // after each look for other programs' changes; may be empty
        int port = SolvaranLibraryAgentProtocol::defaultPort; // 0 lets the system choose
        bool serverEnabled = true;

        // What the clients may hold and send, and the largest snapshot sent (the plug-in's
        // client takes one of that size). The application keeps these values; tests lower them.
        SolvaranLibraryAgentConnection::Limits limits;
        std::uint32_t maxSnapshotBytes = SolvaranAgentSocketConnection::maxLargeMessageBytes;
    };

    static const char* const listenFailedText;

    /** What a client hears instead of a snapshot over maxSnapshotBytes: the library is too large
        for the link, with the number of tracks it holds. */
    static juce::String snapshotTooLargeText (size_t trackCount);

    static const char* const portUnknownText;
    static const char* const noSourceText;

    static constexpr int changeWatchIntervalMs = 100;

    explicit SolvaranLibraryAgent (Options options);
    ~SolvaranLibraryAgent() override;

    /** Raises the revision and sends it to every connected client. Without a server it does nothing. */
    void notifyLibraryChanged();

    /** While on, other programs' changes to the library are told to the clients; off at first.
        Each start of watching begins anew, so a change made while it was off is not told. */
    void watchChangesElsewhere (bool shouldWatch);

    bool hasConnectedClient() const;

    /** Connection objects the server still holds (those of departed clients are released soon). */
    int getConnectionCount() const;

    /** Track sessions open on all connections. */
    int getOpenSessionCount() const;

    /** The port the server listens on, or -1. */
    int getBoundPort() const noexcept { return boundPort; }

    /** Empty, or why the server does not run. */
    const juce::String& getErrorText() const noexcept { return errorText; }

    const juce::File& getDatabaseFile() const noexcept { return databaseFile; }

    /** The snapshot of the library for one request: the listing of the source for the query's key
        context, with one availability per track as the source found it while listing
        (SolvaranLibrary::checkTrackAvailability: shared-collection tracks 1; local tracks 1 when
        their absolute path names a regular file, their Finder tags then the file's, else 2); a
        track the source left without one is checked here by the same rule. Runs on the worker;
        the listing polls the request's supersession. */
    SolvaranLibraryAgentProtocol::Snapshot createSnapshot (Endpoint endpoint, const SolvaranLibraryAgentProtocol::Query& query,
                                                           std::uint64_t revision);

private:
    struct Request
    {
        Endpoint endpoint;
        SolvaranLibraryAgentProtocol::Query query;
    };

    void clientConnectionChanged() override;
    void showLibraryRequested() override;
    void snapshotRequested (Endpoint endpoint, const SolvaranLibraryAgentProtocol::Query& query) override;
    void endpointClosed (Endpoint endpoint) override;

    bool isSuperseded (const Request& request);
    /** Under the mutex. */
    bool isSupersededLocked (const Request& request) const;
    /** Under the mutex: raises buildSuperseded once the request being built is superseded. */
    void flagBuildIfSuperseded();
    void workerLoop();
    /** Worker: tells the clients when another program changed the library since the last look. */
    void lookForChangesElsewhere (bool startAnew);
    void sendSnapshot (SolvaranLibraryAgentConnection& connection, SolvaranLibraryAgentProtocol::Snapshot snapshot);

    const juce::File databaseFile;
    const std::shared_ptr<SolvaranLibrarySnapshotSource> source;
    std::function<void()> showLibraryHandler;
    std::function<void()> clientsChangedHandler;
    const std::function<void()> lookedElsewhereHandler;
    const std::uint32_t maxSnapshotBytes;
    std::unique_ptr<SolvaranLibraryAgentServer> server;

    std::mutex mutex;
    std::condition_variable wakeWorker;
    std::deque<Request> queue;
    std::map<Endpoint, std::uint64_t> latestRequestIds;
    std::optional<Request> building;                           // the request createSnapshot lists
    std::atomic<bool> buildSuperseded { false };               // set under the mutex, read without it
    std::uint64_t revision = 1;
    bool stopping = false;
    bool watchingElsewhere = false;
    std::uint64_t watchStarts = 0;                             // raised each time watching is turned on
    std::unique_ptr<SolvaranLibraryChangeWatch> changeWatch;   // the worker's
    std::thread worker;

    int boundPort = -1;
    juce::String errorText;
};
