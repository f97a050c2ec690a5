/*
 * Moves and presses the display's real pointer through XTest, and plays the drop target that asks
 * a drag's owner for its files. The constructor opens the connection, installs the error handler
 * and prepares the window and atoms; if it stops early it leaves a reason in `why`, so check
 * `problem()` before calling anything that uses the display. Calls that send something end with
 * XSync, so the server has handled them on return. For dragged files, call `requestDraggedFiles()`
 * once, then poll `draggedFiles()`.
 */
#include "DisplayPointer.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <atomic>

namespace solvaran::test
{
    namespace
    {
        // Shared by the whole process because an Xlib handler is a plain function. The count is
        // not reset by a new DisplayPointer, so compare it with an earlier reading.
        std::atomic<int> errorCount { 0 };
        Display* ownDisplay = nullptr;
        XErrorHandler previousHandler = nullptr;

        // Xlib has one handler for every connection: errors on this one are counted, the
        // framework's own go to the handler it installed.
        int countError (Display* display, XErrorEvent* error)
        {
            if (display == ownDisplay || previousHandler == nullptr)
            {
                ++errorCount;
                return 0;
            }

            return previousHandler (display, error);
        }
    }

    struct DisplayPointer::Connection
    {
        Display* display = nullptr;
        Window requestor = 0;
        Atom selection = 0, uriList = 0, property = 0;
    };

    DisplayPointer::DisplayPointer() : connection (std::make_unique<Connection>())
    {
        auto& c = *connection;
        c.display = XOpenDisplay (nullptr);

        if (c.display == nullptr)
        {
            why = "no display to connect to";
            return;
        }

        ownDisplay = c.display;
        previousHandler = XSetErrorHandler (&countError);
        int event = 0, error = 0, major = 0, minor = 0;

        if (! XTestQueryExtension (c.display, &event, &error, &major, &minor))
        {
            why = "the display has no XTest extension";
            return;
        }

        // A window of its own (never shown) receives the owner's answer.
        const auto root = DefaultRootWindow (c.display);
        c.requestor = XCreateSimpleWindow (c.display, root, 0, 0, 1, 1, 0, 0, 0);
        c.selection = XInternAtom (c.display, "XdndSelection", False);
        c.uriList = XInternAtom (c.display, "text/uri-list", False);
        c.property = XInternAtom (c.display, "SOLVARAN_TEST_DROP", False);
        XSync (c.display, False);
    }

    DisplayPointer::~DisplayPointer()
    {
        auto& c = *connection;

        if (c.display == nullptr)
            return;

        // A test that stops half-way leaves no button held for the next one.
        if (pressed)
            releaseLeft();

        if (c.requestor != 0)
            XDestroyWindow (c.display, c.requestor);

        // Closing before the old handler returns means that errors still arriving on this
        // connection are counted here.
        XCloseDisplay (c.display);
        XSetErrorHandler (previousHandler);
        ownDisplay = nullptr;
    }

    void DisplayPointer::moveTo (juce::Point<int> screenPosition)
    {
        // Screen -1 means the one the pointer is on.
        XTestFakeMotionEvent (connection->display, -1, screenPosition.x, screenPosition.y, CurrentTime);
        XSync (connection->display, False);
    }

    void DisplayPointer::pressLeft()
    {
        pressed = true;
        XTestFakeButtonEvent (connection->display, Button1, True, CurrentTime);
        XSync (connection->display, False);
    }

    void DisplayPointer::releaseLeft()
    {
        // Makes a second release harmless, so the destructor can call this after a test has
        // released the button itself.
        if (! pressed)
            return;

        pressed = false;
        XTestFakeButtonEvent (connection->display, Button1, False, CurrentTime);
        XSync (connection->display, False);
    }

    unsigned long DisplayPointer::dragSelectionOwner()
    {
        return (unsigned long) XGetSelectionOwner (connection->display, connection->selection);
    }

    void DisplayPointer::requestDraggedFiles()
    {
        auto& c = *connection;
        // Clears any earlier answer so that it cannot be read as the new one.
        XDeleteProperty (c.display, c.requestor, c.property);
        // The answer arrives later as a SelectionNotify event. With no owner, the server itself
        // sends one without a property, which reads as a refusal.
        XConvertSelection (c.display, c.selection, c.uriList, c.property, c.requestor, CurrentTime);
        XSync (c.display, False);
    }

    std::optional<juce::String> DisplayPointer::draggedFiles()
    {
        auto& c = *connection;
        XEvent event;

        // Does not wait: nullopt means no answer yet. A found event leaves the queue, so each
        // answer is returned once.
        if (! XCheckTypedWindowEvent (c.display, c.requestor, SelectionNotify, &event))
            return std::nullopt;

        if (event.xselection.property == 0)
            return juce::String();

        Atom type = 0;
        int format = 0;
        unsigned long count = 0, remaining = 0;
        unsigned char* data = nullptr;
        juce::String text;

        // The length counts 32-bit units, so 1 << 20 allows 4 MiB. True deletes the property once
        // it has been read to its end.
        if (XGetWindowProperty (c.display, c.requestor, c.property, 0, 1 << 20, True, AnyPropertyType, &type, &format, &count,
                                &remaining, &data) == Success
            && data != nullptr)
        {
            text = juce::String::fromUTF8 (reinterpret_cast<const char*> (data), (int) count);
        }

        if (data != nullptr)
            XFree (data);

        return text;
    }

    int DisplayPointer::errors() const { return errorCount.load(); }
}
