/*
 * Exercises the static functions that edit a mix document's track list in place: placing pairs,
 * inserting, removing, excluding, assigning the intro and closer roles, clearing, and following
 * moved files. They report an index or a count, with -1 for a refused index, and a refused edit
 * must leave the document equal to its earlier copy. One rule runs through most tests: an approval
 * on a slot names the path of the slot before it, so an edit that changes the predecessor has to
 * drop it. The helpers build lists from small numbers and print them as short strings such as "T0
 * T2 T1".
 */
#include <gtest/gtest.h>

#include "model/mix/SolvaranMixDocument.h"
#include "model/records/SolvaranLibraryTrack.h"
#include "model/text/SolvaranLibraryPaths.h"
#include "support/TestSupport.h"

using Document = SolvaranMixDocument;

namespace
{
    juce::String track (int n) { return "/music/T" + juce::String (n) + ".flac"; }

    Document mixOf (std::initializer_list<int> tracks)
    {
        Document document;
        for (const auto n : tracks)
        {
            SolvaranMixPlanner::Slot slot;
            slot.path = track (n);
            document.slots.push_back (slot);
        }
        return document;
    }

    // Reduces each path to its bare file name, so /music/T3.flac reads as T3 and a whole list can
    // be compared as one string.
    juce::String order (const Document& document)
    {
        juce::StringArray names;
        for (const auto& slot : document.slots)
            names.add (juce::File (slot.path).getFileNameWithoutExtension());
        return names.joinIntoString (" ");
    }

    // Records an approval the way the edits expect it, on the later slot and naming the path of
    // the earlier one. The position must be at least 1, as there is no slot before the first.
    void approve (Document& document, int position, SlotApproval approval = SlotApproval::guidedHarmony)
    {
        auto& slot = document.slots[(size_t) position];
        slot.approvedIncomingPath = document.slots[(size_t) position - 1].path;
        slot.approval = approval;
    }
}

