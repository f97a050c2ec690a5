// Offline generator of the loudness tables that the program carries as constant data:
//   source/model/levels/LoudnessContourCurves.h     the 39 stored contour curves on the 512-point grid
//   source/analysis/loudness/LoudnessFilterTables.h the fitted ECMA-418 sections and ITU-R 468 prototypes
//
// Build and run from the repository root with tools/loudness_tables/generate.sh. The output is
// deterministic; the tool prints how far each curve and filter lies from its targets.

#include "ContourCurves.h"
#include "FilterFitting.h"

#include <cstdio>
#include <map>
#include <string>

using namespace tables;

namespace
{
    //==============================================================================
    // Reading a curve exactly as the program does (single precision, log-frequency interpolation).
    float gridFrequencyF (int i) { return (float) gridFrequency (i); }

    float readCurve (const Curve& c, float f)
    {
        f = std::clamp (f, 20.0f, 20000.0f);
        int hi = 0;
        while (hi < numFrequencies && gridFrequencyF (hi) <= f) ++hi;
        if (hi >= numFrequencies) hi = numFrequencies - 1;
        if (hi < 1) hi = 1;
        const auto lo = hi - 1;
        const auto flo = gridFrequencyF (lo), fhi = gridFrequencyF (hi);
        auto t = (std::log (f) - std::log (flo)) / (std::log (fhi) - std::log (flo));
        t = std::clamp (t, 0.0f, 1.0f);
        const auto vlo = (float) c[(size_t) lo], vhi = (float) c[(size_t) hi];
        return vlo + t * (vhi - vlo);
    }

    float readLevelCurves (const std::vector<Curve>& curves, float f, float level)
    {
        level = std::clamp (level, 20.0f, 120.0f);
        int hi = 0;
        while (hi < numLevels && (float) gridLevel (hi) <= level) ++hi;
        if (hi >= numLevels) hi = numLevels - 1;
        if (hi < 1) hi = 1;
        const auto lo = hi - 1;
        const auto s = std::clamp ((level - (float) gridLevel (lo)) / (float) (gridLevel (hi) - gridLevel (lo)), 0.0f, 1.0f);
        const auto dlo = readCurve (curves[(size_t) lo], f), dhi = readCurve (curves[(size_t) hi], f);
        return dlo + s * (dhi - dlo);
    }

    //==============================================================================
    constexpr std::array<double, 7> tellingFrequencies { 20, 50, 100, 1000, 4000, 10000, 20000 };
    constexpr std::array<double, 3> tellingLevels { 20, 83, 120 };
    using TellingRows = std::array<std::array<double, 7>, 3>;

    const TellingRows iso2003Rows {{ { -69.57, -44.01, -28.37, 0.00, 4.87, -14.40, -47.04 },
                                     { -37.37, -20.43, -11.50, 0.02, 1.62, -11.46, -20.70 },
                                     { -17.77, -4.89, 0.24, 0.04, 0.38, -8.62, -3.69 } }};
    const TellingRows iso2023Rows {{ { -65.83, -42.35, -27.71, 0.00, 3.91, -14.90, -44.89 },
                                     { -36.47, -19.75, -11.00, 0.02, 1.54, -11.36, -19.95 },
                                     { -20.08, -6.73, -1.15, 0.03, 0.52, -8.97, -5.70 } }};
    const TellingRows fletcherMunsonRows {{ { -56.37, -43.56, -31.37, -0.02, 5.53, -9.68, -26.05 },
                                            { -25.87, -19.72, -14.05, -0.02, 7.91, -4.13, -16.32 },
                                            { -7.96, -5.72, -3.88, -0.03, 9.31, -0.88, -10.60 } }};

