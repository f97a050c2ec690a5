/*
 * Tests personal ratings, which are stored by a reference text, either a file path or a
 * shared-collection key, and not by track row. Ratings arrive in two ways: one value for a list of
 * references, or a list of tracks that each carry their own. Both end up in the same table, which
 * the tests read directly. Zero clears a rating, and a call that fails or is cancelled must leave
 * earlier ratings untouched.
 */
#include <gtest/gtest.h>

#include "library/database/SolvaranTrackWriter.h"
#include "library/stores/SolvaranTrackRatings.h"
#include "library/stores/SolvaranTrackRemoval.h"
#include "support/LibraryFixtures.h"

using namespace solvaran::test;

namespace
{
    // Only names the database file without creating it, so a test can check that a refused call
    // made none.
    struct RatedLibrary
    {
        TempFolder folder;
        juce::File file = folder.file ("solvaran-dj.sqlite");

        juce::String ratings() const
        {
            return queryRows (file, "select reference_key||'='||rating from track_ratings order by reference_key").joinIntoString (" ");
        }
    };
}

TEST (TrackRatings, RangeAndSelectionAreCheckedFirst)
{
    RatedLibrary library;

    // The nearest values outside the accepted 0 to 5.
    for (int rating : { -1, 6 })
        EXPECT_EQ (SolvaranLibrary::setRatings (library.file, { "/m/a.wav" }, rating).error,
                   "A personal track rating must be between 1 and 5, or zero to clear it");

    // Blank references are dropped first, and a selection with nothing left is an error, not a
    // success with count 0.
    EXPECT_EQ (SolvaranLibrary::setRatings (library.file, { " ", "" }, 3).error, "Select at least one track to rate");
    EXPECT_FALSE (library.file.exists());
}

TEST (TrackRatings, OneRowPerPathKeyAndZeroClears)
{
    RatedLibrary library;
    // The first two references become the same key once trimmed and with ".." resolved, so three
    // inputs write two rows and the count is 2.
    const auto result = SolvaranLibrary::setRatings (library.file, { "/m/a.wav", " /m/x/../a.wav ", "sdjcollection:1:3:abct1" }, 5);
    EXPECT_TRUE (result.succeeded()) << result.error;
    EXPECT_EQ (result.count, 2);
    EXPECT_EQ (library.ratings(), "/m/a.wav=5 sdjcollection:1:3:abct1=5");
    EXPECT_EQ (queryValue (library.file, "select reference from track_ratings where reference_key='/m/a.wav'"), "/m/a.wav");

    // Zero deletes the row for a.wav, and a path that never had a rating is accepted without an
    // error.
    EXPECT_TRUE (SolvaranLibrary::setRatings (library.file, { "/m/a.wav", "/m/never-rated.wav" }, 0).succeeded());
    EXPECT_EQ (library.ratings(), "sdjcollection:1:3:abct1=5");
}

TEST (TrackRatings, RatingOutlivesTheTrackRowAndRescans)
{
    RatedLibrary library;
    ASSERT_TRUE (SolvaranLibrary::upsertTracks (library.file, { makeLibraryTrack ("/m/a.wav") }).succeeded());
    ASSERT_TRUE (SolvaranLibrary::setRatings (library.file, { "/m/a.wav" }, 4).succeeded());
    // Deletes the track row only. The rating is keyed by path, so it is there again when the same
    // path is added back.
    ASSERT_TRUE (SolvaranLibrary::deleteTrack (library.file, { "/m/a.wav" }).succeeded());
    ASSERT_TRUE (SolvaranLibrary::upsertTracks (library.file, { makeLibraryTrack ("/m/a.wav") }).succeeded());
    EXPECT_EQ (library.ratings(), "/m/a.wav=4");
}

TEST (TrackRatings, TrackListsWriteTheirOwnRatingsAllOrNothing)
{
    RatedLibrary library;
    auto a = makeLibraryTrack ("/m/a.wav");
    a.personalRating = 2;
    // Has no path, so its key is built from the collection id and track id: "abc" and "t1" end the
    // reference as "abct1".
    SolvaranLibrary::Track shared;
    shared.collectionId = "abc";
    shared.collectionTrackId = "t1";
    shared.personalRating = 3;
    ASSERT_TRUE (SolvaranLibrary::setRating (library.file, { a, shared }).succeeded());
    EXPECT_EQ (library.ratings(), "/m/a.wav=2 sdjcollection:1:3:abct1=3");

    auto tooHigh = makeLibraryTrack ("/m/b.wav");
    tooHigh.personalRating = 6;
    a.personalRating = 0;
    // Here the table's CHECK constraint rejects the 6, after the list has begun with a zero that
    // would clear a.wav. The rating of 2 still being there shows that the whole list was rolled
    // back.
    const auto failed = SolvaranLibrary::setRating (library.file, { a, tooHigh });
    EXPECT_EQ (failed.error, "CHECK constraint failed: rating>=1 and rating<=5");
    EXPECT_EQ (library.ratings(), "/m/a.wav=2 sdjcollection:1:3:abct1=3");
}

TEST (TrackRatings, CancelAfterTheFirstReferenceRollsBack)
{
    RatedLibrary library;
    ASSERT_TRUE (SolvaranLibrary::setRatings (library.file, { "/m/a.wav" }, 1).succeeded());
    int asked = 0;
    SolvaranLibrary::Operation operation;
    // The third poll is the first to answer true, so the call is stopped part way. Without a
    // rollback, a.wav could be left at 5 instead of 1.
    operation.shouldCancel = [&asked] { return ++asked > 2; };

    const auto result = SolvaranLibrary::setRatings (library.file, { "/m/a.wav", "/m/b.wav" }, 5, operation);
    EXPECT_TRUE (result.canceled);
    EXPECT_EQ (result.error, "");
    EXPECT_EQ (library.ratings(), "/m/a.wav=1");
}

TEST (TrackRatings, PathKeySetIgnoresEmptyTexts)
{
    // The empty text adds no key, so it can't match later either. The lookup normalises its
    // argument just as the set does its entries, which is why "/m/x/../a.wav" is found.
    const auto set = SolvaranLibrary::makePathKeySet ({ "", "/m/a.wav" });
    EXPECT_EQ (set.keys.size(), 1u);
    EXPECT_TRUE (set.contains ("/m/x/../a.wav"));
    EXPECT_FALSE (set.contains (""));
    EXPECT_FALSE (SolvaranLibrary::makePathKeySet ({}).contains ("/m/a.wav"));
}
