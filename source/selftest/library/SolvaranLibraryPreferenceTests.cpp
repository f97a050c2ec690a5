/*
 * Verifies that personal data, meaning track ratings and saved gem transitions, outlives changes
 * to the tracks it refers to. Both tests write synthetic tracks to a scratch database, attach
 * personal data by path, then rescan or remove tracks and read the data back. Ratings must survive
 * a rescan and a removal followed by reimport, and gems must survive the removal of both their
 * tracks. The tests also check the limits of each store: ranges, self-transitions, an incomplete
 * schema, and the rule that gems stay out of the metadata export. Each sequence shares one
 * database, so later expectations depend on earlier writes.
 */
#include "selftest/SolvaranTest.h"

#include "library/catalog/SolvaranCatalogListing.h"
#include "library/catalog/SolvaranCatalogQuery.h"
#include "library/database/SolvaranTrackWriter.h"
#include "library/exchange/SolvaranLibraryTransfer.h"
#include "library/stores/SolvaranSavedGems.h"
#include "library/stores/SolvaranTrackRatings.h"
#include "library/stores/SolvaranTrackRemoval.h"
#include "selftest/library/SolvaranLibraryTestSupport.h"

// Rates three tracks differently, follows one rating through a rescan and a removal, clears
// another, and finally checks that a database without its ratings table is refused.
void SolvaranTest::runPersonalTrackRatingsTest()
{
    const auto folder = juce::File::getCurrentWorkingDirectory();
    const auto database = folder.getChildFile ("unit-tests-solvaran-library-ratings.sqlite");
    // The damaged layout gets its own file, so dropping its table cannot affect the ratings checks
    // in the main database.
    const auto incompleteDatabase = folder.getChildFile ("unit-tests-solvaran-library-rating-incomplete.sqlite");
    deleteTestDatabase (database);
    deleteTestDatabase (incompleteDatabase);

    auto makeTrack = [&] (const char* fileName)
    {
        auto track = makeSyntheticTrack (folder.getChildFile (fileName), 128.0);
        track.keyRoot = "C";
        track.keyMode = "ionian";
        track.keyRootValue = 0;
        return track;
    };

    // Not const, because its BPM is changed later to imitate a rescan with a new analysis result.
    auto favourite = makeTrack ("rating-favorite.wav");
    const auto discouraged = makeTrack ("rating-discouraged.wav");
    const auto unrated = makeTrack ("rating-unrated.wav");
    const auto incomplete = makeTrack ("rating-incomplete.wav");

    auto write = SolvaranLibrary::upsertTracks (database, { favourite, discouraged, unrated });
    PluginTests::expect (write.succeeded(), "rating setup failed: " + write.error);

    // The same path given twice must count as one changed track, so the expected count is 1 and
    // not 2.
    const auto duplicate = SolvaranLibrary::setRatings (database, { favourite.path, favourite.path }, 5);
    const auto low = SolvaranLibrary::setRatings (database, { discouraged.path }, 1);
    // Six lies just above the upper limit. The sort check below also shows that the rejected write
    // left this track at 0.
    const auto outOfRange = SolvaranLibrary::setRatings (database, { unrated.path }, 6);
    PluginTests::expect (duplicate.succeeded() && duplicate.count == 1,
                         "expected duplicate rating references to update one durable preference");
    PluginTests::expect (low.succeeded(), "low rating write failed: " + low.error);
    PluginTests::expect (outOfRange.error.isNotEmpty(), "expected ratings outside zero through five to be rejected");

    auto query = makeLibraryTestQuery (database);
    // Zero stands for unrated, so a descending sort gives 5, 1, 0 and leaves the unrated track
    // last.
    query.sortKey = SolvaranLibrary::SortKey::rating;
    query.descending = true;

    auto listing = SolvaranLibrary::queryTracks (query);
    PluginTests::expect (librarySucceeded (listing), "rating query failed: " + listing.error);

    // Captures listing by reference and indexes it without a bounds check, so callers must test
    // the size first, as the condition below does.
    auto listedRatingIs = [&] (size_t index, const SolvaranLibrary::Track& track, int rating)
    {
        return listing.tracks[index].path == track.path && listing.tracks[index].personalRating == rating;
    };

    PluginTests::expect (listing.tracks.size() == 3 && listedRatingIs (0, favourite, 5) && listedRatingIs (1, discouraged, 1)
                             && listedRatingIs (2, unrated, 0),
                         "expected descending rating sort to place rated tracks first and leave unrated tracks last");

    // No rating was ever set on this Track object, only in the database. A rating of 5 after the
    // write therefore has to come from the stored preference and not from the record being
    // written.
    favourite.bpm = 129.0;
    write = SolvaranLibrary::upsertTracks (database, { favourite });
    PluginTests::expect (write.succeeded(), "rated-track rescan failed: " + write.error);

    listing = SolvaranLibrary::queryTracks (query);
    // The lookup is repeated after each new query, because assigning to listing replaces the rows
    // that an earlier result referred to.
    auto* found = findListedTrack (listing, favourite.path);
    PluginTests::expect (found != nullptr && found->personalRating == 5 && std::abs (found->bpm - 129.0) < 0.0001,
                         "expected rescanning to update analysis without changing a personal rating");

    // Deleting the track must not delete its rating. Writing the same path again is what connects
    // the new row to the old preference.
    const auto removed = SolvaranLibrary::deleteTrack (database, { favourite.path });
    write = SolvaranLibrary::upsertTracks (database, { favourite });
    PluginTests::expect (removed.succeeded() && write.succeeded(), "expected a rated track to be removable and reimportable");

    listing = SolvaranLibrary::queryTracks (query);
    found = findListedTrack (listing, favourite.path);
    PluginTests::expect (found != nullptr && found->personalRating == 5,
                         "expected a rating to survive removal and reimport of the same track path");

    // Writing 0 clears a rating and is accepted, unlike the 6 above. The result is read through
    // queryCatalog this time, so the catalog path is checked for ratings as well.
    write = SolvaranLibrary::setRatings (database, { discouraged.path }, 0);
    PluginTests::expect (write.succeeded(), "rating clear failed: " + write.error);

    listing = SolvaranLibrary::queryCatalog (query);
    found = findListedTrack (listing, discouraged.path);
    PluginTests::expect (librarySucceeded (listing) && found != nullptr && found->personalRating == 0,
                         "expected catalog queries to apply cleared personal ratings");

    // A layout whose ratings table is missing must be refused, never quietly repaired.
    write = SolvaranLibrary::upsertTracks (incompleteDatabase, { incomplete });
    PluginTests::expect (write.succeeded(), "incomplete-layout setup failed: " + write.error);

    juce::String error;
    // SQLite removes a table's indexes along with the table, so the index has to be dropped first;
    // in the other order its statement would fail.
    PluginTests::expect (execOnDatabase (incompleteDatabase, { "drop index track_ratings_rating_index", "drop table track_ratings" }, error),
                         "expected an incomplete pre-release layout fixture: " + error);

    // The earlier track write succeeded on the full layout, so this failure comes from the dropped
    // table and not from the track reference.
    write = SolvaranLibrary::setRatings (incompleteDatabase, { incomplete.path }, 4);
    // The wording is checked too, because the message has to tell the user what to do about a
    // refused database.
    PluginTests::expect (! write.succeeded() && write.error.contains ("delete the existing Solvaran DJ database"),
                         "expected an incomplete pre-release layout to be rejected instead of repaired");

    // A count of 0 shows that the refused call did not create the table again on its way to the
    // error.
    PluginTests::expect (readDatabaseInteger (incompleteDatabase,
                                              "select count(*) from sqlite_master where type='table' and name='track_ratings'", error) == 0,
                         "expected rejected layouts to remain unchanged: " + error);

    deleteTestDatabase (database);
    deleteTestDatabase (incompleteDatabase);
}

