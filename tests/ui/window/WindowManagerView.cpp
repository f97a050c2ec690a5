/*
 * Watches and handles a window from outside, the way a window manager would, over an Xlib
 * connection opened in the constructor and closed in the destructor. The void* handles carry X
 * window ids, not addresses to follow. Each public call checks for a null display first and then
 * returns an empty or false result, or does nothing. Calls that change something end in XSync, so
 * the server has processed the request before the test goes on.
 */
#include "WindowManagerView.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace solvaran::test
{
    namespace
    {
        ::Window windowOf (void* nativeWindow) { return (::Window) (juce::pointer_sized_uint) nativeWindow; }
    }

    // Defined here so that includers of the header get none of Xlib's macros and type names.
    struct WindowManagerView::Connection
    {
        Display* display = nullptr;
        ::Window other = 0;
    };

    WindowManagerView::WindowManagerView() : connection (std::make_unique<Connection>())
    {
        // A null name makes Xlib take the display from the DISPLAY environment variable.
        connection->display = XOpenDisplay (nullptr);

        if (connection->display == nullptr)
            why = "no display to connect to";
    }

    WindowManagerView::~WindowManagerView()
    {
        // The id is non-zero only after focusAnotherWindow() has created the window, and
        // destroying it needs the connection still open.
        if (connection->display != nullptr && connection->other != 0)
            XDestroyWindow (connection->display, connection->other);

        if (connection->display != nullptr)
            XCloseDisplay (connection->display);
    }

    bool WindowManagerView::focusAnotherWindow()
    {
        auto* display = connection->display;

        if (display == nullptr)
            return false;

        // Created on the first call only; later calls just move the focus back to the same window.
        if (connection->other == 0)
        {
            connection->other = XCreateSimpleWindow (display, DefaultRootWindow (display), 0, 0, 40, 40, 0, 0, 0);
            XMapRaised (display, connection->other);
            XSync (display, False);   // mapped once the server has the request: there is no window manager
        }

        // The server answers a focus request for a window that is not viewable with a BadMatch
        // error, so the mapping has to come first.
        XSetInputFocus (display, connection->other, RevertToParent, CurrentTime);
        XSync (display, False);

        ::Window focused = 0;
        int revert = 0;
        // XSetInputFocus reports no outcome, so the server is asked who holds the focus now.
        XGetInputFocus (display, &focused, &revert);
        return focused == connection->other;
    }

    WindowManagerView::SizeHints WindowManagerView::sizeHints (void* nativeWindow) const
    {
        SizeHints result;
        XSizeHints hints {};
        long supplied = 0;

        if (connection->display == nullptr || XGetWMNormalHints (connection->display, windowOf (nativeWindow), &hints, &supplied) == 0)
            return result;

        // Both flags must be set; a position without a size leaves userBounds empty.
        if ((hints.flags & (USPosition | USSize)) == (USPosition | USSize))
            result.userBounds = juce::Rectangle<int> (hints.x, hints.y, hints.width, hints.height);

        if ((hints.flags & PMinSize) != 0)
            result.minimumSize = juce::Point<int> (hints.min_width, hints.min_height);

        return result;
    }

    void WindowManagerView::replaceSizeHints (void* nativeWindow, juce::Rectangle<int> bounds) const
    {
        if (connection->display == nullptr)
            return;

        XSizeHints hints {};
        // The whole property is replaced, so leaving out PMinSize drops an earlier minimum:
        // sizeHints() then finds userBounds but no minimumSize.
        hints.flags = USPosition | USSize;
        hints.x = bounds.getX();
        hints.y = bounds.getY();
        hints.width = bounds.getWidth();
        hints.height = bounds.getHeight();
        XSetWMNormalHints (connection->display, windowOf (nativeWindow), &hints);
        XSync (connection->display, False);
    }

    juce::Image WindowManagerView::shownPixels (void* nativeWindow, juce::Rectangle<int> area) const
    {
        if (connection->display == nullptr || area.isEmpty())
            return {};

        // An area outside the window, or a window not on screen, would end the program with an
        // X error instead of failing the check.
        XWindowAttributes attributes {};

        // The area is relative to the window's own origin. In a window 200 wide, an area at x 190
        // with width 20 ends at 210 and is refused.
        if (XGetWindowAttributes (connection->display, windowOf (nativeWindow), &attributes) == 0 || attributes.map_state != IsViewable
            || ! juce::Rectangle<int> (attributes.width, attributes.height).contains (area))
            return {};

        auto* shown = XGetImage (connection->display, windowOf (nativeWindow), area.getX(), area.getY(), (unsigned int) area.getWidth(),
                                 (unsigned int) area.getHeight(), AllPlanes, ZPixmap);

        if (shown == nullptr)
            return {};

        // Each channel of the display's true-colour pixels, scaled to eight bits.
        const auto channel = [] (unsigned long pixel, unsigned long mask)
        {
            // Without a set bit the loop below would have nothing to stop at.
            if (mask == 0)
                return (juce::uint8) 0;

            int shift = 0;

            while (((mask >> shift) & 1) == 0)
                ++shift;

            // A mask of 0xF800 gives shift 11 and maximum 31, so a field value of 16 becomes 16 *
            // 255 / 31 = 131.
            const auto maximum = mask >> shift;
            return (juce::uint8) (((pixel & mask) >> shift) * 255 / maximum);
        };

        // Left uncleared, since the loop writes every pixel.
        juce::Image image (juce::Image::RGB, area.getWidth(), area.getHeight(), false);

        for (int y = 0; y < area.getHeight(); ++y)
            for (int x = 0; x < area.getWidth(); ++x)
            {
                const auto pixel = XGetPixel (shown, x, y);
                image.setPixelAt (x, y, juce::Colour (channel (pixel, shown->red_mask), channel (pixel, shown->green_mask),
                                                      channel (pixel, shown->blue_mask)));
            }

        XDestroyImage (shown);
        return image;
    }

    WindowManagerView::Placement WindowManagerView::placement (void* nativeWindow) const
    {
        Placement result;
        auto* display = connection->display;
        const auto window = windowOf (nativeWindow);
        XWindowAttributes attributes {};

        if (display == nullptr || XGetWindowAttributes (display, window, &attributes) == 0)
            return result;

        int x = 0, y = 0;
        ::Window child = 0;
        // The attributes' x and y are relative to the parent, which may be a frame, so the origin
        // is translated to root coordinates instead.
        XTranslateCoordinates (display, window, attributes.root, 0, 0, &x, &y, &child);
        result.area = result.frame = { x, y, attributes.width, attributes.height };

        // The frame is the window's ancestor just below the root, its border included.
        ::Window outer = window, root = 0, parent = 0, *children = nullptr;
        unsigned int count = 0;

        while (XQueryTree (display, outer, &root, &parent, &children, &count) != 0)
        {
            // Xlib allocates a child list at each level; only the parent is wanted here.
            if (children != nullptr)
                XFree (children);

            // Without a frame this ends in the first round with outer still the window itself, so
            // framed stays false.
            if (parent == 0 || parent == root)
                break;

            outer = parent;
        }

        XWindowAttributes frame {};

        if (outer != window && XGetWindowAttributes (display, outer, &frame) != 0)
        {
            result.framed = true;
            // X widths exclude the border while x and y give its outer corner: width 300 with
            // border 2 spans 304.
            result.frame = { frame.x, frame.y, frame.width + 2 * frame.border_width, frame.height + 2 * frame.border_width };
        }

        return result;
    }

    void WindowManagerView::resize (void* nativeWindow, int width, int height) const
    {
        if (connection->display == nullptr)
            return;

        // Both sizes must be positive, as X has no windows of zero size.
        XResizeWindow (connection->display, windowOf (nativeWindow), (unsigned int) width, (unsigned int) height);
        XSync (connection->display, False);
    }

    bool WindowManagerView::askToClose (void* nativeWindow) const
    {
        auto* display = connection->display;

        if (display == nullptr)
            return false;

        XEvent event {};
        event.xclient.type = ClientMessage;
        event.xclient.window = windowOf (nativeWindow);
        event.xclient.message_type = XInternAtom (display, "WM_PROTOCOLS", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] = (long) XInternAtom (display, "WM_DELETE_WINDOW", False);
        event.xclient.data.l[1] = CurrentTime;
        // With an empty event mask the event goes to the client that created the window. True
        // means only that it was sent, not that the window closed.
        const auto sent = XSendEvent (display, windowOf (nativeWindow), False, NoEventMask, &event) != 0;
        XSync (display, False);
        return sent;
    }
}
