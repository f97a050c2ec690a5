#pragma once

#include <zov_common/zov_common.h>

/** The factory transition presets' names, by preset value 0..12 (0 is General Purpose). */
namespace SolvaranTransitionPreset
{
    constexpr int factoryPresetCount = 13;

    /** The preset's id ("general-purpose" for 0); empty for any other value. */
    juce::String factoryId (int index);

    /** The preset's display name ("General Purpose" for 0); empty for any other value. */
    juce::String factoryName (int index);
}
