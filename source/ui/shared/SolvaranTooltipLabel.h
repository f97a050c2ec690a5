#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/**
    A label whose tooltip is always its whole text, so that a text cut off by the label's width
    (the status line, the track count, the playback time) can still be read in full. Message thread.
*/
class SolvaranTooltipLabel : public juce::Label
{
public:
    SolvaranTooltipLabel() = default;

protected:
    void textWasChanged() override;
};
