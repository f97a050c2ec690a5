#include <gtest/gtest.h>

#include "library/catalog/CatalogFixtures.h"
#include "library/catalog/SolvaranCatalogListing.h"
#include "library/catalog/SolvaranCatalogQuery.h"
#include "library/catalog/SolvaranLibrarySnapshot.h"
#include "library/database/SolvaranTrackRow.h"
#include "library/exchange/SolvaranLibraryTransfer.h"
#include "library/exchange/SolvaranMetadataFile.h"

#include <atomic>
#include <functional>
#include <optional>
#include <thread>

using namespace solvaran::test;

// Every listing, snapshot and export shows one state of the library: its rows and everything read
// beside them (ratings, key-profile rows, path aliases, shared collections, groups, Gems). A writer
// commits one "generation" to every row and every side table in one transaction; whatever it
// lands on, a listing must show one generation throughout.
namespace
{
    /** The local tracks, a shared collection of two tracks, every track rated. */
    struct GenerationLibrary
    {
        TempFolder folder;
        juce::File file = folder.file ("library.sqlite");
        std::atomic<int> nextGeneration { 0 };

        GenerationLibrary()
        {
            std::vector<SolvaranLibrary::Track> tracks;

            for (int i = 0; i < 24; ++i)
            {
                auto track = makeLibraryTrack ("/music/one/track " + juce::String (i).paddedLeft ('0', 2) + ".wav");
                track.keyProfiles = { activeProfileKeyResult (track) };
                tracks.push_back (track);
            }

            EXPECT_TRUE (SolvaranLibrary::upsertTracks (file, tracks).succeeded());
            storeCollection (file, "c1", "From a friend", { sharedTrack ("shared a.wav", 120.0, {}), sharedTrack ("shared b.wav", 122.0, {}) });

            juce::StringArray references;
            for (const auto& track : SolvaranLibrary::queryCatalog (query()).tracks)
                references.add (track.referenceKey());

            EXPECT_EQ (references.size(), 26);
            EXPECT_TRUE (SolvaranLibrary::setRatings (file, references, 1).succeeded());
            commitGeneration();
        }

        SolvaranLibrary::Query query() const
        {
            SolvaranLibrary::Query query;
            query.databasePath = file.getFullPathName();
            query.includeKeyProfiles = true;
            return query;
        }

        /** One transaction that changes every track row and every side table to the next generation g:
            scanned time 1000 + g, every rating 1 + g % 5, every key-profile accuracy 10 + g, one more
            path alias per track, a group "Gen g" and a Gem to "/gen/g". */
        void commitGeneration()
        {
            const auto g = juce::String (nextGeneration++);
            PluginSQLiteDatabase writer;
            juce::String error;
            ASSERT_TRUE (writer.open (file, error)) << error;
            ASSERT_TRUE (writer.exec ("begin immediate;"
                                      "update tracks set scanned_time_ms=1000+" + g + ";"
                                      "update track_ratings set rating=1+" + g + "%5;"
                                      "update track_key_profiles set key_accuracy_percent=10+" + g + ";"
                                      "insert into track_path_aliases (path_key,path,portable_id,created_time_ms) "
                                      "select '/old/" + g + "/'||file_name,'/old/" + g + "/'||file_name,portable_id," + g + " from tracks;"
                                      "insert into library_groups (id,name,sort_order) values ('gen" + g + "','Gen " + g + "',100+" + g + ");"
                                      "insert into gem_transitions (source_path_key,destination_path_key,source_path,destination_path,"
                                      "source_file_name,destination_file_name,created_time_ms,updated_time_ms) "
                                      "values ('/gen','/gen/" + g + "','/gen','/gen/" + g + "','gen','" + g + "'," + g + "," + g + ");"
                                      "commit;",
                                      error))
                << error;
        }
    };

    /** What one run of a listing showed; the parts it does not read stay unset. */
    struct Listed
    {
        juce::String error;
        std::vector<SolvaranLibrary::Track> tracks;
        bool aliasesListed = false;
        std::optional<juce::StringArray> groupNames;
        std::optional<int> gemCount;
    };

