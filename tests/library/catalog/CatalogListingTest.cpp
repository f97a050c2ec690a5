/*
 * Tests SolvaranLibrary::queryCatalog, which lists a local library together with the tracks of
 * stored shared collections. The first tests fill a SQLite file through CombinedLibrary and check
 * order, search, group choice, paging, errors and cancelling. The later ones store rows with known
 * chroma through storeKeyedTracks, read them in two ways (with and without key evidence, or in one
 * slice and in several) and compare them with expectSameRow. A row read without evidence may have
 * deferred fields, so resolveDeferredTrackFields has to run on such a row before that comparison.
 */
#include <gtest/gtest.h>

#include "library/catalog/CatalogFixtures.h"
#include "library/catalog/SolvaranCatalogListing.h"
#include "library/catalog/SolvaranCatalogQuery.h"
#include "library/database/SolvaranTrackRow.h"
#include "analysis/key/KeyEvidence.h"
#include "fixtures/ModalFixtures.h"
#include "library/exchange/ExchangeFixtures.h"
#include "model/keys/Kv7Key.h"

using namespace solvaran::test;
using SolvaranLibrary::SortKey;

namespace
{
    /** The varied local library plus collection "c1" (Friends: one track in sender group "sg", two
        without) and collection "c2" (Later: one track). */
    struct CombinedLibrary : VariedLibrary
    {
        // The base part, with its ten local tracks, is built before this body runs, and both
        // collections go into the same database file. The four shared tracks make up the combined
        // count of 14 that the tests rely on.
        CombinedLibrary()
        {
            storeCollection (file, "c1", "Friends", { sharedTrack ("Kappa.flac", 124.0, "sg"),
                                                      sharedTrack ("alpha.wav", 124.2, {}),
                                                      sharedTrack ("mu.mp3", 95.0, {}) });
            storeCollection (file, "c2", "Later", { sharedTrack ("nu.wav", 130.0, {}) });
        }

        // Builds the reference that stands in for a shared track's path. The two ids follow each
        // other without a separator, so the length comes first: ("c1", 0) gives
        // "sdjcollection:1:2:c1c1-t0", where 2 is the length of the collection id and "c1-t0" is
        // left as the track's own id.
        static juce::String reference (const char* collection, int index)
        {
            const juce::String id (collection);
            return "sdjcollection:1:" + juce::String (id.length()) + ":" + id + id + "-t" + juce::String (index);
        }
    };
}

TEST (CatalogListing, OneOrderOverLocalAndSharedTracksWithPagingLast)
{
    CombinedLibrary library;

    forEveryOrder ([&] (SortKey key, bool descending)
    {
        auto query = library.query();
        query.sortKey = key;
        query.descending = descending;
        const auto whole = SolvaranLibrary::queryCatalog (query);
        ASSERT_TRUE (whole.error.isEmpty()) << whole.error;
        ASSERT_EQ (whole.trackCount, 14);
        // The expected order is made by sorting the listed rows themselves, so this line proves
        // the order only. The count of 14 above is what shows that no row is missing.
        EXPECT_EQ (pathsOf (whole.tracks), sortedPaths (whole.tracks, key, descending));

        // The page is cut from the merged order of local and shared rows: offset 8 and limit 5
        // must give positions 8 to 12. The count stays 14, as it tells how many tracks match, not
        // how many are on the page.
        query.limit = 5;
        query.offset = 8;
        const auto page = SolvaranLibrary::queryCatalog (query);
        EXPECT_EQ (page.trackCount, 14);
        const auto all = pathsOf (whole.tracks);
        juce::StringArray expected;

        for (int i = 8; i < 13; ++i)
            expected.add (all[i]);

        EXPECT_EQ (pathsOf (page.tracks), expected);
    });
}

