/*
 * Tests transition profiles, which are ordered lists of rules deciding whether a move from one key
 * to another is accepted and which rule owns it. The first enabled rule that accepts a directed
 * pair wins, and ruleForPair answers from a precomputed table. The central test compares that
 * table with a direct evaluation of the rules, for shipped and for random profiles. Code that
 * edits the rules vector by hand must call rebuildPairTable before relying on lookups, whereas
 * moveRules refreshes the table itself. Other tests pin the shipped ids, names and order, preset
 * recognition, mask editing and index arithmetic.
 */
#include <gtest/gtest.h>

#include "model/mix/SolvaranTransitionPreset.h"
#include "model/mix/SolvaranTransitionProfile.h"

namespace
{
    // Roots counted from A.
    constexpr int A = 0, C = 3, D = 5, E = 7, F = 8, Gb = 9;
    // These are key-state indices, not positions on the mode wheel (ionian, dorian, phrygian,
    // lydian, mixolydian, aeolian) or in the brightness order. Valid states are 0 to 5; locrian's
    // 6 serves as an out-of-range mode.
    constexpr int ionian = 0, aeolian = 1, lydian = 2, mixolydian = 3, dorian = 4, phrygian = 5, locrian = 6;
}

TEST (TransitionProfile, GeneralPurposeHoldsTheTwelveRulesWithTritonesOff)
{
    const auto profile = SolvaranTransitionProfile::generalPurpose();
    ASSERT_EQ (profile.rules.size(), 12u);

    // The position in this list is the rule's priority and also the number ruleForPair returns, so
    // reordering it changes the expected results throughout these tests.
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
    // The root distance picks the family: +5 semitones leads to the even rules 0, 2, 4 and 6, an
    // unchanged root to the odd rules 1, 3, 5 and 7. The mode change then decides within the
    // family. From C (3) to F (8) is +5, and ionian to dorian is one wheel step, which gives rule
    // 2.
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
    // Disabling takes effect at once, since a lookup does not return a disabled owner. It cannot
    // find a replacement owner, though, until the table is rebuilt.
    edited.rules[0].enabled = false;
    EXPECT_EQ (edited.ruleForPair (A, aeolian, D, aeolian), -1);  // disabled, table not yet rebuilt
    // The table was built while rule 8 was off, so enabling it needs the rebuild to show up. Both
    // directions then match, because +6 and -6 semitones are the same root move modulo 12.
    edited.rules[8].enabled = true;
    edited.rebuildPairTable();
    EXPECT_EQ (edited.ruleForPair (C, ionian, Gb, ionian), 8);
    EXPECT_EQ (edited.ruleForPair (Gb, ionian, C, ionian), 8);
}

TEST (TransitionProfile, TonicRelationsAndWheelStepsMatchAsDescribed)
{
    using P = SolvaranTransitionProfile;
    // parentCircleMove compares parent major keys instead of tonics. With the default amount of 0
    // the parents must be equal: C ionian and A aeolian share C, as do D dorian and E phrygian,
    // but C aeolian belongs to Eb.
    P::Clause parent;
    parent.tonicRelation = P::parentCircleMove;
    EXPECT_TRUE (parent.matches (C, ionian, A, aeolian));
    EXPECT_TRUE (parent.matches (D, dorian, E, phrygian));
    EXPECT_FALSE (parent.matches (C, ionian, C, aeolian));

    // Steps are counted on the wheel, where ionian is 0 and aeolian is 5. Aeolian plus 1 gives 6,
    // which becomes ionian only with wrap set; ionian minus 1 wraps the other way to aeolian.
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

    // Fifths are reduced modulo 12: -1 is -7 semitones and 11 is 77, and both come to +5. The
    // masks are therefore equal even though the two clauses are described differently.
    P::Clause minusOne, eleven;
    minusOne.tonicRelation = eleven.tonicRelation = P::circleMove;
    minusOne.tonicAmount = -1;
    eleven.tonicAmount = 11;
    EXPECT_EQ (P::RelationRule ("a", "a", { minusOne }).mask, P::RelationRule ("b", "b", { eleven }).mask);
    // No clauses means no accepted pairs, not a match for everything.
    EXPECT_TRUE (P::RelationRule ("c", "c", {}).acceptedPairs.empty());
}

