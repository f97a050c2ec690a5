/*
 * Copies the label's new text into its tooltip whenever it changes.
 */
#include "ui/shared/SolvaranTooltipLabel.h"

void SolvaranTooltipLabel::textWasChanged()
{
    juce::Label::textWasChanged();
    setTooltip (getText());
}
