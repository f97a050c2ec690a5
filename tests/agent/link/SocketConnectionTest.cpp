#include "agent/support/AgentTestPeers.h"
#include "agent/link/SolvaranAgentPeerUser.h"

using namespace SolvaranLibraryAgentProtocol;
using namespace solvaran::test;

namespace
{
    /** A plain socket connected to the port, for writing frames byte by byte. */
    struct RawSocket
    {
        explicit RawSocket (int port) : handle (socket (AF_INET, SOCK_STREAM, 0))
        {
            const auto address = loopbackAddress (port);
            connected = connect (handle, reinterpret_cast<const sockaddr*> (&address), sizeof (address)) == 0;
        }

        ~RawSocket() { close (handle); }

        void write (const juce::MemoryBlock& bytes) { (void) ! ::send (handle, bytes.getData(), bytes.getSize(), MSG_NOSIGNAL); }

        void writeFrame (std::uint32_t magic, std::uint32_t length, const juce::MemoryBlock& body = {})
        {
            juce::MemoryOutputStream out;
            out.writeInt ((int) magic);
            out.writeInt ((int) length);
            out << body;
            write (out.getMemoryBlock());
        }

        /** True when the other end closed the connection within the timeout. */
        bool closedByPeer (int timeoutMs = 3000)
        {
            char buffer[256];
            const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

            while (juce::Time::getMillisecondCounter() < end)
            {
                pollfd waiting { handle, POLLIN, 0 };

                if (poll (&waiting, 1, 50) == 1)
                {
                    const auto got = recv (handle, buffer, sizeof (buffer), 0);

                    if (got <= 0)
                        return true;
                }
            }

            return false;
        }

        int handle;
        bool connected = false;
    };
}

// A declared length above the cap ends the connection at once instead of making the receiver
// reserve it; a wrong magic number likewise. An empty frame carries nothing and changes nothing.
// What must happen is waited for with bounds a loaded machine keeps; only the checks that nothing
// happens use short ones.
TEST (AgentSocketConnection, FramesBeyondTheCapOrWithAnotherMagicEndTheConnection)
{
    ScriptedAgent agent;
    constexpr auto generously = 60000ms;

    struct Case { const char* name; std::uint32_t magic; std::uint32_t length; bool closes; };
    const Case cases[] = {
        { "length just above 1 GiB", magicNumber, SolvaranAgentSocketConnection::maxFrameBytes + 1, true },
        { "length of 4 GiB - 1", magicNumber, 0xFFFFFFFFu, true },
        { "another magic number", 0xF2B49E2Cu, 12, true },
        { "length at the cap, body still coming", magicNumber, SolvaranAgentSocketConnection::maxFrameBytes, false },
    };

    for (const auto& c : cases)
    {
        RawSocket raw (agent.getBoundPort());
        ASSERT_TRUE (raw.connected) << c.name;
        raw.writeFrame (c.magic, c.length, encodeHeaderOnly (MessageType::hello));
        EXPECT_EQ (raw.closedByPeer (c.closes ? (int) generously.count() : 300), c.closes) << c.name;
    }

    // The connection below is the agent's next one, whenever it accepts it: every earlier one
    // is accepted first, so that none of their peers stands in for it.
    const auto earlier = std::size (cases);
    ASSERT_TRUE (eventually ([&] { return agent.peerCount() == earlier; }, generously));
    RawSocket raw (agent.getBoundPort());
    raw.writeFrame (magicNumber, 0);
    const auto hello = encodeHeaderOnly (MessageType::hello);

    // One frame written a byte at a time still arrives as one message.
    juce::MemoryOutputStream frame;
    frame.writeInt ((int) magicNumber);
    frame.writeInt ((int) hello.getSize());
    frame << hello;

    for (size_t i = 0; i < frame.getDataSize(); ++i)
    {
        raw.write (juce::MemoryBlock (static_cast<const char*> (frame.getData()) + i, 1));
        std::this_thread::sleep_for (1ms);
    }

    auto* peer = agent.waitForPeerAfter (earlier, generously);
    ASSERT_NE (peer, nullptr);
    ASSERT_TRUE (peer->waitFor (TestPeer::MessageType::hello, generously).has_value());
    EXPECT_EQ (peer->countOf (TestPeer::MessageType::error), 0);
    EXPECT_FALSE (raw.closedByPeer (100));
}

