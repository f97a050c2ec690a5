/*
 * Tests the analyzer that measures weighted levels in overlapping windows, summarises their
 * distribution and reports a K-weighted integrated loudness beside it. The order of calls is
 * prepare, then process for successive blocks, then finish for the result; reset starts over with
 * the same settings. Most tests go through one helper that performs this sequence. With default
 * settings at 44100 Hz a window has 17640 samples and the hop is 4410, and the expected counts
 * follow from these two numbers.
 */
#include "analysis/loudness/WeightedLevelAnalyzer.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace solvaran::test;

namespace
{
    // Runs one complete measurement with a fresh analyzer. blockSize must be positive or the loop
    // would not advance. The last block is cut to what remains, because process refuses a range
    // that runs past the end of the buffer.
    WeightedLevelAnalysis analyse (const juce::AudioBuffer<float>& audio, double rate, int blockSize,
                                   WeightedLevelAnalyzer::Settings settings = {})
    {
        WeightedLevelAnalyzer analyzer;
        EXPECT_TRUE (analyzer.prepare (audio.getNumChannels(), settings, rate));
        for (int start = 0; start < audio.getNumSamples(); start += blockSize)
            EXPECT_TRUE (analyzer.process (audio, start, std::min (blockSize, audio.getNumSamples() - start)));
        return analyzer.finish();
    }

    // Takes the buffer by value, so the gain is applied to a copy and the caller's audio keeps its
    // level for the comparison.
    juce::AudioBuffer<float> scaled (juce::AudioBuffer<float> b, float gain)
    {
        b.applyGain (gain);
        return b;
    }
}

TEST (WeightedLevelAnalyzer, ResultDoesNotDependOnBlockSizes)
{
    const auto audio = makePinkNoise (44100.0, 6.0, 0.1f, 2, 21);
    const auto reference = analyse (audio, 44100.0, 8192);

    EXPECT_TRUE (isValidLevelAnalysis (reference));
    // One window fits at the start and one more for each full hop after it: 1 + (264600 - 17640) /
    // 4410 = 57 for six seconds.
    EXPECT_EQ (reference.momentaryMeasurementCount, 1 + (audio.getNumSamples() - 17640) / 4410);

    // The sizes cover single samples, blocks shorter than a hop, exactly one hop, and blocks that
    // complete many windows in a single call.
    for (const int blockSize : { 1, 512, 4410, 100000 })
    {
        const auto r = analyse (audio, 44100.0, blockSize);
        EXPECT_EQ (r.momentaryMeasurementCount, reference.momentaryMeasurementCount) << blockSize;
        EXPECT_NEAR (r.lowerPercentileLevelDb, reference.lowerPercentileLevelDb, 1e-9) << blockSize;
        EXPECT_NEAR (r.upperPercentileLevelDb, reference.upperPercentileLevelDb, 1e-9) << blockSize;
        EXPECT_NEAR (r.distributionLevelDb, reference.distributionLevelDb, 1e-9) << blockSize;
        EXPECT_NEAR (r.integratedLufs, reference.integratedLufs, 1e-5) << blockSize;
    }
}

TEST (WeightedLevelAnalyzer, MeasurementPositionsFollowWindowAndHop)
{
    const double rate = 44100.0;
    // Each threshold is tried one sample short and exactly met: 17640 samples complete the first
    // window, and 4410 more complete the second.
    const std::pair<int, int> cases[] = { { 17639, 0 }, { 17640, 1 }, { 17640 + 4409, 1 }, { 17640 + 4410, 2 } };

    for (const auto& [samples, count] : cases)
    {
        // The tiny extra duration keeps the sine from coming out one sample short when seconds are
        // turned back into samples. The copy below then trims it to the exact length.
        const auto audio = makeSine (1000.0, rate, samples / rate + 1e-9, 0.5f, 2);
        juce::AudioBuffer<float> exact (2, samples);
        for (int c = 0; c < 2; ++c)
            exact.copyFrom (c, 0, audio, c, 0, samples);

        const auto r = analyse (exact, rate, 1000);
        EXPECT_EQ (r.momentaryMeasurementCount, count) << samples;
        if (count == 0)
        {
            EXPECT_EQ (r.distributionLevelDb, -std::numeric_limits<double>::infinity());
            EXPECT_FALSE (isValidLevelAnalysis (r));
        }
    }
}