    /** Interpolates a correction given at the telling frequencies (linear in log frequency, held
        outside) and the telling levels (linear in level, held outside). */
    double correctionAt (const TellingRows& delta, double f, double level)
    {
        auto alongFrequency = [&] (size_t row)
        {
            if (f <= tellingFrequencies.front()) return delta[row].front();
            if (f >= tellingFrequencies.back())  return delta[row].back();
            size_t k = 0;
            while (tellingFrequencies[k + 1] < f) ++k;
            const auto t = std::log (f / tellingFrequencies[k]) / std::log (tellingFrequencies[k + 1] / tellingFrequencies[k]);
            return delta[row][k] + t * (delta[row][k + 1] - delta[row][k]);
        };

        if (level <= tellingLevels[0]) return alongFrequency (0);
        if (level >= tellingLevels[2]) return alongFrequency (2);
        const size_t k = level < tellingLevels[1] ? 0 : 1;
        const auto s = (level - tellingLevels[k]) / (tellingLevels[k + 1] - tellingLevels[k]);
        return alongFrequency (k) + s * (alongFrequency (k + 1) - alongFrequency (k));
    }

    /** The 11 level curves of an equal-loudness family, bent smoothly so that the stored curves
        read back the telling rows at the telling frequencies and levels. The base family supplies
        the shape between those points. */
    std::vector<Curve> calibratedFamily (const std::vector<Curve>& base, const TellingRows& rows)
    {
        TellingRows delta {};
        std::vector<Curve> curves = base;

        for (int iteration = 0; iteration < 40; ++iteration)
        {
            for (size_t l = 0; l < tellingLevels.size(); ++l)
                for (size_t k = 0; k < tellingFrequencies.size(); ++k)
                    delta[l][k] += rows[l][k] - readLevelCurves (curves, (float) tellingFrequencies[k], (float) tellingLevels[l]);

            for (int l = 0; l < numLevels; ++l)
                for (int i = 0; i < numFrequencies; ++i)
                    curves[(size_t) l][(size_t) i] = base[(size_t) l][(size_t) i]
                                                   + correctionAt (delta, gridFrequency (i), gridLevel (l));
        }
        return curves;
    }

    double worstTellingError (const std::vector<Curve>& curves, const TellingRows& rows)
    {
        double worst = 0;
        for (size_t l = 0; l < tellingLevels.size(); ++l)
            for (size_t k = 0; k < tellingFrequencies.size(); ++k)
                worst = std::max (worst, std::abs (rows[l][k] - readLevelCurves (curves, (float) tellingFrequencies[k], (float) tellingLevels[l])));
        return worst;
    }

    template <typename Function>
    Curve sampled (Function&& dbAt)
    {
        Curve c {};
        for (int i = 0; i < numFrequencies; ++i)
            c[(size_t) i] = dbAt (gridFrequency (i));
        return c;
    }

