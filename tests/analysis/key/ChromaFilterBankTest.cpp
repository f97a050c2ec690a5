/*
 * Checks the filter bank that turns a block of audio into one amplitude per octave and semitone.
 * keyInputSamples brings the first channel to the right scale, and measureBlocks projects the
 * result on the bank's cosine and sine kernels; expected values come from the design formulas or
 * from plain sums over those kernels. A bank is designed before it measures. The projection is
 * chosen by a static call and not per bank, so tests that change it put the earlier choice back.
 */
#include <gtest/gtest.h>

#include "analysis/key/ChromaFilterBank.h"
#include "support/TestSupport.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

namespace
{
    constexpr double rate = 44100.0;

    // Measures a single block. The bank gets a bare pointer, so the buffer has to hold at least
    // one block of samples. No chroma is asked for, hence the null last argument.
    std::vector<double> measure (const ChromaFilterBank& bank, const SolvaranDetector::Options& options,
                                 const juce::AudioBuffer<float>& buffer)
    {
        std::vector<double> signal, values;
        keyInputSamples (buffer, options, signal);
        const double* inputs[] = { signal.data() };
        EXPECT_TRUE (bank.measureBlocks (options, inputs, 1, &values, nullptr));
        return values;
    }
}

TEST (ChromaFilterBank, KernelsFollowTheGaussianDesign)
{
    SolvaranDetector::Options options;
    ChromaFilterBank bank;
    bank.design (options, rate);

    auto& f = bank.binFrequencies();
    ASSERT_EQ (f.size(), 96u);
    // Bins rise by semitones from 27.5 Hz: bin 48 lies four octaves up at 27.5 * 16 = 440, and bin
    // 95 at 27.5 * 2^(95 / 12) = 6644.88.
    EXPECT_DOUBLE_EQ (f[0], 27.5);
    EXPECT_DOUBLE_EQ (f[48], 440.0);
    EXPECT_NEAR (f[95], 6644.88, 0.01);

    // One kernel value recomputed from the design: octave 3, semitone 5, 100 samples before the centre.
    const int o = 3, s = 5, k = 4096 - 100;
    // The offset is -100 and the bin is 3 * 12 + 5 = 41. Each octave halves the window's width and
    // raises its height by sqrt (2), so octave 3 peaks at 2 / rate * 2.83.
    const double offset = k - 4096.0;
    const double u = offset * std::pow (2.0, o + 1) / rate;
    const double w = (2.0 / rate) * std::pow (2.0, o / 2.0) * std::exp (-juce::MathConstants<double>::pi * u * u);
    const double phase = 2.0 * juce::MathConstants<double>::pi * f[(size_t) (o * 12 + s)] * offset / rate;
    EXPECT_NEAR (bank.cosineKernel (o, 0, k, s), w * std::cos (phase), 1e-18);
    EXPECT_NEAR (bank.sineKernel (o, 0, k, s), w * std::sin (phase), 1e-18);
    // The window's centre sample has phase 0: cosine = window, sine = 0.
    EXPECT_DOUBLE_EQ (bank.cosineKernel (0, 0, 4096, 0), 2.0 / rate);
    EXPECT_EQ (bank.sineKernel (0, 0, 4096, 0), 0.0);
}

// Passes share their bank: one per design, equal to a bank designed on its own.
TEST (ChromaFilterBank, DesignedBanksAreSharedPerDesignAndEqualAFreshDesign)
{
    SolvaranDetector::Options options;
    options.keyBlockSize = 1024;
    options.keyOctaveCount = 3;
    auto wider = options;
    wider.keyBandwidth = 2.0;

    const auto first = ChromaFilterBank::designed (options, rate);
    // Pointers are compared, so this asks for the same object and not merely for equal contents.
    // Sample rate and bandwidth must each lead to another bank, or a pass would measure with
    // kernels made for different settings.
    EXPECT_EQ (ChromaFilterBank::designed (options, rate), first);
    EXPECT_NE (ChromaFilterBank::designed (options, 48000.0), first);
    EXPECT_NE (ChromaFilterBank::designed (wider, rate), first);

    for (const auto& [settings, sampleRate] : { std::pair { options, rate }, std::pair { options, 48000.0 },
                                                std::pair { wider, rate } })
    {
        ChromaFilterBank own;
        own.design (settings, sampleRate);
        const auto shared = ChromaFilterBank::designed (settings, sampleRate);
        ASSERT_EQ (shared->getBlockSize(), own.getBlockSize());
        ASSERT_EQ (shared->binFrequencies(), own.binFrequencies());

        for (int o = 0; o < own.getOctaveCount(); ++o)
            for (int k = 0; k < own.getBlockSize(); ++k)
                for (int s = 0; s < 12; ++s)
                {
                    ASSERT_EQ (shared->cosineKernel (o, 0, k, s), own.cosineKernel (o, 0, k, s));
                    ASSERT_EQ (shared->sineKernel (o, 0, k, s), own.sineKernel (o, 0, k, s));
                }
    }
}

