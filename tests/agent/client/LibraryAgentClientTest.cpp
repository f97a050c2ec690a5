#include "agent/support/AgentTestPeers.h"
#include "agent/client/SolvaranAgentLaunchSchedule.h"
#include "agent/client/SolvaranLibraryAgentClient.h"
#include "agent/server/SolvaranLibraryAgent.h"

using namespace SolvaranLibraryAgentProtocol;
using namespace solvaran::test;
using Client = SolvaranLibraryAgentClient;
using Status = Client::Status;

namespace
{
    /** Track answers that never come are given up on quickly. */
    Client::Options quickOptions (int port)
    {
        auto options = quickClientOptions (port);
        options.trackResponseTimeoutMs = 300;
        return options;
    }

    std::shared_ptr<GeneratedSource> sourceOf (std::vector<SolvaranLibrary::Track> tracks)
    {
        auto source = std::make_shared<GeneratedSource>();
        source->setListing (listingOf (std::move (tracks)));
        return source;
    }

    std::unique_ptr<SolvaranLibraryAgent> startAgent (std::shared_ptr<GeneratedSource> source)
    {
        SolvaranLibraryAgent::Options options;
        options.port = 0;
        options.source = std::move (source);
        return std::make_unique<SolvaranLibraryAgent> (std::move (options));
    }

    bool statusBecomes (Client& client, Status status, const juce::String& text)
    {
        return eventually ([&] { const auto s = client.getState(); return s.status == status && s.statusText == text; });
    }

    /** A stand-in agent on a plain socket that writes the library's snapshot slowly, as a busy
        application writes a large one, while a track read waits behind it. It answers hello; once
        it holds both the snapshot request and a track read it writes the snapshot's frame in
        `pieces` parts, `gap` apart (with a stop three quarters through until resume()), and then
        the read's answer. */
    class SlowSnapshotAgent
    {
    public:
        SlowSnapshotAgent (Snapshot s, juce::MemoryBlock data, int pieceCount, std::chrono::milliseconds pieceGap)
            : snapshot (std::move (s)), trackBytes (std::move (data)), pieces (pieceCount), gap (pieceGap)
        {
            listener = listenOnLoopback (port);
            thread = std::thread ([this] { serve(); });
        }

        ~SlowSnapshotAgent()
        {
            ending = true;
            resume();
            thread.join();

            if (connection >= 0)
                close (connection);

            close (listener);
        }

        void resume()
        {
            const std::lock_guard<std::mutex> lock (mutex);
            resumed = true;
            stepped.notify_all();
        }

        int port = 0;
        std::atomic<bool> transferStopped { false };
        std::atomic<double> transferStartedAt { 0.0 };

    private:
        bool readExactly (void* destination, size_t count)
        {
            auto* bytes = static_cast<std::uint8_t*> (destination);

            while (count > 0 && ! ending)
            {
                pollfd waiting { connection, POLLIN, 0 };

                if (poll (&waiting, 1, 20) != 1)
                    continue;

                const auto got = read (connection, bytes, count);

                if (got <= 0)
                    return false;

                bytes += got;
                count -= (size_t) got;
            }

            return count == 0;
        }

        bool readMessage (Message& message)
        {
            std::uint8_t frame[8];

            if (! readExactly (frame, sizeof (frame)))
                return false;

            const auto length = (size_t) frame[4] | ((size_t) frame[5] << 8) | ((size_t) frame[6] << 16) | ((size_t) frame[7] << 24);
            juce::MemoryBlock body (length);
            juce::String error;
            return readExactly (body.getData(), length) && decode (body, message, error);
        }

        static juce::MemoryBlock framed (const juce::MemoryBlock& body)
        {
            juce::MemoryOutputStream out;
            out.writeInt ((int) magicNumber);
            out.writeInt ((int) body.getSize());
            out.write (body.getData(), body.getSize());
            return out.getMemoryBlock();
        }

        void writeAll (const juce::MemoryBlock& bytes, size_t offset, size_t count)
        {
            while (count > 0)
            {
                const auto sent = send (connection, static_cast<const char*> (bytes.getData()) + offset, count, MSG_NOSIGNAL);

                if (sent <= 0)
                    return;

                offset += (size_t) sent;
                count -= (size_t) sent;
            }
        }

        void serve()
        {
            while (connection < 0 && ! ending)
            {
                pollfd waiting { listener, POLLIN, 0 };

                if (poll (&waiting, 1, 20) == 1)
                    connection = accept (listener, nullptr, nullptr);
            }

            std::optional<Message> snapshotRequest, trackRead;

            while (! (snapshotRequest.has_value() && trackRead.has_value()))
            {
                Message m;

                if (! readMessage (m))
                    return;

                if (m.type == MessageType::hello)
                {
                    const auto reply = framed (encodeHeaderOnly (MessageType::helloReply));
                    writeAll (reply, 0, reply.getSize());
                }
                else if (m.type == MessageType::snapshotRequest)
                    snapshotRequest = m;
                else if (m.type == MessageType::trackRead)
                    trackRead = m;
            }

            snapshot.requestId = snapshotRequest->requestId;
            const auto bytes = framed (encodeSnapshot (snapshot));
            const auto piece = (bytes.getSize() + (size_t) pieces - 1) / (size_t) pieces;
            transferStartedAt = juce::Time::getMillisecondCounterHiRes();

            for (int i = 0; i < pieces; ++i)
            {
                if (i == pieces * 3 / 4)
                {
                    transferStopped = true;
                    std::unique_lock<std::mutex> lock (mutex);
                    stepped.wait (lock, [this] { return resumed; });
                }
                else if (i > 0)
                {
                    std::this_thread::sleep_for (gap);   // the pace of the writing, no synchronisation
                }

                const auto offset = juce::jmin (bytes.getSize(), (size_t) i * piece);
                writeAll (bytes, offset, juce::jmin (piece, bytes.getSize() - offset));
            }

            const auto answer = framed (encodeTrackData (trackRead->requestId, trackRead->sessionId, trackRead->position, trackBytes));
            writeAll (answer, 0, answer.getSize());
        }

        Snapshot snapshot;
        const juce::MemoryBlock trackBytes;
        const int pieces;
        const std::chrono::milliseconds gap;
        int listener = -1, connection = -1;
        std::atomic<bool> ending { false };
        std::mutex mutex;
        std::condition_variable stepped;
        bool resumed = false;
        std::thread thread;
    };