    //==============================================================================
    std::vector<Curve> buildCurves()
    {
        std::vector<Curve> out;
        out.push_back (sampled ([] (double) { return 0.0; }));

        // K-weighting: the filter's analogue-limit response (designed at a high rate), relative
        // to 1 kHz.
        {
            const auto rate = 4.0 * 192000.0;
            const auto k = designKWeighting (rate);
            const auto ref = kWeightingDb (k, 1000.0, rate);
            out.push_back (sampled ([&] (double f) { return kWeightingDb (k, f, rate) - ref; }));
        }

        out.push_back (sampled ([] (double f) { return ecma418Db (f); }));

        std::vector<Curve> iso2003, iso2023;
        for (int l = 0; l < numLevels; ++l)
        {
            iso2003.push_back (equalLoudnessCurve (iso2003Spl, gridLevel (l)));
            iso2023.push_back (equalLoudnessCurve (iso2023Spl, gridLevel (l)));
        }

        const auto iso2003Curves = calibratedFamily (iso2003, iso2003Rows);
        const auto iso2023Curves = calibratedFamily (iso2023, iso2023Rows);
        // The Fletcher-Munson family takes the 2003 shape between its own telling points.
        const auto fletcherCurves = calibratedFamily (iso2003, fletcherMunsonRows);

        std::fprintf (stderr, "iso226-2003 worst telling error %.4f dB\n", worstTellingError (iso2003Curves, iso2003Rows));
        std::fprintf (stderr, "iso226-2023 worst telling error %.4f dB\n", worstTellingError (iso2023Curves, iso2023Rows));
        std::fprintf (stderr, "fletcher-munson worst telling error %.4f dB\n", worstTellingError (fletcherCurves, fletcherMunsonRows));

        out.insert (out.end(), iso2003Curves.begin(), iso2003Curves.end());
        out.insert (out.end(), iso2023Curves.begin(), iso2023Curves.end());
        out.insert (out.end(), fletcherCurves.begin(), fletcherCurves.end());

        out.push_back (sampled ([] (double f) { return itu468Db (f); }));

        // A and C: relative to 1 kHz; the last four grid points (from 19.2 kHz up) hold the value
        // at 19.1 kHz.
        for (auto raw : { aWeightingRaw, cWeightingRaw })
        {
            const auto ref = raw (1000.0);
            auto c = sampled ([&] (double f) { return raw (f) - ref; });
            for (int i = numFrequencies - 4; i < numFrequencies; ++i)
                c[(size_t) i] = raw (19100.0) - ref;
            out.push_back (c);
        }

        return out;
    }

    void writeCurves (const std::string& path, const std::vector<Curve>& curves)
    {
        auto* f = std::fopen (path.c_str(), "w");
        std::fprintf (f, "// Generated by tools/loudness_tables (GenerateLoudnessTables.cpp); do not edit.\n"
                         "#pragma once\n\nnamespace loudness_curves\n{\n"
                         "    constexpr int numFrequencies = %d;\n    constexpr int numLevels = %d;\n"
                         "    constexpr int numCurves = %d;\n\n", numFrequencies, numLevels, (int) curves.size());

        std::fprintf (f, "    // 20 Hz x 1000^(i / 511)\n    constexpr float frequencies[numFrequencies] = {");
        for (int i = 0; i < numFrequencies; ++i)
            std::fprintf (f, "%s%#.9gf", i % 8 == 0 ? "\n        " : " ", (double) (float) gridFrequency (i)), std::fputc (i + 1 < numFrequencies ? ',' : ' ', f);
        std::fprintf (f, "\n    };\n\n    constexpr float levels[numLevels] = { 20.0f, 30.0f, 40.0f, 50.0f, 60.0f, 70.0f, 80.0f, 90.0f, 100.0f, 110.0f, 120.0f };\n\n");

        std::fprintf (f, "    // Gain in dB per curve and grid frequency: none, k-weighting, ecma418, iso226-2003 (11 levels),\n"
                         "    // iso226-2023 (11), fletcher-munson (11), itu468, a-weighting, c-weighting.\n"
                         "    constexpr float curves[numCurves][numFrequencies] = {\n");
        for (size_t c = 0; c < curves.size(); ++c)
        {
            std::fprintf (f, "        {");
            for (int i = 0; i < numFrequencies; ++i)
                std::fprintf (f, "%s%#.7gf%s", i % 10 == 0 ? "\n            " : " ", curves[c][(size_t) i] + 0.0, i + 1 < numFrequencies ? "," : "");
            std::fprintf (f, "\n        }%s\n", c + 1 < curves.size() ? "," : "");
        }
        std::fprintf (f, "    };\n}\n");
        std::fclose (f);
    }
}

int main (int argc, char** argv)
{
    const std::string sourceDir = argc > 1 ? argv[1] : "source";

    const std::string only = argc > 2 ? argv[2] : "";

    if (only.empty() || only == "curves")
        writeCurves (sourceDir + "/model/levels/LoudnessContourCurves.h", buildCurves());
    if (only.empty() || only == "filters")
        writeFilterTables (sourceDir + "/analysis/loudness/LoudnessFilterTables.h");
    return 0;
}
