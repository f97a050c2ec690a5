/*
 * Checks the equaliser from single filter sections up to whole blocks of audio, using measured
 * tones, closed formulas and hand-worked values as references. Helpers in the unnamed namespace
 * build settings, make input and measure gains. The usual order is prepare, then setParameters,
 * then rendering: prepare supplies the sample rate the designs need and also clears the sections,
 * so settings must be applied after it to take effect. Rendering answers pointers, which the tests
 * copy or compare before the next call on the same equaliser.
 */
#include "analysis/equaliser/DetectorEqualizer.h"
#include "analysis/equaliser/EqualizerSmoothing.h"
#include "support/AllocationCounter.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <functional>

using namespace solvaran::test;

namespace
{
    using Parameters = DetectorEqualizer::Parameters;
    using Mode = DetectorEqualizer::MonitorMode;
    constexpr double pi = 3.14159265358979323846;
    constexpr int blockSize = 512;

    // Evaluates the transfer function on the unit circle, with the leading denominator coefficient
    // taken as 1. A perfect zero gives minus infinity, which still passes a "less than" check.
    double responseDb (const BiquadCoefficients& c, double frequency, double sampleRate)
    {
        const auto z1 = std::polar (1.0, -2.0 * pi * frequency / sampleRate);
        const auto h = (c.b0 + c.b1 * z1 + c.b2 * z1 * z1) / (1.0 + c.a1 * z1 + c.a2 * z1 * z1);
        return 20.0 * std::log10 (std::abs (h));
    }

    // The amplitude of the sinusoid of the given frequency in samples [from, end): a least-squares
    // fit of a sine and a cosine, exact for a steady tone whatever the number of cycles.
    double toneAmplitude (const float* samples, int from, int end, double frequency, double sampleRate)
    {
        // The sums form the 2 by 2 normal equations of the fit; a and b below are the sine and
        // cosine weights, solved by Cramer's rule.
        double ss = 0, cc = 0, sc = 0, ys = 0, yc = 0;

        for (int i = from; i < end; ++i)
        {
            // The phase counts from sample 0 and not from the start of the range. That does not
            // alter the result, since the two weights together absorb any phase.
            const auto w = 2.0 * pi * frequency * i / sampleRate;
            const auto s = std::sin (w), c = std::cos (w), y = (double) samples[i];
            ss += s * s; cc += c * c; sc += s * c; ys += y * s; yc += y * c;
        }

        // The determinant vanishes at 0 Hz and at half the sample rate, where the sine is zero at
        // each sample, so the frequency must lie strictly between them.
        const auto det = ss * cc - sc * sc;
        const auto a = (ys * cc - yc * sc) / det, b = (yc * ss - ys * sc) / det;
        return std::sqrt (a * a + b * b);
    }

    // Runs a tone through the equaliser block by block and answers its gain in dB, measured after
    // the filters have settled.
    double measuredGainDb (DetectorEqualizer& eq, double frequency, double sampleRate)
    {
        // At 48 kHz this gives 4800 samples to settle and 4800 to measure, which is two full
        // cycles of a 20 Hz tone.
        const auto settle = (int) (0.1 * sampleRate), length = settle + (int) (0.1 * sampleRate);
        const auto tone = makeSine (frequency, sampleRate, (double) length / sampleRate, 0.5f, 1);
        std::vector<float> out ((size_t) tone.getNumSamples());
        // The caller reuses one equaliser for many frequencies, so the ringing of the previous
        // tone must be cleared first.
        eq.resetState();

        for (int start = 0; start < tone.getNumSamples(); start += blockSize)
        {
            // The last block may be short: 9600 samples make 18 blocks of 512 and one of 384.
            const auto n = std::min (blockSize, tone.getNumSamples() - start);
            const auto* y = eq.renderMonitor (0, tone.getReadPointer (0, start), n, Mode::off);
            std::copy (y, y + n, out.begin() + start);
        }

        const auto end = tone.getNumSamples();
        // Input and output are fitted over the same samples, so the tone's own level of 0.5
        // cancels out of the ratio.
        return 20.0 * std::log10 (toneAmplitude (out.data(), settle, end, frequency, sampleRate)
                                  / toneAmplitude (tone.getReadPointer (0), settle, end, frequency, sampleRate));
    }

    // Each conditional picks the member itself and not its value, so the assignments reach one
    // filter and leave the other at its defaults.
    Parameters cutFilter (bool high, std::uint32_t slope, float frequency)
    {
        Parameters p;
        (high ? p.highPassEnabled : p.lowPassEnabled) = true;
        (high ? p.highPassSlope : p.lowPassSlope) = slope;
        (high ? p.highPassFrequency : p.lowPassFrequency) = frequency;
        return p;
    }

