#include "plugin/settings/SolvaranInterfaceScale.h"

SolvaranInterfaceScale::SolvaranInterfaceScale (ApplyToWindow apply, bool capture)
    : applyToWindow (std::move (apply)), captureMode (capture)
{
}

void SolvaranInterfaceScale::applyInterfaceScale (int width, int height)
{
    const auto scale = captureMode ? 1.0 : (double) PluginUiScale::getScaleText();
    const auto sizeGiven = width != -1 && height != -1;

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

    appliedScale = scale;

    if (applyToWindow)
        applyToWindow (width, height, scale);
}
