/*
 * Turns two constant tables, one of transition rules and one of factory presets, into ready
 * profiles. A rule takes its texts and enabled flag from its table row and its clauses from its
 * kind, which decides the root move and, through its family, the mode move. The General Purpose
 * profile holds all twelve rules and is built once; a single-rule preset is a copy of it with one
 * rule left on. After rules or flags change, rebuildPairTable() runs before the profile is handed
 * out. matchingFactoryPreset() goes the other way, from a rule list back to a preset.
 */
#include "model/mix/SolvaranTransitionProfile.h"

namespace
{
    using Profile = SolvaranTransitionProfile;
    using Kind = SolvaranRelationRuleKind;
    using Preset = SolvaranFactoryTransitionPreset;

    // In General Purpose priority order.
    constexpr SolvaranBuiltInRuleRow builtInRules[] = {
        { Kind::parallelIntervals, "parallel-intervals", "Parallel Intervals", true, "Moves the root +5 semitones while keeping the detected mode fixed." },
        { Kind::steadyHarmony, "steady-harmony", "Steady Harmony", true, "Keeps both the detected root and mode fixed." },
        { Kind::parallelProgression, "parallel-progression", "Parallel Progression", true, "Moves the root +5 semitones while advancing the mode one step; locrian is skipped on the wrap." },
        { Kind::steadyProgression, "steady-progression", "Steady Progression", true, "Keeps the root fixed while advancing the mode one step; locrian is skipped on the wrap." },
        { Kind::parallelBrightening, "parallel-brightening", "Parallel Brightening", true, "Moves the root +5 semitones while moving one step through phrygian, aeolian, dorian, Mixolydian, Ionian, and Lydian without wrapping." },
        { Kind::steadyBrightening, "steady-brightening", "Steady Brightening", true, "Keeps the root fixed while moving one step through phrygian, aeolian, dorian, Mixolydian, Ionian, and Lydian without wrapping." },
        { Kind::parallelDarkening, "parallel-darkening", "Parallel Darkening", true, "Moves the root +5 semitones while moving one step through Lydian, Ionian, Mixolydian, dorian, aeolian, and phrygian without wrapping." },
        { Kind::steadyDarkening, "steady-darkening", "Steady Darkening", true, "Keeps the root fixed while moving one step through Lydian, Ionian, Mixolydian, dorian, aeolian, and phrygian without wrapping." },
        { Kind::tritoneIntervals, "tritone-intervals", "Tritone Intervals", false, "Moves the root +6 semitones while keeping the detected mode fixed. Disabled in General Purpose until listening establishes reliability." },
        { Kind::tritoneProgression, "tritone-progression", "Tritone Progression", false, "Moves the root +6 semitones while advancing the mode one step; locrian is skipped on the wrap. Disabled in General Purpose until listening establishes reliability." },
        { Kind::tritoneBrightening, "tritone-brightening", "Tritone Brightening", false, "Moves the root +6 semitones while moving one step through phrygian, aeolian, dorian, Mixolydian, Ionian, and Lydian without wrapping. Disabled in General Purpose until listening establishes reliability." },
        { Kind::tritoneDarkening, "tritone-darkening", "Tritone Darkening", false, "Moves the root +6 semitones while moving one step through Lydian, Ionian, Mixolydian, dorian, aeolian, and phrygian without wrapping. Disabled in General Purpose until listening establishes reliability." },
    };

