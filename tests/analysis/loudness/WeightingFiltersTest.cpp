/*
 * Checks the weighting filters in two ways. The design tests compare the gain of each filter with
 * a stored curve or known coefficients, both at rates that have their own coefficient table and at
 * rates whose coefficients must be derived. The processing tests run noise through the filters and
 * compare outputs with each other, covering split calls, interleaved channels, input scaling,
 * refused calls and restarted memories. A filter keeps its memory per channel between calls, so
 * tests comparing two ways of processing give each its own filter.
 */
#include "model/levels/LoudnessContours.h"
#include "analysis/loudness/LoudnessWeightingFilter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

namespace
{
    // Expects a positive gain; zero would give minus infinity.
    double toDb (double gain) { return 20.0 * std::log10 (gain); }

    const double thirdOctaves[] = { 31.5, 40, 50, 63, 80, 100, 125, 160, 200, 250, 315, 400, 500, 630, 800, 1000, 1250,
                                    1600, 2000, 2500, 3150, 4000, 5000, 6300, 8000, 10000, 12500, 16000 };

    /** Largest distance in dB between a filter and a stored curve at the third-octave frequencies
        from 31.5 Hz up to the limit. */
    double worstDeviation (const LoudnessContourIIR& filter, LoudnessContourType curve, double upperLimit)
    {
        double worst = 0.0;
        for (const auto f : thirdOctaves)
            if (f <= upperLimit)
                worst = std::max (worst, std::abs (toDb (filter.response (f)) - contourResponseAt (curve, (float) f, 83.0f)));
        return worst;
    }

    // A fixed seed repeats the same samples within one build. The standard does not fix the output
    // of uniform_real_distribution across libraries, so tests compare filter outputs with each
    // other and not with stored numbers.
    std::vector<float> noise (int n, unsigned seed)
    {
        std::mt19937 rng (seed);
        std::uniform_real_distribution<float> dist (-1.0f, 1.0f);
        std::vector<float> v ((size_t) n);
        for (auto& x : v) x = dist (rng);
        return v;
    }

    // Rates with a coefficient table of their own. nearestDesignRate picks its answer from this
    // set.
    const double designRates[] = { 22050, 32000, 44100, 48000, 88200, 96000, 176400, 192000 };
    // Rates without a table, lying below, between and above the tabled ones, so that derivation is
    // tried in both directions.
    const double untabledRates[] = { 8000, 11025, 16000, 24000, 37800, 64000, 384000 };

    std::vector<double> everyRate()
    {
        std::vector<double> rates (std::begin (designRates), std::end (designRates));
        rates.insert (rates.end(), std::begin (untabledRates), std::end (untabledRates));
        return rates;
    }
}

TEST (WeightingFilters, KWeightingAt48kHasTheStandardCoefficients)
{
    KWeightingFilter k;
    k.design (2, 48000.0);

    // The two second-order stages of the standard multiplied into one fourth-order filter. For
    // example, a1 is the sum of the stages' own a1 values: -1.69065929 - 1.99004745 = -3.68070675.
    const double b[] = { 1.53512485958697, -5.76194590858032, 8.11691004925258, -5.08848181111208, 1.19839281085285 };
    const double a[] = { 1.0, -3.68070674801639, 5.08704524797113, -3.13154635144673, 0.72520888847787 };

    for (int i = 0; i < 5; ++i)
    {
        EXPECT_NEAR (k.b[(size_t) i], b[i], 1e-12) << "b" << i;
        EXPECT_NEAR (k.a[(size_t) i], a[i], 1e-12) << "a" << i;
    }

    LoudnessWeightingFilter holder;
    ASSERT_TRUE (holder.prepare (2, 0, 48000.0));
    EXPECT_NEAR (toDb (holder.responseAt (1000.0)), 0.70, 0.01);
    // A frequency above Nyquist is answered with the response at Nyquist, here 24000 Hz.
    EXPECT_EQ (holder.responseAt (30000.0), holder.responseAt (24000.0));
}

