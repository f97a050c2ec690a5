/*
 * Checks the sentences that describeClause and describeRule build from clauses, rules and masks.
 * Expected texts are written with | in place of the arrow, which is substituted just before the
 * comparison. Single clauses are pinned down with hand-built values, then rules are checked for
 * how they join clause texts with OR and for the separate wording used by mask rules and empty
 * rules.
 */
#include <gtest/gtest.h>

#include "model/mix/SolvaranTransitionProfile.h"

namespace
{
    using Profile = SolvaranTransitionProfile;
    // JUCE's plain const char* constructor expects ASCII, so the multi-byte arrow has to go
    // through fromUTF8. The spaces on both sides are part of the expected text.
    const juce::String arrow = juce::String::fromUTF8 (" \xe2\x86\x92 ");
}

TEST (RuleDescription, BuiltInSummariesReadAsShown)
{
    struct Case { SolvaranRelationRuleKind kind; const char* text; };
    // One fifth counter-clockwise is -7 semitones, which is +5 modulo 12. steadyBrightening needs
    // five clauses for six modes because nothing is brighter than Lydian.
    const Case cases[] = {
        { SolvaranRelationRuleKind::parallelIntervals, "Any mode|same mode - 1 fifth counter-clockwise" },
        { SolvaranRelationRuleKind::steadyHarmony, "Any mode|same mode - same tonic" },
        { SolvaranRelationRuleKind::parallelProgression, "Any mode|mode-wheel step +1 (wrap) - 1 fifth counter-clockwise" },
        { SolvaranRelationRuleKind::steadyBrightening, "phrygian|aeolian - same tonic OR aeolian|dorian - same tonic OR dorian|Mixolydian - same tonic "
                                                       "OR Mixolydian|Ionian - same tonic OR Ionian|Lydian - same tonic" },
        { SolvaranRelationRuleKind::tritoneIntervals, "Any mode|same mode - chromatic +6 st" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (Profile::describeRule (Profile::RelationRule::makeBuiltIn (c.kind)), juce::String (c.text).replace ("|", arrow));
}

TEST (RuleDescription, ClauseTexts)
{
    const auto make = [] (Profile::ModeSelector source, Profile::ModeSelector destination, std::uint16_t sourceRoots,
                          std::uint16_t destinationRoots, std::int32_t relation, std::int32_t amount)
    {
        Profile::Clause clause;
        clause.sourceMode = source;
        clause.destinationMode = destination;
        clause.sourceRoots = sourceRoots;
        clause.destinationRoots = destinationRoots;
        clause.tonicRelation = relation;
        clause.tonicAmount = amount;
        return clause;
    };

    const Profile::ModeSelector any;
    // The wording follows the selector's kind, not its coverage: a modeSet with all six bits still
    // lists six names, while the default selector reads "Any mode".
    const Profile::ModeSelector allSix { Profile::modeSet, 63, 0, 0, false };
    // Names come out in wheel order rather than bit order, so dorian (bit 4) is printed before
    // aeolian (bit 1).
    const Profile::ModeSelector minorPair { Profile::modeSet, 0b10010, 0, 0, false };   // aeolian and dorian
    const Profile::ModeSelector backTwo { Profile::relativeToSource, 63, 0, -2, false };
    const Profile::ModeSelector oddKind { 7, 63, 0, 0, false };
    // Root bits count from A, so bit 3 is C and bit 10 is G. In the table below, all - 1 clears
    // bit 0, which drops A from the printed list.
    constexpr std::uint16_t all = 4095, cAndG = (1 << 3) | (1 << 10);

    struct Case { Profile::Clause clause; const char* text; };
    // A zero circleMove reads "same tonic", but a zero chromaticInterval keeps its number as "+0
    // st". Unknown values (selector kind 7, relation 9) give empty text, so just the separators
    // remain.
    const Case cases[] = {
        { make (allSix, any, all, all, Profile::anyTonic, 0), "Ionian/dorian/phrygian/Lydian/Mixolydian/aeolian|Any mode - any tonic move" },
        { make (any, minorPair, cAndG, all, Profile::sameTonic, 0), "C/G Any mode|dorian/aeolian - same tonic" },
        { make (any, backTwo, all, all - 1, Profile::chromaticInterval, 0), "Any mode|Bb/B/C/Db/D/Eb/E/F/Gb/G/Ab mode-wheel step -2 (no wrap) - chromatic +0 st" },
        { make (any, any, all, all, Profile::chromaticInterval, -3), "Any mode|Any mode - chromatic -3 st" },
        { make (any, any, all, all, Profile::circleMove, 0), "Any mode|Any mode - same tonic" },
        { make (any, any, all, all, Profile::circleMove, -1), "Any mode|Any mode - 1 fifth counter-clockwise" },
        { make (any, any, all, all, Profile::circleMove, 2), "Any mode|Any mode - 2 fifths clockwise" },
        { make (any, any, all, all, Profile::circleMove, 11), "Any mode|Any mode - 11 fifths clockwise" },
        { make (any, any, all, all, Profile::parentCircleMove, 1), "Any mode|Any mode - parent key +1 fifths" },
        { make (any, any, all, all, Profile::parentCircleMove, -1), "Any mode|Any mode - parent key -1 fifths" },
        { make (any, oddKind, all, all, 9, 0), "Any mode| - " },
    };

    for (const auto& c : cases)
        EXPECT_EQ (Profile::describeClause (c.clause), juce::String (c.text).replace ("|", arrow));

    Profile::ModeSelector sameOnSource { Profile::sameAsSource, 63, 0, 0, false };
    EXPECT_TRUE (Profile::describeClause (make (sameOnSource, any, all, all, 0, 0)).startsWith ("Source mode"));

    Profile::RelationRule two ("two", "Two", { cases[3].clause, cases[5].clause });
    EXPECT_EQ (Profile::describeRule (two), Profile::describeClause (cases[3].clause) + " OR " + Profile::describeClause (cases[5].clause));
}

TEST (RuleDescription, CustomAndEmptyRules)
{
    Profile::RelationRule custom;
    custom.definition = Profile::maskDefinition;
    EXPECT_EQ (Profile::describeRule (custom), "Custom rule - 0 accepted key transitions");

    // An offset of n fifths moves the root by 7n modulo 12, which differs for all twelve offsets.
    // The diagonals therefore never overlap, and 12 offsets times 12 roots give 144.
    for (int offset = 0; offset < 12; ++offset)
        custom.setCircleDiagonal (0, 1, offset, true);     // every ionian -> aeolian pair
    EXPECT_EQ (Profile::describeRule (custom), "Custom rule - 144 accepted key transitions");

    // A default rule is not a mask rule, so it gets this sentence instead of a count of 0.
    EXPECT_EQ (Profile::describeRule (Profile::RelationRule()), "No directed state pairs");
}