TEST (CatalogListing, SearchTempoTermsAndGroupsReachSharedTracks)
{
    CombinedLibrary library;

    struct Case
    {
        const char* search;
        juce::StringArray groups;
        juce::StringArray expected; // file-name order
    };

    // Names sort without regard to case, so "alpha.wav" comes before "Gamma.wav". The term bpm:124
    // takes in 124.0 and 124.2 but not the 95.0 of "mu.mp3", "friends" matches the collection's
    // name, and a tempo term without a number finds nothing. Chosen groups add up: "sg" gives one
    // shared track and the local "g1" two.
    const Case cases[] = {
        { "bpm:124", {}, { CombinedLibrary::reference ("c1", 1), "/music/a/Gamma.wav", "/music/c/iota.wav",
                           CombinedLibrary::reference ("c1", 0) } },
        { "friends", {}, { CombinedLibrary::reference ("c1", 1), CombinedLibrary::reference ("c1", 0),
                           CombinedLibrary::reference ("c1", 2) } },
        { "/music/c", {}, { "/music/c/iota.wav", "/music/c/theta.wav" } },
        { "", texts ({ "sdj-shared-group:c1:__ungrouped__" }), { CombinedLibrary::reference ("c1", 1),
                                                                 CombinedLibrary::reference ("c1", 2) } },
        { "", texts ({ "sdj-shared-group:c1:sg", "g1" }), { "/music/a/Delta.wav", CombinedLibrary::reference ("c1", 0),
                                                            "/music/c/theta.wav" } },
        { "", texts ({ "sdj-shared-collection:c2" }), { CombinedLibrary::reference ("c2", 0) } },
        { "bpm:", {}, {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.search) + " / " + c.groups.joinIntoString (","));
        auto query = library.query();
        query.searchText = c.search;
        query.groupIds = c.groups;
        const auto result = SolvaranLibrary::queryCatalog (query);
        ASSERT_TRUE (result.error.isEmpty()) << result.error;
        EXPECT_EQ (pathsOf (result.tracks), c.expected);
        EXPECT_EQ (result.trackCount, c.expected.size());
    }
}

TEST (CatalogListing, SharedTracksCarryTheirCollectionGroupAndRating)
{
    CombinedLibrary library;
    // The rating is saved in the local database under the shared track's reference, as the track
    // has no path to be keyed by. The listing has to bring it back onto the row.
    ASSERT_TRUE (SolvaranLibrary::setRatings (library.file, { CombinedLibrary::reference ("c1", 0) }, 5).succeeded());

    auto query = library.query();
    query.searchText = "kappa";
    const auto result = SolvaranLibrary::queryCatalog (query);
    ASSERT_EQ (result.tracks.size(), 1u);
    const auto& track = result.tracks.front();
    EXPECT_TRUE (track.isSharedCollectionTrack());
    EXPECT_EQ (track.collectionName, "Friends");
    EXPECT_EQ (track.group, "Openers");
    EXPECT_EQ (track.personalRating, 5);
    EXPECT_TRUE (track.path.isEmpty());
    EXPECT_EQ (track.keycode, "3A");
}

TEST (CatalogListing, ABrokenSelectedCollectionFailsTheWholeListingAndAnUnselectedOneIsNotRead)
{
    CombinedLibrary library;
    execSql (library.file, "update remote_collection_tracks set metadata_json='{not json' where collection_id='c2'");

    auto query = library.query();
    // In file-name order the first three rows are the alphas, so the damaged "nu.wav" would not be
    // on this page. The listing must fail all the same and hand back no partial page.
    query.limit = 3;
    const auto failed = SolvaranLibrary::queryCatalog (query);
    EXPECT_TRUE (failed.error.startsWith ("Stored Solvaran DJ collection track 1 contains invalid JSON: ")) << failed.error;
    EXPECT_TRUE (failed.tracks.empty());
    EXPECT_EQ (failed.trackCount, 0);
    EXPECT_FALSE (failed.cancelled);

    // Eight local tracks are ungrouped and "c1" holds three, which makes the 11 below. The limit
    // of 3 is still set and does not lower the count.
    query.groupIds = texts ({ "sdj-shared-collection:c1", "__ungrouped__" });
    const auto listed = SolvaranLibrary::queryCatalog (query);
    EXPECT_TRUE (listed.error.isEmpty()) << listed.error;
    EXPECT_EQ (listed.trackCount, 11);
}