    /** A stand-in agent on a plain socket for one connection: it answers hello, takes the
        snapshot request and hands the framed snapshot for it to `write`, which sends it at its
        own pace (on the agent's thread); then it holds the connection open until the client
        closes it. */
    class PacedSnapshotAgent
    {
    public:
        using Writer = std::function<void (int connection, const juce::MemoryBlock& frame)>;

        PacedSnapshotAgent (Snapshot s, Writer w) : snapshot (std::move (s)), write (std::move (w))
        {
            listener = listenOnLoopback (port);
            thread = std::thread ([this] { serve(); });
        }

        ~PacedSnapshotAgent()
        {
            thread.join();
            close (listener);
        }

        int port = 0;
        std::atomic<int> connections { 0 };

    private:
        static bool readFrame (int c, juce::MemoryBlock& body)
        {
            std::uint8_t frame[8];

            if (recv (c, frame, sizeof (frame), MSG_WAITALL) != (ssize_t) sizeof (frame))
                return false;

            body.setSize (juce::ByteOrder::littleEndianInt (frame + 4));
            return recv (c, body.getData(), body.getSize(), MSG_WAITALL) == (ssize_t) body.getSize();
        }

        static juce::MemoryBlock frameOf (const juce::MemoryBlock& body)
        {
            juce::MemoryOutputStream out;
            out.writeInt ((int) magicNumber);
            out.writeInt ((int) body.getSize());
            out << body;
            return out.getMemoryBlock();
        }

        void serve()
        {
            pollfd waiting { listener, POLLIN, 0 };

            if (poll (&waiting, 1, 5000) != 1)
                return;

            const auto c = accept (listener, nullptr, nullptr);
            ++connections;
            juce::MemoryBlock body;
            Message request;
            juce::String error;
            const auto reply = frameOf (encodeHeaderOnly (MessageType::helloReply));

            if (readFrame (c, body) && send (c, reply.getData(), reply.getSize(), MSG_NOSIGNAL) == (ssize_t) reply.getSize()
                && readFrame (c, body) && decode (body, request, error))
            {
                snapshot.requestId = request.requestId;
                write (c, frameOf (encodeSnapshot (snapshot)));
            }

            char rest[64];
            while (recv (c, rest, sizeof (rest), 0) > 0) {}
            close (c);
        }

        Snapshot snapshot;
        const Writer write;
        int listener = -1;
        std::thread thread;
    };
}

TEST (LibraryAgentClient, ReceivesTheLibraryForItsKeyContextAndRefreshesOnChange)
{
    TempFolder music;
    auto source = sourceOf ({ makeLibraryTrack (0, music.path()), makeLibraryTrack (1, music.path()) });
    auto agent = startAgent (source);
    Client client (quickOptions (agent->getBoundPort()));
    ASSERT_TRUE (statusBecomes (client, Status::connected, Client::connectedText));

    const KeyProfile iso { KeyContourType::iso226_2023, 79.0004 };
    source->hold();   // no answer until the loading state was seen
    ASSERT_TRUE (client.requestLibrary (KeyModel::benchmarkGuidedModal, iso, false));
    EXPECT_EQ (client.getState().statusText, Client::loadingText);
    EXPECT_TRUE (client.getState().loading);
    EXPECT_FALSE (client.requestLibrary (KeyModel::benchmarkGuidedModal, { KeyContourType::iso226_2023, 79.0 }, false));
    source->release();

    auto snapshot = client.waitForSnapshot (1);
    ASSERT_TRUE (snapshot.has_value());
    EXPECT_EQ (snapshot->tracks.size(), 2u);
    EXPECT_EQ (snapshot->requestId, 1u);
    EXPECT_EQ (snapshot->keyModel, KeyModel::benchmarkGuidedModal);
    EXPECT_EQ (source->getCalls().back().keyProfile.referenceSpl, 79.0);
    EXPECT_FALSE (client.takeSnapshot().has_value());

    auto state = client.getState();
    EXPECT_EQ (state.snapshotQuery.requestId, 1u);
    EXPECT_EQ (state.revision, 1u);
    EXPECT_EQ (state.statusText, Client::connectedText);

    // A library change makes the client ask again under a new id.
    source->hold();
    agent->notifyLibraryChanged();
    ASSERT_TRUE (eventually ([&] { return client.getState().statusText == Client::refreshingText; }));
    EXPECT_TRUE (client.getState().loading);
    EXPECT_EQ (client.getState().revision, 2u);
    source->release();
    snapshot = client.waitForSnapshot (2);
    ASSERT_TRUE (snapshot.has_value());
    EXPECT_EQ (snapshot->requestId, 2u);

    // Forcing the same context asks again.
    EXPECT_TRUE (client.requestLibrary (KeyModel::benchmarkGuidedModal, iso, true));
    snapshot = client.waitForSnapshot (2);
    ASSERT_TRUE (snapshot.has_value());
    EXPECT_EQ (snapshot->requestId, 3u);
}

TEST (LibraryAgentClient, ALibraryChangeWithoutARequestOnlyRaisesTheRevision)
{
    auto source = sourceOf ({});
    auto agent = startAgent (source);
    Client client (quickOptions (agent->getBoundPort()));
    ASSERT_TRUE (statusBecomes (client, Status::connected, Client::connectedText));

    const auto before = client.getState().changeCount;
    agent->notifyLibraryChanged();
    ASSERT_TRUE (eventually ([&] { return client.getState().revision == 2; }));
    EXPECT_EQ (client.getState().changeCount, before + 1);
    EXPECT_FALSE (client.getState().loading);
    EXPECT_FALSE (client.hasLibraryRequest());
    std::this_thread::sleep_for (50ms);
    EXPECT_TRUE (source->getCalls().empty());
}