    Parameters highPass (std::uint32_t slope, float frequency) { return cutFilter (true, slope, frequency); }
    Parameters lowPass (std::uint32_t slope, float frequency)  { return cutFilter (false, slope, frequency); }

    // The shape is stored as a plain number, which lets a test pass one that no enumerator has,
    // such as 7.
    Parameters midBand (DetectorEqualizer::MidBandShape shape, float frequency, float gainDb, float q)
    {
        Parameters p;
        p.midBandEnabled = true;
        p.midBandShape = (std::uint32_t) shape;
        p.midBandFrequency = frequency;
        p.midBandGainDb = gainDb;
        p.midBandQ = q;
        return p;
    }

    // Gives a slow sine of amplitude 0.5 around an offset of 0.1, so the values stay between -0.4
    // and 0.6 and the first sample is not zero.
    std::vector<float> rampInput (int count)
    {
        std::vector<float> x ((size_t) count);
        for (int i = 0; i < count; ++i)
            x[(size_t) i] = std::sin (0.05f * (float) i) * 0.5f + 0.1f;
        return x;
    }
}

//==============================================================================
// The reported response is what the filters do to a tone, for every stage type and slope.
TEST (DetectorEqualizer, ReportedResponseMatchesMeasuredTones)
{
    struct Case { const char* name; Parameters parameters; };
    std::vector<Case> cases;

    // Six slopes for two filters give 12 cases; with the four mid-band shapes and the combined
    // case that makes 17, each measured at 31 frequencies and 3 sample rates.
    for (std::uint32_t slope = 0; slope <= 5; ++slope)
    {
        cases.push_back ({ "high-pass", highPass (slope, 200.0f) });
        cases.push_back ({ "low-pass", lowPass (slope, 5000.0f) });
    }

    using Shape = DetectorEqualizer::MidBandShape;
    cases.push_back ({ "bell", midBand (Shape::bell, 1000.0f, 6.0f, 1.5f) });
    cases.push_back ({ "low shelf", midBand (Shape::lowShelf, 300.0f, -8.0f, 0.8f) });
    cases.push_back ({ "high shelf", midBand (Shape::highShelf, 4000.0f, 5.0f, 1.0f) });
    cases.push_back ({ "band-pass", midBand (Shape::bandPass, 1000.0f, -3.0f, 2.0f) });

    // With a mix of 0.7 the dry and filtered signals add with different phases, so the reported
    // value can match only if it combines complex responses and not decibels.
    auto everything = midBand (Shape::bell, 2500.0f, -9.0f, 3.0f);
    everything.highPassEnabled = everything.lowPassEnabled = true;
    everything.highPassFrequency = 120.0f;
    everything.highPassSlope = 4;
    everything.lowPassFrequency = 9000.0f;
    everything.lowPassSlope = 2;
    everything.trimDb = -2.0f;
    everything.mix = 0.7f;
    cases.push_back ({ "all stages, trim and mix", everything });

    std::vector<double> frequencies;
    // The steps are evenly spaced on a logarithmic scale: index 0 is 20 Hz, 10 is 200 Hz, 20 is
    // 2000 Hz and 30 is 20000 Hz.
    for (int i = 0; i <= 30; ++i)
        frequencies.push_back (20.0 * std::pow (1000.0, i / 30.0));

    for (const auto rate : { 44100.0, 48000.0, 96000.0 })
    {
        for (const auto& c : cases)
        {
            DetectorEqualizer eq;
            eq.prepare (1, blockSize, rate);
            eq.setParameters (c.parameters);
            // Used only in the failure messages. For the plain mid-band cases it shows the unused
            // low-pass default.
            const auto slope = c.parameters.highPassEnabled ? c.parameters.highPassSlope : c.parameters.lowPassSlope;

            for (const auto f : frequencies)
            {
                const auto reported = (double) eq.magnitudeResponseDb (f);
                const auto measured = measuredGainDb (eq, f, rate);

                // Far down in a stop band a float filter meets its own rounding noise: there it
                // is enough that the tone is gone.
                if (reported < -60.0)
                {
                    // The limit sits 5 dB above the switch at -60 dB, so a tone reported just
                    // below the switch has room for a small measuring error.
                    EXPECT_LT (measured, -55.0) << c.name << " slope " << slope << " at " << f << " Hz, " << rate;
                }
                else
                {
                    EXPECT_NEAR (measured, reported, 0.05) << c.name << " slope " << slope << " at " << f << " Hz, " << rate;
                }
            }
        }
    }
}

