/*
 * Drives the settings JSON reader and writer of the mix document and fixes their contract: exact
 * error messages, accepted ranges, key order and defaults. Most cases start from the object
 * written for default settings and change a single key, so a failure points at that key. The
 * reader reports failure through its return value and an error string, and leaves the caller's
 * record alone when it fails. Further tests cover the link between a preset reference and its
 * transition profile, the reduced preset form, and the reading of optional root and mode pairs.
 */
#include <gtest/gtest.h>

#include "model/mix/SolvaranMixDocument.h"

#include <functional>

namespace
{
    using Settings = SolvaranMixDocument::Settings;

    // The text is wrapped in an array and element 0 returned, so a bare scalar such as -1 goes
    // through the same call as an object. A parse error is recorded as a test failure but does not
    // stop the caller.
    juce::var parse (const juce::String& text)
    {
        juce::var value;
        EXPECT_TRUE (juce::JSON::parse ("[" + text + "]", value).wasOk()) << text;
        return value[0];
    }

    // The default settings object with one key replaced (valueText given) or removed (null).
    juce::var defaultsWith (const char* key, const char* valueText)
    {
        // Built anew on each call, because the edit below changes the object in place.
        auto object = SolvaranMixDocument::settingsToJson (Settings {});

        // Null means "remove the key", which differs from a JSON null value. setProperty also adds
        // a key the defaults lack, as happens with targetBpm.
        if (valueText == nullptr)
            object.getDynamicObject()->removeProperty (key);
        else
            object.getDynamicObject()->setProperty (key, parse (valueText));

        return object;
    }

    // The default loudness is -14.0, so a -9.5 that survives a failed read shows the reader did
    // not assign a half-read or default record.
    Settings marked()
    {
        Settings settings;
        settings.targetLufs = -9.5;     // tells an untouched record from a default one
        return settings;
    }
}

