#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/**
    The frame a window manager puts around the program's top-level windows, and a mend for the
    managers that do not tell the framework about it.

    The framework moves and resizes a top-level window by asking the window manager for the
    position of the window's own area. A reparenting manager that does not publish the frame's
    extents (_NET_FRAME_EXTENTS; twm is one) reads that position as the position of its frame, as
    the X conventions say for the default gravity, and puts the window's own area lower by the
    frame's title bar. The framework asks again for the position it last saw after every size change
    and before its first paint after a few idle seconds, so such a window walked down the screen, a
    title bar at a time, with every interface-size change and every click after a pause.

    keepWindowsInPlace() has the framework's requests for a managed top-level window ask for the
    frame's position instead (less what the framework already allowed for a frame it knows), so
    the window's own area lands where the framework meant it. A window the manager does not manage
    (a plug-in's editor inside its host's window) is left alone, and so is everything without a
    window manager.

    Message thread only: the framework moves its windows there. Without an X display nothing is done.
*/
namespace SolvaranWindowFrame
{
    /** Installs the mend into the framework's X functions once they are loaded; may be called any
        number of times (the framework may load them anew). */
    void keepWindowsInPlace();

    /** The frame the window manager drew around a top-level window, in the window's logical
        pixels; nothing without a window manager's frame. */
    juce::BorderSize<int> frameAround (juce::Component& window);

    /** Moves a top-level window the least needed for it and its frame to lie wholly on the work
        area of its display (when it is larger, its top-left corner and title bar stay on it). */
    void keepOnScreen (juce::Component& window);

    /** The largest interface scale up to `scale`, in whole percents, at which a top-level window
        whose smallest size is `minimum` (its logical pixels) lies with its frame wholly on the work
        area of its display; `scale` for a window that is not on the desktop. */
    double largestScaleThatFits (juce::Component& window, juce::Rectangle<int> minimum, double scale);

    /** Makes `content`, which the top-level window follows in size, smaller (down to `minimum`)
        by what the window and its frame reach beyond the work area of its display. */
    void shrinkToScreen (juce::Component& window, juce::Component& content, juce::Rectangle<int> minimum);
}
