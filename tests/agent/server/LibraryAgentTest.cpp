/*
 * Runs a SolvaranLibraryAgent inside the test process and talks to it through TestPeer clients
 * over real local sockets, checking the replies and the agent's own counters. Most tests build a
 * RunningAgent, greet it with hello, request a snapshot and then open, read and close tracks by
 * the identifiers that snapshot listed. The snapshot has to come first, because an agent that has
 * listed nothing refuses every track. The generated source can be held and released, which lets a
 * test line up requests or departures while a listing is under way. Replies arrive on other
 * threads, so the tests wait for a message, a count or a connection state before they go on.
 */
#include "agent/support/AgentTestPeers.h"
#include "agent/server/SolvaranCatalogSnapshotSource.h"
#include "agent/server/SolvaranLibraryAgent.h"
#include "library/database/SolvaranTrackWriter.h"
#include "support/LibraryFixtures.h"

#include <map>
#include <sys/stat.h>

using namespace SolvaranLibraryAgentProtocol;
using namespace solvaran::test;
using Connection = SolvaranLibraryAgentConnection;

namespace
{
    // The handlers capture this and the agent's threads may still call them while it shuts down.
    // The agent is therefore the last member: it is destroyed first, while the counters, the
    // source and the folder still exist.
    struct RunningAgent
    {
        explicit RunningAgent (SolvaranLibrarySnapshotSource::Listing listing = {})
        {
            // The listing is in place before the agent exists, so the first snapshot request
            // already finds it. Tests that need another library later call setListing on the same
            // shared source.
            source->setListing (std::move (listing));
            SolvaranLibraryAgent::Options options;
            options.databaseFile = folder.file ("library.sqlite");
            options.source = source;
            // Port 0 lets the system choose a free port, so agents of several tests or of parallel
            // runs do not collide. The number chosen is read back with getBoundPort.
            options.port = 0;
            options.clientsChangedHandler = [this] { ++clientChanges; };
            options.showLibraryHandler = [this] { ++showRequests; };
            agent = std::make_unique<SolvaranLibraryAgent> (std::move (options));
        }

        // The checks are EXPECT because gtest's ASSERT macros need a function that returns void. A
        // failed connection or greeting is thus recorded, but the peer is still returned and the
        // calling test runs on with it.
        std::unique_ptr<TestPeer> connect()
        {
            auto peer = std::make_unique<TestPeer>();
            EXPECT_TRUE (peer->connect (agent->getBoundPort()));
            EXPECT_TRUE (peer->ask (encodeHeaderOnly (MessageType::hello), MessageType::helloReply).has_value());
            return peer;
        }

        TempFolder folder;
        std::shared_ptr<GeneratedSource> source = std::make_shared<GeneratedSource>();
        // Atomic, because the agent's handlers raise them while the test thread polls them.
        std::atomic<int> clientChanges { 0 }, showRequests { 0 };
        std::unique_ptr<SolvaranLibraryAgent> agent;
    };

    // Identifiers start at 1 in these tests, since the agent refuses a snapshot request with
    // identifier 0. The key profile is left at its default.
    juce::MemoryBlock request (std::uint64_t id, KeyModel model = KeyModel::zovModal)
    {
        return encodeSnapshotRequest ({ id, model, {} });
    }

    /** Opens a track and returns the answer (type 8 or 12). */
    std::optional<Message> openTrack (TestPeer& peer, std::uint64_t requestId, const juce::String& trackId)
    {
        // The answer can be of either type, so this waits until one of the two counts rises and
        // then takes that message with waitFor. The request identifier is not compared: an unread
        // error or trackOpened left from an earlier step would be taken for this answer, so
        // callers must have consumed those first. Without any answer in time the result is
        // nullopt.
        peer.sendMessage (encodeTrackOpen (requestId, trackId));
        return eventually ([&] { return peer.countOf (MessageType::trackOpened) + peer.countOf (MessageType::error) > 0; })
                   ? (peer.countOf (MessageType::trackOpened) > 0 ? peer.waitFor (MessageType::trackOpened)
                                                                  : peer.waitFor (MessageType::error))
                   : std::nullopt;
    }

    // Works like openTrack, with trackData in place of trackOpened. Every read carries the same
    // identifier, 77, so a peer should have one read under way at a time; two answers could not be
    // told apart.
    std::optional<Message> readTrack (TestPeer& peer, std::uint64_t session, juce::int64 position, std::uint32_t size)
    {
        peer.sendMessage (encodeTrackRead (77, session, position, size));
        return eventually ([&] { return peer.countOf (MessageType::trackData) + peer.countOf (MessageType::error) > 0; })
                   ? (peer.countOf (MessageType::trackData) > 0 ? peer.waitFor (MessageType::trackData)
                                                                : peer.waitFor (MessageType::error))
                   : std::nullopt;
    }
}