TEST (ChromaFilterBank, ScaledSineOfUnitAmplitudeReadsOneInItsBinOnly)
{
    SolvaranDetector::Options options;
    options.scaledKeyInput = true;
    ChromaFilterBank bank;
    bank.design (options, rate);

    auto sine = solvaran::test::makeSine (440.0, rate, 8192.0 / rate, 1.0f, 1);
    auto values = measure (bank, options, sine);
    ASSERT_EQ (values.size(), 96u);
    EXPECT_NEAR (values[48], 1.0, 1e-6);
    for (size_t i = 0; i < values.size(); ++i)
        EXPECT_TRUE (i == 48 || values[i] <= 0.13) << "bin " << i << ": " << values[i];

    options.scaledKeyInput = false;
    // Unscaled samples are multiplied by 32767, so the same tone reads about that much; the
    // tolerance leaves room for the truncation.
    EXPECT_NEAR (measure (bank, options, sine)[48], 32767.0, 40.0);
}

TEST (ChromaFilterBank, InputIsTruncatedToTheSixteenBitScaleUnlessScaled)
{
    // Damaged samples: NaN reads as silence, the infinities clamp like any sample out of range.
    // Every case stands at every place of a block whose length is not a whole number of vectors,
    // so the vector steps and the tail both meet it.
    constexpr auto infinity = std::numeric_limits<float>::infinity();
    // Samples are limited to [-1, 1], multiplied by 32767 and cut towards zero: 0.5 gives 16383.5
    // and so 16383, and -0.99999 gives -32766.67 and so -32766. Rounding to nearest would give
    // -32767 for the latter.
    const std::pair<float, double> cases[] = {
        { 1.5f, 32767 }, { -0.00001f, 0 }, { -2.0f, -32767 }, { 0.5f, 16383 }, { -0.5f, -16383 },
        { 1.0f, 32767 }, { -1.0f, -32767 }, { 0.99999f, 32766 }, { -0.99999f, -32766 }, { -0.0f, 0 },
        { std::numeric_limits<float>::denorm_min(), 0 }, { std::numeric_limits<float>::max(), 32767 },
        { -std::numeric_limits<float>::max(), -32767 }, { std::nanf (""), 0 }, { -std::nanf (""), 0 },
        { infinity, 32767 }, { -infinity, -32767 },
    };
    constexpr int count = 21;
    juce::AudioBuffer<float> buffer (2, count);
    SolvaranDetector::Options options;
    std::vector<double> signal;

    for (const auto& [sample, expected] : cases)
    {
        for (int at = 0; at < count; ++at)
        {
            for (int i = 0; i < count; ++i)
            {
                buffer.setSample (0, i, i == at ? sample : 0.25f);
                buffer.setSample (1, i, 0.9f);   // only the first channel counts
            }

            keyInputSamples (buffer, options, signal);
            ASSERT_EQ (signal.size(), (size_t) count);
            ASSERT_EQ (signal[(size_t) at], expected) << sample << " at " << at;
            // The neighbour, wrapping from the last sample to the first, must stay at 0.25 * 32767
            // = 8191.75 cut to 8191, which shows that a damaged sample does not spill into the
            // rest of its vector.
            ASSERT_EQ (signal[(size_t) (at + 1) % count], 8191.0) << sample << " at " << at;
        }
    }

    buffer.setSample (0, 0, 1.5f);
    buffer.setSample (0, 1, -0.00001f);
    options.scaledKeyInput = true;
    // Scaled input passes through unchanged: 1.5 is not limited and the tiny negative value is not
    // cut to zero.
    keyInputSamples (buffer, options, signal);
    EXPECT_EQ (signal[0], 1.5);
    EXPECT_EQ (signal[1], (double) -0.00001f);
}

