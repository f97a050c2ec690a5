#pragma once

#include <zov_common/zov_common.h>

#include "analysis/loudness/SlidingWindowMaximum.h"

#include <vector>

/**
    The audition gain stage: glides toward a requested gain in dB and keeps every output peak at or
    below -0.1 dBFS with a look-ahead limiter.

    The audio is delayed by a look-ahead of about 5 ms, whole 64-sample blocks (4 at 44.1 and
    48 kHz, 8 at 96 kHz). Each time a block has been written its peak joins the look-ahead, and the
    block that plays next gets its gain: a block that would go above -0.11 dBFS by more than
    0.01 dB at the current gain is pulled down at once to exactly -0.11 dBFS; a rise is held back
    so that every block ahead is still under the ceiling when it plays. Otherwise the gain
    approaches the target exponentially in dB (time constants 250 ms rising, 100 ms falling),
    linearly within each block.

    Calling order: prepare() before anything else (until then processBlocks() passes audio
    unchanged); reset() whenever the audio that follows is unrelated to what went before (a new
    track, a restart); processBlocks() with any buffer size, any number of times.

    Threads: prepare() on the thread that prepares the processor while no audio runs;
    everything else on the audio thread. prepare() allocates; reset() and processBlocks() never do.
*/
class LoudnessRampProcessor : public PluginRampProcessor
{
public:
    static constexpr int blockSize = 64;
    static constexpr float plannedPeakDb = -0.11f;   // the level a pulled-down block peaks at
    static constexpr float cutToleranceDb = 0.01f;   // excess over plannedPeakDb cut at once

    /** The ramp law: proportional glides with these time constants, in samples. */
    struct RampSettings
    {
        float fallTime = 0.0f;
        float riseTime = 0.0f;
        float sampleRate = 0.0f;
    };

    struct ChannelState
    {
        float slope = 0.0f;   // dB per sample of the last block
    };

    LoudnessRampProcessor() = default;
    ~LoudnessRampProcessor() override {}

    /** Sizes the look-ahead for the channel count (at least 1) and sample rate, sets the ramp law
        for that rate, empties the look-ahead and sets the gain to 0 dB. */
    void prepare (int numChannels, double sampleRate);

    /** Drops the audio held in the look-ahead (the next blockCount x 64 output samples are
        silence) and makes `gainDb` the current gain. */
    void reset (float gainDb) noexcept;

    /** Processes the buffer in place toward the target gain in dB: the output is the input
        delayed by the look-ahead, with the gain applied. Buffer channels beyond the prepared
        channel count are cleared. */
    void processBlocks (juce::AudioBuffer<float>& buffer, float targetDb) noexcept;

    /** processBlocks() with a target of 0 dB. */
    void processBlock (juce::AudioBuffer<float>& buffer) noexcept   { processBlocks (buffer, 0.0f); }

    int getLookAheadBlocks() const noexcept     { return blockCount; }
    int getLatencySamples() const noexcept      { return blockCount * blockSize; }
    float getGainDb() const noexcept            { return gainDb; }
    bool isPrepared() const noexcept            { return ! blockPeakLevels.empty(); }

    /** Look-ahead blocks for a sample rate: the smallest count covering 5 ms, at least 1. */
    static int lookAheadBlocksFor (double sampleRate) noexcept;

private:
    void processLookAheadBlock (int block, float targetDb) noexcept;
    void stepBlock (ChannelState&, float* samples, float& gain, float target, float slopeLimit) const noexcept;
    int numBlocks() const noexcept   { return blockCount + 1; }

    juce::AudioBuffer<float> delayLine;
    std::vector<float> blockPeakLevels;
    std::vector<ChannelState> channelStates;
    RampSettings settings;
    SlidingWindowMaximum peakWindow;
    int blockCount = 1;
    int writeBlock = 0;
    int blockFill = 0;
    float gainDb = 0.0f;

    JUCE_DECLARE_NON_COPYABLE (LoudnessRampProcessor)
};
