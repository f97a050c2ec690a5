/*
 * Checks how equaliser settings move from block to block: the step of a single value, the dither
 * offset that shifts targets on a grid, and the smoothers that apply both to whole parameter sets.
 * A block is named by a token: a new token draws a new offset, while a repeated one keeps the old.
 * The smoothers carry history between calls, so the order of calls matters, and the first target
 * after construction or a reset is taken as it comes.
 */
#include "analysis/equaliser/EqualizerSmoothing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <vector>

namespace
{
    constexpr auto naturalDithered = (std::uint32_t) SmoothingBallistics::naturalDithered;
    constexpr auto naturalDirect = (std::uint32_t) SmoothingBallistics::naturalDirect;
    constexpr auto inertialDithered = (std::uint32_t) SmoothingBallistics::inertialDithered;
    constexpr auto inertialDirect = (std::uint32_t) SmoothingBallistics::inertialDirect;

    // Feeds each result back in as the next start, as over successive blocks. The step lives
    // outside the loop because an inertial movement sets it on its first call and then reuses it;
    // clearing it per call would make the movement slow down like a natural one.
    std::vector<float> run (const SmoothingSettings& settings, float from, float to, int calls)
    {
        std::vector<float> values;
        float step = 0.0f, value = from;

        for (int i = 0; i < calls; ++i)
            values.push_back (value = smoothStep (step, settings, value, to));

        return values;
    }
}

TEST (EqualizerSmoothing, StepsFollowTheirBallistics)
{
    // The settings are block length, fall time, rise time and ballistics. A natural call closes
    // the fraction block / time of what remains: 64 / 640 is a tenth, so 0 goes to 1, then 1 + 0.9
    // = 1.9, then 1.9 + 0.81 = 2.71. An inertial call takes that fraction of the whole distance,
    // 1.0 here, and repeats it until it reaches the target.
    struct Case { const char* name; SmoothingSettings settings; float from, to; std::vector<float> expected; };
    const Case cases[] = {
        { "natural rise", { 64, 640, 640, naturalDirect }, 0.0f, 10.0f, { 1.0f, 1.9f, 2.71f } },
        { "natural fall uses the fall time", { 64, 128, 640, naturalDirect }, 10.0f, 0.0f, { 5.0f, 2.5f, 1.25f } },
        { "inertial rise", { 64, 640, 640, inertialDirect }, 0.0f, 10.0f,
          { 1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f, 7.0f, 8.0f, 9.0f, 10.0f, 10.0f } },
        { "inertial fall", { 100, 400, 9999, inertialDithered }, 4.0f, 0.0f, { 3.0f, 2.0f, 1.0f, 0.0f } },
        { "no rise time jumps", { 64, 640, 0, naturalDirect }, 0.0f, 10.0f, { 10.0f } },
        { "no block jumps", { 0, 640, 640, naturalDirect }, 3.0f, -1.0f, { -1.0f } },
        { "a remaining 0.0005 stays", { 64, 640, 640, inertialDirect }, 1.0f, 1.0005f, { 1.0f, 1.0f } },
        { "a block longer than the time stops at the target", { 512, 100, 100, naturalDirect }, 0.0f, 2.0f, { 2.0f } },
    };

    for (const auto& c : cases)
    {
        const auto values = run (c.settings, c.from, c.to, (int) c.expected.size());
        for (size_t i = 0; i < values.size(); ++i)
            EXPECT_NEAR (values[i], c.expected[i], 1.0e-5f) << c.name << ", call " << i + 1;
    }

    // The tenth inertial call lands exactly, not merely close.
    EXPECT_EQ (run ({ 64, 640, 640, inertialDirect }, 0.0f, 10.0f, 10).back(), 10.0f);
}

