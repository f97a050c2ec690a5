#pragma once

#include <zov_common/zov_common.h>

#include <vector>

/**
    Level conversions between decibels (or LUFS) and linear gain. The unit flag selects LUFS
    (true, with the 0.691 offset of ITU-R BS.1770) or plain decibels (false). Pure functions,
    safe on any thread.
*/

/** Single precision, for the loudness ramp: 10^(0.05 x) in dB mode, 0 for minus infinity or NaN. */
float levelToLinearGain (bool loudnessUnits, float level) noexcept;
/** Single precision: 20 log10(g) in dB mode, minus infinity for g <= 0. */
float linearGainToLevel (bool loudnessUnits, float gain) noexcept;

double unitLevelToLinear (bool loudnessUnits, double level) noexcept;
double linearToUnitLevel (bool loudnessUnits, double gain) noexcept;

float loudnessUnitToDecibels (bool loudnessUnits, float x) noexcept;
double loudnessUnitToDecibels (bool loudnessUnits, double x) noexcept;
float decibelsToLoudnessUnit (bool loudnessUnits, float x) noexcept;
double decibelsToLoudnessUnit (bool loudnessUnits, double x) noexcept;

/** One reference sound-pressure-level preset. */
struct SplPreset
{
    juce::String name;
    double spl = 83.0;
};

/** The presets of a JSON text {"spl": [{"name": .., "spl": ..}, ..]}: elements with an empty name
    are skipped, a missing or non-finite level reads as 83; text that does not parse gives none. */
std::vector<SplPreset> parseSplPresets (const juce::String& jsonText);
