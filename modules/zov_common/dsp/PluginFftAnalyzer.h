#pragma once

#include "PluginRealFft.h"

#include <memory>

/**
    A real forward FFT of a fixed size with an optional analysis window table and a one-sided
    magnitude spectrum normalised by the window's sum.

    A plain record owned by its user, one thread at a time: setup() (again for another size),
    then per frame copy N samples into workBuffer, transform(), orderSpectrum(), magnitudes();
    destroy() before reuse or destruction (the destructor calls it too). The analyser never applies
    the window to a frame; a caller that wants one multiplies its frame by `window` itself.
*/
struct PluginFftAnalyzer
{
    /** Window kinds; the numbers are what setup() and selectWindow() take. */
    enum WindowKind
    {
        noWindow = 0,
        hannWindow = 1,
        hammingWindow = 2,
        blackmanWindow = 3,
        kaiserWindow = 4 // beta = windowParameter, not normalised
    };

    PluginFftAnalyzer() = default;
    ~PluginFftAnalyzer() { destroy(); }
    PluginFftAnalyzer (const PluginFftAnalyzer&) = delete;
    PluginFftAnalyzer& operator= (const PluginFftAnalyzer&) = delete;

    std::unique_ptr<PluginRealFft> fftSetup; // the transform's setup, or null
    int fftSize = 0;
    int alignedSize = 0;          // smallest multiple of 32 not below fftSize
    int binCount = 0;             // fftSize / 2 + 1
    double windowParameter = 0.0; // Kaiser beta
    double windowSum = 0.0;       // sum of the window table; fftSize without a window
    double* window = nullptr;     // fftSize coefficients, or null
    double* workBuffer = nullptr; // alignedSize doubles
    double* scratchBuffer = nullptr;

    /** Frees what a previous setup held and prepares a transform of `size` points (even, >= 2;
        otherwise `setup` stays null). Returns whether the transform is usable. */
    bool setup (int size, int windowKind, double newWindowParameter);

    /** Builds the window table for a kind other than noWindow from windowParameter and
        recomputes windowSum; noWindow changes nothing. */
    void selectWindow (int windowKind);

    void destroy();

    /** The forward transform of fftSize doubles in the transform's own order; `output` holds
        alignedSize doubles. */
    void transform (const double* input, double* output);

    /** Canonical real layout: DC, Nyquist, then re/im of bins 1 .. N/2 - 1. */
    void orderSpectrum (const double* internalOrder, double* output) const;

    /** binCount linear amplitudes from a canonical spectrum; with `normalise` (and a window sum
        above 1e-9) DC and Nyquist are scaled by 1 / windowSum and the other bins by
        2 / windowSum. */
    void magnitudes (const double* canonical, float* output, bool normalise) const;

    /** f * N / sampleRate as a fraction, clamped to 0 .. binCount - 1. */
    float binForFrequency (float frequency, double sampleRate) const;
    static float binForFrequency (float frequency, double sampleRate, int fftSize, int binCount);

    float frequencyForBin (float bin, double sampleRate) const;
    static float frequencyForBin (float bin, double sampleRate, int fftSize);

    /** destination += source over binCount values. */
    void accumulate (float* destination, const float* source) const;

    /** values -= floor over binCount values; values below 1e-6 then drop by 1 dB and never go
        below 0. */
    void subtractFloor (float* values, const float* floor) const;
};
