#pragma once

#include "support/TestSupport.h"

/** A look-and-feel manager themed from a parameter record holding its defaults (light). */
struct ThemeRig
{
    ThemeRig()
    {
        params.resetParams (true, true, true);
        manager.setColourScheme (params, false);
    }

    PluginParams params;
    PluginLookAndFeelManager manager;
};
