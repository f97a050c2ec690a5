#include <gtest/gtest.h>

#include "model/mix/SolvaranTransitionPreset.h"
#include "model/mix/SolvaranTransitionProfile.h"

namespace
{
    // Roots counted from A.
    constexpr int A = 0, C = 3, D = 5, E = 7, F = 8, Gb = 9;
    constexpr int ionian = 0, aeolian = 1, lydian = 2, mixolydian = 3, dorian = 4, phrygian = 5, locrian = 6;
}

TEST (TransitionProfile, GeneralPurposeHoldsTheTwelveRulesWithTritonesOff)
{
    const auto profile = SolvaranTransitionProfile::generalPurpose();
    ASSERT_EQ (profile.rules.size(), 12u);

    const char* expected[] = { "parallel-intervals", "steady-harmony", "parallel-progression", "steady-progression",
                               "parallel-brightening", "steady-brightening", "parallel-darkening", "steady-darkening",
                               "tritone-intervals", "tritone-progression", "tritone-brightening", "tritone-darkening" };

    for (size_t i = 0; i < 12; ++i)
    {
        EXPECT_EQ (profile.rules[i].id, expected[i]);
        EXPECT_EQ (profile.rules[i].enabled, i < 8) << i;
    }
}

TEST (TransitionProfile, TableNamesTheFirstEnabledRuleOfAPair)
{
    const auto profile = SolvaranTransitionProfile::generalPurpose();

    struct Case { int sr, sm, dr, dm, rule; };
    const Case cases[] = {
        { A, aeolian, D, aeolian, 0 },          // a fifth down, same mode
        { C, ionian, C, ionian, 1 },            // same key
        { C, ionian, F, dorian, 2 },            // +5 and one wheel step
        { C, aeolian, C, ionian, 3 },           // the wheel wraps from aeolian to ionian
        { C, aeolian, F, dorian, 4 },           // brightening by a fifth down
        { C, mixolydian, C, ionian, 5 },
        { C, lydian, F, ionian, 6 },
        { C, dorian, C, aeolian, 7 },
        { C, ionian, Gb, ionian, -1 },          // tritone rules are switched off
        { C, phrygian, C, lydian, 3 },          // the wheel runs phrygian to lydian
        { C, lydian, C, phrygian, -1 },         // brightness order does not wrap
        { C, locrian, C, locrian, -1 },         // locrian has no key state
        { -1, ionian, C, ionian, -1 },
    };

    for (const auto& c : cases)
        EXPECT_EQ (profile.ruleForPair (c.sr, c.sm, c.dr, c.dm), c.rule) << c.sr << " " << c.sm << " " << c.dr << " " << c.dm;

    auto edited = profile;
    edited.rules[0].enabled = false;
    EXPECT_EQ (edited.ruleForPair (A, aeolian, D, aeolian), -1);  // disabled, table not yet rebuilt
    edited.rules[8].enabled = true;
    edited.rebuildPairTable();
    EXPECT_EQ (edited.ruleForPair (C, ionian, Gb, ionian), 8);
    EXPECT_EQ (edited.ruleForPair (Gb, ionian, C, ionian), 8);
}

TEST (TransitionProfile, TonicRelationsAndWheelStepsMatchAsDescribed)
{
    using P = SolvaranTransitionProfile;
    P::Clause parent;
    parent.tonicRelation = P::parentCircleMove;
    EXPECT_TRUE (parent.matches (C, ionian, A, aeolian));
    EXPECT_TRUE (parent.matches (D, dorian, E, phrygian));
    EXPECT_FALSE (parent.matches (C, ionian, C, aeolian));

    P::ModeSelector step;
    step.kind = P::relativeToSource;
    step.step = 1;
    step.wrap = true;
    EXPECT_TRUE (step.matches (aeolian, ionian, false));
    step.wrap = false;
    EXPECT_FALSE (step.matches (aeolian, ionian, false));
    step.step = -1;
    step.wrap = true;
    EXPECT_TRUE (step.matches (ionian, aeolian, false));

    P::Clause minusOne, eleven;
    minusOne.tonicRelation = eleven.tonicRelation = P::circleMove;
    minusOne.tonicAmount = -1;
    eleven.tonicAmount = 11;
    EXPECT_EQ (P::RelationRule ("a", "a", { minusOne }).mask, P::RelationRule ("b", "b", { eleven }).mask);
    EXPECT_TRUE (P::RelationRule ("c", "c", {}).acceptedPairs.empty());
}

TEST (TransitionProfile, FactoryPresetNamesByValue)
{
    EXPECT_EQ (SolvaranTransitionPreset::factoryId (0), "general-purpose");
    EXPECT_EQ (SolvaranTransitionPreset::factoryName (0), "General Purpose");
    EXPECT_EQ (SolvaranTransitionPreset::factoryId (1), "modal-ratchet");
    EXPECT_EQ (SolvaranTransitionPreset::factoryName (1), "Parallel Progression");
    EXPECT_EQ (SolvaranTransitionPreset::factoryId (12), "tritone-darkening");
    EXPECT_EQ (SolvaranTransitionPreset::factoryId (13), "");
    EXPECT_EQ (SolvaranTransitionPreset::factoryName (-1), "");
}