// Statuses the client shows for what a stand-in agent does.
TEST (LibraryAgentClient, StatusTextsFollowTheAgentsMessages)
{
    ScriptedAgent scripted;
    Client client (quickOptions (scripted.getBoundPort()));
    ASSERT_TRUE (statusBecomes (client, Status::connected, Client::connectedText));
    auto* peer = scripted.waitForPeer();
    ASSERT_NE (peer, nullptr);

    EXPECT_TRUE (client.showLibrary());
    EXPECT_TRUE (peer->waitFor (MessageType::showLibrary).has_value());

    client.requestLibrary (KeyModel::zovModal, {}, false);
    const auto sent = peer->waitFor (MessageType::snapshotRequest);
    ASSERT_TRUE (sent.has_value());
    EXPECT_EQ (sent->requestId, 1u);

    // A snapshot for another request is dropped: still loading.
    Snapshot stale;
    stale.requestId = 99;
    peer->sendMessage (encodeSnapshot (stale));
    Snapshot current;
    current.requestId = 1;
    current.revision = 4;
    peer->sendMessage (encodeSnapshot (current));
    ASSERT_TRUE (eventually ([&] { return client.getState().snapshotReady; }));
    EXPECT_EQ (client.getState().revision, 4u);

    // An error of the whole connection (here the version text) ends the stored snapshot.
    peer->sendMessage (encodeError (0, versionErrorText));
    ASSERT_TRUE (statusBecomes (client, Status::error, versionErrorText));
    EXPECT_FALSE (client.getState().snapshotReady);
    EXPECT_FALSE (client.takeSnapshot().has_value());

    juce::String error;
    EXPECT_EQ (client.openTrackStream ("id", error), nullptr);
    EXPECT_EQ (error, Client::notConnectedText);

    // A new reply to hello ends the error status; undecodable and unexpected messages set it.
    peer->sendMessage (encodeHeaderOnly (MessageType::helloReply));
    ASSERT_TRUE (statusBecomes (client, Status::connected, Client::connectedText));
    peer->sendMessage (encodeHeaderOnly (MessageType::hello));
    ASSERT_TRUE (statusBecomes (client, Status::error, Client::unexpectedMessageText));
    peer->sendMessage (bytesFromHex ("02 00 00 00 06 03 01 00 05 00 00 00"));
    ASSERT_TRUE (statusBecomes (client, Status::error, dataErrorText));

    // Losing the connection: waiting, then connected again after the next hello, and the
    // pending request goes out again under the same id.
    peer->disconnect (true);
    ASSERT_TRUE (eventually ([&] { return scripted.latestPeer() != peer; }));
    ASSERT_TRUE (statusBecomes (client, Status::connected, Client::connectedText));
    const auto resent = scripted.latestPeer()->waitFor (MessageType::snapshotRequest);
    ASSERT_TRUE (resent.has_value());
    EXPECT_EQ (resent->requestId, 1u);
}

TEST (LibraryAgentClient, TrackRequestsEndWithTheExchangesTexts)
{
    ScriptedAgent scripted;
    std::atomic<int> mode { 0 };   // 0 never answer, 1 answer with another request id, 2 answer with the wrong type
    scripted.onMessage = [&] (TestPeer& peer, const Message& m)
    {
        if (m.type != MessageType::trackOpen)
            return;

        if (mode == 1)
            peer.sendMessage (encodeTrackOpened (m.requestId + 100, 5, 10));
        else if (mode == 2)
            peer.sendMessage (encodeTrackData (m.requestId, 5, 0, {}));
        else if (mode == 3)
            peer.sendMessage (encodeError (m.requestId, "The requested Solvaran DJ track is not available"));
        else if (mode == 4)
            peer.disconnect (true);
    };

    Client client (quickOptions (scripted.getBoundPort()));
    ASSERT_TRUE (statusBecomes (client, Status::connected, Client::connectedText));

    struct Case { int mode; juce::String text; };
    const Case cases[] = {
        { 0, Client::noResponseText },
        { 1, Client::noResponseText },
        { 2, Client::unexpectedResponseText },
        { 3, "The requested Solvaran DJ track is not available" },
        { 4, Client::waitingText },
    };

    for (const auto& c : cases)
    {
        ASSERT_TRUE (statusBecomes (client, Status::connected, Client::connectedText));
        mode = c.mode;
        juce::String error;
        EXPECT_EQ (client.openTrackStream ("portable-1", error), nullptr);
        EXPECT_EQ (error, c.text) << c.mode;
    }

    // An opened answer nobody waits for any more gets its session closed.
    mode = 1;
    juce::String error;
    ASSERT_TRUE (statusBecomes (client, Status::connected, Client::connectedText));
    client.openTrackStream ("portable-1", error);
    const auto close = scripted.latestPeer()->waitFor (MessageType::trackClose);
    ASSERT_TRUE (close.has_value());
    EXPECT_EQ (close->sessionId, 5u);
}

TEST (LibraryAgentClient, WithoutAnApplicationTheStatusSaysWhy)
{
    const auto port = unusedPort();

    {
        Client client (quickOptions (port));
        juce::String error;
        EXPECT_EQ (client.openTrackStream ("id", error), nullptr);
        EXPECT_EQ (error, Client::notConnectedText);
        std::this_thread::sleep_for (100ms);
        EXPECT_EQ (client.getState().status, Status::waiting);   // nothing wanted: retries quietly

        client.requestLibrary (KeyModel::zovModal, {}, false);
        EXPECT_TRUE (statusBecomes (client, Status::unavailable, Client::notRunningText));
        EXPECT_FALSE (client.getState().loading);
    }

    {
        auto options = quickOptions (port);
        options.launchAllowed = true;
        options.launchDelayMs = 0;
        options.applicationFile = juce::File ("/nonexistent/ZOV Solvaran DJ");
        Client client (options);
        client.requestLibrary (KeyModel::zovModal, {}, false);
        EXPECT_TRUE (statusBecomes (client, Status::unavailable, Client::openToConnectText));
        EXPECT_FALSE (client.showLibrary());
    }
}

// The schedule with the product's delays on a virtual clock: the first launch 5000 ms after the
// start, the second 2000 ms after it, never a third; a connection starts over.
TEST (LibraryAgentClient, LaunchScheduleWaitsFiveSecondsThenTwoAndStopsAfterTwo)
{
    using Step = SolvaranAgentLaunchSchedule::Step;
    SolvaranAgentLaunchSchedule schedule (1000.0);

    std::vector<double> launches;
    double gaveUpAt = -1;

    for (double now = 1000.0; now <= 20000.0; now += 250.0)
    {
        const auto step = schedule.attemptFailed (now);

        if (step == Step::launch)
            launches.push_back (now);
        else if (step == Step::giveUp && gaveUpAt < 0)
            gaveUpAt = now;
    }

    EXPECT_EQ (launches, (std::vector<double> { 6000.0, 8000.0 }));
    EXPECT_EQ (gaveUpAt, 10000.0);

    schedule.connected (30000.0);
    EXPECT_EQ (schedule.attemptFailed (34999.0), Step::wait);
    EXPECT_EQ (schedule.attemptFailed (35000.0), Step::launch);
    EXPECT_EQ (schedule.attemptFailed (36999.0), Step::wait);
    EXPECT_EQ (schedule.attemptFailed (37000.0), Step::launch);

    SolvaranAgentLaunchSchedule negative (0.0, -5, 2000);
    EXPECT_EQ (negative.attemptFailed (0.0), Step::launch);
}

