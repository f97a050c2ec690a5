#include "agent/support/AgentTestPeers.h"
#include "agent/stream/SolvaranAgentDragStager.h"

using namespace SolvaranLibraryAgentProtocol;
using namespace solvaran::test;
using Stager = SolvaranAgentDragStager;

// A drag out of the plug-in window takes its tracks' files as the pointer leaves the window and
// waits a moment at most: files that are not ready then fail the drag at once with the reason,
// while the copy goes on away from the window's thread and serves the next drag of the tracks.
TEST (AgentDragStager, TracksThatAreNotReadyFailTheDragAtOnceWithTheReasonAndTheCopyGoesOn)
{
    TempFolder music;
    const auto trackFile = writeWavTrackOfBytes (music.file ("served.wav"), 300000);
    const SolvaranAgentTrackEntry entry { "served-1", "served.wav" };
    const auto lookup = [&] (const juce::String& reference) -> std::optional<SolvaranAgentTrackEntry>
    {
        return reference == "/shown/served.wav" ? std::optional<SolvaranAgentTrackEntry> (entry) : std::nullopt;
    };
    juce::Array<juce::var> description { juce::var (SolvaranAgentDragStaging::dragDescriptionTag), juce::var ("/shown/served.wav") };

    const struct { const char* application; int answeredRequests; const char* reason; } cases[] = {
        { "answers nothing", 0, Stager::notAnsweringText },
        { "stops after the first audio", 2, Stager::stillCopyingText },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.application);
        StallingAgent agent (contentOf (trackFile), c.answeredRequests);
        SolvaranLibraryAgentClient client (patientClientOptions (agent.scripted.getBoundPort()));
        ASSERT_TRUE (eventually ([&] { return client.getState().status == SolvaranLibraryAgentClient::Status::connected; }));
        Stager stager (&client, lookup);

        juce::StringArray files;
        EXPECT_EQ (stager.take (description, files), c.reason);
        EXPECT_TRUE (files.isEmpty());

        // Answering again, the same copy completes and the next drag takes it.
        agent.answerAgain();
        ASSERT_TRUE (eventually ([&] { return stager.take (description, files).isEmpty(); }, 10s));
        ASSERT_EQ (files.size(), 1);
        EXPECT_EQ (contentOf (juce::File (files[0])), contentOf (trackFile));
        EXPECT_EQ (agent.scripted.latestPeer()->countOf (MessageType::trackOpen), 1) << "opened once, by the copy that went on";
    }
}

// Failures of the staging itself come back as they are, at once: a drag that is no drag of
// agent tracks, tracks the agent does not serve, a link that is down.
TEST (AgentDragStager, StagingFailuresComeBackAsTheyAre)
{
    const auto port = unusedPort();
    SolvaranLibraryAgentClient client (quickClientOptions (port));
    Stager stager (&client, [] (const juce::String& reference) -> std::optional<SolvaranAgentTrackEntry>
    {
        return reference == "/served.wav" ? std::optional<SolvaranAgentTrackEntry> ({ "served-1", "served.wav" }) : std::nullopt;
    });

    const auto drag = [] (const juce::StringArray& elements)
    {
        juce::Array<juce::var> list;

        for (const auto& element : elements)
            list.add (element);

        return juce::var (list);
    };

    const juce::String tag (SolvaranAgentDragStaging::dragDescriptionTag);
    const struct { juce::var description; juce::String reason; } cases[] = {
        { drag ({ "/served.wav" }), SolvaranAgentDragStaging::invalidDragText },
        { drag ({ tag, "/elsewhere.wav" }), SolvaranAgentDragStaging::noTracksText },
        { drag ({ tag, "/served.wav" }), SolvaranLibraryAgentClient::notConnectedText },
    };

    for (const auto& c : cases)
    {
        juce::StringArray files;
        EXPECT_EQ (stager.take (c.description, files), c.reason) << juce::JSON::toString (c.description, true);
        EXPECT_TRUE (files.isEmpty());
    }
}
