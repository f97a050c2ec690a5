/*
 * Pins down the identities, order and matching behaviour of the built-in transition rules and
 * factory presets. The expected behaviour is stated as root and mode moves, worked out with
 * separate arithmetic, and compared with the rule masks pair by pair. The test first fixes the
 * mode numbers and the rule order, then uses that order for presets, saved profiles, reordering
 * and the pair table. The tables are compared by position, so their row order is part of what is
 * checked.
 */
#include "selftest/SolvaranTest.h"

#include "model/mix/SolvaranTransitionPreset.h"

namespace
{
    using Profile = SolvaranTransitionProfile;

    // Empties the target first, so the rules in the result come from the JSON and not from the
    // defaults of a new profile. The outcome is reported through error, so callers pass in an
    // empty string.
    Profile readIntoFreshProfile (const Profile& written, juce::String& error)
    {
        Profile read;
        read.rules.clear();
        // -1 marks a pair that no rule owns.
        std::fill (read.pairTable.begin(), read.pairTable.end(), (std::int16_t) -1);
        Profile::read (Profile::toJson (written), read, error);
        return read;
    }

    // Works on its own copy and keeps the leading rules. The limit from std::min stops resize from
    // padding a shorter list with default rules, and the rebuild removes table entries that point
    // at dropped rules.
    Profile firstRules (Profile profile, size_t count)
    {
        profile.rules.resize (std::min (count, profile.rules.size()));
        profile.rebuildPairTable();
        return profile;
    }

    /** The rule that owns the pair, or -1 when the entry is out of range or names a disabled rule. */
    int firstMatchingRule (const Profile& profile, int pair)
    {
        const int rule = profile.pairTable[(size_t) pair];
        // The range tests come first because the index is used right after them. A disabled owner
        // gives -1 and the search does not go on to a later rule.
        return rule >= 0 && rule < (int) profile.rules.size() && profile.rules[(size_t) rule].enabled ? rule : -1;
    }

    // The pairs each built-in rule must accept, stated independently of the rule clauses.
    enum class RootMove { same, fourth, tritone };
    // nextOnWheel wraps around, so each mode has a successor. brighter and darker stop at the ends
    // of their list, where one mode has no neighbour.
    enum class ModeMove { same, nextOnWheel, brighter, darker };

    // acceptedPairs follows from the moves. A source key has at most one destination, so 12 roots
    // times 6 modes give 72 pairs, and the brighter and darker moves give 12 times 5 = 60 because
    // one mode has nowhere to go.
    struct RuleExpectation
    {
        SolvaranRelationRuleKind kind;
        RootMove root;
        ModeMove mode;
        int acceptedPairs;
    };

    // The rows are in priority order and are compared by index with builtInRuleOrder. The four
    // tritone rules must stay last, since the first eight are the ones General Purpose enables.
    constexpr RuleExpectation ruleExpectations[] {
        { SolvaranRelationRuleKind::parallelIntervals,    RootMove::fourth,  ModeMove::same,        72 },
        { SolvaranRelationRuleKind::steadyHarmony,        RootMove::same,    ModeMove::same,        72 },
        { SolvaranRelationRuleKind::parallelProgression,  RootMove::fourth,  ModeMove::nextOnWheel, 72 },
        { SolvaranRelationRuleKind::steadyProgression,    RootMove::same,    ModeMove::nextOnWheel, 72 },
        { SolvaranRelationRuleKind::parallelBrightening,  RootMove::fourth,  ModeMove::brighter,    60 },
        { SolvaranRelationRuleKind::steadyBrightening,    RootMove::same,    ModeMove::brighter,    60 },
        { SolvaranRelationRuleKind::parallelDarkening,    RootMove::fourth,  ModeMove::darker,      60 },
        { SolvaranRelationRuleKind::steadyDarkening,      RootMove::same,    ModeMove::darker,      60 },
        { SolvaranRelationRuleKind::tritoneIntervals,     RootMove::tritone, ModeMove::same,        72 },
        { SolvaranRelationRuleKind::tritoneProgression,   RootMove::tritone, ModeMove::nextOnWheel, 72 },
        { SolvaranRelationRuleKind::tritoneBrightening,   RootMove::tritone, ModeMove::brighter,    60 },
        { SolvaranRelationRuleKind::tritoneDarkening,     RootMove::tritone, ModeMove::darker,      60 },
    };

