#include "agent/support/AgentTestPeers.h"
#include "audio/SolvaranPlaybackLoader.h"

#include <gtest/gtest.h>

using namespace SolvaranLibraryAgentProtocol;
using namespace solvaran::test;
using Client = SolvaranLibraryAgentClient;

// A companion application that stops answering while the plug-in plays one of its tracks (it
// hangs, or the user froze it): the read-ahead thread then waits inside a track read for far
// longer than any stop of the player may take. Stopping, re-preparing and destroying the player
// must neither wait for that read to time out nor give up on the thread (a thread killed inside
// the read takes the whole host down), and the loader's shutdown must not wait for an opening
// that gets no answer.
namespace
{
    /** Serves the bytes of one track in answers of at most 4096 bytes, and from `stallAfter`
        reads on answers nothing more until it is told to answer again. */
    struct StallingAgent
    {
        StallingAgent (juce::MemoryBlock trackBytes, int stallAfterReads) : bytes (std::move (trackBytes)), stallAfter (stallAfterReads)
        {
            scripted.onMessage = [this] (TestPeer& peer, const Message& m)
            {
                if (m.type == MessageType::trackOpen && answersOpen)
                    peer.sendMessage (encodeTrackOpened (m.requestId, 3, (juce::int64) bytes.getSize()));

                if (m.type != MessageType::trackRead || (++reads > stallAfter && ! answersAgain))
                    return;

                const auto start = (size_t) juce::jmin ((juce::int64) bytes.getSize(), m.position);
                const auto count = juce::jmin ((size_t) juce::jmin (m.readSize, 4096u), bytes.getSize() - start);
                peer.sendMessage (encodeTrackData (m.requestId, m.sessionId, m.position, juce::MemoryBlock (bytes.begin() + start, count)));
            };
        }

        bool stalled() const { return reads.load() > stallAfter; }

        juce::MemoryBlock bytes;
        const int stallAfter;
        std::atomic<bool> answersOpen { true };
        std::atomic<bool> answersAgain { false };
        std::atomic<int> reads { 0 };
        ScriptedAgent scripted;
    };

    /** Track answers that never come are waited for far longer than the player's stop limit. */
    Client::Options patientOptions (int port)
    {
        auto options = quickClientOptions (port);
        options.trackResponseTimeoutMs = 10 * 60 * 1000;
        return options;
    }

    bool connected (Client& client)
    {
        client.requestLibrary (KeyModel::zovModal, {}, false);
        return eventually ([&] { return client.getState().status == Client::Status::connected; });
    }

    SolvaranPlaybackLoader::Request agentRequest (Client& client, const SolvaranTrackPlayer* player)
    {
        SolvaranPlaybackLoader::Request request;
        request.path = "/served/by the application.wav";
        request.trackReference = "served-1";
        request.agentClient = &client;
        request.player = player;
        return request;
    }

    /** Opens the served track through the loader, as the window does, and plays it until the
        read-ahead waits for an answer that does not come. */
    void playUntilStalled (StallingAgent& agent, Client& client, SolvaranTrackPlayer& player)
    {
        SolvaranPlaybackLoader loader;
        loader.requestLoad (agentRequest (client, &player));
        std::optional<SolvaranPlaybackLoader::Result> result;
        ASSERT_TRUE (eventually ([&] { return (result = loader.takeResult()).has_value(); }));
        ASSERT_EQ (player.load (std::move (result->track), 1.0), "");
        player.play();

        juce::AudioBuffer<float> block (2, 512);
        ASSERT_TRUE (eventually ([&] { player.renderNextBlock (block); return agent.stalled(); }));
    }
}

TEST (StalledAgentPlayback, ThePlayerStopsAndGoesWhileATrackReadGetsNoAnswer)
{
    TempFolder folder;
    const auto track = contentOf (writeWavTrack (folder.file ("served.wav"), 10 * 44100));

    // Released and prepared again, as a host does when its audio device changes: the read that
    // waits is given up on, the thread is not, and the player plays on (silence from the failed
    // stream) and goes. Or destroyed while the read waits, as when the host removes the plug-in.
    for (const bool reprepare : { true, false })
    {
        SCOPED_TRACE (reprepare ? "released and prepared" : "destroyed");
        StallingAgent agent (track, 80);
        Client client (patientOptions (agent.scripted.getBoundPort()));
        ASSERT_TRUE (connected (client));
        auto player = std::make_unique<SolvaranTrackPlayer>();
        player->prepareToPlay (512, 2, 44100.0);
        playUntilStalled (agent, client, *player);

        if (reprepare)
        {
            player->releaseResources();
            player->prepareToPlay (512, 2, 44100.0);
            juce::AudioBuffer<float> block (2, 512);
            player->renderNextBlock (block);
            EXPECT_TRUE (player->isLoaded());
        }

        player.reset();
    }
}

