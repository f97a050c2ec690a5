#pragma once

#include "agent/support/AgentTestLibrary.h"
#include "support/TestSupport.h"
#include "agent/client/SolvaranLibraryAgentClient.h"
#include "agent/link/SolvaranAgentSocketServer.h"
#include "agent/server/SolvaranLibrarySnapshotSource.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace solvaran::test
{
    using namespace std::chrono_literals;

    /** Polls a condition every 5 ms until it holds or the timeout passes. */
    template <typename Condition>
    bool eventually (Condition condition, std::chrono::milliseconds timeout = 5000ms)
    {
        const auto end = std::chrono::steady_clock::now() + timeout;

        while (! condition())
        {
            if (std::chrono::steady_clock::now() > end)
                return false;

            std::this_thread::sleep_for (5ms);
        }

        return true;
    }

    /** A library source of generated listings. Listings can be held at a gate until released, so
        a test can queue requests while the agent's worker is busy; every listing is recorded. */
    class GeneratedSource final : public SolvaranLibrarySnapshotSource
    {
    public:
        struct Call { KeyModel keyModel; KeyProfile keyProfile; bool cancelled; };

        Listing listLibrary (const juce::File&, KeyModel keyModel, const KeyProfile& keyProfile,
                             const std::function<bool()>& shouldCancel) override
        {
            std::unique_lock<std::mutex> lock (mutex);
            ++started;
            changed.notify_all();
            changed.wait (lock, [&] { return ! holding; });

            // A held listing reports whether its request was superseded meanwhile.
            const bool cancelled = shouldCancel();
            calls.push_back ({ keyModel, keyProfile, cancelled });
            changed.notify_all();
            return listing;
        }

        void setListing (Listing newListing)
        {
            std::lock_guard<std::mutex> lock (mutex);
            listing = std::move (newListing);
        }

        void hold()
        {
            std::lock_guard<std::mutex> lock (mutex);
            holding = true;
        }

        void release()
        {
            std::lock_guard<std::mutex> lock (mutex);
            holding = false;
            changed.notify_all();
        }

        bool waitForStarted (int count)
        {
            std::unique_lock<std::mutex> lock (mutex);
            return changed.wait_for (lock, 5s, [&] { return started >= count; });
        }

        bool waitForCalls (size_t count)
        {
            std::unique_lock<std::mutex> lock (mutex);
            return changed.wait_for (lock, 5s, [&] { return calls.size() >= count; });
        }

        std::vector<Call> getCalls()
        {
            std::lock_guard<std::mutex> lock (mutex);
            return calls;
        }

    private:
        std::mutex mutex;
        std::condition_variable changed;
        Listing listing;
        bool holding = false;
        int started = 0;
        std::vector<Call> calls;
    };

    /** A raw end of the link that records every message it receives, decoded. */
    class TestPeer final : public SolvaranAgentSocketConnection
    {
    public:
        using Message = SolvaranLibraryAgentProtocol::Message;
        using MessageType = SolvaranLibraryAgentProtocol::MessageType;

        /** Called on the connection thread for each decoded message; may send a reply. */
        std::function<void (TestPeer&, const Message&)> onMessage;

        ~TestPeer() override { disconnect (false); }

        bool connect (int port)
        {
            return connectToSocket (SolvaranLibraryAgentProtocol::listenAddress, port, 1000) == ConnectResult::connected;
        }

        /** Waits for the next message of the type (earlier ones of other types are kept). */
        std::optional<Message> waitFor (MessageType type, std::chrono::milliseconds timeout = 5000ms)
        {
            std::unique_lock<std::mutex> lock (mutex);
            std::optional<Message> found;

            arrived.wait_for (lock, timeout, [&]
            {
                for (auto it = received.begin(); it != received.end(); ++it)
                {
                    if (it->type == type)
                    {
                        found = std::move (*it);
                        received.erase (it);
                        return true;
                    }
                }

                return false;
            });

            return found;
        }

        /** Sends and waits for the next message of the type. */
        std::optional<Message> ask (const juce::MemoryBlock& body, MessageType answerType)
        {
            sendMessage (body);
            return waitFor (answerType);
        }

        int countOf (MessageType type)
        {
            std::lock_guard<std::mutex> lock (mutex);
            return (int) std::count_if (received.begin(), received.end(), [&] (const Message& m) { return m.type == type; });
        }

        std::atomic<int> madeCount { 0 }, lostCount { 0 };

    private:
        void connectionMade() override { ++madeCount; }
        void connectionLost() override { ++lostCount; }

        void messageReceived (const juce::MemoryBlock& body) override
        {
            Message message;
            juce::String error;

            if (! SolvaranLibraryAgentProtocol::decode (body, message, error))
            {
                message = Message();
                message.type = MessageType::error;
                message.text = "undecodable: " + error;
            }

            if (onMessage)
                onMessage (*this, message);

            std::lock_guard<std::mutex> lock (mutex);
            received.push_back (std::move (message));
            arrived.notify_all();
        }

        std::mutex mutex;
        std::condition_variable arrived;
        std::deque<Message> received;
    };

    /** A stand-in agent whose connections are TestPeers: by default it answers hello and leaves
        everything else to the test. Once `answersHello` is cleared it answers no hello either,
        as an application that hangs or was stopped. */
    class ScriptedAgent final : public SolvaranAgentSocketServer
    {
    public:
        std::function<void (TestPeer&, const TestPeer::Message&)> onMessage;
        std::atomic<bool> answersHello { true };

        ScriptedAgent()
        {
            if (! beginWaitingForSocket (0, SolvaranLibraryAgentProtocol::listenAddress))
                ADD_FAILURE() << "the scripted agent could not listen";
        }

        ~ScriptedAgent() override
        {
            stop();
            std::lock_guard<std::mutex> lock (mutex);
            peers.clear();
        }

        /** The newest connection, once one was made. */
        TestPeer* latestPeer()
        {
            std::lock_guard<std::mutex> lock (mutex);
            return peers.empty() ? nullptr : peers.back().get();
        }

        TestPeer* waitForPeer()
        {
            TestPeer* peer = nullptr;
            eventually ([&] { return (peer = latestPeer()) != nullptr; });
            return peer;
        }

        /** How many connections were made so far. */
        size_t peerCount()
        {
            std::lock_guard<std::mutex> lock (mutex);
            return peers.size();
        }

        /** The connection made after the first `earlier` ones, once the agent has accepted it
            (a loaded machine may take a while), or null. */
        TestPeer* waitForPeerAfter (size_t earlier, std::chrono::milliseconds timeout)
        {
            TestPeer* peer = nullptr;
            eventually ([&]
            {
                std::lock_guard<std::mutex> lock (mutex);
                peer = peers.size() > earlier ? peers[earlier].get() : nullptr;
                return peer != nullptr;
            }, timeout);
            return peer;
        }

    private:
        SolvaranAgentSocketConnection* createConnectionObject() override
        {
            auto peer = std::make_unique<TestPeer>();
            peer->onMessage = [this] (TestPeer& p, const TestPeer::Message& m)
            {
                if (m.type == TestPeer::MessageType::hello && answersHello)
                    p.sendMessage (SolvaranLibraryAgentProtocol::encodeHeaderOnly (TestPeer::MessageType::helloReply));

                if (onMessage)
                    onMessage (p, m);
            };

            std::lock_guard<std::mutex> lock (mutex);
            peers.push_back (std::move (peer));
            return peers.back().get();
        }

        std::mutex mutex;
        std::vector<std::unique_ptr<TestPeer>> peers;
    };

    /** A stand-in agent serving the bytes of one track (session 3) in answers of at most 4096
        bytes. After `stallAfter` track requests (openings and reads) it holds every further one
        unanswered, as an application that hangs or was stopped, until answerAgain(), which
        answers the held ones and every one after. */
    struct StallingAgent
    {
        using Message = SolvaranLibraryAgentProtocol::Message;
        using MessageType = SolvaranLibraryAgentProtocol::MessageType;

        StallingAgent (juce::MemoryBlock trackBytes, int stallAfterRequests) : bytes (std::move (trackBytes)), stallAfter (stallAfterRequests)
        {
            scripted.onMessage = [this] (TestPeer& peer, const Message& m)
            {
                if (m.type != MessageType::trackOpen && m.type != MessageType::trackRead)
                    return;

                {
                    const std::lock_guard<std::mutex> lock (mutex);

                    if (++requests > stallAfter && ! answersAgain)
                    {
                        held.push_back ({ &peer, m });
                        return;
                    }
                }

                answer (peer, m);
            };
        }

        bool stalled() const { return requests.load() > stallAfter; }

        int heldRequests()
        {
            const std::lock_guard<std::mutex> lock (mutex);
            return (int) held.size();
        }

        void answerAgain()
        {
            std::vector<std::pair<TestPeer*, Message>> owed;

            {
                const std::lock_guard<std::mutex> lock (mutex);
                answersAgain = true;
                owed.swap (held);
            }

            for (auto& [peer, m] : owed)
                answer (*peer, m);
        }

        juce::MemoryBlock bytes;
        const int stallAfter;
        std::atomic<int> requests { 0 };
        ScriptedAgent scripted;

    private:
        void answer (TestPeer& peer, const Message& m)
        {
            using namespace SolvaranLibraryAgentProtocol;

            if (m.type == MessageType::trackOpen)
            {
                peer.sendMessage (encodeTrackOpened (m.requestId, 3, (juce::int64) bytes.getSize()));
                return;
            }

            const auto start = (size_t) juce::jmin ((juce::int64) bytes.getSize(), m.position);
            const auto count = juce::jmin ((size_t) juce::jmin (m.readSize, 4096u), bytes.getSize() - start);
            peer.sendMessage (encodeTrackData (m.requestId, m.sessionId, m.position, juce::MemoryBlock (bytes.begin() + start, count)));
        }

        std::mutex mutex;
        bool answersAgain = false;
        std::vector<std::pair<TestPeer*, Message>> held;
    };

    /** 127.0.0.1 at the port. */
    inline sockaddr_in loopbackAddress (int port)
    {
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_port = htons ((std::uint16_t) port);
        address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
        return address;
    }

    /** A local port that nothing listens on (taken from the system and given back). */
    inline int unusedPort()
    {
        const auto s = socket (AF_INET, SOCK_STREAM, 0);
        auto address = loopbackAddress (0);
        socklen_t length = sizeof (address);
        bind (s, reinterpret_cast<sockaddr*> (&address), sizeof (address));
        getsockname (s, reinterpret_cast<sockaddr*> (&address), &length);
        close (s);
        return ntohs (address.sin_port);
    }

    /** A plain socket listening on a local port the system chose, which is stored in port. */
    inline int listenOnLoopback (int& port)
    {
        const auto listener = socket (AF_INET, SOCK_STREAM, 0);
        auto address = loopbackAddress (0);
        socklen_t length = sizeof (address);
        bind (listener, reinterpret_cast<sockaddr*> (&address), sizeof (address));
        listen (listener, 16);
        getsockname (listener, reinterpret_cast<sockaddr*> (&address), &length);
        port = ntohs (address.sin_port);
        return listener;
    }

    /** A program of this user on a local port that is no agent and misbehaves in one way. It
        takes every connection (unless it takes none), reads what comes first (the hello) and then
        does its one thing; connections it leaves open stay open until it is destroyed. */
    class MisbehavingPeer
    {
    public:
        enum class Behaviour
        {
            neverAccepts,   // listens, but never takes a connection from the queue (a stopped program)
            silent,         // takes the connection and never answers
            halfFrame,      // starts an answer and never finishes it
            emptyFrame,     // answers with an empty frame and then nothing
            garbage,        // answers with bytes that are no frame, then hangs up
            hangsUp,        // hangs up without answering
            stallsAfterHello // answers hello, then starts another message and never finishes it
        };

        explicit MisbehavingPeer (Behaviour b) : behaviour (b)
        {
            listener = listenOnLoopback (port);

            if (behaviour != Behaviour::neverAccepts)
                thread = std::thread ([this] { serve(); });
        }

        ~MisbehavingPeer()
        {
            ending = true;

            if (thread.joinable())
                thread.join();

            for (const auto c : held)
                close (c);

            stopListening();
        }

        /** True while a connection waits in the listen queue, not taken. */
        bool hasWaitingConnection() const
        {
            pollfd waiting { listener, POLLIN, 0 };
            return listener >= 0 && poll (&waiting, 1, 0) == 1;
        }

        /** Closes the listening socket; connections waiting in its queue are refused. */
        void stopListening()
        {
            if (listener >= 0)
                close (std::exchange (listener, -1));
        }

        int port = 0;
        std::atomic<int> connections { 0 };

    private:
        void serve()
        {
            while (! ending)
            {
                pollfd waiting { listener, POLLIN, 0 };

                if (poll (&waiting, 1, 20) != 1)
                    continue;

                const auto c = accept (listener, nullptr, nullptr);
                ++connections;
                char hello[64];
                pollfd reading { c, POLLIN, 0 };

                if (poll (&reading, 1, 1000) == 1)
                    (void) ! read (c, hello, sizeof (hello));

                if (behaviour == Behaviour::garbage)
                {
                    const char garbage[] = "HTTP/1.0 400 Bad Request\r\n\r\n";
                    (void) ! write (c, garbage, sizeof (garbage));
                }
                else if (behaviour == Behaviour::emptyFrame)
                {
                    const std::uint8_t empty[] = { 0x41, 0x4A, 0x44, 0x53, 0, 0, 0, 0 };
                    (void) ! write (c, empty, sizeof (empty));
                }
                else if (behaviour == Behaviour::halfFrame)
                {
                    // The frame of a reply to hello and the first half of its body.
                    const std::uint8_t half[] = { 0x41, 0x4A, 0x44, 0x53, 12, 0, 0, 0, 2, 0, 0, 0, 6, 3 };
                    (void) ! write (c, half, sizeof (half));
                }
                else if (behaviour == Behaviour::stallsAfterHello)
                {
                    // A whole reply to hello, then the frame of a snapshot and the start of its body.
                    const std::uint8_t replyAndHalf[] = { 0x41, 0x4A, 0x44, 0x53, 12, 0, 0, 0, 2, 0, 0, 0, 6, 3, 1, 0, 2, 0, 0, 0,
                                                          0x41, 0x4A, 0x44, 0x53, 0, 1, 0, 0, 2, 0, 0, 0, 6, 3, 1, 0, 5, 0, 0, 0 };
                    (void) ! write (c, replyAndHalf, sizeof (replyAndHalf));
                }

                if (behaviour == Behaviour::garbage || behaviour == Behaviour::hangsUp)
                    close (c);
                else
                    held.push_back (c);
            }
        }

        const Behaviour behaviour;
        int listener = -1;
        std::vector<int> held;   // the serving thread's, until it has ended
        std::atomic<bool> ending { false };
        std::thread thread;
    };

    /** The user id tests switch to for a process of another user. */
    constexpr uid_t otherUserId = 65534;

    /** A child process running as another user; the body gets a pipe to report on and may only
        make plain system calls (the parent has threads). Killed and reaped on destruction. */
    class OtherUserProcess
    {
    public:
        template <typename Body>
        explicit OtherUserProcess (Body body)
        {
            int channel[2];
            if (pipe (channel) != 0)
                return;

            pid = fork();

            if (pid == 0)
            {
                close (channel[0]);
                if (setgid (otherUserId) != 0 || setuid (otherUserId) != 0)
                    _exit (2);
                body (channel[1]);
                _exit (0);
            }

            close (channel[1]);
            reader = channel[0];
        }

        ~OtherUserProcess()
        {
            if (pid > 0)
            {
                kill (pid, SIGKILL);
                waitpid (pid, nullptr, 0);
            }

            if (reader >= 0)
                close (reader);
        }

        /** Reads one value the child wrote; false on timeout or end. */
        template <typename Value>
        bool readValue (Value& value, int timeoutMs = 5000)
        {
            pollfd waiting { reader, POLLIN, 0 };
            return poll (&waiting, 1, timeoutMs) == 1 && read (reader, &value, sizeof (value)) == (ssize_t) sizeof (value);
        }

    private:
        pid_t pid = -1;
        int reader = -1;
    };
}