    /** Empty when the listing shows one generation throughout, else what disagrees. */
    juce::String inconsistency (const Listed& listed)
    {
        if (listed.error.isNotEmpty())
            return "failed: " + listed.error;

        if (listed.tracks.size() < 24)
            return "only " + juce::String ((int) listed.tracks.size()) + " tracks";

        const auto local = std::find_if (listed.tracks.begin(), listed.tracks.end(),
                                         [] (const SolvaranLibrary::Track& t) { return ! t.isSharedCollectionTrack(); });
        const auto g = (int) (local->scannedTimeMs - 1000);
        juce::StringArray problems;

        for (auto track : listed.tracks)
        {
            const auto name = track.fileName + ": ";

            if (track.personalRating != 1 + g % 5)
                problems.add (name + "rating " + juce::String (track.personalRating));

            if (track.isSharedCollectionTrack())
                continue;

            resolveDeferredTrackFields (track);

            if (track.scannedTimeMs != 1000 + g)
                problems.add (name + "scanned " + juce::String (track.scannedTimeMs));

            if (track.keyAccuracyPercent != 10 + g)
                problems.add (name + "key accuracy " + juce::String (track.keyAccuracyPercent));

            for (const auto& row : track.keyProfiles)
                if (row.keyResult.accuracyPercent != 10 + g)
                    problems.add (name + "key-profile row accuracy " + juce::String (row.keyResult.accuracyPercent));

            if (listed.aliasesListed && track.pathAliases.size() != g + 1)
                problems.add (name + juce::String (track.pathAliases.size()) + " aliases");
        }

        if (listed.groupNames.has_value()
            && (! listed.groupNames->contains ("Gen " + juce::String (g)) || listed.groupNames->contains ("Gen " + juce::String (g + 1))))
            problems.add ("groups " + listed.groupNames->joinIntoString (", "));

        if (listed.gemCount.has_value() && *listed.gemCount != g + 1)
            problems.add (juce::String (*listed.gemCount) + " Gems");

        return problems.isEmpty() ? juce::String() : "generation " + juce::String (g) + ": " + problems.joinIntoString ("; ");
    }

    using Predicate = std::function<bool()>;

    Listed fromResult (SolvaranLibrary::QueryResult result, bool aliasesListed)
    {
        Listed listed;
        listed.error = result.cancelled ? juce::String ("cancelled") : result.error;
        listed.tracks = std::move (result.tracks);
        listed.aliasesListed = aliasesListed;
        return listed;
    }

    struct ListingCase
    {
        const char* name;
        std::function<Listed (GenerationLibrary&, const Predicate&)> run;
    };

    const ListingCase listings[] = {
        { "combined listing", [] (GenerationLibrary& library, const Predicate& poll)
          {
              auto query = library.query();
              query.shouldCancel = poll;
              return fromResult (SolvaranLibrary::queryCatalog (query), true);
          } },
        { "combined listing read in slices", [] (GenerationLibrary& library, const Predicate& poll)
          {
              auto query = library.query();
              query.shouldCancel = poll;
              SolvaranLibrary::QueryResult result;
              juce::String error;
              SolvaranLibrary::readInOneState (library.file, 4, error, [&] (PluginSQLiteDatabase& db, int slices)
              {
                  result = {};
                  return SolvaranLibrary::readCatalogWithin (db, query, slices, result);
              });
              if (error.isNotEmpty())
                  result.error = error;
              return fromResult (std::move (result), true);
          } },
        { "agent snapshot", [] (GenerationLibrary& library, const Predicate& poll)
          {
              auto snapshot = SolvaranLibrary::buildLibrarySnapshot (library.file, KeyModel::zovModal, KeyProfile {}, poll);
              Listed listed;
              listed.error = snapshot.superseded ? juce::String ("superseded")
                                                 : snapshot.listingError + snapshot.groupsError + snapshot.gemsError;
              listed.tracks = std::move (snapshot.tracks);
              listed.aliasesListed = true;
              listed.groupNames = juce::StringArray();
              for (const auto& group : snapshot.groups)
                  listed.groupNames->add (group.name);
              listed.gemCount = (int) snapshot.savedGems.size();
              return listed;
          } },
        { "local listing", [] (GenerationLibrary& library, const Predicate& poll)
          {
              auto query = library.query();
              query.shouldCancel = poll;
              return fromResult (SolvaranLibrary::queryTracks (query), true);
          } },
        { "local listing read in slices", [] (GenerationLibrary& library, const Predicate& poll)
          {
              auto query = library.query();
              query.shouldCancel = poll;
              return fromResult (SolvaranLibrary::readLocalTracks (query, StoredJsonReading::deferred, 4), true);
          } },
        { "streamed listing", [] (GenerationLibrary& library, const Predicate& poll)
          {
              auto query = library.query();
              query.shouldCancel = poll;
              std::vector<SolvaranLibrary::Track> streamed;
              SolvaranLibrary::TrackStream stream;
              stream.begin = [] (int) { return true; };
              stream.track = [&streamed] (SolvaranLibrary::Track& track) { streamed.push_back (track); return true; };
              auto result = SolvaranLibrary::streamTracks (query, stream);
              result.tracks = std::move (streamed);
              return fromResult (std::move (result), false);
          } },
        { "metadata export", [] (GenerationLibrary& library, const Predicate& poll)
          {
              const auto target = library.folder.file ("Solvaran DJ Library.json");
              SolvaranLibrary::Operation operation;
              operation.shouldCancel = poll;
              const auto exported = SolvaranLibrary::exportMetadata (library.file, target, operation);
              Listed listed;
              listed.error = exported.canceled ? juce::String ("cancelled") : exported.error;

              if (listed.error.isEmpty())
              {
                  juce::StringArray names;
                  if (! SolvaranLibrary::readMetadataFile (juce::JSON::parse (target), listed.tracks, names, listed.error, {}))
                      listed.error = "unreadable export: " + listed.error;
                  listed.groupNames = names;
              }

              return listed;
          } },
    };
}

