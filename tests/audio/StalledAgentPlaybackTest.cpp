#include "agent/support/AgentTestPeers.h"
#include "audio/SolvaranPlaybackLoader.h"

#include <gtest/gtest.h>

using namespace SolvaranLibraryAgentProtocol;
using namespace solvaran::test;
using Client = SolvaranLibraryAgentClient;

// A companion application that stops answering while the plug-in plays one of its tracks (it
// hangs, or the user froze it): the read-ahead thread then waits inside a track read for far
// longer than a host's thread may be held. Releasing, re-preparing and destroying the player must
// neither wait for that read nor give up on the thread (a thread killed inside the read takes the
// whole host down), and the loader's shutdown must not wait for an opening that gets no answer.
namespace
{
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

    // Released and prepared again, as a host does when its audio device changes, and then
    // destroyed while the read still waits; or destroyed at once, as when the host removes the
    // plug-in. The client would wait ten minutes for the answer.
    for (const bool reprepare : { true, false })
    {
        SCOPED_TRACE (reprepare ? "released and prepared" : "destroyed");
        StallingAgent agent (track, 80);
        Client client (patientClientOptions (agent.scripted.getBoundPort()));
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

// The host resets its audio while a read waits for an application that does not answer yet (it
// hung for a moment). The host's thread does not wait for that read, nor ends it: the release and
// the prepare return while it still waits, and once the application answers the track plays on to
// its end, nothing failed.
TEST (StalledAgentPlayback, AnAudioResetLeavesAWaitingReadToEndByItselfAndTheTrackPlaysOn)
{
    TempFolder folder;
    StallingAgent agent (contentOf (writeWavTrack (folder.file ("served.wav"), 10 * 44100)), 80);
    Client client (patientClientOptions (agent.scripted.getBoundPort()));
    ASSERT_TRUE (connected (client));
    SolvaranTrackPlayer player;
    player.prepareToPlay (512, 2, 44100.0);
    playUntilStalled (agent, client, player);

    const struct { const char* how; int blockSize; double rate; } resets[] = {
        { "released and prepared for the same output", 512, 44100.0 },
        { "released and prepared for another output", 256, 48000.0 },
    };

    for (const auto& reset : resets)
    {
        SCOPED_TRACE (reset.how);
        player.releaseResources();
        player.prepareToPlay (reset.blockSize, 2, reset.rate);
        EXPECT_EQ (agent.heldRequests(), 1) << "the read still waits for its answer";
        EXPECT_EQ (player.getFailure(), "") << "nor was it ended";
    }

    agent.answerAgain();
    juce::AudioBuffer<float> block (2, 256);
    EXPECT_TRUE (eventually ([&]
    {
        for (int i = 0; i < 64 && ! player.hasFinished(); ++i)
            player.renderNextBlock (block);

        return player.hasFinished();
    }, 20s))
        << "stands at " << player.getPositionSeconds() << " s";
    EXPECT_EQ (player.getFailure(), "");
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

    agent.answerAgain();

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
    Client client (patientClientOptions (agent.scripted.getBoundPort()));
    ASSERT_TRUE (connected (client));

    SolvaranPlaybackLoader loader;
    loader.requestLoad (agentRequest (client, nullptr));
    ASSERT_NE (agent.scripted.waitForPeer(), nullptr);
    ASSERT_TRUE (agent.scripted.latestPeer()->waitFor (MessageType::trackOpen).has_value());

    // Without the interrupt this waits for the ten minutes the client gives an answer.
    loader.shutdown();
    EXPECT_FALSE (loader.takeResult().has_value());
}
