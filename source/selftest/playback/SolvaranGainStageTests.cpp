/*
 * Runs one-second stereo signals through LoudnessRampProcessor and checks its delay, limiting,
 * gain glide and reset. One stage object is used throughout, so gain and held audio carry over
 * from run to run unless reset is called; some checks depend on that and others on clearing it.
 * Output lags input by lookAhead samples, and the expected positions are shifted by that amount.
 */
#include "selftest/SolvaranTest.h"

#include "audio/LoudnessRampProcessor.h"

namespace
{
    constexpr double gainStageRate = 48000.0;
    constexpr int gainStageLength = 48000;

    /** The test tone: 997 Hz, phase formed in double and shifted per channel in float. */
    float toneSample (int channel, int index, float amplitude)
    {
        // The unity check compares with ==, so input and expected value must come from this same
        // calculation, rounding included.
        const auto phase = (float) (juce::MathConstants<double>::twoPi * 997.0 * index / gainStageRate);
        return amplitude * std::sin (phase + (float) channel);
    }

    template <typename Formula>
    juce::AudioBuffer<float> makeSignal (Formula formula)
    {
        juce::AudioBuffer<float> buffer (2, gainStageLength);

        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < gainStageLength; ++i)
                buffer.setSample (c, i, formula (c, i));

        return buffer;
    }

    /** Feeds the buffer in place in blocks of 1, 63, 64, 100, 333 and 512 samples, cycling. */
    void feedInBlocks (LoudnessRampProcessor& stage, juce::AudioBuffer<float>& buffer, float targetDb)
    {
        static constexpr int sizes[] = { 1, 63, 64, 100, 333, 512 };
        int position = 0;

        for (size_t next = 0; position < buffer.getNumSamples(); next = (next + 1) % std::size (sizes))
        {
            // Clips the final block. The six sizes add up to 1073, so 44 rounds cover 47212
            // samples, five more blocks cover 561, and the last 512 shrinks to 227.
            const auto count = std::min (sizes[next], buffer.getNumSamples() - position);
            // Refers to the caller's samples without copying, so the stage writes its output
            // straight into buffer.
            juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), 2, position, count);
            stage.processBlocks (block, targetDb);
            position += count;
        }
    }

    float peakOver (const juce::AudioBuffer<float>& buffer, int start, int end)
    {
        float peak = 0.0f;

        for (int c = 0; c < buffer.getNumChannels(); ++c)
            for (int i = start; i < end; ++i)
                peak = std::max (peak, std::abs (buffer.getSample (c, i)));

        return peak;
    }
}

void SolvaranTest::runAuditionGainStageTest()
{
    LoudnessRampProcessor stage;
    stage.prepare (2, gainStageRate);
    const auto lookAhead = stage.getLookAheadBlocks() * LoudnessRampProcessor::blockSize;
    PluginTests::expect (lookAhead >= 240, "expected the gain stage to delay audio by its look-ahead");

    const auto sine = [] (int c, int i) { return toneSample (c, i, 0.5f); };

    stage.reset (0.0f);
    auto unity = makeSignal (sine);
    feedInBlocks (stage, unity, 0.0f);
    bool unchanged = true;

    // The stage starts empty, so the first lookAhead outputs are zero, and after that output i
    // equals input i - lookAhead.
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < gainStageLength; ++i)
            unchanged = unchanged && unity.getSample (c, i) == (i < lookAhead ? 0.0f : sine (c, i - lookAhead));

    PluginTests::expect (unchanged, "expected unity gain below the ceiling to pass audio unchanged after the look-ahead delay");

    constexpr int onsetStart = 24017;
    stage.reset (6.0f);
    auto onset = makeSignal ([] (int c, int i) { return i < onsetStart ? 0.0f : toneSample (c, i, 1.0f); });
    feedInBlocks (stage, onset, 6.0f);
    // +6 dB is about a factor of 2, so without limiting the tone would peak near 2.0.
    PluginTests::expect (peakOver (onset, 0, gainStageLength) <= 0.9885531f,
                         "expected the look-ahead limiter to hold a boosted full-scale onset under the ceiling");
    // Skips the delayed silence, then asks for more than 90% of the ceiling: 0.9 * 0.9885531 =
    // 0.8896978.
    PluginTests::expect (peakOver (onset, onsetStart + lookAhead, gainStageLength) > 0.8896978f,
                         "expected limiting to hold the boosted signal near the ceiling instead of muting it");

    const auto level = [] (int, int) { return 0.25f; };
    stage.reset (0.0f);
    // Fills the look-ahead with 0.25 first. There is no reset before the next run, since a start
    // from silence would itself be a large step.
    auto settled = makeSignal (level);
    feedInBlocks (stage, settled, 0.0f);
    auto halved = makeSignal (level);
    // -6.0206 dB halves the signal from 0.25 to 0.125, so an instant change would show as a step
    // of 0.125.
    feedInBlocks (stage, halved, -6.0206f);

    float largestStep = 0.0f;

    for (int i = 1; i < gainStageLength; ++i)
        largestStep = std::max (largestStep, std::abs (halved.getSample (0, i) - halved.getSample (0, i - 1)));

    PluginTests::expect (largestStep < 0.001f, "expected a requested gain change to glide instead of stepping");
    // 960 samples are 20 ms at 48 kHz. The limit is 0.25 lowered by 3 dB, so less than half of the
    // 6 dB drop may be done by then.
    PluginTests::expect (halved.getSample (0, lookAhead + 960) > 0.17698644f,
                         "expected attack ballistics to still be gliding 20 ms after a gain change");
    PluginTests::expect (std::abs (halved.getSample (1, gainStageLength - 1) - 0.125f) <= 0.001f,
                         "expected the glide to settle at the requested gain");

    // Leaves the last lookAhead samples of the tone inside the stage; without the reset they would
    // come out at the start of the silent run.
    auto held = makeSignal (sine);
    feedInBlocks (stage, held, 0.0f);
    stage.reset (0.0f);
    auto silence = makeSignal ([] (int, int) { return 0.0f; });
    feedInBlocks (stage, silence, 0.0f);
    PluginTests::expect (peakOver (silence, 0, gainStageLength) == 0.0f,
                         "expected a reset to drop audio still held in the look-ahead");
}
