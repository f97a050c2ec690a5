#pragma once

#include <juce_graphics/juce_graphics.h>

#include <memory>
#include <optional>

namespace solvaran::test
{
    /** The display's own pointer, moved and pressed through the XTest extension on a connection of
        its own: the window's program sees the events a user's mouse makes, and the framework's
        questions about the real pointer (which buttons are held) get real answers. The connection
        also plays the other program of a drag and drop: it can ask the drag's owner for the files
        as a file manager would. X errors on this connection are counted, never fatal. */
    class DisplayPointer
    {
    public:
        DisplayPointer();
        ~DisplayPointer();

        /** Empty when the pointer can be driven; otherwise why not (no display, no XTest). */
        juce::String problem() const { return why; }

        void moveTo (juce::Point<int> screenPosition);
        void pressLeft();
        void releaseLeft();   // only when pressed

        /** The window that owns the drag-and-drop selection (0 when none): a program that starts
            a drag out of its windows takes it. */
        unsigned long dragSelectionOwner();

        /** Asks the drag's owner for its files as a list of URIs, as a drop target does. */
        void requestDraggedFiles();

        /** The owner's answer once it came: the list of URIs (empty when it refused). */
        std::optional<juce::String> draggedFiles();

        int errors() const;

    private:
        struct Connection;
        std::unique_ptr<Connection> connection;
        juce::String why;
        bool pressed = false;
    };
}