// The cut filters are Butterworth filters through the bilinear transform: their response follows
// the warped Butterworth magnitude exactly, 3.01 dB down at the cut-off for every slope.
TEST (DetectorEqualizer, CutFiltersFollowTheButterworthMagnitude)
{
    constexpr double rate = 48000.0, cutoff = 1000.0;
    // Indexed by the slope setting, so slope 3 is a fourth-order filter and slope 5 an
    // eighth-order one.
    const int orders[] = { 1, 2, 3, 4, 6, 8 };

    for (std::uint32_t slope = 0; slope <= 5; ++slope)
    {
        const auto order = orders[slope];

        for (const bool high : { true, false })
        {
            DetectorEqualizer eq;
            eq.prepare (2, blockSize, rate);
            eq.setParameters (high ? highPass (slope, (float) cutoff) : lowPass (slope, (float) cutoff));

            for (const auto f : { 125.0, 500.0, 1000.0, 2000.0, 8000.0 })
            {
                // The tangents account for the frequency warping of the bilinear transform. At the
                // cut-off the ratio is 1, giving -10 log10(2) = -3.01 dB for any order; at 8000 Hz
                // it is about 8.81, so a first-order low-pass is about 19 dB down.
                const auto ratio = std::tan (pi * f / rate) / std::tan (pi * cutoff / rate);
                const auto expected = -10.0 * std::log10 (1.0 + std::pow (high ? 1.0 / ratio : ratio, 2.0 * order));

                // Skips values too deep to compare within 0.01 dB, such as the eighth-order
                // low-pass at 8000 Hz, at about -151 dB.
                if (expected > -100.0)
                {
                    EXPECT_NEAR (eq.magnitudeResponseDb (f), expected, 0.01)
                        << (high ? "high-pass" : "low-pass") << " order " << order << " at " << f << " Hz";
                }
            }
        }
    }
}

TEST (BiquadDesign, SectionsHitTheirDefiningGains)
{
    constexpr double fs = 48000.0;
    struct Case { const char* name; BiquadCoefficients c; double frequency; double expectedDb; };
    // At its cut-off a second-order section has a gain equal to its Q, so Q 2 gives +6.02 dB and Q
    // 0.5 gives -6.02 dB. A shelf reaches half its decibel gain at the corner. 1 Hz and 23999 Hz
    // stand in for the two ends of the band, as half the sample rate is 24000 Hz.
    const Case cases[] = {
        { "first-order low-pass at cut-off", designFirstOrderLowPass (fs, 3000.0f), 3000.0, -3.0103 },
        { "first-order high-pass at cut-off", designFirstOrderHighPass (fs, 3000.0f), 3000.0, -3.0103 },
        { "first-order low-pass near DC", designFirstOrderLowPass (fs, 3000.0f), 1.0, 0.0 },
        { "low-pass Q 0.7071 at cut-off", designLowPass (fs, 2000.0f, 0.70710678f), 2000.0, -3.0103 },
        { "low-pass Q 2 at cut-off", designLowPass (fs, 2000.0f, 2.0f), 2000.0, 6.0206 },
        { "high-pass Q 0.5 at cut-off", designHighPass (fs, 2000.0f, 0.5f), 2000.0, -6.0206 },
        { "band-pass peak", designBandPass (fs, 1500.0f, 4.0f), 1500.0, 0.0 },
        { "peak +9 dB at centre", designPeak (fs, 700.0f, 1.0f, 9.0f), 700.0, 9.0 },
        { "peak -12 dB at centre", designPeak (fs, 700.0f, 1.0f, -12.0f), 700.0, -12.0 },
        { "low shelf +6 dB near DC", designLowShelf (fs, 500.0f, 1.0f, 6.0f), 1.0, 6.0 },
        { "low shelf +6 dB at corner", designLowShelf (fs, 500.0f, 1.0f, 6.0f), 500.0, 3.0 },
        { "low shelf +6 dB near Nyquist", designLowShelf (fs, 500.0f, 1.0f, 6.0f), 23999.0, 0.0 },
        { "high shelf -10 dB near Nyquist", designHighShelf (fs, 5000.0f, 1.0f, -10.0f), 23999.0, -10.0 },
        { "high shelf -10 dB at corner", designHighShelf (fs, 5000.0f, 1.0f, -10.0f), 5000.0, -5.0 },
        { "high shelf -10 dB near DC", designHighShelf (fs, 5000.0f, 1.0f, -10.0f), 1.0, 0.0 },
    };

    for (const auto& c : cases)
        EXPECT_NEAR (responseDb (c.c, c.frequency, fs), c.expectedDb, 0.01) << c.name;

    // The notch must remove its centre and leave a distant frequency untouched.
    EXPECT_LT (responseDb (designNotch (fs, 1000.0f, 2.0f), 1000.0, fs), -100.0);
    EXPECT_NEAR (responseDb (designNotch (fs, 1000.0f, 2.0f), 20.0, fs), 0.0, 0.01);
}