TEST (MixSettingsJson, EveryReaderMessageLeavesTheRecordUntouched)
{
    // A null value stands for an absent key.
    struct Case { const char* key; const char* value; const char* message; };
    // Many values sit just past an edge: allowedRoots 4096 is one above the full mask 4095,
    // allowedModes 64 is one above 63, and 39.9 and 300.1 lie on either side of the 40 to 300 BPM
    // range. A zero root mask is refused too, since it would allow no root. An absent
    // keyMatchingScope, keyChangePolicy or searchMode gives the "unknown" message, while other
    // required keys have a "missing" one. The flags includeHalfDoubleTime and useSourcePlaylist
    // refuse text and numbers respectively.
    const Case cases[] = {
        { "maximumBpmAdjustment", "-1", "Mix document contains an invalid BPM limit" },
        { "maximumBpmAdjustment", "301", "Mix document contains an invalid BPM limit" },
        { "maximumBpmAdjustment", "\"5\"", "Mix document contains an invalid BPM limit" },
        { "maximumBpmDifference", "true", "Mix document contains an invalid BPM limit" },
        { "includeHalfDoubleTime", "\"true\"", "Mix document contains an invalid half/double-time BPM option" },
        { "useSourcePlaylist", "1", "Mix document contains an invalid playlist source selection" },
        { "keyModel", nullptr, "Mix document is missing its key model" },
        { "keyModel", "\"krumhansl\"", "Mix document contains an unknown key model" },
        { "keyProfile", nullptr, "Mix document is missing its key profile" },
        { "keyProfile", "\"iso226-2023@99\"", "Mix document contains an unknown key profile" },
        { "transitionProfile", nullptr, "Transition profile is missing its relation rules" },
        { "bpmStrategy", nullptr, "Mix document is missing its BPM strategy" },
        { "bpmStrategy", "\"Keylock\"", "Mix document contains an unknown BPM strategy" },
        { "allowedRoots", nullptr, "Mix document is missing its allowed-root filter" },
        { "allowedRoots", "0", "Mix document contains an invalid allowed-root filter" },
        { "allowedRoots", "4096", "Mix document contains an invalid allowed-root filter" },
        { "allowedModes", nullptr, "Mix document is missing its allowed-mode filter" },
        { "allowedModes", "64", "Mix document contains an invalid allowed-mode filter" },
        { "keyMatchingScope", nullptr, "Mix document contains an unknown key-matching scope" },
        { "keyMatchingScope", "\"split_track\"", "Mix document contains an unknown key-matching scope" },
        { "pitchShiftMaximumSemitones", nullptr, "Mix document is missing its pitch-shift range" },
        { "pitchShiftMaximumSemitones", "0", "Mix document pitch-shift range is outside the supported range" },
        { "pitchShiftMaximumSemitones", "3", "Mix document pitch-shift range is outside the supported range" },
        { "pitchShiftToleranceCents", nullptr, "Mix document is missing its pitch-shift tolerance" },
        { "pitchShiftToleranceCents", "0.5", "Mix document pitch-shift tolerance is outside the supported range" },
        { "useChromaDetailRanking", nullptr, "Mix document is missing its chroma-detail preference" },
        { "groupIds", nullptr, "Mix document is missing its group filter" },
        { "groupIds", "\"g1\"", "Mix document is missing its group filter" },
        { "targetLufs", nullptr, "Mix document is missing its loudness target" },
        { "targetLufs", "0.5", "Mix document loudness target is outside the supported range" },
        { "targetLufs", "-70.5", "Mix document loudness target is outside the supported range" },
        { "targetBpm", "39.9", "Mix document BPM target is outside the supported range" },
        { "targetBpm", "300.1", "Mix document BPM target is outside the supported range" },
        { "keyChangePolicy", nullptr, "Mix document contains an unknown key-change policy" },
        { "keyChangePolicy", "\"prefer_stable\"", "Mix document contains an unknown key-change policy" },
        { "searchMode", nullptr, "Mix document contains an unknown search mode" },
        { "searchMode", "\"Optimal\"", "Mix document contains an unknown search mode" },
    };

    for (const auto& c : cases)
    {
        // A fresh record and error for each case, so nothing left by one case can mask the next.
        auto settings = marked();
        juce::String error;
        EXPECT_FALSE (SolvaranMixDocument::settingsFromJson (defaultsWith (c.key, c.value), settings, error)) << c.key;
        // The value is checked before printing because streaming a null character pointer is
        // undefined.
        EXPECT_EQ (error, c.message) << c.key << " " << (c.value != nullptr ? c.value : "absent");
        EXPECT_EQ (settings.targetLufs, -9.5) << c.key;
    }

    // An empty array is valid JSON but not an object, so it is refused as a whole before single
    // keys matter.
    auto settings = marked();
    juce::String error;
    EXPECT_FALSE (SolvaranMixDocument::settingsFromJson (parse ("[]"), settings, error));
    EXPECT_EQ (error, "Mix document is missing its planning settings");

    // The first failing check in reading order wins.
    auto twoFaults = defaultsWith ("searchMode", "\"fast\"");
    // Both keys are now bad and the BPM limit is the one reported. Moving checks around in the
    // reader changes which message a doubly broken document gives.
    twoFaults.getDynamicObject()->setProperty ("maximumBpmAdjustment", -3);
    EXPECT_FALSE (SolvaranMixDocument::settingsFromJson (twoFaults, settings, error));
    EXPECT_EQ (error, "Mix document contains an invalid BPM limit");
}

