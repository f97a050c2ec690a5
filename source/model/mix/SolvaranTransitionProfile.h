#pragma once

#include <zov_common/zov_common.h>

#include <bitset>
#include <cstdint>
#include <vector>

/**
    An ordered list of relation rules over key states (mode x 12 + root, modes 0..5 ionian to
    phrygian, roots counted from A) and the 72 x 72 table that names, per directed pair of states,
    the first enabled rule accepting it (-1 = none).

    A plain value that each thread owns: copied and stored whole, no lock. The rules' masks and
    pair lists and the table are derived data; whoever changes the rules calls rebuildPairTable().
*/
struct SolvaranTransitionProfile
{
    static constexpr int keyStateCount = 72;
    static constexpr int pairCount = keyStateCount * keyStateCount;

    enum SelectorKind : std::int32_t { anyMode = 0, modeSet = 1, sameAsSource = 2, relativeToSource = 3 };
    enum TonicRelation : std::int32_t { anyTonic = 0, sameTonic = 1, chromaticInterval = 2, circleMove = 3, parentCircleMove = 4 };

    /** One side of a clause. */
    struct ModeSelector
    {
        std::int32_t kind = anyMode;
        std::uint8_t modes = 63;
        std::int32_t order = 0;     // 0 = mode wheel, the only order
        std::int32_t step = 0;
        bool wrap = false;

        bool matches (int sourceMode, int destinationMode, bool onSourceSide) const;
    };

    /** One alternative of a declarative rule. */
    struct Clause
    {
        ModeSelector sourceMode;
        ModeSelector destinationMode;
        std::uint16_t sourceRoots = 4095;
        std::uint16_t destinationRoots = 4095;
        std::int32_t tonicRelation = anyTonic;
        std::int32_t tonicAmount = 0;

        bool matches (int sourceRoot, int sourceMode, int destinationRoot, int destinationMode) const;
    };

    struct RelationRule
    {
        juce::String id, name, description;
        bool enabled = true;
        std::uint8_t definition = 0; // 0 clauses (declarative), 1 mask (custom)
        std::vector<Clause> clauses;
        std::bitset<pairCount> mask;
        std::vector<std::uint16_t> acceptedPairs;

        RelationRule() = default;
        RelationRule (const juce::String& id, const juce::String& name, std::vector<Clause> clauses);

        /** Derives the mask from the clauses (a mask rule keeps its mask), then the pair list. */
        void rebuildMask();
        void refreshPairList();
        bool accepts (int sourceRoot, int sourceMode, int destinationRoot, int destinationMode) const;
    };

    std::vector<RelationRule> rules;
    std::vector<std::int16_t> pairTable = std::vector<std::int16_t> ((size_t) pairCount, (std::int16_t) -1);

    /** mode x 12 + root, or -1 for a root outside 0..11 or a mode outside 0..5. */
    static int keyStateIndex (int root, int mode);
    /** source state x 72 + destination state, or -1 when either key has no state. */
    static int pairIndex (int sourceRoot, int sourceMode, int destinationRoot, int destinationMode);

    /** Rebuilds every rule's mask, then the table: the first enabled rule accepting a pair owns it. */
    void rebuildPairTable();

    /** The enabled rule that owns the pair, or -1. */
    int ruleForPair (int sourceRoot, int sourceMode, int destinationRoot, int destinationMode) const;

    /** The number of enabled rules before the rule (0 = the highest-priority enabled rule); -1 for
        an index out of range or a disabled rule. */
    int enabledRank (int ruleIndex) const;

    /** Fills the profile with the factory General Purpose profile: all twelve built-in rules in
        their factory priority order (the four tritone rules switched off), table built. */
    static void makeGeneralPurpose (SolvaranTransitionProfile& profile);
    static SolvaranTransitionProfile generalPurpose();
};

/** The number of rules with `enabled` set. */
int countEnabledRules (const SolvaranTransitionProfile& profile);
