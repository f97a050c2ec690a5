#include "model/mix/SolvaranTransitionPreset.h"

namespace
{
    struct FactoryPresetName
    {
        const char* id;
        const char* name;
    };

    // Indexed by preset value.
    constexpr FactoryPresetName factoryPresets[SolvaranTransitionPreset::factoryPresetCount] = {
        { "general-purpose", "General Purpose" },
        { "modal-ratchet", "Parallel Progression" },
        { "parallel-intervals", "Parallel Intervals" },
        { "relentless", "Steady Progression" },
        { "steady-harmony", "Steady Harmony" },
        { "steady-brightening", "Steady Brightening" },
        { "parallel-brightening", "Parallel Brightening" },
        { "parallel-darkening", "Parallel Darkening" },
        { "steady-darkening", "Steady Darkening" },
        { "tritone-intervals", "Tritone Intervals" },
        { "tritone-progression", "Tritone Progression" },
        { "tritone-brightening", "Tritone Brightening" },
        { "tritone-darkening", "Tritone Darkening" },
    };
}

namespace SolvaranTransitionPreset
{
    juce::String factoryId (int index)
    {
        return juce::isPositiveAndBelow (index, factoryPresetCount) ? juce::String (factoryPresets[index].id) : juce::String();
    }

    juce::String factoryName (int index)
    {
        return juce::isPositiveAndBelow (index, factoryPresetCount) ? juce::String (factoryPresets[index].name) : juce::String();
    }
}