// Each refusal is asked over the same connection, so every case after the first also depends on
// the agent having kept that connection open.
TEST (LibraryAgent, AnswersHelloAndRefusesMessagesAgentsNeverReceive)
{
    RunningAgent running;
    ASSERT_TRUE (running.agent->getErrorText().isEmpty());
    ASSERT_GT (running.agent->getBoundPort(), 0);
    auto peer = running.connect();
    EXPECT_TRUE (eventually ([&] { return running.agent->hasConnectedClient(); }));

    // showLibrary is not answered here, so its arrival is seen through the handler's counter
    // instead of a reply.
    peer->sendMessage (encodeHeaderOnly (MessageType::showLibrary));
    EXPECT_TRUE (eventually ([&] { return running.showRequests == 1; }));

    struct Case { juce::MemoryBlock body; std::uint64_t requestId; juce::String text; };
    // A refused message that carries a request identifier gets it back in the error, as with 41
    // and 42, so a client can tell which request failed. Where none could be taken from the
    // message the error carries 0, and a snapshot request numbered 0 is itself refused.
    const Case cases[] = {
        { encodeTrackOpened (41, 5, 10), 41, Connection::unexpectedMessageText },
        { encodeError (42, "text"), 42, Connection::unexpectedMessageText },
        { encodeHeaderOnly (MessageType::helloReply), 0, Connection::unexpectedMessageText },
        { bytesFromHex ("02 00 00 00 06 03 01 00 63 00 00 00"), 0, dataErrorText },
        { bytesFromHex ("03 00 00 00 06 03 01 00 01 00 00 00"), 0, versionErrorText },
        { request (0), 0, invalidRequestIdText },
    };

    for (const auto& c : cases)
    {
        const auto answer = peer->ask (c.body, MessageType::error);
        ASSERT_TRUE (answer.has_value()) << c.text;
        EXPECT_EQ (answer->requestId, c.requestId);
        EXPECT_EQ (answer->text, c.text);
    }

    // The connection stays open after every refusal.
    EXPECT_TRUE (peer->ask (encodeHeaderOnly (MessageType::hello), MessageType::helloReply).has_value());
}

// Follows one request through both directions: the client's key context must reach the source and
// come back in the snapshot, along with the source's tracks, groups and error text.
TEST (LibraryAgent, SnapshotListsTheLibraryWithAvailabilityForTheClientsKeyContext)
{
    TempFolder music;
    auto present = makeLibraryTrack (0, music.path());
    writeWavTrack (juce::File (present.path), 2000);
    const auto missing = makeLibraryTrack (1, music.path());

    // Three kinds of track: a local one with its file, a local one without, and one from a shared
    // collection. The last has no file written for it here, yet is expected as available, so a
    // missing local file is not what decides for it.
    auto listing = listingOf ({ present, missing, makeSharedCollectionTrack (2) });
    // The listing holds both an error and one gem. The client is expected to get the error text
    // and an empty gem list, while the groups, which have no error, still arrive.
    listing.gemsError = "Gems unreadable";
    listing.gems = { { "/a", "/b", {}, {}, {}, {}, {}, 1, 0, 0 } };
    listing.groups = { { "sdj-shared-collection:collection", "Friends' crate", 0, 1, "collection", "" } };
    RunningAgent running (listing);
    auto peer = running.connect();

    // Model and profile differ from those the other tests send, so a default slipping in on the
    // way to the source or back would show.
    peer->sendMessage (encodeSnapshotRequest ({ 9, KeyModel::benchmarkMajorMinor, { KeyContourType::iso226_2003, 85.0 } }));
    const auto answer = peer->waitFor (MessageType::snapshot);
    ASSERT_TRUE (answer.has_value());
    const auto& s = answer->snapshot;
    EXPECT_EQ (s.requestId, 9u);
    // Revision 1 is what an agent reports before its first library change; later tests count up
    // from it.
    EXPECT_EQ (s.revision, 1u);
    EXPECT_EQ (s.keyModel, KeyModel::benchmarkMajorMinor);
    EXPECT_EQ (s.keyProfile.referenceSpl, 85.0);
    EXPECT_EQ (s.availability, (std::vector<Availability> { Availability::available, Availability::unavailable,
                                                             Availability::available }));
    EXPECT_TRUE (s.tracks[0].finderTags.empty());     // an available local file's tags are the file's
    // Without a file to read, the track keeps the two tags it was listed with.
    EXPECT_EQ (s.tracks[1].finderTags.size(), 2u);
    EXPECT_EQ (s.gemsError, "Gems unreadable");
    EXPECT_TRUE (s.gems.empty());
    EXPECT_EQ (s.groups.size(), 1u);

    const auto calls = running.source->getCalls();
    ASSERT_EQ (calls.size(), 1u);
    EXPECT_EQ (calls[0].keyModel, KeyModel::benchmarkMajorMinor);
    EXPECT_EQ (calls[0].keyProfile.contour, KeyContourType::iso226_2003);
}

