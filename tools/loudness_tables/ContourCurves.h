// Generation of the stored loudness-contour curves (offline; see GenerateLoudnessTables.cpp).
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace tables
{
    // Turns tabulated psychoacoustic data into curves in dB. The equal-loudness part evaluates a
    // contour formula at 29 tabulated frequencies, runs a natural cubic spline through the results
    // in log frequency and samples it on a fixed grid of 512 frequencies. The weighting part gives
    // a level at any frequency, from a spline, from linear interpolation in log frequency or from
    // a closed formula. The filter fitting uses the ecma418Db and itu468Db functions as its
    // targets. Nothing here changes after it is built, so calls need no particular order.
    constexpr int numFrequencies = 512;
    constexpr int numLevels = 11;
    constexpr double pi = 3.14159265358979323846;

    // Each step multiplies the frequency by the same ratio, from 20 Hz at i = 0 to 20 kHz at i =
    // 511. The 511 is numFrequencies - 1 and must change with it.
    inline double gridFrequency (int i) { return 20.0 * std::pow (1000.0, i / 511.0); }
    // Runs from 20 at i = 0 to 120 at i = 10, the last of the numLevels steps.
    inline double gridLevel (int i)     { return 20.0 + 10.0 * i; }

    using Curve = std::array<double, numFrequencies>;

    //==============================================================================
    /** Natural cubic spline through (x, y) points, evaluated at x. */
    struct Spline
    {
        // m holds the second derivative at each knot. Its first and last entries stay 0, which is
        // what makes the spline natural.
        std::vector<double> x, y, m;

        // Needs at least two points, equally many x and y, and strictly increasing x, because
        // interval widths are divisors. With exactly two points m stays zero and the spline is a
        // straight line.
        Spline (std::vector<double> xs, std::vector<double> ys) : x (std::move (xs)), y (std::move (ys))
        {
            const auto n = x.size();
            m.assign (n, 0.0);
            std::vector<double> c (n, 0.0), d (n, 0.0);

            // Forward sweep of the tridiagonal system for the inner knots. The zeros in c[0] and
            // d[0] stand for m[0] = 0, so the first row needs no special case.
            for (size_t i = 1; i + 1 < n; ++i)
            {
                const auto h0 = x[i] - x[i - 1], h1 = x[i + 1] - x[i];
                const auto a = h0, b = 2.0 * (h0 + h1), cc = h1;
                // Six times the change of slope between the two neighbouring intervals. It is 0
                // for three points on a line, which then ask for no bending.
                const auto r = 6.0 * ((y[i + 1] - y[i]) / h1 - (y[i] - y[i - 1]) / h0);
                // Stays positive without pivoting: c[i - 1] never exceeds 0.5, so at most half of
                // h0 is taken from 2 * (h0 + h1).
                const auto denom = b - a * c[i - 1];
                c[i] = cc / denom;
                d[i] = (r - a * d[i - 1]) / denom;
            }

            // Back substitution from the last inner knot down; it starts from m[n - 1] = 0, so the
            // order cannot be reversed.
            for (size_t i = n - 2; i >= 1; --i)
            {
                m[i] = d[i] - c[i] * m[i + 1];
                if (i == 1) break;
            }
        }

        double operator() (double v) const
        {
            // Outside the knots the curve goes on as a straight line with the end slope. Returning
            // here also keeps the interval search below within bounds.
            if (v <= x.front()) return y.front() + (v - x.front()) * slope (0);
            if (v >= x.back())  return y.back() + (v - x.back()) * slope (x.size() - 1);

            // upper_bound finds the first knot above v, so the one before it starts the interval.
            // A v equal to an inner knot belongs to the interval on its right.
            const auto k = (size_t) (std::upper_bound (x.begin(), x.end(), v) - x.begin()) - 1;
            const auto h = x[k + 1] - x[k];
            const auto a = (x[k + 1] - v) / h, b = (v - x[k]) / h;
            // The cubic terms vanish where a or b is 0 or 1, so the curve passes exactly through
            // the given points.
            return a * y[k] + b * y[k + 1] + ((a * a * a - a) * m[k] + (b * b * b - b) * m[k + 1]) * h * h / 6.0;
        }

        // Derivative at knot k, taken from the interval on its left, except at knot 0, which has
        // only the one on its right.
        double slope (size_t k) const
        {
            if (k == 0)
            {
                const auto h = x[1] - x[0];
                return (y[1] - y[0]) / h - h * (2.0 * m[0] + m[1]) / 6.0;
            }
            const auto h = x[k] - x[k - 1];
            return (y[k] - y[k - 1]) / h + h * (m[k - 1] + 2.0 * m[k]) / 6.0;
        }
    };

    //==============================================================================
    // The third-octave frequencies of the equal-loudness parameter tables.
    constexpr std::array<double, 29> isoFrequencies { 20, 25, 31.5, 40, 50, 63, 80, 100, 125, 160, 200, 250, 315, 400,
                                                      500, 630, 800, 1000, 1250, 1600, 2000, 2500, 3150, 4000, 5000,
                                                      6300, 8000, 10000, 12500 };

    // Edition 2003: exponent, transfer magnitude and threshold per frequency.
    constexpr std::array<double, 29> iso2003Alpha { 0.532, 0.506, 0.480, 0.455, 0.432, 0.409, 0.387, 0.367, 0.349, 0.330,
                                                    0.315, 0.301, 0.288, 0.276, 0.267, 0.259, 0.253, 0.250, 0.246, 0.244,
                                                    0.243, 0.243, 0.243, 0.242, 0.242, 0.245, 0.254, 0.271, 0.301 };
    constexpr std::array<double, 29> iso2003Lu { -31.6, -27.2, -23.0, -19.1, -15.9, -13.0, -10.3, -8.1, -6.2, -4.5, -3.1,
                                                 -2.0, -1.1, -0.4, 0.0, 0.3, 0.5, 0.0, -2.7, -4.1, -1.0, 1.7, 2.5, 1.2,
                                                 -2.1, -7.1, -11.2, -10.7, -3.1 };
    constexpr std::array<double, 29> iso2003Tf { 78.5, 68.7, 59.5, 51.1, 44.0, 37.5, 31.5, 26.5, 22.1, 17.9, 14.4, 11.4,
                                                 8.6, 6.2, 4.4, 3.0, 2.2, 2.4, 3.5, 1.7, -1.3, -4.2, -6.0, -5.4, -1.5,
                                                 6.0, 12.6, 13.9, 12.3 };

    // Edition 2023.
    constexpr std::array<double, 29> iso2023Alpha { 0.635, 0.602, 0.569, 0.537, 0.509, 0.482, 0.456, 0.433, 0.412, 0.391,
                                                    0.373, 0.357, 0.343, 0.330, 0.320, 0.311, 0.303, 0.300, 0.295, 0.292,
                                                    0.290, 0.290, 0.289, 0.289, 0.289, 0.293, 0.303, 0.323, 0.354 };
    constexpr std::array<double, 29> iso2023Lu { -31.5, -27.2, -23.1, -19.3, -16.1, -13.1, -10.4, -8.2, -6.3, -4.6, -3.2,
                                                 -2.1, -1.2, -0.5, 0.0, 0.4, 0.5, 0.0, -2.7, -4.2, -1.2, 1.4, 2.3, 1.0,
                                                 -2.3, -7.2, -11.2, -10.9, -3.5 };
    constexpr std::array<double, 29> iso2023Tf { 78.1, 68.7, 59.5, 51.1, 44.0, 37.5, 31.5, 26.5, 22.1, 17.9, 14.4, 11.4,
                                                 8.4, 5.8, 3.8, 2.1, 1.0, 2.4, 1.9, 0.5, -1.5, -3.1, -4.0, -3.8, -1.8,
                                                 2.5, 6.8, 8.4, 14.4 };

    // Sound pressure level in dB that sounds as loud as phon at table index i. At 1 kHz (i = 17)
    // and 40 phon, af is about 0.0447, giving -54 + 94 = 40 dB.
    inline double iso2003Spl (size_t i, double phon)
    {
        const auto af = 4.47e-3 * (std::pow (10.0, 0.025 * phon) - 1.15)
                      + std::pow (0.4 * std::pow (10.0, (iso2003Tf[i] + iso2003Lu[i]) / 10.0 - 9.0), iso2003Alpha[i]);
        return 10.0 / iso2003Alpha[i] * std::log10 (af) - iso2003Lu[i] + 94.0;
    }

    inline double iso2023Spl (size_t i, double phon)
    {
        const auto a = iso2023Alpha[i];
        // At 1 kHz the exponent is 0.3, so the first power is 1 and the two 10^0.072 terms cancel.
        // What remains is 10^(0.03 * phon), and the result equals phon.
        return 10.0 / a * std::log10 (std::pow (4.0e-10, 0.3 - a) * (std::pow (10.0, 0.03 * phon) - std::pow (10.0, 0.072))
                                      + std::pow (10.0, a * (iso2023Tf[i] + iso2023Lu[i]) / 10.0))
             - iso2023Lu[i];
    }

    /** phon minus the contour's sound pressure level, as a smooth function of frequency; above the
        last tabulated frequency it continues along the last interval's slope. */
    template <typename SplFunction>
    Curve equalLoudnessCurve (SplFunction&& spl, double phon)
    {
        std::vector<double> xs, ys;
        for (size_t i = 0; i < isoFrequencies.size(); ++i)
        {
            // Log frequency makes the third-octave points nearly evenly spaced, which suits the
            // spline.
            xs.push_back (std::log (isoFrequencies[i]));
            ys.push_back (phon - spl (i, phon));
        }

        // The spline takes copies, since xs and ys are still read below.
        const Spline spline (xs, ys);
        // Indices 27 and 28 are the last two of the 29 table entries, 10 and 12.5 kHz.
        const auto lastSlope = (ys[28] - ys[27]) / (xs[28] - xs[27]);
        Curve c {};

        for (int i = 0; i < numFrequencies; ++i)
        {
            const auto x = std::log (gridFrequency (i));
            // Beyond 12.5 kHz, from i = 477 on, this replaces the spline's own extrapolation,
            // which would follow the end slope of the cubic instead of the straight line between
            // the last two points.
            c[(size_t) i] = x <= xs.back() ? spline (x) : ys.back() + (x - xs.back()) * lastSlope;
        }
        return c;
    }

    //==============================================================================
    // ECMA-418 weighting at the third-octave frequencies 20 Hz .. 20 kHz.
    constexpr std::array<double, 31> ecmaFrequencies { 20, 25, 31.5, 40, 50, 63, 80, 100, 125, 160, 200, 250, 315, 400, 500,
                                                       630, 800, 1000, 1250, 1600, 2000, 2500, 3150, 4000, 5000, 6300,
                                                       8000, 10000, 12500, 16000, 20000 };
    // Paired by index with ecmaFrequencies. The value at 1 kHz is 0.09, not 0, so the curve is not
    // normalised there.
    constexpr std::array<double, 31> ecmaValues { -22.28, -22.25, -20.31, -18.29, -16.44, -14.57, -12.72, -11.09, -9.59,
                                                  -8.09, -6.87, -5.68, -4.35, -2.81, -1.29, 0.26, 1.54, 0.09, -2.88,
                                                  -1.74, 1.38, 3.59, 5.30, 6.49, 3.81, -3.12, -8.90, -10.07, -10.33,
                                                  -15.02, -22.88 };

    /** The ECMA-418 weighting in dB at any frequency: a natural cubic spline in log frequency
        through the third-octave values, held beyond 20 Hz and 20 kHz. */
    inline double ecma418Db (double f)
    {
        // Built on the first call and kept, because the fit evaluates this function for many
        // frequencies in every residual pass.
        static const Spline spline = []
        {
            std::vector<double> xs, ys;
            for (size_t i = 0; i < ecmaFrequencies.size(); ++i)
            {
                xs.push_back (std::log (ecmaFrequencies[i]));
                ys.push_back (ecmaValues[i]);
            }
            return Spline (xs, ys);
        }();

        // Clamping before the logarithm holds the end values, where the spline alone would
        // extrapolate, and keeps zero or negative f out of the log.
        f = std::clamp (f, 20.0, 20000.0);
        return spline (std::log (f));
    }

    //==============================================================================
    // ITU-R 468 weighting: tabulated points, linear in log frequency between them.
    constexpr std::array<double, 19> itu468Frequencies { 31.5, 63, 100, 200, 400, 800, 1000, 2000, 3150, 4000, 5000,
                                                         6300, 7100, 8000, 9000, 10000, 12500, 14000, 16000 };
    constexpr std::array<double, 19> itu468Values { -29.9, -23.9, -19.8, -13.8, -7.8, -1.9, 0.0, 5.6, 9.0, 10.5, 11.7,
                                                    12.2, 12.0, 11.4, 10.1, 8.1, 0.0, -5.3, -11.7 };

    inline double itu468Db (double f)
    {
        // The end values are held outside the table, which also guarantees that entry k + 1 exists
        // below.
        if (f <= itu468Frequencies.front()) return itu468Values.front();
        if (f >= itu468Frequencies.back())  return itu468Values.back();

        const auto k = (size_t) (std::upper_bound (itu468Frequencies.begin(), itu468Frequencies.end(), f)
                                 - itu468Frequencies.begin()) - 1;
        // Position within the interval on a log scale, from 0 to 1. For 1414 Hz, between 1000 and
        // 2000 Hz, t is about 0.5 and the result about 2.8 dB.
        const auto t = std::log (f / itu468Frequencies[k]) / std::log (itu468Frequencies[k + 1] / itu468Frequencies[k]);
        return itu468Values[k] + t * (itu468Values[k + 1] - itu468Values[k]);
    }

    //==============================================================================
    // IEC 61672 A and C weightings (analogue), in dB, not yet normalised.
    inline double aWeightingRaw (double f)
    {
        const auto f2 = f * f;
        // f must be above 0, as the ratio is 0 there and its logarithm is minus infinity. At 1 kHz
        // the result is about -2.0 dB, the offset that normalising has to remove.
        const auto r = (12194.0 * 12194.0 * f2 * f2)
                     / ((f2 + 20.6 * 20.6) * std::sqrt ((f2 + 107.7 * 107.7) * (f2 + 737.9 * 737.9)) * (f2 + 12194.0 * 12194.0));
        return 20.0 * std::log10 (r);
    }

    // Same shape as the A weighting without the 107.7 and 737.9 Hz terms, so it falls off far less
    // in the bass. At 1 kHz it gives about -0.06 dB.
    inline double cWeightingRaw (double f)
    {
        const auto f2 = f * f;
        const auto r = (12194.0 * 12194.0 * f2) / ((f2 + 20.6 * 20.6) * (f2 + 12194.0 * 12194.0));
        return 20.0 * std::log10 (r);
    }
}
