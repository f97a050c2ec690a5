/*
 * Checks the conversions between levels and linear gain, the sliding window maximum with its gain
 * smoother reset, and the parser for SPL presets. The boolean passed first to the conversions
 * chooses loudness units, which sit 0.691 below plain decibels for the same linear value. The
 * window tests drive one object through reset, beginPass and push in that order, because reset
 * sizes the ring and beginPass sets how many pushes count. The preset tests run one parser over
 * literal text and over the embedded JSON.
 */
#include "model/levels/LevelConversions.h"
#include "analysis/loudness/SlidingWindowMaximum.h"

#include <gtest/gtest.h>

#include <BinaryData.h>

#include <cmath>
#include <limits>

TEST (LevelConversions, DecibelsAndLinearGainConvertBothWays)
{
    constexpr auto inf = std::numeric_limits<float>::infinity();

    EXPECT_EQ (levelToLinearGain (false, 0.0f), 1.0f);
    EXPECT_NEAR (levelToLinearGain (false, -6.0206f), 0.5f, 1e-6f);
    EXPECT_EQ (levelToLinearGain (false, -inf), 0.0f);
    // NaN has to read as silence, because a power function would hand it on as NaN.
    EXPECT_EQ (levelToLinearGain (false, std::nanf ("")), 0.0f);

    EXPECT_EQ (linearGainToLevel (false, 1.0f), 0.0f);
    EXPECT_EQ (linearGainToLevel (false, 0.0f), -inf);
    // A negative gain has no real logarithm, so it reads as silence just as zero does.
    EXPECT_EQ (linearGainToLevel (false, -0.5f), -inf);

    // Loudness units carry the 0.691 offset.
    EXPECT_NEAR (unitLevelToLinear (true, -0.691), 1.0, 1e-12);
    EXPECT_NEAR (linearToUnitLevel (true, 1.0), -0.691, 1e-12);
    EXPECT_NEAR (levelToLinearGain (true, -0.691f), 1.0f, 1e-6f);
    EXPECT_NEAR (linearGainToLevel (true, 1.0f), -0.691f, 1e-6f);

    EXPECT_NEAR (unitLevelToLinear (false, -20.0), 0.1, 1e-15);
    EXPECT_EQ (unitLevelToLinear (false, -std::numeric_limits<double>::infinity()), 0.0);
    EXPECT_EQ (linearToUnitLevel (false, 0.0), -std::numeric_limits<double>::infinity());
    EXPECT_NEAR (linearToUnitLevel (false, 0.1), -20.0, 1e-12);

    // Only the offset moves: -23 loudness units are -22.309 dB, while -23 dB are -23.691 loudness
    // units.
    EXPECT_EQ (loudnessUnitToDecibels (true, -23.0), -23.0 + 0.691);
    EXPECT_EQ (loudnessUnitToDecibels (false, -23.0f), -23.0f);
    EXPECT_EQ (decibelsToLoudnessUnit (true, -23.0), -23.0 - 0.691);
    EXPECT_EQ (decibelsToLoudnessUnit (false, -23.0f), -23.0f);
}

TEST (LevelConversions, SlidingWindowResetsToOneRingAndResetGainSmootherKeepsIt)
{
    SlidingWindowMaximum w;
    w.reset (0);
    ASSERT_EQ (w.rings.size(), 1u);
    // The ring holds one entry more than the requested length, so reset (0) still has room for one
    // value and reset (8) gets 9.
    EXPECT_EQ (w.rings[0]->entries.capacity(), 1u);
    EXPECT_EQ (w.window, 1u);
    EXPECT_EQ (w.rings[0]->maxEver, -std::numeric_limits<float>::infinity());
    EXPECT_EQ (w.slopeLimit, std::numeric_limits<float>::infinity());

    w.reset (8);
    EXPECT_EQ (w.rings.size(), 1u);
    EXPECT_EQ (w.rings[0]->entries.capacity(), 9u);
    EXPECT_EQ (w.window, 9u);

    w.gainDb = -3.5f;
    w.slopeLimit = 0.25f;
    // The smoother's reset lifts the slope limit again but must leave the ring and window as reset
    // (8) sized them.
    resetGainSmoother (w);
    EXPECT_EQ (w.gainSlot, 0u);
    EXPECT_EQ (w.slopeLimit, std::numeric_limits<float>::infinity());
    EXPECT_EQ (w.window, 9u);
    EXPECT_EQ (w.rings.size(), 1u);

    // One entry more than the largest 64-bit count would wrap to 0, so this length has to throw.
    EXPECT_THROW (w.reset (std::numeric_limits<std::uint64_t>::max()), std::length_error);
}