// One bad record must not cost the client the whole snapshot: the track still arrives, with its
// unwritable values put right.
TEST (LibraryAgent, ARecordTheCodecCannotWriteIsRepairedNotAnEmptyMessage)
{
    TempFolder music;
    auto track = makeLibraryTrack (0, music.path());
    // The two values are repaired in different ways. A rating of 9 is brought down to 5, while a
    // tempo override of 35.0 is dropped, leaving the track without an override.
    track.personalRating = 9;
    track.bpmOverride = 35.0;
    RunningAgent running (listingOf ({ track }));
    auto peer = running.connect();

    const auto answer = peer->ask (request (1), MessageType::snapshot);
    ASSERT_TRUE (answer.has_value());
    ASSERT_EQ (answer->snapshot.tracks.size(), 1u);
    EXPECT_EQ (answer->snapshot.tracks[0].personalRating, 5);
    EXPECT_FALSE (answer->snapshot.tracks[0].bpmOverride.has_value());
}

// While the worker is busy, a client's second request replaces its first in the queue, keeping
// the first one's place; another client's request queued in between is answered after it.
TEST (LibraryAgent, RepeatedRequestsCollapseIntoTheNewestInTheirFirstPlace)
{
    RunningAgent running;
    auto busy = running.connect();
    auto first = running.connect();
    auto second = running.connect();

    // With the source held, the worker stays inside the first listing and everything sent
    // meanwhile has to queue. Waiting for that listing to start matters, as otherwise the request
    // of busy could still be in the queue itself.
    running.source->hold();
    busy->sendMessage (request (1, KeyModel::zovModal));
    ASSERT_TRUE (running.source->waitForStarted (1));

    // Messages of different connections are handled on different threads: pause between them
    // so they reach the queue in this order.
    first->sendMessage (request (1, KeyModel::benchmarkGuidedModal));
    std::this_thread::sleep_for (100ms);
    second->sendMessage (request (1, KeyModel::benchmarkMajorMinor));
    std::this_thread::sleep_for (100ms);
    first->sendMessage (request (2, KeyModel::benchmarkGuidedModal));
    std::this_thread::sleep_for (100ms);
    running.source->release();

    // waitFor takes the message out, so a second snapshot found later would be the answer to
    // request 1, which must not come. The short wait below gives it time to show up.
    const auto firstAnswer = first->waitFor (MessageType::snapshot);
    ASSERT_TRUE (firstAnswer.has_value());
    EXPECT_EQ (firstAnswer->snapshot.requestId, 2u);
    ASSERT_TRUE (second->waitFor (MessageType::snapshot).has_value());
    EXPECT_FALSE (first->waitFor (MessageType::snapshot, 200ms).has_value());

    // Four requests lead to three listings. Both requests of first use the guided model, so the
    // models tell which client each listing served: busy at 0, first at 1, second at 2. Had the
    // newer request gone to the back of the queue, entries 1 and 2 would be swapped.
    const auto calls = running.source->getCalls();
    ASSERT_EQ (calls.size(), 3u);
    EXPECT_EQ (calls[1].keyModel, KeyModel::benchmarkGuidedModal);
    EXPECT_EQ (calls[2].keyModel, KeyModel::benchmarkMajorMinor);
}

// Covers both places a departing client's work can be: one request already being listed and one
// still waiting behind it.
TEST (LibraryAgent, AClientThatLeavesDuringItsSnapshotGetsNothingAndIsReleased)
{
    RunningAgent running;
    auto staying = running.connect();
    auto leaving = running.connect();

    running.source->hold();
    leaving->sendMessage (request (1));
    ASSERT_TRUE (running.source->waitForStarted (1));
    leaving->sendMessage (request (2));   // queued behind the one being built
    // Gives the second request time to reach the queue before the connection goes.
    std::this_thread::sleep_for (20ms);
    leaving->disconnect (false);
    // The agent must have noticed the departure before the source is released, or the listing
    // could finish while its request still counted.
    ASSERT_TRUE (eventually ([&] { return running.agent->getConnectionCount() == 1; }));
    running.source->release();

    // The listing learnt that its request was gone, and the queued one was never listed.
    ASSERT_TRUE (running.source->waitForCalls (1));
    EXPECT_TRUE (running.source->getCalls()[0].cancelled);

    ASSERT_TRUE (staying->ask (request (5), MessageType::snapshot).has_value());
    // One listing was the abandoned one and one is this request's. The leaving client's queued
    // request stood ahead of this one, so if it had not been discarded there would be three by
    // now.
    EXPECT_EQ (running.source->getCalls().size(), 2u);
    EXPECT_TRUE (running.agent->hasConnectedClient());
}