TEST (CatalogListing, MissingDatabaseListsNothingAndCreatesNothing)
{
    // SQLite creates a missing file when opened with its default flags, so a plain read could
    // leave an empty library behind. The check on the folder "none" covers the file inside it too.
    TempFolder folder;
    SolvaranLibrary::Query query;
    query.databasePath = folder.file ("none/library.sqlite").getFullPathName();
    const auto result = SolvaranLibrary::queryCatalog (query);
    EXPECT_TRUE (result.error.isEmpty());
    EXPECT_EQ (result.trackCount, 0);
    EXPECT_FALSE (folder.file ("none").exists());
}

TEST (CatalogListing, CancelAtAnyPollLeavesNoTracksAndNoError)
{
    CombinedLibrary library;
    int total = 0;
    auto query = library.query();
    // This run never cancels and only counts the polls of a full listing. The loop below then
    // cancels at poll 1, at poll 2 and so on up to the last, so even a cancel that comes that late
    // must drop the rows gathered so far.
    query.shouldCancel = [&total] { ++total; return false; };
    ASSERT_EQ (SolvaranLibrary::queryCatalog (query).trackCount, 14);
    ASSERT_GT (total, 14);

    for (int trueFrom = 1; trueFrom <= total; ++trueFrom)
    {
        SCOPED_TRACE (trueFrom);
        int calls = 0;
        // The counter only rises, so after its first true answer the callback keeps answering
        // true, and a later poll cannot take the cancel back.
        query.shouldCancel = [&calls, trueFrom] { return ++calls >= trueFrom; };
        const auto result = SolvaranLibrary::queryCatalog (query);
        EXPECT_TRUE (result.cancelled);
        EXPECT_TRUE (result.error.isEmpty());
        EXPECT_TRUE (result.tracks.empty());
        EXPECT_EQ (result.trackCount, 0);
    }
}

namespace
{
    /** Four tracks with clear triads on different roots (two minor) and a level analysis each, then
        one without evidence. */
    juce::File storeKeyedTracks (TempFolder& folder)
    {
        const auto database = folder.file ("library.sqlite");
        std::vector<SolvaranLibrary::Track> tracks;

        // Each tuple holds a file name, a root and a third, the last two as pitch classes from 0
        // to 11. Four steps from root to third make the triad major (0 and 4, 2 and 6), three make
        // it minor (7 and 10, or 9 and 0, as 9 + 3 = 12 wraps round to 0).
        for (const auto& [name, root, third] : { std::tuple { "a.wav", 0, 4 }, std::tuple { "b.wav", 9, 0 },
                                                  std::tuple { "c.wav", 2, 6 }, std::tuple { "d.wav", 7, 10 } })
        {
            auto track = makeLibraryTrack (juce::String ("/music/") + name);
            std::array<double, 12> chroma {};
            chroma.fill (0.01);
            // The fifth lies seven steps above the root, modulo 12: root 9 gives 16 % 12 = 4. The
            // triad's notes get 0.3 against 0.01 for the other nine, so it stands out clearly.
            chroma[(size_t) root] = chroma[(size_t) third] = chroma[(size_t) (root + 7) % 12] = 0.3;
            track.keyAnalysis = makeChromaEvidence (chroma, chroma);
            track.identity.artist = juce::String ("Artist ") + name;
            // The root makes the level differ from row to row (-14, -23, -16 and -21), so a level
            // analysis that ends up on the wrong row is noticed.
            track.levelAnalysis = makeLevelAnalysis (-14.0 - root);
            tracks.push_back (std::move (track));
        }

        auto plain = makeLibraryTrack ("/music/e.wav");
        plain.identity.title = "No evidence";
        tracks.push_back (std::move (plain));
        // gtest's ASSERT macros cannot be used in a function that returns a value, so a failed
        // write is recorded with EXPECT.
        EXPECT_TRUE (SolvaranLibrary::upsertTracks (database, tracks).succeeded());
        return database;
    }