// A Q of zero or a shelf slope far too steep would make a section blow up; the designs keep them
// stable and finite.
TEST (BiquadDesign, DegenerateQAndShelfSlopeStayStable)
{
    // Covers a Q of zero and below, and shelf slopes of 0 and 100, with both boost and cut.
    const BiquadCoefficients designs[] = {
        designLowPass (48000.0, 1000.0f, 0.0f),      designPeak (48000.0, 1000.0f, 0.0f, 12.0f),
        designLowShelf (48000.0, 200.0f, 100.0f, 12.0f), designHighShelf (48000.0, 9000.0f, 100.0f, -15.0f),
        designLowShelf (48000.0, 200.0f, 0.0f, 12.0f),   designBandPass (48000.0, 1000.0f, -1.0f),
    };

    for (const auto& c : designs)
    {
        for (const auto v : { c.b0, c.b1, c.b2, c.a1, c.a2 })
            EXPECT_TRUE (std::isfinite (v));

        // Both poles inside the unit circle: |a2| < 1 and |a1| < 1 + a2.
        EXPECT_LT (std::abs (c.a2), 1.0);
        EXPECT_LT (std::abs (c.a1), 1.0 + c.a2);
    }
}

TEST (BiquadDesign, ButterworthPlansAndClamps)
{
    // An odd order adds one first-order section to order / 2 biquads, so order 3 has one of each.
    // The Q values ascend and equal 1 / (2 cos(angle)) of the pole pairs: for order 4 the angles
    // are 22.5 and 67.5 degrees, giving 0.541 and 1.307.
    struct Plan { int order; int biquads; bool firstOrder; std::vector<float> q; };
    const Plan plans[] = {
        { 0, 0, false, {} },
        { 1, 0, true, {} },
        { 2, 1, false, { 0.7071068f } },
        { 3, 1, true, { 1.0f } },
        { 4, 2, false, { 0.5411961f, 1.3065630f } },
        { 6, 3, false, { 0.5176381f, 0.7071068f, 1.9318516f } },
        { 8, 4, false, { 0.5097956f, 0.6013449f, 0.8999762f, 2.5629156f } },
    };

    for (const auto& p : plans)
    {
        const auto plan = butterworthSections (p.order);
        EXPECT_EQ (plan.biquads, p.biquads) << "order " << p.order;
        EXPECT_EQ (plan.firstOrder, p.firstOrder) << "order " << p.order;
        // Only the Q values in use are compared; what any further entries hold is left open.
        for (size_t k = 0; k < p.q.size(); ++k)
            EXPECT_NEAR (plan.q[k], p.q[k], 1.0e-6f) << "order " << p.order << " section " << k;
    }

    // The range runs from 20 Hz to a fraction of half the sample rate: 0.98 * 24000 = 23520. A
    // fraction of 2 is itself limited to 0.999, giving 23976. A rate of zero leaves the frequency
    // alone, and at a rate of 30 the upper limit of 7.5 wins over the 20 Hz floor.
    struct Cutoff { float frequency; double rate; float fraction; float expected; };
    const Cutoff cutoffs[] = {
        { 5.0f, 48000.0, 0.98f, 20.0f },        { 30000.0f, 48000.0, 0.98f, 23520.0f },
        { 1000.0f, 48000.0, 0.98f, 1000.0f },   { 7.0f, 0.0, 0.98f, 7.0f },
        { 30000.0f, 48000.0, 2.0f, 23976.0f },  { 10.0f, 30.0, 0.5f, 7.5f },
    };

    for (const auto& c : cutoffs)
        EXPECT_FLOAT_EQ (clampCutoffFrequency (c.frequency, c.rate, c.fraction), c.expected)
            << c.frequency << " Hz at " << c.rate;

    // Q is held between 0.2 and 20 in both modes. Gain matters only in the adaptive one, where its
    // sign is ignored: 26 dB either way turns a Q of 1 into 10, and 60 dB runs into the limit.
    struct Adaptive { bool adaptive; float q; float gain; float expected; };
    const Adaptive qs[] = {
        { false, 0.05f, 12.0f, 0.2f }, { false, 40.0f, 0.0f, 20.0f }, { false, 2.0f, 26.0f, 2.0f },
        { true, 1.0f, 26.0f, 10.0f },  { true, 1.0f, -26.0f, 10.0f }, { true, 1.0f, 60.0f, 20.0f },
        { true, 2.0f, 0.0f, 2.0f },
    };

    for (const auto& c : qs)
        EXPECT_NEAR (adaptiveQ (c.adaptive, c.q, c.gain), c.expected, 1.0e-4f) << c.q << " " << c.gain;

    // NaN passes through the clamp, so a caller cannot count on a result within the range.
    EXPECT_TRUE (std::isnan (clampValue (std::nanf (""), 0.0f, 1.0f)));
}