// A listing under way learns by itself that its request no longer counts, whichever way it was
// superseded, so it can stop early; only a request still wanted is answered.
TEST (LibraryAgent, AListingUnderWayLearnsThatItsRequestWasSuperseded)
{
    // Each case sets one of the two flags, the way in which the request under way is superseded.
    struct Case { const char* name; bool newerRequest; bool leaves; };
    const Case cases[] = {
        { "a newer request of the same client", true, false },
        { "the client left", false, true },
    };

    for (const auto& c : cases)
    {
        // A new agent and source for each case, so that the call indices and connection counts
        // start from nothing.
        RunningAgent running;
        auto peer = running.connect();

        running.source->hold();
        peer->sendMessage (request (1));
        ASSERT_TRUE (running.source->waitForStarted (1)) << c.name;

        // A connection's messages are handled in order: once hello is answered, the newer
        // request has reached the agent.
        if (c.newerRequest)
        {
            peer->sendMessage (request (2));
            ASSERT_TRUE (peer->ask (encodeHeaderOnly (MessageType::hello), MessageType::helloReply).has_value()) << c.name;
        }

        if (c.leaves)
        {
            peer->disconnect (false);
            ASSERT_TRUE (eventually ([&] { return running.agent->getConnectionCount() == 0; })) << c.name;
        }

        // Released only after the newer request or the departure has reached the agent; earlier,
        // the listing could end with its request still wanted and the check below would fail.
        running.source->release();
        ASSERT_TRUE (running.source->waitForCalls (1)) << c.name;
        EXPECT_TRUE (running.source->getCalls()[0].cancelled) << c.name;

        if (c.newerRequest)
        {
            // The first snapshot to arrive must already be the one for request 2. An answer to the
            // superseded request would come first and fail here.
            const auto answer = peer->waitFor (MessageType::snapshot);
            ASSERT_TRUE (answer.has_value()) << c.name;
            EXPECT_EQ (answer->snapshot.requestId, 2u) << c.name;
            ASSERT_TRUE (running.source->waitForCalls (2)) << c.name;
            EXPECT_FALSE (running.source->getCalls()[1].cancelled) << c.name;
        }
    }
}

// Notices are not merged: two changes in quick succession give every client two messages, in the
// order of their revisions.
TEST (LibraryAgent, EveryClientHearsEachNewRevision)
{
    RunningAgent running;
    auto a = running.connect();
    auto b = running.connect();
    // Both connections must be known to the agent before the change, or a notice could miss one of
    // them.
    ASSERT_TRUE (eventually ([&] { return running.agent->getConnectionCount() == 2; }));

    // The agent starts at revision 1, so these two calls make 2 and 3.
    running.agent->notifyLibraryChanged();
    running.agent->notifyLibraryChanged();

    for (auto* peer : { a.get(), b.get() })
        for (std::uint64_t revision : { 2u, 3u })
        {
            const auto notice = peer->waitFor (MessageType::libraryChanged);
            ASSERT_TRUE (notice.has_value());
            EXPECT_EQ (notice->revision, revision);
        }

    // A snapshot requested afterwards carries the current revision.
    const auto answer = a->ask (request (1), MessageType::snapshot);
    ASSERT_TRUE (answer.has_value());
    EXPECT_EQ (answer->snapshot.revision, 3u);
}

