/*
 * Takes library groups through creation, filtering, assignment, reordering and deletion against a
 * real SQLite file. Tracks are written with a group ID, then listed through one shared query whose
 * group selection is replaced before each listing. Each phase relies on the memberships left by
 * the one before, so the expected counts hold only in this order. The test also separates two
 * kinds of group value on a written track: an empty ID, which keeps the stored membership, and the
 * Ungrouped key, which clears it.
 */
#include "selftest/SolvaranTest.h"

#include "library/database/SolvaranTrackWriter.h"
#include "library/catalog/SolvaranCatalogQuery.h"
#include "library/stores/SolvaranLibraryGroups.h"

namespace
{
    // The ID is what ties a group to its tracks; name and order can change later without losing
    // members.
    SolvaranLibrary::Group makeGroup (const char* id, const char* name, int sortOrder)
    {
        SolvaranLibrary::Group group;
        group.id = id;
        group.name = name;
        group.sortOrder = sortOrder;
        return group;
    }

}

void SolvaranTest::runGroupsTest()
{
    const auto folder = juce::File::getCurrentWorkingDirectory();
    const auto database = folder.getChildFile ("unit-tests-solvaran-library-groups.sqlite");
    // A file left by an interrupted run would bring old groups and tracks into the counts, and the
    // schema check below needs a freshly created database.
    deleteTestDatabase (database);

    auto house = makeGroup ("house-group", "House", 0);
    // Not const, because the group is renamed later while its ID stays the same.
    auto trance = makeGroup ("trance-group", "Trance", 1);
    auto write = SolvaranLibrary::replaceGroups (database, { house, trance });
    PluginTests::expect (write.error.isEmpty(), "library group setup failed: " + write.error);

    {
        juce::String error;
        // The temporary connection closes at the end of this statement; the version is then read
        // separately through the file path.
        PluginTests::expect (PluginSQLiteDatabase().open (database, error), "expected fresh Solvaran DJ database to open: " + error);
        PluginTests::expect (readDatabaseInteger (database, "pragma user_version", error) == 2,
                             "expected fresh Solvaran DJ database schema version 2: " + error);
    }

    // The fields besides the group are the same for each track, so differences between listings
    // come from membership alone.
    auto makeTrack = [&] (const char* fileName, const char* groupId)
    {
        auto track = makeSyntheticTrack (folder.getChildFile (fileName), 128.0);
        track.sampleRate = 44100.0;
        track.durationSeconds = 300.0;
        track.groupId = groupId;
        return track;
    };

    const auto houseTrack = makeTrack ("group-house.wav", "house-group");
    const auto tranceTrack = makeTrack ("group-trance.wav", "trance-group");
    const auto ungroupedTrack = makeTrack ("group-ungrouped.wav", "");

    write = SolvaranLibrary::upsertTracks (database, { houseTrack, tranceTrack, ungroupedTrack });
    PluginTests::expect (write.succeeded(), "library group track setup failed: " + write.error);

    auto query = makeLibraryTestQuery (database);
    // Captures query by reference and overwrites its group selection, so nothing carries over from
    // an earlier call.
    auto listGroupIds = [&] (const juce::StringArray& groupIds)
    {
        query.groupIds = groupIds;
        return SolvaranLibrary::queryTracks (query);
    };

    // An empty selection means no group filter, not a filter that matches nothing, so the
    // ungrouped track is counted too.
    auto listing = listGroupIds ({});
    PluginTests::expect (librarySucceeded (listing) && listing.trackCount == 3, "all-groups query failed: " + listing.error);

    // Selection goes by group ID, while the returned row carries the group's display name.
    listing = listGroupIds ({ "house-group" });
    PluginTests::expect (librarySucceeded (listing) && listing.trackCount == 1 && listing.tracks.size() == 1 && listing.tracks.front().group == "House",
                         "expected a named group query to include only its member");

    // Kept for comparison after the rescan below. The empty check avoids calling front on a
    // listing without rows.
    const auto portableId = listing.tracks.empty() ? juce::String() : listing.tracks.front().portableId;
    PluginTests::expect (portableId.isNotEmpty(), "expected local tracks to receive persistent portable IDs");

    // The Ungrouped key selects tracks that have no membership. It is not a stored group, and
    // listGroups later counts just the two real ones.
    listing = listGroupIds ({ SolvaranLibrary::ungroupedGroupKey });
    PluginTests::expect (librarySucceeded (listing) && listing.trackCount == 1 && listing.tracks.size() == 1 && listing.tracks.front().path == ungroupedTrack.path,
                         "expected the synthetic Ungrouped selection to find tracks without membership");

    listing = listGroupIds ({ "house-group", "trance-group" });
    PluginTests::expect (librarySucceeded (listing) && listing.trackCount == 2,
                         "expected a multi-group query to combine its selected groups");

    // Imitates a rescan that names no destination group: the same path is written again with an
    // empty group ID, which must leave the House membership alone.
    auto rescanned = houseTrack;
    rescanned.groupId.clear();
    write = SolvaranLibrary::upsertTracks (database, { rescanned });
    PluginTests::expect (write.succeeded(), "group-preserving rescan write failed: " + write.error);

    listing = listGroupIds ({ "house-group" });
    PluginTests::expect (librarySucceeded (listing) && listing.trackCount == 1,
                         "expected a rescan without a destination group to preserve existing membership");

    if (! listing.tracks.empty())
        PluginTests::expect (listing.tracks.front().portableId == portableId,
                             "expected rescanning a local path to preserve its portable track ID");

    // House now holds two tracks, houseTrack and ungroupedTrack, and no track is left ungrouped.
    // The later counts depend on this.
    write = SolvaranLibrary::setGroupMembership (database, { ungroupedTrack.path }, "house-group");
    PluginTests::expect (write.succeeded() && write.count == 1, "library group assignment failed: " + write.error);

    // The list's order decides the stored order, whatever sortOrder the records still carry.
    trance.name = "Progressive Trance";
    // The call takes the complete list of groups. Trance keeps its ID, so the new name applies to
    // the existing group and its track stays a member.
    write = SolvaranLibrary::replaceGroups (database, { trance, house });
    PluginTests::expect (write.error.isEmpty(), "library group reorder failed: " + write.error);

    const auto groups = SolvaranLibrary::listGroups (database);
    PluginTests::expect (groups.error.isEmpty() && groups.count == 2, "library group query failed: " + groups.error);

    if (groups.groups.size() == 2)
    {
        PluginTests::expect (groups.groups[0].id == "trance-group" && groups.groups[0].name == "Progressive Trance",
                             "expected renamed groups to retain identity and move order");
        PluginTests::expect (groups.groups[1].id == "house-group" && groups.groups[1].trackCount == 2,
                             "expected group counts to include assigned tracks");
    }

    // Leaving Trance out of the list deletes it. Its track is then the only ungrouped one, since
    // the earlier ungrouped track has moved to House.
    write = SolvaranLibrary::replaceGroups (database, { house });
    PluginTests::expect (write.error.isEmpty(), "library group deletion failed: " + write.error);

    listing = listGroupIds ({ SolvaranLibrary::ungroupedGroupKey });
    PluginTests::expect (librarySucceeded (listing) && listing.trackCount == 1 && listing.tracks.size() == 1 && listing.tracks.front().path == tranceTrack.path,
                         "expected deleting a group to keep its tracks as Ungrouped");

    // Unlike the empty ID in the rescan above, the Ungrouped key is an explicit request to drop
    // the stored membership.
    auto explicitlyUngrouped = houseTrack;
    explicitlyUngrouped.groupId = SolvaranLibrary::ungroupedGroupKey;
    write = SolvaranLibrary::upsertTracks (database, { explicitlyUngrouped });
    PluginTests::expect (write.succeeded(), "explicit ungrouping failed: " + write.error);

    // House still has one track and two are now ungrouped, tranceTrack and houseTrack, so the
    // combined selection gives 1 + 2 = 3.
    listing = listGroupIds ({ "house-group", SolvaranLibrary::ungroupedGroupKey });
    PluginTests::expect (librarySucceeded (listing) && listing.trackCount == 3,
                         "expected named and Ungrouped selections to compose without duplicates");

    deleteTestDatabase (database);
}
