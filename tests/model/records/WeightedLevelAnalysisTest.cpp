/*
 * Checks the loudness distribution record in three respects: its validity rules, its JSON form and
 * the gain worked out from two levels. Most tests start from validRecord and change one thing, so
 * that a failure points to a single rule. Writing accepts even invalid records, which the tests
 * use to produce faulty JSON, while reading refuses them with a message and leaves the target as
 * it was. A missing integrated loudness is minus infinity in memory and an absent member in JSON.
 */
#include "model/records/WeightedLevelAnalysis.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

namespace
{
    constexpr auto minusInfinity = -std::numeric_limits<double>::infinity();

    // The three levels must stay in order, lower <= distribution <= upper. Here they are -29.0,
    // -24.75 and -20.5, with the distribution level exactly midway. Changing one of them can break
    // the order with another, which the fault tests below rely on.
    WeightedLevelAnalysis validRecord()
    {
        WeightedLevelAnalysis a;
        a.contour = LevelContourType::ecma418;
        a.windowSeconds = 0.4;
        a.hopSeconds = 0.1;
        a.lowerPercentile = 0.1;
        a.upperPercentile = 0.95;
        a.absoluteGateDb = -70.0;
        a.lowerPercentileLevelDb = -29.0;
        a.upperPercentileLevelDb = -20.5;
        a.distributionLevelDb = -24.75;
        a.integratedLufs = -23.456789;
        a.momentaryMeasurementCount = 1234;
        return a;
    }

    // Going through text matters because a juce::var in memory still holds the exact doubles,
    // whereas text shows what number formatting and parsing make of them.
    juce::var roundTripText (const juce::var& json)
    {
        return juce::JSON::parse (juce::JSON::toString (json));
    }

    juce::var withMember (const WeightedLevelAnalysis& a, const char* name, const juce::var& value)
    {
        // The var refers to a shared dynamic object, so setting the property through the pointer
        // changes the json that is returned.
        auto json = levelAnalysisToJson (a);
        json.getDynamicObject()->setProperty (name, value);
        return json;
    }

    juce::var withoutMember (const WeightedLevelAnalysis& a, const char* name)
    {
        auto json = levelAnalysisToJson (a);
        json.getDynamicObject()->removeProperty (name);
        return json;
    }
}

TEST (WeightedLevelAnalysis, JsonRoundTripKeepsEveryField)
{
    const auto a = validRecord();
    const auto json = roundTripText (levelAnalysisToJson (a));

    WeightedLevelAnalysis b;
    // Starts with a leftover message so that the test proves a successful read clears it.
    juce::String error ("previous error");
    ASSERT_TRUE (levelAnalysisFromJson (b, json, error));
    EXPECT_TRUE (error.isEmpty());

    EXPECT_EQ (b.contour, a.contour);
    EXPECT_DOUBLE_EQ (b.windowSeconds, a.windowSeconds);
    EXPECT_DOUBLE_EQ (b.hopSeconds, a.hopSeconds);
    EXPECT_DOUBLE_EQ (b.lowerPercentile, a.lowerPercentile);
    EXPECT_DOUBLE_EQ (b.upperPercentile, a.upperPercentile);
    EXPECT_DOUBLE_EQ (b.absoluteGateDb, a.absoluteGateDb);
    // The levels are compared with a tolerance, unlike the settings above, because their text form
    // may carry fewer digits than the double. An integrated value of -23.456789 may come back up
    // to 0.0001 away.
    EXPECT_NEAR (b.distributionLevelDb, a.distributionLevelDb, 1e-4);
    EXPECT_NEAR (b.lowerPercentileLevelDb, a.lowerPercentileLevelDb, 1e-4);
    EXPECT_NEAR (b.upperPercentileLevelDb, a.upperPercentileLevelDb, 1e-4);
    EXPECT_NEAR (b.integratedLufs, a.integratedLufs, 1e-4);
    EXPECT_EQ (b.momentaryMeasurementCount, a.momentaryMeasurementCount);
}

TEST (WeightedLevelAnalysis, JsonHasTheMembersInOrderAndLeavesOutAMissingIntegratedLoudness)
{
    auto a = validRecord();
    // JSON has no number for infinity, so the writer omits integratedLufs, and the reader turns
    // the absent member back into minus infinity. It is the one member whose absence is shown here
    // to be acceptable.
    a.integratedLufs = minusInfinity;
    const auto json = levelAnalysisToJson (a);

    juce::StringArray names;
    for (const auto& p : json.getDynamicObject()->getProperties())
        names.add (p.name.toString());

    // The expected text fixes the order as well as the names, so moving or adding a member in the
    // writer fails here even if reading still works.
    EXPECT_EQ (names.joinIntoString (","),
               "algorithm,version,contour,windowSeconds,hopSeconds,lowerPercentile,upperPercentile,absoluteGateDb,"
               "distributionLevelDb,lowerPercentileLevelDb,upperPercentileLevelDb,momentaryMeasurementCount");
    EXPECT_EQ (json["algorithm"].toString(), "zov-weighted-level-analysis");
    EXPECT_EQ ((int) json["version"], 1);
    EXPECT_EQ (json["contour"].toString(), "ecma-418");

    WeightedLevelAnalysis b;
    juce::String error;
    ASSERT_TRUE (levelAnalysisFromJson (b, roundTripText (json), error));
    EXPECT_EQ (b.integratedLufs, minusInfinity);
}

