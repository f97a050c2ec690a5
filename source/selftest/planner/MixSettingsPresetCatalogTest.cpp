/*
 * Tests the settings preset catalog against real files in temporary folders. The first test
 * follows ordinary use: saving, naming, choosing a default, updating and deleting, with two
 * catalog objects on one file standing in for an application restart. The second feeds in invalid
 * settings, damaged JSON and an unwritable path, and checks that a failed operation changes
 * neither the file nor the loaded state. The small helpers turn catalog results into plain success
 * flags, where an empty error means success.
 */
#include "selftest/planner/PlannerTestSupport.h"
#include "selftest/SolvaranSelfTestMedia.h"
#include "mix/rules/SolvaranMixSettingsPresetCatalog.h"

namespace
{
    using Catalog = SolvaranMixSettingsPresetCatalog;
    using Settings = SolvaranMixDocument::Settings;

    // Name and settings are taken by value, so nothing saveAs does to them can reach the caller's
    // variables. The id is written even when the save fails, so callers should check the return
    // value first.
    bool saves (Catalog& catalog, juce::String name, const juce::String& description, Settings settings, juce::String* id = nullptr)
    {
        const auto result = catalog.saveAs (name, description, settings);
        if (id != nullptr)
            *id = result.presetId;

        return result.error.isEmpty();
    }

    bool updates (Catalog& catalog, const juce::String& id, Settings settings)
    {
        return catalog.update (id, settings).error.isEmpty();
    }

    bool renames (Catalog& catalog, const juce::String& id, juce::String name, const juce::String& description)
    {
        return catalog.rename (id, name, description).error.isEmpty();
    }

    // Each call builds a separate object with its own memory, so a second catalog on the same file
    // sees just what was written to disk.
    Catalog catalogOn (const juce::File& file)
    {
        return Catalog (resolveMixSettingsPresetFile (file.getFullPathName()).getFullPathName());
    }

    bool writesCatalogText (const juce::File& file, const juce::String& text)
    {
        // Writes without a Unicode header and with CRLF line endings. Text that must later compare
        // equal to the file therefore needs CRLF endings already.
        return file.replaceWithText (text, false, false, "\r\n");
    }
}

