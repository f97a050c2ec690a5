/*
 * Tests the store of gems, which are ordered pairs of a source and a destination track with an
 * optional rank and some descriptive text. The tests save pairs, save them again, rank, delete and
 * clear them, and read the outcome back through the store's own listing. Direction is part of a
 * gem's identity, so a to b and b to a are separate entries. Gems also stand apart from the track
 * rows, and outlive them.
 */
#include <gtest/gtest.h>

#include "library/database/SolvaranTrackWriter.h"
#include "library/stores/SolvaranSavedGems.h"
#include "library/stores/SolvaranTrackRemoval.h"
#include "support/LibraryFixtures.h"

using namespace solvaran::test;
using SolvaranLibrary::SavedGem;

namespace
{
    // Rank 0 means unranked, so leaving out the argument builds a gem without a rank.
    SavedGem gem (const juce::String& from, const juce::String& to, int rank = 0)
    {
        SavedGem g;
        g.sourcePath = from;
        g.destinationPath = to;
        g.rank = rank;
        return g;
    }

    // Renders gems as source>destination:rank in the order the store returns them, so a comparison
    // checks the sorting too. Any error text comes first.
    juce::String listed (const juce::File& file)
    {
        const auto listing = SolvaranLibrary::listSavedGems (file);
        juce::StringArray items;
        for (const auto& g : listing.gems)
            items.add (g.sourceFileName + ">" + g.destinationFileName + ":" + juce::String (g.rank));
        return listing.error + items.joinIntoString (" ");
    }
}

TEST (SavedGems, InvalidGemsAreRefused)
{
    struct Case { SavedGem gem; juce::String error; };

    // A blank source counts as missing. "/m/x/../a.wav" resolves to "/m/a.wav", so that pair joins
    // a track to itself even though the texts differ. The ranks 6 and -1 lie just outside the
    // accepted 0 to 5.
    const std::vector<Case> cases = {
        { gem (" ", "/m/b.wav"), "A saved gem requires both source and destination tracks" },
        { gem ("/m/a.wav", "/m/x/../a.wav"), "A track cannot form a saved gem with itself" },
        { gem ("/m/a.wav", "/m/b.wav", 6), "A saved gem rank must be between 1 and 5, or unranked" },
        { gem ("/m/a.wav", "/m/b.wav", -1), "A saved gem rank must be between 1 and 5, or unranked" },
    };

    TempFolder folder;

    for (const auto& c : cases)
        EXPECT_EQ (SolvaranLibrary::saveGem (folder.file ("g.sqlite"), c.gem).error, c.error);

    EXPECT_FALSE (folder.file ("g.sqlite").exists());
}

TEST (SavedGems, ResavingKeepsRankAndCreationAndRefreshesEvidence)
{
    TempFolder folder;
    const auto file = folder.file ("g.sqlite");
    auto first = gem ("/m/a.wav", "/m/b.wav", 4);
    // Fixed, very old times make the later checks exact: creation must still be 1000 after the
    // second save, while the update time must have moved past it.
    first.createdTimeMs = 1000;
    first.updatedTimeMs = 1000;
    first.transitionSummary = "old";
    first.contextJson = "{\"format\":\"zov-solvaran-dj-gem-context\"}";
    ASSERT_EQ (SolvaranLibrary::saveGem (file, first).count, 1);

    // Carries no rank, and saving it must not wipe the stored 4; only setGemRank with 0 clears a
    // rank. The irregular spacing in the JSON would be lost if the text were parsed and written
    // out again.
    auto again = gem ("/m/a.wav", "/m/b.wav");
    again.transitionSummary = "new";
    again.contextJson = "{ \"kept\" : \"byte for byte\" }";
    ASSERT_TRUE (SolvaranLibrary::saveGem (file, again).succeeded());

    const auto listing = SolvaranLibrary::listSavedGems (file);
    // Stops the test here if the count is wrong, since gems[0] is read next.
    ASSERT_EQ (listing.count, 1);
    const auto& stored = listing.gems[0];
    EXPECT_EQ (stored.rank, 4);
    EXPECT_EQ (stored.createdTimeMs, 1000);
    EXPECT_GT (stored.updatedTimeMs, 1000);
    EXPECT_EQ (stored.transitionSummary, "new");
    EXPECT_EQ (stored.contextJson, "{ \"kept\" : \"byte for byte\" }");
    EXPECT_EQ (stored.sourceFileName, "a.wav");
}

