#include <gtest/gtest.h>

#include "mix/rules/SolvaranMixSettingsPresetCatalog.h"
#include "mix/rules/SolvaranTransitionPresetCatalog.h"
#include "support/TestSupport.h"

#include <functional>
#include <future>

// Update, rename and remove behave alike in both user preset catalogs; each catalog brings its
// content, its wording and an update it refuses.
namespace
{
    enum class Content { changed, refused };

    struct TransitionPresets
    {
        using Catalog = SolvaranTransitionPresetCatalog;
        using Profile = SolvaranTransitionProfile;

        static constexpr const char* factoryId = "factory/general-purpose";
        static constexpr const char* unavailable = "Transition preset catalog is unavailable; reopen Solvaran DJ after preserving the existing catalog file";
        static constexpr const char* gone = "The selected transition preset no longer exists";
        static constexpr const char* requiresName = "A transition preset requires a name";
        static constexpr const char* setOneTaken = "Another transition preset is already named \"set 1\"";
        static constexpr const char* yTaken = "Another transition preset is already named \"preset y\"";
        static constexpr const char* refusedUpdate = "Could not update the transition preset: Transition profile must enable at least one relation rule";

        static Profile steadyHarmony() { return Profile::fromRuleKind (SolvaranRelationRuleKind::steadyHarmony); }

        static Catalog::Result add (Catalog& catalog, juce::String name)
        {
            return catalog.saveAs (name, {}, steadyHarmony());
        }

        static Catalog::Result update (Catalog& catalog, const juce::String& id, Content content)
        {
            auto profile = content == Content::changed ? Profile::makeGeneralPurpose() : steadyHarmony();

            if (content == Content::refused)
                profile.rules[0].enabled = false;

            return catalog.update (id, profile);
        }

        static bool hasChangedContent (const SolvaranTransitionPreset& preset)
        {
            return profilesEqual (preset.profile.rules, Profile::makeGeneralPurpose().rules);
        }
    };

    struct MixSettingsPresets
    {
        using Catalog = SolvaranMixSettingsPresetCatalog;
        using Settings = SolvaranMixDocument::Settings;

        static constexpr const char* factoryId = "factory/default";
        static constexpr const char* unavailable = "Mix settings preset catalog is unavailable; reopen Solvaran DJ after preserving the existing catalog file";
        static constexpr const char* gone = "The selected Mix settings preset no longer exists";
        static constexpr const char* requiresName = "A Mix settings preset requires a name";
        static constexpr const char* setOneTaken = "Another Mix settings preset is already named \"set 1\"";
        static constexpr const char* yTaken = "Another Mix settings preset is already named \"preset y\"";
        static constexpr const char* refusedUpdate = "Could not update the Mix settings preset: Mix document contains an invalid allowed-root filter";

        static Catalog::Result add (Catalog& catalog, juce::String name)
        {
            Settings settings;
            return catalog.saveAs (name, {}, settings);
        }

        static Catalog::Result update (Catalog& catalog, const juce::String& id, Content content)
        {
            Settings settings;

            if (content == Content::changed)
                settings.strategy.maximumBpmAdjustment = 9;
            else
                settings.strategy.allowedRoots = 0;

            return catalog.update (id, settings);
        }

        static bool hasChangedContent (const SolvaranMixSettingsPreset& preset)
        {
            return preset.settings.strategy.maximumBpmAdjustment == 9;
        }
    };

    /** Saves a new preset with default content; its id, or empty when refused. */
    template <typename Traits>
    juce::String save (typename Traits::Catalog& catalog, const juce::String& name)
    {
        return Traits::add (catalog, name).presetId;
    }

    juce::MemoryBlock bytesOf (const juce::File& file)
    {
        juce::MemoryBlock bytes;
        file.loadFileAsData (bytes);
        return bytes;
    }

    template <typename Catalog>
    juce::String namesOf (const Catalog& catalog)
    {
        juce::StringArray names;
        for (const auto& preset : catalog.presets)
            names.add (preset.name + (preset.description.isNotEmpty() ? " (" + preset.description + ")" : juce::String()));

        return names.joinIntoString ("|");
    }

    /** The names a fresh load of the file finds, or the load's error. */
    template <typename Catalog>
    juce::String namesOnDisk (const juce::File& file)
    {
        Catalog reader (file.getFullPathName());
        const auto read = reader.load();
        return read.error.isNotEmpty() ? "error: " + read.error : namesOf (reader);
    }