// Without a window, the agent tells its clients of tracks another program stored, once per change,
// and not of the process's own writes nor of writes made while it did not watch.
TEST (LibraryAgent, WhileWatchingItTellsClientsOfAnotherProgramsWrites)
{
    TempFolder folder;
    const auto database = folder.file ("library.sqlite");
    // Stores through the library's own code in this process, which is what makes it an own write
    // to the agent, in contrast to rateElsewhere.
    const auto store = [&] (int i)
    {
        const auto path = folder.file (juce::String (i) + ".wav").getFullPathName();
        return SolvaranLibrary::upsertTracks (database, { makeLibraryTrack (path) }).succeeded();
    };
    // The database and its tables exist before the agent starts, and track 0 is there for the
    // rating to refer to.
    ASSERT_TRUE (store (0));

    // Another program's write: the first track's rating, on a connection outside the library
    // code, as a database tool would write it.
    const auto path0 = folder.file ("0.wav").getFullPathName();
    // The conflict clause lets the same row be rated again, so the later calls with 2 and 3 change
    // one rating instead of failing on a duplicate key.
    const auto rateElsewhere = [&] (int rating)
    {
        execSql (database, "insert into track_ratings (reference_key,reference,rating,updated_time_ms) values ('" + path0 + "','"
                               + path0 + "'," + juce::String (rating) + ",0) on conflict(reference_key) do update set rating=excluded.rating");
    };
    // Declared before the agent, whose handler holds a reference to it, so it outlives the agent.
    std::atomic<int> looks { 0 };

    SolvaranLibraryAgent::Options options;
    options.databaseFile = database;
    options.source = std::make_shared<SolvaranCatalogSnapshotSource>();
    options.port = 0;
    options.lookedElsewhereHandler = [&] { ++looks; };
    SolvaranLibraryAgent agent (std::move (options));

    TestPeer peer;
    ASSERT_TRUE (peer.connect (agent.getBoundPort()));
    ASSERT_TRUE (peer.ask (encodeHeaderOnly (MessageType::hello), MessageType::helloReply).has_value());

    // Each wait lets at least one whole look pass after the last write.
    const auto twoMoreLooks = [&]
    {
        // One look is not enough, since the one under way may have begun before the write. If
        // looks is 5, the sixth may be that older look, but the seventh began after the sixth
        // ended and so sees the write.
        const int target = looks + 2;
        return eventually ([&] { return looks >= target; });
    };

    agent.watchChangesElsewhere (true);
    // Lets the agent take in the present state of the database first, so that what follows counts
    // as a change against it.
    ASSERT_TRUE (twoMoreLooks());

    // The process's own write is not told.
    ASSERT_TRUE (store (1));
    ASSERT_TRUE (twoMoreLooks());
    EXPECT_EQ (peer.countOf (MessageType::libraryChanged), 0);

    // The first notice carries revision 2, which also shows that storing track 1 did not raise the
    // revision unnoticed.
    rateElsewhere (4);
    const auto notice = peer.waitFor (MessageType::libraryChanged);
    ASSERT_TRUE (notice.has_value());
    EXPECT_EQ (notice->revision, 2u);

    const auto answer = peer.ask (request (1), MessageType::snapshot);
    ASSERT_TRUE (answer.has_value());
    EXPECT_EQ (answer->snapshot.revision, 2u);
    ASSERT_EQ (answer->snapshot.tracks.size(), 2u);
    // The rating written from outside must be in the new snapshot, on its own track and not on the
    // other.
    for (const auto& track : answer->snapshot.tracks)
        EXPECT_EQ (track.personalRating, track.path == path0 ? 4 : 0) << track.path;
    // waitFor already took the one notice, so a count of 0 after two further looks means the same
    // change was not told again.
    ASSERT_TRUE (twoMoreLooks());
    EXPECT_EQ (peer.countOf (MessageType::libraryChanged), 0);

    // Off, nothing is looked at; on again, only what changes from then on is told.
    agent.watchChangesElsewhere (false);
    // This write must stay untold. Were it reported after watching resumes, it would take revision
    // 3 and the rating of 3 below would bring a second notice, which the final count would catch.
    rateElsewhere (2);
    agent.watchChangesElsewhere (true);
    ASSERT_TRUE (twoMoreLooks());
    rateElsewhere (3);

    const auto next = peer.waitFor (MessageType::libraryChanged);
    ASSERT_TRUE (next.has_value());
    EXPECT_EQ (next->revision, 3u);
    ASSERT_TRUE (twoMoreLooks());
    EXPECT_EQ (peer.countOf (MessageType::libraryChanged), 0);
}

