/*
 * Computes the coefficients of single filter sections in double precision, then runs them in
 * single precision. The second-order designs turn a frequency into an angle and a Q or slope into
 * a bandwidth term, and divide by a0 so that the recursion needs no division. The setters of
 * FloatBiquadSection pass a design to setCoefficients, which leaves the state alone, so a section
 * can be retuned between two blocks. Steeper cuts are built from butterworthSections, whose Q
 * values each feed one low-pass or high-pass design.
 */
#include "analysis/equaliser/BiquadDesign.h"

#include <algorithm>
#include <cmath>

namespace
{
    constexpr double pi = 3.14159265358979323846;

    double omega (double sampleRate, float frequency) { return 2.0 * pi * (double) frequency / sampleRate; }

    // sin w0 / (2Q), with 2Q kept away from zero so a Q of 0 designs a very wide section, not a NaN.
    double cookbookAlpha (double w0, float q)
    {
        // At q = 0 the divisor is 0.0002, which makes alpha 5000 sin w0 instead of infinite.
        const auto twoQ = q <= 1.0e-4f ? 2.0e-4 : 2.0 * (double) q;
        return std::sin (w0) / twoQ;
    }

    BiquadCoefficients normalised (double b0, double b1, double b2, double a0, double a1, double a2)
    {
        return { b0 / a0, b1 / a0, b2 / a0, a1 / a0, a2 / a0 };
    }

    // The shelf's alpha with the slope S limited so that h (1/S - 1) + 2 never falls below
    // 0.0025: a steeper S would make the root imaginary and the section unstable.
    double shelfAlpha (double w0, double a, float slope)
    {
        // h is at least 2 for any positive a, so the divisor of the limit below stays positive. At
        // 12 dB a is 1.995 and h 2.496, which caps the slope near 5.
        const auto h = a + 1.0 / a;
        auto s = (double) std::max (slope, 0.01f);
        s = std::min (s, h / (h - 2.0 + 0.0025));
        const auto argument = h * (1.0 / s - 1.0) + 2.0;
        return argument > 0.0 ? std::sin (w0) / 2.0 * std::sqrt (argument) : 0.0;
    }
}

BiquadCoefficients designFirstOrderLowPass (double sampleRate, float frequency)
{
    // The tangent prewarps the frequency so that the bilinear transform puts the -3 dB point
    // exactly there. At a quarter of the sample rate k is 1, giving b = 0.5 and a1 = 0. The
    // frequency must stay below Nyquist, where the tangent grows without bound.
    const auto k = std::tan (pi * (double) frequency / sampleRate);
    const auto b = k / (1.0 + k);
    return { b, b, 0.0, (k - 1.0) / (k + 1.0), 0.0 };
}

BiquadCoefficients designFirstOrderHighPass (double sampleRate, float frequency)
{
    const auto k = std::tan (pi * (double) frequency / sampleRate);
    const auto b = 1.0 / (1.0 + k);
    return { b, -b, 0.0, (k - 1.0) / (k + 1.0), 0.0 };
}

BiquadCoefficients designLowPass (double sampleRate, float frequency, float q)
{
    const auto w0 = omega (sampleRate, frequency);
    const auto cosine = std::cos (w0), alpha = cookbookAlpha (w0, q);
    // The numerator sums to 2 (1 - cosine), as does the denominator, so the gain at DC is 1; at
    // the cut-off it is q.
    return normalised ((1.0 - cosine) / 2.0, 1.0 - cosine, (1.0 - cosine) / 2.0, 1.0 + alpha, -2.0 * cosine, 1.0 - alpha);
}

BiquadCoefficients designHighPass (double sampleRate, float frequency, float q)
{
    const auto w0 = omega (sampleRate, frequency);
    const auto cosine = std::cos (w0), alpha = cookbookAlpha (w0, q);
    return normalised ((1.0 + cosine) / 2.0, -(1.0 + cosine), (1.0 + cosine) / 2.0, 1.0 + alpha, -2.0 * cosine, 1.0 - alpha);
}

