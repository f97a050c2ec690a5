#pragma once

#include "ui/mix/SolvaranPlanningSettings.h"
#include "ui/shared/SolvaranButtons.h"

#include <zov_common/zov_common.h>

#include <array>

/**
    The allowed keys side page ("MIX  /  ALLOWED KEYS"): one toggle per root and per mode that the
    start and end keys of every Mix track must use, with "Enable All" for each. Each click is one
    undoable change through the planning settings; the last root and the last mode cannot be
    switched off.

    Message thread only. The Mix page owns it; refresh() mirrors the current Mix.
*/
class SolvaranAllowedKeysPage : public juce::Component
{
public:
    SolvaranAllowedKeysPage (PluginLookAndFeelManager& manager, SolvaranMixPageLogic& logic, SolvaranPlanningSettings& settings,
                             std::function<void()> backToSettings);
    ~SolvaranAllowedKeysPage() override;

    void refresh();

    void toggleRoot (int root);
    void toggleMode (int mode);

    void paint (juce::Graphics&) override;
    void resized() override;
    /** Takes the colours of a new theme into the labels. */
    void lookAndFeelChanged() override;

    juce::Rectangle<int> getPanelBounds() const noexcept { return panelBounds; }

    juce::Label title, subtitle;
    SolvaranTextButton back { "BACK TO SETTINGS", SolvaranTextButton::SubpageRole::goesBack };
    juce::Label count, rootsHeading, rootsNote;
    SolvaranTextButton enableAllRoots { "Enable All" };
    juce::Label modesHeading, modesNote;
    SolvaranTextButton enableAllModes { "Enable All" };
    juce::Label footer;
    std::array<std::unique_ptr<SolvaranTextButton>, 12> roots;   // by root bit
    std::array<std::unique_ptr<SolvaranTextButton>, 6> modes;    // by mode bit

private:
    /** The theme's text colour, at each label's own alpha, on the labels. */
    void applyThemeColours();
    PluginLookAndFeelManager& lookAndFeelManager;
    SolvaranMixPageLogic& logic;
    SolvaranPlanningSettings& planning;
    juce::Rectangle<int> panelBounds;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SolvaranAllowedKeysPage)
};