// The writer lands at every point where a listing polls its cancel check (between rows, inside
// SQLite's progress handler, between the rows and each side load, between collections), one run per
// point, on whichever thread polls.
TEST (OneStateListing, AWriteLandingAnywhereInAListingIsShownWholeOrNotAtAll)
{
    for (const auto& listing : listings)
    {
        SCOPED_TRACE (listing.name);
        GenerationLibrary library;

        std::atomic<int> polls { 0 };
        const auto counted = listing.run (library, [&polls] { ++polls; return false; });
        ASSERT_EQ (inconsistency (counted), "");
        const auto total = polls.load();
        ASSERT_GT (total, 1);
        int landed = 0;

        for (int at = 1; at <= total; at += juce::jmax (1, total / 300))
        {
            SCOPED_TRACE ("write at poll " + std::to_string (at) + " of " + std::to_string (total));
            std::atomic<int> seen { 0 };
            std::atomic<bool> written { false };

            const auto listed = listing.run (library, [&]
            {
                if (++seen == at)
                {
                    library.commitGeneration();
                    written = true;
                }

                return false;
            });

            EXPECT_EQ (inconsistency (listed), "");
            landed += written ? 1 : 0;
        }

        EXPECT_GT (landed, 0);
    }
}

// The same with a writer that commits one generation after another on a thread of its own while
// the listings run, as the scan queue does in the application.
TEST (OneStateListing, ListingsBesideAWriterThatNeverStopsShowOneStateEachTime)
{
    for (const auto& listing : listings)
    {
        SCOPED_TRACE (listing.name);
        GenerationLibrary library;
        std::atomic<bool> stop { false };
        std::thread writer ([&]
        {
            while (! stop)
                library.commitGeneration();
        });

        const auto firstGeneration = library.nextGeneration.load();

        // At least 20 listings, and more until the writer has landed twice among them: on a busy
        // machine the writer's thread may hardly run during the first 20.
        int run = 0;

        for (; run < 20 || (library.nextGeneration.load() <= firstGeneration + 1 && run < 20000); ++run)
        {
            const auto problem = inconsistency (listing.run (library, [] { return false; }));
            EXPECT_EQ (problem, "") << "run " << run;

            if (problem.isNotEmpty())
                break;
        }

        const auto lastGeneration = library.nextGeneration.load();
        stop = true;
        writer.join();
        EXPECT_GT (lastGeneration, firstGeneration + 1) << "the writer committed while the listings ran";
    }
}

// Rows read in slices on several connections are read once, in the state the listing began with,
// however often another program commits while they are read: the write is left for the next
// listing instead of making this one read the whole library again.
TEST (OneStateListing, ASlicedListingIsNeverReadAgainForAWriteThatLandsWhileItReads)
{
    for (const auto* name : { "combined listing read in slices", "local listing read in slices" })
    {
        SCOPED_TRACE (name);
        const auto& listing = *std::find_if (std::begin (listings), std::end (listings),
                                             [name] (const ListingCase& c) { return juce::String (c.name) == name; });
        GenerationLibrary library;

        std::atomic<int> polls { 0 };
        ASSERT_EQ (inconsistency (listing.run (library, [&polls] { ++polls; return false; })), "");
        const auto total = polls.load();

        // The connections begin within the first few polls; from the middle on, the rows are read.
        for (int at = total / 2; at <= total; at += juce::jmax (1, total / 40))
        {
            SCOPED_TRACE ("write at poll " + std::to_string (at) + " of " + std::to_string (total));
            const auto before = library.nextGeneration.load() - 1;
            std::atomic<int> seen { 0 };

            const auto listed = listing.run (library, [&]
            {
                if (++seen == at)
                    library.commitGeneration();

                return false;
            });

            ASSERT_EQ (inconsistency (listed), "");
            ASSERT_EQ (library.nextGeneration.load() - 1, before + 1) << "the write landed";
            const auto local = std::find_if (listed.tracks.begin(), listed.tracks.end(),
                                             [] (const SolvaranLibrary::Track& t) { return ! t.isSharedCollectionTrack(); });
            ASSERT_NE (local, listed.tracks.end());
            EXPECT_EQ (local->scannedTimeMs - 1000, before) << "the listing was read again after the write";
        }
    }
}
