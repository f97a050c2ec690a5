#include "agent/protocol/SolvaranLibraryAgentProtocol.h"
#include "agent/server/SolvaranCatalogSnapshotSource.h"
#include "library/catalog/SolvaranCatalogListing.h"
#include "library/catalog/SolvaranLibraryListingMode.h"
#include "library/coordinator/CoordinatorTestSupport.h"
#include "library/database/SolvaranTrackRow.h"
#include "library/exchange/SolvaranLibraryTransfer.h"

using namespace solvaran::test;

namespace
{
    // Each reader's answer for one track: its title and its tempo ("none" when it has none), as
    // one text.
    juce::String answer (const juce::String& title, double bpm)
    {
        return title + "|" + (bpm > 0.0 ? juce::String (bpm, 1) : juce::String ("none"));
    }

    juce::String answerOf (const juce::var& object)
    {
        const auto bpm = object["bpm"];
        return answer (object["identity"]["title"].toString(), bpm.isVoid() ? 0.0 : (double) bpm);
    }

    juce::String answerOf (SolvaranLibrary::Track track)
    {
        resolveDeferredTrackFields (track);
        return answer (track.identity.title, track.effectiveBpm());
    }

    /** The answers of a list of JSON track objects, or of track records, one per line in order. */
    template <typename List>
    std::string answersOf (const List& list)
    {
        juce::StringArray answers;

        for (const auto& item : list)
            answers.add (answerOf (item));

        return answers.joinIntoString ("\n").toStdString();
    }

    juce::var parsedFile (const juce::File& file)
    {
        return juce::JSON::parse (file.loadFileAsString());
    }

    /** The tracks of a library as the window's coordinator publishes them. */
    std::vector<SolvaranLibrary::Track> windowTracks (const juce::File& database)
    {
        Coordinator coordinator (nullptr);
        Coordinator::RefreshRequest request;
        request.query.databasePath = database.getFullPathName();
        coordinator.postRefreshRequest (request);

        for (auto& result : collectGeneration (coordinator, 1))
            if (result.hasListing)
                return result.tracks;

        return {};
    }
}

// A damaged row (a title stored empty or as text that is no JSON, a tempo of -120, infinity or
// 5e-324) was read one way by the listing and the metadata backup (the file name as title, no
// tempo) and another by the window and the plug-in (no title, the raw tempo), and a backup
// exported and imported again stored the file name as the title. Every reader now gives one
// answer per stored value: no title, no tempo; an intact row reads as it always did.
TEST (DamagedStoredValues, EveryReaderGivesOneAnswerPerStoredValue)
{
    struct Case { const char* name; const char* identityJson; const char* bpm; const char* expected; };
    const Case cases[] = {
        { "intact",        nullptr, "124.0", "Song|124.0" },
        { "empty title",   R"({"version": 1, "artist": "Artist", "title": "", "trackVersion": "", "isrc": "",)"
                           R"( "musicBrainzRecordingId": "", "musicBrainzReleaseId": "", "providerIds": {}})", "124.0", "|124.0" },
        { "no JSON",       "not json", "124.0", "|124.0" },
        { "negative",      nullptr, "-120.0", "Song|none" },
        { "infinite",      nullptr, "9e999", "Song|none" },
        { "denormal",      nullptr, "5e-324", "Song|none" },
    };

    TempFolder folder;
    const auto database = folder.file ("library.sqlite");
    std::vector<SolvaranLibrary::Track> tracks;
    juce::StringArray expectedAnswers;

    // One track per case, each in a folder of its own (numbered, so that path order is case
    // order); every file is named "Artist - Song".
    juce::StringArray paths;

    for (const auto& c : cases)
    {
        paths.add (folder.file (juce::String (paths.size()) + " " + c.name + "/Artist - Song.wav").getFullPathName());
        tracks.push_back (makeLibraryTrack (paths[paths.size() - 1]));
        expectedAnswers.add (c.expected);
    }

    const auto expected = expectedAnswers.joinIntoString ("\n").toStdString();

    ASSERT_TRUE (SolvaranLibrary::upsertTracks (database, tracks).succeeded());

    for (int i = 0; i < paths.size(); ++i)
    {
        const auto& c = cases[i];
        const auto where = " where path='" + paths[i] + "'";
        execSql (database, "update tracks set bpm=" + juce::String (c.bpm) + where);

        if (c.identityJson != nullptr)
            execSql (database, "update tracks set identity_json='" + juce::String (c.identityJson) + "'" + where);
    }

    ASSERT_EQ (queryValue (database, "select count(*) from tracks where bpm<0 or bpm>1e308 or (bpm>0 and bpm<1e-300)"), "3");

    // The command-line listing.
    const auto listingFile = folder.file ("listing.json");
    const auto listed = runLibraryListingCommand (juce::ArgumentList ("app", texts ({ "--solvaran-library",
        "--solvaran-library-db=" + database.getFullPathName(), "--solvaran-library-sort=location",
        "--solvaran-library-output=" + listingFile.getFullPathName() })));
    ASSERT_EQ (listed, 0);
    ASSERT_NE (parsedFile (listingFile)["tracks"].getArray(), nullptr);
    EXPECT_EQ (answersOf (*parsedFile (listingFile)["tracks"].getArray()), expected) << "listing";

    // The metadata backup, and the library it is imported into.
    const auto backup = folder.file ("Solvaran DJ Library.json");
    ASSERT_TRUE (SolvaranLibrary::exportMetadata (database, backup, {}).error.isEmpty());
    ASSERT_NE (parsedFile (backup)["tracks"].getArray(), nullptr);
    auto exported = *parsedFile (backup)["tracks"].getArray();
    std::sort (exported.begin(), exported.end(), [] (const juce::var& a, const juce::var& b) { return a["path"].toString() < b["path"].toString(); });
    EXPECT_EQ (answersOf (exported), expected) << "metadata export";

    const auto restored = folder.file ("restored.sqlite");
    const auto imported = SolvaranLibrary::importMetadata (restored, backup, {});
    ASSERT_TRUE (imported.error.isEmpty()) << imported.error;
    SolvaranLibrary::Query query;
    query.databasePath = restored.getFullPathName();
    query.sortKey = SolvaranLibrary::SortKey::location;
    EXPECT_EQ (answersOf (SolvaranLibrary::queryCatalog (query).tracks), expected) << "export, then import";

    // The window.
    auto shown = windowTracks (database);
    std::sort (shown.begin(), shown.end(), [] (const auto& a, const auto& b) { return a.path < b.path; });
    EXPECT_EQ (answersOf (shown), expected) << "window";

    // The plug-in: the application's snapshot, through the link's encoding.
    SolvaranCatalogSnapshotSource source;
    auto listing = source.listLibrary (database, KeyModel::zovModal, KeyProfile {}, [] { return false; });
    ASSERT_TRUE (listing.libraryError.isEmpty()) << listing.libraryError;
    SolvaranLibraryAgentProtocol::Snapshot snapshot;
    snapshot.requestId = 1;
    snapshot.trackCount = listing.trackCount;
    snapshot.tracks = listing.tracks;
    snapshot.availability = listing.availability;
    SolvaranLibraryAgentProtocol::Message message;
    juce::String error;
    ASSERT_TRUE (SolvaranLibraryAgentProtocol::decode (SolvaranLibraryAgentProtocol::encodeSnapshot (snapshot), message, error)) << error;
    auto received = message.snapshot.tracks;
    std::sort (received.begin(), received.end(), [] (const auto& a, const auto& b) { return a.path < b.path; });
    EXPECT_EQ (answersOf (received), expected) << "plug-in";
}
