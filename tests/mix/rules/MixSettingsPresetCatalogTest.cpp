/*
 * Runs the Mix settings preset catalog against real files in temporary folders, from loading and
 * refusing damaged input to editing, reloading and sharing one path between two catalogs. Each
 * catalog is loaded before it is edited, because a catalog whose load failed refuses edits. The
 * tests then compare the returned error or preset id with the list in memory and with what the
 * file holds. Names and settings are passed as named variables because the catalog writes the
 * trimmed or normalised value back into them.
 */
#include <gtest/gtest.h>

#include "mix/rules/SolvaranMixSettingsPresetCatalog.h"
#include "model/text/SolvaranJsonFiles.h"
#include "support/TestSupport.h"

namespace
{
    using Catalog = SolvaranMixSettingsPresetCatalog;
    using Settings = SolvaranMixDocument::Settings;

    const juce::String unavailable = "Mix settings preset catalog is unavailable; reopen Solvaran DJ after preserving the existing catalog file";

    // Compares raw bytes rather than parsed content, so a rewrite that only changed formatting or
    // line endings would still count as a change.
    juce::MemoryBlock bytesOf (const juce::File& file)
    {
        juce::MemoryBlock bytes;
        file.loadFileAsData (bytes);
        return bytes;
    }

    // Changes one planning field and leaves the rest at their defaults, so two results differ only
    // by the adjustment passed in.
    Settings tempoSettings (int adjustment)
    {
        Settings settings;
        settings.strategy.maximumBpmAdjustment = adjustment;
        return settings;
    }

    // Both arguments are pasted in as raw JSON, so the caller supplies any quotes: "5" yields a
    // numeric default, while "\"\"" yields an empty string, meaning no default is chosen.
    juce::String catalogText (const juce::String& presetsText, const juce::String& defaultText)
    {
        return R"({"format": "zov-solvaran-dj-mix-settings-preset-catalog", "version": 1, "defaultPresetId": )" + defaultText
             + R"(, "presets": )" + presetsText + "}";
    }

    // Builds the entry with the catalog's own writer, so that everything except the fault a case
    // introduces has the form the loader expects.
    juce::String presetText (const juce::String& id, const juce::String& name, bool withSettings = true)
    {
        auto value = Catalog::presetToJson ({ id, name, {}, Settings {} });
        // The dynamic object is shared with the var, so removing the property here changes the
        // value that is formatted below.
        if (! withSettings)
            value.getDynamicObject()->removeProperty ("settings");

        return formatJsonLine (value);
    }
}

// A missing file is a valid empty catalog, not an error: the load succeeds and edits become
// possible. The factory preset is found by its id although no file holds it.
TEST (MixSettingsPresetCatalog, NoFileMeansFactoryDefaults)
{
    solvaran::test::TempFolder temp;
    Catalog catalog (temp.file ("mix-settings-presets.json").getFullPathName());
    ASSERT_EQ (catalog.load().error, "");
    EXPECT_TRUE (catalog.loaded);
    EXPECT_TRUE (catalog.defaultSettings() == Settings {});
    EXPECT_EQ (catalog.defaultPresetName(), "Factory Settings");
    // An empty base name falls back to the standard one, and with no presets there is no number to
    // add.
    EXPECT_EQ (catalog.uniqueNewName ("", {}), "New Mix Settings Preset");

    const auto factory = Catalog::factoryPreset();
    EXPECT_EQ (factory.id, "factory/default");
    EXPECT_EQ (factory.description, "Restore factory planning settings while keeping this Mix's candidates, tracklist, locks, and details.");
    EXPECT_EQ (catalog.presetById ("factory/default")->name, "Factory Settings");
    EXPECT_FALSE (catalog.presetById ("factory/other").has_value());
}