TEST (ChromaFilterBank, BatchedVectorProjectionMatchesTheDirectSums)
{
    SolvaranDetector::Options options;
    options.keyBlockSize = 1000;   // not a multiple of the projection step
    options.keyOctaveCount = 3;
    options.keyKernelPositions = 2;
    options.keyFeatureExtractor = KeyFeatureExtractor::legacyKv7;
    ChromaFilterBank bank;
    bank.design (options, 22050.0);

    std::mt19937 random (7);
    std::uniform_real_distribution<double> uniform (-1.0, 1.0);
    constexpr int numBlocks = 13;   // every grouping of the vector paths, and a remainder
    std::vector<std::vector<double>> signals (numBlocks, std::vector<double> (1000));
    std::vector<const double*> inputs;
    for (auto& s : signals)
    {
        for (auto& x : s)
            x = uniform (random) * 1000.0;
        inputs.push_back (s.data());
    }

    const std::string defaultKind = ChromaFilterBank::projectionKind();
    for (auto* kind : ChromaFilterBank::availableProjectionKinds())
    {
        SCOPED_TRACE (kind);
        ASSERT_TRUE (ChromaFilterBank::useProjection (kind));
        std::vector<std::vector<double>> values (numBlocks);
        std::vector<Chroma> chromas (numBlocks);
        ASSERT_TRUE (bank.measureBlocks (options, inputs.data(), numBlocks, values.data(), chromas.data()));

        for (int b = 0; b < numBlocks; ++b)
        {
            Chroma chroma {};
            for (int o = 0; o < 3; ++o)
            {
                double expected[12] = {};
                for (int m = 0; m < 2; ++m)
                    for (int s = 0; s < 12; ++s)
                    {
                        // The reference is a plain sum over the 1000 samples for each kernel
                        // position. The amplitudes of both positions add up in the bin, while the
                        // chroma collects the magnitude of the cosine sum alone, over positions
                        // and octaves.
                        double c = 0, sn = 0;
                        for (int k = 0; k < 1000; ++k)
                        {
                            c += signals[(size_t) b][(size_t) k] * bank.cosineKernel (o, m, k, s);
                            sn += signals[(size_t) b][(size_t) k] * bank.sineKernel (o, m, k, s);
                        }
                        expected[s] += bank.binAmplitude (o, m, s, c, sn);
                        chroma[(size_t) s] += std::abs (c);
                    }
                // The tolerance is relative because vectorised or fused additions round
                // differently from this loop; the extra 1e-12 spares a bin near zero from having
                // to match exactly.
                for (int s = 0; s < 12; ++s)
                    EXPECT_NEAR (values[(size_t) b][(size_t) (o * 12 + s)], expected[s], 1e-9 * std::abs (expected[s]) + 1e-12);
            }
            for (int s = 0; s < 12; ++s)
                EXPECT_NEAR (chromas[(size_t) b][(size_t) s], chroma[(size_t) s], 1e-9 * chroma[(size_t) s]);
        }
    }
    ChromaFilterBank::useProjection (defaultKind.c_str());
    EXPECT_FALSE (ChromaFilterBank::useProjection ("unknown"));
}