TEST (TransitionProfile, FactoryPresetNamesByValue)
{
    EXPECT_EQ (SolvaranTransitionPreset::factoryId (0), "general-purpose");
    EXPECT_EQ (SolvaranTransitionPreset::factoryName (0), "General Purpose");
    // An id cannot be derived from its display name: this preset is called Parallel Progression,
    // but its id is modal-ratchet. Values outside 0 to 12 give empty strings.
    EXPECT_EQ (SolvaranTransitionPreset::factoryId (1), "modal-ratchet");
    EXPECT_EQ (SolvaranTransitionPreset::factoryName (1), "Parallel Progression");
    EXPECT_EQ (SolvaranTransitionPreset::factoryId (12), "tritone-darkening");
    EXPECT_EQ (SolvaranTransitionPreset::factoryId (13), "");
    EXPECT_EQ (SolvaranTransitionPreset::factoryName (-1), "");
}

namespace
{
    using Profile = SolvaranTransitionProfile;

    // The owner of every pair by evaluating the clauses directly: no mask, no table.
    int ownerByClauses (const Profile& profile, int sr, int sm, int dr, int dm)
    {
        // Vector order is priority, so returning at the first hit reproduces the ownership rule.
        for (size_t index = 0; index < profile.rules.size(); ++index)
        {
            const auto& rule = profile.rules[index];

            if (! rule.enabled)
                continue;

            // Mask rules have no clauses to evaluate, so their stored bit is the definition
            // itself.
            if (rule.definition == Profile::maskDefinition)
            {
                // The bit index is source state * 72 + destination state, where a state is mode *
                // 12 + root. C ionian to F ionian is 3 * 72 + 8 = 224.
                if (rule.mask.test ((size_t) ((sm * 12 + sr) * 72 + dm * 12 + dr)))
                    return (int) index;

                continue;
            }

            // Clauses are alternatives, so one that accepts the pair is enough.
            for (const auto& clause : rule.clauses)
                if (clause.accepts (sr, sm, dr, dm))
                    return (int) index;
        }

        return -1;
    }

    // Walks all 72 * 72 = 5184 directed pairs. Mismatches are all counted, but only the first five
    // are printed, so that a broken table does not flood the log.
    void expectTableFollowsClauses (const Profile& profile, const std::string& label)
    {
        int mismatches = 0;

        for (int sm = 0; sm < 6; ++sm)
            for (int sr = 0; sr < 12; ++sr)
                for (int dm = 0; dm < 6; ++dm)
                    for (int dr = 0; dr < 12; ++dr)
                        if (profile.ruleForPair (sr, sm, dr, dm) != ownerByClauses (profile, sr, sm, dr, dm) && ++mismatches <= 5)
                            ADD_FAILURE() << label << ": pair " << sr << "/" << sm << " -> " << dr << "/" << dm;

        EXPECT_EQ (mismatches, 0) << label;
    }

    Profile::ModeSelector randomSelector (juce::Random& random, bool onSourceSide)
    {
        Profile::ModeSelector selector;
        // Source selectors draw kind 0 or 1, so relativeToSource, which is 3 and needs a source to
        // refer to, can only turn up on the destination side.
        selector.kind = random.nextInt (onSourceSide ? 2 : 4);
        // Adding 1 keeps the set from being empty: the mask lies between 1 and 63.
        selector.modes = selector.kind == Profile::modeSet ? (std::uint8_t) (1 + random.nextInt (63)) : 63;
        // Steps run from -5 to 5, the largest distance between two positions on a six-mode wheel.
        selector.step = selector.kind == Profile::relativeToSource ? random.nextInt (11) - 5 : 0;
        selector.wrap = selector.kind == Profile::relativeToSource && random.nextBool();
        return selector;
    }

