#pragma once

#include <array>
#include <functional>
#include <cstddef>
#include <vector>

/**
    The arithmetic behind the weighting-filter designs, free of any framework type so that the
    offline table generator (tools/loudness_tables) computes with exactly the same code as the
    program. All functions are pure and safe on any thread.
*/
namespace loudness_design
{
    /** One biquad {b0, b1, b2, a1, a2} with a0 = 1. */
    struct Biquad
    {
        double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
    };

    /** The ITU-R BS.1770 K-weighting as one 4th-order section, b0..b4 and a0..a4 (a0 = 1). */
    struct FourthOrder
    {
        std::array<double, 5> b {}, a {};
    };

    FourthOrder designKWeighting (double sampleRate);

    /** |H(e^iw)| of a 4th-order section at f (clamped to [0, fs/2]); 1 for a rate <= 0. */
    double fourthOrderMagnitude (const FourthOrder&, double frequencyHz, double sampleRate);

    /** |H(e^iw)| of one biquad; 0 when the denominator vanishes (below 1e-12). */
    double biquadMagnitude (const Biquad&, double frequencyHz, double sampleRate);

    /** The product of the sections' magnitudes at f (clamped to [0, fs/2]); 1 for a rate <= 0. */
    double cascadeMagnitude (const std::vector<Biquad>&, double frequencyHz, double sampleRate);

    /** A peaking section (b1 == a1) with centre frequency, gain and Q, designed at a rate. */
    Biquad peakingSection (double centreHz, double gainDb, double q, double sampleRate);

    /** The frequency a section is matched at when it moves to another rate: the angle of its
        poles for a complex pair, else of its zeros, as Hz at the given rate. */
    double characteristicFrequency (const Biquad&, double sampleRate);

    /** Moves one section designed at fromRate to toRate by a first-order all-pass substitution
        of z that keeps its response at matchHz exactly and its shape around it (a peaking
        section stays a peaking section). Pole radii stay below 1. */
    Biquad transferSection (const Biquad&, double fromRate, double toRate, double matchHz);

    /** Moves a whole cascade to another rate, every section matched at its own characteristic
        frequency. A section whose frequency lies at or above 0.49 x toRate (it would act only
        beyond the new Nyquist frequency) becomes a pass-through. */
    std::vector<Biquad> transferCascade (const std::vector<Biquad>&, double fromRate, double toRate);

    /** Re-fits the gains of the peaking sections first .. last (b1 == a1) so that the cascade's
        response in dB follows target(f) at the given frequencies (damped Gauss-Newton; a few
        iterations, no allocation beyond small work vectors). Centre frequencies and Qs stay. */
    void refinePeakingGains (std::vector<Biquad>& sections, size_t first, size_t last, double sampleRate,
                             const std::vector<double>& frequencies, double (*targetDb) (double), int iterations);

    /** The ITU-R 468 cascade from an analogue prototype row [r0, a1, b1, .. a4, b4, r9] (rad/s):
        bilinear transform at the rate, 9 zeros at z = -1 and one at z = 1, scaled to +12.2 dB
        at 6.3 kHz, five sections. */
    std::vector<Biquad> itu468Sections (const std::array<double, 10>& prototype, double sampleRate);

    /** Levenberg-Marquardt: minimises the sum of squared residuals over the parameters, starting
        from p, for at most the given number of iterations. */
    std::vector<double> levenbergMarquardt (std::vector<double> p,
                                            const std::function<std::vector<double> (const std::vector<double>&)>& residuals,
                                            int iterations);

    /** Fits an ITU-R 468 prototype row so that its cascade at the rate follows target(f) from
        31.5 Hz to min(10 kHz, 0.4 x rate), starting from a neighbouring row. Real parts stay at
        least 300 rad/s into the left half-plane, so every pole stays inside the unit circle. */
    std::array<double, 10> fitItu468Prototype (const std::array<double, 10>& start, double sampleRate,
                                               double (*targetDb) (double), int iterations);

    /** A and C weightings by the matched z-transform, exactly 0 dB at 1 kHz. */
    std::vector<Biquad> aWeightingSections (double sampleRate);
    std::vector<Biquad> cWeightingSections (double sampleRate);
}