void SolvaranTest::runMixSettingsPresetCatalogTest()
{
    const solvaran::selftest::TemporaryFolder temporary;
    const auto file = temporary.file ("presets.json");
    const Settings factory;
    auto a = factory;
    a.targetBpm = 128.0;
    auto b = factory;
    b.targetLufs = -18.0;

    auto c1 = catalogOn (file);
    // A file that does not exist is not an error: loading succeeds with no presets and no default.
    PluginTests::expect (c1.load().error.isEmpty() && c1.presets.empty() && c1.defaultPresetId.isEmpty() && c1.defaultSettings() == factory,
                         "expected a missing catalog to use factory settings");

    juce::String e, w;
    PluginTests::expect (saves (c1, " Evening ", " Description ", a, &e) && saves (c1, "Warmup", {}, b, &w) && e != w,
                         "expected multiple independent settings presets with stable IDs");
    const auto evening = c1.find (e);
    PluginTests::expect (evening.has_value() && evening->name == "Evening" && evening->description == "Description",
                         "expected preset details to trim surrounding whitespace");
    // The first name differs from the stored one just by case, and the second is empty once
    // trimmed.
    PluginTests::expect (! saves (c1, "evening", {}, b) && ! saves (c1, " ", {}, b), "expected nonempty case-insensitive unique preset names");
    // The second argument names a preset to leave out of the clash check. Without it Evening is
    // taken and becomes Evening 2; with its own id the preset may keep its name.
    PluginTests::expect (c1.uniqueNewName ("Evening", {}) == "Evening 2" && c1.uniqueNewName ("Evening", e) == "Evening",
                         "expected Save As and rename suggestions to avoid duplicate names");
    PluginTests::expect (c1.setDefault (e).error.isEmpty(), "expected a user preset to become the default");
    // Warmup is held by the other preset, so this clashes despite the capitals. The next rename
    // shows that the failed one left the preset usable.
    PluginTests::expect (! renames (c1, e, "WARMUP", {}), "expected renaming a preset to preserve name uniqueness");
    PluginTests::expect (renames (c1, e, "Evening Renamed", "Updated details"), "expected preset metadata to update");

    // c2 reads everything from disk, so it proves that the default is stored by id and not by the
    // name that has just changed.
    auto c2 = catalogOn (file);
    PluginTests::expect (c2.load().error.isEmpty() && c2.presets.size() == 2 && c2.defaultPresetId == e && c2.defaultSettings() == a,
                         "expected default selection and settings to survive renaming and restart");
    const auto renamed = c2.find (e);
    PluginTests::expect (renamed.has_value() && renamed->name == "Evening Renamed", "expected renaming to keep the same preset identity");

    a.strategy.bpmStrategy = BpmStrategy::keylock;
    a.targetBpm = 136.0;
    // This write goes through c2, so c1 now holds older contents until it loads again.
    PluginTests::expect (updates (c2, e, a) && c2.defaultSettings() == a, "expected an updated default preset to supply its new settings");

    auto copy = c2.defaultSettings();
    copy.targetBpm = 90.0;
    PluginTests::expect (copy.targetBpm == std::optional<double> (90.0) && c2.defaultSettings() == a,
                         "expected returned default settings to be an independent copy");
    // An empty id is a valid choice meaning factory settings, unlike an unknown id, which the
    // validation test expects to fail.
    PluginTests::expect (c2.setDefault ({}).error.isEmpty() && c2.defaultSettings() == factory,
                         "expected an empty default selection to explicitly restore factory settings");

    // c1 must reload here because c2 has changed the file since c1 last read it.
    PluginTests::expect (c1.load().error.isEmpty() && c1.defaultPresetId.isEmpty(), "expected an explicit factory default to survive restart");
    PluginTests::expect (c1.setDefault (e).error.isEmpty(), "expected to reselect a user default");
    // The preset that is not the default goes first, showing that its removal leaves the selection
    // alone. Removing the default itself must then clear the selection.
    PluginTests::expect (c1.remove (w).error.isEmpty() && c1.defaultPresetId == e, "expected deleting another preset to retain the selected default");
    PluginTests::expect (c1.remove (e).error.isEmpty() && c1.defaultPresetId.isEmpty() && c1.defaultSettings() == factory,
                         "expected deleting the default preset to restore factory settings");
    PluginTests::expect (c2.load().error.isEmpty() && c2.presets.empty() && c2.defaultPresetId.isEmpty(),
                         "expected deletion and factory fallback to persist together");
}

