#include "ui/shared/SolvaranWindowPreferences.h"

#include "ui/shared/SolvaranTooltipWindow.h"

namespace SolvaranWindowPreferences
{
    bool isDark (SolvaranAppearance appearance, bool systemIsDark, bool darkModeParameter)
    {
        appearance.adoptLegacyPreference (darkModeParameter);
        return appearance.mode == SolvaranAppearance::Mode::dark || (appearance.mode == SolvaranAppearance::Mode::system && systemIsDark);
    }

    bool setAppearanceMode (SolvaranGlobals& settings, SolvaranAppearance::Mode mode, bool systemIsDark)
    {
        settings.appearance.mode = mode;
        settings.appearance.hasStoredMode = true;
        settings.save ({ SolvaranGlobals::appearanceModeKey });
        return isDark (settings.appearance, systemIsDark, false);
    }

    void setTooltipSettings (SolvaranGlobals& settings, int delayMilliseconds, bool restart)
    {
        settings.restartTooltipDelay = restart;
        settings.tooltipDelayMilliseconds = juce::jlimit (SolvaranGlobals::minimumTooltipDelayMilliseconds,
                                                          SolvaranGlobals::maximumTooltipDelayMilliseconds, delayMilliseconds);
        settings.save ({ SolvaranGlobals::tooltipDelayKey, SolvaranGlobals::restartTooltipDelayKey });
    }

    std::unique_ptr<juce::TooltipWindow> makeTooltipWindow (juce::Component* window, const SolvaranGlobals& settings)
    {
        if (settings.restartTooltipDelay)
            return std::make_unique<SolvaranTooltipWindow> (window, settings.tooltipDelayMilliseconds);

        return std::make_unique<juce::TooltipWindow> (window, settings.tooltipDelayMilliseconds);
    }

    bool isOfferedScalePercent (int percent)
    {
        return percent >= PluginUiScale::minimumPercent && percent <= PluginUiScale::maximumPercent
               && (percent - PluginUiScale::minimumPercent) % 10 == 0;
    }

    bool setInterfaceScale (SolvaranGlobals& settings, int percent)
    {
        const auto text = juce::String (percent) + "%";

        if (! isOfferedScalePercent (percent))
            return false;

        // A scale chosen again is stored all the same: another window may have stored another.
        const auto changed = text != PluginUiScale::currentScaleText();
        PluginUiScale::setScaleText (text);
        settings.save ({ PluginUiScale::propertyKey });
        return changed;
    }

    void finishFirstRunSetup (SolvaranGlobals& settings)
    {
        settings.appearance.hasStoredMode = true;
        settings.appearance.setupVersion = 1;
        settings.save();
    }
}
