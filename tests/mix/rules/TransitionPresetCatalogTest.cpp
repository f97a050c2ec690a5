/*
 * Exercises a catalog of user transition presets kept in a JSON file, using real files in a
 * temporary folder. A catalog has to be loaded before it can be edited: a missing file loads as an
 * empty list, while a damaged one leaves the catalog unloaded and its edits refused. Presets then
 * go from a profile through saving, reloading, exporting and importing, and are compared by their
 * rules, names and generated ids. The label tests follow the link from a Mix, which holds its own
 * profile plus a preset reference and name, back to the catalog.
 */
#include <gtest/gtest.h>

#include "mix/rules/SolvaranTransitionPresetCatalog.h"
#include "model/text/SolvaranJsonFiles.h"
#include "support/TestSupport.h"

namespace
{
    using Catalog = SolvaranTransitionPresetCatalog;
    using Profile = SolvaranTransitionProfile;

    // Builds a new profile on each call, so a test can change its copy without affecting another
    // comparison.
    Profile steadyHarmony() { return Profile::fromRuleKind (SolvaranRelationRuleKind::steadyHarmony); }

    // Joins the names in the order the catalog holds them, so one comparison checks both the
    // content and the sorting.
    juce::String namesOf (const Catalog& catalog)
    {
        juce::StringArray names;
        for (const auto& preset : catalog.presets)
            names.add (preset.name);

        return names.joinIntoString ("|");
    }

    constexpr int phrygianMode() { return 5; }

    // Uses EXPECT because a fatal assertion cannot be used in a function that returns a value.
    // After a parse failure the test is marked as failed but carries on with whatever the value
    // holds.
    juce::var parseJsonForTest (const juce::String& text)
    {
        juce::var value;
        EXPECT_TRUE (juce::JSON::parse (text, value).wasOk());
        return value;
    }

    // Reads raw bytes, so a change of encoding or line ends would show too. The result of the read
    // is ignored, so callers must make sure the file exists before taking the first copy.
    juce::MemoryBlock bytesOf (const juce::File& file)
    {
        juce::MemoryBlock bytes;
        file.loadFileAsData (bytes);
        return bytes;
    }
}

TEST (TransitionPresetCatalog, MissingFileLoadsEmptyAndTheFirstSaveCreatesIt)
{
    solvaran::test::TempFolder temp;
    Catalog catalog (temp.file ("presets/transition-presets.json").getFullPathName());
    EXPECT_FALSE (catalog.loaded);
    // A missing file is not an error. The loaded flag turns true here although there was nothing
    // to read, and loading alone leaves the disk untouched.
    ASSERT_EQ (catalog.load().error, "");
    EXPECT_TRUE (catalog.loaded);
    EXPECT_FALSE (catalog.file.exists());

    // The name is a variable because saveAs writes the trimmed form back into it, which the check
    // on "My Profile" relies on.
    juce::String name = "  My Profile  ";
    const auto saved = catalog.saveAs (name, " notes ", steadyHarmony());
    ASSERT_EQ (saved.error, "");
    EXPECT_EQ (name, "My Profile");
    EXPECT_EQ (saved.presetId.length(), 32);
    EXPECT_TRUE (saved.presetId.containsOnly ("0123456789abcdef"));
    EXPECT_EQ (SolvaranTransitionPreset::parseUserId (SolvaranTransitionPreset::makeUserId (saved.presetId)), saved.presetId);

    // A second catalog reads the file afresh, so these checks cover what reached the disk and not
    // what the first one still holds in memory.
    Catalog reloaded (catalog.file.getFullPathName());
    ASSERT_EQ (reloaded.load().error, "");
    ASSERT_EQ (reloaded.presets.size(), 1u);
    EXPECT_EQ (reloaded.presets[0].id, saved.presetId);
    EXPECT_EQ (reloaded.presets[0].description, "notes");
    EXPECT_TRUE (profilesEqual (reloaded.presets[0].profile.rules, steadyHarmony().rules));
    // Pins the spacing and the member order as text: format, version, presets, and the id first
    // within a preset. Parsing the file would not notice a change in the spacing.
    EXPECT_TRUE (catalog.file.loadFileAsString().startsWith (R"({"format": "zov-solvaran-dj-transition-preset-catalog", "version": 1, "presets": [{"id": )"));

    struct Case { juce::String name; const char* message; };
    // The first name is empty once trimmed. The second differs from the saved "My Profile" only in
    // case, which already counts as taken.
    const Case refused[] = {
        { "   ", "A transition preset requires a name" },
        { "my profile", "Another transition preset is already named \"my profile\"" },
    };

    // Copies the case because saveAs needs a name it can modify and the array is const.
    for (auto c : refused)
        EXPECT_EQ (catalog.saveAs (c.name, {}, steadyHarmony()).error, c.message);

    auto invalid = steadyHarmony();
    // With this rule off the profile has no enabled rule left, so the save is refused for the
    // profile although the name "Other" is free.
    invalid.rules[0].enabled = false;
    juce::String other = "Other";
    EXPECT_EQ (catalog.saveAs (other, {}, invalid).error,
               "Could not save the transition preset: Transition profile must enable at least one relation rule");
    EXPECT_EQ (catalog.presets.size(), 1u);
}