    // In factory order, the order of every menu.
    constexpr SolvaranFactoryPresetRow factoryPresets[] = {
        { Preset::generalPurpose, Kind::parallelProgression, false, "general-purpose", "General Purpose", "Prioritizes four core relationships, then Parallel and Steady Brightening, then Parallel and Steady Darkening, for the widest choice of compatible tracks." },
        { Preset::parallelIntervals, Kind::parallelIntervals, true, "parallel-intervals", "Parallel Intervals", "Moves each destination root +5 semitones while keeping the detected mode fixed." },
        { Preset::steadyHarmony, Kind::steadyHarmony, true, "steady-harmony", "Steady Harmony", "Keeps both the detected root and mode fixed." },
        { Preset::modalRatchet, Kind::parallelProgression, true, "modal-ratchet", "Parallel Progression", "Moves each destination root +5 semitones while advancing one step through the wrapping six-mode wheel." },
        { Preset::relentless, Kind::steadyProgression, true, "relentless", "Steady Progression", "Keeps the root fixed while advancing one step through the wrapping six-mode wheel." },
        { Preset::parallelBrightening, Kind::parallelBrightening, true, "parallel-brightening", "Parallel Brightening", "Moves each destination root +5 semitones while moving one non-wrapping step from phrygian toward Lydian through modal brightness order." },
        { Preset::steadyBrightening, Kind::steadyBrightening, true, "steady-brightening", "Steady Brightening", "Keeps the root fixed while moving one non-wrapping step from phrygian toward Lydian through modal brightness order." },
        { Preset::parallelDarkening, Kind::parallelDarkening, true, "parallel-darkening", "Parallel Darkening", "Moves each destination root +5 semitones while moving one non-wrapping step from Lydian toward phrygian through modal brightness order." },
        { Preset::steadyDarkening, Kind::steadyDarkening, true, "steady-darkening", "Steady Darkening", "Keeps the root fixed while moving one non-wrapping step from Lydian toward phrygian through modal brightness order." },
        { Preset::tritoneIntervals, Kind::tritoneIntervals, true, "tritone-intervals", "Tritone Intervals", "Moves each destination root +6 semitones while keeping the detected mode fixed. Opt in to audition tritone pairings; General Purpose leaves this rule disabled." },
        { Preset::tritoneProgression, Kind::tritoneProgression, true, "tritone-progression", "Tritone Progression", "Moves each destination root +6 semitones while advancing one step through the wrapping six-mode wheel. Opt in to audition tritone pairings; General Purpose leaves this rule disabled." },
        { Preset::tritoneBrightening, Kind::tritoneBrightening, true, "tritone-brightening", "Tritone Brightening", "Moves each destination root +6 semitones while moving one non-wrapping step from phrygian toward Lydian through modal brightness order. Opt in to audition tritone pairings; General Purpose leaves this rule disabled." },
        { Preset::tritoneDarkening, Kind::tritoneDarkening, true, "tritone-darkening", "Tritone Darkening", "Moves each destination root +6 semitones while moving one non-wrapping step from Lydian toward phrygian through modal brightness order. Opt in to audition tritone pairings; General Purpose leaves this rule disabled." },
    };

    // How a rule moves the mode, separate from how it moves the root. Each of the four families is
    // combined with three root moves, which gives the twelve kinds.
    enum class Family { intervals, progression, brightening, darkening };

    Family familyOf (Kind kind)
    {
        switch (kind)
        {
            case Kind::parallelIntervals: case Kind::steadyHarmony: case Kind::tritoneIntervals: return Family::intervals;
            case Kind::parallelProgression: case Kind::steadyProgression: case Kind::tritoneProgression: return Family::progression;
            case Kind::parallelBrightening: case Kind::steadyBrightening: case Kind::tritoneBrightening: return Family::brightening;
            // Stands for the three darkening kinds, so a newly added kind counts as darkening
            // until it gets a case of its own.
            default: return Family::darkening;
        }
    }

    // Modes from darkest to brightest: phrygian, aeolian, dorian, mixolydian, ionian, lydian.
    constexpr int brightness[6] = { 5, 1, 4, 3, 0, 2 };