    // Modes: 0 ionian, 1 aeolian, 2 lydian, 3 mixolydian, 4 dorian, 5 phrygian.
    constexpr int wheel[] { 0, 4, 5, 2, 3, 1 };              // wraps from aeolian to ionian
    // One step to the right is brighter. The list runs from phrygian (5) to lydian (2), so ionian
    // (0) at index 4 brightens to lydian at index 5.
    constexpr int darkToBright[] { 5, 1, 4, 3, 0, 2 };       // no wrap

    // Both lists contain each mode from 0 to 5, so -1 comes back just for other numbers. Pass
    // valid modes: with -1 the brighter test would compute -1 + 1 = 0 and match phrygian as a
    // destination.
    int indexIn (const int (&list)[6], int mode)
    {
        for (int i = 0; i < 6; ++i)
            if (list[i] == mode)
                return i;

        return -1;
    }

    // Says whether the step between two roots is the wanted move, with roots numbered 0 to 11 in
    // semitones.
    bool rootConditionHolds (RootMove move, int sourceRoot, int destinationRoot)
    {
        // The % operator keeps the sign in C++, so a second round is needed for downward steps.
        // From 5 to 0 the difference is -5, then 7 after adding 12.
        const int interval = ((destinationRoot - sourceRoot) % 12 + 12) % 12;

        switch (move)
        {
            case RootMove::same:    return interval == 0;
            // Multiplying by 7 turns semitones into positions on the circle of fifths, where 11 is
            // one step back, a fourth up. From 0 to 5 this gives 35 + 144 = 179, and 179 % 12 =
            // 11. The 144 keeps the sum positive, as the difference can fall to -77.
            case RootMove::fourth:  return (7 * destinationRoot - 7 * sourceRoot + 144) % 12 == 11;
            case RootMove::tritone: return interval == 6;
        }

        // Reached just for a value outside the enumeration, and then no pair matches.
        return false;
    }

    // Compares positions in the two mode lists instead of the mode numbers, which follow neither
    // order.
    bool modeConditionHolds (ModeMove move, int sourceMode, int destinationMode)
    {
        switch (move)
        {
            case ModeMove::same:        return sourceMode == destinationMode;
            // The remainder closes the wheel: aeolian is at index 5, and (5 + 1) % 6 leads back to
            // ionian at index 0.
            case ModeMove::nextOnWheel: return wheel[(indexIn (wheel, sourceMode) + 1) % 6] == destinationMode;
            // From lydian at index 5 this asks for index 6, which no mode has, so lydian has no
            // brighter destination.
            case ModeMove::brighter:    return indexIn (darkToBright, destinationMode) == indexIn (darkToBright, sourceMode) + 1;
            // From phrygian at index 0 this asks for index -1, which no valid mode returns, so
            // phrygian has no darker destination.
            case ModeMove::darker:      return indexIn (darkToBright, destinationMode) == indexIn (darkToBright, sourceMode) - 1;
        }

        return false;
    }

    // Checks the number of listed pairs, then each of the 72 x 72 = 5184 mask bits. A wrongly set
    // bit fails just as a missing one does. The count ties the separate acceptedPairs list to the
    // size the moves predict.
    bool maskMatchesExpectation (const Profile::RelationRule& rule, const RuleExpectation& expected)
    {
        if ((int) rule.acceptedPairs.size() != expected.acceptedPairs)
            return false;

        for (int sourceMode = 0; sourceMode < 6; ++sourceMode)
            for (int sourceRoot = 0; sourceRoot < 12; ++sourceRoot)
                for (int destinationMode = 0; destinationMode < 6; ++destinationMode)
                    for (int destinationRoot = 0; destinationRoot < 12; ++destinationRoot)
                    {
                        const bool wanted = rootConditionHolds (expected.root, sourceRoot, destinationRoot)
                                            && modeConditionHolds (expected.mode, sourceMode, destinationMode);
                        // A key state is mode * 12 + root, and the source state selects a block of
                        // 72 bits. Mode 1 root 2 to mode 1 root 7 is state 14 to state 19, which
                        // gives 14 * 72 + 19 = 1027.
                        const int bit = (sourceMode * 12 + sourceRoot) * Profile::keyStateCount + destinationMode * 12 + destinationRoot;

                        if (rule.mask.test ((size_t) bit) != wanted)
                            return false;
                    }

        return true;
    }
}

