/*
 * Covers the library's groups: listing them, assigning tracks to them, replacing the whole list
 * and adding groups by name. Most tests begin with a library of three tracks in two groups and
 * compare either a compact listing or a full dump taken before and after a call. Group rows and
 * membership rows are checked separately, since membership follows the group's id while names and
 * order may change. Refused and cancelled calls must leave the data as it was.
 */
#include <gtest/gtest.h>

#include "library/database/SolvaranTrackWriter.h"
#include "library/stores/SolvaranLibraryGroups.h"
#include "support/LibraryFixtures.h"

using namespace solvaran::test;
using SolvaranLibrary::Group;

namespace
{
    // Sets no sort order, because replaceGroups takes the order from a group's position in the
    // list.
    Group group (const juce::String& id, const juce::String& name)
    {
        Group g;
        g.id = id;
        g.name = name;
        return g;
    }

    /** A library with tracks a, b, c and the groups g1 "Warm-up" (a, b) and g2 "Peak" (c). */
    struct GroupedLibrary
    {
        TempFolder folder;
        juce::File file = folder.file ("solvaran-dj.sqlite");

        GroupedLibrary()
        {
            // The order matters: an assignment fails unless both the group and the track already
            // exist, so tracks and groups are written before memberships.
            EXPECT_TRUE (SolvaranLibrary::upsertTracks (file, { makeLibraryTrack ("/m/a.wav"), makeLibraryTrack ("/m/b.wav"),
                                                                makeLibraryTrack ("/m/c.wav") }).succeeded());
            EXPECT_TRUE (SolvaranLibrary::replaceGroups (file, { group ("g1", "Warm-up"), group ("g2", "Peak") }).succeeded());
            EXPECT_TRUE (SolvaranLibrary::setGroupMembership (file, { "/m/a.wav", "/m/b.wav" }, "g1").succeeded());
            EXPECT_TRUE (SolvaranLibrary::setGroupMembership (file, { "/m/c.wav" }, "g2").succeeded());
        }

        juce::String listed() const
        {
            const auto listing = SolvaranLibrary::listGroups (file);
            juce::StringArray items;
            for (const auto& g : listing.groups)
                items.add (g.id + ":" + g.name + ":" + juce::String (g.sortOrder) + ":" + juce::String (g.trackCount));
            // Puts the listing's error in front of the items, so a failed read cannot pass for an
            // empty library. An item reads id:name:sortOrder:trackCount, for example
            // g1:Warm-up:0:2.
            return listing.error + items.joinIntoString (" ");
        }

        juce::String members() const
        {
            return queryRows (file, "select path||'>'||group_id from track_group_membership order by path").joinIntoString (" ");
        }
    };
}

TEST (LibraryGroups, ListingAMissingLibraryCreatesNothing)
{
    TempFolder folder;
    // SQLite normally creates a database on opening it, so the read has to treat a missing file as
    // an empty library without leaving one behind.
    const auto listing = SolvaranLibrary::listGroups (folder.file ("none.sqlite"));
    EXPECT_EQ (listing.error, "");
    EXPECT_EQ (listing.count, 0);
    EXPECT_FALSE (folder.file ("none.sqlite").exists());
}

TEST (LibraryGroups, MembershipAssignmentAndRemoval)
{
    GroupedLibrary library;
    EXPECT_EQ (library.listed(), "g1:Warm-up:0:2 g2:Peak:1:1");

    // The reserved id "__ungrouped__" removes the membership instead of storing one. The empty
    // path is ignored and the repeated path counts once, so three inputs give a count of 1.
    const auto moved = SolvaranLibrary::setGroupMembership (library.file, { "/m/a.wav", "", "/m/a.wav" }, "__ungrouped__");
    EXPECT_TRUE (moved.succeeded());
    EXPECT_EQ (moved.count, 1);
    EXPECT_EQ (library.members(), "/m/b.wav>g1 /m/c.wav>g2");

    // Taken after the removal above, and compared only once both failing assignments below have
    // run.
    const auto before = dumpLibrary (library.file);
    const auto missing = SolvaranLibrary::setGroupMembership (library.file, { "/m/a.wav" }, "deleted-meanwhile");
    EXPECT_EQ (missing.error, "The selected library group no longer exists");

    // The first path is valid and would join g2, but the unknown second path breaks the foreign
    // key. The unchanged dump proves that the first write was undone as well.
    const auto notATrack = SolvaranLibrary::setGroupMembership (library.file, { "/m/a.wav", "/m/unknown.wav" }, "g2");
    EXPECT_EQ (notATrack.error, "FOREIGN KEY constraint failed");
    EXPECT_EQ (dumpLibrary (library.file), before);
}

TEST (LibraryGroups, CancelledAssignmentLeavesNoPartOfIt)
{
    GroupedLibrary library;
    const auto before = dumpLibrary (library.file);
    int asked = 0;
    SolvaranLibrary::Operation operation;
    operation.shouldCancel = [&asked] { return ++asked > 2; }; // after the first path was written

    // Tracks a and b start in g1, so a write for either that outlived the cancellation would
    // change the dump. Cancellation is reported by its own flag with an empty error.
    const auto result = SolvaranLibrary::setGroupMembership (library.file, { "/m/a.wav", "/m/b.wav", "/m/c.wav" }, "g2", operation);
    EXPECT_TRUE (result.canceled);
    EXPECT_EQ (result.error, "");
    EXPECT_EQ (dumpLibrary (library.file), before);
}