// Three seconds offer 1 + (132300 - 17640) / 4410 = 27 window positions, yet the count is 0:
// positions without a usable level are not counted.
TEST (WeightedLevelAnalyzer, SilenceHasNoMeasurementAndNoIntegratedLoudness)
{
    juce::AudioBuffer<float> silence (2, 44100 * 3);
    silence.clear();
    const auto r = analyse (silence, 44100.0, 4096);
    EXPECT_EQ (r.momentaryMeasurementCount, 0);
    EXPECT_EQ (r.integratedLufs, -std::numeric_limits<double>::infinity());
    EXPECT_EQ (r.lowerPercentileLevelDb, -std::numeric_limits<double>::infinity());
    // An empty result still names the contour and window it was made with.
    EXPECT_EQ (r.contour, LevelContourType::ecma418);
    EXPECT_EQ (r.windowSeconds, 0.4);
}

// Half the amplitude is 20 * log10 (0.5) = -6.02 dB. The levels shift by just that much as long as
// the same windows pass the gates in both runs.
TEST (WeightedLevelAnalyzer, HalvingTheAmplitudeLowersBothLevelsBySixDecibels)
{
    const auto audio = makePinkNoise (48000.0, 8.0, 0.1f, 2, 22);
    const auto full = analyse (audio, 48000.0, 1024);
    const auto half = analyse (scaled (audio, 0.5f), 48000.0, 1024);

    EXPECT_NEAR (full.distributionLevelDb - half.distributionLevelDb, 6.02, 0.01);
    EXPECT_NEAR (full.integratedLufs - half.integratedLufs, 6.02, 0.1);
}

// At 997 Hz the K-weighting adds about 0.7 dB and the A-weighting about none, so an integrated
// value taken from the chosen contour would miss the 1e-6 tolerance by far. The block size of 777
// does not divide the hop.
TEST (WeightedLevelAnalyzer, IntegratedLoudnessIsKWeightedWhateverTheContour)
{
    const auto audio = makeSine (997.0, 48000.0, 3.0, 0.1f, 2);
    auto settings = WeightedLevelAnalyzer::Settings{};
    const auto ecma = analyse (audio, 48000.0, 777, settings);
    settings.contour = LevelContourType::aWeighting;
    const auto a = analyse (audio, 48000.0, 777, settings);

    EXPECT_NEAR (ecma.integratedLufs, -20.0, 0.1);
    EXPECT_NEAR (a.integratedLufs, ecma.integratedLufs, 1e-6);
    EXPECT_EQ (a.contour, LevelContourType::aWeighting);
}

// The buffer has seven channels so that index 6 exists. Both versions carry the noise in channel
// 0, and the second repeats it at indices 3 and 6; had either been counted, the level would rise.
TEST (WeightedLevelAnalyzer, SixChannelFilesIgnoreTheFourthAndSeventhChannels)
{
    const auto noise = makePinkNoise (44100.0, 3.0, 0.1f, 1, 23);
    juce::AudioBuffer<float> base (7, noise.getNumSamples()), extra (7, noise.getNumSamples());
    base.clear();
    base.copyFrom (0, 0, noise, 0, 0, noise.getNumSamples());
    extra.makeCopyOf (base);
    extra.copyFrom (3, 0, noise, 0, 0, noise.getNumSamples());
    extra.copyFrom (6, 0, noise, 0, 0, noise.getNumSamples());

    const auto a = analyse (base, 44100.0, 2048), b = analyse (extra, 44100.0, 2048);
    EXPECT_DOUBLE_EQ (a.distributionLevelDb, b.distributionLevelDb);
}