// Several threads sending on one connection: every message reaches the other end whole.
TEST (AgentSocketConnection, ConcurrentSendersNeverInterleaveMessages)
{
    ScriptedAgent agent;
    TestPeer sender;
    ASSERT_TRUE (sender.connect (agent.getBoundPort()));
    auto* receiver = agent.waitForPeer();
    ASSERT_NE (receiver, nullptr);

    constexpr int threads = 4, messagesPerThread = 50;
    std::vector<std::thread> workers;

    for (int t = 0; t < threads; ++t)
        workers.emplace_back ([&, t]
        {
            juce::MemoryBlock chunk ((size_t) 100000 + (size_t) t * 7919, true);
            for (int i = 0; i < messagesPerThread; ++i)
                EXPECT_TRUE (sender.sendMessage (encodeTrackData ((std::uint64_t) t + 1, (std::uint64_t) i + 1, 0, chunk)));
        });

    for (auto& worker : workers)
        worker.join();

    ASSERT_TRUE (eventually ([&] { return receiver->countOf (TestPeer::MessageType::trackData) == threads * messagesPerThread; }));
    EXPECT_EQ (receiver->countOf (TestPeer::MessageType::error), 0);
}

TEST (AgentPeerUser, FindsTheOwnerOfThePeersRowInTheSocketTable)
{
    const char* table =
        "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n"
        "   0: 0100007F:C2B7 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1000        0 1 1\n"
        "   1: 0100007F:C2B7 0100007F:A0CA 01 00000000:00000000 00:00000000 00000000  1000        0 2 1\n"
        "   2: 0100007F:A0CA 0100007F:C2B7 01 00000000:00000000 00:00000000 00000000  1001        0 3 1\n"
        // Sockets whose process is gone or that no process holds yet say user 0 (root) and inode
        // 0: closed and waiting (TIME_WAIT), orphaned while closing (FIN_WAIT2), still in the
        // listen queue (ESTABLISHED, inode 0), and a listening socket that is no peer at all.
        "   3: 0100007F:B001 0100007F:C2B7 06 00000000:00000000 03:00001770 00000000     0        0 0 3\n"
        "   4: 0100007F:B002 0100007F:C2B7 05 00000000:00000000 00:00000000 00000000     0        0 0 2\n"
        "   5: 0100007F:B003 0100007F:C2B7 01 00000000:00000000 00:00000000 00000000     0        0 0 2\n"
        "   6: 0100007F:B004 0100007F:C2B7 0A 00000000:00000000 00:00000000 00000000     0        0 9 1\n"
        "   7: 0100007F:B005 0100007F:C2B7 05 00000000:00000000 00:00000000 00000000  1002        0 11 1\n";
    const auto loopback = htonl (INADDR_LOOPBACK);

    const std::pair<int, long> peers[] = {
        { 0xA0CA, 1001 }, { 0xB001, -1 }, { 0xB002, -1 }, { 0xB003, -1 }, { 0xB004, -1 },
        { 0xB005, 1002 },   // closing its sending side, still open in its process
    };

    for (const auto& [port, owner] : peers)
        EXPECT_EQ (SolvaranAgentPeerUser::findSocketOwner (table, loopback, port, loopback, 0xC2B7), owner) << port;

    EXPECT_EQ (SolvaranAgentPeerUser::findSocketOwner (table, loopback, 0xC2B7, loopback, 0xA0CA), 1000);
    EXPECT_EQ (SolvaranAgentPeerUser::findSocketOwner (table, loopback, 0xC2B7, loopback, 0x1234), -1);
    EXPECT_EQ (SolvaranAgentPeerUser::findSocketOwner ("", loopback, 1, loopback, 2), -1);

    // A real loopback pair of this process belongs to this user.
    ScriptedAgent agent;
    TestPeer peer;
    ASSERT_TRUE (peer.connect (agent.getBoundPort()));
    EXPECT_NE (agent.waitForPeer(), nullptr);
}

