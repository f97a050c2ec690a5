/*
 * Tests the import of a published Mix as a shared Library collection. A fixture builds the reply a
 * published Mix would give, readPublished turns link and reply into a collection with tracks, and
 * storePublished writes that to a test database, which is then queried like the rest of the
 * Library. The reply is passed in directly, so the test needs no network. The readings made first
 * are reused for storing, and the reversed one is later stored over the first to show that a
 * publication replaces itself.
 */
#include "selftest/SolvaranTest.h"

#include "analysis/detect/SolvaranDetector.h"
#include "analysis/key/SolvaranTrackKeys.h"
#include "library/catalog/SolvaranCatalogListing.h"
#include "library/exchange/SolvaranCollectionImport.h"
#include "library/stores/SolvaranSharedCollections.h"
#include "mix/sharing/SolvaranMixPublication.h"
#include "mix/sharing/SolvaranMixShare.h"
#include "model/mix/SolvaranMixTrackKeys.h"
#include "model/text/SolvaranSearchPages.h"

namespace
{
    // The links and the expected collection id are both built from this one value, so the checks
    // follow it when it changes.
    constexpr const char* publicationId = "published_mix_fixture_1234567890";

    /** A reading succeeded: not cancelled and without error. */
    bool readWithoutFailure (const SolvaranMixPublication::PublishedMix& published)
    {
        return ! published.cancelled && published.error.isEmpty();
    }

    // Finds a track by title, so that checks hold whatever order the Mix or the catalog returns.
    // The pointer refers into the vector passed in and is valid only as long as that vector lives
    // unchanged. It is null when no title matches.
    const SolvaranLibrary::Track* findTitled (const std::vector<SolvaranLibrary::Track>& tracks, const juce::String& title)
    {
        for (const auto& track : tracks)
            if (track.identity.title == title)
                return &track;

        return nullptr;
    }

    /** The reading stored as its own shared collection; a read track's collection track id is its
        portable id until the library lists it. */
    SolvaranLibrary::CollectionResult storePublished (const juce::File& database, const SolvaranMixPublication::PublishedMix& published)
    {
        auto collection = published.collection;
        std::vector<SolvaranLibrary::CollectionTrack> tracks;

        // The portable id is used as the key within the collection because it stays the same when
        // a Mix is read again, as the test checks with a reversed Mix.
        for (const auto& track : published.tracks)
            tracks.push_back ({ track.portableId, track });

        return SolvaranLibrary::storeRemoteCollection (database, collection, tracks, {});
    }
}

// Builds the published reply as JSON with two tracks: one with a pitch shift and one whose key
// changes within the track. `reversed` swaps their order and nothing else about them, to show what
// depends on the position in the Mix.
juce::var SolvaranTest::makePublishedMixFixture (const KeyProfile& keyProfile, const juce::String& canonicalUrl, bool reversed)
{
    SolvaranMixShare::Snapshot snapshot;
    snapshot.title = "Imported Night Drive";
    snapshot.byline = "Fixture DJ";
    snapshot.keyProfile = keyProfileDisplayName (keyProfile);
    snapshot.targetLufs = -14.0;

    // The published key is the one heard after the shift. Dm with a shift of 2 semitones means the
    // track itself is in Cm, which the import has to work out. The BPM is already the track's own.
    SolvaranMixShare::TrackRow shifted;
    shifted.artist = "First Artist";
    shifted.title = "Shifted Track";
    shifted.key = "Dm dorian";
    shifted.bpm = 110.0;
    shifted.durationSeconds = 240.0;
    shifted.pitchShiftSemitones = 2;

    SolvaranMixShare::TrackRow changing;
    changing.artist = "Second Artist";
    changing.title = "Changing Track";
    // The arrow, U+2192, separates the key at the start from the key at the end. It is built from
    // its code so that the source stays plain ASCII.
    changing.key = juce::String ("F ionian ") + juce::String::charToString ((juce::juce_wchar) 0x2192) + " G mixolydian";
    changing.bpm = 124.0;
    changing.durationSeconds = 300.0;

    snapshot.tracks = reversed ? std::vector<SolvaranMixShare::TrackRow> { changing, shifted }
                               : std::vector<SolvaranMixShare::TrackRow> { shifted, changing };

    // Positions count from 1 and are set after the order is chosen, so the shifted track is number
    // 1 normally and number 2 when reversed.
    for (size_t i = 0; i < snapshot.tracks.size(); ++i)
        snapshot.tracks[i].position = (int) i + 1;

    auto reply = std::make_unique<juce::DynamicObject>();
    reply->setProperty ("status", "published");
    reply->setProperty ("canonicalUrl", canonicalUrl);
    reply->setProperty ("snapshot", SolvaranMixShare::toJson (snapshot));
    // The var takes over the released object and counts references to it, so there is nothing to
    // delete here.
    return juce::var (reply.release());
}