void SolvaranTest::runTransitionProfilesTest()
{
    static const char* const modeNames[] { "ionian", "aeolian", "lydian", "mixolydian", "dorian", "phrygian" };

    // 1-2. Transition modes keep their values and stored names.
    for (int mode = 0; mode < 6; ++mode)
    {
        // The null check has to come first, since the name is read through the same pointer.
        PluginTests::expect (keyModeInfo (mode) != nullptr && juce::String (keyModeInfo (mode)->name) == modeNames[mode],
                             "expected saved transition and allowed-mode bit positions to retain their stable numeric identity");
        PluginTests::expect (profileModeName (mode) == modeNames[mode], "expected transition serialization to reuse canonical mode names");
        PluginTests::expect (parseProfileModeName (modeNames[mode]) == std::optional<int> (mode),
                             "expected every supported transition mode ID to round trip");
    }

    // 6 is the first number past the supported modes, and -1 covers the negative side. An empty
    // name is how an unsupported mode is reported.
    for (const int unsupported : { 6, 7, -1, 12, 255 })
        PluginTests::expect (profileModeName (unsupported).isEmpty(),
                             "expected transition serialization to reject out-of-range and unsupported modes");

    // 3-4. General Purpose lists the built-in rules in priority order, the first eight enabled.
    const auto generalPurpose = Profile::makeGeneralPurpose();
    const auto priority = builtInRuleOrder();
    // The sizes have to agree before the next loop indexes both lists with the same counter.
    PluginTests::expect (priority.size() == std::size (ruleExpectations),
                         "expected factory relation rules to retain their requested priority");

    for (size_t m = 0; m < std::size (ruleExpectations); ++m)
        PluginTests::expect (priority[m] == ruleExpectations[m].kind, "expected factory relation rules to retain their requested priority");

    // The upper limit keeps the loop inside a profile with fewer than twelve rules. A missing rule
    // is caught further down, where each preset must have exactly twelve.
    for (size_t m = 0; m < std::min<size_t> (12, generalPurpose.rules.size()); ++m)
    {
        const auto& rule = generalPurpose.rules[m];
        PluginTests::expect (rule.id == relationRuleId (priority[m]),
                             "expected the factory relation-rule order and stable IDs to match the declared order");
        PluginTests::expect (parseRelationRuleId (rule.id) == std::optional<SolvaranRelationRuleKind> (priority[m]),
                             "expected every factory relation-rule ID to resolve back to its rule");
        PluginTests::expect (rule.enabled == (m < 8),
                             "expected General Purpose to retain its eight enabled rules and leave all Tritone rules disabled");
    }

    using Preset = SolvaranFactoryTransitionPreset;
    // rule names the single rule a focused preset enables and is empty for General Purpose, which
    // enables several.
    struct PresetExpectation { Preset preset; const char* id; const char* name; std::optional<SolvaranRelationRuleKind> rule; };
    // Two ids do not follow their names: modal-ratchet is shown as Parallel Progression and
    // relentless as Steady Progression. The ids are written into Mix documents, so a change of
    // name must leave them alone.
    const PresetExpectation catalog[] {
        { Preset::generalPurpose,      "general-purpose",      "General Purpose",      std::nullopt },
        { Preset::parallelIntervals,   "parallel-intervals",   "Parallel Intervals",   SolvaranRelationRuleKind::parallelIntervals },
        { Preset::steadyHarmony,       "steady-harmony",       "Steady Harmony",       SolvaranRelationRuleKind::steadyHarmony },
        { Preset::modalRatchet,        "modal-ratchet",        "Parallel Progression", SolvaranRelationRuleKind::parallelProgression },
        { Preset::relentless,          "relentless",           "Steady Progression",   SolvaranRelationRuleKind::steadyProgression },
        { Preset::parallelBrightening, "parallel-brightening", "Parallel Brightening", SolvaranRelationRuleKind::parallelBrightening },
        { Preset::steadyBrightening,   "steady-brightening",   "Steady Brightening",   SolvaranRelationRuleKind::steadyBrightening },
        { Preset::parallelDarkening,   "parallel-darkening",   "Parallel Darkening",   SolvaranRelationRuleKind::parallelDarkening },
        { Preset::steadyDarkening,     "steady-darkening",     "Steady Darkening",     SolvaranRelationRuleKind::steadyDarkening },
        { Preset::tritoneIntervals,    "tritone-intervals",    "Tritone Intervals",    SolvaranRelationRuleKind::tritoneIntervals },
        { Preset::tritoneProgression,  "tritone-progression",  "Tritone Progression",  SolvaranRelationRuleKind::tritoneProgression },
        { Preset::tritoneBrightening,  "tritone-brightening",  "Tritone Brightening",  SolvaranRelationRuleKind::tritoneBrightening },
        { Preset::tritoneDarkening,    "tritone-darkening",    "Tritone Darkening",    SolvaranRelationRuleKind::tritoneDarkening },
    };

    const auto order = factoryPresetOrder();
    PluginTests::expect (order.size() == std::size (catalog), "expected General Purpose followed by the requested focused-profile order");

    for (size_t k = 0; k < std::size (catalog); ++k)
        PluginTests::expect (order[k] == catalog[k].preset && SolvaranTransitionPreset::factoryId ((int) order[k]) == catalog[k].id
                                 && SolvaranTransitionPreset::factoryName ((int) order[k]) == catalog[k].name,
                             "expected General Purpose followed by the requested focused-profile order");

    // 5. Every factory preset: identity, copy, profile, recognition, reference and Mix round trip.
    juce::StringArray seenIds;

    // Takes each preset through the same chain, from its id and text to the profile, back to the
    // preset by comparison, and then through a saved Mix.
    for (const auto& expected : catalog)
    {
        const int value = (int) expected.preset;
        const auto id = SolvaranTransitionPreset::factoryId (value);
        const auto name = SolvaranTransitionPreset::factoryName (value);
        const auto profile = Profile::forFactoryPreset (expected.preset);

        // The id is looked up before it is added at the end of the pass, so a hit means an earlier
        // preset already used it.
        PluginTests::expect (id.isNotEmpty() && ! seenIds.contains (id), "expected every transition preset to have a unique stable ID");
        PluginTests::expect (name.isNotEmpty() && SolvaranTransitionPreset::factoryDescription (value).isNotEmpty(),
                             "expected every transition preset to have user-facing copy");
        // Presets differ in which rules are enabled, not in which they contain, so even a focused
        // preset lists twelve.
        PluginTests::expect (profile.validate (nullptr) && profile.rules.size() == 12,
                             "expected every transition preset to retain all twelve editable factory rules");
        PluginTests::expect (countEnabledRules (profile) == (expected.rule.has_value() ? 1 : 8),
                             "expected General Purpose to enable its original eight rules and each focused preset to enable one");
        PluginTests::expect (profile.matchingFactoryPreset() == std::optional<Preset> (expected.preset),
                             "expected every transition preset profile to be recognized by value");
        // Documents refer to a preset as "factory/" followed by its id, so the parser has to
        // accept the prefixed form.
        PluginTests::expect (SolvaranTransitionPreset::parseFactoryId ("factory/" + id) == std::optional<Preset> (expected.preset),
                             "expected every factory preset reference to resolve");

        SolvaranMixDocument document;
        document.name = name;
        document.settings.strategy.transitionProfile = profile;
        document.settings.transitionPresetId = "factory/" + id;
        document.settings.transitionPresetName = name;
        const auto loaded = roundTripMixDocument (document);
        // The rules are compared as well as the id and name, because the document stores the
        // profile itself next to the reference to its preset.
        PluginTests::expect (loaded.error.isEmpty()
                                 && profilesEqual (loaded.document.settings.strategy.transitionProfile.rules, profile.rules)
                                 && loaded.document.settings.transitionPresetId == document.settings.transitionPresetId
                                 && loaded.document.settings.transitionPresetName == name,
                             "expected the complete profile and factory provenance to round trip in a Mix for " + name + ": " + loaded.error);

        if (expected.rule.has_value())
        {
            // The count above allows a focused preset one enabled rule, so the first one found is
            // also the one to compare.
            const auto firstEnabled = std::find_if (profile.rules.begin(), profile.rules.end(), [] (const auto& r) { return r.enabled; });
            PluginTests::expect (firstEnabled != profile.rules.end() && firstEnabled->id == relationRuleId (*expected.rule),
                                 "expected each focused factory preset to enable its same-named relation rule");
            PluginTests::expect (name == relationRuleName (*expected.rule), "expected focused profiles and their rules to share a name");
        }

        seenIds.add (id);
    }

    // 6-7. One edited name makes a profile custom; the profile round trips on its own.
    auto edited = Profile::makeGeneralPurpose();
    // The operator appends to the name in place. Matching is unaffected, but the rule is no longer
    // identical to the factory one, and that is enough to make the profile custom.
    edited.rules[0].name << " Custom";
    PluginTests::expect (! edited.matchingFactoryPreset().has_value(),
                         "expected a manually edited transition profile to stop identifying as a factory preset");

    juce::String error;
    auto editedRead = readIntoFreshProfile (edited, error);
    PluginTests::expect (error.isEmpty() && profilesEqual (editedRead.rules, edited.rules),
                         "expected a transition profile to round trip independently of a Mix document: " + error);

    // 8. Older, shorter General Purpose snapshots stay as they were saved.
    for (const size_t count : { (size_t) 8, (size_t) 6 })
    {
        const auto cut = firstRules (Profile::makeGeneralPurpose(), count);
        // The string is shared between passes, so it is cleared to keep an earlier message from
        // failing this one.
        error.clear();
        const auto read = readIntoFreshProfile (cut, error);
        PluginTests::expect (error.isEmpty() && profilesEqual (read.rules, cut.rules) && read.rules.size() == count,
                             "expected a saved " + juce::String ((int) count)
                                 + "-rule General Purpose snapshot to remain unchanged after the factory catalog expands: " + error);
        PluginTests::expect (! read.matchingFactoryPreset().has_value(),
                             "expected an older General Purpose snapshot to identify as modified instead of silently gaining new rules");

        SolvaranMixDocument document;
        document.name = "Previous General Purpose";
        document.settings.strategy.transitionProfile = cut;
        // The reference stays as saved although the profile no longer equals the preset. Loading
        // must neither drop the reference nor replace the rules with the current factory set.
        document.settings.transitionPresetId = juce::String ("factory/") + "general-purpose";
        document.settings.transitionPresetName = "General Purpose";
        const auto loaded = roundTripMixDocument (document);
        PluginTests::expect (loaded.error.isEmpty()
                                 && profilesEqual (loaded.document.settings.strategy.transitionProfile.rules, cut.rules)
                                 && loaded.document.settings.transitionPresetId == "factory/general-purpose",
                             "expected older Mix snapshots to retain their exact profile and factory provenance: " + loaded.error);
    }

    // 9. A non-contiguous selection moves as one block in its order; dropping it in place does nothing.
    auto moved = Profile::makeGeneralPurpose();
    // The rules are picked by id, so the selection still names the same two after the first move
    // has changed their positions.
    const juce::StringArray selection { moved.rules[0].id, moved.rules[2].id };
    // The insertion point counts positions before the move. Rules 1 and 3 come ahead of position 4
    // and close up, then rules 0 and 2 follow in their own order, and rule 4 stays where it was.
    PluginTests::expect (moved.moveRules (selection, 4),
                         "expected a non-contiguous relation-rule selection to move to the requested insertion point");

    const char* const movedOrder[] { "steady-harmony", "steady-progression", "parallel-intervals", "parallel-progression",
                                     "parallel-brightening", "steady-brightening" };
    bool orderHolds = moved.rules.size() == 12;

    // The size check in orderHolds also guards the indexing, and the loop stops at the first
    // mismatch.
    for (size_t i = 0; orderHolds && i < std::size (movedOrder); ++i)
        orderHolds = moved.rules[i].id == movedOrder[i];

    PluginTests::expect (orderHolds, "expected dragged relation rules to retain their profile order when moving downward");
    // The selected rules now occupy positions 2 and 3, so position 4 is the boundary right behind
    // them. Nothing would change, and moveRules reports that by returning false.
    PluginTests::expect (! moved.moveRules (selection, 4),
                         "expected dropping selected relation rules at their current boundary to leave the profile unchanged");

    // 10. The disabled Tritone rules never take a pair away from the first eight.
    const auto firstEight = firstRules (Profile::makeGeneralPurpose(), 8);

    // The first eight rules have the same indices in both profiles, so the numbers can be compared
    // directly. A pair held by a disabled tritone rule counts as -1, the same as a pair with no
    // rule in the shorter profile.
    for (int pair = 0; pair < Profile::pairCount; ++pair)
        PluginTests::expect (firstMatchingRule (generalPurpose, pair) == firstMatchingRule (firstEight, pair),
                             "expected General Purpose to preserve its first matching rule for every supported directed key pair");

    // 11. Every built-in rule accepts exactly the pairs its root and mode moves describe.
    for (const auto& expected : ruleExpectations)
    {
        // Builds the rule afresh from its kind, so the earlier reordering and editing of profiles
        // has no influence here.
        const auto rule = Profile::RelationRule::makeBuiltIn (expected.kind);
        PluginTests::expect (maskMatchesExpectation (rule, expected), "expected exhaustive 72x72 factory-mask equivalence for " + rule.id);
    }
}