TEST (WeightingFilters, Ecma418FilterRealisesItsCurveAtEveryRate)
{
    LoudnessContourIIR f;
    f.designForRate (1, 48000.0);
    // The 48 kHz design is held to a much tighter limit than the other rates, which may deviate by
    // 0.3 dB.
    EXPECT_LT (worstDeviation (f, LoudnessContourType::ecma418, 16000.0), 0.06);
    EXPECT_NEAR (toDb (f.response (1000.0)), 0.09, 0.03);

    for (const auto rate : designRates)
    {
        f.designForRate (1, rate);
        // The check ends at 16 kHz or at 0.36 of the rate, whichever is lower. At 22050 Hz that is
        // 7938 Hz, so 6300 Hz is the last third octave compared; at 48000 Hz the 16 kHz limit
        // applies.
        EXPECT_LT (worstDeviation (f, LoudnessContourType::ecma418, std::min (16000.0, 0.36 * rate)), 0.3) << rate;
    }

    // Rates without a table get coefficients derived for them, not a neighbour's unchanged.
    for (const auto rate : untabledRates)
    {
        f.designForRate (1, rate);
        // Derived designs keep the section count of the tables.
        EXPECT_EQ (f.sections.size(), 22u);
        EXPECT_LT (worstDeviation (f, LoudnessContourType::ecma418, std::min (16000.0, 0.36 * rate)), 0.3) << rate;
    }
}

TEST (WeightingFilters, Ecma418FilterFollowsItsCurveDownToTheLowestKeyBins)
{
    // Key analysis starts at A0 (27.5 Hz) and compares the filter with the curve relative to 1 kHz;
    // below 31.5 Hz the curve flattens out towards 25 Hz and the filter must follow it there too.
    const double lowFrequencies[] = { 25.0, 26.0, 27.5, 29.1, 30.0 };
    const auto curveAt = [] (double f) { return (double) contourResponseAt (LoudnessContourType::ecma418, (float) f, 83.0f); };

    LoudnessContourIIR f;
    f.designForRate (1, 48000.0);

    // Subtracting the 1 kHz value on both sides cancels a constant gain error, so this compares
    // only the shape. The loop below compares absolute levels, with a wider tolerance.
    for (const auto hz : lowFrequencies)
        EXPECT_LT (std::abs ((toDb (f.response (hz)) - toDb (f.response (1000.0))) - (curveAt (hz) - curveAt (1000.0))), 0.05) << hz;

    for (const auto rate : everyRate())
    {
        f.designForRate (1, rate);
        for (const auto hz : lowFrequencies)
            EXPECT_LT (std::abs (toDb (f.response (hz)) - curveAt (hz)), 0.3) << rate << " Hz design at " << hz;
    }
}

TEST (WeightingFilters, Ecma418FilterHasNoResonanceBetweenItsFittedBandAndNyquist)
{
    // Above the fitted band the filter is free, but a peaking section left there must not turn
    // into a narrow resonance (fits have produced +30 to +60 dB peaks close to Nyquist), which
    // would inflate the level of any content there. What is allowed is the gentle rise of the
    // low-pass section moved to a low rate, about 10 dB over the held curve just below Nyquist.
    LoudnessContourIIR f;

    for (const auto rate : everyRate())
    {
        f.designForRate (1, rate);
        // The sweep starts where the fitted band ends and stops just short of Nyquist. At 8000 Hz
        // it runs from 2880 to 3992 Hz.
        const auto lower = std::min (16000.0, 0.36 * rate), upper = 0.499 * rate;
        // Starts far below any real difference: the filter may lie under the curve throughout, and
        // a start at zero would then report no frequency.
        double worst = -1.0e9, worstAt = 0.0;

        for (int i = 0; i <= 2000; ++i)
        {
            // Spaces the 2001 points evenly in pitch: i = 0 gives the lower end and i = 2000 the
            // upper. The steps are small so that a narrow peak is not stepped over.
            const auto hz = lower * std::pow (upper / lower, i / 2000.0);
            const auto above = toDb (f.response (hz)) - contourResponseAt (LoudnessContourType::ecma418, (float) hz, 83.0f);
            if (above > worst)
                worst = above, worstAt = hz;
        }

        EXPECT_LT (worst, 12.0) << rate << " Hz design, at " << worstAt << " Hz";
    }
}

