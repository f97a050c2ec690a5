/*
 * Lets tests drive the Mix page's logic without a window. The recording platform stands in for the
 * page: it stores what the logic tells it and answers the logic's questions from fields a test
 * sets beforehand. A plug-in page joins that platform, a session and the logic, and polling
 * delivers messages and ticks the logic until awaited work shows. Small builders supply slots,
 * tracks, settings and expected element sets to compare with the record.
 */
#pragma once

#include "support/TestSupport.h"
#include "ui/support/PlannerTestLibrary.h"
#include "ui/mix/SolvaranMixPageLogic.h"

/** The Mix page logic's tests' fixtures: a recording page side, slots, the poll and a library. */
namespace solvaran::test::mixpage
{
    using Logic = SolvaranMixPageLogic;
    using Part = Logic::RefreshPart;
    using Element = Logic::Element;
    /** The page's side, recorded: what the logic asked to show and to update. */
    struct RecordingPlatform : Logic::Platform
    {
        void showStatusMessage (const juce::String& text) override   { messages.add (text); }
        void tellRefusedMixes (const juce::StringArray& reasons) override { refused.addArray (reasons); }
        /* Updates add up across calls, so a test that wants one action's elements must clear the
           field before that action. */
        void updateElements (const Logic::Elements& e) override       { elements |= e; }
        void resetAfterHistoryStep() override                        { ++historyResets; selection.clear(); }
        void resetForOpenedMix() override                            { ++openedMixResets; selection.clear(); }
        void stopChordPreview() override                             { ++chordStops; }
        void activeMixChanged() override                             { ++mixChanges; }
        std::optional<double> getHostBpm() override                  { return hostBpm; }
        bool followsHostTempo() override                             { return followHost; }
        void setPageEnabled (bool enabled) override                  { pageEnabled = enabled; }
        std::vector<int> selectedRows() override                     { return selection; }
        void selectRows (const std::vector<int>& rows) override       { selection = rows; }
        juce::String targetTrackCountText() override                 { return tracksField; }
        /* The count is read back through targetTrackCountText(), as from a real text field:
           writing 12 makes it answer "12". */
        void writeTargetTrackCount (int count) override              { tracksField = juce::String (count); }
        void showGenerationProgress (double, const juce::String& text) override { progressTexts.add (text); }

        juce::StringArray messages, progressTexts, refused;
        Logic::Elements elements;
        std::vector<int> selection;
        juce::String tracksField;
        std::optional<double> hostBpm;
        bool followHost = false, pageEnabled = true;
        int historyResets = 0, openedMixResets = 0, mixChanges = 0, chordStops = 0;
    };

    inline Logic::Elements only (std::initializer_list<Element> list)
    {
        Logic::Elements elements;

        /* An element's number is its position in the set, so a repeated element changes nothing. */
        for (auto element : list)
            elements.set ((size_t) element);

        return elements;
    }

    inline SolvaranMixPlanner::Slot slot (const juce::String& path, bool locked = false)
    {
        SolvaranMixPlanner::Slot s;
        s.path = path;
        s.locked = locked;
        return s;
    }

    /** Runs the page's 10 Hz poll until the condition holds; false after 30 seconds. */
    inline bool pollUntil (Logic& logic, const std::function<bool()>& condition)
    {
        const auto end = juce::Time::getMillisecondCounter() + 30000;

        /* The condition is tested before the first tick, so one that already holds returns true
           without running the logic. */
        while (! condition())
        {
            if (juce::Time::getMillisecondCounter() > end)
                return false;

            solvaran::test::dispatchPendingMessages();
            logic.timerTick();
            /* Gives background threads time to work, yet ticks far more often than every 100 ms,
               which keeps waits short. */
            juce::Thread::sleep (10);
        }

        return true;
    }

    /** A plug-in page over its own session, loaded at once. */
    struct PlugInPage
    {
        PlugInPage() { logic.initialise ({}); }

        /* The logic is handed the platform and the session, so both stay declared before it:
           members are built in this order and destroyed in reverse. */
        RecordingPlatform platform;
        SolvaranMixSession session { SolvaranMixSession::hostProjectMode };
        Logic logic { platform, session, true };
    };

    /** A library of planner tracks the Mix's settings can route through. */
    inline std::vector<SolvaranLibrary::Track> plannerLibrary (int size)
    {
        /* Returns a copy, so a test may alter its tracks, as MixRig's users do with ratings and
           titles. */
        return *solvaran::test::plannerTestLibrary (size);
    }

    inline void useBenchmarkSettings (SolvaranMixDocument& document)
    {
        document.settings.strategy.transitionProfile = SolvaranTransitionProfile::fromRuleKind (SolvaranRelationRuleKind::steadyHarmony);
        document.targetTrackCount = 12;
    }
}