TEST (MixSettingsJson, BoundsAndOptionalKeys)
{
    // Each case carries a predicate instead of an expected value, because the fields under test
    // have different types.
    struct Case { const char* key; const char* value; std::function<bool (const Settings&)> holds; };
    // BPM limits are cut to whole numbers, then capped: 7.9 gives 7, 30 gives 24, and 40 gives 12
    // for the difference. Only values far out, such as 301, are errors. Absent limits and flags
    // take their defaults. Conversion is looser for some keys than others: allowedRoots takes the
    // text "12" as 12, although a BPM limit given as text is refused. A non-string group id is
    // skipped, so ["a", 3, "b"] gives a and b. A key profile id is trimmed and lower-cased before
    // it is matched.
    const Case cases[] = {
        { "maximumBpmAdjustment", "30", [] (const Settings& s) { return s.strategy.maximumBpmAdjustment == 24; } },
        { "maximumBpmAdjustment", "7.9", [] (const Settings& s) { return s.strategy.maximumBpmAdjustment == 7; } },
        { "maximumBpmDifference", "12.5", [] (const Settings& s) { return s.strategy.maximumBpmDifference == 12; } },
        { "maximumBpmDifference", "40", [] (const Settings& s) { return s.strategy.maximumBpmDifference == 12; } },
        { "maximumBpmAdjustment", nullptr, [] (const Settings& s) { return s.strategy.maximumBpmAdjustment == 0; } },
        { "includeHalfDoubleTime", nullptr, [] (const Settings& s) { return ! s.strategy.includeHalfDoubleTime; } },
        { "useSourcePlaylist", nullptr, [] (const Settings& s) { return s.useSourcePlaylist; } },
        { "targetBpm", "40", [] (const Settings& s) { return s.targetBpm == 40.0; } },
        { "targetBpm", "300", [] (const Settings& s) { return s.targetBpm == 300.0; } },
        { "pitchShiftToleranceCents", "1", [] (const Settings& s) { return s.strategy.pitchShiftToleranceCents == 1.0; } },
        { "allowedRoots", "\"12\"", [] (const Settings& s) { return s.strategy.allowedRoots == 12; } },
        { "useChromaDetailRanking", "0", [] (const Settings& s) { return ! s.strategy.useChromaDetailRanking; } },
        { "groupIds", "[\"a\", 3, \"b\"]", [] (const Settings& s) { return s.groupIds == juce::StringArray { "a", "b" }; } },
        { "keyProfile", "\" ISO226-2023@79 \"", [] (const Settings& s) { return keyProfileId (s.keyProfile) == "iso226-2023@79"; } },
    };

    for (const auto& c : cases)
    {
        Settings settings;
        juce::String error;
        // Fatal, since the predicate below says nothing about a record that was not read.
        ASSERT_TRUE (SolvaranMixDocument::settingsFromJson (defaultsWith (c.key, c.value), settings, error)) << c.key << ": " << error;
        EXPECT_TRUE (c.holds (settings)) << c.key << " " << (c.value != nullptr ? c.value : "absent");
    }
}