// Only files the last snapshot listed as available local files are served, under their portable id.
TEST (LibraryAgent, ServesExactlyTheListedLocalFilesWithTheTrackTexts)
{
    // The four tracks differ in why they can or cannot be served: a file that stays, one that
    // never existed, a collection track, and a file deleted after it was listed.
    TempFolder music;
    auto local = makeLibraryTrack (0, music.path());
    const auto file = writeWavTrack (juce::File (local.path), 5000);
    auto gone = makeLibraryTrack (1, music.path());
    auto shared = makeSharedCollectionTrack (2);
    shared.path = file.getFullPathName();     // even with a real file, a collection track is not served
    auto vanishing = makeLibraryTrack (3, music.path());
    writeWavTrack (juce::File (vanishing.path), 100);

    RunningAgent running (listingOf ({ local, gone, shared, vanishing }));
    auto peer = running.connect();

    auto notServed = openTrack (*peer, 1, local.portableId);
    ASSERT_TRUE (notServed.has_value());
    EXPECT_EQ (notServed->text, Connection::trackNotAvailableText);   // nothing listed yet

    ASSERT_TRUE (peer->ask (request (1), MessageType::snapshot).has_value());
    // Deleted only after the snapshot, so the agent still holds the track as listed and available.
    // The attempt to open it then fails, which has a text of its own, different from that for a
    // track not on offer.
    juce::File (vanishing.path).deleteFile();

    struct Case { juce::String trackId; juce::String text; };
    const Case refusals[] = {
        { "not-listed", Connection::trackNotAvailableText },
        { gone.portableId, Connection::trackNotAvailableText },
        { shared.portableId, Connection::trackNotAvailableText },
        { vanishing.portableId, Connection::trackNotOpenedText },
    };

    for (const auto& c : refusals)
    {
        const auto answer = openTrack (*peer, 3, c.trackId);
        ASSERT_TRUE (answer.has_value()) << c.trackId;
        EXPECT_EQ (answer->type, MessageType::error) << c.trackId;
        EXPECT_EQ (answer->requestId, 3u);
        EXPECT_EQ (answer->text, c.text) << c.trackId;
    }

    const auto opened = openTrack (*peer, 4, local.portableId);
    ASSERT_TRUE (opened.has_value());
    ASSERT_EQ (opened->type, MessageType::trackOpened);
    EXPECT_EQ (opened->requestId, 4u);
    EXPECT_EQ (opened->length, file.getSize());
    // Opening the same track twice gives two independent sessions with consecutive identifiers.
    // The second is kept for the end of the test, after the first has been closed.
    const auto again = openTrack (*peer, 5, local.portableId);
    ASSERT_TRUE (again.has_value());
    EXPECT_EQ (again->sessionId, opened->sessionId + 1);
    EXPECT_NE (opened->sessionId, 0u);

    juce::MemoryBlock expected;
    file.loadFileAsData (expected);

    const auto middle = readTrack (*peer, opened->sessionId, 100, 1000);
    ASSERT_TRUE (middle.has_value());
    EXPECT_EQ (middle->data, juce::MemoryBlock (expected.begin() + 100, 1000));
    EXPECT_EQ (middle->position, 100);

    // Ten bytes before the end, a request for 262144 bytes is answered with the ten that are left,
    // not with an error.
    const auto tail = readTrack (*peer, opened->sessionId, file.getSize() - 10, 262144);
    ASSERT_TRUE (tail.has_value());
    EXPECT_EQ (tail->data.getSize(), 10u);

    // Reading exactly at the end is valid and gives an empty trackData, which is how a reader
    // meets the end of the file. One byte further is an invalid position.
    const auto atEnd = readTrack (*peer, opened->sessionId, file.getSize(), 10);
    ASSERT_TRUE (atEnd.has_value());
    EXPECT_EQ (atEnd->type, MessageType::trackData);
    EXPECT_EQ (atEnd->data.getSize(), 0u);

    const auto pastEnd = readTrack (*peer, opened->sessionId, file.getSize() + 1, 10);
    ASSERT_TRUE (pastEnd.has_value());
    EXPECT_EQ (pastEnd->text, Connection::invalidPositionText);

    // Closing has no reply to wait for. None is needed, because messages of one connection are
    // handled in order and the read that follows finds the session already gone.
    peer->sendMessage (encodeTrackClose (opened->sessionId));
    const auto closed = readTrack (*peer, opened->sessionId, 0, 10);
    ASSERT_TRUE (closed.has_value());
    EXPECT_EQ (closed->text, Connection::sessionEndedText);

    // A new snapshot without the track stops serving it; the session opened before keeps working.
    running.source->setListing (listingOf ({ gone }));
    ASSERT_TRUE (peer->ask (request (2), MessageType::snapshot).has_value());
    EXPECT_EQ (openTrack (*peer, 6, local.portableId)->text, Connection::trackNotAvailableText);
    EXPECT_EQ (readTrack (*peer, again->sessionId, 0, 4)->data.getSize(), 4u);
}

// The agent tells the plug-in and serves by the look its source took at each file while listing,
// Finder tags included; it looks itself only at the tracks the source left without an answer.
TEST (LibraryAgent, SendsAndServesByTheSourcesOneLookAtEachFile)
{
    TempFolder music;
    // Makes a track whose file really exists, so that wherever the expected answer is unavailable,
    // it can come only from the source's listing.
    const auto withFile = [&] (int i)
    {
        auto track = makeLibraryTrack (i, music.path());
        writeWavTrack (juce::File (track.path), 100);
        return track;
    };

    const auto missingWhenListed = withFile (0);     // its file has come back since
    auto foundWhenListed = withFile (1);
    // Replaces the two tags the track was made with, so the single tag in the snapshot can be told
    // from them and from an empty list.
    foundWhenListed.finderTags = { { "Read from the file", 3 } };
    const auto goneSinceListed = makeLibraryTrack (2, music.path());
    const auto leftToTheAgent = withFile (3);

    auto listing = listingOf ({ missingWhenListed, foundWhenListed, goneSinceListed, leftToTheAgent });
    // Three answers for four tracks: the last track has no entry, which leaves it to the agent to
    // look at the file.
    listing.availability = { Availability::unavailable, Availability::available, Availability::available };
    RunningAgent running (listing);
    auto peer = running.connect();

    const auto answer = peer->ask (request (1), MessageType::snapshot);
    ASSERT_TRUE (answer.has_value());
    const auto& s = answer->snapshot;
    EXPECT_EQ (s.availability, (std::vector<Availability> { Availability::unavailable, Availability::available,
                                                             Availability::available, Availability::available }));
    EXPECT_EQ (s.tracks[0].finderTags.size(), 2u);    // as listed
    ASSERT_EQ (s.tracks[1].finderTags.size(), 1u);    // as the source read them
    EXPECT_EQ (s.tracks[1].finderTags[0].name, "Read from the file");
    EXPECT_TRUE (s.tracks[3].finderTags.empty());     // the agent's look: the file's own, none on Linux

    struct Case { juce::String trackId; MessageType type; juce::String text; };
    // The first track's file exists now but was listed as unavailable, so it is refused as not on
    // offer. The third was listed as available but has no file, so it is offered and then fails to
    // open.
    const Case cases[] = {
        { missingWhenListed.portableId, MessageType::error, Connection::trackNotAvailableText },
        { foundWhenListed.portableId, MessageType::trackOpened, {} },
        { goneSinceListed.portableId, MessageType::error, Connection::trackNotOpenedText },
        { leftToTheAgent.portableId, MessageType::trackOpened, {} },
    };

    for (const auto& c : cases)
    {
        const auto opened = openTrack (*peer, 2, c.trackId);
        ASSERT_TRUE (opened.has_value()) << c.trackId;
        EXPECT_EQ (opened->type, c.type) << c.trackId;
        EXPECT_EQ (opened->text, c.text) << c.trackId;
    }
}

