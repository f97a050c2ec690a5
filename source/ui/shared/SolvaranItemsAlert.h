#pragma once

#include <zov_common/zov_common.h>

/**
    An alert that tells a list of items, each on its own paragraph, in a read-only box of a size
    the screen holds: it wraps each item at its width (a long path breaks inside) and scrolls when
    the items are more than it shows. Returns at once; the alert deletes itself when dismissed.
    Message thread only.
*/
namespace SolvaranItemsAlert
{
    /** The component ID of the scrolling box that shows the items. */
    constexpr const char* itemsBoxId = "told-items";

    void show (PluginLookAndFeelManager& manager, int styleIndex, juce::MessageBoxIconType icon, const juce::String& title,
               const juce::StringArray& items, const juce::String& button, juce::Component& associated);
}
