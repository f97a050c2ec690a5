/*
 * Converts frequencies to a linear, logarithmic or mel axis and back. The position functions map
 * both range ends with frequencyScaleForward() and work linearly between them on that axis;
 * positionToFrequency() then returns through frequencyScaleInverse().
 */
#include <cmath>

namespace
{
    constexpr float smallestLogFrequency = 1.0e-6f;
    constexpr float lowestDefaultFrequency = 10.0f;
    constexpr float fallbackUpperFrequency = 21609.0f;
    constexpr float usableNyquistFraction = 0.98f;
}

float frequencyScaleForward (int kind, float f)
{
    switch (kind)
    {
        // The floor keeps the logarithm finite for zero and negative input: anything up to 1e-6
        // maps to -6 here.
        case log10FrequencyScale: return std::log10 (std::max (f, smallestLogFrequency));
        case log2FrequencyScale:  return std::log2 (std::max (f, smallestLogFrequency));
        case melFrequencyScale:   return f < 0.0f ? 0.0f : 2595.0f * std::log10 (1.0f + f / 700.0f);
        default:                  return f;
    }
}

float frequencyScaleInverse (int kind, float v)
{
    switch (kind)
    {
        case log10FrequencyScale: return std::pow (10.0f, v);
        case log2FrequencyScale:  return std::exp2 (v);
        case melFrequencyScale:   return 700.0f * (std::pow (10.0f, v / 2595.0f) - 1.0f);
        default:                  return v;
    }
}

float frequencyToPosition (PluginFrequencyRange range, int kind, float f)
{
    const auto low = frequencyScaleForward (kind, range.low);
    const auto span = frequencyScaleForward (kind, range.high) - low;

    if (! std::isfinite (span) || span <= 0.0f)
        return 0.0f;

    // On the log10 scale with a range of 20 to 20000, 632.5 Hz gives (2.801 - 1.301) / 3 = 0.5.
    return std::clamp ((frequencyScaleForward (kind, f) - low) / span, 0.0f, 1.0f);
}

float positionToFrequency (PluginFrequencyRange range, int kind, float t)
{
    const auto low = frequencyScaleForward (kind, range.low);
    const auto span = frequencyScaleForward (kind, range.high) - low;

    if (! std::isfinite (span) || span <= 0.0f)
        return range.low;

    const auto f = frequencyScaleInverse (kind, low + std::clamp (t, 0.0f, 1.0f) * span);
    // Rounding in the logarithm and the power can land just outside the range, hence the second
    // clamp.
    return std::clamp (f, range.low, range.high);
}

PluginFrequencyRange defaultFrequencyRange (double sampleRate)
{
    auto high = (float) (sampleRate * 0.5 * usableNyquistFraction);

    // A rate of 0 ends here, as its bound of 0 is not above 10; 48000 Hz keeps its 23520.
    if (! std::isfinite (high) || high <= lowestDefaultFrequency)
        high = fallbackUpperFrequency;

    return { lowestDefaultFrequency, high };
}