//==============================================================================
TEST (DetectorEqualizer, FrequenciesAreClampedAndCrossedCutsSwap)
{
    // The first row meets both limits, the second gives a high-pass above the low-pass, and the
    // third raises a mid frequency of 1 Hz to 20 Hz. No stage is enabled here: the effective
    // frequencies are worked out all the same.
    struct Case { float highPass, lowPass, mid; float expectedHigh, expectedLow, expectedMid; };
    const Case cases[] = {
        { 5.0f, 30000.0f, 24000.0f, 20.0f, 23520.0f, 23520.0f },
        { 5000.0f, 200.0f, 1000.0f, 200.0f, 5000.0f, 1000.0f },
        { 90.0f, 20000.0f, 1.0f, 90.0f, 20000.0f, 20.0f },
    };

    for (const auto& c : cases)
    {
        DetectorEqualizer eq;
        eq.prepare (1, blockSize, 48000.0);
        Parameters p;
        p.highPassFrequency = c.highPass;
        p.lowPassFrequency = c.lowPass;
        p.midBandFrequency = c.mid;
        eq.setParameters (p);
        EXPECT_FLOAT_EQ (eq.getEffectiveHighPassFrequency(), c.expectedHigh);
        EXPECT_FLOAT_EQ (eq.getEffectiveLowPassFrequency(), c.expectedLow);
        EXPECT_FLOAT_EQ (eq.getEffectiveMidBandFrequency(), c.expectedMid);
    }

    // A high-pass set above the low-pass still passes the band between them.
    DetectorEqualizer eq;
    eq.prepare (1, blockSize, 48000.0);
    // After the swap the high-pass sits at 200 Hz and the low-pass at 5000 Hz, hence the -3.01 dB
    // at each. Both slopes are equal, so the result does not depend on which slope goes with which
    // frequency.
    auto p = highPass (3, 5000.0f);
    p.lowPassEnabled = true;
    p.lowPassSlope = 3;
    p.lowPassFrequency = 200.0f;
    eq.setParameters (p);
    EXPECT_NEAR (eq.magnitudeResponseDb (1000.0), 0.0, 0.1);
    EXPECT_NEAR (eq.magnitudeResponseDb (200.0), -3.01, 0.05);
    EXPECT_NEAR (eq.magnitudeResponseDb (5000.0), -3.01, 0.05);
}

TEST (DetectorEqualizer, BypassAnswersTheInputAndASilentDelta)
{
    DetectorEqualizer eq;
    eq.prepare (2, blockSize, 48000.0);
    eq.setParameters ({});
    const auto x = rampInput (blockSize);

    // In bypass both results are the caller's own pointer, with no copy made, so they live only as
    // long as the input does.
    const auto [pre, post] = eq.processBlock (1, x.data(), blockSize);
    EXPECT_EQ (pre, x.data());
    EXPECT_EQ (post, x.data());

    const auto* delta = eq.renderMonitor (0, x.data(), blockSize, Mode::delta);
    for (int i = 0; i < blockSize; ++i)
        ASSERT_EQ (delta[i], 0.0f) << i;

    for (const auto f : { 1.0, 20.0, 1000.0, 20000.0 })
        EXPECT_EQ (eq.magnitudeResponseDb (f), 0.0f) << f;

    // An empty block answers its input pointer, and a null input comes back as null even when the
    // count is not zero.
    EXPECT_EQ (eq.processBlock (0, x.data(), 0).first, x.data());
    EXPECT_EQ (eq.processBlock (0, nullptr, blockSize).first, nullptr);
}

