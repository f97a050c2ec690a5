/*
 * Estimates one level from the unweighted energy of the audio and reports it in the integrated and
 * distribution fields alike. prepare() stores the settings and channel count, process()
 * accumulates squared samples, and finish() converts the totals to decibels.
 */
#pragma once

// TEMPORARY stand-in for the weighted level analyzer, which is developed on its own branch.
// Removed as soon as the real one is merged.

#include "analysis/WeightedLevelAnalysis.h"

#include <cmath>

class WeightedLevelAnalyzer
{
public:
    bool prepare (int channels, double rate, const WeightedLevelAnalysis& s)
    {
        settings = s;
        numChannels = channels;
        sampleRate = rate;
        return isPrepared();
    }

    bool isPrepared() const { return numChannels > 0 && sampleRate > 0 && settings.windowSeconds > 0 && settings.hopSeconds > 0; }

    void process (const juce::AudioBuffer<float>& buffer, int start, int count)
    {
        for (int ch = 0; ch < numChannels; ++ch)
            for (int i = 0; i < count; ++i)
                energy += (double) buffer.getSample (ch, start + i) * buffer.getSample (ch, start + i);
        // Counts frames once for all channels, so finish() sums the channel mean squares: two
        // channels held at 0.5 give 0.25 + 0.25 = 0.5, about -3.01 dB.
        samples += count;
    }

    WeightedLevelAnalysis finish() const
    {
        auto result = settings;
        // Silence has no finite logarithm; then the settings come back unchanged.
        if (isPrepared() && samples > 0 && energy > 0)
        {
            result.integratedLufs = result.distributionLevelDb = result.lowerPercentileLevelDb
                = result.upperPercentileLevelDb = 10.0 * std::log10 (energy / (double) samples);
            result.momentaryMeasurementCount = 1;
        }
        return result;
    }

private:
    WeightedLevelAnalysis settings;
    int numChannels = 0;
    double sampleRate = 0;
    double energy = 0;
    juce::int64 samples = 0;
};
