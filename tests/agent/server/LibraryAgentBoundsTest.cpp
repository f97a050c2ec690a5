#include "agent/support/AgentTestPeers.h"
#include "agent/server/SolvaranLibraryAgent.h"

#include <netinet/tcp.h>

using namespace SolvaranLibraryAgentProtocol;
using namespace solvaran::test;
using Connection = SolvaranLibraryAgentConnection;

// What one user's clients may hold and send: the agent serves many plug-ins at once, and a stalled
// or flooding peer must neither keep it busy for ever nor take its memory and files.
namespace
{
    /** Collects the lines written to the framework's log while it lives. */
    class LogLines final : public juce::Logger
    {
    public:
        LogLines()  { juce::Logger::setCurrentLogger (this); }
        ~LogLines() override { juce::Logger::setCurrentLogger (nullptr); }

        bool contains (const juce::String& text)
        {
            std::lock_guard<std::mutex> lock (mutex);
            return lines.joinIntoString ("\n").contains (text);
        }

    private:
        void logMessage (const juce::String& message) override
        {
            std::lock_guard<std::mutex> lock (mutex);
            lines.add (message);
        }

        std::mutex mutex;
        juce::StringArray lines;
    };

    struct BoundedAgent
    {
        explicit BoundedAgent (Connection::Limits limits, SolvaranLibrarySnapshotSource::Listing listing = {},
                               std::uint32_t maxSnapshotBytes = SolvaranAgentSocketConnection::maxLargeMessageBytes)
        {
            source->setListing (std::move (listing));
            SolvaranLibraryAgent::Options options;
            options.databaseFile = folder.file ("library.sqlite");
            options.source = source;
            options.port = 0;
            options.limits = limits;
            options.maxSnapshotBytes = maxSnapshotBytes;
            options.clientsChangedHandler = [this] { ++clientChanges; };
            agent = std::make_unique<SolvaranLibraryAgent> (std::move (options));
        }

        int port() const { return agent->getBoundPort(); }

        std::unique_ptr<TestPeer> greetedPeer (int connectTimeoutMs = 1000)
        {
            auto peer = std::make_unique<TestPeer>();

            if (peer->connectToSocket (listenAddress, port(), connectTimeoutMs) != SolvaranAgentSocketConnection::ConnectResult::connected
                || ! peer->ask (encodeHeaderOnly (MessageType::hello), MessageType::helloReply).has_value())
                return {};

            return peer;
        }

        LogLines log;
        TempFolder folder;
        std::shared_ptr<GeneratedSource> source = std::make_shared<GeneratedSource>();
        std::atomic<int> clientChanges { 0 };
        std::unique_ptr<SolvaranLibraryAgent> agent;
    };

    /** A plain socket of this process connected to the port. */
    struct RawClient
    {
        explicit RawClient (int port) : handle (socket (AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0))
        {
            const auto address = loopbackAddress (port);
            connected = connect (handle, reinterpret_cast<const sockaddr*> (&address), sizeof (address)) == 0;
        }

        ~RawClient() { close (handle); }

        void write (const void* bytes, size_t size) { (void) ! ::send (handle, bytes, size, MSG_NOSIGNAL); }

        void writeHeader (std::uint32_t length)
        {
            const std::uint32_t header[] = { magicNumber, length };   // little-endian on this machine
            write (header, sizeof (header));
        }

        void writeFrame (const juce::MemoryBlock& body)
        {
            writeHeader ((std::uint32_t) body.getSize());
            write (body.getData(), body.getSize());
        }

        /** True once the agent ended the connection (an end or a reset; any data is skipped). */
        bool endedByAgent (std::chrono::milliseconds timeout = 5000ms)
        {
            return eventually ([this]
            {
                char buffer[65536];
                pollfd waiting { handle, POLLIN, 0 };

                while (poll (&waiting, 1, 0) == 1)
                    if (recv (handle, buffer, sizeof (buffer), 0) <= 0)
                        return true;

                return false;
            }, timeout);
        }

        int handle;
        bool connected = false;
    };
}

// 200 plug-ins starting together: the listen queue holds every one, and each is greeted.
TEST (LibraryAgentBounds, TwoHundredClientsConnectingAtOnceAreAllGreeted)
{
    BoundedAgent running ({});
    constexpr int clients = 200;
    std::vector<std::unique_ptr<TestPeer>> peers (clients);
    std::vector<std::thread> starts;
    std::atomic<bool> go { false };

    for (int i = 0; i < clients; ++i)
        starts.emplace_back ([&, i]
        {
            while (! go)
                std::this_thread::yield();

            // The agent takes the connections from its listen queue one by one, checking each
            // peer's owner; on a loaded machine the last of 200 can wait far longer than a single
            // plug-in ever does, so each peer waits up to 30 s for its turn.
            peers[(size_t) i] = running.greetedPeer (30000);
        });

    go = true;

    for (auto& start : starts)
        start.join();

    EXPECT_EQ (std::count_if (peers.begin(), peers.end(), [] (const auto& p) { return p != nullptr; }), clients);
    EXPECT_TRUE (eventually ([&] { return running.clientChanges == clients; }, 30000ms));
}

