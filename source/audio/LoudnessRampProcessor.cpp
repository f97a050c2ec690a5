/*
 * Delays audio through a ring of blocks and applies a gain in dB that glides towards a target
 * while leaving room for peaks about to play. processBlocks() swaps incoming samples for delayed
 * ones; each time a block fills, its peak is stored and the block due to play next is scaled in
 * place. processLookAheadBlock() turns the stored peaks into an immediate cut or a slope limit,
 * and stepBlock() ramps each channel under it. The stored peaks are those of the unscaled input,
 * and gainDb carries the gain from one block to the next.
 */
#include "audio/LoudnessRampProcessor.h"
#include "model/levels/LevelConversions.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
    constexpr float infinity = std::numeric_limits<float>::infinity();
    constexpr double lookAheadSeconds = 0.005;
    constexpr float riseSeconds = 0.25f;
    constexpr float fallSeconds = 0.1f;
    constexpr float settledDb = 0.001f;   // a target this close to the gain counts as reached

    float decibelsToGain (float db) noexcept
    {
        // A level whose linear gain is infinite or not a number mutes the samples instead of
        // spreading into the output.
        const auto gain = levelToLinearGain (false, db);
        return std::isfinite (gain) ? gain : 0.0f;
    }

    void applyConstantGain (float* samples, float db) noexcept
    {
        juce::FloatVectorOperations::multiply (samples, decibelsToGain (db), LoudnessRampProcessor::blockSize);
    }
}

int LoudnessRampProcessor::lookAheadBlocksFor (double sampleRate) noexcept
{
    const auto blocks = std::ceil (sampleRate * lookAheadSeconds / blockSize);
    // With 64-sample blocks, 44100 Hz gives 220.5 / 64 = 3.45, so 4 blocks. A zero, negative, NaN
    // or huge rate fails the comparisons and gives 1, which keeps the cast in range.
    return blocks >= 1.0 && blocks < 65536.0 ? (int) blocks : 1;
}

void LoudnessRampProcessor::prepare (int numChannels, double sampleRate)
{
    blockCount = lookAheadBlocksFor (sampleRate);

    delayLine.setSize (juce::jmax (1, numChannels), numBlocks() * blockSize);
    blockPeakLevels.assign ((size_t) numBlocks(), -infinity);
    channelStates.assign ((size_t) delayLine.getNumChannels(), ChannelState {});
    peakWindow.reset ((std::uint64_t) blockCount);

    // Both times are in samples, so stepBlock() gets its slopes in dB per sample.
    settings.fallTime = fallSeconds * (float) sampleRate;
    settings.riseTime = riseSeconds * (float) sampleRate;
    settings.sampleRate = (float) sampleRate;

    delayLine.clear();
    writeBlock = 0;
    blockFill = 0;
    gainDb = 0.0f;
}

// Drops the delayed audio and its peaks and starts at the given gain without a ramp; the sizes and
// times from prepare() stay.
void LoudnessRampProcessor::reset (float newGainDb) noexcept
{
    delayLine.clear();   // does nothing when already clear
    std::fill (blockPeakLevels.begin(), blockPeakLevels.end(), -infinity);
    std::fill (channelStates.begin(), channelStates.end(), ChannelState {});
    writeBlock = 0;
    blockFill = 0;
    gainDb = newGainDb;
}

void LoudnessRampProcessor::processBlocks (juce::AudioBuffer<float>& buffer, float targetDb) noexcept
{
    if (! isPrepared())
        return;

    // A target that is not a number would poison the gain for good: hold the current gain.
    if (std::isnan (targetDb))
        targetDb = gainDb;

    const auto numSamples = buffer.getNumSamples();
    const auto shared = juce::jmin (delayLine.getNumChannels(), buffer.getNumChannels());

    // Channels beyond the prepared count have no delay line; they are silenced, as passing them
    // through would play them undelayed and without gain.
    for (int ch = shared; ch < buffer.getNumChannels(); ++ch)
        buffer.clear (ch, 0, numSamples);

    for (int done = 0; done < numSamples;)
    {
        // A chunk never crosses a block border, so neither ring range wraps. With 64-sample blocks
        // and 50 already filled, 100 samples go as 14, 64 and 22.
        const auto chunk = juce::jmin (numSamples - done, blockSize - blockFill);
        const auto writeStart = writeBlock * blockSize + blockFill;
        const auto readStart = ((writeBlock + 1) % numBlocks()) * blockSize + blockFill;

        for (int ch = 0; ch < shared; ++ch)
        {
            auto* io = buffer.getWritePointer (ch, done);
            auto* line = delayLine.getWritePointer (ch);

            for (int k = 0; k < chunk; ++k)
            {
                // The input must be saved first, because the next line overwrites it with the
                // delayed sample.
                line[writeStart + k] = io[k];
                io[k] = line[readStart + k];
            }
        }

        done += chunk;
        blockFill += chunk;

        if (blockFill == blockSize)
        {
            float peak = 0.0f;
            // The peak is taken over all channels, as they share one gain. It has to be measured
            // before the call below, which scales audio inside the same ring.
            for (int ch = 0; ch < delayLine.getNumChannels(); ++ch)
                peak = juce::jmax (peak, delayLine.getMagnitude (ch, writeBlock * blockSize, blockSize));

            blockPeakLevels[(size_t) writeBlock] = linearGainToLevel (false, peak);
            // writeBlock moves on by one below and reading runs one block ahead of it, so this is
            // the block that plays next; its gain must be in place before the next chunk reads it.
            processLookAheadBlock ((writeBlock + 2) % numBlocks(), targetDb);

            blockFill = 0;
            writeBlock = (writeBlock + 1) % numBlocks();
        }
    }
}

