/*
 * Converts between levels and linear gain in two units, and reads sound-pressure presets from
 * JSON. In LUFS mode the float functions hand over to the double ones, while in decibel mode they
 * calculate in single precision. Silence is gain 0 on one side and minus infinity on the other.
 */
#include "model/levels/LevelConversions.h"

#include <cmath>
#include <limits>

namespace
{
    constexpr double lufsOffset = 0.691;
    constexpr double defaultSpl = 83.0;
}

float levelToLinearGain (bool loudnessUnits, float level) noexcept
{
    if (loudnessUnits)
        return (float) unitLevelToLinear (true, (double) level);

    // False for minus infinity and for NaN, so both give silence instead of reaching pow.
    if (level >= std::numeric_limits<float>::lowest())
        return std::pow (10.0f, 0.05f * level);

    return 0.0f;
}

float linearGainToLevel (bool loudnessUnits, float gain) noexcept
{
    if (loudnessUnits)
        return (float) linearToUnitLevel (true, (double) gain);

    if (gain > 0.0f)
    {
        const auto db = 20.0f * std::log10 (gain);
        return db >= std::numeric_limits<float>::lowest() ? db : -std::numeric_limits<float>::infinity();
    }

    return -std::numeric_limits<float>::infinity();
}

double unitLevelToLinear (bool loudnessUnits, double level) noexcept
{
    // The level describes power, hence the division by 10 and the square root to get back to
    // amplitude.
    if (loudnessUnits)
        return std::sqrt (std::pow (10.0, (level + lufsOffset) / 10.0));

    return level >= std::numeric_limits<double>::lowest() ? std::pow (10.0, level / 20.0) : 0.0;
}

double linearToUnitLevel (bool loudnessUnits, double gain) noexcept
{
    // Squaring turns amplitude into power: gain 1 gives -0.691 LUFS and gain 0 minus infinity. The
    // sign of the gain is lost.
    if (loudnessUnits)
        return 10.0 * std::log10 (gain * gain) - lufsOffset;

    if (gain > 0.0)
    {
        const auto db = 20.0 * std::log10 (gain);
        if (db >= std::numeric_limits<double>::lowest())
            return db;
    }
    return -std::numeric_limits<double>::infinity();
}

// Shifts a LUFS value so that the plain decibel formula gives the same gain: -0.691 becomes 0 dB,
// gain 1.
float loudnessUnitToDecibels (bool loudnessUnits, float x) noexcept    { return loudnessUnits ? x + (float) lufsOffset : x; }
double loudnessUnitToDecibels (bool loudnessUnits, double x) noexcept  { return loudnessUnits ? x + lufsOffset : x; }
float decibelsToLoudnessUnit (bool loudnessUnits, float x) noexcept    { return loudnessUnits ? x - (float) lufsOffset : x; }
double decibelsToLoudnessUnit (bool loudnessUnits, double x) noexcept  { return loudnessUnits ? x - lufsOffset : x; }

std::vector<SplPreset> parseSplPresets (const juce::String& jsonText)
{
    std::vector<SplPreset> presets;
    juce::var parsed;

    if (parseOutsideJson (jsonText, parsed).failed())
        return presets;

    if (const auto* list = parsed.getProperty ("spl", {}).getArray())
    {
        for (const auto& element : *list)
        {
            SplPreset p;
            p.name = element.getProperty ("name", {}).toString();

            const auto level = element.getProperty ("spl", {});
            // Tests for a missing member rather than for zero, so a preset with level 0 keeps it.
            p.spl = level.isVoid() ? defaultSpl : (double) level;
            if (! std::isfinite (p.spl))
                p.spl = defaultSpl;

            if (p.name.isNotEmpty())
                presets.push_back (p);
        }
    }
    return presets;
}
