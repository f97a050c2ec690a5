#include "model/mix/SolvaranTransitionProfile.h"

namespace
{
    int positiveModulo (int a, int b)
    {
        const auto r = a % b;
        return r < 0 ? r + b : r;
    }

    bool isStateMode (int mode) { return mode >= 0 && mode <= 5; }
    bool isRoot (int root) { return root >= 0 && root <= 11; }

    // Wheel position (ionian, dorian, phrygian, lydian, mixolydian, aeolian) of each mode index.
    constexpr int modeWheelPositions[6] = { 0, 5, 3, 4, 1, 2 };

    // Fifths from the parent ionian key: ionian, aeolian, lydian, mixolydian, dorian, phrygian.
    constexpr int parentOffsets[6] = { 0, -3, 1, -1, -2, -4 };

    int circlePosition (int root) { return positiveModulo (root * 7, 12); }

    int parentPosition (int root, int mode)
    {
        return positiveModulo (circlePosition (root) + parentOffsets[mode], 12);
    }

    using Profile = SolvaranTransitionProfile;

    // The built-in rules in General Purpose priority order.
    enum class Family { intervals, progression, brightening, darkening };
    enum class Tonic { parallel, steady, tritone };

    struct BuiltInRule
    {
        const char* id;
        const char* name;
        bool enabled;
        const char* description;
        Family family;
        Tonic tonic;
    };

    constexpr BuiltInRule builtInRules[] = {
        { "parallel-intervals", "Parallel Intervals", true, "Moves the root +5 semitones while keeping the detected mode fixed.", Family::intervals, Tonic::parallel },
        { "steady-harmony", "Steady Harmony", true, "Keeps both the detected root and mode fixed.", Family::intervals, Tonic::steady },
        { "parallel-progression", "Parallel Progression", true, "Moves the root +5 semitones while advancing the mode one step; locrian is skipped on the wrap.", Family::progression, Tonic::parallel },
        { "steady-progression", "Steady Progression", true, "Keeps the root fixed while advancing the mode one step; locrian is skipped on the wrap.", Family::progression, Tonic::steady },
        { "parallel-brightening", "Parallel Brightening", true, "Moves the root +5 semitones while moving one step through phrygian, aeolian, dorian, Mixolydian, Ionian, and Lydian without wrapping.", Family::brightening, Tonic::parallel },
        { "steady-brightening", "Steady Brightening", true, "Keeps the root fixed while moving one step through phrygian, aeolian, dorian, Mixolydian, Ionian, and Lydian without wrapping.", Family::brightening, Tonic::steady },
        { "parallel-darkening", "Parallel Darkening", true, "Moves the root +5 semitones while moving one step through Lydian, Ionian, Mixolydian, dorian, aeolian, and phrygian without wrapping.", Family::darkening, Tonic::parallel },
        { "steady-darkening", "Steady Darkening", true, "Keeps the root fixed while moving one step through Lydian, Ionian, Mixolydian, dorian, aeolian, and phrygian without wrapping.", Family::darkening, Tonic::steady },
        { "tritone-intervals", "Tritone Intervals", false, "Moves the root +6 semitones while keeping the detected mode fixed. Disabled in General Purpose until listening establishes reliability.", Family::intervals, Tonic::tritone },
        { "tritone-progression", "Tritone Progression", false, "Moves the root +6 semitones while advancing the mode one step; locrian is skipped on the wrap. Disabled in General Purpose until listening establishes reliability.", Family::progression, Tonic::tritone },
        { "tritone-brightening", "Tritone Brightening", false, "Moves the root +6 semitones while moving one step through phrygian, aeolian, dorian, Mixolydian, Ionian, and Lydian without wrapping. Disabled in General Purpose until listening establishes reliability.", Family::brightening, Tonic::tritone },
        { "tritone-darkening", "Tritone Darkening", false, "Moves the root +6 semitones while moving one step through Lydian, Ionian, Mixolydian, dorian, aeolian, and phrygian without wrapping. Disabled in General Purpose until listening establishes reliability.", Family::darkening, Tonic::tritone },
    };