// A whole library goes out in pieces made side by side: its tracks reach the client in their
// order, and each listed file is served under its identifier, a later track of the same
// identifier taking its place as it always did.
TEST (LibraryAgent, ALargeLibraryArrivesInItsOrderAndEachListedFileIsServed)
{
    TempFolder music;
    std::vector<SolvaranLibrary::Track> tracks;

    for (int i = 0; i < 20000; ++i)
        tracks.push_back (makeLibraryTrack (i, music.path()));

    // The files are spread over the start, middle and end of the list, to fall into different
    // pieces of the work. Track 12000 takes the identifier of track 3, so two available files
    // compete for one identifier.
    const int withFiles[] = { 3, 9999, 12000, 19999 };
    tracks[12000].portableId = tracks[3].portableId;
    // 0xd83d is half of a surrogate pair and no character by itself, so it has no valid UTF-8
    // form. The client is expected to receive the replacement character U+FFFD in its place, whose
    // bytes are ef bf bd, with the rest of the title intact.
    tracks[15000].identity.title = "Emoji " + juce::String::charToString ((juce::juce_wchar) 0xd83d) + " Title";

    auto listing = listingOf (tracks);
    // Every track gets an answer from the source, so the agent has no files of its own to look at.
    listing.availability.assign (tracks.size(), Availability::unavailable);
    std::map<int, juce::int64> sizes;

    for (const auto i : withFiles)
    {
        // The length grows with the index, which gives each file a different size. The length in
        // trackOpened then tells which file was opened, 12000 or 3, behind the shared identifier.
        sizes[i] = writeWavTrack (juce::File (tracks[(size_t) i].path), 100 + i).getSize();
        listing.availability[(size_t) i] = Availability::available;
    }

    RunningAgent running (listing);
    auto peer = running.connect();

    // A whole library takes its time on a slow or instrumented build: the snapshot is awaited.
    peer->sendMessage (request (1));
    const auto answer = peer->waitFor (MessageType::snapshot, std::chrono::minutes (2));
    ASSERT_TRUE (answer.has_value());
    const auto& s = answer->snapshot;
    ASSERT_EQ (s.tracks.size(), tracks.size());

    // ASSERT stops at the first track out of place instead of reporting thousands that follow from
    // it.
    for (size_t i = 0; i < tracks.size(); ++i)
        ASSERT_EQ (s.tracks[i].path, tracks[i].path) << i;

    EXPECT_EQ (s.availability, listing.availability);
    EXPECT_EQ (s.tracks[15000].identity.title, "Emoji " + juce::String (juce::CharPointer_UTF8 ("\xef\xbf\xbd")) + " Title");

    struct Case { juce::String trackId; juce::int64 length; };
    // A length of -1 marks a track that must be refused.
    const Case cases[] = {
        { tracks[3].portableId, sizes[12000] },     // the later track of the identifier
        { tracks[9999].portableId, sizes[9999] },
        { tracks[19999].portableId, sizes[19999] },
        { tracks[5].portableId, -1 },                // listed without its file
    };

    for (const auto& c : cases)
    {
        const auto opened = openTrack (*peer, 2, c.trackId);
        ASSERT_TRUE (opened.has_value()) << c.trackId;

        if (c.length < 0)
        {
            EXPECT_EQ (opened->text, Connection::trackNotAvailableText) << c.trackId;
        }
        else
        {
            ASSERT_EQ (opened->type, MessageType::trackOpened) << c.trackId << " " << opened->text;
            EXPECT_EQ (opened->length, c.length) << c.trackId;
        }
    }
}