TEST (LibraryGroups, ReplacementRenamesSwapsReordersAndDeletes)
{
    GroupedLibrary library;

    // A swap of two names passes through temporary names, none of which survives.
    ASSERT_TRUE (SolvaranLibrary::replaceGroups (library.file, { group ("g2", "Warm-up"), group (" g1 ", " Peak ") }).succeeded());
    // Position in the list sets the order, so g2 now has 0, and the padded id and name were
    // trimmed. Members stay with the id: c remains in g2 although that group is now called
    // Warm-up.
    EXPECT_EQ (library.listed(), "g2:Warm-up:0:1 g1:Peak:1:2");
    EXPECT_EQ (library.members(), "/m/a.wav>g1 /m/b.wav>g1 /m/c.wav>g2");

    // The list is the complete wanted state, not a set of edits. Leaving out g2 deletes it along
    // with c's membership, while c itself stays among the three tracks.
    const auto kept = SolvaranLibrary::replaceGroups (library.file, { group ("g1", "Peak") });
    EXPECT_EQ (kept.count, 1);
    EXPECT_EQ (library.listed(), "g1:Peak:0:2");
    EXPECT_EQ (library.members(), "/m/a.wav>g1 /m/b.wav>g1");
    EXPECT_EQ (queryValue (library.file, "select count(*) from tracks"), "3");

    // An empty list is a valid request that deletes every group; it is not treated as nothing to
    // do.
    ASSERT_TRUE (SolvaranLibrary::replaceGroups (library.file, {}).succeeded());
    EXPECT_EQ (library.listed(), "");
    EXPECT_EQ (library.members(), "");
}

TEST (LibraryGroups, InvalidListsAreRefusedBeforeTheDatabase)
{
    struct Case { std::vector<Group> groups; juce::String error; };

    // Names are compared after trimming and without regard to case, which is why " all groups " is
    // reserved and "Peak" clashes with "peak". The id "__ungrouped__" is refused because it stands
    // for having no group.
    const std::vector<Case> cases = {
        { { group ("", "A") }, "Library groups must have a stable identifier" },
        { { group ("__ungrouped__", "A") }, "Library groups must have a stable identifier" },
        { { group ("a", "  ") }, "Library group names cannot be empty, All Groups, or Ungrouped" },
        { { group ("a", " all groups ") }, "Library group names cannot be empty, All Groups, or Ungrouped" },
        { { group ("a", "UNGROUPED") }, "Library group names cannot be empty, All Groups, or Ungrouped" },
        { { group ("a", "A"), group ("a", "B") }, "Library groups contain a duplicate identifier" },
        { { group ("a", "Peak"), group ("b", "peak") }, "Library group names must be unique" },
    };

    TempFolder folder;

    for (const auto& c : cases)
    {
        const auto result = SolvaranLibrary::replaceGroups (folder.file ("g.sqlite"), c.groups);
        EXPECT_EQ (result.error, c.error);
        // Validation comes before the database is opened, so even a refused list leaves no file.
        // The cases share one folder, so a file made by one would fail those after it too.
        EXPECT_FALSE (folder.file ("g.sqlite").exists());
    }
}

TEST (LibraryGroups, EnsureNamedGroupsAddsOnlyUnknownNames)
{
    GroupedLibrary library;
    std::vector<Group> groups;
    juce::String error;

    const auto before = dumpLibrary (library.file);
    // Both names match existing groups apart from case, so the call returns those two groups and
    // writes nothing.
    ASSERT_TRUE (SolvaranLibrary::ensureNamedGroups (library.file, { "PEAK", "warm-up" }, groups, error)) << error;
    EXPECT_EQ (groups.size(), 2u);
    EXPECT_EQ (dumpLibrary (library.file), before);

    // "Closing" and "closing" count as one new name and the first spelling is kept; "Peak" already
    // exists. That gives 2 + 1 = 3 groups, with the new one at sort order 2, after 0 and 1.
    ASSERT_TRUE (SolvaranLibrary::ensureNamedGroups (library.file, { "Closing", "closing", "Peak" }, groups, error)) << error;
    ASSERT_EQ (groups.size(), 3u);
    EXPECT_EQ (groups[2].name, "Closing");
    EXPECT_EQ (groups[2].sortOrder, 2);
    // The id of an added group is generated by the store, so only its form can be checked: 32
    // lower-case hexadecimal digits.
    EXPECT_EQ (groups[2].id.length(), 32);
    EXPECT_TRUE (groups[2].id.containsOnly ("0123456789abcdef"));
    EXPECT_TRUE (library.listed().endsWith (groups[2].id + ":Closing:2:0"));

    EXPECT_FALSE (SolvaranLibrary::ensureNamedGroups (library.file, { "" }, groups, error));
    EXPECT_EQ (error, "Library group names cannot be empty, All Groups, or Ungrouped");
}
