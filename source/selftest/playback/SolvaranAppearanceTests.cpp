/*
 * Walks the appearance settings through their stages: new, filled from a legacy preference,
 * completed, and reset. Copies of one fresh object branch into separate cases, so a step in one
 * case can't affect another. The central rule is that a legacy preference may suggest a mode but
 * must not replace one that was stored or reset. The last checks cover the text names used to save
 * a mode.
 */
#include "selftest/SolvaranTest.h"

#include "plugin/settings/SolvaranGlobals.h"

void SolvaranTest::runAppearanceMigrationTest()
{
    using Mode = SolvaranAppearance::Mode;
    const SolvaranAppearance fresh;

    PluginTests::expect (fresh.requiresSetup(), "expected a new Solvaran DJ appearance profile to require setup");
    PluginTests::expect (! fresh.hasStoredMode, "expected a new Solvaran DJ appearance profile not to claim an explicit mode");

    auto fromLight = fresh;
    fromLight.adoptLegacyPreference (false);
    PluginTests::expect (fromLight.mode == Mode::light, "expected the legacy false preference to preselect Light");
    // The suggested mode is set, yet hasStoredMode stays false until completeSetup, so a
    // suggestion can be told from a choice.
    PluginTests::expect (fromLight.requiresSetup() && ! fromLight.hasStoredMode, "expected legacy migration to remain provisional until setup is completed");
    fromLight.completeSetup();
    PluginTests::expect (! fromLight.requiresSetup() && fromLight.setupVersion == 1, "expected completed appearance setup to satisfy the current setup version");
    PluginTests::expect (fromLight.hasStoredMode && fromLight.mode == Mode::light, "expected completed appearance setup to persist the migrated mode");

    auto fromDark = fresh;
    fromDark.adoptLegacyPreference (true);
    PluginTests::expect (fromDark.mode == Mode::dark, "expected the legacy true preference to preselect Dark");

    auto explicitSystem = fresh;
    explicitSystem.mode = Mode::system;
    // Marks the mode as chosen, which is what must stop the migration.
    explicitSystem.hasStoredMode = true;
    explicitSystem.adoptLegacyPreference (true);
    PluginTests::expect (explicitSystem.mode == Mode::system, "expected an explicit System mode not to be overwritten by legacy migration");

    // Starts from dark, so System after the reset can't be a leftover. A reset object differs from
    // a new one: both require setup, but the legacy preference no longer applies.
    auto reset = fromDark;
    reset.completeSetup();
    reset.reset();
    PluginTests::expect (reset.mode == Mode::system, "expected Reset to restore System mode");
    auto resetThenLegacy = reset;
    resetThenLegacy.adoptLegacyPreference (true);
    PluginTests::expect (resetThenLegacy.mode == Mode::system, "expected Reset to use System immediately instead of the legacy preference");
    PluginTests::expect (reset.requiresSetup(), "expected Reset to make the appearance walkthrough available again");

    // These strings are saved identifiers. Renaming one would make stored values unknown, and
    // parseMode would then return its fallback.
    PluginTests::expect (SolvaranAppearance::modeName (Mode::system) == "system", "expected the System persistence identifier to remain stable");
    PluginTests::expect (SolvaranAppearance::modeName (Mode::light) == "light", "expected the Light persistence identifier to remain stable");
    PluginTests::expect (SolvaranAppearance::modeName (Mode::dark) == "dark", "expected the Dark persistence identifier to remain stable");
    PluginTests::expect (SolvaranAppearance::parseMode (" SYSTEM ", Mode::system) == Mode::system, "expected System parsing to ignore case and whitespace");
    PluginTests::expect (SolvaranAppearance::parseMode ("LIGHT", Mode::system) == Mode::light, "expected Light parsing to ignore case");
    PluginTests::expect (SolvaranAppearance::parseMode ("dark", Mode::system) == Mode::dark, "expected Dark to round trip through its persistence identifier");
    PluginTests::expect (SolvaranAppearance::parseMode ("unknown", Mode::light) == Mode::light,
                         "expected invalid appearance identifiers to preserve the requested fallback");
}
