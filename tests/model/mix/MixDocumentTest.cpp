/*
 * Pins down the value behaviour of the mix document, working on objects built in memory. The tests
 * cover the state of a default-constructed document, what its equality operators look at, and what
 * is left behind after a copy and after a move. The slot tests go through mixSlotsEqual, which
 * compares two slot lists element by element, including the optional provenance in each slot.
 */
#include <gtest/gtest.h>

#include "model/mix/SolvaranMixDocument.h"

TEST (MixDocument, DefaultDocumentCarriesTheFactorySettings)
{
    const SolvaranMixDocument document;
    EXPECT_EQ (document.name, "Untitled Mix");
    EXPECT_EQ (document.targetTrackCount, 10);
    EXPECT_TRUE (document.slots.empty());
    EXPECT_TRUE (document.excludedPaths.isEmpty());
    EXPECT_TRUE (document.sharing == SolvaranMixDocument::Sharing {});

    const auto& settings = document.settings;
    EXPECT_EQ (settings.keyModel, KeyModel::benchmarkGuidedModal);
    EXPECT_EQ (keyProfileId (settings.keyProfile), "ecma418");
    EXPECT_EQ (settings.transitionPresetId, "factory/general-purpose");
    EXPECT_EQ (settings.transitionPresetName, "General Purpose");
    EXPECT_TRUE (settings.groupIds.isEmpty());
    EXPECT_TRUE (settings.useSourcePlaylist);
    EXPECT_EQ (settings.targetLufs, -14.0);
    // No tempo target is an empty optional, so no BPM number has to double as "unset".
    EXPECT_FALSE (settings.targetBpm.has_value());
    EXPECT_EQ (settings.keyChangePolicy, KeyChangePolicy::preferStable);
    EXPECT_EQ (settings.searchMode, SearchMode::automatic);

    const auto& strategy = settings.strategy;
    // Both filters are bit masks with every bit set: 4095 is bits 0 to 11, one per root, and 63 is
    // bits 0 to 5, one per mode.
    EXPECT_EQ (strategy.allowedRoots, 4095);
    EXPECT_EQ (strategy.allowedModes, 63);
    EXPECT_EQ (strategy.keyMatchingScope, KeyMatchingScope::splitTrack);
    EXPECT_EQ (strategy.bpmStrategy, BpmStrategy::roundedMatch);
    EXPECT_EQ (strategy.pitchShiftMaximumSemitones, 1);
    EXPECT_EQ (strategy.pitchShiftToleranceCents, 5.0);
    EXPECT_EQ (strategy.maximumBpmAdjustment, 0);
    EXPECT_EQ (strategy.maximumBpmDifference, 0);
    EXPECT_FALSE (strategy.includeHalfDoubleTime);
    EXPECT_TRUE (strategy.useChromaDetailRanking);
    // Fatal on a wrong size, because front() on an empty vector is undefined.
    ASSERT_EQ (strategy.transitionProfile.rules.size(), 12u);
    EXPECT_EQ (strategy.transitionProfile.rules.front().id, "parallel-intervals");
}

TEST (MixDocument, SharingEqualityComparesPublicationAndOrderedOverrides)
{
    // The two maps get the same entries in opposite order and must still compare equal, so
    // insertion order carries no meaning.
    SolvaranMixDocument::Sharing a, b;
    a.trackDisplayOverrides["/m/a.wav"] = { "Artist A", "Title A" };
    a.trackDisplayOverrides["/m/b.wav"] = { "Artist B", "Title B" };
    b.trackDisplayOverrides["/m/b.wav"] = { "Artist B", "Title B" };
    b.trackDisplayOverrides["/m/a.wav"] = { "Artist A", "Title A" };
    EXPECT_TRUE (a == b);

    b.publication.pending = true;
    EXPECT_FALSE (a.publication == b.publication);
    EXPECT_FALSE (a == b);

    // Undone first, so that the changed title is the only remaining difference.
    b.publication.pending = false;
    b.trackDisplayOverrides["/m/a.wav"].title = "Other";
    EXPECT_FALSE (a == b);
}

TEST (MixDocument, CopiesAreDeepAndMovesEmptyTheSource)
{
    SolvaranMixDocument original;
    original.name = "Friday";
    SolvaranMixPlanner::Slot slot;
    slot.path = "/m/a.wav";
    slot.excludedPaths.add ("/m/x.wav");
    // The optional has to hold a value before the arrow on the next line may be used.
    slot.transitionProvenance = TransitionProvenance {};
    slot.transitionProvenance->summary = "Steady Harmony";
    original.slots.push_back (slot);
    original.settings.groupIds.add ("g1");

    // Edits go into nested members of the copy; any storage shared with the original would show up
    // there.
    auto copy = original;
    copy.slots[0].transitionProvenance->summary = "changed";
    copy.slots[0].excludedPaths.clear();
    copy.settings.groupIds.set (0, "g2");
    EXPECT_EQ (original.slots[0].transitionProvenance->summary, "Steady Harmony");
    EXPECT_EQ (original.slots[0].excludedPaths.size(), 1);
    EXPECT_EQ (original.settings.groupIds[0], "g1");
    EXPECT_FALSE (mixSlotsEqual (original.slots, copy.slots));

    auto moved = std::move (original);
    EXPECT_EQ (moved.name, "Friday");
    EXPECT_EQ (moved.slots.size(), 1u);
    EXPECT_TRUE (original.name.isEmpty());  // NOLINT: the moved-from state is part of the contract
    EXPECT_TRUE (original.slots.empty());
}

TEST (MixDocument, SlotEqualityLooksInsideProvenance)
{
    std::vector<SolvaranMixPlanner::Slot> a (2), b (2);
    EXPECT_TRUE (mixSlotsEqual (a, b));

    // A slot with an empty provenance record differs from one with no record.
    a[1].transitionProvenance = TransitionProvenance {};
    EXPECT_FALSE (mixSlotsEqual (a, b));

    b[1].transitionProvenance = TransitionProvenance {};
    b[1].transitionProvenance->keyProfile.referenceSpl = 70.0; // ECMA-418 ignores the level
    EXPECT_TRUE (mixSlotsEqual (a, b));

    b[1].transitionProvenance->sourceEffectiveBpm = 128.0;
    EXPECT_FALSE (mixSlotsEqual (a, b));
    // Lists of two and one slots are unequal whatever the slots hold.
    EXPECT_FALSE (mixSlotsEqual (a, std::vector<SolvaranMixPlanner::Slot> (1)));
}