// Peers that begin a message and stall, or never send one, are dropped after the frame time-out,
// so they cannot keep the application from going idle; the drop is logged.
TEST (LibraryAgentBounds, StalledPeersAreDroppedAfterTheFrameTimeOut)
{
    Connection::Limits limits;
    limits.frameTimeoutMs = 300;
    BoundedAgent running (limits);

    std::vector<std::unique_ptr<RawClient>> stalled;

    for (int i = 0; i < 40; ++i)
    {
        auto raw = std::make_unique<RawClient> (running.port());
        ASSERT_TRUE (raw->connected);

        // Half send part of a frame (a header, or a header and some body), half nothing at all.
        if (i % 4 == 0)
            raw->writeHeader (12);
        else if (i % 4 == 1)
            raw->write (encodeHeaderOnly (MessageType::hello).getData(), 4);

        stalled.push_back (std::move (raw));
    }

    for (auto& raw : stalled)
        EXPECT_TRUE (raw->endedByAgent());

    EXPECT_TRUE (eventually ([&] { return ! running.agent->hasConnectedClient(); }));
    EXPECT_TRUE (eventually ([&] { return running.log.contains ("a client connection was closed: no message arrived within 300 ms"); }));

    // A client that talks keeps its connection past the time-out.
    auto talking = running.greetedPeer();
    ASSERT_NE (talking, nullptr);
    std::this_thread::sleep_for (600ms);
    EXPECT_TRUE (talking->isConnected());
    EXPECT_TRUE (talking->ask (encodeHeaderOnly (MessageType::hello), MessageType::helloReply).has_value());
}

// Requests are small: a message longer than the request cap ends the connection before its body
// is read, and the bytes of messages still arriving are bounded for all connections together.
TEST (LibraryAgentBounds, OversizedAndOverBudgetMessagesEndTheirConnection)
{
    Connection::Limits limits;
    limits.maxBufferedBytes = 100000;
    BoundedAgent running (limits);

    // The agent logs why it ended a connection as it tears it down, which a peer may see first.
    RawClient oversized (running.port());
    oversized.writeHeader (Connection::maxRequestBytes + 1);
    EXPECT_TRUE (oversized.endedByAgent());
    EXPECT_TRUE (eventually ([&] { return running.log.contains ("a message of " + juce::String (Connection::maxRequestBytes + 1)); }));

    // The first two messages of 40000 bytes fit the budget while their bodies trickle in; the
    // third does not.
    std::vector<std::unique_ptr<RawClient>> senders;

    for (int i = 0; i < 2; ++i)
    {
        senders.push_back (std::make_unique<RawClient> (running.port()));
        senders.back()->writeHeader (40000);
        senders.back()->write ("x", 1);
    }

    ASSERT_TRUE (eventually ([&] { return running.agent->getConnectionCount() >= 2; }));
    std::this_thread::sleep_for (100ms);   // both headers are read before the third arrives

    RawClient third (running.port());
    third.writeHeader (40000);
    EXPECT_TRUE (third.endedByAgent());
    EXPECT_TRUE (eventually ([&] { return running.log.contains ("bytes of messages"); }));

    for (auto& sender : senders)
        EXPECT_FALSE (sender->endedByAgent (200ms));
}

// One user's clients can hold only so many connections and open tracks; what is refused is
// logged, and what is given back can be taken again.
TEST (LibraryAgentBounds, ConnectionsAndOpenTracksAreBoundedForTheUsersClients)
{
    TempFolder music;
    auto track = makeLibraryTrack (0, music.path());
    writeWavTrack (juce::File (track.path), 1000);

    Connection::Limits limits;
    limits.maxConnections = 4;
    limits.maxSessions = 3;
    BoundedAgent running (limits, listingOf ({ track }));

    std::vector<std::unique_ptr<TestPeer>> peers;

    for (int i = 0; i < 4; ++i)
    {
        peers.push_back (running.greetedPeer());
        ASSERT_NE (peers.back(), nullptr);
    }

    RawClient fifth (running.port());
    EXPECT_TRUE (fifth.endedByAgent());
    EXPECT_TRUE (running.log.contains ("a client connection was refused: this user's clients already hold 4 connections"));

    // Sessions count over every connection of the user.
    auto& a = *peers[0];
    auto& b = *peers[1];
    ASSERT_TRUE (a.ask (encodeSnapshotRequest ({ 1, KeyModel::zovModal, {} }), MessageType::snapshot).has_value());
    ASSERT_TRUE (b.ask (encodeSnapshotRequest ({ 2, KeyModel::zovModal, {} }), MessageType::snapshot).has_value());

    std::vector<std::uint64_t> sessions;

    for (std::uint64_t id = 10; id < 13; ++id)
    {
        const auto opened = (id % 2 == 0 ? a : b).ask (encodeTrackOpen (id, track.portableId), MessageType::trackOpened);
        ASSERT_TRUE (opened.has_value());
        sessions.push_back (opened->sessionId);
    }

    const auto refused = a.ask (encodeTrackOpen (20, track.portableId), MessageType::error);
    ASSERT_TRUE (refused.has_value());
    EXPECT_EQ (refused->requestId, 20u);
    EXPECT_EQ (refused->text, Connection::tooManySessionsText);
    EXPECT_TRUE (running.log.contains ("a track was refused: this user's clients already hold 3 open tracks"));

    a.sendMessage (encodeTrackClose (sessions[0]));
    ASSERT_TRUE (eventually ([&] { return running.agent->getOpenSessionCount() == 2; }));
    EXPECT_TRUE (a.ask (encodeTrackOpen (21, track.portableId), MessageType::trackOpened).has_value());

    // A client that goes gives back its connection and its tracks.
    peers[1].reset();
    EXPECT_TRUE (eventually ([&] { return running.agent->getOpenSessionCount() == 2; }));
    EXPECT_NE (running.greetedPeer(), nullptr);
}

