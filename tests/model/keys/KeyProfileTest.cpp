/*
 * Checks the contour and level pair that makes up a key profile: how raw values are snapped to a
 * preset, how a profile is written as an id or a label, and how ids are read back. The preset list
 * sits behind most of this, since normalising picks an ISO level from it and the id parser refuses
 * levels outside it. Equality builds on normalising, so two profiles that differ in raw values can
 * still be equal.
 */
#include <gtest/gtest.h>

#include "model/keys/KeyProfile.h"

namespace
{
    KeyProfile iso2023 (double level) { return { KeyContourType::iso226_2023, level }; }
}

TEST (KeyProfile, EmbeddedPresetsAreTheSixReferenceLevels)
{
    auto& presets = referenceSplPresets();
    ASSERT_EQ (presets.size(), 6u);
    const double levels[] = { 68, 73, 79, 83, 85, 92 };
    for (size_t i = 0; i < 6; ++i)
        EXPECT_DOUBLE_EQ (presets[i].spl, levels[i]);
    EXPECT_EQ (presets[0].name, "Quiet (68 dB SPL)");
    EXPECT_EQ (presets[5].name, "Loud (92 dB SPL)");
}

TEST (KeyProfile, NormalisationSnapsIsoLevelsToTheNearestPresetAndTiesGoLow)
{
    struct Case { KeyContourType contour; double level; KeyContourType contourOut; double levelOut; };
    // ISO contours take the closest preset: 80 is 1 away from 79 and 3 away from 83, so it becomes
    // 79, while 70.5 is 2.5 away from both 68 and 73 and goes to the lower one. A level of 100
    // ends at 92, and NaN ends at 68. The other contours ignore the level and get 83, and an
    // unknown contour value becomes ecma418.
    const Case cases[] = {
        { (KeyContourType) 7, 40, KeyContourType::ecma418, 83 },
        { KeyContourType::none, 92, KeyContourType::none, 83 },
        { KeyContourType::iso226_2023, 80, KeyContourType::iso226_2023, 79 },
        { KeyContourType::iso226_2023, 70.5, KeyContourType::iso226_2023, 68 },
        { KeyContourType::iso226_2023, 100, KeyContourType::iso226_2023, 92 },
        { KeyContourType::iso226_2003, std::nan (""), KeyContourType::iso226_2003, 68 },
    };
    for (auto& c : cases)
    {
        auto p = normalizeKeyProfile (c.contour, c.level);
        EXPECT_EQ (p.contour, c.contourOut) << c.level;
        EXPECT_DOUBLE_EQ (p.referenceSpl, c.levelOut) << c.level;
    }
    EXPECT_TRUE (KeyProfile::isNormalized (iso2023 (79)));
    EXPECT_FALSE (KeyProfile::isNormalized (iso2023 (80)));
    EXPECT_FALSE (KeyProfile::isNormalized ({ (KeyContourType) 4, 83 }));
}

TEST (KeyProfile, IdsAndDisplayNames)
{
    EXPECT_EQ (keyProfileId ({ KeyContourType::iso226_2003, 85 }), "iso226-2003@85");
    EXPECT_EQ (keyProfileId ({ KeyContourType::ecma418, 92 }), "ecma418");
    EXPECT_EQ (keyProfileId ({ KeyContourType::none, 70 }), "none");
    EXPECT_EQ (keyProfileDisplayName (iso2023 (83)), juce::String (juce::CharPointer_UTF8 ("ISO 226:2023 (Refined) \xc2\xb7 83 dB SPL")));
    EXPECT_EQ (keyProfileDisplayName ({ KeyContourType::none, 83 }), "None (Flat)");
    EXPECT_EQ (keyProfileDisplayName ({ KeyContourType::ecma418, 83 }), "ECMA-418 (Precise)");
}

TEST (KeyProfile, IdParserAcceptsAliasesAndOnlyPresetLevels)
{
    struct Case { const char* text; KeyContourType contour; double level; };
    const Case accepted[] = {
        { " ISO226_2023@73 ", KeyContourType::iso226_2023, 73 },
        { "iso226-2003", KeyContourType::iso226_2003, 83 },
        { "ecma-418", KeyContourType::ecma418, 83 },
        { "ECMA", KeyContourType::ecma418, 83 },
        { "flat", KeyContourType::none, 83 },
        { "off", KeyContourType::none, 83 },
    };
    for (auto& c : accepted)
    {
        // Level 1 is no preset, so a parser that returned true without filling in the profile
        // would be caught.
        KeyProfile p { KeyContourType::none, 1 };
        ASSERT_TRUE (parseKeyProfileId (c.text, p)) << c.text;
        EXPECT_EQ (p.contour, c.contour) << c.text;
        EXPECT_DOUBLE_EQ (p.referenceSpl, c.level) << c.text;
    }

    // The level must be exactly a preset after a single @. The ecma418 id refuses a level suffix
    // even when it is the 83 it would get anyway.
    for (auto* text : { "iso226-2023@80", "iso226-2023@", "@83", "iso226-2023@@83", "iso226-2023@8x",
                        "ecma418@83", "k-weighting", "" })
    {
        KeyProfile p { KeyContourType::none, 1 };
        EXPECT_FALSE (parseKeyProfileId (text, p)) << text;
        EXPECT_EQ (p.contour, KeyContourType::none);
        EXPECT_DOUBLE_EQ (p.referenceSpl, 1);
    }
}

TEST (KeyProfile, ResourceWithoutUsableEntriesFallsBackToOnePresetAt83)
{
    // The third text is valid JSON, but its only entry has an empty name and does not count, so it
    // ends in the same fallback as text that is no JSON.
    for (auto* text : { "", "not json", "{\"spl\":[{\"name\":\"\",\"spl\":70}]}" })
    {
        auto presets = referenceSplPresetsFromText (text);
        ASSERT_EQ (presets.size(), 1u) << text;
        EXPECT_EQ (presets[0].name, "83 dB SPL");
        // With 83 as the only preset in the list passed in, even 68 snaps up to it.
        EXPECT_DOUBLE_EQ (normalizeKeyProfile (KeyContourType::iso226_2023, 68, presets).referenceSpl, 83);
    }

}

TEST (KeyProfile, EqualityComparesNormalisedProfiles)
{
    EXPECT_TRUE (keyProfilesEqual ({ KeyContourType::ecma418, 70 }, { KeyContourType::ecma418, 83 }));
    EXPECT_TRUE (keyProfilesEqual ({ (KeyContourType) 9, 50 }, { KeyContourType::ecma418, 83 }));
    EXPECT_TRUE (keyProfilesEqual (iso2023 (70), iso2023 (68)));
    EXPECT_FALSE (keyProfilesEqual (iso2023 (73), iso2023 (68)));
    EXPECT_FALSE (keyProfilesEqual ({ KeyContourType::iso226_2003, 83 }, iso2023 (83)));
}
