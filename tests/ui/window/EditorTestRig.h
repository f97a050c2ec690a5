#pragma once

#include "agent/support/AgentTestPeers.h"
#include "plugin/shell/ApplicationProcessSupport.h"
#include "support/AudioEngineTestSupport.h"
#include "ui/window/SolvaranAudioProcessorEditor.h"
#include "ui/window/WindowManagerView.h"

// The program's command line, which the application's shell hands to the framework.
namespace juce
{
    extern int juce_argc;
    extern const char* const* juce_argv;
}

namespace solvaran::test
{
    /** The window waits longer than the other display tests: it lists a library first. */
    inline bool dispatchUntilWindow (const std::function<bool()>& condition) { return dispatchUntil (condition, 20000); }

    /** A press and release at the centre of a component inside the window, through the window's
        peer, as the display delivers a click. The peer counts in pixels of the interface size. */
    inline void clickAtCentre (juce::Component& window, juce::Component& target)
    {
        auto* peer = window.getPeer();
        ASSERT_NE (peer, nullptr);
        const auto at = window.getLocalPoint (&target, target.getLocalBounds().getCentre()).toFloat() * window.getDesktopScaleFactor();
        const auto time = juce::Time::getMillisecondCounter();
        const auto mouse = juce::MouseInputSource::InputSourceType::mouse;
        peer->handleMouseEvent (mouse, at, juce::ModifierKeys::leftButtonModifier, 0.0f, 0.0f, time);
        peer->handleMouseEvent (mouse, at, juce::ModifierKeys(), 0.0f, 0.0f, time + 10);
    }

    /** Whether a click at the centre of a component inside the window reaches that component, and
        not a card or page over it. */
    inline bool receivesClickAtCentre (juce::Component& window, juce::Component& target)
    {
        auto* under = window.getComponentAt (window.getLocalPoint (&target, target.getLocalBounds().getCentre()));
        return under == &target || target.isParentOf (under);
    }

    /** Two valid images of one size with the same pixels. */
    inline bool samePixels (const juce::Image& a, const juce::Image& b)
    {
        if (! a.isValid() || ! b.isValid() || a.getBounds() != b.getBounds())
            return false;

        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
                if (a.getPixelAt (x, y).getARGB() != b.getPixelAt (x, y).getARGB())
                    return false;

        return true;
    }

    /** What the display shows of an area of the window (in the window's own coordinates). */
    inline juce::Image shownArea (const WindowManagerView& display, juce::Component& window, juce::Rectangle<int> area)
    {
        const auto scale = window.getDesktopScaleFactor();
        return display.shownPixels (window.getPeer()->getNativeHandle(), (area.toFloat() * scale).getSmallestIntegerContainer());
    }

    /** Whether the display shows of the area what the window paints there now: false while
        something painted differently has not reached the display, or the area is covered. */
    inline bool displayShowsPaintedArea (const WindowManagerView& display, juce::Component& window, juce::Rectangle<int> area)
    {
        const auto painted = window.createComponentSnapshot (area, true, window.getDesktopScaleFactor());
        return samePixels (shownArea (display, window, area), painted.convertedToFormat (juce::Image::RGB));
    }

    /** Dispatches until a timer as fast as the window's has fired the given number of times. The
        framework counts every timer down by the same elapsed time, so the window's own 10 Hz timer
        has run at least ticks - 1 times in between. */
    inline bool dispatchWindowTicks (int ticks)
    {
        struct Counter final : juce::Timer
        {
            int count = 0;
            void timerCallback() override { ++count; }
        } counter;

        counter.startTimerHz (10);
        return dispatchUntilWindow ([&] { return counter.count >= ticks; });
    }

    /**
        A small window of the test's own on the display, through which a test knows that the
        framework has handled the display's events for this program.

        The framework reads the display's events only when its connection has something new to
        read. An event that Xlib took in passing, while the program waited for an answer of its
        own (the display's focus coming back after a click through the peer had the window ask for
        it), waits in Xlib's queue until something new arrives: on a bare test display that may be
        much later, in the middle of a later step, or never. `handled` has another connection ask
        this window to close and dispatches until the framework has passed the request on: the
        events queued before it, the window's included, have been handled by then.
    */
    class DisplayEvents
    {
    public:
        explicit DisplayEvents (const WindowManagerView& displayToUse) : display (displayToUse)
        {
            marker.setBounds (0, 0, 8, 8);
            marker.addToDesktop (juce::ComponentPeer::windowIgnoresKeyPresses | juce::ComponentPeer::windowIgnoresMouseClicks);
            marker.setVisible (true);
        }

        /** False when the framework did not pass the request on in time. */
        bool handled()
        {
            auto* peer = marker.getPeer();
            const auto before = marker.closeRequests;
            return peer != nullptr && display.askToClose (peer->getNativeHandle())
                && dispatchUntilWindow ([&] { return marker.closeRequests > before; });
        }

    private:
        struct Marker final : juce::Component
        {
            void userTriedToCloseWindow() override { ++closeRequests; }
            int closeRequests = 0;
        };

        const WindowManagerView& display;
        Marker marker;
    };

    /** A plug-in processor whose agent client looks for the application on a port of its own (or
        the one given) and never launches it. */
    struct PlugInRig
    {
        explicit PlugInRig (int agentPort = unusedPort()) : PlugInRig (quickClientOptions (agentPort)) {}

        /** With a client of these options. */
        explicit PlugInRig (const SolvaranLibraryAgentClient::Options& options)
            : port (options.port)
        {
            processor = makeProcessor();
            processor->setLibraryAgentClient (SolvaranLibraryAgentClientSlot (new SolvaranLibraryAgentClient (options)));
        }

        /** Opens the window on the desktop, as a host does. */
        std::unique_ptr<SolvaranAudioProcessorEditor> open()
        {
            std::unique_ptr<SolvaranAudioProcessorEditor> editor (dynamic_cast<SolvaranAudioProcessorEditor*> (processor->createEditor()));
            editor->addToDesktop (0);
            editor->setVisible (true);
            return editor;
        }

        int port;
        std::unique_ptr<SolvaranAudioProcessor> processor;
    };

    /** The application started with these arguments (after the program's name) for a scope. */
    class ScopedCommandLine
    {
    public:
        explicit ScopedCommandLine (const juce::StringArray& arguments)
        {
            texts.push_back ("SolvaranDJ");

            for (const auto& argument : arguments)
                texts.push_back (argument.toStdString());

            for (const auto& text : texts)
                pointers.push_back (text.c_str());

            juce::juce_argc = (int) pointers.size();
            juce::juce_argv = pointers.data();
        }

        ~ScopedCommandLine()
        {
            juce::juce_argc = previousCount;
            juce::juce_argv = previousArguments;
        }

    private:
        const int previousCount = juce::juce_argc;
        const char* const* previousArguments = juce::juce_argv;
        std::vector<std::string> texts;
        std::vector<const char*> pointers;
    };
}
