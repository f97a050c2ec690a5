/*
 * Maps the option indices of loudness, contour, slope and selector choices to one another with
 * constant tables and bit masks, and turns categories and numbers into names or JSON values.
 * Membership questions go through inMask with a mask built by bits; most index translations go
 * through mapFromOne, whose fallback answers for index 0 as well as for anything out of range. A
 * new option index therefore has to be entered in each mask and table that concerns it. Nothing
 * here keeps state between calls.
 */
#include "PluginParamFunctions.h"

#include <cmath>

namespace
{
    // Membership of a small set of integers: bit n of the mask stands for n.
    constexpr bool inMask (int value, int last, unsigned mask) noexcept
    {
        // The range test comes first because shifting by a negative amount or by the full width of
        // the mask is undefined. With { 3, 4, 8, 9 } and a last value of 11, 8 finds its bit set,
        // 5 finds it clear, and -1 or 12 never reach the shift.
        return value >= 0 && value <= last && ((mask >> value) & 1u) != 0;
    }

    // Members must lie in 0 to 31 for a 32-bit mask; { 0, 1, 5 } gives 1 + 2 + 32 = 35.
    constexpr unsigned bits (std::initializer_list<int> members)
    {
        unsigned mask = 0;

        for (auto m : members)
            mask |= 1u << m;

        return mask;
    }

    // A map over 1 .. N: value - 1 indexes the table, anything else gives the fallback.
    template <std::size_t N>
    constexpr int mapFromOne (const int (&table)[N], int value, int fallback) noexcept
    {
        return (value >= 1 && value <= (int) N) ? table[value - 1] : fallback;
    }

    // Indexed by type - 1: types 1 to 4 are their own measure, 5 to 9 repeat 0 to 4, and 10 and 11
    // share 5. Type 0 relies on the fallback of 0.
    constexpr int measureOfType[]  = { 1, 2, 3, 4, 0, 1, 2, 3, 4, 5, 5 };
    constexpr int unlinkedOfType[] = { 1, 2, 3, 4, 0, 1, 2, 3, 4, 10, 10 };
    constexpr int contourOfKeyContour[] = { 2, 3, 4 };
    // Option 0 (order 1) comes from the fallback. The orders skip 5 and 7, so option 4, 36 dB per
    // octave, gives 6.
    constexpr int orderOfSlope[] = { 2, 3, 4, 6, 8 };
    constexpr int orderOfSlopeFrom12[] = { 3, 4, 6, 8 };
    constexpr int codeOf1to4[] = { 2, 6, 7, 8 };
    constexpr int codeOf1to2[] = { 4, 5 };

    struct CategoryName { int category; const char* name; };

    constexpr CategoryName categoryNames[] = {
        { PluginParameterCategory::generic, "genericParameter" },
        { PluginParameterCategory::inputGain, "inputGain" },
        { PluginParameterCategory::outputGain, "outputGain" },
        { PluginParameterCategory::inputMeter, "inputMeter" },
        { PluginParameterCategory::outputMeter, "outputMeter" },
        { PluginParameterCategory::compressorLimiterGainReductionMeter, "compressorLimiterGainReductionMeter" },
        { PluginParameterCategory::expanderGateGainReductionMeter, "expanderGateGainReductionMeter" },
        { PluginParameterCategory::analysisMeter, "analysisMeter" },
        { PluginParameterCategory::otherMeter, "otherMeter" },
    };
}

bool isLufsLoudnessType (int type) noexcept        { return inMask (type, 11, bits ({ 0, 1, 5, 6, 10, 11 })); }
bool isIntegratedLoudnessType (int type) noexcept  { return type == 10 || type == 11; }
bool isPeakLoudnessType (int type) noexcept        { return inMask (type, 11, bits ({ 3, 4, 8, 9 })); }
bool isLinkedLoudnessType (int type) noexcept      { return inMask (type, 11, bits ({ 5, 6, 7, 8, 9, 11 })); }
// The last value is 13 here because 13 belongs to the set, while 11 and 12 do not.
bool isPerChannelLoudnessType (int type) noexcept  { return inMask (type, 13, bits ({ 0, 1, 2, 3, 4, 10, 13 })); }
int loudnessMeasureIndex (int type) noexcept       { return mapFromOne (measureOfType, type, 0); }
int unlinkedLoudnessType (int type) noexcept       { return mapFromOne (unlinkedOfType, type, 0); }

int makeLoudnessType (int measure, bool linked) noexcept
{
    // Linked forms sit five places higher: RMS is 2 and linked RMS is 7. Fed with
    // loudnessMeasureIndex and isLinkedLoudnessType, this function rebuilds each type from 0 to
    // 11.
    if (measure >= 1 && measure <= 4)
        return linked ? measure + 5 : measure;

    if (measure == 5)
        return linked ? 11 : 10;

    // Measure 0 and any unknown measure end up as momentary.
    return linked ? 5 : 0;
}

int keyContourToLoudnessContour (int keyContour) noexcept { return mapFromOne (contourOfKeyContour, keyContour, 0); }
int filterOrderForSlope (int slope) noexcept              { return mapFromOne (orderOfSlope, slope, 1); }
int filterOrderForSlopeFrom12 (int slope) noexcept        { return mapFromOne (orderOfSlopeFrom12, slope, 2); }
int codeForSelector1to4 (int selector) noexcept           { return mapFromOne (codeOf1to4, selector, 1); }
int codeForSelector1to2 (int selector) noexcept           { return mapFromOne (codeOf1to2, selector, 3); }
bool isDitheredBallistics (int ballistics) noexcept       { return ballistics != 1 && ballistics != 3; }

bool isMeterCategory (int category) noexcept
{
    // Relies on the meter categories being consecutive numbers from inputMeter to otherMeter.
    return category >= PluginParameterCategory::inputMeter && category <= PluginParameterCategory::otherMeter;
}

const char* parameterCategoryName (int category) noexcept
{
    for (const auto& entry : categoryNames)
        if (entry.category == category)
            return entry.name;

    return "unknown";
}

juce::var toJsonNumber (double value)
{
    if (std::isnan (value))
        return "nan";

    if (std::isinf (value))
        return value > 0 ? "inf" : "-inf";

    return value;
}

void addPrefixedLabels (juce::StringArray& list, int count, const std::function<juce::String (int)>& label,
                        const juce::String& prefix)
{
    // Labels go after whatever the list already holds, and a count of zero or less adds nothing.
    for (int i = 0; i < count; ++i)
        list.add (prefix + label (i));
}

void addPrefixedLabels3 (juce::StringArray& list, const std::function<juce::String (int)>& label,
                         const juce::String& prefix)
{
    addPrefixedLabels (list, 3, label, prefix);
}

void addPrefixedLabels5 (juce::StringArray& list, const std::function<juce::String (int)>& label,
                         const juce::String& prefix)
{
    addPrefixedLabels (list, 5, label, prefix);
}
