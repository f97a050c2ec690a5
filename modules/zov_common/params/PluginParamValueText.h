#pragma once

/**
    The texts with which parameter values are shown: the option lists of the choice slots
    (PluginParams::getChoiceOptions), display names and unit suffixes of the family's loudness and
    visualiser settings, the key-contour weighting names, and converters between float values and
    their integer, clock-time and ratio texts. Constant tables and pure functions; any thread.

    A loudness type t counts as in the loudness-type list: 0 Momentary, 1 Short term, 2 RMS,
    3 True Peak, 4 Peak, 5 to 9 the same linked, 10 Integrated, 11 Integrated (Linked).
*/

/** 0 "None (Flat)", 1 "ECMA-418 (Precise)", 2 "ISO 226:2003 (Modern)", 3 "ISO 226:2023 (Refined)",
    in the key-contour order; any other index gives "None (Flat)". */
const char* getLoudnessWeightingName (int contour) noexcept;

const char* getColourGroupName (int group) noexcept;
const char* getVisualizerModeName (int mode) noexcept;
const char* getSpectralModeName (int mode) noexcept;
const char* getMeterTypeName (int type) noexcept;
const char* getLowLevelModeName (int mode) noexcept;
const char* getLoudnessUnitSuffix (int loudnessType) noexcept;
const char* getLoudnessRelativeUnitSuffix (int loudnessType) noexcept;
const char* getLoudnessUnitSuffixFor (int loudnessType, bool relative) noexcept;
const char* getStatisticName (int statistic, bool longForm) noexcept;
const char* getStatisticUnitSuffix (int statistic, int loudnessType) noexcept;
const char* getCalibrationInstruction (int calibrationSignal) noexcept;

/** The value truncated toward zero, as decimal text ("-3" for -3.7). */
juce::String intValueToText (double value);
/** "4.00:1" for 4. */
juce::String ratioToText (double value);
/** "1:2.50" for 2.5. */
juce::String inverseRatioToText (double value);

/** "hh:mm:ss" (each field at most two digits, no range check) as seconds; 0 unless all three
    fields are read. */
double clockTextToSeconds (const juce::String& text);
/** "<x>:1" or a plain number; 0 when no number leads the text. */
double ratioTextToValue (const juce::String& text);
/** "1:<x>" or a plain number; 0 when neither reads. */
double inverseRatioTextToValue (const juce::String& text);