    // Compares a row from a lean or sliced read with its counterpart from the reference read. The
    // first row must have been resolved or read whole, or the deferred check fails. Key evidence
    // is not compared, because a lean row holds none; the callers check it themselves.
    void expectSameRow (const SolvaranLibrary::Track& lazy, const SolvaranLibrary::Track& eager, KeyModel model)
    {
        const auto where = eager.path + " under " + keyModelId (model);
        EXPECT_FALSE (lazy.hasDeferredFields()) << where;
        EXPECT_EQ (lazy.keyModel, eager.keyModel) << where;

        for (const auto& [l, e] : { std::pair { &lazy.key, &eager.key }, { &lazy.keycode, &eager.keycode },
                                    { &lazy.keyRoot, &eager.keyRoot }, { &lazy.keyMode, &eager.keyMode },
                                    { &lazy.startKey, &eager.startKey }, { &lazy.startKeycode, &eager.startKeycode },
                                    { &lazy.endKey, &eager.endKey }, { &lazy.endKeycode, &eager.endKeycode },
                                    { &lazy.identity.artist, &eager.identity.artist },
                                    { &lazy.identity.title, &eager.identity.title } })
            EXPECT_EQ (*l, *e) << where;

        EXPECT_EQ (lazy.keyRootValue, eager.keyRootValue) << where;
        EXPECT_EQ (lazy.keyAccuracyPercent, eager.keyAccuracyPercent) << where;
        EXPECT_EQ (lazy.levelAnalysis.distributionLevelDb, eager.levelAnalysis.distributionLevelDb) << where;
        // storeKeyedTracks sets no level analysis on "e.wav", so the rows must also agree on
        // whether they have a valid one.
        EXPECT_EQ (isValidLevelAnalysis (lazy.levelAnalysis), isValidLevelAnalysis (eager.levelAnalysis)) << where;
    }
}

// The page lists without key evidence: each row keeps its identity and level analysis unread
// until it is shown, keeps no key evidence under any model, and shows the full listing's keys.
TEST (CatalogListing, RowsResolvedLaterMatchTheFullListingUnderEveryKeyModel)
{
    TempFolder folder;
    const auto database = storeKeyedTracks (folder);

    for (const auto model : { KeyModel::zovModal, KeyModel::benchmarkMajorMinor, KeyModel::benchmarkGuidedModal })
    {
        SolvaranLibrary::Query query;
        query.databasePath = database.getFullPathName();
        query.keyModel = model;
        const auto full = SolvaranLibrary::queryCatalog (query);
        query.includeKeyEvidence = false;
        auto lean = SolvaranLibrary::queryCatalog (query);
        ASSERT_EQ (full.tracks.size(), 5u);
        ASSERT_EQ (lean.tracks.size(), full.tracks.size());

        for (size_t i = 0; i < lean.tracks.size(); ++i)
        {
            auto& row = lean.tracks[i];
            ASSERT_EQ (row.path, full.tracks[i].path);
            EXPECT_TRUE (row.hasDeferredFields()) << row.path;
            // The keys are the model's before the row is shown: the table orders and paints them.
            EXPECT_TRUE (row.deferredKeyEvidenceJson.isEmpty()) << row.path;
            EXPECT_EQ (row.keyText (true), full.tracks[i].keyText (true)) << row.path;
            EXPECT_EQ (row.keyModel, model) << row.path;

            resolveDeferredTrackFields (row);
            expectSameRow (row, full.tracks[i], model);
            // Rows come in name order: indices 0 to 3 were stored with chroma and index 4 is
            // "e.wav". The resolve must not put evidence into the lean row even where the full row
            // has it.
            EXPECT_TRUE (SolvaranDetector::KeyAnalysis::hasCompleteEvidence (full.tracks[i].keyAnalysis) == (i < 4));
            EXPECT_FALSE (SolvaranDetector::KeyAnalysis::hasCompleteEvidence (row.keyAnalysis)) << row.path;
        }

        // A second resolve changes nothing.
        auto again = lean.tracks[0];
        resolveDeferredTrackFields (again);
        expectSameRow (again, full.tracks[0], model);
    }
}

