/*
 * Checks the parameter lookup tables and the free functions that turn parameter values into text,
 * codes and JSON, by comparing fixed inputs with literal expected results. The catalogue tests
 * address a parameter by slot number within its kind: kind 0 is float, 1 is choice and 2 is bool.
 * The value tests then cover display names, text parsing, loudness type arithmetic and number
 * export. The tests share no state, so they may run in any order. Only the last one builds a
 * processor, because it asks which parameters are registered with the host.
 */
#include <gtest/gtest.h>
#include <zov_common/zov_common.h>

#include <cmath>
#include <limits>

TEST (ParamsCatalogue, LookupsOutsideTheRangeFallBackToRowZeroOrEmpty)
{
    // Float slots end at 206, so 207 is the first index past the table, while -1 and 1000 cover
    // the other side and a distant value.
    for (const int slot : { -1, 207, 1000 })
    {
        // A bad slot still yields a usable id and name, those of row zero, but label and
        // description come back empty. A caller therefore cannot detect a bad slot from the id.
        EXPECT_STREQ (PluginParams::getParamId (slot), "blockSize");
        EXPECT_STREQ (PluginParams::getParamName (slot), "Blocksize (samples)");
        EXPECT_STREQ (PluginParams::getParamLabel (slot), "");
        EXPECT_STREQ (PluginParams::getParamDescription (slot), "");
    }

    // Choice slots end at 73 and bool slots at 86, so 74 and 87 are the first indices past their
    // tables.
    EXPECT_STREQ (PluginParams::getChoiceParamId (74), "blockSizeUnits");
    EXPECT_STREQ (PluginParams::getChoiceParamName (-1), "Blocksize Units");
    EXPECT_STREQ (PluginParams::getChoiceParamDescription (74), PluginParams::getChoiceParamDescription (0));
    EXPECT_STREQ (PluginParams::getBoolParamId (87), "sidechain");
    EXPECT_STREQ (PluginParams::getBoolParamName (87), "Sidechain");
    // Bool labels differ from float labels here: outside the range they take row zero's text
    // instead of an empty string.
    EXPECT_STREQ (PluginParams::getBoolParamLabel (87), "Sidechain");
    EXPECT_STREQ (PluginParams::getBoolParamDescription (-5), "Sidechain enable/disable");

    // An empty label inside the range.
    EXPECT_STREQ (PluginParams::getBoolParamLabel (74), "");
    // The trailing space is part of the stored label, and the exact comparison fails if it is
    // trimmed.
    EXPECT_STREQ (PluginParams::getParamLabel (3), "/ ");
}

TEST (ParamsCatalogue, IdsByKindAndTheProductsRows)
{
    // The first argument picks the table and the second the row in it. Slot 7 is "preferDark" only
    // as a bool, since the same number names other parameters in the other kinds. An unknown kind
    // such as 3 gives an empty id, not the row zero fallback.
    EXPECT_STREQ (PluginParams::getIdForKind (2, 7), "preferDark");
    EXPECT_STREQ (PluginParams::getIdForKind (0, 76), "chordGain");
    EXPECT_STREQ (PluginParams::getIdForKind (1, 73), "syncThresholdMode");
    EXPECT_STREQ (PluginParams::getIdForKind (3, 0), "");

    EXPECT_STREQ (PluginParams::getParamName (76), "Chord volume (dB)");
    EXPECT_STREQ (PluginParams::getParamLabel (76), "Chord volume");
    EXPECT_STREQ (PluginParams::getBoolParamName (33), "Host BPM");
    EXPECT_STREQ (PluginParams::getBoolParamName (7), "Dark Mode");
    EXPECT_STREQ (PluginParams::getBoolParamLabel (7), "Dark mode");
    // The two escaped bytes are the UTF-8 form of the Greek letter beta. The comparison is
    // bytewise, so the table must hold the same encoding.
    EXPECT_STREQ (PluginParams::getParamLabel (143), "Kaiser \xce\xb2");

    // Last rows of each kind, so a shifted table shows.
    EXPECT_STREQ (PluginParams::getParamId (206), "syncAlignmentMs");
    EXPECT_STREQ (PluginParams::getBoolParamId (86), "compensationLearn");
}

TEST (ParamsCatalogue, ThresholdSlots)
{
    // The loop runs one step past both ends of the float table, so the out-of-range slots -1 and
    // 207 must answer false as well.
    for (int slot = -1; slot <= 207; ++slot)
    {
        const bool expected = slot == 85 || slot == 86 || slot == 97 || slot == 151 || slot == 153;
        EXPECT_EQ (isThresholdParam (slot), expected) << slot;
    }
}