    /** A loaded catalog file holding "Set 1", "set 2" and "Set 10" (ids in that order of saving:
        "Set 10", "set 2", "Set 1"). */
    template <typename Traits>
    struct SavedCatalog
    {
        solvaran::test::TempFolder temp;
        typename Traits::Catalog catalog { temp.file ("catalog.json").getFullPathName() };
        juce::String ids[3];

        SavedCatalog()
        {
            catalog.load();
            const char* names[] = { "Set 10", "set 2", "Set 1" };
            for (int i = 0; i < 3; ++i)
                ids[i] = save<Traits> (catalog, names[i]);
        }
    };

    template <typename Traits>
    class PresetCatalogEdits : public testing::Test {};

    using Catalogs = testing::Types<TransitionPresets, MixSettingsPresets>;
    TYPED_TEST_SUITE (PresetCatalogEdits, Catalogs);
}

TYPED_TEST (PresetCatalogEdits, AcceptedEditsAreWrittenAndSurviveAReload)
{
    SavedCatalog<TypeParam> saved;
    auto& catalog = saved.catalog;
    ASSERT_EQ (namesOf (catalog), "Set 1|set 2|Set 10");

    const auto updated = TypeParam::update (catalog, saved.ids[1], Content::changed);
    EXPECT_EQ (updated.error, "");
    EXPECT_EQ (updated.presetId, saved.ids[1]);
    EXPECT_EQ (catalog.find (saved.ids[1])->name, "set 2");
    EXPECT_TRUE (TypeParam::hasChangedContent (*catalog.find (saved.ids[1])));

    // Only the letter case changes: the entry's own name does not count as taken.
    juce::String renamed = " SET 10 ";
    const auto rename = catalog.rename (saved.ids[0], renamed, " desc ");
    EXPECT_EQ (rename.error, "");
    EXPECT_EQ (rename.presetId, saved.ids[0]);
    EXPECT_EQ (renamed, "SET 10");

    const auto removed = catalog.remove (saved.ids[2]);
    EXPECT_EQ (removed.error, "");
    EXPECT_EQ (removed.presetId, saved.ids[2]);
    EXPECT_FALSE (catalog.find (saved.ids[2]).has_value());
    EXPECT_EQ (namesOf (catalog), "set 2|SET 10 (desc)");

    typename TypeParam::Catalog reloaded (catalog.file.getFullPathName());
    ASSERT_EQ (reloaded.load().error, "");
    EXPECT_EQ (namesOf (reloaded), "set 2|SET 10 (desc)");
    EXPECT_TRUE (TypeParam::hasChangedContent (*reloaded.find (saved.ids[1])));
}

TYPED_TEST (PresetCatalogEdits, RefusedEditsChangeNeitherFileNorList)
{
    using Catalog = typename TypeParam::Catalog;
    using Result = typename Catalog::Result;

    SavedCatalog<TypeParam> saved;
    auto& catalog = saved.catalog;
    const auto& ids = saved.ids;
    Catalog unloaded (catalog.file.getFullPathName());

    struct Case { juce::String what; std::function<Result()> edit; juce::String message; };
    std::vector<Case> cases = {
        { "update refused content", [&] { return TypeParam::update (catalog, ids[1], Content::refused); }, TypeParam::refusedUpdate },
        { "rename to blank", [&] { juce::String n = "  "; return catalog.rename (ids[1], n, {}); }, TypeParam::requiresName },
        { "rename to another's name in other case", [&] { juce::String n = " set 1 "; return catalog.rename (ids[0], n, {}); },
          TypeParam::setOneTaken },
        { "update before a load", [&] { return TypeParam::update (unloaded, ids[1], Content::changed); }, TypeParam::unavailable },
        { "rename before a load", [&] { juce::String n = "New"; return unloaded.rename (ids[1], n, {}); }, TypeParam::unavailable },
        { "remove before a load", [&] { return unloaded.remove (ids[1]); }, TypeParam::unavailable },
    };

    // No entry has a factory reference, a made-up id, or an id in other letter case.
    for (const auto& missing : { juce::String (TypeParam::factoryId), juce::String ("0123456789abcdef0123456789abcdef"), ids[1].toUpperCase() })
    {
        cases.push_back ({ "update " + missing, [&catalog, missing] { return TypeParam::update (catalog, missing, Content::changed); }, TypeParam::gone });
        cases.push_back ({ "rename " + missing, [&catalog, missing] { juce::String n = "x"; return catalog.rename (missing, n, {}); }, TypeParam::gone });
        cases.push_back ({ "remove " + missing, [&catalog, missing] { return catalog.remove (missing); }, TypeParam::gone });
    }

    const auto before = bytesOf (catalog.file);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto result = c.edit();
        EXPECT_EQ (result.error, c.message);
        EXPECT_EQ (result.presetId, "");
        EXPECT_EQ (namesOf (catalog), "Set 1|set 2|Set 10");
        EXPECT_FALSE (TypeParam::hasChangedContent (*catalog.find (ids[1])));
        EXPECT_EQ (bytesOf (catalog.file), before);
    }
}