void SolvaranTest::runMixSettingsPresetValidationTest()
{
    const solvaran::selftest::TemporaryFolder temporary;
    const auto t = temporary.file ("presets.json");
    const Settings factory;

    auto q = catalogOn (t);
    PluginTests::expect (q.load().error.isEmpty(), "expected an empty catalog to load before validation checks");
    juce::String v;
    PluginTests::expect (saves (q, "Valid", {}, factory, &v), "expected a valid settings preset to save before validation checks");
    // This snapshot is used twice: as the expected file after rejected changes, and as the valid
    // JSON from which the damaged catalogs are made.
    const auto reference = t.loadFileAsString();

    auto noRoots = factory;
    noRoots.strategy.allowedRoots = 0;
    PluginTests::expect (! saves (q, "Invalid keys", {}, noRoots), "expected an empty allowed-key filter to be rejected");
    auto tooFast = factory;
    tooFast.targetBpm = 500.0;
    PluginTests::expect (! updates (q, v, tooFast), "expected an out-of-range BPM target to be rejected");
    // The four calls use an id that is not in the catalog, and none of them may create an entry or
    // touch the file.
    PluginTests::expect (q.setDefault ("missing").error.isNotEmpty() && q.remove ("missing").error.isNotEmpty()
                             && ! updates (q, "missing", factory) && ! renames (q, "missing", "Missing", {}),
                         "expected mutations of missing presets to fail");
    PluginTests::expect (t.loadFileAsString() == reference && q.presets.size() == 1 && q.defaultPresetId.isEmpty(),
                         "expected rejected mutations to preserve disk and memory state");

    // Writes a damaged catalog, loads it with a fresh object, then tries to save and to set a
    // default. The file must keep its exact text, so a catalog that failed to load cannot be
    // replaced by an empty one. Each call overwrites the fixture, so the cases do not affect one
    // another.
    const auto expectRejectedCatalog = [&t, &factory] (const juce::var& catalog, const juce::String& message)
    {
        // CRLF is first reduced to LF and then expanded, which avoids doubled carriage returns.
        // The text then matches what the file write produces and can be compared exactly
        // afterwards.
        const auto text = juce::JSON::toString (catalog, false, 15).replace ("\r\n", "\n").replace ("\n", "\r\n");
        PluginTests::expect (writesCatalogText (t, text), "expected an isolated validation fixture to write");
        auto second = catalogOn (t);
        PluginTests::expect (second.load().error.isNotEmpty(), message);
        // Selecting the empty default succeeds on a readable catalog, so its failure here comes
        // from the failed load.
        PluginTests::expect (! saves (second, "Overwrite", {}, factory) && second.setDefault ({}).error.isNotEmpty(),
                             "expected an unreadable catalog to block writes");
        PluginTests::expect (t.loadFileAsString() == text, "expected unreadable catalog bytes to remain intact");
    };

    const auto parsed = juce::JSON::parse (reference);
    const auto edited = [&parsed] (const std::function<void (juce::var&)>& change)
    {
        // Copying a juce::var shares the underlying object, so a deep clone is needed to keep each
        // edit out of the parsed original and out of the other cases.
        auto value = parsed.clone();
        change (value);
        return value;
    };
    const auto newId = [] { return juce::Uuid().toString(); };
    const auto withDuplicate = edited ([] (juce::var& value)
    {
        auto* presets = value["presets"].getArray();
        // The appended preset is cloned as well. Otherwise both array entries would be one object,
        // and giving the second a new id would change the first too.
        presets->add (presets->getFirst().clone());
    });

    expectRejectedCatalog (edited ([] (juce::var& value) { value.getDynamicObject()->setProperty ("version", 2); }),
                           "expected a future catalog version to be rejected");
    // A freshly generated id is well formed but belongs to no preset, so the reference itself is
    // what gets rejected.
    expectRejectedCatalog (edited ([&] (juce::var& value) { value.getDynamicObject()->setProperty ("defaultPresetId", newId()); }),
                           "expected a dangling default preset reference to be rejected");
    expectRejectedCatalog (edited ([] (juce::var& value) { value.getDynamicObject()->setProperty ("defaultPresetId", false); }),
                           "expected an invalid default selection type to be rejected");
    expectRejectedCatalog (withDuplicate, "expected duplicate preset IDs to be rejected");
    {
        auto renamedDuplicate = withDuplicate.clone();
        auto* appended = renamedDuplicate["presets"].getArray()->getLast().getDynamicObject();
        // A new id removes the id clash, leaving the names Valid and valid as the conflict under
        // test.
        appended->setProperty ("id", newId());
        appended->setProperty ("name", "valid");
        expectRejectedCatalog (renamedDuplicate, "expected duplicate preset names to be rejected without regard to case");
    }
    expectRejectedCatalog (edited ([] (juce::var& value)
                           {
                               value["presets"][0]["settings"].getDynamicObject()->setProperty ("keyModel", "unknown-model");
                           }),
                           "expected unknown planning options in a catalog to be rejected");

    PluginTests::expect (writesCatalogText (t, "{not valid JSON"), "expected a malformed isolated catalog fixture to write");
    // q had loaded this file successfully before, and v was a valid id then. The failed reload
    // must block changes even so.
    PluginTests::expect (q.load().error.isNotEmpty() && ! renames (q, v, "Overwrite", {}) && ! updates (q, v, factory)
                             && q.remove (v).error.isNotEmpty(),
                         "expected malformed catalogs to block all preset mutations");
    PluginTests::expect (t.loadFileAsString() == "{not valid JSON", "expected failed catalog recovery to retain the original bytes");

    const solvaran::selftest::TemporaryFolder blocking;
    // A plain file takes the place of the parent folder, so the catalog path below it cannot be
    // created. Loading still succeeds, because a catalog that is absent counts as empty, and the
    // failure shows up at the save.
    const auto r = blocking.file ("presets-folder");
    PluginTests::expect (r.replaceWithText ("Not a directory"), "expected an isolated blocked-parent fixture to write");
    auto q3 = catalogOn (r.getChildFile ("presets.json"));
    PluginTests::expect (q3.load().error.isEmpty() && ! saves (q3, "Unwritable", {}, factory) && q3.presets.empty() && q3.defaultPresetId.isEmpty(),
                         "expected failed file writes to leave the in-memory catalog unchanged");
    PluginTests::expect (r.loadFileAsString() == "Not a directory", "expected a failed write to preserve its parent path");
}