    // Works in two stages: the switch fills the root move shared by all clauses of the rule, then
    // the family adds the mode move. Interval and progression rules need one clause, brightening
    // and darkening rules five, one per neighbouring pair of modes.
    std::vector<Profile::Clause> clausesOf (Kind kind)
    {
        Profile::Clause base;

        switch (kind)
        {
            case Kind::parallelIntervals: case Kind::parallelProgression: case Kind::parallelBrightening: case Kind::parallelDarkening:
                // One step back on the circle is a fifth down, -7 semitones, which equals the +5
                // of the rule texts once octaves are ignored: from C (0) the root moves to F (5).
                base.tonicRelation = Profile::circleMove;
                base.tonicAmount = -1;
                break;
            case Kind::steadyHarmony: case Kind::steadyProgression: case Kind::steadyBrightening: case Kind::steadyDarkening:
                base.tonicRelation = Profile::sameTonic;
                break;
            // Meant for the four tritone kinds, but a kind without a case above would land here
            // too; makeBuiltIn() turns away kinds without a table row before calling this.
            default:
                base.tonicRelation = Profile::chromaticInterval;
                base.tonicAmount = 6;
                break;
        }

        const auto family = familyOf (kind);
        std::vector<Profile::Clause> clauses;

        if (family == Family::intervals)
        {
            base.destinationMode.kind = Profile::sameAsSource;
            clauses.push_back (base);
        }
        else if (family == Family::progression)
        {
            // The step is relative to the source, so one clause serves every source mode, and wrap
            // lets the last mode lead back to the first.
            base.destinationMode.kind = Profile::relativeToSource;
            base.destinationMode.step = 1;
            base.destinationMode.wrap = true;
            clauses.push_back (base);
        }
        else
        {
            // Six modes make five neighbouring pairs, so i + 1 ends at 5. Brightening reads a pair
            // upwards and darkening downwards: with i = 0, brightening goes from mode 5 (phrygian)
            // to mode 1 (aeolian), darkening from 1 to 5. Lydian therefore gets no brightening
            // clause and phrygian no darkening clause, which is what keeps these rules from
            // wrapping.
            for (int i = 0; i < 5; ++i)
            {
                auto clause = base;
                const auto from = family == Family::brightening ? brightness[i] : brightness[i + 1];
                const auto to = family == Family::brightening ? brightness[i + 1] : brightness[i];
                clause.sourceMode.kind = Profile::modeSet;
                // A mode set has one bit per mode index: mode 5 gives 1 << 5 = 32, mode 1 gives 2.
                // The highest index is 5, so the mask fits the eight bits of the cast.
                clause.sourceMode.modes = (std::uint8_t) (1u << from);
                clause.destinationMode.kind = Profile::modeSet;
                clause.destinationMode.modes = (std::uint8_t) (1u << to);
                clauses.push_back (clause);
            }
        }

        return clauses;
    }
}

// The pointer refers to a constant static table, so it stays valid for the whole run and is not
// the caller's to free. Callers test for null, the answer for a kind without a row.
const SolvaranBuiltInRuleRow* builtInRuleRow (Kind kind)
{
    for (const auto& row : builtInRules)
        if (row.kind == kind)
            return &row;

    return nullptr;
}

const SolvaranBuiltInRuleRow& firstBuiltInRuleRow() { return builtInRules[0]; }

// makeGeneralPurpose() adds its rules in this order, so moving a table row changes the rule
// priority.
std::vector<Kind> builtInRuleOrder()
{
    std::vector<Kind> kinds;
    for (const auto& row : builtInRules)
        kinds.push_back (row.kind);

    return kinds;
}

juce::String relationRuleId (Kind kind)
{
    const auto* row = builtInRuleRow (kind);
    return row != nullptr ? juce::String (row->id) : juce::String();
}

juce::String relationRuleName (Kind kind)
{
    const auto* row = builtInRuleRow (kind);
    return row != nullptr ? juce::String (row->name) : juce::String();
}

// Matches the id exactly, case included, and not the display name: "steady-harmony" is found,
// "Steady Harmony" is not.
std::optional<Kind> parseRelationRuleId (const juce::String& text)
{
    for (const auto& row : builtInRules)
        if (text == row.id)
            return row.kind;

    return std::nullopt;
}

// A preset's id can differ from the id of the rule it turns on: "modal-ratchet" enables
// parallel-progression and "relentless" enables steady-progression. The way from a preset to its
// rule is therefore the row's ruleKind, not the id.
const SolvaranFactoryPresetRow* factoryPresetRow (Preset preset)
{
    for (const auto& row : factoryPresets)
        if (row.preset == preset)
            return &row;

    return nullptr;
}