// Whatever the times, a value approaches its target from one side and never passes it; an
// inertial movement arrives within its smoothing time.
TEST (EqualizerSmoothing, ValuesNeverOvershoot)
{
    // Blocks longer than the time are included: 500 against 1 would be a fraction of 500 and shoot
    // far past the target if it were not limited.
    for (const auto ballistics : { naturalDirect, inertialDirect })
        for (const int block : { 1, 32, 500 })
            for (const int time : { 1, 33, 1000, 48000 })
                for (const auto& [from, to] : { std::pair { 0.0f, 7.5f }, std::pair { 20000.0f, -3.0f } })
                {
                    const SmoothingSettings settings { block, time, time, ballistics };
                    // Float rounding over thousands of steps may cost an inertial movement a few
                    // calls, and the last 0.001 is never closed.
                    const auto calls = time / block + 2 + time / block / 100;
                    float previous = from;

                    for (const auto v : run (settings, from, to, calls))
                    {
                        ASSERT_TRUE (to > from ? (v >= previous && v <= to) : (v <= previous && v >= to))
                            << ballistics << " " << block << " " << time << " " << from << " -> " << to;
                        previous = v;
                    }

                    if (ballistics == inertialDirect)
                    {
                        // Natural movements are left out: with short blocks, about 1/e of the
                        // distance still remains after time / block calls.
                        EXPECT_NEAR (previous, to, 0.001f) << block << " " << time;
                    }
                }

    // An inertial movement does not slow down before it arrives, even when the target comes closer.
    const SmoothingSettings inertial { 10, 100, 100, inertialDirect };
    float step = 0.0f;
    auto value = smoothStep (step, inertial, 0.0f, 10.0f);
    // The first call set a step of 10 * 10 / 100 = 1. A fresh step towards 3 would be 2 * 0.1 =
    // 0.2 and end at 1.2; keeping the old one ends at 2.
    value = smoothStep (step, inertial, value, 3.0f);
    EXPECT_FLOAT_EQ (value, 2.0f);
}

// The dither offset is the difference of two uniform draws: triangular over (-w/2, w/2).
TEST (EqualizerSmoothing, DitherIsTriangular)
{
    // Each bin is 0.05 wide. The edge bins expect a share of 2 * 0.05 * 0.05 = 0.005, or 2000
    // draws, and the two at the centre 0.095, or 38000, plenty for a chi-square test.
    constexpr int draws = 400000, bins = 20;
    constexpr float width = 1.0f;
    DitherState dither;
    std::vector<int> histogram (bins, 0);
    double sum = 0.0;

    for (int i = 0; i < draws; ++i)
    {
        drawDither (dither, (std::uintptr_t) i, 12345, width);
        ASSERT_GT (dither.value, -0.5f * width);
        ASSERT_LT (dither.value, 0.5f * width);
        sum += dither.value;
        // An offset just below 0.5 can round up to 1.0 when shifted, which would index bin 20; the
        // minimum keeps it in bin 19.
        ++histogram[(size_t) std::min (bins - 1, (int) ((dither.value + 0.5f) * bins))];
    }

    // One draw has a standard deviation of sqrt (1 / 24), about 0.204, so the mean of 400000
    // strays by about 0.0003 and the limit is some nine times that.
    EXPECT_NEAR (sum / draws, 0.0, 0.003);

    // Expected share of a bin [a, b] under the density 2 (1 - 2|x|) on (-1/2, 1/2).
    const auto cdf = [] (double x) { return x < 0 ? 2.0 * (x + 0.5) * (x + 0.5) : 1.0 - 2.0 * (0.5 - x) * (0.5 - x); };
    double chiSquare = 0.0;

    for (int b = 0; b < bins; ++b)
    {
        const auto expected = draws * (cdf (-0.5 + (b + 1.0) / bins) - cdf (-0.5 + (double) b / bins));
        chiSquare += (histogram[(size_t) b] - expected) * (histogram[(size_t) b] - expected) / expected;
    }

    // 19 degrees of freedom: 43.8 is the 0.1 % point. A uniform offset scores in the thousands.
    EXPECT_LT (chiSquare, 43.8);
}

