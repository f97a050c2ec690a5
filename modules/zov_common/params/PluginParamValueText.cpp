/*
 * Turns indices and values of the plugin's settings into the text shown for them, and parses clock
 * and ratio texts back into numbers. Each list of names is a constant array; OptionTable wraps one
 * with its length and the text for an index outside it. getChoiceOptions looks a slot up in
 * choiceLists and expands the matching row into prefixed labels, while most single-name getters
 * index their array through entryOrFirst. A string is tied to its index by position alone, so
 * reordering an array changes what existing index values mean.
 */
#include "PluginParamValueText.h"

#include <cstdio>
#include <iterator>
#include <limits>

namespace
{
    /** An option-name table: its entries and the text of any index outside them. */
    struct OptionTable
    {
        // Points at an array that must outlive the table; the strings are neither copied nor
        // owned.
        const char* const* entries;
        int size;
        const char* fallback;   // nullptr: the first entry

        const char* labelAt (int index) const noexcept
        {
            if (index >= 0 && index < size)
                return entries[index];

            // Negative and too large indices both land here, so the array must hold at least one
            // string when no fallback is given.
            return fallback != nullptr ? fallback : entries[0];
        }
    };

    template <std::size_t N>
    constexpr OptionTable table (const char* const (&entries)[N], const char* fallback = nullptr)
    {
        // The length comes from the array type, so a new string grows the size by itself. The
        // count in the matching choiceLists row still has to be raised before the string is
        // offered.
        return { entries, (int) N, fallback };
    }