TEST (ParamValueText, ChoiceOptionLists)
{
    const auto none = PluginParams::getChoiceOptions (74);
    EXPECT_TRUE (none.options.isEmpty());
    EXPECT_TRUE (none.placeholder.isEmpty());
    EXPECT_FALSE (none.highlight);
    EXPECT_TRUE (PluginParams::getChoiceOptions (-1).options.isEmpty());
    // Slot 7 lies inside the choice range and still has no options, so an empty list does not by
    // itself mean a bad slot.
    EXPECT_TRUE (PluginParams::getChoiceOptions (7).options.isEmpty());

    const auto calibration = PluginParams::getChoiceOptions (43);
    EXPECT_EQ (calibration.options.size(), 5);
    EXPECT_TRUE (calibration.highlight);

    // Two slots offer the same filter list, so an index means the same entry in both.
    EXPECT_EQ (PluginParams::getChoiceOptions (56).options, PluginParams::getChoiceOptions (63).options);
    EXPECT_EQ (PluginParams::getChoiceOptions (63).options[4], "Tilt");

    const auto longStats = PluginParams::getChoiceOptions (15).options;
    const auto shortStats = PluginParams::getChoiceOptions (14).options;
    // The sizes are asserted first, so a wrong length stops the test before the entries are
    // compared. The short list must be the first eight entries of the long one, which lets an
    // index below 8 name the same statistic in both.
    ASSERT_EQ (longStats.size(), 11);
    ASSERT_EQ (shortStats.size(), 8);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ (shortStats[i], longStats[i]);

    const auto units = PluginParams::getChoiceOptions (0);
    EXPECT_EQ (units.options, juce::StringArray ({ "Samples", "Time (ms)", "Beats" }));
    EXPECT_EQ (units.placeholder, "samples");

    // Prefixed lists, two of them sharing one table.
    EXPECT_EQ (PluginParams::getChoiceOptions (29).options[2], "Gate attack: ms-soft");
    EXPECT_EQ (PluginParams::getChoiceOptions (30).options[0], "Gate release: sync");
    EXPECT_EQ (PluginParams::getChoiceOptions (6).options[0], "Linear rate: OFF");
    EXPECT_EQ (PluginParams::getChoiceOptions (6).placeholder, "Disabled");
    EXPECT_EQ (PluginParams::getChoiceOptions (8).options[8], "Look-ahead: Trend");
    // Text with bytes above 127 goes through fromUTF8, because a juce::String built from a plain
    // char pointer expects ASCII.
    EXPECT_EQ (PluginParams::getChoiceOptions (17).options[0], juce::String::fromUTF8 ("Source \xe2\x80\xba Target"));
    EXPECT_EQ (PluginParams::getChoiceOptions (37).options[3], "ISO 226:2003 (Modern)");
}

TEST (ParamValueText, DisplayNamesAndSuffixes)
{
    EXPECT_STREQ (getLoudnessWeightingName (3), "ISO 226:2023 (Refined)");
    EXPECT_STREQ (getLoudnessWeightingName (4), "None (Flat)");
    EXPECT_STREQ (getColourGroupName (9), "Source");
    EXPECT_STREQ (getVisualizerModeName (6), "Combined: delta");
    EXPECT_STREQ (getSpectralModeName (2), "None");
    EXPECT_STREQ (getMeterTypeName (5), "LUFS Integrated");
    EXPECT_STREQ (getLowLevelModeName (-1), "Low-Level: Disabled");
    EXPECT_STREQ (getLoudnessUnitSuffix (8), " dBTP");
    // Type 12 lies past the last loudness type, 11, and still gets the LUFS suffix, although
    // isLufsLoudnessType (12) is false.
    EXPECT_STREQ (getLoudnessUnitSuffix (12), " LUFS");
    // The flag changes only the unit text for the same type: " dB" when set, " dBFS" when clear.
    EXPECT_STREQ (getLoudnessUnitSuffixFor (4, true), " dB");
    EXPECT_STREQ (getLoudnessUnitSuffixFor (4, false), " dBFS");
    EXPECT_STREQ (getLoudnessRelativeUnitSuffix (10), " LU");
    EXPECT_STREQ (getStatisticName (9, false), "PLR");
    EXPECT_STREQ (getStatisticName (9, true), "PLR (True Peak - Integrated)");
    EXPECT_STREQ (getStatisticName (11, true), "Integrated (LUFS)");
    // For statistic 1 the second argument decides the unit: 3 gives dBTP and 12 gives LUFS.
    EXPECT_STREQ (getStatisticUnitSuffix (1, 3), " dBTP");
    EXPECT_STREQ (getStatisticUnitSuffix (1, 12), " LUFS");
    EXPECT_STREQ (getStatisticUnitSuffix (9, 0), " dB");
    EXPECT_STREQ (getStatisticUnitSuffix (11, 2), " LUFS");
    EXPECT_TRUE (juce::String (getCalibrationInstruction (4)).startsWith ("adjust trim"));
    EXPECT_TRUE (juce::String (getCalibrationInstruction (2)).startsWith ("adjust reference SPL"));
}