// The read that waited when the host reset its audio was interrupted, and with it the stream: the
// track can no longer play, even once the application answers again. The player says so rather
// than play silence to the end of the track as if nothing had happened.
TEST (StalledAgentPlayback, ATrackWhoseReadWasInterruptedReportsThatItFailed)
{
    TempFolder folder;
    StallingAgent agent (contentOf (writeWavTrack (folder.file ("served.wav"), 10 * 44100)), 80);
    Client client (patientOptions (agent.scripted.getBoundPort()));
    ASSERT_TRUE (connected (client));
    SolvaranTrackPlayer player;
    player.prepareToPlay (512, 2, 44100.0);
    playUntilStalled (agent, client, player);
    EXPECT_EQ (player.getFailure(), "") << "a read that waits has not failed yet";

    player.releaseResources();
    player.prepareToPlay (512, 2, 44100.0);
    agent.answersAgain = true;

    // The stream stays failed when the application answers again: the failure is known at once
    // and stays.
    juce::AudioBuffer<float> block (2, 512);
    for (int i = 0; i < 20; ++i)
        player.renderNextBlock (block);

    EXPECT_EQ (player.getFailure(), juce::String ("Track audio stopped arriving while the audio output was reset; play the track again"));
    EXPECT_TRUE (player.isLoaded()) << "letting go of it is the window's part";
}

// The application stops answering for longer than the client waits for a track read (the user
// froze it, or it hung for a few seconds), then answers again. The read that timed out has failed
// the stream for good, and the decoder made silence of the audio it could not read. The player
// plays none of that as the track: what it delivers ends with the audio it had, its position
// stands there, and it says why, also after the application answers again, so the window stops
// with that reason instead of showing "Playing" over silence for the rest of the track.
TEST (StalledAgentPlayback, AReadThatGetsNoAnswerInTimeEndsThePlaybackWithItsReason)
{
    TempFolder folder;
    StallingAgent agent (contentOf (writeWavTrack (folder.file ("served.wav"), 10 * 44100)), 80);
    auto options = quickClientOptions (agent.scripted.getBoundPort());
    options.trackResponseTimeoutMs = 200;
    Client client (options);
    ASSERT_TRUE (connected (client));
    SolvaranTrackPlayer player;
    player.prepareToPlay (512, 2, 44100.0);
    playUntilStalled (agent, client, player);

    juce::AudioBuffer<float> block (2, 512);
    ASSERT_TRUE (eventually ([&] { player.renderNextBlock (block); return player.getFailure().isNotEmpty(); }));
    EXPECT_EQ (player.getFailure(), juce::String (Client::noResponseText));

    agent.answersAgain = true;

    // Whatever real audio the ring still held plays out (at most its two seconds)...
    for (int i = 0; i < 2 * 44100 / 512 + 8; ++i)
        player.renderNextBlock (block);

    // ...and from then on the position stands and nothing but silence comes, however long.
    const auto position = player.getPositionSeconds();
    auto silent = true;

    for (int i = 0; i < 400; ++i)
    {
        player.renderNextBlock (block);
        silent = silent && block.getMagnitude (0, 512) == 0.0f;
    }

    EXPECT_TRUE (silent);
    EXPECT_EQ (player.getPositionSeconds(), position) << "a moving position over silence plays it as the track";
    EXPECT_LT (position, 10.0 - 1.0) << "the track's end was never reached";
    EXPECT_EQ (player.getFailure(), juce::String (Client::noResponseText)) << "the stream stays failed";
}

TEST (StalledAgentPlayback, TheLoadersShutdownEndsAnOpeningThatGetsNoAnswer)
{
    StallingAgent agent ({}, 0);
    agent.answersOpen = false;
    Client client (patientOptions (agent.scripted.getBoundPort()));
    ASSERT_TRUE (connected (client));

    SolvaranPlaybackLoader loader;
    loader.requestLoad (agentRequest (client, nullptr));
    ASSERT_NE (agent.scripted.waitForPeer(), nullptr);
    ASSERT_TRUE (agent.scripted.latestPeer()->waitFor (MessageType::trackOpen).has_value());

    // Without the interrupt this waits for the ten minutes the client gives an answer.
    loader.shutdown();
    EXPECT_FALSE (loader.takeResult().has_value());
}