    // Brightness order: phrygian, aeolian, dorian, mixolydian, ionian, lydian.
    constexpr int brightness[6] = { 5, 1, 4, 3, 0, 2 };

    std::vector<Profile::Clause> clausesOf (const BuiltInRule& rule)
    {
        Profile::Clause base;

        switch (rule.tonic)
        {
            case Tonic::parallel: base.tonicRelation = Profile::circleMove; base.tonicAmount = -1; break;
            case Tonic::steady:   base.tonicRelation = Profile::sameTonic; base.tonicAmount = 0; break;
            case Tonic::tritone:  base.tonicRelation = Profile::chromaticInterval; base.tonicAmount = 6; break;
        }

        std::vector<Profile::Clause> clauses;

        if (rule.family == Family::intervals)
        {
            base.destinationMode.kind = Profile::sameAsSource;
            clauses.push_back (base);
        }
        else if (rule.family == Family::progression)
        {
            base.destinationMode.kind = Profile::relativeToSource;
            base.destinationMode.step = 1;
            base.destinationMode.wrap = true;
            clauses.push_back (base);
        }
        else
        {
            for (int i = 0; i < 5; ++i)
            {
                auto clause = base;
                const auto from = rule.family == Family::brightening ? brightness[i] : brightness[i + 1];
                const auto to = rule.family == Family::brightening ? brightness[i + 1] : brightness[i];
                clause.sourceMode.kind = Profile::modeSet;
                clause.sourceMode.modes = (std::uint8_t) (1u << from);
                clause.destinationMode.kind = Profile::modeSet;
                clause.destinationMode.modes = (std::uint8_t) (1u << to);
                clauses.push_back (clause);
            }
        }

        return clauses;
    }
}

bool SolvaranTransitionProfile::ModeSelector::matches (int sourceMode, int destinationMode, bool onSourceSide) const
{
    const auto tested = onSourceSide ? sourceMode : destinationMode;

    switch (kind)
    {
        case anyMode:
            return true;
        case modeSet:
            return isStateMode (tested) && (modes & (1u << tested)) != 0;
        case sameAsSource:
            return ! onSourceSide && destinationMode == sourceMode;
        case relativeToSource:
        {
            if (onSourceSide || order != 0 || ! isStateMode (sourceMode) || ! isStateMode (destinationMode))
                return false;

            const auto position = modeWheelPositions[sourceMode] + step;
            const auto target = modeWheelPositions[destinationMode];

            if (wrap)
                return positiveModulo (position, 6) == target;

            return position >= 0 && position <= 5 && position == target;
        }
        default:
            return false;
    }
}

bool SolvaranTransitionProfile::Clause::matches (int sr, int sm, int dr, int dm) const
{
    if (! isRoot (sr) || ! isRoot (dr))
        return false;

    if ((sourceRoots & (1u << sr)) == 0 || (destinationRoots & (1u << dr)) == 0)
        return false;

    if (isStateMode (sm))
    {
        if (sourceMode.kind == modeSet ? (sourceMode.modes & (1u << sm)) == 0 : sourceMode.kind != anyMode)
            return false;
    }
    else if (sourceMode.kind != anyMode)
    {
        return false;
    }

    if (! destinationMode.matches (sm, dm, false))
        return false;

    const auto amount = positiveModulo (tonicAmount, 12);

    switch (tonicRelation)
    {
        case anyTonic:          return true;
        case sameTonic:         return dr == sr;
        case chromaticInterval: return positiveModulo (dr - sr, 12) == amount;
        case circleMove:        return positiveModulo (circlePosition (dr) - circlePosition (sr), 12) == amount;
        case parentCircleMove:
            return isStateMode (sm) && isStateMode (dm)
                && positiveModulo (parentPosition (dr, dm) - parentPosition (sr, sm), 12) == amount;
        default:
            return false;
    }
}

SolvaranTransitionProfile::RelationRule::RelationRule (const juce::String& ruleId, const juce::String& ruleName,
                                                       std::vector<Clause> ruleClauses)
    : id (ruleId), name (ruleName), clauses (std::move (ruleClauses))
{
    rebuildMask();
}