TEST (EqualizerSmoothing, DitherIsReproducibleFromItsSeed)
{
    // Each sequence starts from a new DitherState, so results differ only through seed and tokens.
    // With repeatTokens the tokens run 0, 0, 1, 1 up to 24, 24.
    const auto sequence = [] (std::int32_t seed, bool repeatTokens)
    {
        DitherState dither;
        std::vector<float> values;
        for (int i = 0; i < 50; ++i)
        {
            drawDither (dither, (std::uintptr_t) (repeatTokens ? i / 2 : i), seed, 0.1f);
            values.push_back (dither.value);
        }
        return values;
    };

    EXPECT_EQ (sequence (7, false), sequence (7, false));
    EXPECT_NE (sequence (7, false), sequence (8, false));
    // A seed of 0 gives the same sequence as this constant. A state of 0 is what a DitherState
    // holds before it is seeded, as the end of the test shows.
    EXPECT_EQ (sequence (0, false), sequence ((std::int32_t) 0xA5A5A5A5u, false));

    // An unchanged token keeps the block's offset.
    const auto pairs = sequence (7, true);
    const auto fresh = sequence (7, false);
    for (size_t i = 0; i < pairs.size(); i += 2)
    {
        EXPECT_EQ (pairs[i], pairs[i + 1]);
        // A repeated token must not use up a draw either: entries 48 and 49 share token 24 and
        // equal entry 24 of the run without repeats.
        EXPECT_EQ (pairs[i], fresh[i / 2]);
    }

    DitherState untouched;
    drawDither (untouched, 1, 7, 0.0f);
    EXPECT_EQ (untouched.state, 0u);
    EXPECT_EQ (untouched.value, 0.0f);
}

TEST (EqualizerSmoothing, DitherQuantisesTargetsOnlyForDitheredBallistics)
{
    // Strength 0 turns dither off for every code tried. Above that only codes 1 and 3 do, so an
    // unlisted code such as 17 counts as dithered.
    for (const auto ballistics : { 0u, 1u, 2u, 3u, 17u })
        for (const auto strength : { 0.0f, 0.04f, 0.4f, 10.0f })
            EXPECT_EQ (isDitherActive (ballistics, strength), strength > 0.0f && ballistics != 1u && ballistics != 3u)
                << ballistics << " " << strength;

    // q = 0.1 and a target 0.26 above: 0.2 or 0.3 above, by the block's offset.
    std::set<int> seen;
    DitherState dither;
    for (int block = 0; block < 5000; ++block)
    {
        drawDither (dither, (std::uintptr_t) block, 99, 0.1f);
        // The offset stays within half a grid step, so 0.26 turns into something between 0.21 and
        // 0.31, which rounds to 0.2 or 0.3 depending on the side of 0.25.
        const auto q = quantizeTowards (1.0f, 1.26f, 0.1f, dither.value);
        seen.insert ((int) std::lround ((q - 1.0f) * 100.0f));
    }
    EXPECT_EQ (seen, (std::set<int> { 20, 30 }));

    EXPECT_EQ (quantizeTowards (1.0f, 1.25f, 0.1f, 0.0f), 1.0f + 0.1f * 3.0f) << "halves away from zero";
    EXPECT_EQ (quantizeTowards (1.0f, 0.75f, 0.1f, 0.0f), 1.0f - 0.1f * 3.0f) << "halves away from zero";
    EXPECT_TRUE (std::isinf (quantizeTowards (std::numeric_limits<float>::infinity(), 3.0f, 0.1f, 0.0f)) == false);
    // The distance from infinity is no finite number of grid steps, so the target itself comes
    // back, off any grid.
    EXPECT_EQ (quantizeTowards (std::numeric_limits<float>::infinity(), 3.0f, 0.1f, 0.0f), 3.0f);

    // Direct ballistics reach the exact target; dithered ones land on the grid from the start.
    DetectorEqualizer::Parameters start, target;
    target.trimDb = 1.26f;
    target.midBandGainDb = -0.83f;

    for (const auto ballistics : { naturalDirect, naturalDithered })
    {
        DetectorEqParameterSmoother smoother;
        // This call only gives the smoother a starting point; the zero times in the next settings
        // then make it arrive in a single call. Strength 0.4 corresponds to a grid of 0.1 here, so
        // a trim of 1.26 lands on 1.2 or 1.3.
        smoother.smooth (start, {}, 0, 0.4f);
        const SmoothingSettings jump { 64, 0, 0, ballistics };
        const auto& p = smoother.smooth (target, jump, 1, 0.4f);

        if (ballistics == naturalDirect)
        {
            EXPECT_EQ (p.trimDb, 1.26f);
            EXPECT_EQ (p.midBandGainDb, -0.83f);
        }
        else
        {
            EXPECT_NEAR (std::remainder (p.trimDb, 0.1f), 0.0f, 1.0e-5f) << p.trimDb;
            EXPECT_NEAR (std::remainder (p.midBandGainDb, 0.1f), 0.0f, 1.0e-5f) << p.midBandGainDb;
            EXPECT_NEAR (p.trimDb, 1.26f, 0.06f);
        }
    }
}

