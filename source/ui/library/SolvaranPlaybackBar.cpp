/*
 * Shows the preview controller's state in a row of JUCE controls and sends the user's clicks,
 * seeks and target changes back out. State comes in through update(), which copies
 * controller.controls() into the controls while `updating` is set, so that the slider callbacks do
 * not take the refresh for user input. Buttons and seeks go straight to the controller, whereas a
 * moved target leaves through onTargetChanged. update() has to be called again whenever the
 * controller's view changes, as nothing here listens for it.
 */
#include "ui/library/SolvaranPlaybackBar.h"

#include "ui/shared/SolvaranTextMeasure.h"

namespace
{
    constexpr int roundButtonWidth = 30;
    constexpr int buttonGap = 2;
    constexpr int gap = 4;
    constexpr int timeWidth = 84;
    constexpr int captionWidth = 112;
    constexpr int targetWidth = 280;
    constexpr int preLimiterWidth = 164;
    constexpr double defaultTargetLufs = -14.0;
    constexpr float smallFontHeight = 10.5f;   // the window's small text

    SolvaranPlaybackController::Source sourceOf (int tab)
    {
        // A tab outside the three lists falls to the nearest one: 5 becomes 2 and -1 becomes 0.
        return (SolvaranPlaybackController::Source) juce::jlimit (0, 2, tab);
    }
}

// The buttons' lambdas reach controller and activeTab through `this`, because both members are
// declared after the buttons and are not yet initialised when those are built.
SolvaranPlaybackBar::SolvaranPlaybackBar (PluginLookAndFeelManager& manager, SolvaranPlaybackController& c,
                                          std::function<int()> tab)
    : previousButton (manager, false, [this] { controller.navigatePlayback (-1, sourceOf (activeTab())); }),
      nextButton (manager, true, [this] { controller.navigatePlayback (+1, sourceOf (activeTab())); }),
      playButton (manager, [this] (int) { controller.togglePlayPause(); },
                  [this] (int) { return controller.controls().playing; }, 1.0f),
      controller (c),
      activeTab (std::move (tab))
{
    for (auto* button : { (juce::Component*) &previousButton, (juce::Component*) &playButton, (juce::Component*) &nextButton })
        addAndMakeVisible (button);

    positionSlider.onValueChange = [this]
    {
        if (! updating && positionSlider.isEnabled())
            controller.positionMoved (positionSlider.getValue());
    };
    addAndMakeVisible (positionSlider);

    timeLabel.setText ("0:00 / 0:00", juce::dontSendNotification);
    timeLabel.setJustificationType (juce::Justification::centred);
    timeLabel.setMinimumHorizontalScale (0.6f);
    timeLabel.getProperties().set ("muted", true);
    addAndMakeVisible (timeLabel);

    targetCaption.setText ("Active Mix target", juce::dontSendNotification);
    targetCaption.setJustificationType (juce::Justification::centredRight);
    targetCaption.getProperties().set ("muted", true);
    targetCaption.setFont (manager.getFont (smallFontHeight));
    addAndMakeVisible (targetCaption);

    // The range goes in before the value: a JUCE slider starts at 0 to 10, which would clamp -14
    // to 0.
    targetSlider.setRange (minimumTargetLufs, maximumTargetLufs, targetStep);
    targetSlider.setTextValueSuffix (" LUFS");
    // As wide as the look-and-feel draws the box, so that the box ends at the slider's right edge.
    targetSlider.setTextBoxStyle (juce::Slider::TextBoxRight, false, 90, 22);
    targetSlider.setValue (defaultTargetLufs, juce::dontSendNotification);
    targetSlider.setDoubleClickReturnValue (true, defaultTargetLufs, juce::ModifierKeys::altModifier);
    targetSlider.onValueChange = [this]
    {
        if (! updating && onTargetChanged != nullptr)
            onTargetChanged (targetSlider.getValue(), ! targetSlider.isMouseButtonDown());
    };
    targetSlider.onDragEnd = [this]
    {
        // The last value of a drag has already gone out with `record` false, and letting go does
        // not change it, so it is sent once more to be recorded.
        if (! updating && onTargetChanged != nullptr)
            onTargetChanged (targetSlider.getValue(), true);
    };
    addAndMakeVisible (targetSlider);

    preLimiterLabel.setJustificationType (juce::Justification::centred);
    addAndMakeVisible (preLimiterLabel);

    update();
}

