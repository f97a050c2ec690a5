#include <gtest/gtest.h>

#include "library/catalog/CatalogFixtures.h"
#include "library/catalog/SolvaranLibrarySnapshot.h"
#include "library/stores/SolvaranSavedGems.h"

#include <atomic>

using namespace solvaran::test;
using Availability = SolvaranLibrary::Track::Availability;

namespace
{
    /** One local file that exists, one whose file is gone and one shared-collection track, a local
        group and a saved Gem. */
    struct ServedLibrary
    {
        TempFolder folder;
        juce::File file = folder.file ("library.sqlite");
        juce::File present = folder.file ("audio/b-present.wav");

        ServedLibrary()
        {
            EXPECT_TRUE (present.create().wasOk());
            SolvaranLibrary::Group group;
            group.id = "g1";
            group.name = "Peak";
            EXPECT_TRUE (SolvaranLibrary::replaceGroups (file, { group }).succeeded());
            EXPECT_TRUE (SolvaranLibrary::upsertTracks (file, { makeLibraryTrack (present.getFullPathName()),
                                                                makeLibraryTrack (folder.file ("audio/c-gone.wav").getFullPathName()) })
                             .succeeded());
            storeCollection (file, "c1", "Friends", { sharedTrack ("a-shared.wav", 124.0, {}) });

            SolvaranLibrary::SavedGem gem;
            gem.sourcePath = present.getFullPathName();
            gem.destinationPath = folder.file ("audio/c-gone.wav").getFullPathName();
            EXPECT_TRUE (SolvaranLibrary::saveGem (file, gem).succeeded());
        }
    };
}

TEST (LibrarySnapshot, CarriesCatalogAvailabilityGroupsAndGems)
{
    ServedLibrary library;
    const auto snapshot = SolvaranLibrary::buildLibrarySnapshot (library.file, KeyModel::zovModal, KeyProfile {}, {});

    EXPECT_FALSE (snapshot.superseded);
    EXPECT_TRUE (snapshot.listingError.isEmpty() && snapshot.groupsError.isEmpty() && snapshot.gemsError.isEmpty());
    ASSERT_EQ (snapshot.trackCount, 3);
    EXPECT_EQ (pathsOf (snapshot.tracks), texts ({ "sdjcollection:1:2:c1c1-t0", library.present.getFullPathName(),
                                                   library.folder.file ("audio/c-gone.wav").getFullPathName() }));
    EXPECT_EQ (snapshot.availability, (std::vector<Availability> { Availability::available, Availability::available,
                                                                   Availability::unavailable }));

    juce::StringArray groups;
    for (const auto& group : snapshot.groups)
        groups.add (group.id);

    EXPECT_EQ (groups, texts ({ "g1", "sdj-shared-collection:c1", "sdj-shared-group:c1:__ungrouped__" }));
    ASSERT_EQ (snapshot.savedGems.size(), 1u);
    EXPECT_EQ (snapshot.savedGems.front().sourcePath, library.present.getFullPathName());
}

TEST (LibrarySnapshot, MissingDatabaseGivesAnEmptySnapshotWithoutErrors)
{
    TempFolder folder;
    const auto file = folder.file ("later/library.sqlite");
    const auto snapshot = SolvaranLibrary::buildLibrarySnapshot (file, KeyModel::zovModal, KeyProfile {}, {});

    EXPECT_EQ (snapshot.trackCount, 0);
    EXPECT_TRUE (snapshot.tracks.empty() && snapshot.groups.empty() && snapshot.savedGems.empty());
    EXPECT_TRUE (snapshot.listingError.isEmpty() && snapshot.groupsError.isEmpty() && snapshot.gemsError.isEmpty());
    EXPECT_FALSE (folder.file ("later").exists());
}

TEST (LibrarySnapshot, FailedCatalogStillDeliversGroupsAndGems)
{
    ServedLibrary library;
    execSql (library.file, "update remote_collection_tracks set metadata_json='[' where collection_id='c1'");
    const auto snapshot = SolvaranLibrary::buildLibrarySnapshot (library.file, KeyModel::zovModal, KeyProfile {}, {});

    EXPECT_TRUE (snapshot.listingError.startsWith ("Stored Solvaran DJ collection track 1")) << snapshot.listingError;
    EXPECT_TRUE (snapshot.tracks.empty() && snapshot.availability.empty());
    EXPECT_EQ (snapshot.trackCount, 0);
    EXPECT_EQ (snapshot.groups.size(), 3u);
    EXPECT_EQ (snapshot.savedGems.size(), 1u);
}

TEST (LibrarySnapshot, ANewerRequestStopsTheBuildAtItsNextPoll)
{
    ServedLibrary library;

    // The agent's test: the request is superseded once a newer id is the connection's latest.
    int polls = 0;
    std::atomic<int> latest { 1 };
    const auto complete = SolvaranLibrary::buildLibrarySnapshot (library.file, KeyModel::zovModal, KeyProfile {},
                                                                 [&] { ++polls; return latest.load() != 1; });
    ASSERT_FALSE (complete.superseded);
    ASSERT_EQ (complete.availability.size(), 3u);

    for (int newerAt = 1; newerAt <= polls; ++newerAt)
    {
        SCOPED_TRACE (newerAt);
        int calls = 0;
        latest = 1;
        const auto snapshot = SolvaranLibrary::buildLibrarySnapshot (library.file, KeyModel::zovModal, KeyProfile {}, [&]
        {
            if (++calls == newerAt)
                latest = 2;

            return latest.load() != 1;
        });

        EXPECT_TRUE (snapshot.superseded);
        EXPECT_TRUE (snapshot.listingError.isEmpty());
        EXPECT_LT (snapshot.availability.size(), 3u);
    }
}
