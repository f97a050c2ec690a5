// The framework declares its X display and its table of X functions only when asked to include the
// X headers; this file and SolvaranWindowFrame.cpp are the places that ask, so their macros (None,
// Bool, Status, ...) reach no other source.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#include "ui/window/SolvaranWindowSizeHints.h"

#if JUCE_LINUX || JUCE_BSD

namespace
{
    // WM_SIZE_HINTS as stored: flags, x, y, width, height, then the minimum width and height.
    constexpr long sizeHintsFields = 18;
    constexpr int minimumWidthField = 5;
    constexpr int minimumHeightField = 6;

    ::Display* frameworkDisplay()
    {
        auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
        return windowSystem != nullptr ? windowSystem->getDisplay() : nullptr;
    }
}

struct SolvaranWindowSizeHints::Watch
{
    Watch (::Display* watchDisplay, std::function<void()> onReplaced)
        : display (watchDisplay), fd (ConnectionNumber (watchDisplay)), replaced (std::move (onReplaced))
    {
        juce::LinuxEventLoop::registerFdCallback (fd, [this] (int) { readEvents(); });
    }

    ~Watch()
    {
        juce::LinuxEventLoop::unregisterFdCallback (fd);
        juce::X11Symbols::getInstance()->xCloseDisplay (display);
    }

    void follow (::Window newWindow, int width, int height)
    {
        auto* x11 = juce::X11Symbols::getInstance();

        if (newWindow != window)
        {
            // A window that is gone already raises an error the framework's handler only logs.
            if (window != 0)
                x11->xSelectInput (display, window, NoEventMask);

            window = newWindow;
            x11->xSelectInput (display, window, PropertyChangeMask);
            x11->xFlush (display);
        }

        minimumWidth = width;
        minimumHeight = height;
    }

    /** Reads the queued events; while the hints changed to ones without the minimum, asks for it
        again. A read may queue further events, so it reads until none is left. */
    void readEvents()
    {
        auto* x11 = juce::X11Symbols::getInstance();

        for (;;)
        {
            auto hintsChanged = false;

            while (x11->xPending (display) > 0)
            {
                XEvent event;
                x11->xNextEvent (display, &event);

                if (event.type == PropertyNotify && event.xproperty.window == window
                    && event.xproperty.atom == XA_WM_NORMAL_HINTS)
                    hintsChanged = true;
            }

            if (! hintsChanged)
                return;

            if (! carryMinimum() && replaced)
                replaced();
        }
    }

    bool carryMinimum() const
    {
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, remaining = 0;
        unsigned char* data = nullptr;

        if (juce::X11Symbols::getInstance()->xGetWindowProperty (display, window, XA_WM_NORMAL_HINTS, 0, sizeHintsFields, False,
                                                                 XA_WM_SIZE_HINTS, &type, &format, &count, &remaining, &data)
                != Success
            || data == nullptr)
            return false;

        const auto* fields = reinterpret_cast<const long*> (data);
        const auto carries = format == 32 && count >= (unsigned long) minimumHeightField + 1 && (fields[0] & PMinSize) != 0
                             && fields[minimumWidthField] == minimumWidth && fields[minimumHeightField] == minimumHeight;
        juce::X11Symbols::getInstance()->xFree (data);
        return carries;
    }

    ::Display* const display;
    const int fd;
    const std::function<void()> replaced;
    ::Window window = 0;
    int minimumWidth = 0, minimumHeight = 0;
};

SolvaranWindowSizeHints::SolvaranWindowSizeHints (std::function<void()> onReplaced) : replaced (std::move (onReplaced))
{
}

SolvaranWindowSizeHints::~SolvaranWindowSizeHints() = default;

bool SolvaranWindowSizeHints::setMinimumSize (void* nativeWindow, juce::Rectangle<int> windowBounds, int minimumWidth,
                                              int minimumHeight)
{
    auto* display = frameworkDisplay();
    const auto window = (::Window) (juce::pointer_sized_uint) nativeWindow;

    if (display == nullptr || window == 0)
        return false;

    minimumWidth = juce::jmax (1, minimumWidth);
    minimumHeight = juce::jmax (1, minimumHeight);

    // The connection that watches opens with the first window to watch: a plug-in window inside
    // its host never has one.
    if (watch == nullptr)
        if (auto* watchDisplay = juce::X11Symbols::getInstance()->xOpenDisplay (DisplayString (display)))
            watch = std::make_unique<Watch> (watchDisplay, replaced);

    if (watch != nullptr)
        watch->follow (window, minimumWidth, minimumHeight);

    auto* x11 = juce::X11Symbols::getInstance();
    juce::XWindowSystemUtilities::ScopedXLock lock;
    auto* hints = x11->xAllocSizeHints();

    if (hints == nullptr)
        return false;

    // The position and size stay user-specified, as the framework sets them, so a window manager
    // still places the window where the application put it.
    hints->flags = USPosition | USSize | PMinSize;
    hints->x = windowBounds.getX();
    hints->y = windowBounds.getY();
    hints->width = windowBounds.getWidth();
    hints->height = windowBounds.getHeight();
    hints->min_width = minimumWidth;
    hints->min_height = minimumHeight;
    x11->xSetWMNormalHints (display, window, hints);
    x11->xFree (hints);
    x11->xFlush (display);
    return true;
}

#else

struct SolvaranWindowSizeHints::Watch {};

SolvaranWindowSizeHints::SolvaranWindowSizeHints (std::function<void()> onReplaced) : replaced (std::move (onReplaced)) {}
SolvaranWindowSizeHints::~SolvaranWindowSizeHints() = default;

bool SolvaranWindowSizeHints::setMinimumSize (void*, juce::Rectangle<int>, int, int)
{
    return false;
}

#endif