TEST (TransitionPresetCatalog, DamagedCatalogIsRefusedAndNeverWritten)
{
    struct Case { const char* what; juce::String text; const char* message; };

    SolvaranTransitionPreset entry;
    entry.id = "0123456789abcdef0123456789abcdef";
    entry.name = "My Profile";
    entry.profile = steadyHarmony();
    // The twin has an id of its own and a name that differs only in case, so a catalog holding
    // both breaks the name rule and not the id rule.
    auto twin = entry;
    twin.id = "fedcba9876543210fedcba9876543210";
    twin.name = "my profile";

    // Builds the catalog text by hand, because saveAs would refuse the invalid combinations needed
    // here. The var takes shared ownership of the new object, so it is not deleted explicitly.
    const auto catalogText = [] (std::vector<SolvaranTransitionPreset> presets, const char* format = Catalog::fileFormat)
    {
        juce::Array<juce::var> list;
        for (const auto& preset : presets)
            list.add (SolvaranTransitionPreset::toJson (preset));

        auto* object = new juce::DynamicObject();
        object->setProperty ("format", format);
        object->setProperty ("version", 1);
        object->setProperty ("presets", list);
        return formatJsonLine (juce::var (object));
    };

    auto badId = entry;
    badId.id = "user/" + entry.id;

    // In the duplicate id case the copied twin is also renamed to "Else"; otherwise the clash of
    // names could be reported instead.
    const Case cases[] = {
        { "foreign format", catalogText ({ entry }, "zov-solvaran-dj-transition-preset"), "Transition preset catalog has an unsupported format" },
        { "not JSON", "{\"presets\": [", "Transition preset catalog could not be parsed: " },
        { "no list", R"({"format": "zov-solvaran-dj-transition-preset-catalog", "version": 1})", "Transition preset catalog is missing its preset list" },
        { "duplicate names", catalogText ({ entry, twin }), "Transition preset catalog contains duplicate preset names" },
        { "duplicate ids", catalogText ({ entry, [&] { auto e = twin; e.id = entry.id; e.name = "Else"; return e; }() }), "Transition preset catalog contains a duplicate preset ID" },
        { "reference as id", catalogText ({ badId }), "Transition preset catalog contains an invalid preset ID" },
    };

    solvaran::test::TempFolder temp;
    // Exported from a separate, working catalog, so that the import below can be refused only
    // because of the state of the damaged catalog and not because of its input.
    const auto exported = temp.file ("shared.sdjprofile");
    Catalog source (temp.file ("source.json").getFullPathName());
    source.load();
    ASSERT_EQ (source.exportProfile ("Shared", {}, steadyHarmony(), exported).error, "");

    for (const auto& c : cases)
    {
        const auto file = temp.file (juce::String (c.what).replace (" ", "-") + ".json");
        ASSERT_TRUE (file.replaceWithText (c.text));
        const auto before = bytesOf (file);

        Catalog catalog (file.getFullPathName());
        // Compares the start only, since the message for unparsable JSON continues with details
        // after the colon.
        EXPECT_TRUE (catalog.load().error.startsWith (c.message)) << c.what;
        EXPECT_FALSE (catalog.loaded);
        EXPECT_TRUE (catalog.presets.empty());

        // All the edits give this same message, even those naming an id that the empty list lacks,
        // so availability is checked before the id is looked up.
        const juce::String unavailable = "Transition preset catalog is unavailable; reopen Solvaran DJ after preserving the existing catalog file";
        juce::String name = "New";
        EXPECT_EQ (catalog.saveAs (name, {}, steadyHarmony()).error, unavailable);
        EXPECT_EQ (catalog.update (entry.id, steadyHarmony()).error, unavailable);
        EXPECT_EQ (catalog.rename (entry.id, name, {}).error, unavailable);
        EXPECT_EQ (catalog.remove (entry.id).error, unavailable);
        EXPECT_EQ (catalog.import (exported).error, unavailable);
        EXPECT_EQ (catalog.exportById (entry.id, temp.file ("out.sdjprofile")).error, unavailable);
        EXPECT_EQ (bytesOf (file), before) << c.what;
    }
}

