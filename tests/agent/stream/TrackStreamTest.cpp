#include "agent/support/AgentTestPeers.h"
#include "agent/stream/SolvaranAgentTrackInputStream.h"
#include "agent/server/SolvaranLibraryAgent.h"

using namespace SolvaranLibraryAgentProtocol;
using namespace solvaran::test;
using Client = SolvaranLibraryAgentClient;

namespace
{
    bool connected (Client& client)
    {
        return eventually ([&] { return client.getState().status == Client::Status::connected; });
    }

    /** A stand-in agent serving one track from memory; it records every read it was asked for. */
    struct MemoryTrackAgent
    {
        explicit MemoryTrackAgent (juce::MemoryBlock trackBytes) : bytes (std::move (trackBytes))
        {
            // Runs on the connection thread while the test thread may be reading the log, hence
            // the mutex around reads.
            scripted.onMessage = [this] (TestPeer& peer, const Message& m)
            {
                // Whatever portable id is asked for, the answer is session 7, which the tests
                // expect or pass in themselves.
                if (m.type == MessageType::trackOpen)
                    peer.sendMessage (encodeTrackOpened (m.requestId, 7, (juce::int64) bytes.getSize()));

                if (m.type != MessageType::trackRead)
                    return;

                {
                    // Logged before the failure check, so a refused read counts too. The lock ends
                    // with this block and is not held while sending.
                    std::lock_guard<std::mutex> lock (mutex);
                    reads.push_back ({ m.position, m.readSize });
                }

                // Only the start position decides: with failFrom at 500, a 20-byte read at 490 is
                // answered although it runs to 509.
                if (m.position >= failFrom)
                {
                    peer.sendMessage (encodeError (m.requestId, "The Solvaran DJ track session has ended"));
                    return;
                }

                // Clamping start to the size keeps the unsigned subtraction below from wrapping.
                // Of 1000 bytes, a read of 20 at 990 gets 10, and one at 1200 gets start 1000 and
                // an empty answer.
                const auto start = (size_t) juce::jmin ((juce::int64) bytes.getSize(), m.position);
                const auto count = juce::jmin ((size_t) m.readSize, bytes.getSize() - start);
                peer.sendMessage (encodeTrackData (m.requestId, m.sessionId, m.position,
                                                   juce::MemoryBlock (bytes.begin() + start, count)));
            };
        }

        std::vector<std::pair<juce::int64, std::uint32_t>> getReads()
        {
            std::lock_guard<std::mutex> lock (mutex);
            return reads;
        }

        juce::MemoryBlock bytes;
        // Set this before the client is created, because the handler reads it without the lock.
        juce::int64 failFrom = std::numeric_limits<juce::int64>::max();
        std::mutex mutex;
        std::vector<std::pair<juce::int64, std::uint32_t>> reads;
        // Declared last so that it is destroyed first: its destructor stops the connections, whose
        // handler uses the members above.
        ScriptedAgent scripted;
    };

    juce::MemoryBlock patternBytes (size_t size)
    {
        juce::MemoryBlock block (size);
        // The low byte of i * 31 repeats every 256 bytes; the shifted term makes neighbouring
        // blocks differ (byte 0 is 0, byte 256 is 1), so data displaced by one block shows up.
        for (size_t i = 0; i < size; ++i)
            block[i] = (char) ((i * 31) ^ (i >> 8));
        return block;
    }

    juce::MemoryBlock readAll (juce::InputStream& stream, int blockSize)
    {
        juce::MemoryBlock result;
        juce::HeapBlock<char> buffer (blockSize);

        // Ends at the first read that yields nothing, so a stream that fails midway gives a short
        // result and the comparison with the full bytes fails.
        for (int got; (got = stream.read (buffer, blockSize)) > 0;)
            result.append (buffer, (size_t) got);

        return result;
    }
}

TEST (AgentTrackStream, ReadsA600000ByteTrackInExchangesOfAtMostOneChunk)
{
    MemoryTrackAgent agent (patternBytes (600000));
    Client client (quickClientOptions (agent.scripted.getBoundPort()));
    ASSERT_TRUE (connected (client));

    juce::String error;
    auto stream = client.openTrackStream ("portable-1", error);
    ASSERT_NE (stream, nullptr) << error;
    EXPECT_EQ (stream->getTotalLength(), 600000);

    EXPECT_EQ (readAll (*stream, 4096), agent.bytes);
    EXPECT_TRUE (stream->isExhausted());

    const auto reads = agent.getReads();
    ASSERT_EQ (reads.size(), 3u);
    juce::int64 expectedPosition = 0;

    // Each request must start where the one before ended, without gap or overlap, and the last
    // must be cut to the bytes that remain.
    for (const auto& [position, size] : reads)
    {
        EXPECT_EQ (position, expectedPosition);
        EXPECT_LE (size, maxTrackChunkBytes);
        EXPECT_LE (position + size, 600000);
        expectedPosition += size;
    }

    stream.reset();
    const auto close = agent.scripted.latestPeer()->waitFor (MessageType::trackClose);
    ASSERT_TRUE (close.has_value());
    EXPECT_EQ (close->sessionId, 7u);
}