TEST (MixSettingsJson, RoundTripKeepsEveryFieldAndOmitsAbsentOnes)
{
    // The fields are moved off their defaults, so one forgotten by the writer or the reader would
    // come back as the default and fail the comparison. Several sit on a limit: 24 and 12 are the
    // caps for the BPM limits, and -70.0 is accepted where -70.5 is refused.
    Settings settings;
    settings.keyModel = KeyModel::zovModal;
    parseKeyProfileId ("iso226-2003@73", settings.keyProfile);
    settings.strategy.transitionProfile = SolvaranTransitionProfile::forFactoryPreset (SolvaranFactoryTransitionPreset::steadyHarmony);
    settings.transitionPresetId = "factory/steady-harmony";
    settings.transitionPresetName = "Steady Harmony";
    // 0x0f0 sets bits 4 to 7, and the 5 below sets bits 0 and 2. Partial masks show that the bits
    // themselves survive.
    settings.strategy.allowedRoots = 0x0f0;
    settings.strategy.allowedModes = 5;
    settings.strategy.keyMatchingScope = KeyMatchingScope::wholeTrack;
    settings.strategy.bpmStrategy = BpmStrategy::pitchShift;
    settings.strategy.pitchShiftMaximumSemitones = 2;
    settings.strategy.pitchShiftToleranceCents = 3.5;
    settings.strategy.maximumBpmAdjustment = 24;
    settings.strategy.maximumBpmDifference = 12;
    settings.strategy.includeHalfDoubleTime = true;
    settings.strategy.useChromaDetailRanking = false;
    settings.groupIds = { "g2", "g1" };
    settings.useSourcePlaylist = false;
    settings.targetLufs = -70.0;
    settings.targetBpm = 126.5;
    settings.keyChangePolicy = KeyChangePolicy::requireChanging;
    settings.searchMode = SearchMode::optimal;

    // Goes through real text, not just the value tree, so number formatting and string escaping
    // are part of the round trip.
    const auto text = juce::JSON::toString (SolvaranMixDocument::settingsToJson (settings), true);
    Settings read;
    juce::String error;
    ASSERT_TRUE (SolvaranMixDocument::settingsFromJson (parse (text), read, error)) << error;
    EXPECT_TRUE (read == settings);

    // An unset tempo target is left out of the object instead of being written as null.
    const auto defaults = SolvaranMixDocument::settingsToJson (Settings {});
    EXPECT_FALSE (defaults.getDynamicObject()->hasProperty ("targetBpm"));
    const auto& keys = defaults.getDynamicObject()->getProperties();
    // The object keeps its properties in the order they were set, so this list fixes the order in
    // which the writer adds them. targetBpm is missing here because the defaults have none.
    const char* order[] = { "keyModel", "keyProfile", "transitionProfile", "transitionPresetId", "transitionPresetName",
                            "bpmStrategy", "allowedRoots", "allowedModes", "keyMatchingScope", "pitchShiftMaximumSemitones",
                            "pitchShiftToleranceCents", "maximumBpmAdjustment", "maximumBpmDifference", "includeHalfDoubleTime",
                            "useChromaDetailRanking", "groupIds", "useSourcePlaylist", "targetLufs", "keyChangePolicy", "searchMode" };
    // Fatal, so that the loop does not index past the end of the property list.
    ASSERT_EQ (keys.size(), 20);
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ (keys.getName (i).toString(), order[i]);

    // An empty preset id or name is left out, not written as an empty string.
    auto noPreset = settings;
    noPreset.transitionPresetId = {};
    noPreset.transitionPresetName = {};
    noPreset.strategy.transitionProfile.rules[0].name = "Edited";
    const auto written = SolvaranMixDocument::settingsToJson (noPreset);
    EXPECT_FALSE (written.getDynamicObject()->hasProperty ("transitionPresetId"));
    EXPECT_FALSE (written.getDynamicObject()->hasProperty ("transitionPresetName"));
}

TEST (MixSettingsJson, PresetReferenceIsReconciledWithTheProfile)
{
    // The reference is set after writing, which allows combinations the writer would not produce,
    // such as empty strings that it would omit.
    const auto withReference = [] (const char* id, const char* name, const SolvaranTransitionProfile& profile)
    {
        Settings settings;
        settings.strategy.transitionProfile = profile;
        auto object = SolvaranMixDocument::settingsToJson (settings);
        object.getDynamicObject()->setProperty ("transitionPresetId", id);
        object.getDynamicObject()->setProperty ("transitionPresetName", name);
        Settings read;
        juce::String error;
        EXPECT_TRUE (SolvaranMixDocument::settingsFromJson (object, read, error)) << error;
        return read;
    };

    const auto steady = SolvaranTransitionProfile::forFactoryPreset (SolvaranFactoryTransitionPreset::steadyHarmony);
    auto edited = steady;
    // A changed rule name alone is enough to stop the profile matching a factory preset.
    edited.rules[1].name = "Mine";
    // The cases below keep raw pointers into this string, so it has to outlive them.
    const juce::String user = "user/0123456789abcdef0123456789abcdef";

    struct Case { Settings read; const char* id; const char* name; };
    // An empty or unknown factory reference is settled by comparing the profile with the factory
    // presets: a match supplies both id and name, and without one both are cleared. A user
    // reference is kept with its stored name even though the profile was edited. The last case
    // keeps factory/relentless although the profile is the Steady Harmony one, so a reference that
    // is recognised is not overruled by the profile.
    const Case cases[] = {
        { withReference ("factory/no-such-preset", "Old", steady), "factory/steady-harmony", "Steady Harmony" },
        { withReference ("", "", steady), "factory/steady-harmony", "Steady Harmony" },
        { withReference ("factory/no-such-preset", "Old", edited), "", "" },
        { withReference (user.toRawUTF8(), "Gone", edited), user.toRawUTF8(), "Gone" },
        { withReference ("factory/relentless", "Steady Progression", steady), "factory/relentless", "Steady Progression" },
    };

    for (const auto& c : cases)
    {
        EXPECT_EQ (c.read.transitionPresetId, c.id);
        EXPECT_EQ (c.read.transitionPresetName, c.name);
    }
}