// Saves transitions between three tracks and checks their order, privacy, refresh and removal. A
// gem is identified by its source and destination paths in that order, so the same pair reversed
// is a second gem.
void SolvaranTest::runGemTransitionsTest()
{
    const auto folder = juce::File::getCurrentWorkingDirectory();
    const auto database = folder.getChildFile ("unit-tests-solvaran-library-gems.sqlite");
    const auto exportFile = folder.getChildFile ("unit-tests-solvaran-library-gems.json");
    // A separate database receives the import, so gems found there could only have come through
    // the exported file.
    const auto importDatabase = folder.getChildFile ("unit-tests-solvaran-library-gems-import.sqlite");
    deleteTestDatabase (database);

    auto makeTrack = [&] (const char* fileName)
    {
        auto track = makeSyntheticTrack (folder.getChildFile (fileName), 128.0);
        track.sampleRate = 44100.0;
        track.durationSeconds = 300.0;
        return track;
    };

    const auto source = makeTrack ("gem-source.wav");
    // This name sorts after gem-second.wav, so when this destination later leads its source group,
    // its rank must have put it there and not its name.
    const auto first = makeTrack ("z-gem-first.wav");
    const auto second = makeTrack ("gem-second.wav");

    const auto write = SolvaranLibrary::upsertTracks (database, { source, first, second });
    PluginTests::expect (write.succeeded(), "gem track setup failed: " + write.error);

    // Rank and context are the parameters that vary beyond the two tracks; the profile and summary
    // are the same for each gem.
    auto makeGem = [] (const SolvaranLibrary::Track& from, const SolvaranLibrary::Track& to, int rank, const juce::String& context)
    {
        auto gem = makeTestGem (from, to, rank);
        gem.keyProfileId = "ecma-418";
        gem.transitionSummary = "Exact advanced key | 128 BPM";
        gem.contextJson = context;
        return gem;
    };

    // Rank 0 means unranked. The marker in the context is a distinctive text that can be searched
    // for in the export file afterwards.
    auto result = SolvaranLibrary::saveGem (database, makeGem (source, first, 0, "{\"marker\":\"private-gem-context\",\"revision\":1}"));
    PluginTests::expect (result.error.isEmpty() && result.count == 1, "unranked gem save failed: " + result.error);

    result = SolvaranLibrary::saveGem (database, makeGem (source, second, 3, "{\"revision\":1}"));
    PluginTests::expect (result.error.isEmpty(), "ranked gem save failed: " + result.error);

    // Swaps the direction of the first gem. It must add a third record and not update the first
    // one.
    result = SolvaranLibrary::saveGem (database, makeGem (first, source, 4, "{\"revision\":1}"));
    PluginTests::expect (result.error.isEmpty(), "reverse-direction gem save failed: " + result.error);

    auto gems = SolvaranLibrary::listSavedGems (database);
    PluginTests::expect (gems.error.isEmpty() && gems.count == 3, "gem query failed: " + gems.error);

    if (gems.gems.size() == 3)
    {
        const auto& listed = gems.gems;
        // The second destination was saved later but has rank 3, so it comes before the unranked
        // one: neither save order nor a plain ascending rank would give this result.
        PluginTests::expect (listed[0].sourcePath == source.path && listed[0].destinationPath == second.path && listed[0].rank == 3,
                             "expected ranked destinations to sort before unranked destinations for one source");
        PluginTests::expect (listed[1].sourcePath == source.path && listed[1].destinationPath == first.path && listed[1].rank < 1,
                             "expected an unranked destination to remain grouped beneath its source");
        PluginTests::expect (listed[2].sourcePath == first.path && listed[2].destinationPath == source.path,
                             "expected reverse direction to remain an independent saved gem");
    }

    // Gems are private: the metadata backup neither carries their context nor creates them.
    exportFile.deleteFile();
    // The import target has to start empty, otherwise gems from an earlier run would look like
    // imported ones.
    deleteTestDatabase (importDatabase);

    const auto exported = SolvaranLibrary::exportMetadata (database, exportFile, {});
    PluginTests::expect (exported.error.isEmpty() && ! exported.canceled, "gem privacy export failed: " + exported.error);
    // Searching the raw text finds the marker wherever it might appear in the file, whatever the
    // structure of the export.
    PluginTests::expect (! exportFile.loadFileAsString().contains ("private-gem-context"),
                         "expected private gem context to remain outside library metadata export");

    const auto imported = SolvaranLibrary::importMetadata (importDatabase, exportFile, {});
    PluginTests::expect (imported.error.isEmpty() && ! imported.canceled, "gem privacy import failed: " + imported.error);

    const auto importedGems = SolvaranLibrary::listSavedGems (importDatabase);
    PluginTests::expect (importedGems.error.isEmpty() && importedGems.gems.empty(),
                         "expected library metadata import not to create local gem records");

    // Raises the unranked gem from 0 to 5, above the 3 of the other destination of the same
    // source.
    result = SolvaranLibrary::setGemRank (database, source.path, first.path, 5);
    PluginTests::expect (result.error.isEmpty() && result.count == 1, "gem rank update failed: " + result.error);

    // Saves an existing pair again with rank 0 and a new context. The automatic fields are
    // replaced, but the 0 must not overwrite the personal rank of 5.
    result = SolvaranLibrary::saveGem (database, makeGem (source, first, 0, "{\"revision\":2}"));
    PluginTests::expect (result.error.isEmpty(), "gem evidence refresh failed: " + result.error);

    // With 5 against 3, the refreshed gem now leads its source group, the reverse of the order in
    // the first listing.
    gems = SolvaranLibrary::listSavedGems (database);
    PluginTests::expect (gems.error.isEmpty() && ! gems.gems.empty() && gems.gems.front().destinationPath == first.path
                             && gems.gems.front().rank == 5,
                         "expected refreshing a saved gem to preserve its personal rank and reorder it within the source group");

    if (! gems.gems.empty())
        PluginTests::expect (gems.gems.front().contextJson.contains ("revision\":2"),
                             "expected saving an existing gem to refresh its automatic evidence snapshot");

    // Leaves two gems, source to first and first to source, which is the count expected after the
    // tracks are removed.
    result = SolvaranLibrary::deleteGem (database, source.path, second.path);
    PluginTests::expect (result.error.isEmpty() && result.count == 1, "gem removal failed: " + result.error);

    // Source and destination are the same track here, so the save must return an error and leave
    // the count at two.
    result = SolvaranLibrary::saveGem (database, makeGem (source, source, 0, {}));
    PluginTests::expect (result.error.isNotEmpty(), "expected a self-transition gem to be rejected");

    // Rank 5 was accepted above, so 6 tests the first value past the upper limit on a gem that
    // does exist.
    result = SolvaranLibrary::setGemRank (database, source.path, first.path, 6);
    PluginTests::expect (result.error.isNotEmpty(), "expected an out-of-range personal rank to be rejected");

    // Removes both ends of the remaining gems. They refer to tracks by path, so they can stay
    // without a matching library row.
    const auto removed = SolvaranLibrary::deleteTrack (database, { source.path, first.path, second.path });
    PluginTests::expect (removed.succeeded(), "gem source-track removal failed: " + removed.error);

    gems = SolvaranLibrary::listSavedGems (database);
    PluginTests::expect (gems.error.isEmpty() && gems.count == 2,
                         "expected saved gems to survive track removal for later relinking or reimport");

    // The returned count is the number of gems removed, here the two that outlived their tracks.
    result = SolvaranLibrary::clearGems (database);
    PluginTests::expect (result.error.isEmpty() && result.count == 2, "gem collection clear failed: " + result.error);

    gems = SolvaranLibrary::listSavedGems (database);
    PluginTests::expect (gems.error.isEmpty() && gems.gems.empty(),
                         "expected clearing saved gems to remove the entire local gem collection");

    exportFile.deleteFile();
    deleteTestDatabase (importDatabase);
    deleteTestDatabase (database);
}