// Each case gives the file one fault and expects the whole load to be refused. After that, all
// five edits must fail and leave the file's bytes alone, so a damaged catalog can still be
// recovered by hand.
TEST (MixSettingsPresetCatalog, DamagedCatalogIsRefusedAndNeverWritten)
{
    const juce::String id1 = "0123456789abcdef0123456789abcdef", id2 = "fedcba9876543210fedcba9876543210";

    struct Case { const char* what; juce::String text; const char* message; };
    // The ids are 32 hex digits without a prefix, which is why "user/" plus a valid id is refused.
    // A name of one space counts as missing, and "Club" and "CLUB" count as the same name.
    const Case cases[] = {
        { "default not a string", catalogText ("[" + presetText (id1, "A") + "]", "5"), "Mix settings preset catalog contains an invalid default selection" },
        { "missing default", catalogText ("[" + presetText (id1, "A") + "]", "\"" + id2 + "\""), "Mix settings preset catalog refers to a missing default preset" },
        { "names differ in case", catalogText ("[" + presetText (id1, "Club") + ", " + presetText (id2, "CLUB") + "]", "\"\""), "Mix settings preset catalog contains duplicate preset names" },
        { "same id", catalogText ("[" + presetText (id1, "A") + ", " + presetText (id1, "B") + "]", "\"\""), "Mix settings preset catalog contains a duplicate preset ID" },
        { "no settings", catalogText ("[" + presetText (id1, "A", false) + "]", "\"\""), "Mix document is missing its planning settings" },
        { "reference as id", catalogText ("[" + presetText ("user/" + id1, "A") + "]", "\"\""), "Mix settings preset catalog contains an invalid preset ID" },
        { "no name", catalogText ("[" + presetText (id1, " ") + "]", "\"\""), "Mix settings preset is missing its name" },
        { "not an object", catalogText ("[7]", "\"\""), "Mix settings preset contains invalid data" },
        { "no list", R"({"format": "zov-solvaran-dj-mix-settings-preset-catalog", "version": 1})", "Mix settings preset catalog is missing its preset list" },
        { "version 2", R"({"format": "zov-solvaran-dj-mix-settings-preset-catalog", "version": 2, "presets": []})", "Mix settings preset catalog version 2 is not supported" },
        { "not JSON", "garbage", "Mix settings preset catalog could not be parsed: " },
    };

    solvaran::test::TempFolder temp;

    for (const auto& c : cases)
    {
        // Every case gets its own file; "same id" becomes same-id.json.
        const auto file = temp.file (juce::String (c.what).replace (" ", "-") + ".json");
        ASSERT_TRUE (file.replaceWithText (c.text));
        const auto before = bytesOf (file);

        Catalog catalog (file.getFullPathName());
        // Only the start is compared, because the parse error goes on with the parser's own text
        // after the colon.
        EXPECT_TRUE (catalog.load().error.startsWith (c.message)) << c.what;
        EXPECT_FALSE (catalog.loaded);
        EXPECT_TRUE (catalog.defaultPresetId.isEmpty());

        juce::String name = "New";
        auto settings = tempoSettings (2);
        EXPECT_EQ (catalog.saveAs (name, {}, settings).error, unavailable);
        EXPECT_EQ (catalog.update (id1, settings).error, unavailable);
        EXPECT_EQ (catalog.rename (id1, name, {}).error, unavailable);
        EXPECT_EQ (catalog.remove (id1).error, unavailable);
        EXPECT_EQ (catalog.setDefault ({}).error, unavailable);
        EXPECT_EQ (bytesOf (file), before) << c.what;
        // Even after a refused load, callers still get usable settings: the factory ones.
        EXPECT_TRUE (catalog.defaultSettings() == Settings {});
    }

    // A folder at the path must not be taken for a missing file, which would load as an empty
    // catalog.
    const auto folder = temp.file ("folder.json");
    ASSERT_TRUE (folder.createDirectory().wasOk());
    Catalog atFolder (folder.getFullPathName());
    EXPECT_EQ (atFolder.load().error, "Mix settings preset catalog path is not a file");
}