void LoudnessRampProcessor::processLookAheadBlock (int block, float targetDb) noexcept
{
    // The blocks in the order they will play, starting with the one that plays next. Each one's
    // headroom at the current gain caps the slope that reaches it: block i plays 64 x i samples
    // from the end of the next block's ramp.
    peakWindow.beginPass (gainDb, 1);
    const auto startGain = peakWindow.gainDb;

    for (int i = 0; i < blockCount; ++i)
    {
        peakWindow.push (blockPeakLevels[(size_t) ((block + i) % numBlocks())]);
        const float headroom = plannedPeakDb - (peakWindow.maximum() + startGain);

        if (i == 0)
        {
            // A block 3 dB over plannedPeakDb at the current gain has headroom -3. It plays next,
            // so there is no time for a ramp: the gain drops at once and the zero limit forbids a
            // rise within the block. An excess within cutToleranceDb only gives a negative slope
            // limit.
            if (headroom < -cutToleranceDb)
            {
                peakWindow.immediateCut = juce::jmin (headroom, peakWindow.immediateCut);
                peakWindow.slopeLimit = 0.0f;
                break;
            }

            peakWindow.slopeLimit = juce::jmin (peakWindow.slopeLimit, headroom / (float) blockSize);
        }
        else
        {
            // The headroom is spread over the samples that play before block i starts: 1.28 dB at
            // i = 2 allows 1.28 / 128 = 0.01 dB per sample. The tightest block decides.
            peakWindow.slopeLimit = juce::jmin (peakWindow.slopeLimit, headroom / (float) (blockSize * i));
        }
    }

    const auto passGain = startGain + peakWindow.immediateCut;
    float channelGain = passGain;

    for (int ch = 0; ch < delayLine.getNumChannels(); ++ch)
    {
        // stepBlock() changes the gain it is given, so each channel restarts from the same value;
        // all then get the same ramp, and the last result stands for all.
        channelGain = passGain;
        stepBlock (channelStates[(size_t) ch], delayLine.getWritePointer (ch, block * blockSize),
                   channelGain, targetDb, peakWindow.slopeLimit);
    }

    gainDb = channelGain;
}

void LoudnessRampProcessor::stepBlock (ChannelState& state, float* samples, float& gain, float target,
                                       float slopeLimit) const noexcept
{
    // Nothing ahead needs room and the target is reached: hold it.
    if (slopeLimit == infinity && (target == gain || std::abs (target - gain) <= settledDb))
    {
        applyConstantGain (samples, target);
        gain = target;
        state = {};
        return;
    }

    float slope = 0.0f;

    if (target == gain)
    {
        if (slopeLimit >= 0.0f)
        {
            applyConstantGain (samples, gain);
            state.slope = 0.0f;
            return;
        }

        target = gain + (float) blockSize * slopeLimit;
        slope = slopeLimit;
    }
    else
    {
        // The slope is taken anew from the remaining distance in every block, so the gain closes
        // in ever more slowly. At 48000 Hz a 6 dB rise starts at 6 / 12000 = 0.0005 dB per sample,
        // or 0.032 dB in 64 samples.
        slope = (target - gain) / (target > gain ? settings.riseTime : settings.fallTime);

        if (slope > slopeLimit && target > gain + (float) blockSize * slopeLimit)
        {
            // With a limit of 0.0001 that rise is held to 0.0064 dB in this block. The cap
            // replaces only the local target; the next block aims at the caller's target again.
            target = gain + (float) blockSize * slopeLimit;
            slope = slopeLimit;
        }
    }

    state.slope = slope;

    // A target of minus infinity gives an infinite slope. It must not reach the ramp, where 0
    // times infinity at k = 0 would be NaN, so the gain jumps.
    if (std::isinf (slope))
    {
        applyConstantGain (samples, target);
        gain = target;
        return;
    }

    if (slope == 0.0f)
    {
        applyConstantGain (samples, gain);
        return;
    }

    // Direction comes from the final slope, since a negative limit can turn a wanted rise into a
    // fall.
    const bool rising = slope > 0.0f;
    float level = gain;

    for (int k = 0; k < blockSize; ++k)
    {
        // Computed from the block's starting gain, so rounding doesn't pile up. The first sample
        // is already one step on and the last is blockSize steps on, where the next block
        // continues; the clamp stops a steep slope at the target.
        level = gain + slope + (float) k * slope;
        level = rising ? juce::jmin (level, target) : juce::jmax (level, target);
        samples[k] *= decibelsToGain (level);
    }

    gain = level;
}