// The application named by ZOV_SOLVARAN_DJ_APP_PATH (trimmed) is started with "--library-agent",
// twice at most while no connection comes; then the client asks the user to open it.
TEST (LibraryAgentClient, LaunchesTheApplicationFromTheEnvironmentTwiceAtMost)
{
    TempFolder folder;
    const auto log = folder.file ("launches.log");
    const auto stub = folder.file ("stub app");
    stub.replaceWithText ("#!/bin/sh\necho \"$*\" >> '" + log.getFullPathName() + "'\n", false, false, "\n");
    stub.setExecutePermission (true);

    struct ScopedEnvironment
    {
        explicit ScopedEnvironment (const juce::String& value) { setenv (Client::environmentVariable, value.toRawUTF8(), 1); }
        ~ScopedEnvironment() { unsetenv (Client::environmentVariable); }
    };

    {
        ScopedEnvironment onlySpaces ("   ");
        EXPECT_EQ (Client (quickOptions (unusedPort())).findApplication(), juce::File());
    }

    ScopedEnvironment environment ("  " + stub.getFullPathName() + "  ");
    auto options = quickOptions (unusedPort());
    options.launchAllowed = true;
    options.launchDelayMs = 0;
    options.relaunchIntervalMs = 100;
    Client client (options);
    EXPECT_EQ (client.findApplication(), stub);

    std::this_thread::sleep_for (100ms);
    EXPECT_FALSE (log.exists());   // no library wanted, no launch

    client.requestLibrary (KeyModel::zovModal, {}, false);
    ASSERT_TRUE (statusBecomes (client, Status::unavailable, Client::openToReconnectText));
    ASSERT_TRUE (eventually ([&] { return juce::StringArray::fromLines (log.loadFileAsString().trim()).size() == 2; }));
    std::this_thread::sleep_for (300ms);

    juce::StringArray lines;
    lines.addLines (log.loadFileAsString().trim());
    EXPECT_EQ (lines, (juce::StringArray { "--library-agent", "--library-agent" }));

    // Asking for the Library while not connected starts the application to show it.
    EXPECT_TRUE (client.showLibrary());
    ASSERT_TRUE (eventually ([&] { return log.loadFileAsString().contains ("--show-library"); }));
}

TEST (LibraryAgentClient, TalksOnlyToAnAgentOfTheSameUser)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "switching to another user needs root";

    OtherUserProcess impostor ([] (int report)
    {
        int port = 0;
        const auto s = listenOnLoopback (port);
        (void) ! write (report, &port, sizeof (port));

        // Answer every hello with a reply, as an agent would.
        for (;;)
        {
            const auto c = accept (s, nullptr, nullptr);
            const std::uint8_t reply[] = { 0x41, 0x4A, 0x44, 0x53, 12, 0, 0, 0, 2, 0, 0, 0, 6, 3, 1, 0, 2, 0, 0, 0 };
            (void) ! write (c, reply, sizeof (reply));
        }
    });

    int port = 0;
    ASSERT_TRUE (impostor.readValue (port));
    Client client (quickOptions (port));
    client.requestLibrary (KeyModel::zovModal, {}, false);
    EXPECT_TRUE (statusBecomes (client, Status::unavailable, Client::otherUserText));
    std::this_thread::sleep_for (100ms);
    EXPECT_NE (client.getState().status, Status::connected);
}

// A peer that drops every connection (garbage instead of frames, or a close in the middle of the
// snapshot) is redialled after a pause that grows, not thousands of times a second. Over two
// seconds the pauses (250, 500, 1000 ms) leave room for a handful of connections.
TEST (LibraryAgentClient, APeerThatDropsEveryConnectionIsRedialledAfterGrowingPauses)
{
    constexpr int mostConnections = 8;

    {
        MisbehavingPeer peer (MisbehavingPeer::Behaviour::garbage);
        Client client (quickOptions (peer.port));
        client.requestLibrary (KeyModel::zovModal, {}, false);
        ASSERT_TRUE (eventually ([&] { return peer.connections >= 2; })) << "the client never came back";
        std::this_thread::sleep_for (2s);
        EXPECT_LE (peer.connections.load(), mostConnections);
    }

    {
        ScriptedAgent scripted;
        std::atomic<int> requests { 0 };
        scripted.onMessage = [&] (TestPeer& p, const Message& m)
        {
            if (m.type == MessageType::snapshotRequest)
            {
                ++requests;
                p.sendMessage (bytesFromHex ("01 02 03"));   // the start of an answer, then the line goes
                p.disconnect (false);
            }
        };

        Client client (quickOptions (scripted.getBoundPort()));
        client.requestLibrary (KeyModel::zovModal, {}, false);
        ASSERT_TRUE (eventually ([&] { return requests >= 2; })) << "the client never came back";
        std::this_thread::sleep_for (2s);
        EXPECT_LE (requests.load(), mostConnections);
    }
}

// A link that never comes up, or keeps failing once up, says why within the time-out, and keeps
// saying it while the client tries again, instead of loading or waiting to reconnect for ever. A
// program that takes no connection (this user's stopped application looks just so) does not
// answer: nothing proves it another user's. One that answers hello and then stops in the middle
// of every message does not answer either, however often its hello is answered anew.
TEST (LibraryAgentClient, ALinkThatNeverComesUpOrKeepsFailingSaysWhyAndKeepsSayingIt)
{
    using Behaviour = MisbehavingPeer::Behaviour;
    struct Case { const char* name; Behaviour behaviour; Status status; juce::String text; };
    const Case cases[] = {
        { "takes no connection", Behaviour::neverAccepts, Status::unavailable, Client::notAnsweringText },
        { "never answers hello", Behaviour::silent, Status::unavailable, Client::notAnsweringText },
        { "sends half a frame", Behaviour::halfFrame, Status::unavailable, Client::notAnsweringText },
        { "sends an empty frame", Behaviour::emptyFrame, Status::unavailable, Client::notAnsweringText },
        { "sends garbage", Behaviour::garbage, Status::error, dataErrorText },
        { "hangs up unanswered", Behaviour::hangsUp, Status::unavailable, Client::closedUnansweredText },
        { "answers hello, then stops mid-message", Behaviour::stallsAfterHello, Status::unavailable, Client::notAnsweringText },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        MisbehavingPeer peer (c.behaviour);
        auto options = quickOptions (peer.port);
        options.answerTimeoutMs = 300;
        Client client (options);
        client.requestLibrary (KeyModel::zovModal, {}, false);
        const auto told = statusBecomes (client, c.status, c.text);
        EXPECT_TRUE (told) << client.getState().statusText;
        EXPECT_FALSE (client.getState().loading);

        if (! told || c.behaviour == Behaviour::neverAccepts)
            continue;

        // Two more sessions later the reason stands unchanged: never "waiting to reconnect" in
        // between, nor loading again.
        const auto seen = client.getState().changeCount;
        const auto tries = peer.connections.load();
        ASSERT_TRUE (eventually ([&] { return peer.connections >= tries + 2; }, 10s));
        EXPECT_EQ (client.getState().changeCount, seen) << client.getState().statusText;
        EXPECT_EQ (client.getState().statusText, c.text);
    }
}