TEST (DetectorEqualizer, MonitorModesAnswerTheirSignals)
{
    DetectorEqualizer eq;
    eq.prepare (1, blockSize, 48000.0);
    auto p = highPass (2, 800.0f);
    p.trimDb = 6.0f;
    p.mix = 0.5f;
    const auto x = rampInput (blockSize);
    // 6 dB is a factor of about 1.995.
    const auto trim = std::pow (10.0f, 6.0f / 20.0f);

    // Each mode on a fresh state, so every call sees the same filtered block.
    const auto render = [&] (Mode mode)
    {
        // The settings are captured by reference and applied on each call, so the later changes to
        // the mix take effect here.
        eq.setParameters (p);
        eq.resetState();
        const auto* y = eq.renderMonitor (0, x.data(), blockSize, mode);
        return std::vector<float> (y, y + blockSize);
    };

    const auto pre = render (Mode::preEqualizer), post = render (Mode::postEqualizer);
    const auto mixed = render (Mode::off), detector = render (Mode::detector), delta = render (Mode::delta);
    // A mode outside the enumeration falls back to the signal before the filters.
    const auto unknown = render ((Mode) 9);

    // Trim comes before the filters, so it is part of both signals. The mix shapes only the off
    // and detector outputs; delta stays the full difference although the mix is 0.5.
    for (size_t i = 0; i < (size_t) blockSize; ++i)
    {
        ASSERT_NEAR (pre[i], x[i] * trim, 1.0e-6f) << i;
        ASSERT_NEAR (mixed[i], 0.5f * (pre[i] + post[i]), 1.0e-6f) << i;
        ASSERT_EQ (detector[i], mixed[i]) << i;
        ASSERT_NEAR (delta[i], post[i] - pre[i], 1.0e-6f) << i;
        ASSERT_EQ (unknown[i], pre[i]) << i;
    }

    // Guards against an empty pass: most of the comparisons above would also hold if the filter
    // did nothing.
    EXPECT_GT (std::abs (post[10] - pre[10]), 0.01f) << "the high-pass changed nothing";

    // The ends of the mix must equal the dry and the filtered signals exactly, with no rounding
    // left over.
    p.mix = 0.0f;
    EXPECT_EQ (render (Mode::off), pre);
    p.mix = 1.0f;
    EXPECT_EQ (render (Mode::off), post);
}

TEST (DetectorEqualizer, MidBandActivity)
{
    using Shape = DetectorEqualizer::MidBandShape;
    // A bell or shelf with a gain close enough to 0 dB is dropped, and 5e-5 dB counts as close
    // enough. A band-pass still filters at 0 dB, because it cuts everything away from its centre.
    struct Case { const char* name; Shape shape; float gainDb; bool filters; };
    const Case cases[] = {
        { "band-pass at 0 dB", Shape::bandPass, 0.0f, true },
        { "bell at 5e-5 dB", Shape::bell, 5.0e-5f, false },
        { "low shelf at 0 dB", Shape::lowShelf, 0.0f, false },
        { "bell at 3 dB", Shape::bell, 3.0f, true },
        { "unknown shape acts as a bell", (Shape) 7, 3.0f, true },
    };

    for (const auto& c : cases)
    {
        DetectorEqualizer eq;
        eq.prepare (1, blockSize, 48000.0);
        eq.setParameters (midBand (c.shape, 1000.0f, c.gainDb, 1.0f));
        const auto& mid = eq.getChannelSections (0).sections[DetectorEqualizer::ChannelSections::midBand];
        const auto identity = mid.b0 == 1.0f && mid.b1 == 0.0f && mid.b2 == 0.0f && mid.a1 == 0.0f && mid.a2 == 0.0f;
        EXPECT_EQ (! identity, c.filters) << c.name;
        // Two frequencies are needed: a band-pass at 0 dB leaves its centre of 1000 Hz unchanged
        // and shows only at 100 Hz, while a bell shows most at the centre.
        const auto change = std::max (std::abs (eq.magnitudeResponseDb (100.0)), std::abs (eq.magnitudeResponseDb (1000.0)));
        EXPECT_EQ (change > 0.1f, c.filters) << c.name;
    }

    // The unknown shape answers exactly as the bell does.
    DetectorEqualizer bell, unknown;
    for (auto* eq : { &bell, &unknown })
        eq->prepare (1, blockSize, 48000.0);
    bell.setParameters (midBand (Shape::bell, 1000.0f, 3.0f, 1.0f));
    unknown.setParameters (midBand ((Shape) 7, 1000.0f, 3.0f, 1.0f));
    // 1500 Hz lies off the centre, where the width of the curve counts as well as its gain.
    EXPECT_EQ (bell.magnitudeResponseDb (1500.0), unknown.magnitudeResponseDb (1500.0));
}