    constexpr const char* unitsMs[]       = { "Samples", "Time (ms)", "Beats" };
    constexpr const char* unitsSecs[]     = { "Samples", "Time (secs)", "Beats" };
    constexpr const char* unitsSecsMins[] = { "Samples", "Time (secs)", "Time (mins)", "Beats" };
    constexpr const char* attackUnits[]   = { "Attack: samples", "Attack: ms", "Attack: beats", "Attack: look-ahead" };
    constexpr const char* releaseUnits[]  = { "Release: samples", "Release: ms", "Release: beats", "Release: look-ahead" };
    constexpr const char* rateModes[]     = { "OFF", "Peak", "Fixed" };
    constexpr const char* lookaheadModes[] = { "OFF", "Offset", "Avg", "Peak", "Floor", "Pctile", "TrMean", "WtdAvg", "Trend" };
    // The order is that of the loudness types, on which the masks and type tables in
    // PluginParamFunctions.cpp depend.
    constexpr const char* loudnessTypes[] = { "Momentary", "Short term", "RMS", "True Peak", "Peak", "Momentary (Linked)",
                                              "Short term (Linked)", "RMS (Linked)", "True Peak (Linked)", "Peak (Linked)",
                                              "Integrated", "Integrated (Linked)" };
    constexpr const char* distributions[] = { "Uniform distribution", "Normal distribution", "Reference distribution",
                                              "Source distribution" };
    constexpr const char* rasterTypes[]   = { "None", "Key Probability" };
    constexpr const char* deltaFields[]   = { "None", "Swirl", "Pull", "Spiral", "Wave", "Polar" };
    // The last three are differences between two measures. Slot 14 takes only the first eight
    // entries and so stops at "Source", while slot 15 takes all eleven.
    constexpr const char* statistics[]    = { "Integrated (LUFS)", "History Average", "History Peak", "History Min",
                                              "Global Average", "Global Peak", "Global Min", "Source",
                                              "PSR (True Peak - Short-Term)", "PLR (True Peak - Integrated)",
                                              "Crest (Peak - RMS)" };
    constexpr const char* outputTypes[]   = { "Normal", "Bypass", "Delta" };
    // The first name carries bytes outside ASCII, which is why labels are read with fromUTF8. The
    // space after the last escape also ends it, since a hex escape takes in every hex digit that
    // follows.
    constexpr const char* dynamicsTypes[] = { "Source \xe2\x80\xba Target", "Compression: downward", "Compression: upward",
                                              "Expansion: downward", "Expansion: upward", "Soft Limiting" };
    constexpr const char* lowLevelTypes[] = { "Low-Level Makeup", "Low-Level Hold", "Low-Level Bypass", "Low-Level Gate" };
    constexpr const char* sourceLayouts[] = { "None", "Auto", "Source only", "Source over Target", "Source over Output" };
    constexpr const char* targetLayouts[] = { "None", "Auto", "Target only", "Target over Source", "Target over Output" };
    constexpr const char* outputLayouts[] = { "None", "Auto", "Output only", "Output over Source", "Output over Target" };
    constexpr const char* adaptiveTypes[] = { "Silence", "Threshold" };
    constexpr const char* ballistics[]    = { "Natural: dithered", "Natural: direct", "Inertial: dithered", "Inertial: direct" };
    constexpr const char* limiterModes[]  = { "Limiter: Disabled", "Limiter: True Peak", "Limiter: Peak" };
    constexpr const char* rangeTypes[]    = { "Min/Max", "Loudness/Range" };
    constexpr const char* gateModes[]     = { "sync", "ms", "ms-soft" };
    constexpr const char* fftSizes[]      = { "128", "256", "512", "1024", "2048", "4096", "8192", "16384", "32768", "65536" };
    constexpr const char* fftWindows[]    = { "Rect", "Hann", "Hamming", "Blackman", "Kaiser" };
    constexpr const char* fftScales[]     = { "Linear", "Log", "Note", "Mel" };
    constexpr const char* channelModes[]  = { "Channel-linked", "Channel-select" };
    constexpr const char* orientations[]  = { "Vertical", "Horizontal" };
    // Key contours 1 to 3 appear here at 2 to 4, which is the shift that
    // keyContourToLoudnessContour applies.
    constexpr const char* weightings[]    = { "None (Flat)", "K-weighting (LUFS)", "ECMA-418 (Precise)", "ISO 226:2003 (Modern)",
                                              "ISO 226:2023 (Refined)", "Fletcher-Munson (Classic)", "ITU-R 468 (Broadcast)",
                                              "A-Weighting (Environmental)", "C-Weighting (High-SPL)" };
    constexpr const char* iirContours[]   = { "K-weighting", "ECMA-418", "ITU-R 468", "A-Weighting", "C-Weighting" };
    constexpr const char* splContours[]   = { "ISO 226:2003", "ISO 226:2023", "Fletcher-Munson" };
    constexpr const char* phaseModes[]    = { "Minimum Phase", "Linear Phase" };
    constexpr const char* calibrations[]  = { "Speakers: Pink Noise (Band-Limited)", "Speakers: Sine Wave at 1 kHz",
                                              "Speakers: Pink Noise (Full Bandwidth)", "Headphones: Dialog (Male)",
                                              "Headphones: Dialog (Female)" };
    constexpr const char* trueGainModes[] = { "Compensated Gain Control", "Compensated AGC", "Translation Check", "Gain Control" };
    constexpr const char* gainWrites[]    = { "Disabled", "Native", "Compatibility" };
    constexpr const char* tolerances[]    = { "Dead Zone", "LRA Scaling", "Adaptive" };
    constexpr const char* sidechainModes[] = { "Disabled", "Engage", "Disengage", "Direct", "Engage Trg", "Disengage Trg" };
    // Options 0 to 5 correspond to the orders 1, 2, 3, 4, 6 and 8 that filterOrderForSlope
    // returns, so the list and that function's table have to change together.
    constexpr const char* slopesFrom6[]   = { "6 dB/oct", "12 dB/oct", "18 dB/oct", "24 dB/oct", "36 dB/oct", "48 dB/oct" };
    // Starts one step later, so option 0 is order 2 and has to be paired with
    // filterOrderForSlopeFrom12 instead.
    constexpr const char* slopesFrom12[]  = { "12 dB/oct", "18 dB/oct", "24 dB/oct", "36 dB/oct", "48 dB/oct" };
    constexpr const char* midBandShapes[] = { "Bell", "Low shelf", "High shelf", "Band-pass" };
    constexpr const char* monitorModes[]  = { "Monitor Off", "Detector (Post Mix)", "Pre-EQ", "Post-EQ", "Delta (Wet - Dry)" };
    constexpr const char* bandTypes[]     = { "Bell", "Low shelf", "High shelf", "Notch", "Tilt" };
    constexpr const char* responseModes[] = { "Auto", "Manual" };
    constexpr const char* timingModes[]   = { "Tight (25ms)", "Focus (100ms)", "Present (400ms)", "Deep (3000ms)", "Traditional (300ms)" };
    constexpr const char* guardModes[]    = { "Disabled", "Tail Guard", "Transient Guard", "Dual Guard" };
    constexpr const char* compensations[] = { "Average", "Integrated" };
    constexpr const char* optimizerCompensations[] = { "None", "Average", "Integrated" };
    constexpr const char* syncModes[]     = { "Match", "Ceiling", "Floor" };
    constexpr const char* syncThresholds[] = { "Off", "Main", "Reference", "Both" };