namespace
{
    // Counts how many descriptors of this process point at the file, by following the links in
    // /proc/self/fd, so it works on Linux only. The agent runs in this same process, which is why
    // its open sessions are included.
    int openDescriptorsOf (const juce::File& file)
    {
        int count = 0;
        for (const auto& entry : juce::RangedDirectoryIterator (juce::File ("/proc/self/fd"), false, "*",
                                                                 juce::File::findFilesAndDirectories))
            if (entry.getFile().getLinkedTarget() == file)
                ++count;
        return count;
    }
}

// The client goes without closing its track, so the agent has to release the session and its file
// by itself.
TEST (LibraryAgent, AGoneClientsConnectionAndSessionsAreReleased)
{
    TempFolder music;
    auto track = makeLibraryTrack (0, music.path());
    const auto file = writeWavTrack (juce::File (track.path), 1000);
    RunningAgent running (listingOf ({ track }));
    auto peer = running.connect();
    ASSERT_TRUE (peer->ask (request (1), MessageType::snapshot).has_value());
    ASSERT_EQ (openTrack (*peer, 2, track.portableId)->type, MessageType::trackOpened);
    // One open session holds one descriptor. Without this check, the later wait for 0 could pass
    // although the count had never seen the file.
    ASSERT_EQ (openDescriptorsOf (file), 1);

    peer.reset();
    EXPECT_TRUE (eventually ([&] { return running.agent->getConnectionCount() == 0; }));
    EXPECT_TRUE (eventually ([&] { return openDescriptorsOf (file) == 0; }));
    // One change for the arrival and one for the departure.
    EXPECT_TRUE (eventually ([&] { return running.clientChanges == 2; }));
    EXPECT_FALSE (running.agent->hasConnectedClient());
}

// Two ways to end up without a server: switched off on purpose, which leaves no error text, and a
// port that is already taken, which does. Both report a bound port of -1.
TEST (LibraryAgent, WithoutServerOrPortItRunsNothingAndSaysWhy)
{
    SolvaranLibraryAgent::Options disabled;
    disabled.serverEnabled = false;
    disabled.port = 0;
    SolvaranLibraryAgent quiet (disabled);
    EXPECT_TRUE (quiet.getErrorText().isEmpty());
    EXPECT_EQ (quiet.getBoundPort(), -1);
    EXPECT_FALSE (quiet.hasConnectedClient());
    // Has no clients to tell, but must still be callable, so callers need not ask first whether
    // the server runs.
    quiet.notifyLibraryChanged();
    // No database file was set in the options, so this is the default one's name.
    EXPECT_EQ (quiet.getDatabaseFile().getFileName(), "solvaran-dj.sqlite");

    RunningAgent first;
    SolvaranLibraryAgent::Options samePort;
    // The first agent stays alive and keeps its port, so the second cannot listen there.
    samePort.port = first.agent->getBoundPort();
    SolvaranLibraryAgent second (samePort);
    EXPECT_EQ (second.getErrorText(), SolvaranLibraryAgent::listenFailedText);
    EXPECT_EQ (second.getBoundPort(), -1);
}

// Any local user can reach a port on 127.0.0.1; the agent closes connections from other users'
// processes before a message passes. Needs root to run a process as another user.
TEST (LibraryAgent, ClosesConnectionsFromAnotherUsersProcess)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "switching to another user needs root";

    RunningAgent running;
    // Read here and captured by value, since the lambda runs in the other process and should not
    // touch the agent.
    const auto port = running.agent->getBoundPort();

    OtherUserProcess intruder ([port] (int report)
    {
        const auto s = socket (AF_INET, SOCK_STREAM, 0);
        auto address = loopbackAddress (port);
        int outcome = 0;   // 1 connected and closed by the agent, 2 still open after 3 s, 3 no connection

        if (connect (s, reinterpret_cast<sockaddr*> (&address), sizeof (address)) != 0)
        {
            outcome = 3;
        }
        else
        {
            const std::uint8_t hello[] = { 0x41, 0x4A, 0x44, 0x53, 12, 0, 0, 0, 2, 0, 0, 0, 6, 3, 1, 0, 1, 0, 0, 0 };
            (void) ! write (s, hello, sizeof (hello));
            pollfd waiting { s, POLLIN, 0 };
            char byte = 0;
            // Outcome 2 also covers a reply: read would then return 1 byte, and the agent would
            // have answered a process it should have turned away.
            outcome = poll (&waiting, 1, 3000) == 1 && read (s, &byte, 1) <= 0 ? 1 : 2;   // an end or a reset, no reply
        }

        (void) ! write (report, &outcome, sizeof (outcome));
    });

    int outcome = 0;
    ASSERT_TRUE (intruder.readValue (outcome));
    EXPECT_EQ (outcome, 1);
    // The refused connection must not count as a client either, so the handler has not been called
    // at all.
    EXPECT_EQ (running.clientChanges, 0);

    auto own = running.connect();   // this user's clients still get in
    EXPECT_TRUE (running.agent->hasConnectedClient());
}
