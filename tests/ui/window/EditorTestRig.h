#pragma once

#include "agent/support/AgentTestPeers.h"
#include "plugin/shell/ApplicationProcessSupport.h"
#include "support/AudioEngineTestSupport.h"
#include "ui/window/SolvaranAudioProcessorEditor.h"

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
}
