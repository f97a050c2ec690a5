/*
 * Looks up how strongly a frequency counts under a chosen weighting, by interpolating in constant
 * tables of curves. A contour value becomes an index, the index a first curve, and for
 * level-dependent contours the two curves around the listening level are blended. The id texts
 * used for parsing and naming share that same index.
 */
#include "model/levels/LoudnessContours.h"
#include "model/levels/LoudnessContourCurves.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace
{
    // Indexed by the numeric value of LoudnessContourType, so both have to keep the same order, as
    // does firstCurve.
    constexpr const char* contourIds[] = { "none", "k-weighting", "ecma418", "iso226-2003", "iso226-2023",
                                           "fletcher-munson", "itu468", "a-weighting", "c-weighting" };

    // Index of a contour's first stored curve; the level-dependent ones have numLevels curves.
    constexpr int firstCurve[] = { 0, 1, 2, 3, 3 + loudness_curves::numLevels, 3 + 2 * loudness_curves::numLevels,
                                   3 + 3 * loudness_curves::numLevels, 4 + 3 * loudness_curves::numLevels,
                                   5 + 3 * loudness_curves::numLevels };

    // The last contour has one curve, so its index plus one must be the curve count. With 10
    // levels, for instance, the three blocks would start at 3, 13 and 23 and the total would be
    // 36.
    static_assert (5 + 3 * loudness_curves::numLevels + 1 == loudness_curves::numCurves);

    // An unknown value falls back to index 0, "none", which keeps the array lookups in range.
    int contourIndex (LoudnessContourType contour) noexcept
    {
        const auto v = (int) contour;
        return v >= 0 && v < (int) std::size (contourIds) ? v : 0;
    }

    float readCurve (const float* curve, float frequencyHz) noexcept
    {
        using namespace loudness_curves;
        const auto f = std::clamp (frequencyHz, 20.0f, 20000.0f);

        auto hi = (int) (std::upper_bound (frequencies, frequencies + numFrequencies, f) - frequencies);
        // At the top frequency upper_bound can return the end of the table; the clamp keeps both
        // neighbours inside it.
        hi = std::clamp (hi, 1, numFrequencies - 1);
        const auto lo = hi - 1;

        // The position is measured on a logarithmic scale: between points at 1000 and 2000 Hz, the
        // middle is about 1414 Hz.
        const auto t = std::clamp ((std::log (f) - std::log (frequencies[lo])) / (std::log (frequencies[hi]) - std::log (frequencies[lo])),
                                   0.0f, 1.0f);
        return curve[lo] + t * (curve[hi] - curve[lo]);
    }
}

const char* loudnessContourName (LoudnessContourType contour) noexcept
{
    return contourIds[contourIndex (contour)];
}

const char* loudnessContourDisplayName (LoudnessContourType contour) noexcept
{
    // The cast selects the overload that takes a number; without it the function would call
    // itself.
    return ::loudnessContourDisplayName ((int) contour);
}

bool parseLoudnessContour (const juce::String& text, LoudnessContourType& contour)
{
    // Brings the spelling to that of the table: " ISO226_2003 " is compared as "iso226-2003".
    const auto key = text.trim().toLowerCase().replaceCharacter ('_', '-');

    for (int i = 0; i < (int) std::size (contourIds); ++i)
    {
        if (key == contourIds[i])
        {
            contour = (LoudnessContourType) i;
            return true;
        }
    }

    if (key == "flat" || key == "off")
    {
        contour = LoudnessContourType::none;
        return true;
    }

    if (key == "ecma" || key == "ecma-418")
    {
        contour = LoudnessContourType::ecma418;
        return true;
    }

    return false;
}

bool isSplDependentContour (LoudnessContourType contour) noexcept
{
    return contour == LoudnessContourType::iso226_2003
        || contour == LoudnessContourType::iso226_2023
        || contour == LoudnessContourType::fletcherMunson;
}

float contourResponseAt (LoudnessContourType contour, float frequencyHz, float referenceSplDb) noexcept
{
    using namespace loudness_curves;
    const auto index = contourIndex (contour);
    const auto* first = curves[firstCurve[index]];

    if (! isSplDependentContour (contour))
        return readCurve (first, frequencyHz);

    const auto level = std::clamp (referenceSplDb, levels[0], levels[numLevels - 1]);
    auto hi = (int) (std::upper_bound (levels, levels + numLevels, level) - levels);
    hi = std::clamp (hi, 1, numLevels - 1);
    const auto lo = hi - 1;

    const auto s = std::clamp ((level - levels[lo]) / (levels[hi] - levels[lo]), 0.0f, 1.0f);
    const auto dLo = readCurve (curves[firstCurve[index] + lo], frequencyHz);
    const auto dHi = readCurve (curves[firstCurve[index] + hi], frequencyHz);
    // Levels are blended linearly in dB: a quarter of the way from a curve reading -4 to one
    // reading -8 gives -5.
    return dLo + s * (dHi - dLo);
}

float contourGainAt (LoudnessContourType contour, bool /*useAlternateCurves*/, float frequencyHz, float referenceSplDb) noexcept
{
    return std::pow (10.0f, contourResponseAt (contour, frequencyHz, referenceSplDb) / 20.0f);
}
