#pragma once

#include "plugin/settings/SolvaranGlobals.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <utility>
#include <vector>

/**
    The window's appearance, tooltip and interface-size preferences as the window applies them.
    They live in the process's SolvaranGlobals and are shared by every window; each setter stores
    the value and saves the settings file. Message thread only.
*/
namespace SolvaranWindowPreferences
{
    /** The window's size at an interface scale of 100 %. */
    constexpr int baseWidth = 1152;
    constexpr int baseHeight = 648;

    /** Whether the window draws dark: the chosen mode (system follows the operating system), or
        the processor's "Dark mode" parameter while the user has chosen nothing. */
    bool isDark (SolvaranAppearance appearance, bool systemIsDark, bool darkModeParameter);

    /** Stores the mode as chosen and saves it, also when it is the one shown. The result is the
        save's: a failed one leaves the mode chosen in memory for this run. */
    juce::Result setAppearanceMode (SolvaranGlobals& settings, SolvaranAppearance::Mode mode);

    /** Stores the delay (clamped to 500..3000 ms) and the restart flag and saves them as chosen. */
    juce::Result setTooltipSettings (SolvaranGlobals& settings, int delayMilliseconds, bool restart);

    /** The window's tooltip window for the settings: one whose delay restarts for every control
        and cell, or the framework's own, both with the stored delay. */
    std::unique_ptr<juce::TooltipWindow> makeTooltipWindow (juce::Component* window, const SolvaranGlobals& settings);

    /** An interface size the window offers: 70 to 150 % in steps of 10. */
    bool isOfferedScalePercent (int percent);

    /** What choosing an interface size did: whether the size differs from the current one (the
        window then resizes to the new factor), and the save's result. */
    struct ScaleChoice
    {
        bool changed = false;
        juce::Result saved = juce::Result::ok();
    };

    /** Stores an offered size and saves it, also when it is the current one (another window may
        have stored another). A size not offered is neither stored nor saved. */
    ScaleChoice setInterfaceScale (SolvaranGlobals& settings, int percent);

    /** Ends the first-run setup: the appearance counts as chosen and setup version 1 is stored. */
    juce::Result finishFirstRunSetup (SolvaranGlobals& settings);

    /** The status line's word that a choice was kept for this run only: "<what> not saved:
        <reason>", the reason whole at the front of the line. */
    juce::String notSavedText (const juce::String& what, const juce::Result& saved);

    /** The status line's word that a setting not saved before is saved now. */
    constexpr const char* settingsSavedText = "Settings saved";

    /** The settings whose save failed, as the page where they are chosen tells them: a failed
        save of a setting is noted with its reason. A later successful save takes the notes back:
        it stores every value the window changed, the ones that failed before among them. */
    class UnsavedSettings
    {
    public:
        /** Takes in the outcome of a save of `what` ("Appearance"); true when the notes changed. */
        bool note (const juce::String& what, const juce::Result& saved);

        /** Whether `text` is the status line's word on a noted setting. */
        bool isNotSavedText (const juce::String& text) const;

        bool isEmpty() const noexcept { return failures.empty(); }

        /** notSavedText of each noted setting, oldest first, joined by "; "; empty when none. */
        juce::String text() const;

    private:
        std::vector<std::pair<juce::String, juce::String>> failures;   // what, why
    };
}
