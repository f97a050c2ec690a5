/*
 * Pins the stored loudness contours to reference values and checks how they are looked up by name,
 * frequency and playback level. contourResponseAt gives a response in dB and contourGainAt the
 * same curve as a linear factor, so the gain test derives its expected value from the response.
 * The fixed tables catch changes in the curve data, while the clamping and interpolation tests
 * compare lookups with each other and hold whatever the data is.
 */
#include "model/levels/LoudnessContours.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
    // One contour at one playback level in dB SPL; values[k] is the response in dB expected at
    // tellingFrequencies[k].
    struct TellingRow
    {
        LoudnessContourType contour;
        float level;
        float values[7];
    };

    constexpr float tellingFrequencies[7] = { 20.0f, 50.0f, 100.0f, 1000.0f, 4000.0f, 10000.0f, 20000.0f };

    using C = LoudnessContourType;
    // Contours that change with level have rows at both ends of the level grid, 20 and 120, and at
    // 83 between them. The others need a single row, because their level is ignored.
    const TellingRow tellingRows[] = {
        { C::none,           83,  { 0.00f, 0.00f, 0.00f, 0.00f, 0.00f, 0.00f, 0.00f } },
        { C::kWeighting,     83,  { -13.99f, -4.65f, -1.85f, -0.01f, 3.26f, 3.33f, 3.33f } },
        { C::ecma418,        83,  { -22.28f, -16.44f, -11.09f, 0.09f, 6.49f, -10.07f, -22.88f } },
        { C::iso226_2003,    20,  { -69.57f, -44.01f, -28.37f, 0.00f, 4.87f, -14.40f, -47.04f } },
        { C::iso226_2003,    83,  { -37.37f, -20.43f, -11.50f, 0.02f, 1.62f, -11.46f, -20.70f } },
        { C::iso226_2003,    120, { -17.77f, -4.89f, 0.24f, 0.04f, 0.38f, -8.62f, -3.69f } },
        { C::iso226_2023,    20,  { -65.83f, -42.35f, -27.71f, 0.00f, 3.91f, -14.90f, -44.89f } },
        { C::iso226_2023,    83,  { -36.47f, -19.75f, -11.00f, 0.02f, 1.54f, -11.36f, -19.95f } },
        { C::iso226_2023,    120, { -20.08f, -6.73f, -1.15f, 0.03f, 0.52f, -8.97f, -5.70f } },
        { C::fletcherMunson, 20,  { -56.37f, -43.56f, -31.37f, -0.02f, 5.53f, -9.68f, -26.05f } },
        { C::fletcherMunson, 83,  { -25.87f, -19.72f, -14.05f, -0.02f, 7.91f, -4.13f, -16.32f } },
        { C::fletcherMunson, 120, { -7.96f, -5.72f, -3.88f, -0.03f, 9.31f, -0.88f, -10.60f } },
        { C::itu468,         83,  { -29.90f, -25.90f, -19.80f, 0.00f, 10.50f, 8.05f, -11.70f } },
        { C::aWeighting,     83,  { -50.40f, -30.28f, -19.15f, 0.00f, 0.96f, -2.49f, -8.77f } },
        { C::cWeighting,     83,  { -6.22f, -1.30f, -0.30f, 0.00f, -0.83f, -4.41f, -10.70f } },
    };
}

TEST (LoudnessContours, StoredCurvesReadBackTheReferenceValues)
{
    // The table is rounded to two decimals, which alone can cost 0.005 dB, so the tolerance has to
    // be wider than that.
    for (const auto& row : tellingRows)
        for (int k = 0; k < 7; ++k)
            EXPECT_NEAR (contourResponseAt (row.contour, tellingFrequencies[k], row.level), row.values[k], 0.015f)
                << loudnessContourName (row.contour) << " at " << tellingFrequencies[k] << " Hz, " << row.level << " dB SPL";

    // ITU-R 468 peaks near 6.3 kHz, which falls between the telling frequencies 4000 and 10000, so
    // the table alone would miss the peak.
    EXPECT_NEAR (contourResponseAt (C::itu468, 6300.0f, 83.0f), 12.19f, 0.015f);
}

TEST (LoudnessContours, Ecma418CurvePassesThroughItsThirdOctaveValues)
{
    // hz and db are paired by index. The curve falls from 1.54 dB at 800 Hz to -2.88 dB at 1250 Hz
    // and climbs again to 6.49 dB at 4000 Hz, a dip that a coarser check would pass over.
    const float hz[] = { 20, 25, 31.5f, 40, 50, 63, 80, 100, 125, 160, 200, 250, 315, 400, 500, 630, 800, 1000, 1250, 1600,
                         2000, 2500, 3150, 4000, 5000, 6300, 8000, 10000, 12500, 16000, 20000 };
    const float db[] = { -22.28f, -22.25f, -20.31f, -18.29f, -16.44f, -14.57f, -12.72f, -11.09f, -9.59f, -8.09f, -6.87f,
                         -5.68f, -4.35f, -2.81f, -1.29f, 0.26f, 1.54f, 0.09f, -2.88f, -1.74f, 1.38f, 3.59f, 5.30f, 6.49f,
                         3.81f, -3.12f, -8.90f, -10.07f, -10.33f, -15.02f, -22.88f };

    for (size_t i = 0; i < std::size (hz); ++i)
        EXPECT_NEAR (contourResponseAt (C::ecma418, hz[i], 83.0f), db[i], 0.01f) << hz[i] << " Hz";
}