void SolvaranPlaybackBar::update()
{
    const auto& view = controller.controls();
    const juce::ScopedValueSetter<bool> quiet (updating, true);

    previousButton.setEnabled (view.previousEnabled);
    nextButton.setEnabled (view.nextEnabled);
    playButton.setEnabled (view.playEnabled);
    // The button asks for the playing state through its lambda, so a switch between play and pause
    // that leaves it enabled needs this repaint to show.
    playButton.repaint();

    positionSlider.setEnabled (view.positionEnabled);
    positionSlider.setTooltip (view.positionTooltip);

    // The range is set before the position, which would otherwise be clamped to the previous
    // track's length.
    if (positionSlider.getMaximum() != view.positionMaximum)
        positionSlider.setRange (0.0, view.positionMaximum);

    if (! positionSlider.isMouseButtonDown())
        positionSlider.setValue (view.position, juce::dontSendNotification);

    timeLabel.setText (view.timeText, juce::dontSendNotification);

    // A new length can need another width, as when "0:00 / 9:59" becomes "0:00 / 12:30". A bar
    // that has no size yet, as during construction, is left for its first resized().
    if (getWidth() > 0 && timeLabel.getWidth() != timeLabelWidth())
        resized();

    targetCaption.setTooltip (view.targetTooltip);
    targetSlider.setTooltip (view.targetTooltip);
    targetSlider.setEnabled (view.targetEnabled);

    if (! targetSlider.isMouseButtonDown())
        targetSlider.setValue (view.targetLufs, juce::dontSendNotification);

    preLimiterLabel.setText (view.preLimiterText, juce::dontSendNotification);
    preLimiterLabel.setTooltip (view.preLimiterTooltip);

    // The cue takes the "on" colour the label itself finds (its own, else its look-and-feel's).
    const auto cue = preLimiterLabel.findColour (juce::TextButton::buttonOnColourId, false);
    // With an alpha of 0 the background is transparent, so this one call shows, fades and clears
    // the cue.
    preLimiterLabel.setColour (juce::Label::backgroundColourId, cue.withAlpha (view.gainCueAlpha));
}

void SolvaranPlaybackBar::resized()
{
    auto area = getLocalBounds();
    const auto take = [&area] (int width) { return area.removeFromLeft (juce::jlimit (0, area.getWidth(), width)); };

    previousButton.setBounds (take (roundButtonWidth));
    take (buttonGap);
    playButton.setBounds (take (roundButtonWidth));
    take (buttonGap);
    nextButton.setBounds (take (roundButtonWidth));
    take (gap);

    // The right side is laid out from the outer edge inwards, so in a narrow bar the position
    // slider gives up its room first, then the time, then the caption.
    auto right = area;
    const auto takeRight = [&right] (int width) { return right.removeFromRight (juce::jlimit (0, right.getWidth(), width)); };
    preLimiterLabel.setBounds (takeRight (preLimiterWidth));
    takeRight (gap);
    targetSlider.setBounds (takeRight (targetWidth));
    takeRight (gap);
    targetCaption.setBounds (takeRight (captionWidth));
    takeRight (gap);
    timeLabel.setBounds (takeRight (timeLabelWidth()));
    takeRight (gap);
    // At a width of 1000, the buttons and their gaps take 98 and the right side 656 with the time
    // at 84, which leaves 246 here.
    positionSlider.setBounds (right);
}

int SolvaranPlaybackBar::timeLabelWidth()
{
    // The label is drawn on one line and ends in an ellipsis where it does not fit, so a track of
    // ten minutes or more widens it. It is measured as the length shown twice, so that the
    // field keeps its width while the position counts up to the length.
    const auto length = timeLabel.getText().fromLastOccurrenceOf (" / ", false, false);
    auto widest = length + " / " + length;

    // Digits can differ in width, so all are measured as zeros: "3:05 / 12:47" is measured as
    // "00:00 / 00:00".
    for (auto digit = '1'; digit <= '9'; ++digit)
        widest = widest.replaceCharacter (digit, '0');

    auto& lookAndFeel = timeLabel.getLookAndFeel();
    const auto textWidth = measureTextBounds (lookAndFeel.getLabelFont (timeLabel), widest).getWidth();
    const auto border = lookAndFeel.getLabelBorderSize (timeLabel).getLeftAndRight();
    // A text 95.3 wide with borders of 10 gives 96 + 10 + 2 = 108; a result under 84 stays at 84.
    return juce::jmax (timeWidth, (int) std::ceil (textWidth) + border + 2);
}
