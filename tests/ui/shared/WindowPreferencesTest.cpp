#include <gtest/gtest.h>

#include "ui/shared/SolvaranTooltipWindow.h"
#include "ui/shared/SolvaranWindowPreferences.h"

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
    EXPECT_TRUE (prefs::setAppearanceMode (settings, Mode::dark, false));
    EXPECT_TRUE (settings.appearance.hasStoredMode);
    prefs::finishFirstRunSetup (settings);
    EXPECT_EQ (settings.appearance.setupVersion, 1);
}

TEST (WindowPreferences, TooltipDelayIsClampedAndChoosesTheWindow)
{
    const juce::ScopedJuceInitialiser_GUI gui;
    SolvaranGlobals settings (false);

    prefs::setTooltipSettings (settings, 100, false);
    EXPECT_EQ (settings.tooltipDelayMilliseconds, 500);
    auto plain = prefs::makeTooltipWindow (nullptr, settings);
    EXPECT_EQ (dynamic_cast<SolvaranTooltipWindow*> (plain.get()), nullptr);
    EXPECT_NE (plain, nullptr);

    prefs::setTooltipSettings (settings, 5000, true);
    EXPECT_EQ (settings.tooltipDelayMilliseconds, 3000);
    auto restarting = prefs::makeTooltipWindow (nullptr, settings);
    ASSERT_NE (dynamic_cast<SolvaranTooltipWindow*> (restarting.get()), nullptr);
    EXPECT_EQ (static_cast<SolvaranTooltipWindow&> (*restarting).delayMilliseconds, 3000);
}

TEST (WindowPreferences, OnlyOfferedSizesThatDifferAreStored)
{
    SolvaranGlobals settings (false);
    PluginUiScale::reset();

    EXPECT_FALSE (prefs::setInterfaceScale (settings, 75));
    EXPECT_FALSE (prefs::setInterfaceScale (settings, 160));
    EXPECT_FALSE (prefs::setInterfaceScale (settings, 100));   // already the size
    EXPECT_EQ (PluginUiScale::currentScaleText(), "100%");

    EXPECT_TRUE (prefs::setInterfaceScale (settings, 120));
    EXPECT_EQ (PluginUiScale::currentScaleText(), "120%");
    EXPECT_FLOAT_EQ (PluginUiScale::getScaleText(), 1.2f);
    EXPECT_FALSE (prefs::setInterfaceScale (settings, 120));
    PluginUiScale::reset();
}