// A client that asks and asks but never reads the answers is dropped once a send has stalled for
// the send time-out; the agent's other work goes on.
TEST (LibraryAgentBounds, APeerThatStopsReadingIsDroppedAfterTheSendTimeOut)
{
    TempFolder music;
    auto track = makeLibraryTrack (0, music.path());
    writeWavTrackOfBytes (juce::File (track.path), 1000000);

    Connection::Limits limits;
    limits.sendTimeoutMs = 300;
    BoundedAgent running (limits, listingOf ({ track }));

    // The flooder stops reading at its first track data: its handler blocks until released.
    std::mutex mutex;
    std::condition_variable released;
    bool release = false;

    auto flooder = running.greetedPeer();
    ASSERT_NE (flooder, nullptr);
    flooder->onMessage = [&] (TestPeer&, const TestPeer::Message& message)
    {
        if (message.type != MessageType::trackData)
            return;

        std::unique_lock<std::mutex> lock (mutex);
        released.wait (lock, [&] { return release; });
    };

    ASSERT_TRUE (flooder->ask (encodeSnapshotRequest ({ 1, KeyModel::zovModal, {} }), MessageType::snapshot).has_value());
    const auto opened = flooder->ask (encodeTrackOpen (2, track.portableId), MessageType::trackOpened);
    ASSERT_TRUE (opened.has_value());

    // 100 answers of 256 KiB each: far more than the sockets buffer.
    for (std::uint64_t id = 3; id < 103; ++id)
        flooder->sendMessage (encodeTrackRead (id, opened->sessionId, 0, maxTrackChunkBytes));

    EXPECT_TRUE (eventually ([&] { return ! running.agent->hasConnectedClient(); }, 10000ms));
    EXPECT_TRUE (eventually ([&] { return running.agent->getOpenSessionCount() == 0; }));
    EXPECT_NE (running.greetedPeer(), nullptr);

    {
        std::lock_guard<std::mutex> lock (mutex);
        release = true;
    }

    released.notify_all();
}

// A snapshot over the cap is not sent, but its client hears why: the request ends and the status
// text tells the user.
TEST (LibraryAgentBounds, ASnapshotOverTheCapIsAnsweredWithAnErrorTheClientShows)
{
    TempFolder music;
    std::vector<SolvaranLibrary::Track> tracks;

    for (int i = 0; i < 5; ++i)
        tracks.push_back (makeLibraryTrack (i, music.path()));

    BoundedAgent running ({}, listingOf (tracks), 500);
    SolvaranLibraryAgentClient client (quickClientOptions (running.port()));
    ASSERT_TRUE (client.requestLibrary (KeyModel::zovModal, {}, false));

    ASSERT_TRUE (eventually ([&] { return ! client.getState().loading; }));
    const auto state = client.getState();
    EXPECT_EQ (state.status, SolvaranLibraryAgentClient::Status::connected);
    EXPECT_EQ (state.statusText, "The Solvaran DJ Library is too large for the link to the plug-in: it holds 5 tracks");
    EXPECT_FALSE (state.snapshotReady);
    EXPECT_TRUE (running.log.contains ("bytes is over the limit of 500 bytes and was not sent"));

    // The library stays wanted: once it fits, a library change brings it.
    running.source->setListing (listingOf ({}));
    running.agent->notifyLibraryChanged();
    EXPECT_TRUE (client.waitForSnapshot (2).has_value());
}

// Clients coming and going in a crowd: every arrival and every departure is reported, so an
// application that serves nobody any more can end.
TEST (LibraryAgentBounds, EveryDepartureOfAChurningCrowdIsReported)
{
    BoundedAgent running ({});
    constexpr int clients = 60;
    std::vector<std::thread> churn;

    for (int i = 0; i < clients; ++i)
        churn.emplace_back ([&] { running.greetedPeer().reset(); });

    for (auto& thread : churn)
        thread.join();

    EXPECT_TRUE (eventually ([&] { return running.clientChanges == 2 * clients; }));
    EXPECT_TRUE (eventually ([&] { return running.agent->getConnectionCount() == 0; }));
    EXPECT_FALSE (running.agent->hasConnectedClient());
}
