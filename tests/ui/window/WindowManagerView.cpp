#include "WindowManagerView.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace solvaran::test
{
    namespace
    {
        ::Window windowOf (void* nativeWindow) { return (::Window) (juce::pointer_sized_uint) nativeWindow; }
    }

    struct WindowManagerView::Connection
    {
        Display* display = nullptr;
    };

    WindowManagerView::WindowManagerView() : connection (std::make_unique<Connection>())
    {
        connection->display = XOpenDisplay (nullptr);

        if (connection->display == nullptr)
            why = "no display to connect to";
    }

    WindowManagerView::~WindowManagerView()
    {
        if (connection->display != nullptr)
            XCloseDisplay (connection->display);
    }

    WindowManagerView::SizeHints WindowManagerView::sizeHints (void* nativeWindow) const
    {
        SizeHints result;
        XSizeHints hints {};
        long supplied = 0;

        if (connection->display == nullptr || XGetWMNormalHints (connection->display, windowOf (nativeWindow), &hints, &supplied) == 0)
            return result;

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
        hints.flags = USPosition | USSize;
        hints.x = bounds.getX();
        hints.y = bounds.getY();
        hints.width = bounds.getWidth();
        hints.height = bounds.getHeight();
        XSetWMNormalHints (connection->display, windowOf (nativeWindow), &hints);
        XSync (connection->display, False);
    }

    void WindowManagerView::resize (void* nativeWindow, int width, int height) const
    {
        if (connection->display == nullptr)
            return;

        XResizeWindow (connection->display, windowOf (nativeWindow), (unsigned int) width, (unsigned int) height);
        XSync (connection->display, False);
    }
}