TEST (DetectorEqualizer, RedesignsOnlyWhenASettingChanges)
{
    DetectorEqualizer eq;
    eq.prepare (2, blockSize, 48000.0);
    auto p = highPass (3, 150.0f);
    eq.setParameters (p);
    // Counts are compared with this starting value, so the test does not depend on how many
    // designs the set-up took.
    const auto designs = eq.getDesignCount();

    eq.setParameters (p);
    EXPECT_EQ (eq.getDesignCount(), designs) << "unchanged record";

    // The changes pile up on one record, and each must cause exactly one redesign, even for a
    // stage that is switched off. The NaN comes last because it never compares equal to itself and
    // could make later records look changed.
    struct Change { const char* name; std::function<void (Parameters&)> apply; };
    const Change changes[] = {
        { "slope", [] (Parameters& q) { q.highPassSlope = 4; } },
        { "enable flag", [] (Parameters& q) { q.lowPassEnabled = true; } },
        { "shape", [] (Parameters& q) { q.midBandShape = 2; } },
        { "trim", [] (Parameters& q) { q.trimDb += 0.01f; } },
        { "frequency above the clamp", [] (Parameters& q) { q.lowPassFrequency = 30000.0f; } },
        { "NaN gain", [] (Parameters& q) { q.midBandGainDb = std::nanf (""); } },
    };

    for (const auto& c : changes)
    {
        const auto before = eq.getDesignCount();
        c.apply (p);
        eq.setParameters (p);
        EXPECT_EQ (eq.getDesignCount(), before + 1) << c.name;
    }
}

TEST (DetectorEqualizer, SectionsAreIdentityUntilTheFirstDesign)
{
    DetectorEqualizer eq;
    eq.prepare (1, blockSize, 48000.0);
    auto p = midBand (DetectorEqualizer::MidBandShape::lowShelf, 400.0f, 9.0f, 1.0f);
    p.highPassEnabled = p.lowPassEnabled = true;
    p.highPassFrequency = 2000.0f;
    p.lowPassFrequency = 3000.0f;
    p.trimDb = -6.0f;
    eq.setParameters (p);

    // prepare() again leaves the designed settings but clears the sections.
    eq.prepare (1, blockSize, 48000.0);
    const auto x = rampInput (blockSize);
    const auto [pre, post] = eq.processBlock (0, x.data(), blockSize);
    const auto trim = std::pow (10.0f, -6.0f / 20.0f);

    for (int i = 0; i < blockSize; ++i)
    {
        ASSERT_NEAR (pre[i], x[(size_t) i] * trim, 1.0e-6f) << i;
        // Identity sections hand the samples on unchanged, so exact equality holds, while the trim
        // of about 0.501 is still applied to both signals.
        ASSERT_EQ (post[i], pre[i]) << i;
    }
}

// A redesign keeps the states, so settings glide while a filter rings; resetState and prepare
// silence it.
TEST (DetectorEqualizer, RedesignKeepsStatesAndResetClearsThem)
{
    // Fills the filter states with one block, lets the caller act, then feeds silence. With no
    // input, any output can come only from the states.
    const auto tailAfter = [] (const std::function<void (DetectorEqualizer&)>& between)
    {
        DetectorEqualizer eq;
        eq.prepare (1, blockSize, 48000.0);
        // Slope 5 is the steepest low-pass, and at 300 Hz it is still ringing well after the block
        // ends.
        auto p = lowPass (5, 300.0f);
        eq.setParameters (p);
        const auto x = rampInput (blockSize);
        eq.processBlock (0, x.data(), blockSize);
        between (eq);
        const std::vector<float> silence ((size_t) blockSize, 0.0f);
        const auto* y = eq.processBlock (0, silence.data(), blockSize).second;
        return std::abs (y[0]) + std::abs (y[1]);
    };

    EXPECT_GT (tailAfter ([] (DetectorEqualizer&) {}), 1.0e-3f);
    EXPECT_GT (tailAfter ([] (DetectorEqualizer& eq) { eq.setParameters (lowPass (5, 320.0f)); }), 1.0e-3f);
    // Cleared states and silent input must give exactly zero, not merely something small.
    EXPECT_EQ (tailAfter ([] (DetectorEqualizer& eq) { eq.resetState(); }), 0.0f);
}