    Profile randomProfile (juce::Random& random)
    {
        Profile profile;
        const auto ruleCount = 1 + random.nextInt (6);

        for (int r = 0; r < ruleCount; ++r)
        {
            Profile::RelationRule rule;
            rule.id = "rule-" + juce::String (r);
            rule.name = rule.id;
            // About a quarter of the rules are disabled, so the table is also tested for skipping
            // them.
            rule.enabled = random.nextInt (4) != 0;

            if (random.nextInt (5) == 0)
            {
                rule.definition = Profile::maskDefinition;
                // Roughly one pair in seven is set, which leaves gaps for lower-priority rules to
                // own.
                for (int bit = 0; bit < Profile::pairCount; ++bit)
                    rule.mask.set ((size_t) bit, random.nextInt (7) == 0);
            }
            else
            {
                for (int c = 1 + random.nextInt (3); c > 0; --c)
                {
                    Profile::Clause clause;
                    clause.sourceMode = randomSelector (random, true);
                    clause.destinationMode = randomSelector (random, false);
                    // Half the clauses allow any root; the others get a non-empty random set of 1
                    // to 4095.
                    clause.sourceRoots = random.nextBool() ? 4095 : (std::uint16_t) (1 + random.nextInt (4095));
                    clause.destinationRoots = random.nextBool() ? 4095 : (std::uint16_t) (1 + random.nextInt (4095));
                    clause.tonicRelation = random.nextInt (5);
                    // Amounts cover -11 to 11, so negative values and their modulo 12 equivalents
                    // are both exercised.
                    clause.tonicAmount = random.nextInt (23) - 11;
                    rule.clauses.push_back (clause);
                }
            }

            profile.rules.push_back (rule);
        }

        // The rules were pushed straight into the vector, so the table must be built here, after
        // the last one.
        profile.rebuildPairTable();
        return profile;
    }
}

TEST (TransitionProfile, PairTableAnswersEveryPairAsTheClausesDo)
{
    // The shipped profiles are checked first: the full list, one profile per rule kind and one per
    // preset.
    expectTableFollowsClauses (Profile::makeGeneralPurpose(), "general purpose");

    for (auto kind : builtInRuleOrder())
        expectTableFollowsClauses (Profile::fromRuleKind (kind), relationRuleId (kind).toStdString());

    for (auto preset : factoryPresetOrder())
        expectTableFollowsClauses (Profile::forFactoryPreset (preset), "preset " + std::to_string ((int) preset));

    // The fixed seed makes a failure repeatable, and the label gives the index of the failing
    // profile. Adding, removing or reordering a random call in the generators changes all the
    // profiles that follow it.
    juce::Random random (20261214);
    for (int i = 0; i < 60; ++i)
        expectTableFollowsClauses (randomProfile (random), "random profile " + std::to_string (i));
}

