#pragma once

#include "plugin/settings/SolvaranGlobals.h"
#include "ui/shared/SolvaranButtons.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/**
    The CONFIG tab: three panels that set the appearance (THEME), the interface scale (INTERFACE
    SIZE) and the tooltip timing (TOOLTIPS). In welcome mode the same page is the first-run form:
    it greets the user, hides the tooltip panel and offers "Continue to Library".

    The page stores nothing: its owner writes the current values into it without notification and
    turns each callback into a change of the settings and of the running window. An empty
    callback is not called.

    Threads: message thread only.
*/
class SolvaranConfigComponent : public juce::Component
{
public:
    using Mode = SolvaranAppearance::Mode;

    /** One large choice button with a title, a subtitle and a small picture of the window. */
    class ThemeButton : public juce::Button
    {
    public:
        ThemeButton (PluginLookAndFeelManager* manager, const juce::String& title, const juce::String& subtitle, Mode mode);

        void paintButton (juce::Graphics&, bool highlighted, bool down) override;
        /** A miniature window in the light or dark palette over the whole picture area; `area`
            clips it (the System button shows half of each). */
        void paintPreview (juce::Graphics&, bool dark, juce::Rectangle<float> area);

        /** The picture's area: the bounds inset 14 left and right and 12 top and bottom, less the
            46 of text at its bottom. */
        juce::Rectangle<int> getPreviewArea() const;

        Mode getMode() const noexcept { return mode; }
        const juce::String& getSubtitle() const noexcept { return subtitle; }

    private:
        PluginLookAndFeelManager* manager;
        juce::String subtitle;
        Mode mode;
    };

    explicit SolvaranConfigComponent (PluginLookAndFeelManager& manager);

    std::function<void (Mode)> onAppearanceModeChanged;
    std::function<void (int percent)> onInterfaceScaleChanged;
    std::function<void (int delayMilliseconds, bool restart)> onTooltipSettingsChanged;
    std::function<void()> onContinue;

    /** These set the controls without calling any callback. */
    void setThemeSelection (Mode mode);
    void setTooltipSettings (int delayMilliseconds, bool restart);
    void setInterfaceScale (int percent);

    /** The settings chosen here that were not saved, and why ("Appearance not saved: File too
        large"), shown on the title's line; empty hides it. */
    void setSaveProblem (const juce::String& text);

    void setWelcomeMode (bool welcome);
    bool isWelcomeMode() const noexcept { return welcome; }

    /** The value label and the enabled state of "A-", "A+" and "Use 100%" from the size shown: the
        last one set, or the scale slider's value once the user moves it. */
    void updateScaleControls();

    void paint (juce::Graphics&) override;
    void resized() override;
    /** Takes the colours of a new theme into the sliders. */
    void lookAndFeelChanged() override;

    juce::Rectangle<int> getThemePanel() const noexcept { return themePanel; }
    juce::Rectangle<int> getSizePanel() const noexcept { return sizePanel; }
    juce::Rectangle<int> getTooltipPanel() const noexcept { return tooltipPanel; }

    // Controls, in the order they are added (their z-order).
    juce::Label title, introduction, themeHeading, themeDescription;
    ThemeButton systemButton, lightButton, darkButton;
    juce::Label sizeHeading, sizeDescription, scaleValue;
    SolvaranTextButton smallerButton { "A-" };
    juce::Slider scaleSlider { juce::Slider::LinearHorizontal, juce::Slider::NoTextBox };
    SolvaranTextButton largerButton { "A+" };
    juce::Label minimumMark, defaultMark, maximumMark;
    SolvaranTextButton defaultSizeButton { "Use 100%" };
    juce::Label tooltipHeading, tooltipDescription, delayCaption;
    juce::Slider delaySlider { juce::Slider::LinearHorizontal, juce::Slider::TextBoxRight };
    juce::Label delayDefault;
    juce::ToggleButton restartToggle { "Restart delay for each control" };
    juce::Label restartExplanation, welcomeNote, saveProblem;
    SolvaranTextButton continueButton { "Continue to Library" };

private:
    /** The theme's text colour on the sliders' track and thumb; once when built and at each theme
        change. */
    void applyThemeColours();
    void reportTooltipSettings();

    PluginLookAndFeelManager& manager;
    juce::Rectangle<int> themePanel, sizePanel, tooltipPanel;
    int shownScale = 100;
    bool scaleDragging = false;
    bool delayDragging = false;
    bool welcome = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SolvaranConfigComponent)
};