TEST (SavedGems, ListingOrderAndDirection)
{
    TempFolder folder;
    const auto file = folder.file ("g.sqlite");

    for (const auto& g : { gem ("/m/b.wav", "/m/z.wav"), gem ("/m/a.wav", "/m/c.wav"), gem ("/m/a.wav", "/m/e.wav", 1),
                           gem ("/m/a.wav", "/m/d.wav", 5), gem ("/m/a.wav", "/m/b.wav"), gem ("/m/B.wav", "/m/a.wav", 2) })
        ASSERT_TRUE (SolvaranLibrary::saveGem (file, g).succeeded());

    // Sources sort without regard to case, then higher ranks come first, then destinations by
    // name. For a.wav that gives d (5), e (1), and then the unranked b and c.
    EXPECT_EQ (listed (file), "a.wav>d.wav:5 a.wav>e.wav:1 a.wav>b.wav:0 a.wav>c.wav:0 B.wav>a.wav:2 b.wav>z.wav:0");

    // Removing the source track's row leaves its Gems; deleting one direction keeps the other.
    ASSERT_TRUE (SolvaranLibrary::upsertTracks (file, { makeLibraryTrack ("/m/a.wav") }).succeeded());
    ASSERT_TRUE (SolvaranLibrary::deleteTrack (file, { "/m/a.wav" }).succeeded());
    // Adds the reverse of an existing gem, so that deleting a to b can be seen to leave b to a in
    // place. Repeating the deletion finds nothing and counts 0.
    ASSERT_TRUE (SolvaranLibrary::saveGem (file, gem ("/m/b.wav", "/m/a.wav")).succeeded());
    EXPECT_EQ (SolvaranLibrary::deleteGem (file, "/m/a.wav", "/m/b.wav").count, 1);
    EXPECT_EQ (SolvaranLibrary::deleteGem (file, "/m/a.wav", "/m/b.wav").count, 0);
    EXPECT_EQ (listed (file), "a.wav>d.wav:5 a.wav>e.wav:1 a.wav>c.wav:0 B.wav>a.wav:2 b.wav>a.wav:0 b.wav>z.wav:0");
}

TEST (SavedGems, RankChangesAndClearing)
{
    TempFolder folder;
    const auto file = folder.file ("g.sqlite");
    // Ranking needs an existing gem and fails without one, whereas clearing an absent library
    // succeeds. Neither call, nor the listing, may create the file.
    EXPECT_EQ (SolvaranLibrary::setGemRank (file, "/m/a.wav", "/m/b.wav", 3).error, "The saved gem no longer exists");
    EXPECT_TRUE (SolvaranLibrary::clearGems (file).succeeded());
    EXPECT_EQ (listed (file), "");
    EXPECT_FALSE (file.exists());

    ASSERT_TRUE (SolvaranLibrary::saveGem (file, gem ("/m/a.wav", "/m/b.wav", 2)).succeeded());
    // Rank 0 takes away the rank but keeps the gem, as the next listing shows.
    EXPECT_EQ (SolvaranLibrary::setGemRank (file, "/m/a.wav", "/m/b.wav", 0).count, 1);
    EXPECT_EQ (listed (file), "a.wav>b.wav:0");
    EXPECT_EQ (SolvaranLibrary::setGemRank (file, "/m/a.wav", "/m/b.wav", 6).error,
               "A saved gem rank must be between 1 and 5, or unranked");

    // The count is the number of gems removed: 1, then 0. After that the database exists but is
    // empty, and ranking gives the same error as it did with no file.
    EXPECT_EQ (SolvaranLibrary::clearGems (file).count, 1);
    EXPECT_EQ (SolvaranLibrary::clearGems (file).count, 0);
    EXPECT_EQ (SolvaranLibrary::setGemRank (file, "/m/a.wav", "/m/b.wav", 3).error, "The saved gem no longer exists");
}