    /** The option list of one choice slot: the first `count` labels of a table, each after the prefix. */
    struct ChoiceListRow
    {
        int slot;
        OptionTable options;
        // May be smaller than the table, which lets two slots share one array and offer different
        // lengths of it.
        int count;
        const char* prefix;
        // Handed on as it stands: it gets no prefix and need not equal a label, as "Disabled"
        // beside "OFF" in slot 6 shows.
        const char* placeholder;
        bool highlight;
    };

    // The slot numbers have gaps, so a row is found by its slot field and not by its position. A
    // slot without a row has no option list from here.
    constexpr ChoiceListRow choiceLists[] = {
        { 0,  table (unitsMs), 3, "", "samples", false },
        { 1,  table (unitsMs), 3, "", "samples", false },
        { 2,  table (unitsSecs), 3, "", "time (secs)", false },
        { 3,  table (unitsSecsMins), 4, "", "time (secs)", false },
        { 4,  table (attackUnits), 4, "", "samples", false },
        { 5,  table (releaseUnits), 4, "", "samples", false },
        { 6,  table (rateModes), 3, "Linear rate: ", "Disabled", false },
        { 8,  table (lookaheadModes), 9, "Look-ahead: ", "Disabled", false },
        { 10, table (loudnessTypes, "Auto"), 12, "", "", false },
        { 11, table (distributions), 4, "", "", false },
        { 12, table (rasterTypes), 2, "", "", false },
        { 13, table (deltaFields), 6, "", "", false },
        { 14, table (statistics), 8, "", "", false },
        { 15, table (statistics), 11, "", "", false },
        { 16, table (outputTypes), 3, "", "", false },
        { 17, table (dynamicsTypes), 6, "", "", false },
        { 20, table (lowLevelTypes), 4, "", "", false },
        { 21, table (sourceLayouts), 5, "", "", false },
        { 22, table (targetLayouts), 5, "", "", false },
        { 23, table (outputLayouts), 5, "", "", false },
        { 24, table (adaptiveTypes), 2, "", "", false },
        { 25, table (ballistics), 4, "", "", false },
        { 26, table (limiterModes), 3, "", "", false },
        { 27, table (rangeTypes, "Loudness/Range"), 2, "", "", false },
        { 28, table (unitsMs), 3, "", "samples", false },
        { 29, table (gateModes), 3, "Gate attack: ", "", false },
        { 30, table (gateModes), 3, "Gate release: ", "", false },
        { 31, table (fftSizes), 10, "", "", false },
        { 32, table (fftWindows), 5, "", "", false },
        { 33, table (fftScales), 4, "FFT Scale: ", "", false },
        { 34, table (channelModes), 2, "", "", false },
        { 36, table (orientations), 2, "", "", false },
        { 37, table (weightings, "Unknown"), 9, "", "", false },
        { 39, table (iirContours), 5, "", "", false },
        { 40, table (splContours), 3, "", "", false },
        { 41, table (phaseModes), 2, "", "", false },
        { 43, table (calibrations), 5, "", "", true },
        { 45, table (trueGainModes), 4, "", "", false },
        { 46, table (gainWrites), 3, "Gain Write: ", "", false },
        { 47, table (tolerances), 3, "", "", false },
        { 49, table (sidechainModes), 6, "", "", false },
        { 50, table (slopesFrom6), 6, "", "", false },
        { 51, table (midBandShapes), 4, "", "", false },
        { 52, table (slopesFrom6), 6, "", "", false },
        { 53, table (monitorModes), 5, "", "", false },
        { 54, table (slopesFrom12), 5, "", "", false },
        { 55, table (slopesFrom12), 5, "", "", false },
        { 56, table (bandTypes), 5, "", "", false },
        { 57, table (bandTypes), 5, "", "", false },
        { 58, table (bandTypes), 5, "", "", false },
        { 59, table (bandTypes), 5, "", "", false },
        { 60, table (bandTypes), 5, "", "", false },
        { 61, table (bandTypes), 5, "", "", false },
        { 62, table (bandTypes), 5, "", "", false },
        { 63, table (bandTypes), 5, "", "", false },
        { 64, table (responseModes), 2, "", "", false },
        { 67, table (timingModes), 5, "", "", false },
        { 68, table (guardModes), 4, "", "", false },
        { 70, table (compensations), 2, "", "", false },
        { 71, table (optimizerCompensations), 3, "Compensation: ", "", false },
        { 72, table (syncModes), 3, "", "", false },
        { 73, table (syncThresholds), 4, "", "", false },
    };