// The kernel's answer for a real socket pair: known while the peer holds its socket, unknown (and
// so refused) once the peer has closed it, whoever runs the test.
TEST (AgentPeerUser, APeerThatClosedItsSocketHasNoKnownUser)
{
    const auto listener = socket (AF_INET, SOCK_STREAM, 0);
    auto address = loopbackAddress (0);
    socklen_t length = sizeof (address);
    ASSERT_EQ (bind (listener, reinterpret_cast<sockaddr*> (&address), sizeof (address)), 0);
    ASSERT_EQ (listen (listener, 4), 0);
    getsockname (listener, reinterpret_cast<sockaddr*> (&address), &length);

    const auto client = socket (AF_INET, SOCK_STREAM, 0);
    ASSERT_EQ (connect (client, reinterpret_cast<sockaddr*> (&address), sizeof (address)), 0);

    // Not yet accepted: the client cannot tell who will take its connection.
    EXPECT_EQ (SolvaranAgentPeerUser::peerUserOf (client), -1);
    EXPECT_EQ (SolvaranAgentPeerUser::identifyPeer (client), SolvaranAgentPeerUser::Peer::notAccepted);

    const auto accepted = accept (listener, nullptr, nullptr);
    ASSERT_GE (accepted, 0);
    EXPECT_EQ (SolvaranAgentPeerUser::peerUserOf (client), (long) geteuid());
    EXPECT_EQ (SolvaranAgentPeerUser::peerUserOf (accepted), (long) geteuid());
    EXPECT_EQ (SolvaranAgentPeerUser::identifyPeer (client), SolvaranAgentPeerUser::Peer::thisUser);

    close (client);
    EXPECT_EQ (SolvaranAgentPeerUser::peerUserOf (accepted), -1);
    EXPECT_FALSE (SolvaranAgentPeerUser::peerIsThisUser (accepted));
    EXPECT_EQ (SolvaranAgentPeerUser::identifyPeer (accepted), SolvaranAgentPeerUser::Peer::unknown);

    close (accepted);
    close (listener);
}

// A program of this user that listens but takes no connection (a stopped application) is told
// as not answering, both while its queue has room and once the queue is full; it is never taken
// for another user's. A port nobody listens on simply fails.
TEST (AgentSocketConnection, AListenerThatTakesNoConnectionIsNotAnsweringRatherThanAnotherUsers)
{
    using Result = SolvaranAgentSocketConnection::ConnectResult;
    TestPeer peer;
    EXPECT_EQ (peer.connectToSocket (listenAddress, unusedPort(), 250), Result::failed);

    MisbehavingPeer stopped (MisbehavingPeer::Behaviour::neverAccepts);
    EXPECT_EQ (peer.connectToSocket (listenAddress, stopped.port, 250), Result::notAnswering);
    EXPECT_FALSE (peer.isConnected());

    // Fill the queue with plain connections until one is neither made nor refused.
    std::vector<int> queued;
    auto full = false;

    for (int i = 0; i < 64 && ! full; ++i)
    {
        const auto s = socket (AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        const auto address = loopbackAddress (stopped.port);
        queued.push_back (s);

        if (connect (s, reinterpret_cast<const sockaddr*> (&address), sizeof (address)) != 0)
        {
            pollfd waiting { s, POLLOUT, 0 };
            full = poll (&waiting, 1, 300) == 0;
        }
    }

    EXPECT_TRUE (full);
    EXPECT_EQ (peer.connectToSocket (listenAddress, stopped.port, 250), Result::notAnswering);

    for (const auto s : queued)
        close (s);
}

// The reading thread saw the end first: a disconnect without notice that comes right after must
// not swallow the notice that was already due (an application waiting for its last client to
// leave would never hear it).
TEST (AgentSocketConnection, AnEndSeenBeforeADisconnectIsStillReported)
{
    ScriptedAgent agent;

    for (int round = 0; round < 50; ++round)
    {
        const auto* before = agent.latestPeer();
        TestPeer client;
        ASSERT_TRUE (client.connect (agent.getBoundPort()));

        // The agent lists its connection object before it takes the socket over; only a connected
        // one can end the connection.
        TestPeer* remote = nullptr;
        ASSERT_TRUE (eventually ([&] { return (remote = agent.latestPeer()) != before && remote != nullptr && remote->isConnected(); }));

        remote->disconnect (false);

        // Spinning, so that the disconnect follows the end as closely as it can.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (20);

        while (client.isConnected() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();

        ASSERT_FALSE (client.isConnected()) << "the client never saw the end, round " << round;
        client.disconnect (false);
        EXPECT_EQ (client.lostCount.load(), 1) << "round " << round;
    }
}
