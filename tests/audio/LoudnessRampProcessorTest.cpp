#include "support/TestSupport.h"
#include "audio/LoudnessRampProcessor.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace solvaran::test;

namespace
{
    const float ceiling = std::pow (10.0f, -0.1f / 20.0f);

    /** Runs the signal through the stage in chunks of an awkward size, with a target per chunk. */
    juce::AudioBuffer<float> runInChunks (LoudnessRampProcessor& stage, const juce::AudioBuffer<float>& input,
                                          int chunk, const std::function<float (int)>& targetAt)
    {
        juce::AudioBuffer<float> output (input);

        for (int start = 0; start < output.getNumSamples(); start += chunk)
        {
            const auto length = juce::jmin (chunk, output.getNumSamples() - start);
            juce::AudioBuffer<float> view (output.getArrayOfWritePointers(), output.getNumChannels(), start, length);
            stage.processBlocks (view, targetAt (start));
        }

        return output;
    }

    juce::AudioBuffer<float> constant (float value, int samples, int channels = 2)
    {
        juce::AudioBuffer<float> buffer (channels, samples);
        for (int ch = 0; ch < channels; ++ch)
            juce::FloatVectorOperations::fill (buffer.getWritePointer (ch), value, samples);
        return buffer;
    }

    float dbOf (float x)  { return 20.0f * std::log10 (std::abs (x)); }
}

// Below the ceiling at 0 dB the stage is a pure delay of whole 64-sample blocks covering 5 ms.
TEST (LoudnessRampProcessor, UnityGainBelowTheCeilingIsTheInputDelayedBitExact)
{
    struct Case { double rate; int blocks; };
    const Case cases[] = { { 44100.0, 4 }, { 48000.0, 4 }, { 96000.0, 8 }, { 22050.0, 2 }, { 384000.0, 30 } };

    for (const auto& c : cases)
    {
        auto input = makePinkNoise (c.rate, 0.5, 0.1f, 2, 7);
        input.applyGain (0.9f / input.getMagnitude (0, input.getNumSamples()));   // peaks at -0.92 dBFS

        LoudnessRampProcessor stage;
        stage.prepare (2, c.rate);
        ASSERT_EQ (stage.getLookAheadBlocks(), c.blocks) << c.rate;
        const auto delay = c.blocks * 64;

        const auto output = runInChunks (stage, input, 100, [] (int) { return 0.0f; });

        for (int ch = 0; ch < 2; ++ch)
        {
            for (int i = 0; i < delay; ++i)
                ASSERT_EQ (output.getSample (ch, i), 0.0f) << c.rate;

            for (int i = delay; i < input.getNumSamples(); ++i)
                ASSERT_EQ (output.getSample (ch, i), input.getSample (ch, i - delay)) << c.rate << " sample " << i;
        }
    }
}

// Whatever the signal and the requested gain, no output sample leaves -0.1 dBFS, and a loud onset
// is pulled down to the ceiling rather than muted.
TEST (LoudnessRampProcessor, NoOutputSampleExceedsTheCeiling)
{
    struct Case { const char* name; double rate; float gainDb; float targetDb; int signal; };
    const Case cases[] = {
        { "full-scale sine after silence at +6 dB", 48000.0, 6.0f, 6.0f, 0 },
        { "full-scale sine after silence at +6 dB", 44100.0, 6.0f, 6.0f, 0 },
        { "full-scale sine after silence at +6 dB", 96000.0, 6.0f, 6.0f, 0 },
        { "rising from -20 dB toward +12 dB on loud noise", 48000.0, -20.0f, 12.0f, 1 },
        { "over-full bursts at unity", 44100.0, 0.0f, 0.0f, 2 },
        { "over-full bursts at unity", 96000.0, 0.0f, 0.0f, 2 },
    };

    for (const auto& c : cases)
    {
        const auto samples = (int) (c.rate * 1.5);
        juce::AudioBuffer<float> input (2, samples);
        input.clear();

        if (c.signal == 0)
        {
            const auto onset = (int) (c.rate * 0.5);
            const auto sine = makeSine (997.0, c.rate, 1.0, 1.0f, 2);
            for (int ch = 0; ch < 2; ++ch)
                input.copyFrom (ch, onset, sine, ch, 0, samples - onset);
        }
        else if (c.signal == 1)
        {
            input = makePinkNoise (c.rate, 1.5, 0.3f, 2, 3);
        }
        else
        {
            const auto sine = makeSine (200.0, c.rate, 1.5, 1.6f, 2);
            for (int start = 0; start + 2000 < samples; start += 7000)
                for (int ch = 0; ch < 2; ++ch)
                    input.copyFrom (ch, start, sine, ch, start, 2000);
        }

        LoudnessRampProcessor stage;
        stage.prepare (2, c.rate);
        stage.reset (c.gainDb);
        const auto output = runInChunks (stage, input, 512, [&c] (int) { return c.targetDb; });

        float peak = 0.0f;
        for (int ch = 0; ch < 2; ++ch)
            peak = juce::jmax (peak, output.getMagnitude (ch, 0, samples));

        EXPECT_LE (peak, ceiling) << c.name << " at " << c.rate;
        EXPECT_GT (peak, 0.8897f) << c.name << " at " << c.rate;

        if (c.signal == 0)
        {
            // The onset plays at the ceiling from its first block, not faded in from silence.
            const auto onset = (int) (c.rate * 0.5) + stage.getLatencySamples();
            EXPECT_GT (output.getMagnitude (0, onset, (int) (c.rate * 0.01)), 0.8897f) << c.rate;
        }
    }
}

