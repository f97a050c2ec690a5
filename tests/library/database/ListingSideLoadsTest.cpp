/*
 * Checks the loaders that add key profiles, path aliases, ratings and collection groups to tracks
 * or collections the caller already holds. Each test stores tracks through upsertTracks, shapes
 * further rows with raw SQL where it needs them, and opens the file for reading. The loaders then
 * get newly built objects that carry the path, portable id or collection reference their rows are
 * found by. Expected values differ from insertion order or from seeded values, so a loader that
 * skipped sorting, merging or resetting would fail.
 */
#include <gtest/gtest.h>

#include "library/database/SolvaranLibrarySchema.h"
#include "library/database/SolvaranListingSideLoads.h"
#include "library/database/SolvaranTrackWriter.h"
#include "support/LibraryFixtures.h"

using namespace solvaran::test;

namespace
{
    // Members are destroyed in reverse order, so db goes before the folder that holds its file.
    // The file initialiser also needs folder to be declared first.
    struct Listing
    {
        TempFolder folder;
        juce::File file = folder.file ("solvaran-dj.sqlite");
        PluginSQLiteDatabase db;
        juce::String error;

        explicit Listing (const std::vector<SolvaranLibrary::Track>& stored, const juce::String& sql = {})
        {
            EXPECT_TRUE (SolvaranLibrary::upsertTracks (file, stored).succeeded());

            // Runs after the upsert, because the statements change rows and fill tables that must
            // exist by then, and before the read-only use of db starts.
            if (sql.isNotEmpty())
                execSql (file, sql);

            EXPECT_EQ (SolvaranLibrary::openForReading (db, file, error), SolvaranLibrary::ReadableDatabase::open) << error;
        }
    };

    SolvaranLibrary::Track withId (SolvaranLibrary::Track track, const juce::String& id)
    {
        track.portableId = id;
        return track;
    }
}

TEST (ListingSideLoads, KeyProfilesArriveInProfileOrderWithTheirParsedProfile)
{
    auto track = makeLibraryTrack ("/music/a.wav");
    // Stored as iso226, none, ecma418 but expected as ecma418, iso226-2023@83, none, so returning
    // the insertion order would fail. Only the last profile gets a key, which must travel with it
    // to the front.
    track.keyProfiles.resize (3);
    track.keyProfiles[0].profile = { KeyContourType::iso226_2023, 83.0 };
    track.keyProfiles[1].profile = { KeyContourType::none, 83.0 };
    track.keyProfiles[2].profile = { KeyContourType::ecma418, 83.0 };
    track.keyProfiles[2].keyResult.keycode = "8A";
    track.keyProfiles[2].keyResult.rootValue = 4;
    Listing listing ({ track });

    std::vector<SolvaranLibrary::Track> tracks { makeLibraryTrack ("/music/a.wav") };
    ASSERT_TRUE (SolvaranLibrary::loadKeyProfiles (listing.db, tracks, listing.error, {})) << listing.error;

    const auto& rows = tracks[0].keyProfiles;
    ASSERT_EQ (rows.size(), 3u);
    EXPECT_EQ (keyProfileId (rows[0].profile), "ecma418");
    EXPECT_EQ (rows[0].keyResult.keycode, "8A");
    EXPECT_EQ (rows[0].keyResult.rootValue, 4);
    EXPECT_EQ (keyProfileId (rows[1].profile), "iso226-2023@83");
    EXPECT_EQ (keyProfileId (rows[2].profile), "none");
    EXPECT_EQ (rows[2].keyResult.rootValue, -1); // no key text: the numbers read as absent
}

TEST (ListingSideLoads, AnUnknownProfileIdFailsOnlyForAListedTrack)
{
    // The update needs a key profile row for b, so makeLibraryTrack has to supply at least one
    // profile. Without it the second load below would find nothing invalid.
    Listing listing ({ makeLibraryTrack ("/music/a.wav"), makeLibraryTrack ("/music/b.wav") },
                     "update track_key_profiles set profile_id='loudest' where path='/music/b.wav'");

    std::vector<SolvaranLibrary::Track> onlyA { makeLibraryTrack ("/music/a.wav") };
    EXPECT_TRUE (SolvaranLibrary::loadKeyProfiles (listing.db, onlyA, listing.error, {})) << listing.error;

    std::vector<SolvaranLibrary::Track> both { makeLibraryTrack ("/music/a.wav"), makeLibraryTrack ("/music/b.wav") };
    EXPECT_FALSE (SolvaranLibrary::loadKeyProfiles (listing.db, both, listing.error, {}));
    EXPECT_EQ (listing.error, "Solvaran DJ library contains an invalid key profile");
}

