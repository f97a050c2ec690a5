/*
 * Decides what size and scale the editor's window gets, by comparing the wanted scale with the one
 * applied last.
 */
#include "plugin/settings/SolvaranInterfaceScale.h"

SolvaranInterfaceScale::SolvaranInterfaceScale (ApplyToWindow apply, bool capture)
    : applyToWindow (std::move (apply)), captureMode (capture)
{
}

double SolvaranInterfaceScale::targetScale() const
{
    // The stored text is a whole percentage: the factor in double precision is exact to it.
    return captureMode ? 1.0 : juce::roundToInt (PluginUiScale::getScaleText() * 100.0f) / 100.0;
}

void SolvaranInterfaceScale::applyInterfaceScale (int width, int height)
{
    const auto scale = targetScale();
    // One missing value discards the other too: a width of 800 without a height counts as no size.
    const auto sizeGiven = width != -1 && height != -1;

    // Exact comparison works because both values come from targetScale(), which rounds to whole
    // percentages.
    if (scale == appliedScale)
    {
        if (sizeGiven && applyToWindow)
            applyToWindow (width, height, scale);

        return;
    }

    if (! sizeGiven)
    {
        width = defaultWidth;
        height = defaultHeight;
    }

    // Noted before the callback, so a nested call made from it finds the scale unchanged.
    appliedScale = scale;

    if (applyToWindow)
        applyToWindow (width, height, scale);
}
