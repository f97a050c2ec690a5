/*
 * Checks the library snapshot: one build that gathers tracks, an availability answer for each,
 * groups and saved Gems from a database file. The tests write a real SQLite file in a temporary
 * folder, build from it, and compare the parts. They cover a missing database, a catalog that
 * cannot be read, a build given up for a newer request, and a library of thousands of tracks. The
 * per-track file check is also tested directly against different kinds of path. Availability runs
 * parallel to the track list, so its order matters as much as its values.
 */
#include <gtest/gtest.h>

#include "library/catalog/CatalogFixtures.h"
#include "library/catalog/SolvaranLibrarySnapshot.h"
#include "library/stores/SolvaranSavedGems.h"

#include <atomic>
#include <sys/stat.h>

using namespace solvaran::test;
using Availability = SolvaranLibrary::Track::Availability;

namespace
{
    /** One local file that exists, one whose file is gone and one shared-collection track, a local
        group and a saved Gem. */
    struct ServedLibrary
    {
        // Must stay the first member: the two files below are initialised from it, and members are
        // initialised in declaration order.
        TempFolder folder;
        juce::File file = folder.file ("library.sqlite");
        juce::File present = folder.file ("audio/b-present.wav");

        // Setup uses EXPECT because GoogleTest's ASSERT macros return from the function, which a
        // constructor does not allow. A failed step is therefore reported while the rest still
        // runs.
        ServedLibrary()
        {
            // create() also makes the missing "audio" folder. The file c-gone.wav is listed below
            // but never created, which is what makes it unavailable.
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
            // The Gem leads to the track whose file is gone, so the tests also show that a missing
            // file does not drop a Gem from the snapshot.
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
    // The prefixes a, b and c fix the listing order, placing the shared track ahead of the local
    // ones. The availability list below follows the same order.
    EXPECT_EQ (pathsOf (snapshot.tracks), texts ({ "sdjcollection:1:2:c1c1-t0", library.present.getFullPathName(),
                                                   library.folder.file ("audio/c-gone.wav").getFullPathName() }));
    EXPECT_EQ (snapshot.availability, (std::vector<Availability> { Availability::available, Availability::available,
                                                                   Availability::unavailable }));

    juce::StringArray groups;
    for (const auto& group : snapshot.groups)
        groups.add (group.id);

    // One stored collection adds two entries after the local group: one for the collection itself
    // and one for its ungrouped tracks.
    EXPECT_EQ (groups, texts ({ "g1", "sdj-shared-collection:c1", "sdj-shared-group:c1:__ungrouped__" }));
    ASSERT_EQ (snapshot.savedGems.size(), 1u);
    EXPECT_EQ (snapshot.savedGems.front().sourcePath, library.present.getFullPathName());
}

TEST (LibrarySnapshot, MissingDatabaseGivesAnEmptySnapshotWithoutErrors)
{
    TempFolder folder;
    // The parent folder does not exist either, so the last check can show that building a snapshot
    // creates nothing on disk.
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
    // A lone "[" is not valid JSON, so reading the shared track fails. That empties the whole
    // track list, including the two readable local tracks, while groups and Gems are still
    // delivered with their own errors kept separate.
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
    // This run is never superseded and only counts the polls. Its three availability answers are
    // the full result that the interrupted runs are measured against.
    const auto complete = SolvaranLibrary::buildLibrarySnapshot (library.file, KeyModel::zovModal, KeyProfile {},
                                                                 [&] { ++polls; return latest.load() != 1; });
    ASSERT_FALSE (complete.superseded);
    ASSERT_EQ (complete.availability.size(), 3u);

    // One build for each poll of the full run, with the newer request arriving at exactly that
    // poll, so stopping is tried at every point where the build looks.
    for (int newerAt = 1; newerAt <= polls; ++newerAt)
    {
        SCOPED_TRACE (newerAt);
        int calls = 0;
        // Put back to 1 for each build, because the previous pass left it at 2 and the build would
        // stop at its first poll.
        latest = 1;
        const auto snapshot = SolvaranLibrary::buildLibrarySnapshot (library.file, KeyModel::zovModal, KeyProfile {}, [&]
        {
            // Once set, the newer id stays, so any later poll in the same build also answers that
            // it is superseded.
            if (++calls == newerAt)
                latest = 2;

            return latest.load() != 1;
        });

        EXPECT_TRUE (snapshot.superseded);
        // Being superseded is not reported as a listing error. Fewer than three answers shows that
        // the build stopped before the file checks were complete.
        EXPECT_TRUE (snapshot.listingError.isEmpty());
        EXPECT_LT (snapshot.availability.size(), 3u);
    }
}

// One look at each track's file decides what the plug-in is told and which files the agent may
// serve: a shared-collection track needs none; a local track is available when its absolute path
// names a regular file (through a link too) and then carries the file's own Finder tags (none on
// Linux); anything else is unavailable and keeps the tags it was listed with.
TEST (LibrarySnapshot, ATrackIsAvailableOnlyWhenItsAbsolutePathNamesARegularFile)
{
    TempFolder folder;
    const auto regular = folder.file ("regular.wav");
    ASSERT_TRUE (regular.create().wasOk());
    ASSERT_TRUE (regular.createSymbolicLink (folder.file ("link.wav"), false));
    // The target gone.wav is never created, so this link exists but leads nowhere.
    ASSERT_TRUE (folder.file ("gone.wav").createSymbolicLink (folder.file ("dangling.wav"), false));
    // The folder and the pipe carry a .wav name too, so the extension cannot decide the answer.
    ASSERT_TRUE (folder.file ("folder.wav").createDirectory().wasOk());
    // A pipe exists without being a regular file. Opening one to read normally blocks until a
    // writer appears, so a check that opened it could hang here.
    ASSERT_EQ (mkfifo (folder.file ("pipe.wav").getFullPathName().toRawUTF8(), 0600), 0);

    // HOME is the test run's own folder; the file there is named with a leading "~".
    const auto inHome = juce::File ("~").getChildFile (juce::Uuid().toString() + ".wav");
    ASSERT_TRUE (inHome.create().wasOk());

    // A relative path names no file of the library, even where the working folder holds one.
    const ScopedWorkingFolder working (folder.path());

    struct Case { const char* name; juce::String path; bool shared; Availability expected; };
    // The relative path names a file that does exist in the working folder and is still
    // unavailable. The shared track and the last row both have an empty path, so only the
    // collection ids set below separate them.
    const Case cases[] = {
        { "regular file", regular.getFullPathName(), false, Availability::available },
        { "link to a regular file", folder.file ("link.wav").getFullPathName(), false, Availability::available },
        { "path under ~", "~/" + inHome.getFileName(), false, Availability::available },
        { "shared-collection track", {}, true, Availability::available },
        { "missing file", folder.file ("missing.wav").getFullPathName(), false, Availability::unavailable },
        { "dangling link", folder.file ("dangling.wav").getFullPathName(), false, Availability::unavailable },
        { "folder", folder.file ("folder.wav").getFullPathName(), false, Availability::unavailable },
        { "pipe", folder.file ("pipe.wav").getFullPathName(), false, Availability::unavailable },
        { "relative path", "regular.wav", false, Availability::unavailable },
        { "no path", {}, false, Availability::unavailable },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        SolvaranLibrary::Track track;
        track.path = c.path;
        // A marker tag: whether it survives the check shows if the listed tags were kept or
        // replaced by the file's own.
        track.finderTags = { { "Listed", 2 } };

        if (c.shared)
        {
            track.collectionId = "c1";
            track.collectionTrackId = "t1";
        }

        EXPECT_EQ (SolvaranLibrary::checkTrackAvailability (track), c.expected);
        // Only an available local track takes the file's tags, which leaves none on Linux. Shared
        // and unavailable tracks keep the one marker tag.
        const auto takesTheFilesTags = c.expected == Availability::available && ! c.shared;
        EXPECT_EQ (track.finderTags.size(), takesTheFilesTags ? 0u : 1u);
    }

    // This file lies outside the temporary folder, so it has to be removed separately.
    inHome.deleteFile();
}

// The file checks of a large library run on several threads; every track still gets the answer
// for its own file, in listing order.
TEST (LibrarySnapshot, ALargeLibrarysChecksKeepEachAnswerWithItsTrack)
{
    TempFolder folder;
    const auto file = folder.file ("library.sqlite");
    std::vector<SolvaranLibrary::Track> tracks;
    std::vector<Availability> expected;

    for (int i = 0; i < 12001; ++i)
    {
        // Padding to five digits makes name order equal number order: 00002 sorts before 00010,
        // whereas a plain 10 would come before 2. The expected answers are built in loop order and
        // rely on this.
        const auto audio = folder.file ("audio/" + juce::String (i).paddedLeft ('0', 5) + ".wav");

        // Files 3, 10, 17 and so on exist, 1714 of the 12001. With one present file in each run of
        // seven, answers shifted by a few places would no longer match.
        if (i % 7 == 3)
        {
            EXPECT_TRUE (audio.create().wasOk());
        }

        tracks.push_back (makeLibraryTrack (audio.getFullPathName()));
        expected.push_back (i % 7 == 3 ? Availability::available : Availability::unavailable);
    }

    ASSERT_TRUE (SolvaranLibrary::upsertTracks (file, tracks).succeeded());
    const auto snapshot = SolvaranLibrary::buildLibrarySnapshot (file, KeyModel::zovModal, KeyProfile {}, {});

    ASSERT_FALSE (snapshot.superseded);
    // Sizes are compared first, so a short listing is reported as such before the whole list of
    // answers is compared position by position.
    ASSERT_EQ (snapshot.tracks.size(), tracks.size());
    EXPECT_EQ (snapshot.availability, expected);
}
