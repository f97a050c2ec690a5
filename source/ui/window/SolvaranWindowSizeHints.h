#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

/**
    The smallest size a window manager may give one top-level X window, kept in the window's
    normal size hints (WM_NORMAL_HINTS).

    The framework replaces those hints with the window's position and size alone whenever it moves
    or resizes the window itself, and also before the first paint after it has dropped the window's
    back buffer (after a few idle seconds), which no component hears of. So this object watches the
    property on a display connection of its own and calls `replaced` whenever the hints no longer
    carry the minimum set last; the owner then sets them again. The hints themselves are written
    on the framework's connection, so that they are ordered after the framework's own requests.

    Sizes and positions are in the display's pixels. Message thread only: `replaced` runs there,
    from the framework's event loop. Without an X display nothing is set or watched.
*/
class SolvaranWindowSizeHints final
{
public:
    explicit SolvaranWindowSizeHints (std::function<void()> replaced);
    ~SolvaranWindowSizeHints();

    /** Replaces the native window's normal size hints with its position and size (as the
        framework gives them) and the minimum, and watches that window's hints from now on. False,
        and nothing is set, without an X display or native window. */
    bool setMinimumSize (void* nativeWindow, juce::Rectangle<int> windowBounds, int minimumWidth, int minimumHeight);

private:
    struct Watch;
    std::function<void()> replaced;
    std::unique_ptr<Watch> watch;

    JUCE_DECLARE_NON_COPYABLE (SolvaranWindowSizeHints)
};
