/*
 * Runs a Library agent inside the test process on a temporary database and drives it through
 * several clients, from first connection to restart. Two tracks, one group and one saved gem are
 * stored before the agent starts, and the snapshot a client receives is compared with them. The
 * steps build on each other: the port bound by the first agent is used again for the restart, and
 * the second client lives through nearly the whole run to show that it outlasts both another
 * client and the agent. Connection state and change counts are polled, because they change in the
 * background.
 */
#include "selftest/SolvaranTest.h"

#include "agent/client/SolvaranLibraryAgentClient.h"
#include "agent/server/SolvaranCatalogSnapshotSource.h"
#include "agent/server/SolvaranLibraryAgent.h"
#include "agent/stream/SolvaranAgentDragStaging.h"
#include "library/database/SolvaranTrackWriter.h"
#include "library/stores/SolvaranLibraryGroups.h"
#include "library/stores/SolvaranSavedGems.h"

namespace
{
    using Client = SolvaranLibraryAgentClient;
    using Status = Client::Status;

    /** Takes the client's state every 20 ms, at most 100 times, until the condition holds; returns
        the last state taken. */
    template <typename Condition>
    Client::State pollClient (const Client& client, Condition condition)
    {
        // The first state is taken before any sleep, so a condition that already holds costs no
        // time. Otherwise the sleeps add up to 100 x 20 ms = 2 seconds. A timeout returns a state
        // too, so callers must test the condition again.
        auto state = client.getState();

        for (int round = 0; round < 100 && ! condition (state); ++round)
        {
            juce::Thread::sleep (20);
            state = client.getState();
        }

        return state;
    }

    // The returned state may still be unconnected when the time runs out, so callers check its
    // status and put its text into the failure message.
    Client::State pollConnected (const Client& client)
    {
        return pollClient (client, [] (const Client::State& state) { return state.status == Status::connected; });
    }

    // Returns an empty string on a short read, so a comparison cannot succeed on part of the text.
    // The count is in bytes, which equals characters for the ASCII fixtures. Reading moves the
    // stream position on.
    juce::String readText (juce::InputStream& stream, int count)
    {
        juce::MemoryBlock bytes ((size_t) count);
        const auto got = stream.read (bytes.getData(), count);
        return got == count ? bytes.toString() : juce::String();
    }

    // Looks for the UTF-8 bytes of the text, without a closing zero, anywhere in the block. Search
    // returns the end pointer when nothing matches, hence the comparison with it.
    bool containsBytes (const juce::MemoryBlock& block, const juce::String& text)
    {
        const auto* data = static_cast<const char*> (block.getData());
        const std::string needle = text.toStdString();
        return std::search (data, data + block.getSize(), needle.begin(), needle.end()) != data + block.getSize();
    }
}