    // Evaluated at compile time. A count above the table's size would make labelAt pad the list
    // with fallback or repeated text, and a slot outside 0 to choiceCount - 1 would belong to no
    // choice.
    constexpr bool listsFitTheirTables()
    {
        for (const auto& row : choiceLists)
            if (row.count > row.options.size || row.slot < 0 || row.slot >= PluginParamsCatalogue::choiceCount)
                return false;

        return true;
    }

    // Stops the build when a row is out of bounds, so getChoiceOptions needs no checks of its own.
    // Two rows with the same slot are not detected; the first would be used.
    static_assert (listsFitTheirTables());

    // Follows the key-contour order, which differs from weightings: ECMA-418 is index 1 here and
    // index 2 there.
    constexpr const char* contourNames[]    = { "None (Flat)", "ECMA-418 (Precise)", "ISO 226:2003 (Modern)", "ISO 226:2023 (Refined)" };
    constexpr const char* colourGroups[]    = { "Source", "Normal", "Target", "Output" };
    constexpr const char* visualizerModes[] = { "None", "Histogram: loudness", "Histogram: delta", "History: loudness",
                                                "History: delta", "Combined: loudness", "Combined: delta" };
    // Listed in the order of the measure indices, not of the loudness types: type 7 has measure 2,
    // which reads "RMS" here.
    constexpr const char* meterTypes[]      = { "LUFS Momentary", "LUFS Short-Term", "RMS", "True Peak", "Peak", "LUFS Integrated" };
    constexpr const char* lowLevelModes[]   = { "Low-Level: Disabled", "Low-Level: Hold", "Low-Level: Bypass",
                                                "Low-Level: Gate", "Low-Level: Target" };
    // Must stay parallel to statistics, since getStatisticName uses the same index for either
    // array; the two differ in entries 8 to 10.
    constexpr const char* statisticShortNames[] = { "Integrated (LUFS)", "History Average", "History Peak", "History Min",
                                                    "Global Average", "Global Peak", "Global Min", "Source",
                                                    "PSR", "PLR", "Crest" };

    template <std::size_t N>
    const char* entryOrFirst (const char* const (&entries)[N], int index) noexcept
    {
        // No fallback is passed, so an index outside the array reads as its first entry: -1 or 7
        // in visualizerModes gives "None".
        return table (entries).labelAt (index);
    }

    // The result owns its bytes, so a pointer taken with c_str() is good only while that string
    // lives.
    std::string utf8Of (const juce::String& text)   { return text.toStdString(); }
}

//==============================================================================
PluginParams::ChoiceOptions PluginParams::getChoiceOptions (int slot)
{
    // Returned with its default contents when no row has the slot.
    ChoiceOptions result;

    for (const auto& row : choiceLists)
    {
        if (row.slot != slot)
            continue;

        const auto& options = row.options;
        // Slot 6 yields "Linear rate: OFF", "Linear rate: Peak" and "Linear rate: Fixed". The
        // lambda may capture by reference because it is called only during this statement and the
        // row lives in a constant table.
        addPrefixedLabels (result.options, row.count, [&options] (int i) { return juce::String::fromUTF8 (options.labelAt (i)); },
                           row.prefix);
        result.placeholder = row.placeholder;
        result.highlight = row.highlight;
        break;
    }

    return result;
}

//==============================================================================
const char* getLoudnessWeightingName (int contour) noexcept  { return entryOrFirst (contourNames, contour); }
const char* getColourGroupName (int group) noexcept          { return entryOrFirst (colourGroups, group); }
const char* getVisualizerModeName (int mode) noexcept        { return entryOrFirst (visualizerModes, mode); }
// Tests for 1 alone, so 0 and any unknown mode read as "None".
const char* getSpectralModeName (int mode) noexcept          { return mode == 1 ? "Histogram: Spectral" : "None"; }
const char* getMeterTypeName (int type) noexcept             { return entryOrFirst (meterTypes, type); }
const char* getLowLevelModeName (int mode) noexcept          { return entryOrFirst (lowLevelModes, mode); }

const char* getLoudnessUnitSuffix (int t) noexcept
{
    // RMS and Peak, in their unlinked and linked forms, are given relative to full scale.
    if (t == 2 || t == 4 || t == 7 || t == 9)
        return " dBFS";

    if (t == 3 || t == 8)
        return " dBTP";

    // Covers momentary, short term and integrated in both forms, and also any number outside the
    // list.
    return " LUFS";
}

const char* getLoudnessRelativeUnitSuffix (int t) noexcept
{
    // A difference between two levels drops the reference point: type 8 is " dBTP" as an absolute
    // value and " dB" as a relative one. Loudness types and unknown numbers give " LU".
    return ((t >= 2 && t <= 4) || (t >= 7 && t <= 9)) ? " dB" : " LU";
}

