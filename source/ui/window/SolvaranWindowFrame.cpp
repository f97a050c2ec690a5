// The framework declares its X display and its table of X functions only when asked to include the
// X headers; this file and SolvaranWindowSizeHints.cpp are the places that ask, so their macros
// (None, Bool, Status, ...) reach no other source.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#include "ui/window/SolvaranWindowFrame.h"

#include <cmath>
#include <optional>

#if JUCE_LINUX || JUCE_BSD

namespace
{
    /** The frame around a window's own area, in the display's pixels: where the area lies inside the
        frame window (which a window manager places where the area was asked to go), and how far the
        frame reaches out on each side, its own border included. */
    struct Frame
    {
        juce::Point<int> placement;
        int left = 0, top = 0, right = 0, bottom = 0;
    };

    ::Display* frameworkDisplay()
    {
        auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
        return windowSystem != nullptr ? windowSystem->getDisplay() : nullptr;
    }

    /** True when the window manager manages the window: it sets WM_STATE on every top-level
        window it manages, and never on a window inside another program's window. */
    bool isManaged (::Display* display, ::Window window)
    {
        auto* x11 = juce::X11Symbols::getInstance();
        const auto state = x11->xInternAtom (display, "WM_STATE", True);

        if (state == None)
            return false;

        Atom type = None;
        int format = 0;
        unsigned long count = 0, remaining = 0;
        unsigned char* data = nullptr;
        const auto read = x11->xGetWindowProperty (display, window, state, 0, 2, False, AnyPropertyType, &type, &format, &count,
                                                   &remaining, &data);

        if (data != nullptr)
            x11->xFree (data);

        return read == Success && type != None;
    }

    /** The frame a window manager reparented a managed top-level window into, measured from the
        window tree: the window's own area inside its ancestor just below the root. Nothing for a
        window that is not managed or not reparented. */
    std::optional<Frame> measureFrame (::Display* display, ::Window window)
    {
        if (display == nullptr || window == 0 || ! isManaged (display, window))
            return std::nullopt;

        auto* x11 = juce::X11Symbols::getInstance();
        ::Window root = 0, outer = window;

        for (;;)
        {
            ::Window parent = 0;
            ::Window* children = nullptr;
            unsigned int count = 0;

            if (x11->xQueryTree (display, outer, &root, &parent, &children, &count) == 0)
                return std::nullopt;

            if (children != nullptr)
                x11->xFree (children);

            if (parent == 0 || parent == root)
                break;

            outer = parent;
        }

        if (outer == window)
            return std::nullopt;

        ::Window unused = 0;
        int x = 0, y = 0, insideX = 0, insideY = 0;
        unsigned int frameWidth = 0, frameHeight = 0, frameBorder = 0, ownWidth = 0, ownHeight = 0, ownBorder = 0, depth = 0;

        if (x11->xGetGeometry (display, outer, &unused, &x, &y, &frameWidth, &frameHeight, &frameBorder, &depth) == 0
            || x11->xGetGeometry (display, window, &unused, &x, &y, &ownWidth, &ownHeight, &ownBorder, &depth) == 0
            || x11->xTranslateCoordinates (display, window, outer, 0, 0, &insideX, &insideY, &unused) == 0)
            return std::nullopt;

        // Managers place the frame window's inside corner (twm) or its outer corner (managers whose
        // frames have no border of their own) at the position asked for.
        Frame frame;
        frame.placement = { insideX, insideY };
        frame.left = insideX + (int) frameBorder;
        frame.top = insideY + (int) frameBorder;
        frame.right = (int) frameWidth - insideX - (int) ownWidth + (int) frameBorder;
        frame.bottom = (int) frameHeight - insideY - (int) ownHeight + (int) frameBorder;
        return frame;
    }

    juce::ComponentPeer* peerOf (::Window window)
    {
        for (int i = juce::ComponentPeer::getNumPeers(); --i >= 0;)
            if (auto* peer = juce::ComponentPeer::getPeer (i))
                if ((::Window) (juce::pointer_sized_uint) peer->getNativeHandle() == window)
                    return peer;

        return nullptr;
    }

    juce::X11Symbols::XMoveResizeWindow frameworkMoveResize = nullptr;

    /** The framework's XMoveResizeWindow with the position moved from the window's own area to
        its frame. The framework has already taken off the frame it knows (a native title bar
        under a manager that publishes its extents); only the rest is taken off here. */
    void moveResizeKeepingPlace (::Display* display, ::Window window, int x, int y, unsigned int width, unsigned int height)
    {
        if (const auto frame = measureFrame (display, window))
        {
            auto known = juce::BorderSize<int>();

            if (auto* peer = peerOf (window))
                if (const auto size = peer->getFrameSizeIfPresent())
                    known = size->multipliedBy (peer->getPlatformScaleFactor());

            x -= frame->placement.x - known.getLeft();
            y -= frame->placement.y - known.getTop();
        }

        frameworkMoveResize (display, window, x, y, width, height);
    }
}

