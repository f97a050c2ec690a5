/*
 * Checks how the appearance mode is chosen, written as text and recovered from a damaged settings
 * file. A legacy dark or light parameter steers the mode only until a mode has been stored, either
 * by completing setup or by an explicit choice. The stored flag and the need for setup are
 * separate: a reset asks for setup again but still keeps the legacy parameter out.
 */
#include <gtest/gtest.h>

#include "plugin/settings/SolvaranGlobals.h"
#include "support/TestSupport.h"
#include "ui/shared/SolvaranWindowPreferences.h"

using namespace solvaran::test;
using Mode = SolvaranAppearance::Mode;

TEST (AppearanceProfile, LegacyPreferenceStaysProvisionalUntilSetupOrChoice)
{
    SolvaranAppearance fresh;
    EXPECT_TRUE (fresh.requiresSetup());
    EXPECT_FALSE (fresh.hasStoredMode);

    for (const bool dark : { false, true })
    {
        // Each pass starts from a copy without a stored mode, so the second is not affected by the
        // setup completed in the first.
        auto migrated = fresh;
        migrated.adoptLegacyPreference (dark);
        EXPECT_EQ (migrated.mode, dark ? Mode::dark : Mode::light);
        EXPECT_FALSE (migrated.hasStoredMode);
        EXPECT_TRUE (migrated.requiresSetup());

        // A later opening with the opposite parameter still follows it while nothing is chosen.
        migrated.adoptLegacyPreference (! dark);
        EXPECT_EQ (migrated.mode, dark ? Mode::light : Mode::dark);

        // Completing setup stores whatever mode is current, here the one from the second adoption.
        // For dark = false that is dark, and the later call with false no longer changes it.
        migrated.completeSetup();
        EXPECT_EQ (migrated.mode, dark ? Mode::light : Mode::dark);
        EXPECT_TRUE (migrated.hasStoredMode);
        EXPECT_FALSE (migrated.requiresSetup());
        EXPECT_EQ (migrated.setupVersion, SolvaranAppearance::currentSetupVersion);

        migrated.adoptLegacyPreference (dark);   // chosen now: the parameter no longer decides
        EXPECT_EQ (migrated.mode, dark ? Mode::light : Mode::dark);
    }

    SolvaranGlobals settings (false);
    SolvaranWindowPreferences::setAppearanceMode (settings, Mode::system);
    settings.appearance.adoptLegacyPreference (true);
    EXPECT_EQ (settings.appearance.mode, Mode::system);

    SolvaranAppearance setUp;
    setUp.mode = Mode::dark;
    setUp.completeSetup();
    // Reset returns the mode to system but leaves hasStoredMode set, which is why the legacy value
    // below is ignored.
    setUp.reset();
    EXPECT_EQ (setUp.mode, Mode::system);
    EXPECT_TRUE (setUp.hasStoredMode);
    EXPECT_TRUE (setUp.requiresSetup());
    setUp.adoptLegacyPreference (true);
    EXPECT_EQ (setUp.mode, Mode::system);
}

TEST (AppearanceProfile, ModeTextsRoundTrip)
{
    // Case and surrounding blanks do not matter, and unknown text gives the fallback. The
    // recognised texts are paired with a different fallback, so returning the fallback by mistake
    // would show.
    const struct { const char* text; Mode fallback, expected; } cases[] = {
        { " SYSTEM ", Mode::dark, Mode::system },
        { "LIGHT", Mode::system, Mode::light },
        { "dark", Mode::light, Mode::dark },
        { "sepia", Mode::light, Mode::light },
        { "", Mode::dark, Mode::dark },
    };

    for (const auto& c : cases)
        EXPECT_EQ (SolvaranAppearance::parseMode (c.text, c.fallback), c.expected) << c.text;

    for (const auto mode : { Mode::system, Mode::light, Mode::dark })
        EXPECT_EQ (SolvaranAppearance::parseMode (SolvaranAppearance::modeName (mode), Mode::light), mode);

    EXPECT_EQ (SolvaranAppearance::modeName (Mode::system), "system");
    EXPECT_EQ (SolvaranAppearance::modeName (Mode::light), "light");
    EXPECT_EQ (SolvaranAppearance::modeName (Mode::dark), "dark");
    // A value outside the enumeration still gets a usable name.
    EXPECT_EQ (SolvaranAppearance::modeName ((Mode) 7), "system");
}

TEST (AppearanceProfile, DamagedSettingsFileGivesDefaultsAndIsKeptAside)
{
    TempFolder folder;
    // Must be set before the settings path is asked for, so that the test works in its temporary
    // folder and not on the user's own settings.
    ScopedEnvironmentVariable xdg { "XDG_CONFIG_HOME", folder.file ("config").getFullPathName().toRawUTF8() };
    const auto file = PluginGlobals::getSettingsFile();
    ASSERT_TRUE (file.getParentDirectory().createDirectory());
    // The XML breaks off inside a tag but already names the dark mode, so a partial read would
    // show up as dark instead of the default.
    const juce::String damaged = "<?xml version=\"1.0\"?>\n<PROPERTIES><VALUE name=\"appearanceMode\" val=\"dark\"";
    // The explicit line ending keeps the bytes as given; JUCE would otherwise write its own, and
    // the comparison with the kept copy would fail.
    ASSERT_TRUE (file.replaceWithText (damaged, false, false, "\n"));

    {
        SolvaranGlobals settings (true);
        EXPECT_EQ (settings.appearance.mode, Mode::system);
        EXPECT_FALSE (settings.appearance.hasStoredMode);
        EXPECT_EQ (settings.tooltipDelayMilliseconds, 1500);

        for (const auto* table : SolvaranGlobals::tableIds)
            EXPECT_TRUE (settings.columnLayouts.containsKey (table)) << table;

        // Differs from the default of 1500, so finding 2000 later proves that the value came from
        // the new file. The enclosing scope destroys this object before the file is read again.
        SolvaranWindowPreferences::setTooltipSettings (settings, 2000, true);
    }

    const auto keptAside = file.getSiblingFile (file.getFileName() + ".damaged");
    EXPECT_EQ (keptAside.loadFileAsString(), damaged);

    SolvaranGlobals reread (true);
    EXPECT_EQ (reread.tooltipDelayMilliseconds, 2000);
    EXPECT_TRUE (reread.restartTooltipDelay);
}
