#pragma once

#include <zov_common/zov_common.h>

#include <bitset>
#include <cstdint>
#include <optional>
#include <vector>

/** The built-in relation rules; the values are stored, the row order of the built-in table is the
    General Purpose priority (see builtInRuleOrder()). */
enum class SolvaranRelationRuleKind : std::int32_t
{
    parallelProgression = 0, parallelIntervals = 1, steadyProgression = 2, steadyHarmony = 3,
    steadyBrightening = 4, parallelBrightening = 5, parallelDarkening = 6, steadyDarkening = 7,
    tritoneIntervals = 8, tritoneProgression = 9, tritoneBrightening = 10, tritoneDarkening = 11
};

/** The factory transition presets; the values are stored, the row order of the factory table is the
    order of every menu (see factoryPresetOrder()). */
enum class SolvaranFactoryTransitionPreset : std::int32_t
{
    generalPurpose = 0, modalRatchet = 1, parallelIntervals = 2, relentless = 3, steadyHarmony = 4,
    steadyBrightening = 5, parallelBrightening = 6, parallelDarkening = 7, steadyDarkening = 8,
    tritoneIntervals = 9, tritoneProgression = 10, tritoneBrightening = 11, tritoneDarkening = 12
};

/**
    An ordered list of relation rules over key states (mode x 12 + root, modes 0..5 ionian to
    phrygian, roots counted from A) and the 72 x 72 table that names, per directed pair of states,
    the first enabled rule accepting it (-1 = none).

    A plain value that each thread owns: copied and stored whole, no lock. The rules' masks and
    pair lists and the table are derived data; whoever changes the rules calls rebuildPairTable()
    (setCircleDiagonal() and convertToMask() refresh only their own rule's pair list).

    The JSON readers are strict: the first problem ends the read with one fixed message in the
    caller's error text and the target keeps its previous content.
*/
struct SolvaranTransitionProfile
{
    static constexpr int keyStateCount = 72;
    static constexpr int pairCount = keyStateCount * keyStateCount;
    static constexpr int maskDigitCount = pairCount / 4;
    static constexpr int maximumRuleCount = 32768;

    enum SelectorKind : std::int32_t { anyMode = 0, modeSet = 1, sameAsSource = 2, relativeToSource = 3 };
    enum TonicRelation : std::int32_t { anyTonic = 0, sameTonic = 1, chromaticInterval = 2, circleMove = 3, parentCircleMove = 4 };
    enum Definition : std::uint8_t { clauseDefinition = 0, maskDefinition = 1 };

    /** One side of a clause. The source side uses only "any" and "set". */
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
        /** False unless both roots are 0..11 and both modes 0..5; else matches(). */
        bool accepts (int sourceRoot, int sourceMode, int destinationRoot, int destinationMode) const;
    };

    struct RelationRule
    {
        juce::String id, name, description;
        bool enabled = true;
        std::uint8_t definition = clauseDefinition;
        std::vector<Clause> clauses;
        std::bitset<pairCount> mask;
        std::vector<std::uint16_t> acceptedPairs;

        RelationRule() = default;
        RelationRule (const juce::String& id, const juce::String& name, std::vector<Clause> clauses);

        /** The built-in rule of the kind with its mask derived; a new rule for an unknown kind. */
        static RelationRule makeBuiltIn (SolvaranRelationRuleKind kind);

        /** Derives the mask from the clauses (a mask rule keeps its mask), then the pair list. */
        void rebuildMask();
        void refreshPairList();
        bool accepts (int sourceRoot, int sourceMode, int destinationRoot, int destinationMode) const;

        /** Turns a declarative rule into a mask rule keeping its current pairs. */
        void convertToMask();

        /** Sets or clears the twelve transpositions of one mode-to-mode cell at one circle distance
            (in fifths); makes the rule a mask rule. Modes outside 0..5 change nothing. */
        void setCircleDiagonal (int sourceMode, int destinationMode, int offsetInFifths, bool on);

        /** 1296 lower-case hexadecimal digits; digit i holds pairs 4i (value 1) to 4i + 3 (value 8). */
        juce::String maskText() const;

        /** Reads mask digits (either case) into a mask rule; false leaves the rule unchanged. */
        bool parseMask (const juce::String& text);
        /** parseMask() only for a text of exactly 1296 characters. */
        bool parseFullMask (const juce::String& text);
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

    /** Moves the rules with the listed ids, as one block in their current order, to the insertion
        index (counted in the list before the move); rebuilds the table. False when nothing moved. */
    bool moveRules (const juce::StringArray& ids, int insertionIndex);

    /** The profile's limits (rule count, an enabled rule, unique non-blank ids, sound clauses, no
        rule that accepts nothing). Needs fresh pair lists. `error` may be null. */
    bool validate (juce::String* error) const;

    //==============================================================================
    // Built-in rules and factory profiles

    /** All twelve built-in rules in General Purpose order, the four tritone rules switched off. */
    static SolvaranTransitionProfile makeGeneralPurpose();
    static SolvaranTransitionProfile generalPurpose() { return makeGeneralPurpose(); }

    /** General Purpose, or all twelve rules with only the preset's rule on; empty for other values. */
    static SolvaranTransitionProfile forFactoryPreset (SolvaranFactoryTransitionPreset preset);

    /** The listed built-in rules in list order, each switched on. */
    static SolvaranTransitionProfile fromRuleKinds (const std::vector<SolvaranRelationRuleKind>& kinds);
    static SolvaranTransitionProfile fromRuleKind (SolvaranRelationRuleKind kind);

    /** The first factory preset (in factory order) whose profile equals this one (masks must be fresh). */
    std::optional<SolvaranFactoryTransitionPreset> matchingFactoryPreset() const;

    //==============================================================================
    // JSON

    static juce::var writeModeSelector (const ModeSelector& selector);
    static juce::var writeClause (const Clause& clause);
    static juce::var writeRule (const RelationRule& rule);
    /** Rebuilds a copy first, so every declarative rule writes the mask of its clauses. */
    static juce::var toJson (const SolvaranTransitionProfile& profile);

    static bool readModeSelector (const juce::var& value, ModeSelector& selector, bool onSourceSide, juce::String& error);
    static bool readTonicSet (const juce::var& value, std::uint16_t& set, juce::String& error);
    static bool readClause (const juce::var& value, Clause& clause, juce::String& error);
    static bool readRule (const juce::var& value, RelationRule& rule, juce::String& error);
    /** Reads, rebuilds and validates; only a valid profile replaces the target's rules and table. */
    static bool read (const juce::var& value, SolvaranTransitionProfile& profile, juce::String& error);

    //==============================================================================
    // Descriptions (fixed English, shown in the strategy list and the rule builder)

    static juce::String describeClause (const Clause& clause);
    static juce::String describeRule (const RelationRule& rule);
};

