// Fitting of the weighting-filter tables (offline; see GenerateLoudnessTables.cpp).
#pragma once

#include "ContourCurves.h"
#include "analysis/loudness/LoudnessFilterDesign.h"

#include <cstdio>
#include <functional>
#include <random>
#include <string>

namespace tables
{
    using loudness_design::Biquad;

    constexpr std::array<double, 8> designRates { 22050, 32000, 44100, 48000, 88200, 96000, 176400, 192000 };

    inline loudness_design::FourthOrder designKWeighting (double rate) { return loudness_design::designKWeighting (rate); }

    inline double kWeightingDb (const loudness_design::FourthOrder& k, double f, double rate)
    {
        return 20.0 * std::log10 (loudness_design::fourthOrderMagnitude (k, f, rate));
    }

    inline double cascadeDb (const std::vector<Biquad>& s, double f, double rate)
    {
        return 20.0 * std::log10 (std::max (loudness_design::cascadeMagnitude (s, f, rate), 1e-30));
    }

    //==============================================================================
    //==============================================================================
    // ECMA-418: 22 sections; 0 and 21 general (bass roll-off and treble low-pass, taken from the
    // 48 kHz design and moved to each rate), 1 to 20 peaking sections fitted to the curve.
    const Biquad ecmaSection0At48k { 0.9963662768, -1.989239003, 0.9928753995, -1.989227672, 0.9892530074 };
    const Biquad ecmaSection21At48k { 0.3911382496, 0.4844120163, 0.1723184648, -0.0898218112, 0.1376905418 };

    // The fitted band: from the curve's 25 Hz point, below the lowest key-analysis bin (27.5 Hz),
    // up to 16 kHz or 0.36 x the rate.
    constexpr double ecmaLowerLimit = 25.0;
    inline double ecmaUpperLimit (double rate) { return std::min (16000.0, 0.36 * rate); }

    inline std::vector<double> ecmaFitFrequencies (double rate)
    {
        std::vector<double> fs;
        const auto lo = ecmaLowerLimit, hi = ecmaUpperLimit (rate);
        for (int i = 0; i <= 240; ++i)
            fs.push_back (lo * std::pow (hi / lo, i / 240.0));
        for (auto f : ecmaFrequencies)
            if (f >= lo && f <= hi)
                for (int k = 0; k < 4; ++k)
                    fs.push_back (f);      // the third-octave points weigh more
        return fs;
    }

    inline std::vector<Biquad> ecmaFromParameters (const std::vector<double>& p, const Biquad& s0, const Biquad& s21, double rate)
    {
        std::vector<Biquad> s { s0 };
        for (size_t k = 0; k < 20; ++k)
        {
            // Centres stay within reach of the band: a section far above it is left free by
            // the fit and can end up as a narrow resonance close to Nyquist.
            const auto f0 = std::clamp (std::exp (p[3 * k]), 5.0, std::min (0.46 * rate, 1.5 * ecmaUpperLimit (rate)));
            const auto q = std::clamp (std::exp (p[3 * k + 2]), 0.1, 30.0);
            s.push_back (loudness_design::peakingSection (f0, p[3 * k + 1], q, rate));
        }
        s.push_back (s21);
        return s;
    }