// A late snapshot is a late listing. However long the application takes to make it (a large
// library on a busy machine), while it answers the library stays loading and the track that plays
// goes on reading: nothing fails, nothing is refused, and the snapshot is taken when it comes.
TEST (LibraryAgentClient, ALateSnapshotOnALinkThatAnswersStaysLoadingAndTrackReadsGoOn)
{
    TempFolder music;
    auto track = makeLibraryTrack (0, music.path());
    const auto file = writeWavTrackOfBytes (juce::File (track.path), 600000);
    auto source = sourceOf ({ track });
    auto agent = startAgent (source);
    auto options = quickOptions (agent->getBoundPort());
    options.snapshotSilenceMs = 300;
    Client client (options);
    client.requestLibrary (KeyModel::zovModal, {}, false);
    ASSERT_TRUE (client.waitForSnapshot (1).has_value());

    juce::String error;
    auto stream = client.openTrackStream (track.portableId, error);
    ASSERT_NE (stream, nullptr) << error;
    juce::MemoryBlock first;
    ASSERT_EQ (stream->readIntoMemoryBlock (first, 1000), 1000u);

    // The application's library changes (a scan) and its new snapshot takes long to make.
    struct ReleasedAtTheEnd { GeneratedSource& source; ~ReleasedAtTheEnd() { source.release(); } } released { *source };
    source->hold();
    agent->notifyLibraryChanged();
    ASSERT_TRUE (source->waitForStarted (2));
    const auto askedAt = juce::Time::getMillisecondCounterHiRes();

    // The link answers the keep-alives long past the silence the client allows.
    ASSERT_TRUE (eventually ([&] { return client.getLastHeardTime() > askedAt + 3 * options.snapshotSilenceMs; }))
        << client.getState().statusText;
    auto state = client.getState();
    EXPECT_EQ (state.status, Status::connected);
    EXPECT_TRUE (state.loading);
    EXPECT_EQ (state.statusText, Client::refreshingText);

    juce::MemoryBlock rest;
    EXPECT_EQ (stream->readIntoMemoryBlock (rest, -1), (size_t) file.getSize() - 1000) << "the track reads on to its end";
    rest.insert (first.getData(), first.getSize(), 0);
    EXPECT_EQ (rest, contentOf (file));

    source->release();
    EXPECT_TRUE (client.waitForSnapshot (2).has_value());
    EXPECT_EQ (client.getState().statusText, Client::connectedText);
}

// A snapshot takes seconds to write, and a track read sent meanwhile is answered only after it.
// Bytes still arriving are the application answering: the read waits for its answer however long
// the snapshot takes while no pause reaches the track time-out, the library stays loading, and a
// drag meanwhile would be told the application answers.
TEST (LibraryAgentClient, ATrackReadWaitsBehindASnapshotThatKeepsArriving)
{
    TempFolder music;
    Snapshot snapshot;
    snapshot.revision = 1;

    for (int i = 0; i < 200; ++i)
        snapshot.tracks.push_back (makeLibraryTrack (i, music.path()));

    snapshot.trackCount = (std::int32_t) snapshot.tracks.size();
    snapshot.availability.resize (snapshot.tracks.size());
    juce::MemoryBlock trackBytes ("0123456789abcdef", 16);

    // Sixteen pieces 100 ms apart: well within each time-out, but together longer than both.
    SlowSnapshotAgent agent (snapshot, trackBytes, 16, 100ms);
    auto options = quickOptions (agent.port);
    options.trackResponseTimeoutMs = 1000;
    options.snapshotSilenceMs = 1000;
    Client client (options);
    ASSERT_TRUE (statusBecomes (client, Status::connected, Client::connectedText));

    client.requestLibrary (KeyModel::zovModal, {}, false);
    juce::MemoryBlock data;
    auto result = juce::Result::fail ("not read");
    std::thread reader ([&] { result = client.readTrackData (3, 0, 16, data); });

    // Stopped three quarters through, past both time-outs, after nothing but parts of a message.
    const auto stopped = eventually ([&] { return agent.transferStopped.load(); });
    const auto heard = client.getLastHeardTime();
    const auto state = client.getState();
    agent.resume();
    reader.join();

    ASSERT_TRUE (stopped);
    EXPECT_GT (heard, agent.transferStartedAt.load()) << "the snapshot's bytes are the application answering";
    EXPECT_EQ (state.status, Status::connected);
    EXPECT_EQ (state.statusText, Client::loadingText);
    ASSERT_TRUE (result.wasOk()) << result.getErrorMessage();
    EXPECT_EQ (data, trackBytes);

    const auto taken = client.waitForSnapshot (1);
    ASSERT_TRUE (taken.has_value());
    EXPECT_EQ (taken->tracks.size(), snapshot.tracks.size());
}

// An application that answers nothing (it hangs, or was stopped) while it owes the library: the
// request ends in the error status with a message instead of an endless load. Once the link
// answers again the library is loading again, and the snapshot coming late after all is taken.
TEST (LibraryAgentClient, ASnapshotOnALinkThatAnswersNothingEndsInAMessageAndALateOneStillCounts)
{
    ScriptedAgent scripted;
    auto options = quickOptions (scripted.getBoundPort());
    options.snapshotSilenceMs = 300;
    Client client (options);
    ASSERT_TRUE (statusBecomes (client, Status::connected, Client::connectedText));

    scripted.answersHello = false;
    client.requestLibrary (KeyModel::zovModal, {}, false);
    const auto sent = scripted.waitForPeer()->waitFor (MessageType::snapshotRequest);
    ASSERT_TRUE (sent.has_value());
    ASSERT_TRUE (statusBecomes (client, Status::error, Client::snapshotTimeoutText));
    EXPECT_FALSE (client.getState().loading);
    EXPECT_GE (scripted.latestPeer()->countOf (MessageType::hello), 2) << "keep-alives went unanswered";

    juce::String error;
    EXPECT_EQ (client.openTrackStream ("portable-1", error), nullptr);
    EXPECT_EQ (error, Client::notConnectedText);

    scripted.answersHello = true;
    ASSERT_TRUE (statusBecomes (client, Status::connected, Client::loadingText));
    EXPECT_TRUE (client.getState().loading);

    Snapshot late;
    late.requestId = sent->requestId;
    late.revision = 3;
    scripted.latestPeer()->sendMessage (encodeSnapshot (late));
    ASSERT_TRUE (statusBecomes (client, Status::connected, Client::connectedText));
    EXPECT_TRUE (client.waitForSnapshot (3).has_value());
}