TEST (EqualizerSmoothing, DetectorSettingsGlideOnAnOctaveScale)
{
    DetectorEqParameterSmoother smoother;
    DetectorEqualizer::Parameters from, to;
    from.midBandFrequency = 100.0f;
    to.midBandFrequency = 400.0f;
    to.lowPassFrequency = 5000.0f;
    to.mix = 0.5f;
    to.highPassEnabled = true;
    to.lowPassSlope = 4;
    to.midBandShape = 3;

    EXPECT_EQ (smoother.smooth (from, {}, 0, 0.0f).midBandFrequency, 100.0f) << "the first target is taken as it comes";

    // One call covers 256 / 512, half the way. Frequencies move by ratio: 100 * sqrt (400 / 100) =
    // 200, where a linear glide would reach 250.
    const SmoothingSettings settings { 256, 512, 512, naturalDirect };
    const auto p = smoother.smooth (to, settings, 1, 0.0f);
    EXPECT_NEAR (p.midBandFrequency, 200.0f, 0.01f) << "half way in octaves, not in Hertz";
    EXPECT_NEAR (p.lowPassFrequency, 10000.0f, 0.1f) << "one octave down, half of two";
    EXPECT_FLOAT_EQ (p.mix, 0.75f);
    EXPECT_EQ (p.highPassFrequency, 90.0f) << "an unmoving frequency stays exact";
    EXPECT_TRUE (p.highPassEnabled);
    EXPECT_EQ (p.lowPassSlope, 4u);
    EXPECT_EQ (p.midBandShape, 3u);

    smoother.reset();
    // Without the reset this call would start at 200 and reach about 282.8, half the remaining
    // octave.
    EXPECT_EQ (smoother.smooth (to, settings, 2, 0.0f).midBandFrequency, 400.0f) << "reset forgets the history";
}

TEST (EqualizerSmoothing, EightBandSmootherTakesItsFirstTargetThenClamps)
{
    EqualizerParameters target;
    target.bands[3].gainDb = 20.0f;
    target.bands[5].frequency = 30000.0f;
    target.lowPassQ = 50.0f;
    target.splDb = 200.0f;
    target.options64 = 0xFEEDu;
    target.bands[1].type = 6;

    EqualizerParameterSmoother smoother;
    const SmoothingSettings jump { 64, 0, 0, naturalDirect };
    // The limits do not touch a first target, so its out-of-range values come through; repeating
    // the same target below brings them in.
    const auto first = smoother.smooth (target, jump, 0, 1, 48000.0, 0.0f);
    EXPECT_EQ (first.bands[3].gainDb, 20.0f);
    EXPECT_EQ (first.bands[5].frequency, 30000.0f);
    EXPECT_EQ (first.lowPassQ, 50.0f);

    const auto second = smoother.smooth (target, jump, 1, 1, 48000.0, 0.0f);
    EXPECT_EQ (second.bands[3].gainDb, 15.0f);
    // The upper limit follows the sample rate: 0.49 * 48000 = 23520.
    EXPECT_EQ (second.bands[5].frequency, 23520.0f);
    EXPECT_EQ (second.lowPassQ, 20.0f);
    EXPECT_EQ (second.splDb, 120.0f);
    EXPECT_EQ (second.options64, 0xFEEDu);
    EXPECT_EQ (second.bands[1].type, 6u);

    // Without a sample rate the frequencies are not clamped; the gains and Qs still are.
    smoother.reset();
    // After the reset the next call is a first one again, so an empty target is spent on it and
    // the limits can show in the call that follows.
    smoother.smooth ({}, jump, 0, 1, 0.0, 0.0f);
    const auto unclamped = smoother.smooth (target, jump, 1, 1, 0.0, 0.0f);
    EXPECT_EQ (unclamped.bands[5].frequency, 30000.0f);
    EXPECT_EQ (unclamped.bands[3].gainDb, 15.0f);

    // Two smoothers with one seed and one token sequence give the same dithered answers.
    EqualizerParameterSmoother a, b;
    const SmoothingSettings dithered { 64, 640, 640, inertialDithered };
    a.smooth ({}, dithered, 0, 5, 48000.0, 0.4f);
    b.smooth ({}, dithered, 0, 5, 48000.0, 0.4f);
    for (int block = 1; block < 40; ++block)
    {
        EqualizerParameters goal;
        // The goals cycle with periods of 5 and 3 blocks, so they change at every block and
        // redirect inertial movements that would need ten blocks to arrive.
        goal.gainDb = 0.37f * (float) (block % 5);
        goal.bands[0].gainDb = -0.53f * (float) (block % 3);
        const auto x = a.smooth (goal, dithered, (std::uintptr_t) block, 5, 48000.0, 0.4f);
        const auto y = b.smooth (goal, dithered, (std::uintptr_t) block, 5, 48000.0, 0.4f);
        ASSERT_EQ (x.gainDb, y.gainDb) << block;
        ASSERT_EQ (x.bands[0].gainDb, y.bands[0].gainDb) << block;
    }
}