TEST (TransitionProfile, BuiltInRulesAndFactoryPresetsAreTheShippedTables)
{
    struct Row { int kind; const char* id; const char* name; bool on; };
    // The kind numbers do not follow list order: parallel-progression is kind 0 but sits at index
    // 2. A rule index must therefore not be cast to a kind.
    const Row rules[] = {
        { 1, "parallel-intervals", "Parallel Intervals", true },   { 3, "steady-harmony", "Steady Harmony", true },
        { 0, "parallel-progression", "Parallel Progression", true }, { 2, "steady-progression", "Steady Progression", true },
        { 5, "parallel-brightening", "Parallel Brightening", true }, { 4, "steady-brightening", "Steady Brightening", true },
        { 6, "parallel-darkening", "Parallel Darkening", true },   { 7, "steady-darkening", "Steady Darkening", true },
        { 8, "tritone-intervals", "Tritone Intervals", false },    { 9, "tritone-progression", "Tritone Progression", false },
        { 10, "tritone-brightening", "Tritone Brightening", false }, { 11, "tritone-darkening", "Tritone Darkening", false },
    };

    const auto order = builtInRuleOrder();
    const auto general = Profile::makeGeneralPurpose();
    ASSERT_EQ (order.size(), 12u);

    for (size_t i = 0; i < 12; ++i)
    {
        EXPECT_EQ ((int) order[i], rules[i].kind);
        EXPECT_EQ (general.rules[i].id, rules[i].id);
        EXPECT_EQ (general.rules[i].name, rules[i].name);
        EXPECT_EQ (general.rules[i].enabled, rules[i].on);
        EXPECT_EQ (relationRuleName ((SolvaranRelationRuleKind) rules[i].kind), rules[i].name);
    }

    // Descriptions are compared in full because they carry behaviour: matchingFactoryPreset
    // rejects a profile in which one has been edited.
    EXPECT_EQ (general.rules[0].description, "Moves the root +5 semitones while keeping the detected mode fixed.");
    EXPECT_EQ (general.rules[11].description, "Moves the root +6 semitones while moving one step through Lydian, Ionian, Mixolydian, "
                                              "dorian, aeolian, and phrygian without wrapping. Disabled in General Purpose until "
                                              "listening establishes reliability.");
    EXPECT_EQ (countEnabledRules (general), 8);

    struct PresetRow { int preset; int kind; const char* id; const char* name; };
    // A preset's number is its rule kind plus 1, with -1 marking General Purpose, which has no
    // single rule. Rows follow rule priority, not preset number. The ids modal-ratchet and
    // relentless differ from the ids of the rules they enable.
    const PresetRow presets[] = {
        { 0, -1, "general-purpose", "General Purpose" }, { 2, 1, "parallel-intervals", "Parallel Intervals" },
        { 4, 3, "steady-harmony", "Steady Harmony" },    { 1, 0, "modal-ratchet", "Parallel Progression" },
        { 3, 2, "relentless", "Steady Progression" },    { 6, 5, "parallel-brightening", "Parallel Brightening" },
        { 5, 4, "steady-brightening", "Steady Brightening" }, { 7, 6, "parallel-darkening", "Parallel Darkening" },
        { 8, 7, "steady-darkening", "Steady Darkening" }, { 9, 8, "tritone-intervals", "Tritone Intervals" },
        { 10, 9, "tritone-progression", "Tritone Progression" }, { 11, 10, "tritone-brightening", "Tritone Brightening" },
        { 12, 11, "tritone-darkening", "Tritone Darkening" },
    };

    const auto presetOrder = factoryPresetOrder();
    ASSERT_EQ (presetOrder.size(), 13u);

    for (size_t i = 0; i < 13; ++i)
    {
        const auto preset = (SolvaranFactoryTransitionPreset) presets[i].preset;
        EXPECT_EQ ((int) presetOrder[i], presets[i].preset);
        EXPECT_EQ (SolvaranTransitionPreset::factoryId (presets[i].preset), presets[i].id);
        EXPECT_EQ (SolvaranTransitionPreset::factoryName (presets[i].preset), presets[i].name);
        EXPECT_EQ (factoryPresetRuleKind (preset).singleRule, presets[i].kind >= 0);

        const auto profile = Profile::forFactoryPreset (preset);
        ASSERT_EQ (profile.rules.size(), 12u);

        // A single-rule preset still contains all twelve rules and merely switches eleven of them
        // off, so its rule keeps its usual index.
        for (const auto& rule : profile.rules)
            EXPECT_EQ (rule.enabled, presets[i].kind < 0 ? ! rule.id.startsWith ("tritone")
                                                          : rule.id == relationRuleId ((SolvaranRelationRuleKind) presets[i].kind))
                << presets[i].id << " " << rule.id;

        // Round trip: a freshly built preset must be recognized as itself and not as another one.
        const auto match = profile.matchingFactoryPreset();
        ASSERT_TRUE (match.has_value()) << presets[i].id;
        EXPECT_EQ ((int) *match, presets[i].preset);
    }

    EXPECT_EQ (SolvaranTransitionPreset::factoryDescription (3),
               "Keeps the root fixed while advancing one step through the wrapping six-mode wheel.");
    // This id carries a "factory/" prefix that factoryId (0) does not have, so the two are not
    // interchangeable.
    EXPECT_EQ (SolvaranTransitionPreset::generalPurposeId(), "factory/general-purpose");
    EXPECT_FALSE (parseRelationRuleId ("Parallel-intervals").has_value());
    EXPECT_EQ (parseRelationRuleId ("tritone-darkening"), SolvaranRelationRuleKind::tritoneDarkening);
    // An unknown preset value gives a profile without rules rather than falling back to General
    // Purpose.
    EXPECT_TRUE (Profile::forFactoryPreset ((SolvaranFactoryTransitionPreset) 13).rules.empty());
}