TEST (MixSettingsPresetCatalog, SavedPresetsDropTheMixFiltersAndFollowTheDefault)
{
    solvaran::test::TempFolder temp;
    Catalog catalog (temp.file ("catalog.json").getFullPathName());
    catalog.load();

    auto mix = tempoSettings (3);
    // These two fields belong to one particular Mix, so saving resets them to their defaults
    // before the preset is stored.
    mix.groupIds = { "g1" };
    mix.useSourcePlaylist = false;

    juce::String name = "  Club  ";
    const auto club = catalog.saveAs (name, "  fast  ", mix);
    ASSERT_EQ (club.error, "");
    EXPECT_EQ (name, "Club");
    EXPECT_TRUE (mix.groupIds.isEmpty());            // the caller's record is normalised too
    EXPECT_TRUE (mix.useSourcePlaylist);
    EXPECT_EQ (catalog.presetById (club.presetId)->description, "fast");
    EXPECT_FALSE (catalog.file.loadFileAsString().contains ("groupIds"));
    // The name check ignores case, so "club" collides with "Club"; the suggestion keeps the
    // spelling it was given and starts counting at 2.
    EXPECT_EQ (catalog.uniqueNewName ("club", {}), "club 2");

    // Matching ignores the Mix's own filters; any planning field breaks it.
    auto current = tempoSettings (3);
    current.groupIds = { "g9" };
    EXPECT_EQ (catalog.matchingPresetId (current), club.presetId);
    EXPECT_EQ (catalog.matchingPresetId (Settings {}), "factory/default");
    // The adjustment is still 3, so this field alone is what ends the match with Club.
    current.transitionPresetName = "Renamed";
    EXPECT_EQ (catalog.matchingPresetId (current), "");

    struct Refusal { Settings settings; const char* message; };
    auto noRoots = Settings {};
    noRoots.strategy.allowedRoots = 0;
    auto tooFast = Settings {};
    tooFast.targetBpm = 400.0;
    for (auto c : { Refusal { noRoots, "Could not save the Mix settings preset: Mix document contains an invalid allowed-root filter" },
                    Refusal { tooFast, "Could not save the Mix settings preset: Mix document BPM target is outside the supported range" } })
    {
        juce::String other = "Other";
        EXPECT_EQ (catalog.saveAs (other, {}, c.settings).error, c.message);
    }
    // Both refused saves left the list with Club as its only entry.
    EXPECT_EQ (catalog.presets.size(), 1u);

    juce::String blank = "   ";
    auto plain = Settings {};
    EXPECT_EQ (catalog.saveAs (blank, {}, plain).error, "A Mix settings preset requires a name");
    // The name is trimmed before the comparison, and the message quotes the new spelling, not the
    // stored "Club".
    juce::String taken = " CLUB ";
    EXPECT_EQ (catalog.saveAs (taken, {}, plain).error, "Another Mix settings preset is already named \"CLUB\"");

    // The default follows set, update and remove; setting it again writes nothing.
    juce::String second = "Another";
    auto slower = tempoSettings (5);
    const auto another = catalog.saveAs (second, {}, slower);
    ASSERT_EQ (catalog.setDefault (club.presetId).error, "");
    EXPECT_EQ (catalog.defaultPresetName(), "Club");
    // JUCE counts months from 0, so this is 1 January 2000. Any write would move the file's time
    // to the present, which makes an unnecessary save visible.
    const juce::Time longAgo (2000, 0, 1, 0, 0);
    ASSERT_TRUE (catalog.file.setLastModificationTime (longAgo));
    EXPECT_EQ (catalog.setDefault (club.presetId).presetId, club.presetId);
    EXPECT_EQ (catalog.file.getLastModificationTime(), longAgo);

    auto faster = tempoSettings (9);
    faster.groupIds = { "g2" };
    // The default is held as an id, so updating that preset changes the default settings from 3 to
    // 9 without choosing it again.
    ASSERT_EQ (catalog.update (club.presetId, faster).error, "");
    EXPECT_EQ (catalog.defaultSettings().strategy.maximumBpmAdjustment, 9);
    EXPECT_TRUE (faster.groupIds.isEmpty());         // an update normalises the caller's record too
    // Removing a preset that is not the default leaves the choice alone; removing the default
    // itself, two lines on, clears it.
    EXPECT_EQ (catalog.remove (another.presetId).error, "");
    EXPECT_EQ (catalog.defaultPresetId, club.presetId);
    EXPECT_EQ (catalog.remove (club.presetId).error, "");
    EXPECT_TRUE (catalog.defaultPresetId.isEmpty());
    EXPECT_TRUE (catalog.defaultSettings() == Settings {});

    // Update, rename and remove of missing entries are covered with the transition catalog's in
    // PresetCatalogEditsTest.cpp.
    const char* gone = "The selected Mix settings preset no longer exists";
    // The factory preset is not a stored entry, so it cannot be chosen by its id.
    EXPECT_EQ (catalog.setDefault ("factory/default").error, gone);
    EXPECT_EQ (catalog.setDefault (club.presetId).error, gone);
}