TEST (EqualizerSmoothing, FiveValueRecords)
{
    struct Case { std::array<float, 5> a, b; bool nearlyEqual; };
    // The tolerance lies between 0.0009, which passes, and 0.002, which fails. Equal infinities
    // have to pass although their difference is NaN, so comparing differences alone would not do.
    const Case cases[] = {
        { { 1, 2, 3, 4, 5 }, { 1, 2, 3, 4, 5 }, true },
        { { 1, 2, 3, 4, 5 }, { 1, 2, 3, 4, 5.0009f }, true },
        { { 1, 2, 3, 4, 5 }, { 1.002f, 2, 3, 4, 5 }, false },
        { { -INFINITY, 0, 0, 0, 0 }, { -INFINITY, 0, 0, 0, 0 }, true },
        { { NAN, 0, 0, 0, 0 }, { NAN, 0, 0, 0, 0 }, false },
    };

    for (const auto& c : cases)
        EXPECT_EQ (FiveValueParameters::nearlyEqual ({ c.a }, { c.b }), c.nearlyEqual) << c.a[0] << " " << c.b[4];

    // An unset record takes the target at once.
    FiveValueParameters current { { INFINITY, 0, 0, 0, 0 } }, target { { 1.0f, 2.0f, 3.0f, 4.0f, 5.0f } };
    FiveValueSmoothingState state;
    // An infinite first value is enough to mark the whole record as unset. A set record would move
    // by only 64 / 6400, a hundredth of the way.
    FiveValueParameters::smoothTowards (current, target, state, { 64, 6400, 6400, naturalDirect }, 0, 1, 0.0f);
    EXPECT_TRUE (FiveValueParameters::nearlyEqual (current, target));

    // With dither, every value but the second moves on the grid; a shared dither state is used in
    // place of the record's own.
    FiveValueParameters from { { 0, 0, 0, 0, 0 } }, goal { { 0.26f, 0.26f, 0.26f, 0.26f, 0.26f } };
    DitherState shared;
    state.reset();
    FiveValueParameters::smoothTowards (from, goal, state, { 64, 0, 0, naturalDithered }, 1, 1, 0.4f, &shared);
    EXPECT_EQ (from.values[1], 0.26f);
    for (const size_t i : { 0, 2, 3, 4 })
    {
        EXPECT_NEAR (std::remainder (from.values[i], 0.1f), 0.0f, 1.0e-5f) << i;
        // Start, goal and offset are the same for these four values, so they must agree exactly.
        EXPECT_EQ (from.values[i], from.values[0]) << "one offset per block";
    }
    EXPECT_EQ (shared.token, 1u);
    EXPECT_EQ (state.dither.state, 0u) << "the record's own dither stays unseeded";
}