    inline std::vector<Biquad> fitEcma418 (double rate, const std::vector<double>* start, std::vector<double>& parameters)
    {
        const auto s0 = loudness_design::transferCascade ({ ecmaSection0At48k }, 48000.0, rate).front();
        const auto s21 = loudness_design::transferCascade ({ ecmaSection21At48k }, 48000.0, rate).front();
        const auto freqs = ecmaFitFrequencies (rate);

        std::vector<double> p;
        if (start != nullptr)
        {
            p = *start;
            for (size_t k = 0; k < 20; ++k)
                p[3 * k] = std::min (p[3 * k], std::log (0.45 * rate));
        }
        else
        {
            const auto lo = 25.0, hi = std::min (18000.0, 0.45 * rate);
            for (int k = 0; k < 20; ++k)
            {
                const auto f0 = lo * std::pow (hi / lo, k / 19.0);
                const auto base = cascadeDb ({ s0, s21 }, f0, rate);
                p.push_back (std::log (f0));
                p.push_back (0.6 * (ecma418Db (f0) - base));
                p.push_back (std::log (1.4));
            }
        }

        auto residuals = [&] (const std::vector<double>& q)
        {
            const auto s = ecmaFromParameters (q, s0, s21, rate);
            std::vector<double> r;
            for (auto f : freqs)
                r.push_back (cascadeDb (s, f, rate) - ecma418Db (f));
            return r;
        };

        p = loudness_design::levenbergMarquardt (p, residuals, 400);
        parameters = p;
        return ecmaFromParameters (p, s0, s21, rate);
    }

    //==============================================================================
    // ITU-R 468: an analogue prototype per rate, fitted so that its bilinear transform at that
    // rate follows the curve.
    const std::array<double, 10> itu468PrototypeAt48k { -999998463.0, -32307.4386, 68549.591, -30277.4176, 36270.2071,
                                                        -57783.3353, 194354.407, -57783.3446, 194354.391, -27079.1887 };

    inline double itu468UpperLimit (double rate) { return std::min (10000.0, 0.4 * rate); }

    inline double itu468WorstError (const std::array<double, 10>& proto, double rate)
    {
        const auto s = loudness_design::itu468Sections (proto, rate);
        double worst = 0;
        for (int i = 0; i <= 400; ++i)
        {
            const auto f = 31.5 * std::pow (itu468UpperLimit (rate) / 31.5, i / 400.0);
            worst = std::max (worst, std::abs (cascadeDb (s, f, rate) - itu468Db (f)));
        }
        return worst;
    }

    inline std::array<double, 10> fitItu468 (double rate, const std::array<double, 10>& start)
    {
        const auto fitted = loudness_design::fitItu468Prototype (start, rate, &itu468Db, 600);
        return itu468WorstError (fitted, rate) < itu468WorstError (start, rate) ? fitted : start;
    }

    /** When a fit stays above its bound, random restarts around the known rows (fixed seed, so
        the output is reproducible) look for a better minimum. */
    inline std::array<double, 10> improveItu468 (double rate, std::array<double, 10> best,
                                                 const std::vector<std::array<double, 10>>& seeds)
    {
        const auto bound = rate < 30000.0 ? 0.35 : 0.15;
        auto bestError = itu468WorstError (best, rate);
        std::mt19937 rng (468);
        std::uniform_real_distribution<double> jitter (-0.7, 0.7);

        for (int trial = 0; trial < 60 && bestError > 0.8 * bound; ++trial)
        {
            auto start = seeds[(size_t) trial % seeds.size()];
            for (size_t k = 1; k < 10; ++k)
                start[k] *= std::exp (jitter (rng));
            if (trial % 2 == 1)
                start[0] = -1e5 * std::exp (3.0 * jitter (rng));

            const auto p = loudness_design::fitItu468Prototype (start, rate, &itu468Db, 300);
            if (const auto e = itu468WorstError (p, rate); e < bestError)
            {
                bestError = e;
                best = p;
            }
        }
        return best;
    }

    //==============================================================================
    inline double ecmaWorstError (const std::vector<Biquad>& s, double rate, bool thirdOctavesOnly)
    {
        double worst = 0;
        if (thirdOctavesOnly)
        {
            for (auto f : ecmaFrequencies)
                if (f >= ecmaLowerLimit && f <= ecmaUpperLimit (rate))
                    worst = std::max (worst, std::abs (cascadeDb (s, f, rate) - ecma418Db (f)));
            return worst;
        }
        for (int i = 0; i <= 1000; ++i)
        {
            const auto f = ecmaLowerLimit * std::pow (ecmaUpperLimit (rate) / ecmaLowerLimit, i / 1000.0);
            worst = std::max (worst, std::abs (cascadeDb (s, f, rate) - ecma418Db (f)));
        }
        return worst;
    }

