#pragma once

#include <zov_common/zov_common.h>

#include <juce_gui_basics/juce_gui_basics.h>

/**
    The ABOUT tab: one framed panel at the left of the page with the product name, a two-line
    tagline, the full product name with its version, and the logo. Nothing on it changes.

    Threads: message thread only.
*/
class SolvaranAboutComponent : public juce::Component
{
public:
    explicit SolvaranAboutComponent (PluginLookAndFeelManager& manager);

    /** "ZOV Solvaran DJ v" followed by the installed version. */
    static const juce::String& versionText();

    /** The embedded 256 x 256 logo ("zov-256x256.png"); an empty image when it is missing. */
    static juce::Image logoImage();

    void paint (juce::Graphics&) override;
    void resized() override;

    juce::Rectangle<int> getPanel() const noexcept { return panel; }
    juce::Rectangle<int> getLogoArea() const noexcept { return logoArea; }

    juce::Label productName, tagline, versionLine;

private:
    PluginLookAndFeelManager& manager;
    juce::Rectangle<int> panel, logoArea;
    juce::Image logo;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SolvaranAboutComponent)
};