// A change of target glides exponentially in dB: 100 ms down, 250 ms up, starting at once.
TEST (LoudnessRampProcessor, TargetChangesGlideWithTheirTimeConstants)
{
    struct Case { double rate; float fromDb; float toDb; double timeConstant; };
    const Case cases[] = {
        { 48000.0, 0.0f, -6.02f, 0.1 }, { 44100.0, 0.0f, -6.02f, 0.1 }, { 96000.0, 0.0f, -12.0f, 0.1 },
        { 48000.0, -6.02f, 0.0f, 0.25 }, { 44100.0, -12.0f, 0.0f, 0.25 }, { 96000.0, -6.02f, 0.0f, 0.25 },
    };

    for (const auto& c : cases)
    {
        const auto change = (int) (c.rate * 0.5);   // a multiple of 64 at these rates
        const auto input = constant (0.25f, (int) (c.rate * 3.0));

        LoudnessRampProcessor stage;
        stage.prepare (2, c.rate);
        stage.reset (c.fromDb);
        const auto output = runInChunks (stage, input, 64, [&] (int start) { return start < change ? c.fromDb : c.toDb; });

        const auto levelAt = [&] (int i) { return dbOf (output.getSample (0, i)) - dbOf (0.25f); };
        EXPECT_NEAR (levelAt (change - 1), c.fromDb, 1.0e-4f) << c.rate;

        // One time constant after the change, e^-1 of the distance is left (per-block steps make it
        // a little less).
        const auto expected = c.toDb + (c.fromDb - c.toDb) * (float) std::exp (-1.0);
        EXPECT_NEAR (levelAt (change + (int) (c.timeConstant * c.rate)), expected, 0.05f * std::abs (c.toDb - c.fromDb))
            << c.rate << " " << c.fromDb << " -> " << c.toDb;

        EXPECT_NEAR (output.getSample (1, output.getNumSamples() - 1), 0.25f * std::pow (10.0f, c.toDb / 20.0f), 0.001f);
    }

    // The figures a listener relies on: 20 ms after a cut to -6.02 dB the level is still above
    // 0.177, and it settles at 0.125.
    const auto input = constant (0.25f, 48000 * 2);
    LoudnessRampProcessor stage;
    stage.prepare (2, 48000.0);
    const auto output = runInChunks (stage, input, 480, [] (int start) { return start < 24000 ? 0.0f : -6.02f; });
    EXPECT_GT (output.getSample (0, 24000 + 960), 0.177f);
    EXPECT_NEAR (output.getSample (0, output.getNumSamples() - 1), 0.125f, 0.001f);
}

TEST (LoudnessRampProcessor, ResetDropsTheLookAheadAndJumpsToTheGain)
{
    LoudnessRampProcessor stage;
    stage.prepare (2, 48000.0);

    auto loud = constant (0.5f, 200);
    stage.processBlocks (loud, 0.0f);   // 200 samples held in the look-ahead

    stage.reset (-6.0f);
    EXPECT_EQ (stage.getGainDb(), -6.0f);

    auto next = constant (0.25f, 2048);
    stage.processBlocks (next, -6.0f);

    for (int i = 0; i < stage.getLatencySamples(); ++i)
        ASSERT_EQ (next.getSample (0, i), 0.0f) << i;

    EXPECT_NEAR (next.getSample (0, stage.getLatencySamples()), 0.25f * std::pow (10.0f, -6.0f / 20.0f), 1.0e-6f);
}

TEST (LoudnessRampProcessor, UnpreparedPassesAndExtraChannelsAreCleared)
{
    const auto input = constant (0.3f, 300, 3);

    LoudnessRampProcessor unprepared;
    auto untouched = input;
    unprepared.processBlocks (untouched, -20.0f);
    EXPECT_EQ (untouched.getSample (2, 299), 0.3f);

    LoudnessRampProcessor mono;
    mono.prepare (1, 44100.0);
    auto wide = input;
    mono.processBlocks (wide, 0.0f);
    EXPECT_EQ (wide.getSample (0, 299), 0.3f);   // channel 0 delayed by 256 samples
    EXPECT_EQ (wide.getMagnitude (1, 0, 300), 0.0f);
    EXPECT_EQ (wide.getMagnitude (2, 0, 300), 0.0f);

    // A target that is not a number holds the gain rather than silencing the stage for good.
    auto more = constant (0.3f, 2000, 1);
    mono.processBlocks (more, std::nanf (""));
    EXPECT_EQ (more.getSample (0, 1999), 0.3f);
}
