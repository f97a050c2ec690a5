#pragma once

#include <cstdint>

/**
    Biquad designs for the detector equaliser and anyone else who needs a single filter section:
    first-order and second-order low-pass and high-pass, band-pass, notch, peak and shelves.

    Every design computes in double precision with w0 = 2 pi f / fs; the second-order forms are the
    Audio EQ Cookbook's, divided by a0. The double forms return a BiquadCoefficients; the float
    forms write the five coefficients of a FloatBiquadSection and keep its state, so a running
    filter can be redesigned without a click from restarting. Pure functions; any thread.
*/

/** b0, b1, b2, a1, a2 of a section with a0 = 1. */
struct BiquadCoefficients
{
    double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
};

BiquadCoefficients designFirstOrderLowPass (double sampleRate, float frequency);
BiquadCoefficients designFirstOrderHighPass (double sampleRate, float frequency);
BiquadCoefficients designLowPass (double sampleRate, float frequency, float q);
BiquadCoefficients designHighPass (double sampleRate, float frequency, float q);
/** Constant 0 dB peak gain. */
BiquadCoefficients designBandPass (double sampleRate, float frequency, float q);
BiquadCoefficients designNotch (double sampleRate, float frequency, float q);
BiquadCoefficients designPeak (double sampleRate, float frequency, float q, float gainDb);
/** The shelves take the shelf slope S in place of Q. */
BiquadCoefficients designLowShelf (double sampleRate, float frequency, float slope, float gainDb);
BiquadCoefficients designHighShelf (double sampleRate, float frequency, float slope, float gainDb);

/**
    One section in transposed direct form II, run in single precision. A first-order section is a
    biquad with b2 = a2 = 0. The default is the identity with zero state.
*/
struct FloatBiquadSection
{
    float b0 = 1.0f, b1 = 0.0f, b2 = 0.0f, a1 = 0.0f, a2 = 0.0f;
    float s1 = 0.0f, s2 = 0.0f;

    void setCoefficients (const BiquadCoefficients& c) noexcept;
    void setIdentity() noexcept;
    void resetState() noexcept { s1 = s2 = 0.0f; }

    void setFirstOrderLowPass (double sampleRate, float frequency);
    void setFirstOrderHighPass (double sampleRate, float frequency);
    void setLowPass (double sampleRate, float frequency, float q);
    void setHighPass (double sampleRate, float frequency, float q);
    void setBandPass (double sampleRate, float frequency, float q);
    void setPeak (double sampleRate, float frequency, float q, float gainDb);
    void setLowShelf (double sampleRate, float frequency, float slope, float gainDb);
    void setHighShelf (double sampleRate, float frequency, float slope, float gainDb);

    float processSample (float x) noexcept
    {
        const auto y = b0 * x + s1;
        s1 = b1 * x + s2 - a1 * y;
        s2 = b2 * x - a2 * y;
        return y;
    }

    /** Filters samples in place. */
    void process (float* samples, int count) noexcept;
};

/** The sections of a Butterworth filter of one order: at most one first-order section (which
    comes first) and up to four biquads with their Q values in order. Orders 1, 2, 3 and every
    even order up to 8 have a plan; order 0 or less has no sections. */
struct ButterworthPlan
{
    int biquads = 0;
    float q[4] {};
    bool firstOrder = false;
};

ButterworthPlan butterworthSections (int order);

/** The frequency kept inside [min (20, hi), hi] with hi = fraction (clamped to [0, 0.999]) of the
    Nyquist frequency; unchanged when the sample rate is not positive. */
float clampCutoffFrequency (float frequency, double sampleRate, float nyquistFraction);

/** low when x < low, otherwise the smaller of x and high (so a NaN stays NaN). */
float clampValue (float x, float low, float high) noexcept;

/** Q clamped to [0.2, 20]; when adaptive, Q grows tenfold for every 26 dB of gain, never past 20. */
float adaptiveQ (bool adaptive, float q, float gainDb);