TEST (WeightedLevelAnalysis, ReaderReportsEachFaultAndLeavesTheRecordUntouched)
{
    const auto a = validRecord();
    auto swapped = a;
    // Swapping the two percentiles puts the lower one at 0.95 and the upper at 0.1. Each lies
    // within 0 to 1, so it is their order that gets the record refused.
    swapped.lowerPercentile = 0.95;
    swapped.upperPercentile = 0.1;
    auto noCount = a;
    noCount.momentaryMeasurementCount = 0;
    auto belowLower = a;
    // -30.0 lies below the lower percentile level of -29.0, so the distribution level falls out of
    // its range.
    belowLower.distributionLevelDb = -30.0;
    auto contour5 = a;
    // An enum value outside the known contours is written as an empty text. The member is then
    // present but unknown, which gives the contour message and not the one for incomplete data.
    contour5.contour = (LevelContourType) 5;

    // The messages separate four kinds of fault: wrong algorithm, version or type of value; a
    // missing member; an unknown contour text; and values that break a rule. Contour texts must
    // match exactly, so neither a different case nor a missing dash is accepted.
    const std::pair<juce::var, const char*> cases[] = {
        { juce::var ("text"), "Unsupported loudness distribution analysis" },
        { juce::var(), "Unsupported loudness distribution analysis" },
        { withoutMember (a, "algorithm"), "Unsupported loudness distribution analysis" },
        { withMember (a, "algorithm", "zov-other"), "Unsupported loudness distribution analysis" },
        { withMember (a, "version", 2), "Unsupported loudness distribution analysis" },
        { withoutMember (a, "hopSeconds"), "Incomplete loudness distribution analysis" },
        { withoutMember (a, "momentaryMeasurementCount"), "Incomplete loudness distribution analysis" },
        { withoutMember (a, "contour"), "Incomplete loudness distribution analysis" },
        { levelAnalysisToJson (contour5), "Unsupported loudness contour" },
        { withMember (a, "contour", "ECMA-418"), "Unsupported loudness contour" },
        { withMember (a, "contour", "ecma418"), "Unsupported loudness contour" },
        { levelAnalysisToJson (swapped), "Invalid loudness distribution analysis" },
        { levelAnalysisToJson (noCount), "Invalid loudness distribution analysis" },
        { levelAnalysisToJson (belowLower), "Invalid loudness distribution analysis" },
        { withMember (a, "windowSeconds", 0.0), "Invalid loudness distribution analysis" },
        { withMember (a, "integratedLufs", std::numeric_limits<double>::infinity()), "Invalid loudness distribution analysis" },
        { withMember (a, "upperPercentileLevelDb", std::nan ("")), "Invalid loudness distribution analysis" },
    };

    for (const auto& [json, message] : cases)
    {
        WeightedLevelAnalysis out;
        // Values that no case contains, so a reader that fills the record before it has finished
        // checking would be caught.
        out.windowSeconds = 7.0;
        out.momentaryMeasurementCount = 99;
        juce::String error;

        EXPECT_FALSE (levelAnalysisFromJson (out, json, error)) << message;
        EXPECT_EQ (error, message) << juce::JSON::toString (json, true);
        EXPECT_EQ (out.windowSeconds, 7.0);
        EXPECT_EQ (out.momentaryMeasurementCount, 99);
    }
}

TEST (WeightedLevelAnalysis, ValidityRequiresEveryRule)
{
    EXPECT_TRUE (isValidLevelAnalysis (validRecord()));

    auto noIntegrated = validRecord();
    // Minus infinity is allowed for the integrated loudness alone among the levels tried here; the
    // same value in distributionLevelDb is one of the breakers below.
    noIntegrated.integratedLufs = minusInfinity;
    EXPECT_TRUE (isValidLevelAnalysis (noIntegrated));

    // Each entry breaks a fresh valid record in one place. The upper level of -25.0, for example,
    // is a plausible number but lies below the distribution level of -24.75.
    const std::function<void (WeightedLevelAnalysis&)> breakers[] = {
        [] (auto& a) { a.contour = (LevelContourType) 5; },
        [] (auto& a) { a.contour = (LevelContourType) -1; },
        [] (auto& a) { a.windowSeconds = 0.0; },
        [] (auto& a) { a.hopSeconds = -0.1; },
        [] (auto& a) { a.lowerPercentile = -0.01; },
        [] (auto& a) { a.upperPercentile = 1.01; },
        [] (auto& a) { a.absoluteGateDb = std::nan (""); },
        [] (auto& a) { a.distributionLevelDb = minusInfinity; },
        [] (auto& a) { a.lowerPercentileLevelDb = std::nan (""); },
        [] (auto& a) { a.upperPercentileLevelDb = -25.0; },
        [] (auto& a) { a.momentaryMeasurementCount = 0; },
    };

    for (size_t i = 0; i < std::size (breakers); ++i)
    {
        auto a = validRecord();
        breakers[i] (a);
        EXPECT_FALSE (isValidLevelAnalysis (a)) << "rule " << i;
    }

    auto contour5 = validRecord();
    contour5.contour = (LevelContourType) 5;
    EXPECT_EQ (levelAnalysisToJson (contour5)["contour"].toString(), "");
}

TEST (WeightedLevelAnalysis, GainToTargetNeedsTwoFiniteLevels)
{
    // The gain is target minus level: -14 - (-20) = 6 dB. If either level is not finite the result
    // is 0, so silence or a missing measurement leads to no change in level and not to an infinite
    // gain.
    EXPECT_DOUBLE_EQ (gainToTarget (-20.0, -14.0), 6.0);
    EXPECT_EQ (gainToTarget (minusInfinity, -14.0), 0.0);
    EXPECT_EQ (gainToTarget (-20.0, std::nan ("")), 0.0);
}