TEST (WeightingFilters, Ecma418TablesHaveTheirLayoutAndAreStable)
{
    for (const auto rate : designRates)
    {
        const auto sections = LoudnessContourIIR::ecma418Sections (rate);
        ASSERT_EQ (sections.size(), 22u);

        for (size_t k = 0; k < sections.size(); ++k)
        {
            // In a peaking section normalised by a0, b1 and a1 are the same number, so the tables
            // must hold them exactly equal. The first and last sections are of other kinds and
            // exempt.
            if (k >= 1 && k <= 20)
            {
                EXPECT_EQ (sections[k].b1, sections[k].a1) << rate << " section " << k;
            }
            // Together the two conditions keep both poles inside the unit circle: a2 stays below 1
            // in size, and a1 below 1 + a2. Low-frequency sections come very close: the first one
            // at 48 kHz has 1.989227672 against 1.9892530074, so a few lost digits could make it
            // unstable.
            EXPECT_LT (std::sqrt (std::abs (sections[k].a2)), 1.0) << rate << " section " << k;
            EXPECT_LT (std::abs (sections[k].a1), 1.0 + sections[k].a2) << rate << " section " << k;
        }
    }

    // Pins both end sections of the 48 kHz table, where b1 and a1 differ and the equality check
    // above does not apply.
    const auto s48 = LoudnessContourIIR::ecma418Sections (48000.0);
    const double first[] = { 0.9963662768, -1.989239003, 0.9928753995, -1.989227672, 0.9892530074 };
    const double last[] = { 0.3911382496, 0.4844120163, 0.1723184648, -0.0898218112, 0.1376905418 };
    const double firstGot[] = { s48[0].b0, s48[0].b1, s48[0].b2, s48[0].a1, s48[0].a2 };
    const double lastGot[] = { s48[21].b0, s48[21].b1, s48[21].b2, s48[21].a1, s48[21].a2 };

    for (int i = 0; i < 5; ++i)
    {
        EXPECT_NEAR (firstGot[i], first[i], 1e-9);
        EXPECT_NEAR (lastGot[i], last[i], 1e-9);
    }
}

TEST (WeightingFilters, Itu468FilterFollowsItsCurve)
{
    LoudnessContourIIR f;
    f.designItu468 (1, 48000.0);
    EXPECT_NEAR (toDb (f.response (31.5)), -29.9, 0.15);
    EXPECT_NEAR (toDb (f.response (1000.0)), 0.0, 0.15);
    EXPECT_NEAR (toDb (f.response (4000.0)), 10.5, 0.15);

    for (const auto rate : designRates)
    {
        f.designItu468 (1, rate);
        // The gain is set at the 6.3 kHz peak of the curve: 4.0738 is 10 to the power 12.2 / 20,
        // or +12.2 dB.
        EXPECT_NEAR (f.response (6300.0), 4.073802778041127, 1e-6) << rate;
        // Among the tabled rates only 22050 Hz gets the wider tolerance. Its comparison reaches
        // 0.4 * 22050 = 8820 Hz, close to Nyquist.
        const auto tolerance = rate < 30000.0 ? 0.35 : 0.15;
        EXPECT_LT (worstDeviation (f, LoudnessContourType::itu468, std::min (10000.0, 0.4 * rate)), tolerance) << rate;
    }

    for (const auto rate : untabledRates)
    {
        f.designItu468 (1, rate);
        // Below 12.6 kHz the 6.3 kHz peak lies beyond Nyquist; such rates are set at 1 kHz.
        if (rate > 12600.0)
            EXPECT_NEAR (f.response (6300.0), 4.073802778041127, 1e-6) << rate;
        else
            EXPECT_NEAR (f.response (1000.0), 1.0, 1e-9) << rate;
        const auto tolerance = rate < 30000.0 ? 0.35 : 0.3;
        EXPECT_LT (worstDeviation (f, LoudnessContourType::itu468, std::min (10000.0, 0.4 * rate)), tolerance) << rate;
    }
}

TEST (WeightingFilters, AAndCWeightingsAreZeroDecibelsAtOneKilohertzAndFollowTheirCurves)
{
    for (const auto rate : { 22050.0, 44100.0, 48000.0, 96000.0, 37800.0 })
    {
        LoudnessContourIIR a, c;
        a.designAWeighting (1, rate);
        c.designCWeighting (1, rate);
        EXPECT_NEAR (a.response (1000.0), 1.0, 1e-12) << rate;
        EXPECT_NEAR (c.response (1000.0), 1.0, 1e-12) << rate;
        // The A curve has six poles and needs three second-order sections; the C curve has four
        // and needs two.
        EXPECT_EQ (a.sections.size(), 3u);
        EXPECT_EQ (c.sections.size(), 2u);
    }

    LoudnessContourIIR a;
    a.designAWeighting (1, 48000.0);
    EXPECT_NEAR (toDb (a.response (100.0)), contourResponseAt (LoudnessContourType::aWeighting, 100.0f, 83.0f), 0.1);
}