TEST (LoudnessContours, ParsingAcceptsIdsWithBlanksCapitalsUnderscoresAndAliases)
{
    const std::pair<const char*, C> accepted[] = {
        { "  ECMA_418 ", C::ecma418 }, { "iso226_2023", C::iso226_2023 }, { "flat", C::none }, { "OFF", C::none },
        { "none", C::none }, { "ecma", C::ecma418 }, { "Fletcher_Munson", C::fletcherMunson }, { "c-weighting", C::cWeighting },
        { "k-weighting", C::kWeighting }, { "itu468", C::itu468 }
    };

    for (const auto& [text, expected] : accepted)
    {
        // The start value is a contour that none of the accepted texts names, so a parser that
        // returned true without writing its result would be noticed.
        auto parsed = C::aWeighting;
        EXPECT_TRUE (parseLoudnessContour (text, parsed)) << text;
        EXPECT_EQ (parsed, expected) << text;
    }

    // Blanks are dropped at the ends but not inside a text, and "iso226" without its year could
    // mean either edition.
    for (const auto* text : { "iso226", "", "ecma 418", "itu-468" })
    {
        auto parsed = C::aWeighting;
        EXPECT_FALSE (parseLoudnessContour (text, parsed)) << text;
        EXPECT_EQ (parsed, C::aWeighting) << "failed parse must leave the output unchanged";
    }
}

TEST (LoudnessContours, UnknownValuesReadAsFlatAndAreNamedNoneOrUnknown)
{
    // The value 9 belongs to no contour, as a number from stored settings might.
    const auto unknown = (C) 9;
    EXPECT_STREQ (loudnessContourName (C::none), "none");
    EXPECT_STREQ (loudnessContourName (unknown), "none");
    EXPECT_STREQ (loudnessContourDisplayName (unknown), "Unknown");
    EXPECT_STREQ (loudnessContourDisplayName (C::iso226_2023), "ISO 226:2023 (Refined)");
    EXPECT_STREQ (loudnessContourName (C::fletcherMunson), "fletcher-munson");

    for (const float level : { 20.0f, 83.0f, 120.0f })
    {
        // Unknown values, above or below the known ones, must give unity gain at both ends of the
        // level grid and between them.
        EXPECT_NEAR (contourGainAt (C::none, false, 50.0f, level), 1.0f, 1e-7f);
        EXPECT_NEAR (contourGainAt (unknown, false, 50.0f, level), 1.0f, 1e-7f);
        EXPECT_NEAR (contourGainAt ((C) -1, false, 50.0f, level), 1.0f, 1e-7f);
    }
}

TEST (LoudnessContours, FrequenciesAndLevelsOutsideTheGridAreClamped)
{
    for (const auto contour : { C::kWeighting, C::ecma418, C::iso226_2023, C::aWeighting })
    {
        // Exact equality is meant: a frequency beyond the grid has to use the edge point itself,
        // with no extrapolation.
        EXPECT_EQ (contourResponseAt (contour, 5.0f, 83.0f), contourResponseAt (contour, 20.0f, 83.0f));
        EXPECT_EQ (contourResponseAt (contour, 30000.0f, 83.0f), contourResponseAt (contour, 20000.0f, 83.0f));
    }

    EXPECT_EQ (contourResponseAt (C::iso226_2023, 50.0f, 10.0f), contourResponseAt (C::iso226_2023, 50.0f, 20.0f));
    EXPECT_EQ (contourResponseAt (C::iso226_2023, 50.0f, 130.0f), contourResponseAt (C::iso226_2023, 50.0f, 120.0f));
    // Guards the two checks above, which a curve that ignored its level would pass as well.
    EXPECT_GT (std::abs (contourResponseAt (C::iso226_2023, 50.0f, 68.0f) - contourResponseAt (C::iso226_2023, 50.0f, 92.0f)), 0.1f);

    // A grid level reads its own curve: the midway level lies between its neighbours.
    const auto at80 = contourResponseAt (C::iso226_2003, 50.0f, 80.0f);
    const auto at90 = contourResponseAt (C::iso226_2003, 50.0f, 90.0f);
    // The expected value is the mean of two dB figures, so interpolation between levels has to run
    // in dB; averaging linear gains would give another result.
    EXPECT_NEAR (contourResponseAt (C::iso226_2003, 50.0f, 85.0f), (at80 + at90) / 2.0f, 1e-5f);

    // Level-independent contours ignore the level.
    EXPECT_EQ (contourResponseAt (C::ecma418, 50.0f, 20.0f), contourResponseAt (C::ecma418, 50.0f, 120.0f));
}

TEST (LoudnessContours, GainIsTheLinearFormOfTheResponse)
{
    const auto db = contourResponseAt (C::ecma418, 4000.0f, 83.0f);
    EXPECT_NEAR (contourGainAt (C::ecma418, false, 4000.0f, 83.0f), std::pow (10.0f, db / 20.0f), 1e-6f);
    // 10^(6.49 / 20) is about 2.11 and 10^(-16.44 / 20) about 0.151, so both bounds lie close to
    // the true gains.
    EXPECT_GT (contourGainAt (C::ecma418, false, 4000.0f, 83.0f), 2.0f);       // +6.49 dB
    EXPECT_LT (contourGainAt (C::ecma418, false, 50.0f, 83.0f), 0.16f);        // -16.44 dB
}

TEST (LoudnessContours, OnlyTheEqualLoudnessContoursDependOnLevel)
{
    // The check relies on the numeric order of the enumeration: 3 to 5 must stay the
    // equal-loudness contours, so inserting or moving an enumerator breaks it. The loop runs on to
    // 9 to cover an unknown value.
    for (int v = 0; v <= 9; ++v)
        EXPECT_EQ (isSplDependentContour ((C) v), v >= 3 && v <= 5) << v;
}