void SolvaranTest::runCollectionImportFromMixLinkTest()
{
    const auto database = juce::File::getCurrentWorkingDirectory().getChildFile ("unit-tests-solvaran-mix-collection-import.sqlite");
    // The database has a fixed name, so rows left by an interrupted run would upset the collection
    // and track counts below.
    deleteTestDatabase (database);

    const KeyProfile keyProfile;
    const auto mixLink = "https://www.zovsoftware.com/mix/?id=" + juce::String (publicationId);
    // Same id but a different path, so that a refusal has to come from the link's form and not
    // from a missing id.
    const auto otherLink = "https://www.zovsoftware.com/not-a-mix/?id=" + juce::String (publicationId);

    // Returns the reading with whatever error it carries, so the same helper serves the accepted
    // and the refused link.
    auto read = [] (const juce::String& link, const juce::var& reply)
    {
        SolvaranMixPublication::PublishedMix published;
        SolvaranMixPublication::readPublished (link, reply, published);
        return published;
    };

    const auto first = read (mixLink, makePublishedMixFixture (keyProfile, mixLink, false));
    PluginTests::expect (readWithoutFailure (first), "expected a public Mix response to convert into a shared collection: " + first.error);
    PluginTests::expect (first.publicationId == publicationId && first.canonicalUrl == mixLink,
                         "expected the imported collection to retain its public Mix identity");
    // The collection id is derived from the publication id alone. This is what lets a later import
    // find and replace the same collection.
    PluginTests::expect (first.collection.id == "published-mix-" + juce::String (publicationId)
                             && first.collection.name == "Imported Night Drive" && first.collection.trackCount == 2,
                         "expected one stable collection identity and title from the published Mix");
    PluginTests::expect (first.tracks.size() == 2 && first.tracks[0].path.isEmpty() && first.tracks[0].identity.artist == "First Artist"
                             && first.tracks[0].identity.title == "Shifted Track",
                         "expected import to retain only path-free public track identity");

    // References into `first`, which stays unchanged to the end of the test, so they remain valid.
    const auto& shifted = first.tracks[0];
    const auto& changing = first.tracks[1];
    // D lowered by the 2 published semitones gives C, with the mode kept. The BPM must not be
    // scaled along with the key.
    PluginTests::expect (shifted.key == "Cm dorian" && shifted.startKey == "Cm dorian" && shifted.bpm == 110.0,
                         "expected import to reverse the published pitch shift while preserving native BPM");
    PluginTests::expect (changing.startKey == "F ionian" && changing.endKey == "G mixolydian",
                         "expected import to preserve a published split-track key contour");
    // A published Mix carries only the finished key, so the track gets a single key profile entry
    // and its analysis stays incomplete. Later code can use the key but has nothing to compute
    // another one from.
    PluginTests::expect (! SolvaranKeyAnalysis::hasCompleteEvidence (shifted.keyAnalysis) && shifted.keyProfiles.size() == 1,
                         "expected import to use one materialized published key context without raw analysis evidence");

    auto futureReply = makePublishedMixFixture (keyProfile, mixLink, false);

    // The object belongs to the reply and is shared by reference, so setting the property here
    // changes `futureReply` itself.
    if (auto* strategy = futureReply["snapshot"]["strategy"].getDynamicObject())
        strategy->setProperty ("keyProfile", "future-profile");

    const auto future = read (mixLink, futureReply);
    // A profile name this program does not know must not fail the import. The key still comes out
    // as Cm dorian, since it is published as text and only the shift has to be undone.
    PluginTests::expect (readWithoutFailure (future) && ! future.tracks.empty() && future.tracks.front().key == "Cm dorian",
                         "expected an unknown published key profile to import quietly using its fixed published key");

    // The same two tracks in the other order. The shifted track moves from position 1 to 2 and
    // must keep its portable id, or a reordered Mix would import as different tracks.
    const auto third = read (mixLink, makePublishedMixFixture (keyProfile, mixLink, true));
    const auto* firstShifted = findTitled (first.tracks, "Shifted Track");
    const auto* thirdShifted = findTitled (third.tracks, "Shifted Track");
    PluginTests::expect (readWithoutFailure (third) && firstShifted != nullptr && thirdShifted != nullptr
                             && firstShifted->portableId.isNotEmpty() && firstShifted->portableId == thirdShifted->portableId,
                         "expected public identity rather than Mix position to provide a stable imported track ID");

    // The reply is a valid one for the proper link, so only the link passed in can cause the
    // refusal.
    const auto notAMix = read (otherLink, makePublishedMixFixture (keyProfile, mixLink, false));
    PluginTests::expect (! readWithoutFailure (notAMix) && notAMix.error.contains ("canonical"),
                         "expected import to reject a non-Mix URL without fetching its host");

    const auto stored = storePublished (database, first);
    PluginTests::expect (! stored.canceled && stored.error.isEmpty(), "expected the published Mix collection to persist: " + stored.error);

    SolvaranLibrary::Query query;
    query.databasePath = database.getFullPathName();
    // The Library addresses a shared collection as a group, using this prefix before the
    // collection id, so the query returns the imported tracks only.
    query.groupIds = { "sdj-shared-collection:" + first.collection.id };
    // The query asks for its own key model and profile contour. Tracks with raw evidence could be
    // read anew under them, but these have none, so their published key has to come back
    // unchanged.
    query.keyModel = KeyModel::benchmarkMajorMinor;
    query.keyProfile.contour = allKeyProfiles()[1].contour;
    const auto catalog = SolvaranLibrary::queryCatalog (query);
    PluginTests::expect (! catalog.cancelled && catalog.error.isEmpty() && catalog.trackCount == 2,
                         "expected published Mix tracks in the shared Library catalog: " + catalog.error);

    if (catalog.tracks.size() == 2)
    {
        const auto* listed = findTitled (catalog.tracks, "Shifted Track");
        // Once listed, the track has both collection ids and still no path, which marks it as
        // shared metadata and not as a local file.
        PluginTests::expect (listed != nullptr && listed->collectionId.isNotEmpty() && listed->collectionTrackId.isNotEmpty()
                                 && listed->path.isEmpty() && listed->key == "Cm dorian"
                                 && ! SolvaranKeyAnalysis::hasCompleteEvidence (listed->keyAnalysis),
                             "expected one materialized published key to remain usable without private key-analysis evidence");

        // Shifting by 0 keeps the key and still runs it through the transposition. The result must
        // be a real key, with a root from 0 to 11 and a mode from 0 to 5.
        const auto key = transposeKey (effectiveTrackKey (*listed), 0);
        const bool keyValid = key.root >= 0 && key.root <= 11 && key.mode >= 0 && key.mode <= 5;
        // The listed track reports the key model of the query although its key was not recomputed,
        // so it can be planned together with the other tracks of that query.
        PluginTests::expect (listed->keyModel == query.keyModel && keyValid,
                             "expected the fixed published key to participate in compatibility planning without being reinterpreted from unavailable evidence");

        // Artist and title are looked for by single words, since a URL does not keep the spaces
        // between them.
        const auto soundSearch = makeSoundCloudSearchUrl (listed->identity, listed->fileName);
        PluginTests::expect (soundSearch.contains ("First") && soundSearch.contains ("Shifted"),
                             "expected imported public identity to support the existing Find Online workflow");
    }

    // `third` is the reversed reading of the same publication and so has the same collection id.
    // Storing it must replace the first import, which keeps the count at 1.
    const auto restored = storePublished (database, third);
    const auto collections = SolvaranLibrary::listRemoteCollections (database);
    PluginTests::expect (! restored.canceled && restored.error.isEmpty() && collections.error.isEmpty() && collections.count == 1,
                         "expected explicit reimport of one publication to replace its collection rather than duplicate it");

    deleteTestDatabase (database);
}
