/*
 * Tests collections received from elsewhere, how they appear beside the local groups, and the ids
 * given to exported collections. The fixture builds the local part through the store and inserts
 * the collections with plain SQL, so no import code is involved. Listing turns both kinds into one
 * ordered series of selectors, and removal has to take away a collection while leaving ratings and
 * local tracks alone. Export names are tested apart, on an empty library.
 */
#include <gtest/gtest.h>

#include "library/database/SolvaranTrackWriter.h"
#include "library/stores/SolvaranSharedCollections.h"
#include "library/stores/SolvaranTrackRatings.h"
#include "support/LibraryFixtures.h"

using namespace solvaran::test;

namespace
{
    /** One local group, then collection "Friday" (5 tracks, sender groups of 2 and 1) and
        collection "all grouped" (2 tracks, one group of 2). */
    struct Collections
    {
        TempFolder folder;
        juce::File file = folder.file ("solvaran-dj.sqlite");

        Collections()
        {
            SolvaranLibrary::Group local;
            local.id = "g";
            local.name = "Local";
            // These store calls have to precede the raw SQL, which only inserts rows and relies on
            // the tables being there.
            EXPECT_TRUE (SolvaranLibrary::upsertTracks (file, { makeLibraryTrack ("/m/a.wav") }).succeeded());
            EXPECT_TRUE (SolvaranLibrary::replaceGroups (file, { local }).succeeded());

            // The last two values of a group row are its position and its track count. Friday's
            // groups account for 2 + 1 of its 5 tracks, which leaves 2 without a group; the other
            // collection has none left over.
            juce::String sql = "insert into remote_collections values ('fri','Friday',1,10,20);"
                               "insert into remote_collections values ('all','all grouped',1,10,20);"
                               "insert into remote_collection_groups values ('fri','s1','Openers',0,2);"
                               "insert into remote_collection_groups values ('fri','s2','Closers',1,1);"
                               "insert into remote_collection_groups values ('all','x','X',0,2);";

            for (int i = 0; i < 5; ++i)
                sql << "insert into remote_collection_tracks values ('fri','t" << i << "'," << i << ",'{}');";

            sql << "insert into remote_collection_tracks values ('all','u1',0,'{}');"
                   "insert into remote_collection_tracks values ('all','u2',1,'{}');";
            execSql (file, sql);
        }
    };
}

TEST (SharedCollections, SelectorsFollowTheLocalGroups)
{
    Collections collections;
    const auto listing = SolvaranLibrary::listSharedCollectionGroups (collections.file);
    ASSERT_EQ (listing.error, "");

    juce::StringArray rows;
    for (const auto& g : listing.groups)
        rows.add (juce::String (g.sortOrder) + "|" + g.id + "|" + g.name + "|" + juce::String (g.trackCount) + "|"
                  + g.collectionId + "|" + g.collectionGroupId);

    // Local groups come first, then each collection followed by its own groups, with one sort
    // order running through all of them. An Ungrouped row appears only when tracks remain: Friday
    // has 5 - 3 = 2, while "all grouped" has 2 - 2 = 0 and gets no such row. A local group leaves
    // both collection fields empty.
    EXPECT_EQ (rows.joinIntoString ("\n"),
               "0|g|Local|0||\n"
               "1|sdj-shared-collection:all|all grouped|2|all|\n"
               "2|sdj-shared-group:all:x|all grouped / X|2|all|x\n"
               "3|sdj-shared-collection:fri|Friday|5|fri|\n"
               "4|sdj-shared-group:fri:s1|Friday / Openers|2|fri|s1\n"
               "5|sdj-shared-group:fri:s2|Friday / Closers|1|fri|s2\n"
               "6|sdj-shared-group:fri:__ungrouped__|Friday / Ungrouped|2|fri|__ungrouped__");
    EXPECT_EQ (listing.count, 7);
}

TEST (SharedCollections, RemovalDeletesOnlyTheCollection)
{
    Collections collections;
    // Rates a track of the Friday collection, whose reference ends in the collection id and track
    // id joined together, and a local track. Both ratings must survive the removal below.
    ASSERT_TRUE (SolvaranLibrary::setRatings (collections.file, { "sdjcollection:1:3:frit1", "/m/a.wav" }, 4).succeeded());

    EXPECT_EQ (SolvaranLibrary::removeRemoteCollection (collections.file, "   ").error,
               "No Solvaran DJ collection identifier was provided.");

    // The id is trimmed before the lookup and returned in trimmed form. The count is that of
    // collections removed, so repeating the call gives 0.
    const auto removed = SolvaranLibrary::removeRemoteCollection (collections.file, " fri ");
    EXPECT_EQ (removed.collectionId, "fri");
    EXPECT_EQ (removed.count, 1);
    EXPECT_EQ (SolvaranLibrary::removeRemoteCollection (collections.file, "fri").count, 0);

    const auto listing = SolvaranLibrary::listRemoteCollections (collections.file);
    ASSERT_EQ (listing.count, 1);
    EXPECT_EQ (listing.collections[0].id, "all");
    EXPECT_EQ (listing.collections[0].ungroupedTrackCount, 0);
    // Looks in the table itself, because the listing would not reveal track rows left without
    // their collection.
    EXPECT_EQ (queryValue (collections.file, "select count(*) from remote_collection_tracks where collection_id='fri'"), "0");
    EXPECT_EQ (queryValue (collections.file, "select count(*) from track_ratings"), "2");
    EXPECT_EQ (queryValue (collections.file, "select count(*) from tracks"), "1");

    TempFolder empty;
    // Listing a library that doesn't exist is not an error and must not create the file.
    EXPECT_EQ (SolvaranLibrary::listRemoteCollections (empty.file ("none.sqlite")).error, "");
    EXPECT_FALSE (empty.file ("none.sqlite").exists());
}

TEST (SharedCollections, ExportNamesKeepTheirCollectionId)
{
    TempFolder folder;
    const auto file = folder.file ("solvaran-dj.sqlite");
    juce::String first, second, error;

    ASSERT_TRUE (SolvaranLibrary::recordLocalCollectionExport (file, "Friday Set", first, error)) << error;
    EXPECT_EQ (first.length(), 32);
    // Names match after trimming and lower-casing, so this spelling finds the earlier export and
    // returns the same id. A recipient can then be given the same collection again under one
    // identity.
    ASSERT_TRUE (SolvaranLibrary::recordLocalCollectionExport (file, "  friday SET ", second, error)) << error;
    EXPECT_EQ (second, first);
    // A single row remains: the key is the folded "friday set", while the display name is replaced
    // by the latest spelling, spaces included.
    EXPECT_EQ (queryRows (file, "select name_key,name from local_collection_exports"),
               juce::StringArray ("friday set|  friday SET "));
}
