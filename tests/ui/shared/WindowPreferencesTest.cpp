/*
 * Checks how preference choices become what a window shows and what the settings file keeps:
 * darkness, tooltip delay and window type, interface scale and column layout. The first three
 * tests make their settings with false, so they run without a settings file and look at values in
 * memory. The last gives each case a file in a temporary folder, changes it behind an open
 * window's back, then makes a choice in that window. The interface scale is read through static
 * calls on PluginUiScale rather than from the settings object, so tests that set it reset it
 * before and after.
 */
#include <gtest/gtest.h>

#include "ui/shared/SolvaranTableListBox.h"
#include "ui/shared/SolvaranTooltipWindow.h"
#include "ui/shared/SolvaranWindowPreferences.h"
#include "support/TestSupport.h"

namespace prefs = SolvaranWindowPreferences;
using Mode = SolvaranAppearance::Mode;

TEST (WindowPreferences, DarknessFollowsTheChosenModeOrTheParameter)
{
    struct Case
    {
        bool chosen;
        Mode mode;
        bool systemDark, parameterDark, expected;
    };

    // An input that must be ignored points away from the expected result. The first row has mode
    // dark but expects false, because nothing was chosen; the last expects true although both
    // flags are false.
    const Case cases[] = {
        { false, Mode::dark, false, false, false },   // nothing chosen: the parameter decides
        { false, Mode::light, true, true, true },
        { true, Mode::system, true, false, true },    // the system's darkness counts only in system mode
        { true, Mode::system, false, true, false },
        { true, Mode::light, true, true, false },
        { true, Mode::dark, false, false, true },
    };

    for (const auto& c : cases)
    {
        SolvaranAppearance appearance;
        appearance.hasStoredMode = c.chosen;
        appearance.mode = c.mode;
        EXPECT_EQ (prefs::isDark (appearance, c.systemDark, c.parameterDark), c.expected) << (int) c.mode << c.chosen;
    }

    SolvaranGlobals settings (false);
    EXPECT_TRUE (prefs::setAppearanceMode (settings, Mode::dark).wasOk()) << "a run without a settings file has nothing to report";
    // Both flags are false here, so the darkness can come only from the mode just set.
    EXPECT_TRUE (prefs::isDark (settings.appearance, false, false));
    EXPECT_TRUE (settings.appearance.hasStoredMode);
    prefs::finishFirstRunSetup (settings);
    EXPECT_EQ (settings.appearance.setupVersion, 1);
}

TEST (WindowPreferences, TooltipDelayIsClampedAndChoosesTheWindow)
{
    const juce::ScopedJuceInitialiser_GUI gui;
    SolvaranGlobals settings (false);

    // 100 lies below the accepted range and is raised to 500; further down, 5000 is lowered to
    // 3000.
    prefs::setTooltipSettings (settings, 100, false);
    EXPECT_EQ (settings.tooltipDelayMilliseconds, 500);
    auto plain = prefs::makeTooltipWindow (nullptr, settings);
    EXPECT_EQ (dynamic_cast<SolvaranTooltipWindow*> (plain.get()), nullptr);
    // A null window would also pass the cast check above, so this shows that a plain tooltip
    // window was really made.
    EXPECT_NE (plain, nullptr);

    prefs::setTooltipSettings (settings, 5000, true);
    EXPECT_EQ (settings.tooltipDelayMilliseconds, 3000);
    auto restarting = prefs::makeTooltipWindow (nullptr, settings);
    ASSERT_NE (dynamic_cast<SolvaranTooltipWindow*> (restarting.get()), nullptr);
    EXPECT_EQ (static_cast<SolvaranTooltipWindow&> (*restarting).delayMilliseconds, 3000);
}