TEST (MixSettingsJson, PresetFormDropsTheMixFilters)
{
    Settings settings;
    settings.groupIds = { "g1" };
    settings.useSourcePlaylist = false;

    // The group filter and playlist choice belong to one mix, so the preset form leaves them out
    // and otherwise still starts with keyModel.
    const auto preset = SolvaranMixDocument::settingsToPresetJson (settings);
    EXPECT_FALSE (preset.getDynamicObject()->hasProperty ("groupIds"));
    EXPECT_FALSE (preset.getDynamicObject()->hasProperty ("useSourcePlaylist"));
    EXPECT_EQ (preset.getDynamicObject()->getProperties().getName (0).toString(), "keyModel");

    // The full form is passed to the preset reader on purpose: the stored "g1" and false must be
    // ignored, giving the default empty list and true.
    auto stored = SolvaranMixDocument::settingsToJson (settings);
    Settings read;
    juce::String error;
    ASSERT_TRUE (SolvaranMixDocument::settingsFromPresetJson (stored, read, error)) << error;
    EXPECT_TRUE (read.groupIds.isEmpty());
    EXPECT_TRUE (read.useSourcePlaylist);
    // Copies of a juce::var share one underlying object, so a reader that removed keys through a
    // plain copy would also empty the caller's. The size of 1 rules that out.
    EXPECT_EQ (stored["groupIds"].size(), 1);   // the caller's value is not changed
}

TEST (MixSettingsJson, OptionalKeyPairs)
{
    struct Case { const char* text; bool ok; int root, mode; };
    // Both keys absent is fine and leaves the -7 markers alone; one without the other fails, also
    // without writing. When both are present they are stored before the range check, so root 12 is
    // returned together with false. Callers must therefore not use the result after a failure.
    // Valid roots run from 0 to 11 and modes from 0 to 5.
    const Case cases[] = {
        { R"({})", true, -7, -7 },
        { R"({"outgoingRoot": 3})", false, -7, -7 },
        { R"({"outgoingMode": 3})", false, -7, -7 },
        { R"({"outgoingRoot": 11, "outgoingMode": 5})", true, 11, 5 },
        { R"({"outgoingRoot": 12, "outgoingMode": 0})", false, 12, 0 },
        { R"({"outgoingRoot": -1, "outgoingMode": 0})", false, -1, 0 },
        { R"({"outgoingRoot": 0, "outgoingMode": 6})", false, 0, 6 },
    };

    for (const auto& c : cases)
    {
        int result[2] = { -7, -7 };
        EXPECT_EQ (readOptionalKeyPair (parse (c.text), "outgoingRoot", "outgoingMode", result), c.ok) << c.text;
        EXPECT_EQ (result[0], c.root) << c.text;
        EXPECT_EQ (result[1], c.mode) << c.text;
    }
}