// A track request waits for the one before it, however long that takes, but its interrupt ends
// the wait at once (as it ends the wait for an answer), and a request made under a raised
// interrupt is never sent.
TEST (LibraryAgentClient, AnInterruptEndsTheWaitForTheTurnAndForTheAnswer)
{
    ScriptedAgent scripted;   // never answers a track request
    auto options = quickOptions (scripted.getBoundPort());
    options.trackResponseTimeoutMs = 10 * 60 * 1000;
    Client client (options);
    ASSERT_TRUE (statusBecomes (client, Status::connected, Client::connectedText));

    auto first = std::make_shared<Client::TrackInterrupt> (client);
    auto second = std::make_shared<Client::TrackInterrupt> (client);
    juce::String firstError, secondError;
    std::thread firstOpen ([&] { client.openTrackStream ("a", firstError, first); });
    ASSERT_TRUE (scripted.waitForPeer()->waitFor (MessageType::trackOpen).has_value());
    std::thread secondOpen ([&] { client.openTrackStream ("b", secondError, second); });

    second->raise();   // waiting for its turn
    secondOpen.join();
    EXPECT_EQ (secondError, Client::interruptedText);

    first->raise();    // waiting for its answer
    firstOpen.join();
    EXPECT_EQ (firstError, Client::interruptedText);

    juce::String error;
    EXPECT_EQ (client.openTrackStream ("c", error, second), nullptr);
    EXPECT_EQ (error, Client::interruptedText);
    std::this_thread::sleep_for (100ms);
    EXPECT_EQ (scripted.latestPeer()->countOf (MessageType::trackOpen), 0) << "only the first request went out";
}

// A time-out leaves the link in use. A newer request (a library change, another key context) is
// still sent and may time out in turn; once the agent answers, its snapshot brings the client
// back to connected.
TEST (LibraryAgentClient, AfterASnapshotTimeOutANewerRequestIsStillSentAndAnswered)
{
    ScriptedAgent scripted;
    std::atomic<bool> answering { false };
    std::atomic<int> requests { 0 };
    scripted.onMessage = [&] (TestPeer& p, const Message& m)
    {
        if (m.type != MessageType::snapshotRequest)
            return;

        ++requests;

        if (answering)
        {
            Snapshot snapshot;
            snapshot.requestId = m.requestId;
            snapshot.keyModel = m.query.keyModel;
            snapshot.revision = 7;
            p.sendMessage (encodeSnapshot (snapshot));
        }
    };

    auto options = quickOptions (scripted.getBoundPort());
    options.snapshotSilenceMs = 300;
    Client client (options);
    ASSERT_TRUE (statusBecomes (client, Status::connected, Client::connectedText));

    scripted.answersHello = false;   // until it answers again below, the application answers nothing
    client.requestLibrary (KeyModel::zovModal, {}, false);
    ASSERT_TRUE (statusBecomes (client, Status::error, Client::snapshotTimeoutText));
    EXPECT_EQ (requests.load(), 1);

    // Still unanswered: the request for the changed library goes out and times out too.
    scripted.latestPeer()->sendMessage (encodeLibraryChanged (6));
    ASSERT_TRUE (eventually ([&] { return requests == 2; }));
    ASSERT_TRUE (eventually ([&] { const auto s = client.getState(); return ! s.loading && s.statusText == Client::snapshotTimeoutText; }));
    EXPECT_EQ (client.getState().status, Status::error);

    answering = true;
    scripted.answersHello = true;
    ASSERT_TRUE (client.requestLibrary (KeyModel::benchmarkGuidedModal, {}, false));
    ASSERT_TRUE (statusBecomes (client, Status::connected, Client::connectedText));
    const auto snapshot = client.waitForSnapshot (7);
    ASSERT_TRUE (snapshot.has_value());
    EXPECT_EQ (snapshot->keyModel, KeyModel::benchmarkGuidedModal);
    EXPECT_EQ (requests.load(), 3);
}

// A whole library's snapshot may be larger than any other message: it reaches the client from the
// real agent although it is over the client's message cap (lowered here, as a library of 400,000
// tracks is over the product's 1 GiB).
TEST (LibraryAgentClient, ASnapshotLargerThanTheMessageCapReachesTheClient)
{
    TempFolder music;
    std::vector<SolvaranLibrary::Track> tracks;

    for (int i = 0; i < 40; ++i)
        tracks.push_back (makeLibraryTrack (i, music.path()));

    constexpr std::uint32_t messageCap = 16 << 10;
    Snapshot expected;
    expected.requestId = 1;
    expected.trackCount = (std::int32_t) tracks.size();
    expected.tracks = tracks;
    ASSERT_GT (encodeSnapshot (expected).getSize(), 2 * messageCap);

    auto agent = startAgent (sourceOf (tracks));
    auto options = quickOptions (agent->getBoundPort());
    options.maxMessageBytes = messageCap;
    Client client (options);
    ASSERT_TRUE (client.requestLibrary (KeyModel::zovModal, {}, false));

    const auto snapshot = client.waitForSnapshot (1);
    ASSERT_TRUE (snapshot.has_value()) << client.getState().statusText;
    ASSERT_EQ (snapshot->tracks.size(), tracks.size());
    EXPECT_EQ (snapshot->tracks.back().portableId, tracks.back().portableId);
    EXPECT_EQ (client.getState().status, Status::connected);
}