TEST (WindowPreferences, OnlyOfferedSizesAreTakenAndOnlyANewOneResizes)
{
    SolvaranGlobals settings (false);
    // A scale left by an earlier test in the same process would make the choice of 100 below count
    // as a change.
    PluginUiScale::reset();

    EXPECT_FALSE (prefs::setInterfaceScale (settings, 75).changed);
    EXPECT_FALSE (prefs::setInterfaceScale (settings, 160).changed);
    EXPECT_FALSE (prefs::setInterfaceScale (settings, 100).changed);   // already the size: nothing to resize
    EXPECT_EQ (PluginUiScale::currentScaleText(), "100%");

    EXPECT_TRUE (prefs::setInterfaceScale (settings, 120).changed);
    EXPECT_EQ (PluginUiScale::currentScaleText(), "120%");
    EXPECT_FLOAT_EQ (PluginUiScale::getScaleText(), 1.2f);
    EXPECT_FALSE (prefs::setInterfaceScale (settings, 120).changed);
    PluginUiScale::reset();
}

// The window opened on one value; another window or the application stored another since. The
// user chooses the value this window shows again: that choice is what the file keeps.
TEST (WindowPreferences, AChoiceRepeatedInAWindowShowingAnOlderValueIsStored)
{
    struct Case
    {
        const char* setting;
        juce::String key;
        // The value the window read when it opened, which the user then chooses again.
        const char* shown;
        const char* storedElsewhere;
        std::function<void (SolvaranGlobals&)> choose;
    };

    const Case cases[] = {
        { "appearance", SolvaranGlobals::appearanceModeKey, "light", "dark",
          [] (SolvaranGlobals& s) { prefs::setAppearanceMode (s, Mode::light); } },
        { "tooltip delay", SolvaranGlobals::tooltipDelayKey, "2000", "900",
          [] (SolvaranGlobals& s) { prefs::setTooltipSettings (s, 2000, false); } },
        { "restart tooltip delay", SolvaranGlobals::restartTooltipDelayKey, "0", "1",
          [] (SolvaranGlobals& s) { prefs::setTooltipSettings (s, 2000, false); } },
        { "interface scale", PluginUiScale::propertyKey, "100%", "130%",
          [] (SolvaranGlobals& s) { prefs::setInterfaceScale (s, 100); } },
        // Reset Columns in a window showing the default columns, over an arrangement stored since.
        { "column layout", SolvaranGlobals::columnsKey ("library"), "", "<TABLELAYOUT sortedCol=\"3\" sortForwards=\"1\"/>",
          [] (SolvaranGlobals& s)
          {
              const juce::ScopedJuceInitialiser_GUI gui;
              SolvaranTableListBox table { "Library", nullptr, s, "library" };
              table.getHeader().addColumn ("Track", 2, 300);
              table.getHeader().addColumn ("Rating", 3, 132);
              table.setLayoutChangedCallback ([] {});
              static_cast<SolvaranTableListBox::Header&> (table.getHeader()).reactToMenuItem (SolvaranTableListBox::resetColumnsId, 0);
          } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.setting);
        solvaran::test::TempFolder folder;
        // Must be set before any settings file is opened, so that each case works in its own empty
        // configuration folder.
        const solvaran::test::ScopedEnvironmentVariable xdg { "XDG_CONFIG_HOME", folder.file ("config").getFullPathName().toRawUTF8() };
        PluginUiScale::reset();
        const auto store = [] (const char* key, const char* value)
        {
            juce::PropertiesFile file (PluginGlobals::settingsFileOptions());
            file.setValue (key, value);
            ASSERT_TRUE (file.save());
        };

        // These match the shown values of the first four cases. No column layout is stored, so
        // that case shows an empty string. The window reads them when it is built, so they must be
        // written first.
        store (SolvaranGlobals::appearanceModeKey, "light");
        store (SolvaranGlobals::tooltipDelayKey, "2000");
        store (SolvaranGlobals::restartTooltipDelayKey, "0");
        store (PluginUiScale::propertyKey, "100%");
        SolvaranGlobals window (true);

        // Another process writes the file; this window still shows what it read.
        store (c.key.toRawUTF8(), c.storedElsewhere);
        // For the tooltip delay the window holds 2000 and the file 900. Comparing the choice of
        // 2000 with the window's own value alone would find no change and leave 900 in the file.
        c.choose (window);

        // A newly opened file is read from disk, so the window's memory cannot satisfy the check.
        EXPECT_EQ (juce::PropertiesFile (PluginGlobals::settingsFileOptions()).getValue (c.key), c.shown);
        PluginUiScale::reset();
    }
}
