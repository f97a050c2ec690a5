/*
 * Runs the catalog snapshot source against real SQLite files in a temporary folder. The first test
 * fills a library through the store functions and checks that one listing brings back tracks,
 * availability, groups and gems; the second lists a library that doesn't exist. Both go through
 * listLibrary, which reports errors separately for the library, its groups and its gems.
 */
#include <gtest/gtest.h>

#include "agent/server/SolvaranCatalogSnapshotSource.h"
#include "library/catalog/CatalogFixtures.h"
#include "library/stores/SolvaranLibraryGroups.h"
#include "library/stores/SolvaranSavedGems.h"
#include "library/database/SolvaranTrackWriter.h"

using namespace solvaran::test;

TEST (CatalogSnapshotSource, ServesTheDatabasesTracksWithTheirAvailabilityGroupsAndGemsAsLinkEntries)
{
    TempFolder folder;
    const auto file = folder.file ("library.sqlite");
    const auto a = folder.file ("a.wav").getFullPathName();
    const auto b = folder.file ("b.wav").getFullPathName();
    // An empty file is enough, since availability here follows from the file being there and not
    // from its audio.
    ASSERT_TRUE (juce::File (a).create().wasOk());   // b's file is missing

    SolvaranLibrary::Group group;
    group.id = "g1";
    group.name = "Peak";
    ASSERT_TRUE (SolvaranLibrary::replaceGroups (file, { group }).succeeded());
    ASSERT_TRUE (SolvaranLibrary::upsertTracks (file, { makeLibraryTrack (a), makeLibraryTrack (b) }).succeeded());

    SolvaranLibrary::SavedGem gem;
    // A gem links two tracks by path, so these must be the same strings the tracks are stored
    // under. Its destination is the track without a file, and the gem is still expected in the
    // listing.
    gem.sourcePath = a;
    gem.destinationPath = b;
    ASSERT_TRUE (SolvaranLibrary::saveGem (file, gem).succeeded());

    SolvaranCatalogSnapshotSource source;
    const auto listing = source.listLibrary (file, KeyModel::zovModal, KeyProfile {}, [] { return false; });

    EXPECT_TRUE (listing.libraryError.isEmpty());
    EXPECT_TRUE (listing.groupsError.isEmpty());
    EXPECT_TRUE (listing.gemsError.isEmpty());
    // The sizes are asserted before the elements are used, because indexing past the end of a
    // vector is undefined.
    ASSERT_EQ (listing.trackCount, 2);
    ASSERT_EQ (listing.tracks.size(), 2u);
    EXPECT_EQ (listing.tracks[0].path, a);
    // Runs parallel to tracks: entry 0 belongs to a, entry 1 to b.
    EXPECT_EQ (listing.availability, (std::vector<SolvaranLibrary::Track::Availability> {
                                         SolvaranLibrary::Track::Availability::available,
                                         SolvaranLibrary::Track::Availability::unavailable }));
    ASSERT_EQ (listing.groups.size(), 1u);
    EXPECT_EQ (listing.groups[0].id, "g1");
    // The stored group's name comes back as the label.
    EXPECT_EQ (listing.groups[0].label, "Peak");
    ASSERT_EQ (listing.gems.size(), 1u);
    EXPECT_EQ (listing.gems[0].destinationPath, b);
}

TEST (CatalogSnapshotSource, AMissingLibraryIsEmptyAndIsNotCreated)
{
    TempFolder folder;
    const auto file = folder.file ("none.sqlite");

    SolvaranCatalogSnapshotSource source;
    const auto listing = source.listLibrary (file, KeyModel::zovModal, KeyProfile {}, [] { return false; });

    EXPECT_TRUE (listing.libraryError.isEmpty());
    EXPECT_EQ (listing.trackCount, 0);
    EXPECT_TRUE (listing.tracks.empty());
    // SQLite's default open creates a missing file, so an empty listing alone wouldn't show that
    // the disk was left as it was.
    EXPECT_FALSE (file.exists());
}
