#pragma once

#include <algorithm>

/**
    A linear crossfade between two buffers: out = from × (1 − ratio) + to × ratio, either at one
    constant ratio or along a ramp that moves the ratio by a fixed step per sample.

    A ramp starts from 0 for a step of 0 or more and from 1 for a negative step, whatever the
    ratio was before, and stops at its target: start + n × step, limited to 0 … 1. The current
    ratio is that of the last sample written (the start for an empty block).

    No allocation, no locks: one thread at a time (the audio thread).
*/
class PluginRampCrossfade
{
public:
    /** Every sample at `ratio`, limited to 0 … 1, which becomes the current ratio. */
    void process (const float* from, const float* to, float* out, int numSamples, float ratio) noexcept
    {
        currentRatio = std::clamp (ratio, 0.0f, 1.0f);

        for (int i = 0; i < numSamples; ++i)
            out[i] = from[i] * (1.0f - currentRatio) + to[i] * currentRatio;
    }

    /** Sample i at start + step × (i + 1), held at the target once it would pass it. */
    void processRamp (const float* from, const float* to, float* out, int numSamples, float step) noexcept
    {
        const float start = step >= 0.0f ? 0.0f : 1.0f;
        const float target = std::clamp (start + (float) numSamples * step, 0.0f, 1.0f);
        currentRatio = start;

        for (int i = 0; i < numSamples; ++i)
        {
            const float ramped = start + step + (float) i * step;
            const float held = step > 0.0f ? std::min (ramped, target) : (step < 0.0f ? std::max (ramped, target) : start);
            currentRatio = std::clamp (held, 0.0f, 1.0f);
            out[i] = (1.0f - currentRatio) * from[i] + currentRatio * to[i];
        }
    }

    float getRatio() const noexcept { return currentRatio; }

private:
    float currentRatio = 0.0f;
};
