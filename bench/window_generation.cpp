// The window's responsiveness during a generation: the plug-in window open on a display, its Mix
// page given a synthetic library of 10,000 tracks, a 12-track tracklist generated in Auto mode on
// the generator's thread. A 10 Hz timer beside the window's own timers records when it fires; the
// longest gap between two of its ticks is printed (a responsive window keeps it near 100 ms; the
// target is no gap above 200 ms, that is no tick later than 100 ms), with the generation time.
//
// It starts a private Xvfb server of its own for the window.

#include "support/AudioEngineTestSupport.h"
#include "support/TestSupport.h"
#include "ui/support/PlannerTestLibrary.h"
#include "ui/window/SolvaranAudioProcessorEditor.h"

// Xlib's macros come last, after every header they could clash with.
#include "support/PrivateXServer.h"

#include <cstdio>
#include <cstdlib>

using namespace solvaran::test;

namespace
{
    constexpr int librarySize = 10000;
    constexpr int rounds = 3;

    /** Records the time of every tick of a 10 Hz timer on the message thread. */
    struct TickRecorder : juce::Timer
    {
        void timerCallback() override { ticks.push_back (juce::Time::getMillisecondCounterHiRes()); }

        double longestGap() const
        {
            double longest = 0.0;

            for (size_t i = 1; i < ticks.size(); ++i)
                longest = std::max (longest, ticks[i] - ticks[i - 1]);

            return longest;
        }

        std::vector<double> ticks;
    };

    void dispatchFor (double milliseconds)
    {
        const auto end = juce::Time::getMillisecondCounterHiRes() + milliseconds;

        while (juce::Time::getMillisecondCounterHiRes() < end)
            if (dispatchPendingMessages() == 0)
                juce::Thread::sleep (1);
    }
}

int main()
{
    PrivateXServer display;

    if (display.name.isEmpty())
    {
        std::fprintf (stderr, "bench_window_generation could not start a private X server (Xvfb)\n");
        return 1;
    }

    setenv ("DISPLAY", display.name.toRawUTF8(), 1);

    // The processor reads and writes the global settings: they go to a folder of this run.
    char pattern[] = "/tmp/solvaran-bench-window-XXXXXX";
    const juce::File root (juce::String (mkdtemp (pattern)));

    for (const auto* variable : { "HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME" })
        setenv (variable, root.getChildFile (variable).getFullPathName().toRawUTF8(), 1);

    juce::ScopedJuceInitialiser_GUI framework;
    auto processor = makeProcessor();

    // The window's agent client must never start the application from a benchmark.
    setenv ("ZOV_SOLVARAN_DJ_APP_PATH", root.getChildFile ("no-application").getFullPathName().toRawUTF8(), 1);

    auto& document = processor->mixSession.document();
    document.settings.strategy.transitionProfile = SolvaranTransitionProfile::fromRuleKind (SolvaranRelationRuleKind::steadyHarmony);
    document.settings.searchMode = SearchMode::automatic;
    document.targetTrackCount = 12;

    std::unique_ptr<SolvaranAudioProcessorEditor> editor (dynamic_cast<SolvaranAudioProcessorEditor*> (processor->createEditor()));
    editor->addToDesktop (0);
    editor->setVisible (true);
    editor->setActiveTab (SolvaranAudioProcessorEditor::mixPage);
    auto& page = editor->getMixPage();
    const auto library = plannerTestLibrary (librarySize);

    std::printf ("tracks  round  generation_ms  ticks  longest_tick_gap_ms  result\n");

    for (int round = 0; round < rounds; ++round)
    {
        page.applyLibraryListing (*library);
        dispatchFor (300.0);

        TickRecorder recorder;
        recorder.startTimerHz (10);
        const auto start = juce::Time::getMillisecondCounterHiRes();
        page.generateButton.triggerClick();
        dispatchFor (50.0);

        while (page.getLogic().isGenerating())
            if (dispatchPendingMessages() == 0)
                juce::Thread::sleep (1);

        const auto elapsed = juce::Time::getMillisecondCounterHiRes() - start;
        dispatchFor (250.0);
        recorder.stopTimer();

        std::printf ("%6d  %5d  %13.1f  %5d  %19.1f  %s\n", librarySize, round + 1, elapsed, (int) recorder.ticks.size(),
                     recorder.longestGap(), editor->getStatusText().toRawUTF8());
        std::fflush (stdout);
    }

    editor.reset();
    processor.reset();
    root.deleteRecursively();
    return 0;
}