// A block longer than the prepared size grows the buffers and filters as the same signal cut into
// prepared-size blocks does.
TEST (DetectorEqualizer, LongerBlocksGrowTheBuffers)
{
    const auto tone = makePinkNoise (44100.0, 0.1, 0.1f, 1, 9);
    const auto n = tone.getNumSamples();
    DetectorEqualizer whole, chunked;
    whole.prepare (2, 64, 44100.0);
    chunked.prepare (2, 64, 44100.0);
    whole.setParameters (lowPass (1, 2000.0f));
    chunked.setParameters (lowPass (1, 2000.0f));

    // Builds the reference in steps of 64, the prepared size, on channel 1 so that a channel other
    // than the first is covered. Delta needs the signals before and after the filters, so both
    // take part in the comparison.
    const std::vector<float> expected = [&]
    {
        std::vector<float> out;
        for (int start = 0; start < n; start += 64)
        {
            const auto count = std::min (64, n - start);
            const auto* y = chunked.renderMonitor (1, tone.getReadPointer (0, start), count, Mode::delta);
            out.insert (out.end(), y, y + count);
        }
        return out;
    }();

    const auto* y = whole.renderMonitor (1, tone.getReadPointer (0), n, Mode::delta);
    // Exact equality requires the states to carry over each block edge unchanged.
    for (int i = 0; i < n; ++i)
        ASSERT_EQ (y[i], expected[(size_t) i]) << i;
}

TEST (DetectorEqualizer, NoResponseWithoutPreparation)
{
    DetectorEqualizer eq;
    // Without a sample rate or channels there is nothing to design, so the response stays at 0 dB.
    // A working eighth-order high-pass at 1000 Hz would be about 160 dB down at 100 Hz.
    eq.setParameters (highPass (5, 1000.0f));
    EXPECT_EQ (eq.magnitudeResponseDb (100.0), 0.0f);

    eq.prepare (0, blockSize, 48000.0);
    eq.setParameters (highPass (5, 1000.0f));
    EXPECT_EQ (eq.magnitudeResponseDb (100.0), 0.0f);

    // A trim of minus infinity silences everything.
    DetectorEqualizer muted;
    muted.prepare (1, blockSize, 48000.0);
    Parameters p;
    // Minus infinity decibels is a gain of exactly 0, whose logarithm is minus infinity again.
    p.trimDb = -std::numeric_limits<float>::infinity();
    muted.setParameters (p);
    EXPECT_EQ (muted.magnitudeResponseDb (1000.0), -std::numeric_limits<float>::infinity());
}

//==============================================================================
// Once prepared, steady processing with settings changing every block allocates nothing.
TEST (DetectorEqualizer, ProcessingAllocatesNothingAfterPreparation)
{
    constexpr double rate = 48000.0;
    const auto audio = makePinkNoise (rate, 1.0, 0.1f, 2, 3);

    DetectorEqualizer eq;
    DetectorEqParameterSmoother smoother;
    eq.prepare (2, blockSize, rate);
    auto target = midBand (DetectorEqualizer::MidBandShape::highShelf, 3000.0f, -4.0f, 0.9f);
    target.highPassEnabled = target.lowPassEnabled = true;
    target.highPassSlope = target.lowPassSlope = 5;
    target.mix = 0.6f;
    // The first smoothing and design run before counting starts, so only steady processing is
    // measured.
    eq.setParameters (smoother.smooth (target, {}, 0, 0.04f));

    const SmoothingSettings settings { blockSize, 4800, 2400, (std::uint32_t) SmoothingBallistics::inertialDithered };
    const Mode modes[] = { Mode::off, Mode::detector, Mode::preEqualizer, Mode::postEqualizer, Mode::delta };
    // Starts at -1 so that a count never taken cannot pass for zero.
    long allocations = -1;
    int block = 0;
    {
        // The braces end the counter's life before the expectations, whose messages may allocate.
        AllocationCounter counter;

        for (int start = 0; start + blockSize <= audio.getNumSamples(); start += blockSize, ++block)
        {
            // The high-pass alternates while trim, shape and mode repeat every 7, 4 and 5 blocks.
            // Together these repeat only after 140 blocks, so none of the 93 full blocks in one
            // second has the same combination as another.
            target.highPassFrequency = block % 2 == 0 ? 60.0f : 400.0f;
            target.trimDb = (float) (block % 7);
            target.midBandShape = (std::uint32_t) (block % 4);
            eq.setParameters (smoother.smooth (target, settings, (std::uintptr_t) block, 0.04f));

            for (int c = 0; c < 2; ++c)
                eq.renderMonitor (c, audio.getReadPointer (c, start), blockSize, modes[block % 5]);
            eq.magnitudeResponseDb (1000.0);
        }

        allocations = counter.count();
    }

    // Shows that the settings really kept changing; without redesigns, an allocation count of zero
    // would prove little.
    EXPECT_GT (eq.getDesignCount(), block / 2);
    EXPECT_EQ (allocations, 0) << "over " << block << " blocks";
}
