/*
 * Maps loudness weightings to text ids and back through one table, whose order must follow the
 * enum's values.
 */
#include "model/records/LevelContour.h"

namespace
{
    constexpr const char* levelContourIds[numLevelContours] = { "k-weighting", "ecma-418", "itu-468", "a-weighting", "c-weighting" };
}

juce::String levelContourName (LevelContourType contour)
{
    // As unsigned, a negative value becomes huge, so one comparison rejects both ends of the
    // range.
    const auto v = (std::uint32_t) contour;
    return v < (std::uint32_t) numLevelContours ? juce::String (levelContourIds[v]) : juce::String();
}

bool parseLevelContour (const juce::String& text, LevelContourType& contour)
{
    for (int i = 0; i < numLevelContours; ++i)
    {
        if (text == levelContourIds[i])
        {
            contour = (LevelContourType) i;
            return true;
        }
    }
    return false;
}