TEST (AgentTrackStream, PositionsUpToTheLengthAndFailsForGoodWhenTheSessionEnds)
{
    MemoryTrackAgent agent (patternBytes (1000));
    agent.failFrom = 500;
    Client client (quickClientOptions (agent.scripted.getBoundPort()));
    ASSERT_TRUE (connected (client));

    const auto interrupt = std::make_shared<Client::TrackInterrupt> (client);
    // Built directly with session 7 and length 1000, so no open request is sent and the test keeps
    // its own hold on the interrupt that receives the failure.
    Client::TrackInputStream stream (client, 7, 1000, interrupt);
    EXPECT_TRUE (stream.setPosition (1000));
    EXPECT_TRUE (stream.isExhausted());
    EXPECT_FALSE (stream.setPosition (1001));
    EXPECT_EQ (stream.getPosition(), 1000);
    char buffer[20];
    EXPECT_EQ (stream.read (buffer, 1), 0);
    EXPECT_TRUE (agent.getReads().empty());   // nothing is asked for beyond the length

    EXPECT_TRUE (stream.setPosition (490));
    EXPECT_EQ (stream.read (buffer, 20), 20);
    EXPECT_EQ (std::memcmp (buffer, agent.bytes.begin() + 490, 20), 0);
    EXPECT_EQ (stream.getPosition(), 510);
    EXPECT_EQ (interrupt->getFailure(), "");

    // The agent has ended the session: the stream fails and stays failed, and its owner learns
    // why (a reader above it would otherwise pass silence on as the track).
    EXPECT_EQ (stream.read (buffer, 20), 0);
    EXPECT_TRUE (stream.isExhausted());
    EXPECT_EQ (interrupt->getFailure(), "The Solvaran DJ track session has ended");
    // Moving still works after the failure, but reading does not: position 0 is below failFrom and
    // would be answered, yet the log stays at two reads, the one at 490 and the refused one.
    EXPECT_TRUE (stream.setPosition (0));
    EXPECT_EQ (stream.read (buffer, 20), 0);
    EXPECT_EQ (agent.getReads().size(), 2u);
}

TEST (AgentTrackStream, StreamsAServedFileFromTheRealAgentByteForByte)
{
    TempFolder music;
    auto track = makeLibraryTrack (0, music.path());
    const auto file = writeWavTrackOfBytes (juce::File (track.path), 600000);
    ASSERT_EQ (file.getSize(), 600000);

    auto source = std::make_shared<GeneratedSource>();
    source->setListing (listingOf ({ track }));
    SolvaranLibraryAgent::Options options;
    options.port = 0;
    options.source = source;
    SolvaranLibraryAgent agent (options);

    Client client (quickClientOptions (agent.getBoundPort()));
    // The agent learns of the track from its source's listing, so a snapshot is awaited before the
    // track is opened by id.
    client.requestLibrary (KeyModel::zovModal, {}, false);
    ASSERT_TRUE (client.waitForSnapshot (1).has_value());

    juce::String error;
    auto stream = client.openTrackStream (track.portableId, error);
    ASSERT_NE (stream, nullptr) << error;
    juce::MemoryBlock expected;
    file.loadFileAsData (expected);
    EXPECT_EQ (readAll (*stream, 1000), expected);

    // The agent's audio is what a reader of the file decodes.
    stream->setPosition (0);
    juce::WavAudioFormat wav;
    // The reader takes over the released stream, which was rewound because readAll had left it at
    // the end.
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (stream.release(), true));
    std::unique_ptr<juce::AudioFormatReader> direct (wav.createReaderFor (file.createInputStream().release(), true));
    ASSERT_NE (reader, nullptr);
    ASSERT_NE (direct, nullptr);
    EXPECT_EQ (reader->lengthInSamples, direct->lengthInSamples);
    EXPECT_EQ (reader->sampleRate, 44100.0);

    EXPECT_EQ (client.openTrackStream ("portable-9", error), nullptr);
    EXPECT_EQ (error, "The requested Solvaran DJ track is not available");
}