const char* getLoudnessUnitSuffixFor (int t, bool relative) noexcept
{
    return relative ? getLoudnessRelativeUnitSuffix (t) : getLoudnessUnitSuffix (t);
}

const char* getStatisticName (int statistic, bool longForm) noexcept
{
    return longForm ? entryOrFirst (statistics, statistic) : entryOrFirst (statisticShortNames, statistic);
}

const char* getStatisticUnitSuffix (int statistic, int loudnessType) noexcept
{
    // PSR, PLR and crest are each one level minus another, so they take plain dB whichever
    // loudness type is chosen.
    if (statistic >= 8 && statistic <= 10)
        return " dB";

    // The history and global figures and the source take the unit of the chosen type: statistic 2
    // with type 3 gives " dBTP".
    if (statistic >= 1 && statistic <= 7)
        return getLoudnessUnitSuffix (loudnessType);

    // Statistic 0 is integrated loudness and stays in LUFS even when the loudness type is RMS or a
    // peak; unknown statistics share this answer.
    return " LUFS";
}

const char* getCalibrationInstruction (int calibrationSignal) noexcept
{
    // These are the two headphone dialog entries of calibrations, which are matched by ear. The
    // speaker signals and any unknown number get the instruction for a meter reading.
    if (calibrationSignal == 3 || calibrationSignal == 4)
        return "adjust trim until dialog volume matches a normal conversation in a quiet room at a distance of about 3 feet";

    return "adjust reference SPL slider and/or speaker volume to match SPL meter reading (C-weighted, slow)";
}

//==============================================================================
juce::String intValueToText (double value)
{
    // Truncation toward zero; values beyond a 32-bit integer stop at its limits.
    const auto limited = juce::jlimit ((double) std::numeric_limits<int>::min(),
                                       (double) std::numeric_limits<int>::max(),
                                       std::isnan (value) ? 0.0 : value);
    // The cast is defined only for values that fit an int, hence the limiting above: 3e9 gives
    // 2147483647. NaN has to be replaced before jlimit sees it, because comparisons with NaN are
    // false and it would pass through unchanged.
    return juce::String ((int) limited);
}

juce::String ratioToText (double value)
{
    // snprintf cuts a longer result to 63 characters and still terminates it, so a huge value
    // cannot run past the buffer.
    char text[64];
    std::snprintf (text, sizeof (text), "%.2f:1", value);
    return text;
}

juce::String inverseRatioToText (double value)
{
    char text[64];
    std::snprintf (text, sizeof (text), "1:%.2f", value);
    return text;
}

double clockTextToSeconds (const juce::String& text)
{
    int hours = 0, minutes = 0, seconds = 0;

    // Requiring a count of 3 makes "12:30" give 0 and not a partial time. "01:02:03" gives 3600 +
    // 120 + 3 = 3723, and "00:90:00" gives 5400. A field stops after two digits, so "100:00:00"
    // meets a 0 where a colon is due and gives 0. The temporary string lives until the call has
    // finished, which keeps the pointer valid.
    if (std::sscanf (utf8Of (text).c_str(), "%2d:%2d:%2d", &hours, &minutes, &seconds) == 3)
        return hours * 3600.0 + minutes * 60.0 + seconds;

    return 0.0;
}

double ratioTextToValue (const juce::String& text)
{
    const auto utf8 = utf8Of (text);
    double value = 0.0;

    // sscanf counts converted values and not literal characters, so the first pattern succeeds
    // once a number has been read: "4.00:1" and "4" both give 4. An empty text returns EOF, which
    // is negative, fails both tests and leads to 0.
    if (std::sscanf (utf8.c_str(), "%lf:1", &value) >= 1 || std::sscanf (utf8.c_str(), "%lf", &value) == 1)
        return value;

    return 0.0;
}

double inverseRatioTextToValue (const juce::String& text)
{
    // Kept in a named string because two separate parses may read it.
    const auto utf8 = utf8Of (text);
    double value = 0.0;

    // The ratio form has to be tried first, since the plain pattern would read "1:2.50" as 1.
    // "2.5" fails on the leading 1 and is taken by the second pattern. A lone "1" lacks the colon,
    // so it reaches the second pattern too and gives 1.
    if (std::sscanf (utf8.c_str(), "1:%lf", &value) == 1 || std::sscanf (utf8.c_str(), "%lf", &value) == 1)
        return value;

    return 0.0;
}
