#pragma once

#include <juce_graphics/juce_graphics.h>

#include <memory>
#include <optional>

namespace solvaran::test
{
    /**
        What a window manager reads from and does to a top-level window of this process, on an X
        connection of its own to the display the test runs on. Every request is complete on the
        display when a call returns.
    */
    class WindowManagerView
    {
    public:
        /** The window's normal size hints (WM_NORMAL_HINTS) as a window manager reads them. */
        struct SizeHints
        {
            std::optional<juce::Rectangle<int>> userBounds;   // user-specified position and size
            std::optional<juce::Point<int>> minimumSize;       // the smallest size allowed
        };

        WindowManagerView();
        ~WindowManagerView();

        /** Empty when the display could be reached; otherwise why not. */
        juce::String problem() const { return why; }

        SizeHints sizeHints (void* nativeWindow) const;

        /** Replaces the hints with a position and size alone, as the framework does when it moves
            or resizes a window. */
        void replaceSizeHints (void* nativeWindow, juce::Rectangle<int> bounds) const;

        /** Where a top-level window lies on the screen, in the display's pixels: its own area, and
            the frame a window manager put around it (the area itself when none did). */
        struct Placement
        {
            juce::Rectangle<int> area, frame;
            bool framed = false;
        };

        Placement placement (void* nativeWindow) const;

        /** Resizes the window as a window manager does when the user drags its edge. */
        void resize (void* nativeWindow, int width, int height) const;

        /** Asks the window to close, as a window manager's close button does; false when the
            request could not be sent. */
        bool askToClose (void* nativeWindow) const;

        /** What the display shows of an area of the window (in its pixels), read back as a
            compositor or a screenshot reads it: what the program has painted there, not what it
            would paint now. An invalid image when the area cannot be read. */
        juce::Image shownPixels (void* nativeWindow, juce::Rectangle<int> area) const;

        /** Another program's window takes the display's keyboard focus (mapped at the screen's
            top-left corner, away from the window under test); false when it could not. The window
            stays until this view goes. */
        bool focusAnotherWindow();

    private:
        struct Connection;
        std::unique_ptr<Connection> connection;
        juce::String why;
    };
}