BiquadCoefficients designBandPass (double sampleRate, float frequency, float q)
{
    const auto w0 = omega (sampleRate, frequency);
    const auto cosine = std::cos (w0), alpha = cookbookAlpha (w0, q);
    return normalised (alpha, 0.0, -alpha, 1.0 + alpha, -2.0 * cosine, 1.0 - alpha);
}

BiquadCoefficients designNotch (double sampleRate, float frequency, float q)
{
    const auto w0 = omega (sampleRate, frequency);
    const auto cosine = std::cos (w0), alpha = cookbookAlpha (w0, q);
    return normalised (1.0, -2.0 * cosine, 1.0, 1.0 + alpha, -2.0 * cosine, 1.0 - alpha);
}

BiquadCoefficients designPeak (double sampleRate, float frequency, float q, float gainDb)
{
    const auto w0 = omega (sampleRate, frequency);
    const auto cosine = std::cos (w0), alpha = cookbookAlpha (w0, q);
    // Dividing by 40 makes a the square root of the linear gain, because the centre gain is a
    // squared: 12 dB gives a = 1.995 and a gain of 3.98. A negative gainDb swaps numerator and
    // denominator, so equal boost and cut cancel.
    const auto a = std::pow (10.0, (double) gainDb / 40.0);
    return normalised (1.0 + alpha * a, -2.0 * cosine, 1.0 - alpha * a, 1.0 + alpha / a, -2.0 * cosine, 1.0 - alpha / a);
}

BiquadCoefficients designLowShelf (double sampleRate, float frequency, float slope, float gainDb)
{
    const auto w0 = omega (sampleRate, frequency);
    const auto cosine = std::cos (w0);
    // The gain of this shelf is a squared at DC and 1 at Nyquist, so a is again the square root of
    // the linear gain.
    const auto a = std::pow (10.0, (double) gainDb / 40.0);
    const auto twoRootAAlpha = 2.0 * std::sqrt (a) * shelfAlpha (w0, a, slope);
    return normalised (a * ((a + 1.0) - (a - 1.0) * cosine + twoRootAAlpha),
                       2.0 * a * ((a - 1.0) - (a + 1.0) * cosine),
                       a * ((a + 1.0) - (a - 1.0) * cosine - twoRootAAlpha),
                       (a + 1.0) + (a - 1.0) * cosine + twoRootAAlpha,
                       -2.0 * ((a - 1.0) + (a + 1.0) * cosine),
                       (a + 1.0) + (a - 1.0) * cosine - twoRootAAlpha);
}

BiquadCoefficients designHighShelf (double sampleRate, float frequency, float slope, float gainDb)
{
    const auto w0 = omega (sampleRate, frequency);
    const auto cosine = std::cos (w0);
    const auto a = std::pow (10.0, (double) gainDb / 40.0);
    const auto twoRootAAlpha = 2.0 * std::sqrt (a) * shelfAlpha (w0, a, slope);
    // Mirrors the low shelf by the sign of the cosine terms, so the full gain is reached at
    // Nyquist and DC stays at 1.
    return normalised (a * ((a + 1.0) + (a - 1.0) * cosine + twoRootAAlpha),
                       -2.0 * a * ((a - 1.0) + (a + 1.0) * cosine),
                       a * ((a + 1.0) + (a - 1.0) * cosine - twoRootAAlpha),
                       (a + 1.0) - (a - 1.0) * cosine + twoRootAAlpha,
                       2.0 * ((a - 1.0) - (a + 1.0) * cosine),
                       (a + 1.0) - (a - 1.0) * cosine - twoRootAAlpha);
}

//==============================================================================
void FloatBiquadSection::setCoefficients (const BiquadCoefficients& c) noexcept
{
    b0 = (float) c.b0;
    b1 = (float) c.b1;
    b2 = (float) c.b2;
    a1 = (float) c.a1;
    a2 = (float) c.a2;
}

// State left from an earlier design drains out through the next two samples, since nothing feeds
// back any more.
void FloatBiquadSection::setIdentity() noexcept { setCoefficients ({}); }

