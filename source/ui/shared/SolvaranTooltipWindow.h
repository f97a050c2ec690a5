#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/**
    A tooltip window whose delay starts again for every control, every list row and every table
    column: a tip shows only after the pointer has rested for the delay on the same control, with
    the same tip text, in the same row and column, within 12 pixels of where timing started. Any
    mouse event on the tip itself, or the deletion of the watched control, stops the timing.

    The framework's own delay is 0; this window answers an empty tip until its delay has passed.
    Message thread only.
*/
class SolvaranTooltipWindow : public juce::TooltipWindow, private juce::ComponentListener
{
public:
    static constexpr float allowedMovement = 12.0f;

    SolvaranTooltipWindow (juce::Component* parent, int delayMilliseconds);
    ~SolvaranTooltipWindow() override;

    juce::String getTipFor (juce::Component& component) override;

    /** Forgets the watched control and hides the tip. */
    void stopWatching();

    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;

    /** The timing as it stands, for tests and the window's checks. */
    juce::Component* getWatchedComponent() const noexcept { return watchedComponent; }
    int getWatchedRow() const noexcept { return row; }
    int getWatchedColumn() const noexcept { return column; }

    const int delayMilliseconds;

protected:
    /** The pointer's screen position and the millisecond counter; tests replace them. */
    virtual juce::Point<float> pointerPosition() const;
    virtual juce::uint32 now() const;

private:
    void componentBeingDeleted (juce::Component&) override;

    juce::Component* watchedComponent = nullptr;
    int row = -1;
    int column = 0;
    juce::String lastTip;
    juce::Point<float> lastPosition;
    juce::uint32 startTime = 0;
};
