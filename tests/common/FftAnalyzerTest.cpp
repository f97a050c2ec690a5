/*
 * Checks a real-input FFT analyser against a direct transform and signals with known spectra, then
 * the frequency scale functions on their own. An analyser test calls setup first, which sets the
 * sizes, the window and the work buffer that the test reads as public fields. Data then goes from
 * workBuffer through transform into an internal order, through orderSpectrum into a packed
 * canonical order, and from there through magnitudes into one float per bin. The scale tests need
 * no analyser: they convert Hz to a scale and back, and map a frequency range to positions from 0
 * to 1.
 */
#include <gtest/gtest.h>
#include <zov_common/zov_common.h>

#include <complex>
#include <random>

namespace
{
    // Slow reference transform for real input: it returns only bins 0 to n / 2, as the rest are
    // complex conjugates of these.
    std::vector<std::complex<double>> directDft (const std::vector<double>& x)
    {
        const auto n = x.size();
        std::vector<std::complex<double>> result (n / 2 + 1);

        // Taking k * j modulo n leaves the rotation unchanged and keeps the angle below one turn,
        // which preserves precision. With n = 4, k = 2 and j = 3, 6 % 4 = 2 gives an angle of -pi.
        for (size_t k = 0; k < result.size(); ++k)
            for (size_t j = 0; j < n; ++j)
                result[k] += x[j] * std::polar (1.0, -2.0 * juce::MathConstants<double>::pi * (double) (k * j % n) / (double) n);

        return result;
    }
}

TEST (FftAnalyzer, CanonicalSpectrumMatchesADirectTransform)
{
    for (int size : { 4, 64, 96, 1024 })
    {
        SCOPED_TRACE (size);
        PluginFftAnalyzer fft;
        ASSERT_TRUE (fft.setup (size, PluginFftAnalyzer::noWindow, 6.0));
        // The aligned size is a multiple of 32 no smaller than the size, so a size of 4 gives at
        // least 32. The output buffers below take this padded length.
        EXPECT_EQ (fft.alignedSize % 32, 0);
        EXPECT_GE (fft.alignedSize, size);

        // The fixed seed gives the same noise on each run, so a failure can be repeated.
        std::mt19937 random (7);
        std::uniform_real_distribution<double> noise (-1.0, 1.0);
        std::vector<double> input ((size_t) size);

        for (auto& v : input)
            v = noise (random);

        std::copy (input.begin(), input.end(), fft.workBuffer);
        std::vector<double> internal ((size_t) fft.alignedSize), canonical ((size_t) fft.alignedSize);
        fft.transform (fft.workBuffer, internal.data());
        fft.orderSpectrum (internal.data(), canonical.data());

        const auto expected = directDft (input);
        const auto half = size / 2;
        // The first and middle bins of real input have no imaginary part, so both fit in the first
        // two slots, and the other bins follow as real and imaginary pairs. For size 4, slots 0
        // and 1 hold bins 0 and 2, and slots 2 and 3 hold bin 1.
        EXPECT_NEAR (canonical[0], expected[0].real(), 1e-9);
        EXPECT_NEAR (canonical[1], expected[(size_t) half].real(), 1e-9);

        for (int k = 1; k < half; ++k)
        {
            EXPECT_NEAR (canonical[(size_t) (2 * k)], expected[(size_t) k].real(), 1e-9) << "bin " << k;
            EXPECT_NEAR (canonical[(size_t) (2 * k + 1)], expected[(size_t) k].imag(), 1e-9) << "bin " << k;
        }
    }
}

TEST (FftAnalyzer, ConstantInputGivesUnitDcWhenNormalisedAndTheSumOtherwise)
{
    PluginFftAnalyzer fft;
    ASSERT_TRUE (fft.setup (64, PluginFftAnalyzer::noWindow, 6.0));
    EXPECT_EQ (fft.binCount, 33);
    EXPECT_DOUBLE_EQ (fft.windowSum, 64.0);
    EXPECT_EQ (fft.window, nullptr);

    std::fill (fft.workBuffer, fft.workBuffer + 64, 1.0);
    std::vector<double> internal (64), canonical (64);
    fft.transform (fft.workBuffer, internal.data());
    fft.orderSpectrum (internal.data(), canonical.data());

    // Sixty-four ones add up to 64 in bin 0, and normalising by the window sum gives 64 / 64 = 1.
    std::vector<float> normalised (33), raw (33);
    fft.magnitudes (canonical.data(), normalised.data(), true);
    fft.magnitudes (canonical.data(), raw.data(), false);

    EXPECT_NEAR (normalised[0], 1.0f, 1e-6f);
    EXPECT_NEAR (raw[0], 64.0f, 1e-4f);

    for (int k = 1; k < 33; ++k)
    {
        EXPECT_NEAR (normalised[(size_t) k], 0.0f, 1e-6f);
        EXPECT_NEAR (raw[(size_t) k], 0.0f, 1e-4f);
    }
}