void SolvaranWindowFrame::keepWindowsInPlace()
{
    if (frameworkDisplay() == nullptr)
        return;

    auto* x11 = juce::X11Symbols::getInstance();

    // The framework's table is loaded once per instance; a new instance holds the library's own
    // function again.
    if (x11->xMoveResizeWindow == &moveResizeKeepingPlace)
        return;

    frameworkMoveResize = x11->xMoveResizeWindow;
    x11->xMoveResizeWindow = &moveResizeKeepingPlace;
}

juce::BorderSize<int> SolvaranWindowFrame::frameAround (juce::Component& window)
{
    auto* peer = window.getPeer();

    if (peer == nullptr)
        return {};

    const juce::XWindowSystemUtilities::ScopedXLock lock;
    const auto frame = measureFrame (frameworkDisplay(), (::Window) (juce::pointer_sized_uint) peer->getNativeHandle());

    if (! frame.has_value())
        return {};

    // Logical pixels: the display's pixels over the window's scale (the interface size included).
    const auto scale = juce::Desktop::getInstance().getDisplays().getDisplayForRect (window.getScreenBounds())->scale;
    const auto logical = [scale] (int pixels) { return juce::roundToInt (pixels / scale); };
    return { logical (frame->top), logical (frame->left), logical (frame->bottom), logical (frame->right) };
}

#else

void SolvaranWindowFrame::keepWindowsInPlace() {}
juce::BorderSize<int> SolvaranWindowFrame::frameAround (juce::Component&) { return {}; }

#endif

void SolvaranWindowFrame::keepOnScreen (juce::Component& window)
{
    if (! window.isOnDesktop())
        return;

    const auto* display = juce::Desktop::getInstance().getDisplays().getDisplayForRect (window.getScreenBounds());

    if (display == nullptr)
        return;

    const auto frame = frameAround (window);
    const auto outer = frame.addedTo (window.getScreenBounds());
    const auto area = display->userArea;
    const auto fitted = outer.withPosition (juce::jmax (area.getX(), juce::jmin (outer.getX(), area.getRight() - outer.getWidth())),
                                            juce::jmax (area.getY(), juce::jmin (outer.getY(), area.getBottom() - outer.getHeight())));

    if (fitted != outer)
        window.setTopLeftPosition (frame.subtractedFrom (fitted).getPosition());
}

double SolvaranWindowFrame::largestScaleThatFits (juce::Component& window, juce::Rectangle<int> minimum, double scale)
{
    if (! window.isOnDesktop() || minimum.isEmpty())
        return scale;

    const auto* display = juce::Desktop::getInstance().getDisplays().getDisplayForRect (window.getScreenBounds());

    if (display == nullptr)
        return scale;

    // In the display's pixels: its work area less the window manager's frame, against the smallest
    // window at scale 1 (the display's own density kept).
    const auto pixelsPerPoint = display->scale;
    const auto unscaled = pixelsPerPoint / (double) juce::Desktop::getInstance().getGlobalScaleFactor();
    const auto frame = frameAround (window);
    const auto roomWidth = (display->userArea.getWidth() - frame.getLeftAndRight()) * pixelsPerPoint;
    const auto roomHeight = (display->userArea.getHeight() - frame.getTopAndBottom()) * pixelsPerPoint;
    const auto fits = juce::jmin (roomWidth / (minimum.getWidth() * unscaled), roomHeight / (minimum.getHeight() * unscaled));

    // Whole percents, as the sizes a user chooses; never so small that nothing can be read.
    return juce::jmin (scale, juce::jmax (0.5, std::floor (fits * 100.0 + 1.0e-9) / 100.0));
}

void SolvaranWindowFrame::shrinkToScreen (juce::Component& window, juce::Component& content, juce::Rectangle<int> minimum)
{
    if (! window.isOnDesktop())
        return;

    const auto* display = juce::Desktop::getInstance().getDisplays().getDisplayForRect (window.getScreenBounds());

    if (display == nullptr)
        return;

    const auto outer = frameAround (window).addedTo (window.getScreenBounds());
    const auto area = display->userArea;
    const auto width = juce::jmax (minimum.getWidth(), content.getWidth() - juce::jmax (0, outer.getWidth() - area.getWidth()));
    const auto height = juce::jmax (minimum.getHeight(), content.getHeight() - juce::jmax (0, outer.getHeight() - area.getHeight()));

    if (width != content.getWidth() || height != content.getHeight())
        content.setSize (width, height);
}
