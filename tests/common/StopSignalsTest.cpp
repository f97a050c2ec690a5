#include "support/TestSupport.h"

#include <zov_common/utilities/PluginCommandLineOutput.h>
#include <zov_common/utilities/PluginStopSignals.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <thread>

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

// A run stopped by Ctrl+C writes what it has afterwards (a scan's report, a listing's closing
// words) into a pipe its reader reads slowly: the stop it already took must not cut that report
// at the first moment the pipe is full, while a stop that comes during the wait still ends it.
TEST (StopSignalsDeathTest, AReportWrittenAfterTheStopWaitsForItsReaderAndOnlyANewStopEndsTheWait)
{
    struct Case { const char* name; bool stopBefore; bool readerReads; int exitCode; };

    for (const auto& c : { Case { "stopped before, reader reads", true, true, 3 },
                           Case { "stop during the wait, reader takes nothing", false, false, 4 } })
    {
        SCOPED_TRACE (c.name);
        TempFolder folder;
        const auto fifo = folder.file ("report.json");
        ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);

        const auto writeReport = [&]
        {
            const PluginStopSignals stop;

            if (c.stopBefore)
                std::raise (SIGINT);

            // The reader, there before the report opens: a small pipe, read slowly to the end once
            // the report is open, or held and never read.
            const int descriptor = ::open (fifo.getFullPathName().toRawUTF8(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
            ::fcntl (descriptor, F_SETPIPE_SZ, 4096);
            PluginCommandLineOutput output;

            if (! output.open (fifo))
                std::_Exit (output.wasStopped() ? 6 : 7);

            std::thread reader ([&]
            {
                if (! c.readerReads)
                {
                    // Once the write has begun filling the pipe, the stop comes.
                    for (int held = 0; ::ioctl (descriptor, FIONREAD, &held) == 0 && held < 4096;)
                        std::this_thread::yield();

                    std::raise (SIGTERM);
                    return;
                }

                ::fcntl (descriptor, F_SETFL, ::fcntl (descriptor, F_GETFL) & ~O_NONBLOCK);
                char chunk[512];

                while (::read (descriptor, chunk, sizeof (chunk)) > 0)
                    std::this_thread::sleep_for (std::chrono::microseconds (200));
            });

            const std::string report (256 * 1024, 'r');
            const auto whole = output.write (report.data(), report.size()) && output.commit();
            const auto code = whole ? 3 : (output.wasStopped() ? 4 : 5);
            reader.join();
            std::_Exit (code);
        };

        EXPECT_EXIT (writeReport(), testing::ExitedWithCode (c.exitCode), "");
    }
}