// Only a snapshot the client asked for may pass the message cap, and only up to the snapshot
// cap: anything else as large ends the link before its body is taken, as before.
TEST (LibraryAgentClient, OnlyAnAskedForSnapshotMayPassTheMessageCap)
{
    constexpr std::uint32_t messageCap = 16 << 10, snapshotCap = 64 << 10;

    const auto largeSnapshot = [] (std::uint64_t requestId, int bytes)
    {
        // A listing that failed carries its text alone: a snapshot of about that many bytes.
        Snapshot snapshot;
        snapshot.requestId = requestId;
        snapshot.libraryError = juce::String::repeatedString ("x", bytes);
        return encodeSnapshot (snapshot);
    };

    struct Case { const char* name; bool ask; std::function<juce::MemoryBlock (std::uint64_t requestId)> answer; bool taken; };
    const Case cases[] = {
        { "an asked-for snapshot within the snapshot cap", true,
          [&] (std::uint64_t id) { return largeSnapshot (id, 2 * messageCap); }, true },
        { "a snapshot nobody asked for", false,
          [&] (std::uint64_t) { return largeSnapshot (1, 2 * messageCap); }, false },
        { "an asked-for snapshot over the snapshot cap", true,
          [&] (std::uint64_t id) { return largeSnapshot (id, 2 * snapshotCap); }, false },
        { "another message as large", true,
          [&] (std::uint64_t id) { return encodeError (id, juce::String::repeatedString ("x", 2 * messageCap)); }, false },
    };

    for (const auto& c : cases)
    {
        ScriptedAgent scripted;
        auto options = quickOptions (scripted.getBoundPort());
        options.maxMessageBytes = messageCap;
        options.maxSnapshotBytes = snapshotCap;
        Client client (options);
        ASSERT_TRUE (statusBecomes (client, Status::connected, Client::connectedText)) << c.name;
        auto* peer = scripted.waitForPeer();
        ASSERT_NE (peer, nullptr) << c.name;
        std::uint64_t requestId = 1;

        if (c.ask)
        {
            client.requestLibrary (KeyModel::zovModal, {}, false);
            const auto sent = peer->waitFor (MessageType::snapshotRequest);
            ASSERT_TRUE (sent.has_value()) << c.name;
            requestId = sent->requestId;
        }

        peer->sendMessage (c.answer (requestId));

        if (c.taken)
        {
            ASSERT_TRUE (eventually ([&] { return client.getState().snapshotReady; })) << c.name;
            EXPECT_EQ (client.getState().status, Status::connected) << c.name;
            EXPECT_EQ (peer->lostCount.load(), 0) << c.name;
        }
        else
        {
            EXPECT_TRUE (eventually ([&] { return peer->lostCount.load() > 0; })) << c.name;
            EXPECT_FALSE (client.getState().snapshotReady) << c.name;
        }
    }
}

// A snapshot of a gigabyte takes longer than the answer time-out on a busy machine. A message that
// keeps coming is taken however long it takes in all, as long as none of its megabytes waits
// longer than the time-out.
TEST (LibraryAgentClient, ASnapshotThatKeepsComingIsTakenPastTheAnswerTimeOut)
{
    constexpr int answerTimeoutMs = 2000, pauseMs = 800, pieces = 4;
    constexpr size_t pieceBytes = 1u << 20;

    Snapshot large;
    large.libraryError = juce::String::repeatedString ("x", (int) (pieces * pieceBytes) - 100);

    // The snapshot a megabyte at a time.
    std::atomic<bool> sent { false };
    PacedSnapshotAgent agent (large, [&] (int c, const juce::MemoryBlock& whole)
    {
        size_t at = 0;

        while (at < whole.getSize())
        {
            const auto piece = std::min (pieceBytes, whole.getSize() - at);
            if (send (c, static_cast<const char*> (whole.getData()) + at, piece, MSG_NOSIGNAL) != (ssize_t) piece)
                break;
            at += piece;

            if (at < whole.getSize())
                std::this_thread::sleep_for (std::chrono::milliseconds (pauseMs));
        }

        sent = at == whole.getSize();
    });

    auto options = quickOptions (agent.port);
    options.answerTimeoutMs = answerTimeoutMs;
    Client client (options);
    ASSERT_TRUE (client.requestLibrary (KeyModel::zovModal, {}, false));
    EXPECT_TRUE (eventually ([&] { return client.getState().snapshotReady; }, 20000ms)) << client.getState().statusText;
    EXPECT_TRUE (sent);
    EXPECT_EQ (client.getState().status, Status::connected);
}

// A long library is decoded while it arrives: the decoding is under way before its last megabyte
// is sent, and the library taken is the one sent. One whose connection ends in the middle is no
// library and no damaged one either: the client tells the link's end, and has no library.
TEST (LibraryAgentClient, ALongLibraryIsDecodedWhileItArrivesAndOneCutShortIsNoLibrary)
{
    constexpr size_t lastPieceBytes = 1u << 20;
    Snapshot library;

    for (int i = 0; i < 3000; ++i)
        library.tracks.push_back (makeLibraryTrack (i, juce::File ("/music")));

    library.trackCount = (std::int32_t) library.tracks.size();
    ASSERT_GT (encodeSnapshot (library).getSize(), (size_t) SolvaranAgentSocketConnection::arrivingMessageFromBytes + 2 * lastPieceBytes);

    for (const bool cut : { false, true })
    {
        std::mutex mutex;
        std::condition_variable changed;
        bool decodingBegun = false, begunBeforeTheEnd = false;
        std::atomic<bool> sent { false };

        PacedSnapshotAgent agent (library, [&] (int c, const juce::MemoryBlock& whole)
        {
            const auto* bytes = static_cast<const char*> (whole.getData());
            const auto first = cut ? whole.getSize() / 2 : whole.getSize() - lastPieceBytes;

            if (send (c, bytes, first, MSG_NOSIGNAL) != (ssize_t) first)
                return;

            {
                std::unique_lock<std::mutex> lock (mutex);
                begunBeforeTheEnd = changed.wait_for (lock, 10s, [&] { return decodingBegun; });
            }

            if (cut)
                shutdown (c, SHUT_RDWR);
            else
                send (c, bytes + first, whole.getSize() - first, MSG_NOSIGNAL);

            sent = true;
        });

        auto options = quickOptions (agent.port);
        options.beforeSnapshotDecoding = [&]
        {
            const std::lock_guard<std::mutex> lock (mutex);
            decodingBegun = true;
            changed.notify_all();
        };
        Client client (options);
        ASSERT_TRUE (client.requestLibrary (KeyModel::zovModal, {}, false));

        if (! cut)
        {
            ASSERT_TRUE (eventually ([&] { return client.getState().snapshotReady; }, 20000ms)) << client.getState().statusText;
            const auto taken = client.takeSnapshot();
            ASSERT_TRUE (taken.has_value());
            ASSERT_TRUE (sent);
            EXPECT_TRUE (begunBeforeTheEnd);
            ASSERT_EQ (taken->tracks.size(), library.tracks.size());
            expectSameTrack (taken->tracks.back(), library.tracks.back());
            EXPECT_EQ (client.getState().status, Status::connected);
            continue;
        }

        ASSERT_TRUE (eventually ([&] { return sent.load(); }, 20000ms));
        EXPECT_TRUE (begunBeforeTheEnd);
        EXPECT_TRUE (eventually ([&] { return client.getState().status != Status::connected; }, 10000ms));
        const auto state = client.getState();
        EXPECT_FALSE (state.snapshotReady);
        EXPECT_NE (state.statusText, juce::String (dataErrorText));
    }
}

