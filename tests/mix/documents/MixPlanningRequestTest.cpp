/*
 * The tests check how makePlannerRequest turns a planning source, made of a document, a library, a
 * tempo, saved gems and a selection, into a request for the planner. Its second argument chooses
 * between planning the whole Mix and planning only the selected positions. For a selection, locks
 * in the request's own slots hold the rest in place.
 */
#include <gtest/gtest.h>

#include "mix/documents/SolvaranMixPlanningRequest.h"

namespace
{
    // Twelve positions with a target of 20, so the two counts can be told apart. Position 0 is
    // locked and position 9 is empty, the two special cases for segment locks.
    SolvaranMixDocument twelvePositions()
    {
        SolvaranMixDocument document;
        document.targetTrackCount = 20;
        document.excludedPaths.add ("/music/excluded.flac");
        document.settings.groupIds.add ("techno");
        document.settings.keyChangePolicy = KeyChangePolicy::preferStable;
        document.settings.strategy.pitchShiftMaximumSemitones = 2;

        for (int i = 0; i < 12; ++i)
        {
            SolvaranMixPlanner::Slot slot;
            slot.path = i == 9 ? juce::String() : "/music/t" + juce::String (i) + ".flac";
            slot.locked = i == 0;
            document.slots.push_back (slot);
        }

        return document;
    }
}

TEST (MixPlanningRequest, FullGenerationAndSegmentRequests)
{
    const auto document = twelvePositions();
    const auto library = std::make_shared<const std::vector<SolvaranLibrary::Track>>();
    SolvaranMixPlanningSource source { document, library };
    source.hasMixBpm = true;
    source.mixBpm = 126.0;
    source.savedGems.resize (2);
    source.selectionFirst = 4;
    // The end is exclusive: positions 4, 5 and 6 are selected.
    source.selectionEnd = 7;

    const auto full = makePlannerRequest (source, false);
    EXPECT_EQ (full.library, library);
    EXPECT_EQ (full.targetTrackCount, 20);
    EXPECT_TRUE (full.lockedSequencesMayMove);
    EXPECT_TRUE (full.keepShorterRoute);
    EXPECT_TRUE (mixSlotsEqual (full.slots, document.slots));
    EXPECT_EQ (full.excludedPaths, document.excludedPaths);
    EXPECT_EQ (full.strategy, document.settings.strategy);
    EXPECT_TRUE (full.hasMixBpm);
    EXPECT_EQ (full.mixBpm, 126.0);
    EXPECT_EQ (full.savedGems.size(), 2u);
    EXPECT_EQ (full.nodeAllowance, 250000u);
    EXPECT_EQ (full.variationSeed, 0u);
    EXPECT_EQ (full.autoBudgetMilliseconds, 3000);

    const auto segment = makePlannerRequest (source, true);
    // A segment request keeps the length of the Mix, 12 positions, and ignores the target of 20.
    EXPECT_EQ (segment.targetTrackCount, 12);
    EXPECT_FALSE (segment.lockedSequencesMayMove);
    EXPECT_FALSE (segment.keepShorterRoute);

    for (size_t i = 0; i < 12; ++i)
    {
        const auto inside = i >= 4 && i < 7;
        const auto filled = i != 9;
        // Position 3 becomes locked because it is filled and outside the selection, 5 stays open
        // inside it, 9 stays open because it is empty, and 0 keeps the lock it had.
        EXPECT_EQ (segment.slots[i].locked, (! inside && filled) || i == 0) << i;
    }

    EXPECT_FALSE (document.slots[3].locked) << "the document keeps its own locks";

    SolvaranMixDocument empty;
    empty.targetTrackCount = 15;
    SolvaranMixPlanningSource emptySource { empty, library };
    const auto emptySegment = makePlannerRequest (emptySource, true);
    // With no positions to count, the document's target is used instead.
    EXPECT_EQ (emptySegment.targetTrackCount, 15);
    EXPECT_TRUE (emptySegment.slots.empty());
}

TEST (MixPlanningRequest, PlaylistPoolReplacesTheGroupFilterOnlyWhenItHasTracks)
{
    struct Case { bool useSourcePlaylist; bool poolFilled; bool carriesPool; };
    // The pool needs both the switch and at least one path. Switched on but empty, it gives way to
    // the group filter, so the request does not end up with neither.
    const Case cases[] = { { true, true, true }, { true, false, false }, { false, true, false }, { false, false, false } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String ((int) c.useSourcePlaylist) + juce::String ((int) c.poolFilled));
        auto document = twelvePositions();
        document.settings.useSourcePlaylist = c.useSourcePlaylist;
        if (c.poolFilled)
            document.sourcePlaylistPaths.add ("/music/pool.flac");

        const auto request = makePlannerRequest ({ document, nullptr }, false);
        EXPECT_EQ (request.sourcePlaylistPaths.size(), c.carriesPool ? 1 : 0);
        EXPECT_EQ (request.groupIds.size(), c.carriesPool ? 0 : 1);
    }
}