TEST (FftAnalyzer, NormalisedMagnitudeOfABinCentredSineIsItsAmplitude)
{
    PluginFftAnalyzer fft;
    ASSERT_TRUE (fft.setup (256, PluginFftAnalyzer::noWindow, 6.0));

    // Five whole cycles fit in the 256 samples, so nothing leaks into bin 4; the phase of 0.3 must
    // not change the magnitude.
    for (int i = 0; i < 256; ++i)
        fft.workBuffer[i] = 0.7 * std::sin (2.0 * juce::MathConstants<double>::pi * 5.0 * i / 256.0 + 0.3);

    std::vector<double> internal (256), canonical (256);
    std::vector<float> mags (129);
    fft.transform (fft.workBuffer, internal.data());
    fft.orderSpectrum (internal.data(), canonical.data());
    fft.magnitudes (canonical.data(), mags.data(), true);

    // The raw magnitude would be 0.7 * 256 / 2 = 89.6, because a sine's energy is split between
    // two mirrored bins. Normalising therefore has to double this bin, unlike bin 0.
    EXPECT_NEAR (mags[5], 0.7f, 1e-5f);
    EXPECT_NEAR (mags[4], 0.0f, 1e-6f);
    // At a rate of 256 Hz and a size of 256, bins are 1 Hz apart, so bin and frequency are equal;
    // frequencies past the end clamp to the last bin, 128.
    EXPECT_NEAR (fft.frequencyForBin (5.0f, 256.0), 5.0f, 1e-6f);
    EXPECT_NEAR (fft.binForFrequency (5.0f, 256.0), 5.0f, 1e-6f);
    EXPECT_FLOAT_EQ (fft.binForFrequency (1.0e6f, 256.0), 128.0f);
}

TEST (FftAnalyzer, WindowSumsAreNormalisedExceptForKaiser)
{
    struct Case { int kind; bool normalised; };

    for (auto c : { Case { PluginFftAnalyzer::hannWindow, true }, Case { PluginFftAnalyzer::hammingWindow, true },
                    Case { PluginFftAnalyzer::blackmanWindow, true }, Case { PluginFftAnalyzer::kaiserWindow, false } })
    {
        SCOPED_TRACE (c.kind);
        PluginFftAnalyzer fft;
        ASSERT_TRUE (fft.setup (512, c.kind, 6.0));
        ASSERT_NE (fft.window, nullptr);

        double sum = 0.0;
        for (int i = 0; i < 512; ++i)
            sum += fft.window[i];

        EXPECT_NEAR (fft.windowSum, sum, 1e-9);

        // Scaled windows add up to the size, as 512 samples without a window would; the Kaiser
        // window keeps its smaller sum.
        if (c.normalised)
            EXPECT_NEAR (sum, 512.0, 1e-6);
        else
            EXPECT_LT (sum, 400.0);
    }
}

TEST (FftAnalyzer, UnusableSizesLeaveNoSetup)
{
    PluginFftAnalyzer fft;

    for (int size : { 0, 1, 63 })
    {
        EXPECT_FALSE (fft.setup (size, PluginFftAnalyzer::hannWindow, 6.0));
        EXPECT_EQ (fft.fftSetup, nullptr);
    }

    // A failed setup must not prevent a later valid one on the same object.
    EXPECT_TRUE (fft.setup (32, PluginFftAnalyzer::hannWindow, 6.0));
    fft.destroy();
    EXPECT_EQ (fft.fftSetup, nullptr);
    EXPECT_EQ (fft.window, nullptr);
}