TEST (ParamValueText, ValueTextsRoundTrip)
{
    // Conversion truncates toward zero. Rounding would give 3 and -4, and rounding down would also
    // turn -3.7 into -4.
    EXPECT_EQ (intValueToText (2.9), "2");
    EXPECT_EQ (intValueToText (-3.7), "-3");
    EXPECT_EQ (ratioToText (2.0), "2.00:1");
    EXPECT_EQ (inverseRatioToText (0.5), "1:0.50");

    // Hours, minutes and seconds are summed without limiting the minutes: 1:90:00 is 3600 + 5400 =
    // 9000. Three-digit hours, a missing field and empty text all give 0, so a failed parse looks
    // the same as a clock at zero.
    const std::pair<const char*, double> clocks[] = {
        { "01:02:03", 3723.0 }, { "1:90:00", 9000.0 }, { "123:00:00", 0.0 }, { "01:02", 0.0 }, { "", 0.0 }
    };
    for (const auto& [text, seconds] : clocks)
        EXPECT_EQ (clockTextToSeconds (text), seconds) << text;

    // The number before the colon counts, leading spaces are skipped and the ":1" part may be
    // missing. Text that does not start with a number gives 0.
    const std::pair<const char*, double> ratios[] = { { "4:1", 4.0 }, { "4", 4.0 }, { "  2.5:1", 2.5 }, { "x4", 0.0 } };
    for (const auto& [text, value] : ratios)
        EXPECT_EQ (ratioTextToValue (text), value) << text;

    // Here the number after the colon counts, or the whole text when there is no colon. An
    // unreadable second part gives 1, while text with no number at all gives 0.
    const std::pair<const char*, double> inverse[] = { { "1:4", 4.0 }, { "1.5", 1.5 }, { "1:x", 1.0 }, { "abc", 0.0 } };
    for (const auto& [text, value] : inverse)
        EXPECT_EQ (inverseRatioTextToValue (text), value) << text;
}

TEST (ParamValueFunctions, LoudnessTypeMaps)
{
    // type: lufs, integrated, peak, linked, per channel, measure, unlinked
    struct Row { int type; bool lufs, integrated, peak, linked, perChannel; int measure, unlinked; };
    // Measures 0 to 4 occupy types 0 to 4 per channel and 5 to 9 linked, so linking adds 5: peak
    // type 3 becomes 8. The integrated measure 5 breaks that pattern with types 10 and 11. The
    // last three rows pin values outside 0 to 11, which map to measure 0; of these only 13 reads
    // as per channel.
    const Row rows[] = {
        { 0,  true,  false, false, false, true,  0, 0 },
        { 3,  false, false, true,  false, true,  3, 3 },
        { 5,  true,  false, false, true,  false, 0, 0 },
        { 8,  false, false, true,  true,  false, 3, 3 },
        { 10, true,  true,  false, false, true,  5, 10 },
        { 11, true,  true,  false, true,  false, 5, 10 },
        { 12, false, false, false, false, false, 0, 0 },
        { 13, false, false, false, false, true,  0, 0 },
        { -1, false, false, false, false, false, 0, 0 },
    };

    for (const auto& row : rows)
    {
        EXPECT_EQ (isLufsLoudnessType (row.type), row.lufs) << row.type;
        EXPECT_EQ (isIntegratedLoudnessType (row.type), row.integrated) << row.type;
        EXPECT_EQ (isPeakLoudnessType (row.type), row.peak) << row.type;
        EXPECT_EQ (isLinkedLoudnessType (row.type), row.linked) << row.type;
        EXPECT_EQ (isPerChannelLoudnessType (row.type), row.perChannel) << row.type;
        EXPECT_EQ (loudnessMeasureIndex (row.type), row.measure) << row.type;
        EXPECT_EQ (unlinkedLoudnessType (row.type), row.unlinked) << row.type;
    }

    EXPECT_EQ (makeLoudnessType (3, true), 8);
    EXPECT_EQ (makeLoudnessType (5, true), 11);
    EXPECT_EQ (makeLoudnessType (5, false), 10);
    // A measure above 5 is treated as measure 0, and linking that gives 0 + 5 = 5.
    EXPECT_EQ (makeLoudnessType (6, true), 5);
    EXPECT_EQ (makeLoudnessType (0, false), 0);

    // Every type maps back to itself through its measure and link.
    for (int type = 0; type <= 11; ++type)
        EXPECT_EQ (makeLoudnessType (loudnessMeasureIndex (type), isLinkedLoudnessType (type)), type) << type;
}

