/*
 * Follows default presets into the Mix documents created from them, using a real catalog and a
 * document worker that share one temporary folder. The test passes the catalog's current default
 * to the worker at startup, on creation and on deletion, and compares the resulting document with
 * one built by hand. The default is switched between steps so that an outdated or wrongly applied
 * preset shows up as a difference. Worker calls are posted and then waited for, and each step uses
 * the active id and history returned by the one before.
 */
#include "selftest/planner/PlannerTestSupport.h"
#include "mix/documents/SolvaranMixDocumentWorker.h"
#include "mix/rules/SolvaranMixSettingsPresetCatalog.h"
#include "selftest/SolvaranSelfTestMedia.h"

namespace
{
    // Builds the expected value for a blank Mix: a default document in which just the settings
    // differ.
    SolvaranMixDocument blankMixWith (const SolvaranMixDocument::Settings& settings)
    {
        SolvaranMixDocument document;
        document.settings = settings;
        return document;
    }
}

void SolvaranTest::runMixSettingsPresetCreationTest()
{
    using Settings = SolvaranMixDocument::Settings;
    using Worker = SolvaranMixDocumentWorker;

    const solvaran::selftest::TemporaryFolder temporary;
    const auto& d = temporary.folder;

    SolvaranMixSettingsPresetCatalog catalog (resolveMixSettingsPresetFile (d.getChildFile ("profiles.json").getFullPathName()).getFullPathName());
    PluginTests::expect (catalog.load().error.isEmpty(), "expected a fresh default-preset catalog");

    // The two presets differ in target BPM, 110 against 128, so a document made from the wrong one
    // cannot compare equal.
    Settings w;
    w.targetLufs = -18.0;
    w.targetBpm = 110.0;
    Settings v;
    v.targetBpm = 128.0;
    v.strategy.keyMatchingScope = KeyMatchingScope::wholeTrack;
    // These source choices are set to differ from what a playlist import should produce, so the
    // import check below can tell whether makeNew replaces them.
    v.groupIds = { "preset-source-group" };
    v.useSourcePlaylist = false;

    juce::String warmupName = "Warmup", eveningName = "Evening";
    // Separate copies go to saveAs, which leaves v unchanged for building the playlist document
    // later.
    auto warmupSettings = w, eveningSettings = v;
    const auto warmup = catalog.saveAs (warmupName, {}, warmupSettings);
    const auto evening = catalog.saveAs (eveningName, {}, eveningSettings);
    PluginTests::expect (warmup.error.isEmpty() && evening.error.isEmpty() && catalog.setDefault (warmup.presetId).error.isEmpty(),
                         "expected two profiles and a selected startup default");

    // Held by pointer so that the worker can be destroyed before a second one opens the same
    // folder.
    auto k1 = std::make_unique<Worker> (d);
    k1->start (catalog.defaultSettings());
    // Startup work is awaited with 0, while later steps wait on the value returned by their own
    // post call.
    const auto o0 = waitForDocumentOperation (*k1, 0);
    PluginTests::expect (o0.document.settings == catalog.defaultSettings() && o0.document.slots.empty(),
                         "expected an empty catalog to create a blank Mix with the startup default");
    const auto m0 = o0.activeMixId;

    // The first Mix already has the Warmup settings, so switching to Evening shows whether the new
    // Mix takes the current default or inherits from the open one.
    PluginTests::expect (catalog.setDefault (evening.presetId).error.isEmpty(), "expected changing the default for the next creation");
    auto n = blankMixWith (catalog.defaultSettings());
    n.name = "Club Set";
    auto current = waitForDocumentOperation (*k1, k1->postCreate (o0.activeMixId, o0.history, n));
    PluginTests::expect (current.document == n, "expected New Mix creation to persist the chosen default without inheriting the previous Mix");
    const auto m1 = current.activeMixId;

    PlaylistParseResult playlist;
    playlist.title = "Imported Set";
    playlist.paths = { "first.wav", "second.wav", "third.wav" };
    // Built from the original v, with its group and its playlist flag off. The result must have no
    // groups, the playlist flag on, the three paths in order and a track count of 3.
    const auto p = SolvaranMixDocument::makeNew (playlist, v);
    PluginTests::expect (p.settings == catalog.defaultSettings() && p.settings.useSourcePlaylist
                             && p.sourcePlaylistPaths == juce::StringArray ("first.wav", "second.wav", "third.wav")
                             && p.settings.groupIds.isEmpty() && p.targetTrackCount == 3,
                         "expected playlist creation to copy the planning default while retaining its own ordered candidate pool and track count");
    PluginTests::expect (std::none_of (p.slots.begin(), p.slots.end(), [] (const auto& slot) { return slot.locked; }),
                         "expected imported playlist tracks to stay unlocked");

    current = waitForDocumentOperation (*k1, k1->postImportDocument (current.activeMixId, current.history, p));
    PluginTests::expect (current.document == p, "expected playlist import to persist the chosen settings and complete playlist context");
    const auto m2 = current.activeMixId;

    // Neither deleted Mix is the active one, so the settings passed along must go unused and the
    // imported Mix must stay exactly as it was.
    current = waitForDocumentOperation (*k1, k1->postDelete (m0, catalog.defaultSettings()));
    current = waitForDocumentOperation (*k1, k1->postDelete (m1, catalog.defaultSettings()));
    PluginTests::expect (current.document == p && current.entries.size() == 1,
                         "expected deleting other Mixes to retain the surviving Mix's settings and candidates");

    // Switching back to Warmup makes the replacement differ from the Evening-based Mix about to be
    // deleted.
    PluginTests::expect (catalog.setDefault (warmup.presetId).error.isEmpty(), "expected selecting a different replacement default");
    const auto replacementSettings = catalog.defaultSettings();
    current = waitForDocumentOperation (*k1, k1->postDelete (m2, replacementSettings));
    const auto blankReplacement = blankMixWith (replacementSettings);
    // One entry remains because the deleted last Mix is replaced by a blank one, so the list does
    // not become empty.
    PluginTests::expect (current.document == blankReplacement && current.entries.size() == 1,
                         "expected deleting the final Mix to create a blank replacement using the current default");

    // The first worker has to be gone before another starts on the same storage. Making Evening
    // the default then means that a restart which applied it would no longer match the saved
    // Warmup document.
    k1.reset();
    PluginTests::expect (catalog.setDefault (evening.presetId).error.isEmpty(), "expected changing the startup default before restart");

    auto k2 = std::make_unique<Worker> (d);
    k2->start (catalog.defaultSettings());
    current = waitForDocumentOperation (*k2, 0);
    PluginTests::expect (current.document == blankReplacement,
                         "expected restart to retain the existing Mix's settings instead of applying the new default");

    // Evening is the selected default at this point, so removing it clears the selection and
    // defaultSettings falls back to factory values for the deletion below.
    PluginTests::expect (catalog.remove (evening.presetId).error.isEmpty() && catalog.defaultPresetId.isEmpty(),
                         "expected deleting the default profile to restore the factory selection");
    current = waitForDocumentOperation (*k2, k2->postDelete (current.activeMixId, catalog.defaultSettings()));
    PluginTests::expect (current.document == blankMixWith (Settings {}),
                         "expected factory fallback to supply the next blank Mix after default-profile deletion");

    // Destroying the worker first ends its use of the folder before the folder is deleted.
    k2.reset();
    PluginTests::expect (d.deleteRecursively(), "expected temporary default-preset Mix storage to clean up");
}