TEST (WeightingFilters, NearestDesignRatePrefersTheLowerRateOnTies)
{
    // 27025 lies exactly between 22050 and 32000 and goes to the lower rate, while one hertz more
    // goes to the upper. 46050 and 184200 are midpoints too. Rates beyond either end take the end
    // value.
    const std::pair<double, double> cases[] = { { 27025, 22050 }, { 27026, 32000 }, { 46050, 44100 }, { 184200, 176400 },
                                                { 8000, 22050 }, { 384000, 192000 }, { 48000, 48000 } };
    for (const auto& [rate, expected] : cases)
        EXPECT_EQ (nearestDesignRate (rate), expected) << rate;
}

TEST (WeightingFilters, InvalidDesignsAndBadCallsWriteNothing)
{
    const auto input = noise (64, 1);
    // The fill value marks untouched output: a refused call must not write even zeros over it.
    std::vector<double> out (64, 123.0);

    LoudnessContourIIR iir;
    // An invalid design leaves the filter empty, with no channels or no rate, and processing it
    // afterwards must do nothing.
    iir.designForRate (0, 48000.0);
    EXPECT_EQ (iir.channels, 0);
    iir.designAWeighting (2, 0.0);
    EXPECT_EQ (iir.sampleRate, 0.0);
    iir.processChannel (0, input.data(), out.data(), 64, 1.0);
    iir.processInterleaved (input.data(), out.data(), 32, 1.0);

    KWeightingFilter k;
    k.design (0, 48000.0);
    k.processChannel (0, input.data(), out.data(), 64, 1.0);

    // The design is now valid, so each following call has just one bad argument: a zero scale,
    // which would divide by zero, a zero count, a channel past either end, or a null input.
    k.design (2, 48000.0);
    k.processChannel (0, input.data(), out.data(), 64, 0.0);
    k.processChannel (0, input.data(), out.data(), 0, 1.0);
    k.processChannel (2, input.data(), out.data(), 64, 1.0);
    k.processChannel (-1, input.data(), out.data(), 64, 1.0);
    // nullptr carries no sample type to deduce, so the template arguments are written out.
    k.processChannel<float, double> (0, nullptr, out.data(), 64, 1.0);

    for (const auto v : out)
        ASSERT_EQ (v, 123.0);
}

// Runs all five types. 377 and 623 samples make up the 1000, and the outputs must match exactly,
// since the second call resumes from the memory the first one left and repeats the same
// arithmetic.
TEST (WeightingFilters, SplittingARunAcrossCallsGivesTheSameOutput)
{
    const auto input = noise (1000, 2);

    for (int type = 0; type < 5; ++type)
    {
        LoudnessWeightingFilter whole, split;
        ASSERT_TRUE (whole.prepare (1, type, 44100.0));
        ASSERT_TRUE (split.prepare (1, type, 44100.0));

        std::vector<double> a (1000), b (1000);
        whole.processChannel (0, input.data(), a.data(), 1000, 1.0);
        split.processChannel (0, input.data(), b.data(), 377, 1.0);
        split.processChannel (0, input.data() + 377, b.data() + 377, 623, 1.0);

        for (size_t i = 0; i < a.size(); ++i)
            ASSERT_EQ (a[i], b[i]) << "type " << type << " sample " << i;
    }
}

TEST (WeightingFilters, InterleavedChannelsKeepSeparateStatesAndScaleDividesTheInput)
{
    const auto left = noise (256, 3), right = noise (256, 4);
    std::vector<float> interleaved;
    for (size_t i = 0; i < 256; ++i)
    {
        // The doubled input is undone by the scale of 2. Both are powers of two, so no rounding is
        // added.
        interleaved.push_back (2.0f * left[i]);
        interleaved.push_back (2.0f * right[i]);
    }

    LoudnessWeightingFilter stereo, mono;
    ASSERT_TRUE (stereo.prepare (2, 1, 48000.0));
    ASSERT_TRUE (mono.prepare (1, 1, 48000.0));

    std::vector<double> out (512), expected (256);
    stereo.processInterleaved (interleaved.data(), out.data(), 256, 2.0);
    mono.processChannel (0, right.data(), expected.data(), 256, 1.0);

    // Compares the right channel, at the odd indices. Memory shared with the left channel, which
    // carries different noise, would show here.
    for (size_t i = 0; i < 256; ++i)
        ASSERT_NEAR (out[2 * i + 1], expected[i], 1e-12);
}