TEST (LevelConversions, SplPresetsSkipUnnamedEntriesAndDefaultTheLevel)
{
    const auto presets = parseSplPresets (R"({"spl": [{"name": "Quiet", "spl": 68}, {"name": "", "spl": 70}, {"name": "Loud"}]})");
    // The entry with the empty name is gone, so "Loud" moves up to index 1, and its missing level
    // reads as 83.
    ASSERT_EQ (presets.size(), 2u);
    EXPECT_EQ (presets[0].name, "Quiet");
    EXPECT_EQ (presets[0].spl, 68.0);
    EXPECT_EQ (presets[1].name, "Loud");
    EXPECT_EQ (presets[1].spl, 83.0);

    EXPECT_TRUE (parseSplPresets ("not json {").empty());
    EXPECT_TRUE (parseSplPresets (R"({"spl": 5})").empty());
    EXPECT_TRUE (parseSplPresets ("{\"spl\": " + juce::String::repeatedString ("[", 1000000)).empty()); // nesting past the parser's stack
}

TEST (LevelConversions, EmbeddedPresetsListTheSixReferenceLevels)
{
    const auto presets = parseSplPresets (juce::String::fromUTF8 (SolvaranBinaryData::splValues_json,
                                                                 SolvaranBinaryData::splValues_jsonSize));
    ASSERT_EQ (presets.size(), 6u);

    const double levels[] = { 68, 73, 79, 83, 85, 92 };
    for (size_t i = 0; i < 6; ++i)
        EXPECT_EQ (presets[i].spl, levels[i]);

    EXPECT_EQ (presets[0].name, "Quiet (68 dB SPL)");
    EXPECT_EQ (presets[3].name, "K-System (83 dB SPL)");
}

TEST (LevelConversions, SlidingWindowKeepsTheMaximumOfTheLastPushes)
{
    constexpr auto inf = std::numeric_limits<float>::infinity();
    SlidingWindowMaximum w;
    w.reset (3);   // a ring of 4 entries

    w.beginPass (-2.0f, 3);
    EXPECT_EQ (w.maximum(), -inf);
    EXPECT_EQ (w.gainDb, -2.0f);
    EXPECT_EQ (w.immediateCut, 0.0f);

    // (pushed value, maximum of the last three pushes)
    const std::pair<float, float> steps[] = {
        { -6.0f, -6.0f }, { -1.0f, -1.0f }, { -9.0f, -1.0f }, { -8.0f, -1.0f }, { -7.0f, -7.0f },
        { -inf, -7.0f }, { -inf, -7.0f }, { -inf, -inf }, { 0.5f, 0.5f }, { 0.5f, 0.5f }, { -3.0f, 0.5f }, { -4.0f, 0.5f }, { -5.0f, -3.0f },
    };

    // After -8 the window still holds -1; pushing -7 drives it out, so the maximum falls to -7.
    // Equal values count separately: the second 0.5 keeps the maximum up through -3 and -4, and
    // only -5 lowers it to -3.
    for (const auto& [value, expected] : steps)
    {
        w.push (value);
        EXPECT_EQ (w.maximum(), expected) << "after pushing " << value;
    }

    // A new pass forgets everything; with a window of one the maximum is the last value.
    w.beginPass (0.0f, 1);
    EXPECT_EQ (w.maximum(), -inf);
    w.push (-1.0f);
    w.push (-4.0f);
    EXPECT_EQ (w.maximum(), -4.0f);
}