TEST (TransitionProfile, BuiltInRulesAcceptTheirDocumentedPairs)
{
    // rule is the index in the full list, while rank counts enabled rules only. For relentless,
    // rule 3 is the only one enabled, so its rank is 0. A profile from fromRuleKind is indexed
    // from 0 instead.
    struct Case { const char* what; Profile profile; int sr, sm, dr, dm, rule, rank; };
    const Case cases[] = {
        { "parallel intervals", Profile::makeGeneralPurpose(), C, ionian, F, ionian, 0, 0 },
        { "steady harmony", Profile::makeGeneralPurpose(), C, ionian, C, ionian, 1, 1 },
        { "aeolian wraps to ionian", Profile::makeGeneralPurpose(), C, aeolian, F, ionian, 2, 2 },
        { "steady progression", Profile::makeGeneralPurpose(), C, aeolian, C, ionian, 3, 3 },
        { "tritones are off", Profile::makeGeneralPurpose(), C, ionian, Gb, ionian, -1, -1 },
        { "nothing into locrian", Profile::makeGeneralPurpose(), C, ionian, C, locrian, -1, -1 },
        { "no brightening out of lydian", Profile::fromRuleKind (SolvaranRelationRuleKind::parallelBrightening), C, lydian, F, phrygian, -1, -1 },
        { "no darkening out of phrygian", Profile::fromRuleKind (SolvaranRelationRuleKind::parallelDarkening), C, phrygian, F, lydian, -1, -1 },
        { "tritone progression", Profile::fromRuleKind (SolvaranRelationRuleKind::tritoneProgression), A, aeolian, 6, ionian, 0, 0 },
        { "relentless keeps its index", Profile::forFactoryPreset (SolvaranFactoryTransitionPreset::relentless), C, aeolian, C, ionian, 3, 0 },
    };

    for (const auto& c : cases)
    {
        const auto rule = c.profile.ruleForPair (c.sr, c.sm, c.dr, c.dm);
        EXPECT_EQ (rule, c.rule) << c.what;
        // A missing owner passes through: enabledRank (-1) is -1.
        EXPECT_EQ (c.profile.enabledRank (rule), c.rank) << c.what;
    }

    // Lydian is the bright end of an order that does not wrap, so rule 5 must refuse each of the
    // six destination modes on the same root.
    for (int sm = 0; sm < 6; ++sm)
        for (int sr = 0; sr < 12; ++sr)
            EXPECT_FALSE (Profile::makeGeneralPurpose().rules[5].accepts (sr, lydian, sr, sm)) << "steady brightening out of lydian";
}

TEST (TransitionProfile, MatchingFactoryPresetNeedsTheWholeUnchangedList)
{
    const auto general = Profile::makeGeneralPurpose();
    ASSERT_TRUE (general.matchingFactoryPreset().has_value());

    // Each copy differs from the shipped list in one respect: order, a rule switched off, a rule
    // switched on, a description, or a rule stored as a mask. One difference is enough to lose the
    // match.
    auto moved = general;
    EXPECT_TRUE (moved.moveRules ({ "steady-harmony" }, 0));
    auto disabled = general;
    disabled.rules[2].enabled = false;
    auto tritone = general;
    tritone.rules[9].enabled = true;
    auto described = general;
    described.rules[4].description = "Edited.";
    auto masked = general;
    masked.rules[0].convertToMask();

    for (auto* profile : { &moved, &disabled, &tritone, &described, &masked })
    {
        // Rebuilding first ensures that the mismatch comes from the rules and not from a stale
        // table.
        profile->rebuildPairTable();
        EXPECT_FALSE (profile->matchingFactoryPreset().has_value());
    }

    // The rule here is unedited, but a list of one is not a preset, as presets hold all twelve.
    EXPECT_FALSE (Profile::fromRuleKind (SolvaranRelationRuleKind::parallelIntervals).matchingFactoryPreset().has_value());
}

TEST (TransitionProfile, MoveRulesMovesTheSelectionAsOneBlock)
{
    const auto idsOf = [] (const Profile& profile)
    {
        juce::StringArray ids;
        for (const auto& rule : profile.rules)
            ids.add (rule.id);

        return ids.joinIntoString (",");
    };

    Profile four;
    for (const char* id : { "r0", "r1", "r2", "r3" })
        four.rules.emplace_back (id, id, std::vector<Profile::Clause> { Profile::Clause {} });

    // insertion is a gap in the list as it was before the move. Moving r0 and r1 to gap 3 puts
    // them in front of r3, giving r2,r0,r1,r3. Values out of range are clamped to the ends.
    struct Case { juce::StringArray ids; int insertion; bool changed; const char* order; };
    // Gap 1 lies inside the block r0,r1, so nothing moves and the call returns false. For r0 and
    // r2 the same gap does bring the two together. Ids are case-sensitive, so R1 selects nothing.
    const Case cases[] = {
        { { "r0", "r1" }, 1, false, "r0,r1,r2,r3" },
        { { "r0", "r1" }, 3, true, "r2,r0,r1,r3" },
        { { "r3" }, -5, true, "r3,r0,r1,r2" },
        { { "r0", "r2" }, 99, true, "r1,r3,r0,r2" },
        { { "r0", "r2" }, 1, true, "r0,r2,r1,r3" },
        { { "R1" }, 0, false, "r0,r1,r2,r3" },
        { {}, 0, false, "r0,r1,r2,r3" },
    };

    for (const auto& c : cases)
    {
        auto profile = four;
        EXPECT_EQ (profile.moveRules (c.ids, c.insertion), c.changed) << c.order;
        EXPECT_EQ (idsOf (profile), c.order);
    }

    // The table follows the new priority.
    auto general = Profile::makeGeneralPurpose();
    // No rebuild is needed here: moveRules has already refreshed the table, and steady-harmony
    // answers as rule 0 instead of 1.
    general.moveRules ({ "steady-harmony" }, 0);
    EXPECT_EQ (general.ruleForPair (C, ionian, C, ionian), 0);
}