// Update, rename and remove themselves are covered with the Mix settings catalog's in
// PresetCatalogEditsTest.cpp.
TEST (TransitionPresetCatalog, NaturalOrderAndTheLabelFollowingTheUserPreset)
{
    solvaran::test::TempFolder temp;
    Catalog catalog (temp.file ("catalog.json").getFullPathName());
    catalog.load();

    juce::String ids[3];
    const char* names[] = { "Set 10", "set 2", "Set 1" };
    for (int i = 0; i < 3; ++i)
    {
        juce::String name = names[i];
        // The ids stay in the order of saving while the catalog sorts itself, so ids[0] is "Set
        // 10" although that preset ends up last.
        ids[i] = catalog.saveAs (name, {}, steadyHarmony()).presetId;
    }

    // Digits compare as numbers and case is ignored. A plain character comparison would give "Set
    // 1|Set 10|set 2".
    EXPECT_EQ (namesOf (catalog), "Set 1|set 2|Set 10");

    // A Mix that applied "Set 10" is labelled modified once the preset changes.
    SolvaranMixDocument::Settings mix;
    mix.strategy.transitionProfile = steadyHarmony();
    mix.transitionPresetId = SolvaranTransitionPreset::makeUserId (ids[0]);
    mix.transitionPresetName = "Set 10";
    EXPECT_EQ (transitionProfileLabel (mix, catalog), "Set 10");

    // Only the preset changes; the Mix keeps its own steady harmony profile, so the two no longer
    // match.
    ASSERT_EQ (catalog.update (ids[0], Profile::makeGeneralPurpose()).error, "");
    EXPECT_EQ (transitionProfileLabel (mix, catalog), "Set 10 (modified)");

    // Once the preset is gone the reference finds nothing, and the label falls back on the name
    // stored in the Mix, or on plain "Custom" when that is empty too.
    ASSERT_EQ (catalog.remove (ids[0]).error, "");
    EXPECT_EQ (transitionProfileLabel (mix, catalog), "Custom (from Set 10)");
    mix.transitionPresetName = {};
    EXPECT_EQ (transitionProfileLabel (mix, catalog), "Custom");
}