// The highest octave's window is so narrow that its kernel ends are exactly zero, and the
// projection skips those rows: the sums must stay the very bits of a sum over every row, and an
// infinite or NaN input (scaled input lets one through) must still reach them.
TEST (ChromaFilterBank, RowsOfZerosChangeNoBitOfTheSums)
{
    SolvaranDetector::Options options;
    options.scaledKeyInput = true;
    ChromaFilterBank bank;
    bank.design (options, rate);
    const int top = bank.getOctaveCount() - 1, size = bank.getBlockSize();
    // At sample 0 of octave 7 the window's argument is 4096 * 256 / 44100, about 23.8, and exp
    // (-pi * 23.8^2) lies far below the smallest double, so it becomes a true zero. Without such
    // rows the test would prove nothing about skipping them.
    ASSERT_EQ (bank.cosineKernel (top, 0, 0, 0), 0.0);
    ASSERT_EQ (bank.sineKernel (top, 0, size - 1, 11), 0.0);

    std::mt19937 random (11);
    std::uniform_real_distribution<double> uniform (-1.0, 1.0);
    std::vector<double> finite ((size_t) size), damaged;
    for (auto& x : finite)
        x = uniform (random);

    const std::string defaultKind = ChromaFilterBank::projectionKind();
    ASSERT_TRUE (ChromaFilterBank::useProjection ("scalar")); // no fused multiply-adds: the same arithmetic as below

    for (const auto bad : { 0.0, std::numeric_limits<double>::infinity(), std::nan ("") })
    {
        SCOPED_TRACE (bad);
        auto input = finite;
        // The value 0.0 stands for the undamaged run. Otherwise the damage goes to the window's
        // centre, where the cosine kernels are non-zero and the sine kernels are exactly zero.
        // Infinity times zero is NaN, so an infinite sample has to end in NaN as well.
        if (bad != 0.0)
            input[(size_t) size / 2] = bad;

        const double* inputs[] = { input.data() };
        std::vector<double> values;
        ASSERT_TRUE (bank.measureBlocks (options, inputs, 1, &values, nullptr));

        for (int o = 0; o < bank.getOctaveCount(); ++o)
            for (int s = 0; s < 12; ++s)
            {
                double c = 0, sn = 0;
                for (int k = 0; k < size; ++k)
                {
                    // Samples are added one by one in ascending order, since a floating-point sum
                    // depends on its order and the bits have to match.
                    c += input[(size_t) k] * bank.cosineKernel (o, 0, k, s);
                    sn += input[(size_t) k] * bank.sineKernel (o, 0, k, s);
                }
                const auto expected = bank.binAmplitude (o, 0, s, c, sn);
                const auto value = values[(size_t) (o * 12 + s)];
                // Comparing bytes also tells 0.0 from -0.0, which == would not. Two NaNs pass
                // whatever their bits, as those may differ.
                ASSERT_TRUE (std::memcmp (&value, &expected, sizeof (double)) == 0 || (std::isnan (value) && std::isnan (expected)))
                    << "octave " << o << ", semitone " << s << ": " << value << " != " << expected;
                if (bad != 0.0)
                    ASSERT_TRUE (std::isnan (value)) << "octave " << o;
            }
    }

    ChromaFilterBank::useProjection (defaultKind.c_str());
}

TEST (ChromaFilterBank, CancellationStopsTheMeasurementAtItsPolls)
{
    SolvaranDetector::Options options;
    options.keyBlockSize = 1024;
    ChromaFilterBank bank;
    bank.design (options, rate);
    std::vector<double> input (1024, 1.0), values;
    std::vector<KeyProfileState> states;

    // Polls: before each of 8 octaves, at samples 0, 256, 512, 768 of each, and once at the end.
    for (int cancelAt : { 1, 2, 6, 40, 41 })
    {
        // Eight octaves with 1 + 4 polls each and one at the end make 41. The chosen counts stop
        // before the first octave (1), at its sample 0 (2), before the second octave (6), at
        // sample 768 of the last (40) and at the end (41).
        int calls = 0;
        options.cancelRequested = [&] { return ++calls >= cancelAt; };
        EXPECT_FALSE (bank.analyzeBlock (options, states, input, values, rate)) << cancelAt;
        // An equal count also shows that nothing is polled again after the first true answer.
        EXPECT_EQ (calls, cancelAt);
    }
    int calls = 0;
    // The previous callback refers to a counter that went out of scope with the loop, so it must
    // be replaced before the bank polls again.
    options.cancelRequested = [&] { ++calls; return false; };
    EXPECT_TRUE (bank.analyzeBlock (options, states, input, values, rate));
    EXPECT_EQ (calls, 41);
}