TEST (FftAnalyzer, SubtractFloorDampsSmallValuesAndNeverGoesNegative)
{
    PluginFftAnalyzer fft;
    ASSERT_TRUE (fft.setup (4, PluginFftAnalyzer::noWindow, 0.0));
    // Size 4 has 4 / 2 + 1 = 3 bins, hence three values. The last one would be 0.2 - 0.3 = -0.1
    // and is held at 0.
    std::vector<float> values { 1.0f, 0.5f, 0.2f }, floor { 0.25f, 0.5f, 0.3f };
    fft.subtractFloor (values.data(), floor.data());
    EXPECT_FLOAT_EQ (values[0], 0.75f);
    EXPECT_FLOAT_EQ (values[1], 0.0f);
    EXPECT_FLOAT_EQ (values[2], 0.0f);

    std::vector<float> sum { 1.0f, 2.0f, 3.0f };
    fft.accumulate (sum.data(), floor.data());
    EXPECT_FLOAT_EQ (sum[2], 3.3f);
}

TEST (FrequencyScales, ForwardAndInverseAgreeOnEveryScale)
{
    // Out-of-domain input stays finite: negative mel input gives 0, a logarithm of 0 stops at -6,
    // and the unknown kind 17 returns the frequency unchanged.
    EXPECT_NEAR (frequencyScaleForward (melFrequencyScale, 1000.0f), 999.986f, 1e-2f);
    EXPECT_FLOAT_EQ (frequencyScaleForward (melFrequencyScale, -5.0f), 0.0f);
    EXPECT_FLOAT_EQ (frequencyScaleForward (log10FrequencyScale, 0.0f), -6.0f);
    EXPECT_FLOAT_EQ (frequencyScaleForward (17, 123.0f), 123.0f);

    for (int kind : { 0, 1, 2, 3 })
        for (float f : { 20.0f, 440.0f, 1000.0f, 15000.0f })
            EXPECT_NEAR (frequencyScaleInverse (kind, frequencyScaleForward (kind, f)), f, f * 1e-4f) << kind;
}

TEST (FrequencyScales, PositionsClampToTheRangeOnEveryScale)
{
    const PluginFrequencyRange range { 20.0f, 20000.0f };

    for (int kind : { 0, 1, 2, 3 })
    {
        SCOPED_TRACE (kind);
        EXPECT_FLOAT_EQ (frequencyToPosition (range, kind, 20.0f), 0.0f);
        EXPECT_FLOAT_EQ (frequencyToPosition (range, kind, 20000.0f), 1.0f);
        EXPECT_FLOAT_EQ (frequencyToPosition (range, kind, 0.0f), 0.0f);
        EXPECT_FLOAT_EQ (frequencyToPosition (range, kind, 30000.0f), 1.0f);
        EXPECT_NEAR (positionToFrequency (range, kind, frequencyToPosition (range, kind, 1000.0f)), 1000.0f, 0.5f);
        EXPECT_FLOAT_EQ (positionToFrequency (range, kind, 2.0f), 20000.0f);
    }

    // The middle of a logarithmic range is its geometric mean: sqrt (20 * 20000) = 632.456.
    EXPECT_NEAR (frequencyToPosition (range, log10FrequencyScale, 632.456f), 0.5f, 1e-4f);

    // A range of no width must not cause a division by zero: the position is 0 and the frequency
    // is the low end.
    const PluginFrequencyRange empty { 100.0f, 100.0f };
    EXPECT_FLOAT_EQ (frequencyToPosition (empty, 0, 500.0f), 0.0f);
    EXPECT_FLOAT_EQ (positionToFrequency (empty, 0, 0.7f), 100.0f);
}

TEST (FrequencyScales, DefaultRangeFollowsTheSampleRate)
{
    // The high end is 0.49 of the sample rate, just below half: 44100 * 0.49 = 21609. A rate of
    // zero or NaN gives the same result as 44100.
    EXPECT_FLOAT_EQ (defaultFrequencyRange (44100.0).low, 10.0f);
    EXPECT_FLOAT_EQ (defaultFrequencyRange (44100.0).high, 21609.0f);
    EXPECT_FLOAT_EQ (defaultFrequencyRange (96000.0).high, 47040.0f);
    EXPECT_FLOAT_EQ (defaultFrequencyRange (0.0).high, 21609.0f);
    EXPECT_FLOAT_EQ (defaultFrequencyRange (std::numeric_limits<double>::quiet_NaN()).high, 21609.0f);
}