TYPED_TEST (PresetCatalogEdits, AFailedWriteKeepsTheList)
{
    SavedCatalog<TypeParam> saved;
    auto& catalog = saved.catalog;

    // Something that is not a file now stands where the catalog is written.
    ASSERT_TRUE (catalog.file.deleteFile());
    ASSERT_TRUE (catalog.file.createDirectory().wasOk());

    juce::String name = "Renamed";
    EXPECT_NE (TypeParam::update (catalog, saved.ids[1], Content::changed).error, "");
    EXPECT_NE (catalog.rename (saved.ids[1], name, {}).error, "");
    EXPECT_NE (catalog.remove (saved.ids[1]).error, "");

    EXPECT_EQ (namesOf (catalog), "Set 1|set 2|Set 10");
    EXPECT_FALSE (TypeParam::hasChangedContent (*catalog.find (saved.ids[1])));
    EXPECT_TRUE (catalog.file.isDirectory());
}

// Two windows (two plug-in instances, or the plug-in and the application) each load the catalog
// once and then save into the one file: every change lands on what the file holds at that moment.
TYPED_TEST (PresetCatalogEdits, TwoWritersOfOneFileKeepEachOthersChanges)
{
    using Catalog = typename TypeParam::Catalog;

    solvaran::test::TempFolder temp;
    const auto path = temp.file ("catalog.json").getFullPathName();
    Catalog a (path), b (path), late (path);

    for (auto* catalog : { &a, &b, &late })
        ASSERT_EQ (catalog->load().error, "");

    const auto onDisk = [&path] { return namesOnDisk<Catalog> (juce::File (path)); };

    const auto x = save<TypeParam> (a, "Preset X");
    const auto y = save<TypeParam> (b, "Preset Y");
    ASSERT_TRUE (x.isNotEmpty() && y.isNotEmpty());
    EXPECT_EQ (onDisk(), "Preset X|Preset Y");
    EXPECT_EQ (namesOf (b), "Preset X|Preset Y") << "a writer's list is what it wrote";

    // Each edits with a list older than the file; the other's entries stay as they are on disk.
    juce::String renamed = "Preset Z";
    EXPECT_EQ (a.rename (x, renamed, "mine").error, "");
    EXPECT_EQ (TypeParam::update (b, y, Content::changed).error, "");
    EXPECT_EQ (onDisk(), "Preset Y|Preset Z (mine)");

    // A name another writer took in between is refused by the file's list, not by the stale one.
    juce::String clash = "preset y";
    EXPECT_EQ (late.rename (x, clash, {}).error, TypeParam::yTaken);
    EXPECT_EQ (onDisk(), "Preset Y|Preset Z (mine)");

    // A preset the other writer removed is gone for this one too, and the removal keeps the rest.
    EXPECT_EQ (b.remove (x).error, "");
    EXPECT_EQ (TypeParam::update (a, x, Content::changed).error, TypeParam::gone);
    EXPECT_EQ (onDisk(), "Preset Y");
    {
        Catalog reader (path);
        ASSERT_EQ (reader.load().error, "");
        EXPECT_TRUE (TypeParam::hasChangedContent (*reader.find (y)));
    }

    // A file that became unreadable after the load is refused and left as it is.
    const auto file = juce::File (path);
    ASSERT_TRUE (file.replaceWithText ("{ not a catalog"));
    const auto before = bytesOf (file);
    const auto listBefore = namesOf (a);
    EXPECT_EQ (save<TypeParam> (a, "Preset W"), "");
    EXPECT_EQ (bytesOf (file), before);
    EXPECT_EQ (namesOf (a), listBefore);
}

