#pragma once

/**
    The parameter catalogue of the product family: one row per slot of the flat parameter record,
    in three kinds with separate index spaces (207 float, 74 choice and 87 bool slots). A row holds
    the slot's id (its stored identity: host parameter id, state-tree property, trait dump), display
    name, short label, description, default and registration traits.

    The rows are constant tables; every lookup is pure and may be called from any thread. A slot
    outside its kind's range reads row 0, except where PluginParams' lookups say otherwise.
*/
namespace PluginParamsCatalogue
{
    constexpr int floatCount  = 207;
    constexpr int choiceCount = 74;
    constexpr int boolCount   = 87;

    struct FloatRow
    {
        const char* id;
        const char* name;
        const char* label;
        const char* description;
        float defaultValue;
        bool writtenByFullReset;   // false: a full reset leaves the slot as it is
        bool meta;                 // registered as a meta parameter
        int category;              // the framework's parameter category number
        bool threshold;
    };

    struct ChoiceRow
    {
        const char* id;
        const char* name;
        const char* description;
        int defaultValue;
        bool writtenByFullReset;
        bool meta;
    };

    struct BoolRow
    {
        const char* id;
        const char* name;
        const char* label;
        const char* description;
        bool defaultValue;         // "hostBPM" is decided when the reset runs
        bool writtenByFullReset;
        bool meta;
    };

    /** The row of a slot; row 0 for a slot outside the kind's range. */
    const FloatRow&  floatRow (int slot) noexcept;
    const ChoiceRow& choiceRow (int slot) noexcept;
    const BoolRow&   boolRow (int slot) noexcept;

    /** The latency flags a fresh record starts with. */
    bool startsWithFloatLatency (int slot) noexcept;
    bool startsWithChoiceLatency (int slot) noexcept;
    bool startsWithBoolLatency (int slot) noexcept;
    bool startsWithFloatLatencyDeferred (int slot) noexcept;
    bool startsWithChoiceLatencyDeferred (int slot) noexcept;
    bool startsWithBoolLatencyDeferred (int slot) noexcept;
}

/** Slots the common module's own code refers to by name. */
namespace PluginParamSlots
{
    constexpr int blockSize         = 0;    // float
    constexpr int blockSizeMs       = 1;    // float
    constexpr int blockSizeBeatsNum = 2;    // float
    constexpr int blockSizeBeatsDen = 3;    // float
    constexpr int lookaheadMsV2     = 39;   // float
    constexpr int firstPanelColour  = 50;   // float, "sourceR"; twelve components follow in order
    constexpr int chordGain         = 76;   // float
    constexpr int inputGainV2       = 73;   // float
    constexpr int outputGainV2      = 75;   // float
    constexpr int gainReduction     = 101;  // float

    constexpr int blockSizeUnits    = 0;    // choice

    constexpr int preferDark        = 7;    // bool
    constexpr int firstSnapshot     = 22;   // bool, "snapshotEnableSrc"
    constexpr int lastSnapshot      = 30;   // bool, "snapshotShowOut"
    constexpr int hostBpm           = 33;   // bool
}

/** True for the float slots that hold a threshold. */
bool isThresholdParam (int floatSlot) noexcept;