TEST (ParamValueFunctions, ChoiceCodesAndCategories)
{
    // Key contours 1 and 3 map one number higher, to 2 and 4. Values outside the list, here 4 and
    // -1, map to 0.
    EXPECT_EQ (keyContourToLoudnessContour (1), 2);
    EXPECT_EQ (keyContourToLoudnessContour (3), 4);
    EXPECT_EQ (keyContourToLoudnessContour (4), 0);
    EXPECT_EQ (keyContourToLoudnessContour (-1), 0);
    // The two slope lists start at different orders: index 0 is a first-order filter in one and
    // second-order in the other. Passing an index to the wrong function gives a different filter
    // without any error.
    EXPECT_EQ (filterOrderForSlope (0), 1);
    EXPECT_EQ (filterOrderForSlope (5), 8);
    EXPECT_EQ (filterOrderForSlopeFrom12 (0), 2);
    EXPECT_EQ (filterOrderForSlopeFrom12 (3), 6);
    EXPECT_EQ (codeForSelector1to4 (2), 6);
    // A selector outside its span still returns a code, here 1 for selector 5, so callers get no
    // sign of a bad value.
    EXPECT_EQ (codeForSelector1to4 (5), 1);
    EXPECT_EQ (codeForSelector1to2 (2), 5);
    EXPECT_EQ (codeForSelector1to2 (0), 3);
    EXPECT_FALSE (isDitheredBallistics (3));
    EXPECT_TRUE (isDitheredBallistics (2));

    // The upper 16 bits hold the category group, and group 2 is the meters. Only the six values
    // 0x20000 to 0x20005 count, so 0x20006 fails despite its group, and 0x10001 fails because it
    // belongs to group 1.
    EXPECT_TRUE (isMeterCategory (0x20000));
    EXPECT_TRUE (isMeterCategory (0x20005));
    EXPECT_FALSE (isMeterCategory (0x20006));
    EXPECT_FALSE (isMeterCategory (0x10001));
    EXPECT_STREQ (parameterCategoryName (0x20002), "compressorLimiterGainReductionMeter");
    EXPECT_STREQ (parameterCategoryName (0), "genericParameter");
    EXPECT_STREQ (parameterCategoryName (0x20006), "unknown");
    EXPECT_STREQ (parameterCategoryName (1), "unknown");
}

TEST (ParamValueFunctions, JsonNumbersStayValidJson)
{
    // JSON has no literal for NaN or infinity, so these become strings. Finite numbers stay
    // doubles, up to the largest one.
    EXPECT_EQ (toJsonNumber (std::numeric_limits<double>::quiet_NaN()), juce::var ("nan"));
    EXPECT_EQ (toJsonNumber (std::numeric_limits<double>::infinity()), juce::var ("inf"));
    EXPECT_EQ (toJsonNumber (-std::numeric_limits<double>::infinity()), juce::var ("-inf"));
    EXPECT_TRUE (toJsonNumber (1e308).isDouble());
    EXPECT_EQ ((double) toJsonNumber (std::numeric_limits<double>::max()), std::numeric_limits<double>::max());

    juce::StringArray list;
    // Both helpers append to the list they are given and call the function with indices from 0, so
    // the second call adds its five labels after the first three. An empty prefix leaves the label
    // as the function returned it.
    addPrefixedLabels3 (list, [] (int i) { return juce::String (i); }, "n");
    addPrefixedLabels5 (list, [] (int i) { return juce::String (i * 2); }, "");
    EXPECT_EQ (list, juce::StringArray ({ "n0", "n1", "n2", "0", "2", "4", "6", "8" }));
}

TEST (AutomationParameters, OnlyRegisteredHostParametersOfTheThreeKindsExist)
{
    PluginAudioProcessor processor;
    struct Case { int kind, index; bool exists; };
    // The preferDark index is used with kinds 2 and 3 to show that the kind is checked too. Each
    // count used as an index is the first slot past its table.
    const Case cases[] = {
        { 0, PluginParamSlots::chordGain, true },
        { 2, PluginParamSlots::preferDark, true },
        { 3, PluginParamSlots::preferDark, false },
        { -1, 0, false },
        { 0, -1, false },
        { 0, PluginParams::floatCount, false },
        { 1, PluginParams::choiceCount, false },
        { 2, PluginParams::boolCount, false },
    };

    for (const auto& c : cases)
        EXPECT_EQ (hasAutomationParameter (processor, c.kind, c.index), c.exists) << c.kind << " " << c.index;
}