// Presets are listed by name regardless of case, not in order of saving: Beta is saved first, yet
// ALPHA comes first after the reload. Ids stay the same through a rename and a reload.
TEST (MixSettingsPresetCatalog, IdentifiersAndOrderSurviveAReload)
{
    solvaran::test::TempFolder temp;
    Catalog catalog (temp.file ("catalog.json").getFullPathName());
    catalog.load();

    juce::String b = "Beta", a = "alpha", renamed = "ALPHA";
    auto settings = tempoSettings (1);
    const auto beta = catalog.saveAs (b, {}, settings).presetId;
    const auto alpha = catalog.saveAs (a, {}, settings).presetId;
    EXPECT_EQ (catalog.rename (alpha, renamed, {}).error, "");   // only the letter case changes
    juce::String clash = "beta";
    EXPECT_EQ (catalog.rename (alpha, clash, {}).error, "Another Mix settings preset is already named \"beta\"");
    ASSERT_EQ (catalog.setDefault (beta).error, "");

    // A second catalog on the same path can only know what was written to the file.
    Catalog reloaded (catalog.file.getFullPathName());
    ASSERT_EQ (reloaded.load().error, "");
    ASSERT_EQ (reloaded.presets.size(), 2u);
    EXPECT_EQ (reloaded.presets[0].id, alpha);
    EXPECT_EQ (reloaded.presets[0].name, "ALPHA");
    EXPECT_EQ (reloaded.presets[1].id, beta);
    EXPECT_EQ (reloaded.defaultPresetId, beta);
}

TEST (MixSettingsPresetCatalog, UnwritableFolderKeepsTheList)
{
    solvaran::test::TempFolder temp;
    // A regular file stands where a parent folder is needed, so creating "sub" fails whatever the
    // user's permissions are.
    const auto blocker = temp.file ("blocker");
    ASSERT_TRUE (blocker.replaceWithText ("x"));

    Catalog catalog (blocker.getChildFile ("sub/catalog.json").getFullPathName());
    ASSERT_EQ (catalog.load().error, "");
    juce::String name = "Mine";
    auto settings = tempoSettings (1);
    EXPECT_EQ (catalog.saveAs (name, {}, settings).error, "Could not create " + blocker.getChildFile ("sub").getFullPathName());
    // The list must not show a preset that never reached the disk.
    EXPECT_TRUE (catalog.presets.empty());
}

TEST (MixSettingsPresetCatalog, TheDefaultChoiceOfAnotherWriterSurvivesItsSaves)
{
    solvaran::test::TempFolder temp;
    const auto path = temp.file ("catalog.json").getFullPathName();
    // Both catalogs load before the file exists, so each starts with an empty list and knows
    // nothing of the other's later saves.
    Catalog a (path), b (path);
    ASSERT_EQ (a.load().error, "");
    ASSERT_EQ (b.load().error, "");

    juce::String name = "Club";
    auto settings = tempoSettings (3);
    const auto club = a.saveAs (name, {}, settings).presetId;
    ASSERT_EQ (a.setDefault (club).error, "");

    // B never saw Club nor its choice as the default; its save and its rename keep both.
    name = "Lounge";
    settings = tempoSettings (5);
    const auto lounge = b.saveAs (name, {}, settings).presetId;
    ASSERT_TRUE (lounge.isNotEmpty());
    EXPECT_EQ (b.defaultPresetId, club);

    // Reads through a new catalog on every call, so the answer never comes from the lists held by
    // a or b. It uses EXPECT because ASSERT cannot be used in a lambda that returns a value.
    const auto onDisk = [&path]
    {
        Catalog reader (path);
        EXPECT_EQ (reader.load().error, "");
        return reader;
    };

    EXPECT_EQ (onDisk().defaultPresetId, club);
    EXPECT_EQ (onDisk().presets.size(), 2u);

    // A, now behind B, chooses B's preset; B removes it and the factory preset is the default again.
    ASSERT_EQ (a.setDefault (lounge).error, "");
    EXPECT_EQ (onDisk().defaultPresetId, lounge);
    // B still holds Club as the default in memory, while the file names Lounge. The choice is
    // cleared because the removal works from the file.
    ASSERT_EQ (b.remove (lounge).error, "");
    EXPECT_EQ (onDisk().defaultPresetId, "");
    EXPECT_EQ (onDisk().presets.size(), 1u);
    // A's own list still has Lounge from its last edit, but the file decides, and the refusal
    // leaves the default empty.
    EXPECT_EQ (a.setDefault (lounge).error, "The selected Mix settings preset no longer exists");
    EXPECT_EQ (onDisk().defaultPresetId, "");
}