// Search words and the key orders need the identity and the keys of every row: such listings are
// read whole even without key evidence asked for, and come out as the full listing does, without
// the evidence itself.
TEST (CatalogListing, SearchAndKeyOrderListingsAreReadWhole)
{
    TempFolder folder;
    const auto database = storeKeyedTracks (folder);

    struct Case { const char* search; SortKey sortKey; bool descending; };

    for (const auto& c : { Case { "Artist", SortKey::name, false }, Case { "", SortKey::key, false },
                           Case { "", SortKey::key, true }, Case { "", SortKey::keycode, false } })
    {
        SolvaranLibrary::Query query;
        query.databasePath = database.getFullPathName();
        query.keyModel = KeyModel::benchmarkGuidedModal;
        query.searchText = c.search;
        query.sortKey = c.sortKey;
        query.descending = c.descending;
        const auto full = SolvaranLibrary::queryCatalog (query);
        query.includeKeyEvidence = false;
        const auto lean = SolvaranLibrary::queryCatalog (query);
        ASSERT_EQ (lean.tracks.size(), full.tracks.size()) << c.search;
        ASSERT_FALSE (lean.tracks.empty());

        for (size_t i = 0; i < lean.tracks.size(); ++i)
        {
            EXPECT_EQ (lean.tracks[i].path, full.tracks[i].path) << c.search << " " << (int) c.sortKey;
            // No resolve comes before this call. As expectSameRow demands that no field is
            // deferred, it also proves that the row was read whole.
            expectSameRow (lean.tracks[i], full.tracks[i], query.keyModel);
            EXPECT_FALSE (SolvaranDetector::KeyAnalysis::hasCompleteEvidence (lean.tracks[i].keyAnalysis)) << c.search;
        }
    }
}

// A large library is read in slices on several threads, each bringing its rows' keys in line with
// the key model: the keys must come out as a read on one connection gives them, in the same order.
TEST (CatalogListing, KeysReadInSeveralSlicesMatchOneSliceUnderEveryKeyModel)
{
    TempFolder folder;
    const auto database = storeKeyedTracks (folder);

    // With and without the key evidence asked for (the page's listing).
    for (const auto model : { KeyModel::zovModal, KeyModel::benchmarkMajorMinor, KeyModel::benchmarkGuidedModal })
    for (const auto withEvidence : { true, false })
    {
        SolvaranLibrary::Query query;
        query.databasePath = database.getFullPathName();
        query.keyModel = model;
        query.includeKeyEvidence = withEvidence;

        const auto read = [&] (int slices)
        {
            SolvaranLibrary::QueryResult result;
            juce::String error;
            const auto found = SolvaranLibrary::readInOneState (database, slices, error, [&] (PluginSQLiteDatabase& db, int n)
            {
                // Empties the result first, so rows from an earlier call of this callback cannot
                // stay in it.
                result = {};
                return SolvaranLibrary::readCatalogWithin (db, query, n, result);
            });
            EXPECT_EQ (found, SolvaranLibrary::ReadableDatabase::open) << error;
            return result;
        };

        const auto one = read (1);
        // Five rows do not divide evenly into four slices. A row lost or repeated at the edge of a
        // slice shows up in the size or in the paths.
        const auto several = read (4);
        ASSERT_EQ (one.tracks.size(), 5u);
        ASSERT_EQ (several.tracks.size(), one.tracks.size());

        for (size_t i = 0; i < one.tracks.size(); ++i)
        {
            auto fromSlices = several.tracks[i];
            auto fromOne = one.tracks[i];
            ASSERT_EQ (fromSlices.path, fromOne.path);
            EXPECT_EQ (fromSlices.keyText (true), fromOne.keyText (true)) << fromOne.path;
            // With evidence asked for, the sliced row must have it exactly where the one-slice row
            // does; without, it must have none, whatever was stored.
            EXPECT_EQ (SolvaranDetector::KeyAnalysis::hasCompleteEvidence (fromSlices.keyAnalysis),
                       withEvidence && SolvaranDetector::KeyAnalysis::hasCompleteEvidence (fromOne.keyAnalysis)) << fromOne.path;
            resolveDeferredTrackFields (fromSlices);
            resolveDeferredTrackFields (fromOne);
            expectSameRow (fromSlices, fromOne, model);
        }
    }
}
