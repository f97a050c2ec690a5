/*
 * Saves a set of planning settings as a preset, reads it back through a second catalog on the same
 * path, applies it to a Mix and then updates and deletes the preset. The steps build on each
 * other: the preset id from the save drives the later lookups, and the Mix text captured before
 * the update is loaded at the end to show that an applied preset is a copy and not a link.
 */
#include "selftest/planner/PlannerTestSupport.h"
#include "selftest/SolvaranSelfTestMedia.h"
#include "mix/rules/SolvaranMixSettingsPresetCatalog.h"

void SolvaranTest::runMixSettingsPresetSnapshotsTest()
{
    using Settings = SolvaranMixDocument::Settings;
    const solvaran::selftest::TemporaryFolder temporary;
    const auto t = temporary.file ("presets.json");

    Settings s;
    s.keyModel = KeyModel::benchmarkMajorMinor;
    s.keyProfile = KeyProfile { KeyContourType::iso226_2023, 79.0 };
    auto& strategy = s.strategy;
    strategy.transitionProfile = SolvaranTransitionProfile::fromRuleKinds ({ SolvaranRelationRuleKind::parallelProgression,
                                                                            SolvaranRelationRuleKind::steadyHarmony });
    SolvaranTransitionProfile::RelationRule matrix;
    matrix.id = "preset-matrix";
    matrix.name = "Dorian to Aeolian";
    matrix.enabled = false;
    // The rule stays disabled but still has a cell set, so the round trip must keep the pattern of
    // a rule that is switched off.
    matrix.setCircleDiagonal (4, 1, 0, true);
    strategy.transitionProfile.rules.push_back (matrix);
    // The matrix rule was appended straight to the vector, so the pair table has to be rebuilt
    // afterwards to take it into account.
    strategy.transitionProfile.rebuildPairTable();
    strategy.allowedRoots = 2112;
    strategy.allowedModes = 17;
    strategy.keyMatchingScope = KeyMatchingScope::wholeTrack;
    strategy.bpmStrategy = BpmStrategy::pitchShift;
    strategy.pitchShiftMaximumSemitones = 2;
    strategy.pitchShiftToleranceCents = 3.0;
    strategy.maximumBpmAdjustment = 1;
    strategy.maximumBpmDifference = 2;
    strategy.includeHalfDoubleTime = false;
    strategy.useChromaDetailRanking = false;
    s.transitionPresetId = "user/12345678-1234-1234-1234-123456789abc";
    s.transitionPresetName = "My Transitions";
    s.groupIds = { "source-group" };
    s.useSourcePlaylist = false;
    s.targetLufs = -16.0;
    s.targetBpm = 128.5;
    s.keyChangePolicy = KeyChangePolicy::requireChanging;
    s.searchMode = SearchMode::optimal;

    // Expected result of loading the preset: the same planning values, but with no group ids and
    // the playlist flag back at true, because candidate selection is not stored.
    auto e = s;
    e.groupIds.clear();
    e.useSourcePlaylist = true;

    SolvaranMixDocument m;
    m.name = "Independent Mix";
    m.targetTrackCount = 14;
    m.settings.groupIds = { "destination-group" };
    m.settings.useSourcePlaylist = false;
    m.sourcePlaylistPaths = { "candidate.wav" };
    m.excludedPaths = { "excluded.wav" };
    m.sharing.title = "Public Mix";
    SolvaranMixPlanner::Slot locked;
    locked.path = "locked.wav";
    locked.locked = true;
    locked.intro = true;
    m.slots = { locked };

    // Replacement settings for the later update. Clearing the optional BPM tests that "no target"
    // is stored as such and does not fall back to the earlier 128.5.
    auto u = s;
    u.targetBpm.reset();
    u.strategy.transitionProfile = SolvaranTransitionProfile::forFactoryPreset (SolvaranFactoryTransitionPreset::parallelIntervals);
    u.transitionPresetId = "factory/parallel-intervals";
    u.transitionPresetName = "Parallel Intervals";

    const auto catalogPath = resolveMixSettingsPresetFile (t.getFullPathName()).getFullPathName();
    SolvaranMixSettingsPresetCatalog c1 (catalogPath);
    PluginTests::expect (c1.load().error.isEmpty(), "expected a fresh Mix settings preset catalog to load");
    juce::String name = "Evening";
    auto saved = s;
    const auto q = c1.saveAs (name, "Complete planning snapshot", saved);
    PluginTests::expect (q.error.isEmpty(), "expected complete settings to save: " + q.error);

    // A second catalog starts without the first one's memory, so what it finds must have come from
    // disk.
    SolvaranMixSettingsPresetCatalog c2 (catalogPath);
    PluginTests::expect (c2.load().error.isEmpty(), "expected settings presets to survive a restart");
    const auto stored = c2.find (q.presetId);
    PluginTests::expect (stored.has_value() && stored->settings == e, "expected every planning setting and the complete transition snapshot to round trip");

    // Reads the raw JSON, because a loader that filled in defaults would hide keys written by
    // mistake.
    const auto fileSettings = juce::JSON::parse (t.loadFileAsString())["presets"][0]["settings"];
    PluginTests::expect (fileSettings.isObject() && ! fileSettings.hasProperty ("groupIds") && ! fileSettings.hasProperty ("useSourcePlaylist"),
                         "expected presets to omit Mix-specific candidate selection");

    // The expected Mix must be built before m.settings is overwritten: planning values come from
    // the preset, while "destination-group" and the false playlist flag come from the Mix.
    auto l = m;
    l.settings = e;
    l.settings.groupIds = m.settings.groupIds;
    l.settings.useSourcePlaylist = m.settings.useSourcePlaylist;
    m.settings = SolvaranMixSettingsPreset::settingsFor (*stored, m.settings);
    PluginTests::expect (m == l, "expected applying a planning snapshot to retain the Mix's identity, candidates, locks, exclusions, and sharing");
    // Captured while the preset still exists, so the reload at the end can prove that the saved
    // Mix needs nothing from the catalog.
    const auto savedMix = mixDocumentText (m);

    PluginTests::expect (c2.update (q.presetId, u).error.isEmpty(), "expected a preset snapshot to update");
    PluginTests::expect (m == l, "expected updating a preset to leave an applied Mix snapshot unchanged");
    const auto updated = c2.find (q.presetId);
    PluginTests::expect (updated.has_value() && ! updated->settings.targetBpm.has_value(), "expected automatic BPM to remain distinct from a fixed BPM target");
    PluginTests::expect (c2.remove (q.presetId).error.isEmpty(), "expected a settings preset to delete");

    const auto reloaded = SolvaranMixDocument::load (savedMix, "Mix project state");
    PluginTests::expect (reloaded.error.isEmpty() && reloaded.document == l,
                         "expected a saved Mix to retain its complete settings after the preset was updated and deleted: " + reloaded.error);
}