TEST (TransitionPresetCatalog, ExportAndImportKeepTheProfileAndNumberTheName)
{
    solvaran::test::TempFolder temp;
    Catalog catalog (temp.file ("catalog.json").getFullPathName());
    catalog.load();

    auto profile = Profile::makeGeneralPurpose();
    profile.rules[0].setCircleDiagonal (phrygianMode(), 0, 3, true);
    profile.rebuildPairTable();
    juce::String name = "Shared";
    const auto id = catalog.saveAs (name, "Text", profile).presetId;

    const auto file = temp.file ("shared.sdjprofile");
    ASSERT_EQ (catalog.exportById (id, file).error, "");
    const auto exported = parseJsonForTest (file.loadFileAsString());
    const auto& keys = exported.getDynamicObject()->getProperties();
    ASSERT_EQ (keys.size(), 5);
    EXPECT_EQ (keys.getName (0).toString(), "name");
    EXPECT_EQ (keys.getName (3).toString(), "format");
    EXPECT_EQ (exported["format"].toString(), "zov-solvaran-dj-transition-preset");

    // Importing the same file twice adds two presets with new ids. "Shared" is taken, so the first
    // becomes "Shared 2" and the second "Shared 3".
    const auto first = catalog.import (file);
    const auto second = catalog.import (file);
    ASSERT_EQ (first.error, "");
    EXPECT_EQ (catalog.find (first.presetId)->name, "Shared 2");
    EXPECT_EQ (catalog.find (second.presetId)->name, "Shared 3");
    EXPECT_NE (first.presetId, id);
    EXPECT_TRUE (profilesEqual (catalog.find (first.presetId)->profile.rules, profile.rules));
    EXPECT_EQ (catalog.find (first.presetId)->description, "Text");

    EXPECT_EQ (catalog.uniqueImportName ("  ", {}), "Imported Transition Preset");
    // The name is matched without regard to case but keeps the spelling passed in. With "Shared",
    // "Shared 2" and "Shared 3" present, the next free number is 4.
    EXPECT_EQ (catalog.uniqueImportName ("shared", {}), "shared 4");
    EXPECT_EQ (catalog.uniqueImportName ("shared", id), "shared");     // the ignored entry does not count

    const auto nameless = temp.file ("nameless.sdjprofile");
    ASSERT_TRUE (nameless.replaceWithText (R"({"name": " ", "profile": {}, "format": "zov-solvaran-dj-transition-preset", "version": 1})"));
    EXPECT_EQ (catalog.import (nameless).error, "Transition preset is missing its name");
    struct Refused { const char* text; const char* message; };
    // The catalog's format string begins with the preset's, so the format has to be compared as a
    // whole and not by its start.
    for (const auto& refused : { Refused { "{\"name\": ", "Transition preset file could not be parsed: " },
                                 Refused { R"({"format": "zov-solvaran-dj-transition-preset-catalog", "version": 1})", "Transition preset file has an unsupported format" } })
    {
        const auto damaged = temp.file ("damaged.sdjprofile");
        ASSERT_TRUE (damaged.replaceWithText (refused.text));
        EXPECT_TRUE (catalog.import (damaged).error.startsWith (refused.message)) << refused.text;
    }

    const auto wrongVersion = temp.file ("v2.sdjprofile");
    // This file has no name or profile either, yet the version is what gets reported, so it is
    // checked before the contents.
    ASSERT_TRUE (wrongVersion.replaceWithText (R"({"format": "zov-solvaran-dj-transition-preset", "version": 2})"));
    EXPECT_EQ (catalog.import (wrongVersion).error, "Transition preset file version 2 is not supported");

    // Exporting a profile that is passed in needs no loaded catalog, unlike exportById, which has
    // to look the preset up.
    Catalog unloaded (temp.file ("never.json").getFullPathName());
    EXPECT_EQ (unloaded.exportProfile (" ", {}, profile, temp.file ("x.sdjprofile")).error, "A transition preset requires a name");
    EXPECT_EQ (unloaded.exportProfile ("Empty", {}, Profile {}, temp.file ("x.sdjprofile")).error,
               "Could not export the transition preset: Transition profile must contain at least one relation rule");
    EXPECT_EQ (unloaded.exportProfile ("Fine", {}, profile, temp.file ("x.sdjprofile")).error, "");
}

TEST (TransitionPresetCatalog, UnwritableFolderChangesNothing)
{
    solvaran::test::TempFolder temp;
    // A plain file stands where a folder is needed, so creating the folder fails whatever rights
    // the test runs with.
    const auto blocker = temp.file ("blocker");
    ASSERT_TRUE (blocker.replaceWithText ("x"));

    Catalog catalog (blocker.getChildFile ("sub/catalog.json").getFullPathName());
    ASSERT_EQ (catalog.load().error, "");
    juce::String name = "Mine";
    EXPECT_EQ (catalog.saveAs (name, {}, steadyHarmony()).error, "Could not create " + blocker.getChildFile ("sub").getFullPathName());
    // The new preset must not stay in the list when the write failed, or memory and disk would
    // disagree.
    EXPECT_TRUE (catalog.presets.empty());
}

TEST (TransitionPresetCatalog, LabelsOfFactoryReferences)
{
    Catalog catalog;
    SolvaranMixDocument::Settings settings;
    EXPECT_EQ (transitionProfileLabel (settings, catalog), "General Purpose");
    EXPECT_EQ (shortTransitionProfileLabel (settings), "General Purpose");

    settings.strategy.transitionProfile.rules[0].enabled = false;
    settings.strategy.transitionProfile.rebuildPairTable();
    EXPECT_EQ (transitionProfileLabel (settings, catalog), "General Purpose (modified)");

    // This spelling does not resolve to a factory preset, so the label is built from the stored
    // name.
    settings.transitionPresetId = "factory/General-Purpose";
    EXPECT_EQ (transitionProfileLabel (settings, catalog), "Custom (from General Purpose)");

    settings.transitionPresetName = {};
    EXPECT_EQ (shortTransitionProfileLabel (settings), "Custom");
    // The stored name is empty and the reference still does not resolve, so this label comes from
    // matching the profile itself with a factory preset.
    settings.strategy.transitionProfile = Profile::forFactoryPreset (SolvaranFactoryTransitionPreset::relentless);
    EXPECT_EQ (shortTransitionProfileLabel (settings), "Steady Progression");

    EXPECT_EQ (knownTransitionPresetId ("factory/relentless", catalog), "factory/relentless");
    EXPECT_EQ (knownTransitionPresetId ("user/0123456789abcdef0123456789abcdef", catalog), "");
}