TEST (ListingSideLoads, AliasesComeOldestFirstOncePerPathAndCancelStopsQuietly)
{
    const juce::String id ("0123456789abcdef0123456789abcdef");
    // Inserted as 30, 10, 20 to rule out insertion order. The two rows for /old/a.wav collapse
    // into one at the place of the older, 10, while /old/A.wav differs in case and stays a path of
    // its own.
    Listing listing ({ withId (makeLibraryTrack ("/music/a.wav"), id) },
                     "insert into track_path_aliases values ('k3','/old/A.wav','" + id + "',30);"
                     "insert into track_path_aliases values ('k1','/old/a.wav','" + id + "',10);"
                     "insert into track_path_aliases values ('k2','/old/a.wav','" + id + "',20);");

    std::vector<SolvaranLibrary::Track> tracks { withId (makeLibraryTrack ("/music/a.wav"), id) };
    ASSERT_TRUE (SolvaranLibrary::loadPathAliases (listing.db, tracks, listing.error, {})) << listing.error;
    EXPECT_EQ (tracks[0].pathAliases, juce::StringArray ({ "/old/a.wav", "/old/A.wav" }));

    SolvaranLibrary::Query cancelled;
    cancelled.shouldCancel = [] { return true; };
    // Cancelling returns false like a failure does, and the empty text is what tells the two
    // apart. Clearing first keeps an earlier message from blurring that.
    listing.error.clear();
    EXPECT_FALSE (SolvaranLibrary::loadPathAliases (listing.db, tracks, listing.error, cancelled));
    EXPECT_EQ (listing.error, "");
}

TEST (ListingSideLoads, RatingsReachSharedCollectionTracksThroughTheirReferenceKey)
{
    SolvaranLibrary::Track shared;
    shared.collectionId = "abc";
    shared.collectionTrackId = "t1";
    // In the first key, 3 is the length of "abc", and both ids follow without a separator. The
    // length keeps "abc" + "t1" apart from "ab" + "ct1", which would otherwise read the same.
    Listing listing ({ makeLibraryTrack ("/music/a.wav") },
                     "insert into track_ratings values ('sdjcollection:1:3:abct1','x',3,0);"
                     "insert into track_ratings values ('/music/a.wav','/music/a.wav',5,0);");

    std::vector<SolvaranLibrary::Track> tracks { shared, makeLibraryTrack ("/music/a.wav"), makeLibraryTrack ("/music/b.wav") };
    // b.wav has no rating row, so this old value must be reset to 0 rather than kept.
    tracks[2].personalRating = 2;
    ASSERT_TRUE (SolvaranLibrary::loadRatings (listing.file, tracks, listing.error)) << listing.error;
    EXPECT_EQ (tracks[0].personalRating, 3);
    EXPECT_EQ (tracks[1].personalRating, 5);
    EXPECT_EQ (tracks[2].personalRating, 0);
}

TEST (ListingSideLoads, UngroupedCountIsTheRestOfTheCollectionAndNeverNegative)
{
    struct Case { int trackCount; int expectedUngrouped; };

    // The groups below hold 3 + 4 + 0 = 7 tracks. A collection of 10 leaves 3 ungrouped; one of 5
    // would give -2, which is held at 0.
    for (const auto& c : { Case { 10, 3 }, Case { 5, 0 } })
    {
        // Zed comes first through its sort value 0 despite its name. Alpha and beta tie at 1, and
        // Alpha precedes beta although beta was inserted earlier.
        Listing listing ({ makeLibraryTrack ("/music/a.wav") },
                         "insert into remote_collections values ('c','Set',1,0,0);"
                         "insert into remote_collection_groups values ('c','g2','beta',1,3);"
                         "insert into remote_collection_groups values ('c','g1','Alpha',1,4);"
                         "insert into remote_collection_groups values ('c','g0','Zed',0,0);");
        SolvaranLibrary::RemoteCollection collection;
        collection.id = "c";
        collection.trackCount = c.trackCount;
        // Two leftover groups must be replaced, not added to: appending would give 5 instead of 3.
        collection.groups.resize (2);

        ASSERT_TRUE (SolvaranLibrary::loadRemoteCollectionGroups (listing.db, collection, listing.error)) << listing.error;
        EXPECT_EQ (collection.ungroupedTrackCount, c.expectedUngrouped);
        ASSERT_EQ (collection.groups.size(), 3u);
        EXPECT_EQ (collection.groups[0].name, "Zed");
        EXPECT_EQ (collection.groups[1].name, "Alpha");
        EXPECT_EQ (collection.groups[2].name, "beta");
        EXPECT_EQ (collection.groups[1].trackCount, 4);
    }
}