const SolvaranFactoryPresetRow& firstFactoryPresetRow() { return factoryPresets[0]; }

// The kind is meaningful only together with a true singleRule. General Purpose gives
// parallelProgression with false, although its profile has eight rules on.
SolvaranFactoryPresetRuleKind factoryPresetRuleKind (Preset preset)
{
    const auto* row = factoryPresetRow (preset);
    return row != nullptr ? SolvaranFactoryPresetRuleKind { row->ruleKind, row->singleRule } : SolvaranFactoryPresetRuleKind {};
}

std::vector<Preset> factoryPresetOrder()
{
    std::vector<Preset> presets;
    for (const auto& row : factoryPresets)
        presets.push_back (row.preset);

    return presets;
}

Profile::RelationRule Profile::RelationRule::makeBuiltIn (Kind kind)
{
    const auto* row = builtInRuleRow (kind);

    // Leaves before clausesOf() is called, whose default branches would give an unknown kind the
    // clauses of tritone darkening.
    if (row == nullptr)
        return {};

    RelationRule rule (row->id, row->name, clausesOf (kind));
    rule.description = row->description;
    // This is only the General Purpose state; forFactoryPreset() and fromRuleKinds() set the flag
    // anew for their own profiles.
    rule.enabled = row->enabledInGeneralPurpose;
    return rule;
}

// Returns a copy of the cached profile, so forFactoryPreset() can change flags without altering
// the cache. The language guarantees a single initialisation even when several threads make the
// first call at once.
Profile Profile::makeGeneralPurpose()
{
    // Built once: the derivation costs a few hundred thousand clause tests.
    static const Profile generalPurposeProfile = []
    {
        Profile profile;

        for (auto kind : builtInRuleOrder())
            profile.rules.push_back (RelationRule::makeBuiltIn (kind));

        profile.rebuildPairTable();
        return profile;
    }();

    return generalPurposeProfile;
}

Profile Profile::forFactoryPreset (Preset preset)
{
    const auto* row = factoryPresetRow (preset);

    if (row == nullptr)
        return {};

    auto profile = makeGeneralPurpose();

    if (row->singleRule)
    {
        const auto enabledId = relationRuleId (row->ruleKind);

        // All twelve rules stay in the list and only the flags change, which also switches on a
        // tritone rule that General Purpose has off.
        for (auto& rule : profile.rules)
            rule.enabled = rule.id == enabledId;

        // The copied table was built with General Purpose's flags and has to be derived again. A
        // preset without singleRule keeps both flags and table as copied.
        profile.rebuildPairTable();
    }

    return profile;
}

// Holds just the given kinds in the given order, unlike a factory preset, which carries all
// twelve. A kind listed twice gives two rules, and an empty list gives a profile without rules.
Profile Profile::fromRuleKinds (const std::vector<Kind>& kinds)
{
    Profile profile;

    for (auto kind : kinds)
    {
        profile.rules.push_back (RelationRule::makeBuiltIn (kind));
        // Needed for the tritone kinds, which makeBuiltIn() leaves off.
        profile.rules.back().enabled = true;
    }

    profile.rebuildPairTable();
    return profile;
}

Profile Profile::fromRuleKind (Kind kind)
{
    return fromRuleKinds ({ kind });
}

// Compares the rule lists, not the derived pair tables, and returns the first match in menu order.
// No value means that the rules equal no factory preset.
std::optional<Preset> Profile::matchingFactoryPreset() const
{
    // The thirteen factory profiles, built once; settings readers ask for every document.
    static const std::vector<std::pair<Preset, Profile>> factoryProfiles = []
    {
        std::vector<std::pair<Preset, Profile>> profiles;
        for (auto preset : factoryPresetOrder())
            profiles.emplace_back (preset, forFactoryPreset (preset));

        return profiles;
    }();

    for (const auto& [preset, profile] : factoryProfiles)
        if (profilesEqual (rules, profile.rules))
            return preset;

    return std::nullopt;
}