// Another window or process is in the middle of its own update when a save starts: the save
// waits for the folder's lock and then applies its change to what the other writer left.
TYPED_TEST (PresetCatalogEdits, ASaveWaitsForAnotherWriterAndKeepsWhatItWrote)
{
    using Catalog = typename TypeParam::Catalog;

    solvaran::test::TempFolder temp, elsewhere;
    const auto file = temp.file ("catalog.json");
    Catalog mine (file.getFullPathName()), theirs (elsewhere.file ("catalog.json").getFullPathName());
    ASSERT_EQ (mine.load().error, "");
    ASSERT_EQ (theirs.load().error, "");

    // The other writer's file, prepared in another folder: its list with only its own preset.
    ASSERT_NE (save<TypeParam> (theirs, "Preset Y"), "");
    const auto theirFile = bytesOf (theirs.file);

    std::future<typename Catalog::Result> saving;
    {
        const PluginFileUpdateLock other (file);
        ASSERT_TRUE (other.isHeld()) << other.getResult().getErrorMessage();

        saving = std::async (std::launch::async, [&mine] { return TypeParam::add (mine, "Preset X"); });
        EXPECT_EQ (saving.wait_for (std::chrono::milliseconds (300)), std::future_status::timeout)
            << "the save went ahead while another writer held the folder";

        ASSERT_TRUE (file.replaceWithData (theirFile.getData(), theirFile.getSize()));
    }

    const auto saved = saving.get();
    EXPECT_EQ (saved.error, "");
    EXPECT_NE (saved.presetId, "");
    EXPECT_EQ (namesOnDisk<Catalog> (file), "Preset X|Preset Y");
    EXPECT_EQ (namesOf (mine), "Preset X|Preset Y");
}

// Two windows save at the same moment, over and over: no preset either of them saved goes missing.
// A save that cannot take the folder within the lock's bound (on a loaded machine the other
// window's run of saves can hold it that long) is refused and says so; only what was refused is
// absent.
TYPED_TEST (PresetCatalogEdits, TwoWritersSavingAtOnceLoseNoPreset)
{
    using Catalog = typename TypeParam::Catalog;
    constexpr int savesEach = 12;

    solvaran::test::TempFolder temp;
    const auto file = temp.file ("catalog.json");
    Catalog a (file.getFullPathName()), b (file.getFullPathName());
    ASSERT_EQ (a.load().error, "");
    ASSERT_EQ (b.load().error, "");

    struct Saves { juce::StringArray saved, errors; };
    std::promise<void> go;
    const auto started = go.get_future().share();
    const auto writer = [started] (Catalog& catalog, juce::String prefix)
    {
        started.wait();
        Saves saves;

        for (int i = 0; i < savesEach; ++i)
        {
            const auto name = prefix + juce::String (i);

            if (const auto result = TypeParam::add (catalog, name); result.error.isNotEmpty())
                saves.errors.add (result.error);
            else
                saves.saved.add (name);
        }

        return saves;
    };

    auto first = std::async (std::launch::async, writer, std::ref (a), juce::String ("A "));
    auto second = std::async (std::launch::async, writer, std::ref (b), juce::String ("B "));
    go.set_value();
    const auto saves = { first.get(), second.get() };
    juce::StringArray saved;

    for (const auto& each : saves)
    {
        saved.addArray (each.saved);

        for (const auto& error : each.errors)
            EXPECT_EQ (error, "Could not update catalog.json: another window is still saving it; try again");
    }

    EXPECT_GE (saved.size(), savesEach) << "one of the two windows saved nothing";

    Catalog reader (file.getFullPathName());
    ASSERT_EQ (reader.load().error, "");
    juce::StringArray missing;

    for (const auto& name : saved)
        if (std::none_of (reader.presets.begin(), reader.presets.end(), [&name] (const auto& p) { return p.name == name; }))
            missing.add (name);

    EXPECT_EQ (missing.joinIntoString (", "), "") << "lost to the other writer";
    EXPECT_EQ (reader.presets.size(), (size_t) saved.size());
}

// A writer that does not let go within the wait: the save is refused with the reason, and neither
// the file nor the list changes.
TYPED_TEST (PresetCatalogEdits, ASaveThatCannotTakeTheLockInTimeIsRefusedAndChangesNothing)
{
    SavedCatalog<TypeParam> saved;
    auto& catalog = saved.catalog;
    const auto before = bytesOf (catalog.file);

    const PluginFileUpdateLock other (catalog.file);
    ASSERT_TRUE (other.isHeld()) << other.getResult().getErrorMessage();

    const auto result = TypeParam::add (catalog, "Preset X");
    EXPECT_EQ (result.error, "Could not update catalog.json: another window is still saving it; try again");
    EXPECT_EQ (result.presetId, "");
    EXPECT_EQ (bytesOf (catalog.file), before);
    EXPECT_EQ (namesOf (catalog), "Set 1|set 2|Set 10");
}
