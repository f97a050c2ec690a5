#pragma once

#include <zov_common/zov_common.h>

#include <cstdint>

/** The weighting a loudness measurement runs through; it selects one of five filter designs and
    is stored with every level analysis. Not the same enumeration as LoudnessContourType. */
enum class LevelContourType : std::int32_t
{
    kWeighting = 0,
    ecma418 = 1,
    itu468 = 2,
    aWeighting = 3,
    cWeighting = 4
};

constexpr int numLevelContours = 5;

/** "k-weighting", "ecma-418", "itu-468", "a-weighting" or "c-weighting"; empty for other values. */
juce::String levelContourName (LevelContourType contour);

/** Exact, case-sensitive match against the five ids; on failure the output is left as it was. */
bool parseLevelContour (const juce::String& text, LevelContourType& contour);