TEST (TransitionProfile, CircleDiagonalTogglesTwelveTranspositionsOfAMaskRule)
{
    auto rule = Profile::RelationRule::makeBuiltIn (SolvaranRelationRuleKind::steadyHarmony);
    const auto before = rule.acceptedPairs.size();

    // The first edit turns the built-in rule into a mask and drops its clauses. Steady harmony
    // never changes mode, so all twelve phrygian to ionian pairs are new.
    rule.setCircleDiagonal (phrygian, ionian, 0, true);
    EXPECT_EQ (rule.definition, Profile::maskDefinition);
    EXPECT_TRUE (rule.clauses.empty());
    EXPECT_EQ (rule.acceptedPairs.size(), before + 12);
    for (int root = 0; root < 12; ++root)
        EXPECT_TRUE (rule.accepts (root, phrygian, root, ionian));

    rule.setCircleDiagonal (ionian, ionian, -1, true);     // one fifth counter-clockwise: +5 semitones
    EXPECT_TRUE (rule.accepts (A, ionian, D, ionian));
    // The ionian diagonal above added twelve pairs and this call removes twelve others, so the
    // total is again before + 12.
    rule.setCircleDiagonal (phrygian, ionian, 0, false);
    EXPECT_EQ (rule.acceptedPairs.size(), before + 12);
    EXPECT_FALSE (rule.accepts (C, phrygian, C, ionian));

    // A mode without a key state is ignored, leaving the accepted pairs as they were.
    const auto unchanged = rule.acceptedPairs;
    rule.setCircleDiagonal (locrian, ionian, 0, true);
    EXPECT_EQ (rule.acceptedPairs, unchanged);
}

TEST (TransitionProfile, KeyStateHelpersAndVocabularyAreExact)
{
    // The index is mode * 12 + root, so 5 * 12 + 11 = 71 is the last state. Out-of-range roots and
    // modes give -1 and are not wrapped.
    EXPECT_EQ (Profile::keyStateIndex (11, 5), 71);
    EXPECT_EQ (Profile::keyStateIndex (12, 0), -1);
    EXPECT_EQ (Profile::pairIndex (0, 0, 5, 0), 5);
    EXPECT_EQ (Profile::pairIndex (0, 6, 5, 0), -1);
    EXPECT_EQ (modeWheelPosition (phrygian, 0), 2);
    EXPECT_EQ (modeWheelPosition (phrygian, 1), -1);
    // Positions outside 0 to 5 give -1, so a wrapping step has to be reduced before the lookup.
    EXPECT_EQ (modeAtWheelPosition (5, 0), aeolian);
    EXPECT_EQ (modeAtWheelPosition (6, 0), -1);
    // The % operator would give -1 here; the helper keeps the result between 0 and 11, as a root
    // needs.
    EXPECT_EQ (positiveModulo (-1, 12), 11);
    EXPECT_EQ (modeAtStateIndex (6), -1);

    EXPECT_EQ (parseModeSelectorKind ("relative-to-source"), 3);
    EXPECT_FALSE (parseModeSelectorKind ("Any").has_value());
    EXPECT_FALSE (parseModeSelectorKind (" any").has_value());
    EXPECT_EQ (parseTonicRelation ("parent-circle-move"), 4);
    EXPECT_FALSE (parseTonicRelation ("circle_move").has_value());
    EXPECT_EQ (parseProfileModeName ("phrygian"), phrygian);
    EXPECT_FALSE (parseProfileModeName ("locrian").has_value());
    EXPECT_FALSE (parseProfileModeName ("Ionian").has_value());
    EXPECT_EQ (modeSelectorOrderName (1), "");
    EXPECT_EQ (tonicRelationName (5), "");

    // matches tests the clause's own conditions, and the default clause has none that exclude
    // locrian. accepts also requires both keys to be valid key states, which is why the table
    // comparison above uses it.
    Profile::Clause any;
    EXPECT_FALSE (any.accepts (C, locrian, C, ionian));
    EXPECT_TRUE (any.matches (C, locrian, C, ionian));
}