// The steps share one agent, port and database and must run in this order; a new step that needs
// the first client has to come before its reset.
void SolvaranTest::runLibraryAgentTest()
{
    namespace Protocol = SolvaranLibraryAgentProtocol;
    // One profile serves throughout: its id marks the saved gem, the requests carry it, and the
    // snapshot after the restart is compared with it.
    const KeyProfile keyContext { KeyContourType::ecma418, 83.0 };
    const auto folder = juce::File::getCurrentWorkingDirectory();
    const auto database = folder.getChildFile ("unit-tests-solvaran-library-agent.sqlite");
    const auto firstFile = folder.getChildFile ("unit-tests-solvaran-library-agent-first.wav");
    const auto secondFile = folder.getChildFile ("unit-tests-solvaran-library-agent-second.wav");

    // Clears what an interrupted run may have left behind, since the checks below expect exact
    // numbers of tracks, groups and gems.
    deleteTestDatabase (database);
    firstFile.deleteFile();
    secondFile.deleteFile();
    // The files hold plain words instead of audio. They only have to exist and give known bytes,
    // such as the five letters of "first".
    PluginTests::expect (firstFile.replaceWithText ("first") && secondFile.replaceWithText ("second"),
                         "expected Library agent availability fixtures to be created");

    SolvaranLibrary::Group group;
    group.id = juce::Uuid().toString();
    group.name = "Agent Group";
    const auto groups = SolvaranLibrary::replaceGroups (database, { group });
    PluginTests::expect (groups.error.isEmpty(), "Library agent group setup failed: " + groups.error);

    auto first = makeSyntheticTrack (firstFile, 128.0);
    auto second = makeSyntheticTrack (secondFile, 128.0);

    // Loops over pointers so that the two tracks themselves are changed; a list of values would
    // hold copies and the edits would be lost.
    for (auto* track : { &first, &second })
    {
        track->groupId = group.id;
        track->sampleRate = 44100.0;
        track->durationSeconds = 300.0;
    }

    const auto tracks = SolvaranLibrary::upsertTracks (database, { first, second });
    PluginTests::expect (! tracks.canceled && tracks.error.isEmpty(), "Library agent track setup failed: " + tracks.error);

    // The gem joins the two stored tracks by their paths, which is what the snapshot check
    // compares later.
    SolvaranLibrary::SavedGem gem;
    gem.sourcePath = first.path;
    gem.sourceFileName = first.fileName;
    gem.destinationPath = second.path;
    gem.destinationFileName = second.fileName;
    gem.keyProfileId = keyProfileId (keyContext);
    gem.transitionSummary = "Agent fixture transition";
    gem.contextJson = "{}";
    gem.rank = 2;
    const auto saved = SolvaranLibrary::saveGem (database, gem);
    PluginTests::expect (saved.error.isEmpty(), "Library agent gem setup failed: " + saved.error);

    // The handler below captures this event by reference, so it must outlive the agent. Declaring
    // it first ensures that, even on an early exit from the function.
    juce::WaitableEvent showLibraryRequested;
    SolvaranLibraryAgent::Options agentOptions;
    agentOptions.databaseFile = database;
    agentOptions.source = std::make_shared<SolvaranCatalogSnapshotSource>();
    agentOptions.showLibraryHandler = [&showLibraryRequested] { showLibraryRequested.signal(); };
    // Port 0 lets the system choose a free port, so the real number is known only once the agent
    // listens. The client options are therefore filled in after the agent is built.
    agentOptions.port = 0;
    agentOptions.serverEnabled = true;

    auto agent = std::make_unique<SolvaranLibraryAgent> (agentOptions);
    const auto port = agent->getBoundPort();
    PluginTests::expect (port > 0, "expected library agent to listen: " + agent->getErrorText());

    Client::Options clientOptions;
    clientOptions.port = port;
    clientOptions.launchDelayMs = 5000;
    clientOptions.launchAllowed = false;

    auto client1 = std::make_unique<Client> (clientOptions);
    auto client2 = std::make_unique<Client> (clientOptions);
    const auto state1 = pollConnected (*client1);
    PluginTests::expect (state1.status == Status::connected, "expected first library client to connect: " + state1.statusText);
    const auto state2 = pollConnected (*client2);
    PluginTests::expect (state2.status == Status::connected, "expected second library client to connect: " + state2.statusText);

    // A true result from the call does not show that the handler ran; the event signalled by the
    // handler does. The wait is skipped when the call itself fails.
    PluginTests::expect (client1->showLibrary() && showLibraryRequested.wait (2000),
                         "expected the connected plug-in client to request the existing Library application window");

    client1->requestLibrary (KeyModel::zovModal, keyContext, false);
    client2->requestLibrary (KeyModel::zovModal, keyContext, false);
    const auto snapshot1 = waitForAgentSnapshot (*client1, 0);
    const auto snapshot2 = waitForAgentSnapshot (*client2, 0);
    PluginTests::expect (snapshot1.has_value(), "expected first client to receive a Library snapshot: " + client1->getState().statusText);
    PluginTests::expect (snapshot2.has_value(), "expected second client to receive a Library snapshot: " + client2->getState().statusText);

    // Accepts a ready snapshot only while another load is running, so that a refresh begun in the
    // meantime does not count as the one already taken.
    const auto afterTake = client1->getState();
    PluginTests::expect (! afterTake.snapshotReady || afterTake.loading,
                         "expected taking a Library snapshot to transfer ownership out of the client");

    // Refers into the local optional, which is not reset, so the listing stays valid for all uses
    // below.
    const auto& listing = *snapshot1;
    // Encodes the received listing again to get its bytes in protocol form for the search for the
    // database location.
    const auto encoded = Protocol::encodeSnapshot (listing);
    PluginTests::expect (listing.libraryError.isEmpty() && listing.trackCount == 2 && listing.tracks.size() == 2
                             && listing.availability.size() == 2,
                         "expected the application to proxy every Library track: " + listing.libraryError);
    PluginTests::expect (listing.groups.size() == 1 && listing.groups[0].id == group.id && listing.groups[0].label == group.name
                             && listing.groups[0].order == group.sortOrder && listing.groups[0].collectionId == group.collectionId
                             && listing.groups[0].groupId == group.collectionGroupId,
                         "expected the application to proxy Library groups: " + listing.groupsError);
    PluginTests::expect (listing.gems.size() == 1 && listing.gems[0].sourcePath == first.path
                             && listing.gems[0].destinationPath == second.path,
                         "expected the application to proxy saved Gems: " + listing.gemsError);
    // An empty list would pass this test as well; the size check above rules that out.
    PluginTests::expect (std::all_of (listing.availability.begin(), listing.availability.end(),
                                      [] (auto a) { return a == SolvaranLibrary::Track::Availability::available; }),
                         "expected file availability to be evaluated by the application");
    // The tracks lie in the same folder as the database, so the folder path may well occur in the
    // bytes. Only the database's own name and full path must not.
    PluginTests::expect (! containsBytes (encoded, database.getFullPathName()) && ! containsBytes (encoded, database.getFileName()),
                         "expected the Library protocol not to expose the SQLite location");

    // The reads below expect the word "first", so they also rely on that track standing at the
    // front of the listing.
    const auto& firstListed = listing.tracks.front();
    {
        juce::String error;
        auto stream = client1->openTrackStream (firstListed.portableId, error);
        PluginTests::expect (stream != nullptr, "expected an available track to open through the Library agent: " + error);
        PluginTests::expect (readText (*stream, 5) == "first" && stream->getTotalLength() == 5,
                             "expected the Library agent stream to read the complete track fixture");
        // The previous read left the stream at its end, position 5. Going back to offset 1 of
        // "first" and reading three bytes gives "irs".
        PluginTests::expect (stream->setPosition (1) && readText (*stream, 3) == "irs",
                             "expected the Library agent stream to support bounded random access");

        // A drag out of the window stages the track through the client as a real file.
        std::map<juce::String, SolvaranAgentTrackEntry> index;

        // A drag names tracks by path, while the agent opens them by portable id; this index leads
        // from one to the other.
        for (const auto& track : listing.tracks)
            index[track.path] = { track.portableId, track.fileName };

        // Staging gets a bare client pointer and a lookup that refers to the index. Both must
        // outlive it, which the enclosing block ensures by ending before the first client is
        // reset.
        SolvaranAgentDragStaging staging (client1.get(), [&index] (const juce::String& reference) -> std::optional<SolvaranAgentTrackEntry>
        {
            const auto found = index.find (reference);
            return found != index.end() ? std::optional (found->second) : std::nullopt;
        });

        // Appending to an empty var turns it into an array, here the tag followed by one track
        // path.
        juce::var description;
        description.append (SolvaranAgentDragStaging::dragDescriptionTag);
        description.append (firstListed.path);
        juce::StringArray staged;
        const auto stagingError = staging.stageAgentTracksForDrag (description, staged);
        PluginTests::expect (stagingError.isEmpty() && staged.size() == 1 && juce::File (staged[0]).loadFileAsString() == "first",
                             "expected the Library agent stream to materialize a host-readable drag file: " + stagingError);

        juce::String missingError;
        PluginTests::expect (client1->openTrackStream ("missing-track-id", missingError) == nullptr && missingError.contains ("not available"),
                             "expected the Library agent to reject a track outside the snapshot allowlist");
    }

    // Nothing in the database has changed, so the refresh has to come from the notice alone. If
    // the earlier revision was 3, the wait asks for 4, which the old snapshot cannot satisfy.
    agent->notifyLibraryChanged();
    const auto refreshed = waitForAgentSnapshot (*client2, snapshot2->revision + 1);
    PluginTests::expect (refreshed.has_value() && refreshed->revision > snapshot2->revision,
                         "expected connected clients to refresh after application Library changes");

    client1.reset();
    // Gives the agent time to handle the disconnect. Polling for a connected state would not do
    // here, as it would return at once, before any harm could show.
    juce::Thread::sleep (50);
    PluginTests::expect (client2->getState().status == Status::connected,
                         "expected destroying the first client to leave the shared agent and second client running");

    // Must be read before the notice is sent; otherwise the change could already be counted and
    // the poll would wait for another one.
    const auto changesBefore = client2->getState().changeCount;
    agent->notifyLibraryChanged();
    const auto changed = pollClient (*client2, [changesBefore] (const Client::State& state) { return state.changeCount > changesBefore; });
    PluginTests::expect (changed.changeCount > changesBefore, "expected the surviving client to keep receiving application library changes");

    {
        Client client3 (clientOptions);
        const auto state3 = pollConnected (client3);
        PluginTests::expect (state3.status == Status::connected, "expected a later library client to connect: " + state3.statusText);
        // Two requests follow each other without a wait, and the snapshot must match the second.
        // The block then ends this client before the agent is stopped.
        client3.requestLibrary (KeyModel::zovModal, keyContext, false);
        client3.requestLibrary (KeyModel::benchmarkMajorMinor, keyContext, false);
        const auto latest = waitForAgentSnapshot (client3, 0);
        PluginTests::expect (latest.has_value() && latest->keyModel == KeyModel::benchmarkMajorMinor,
                             "expected a later client to publish only its latest independent key context");
    }

    agent.reset();
    const auto shutDown = pollClient (*client2, [] (const Client::State& state) { return state.status != Status::connected; });
    PluginTests::expect (shutDown.status != Status::connected, "expected the surviving client to observe application shutdown");

    auto restartOptions = agentOptions;
    restartOptions.showLibraryHandler = nullptr;
    // The surviving client was built with the first port number, so the new agent must listen
    // there and not on a freshly chosen port.
    restartOptions.port = port;
    agent = std::make_unique<SolvaranLibraryAgent> (restartOptions);
    PluginTests::expect (agent->getBoundPort() > 0, "expected the restarted library agent to listen: " + agent->getErrorText());

    const auto reconnected = pollConnected (*client2);
    // Minimum 0 avoids assuming that the new agent continues the old revision numbers. No request
    // is repeated here, so the expected model and profile are those this client sent at the start.
    const auto restored = waitForAgentSnapshot (*client2, 0);
    PluginTests::expect (reconnected.status == Status::connected, "expected the surviving client to reconnect: " + reconnected.statusText);
    PluginTests::expect (restored.has_value() && restored->keyModel == KeyModel::zovModal
                             && keyProfilesEqual (restored->keyProfile, normalizeKeyProfile (keyContext)),
                         "expected the surviving client to restore its requested Library context after reconnecting");

    // The client and the agent go before the database and the files, so that neither is still
    // using them when they are deleted.
    client2.reset();
    agent.reset();
    deleteTestDatabase (database);
    firstFile.deleteFile();
    secondFile.deleteFile();
}