// The client decodes a snapshot while the application goes on answering: a track request sent
// meanwhile has its answer at once, however long the decoding takes (here held for longer than
// the track time-out), and the library, once decoded, is taken as usual.
TEST (LibraryAgentClient, ATrackAnswerIsNeverHeldBehindTheDecodingOfASnapshot)
{
    ScriptedAgent scripted;
    scripted.onMessage = [] (TestPeer& p, const Message& m)
    {
        if (m.type == MessageType::snapshotRequest)
        {
            Snapshot snapshot;
            snapshot.requestId = m.requestId;
            snapshot.revision = 4;
            p.sendMessage (encodeSnapshot (snapshot));
        }
        else if (m.type == MessageType::trackOpen)
        {
            p.sendMessage (encodeTrackOpened (m.requestId, 3, 1000));
        }
    };

    struct Gate
    {
        std::mutex mutex;
        std::condition_variable changed;
        bool entered = false, open = false;

        void pass()
        {
            std::unique_lock<std::mutex> lock (mutex);
            entered = true;
            changed.notify_all();
            changed.wait (lock, [this] { return open; });
        }

        void release()
        {
            const std::lock_guard<std::mutex> lock (mutex);
            open = true;
            changed.notify_all();
        }
    } decoding;

    auto options = quickOptions (scripted.getBoundPort());   // a track answer is given up after 300 ms of silence
    options.beforeSnapshotDecoding = [&decoding] { decoding.pass(); };
    Client client (options);
    struct ReleasedAtTheEnd { Gate& gate; ~ReleasedAtTheEnd() { gate.release(); } } released { decoding };
    ASSERT_TRUE (statusBecomes (client, Status::connected, Client::connectedText));

    client.requestLibrary (KeyModel::zovModal, {}, false);

    {
        std::unique_lock<std::mutex> lock (decoding.mutex);
        ASSERT_TRUE (decoding.changed.wait_for (lock, 5s, [&] { return decoding.entered; })) << "the snapshot never arrived";
    }

    juce::String error;
    auto stream = client.openTrackStream ("portable-1", error);
    const auto whileDecoding = client.getState();
    decoding.release();

    EXPECT_NE (stream, nullptr) << error;
    EXPECT_EQ (whileDecoding.status, Status::connected);
    EXPECT_TRUE (whileDecoding.loading);

    const auto taken = client.waitForSnapshot (4);
    ASSERT_TRUE (taken.has_value()) << client.getState().statusText;
    EXPECT_EQ (client.getState().status, Status::connected);
}

// Removing the plug-in while its client waits for a program on the port that never takes the
// connection (a stopped application) does not wait for that program: here the client would wait
// ten minutes for it, and its destruction returns while the connection still waits, untaken.
TEST (LibraryAgentClient, DestructionEndsTheWaitForAProgramThatNeverTakesTheConnection)
{
    MisbehavingPeer stopped (MisbehavingPeer::Behaviour::neverAccepts);
    auto options = quickOptions (stopped.port);
    options.peerAcceptWaitMs = 10 * 60 * 1000;
    auto client = std::make_unique<Client> (options);
    client->requestLibrary (KeyModel::zovModal, {}, false);
    ASSERT_TRUE (eventually ([&] { return stopped.hasWaitingConnection(); })) << "the client never connected";

    std::atomic<bool> destroyed { false };
    std::thread removal ([&] { client.reset(); destroyed = true; });
    const auto returned = eventually ([&] { return destroyed.load(); });
    const auto stillWaiting = stopped.hasWaitingConnection();

    // Without the stop being seen, only refusing the waiting connection ends the client's wait.
    stopped.stopListening();
    removal.join();

    EXPECT_TRUE (returned) << "the destruction waited for the program to take the connection";
    EXPECT_TRUE (stillWaiting);
    EXPECT_EQ (stopped.connections.load(), 0);
}

// A small snapshot that trickles in (a busy or throttled application), taking longer in all than
// the answer time-out but never pausing that long, is the application answering all along: it is
// taken whole on the one connection, which is never cut.
TEST (LibraryAgentClient, ASmallSnapshotTrickledPastTheAnswerTimeOutIsTaken)
{
    constexpr int answerTimeoutMs = 1000;
    Snapshot trickled;
    trickled.revision = 2;
    trickled.libraryError = juce::String::repeatedString ("x", 4000);   // a few kilobytes

    // A byte every 20 ms until it has been writing for one and a half answer time-outs, then the
    // rest. The pace of the writing, no synchronisation: each pause is far below the time-out.
    std::atomic<bool> trickledLong { false };
    PacedSnapshotAgent agent (trickled, [&] (int c, const juce::MemoryBlock& whole)
    {
        const auto start = juce::Time::getMillisecondCounterHiRes();
        const auto writing = [&] { return juce::Time::getMillisecondCounterHiRes() - start; };
        size_t at = 0;

        while (at + 1 < whole.getSize() && writing() < 1.5 * answerTimeoutMs)
        {
            if (send (c, static_cast<const char*> (whole.getData()) + at, 1, MSG_NOSIGNAL) != 1)
                return;

            ++at;
            std::this_thread::sleep_for (20ms);
        }

        trickledLong = writing() >= 1.5 * answerTimeoutMs;
        (void) ! send (c, static_cast<const char*> (whole.getData()) + at, whole.getSize() - at, MSG_NOSIGNAL);
    });

    auto options = quickOptions (agent.port);
    options.answerTimeoutMs = answerTimeoutMs;
    Client client (options);
    ASSERT_TRUE (client.requestLibrary (KeyModel::zovModal, {}, false));
    const auto taken = client.waitForSnapshot (2);
    EXPECT_TRUE (taken.has_value()) << client.getState().statusText;
    EXPECT_TRUE (trickledLong) << "the snapshot did not take longer than the time-out to arrive";
    EXPECT_EQ (client.getState().status, Status::connected);
    EXPECT_EQ (agent.connections.load(), 1);
}