TEST (WeightedLevelAnalyzer, PreparationRejectsInvalidSettingsAndBadBlocks)
{
    WeightedLevelAnalyzer analyzer;
    const auto audio = makeSine (1000.0, 44100.0, 0.1, 0.5f, 2);
    // Before a successful prepare there is nothing to process into, so the call is refused.
    EXPECT_FALSE (analyzer.process (audio, 0, 100));

    // Changes one field of otherwise default settings, so that a refusal can only come from that
    // field.
    auto bad = [] (auto change)
    {
        WeightedLevelAnalyzer::Settings s;
        change (s);
        return s;
    };

    EXPECT_FALSE (analyzer.prepare (2, bad ([] (auto& s) { s.contour = (LevelContourType) 5; }), 44100.0));
    EXPECT_FALSE (analyzer.prepare (2, bad ([] (auto& s) { s.windowSeconds = 0.0; }), 44100.0));
    // NaN compares false with everything, so a plain test for "zero or less" would let it through.
    EXPECT_FALSE (analyzer.prepare (2, bad ([] (auto& s) { s.hopSeconds = std::nan (""); }), 44100.0));
    EXPECT_FALSE (analyzer.prepare (2, bad ([] (auto& s) { s.lowerPercentile = 0.99; }), 44100.0));
    EXPECT_FALSE (analyzer.prepare (2, bad ([] (auto& s) { s.absoluteGateDb = -INFINITY; }), 44100.0));
    // A million seconds at 44100 Hz is 4.41e10 samples, more than a 32-bit int can hold.
    EXPECT_FALSE (analyzer.prepare (2, bad ([] (auto& s) { s.windowSeconds = 1e6; }), 44100.0));
    // A nanosecond is far less than one sample, so a hop this short could not move the window on.
    EXPECT_FALSE (analyzer.prepare (2, bad ([] (auto& s) { s.hopSeconds = 1e-9; }), 44100.0));
    EXPECT_FALSE (analyzer.prepare (0, {}, 44100.0));
    EXPECT_FALSE (analyzer.prepare (2, {}, 0.0));

    // Shapes whose meters would outgrow the memory budget (a damaged header can claim them).
    const std::pair<int, double> shapes[] = { { 2, 1536000.0 }, { 64, 44100.0 }, { 64, 1536000.0 }, { 32, 96000.0 } };
    // Multiplied out, the smallest refused shape is 64 x 44100 = 2,822,400 samples per second,
    // while the largest accepted one below is 24 x 96000 = 2,304,000. A change to the budget or to
    // the meters' memory use has to keep the limit between them.
    for (const auto& [channels, rate] : shapes)
        EXPECT_FALSE (analyzer.prepare (channels, {}, rate)) << channels << " x " << rate;

    for (const auto& [channels, rate] : { std::pair<int, double> { 2, 384000.0 }, { 8, 192000.0 }, { 24, 96000.0 } })
        EXPECT_TRUE (analyzer.prepare (channels, {}, rate)) << channels << " x " << rate;

    // The last prepare succeeded but no audio followed, so finish returns an empty result that
    // counts as invalid.
    const auto failed = analyzer.finish();
    EXPECT_EQ (failed.momentaryMeasurementCount, 0);
    EXPECT_FALSE (isValidLevelAnalysis (failed));

    ASSERT_TRUE (analyzer.prepare (2, {}, 44100.0));
    EXPECT_EQ (analyzer.getWindowSamples(), 17640);
    EXPECT_EQ (analyzer.getHopSamples(), 4410);
    // The refused ranges are an empty one, one with a negative start, and one from 4405 to 4415 in
    // a buffer of 4410 samples. The mono buffer fails because two channels were prepared.
    EXPECT_FALSE (analyzer.process (audio, 0, 0));
    EXPECT_FALSE (analyzer.process (audio, -1, 10));
    EXPECT_FALSE (analyzer.process (audio, audio.getNumSamples() - 5, 10));
    juce::AudioBuffer<float> mono (1, 100);
    EXPECT_FALSE (analyzer.process (mono, 0, 100));
}

TEST (WeightedLevelAnalyzer, ResetStartsANewMeasurement)
{
    const auto audio = makePinkNoise (44100.0, 3.0, 0.1f, 2, 24);
    WeightedLevelAnalyzer analyzer;
    ASSERT_TRUE (analyzer.prepare (2, {}, 44100.0));
    analyzer.process (audio, 0, audio.getNumSamples());
    const auto first = analyzer.finish();
    // reset needs no second prepare. Windows left over from the first run would raise the second
    // count, and leftover filter memory would shift the levels.
    analyzer.reset();
    analyzer.process (audio, 0, audio.getNumSamples());
    const auto second = analyzer.finish();

    EXPECT_EQ (first.momentaryMeasurementCount, second.momentaryMeasurementCount);
    EXPECT_NEAR (first.distributionLevelDb, second.distributionLevelDb, 1e-9);
    EXPECT_NEAR (first.integratedLufs, second.integratedLufs, 1e-6);
}