// The meters run the K-weighting over interleaved stereo blocks on a faster path than one channel
// at a time; across block boundaries it must give the same bits and leave the same memories.
TEST (WeightingFilters, KWeightingInterleavedStereoMatchesChannelByChannelExactly)
{
    const int length = 3000;
    const auto left = noise (length, 5), right = noise (length, 6);
    std::vector<float> interleaved;
    for (size_t i = 0; i < (size_t) length; ++i)
    {
        interleaved.push_back (left[i]);
        interleaved.push_back (0.25f * right[i]);
    }

    for (const auto rate : { 44100.0, 48000.0, 22050.0 })
    {
        KWeightingFilter stereo, single;
        stereo.design (2, rate);
        single.design (2, rate);

        std::vector<double> out ((size_t) length * 2), outLeft ((size_t) length), outRight ((size_t) length);
        std::vector<float> rightScaled (right);
        for (auto& x : rightScaled)
            x *= 0.25f;

        // The sizes repeat in turn, and std::min trims the last block: after 1511 + 488 = 1999
        // samples the second 1023 is cut to 1001. Very short blocks put boundaries where the fast
        // path has hardly started.
        const int blocks[] = { 1, 7, 480, 1023 };
        for (int start = 0, k = 0; start < length; ++k)
        {
            const auto count = std::min (blocks[k % 4], length - start);
            // Dividing by 3 rounds, so both paths must scale the input in the same way to agree to
            // the last bit.
            stereo.processInterleaved (interleaved.data() + 2 * start, out.data() + 2 * start, count, 3.0);
            single.processChannel (0, left.data() + start, outLeft.data() + start, count, 3.0);
            single.processChannel (1, rightScaled.data() + start, outRight.data() + start, count, 3.0);
            start += count;
        }

        for (size_t i = 0; i < (size_t) length; ++i)
        {
            ASSERT_EQ (out[2 * i], outLeft[i]) << "sample " << i << " at " << rate;
            ASSERT_EQ (out[2 * i + 1], outRight[i]) << "sample " << i << " at " << rate;
        }

        // Compares the memories byte by byte for both channels, which also tells +0 from -0; a
        // difference would surface only in later blocks.
        EXPECT_EQ (std::memcmp (stereo.states.data(), single.states.data(), 2 * sizeof (stereo.states[0])), 0);
    }
}

TEST (WeightingFilterHolder, InvalidPreparationsLeaveAnEmptyHolder)
{
    LoudnessWeightingFilter h;
    // Valid types run from 0 to 4, so 5 is the first one refused. The next two calls fail on the
    // channel count and the rate.
    EXPECT_FALSE (h.prepare (2, 5, 48000.0));
    EXPECT_FALSE (h.prepare (0, 1, 48000.0));
    EXPECT_FALSE (h.prepare (2, 1, 0.0));
    EXPECT_EQ (h.getNumChannels(), 0);

    const auto input = noise (16, 5);
    std::vector<double> out (16, 7.0);
    h.processChannel (0, input.data(), out.data(), 16, 1.0);
    for (const auto v : out)
        EXPECT_EQ (v, 7.0);

    // clear drops the stored channels and rate, so setType has nothing left to design for and must
    // fail.
    ASSERT_TRUE (h.prepare (2, 1, 48000.0));
    h.clear();
    EXPECT_FALSE (h.setType (2));
}

TEST (WeightingFilterHolder, NewDesignsRestartTheFilterMemories)
{
    const auto input = noise (512, 6);
    // Exact equality with fresh is the test for a clean restart: any memory left from an earlier
    // run would alter the first samples.
    std::vector<double> fresh (512), used (512), scratch (512);

    LoudnessWeightingFilter reference;
    ASSERT_TRUE (reference.prepare (1, 2, 44100.0));
    reference.processChannel (0, input.data(), fresh.data(), 512, 1.0);

    // A prepare with a new type on a designed holder replaces the design and starts from zero.
    LoudnessWeightingFilter h;
    ASSERT_TRUE (h.prepare (1, 0, 44100.0));
    h.processChannel (0, input.data(), scratch.data(), 512, 1.0);
    ASSERT_TRUE (h.prepare (1, 2, 44100.0));
    h.processChannel (0, input.data(), used.data(), 512, 1.0);
    EXPECT_EQ (used, fresh);

    // resetState then redesign behaves like a fresh holder.
    h.resetState();
    h.redesign();
    h.processChannel (0, input.data(), used.data(), 512, 1.0);
    EXPECT_EQ (used, fresh);

    // setType switches the kind for the stored channels and rate.
    ASSERT_TRUE (h.setType (3));
    // Asking at 1 kHz shows that the new design is in place, since this type is set to a gain of
    // exactly 1 there.
    EXPECT_NEAR (h.responseAt (1000.0), 1.0, 1e-12);
}