void SolvaranTransitionProfile::RelationRule::rebuildMask()
{
    if (definition == 0)
    {
        mask.reset();

        for (int sm = 0; sm < 6; ++sm)
            for (int sr = 0; sr < 12; ++sr)
                for (int dm = 0; dm < 6; ++dm)
                    for (int dr = 0; dr < 12; ++dr)
                        for (const auto& clause : clauses)
                            if (clause.matches (sr, sm, dr, dm))
                            {
                                mask.set ((size_t) pairIndex (sr, sm, dr, dm));
                                break;
                            }
    }

    refreshPairList();
}

void SolvaranTransitionProfile::RelationRule::refreshPairList()
{
    acceptedPairs.clear();
    acceptedPairs.reserve (mask.count());

    for (size_t i = 0; i < mask.size(); ++i)
        if (mask.test (i))
            acceptedPairs.push_back ((std::uint16_t) i);
}

bool SolvaranTransitionProfile::RelationRule::accepts (int sr, int sm, int dr, int dm) const
{
    const auto pair = pairIndex (sr, sm, dr, dm);
    return pair >= 0 && mask.test ((size_t) pair);
}

int SolvaranTransitionProfile::keyStateIndex (int root, int mode)
{
    return isRoot (root) && isStateMode (mode) ? mode * 12 + root : -1;
}

int SolvaranTransitionProfile::pairIndex (int sr, int sm, int dr, int dm)
{
    const auto source = keyStateIndex (sr, sm);
    const auto destination = keyStateIndex (dr, dm);
    return source < 0 || destination < 0 ? -1 : source * keyStateCount + destination;
}

void SolvaranTransitionProfile::rebuildPairTable()
{
    pairTable.assign ((size_t) pairCount, (std::int16_t) -1);

    for (size_t index = 0; index < rules.size(); ++index)
    {
        auto& rule = rules[index];
        rule.rebuildMask();

        if (! rule.enabled || index > 32767)
            continue;

        for (auto pair : rule.acceptedPairs)
            if (pairTable[pair] < 0)
                pairTable[pair] = (std::int16_t) index;
    }
}

int SolvaranTransitionProfile::ruleForPair (int sr, int sm, int dr, int dm) const
{
    const auto pair = pairIndex (sr, sm, dr, dm);

    if (pair < 0 || (size_t) pair >= pairTable.size())
        return -1;

    const auto rule = pairTable[(size_t) pair];
    return rule >= 0 && (size_t) rule < rules.size() && rules[(size_t) rule].enabled ? rule : -1;
}

int SolvaranTransitionProfile::enabledRank (int ruleIndex) const
{
    if (ruleIndex < 0 || ruleIndex >= (int) rules.size() || ! rules[(size_t) ruleIndex].enabled)
        return -1;

    int rank = 0;
    for (int i = 0; i < ruleIndex; ++i)
        rank += rules[(size_t) i].enabled ? 1 : 0;

    return rank;
}

int countEnabledRules (const SolvaranTransitionProfile& profile)
{
    int count = 0;
    for (const auto& rule : profile.rules)
        count += rule.enabled ? 1 : 0;

    return count;
}

void SolvaranTransitionProfile::makeGeneralPurpose (SolvaranTransitionProfile& profile)
{
    profile.rules.clear();

    for (const auto& builtIn : builtInRules)
    {
        RelationRule rule;
        rule.id = builtIn.id;
        rule.name = builtIn.name;
        rule.description = builtIn.description;
        rule.enabled = builtIn.enabled;
        rule.clauses = clausesOf (builtIn);
        profile.rules.push_back (std::move (rule));
    }

    profile.rebuildPairTable();
}

SolvaranTransitionProfile SolvaranTransitionProfile::generalPurpose()
{
    // Built once: the derivation costs a few hundred thousand clause tests.
    static const SolvaranTransitionProfile profile = []
    {
        SolvaranTransitionProfile p;
        makeGeneralPurpose (p);
        return p;
    }();

    return profile;
}