/** The number of rules with `enabled` set. */
int countEnabledRules (const SolvaranTransitionProfile& profile);

/** Same rules in the same order: texts, flags, clauses field by field and all mask bits (the table
    and pair lists are derived and not compared). */
bool profilesEqual (const std::vector<SolvaranTransitionProfile::RelationRule>& a,
                    const std::vector<SolvaranTransitionProfile::RelationRule>& b);

//==============================================================================
// Key-state helpers and the rule vocabulary

/** The mode for 0..5, else -1. */
int modeAtStateIndex (int index);
int validStateMode (int mode);
/** Wheel position (ionian 0, dorian 1, phrygian 2, lydian 3, mixolydian 4, aeolian 5) of a mode
    under order 0; -1 otherwise. */
int modeWheelPosition (int mode, int order);
int modeAtWheelPosition (int position, int order);
/** a mod b, made non-negative. */
int positiveModulo (int a, int b);

/** The names and their exact parsers (case-sensitive, no trimming). */
juce::String modeSelectorKindName (std::int32_t kind);
std::optional<std::int32_t> parseModeSelectorKind (const juce::String& text);
juce::String modeSelectorOrderName (std::int32_t order);
std::optional<std::int32_t> parseModeSelectorOrder (const juce::String& text);
juce::String tonicRelationName (std::int32_t relation);
std::optional<std::int32_t> parseTonicRelation (const juce::String& text);
/** The stored name of a transition mode 0..5; empty for locrian and any other value. */
juce::String profileModeName (int mode);
std::optional<int> parseProfileModeName (const juce::String& text);

/** The lower-case root-set array (ascending) of a 12-bit set. */
juce::var writeTonicSet (std::uint16_t set);

/** Replaces the error text with the message and answers false: how the readers fail. */
bool assignError (juce::String& error, const juce::String& message);

//==============================================================================
// Built-in rule and factory preset tables

struct SolvaranBuiltInRuleRow
{
    SolvaranRelationRuleKind kind;
    const char* id;
    const char* name;
    bool enabledInGeneralPurpose;
    const char* description;
};

struct SolvaranFactoryPresetRow
{
    SolvaranFactoryTransitionPreset preset;
    SolvaranRelationRuleKind ruleKind;
    bool singleRule;
    const char* id;
    const char* name;
    const char* description;
};

struct SolvaranFactoryPresetRuleKind
{
    SolvaranRelationRuleKind kind = SolvaranRelationRuleKind::parallelProgression;
    bool singleRule = false;
};

const SolvaranBuiltInRuleRow* builtInRuleRow (SolvaranRelationRuleKind kind);
const SolvaranBuiltInRuleRow& firstBuiltInRuleRow();
std::vector<SolvaranRelationRuleKind> builtInRuleOrder();
juce::String relationRuleId (SolvaranRelationRuleKind kind);
juce::String relationRuleName (SolvaranRelationRuleKind kind);
std::optional<SolvaranRelationRuleKind> parseRelationRuleId (const juce::String& text);

const SolvaranFactoryPresetRow* factoryPresetRow (SolvaranFactoryTransitionPreset preset);
const SolvaranFactoryPresetRow& firstFactoryPresetRow();
SolvaranFactoryPresetRuleKind factoryPresetRuleKind (SolvaranFactoryTransitionPreset preset);
std::vector<SolvaranFactoryTransitionPreset> factoryPresetOrder();
