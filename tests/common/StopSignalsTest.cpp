#include "support/TestSupport.h"

#include <zov_common/utilities/PluginStopSignals.h>

#include <gtest/gtest.h>

using namespace solvaran::test;

// A report's temporary file is created before the mode can name it for removal. Ctrl+C pressed
// twice in between must still remove it: while the mode holds the end across that step, a first
// signal is only noted and a second one ends the process once the file is named, removing it.
TEST (StopSignalsDeathTest, ASecondSignalWhileTheTemporaryFileIsBeingNamedStillRemovesIt)
{
    struct Case { int signals; bool ends; };

    for (const auto& c : { Case { 1, false }, Case { 2, true } })
    {
        SCOPED_TRACE (juce::String (c.signals) + " signal(s)");
        TempFolder folder;
        const auto part = folder.file ("report.json.part-1");

        const auto createAndName = [&]
        {
            const PluginStopSignals stop;

            {
                const PluginStopSignals::SecondSignalHold hold;
                part.replaceWithText ("half a report");

                for (int i = 0; i < c.signals; ++i)
                    std::raise (SIGINT);

                PluginStopSignals::removeOnSecondSignal (part);
            }

            std::_Exit (PluginStopSignals::signalReceived() == SIGINT ? 3 : 0);
        };

        if (c.ends)
        {
            EXPECT_EXIT (createAndName(), testing::KilledBySignal (SIGINT), "");
            EXPECT_FALSE (part.exists());
        }
        else
        {
            EXPECT_EXIT (createAndName(), testing::ExitedWithCode (3), "");
            EXPECT_TRUE (part.exists());
        }
    }
}
