#pragma once

#include <functional>

/**
    Pure functions over parameter values: the option indices of the loudness-type, ballistics,
    filter-slope and contour choices, the framework's parameter categories, a JSON-safe number
    form and the builder of prefixed option labels. No state; any thread.

    Loudness types are the option indices of the loudness-type list: 0 Momentary, 1 Short term,
    2 RMS, 3 True Peak, 4 Peak, 5 to 9 the same linked, 10 Integrated, 11 Integrated (Linked).
    A measure index names the measure without linking: 0 momentary, 1 short term, 2 RMS,
    3 true peak, 4 peak, 5 integrated.
*/

bool isLufsLoudnessType (int type) noexcept;
bool isIntegratedLoudnessType (int type) noexcept;
bool isPeakLoudnessType (int type) noexcept;
bool isLinkedLoudnessType (int type) noexcept;
bool isPerChannelLoudnessType (int type) noexcept;
int loudnessMeasureIndex (int type) noexcept;
int unlinkedLoudnessType (int type) noexcept;
int makeLoudnessType (int measure, bool linked) noexcept;

/** A key contour (0 none, 1 ECMA-418, 2 ISO 226:2003, 3 ISO 226:2023) as the option index of the
    same contour in the loudness weighting list; anything else gives 0 ("None (Flat)"). */
int keyContourToLoudnessContour (int keyContour) noexcept;

/** Butterworth order of a slope option (6 dB per octave per order). */
int filterOrderForSlope (int slope) noexcept;
int filterOrderForSlopeFrom12 (int slope) noexcept;
int codeForSelector1to4 (int selector) noexcept;
int codeForSelector1to2 (int selector) noexcept;

/** False only for the direct ballistics types (1 and 3). */
bool isDitheredBallistics (int ballistics) noexcept;

/** The framework's parameter category numbers. */
namespace PluginParameterCategory
{
    constexpr int generic = 0;
    constexpr int inputGain = 0x10000;
    constexpr int outputGain = 0x10001;
    constexpr int inputMeter = 0x20000;
    constexpr int outputMeter = 0x20001;
    constexpr int compressorLimiterGainReductionMeter = 0x20002;
    constexpr int expanderGateGainReductionMeter = 0x20003;
    constexpr int analysisMeter = 0x20004;
    constexpr int otherMeter = 0x20005;
}

/** True for the six meter categories; edits of such parameters never become undo steps. */
bool isMeterCategory (int category) noexcept;

/** The framework's name of a category ("genericParameter", "inputGain", ...); "unknown" otherwise. */
const char* parameterCategoryName (int category) noexcept;

/** A finite number stays a number; NaN and the infinities become "nan", "inf" and "-inf", so a
    document holding them is still valid JSON. */
juce::var toJsonNumber (double value);

/** Appends prefix + label (i) for i = 0 .. count - 1. */
void addPrefixedLabels (juce::StringArray& list, int count, const std::function<juce::String (int)>& label,
                        const juce::String& prefix);
/** The fixed-count forms: the labels of 0 to 2 and of 0 to 4. */
void addPrefixedLabels3 (juce::StringArray& list, const std::function<juce::String (int)>& label,
                         const juce::String& prefix);
void addPrefixedLabels5 (juce::StringArray& list, const std::function<juce::String (int)>& label,
                         const juce::String& prefix);
