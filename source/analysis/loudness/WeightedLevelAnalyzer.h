#pragma once

#include "analysis/loudness/EbuR128Meter.h"
#include "analysis/loudness/LoudnessWeightingFilter.h"
#include "model/records/WeightedLevelAnalysis.h"

#include <memory>
#include <vector>

/**
    Measures one audio file while it is read block by block and produces its
    WeightedLevelAnalysis: the distribution of sliding-window levels of the signal weighted by a
    level contour (two percentiles and their mid-point) and the K-weighted integrated loudness.

    Calling order: prepare() -> process() for every block in file order -> finish() (any number of
    times, it changes nothing). reset() or prepare() start a new measurement. The result does not
    depend on how the file is cut into blocks.

    Threads: one analyzer per file, used only by the thread running that file's detection.
    Steady-state processing does not allocate: the scratch buffers only grow, and the loudness
    meter works in histogram mode. The list of momentary levels grows by one value per hop.
*/
class WeightedLevelAnalyzer
{
public:
    struct Settings
    {
        LevelContourType contour = LevelContourType::ecma418;
        double windowSeconds = 0.4;
        double hopSeconds = 0.1;
        double lowerPercentile = 0.1;
        double upperPercentile = 0.95;
        double absoluteGateDb = -70.0;
    };

    /** The memory one analyzer may take. Its meters hold windows of frames for every channel, so
        what it needs grows with channels x sample rate: about 100 bytes per channel and hertz
        (measured over whole files: 2 channels at 1.536 MHz or 64 at 44.1 kHz took close to 300 MB,
        64 at 1.536 MHz 9 GB). */
    static constexpr double memoryBudgetBytes = 256.0 * 1024.0 * 1024.0;
    static constexpr double bytesPerChannelHertz = 100.0;

    /** True when a file of this shape can be measured within the memory budget. */
    static bool fitsMemoryBudget (int channels, double sampleRate) noexcept
    {
        return (double) channels * sampleRate * bytesPerChannelHertz <= memoryBudgetBytes;
    }

    /** True when the analyzer is ready to measure; false for any invalid setting and for a
        channel count and rate beyond the memory budget (nothing is allocated then). */
    bool prepare (int channels, const Settings& settings, double sampleRate);

    /** Measures numSamples samples from startSample of every channel; false (and nothing
        measured) when not prepared or the block does not fit the buffer. */
    bool process (const juce::AudioBuffer<float>& buffer, int startSample, int numSamples);

    /** The record of everything processed so far. */
    WeightedLevelAnalysis finish() const;

    void reset();

    int getWindowSamples() const noexcept { return windowSamples; }
    int getHopSamples() const noexcept    { return hopSamples; }

private:
    Settings settings;
    LoudnessWeightingFilter weighting;
    // The integrated loudness of the whole signal: one meter over all channels, K-weighted, gated,
    // keeping only the 400 ms its gating blocks need.
    std::unique_ptr<EbuR128Meter> loudness;
    std::vector<float> interleaved;
    std::vector<double> scratch;
    juce::AudioBuffer<float> sanitized; // a block with its non-finite samples silenced; grows only
    int scratchChannels = 0, scratchLength = 0;
    // The moving sum of the weighted energies over the last windowSamples samples, kept here so the
    // per-sample loop needs no call: windowValues is the ring, windowPosition its oldest value.
    std::vector<double> windowValues;
    std::size_t windowPosition = 0;
    double windowSum = 0.0;
    std::vector<double> momentaryLevels;
    std::int64_t sampleCounter = 0;
    std::int64_t nextLevelSample = 0; ///< the sample count at which the next window level is taken
    double sampleRate = 0.0;
    int channels = 0, windowSamples = 0, hopSamples = 0;
};