namespace solvaran::test
{
    /** Client options for tests: no launching, a quick loop, a short wait for track answers. */
    inline SolvaranLibraryAgentClient::Options quickClientOptions (int port)
    {
        SolvaranLibraryAgentClient::Options options;
        options.port = port;
        options.launchAllowed = false;
        options.retryWaitMs = 20;
        options.connectedWaitMs = 20;
        options.trackResponseTimeoutMs = 1000;
        return options;
    }

    /** Quick client options under which a track answer that never comes is waited for ten
        minutes: far longer than any test, so whatever ends the wait is what the test shows. */
    inline SolvaranLibraryAgentClient::Options patientClientOptions (int port)
    {
        auto options = quickClientOptions (port);
        options.trackResponseTimeoutMs = 10 * 60 * 1000;
        return options;
    }

    /** A mono 16-bit WAV fixture of exactly the given number of frames. */
    inline juce::File writeWavTrack (const juce::File& file, int frames)
    {
        auto audio = makeSine (440.0, 44100.0, frames / 44100.0 + 0.01, 0.5f, 1);
        audio.setSize (1, frames, true);
        juce::String error;

        if (! writeAudioFixture (file, FixtureFormat::wav, audio, 44100.0, error))
            ADD_FAILURE() << error;

        return file;
    }

    /** A WAV fixture of exactly the given size in bytes (even, and above the header's size). */
    inline juce::File writeWavTrackOfBytes (const juce::File& file, juce::int64 bytes)
    {
        const auto header = writeWavTrack (file, 1000).getSize() - 2000;
        return writeWavTrack (file, (int) ((bytes - header) / 2));
    }

    /** The bytes of a file (empty when it cannot be read). */
    inline juce::MemoryBlock contentOf (const juce::File& file)
    {
        juce::MemoryBlock block;
        file.loadFileAsData (block);
        return block;
    }

    /** Snapshot listing of generated tracks whose files lie in the folder (written by the test). */
    inline SolvaranLibrarySnapshotSource::Listing listingOf (std::vector<SolvaranLibrary::Track> tracks)
    {
        SolvaranLibrarySnapshotSource::Listing listing;
        listing.trackCount = (std::int32_t) tracks.size();
        listing.tracks = std::move (tracks);
        return listing;
    }
}
