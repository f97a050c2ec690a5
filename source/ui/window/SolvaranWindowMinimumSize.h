#pragma once

#include "ui/window/SolvaranWindowSizeHints.h"

/**
    Keeps the window manager from making the window that shows a component smaller than the
    component's minimum size, so no control of the component is ever cut off.

    The framework tells an X window manager a minimum only from the top-level window's own
    constrainer, which the application's main window leaves without limits (they are its
    content's), and it replaces the size hints with the position and size alone whenever it moves
    or resizes the window. So this object sets the hints itself: the component's minimum plus what
    the window draws around it (title bar, border), in the display's pixels at the current scale.
    It sets them again whenever the top-level window around the component moves, resizes, shows or
    gets another parent, and whenever the hints lose the minimum (SolvaranWindowSizeHints).

    Nothing is set while the component is its own top-level window (the plug-in window inside a
    host, which sizes it). Message thread only; the component outlives this object.
*/
class SolvaranWindowMinimumSize final : private juce::ComponentListener
{
public:
    SolvaranWindowMinimumSize (juce::Component& content, int minimumWidth, int minimumHeight);
    ~SolvaranWindowMinimumSize() override;

    /** The smallest size of the top-level window around the content, in the window's own
        coordinates; empty while the content is its own top-level window. */
    juce::Rectangle<int> getWindowMinimum() const;

private:
    void componentParentHierarchyChanged (juce::Component&) override;
    void componentMovedOrResized (juce::Component&, bool wasMoved, bool wasResized) override;
    void componentVisibilityChanged (juce::Component&) override;
    void componentBeingDeleted (juce::Component&) override;

    void watchTopLevelWindow();
    void tellWindowManager();

    juce::Component& content;
    const int minimumWidth, minimumHeight;
    juce::Component::SafePointer<juce::Component> window;
    SolvaranWindowSizeHints hints;

    JUCE_DECLARE_NON_COPYABLE (SolvaranWindowMinimumSize)
};
