#pragma once

#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

/**
    The standalone application's main window: the framework's standalone filter window (which owns
    the audio holder: the processor, the audio device manager and the audio player, keeping the
    audio-device choice and the plug-in state in the application's settings file) with four
    changes:
    - the title bar's close button and the Options menu's reset entry are handed back to the
      application through two callbacks;
    - the framework's Options button is hidden and deaf to the mouse; the window's own button,
      which the application's theme can draw ("themed" property), opens the menu;
    - the menu offers "Reset to defaults..." in place of the framework's reset;
    - rebuild() resets the processor and the window to their defaults.

    The holder is the framework's own: the framework window builds it in its constructor from the
    settings given here (not owned), and it creates the processor through the plug-in's factory.

    Threads: message thread only, except the holder's audio callback on the audio device thread.
*/
class PluginStandaloneFilterWindow : public juce::StandaloneFilterWindow
{
public:
    /** Menu item ids of the Options menu. */
    enum MenuItem
    {
        audioSettingsItem = 1,
        saveStateItem = 2,
        loadStateItem = 3,
        resetItem = 4
    };

    static constexpr const char* optionsText = "Options";
    static constexpr const char* resetText = "Reset to defaults...";

    PluginStandaloneFilterWindow (const juce::String& title, juce::Colour backgroundColour, juce::PropertySet* settings,
                                  std::function<void()> resetRequested, std::function<void()> closeRequested);
    ~PluginStandaloneFilterWindow() override;

    void resized() override;
    void closeButtonPressed() override;

    /** The Options menu as it is shown. */
    juce::PopupMenu createOptionsMenu() const;

    /** Shows the Options menu asynchronously under the window's Options button. */
    void showOptionsMenu();

    /** Acts on a menu result (0, the dismissed menu, does nothing). */
    void handleOptionsMenuResult (int result);

    /** The visible Options button of the title bar. */
    juce::TextButton& getOptionsButton() noexcept { return themedOptionsButton; }

    /** Stops audio and drops the editor, runs the step (the old processor still exists), replaces
        the processor with a fresh one without the stored "filterState" and installs its editor;
        with resetPosition, forgets "windowX"/"windowY" and centres the window at its size.
        Returns the step's result (success without a step). */
    juce::Result rebuild (bool resetPosition, const std::function<juce::Result()>& step);

private:
    void layOutOptionsButtons();

    std::function<void()> onResetRequested;
    std::function<void()> onCloseRequested;
    juce::TextButton themedOptionsButton { optionsText };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginStandaloneFilterWindow)
};