    inline void writeFilterTables (const std::string& path)
    {
        std::vector<std::vector<Biquad>> ecma (designRates.size());
        std::vector<std::array<double, 10>> itu (designRates.size());

        // 48 kHz first; the other rates start from its solution.
        std::vector<double> p48;
        ecma[3] = fitEcma418 (48000.0, nullptr, p48);

        // Each rate's prototype starts from its neighbour's towards 48 kHz.
        itu[3] = itu468PrototypeAt48k;
        for (size_t r = 3; r-- > 0;)
        {
            auto start = itu[r + 1];
            if (designRates[r] < 30000.0)
                for (auto stepRate : { 27000.0, 24000.0 })   // a gentler path to the lowest rate
                    start = fitItu468 (stepRate, start);
            itu[r] = fitItu468 (designRates[r], start);
        }
        for (size_t r = 4; r < designRates.size(); ++r)
            itu[r] = fitItu468 (designRates[r], itu[r - 1]);

        for (size_t r = 0; r < designRates.size(); ++r)
            if (r != 3)
                itu[r] = improveItu468 (designRates[r], itu[r], { itu468PrototypeAt48k, itu[r], itu[std::min (r + 1, designRates.size() - 1)] });

        for (size_t r = 0; r < designRates.size(); ++r)
        {
            std::vector<double> p;
            if (r != 3)
                ecma[r] = fitEcma418 (designRates[r], &p48, p);


            double radius = 0;
            for (const auto& s : ecma[r])
                radius = std::max (radius, std::sqrt (std::abs (s.a2)));

            std::fprintf (stderr, "%6.0f Hz: ecma418 worst %.3f dB (third octaves %.3f dB), largest pole radius %.6f; itu468 worst %.3f dB\n",
                          designRates[r], ecmaWorstError (ecma[r], designRates[r], false),
                          ecmaWorstError (ecma[r], designRates[r], true), radius, itu468WorstError (itu[r], designRates[r]));
        }

        auto* f = std::fopen (path.c_str(), "w");
        std::fprintf (f, "// Generated by tools/loudness_tables (GenerateLoudnessTables.cpp); do not edit.\n"
                         "#pragma once\n\nnamespace loudness_filter_tables\n{\n"
                         "    constexpr int numDesignRates = 8;\n"
                         "    constexpr double designRates[numDesignRates] = { 22050.0, 32000.0, 44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0 };\n\n"
                         "    // Per design rate, 22 sections {b0, b1, b2, a1, a2}.\n"
                         "    constexpr double ecma418Coefficients[numDesignRates][22][5] = {\n");
        for (size_t r = 0; r < ecma.size(); ++r)
        {
            std::fprintf (f, "        { // %.0f Hz\n", designRates[r]);
            for (size_t k = 0; k < ecma[r].size(); ++k)
            {
                const auto& s = ecma[r][k];
                std::fprintf (f, "            { %.17g, %.17g, %.17g, %.17g, %.17g }%s\n", s.b0, s.b1, s.b2, s.a1, s.a2,
                              k + 1 < ecma[r].size() ? "," : "");
            }
            std::fprintf (f, "        }%s\n", r + 1 < ecma.size() ? "," : "");
        }
        std::fprintf (f, "    };\n\n    // Per design rate, the analogue prototype [r0, a1, b1, a2, b2, a3, b3, a4, b4, r9] in rad/s.\n"
                         "    constexpr double itu468Prototypes[numDesignRates][10] = {\n");
        for (size_t r = 0; r < itu.size(); ++r)
        {
            std::fprintf (f, "        {");
            for (size_t k = 0; k < 10; ++k)
                std::fprintf (f, " %.12g%s", itu[r][k], k + 1 < 10 ? "," : "");
            std::fprintf (f, " }%s // %.0f Hz\n", r + 1 < itu.size() ? "," : "", designRates[r]);
        }
        std::fprintf (f, "    };\n}\n");
        std::fclose (f);
    }
}
