#pragma once

#include "ui/library/SolvaranPlaybackController.h"
#include "ui/shared/SolvaranButtons.h"
#include "ui/shared/SolvaranTooltipLabel.h"

/**
    The playback bar at the bottom of the window: previous, play or pause, next, the position
    slider with the time, and the active Mix's loudness target with its pre-limiter gain. It shows
    what the preview controller says (update) and forwards the user's actions to it; a moved
    target goes to onTargetChanged (the window stores it in the Mix): `record` is false while the
    mouse is down on the slider and true for a finished drag, a click or a typed value, so that a
    drag makes one undo step.

    Layout, 30 pixels high: the three round buttons (30 each, 2 apart), the position slider in the
    remaining width, then the time (84, wider when its text needs it), the caption (112), the target slider (280) and the
    pre-limiter label (164), 4 pixels apart.

    Threads: the message thread.
*/
class SolvaranPlaybackBar : public juce::Component
{
public:
    static constexpr int height = 30;
    static constexpr double minimumTargetLufs = -70.0;
    static constexpr double maximumTargetLufs = 0.0;
    static constexpr double targetStep = 0.5;

    /** activeTab: the list previous and next move through (0 Library, 1 Mix, 2 Gems). */
    SolvaranPlaybackBar (PluginLookAndFeelManager& manager, SolvaranPlaybackController& controller,
                         std::function<int()> activeTab);

    /** Shows the controller's controls; the user's dragging of a slider is never overridden. */
    void update();

    std::function<void (double targetLufs, bool record)> onTargetChanged;

    void resized() override;

    SolvaranPlaybackNavigationButton previousButton, nextButton;
    SolvaranPlaybackButton playButton;
    juce::Slider positionSlider { juce::Slider::LinearHorizontal, juce::Slider::NoTextBox };
    SolvaranTooltipLabel timeLabel, targetCaption;
    juce::Label preLimiterLabel;
    juce::Slider targetSlider { juce::Slider::LinearHorizontal, juce::Slider::TextBoxRight };

private:
    /** 84, or what the time's text needs when that is wider. */
    int timeLabelWidth();

    SolvaranPlaybackController& controller;
    std::function<int()> activeTab;
    bool updating = false;
};