TEST (MixTracklistEdits, SavedGemLandsAsALockedPairInItsGap)
{
    // The gap counts positions in the list before the pair is taken out; "at" is where the first
    // track of the pair ends up.
    struct Case { const char* name; int gap; bool replace; const char* expected; int at; int removed; };
    // The start is T0 T2 T1 T3 T4. Gap 3 lies behind both of the pair's tracks, so taking them out
    // lowers it by two and the pair lands at 1. Gap 99 is limited to the length 5 and becomes 3 in
    // the same way. With replace the whole list goes, yet the removed count is 0.
    const Case cases[] = {
        { "append moves both to the end",        99, false, "T0 T3 T4 T1 T2", 3, 2 },
        { "gap after both keeps its place",       3, false, "T0 T1 T2 T3 T4", 1, 2 },
        { "gap at the front",                     0, false, "T1 T2 T0 T3 T4", 0, 2 },
        { "negative gap clamps to the front",    -5, false, "T1 T2 T0 T3 T4", 0, 2 },
        { "replace leaves only the pair",         3, true,  "T1 T2",          0, 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto document = mixOf ({ 0, 2, 1, 3, 4 });   // the Gem's tracks in the other direction
        // T2 is about to be placed, so its exclusion must go, while the unrelated T9 stays unless
        // the list is replaced.
        document.excludedPaths.add (track (2));
        document.excludedPaths.add (track (9));
        document.sharing.title = "Public";

        const auto placed = Document::placeGemPair (document, track (1), track (2), c.gap, c.replace);
        EXPECT_EQ (order (document), c.expected);
        EXPECT_EQ (placed.sourceIndex, c.at);
        EXPECT_EQ (placed.destinationIndex, c.at + 1);
        EXPECT_EQ (placed.removedCount, c.removed);

        const auto& source = document.slots[(size_t) c.at];
        const auto& destination = document.slots[(size_t) c.at + 1];
        EXPECT_TRUE (source.locked && destination.locked);
        // The approval sits on the second track and names the first, matching the direction in
        // which the pair is played.
        EXPECT_EQ (destination.approval, SlotApproval::savedGem);
        EXPECT_EQ (destination.approvedIncomingPath, track (1));
        EXPECT_EQ (document.excludedPaths, c.replace ? juce::StringArray() : juce::StringArray (track (9)));
        EXPECT_EQ (document.sharing.title, "Public");
    }
}

TEST (MixTracklistEdits, GemOfOneFileInTwoSpellingsChangesNothing)
{
    const juce::File folder = solvaran::test::testRoot();
    // With this as the working folder, the relative name and the full path point to one file. A
    // pair needs two different files, so paths have to be compared after resolving them, not as
    // plain text.
    const solvaran::test::ScopedWorkingFolder working (folder);
    auto document = mixOf ({ 0, 1 });
    const auto before = document;

    const auto placed = Document::placeGemPair (document, "same.flac", folder.getChildFile ("same.flac").getFullPathName(), 1, false);
    EXPECT_EQ (placed.sourceIndex, -1);
    EXPECT_EQ (placed.destinationIndex, -1);
    EXPECT_EQ (placed.removedCount, 0);
    EXPECT_EQ (document, before);
    // An empty source path is refused even with replace set, so the check has to come before the
    // list is emptied.
    EXPECT_EQ (Document::placeGemPair (document, {}, track (1), 0, true).sourceIndex, -1);
    EXPECT_EQ (document, before);
}

TEST (MixTracklistEdits, GuidedTrackIsInsertedOrReplacesTheNext)
{
    for (const auto replaceNext : { false, true })
    {
        SCOPED_TRACE (replaceNext);
        auto document = mixOf ({ 0, 1, 2, 3 });
        document.excludedPaths.add (track (9));
        // T9 is excluded for the whole mix and at position 3, so both levels have to be lifted
        // when it is placed there.
        document.slots[3].excludedPaths.add (track (9));
        approve (document, 3);

        // The anchor is index 2, so the new track goes to index 3. Anchor and new track both end
        // up locked, which keeps the approved pair together.
        EXPECT_EQ (Document::insertGuidedTrack (document, 2, track (9), replaceNext), 3);
        EXPECT_EQ (order (document), replaceNext ? "T0 T1 T2 T9" : "T0 T1 T2 T9 T3");
        const auto& inserted = document.slots[3];
        EXPECT_TRUE (inserted.locked);
        EXPECT_TRUE (document.slots[2].locked);
        EXPECT_EQ (inserted.approval, SlotApproval::guidedHarmony);
        EXPECT_EQ (inserted.approvedIncomingPath, track (2));
        EXPECT_TRUE (document.excludedPaths.isEmpty());
        EXPECT_TRUE (inserted.excludedPaths.isEmpty()) << "no longer excluded at its position";

        // T3 now follows T9 while its approval still named T2, so it has to be reset. In the
        // replace case T3 is gone and there is no slot 4 to look at.
        if (! replaceNext)
            EXPECT_EQ (document.slots[4].approval, SlotApproval::none) << "T3's approval named T2";
    }

    auto document = mixOf ({ 0, 1, 2, 3 });
    const auto before = document;
    // T3 already sits at index 3, so adding it after 0 would duplicate it. In the next call the
    // replaced slot is T2 at index 2, which leaves the other T3 in place. Anchor 4 is one past the
    // last slot.
    EXPECT_EQ (Document::insertGuidedTrack (document, 0, track (3), false), -1) << "already used";
    EXPECT_EQ (Document::insertGuidedTrack (document, 1, track (3), true), -1) << "used elsewhere";
    EXPECT_EQ (Document::insertGuidedTrack (document, 4, track (9), false), -1);
    EXPECT_EQ (Document::insertGuidedTrack (document, 1, track (1), false), -1) << "the anchor itself";
    EXPECT_EQ (document, before);

    // Here the slot being replaced is T3 itself, so the duplicate check has to leave that slot
    // out.
    EXPECT_EQ (Document::insertGuidedTrack (document, 2, track (3), true), 3) << "the replaced track is no duplicate";
    EXPECT_EQ (order (document), "T0 T1 T2 T3");
}

TEST (MixTracklistEdits, IntroAndCloserRoles)
{
    auto document = mixOf ({ 0, 1, 2, 3, 4 });
    document.slots[0].intro = true;
    document.slots[0].locked = true;
    approve (document, 3);

    // The new intro moves from 3 to the front and the others shift back. It loses its approval
    // because nothing precedes it any more, and the intro flag is taken from T0, so just one slot
    // holds it.
    EXPECT_EQ (Document::setIntro (document, 3, true), 0);
    EXPECT_EQ (order (document), "T3 T0 T1 T2 T4");
    EXPECT_TRUE (document.slots[0].intro && document.slots[0].locked);
    EXPECT_EQ (document.slots[0].approval, SlotApproval::none);
    EXPECT_FALSE (document.slots[1].intro);
    EXPECT_TRUE (document.slots[1].locked) << "the former Intro keeps its lock";
    // Taking the role away clears only the flag; position and lock stay as they were.
    EXPECT_EQ (Document::setIntro (document, 0, false), 0);
    EXPECT_FALSE (document.slots[0].intro);
    EXPECT_TRUE (document.slots[0].locked);

    auto six = mixOf ({ 0, 1, 2, 3, 4, 5 });
    // Making slot 2 the closer cuts off everything behind it, so six tracks become three. Clearing
    // the role later does not bring them back.
    EXPECT_EQ (Document::setCloser (six, 2, true), 2);
    EXPECT_EQ (order (six), "T0 T1 T2");
    EXPECT_TRUE (six.slots[2].closer && six.slots[2].locked);
    EXPECT_EQ (Document::setCloser (six, 2, false), 2);
    EXPECT_FALSE (six.slots[2].closer);
    EXPECT_TRUE (six.slots[2].locked);
    EXPECT_EQ (order (six), "T0 T1 T2");

    // Only three slots are left after the cut, so index 3 is one past the end.
    EXPECT_EQ (Document::setIntro (six, 3, true), -1);
    EXPECT_EQ (Document::setCloser (six, -1, true), -1);
}

TEST (MixTracklistEdits, RemovingAndExcludingPositions)
{
    auto document = mixOf ({ 0, 1, 2, 3, 4 });
    approve (document, 2);
    approve (document, 4);
    // Positions refer to the list before the removal. The repeated 1 counts once and -3 and 99 are
    // ignored, so T4 and T1 go and the result is 2.
    EXPECT_EQ (Document::removePositions (document, { 4, 1, 1, -3, 99 }), 2);
    EXPECT_EQ (order (document), "T0 T2 T3");
    EXPECT_EQ (document.slots[1].approval, SlotApproval::none) << "its predecessor changed";
    // Removing a position does not exclude its track; that is left to excludeTrack.
    EXPECT_TRUE (document.excludedPaths.isEmpty());

    auto twice = mixOf ({ 0, 5, 1, 5 });
    // Returns the number of slots removed, not whether an exclusion was added: T5 fills two slots
    // and gives 2, while T8 is in none and gives 0 but still joins the list.
    EXPECT_EQ (Document::excludeTrack (twice, track (5)), 2);
    EXPECT_EQ (order (twice), "T0 T1");
    EXPECT_EQ (Document::excludeTrack (twice, track (8)), 0);
    EXPECT_EQ (twice.excludedPaths, (juce::StringArray { track (5), track (8) }));
    EXPECT_EQ (Document::excludeTrack (twice, track (5)), 0);
    EXPECT_EQ (twice.excludedPaths.size(), 2) << "added once";
    EXPECT_EQ (Document::excludeTrack (twice, {}), 0);

    twice.slots[1].excludedPaths.add (track (8));
    twice.slots[1].excludedPaths.add (track (7));
    EXPECT_TRUE (Document::hasPositionExclusions (twice));
    // Yields path keys instead of the stored paths, first those of the document and then those of
    // the positions. T8 is excluded at both levels and appears once.
    const auto keys = Document::collectExcludedPaths (twice);
    EXPECT_EQ (keys, (juce::StringArray { SolvaranLibrary::pathKey (track (5)), SolvaranLibrary::pathKey (track (8)),
                                          SolvaranLibrary::pathKey (track (7)) }));
}

TEST (MixTracklistEdits, ClearAndResetKeepWhatTheyDoNotOwn)
{
    auto document = mixOf ({ 0, 1 });
    document.name = "Kept";
    document.targetTrackCount = 30;
    document.excludedPaths.add (track (4));
    document.sourcePlaylistPaths.add (track (0));
    document.sharing.title = "Title";
    document.settings.targetLufs = -9.0;
    Document::setTrackDisplayOverride (document.sharing, track (0), { "Artist", "Title" });

    // Works on a copy, so the original still has tracks and changed settings for the reset below.
    auto cleared = document;
    Document::clearTracklist (cleared);
    EXPECT_TRUE (cleared.slots.empty() && cleared.excludedPaths.isEmpty());
    // Display overrides belong to individual tracks and go with them, while the sharing title
    // describes the mix and stays.
    EXPECT_TRUE (cleared.sharing.trackDisplayOverrides.empty());
    EXPECT_EQ (cleared.name, "Kept");
    EXPECT_EQ (cleared.targetTrackCount, 30);
    EXPECT_EQ (cleared.sourcePlaylistPaths, document.sourcePlaylistPaths);
    EXPECT_EQ (cleared.settings, document.settings);
    EXPECT_EQ (cleared.sharing.title, "Title");

    // The result tells whether anything changed: true while the loudness is still -9.0, false once
    // the settings equal the defaults.
    EXPECT_TRUE (Document::resetSettings (document));
    EXPECT_EQ (document.settings, Document::Settings());
    EXPECT_EQ (order (document), "T0 T1");
    EXPECT_EQ (document.excludedPaths.size(), 1);
    EXPECT_FALSE (Document::resetSettings (document));
}

//==============================================================================
namespace
{
    SolvaranLibrary::Track libraryTrack (const juce::String& path)
    {
        SolvaranLibrary::Track t;
        t.path = path;
        return t;
    }
}

TEST (MixMovedTrackRelink, EveryReferenceFollowsTheMovedFile)
{
    const juce::String oldPath ("/old/T1.flac"), newPath ("/new/T1.flac");
    auto document = mixOf ({ 0 });
    // Makes the list T0, old, old, T2. The moved file fills two slots, and the approval on the
    // last one names the second of them.
    for (int i = 0; i < 3; ++i)
    {
        SolvaranMixPlanner::Slot slot;
        slot.path = oldPath;
        document.slots.push_back (slot);
    }
    document.slots.back().path = track (2);
    approve (document, 3);
    TransitionProvenance provenance;
    provenance.destinationPath = track (2);
    document.slots[3].transitionProvenance = provenance;
    document.slots[3].approval = SlotApproval::guidedHarmony;
    // Rewriting the old path makes it equal to the third entry, so the later duplicate has to be
    // dropped.
    document.excludedPaths = juce::StringArray { oldPath, track (7), newPath };
    document.slots[0].excludedPaths.add (oldPath);
    Document::setTrackDisplayOverride (document.sharing, oldPath, { "Old", "Name" });

    const std::vector<SolvaranLibrary::Track> tracks { libraryTrack (track (9)), libraryTrack (newPath) };
    // Maps the key of the old path to an index into the tracks vector. Index 1 is the new file;
    // the unrelated T9 at index 0 would expose a lookup that ignores the index.
    const std::map<juce::String, int> moved { { SolvaranLibrary::pathKey (oldPath), 1 } };

    // 2 positions + 1 approval + 2 exclusions rewritten, 1 duplicate exclusion dropped, 1 override moved.
    EXPECT_EQ (Document::relinkMovedTracks (document, tracks, moved), 7);
    EXPECT_EQ (document.slots[1].path, newPath);
    EXPECT_EQ (document.slots[2].path, newPath);
    // The approval path has to be rewritten along with the slot before it. If only the slot
    // changed, the two would no longer match and the approval would be dropped as stale.
    EXPECT_EQ (document.slots[3].approvedIncomingPath, newPath);
    EXPECT_EQ (document.slots[3].approval, SlotApproval::guidedHarmony) << "the approval survives the move";
    EXPECT_TRUE (document.slots[3].transitionProvenance.has_value());
    EXPECT_EQ (document.excludedPaths, (juce::StringArray { newPath, track (7) }));
    EXPECT_EQ (document.slots[0].excludedPaths, juce::StringArray (newPath));
    ASSERT_EQ (document.sharing.trackDisplayOverrides.size(), 1u);
    EXPECT_EQ (document.sharing.trackDisplayOverrides.begin()->first, SolvaranLibrary::pathKey (newPath));

    // No reference uses the old path any more, so running the same relink again is harmless.
    EXPECT_EQ (Document::relinkMovedTracks (document, tracks, moved), 0) << "already current: nothing counted";
}

TEST (MixMovedTrackRelink, TheTracksOwnDisplayCorrectionWinsInEitherKeyOrder)
{
    // Carried first: inserted (counted) then overwritten (counted); own first: the carried one is dropped.
    struct Case { const char* oldPath; const char* newPath; int changes; };
    // Overrides are handled in key order, so the folder names decide whether the old or the new
    // key comes first. The slot already uses the new path and adds nothing to the count.
    for (const auto& [oldPath, newPath, changes] : { Case { "/a/old.flac", "/z/new.flac", 2 }, Case { "/z/old.flac", "/a/new.flac", 1 } })
    {
        SCOPED_TRACE (oldPath);
        Document document;
        SolvaranMixPlanner::Slot slot;
        slot.path = newPath;
        document.slots.push_back (slot);
        document.sharing.trackDisplayOverrides[SolvaranLibrary::pathKey (oldPath)] = { "Carried", "" };
        document.sharing.trackDisplayOverrides[SolvaranLibrary::pathKey (newPath)] = { "Own", "" };

        const std::vector<SolvaranLibrary::Track> tracks { libraryTrack (newPath) };
        EXPECT_EQ (Document::relinkMovedTracks (document, tracks, { { SolvaranLibrary::pathKey (oldPath), 0 } }), changes);
        ASSERT_EQ (document.sharing.trackDisplayOverrides.size(), 1u);
        EXPECT_EQ (document.sharing.trackDisplayOverrides.begin()->second.artist, "Own");
    }
}

TEST (MixMovedTrackRelink, UnknownOrOutOfRangeLookupsChangeNothing)
{
    auto document = mixOf ({ 0, 1 });
    approve (document, 1);
    // The path recorded by approve() stays behind without an approval, which makes any clean-up
    // visible in the final comparison.
    document.slots[1].approval = SlotApproval::none;   // a stale record normalising would drop
    const auto before = document;
    const std::vector<SolvaranLibrary::Track> tracks { libraryTrack ("/new/x.flac") };

    EXPECT_EQ (Document::relinkMovedTracks (document, tracks, {}), 0);
    // There is one track, so index 1 is out of range and the entry has to be skipped, not used to
    // read past the vector.
    EXPECT_EQ (Document::relinkMovedTracks (document, tracks, { { SolvaranLibrary::pathKey (track (0)), 1 } }), 0);
    EXPECT_EQ (document, before) << "no change, no normalisation";
}