void FloatBiquadSection::setFirstOrderLowPass (double fs, float f)      { setCoefficients (designFirstOrderLowPass (fs, f)); }
void FloatBiquadSection::setFirstOrderHighPass (double fs, float f)     { setCoefficients (designFirstOrderHighPass (fs, f)); }
void FloatBiquadSection::setLowPass (double fs, float f, float q)       { setCoefficients (designLowPass (fs, f, q)); }
void FloatBiquadSection::setHighPass (double fs, float f, float q)      { setCoefficients (designHighPass (fs, f, q)); }
void FloatBiquadSection::setBandPass (double fs, float f, float q)      { setCoefficients (designBandPass (fs, f, q)); }
void FloatBiquadSection::setPeak (double fs, float f, float q, float g) { setCoefficients (designPeak (fs, f, q, g)); }

void FloatBiquadSection::setLowShelf (double fs, float f, float slope, float g)
{
    setCoefficients (designLowShelf (fs, f, slope, g));
}

void FloatBiquadSection::setHighShelf (double fs, float f, float slope, float g)
{
    setCoefficients (designHighShelf (fs, f, slope, g));
}

void FloatBiquadSection::process (float* samples, int count) noexcept
{
    // The state lives in locals for the loop so the compiler keeps it in registers.
    auto z1 = s1, z2 = s2;

    for (int i = 0; i < count; ++i)
    {
        const auto x = samples[i];
        const auto y = b0 * x + z1;
        // z1 needs the old z2, so it has to be updated before z2 is overwritten.
        z1 = b1 * x + z2 - a1 * y;
        z2 = b2 * x - a2 * y;
        samples[i] = y;
    }

    s1 = z1;
    s2 = z2;
}

//==============================================================================
ButterworthPlan butterworthSections (int order)
{
    ButterworthPlan plan;

    // An order above 8 would need more than the four Q slots, so it gets the empty plan.
    if (order <= 0 || order > 8)
        return plan;

    if (order == 2)
    {
        plan.biquads = 1;
        plan.q[0] = 0.7071068f;
        return plan;
    }

    if (order % 2 == 0)
    {
        // The pole pairs of an even order n lie at angles (2k + 1) pi / (2n) from the real axis.
        plan.biquads = order / 2;

        for (int k = 0; k < plan.biquads; ++k)
        {
            // Order 4 gives cosines 0.924 and 0.383, hence Q 0.541 and 1.307; the largest angle
            // stays below a right angle, so c is positive.
            const auto c = std::cos ((2.0 * k + 1.0) * pi / (2.0 * order));
            plan.q[k] = c == 0.0 ? 0.70710677f : (float) (1.0 / (2.0 * c));
        }

        return plan;
    }

    // Odd orders: a real pole, then pole pairs at angles k pi / n (order 3 gives one biquad, Q 1).
    plan.firstOrder = true;
    plan.biquads = (order - 1) / 2;

    for (int k = 0; k < plan.biquads; ++k)
        plan.q[k] = (float) (1.0 / (2.0 * std::cos ((k + 1.0) * pi / order)));

    return plan;
}

float clampCutoffFrequency (float frequency, double sampleRate, float nyquistFraction)
{
    if (sampleRate <= 0.0)
        return frequency;

    // At 44100 Hz and a fraction of 0.98, hi is 21609. At very low rates hi falls under 20 and lo
    // follows it, so the range never inverts.
    const auto hi = (float) (sampleRate / 2.0) * clampValue (nyquistFraction, 0.0f, 0.999f);
    const auto lo = std::min (20.0f, hi);
    return frequency < lo ? lo : std::min (frequency, hi);
}

float clampValue (float x, float low, float high) noexcept
{
    return x < low ? low : std::min (x, high);
}

float adaptiveQ (bool adaptive, float q, float gainDb)
{
    // Clamping first keeps 20 / q at 1 or more, so the logarithm below is never negative.
    q = clampValue (q, 0.2f, 20.0f);

    if (! adaptive)
        return q;

    // The second term is the gain at which Q reaches 20. With q = 2 and 13 dB of boost or cut, Q
    // becomes 2 x 10^0.5, about 6.3.
    const auto gain = std::min (std::abs (gainDb), 26.0f * std::log10 (20.0f / q));
    return clampValue (q * std::pow (10.0f, gain / 26.0f), 0.2f, 20.0f);
}
