#include "FifoReading.h"
#include "ApplicationProcessSupport.h"
#include "ShellTestSupport.h"
#include "support/StrictJson.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/inotify.h>

using namespace solvaran::test;

// An output option may name a device or a pipe instead of a file: /dev/null to throw the report
// away, a FIFO that another program reads. Neither can be replaced by renaming a finished file
// over it; the report must go through it, and the mode must succeed.

namespace
{
    struct Mode
    {
        const char* name;
        std::function<juce::StringArray (const juce::String& target)> arguments;
        const char* reportMember;   // a member every report of the mode has
    };

    bool isCharacterDevice (const juce::File& file)
    {
        struct stat info {};
        return ::stat (file.getFullPathName().toRawUTF8(), &info) == 0 && S_ISCHR (info.st_mode);
    }

    /** Two seconds of music to analyse, its folder made. */
    ::testing::AssertionResult writeTrack (const juce::File& track)
    {
        juce::String error;

        if (! track.getParentDirectory().createDirectory().wasOk()
            || ! writeAudioFixture (track, FixtureFormat::wav, makeMusic (44100.0, 2.0), 44100.0, error))
            return ::testing::AssertionFailure() << "cannot write " << track.getFullPathName() << ": " << error;

        return ::testing::AssertionSuccess();
    }

    bool isFifo (const juce::File& file)
    {
        struct stat info {};
        return ::stat (file.getFullPathName().toRawUTF8(), &info) == 0 && S_ISFIFO (info.st_mode);
    }

    /** A folder holding one track to analyse, and the three modes over it and its library, each
        writing its report to a target. */
    struct ReportingModes
    {
        ReportingModes() : written (writeTrack (track)) {}

        std::vector<Mode> modes() const
        {
            return {
                { "detect", [this] (const juce::String& target) {
                      return juce::StringArray { "--solvaran-detect", "--solvaran-detect-path=" + track.getFullPathName(),
                                                 "--solvaran-detect-output=" + target };
                  }, "" },
                { "scan", [this] (const juce::String& target) {
                      return juce::StringArray { "--solvaran-scan", "--solvaran-scan-db=" + database,
                                                 "--solvaran-scan-path=" + music.getFullPathName(), "--solvaran-scan-output=" + target };
                  }, "tracks" },
                { "library", [this] (const juce::String& target) {
                      return juce::StringArray { "--solvaran-library", "--solvaran-library-db=" + database,
                                                 "--solvaran-library-output=" + target };
                  }, "tracks" },
            };
        }

        TempFolder folder;
        const juce::File music = folder.file ("music");
        const juce::File track = music.getChildFile ("a.wav");
        const juce::String database = folder.file ("library.sqlite").getFullPathName();
        const ::testing::AssertionResult written;
    };
}

TEST (ReportOutputTargetsEndToEnd, EveryModeWritesItsReportIntoADeviceAndThroughAPipe)
{
    const ReportingModes run;
    ASSERT_TRUE (run.written);
    const auto& folder = run.folder;
    const auto& track = run.track;

    for (const auto& mode : run.modes())
    {
        SCOPED_TRACE (mode.name);

        // The system's null device: taken, and left as it was.
        juce::String output, errors;
        EXPECT_EQ (runApplication (folder.path(), mode.arguments ("/dev/null"), output, errors), 0) << output << errors;
        EXPECT_FALSE (errors.contains ("Failed to write")) << errors;
        EXPECT_TRUE (isCharacterDevice (juce::File ("/dev/null")));

        // A FIFO the test reads: the whole report comes through it, as a file would have it.
        int exitCode = -1;
        const auto fifo = folder.file (juce::String (mode.name) + ".fifo");
        const auto received = readThroughFifo (fifo, [&] {
            exitCode = runApplication (folder.path(), mode.arguments (fifo.getFullPathName()), output, errors);
        });
        EXPECT_EQ (exitCode, 0) << output << errors;
        EXPECT_EQ (strictJsonProblem (received), "") << received.toString();
        EXPECT_TRUE (received.toString().endsWith ("}\r\n")) << received.toString();

        juce::var report;
        ASSERT_TRUE (parseOutsideJson (received.toString(), report).wasOk());
        const auto member = juce::String (mode.reportMember).isEmpty() ? track.getFullPathName() : juce::String (mode.reportMember);
        EXPECT_TRUE (report.hasProperty (member)) << received.toString();
        EXPECT_TRUE (isFifo (fifo));   // not a file renamed over it
    }
}

// A FIFO that nobody opens for reading holds a mode's report, and so does one whose reader opened
// it and takes nothing, full before the mode writes (the write waits for room that never comes):
// Ctrl+C, SIGTERM or SIGHUP (the terminal closed), the first one, ends the wait; the mode says it
// was stopped and what became of its report, exits with 1 and leaves the FIFO.
TEST (ReportOutputTargetsEndToEnd, AFifoNobodyReadsGivesWayToCtrlCAndSigterm)
{
    const ReportingModes run;
    ASSERT_TRUE (run.written);
    const auto& folder = run.folder;

    const struct { const char* name; bool readerTakesNothing; const char* report; } readers[] = {
        { "nobody opens it",          false, "; no report was written.\n" },
        { "its reader takes nothing", true,  "; the report did not arrive whole.\n" },
    };

    for (const auto& mode : run.modes())
    {
        for (const auto& reader : readers)
        {
            for (const auto signalNumber : { SIGINT, SIGTERM, SIGHUP })
            {
                const auto said = juce::String (signalNumber == SIGINT   ? "Ctrl+C (SIGINT)"
                                                : signalNumber == SIGHUP ? "SIGHUP"
                                                                         : "SIGTERM");
                SCOPED_TRACE (juce::String (mode.name) + ", " + reader.name + ", " + said);
                const auto fifo = folder.file (juce::String (mode.name) + ".fifo");
                std::optional<StalledFifo> stalled;
                ASSERT_TRUE (makeFifo (fifo, reader.readerTakesNothing, stalled));

                SignalledApplication application (folder.path(), mode.arguments (fifo.getFullPathName()));
                ASSERT_TRUE (application.started);
                ASSERT_TRUE (waitUntil ([&]
                {
                    const auto due = reader.readerTakesNothing ? application.waitsToWriteInto (fifo)
                                                               : application.catches ({ SIGINT, SIGTERM, SIGHUP });
                    return due || application.finishes (0);
                }, 60000));
                ASSERT_TRUE (application.signal (signalNumber)) << application.outputSoFar();
                ASSERT_TRUE (application.finishes()) << "still waiting for a reader or for room\n" << application.outputSoFar();

                const auto output = application.outputSoFar();
                EXPECT_EQ (application.exitCode, 1) << output;
                EXPECT_TRUE (output.contains (" stopped by " + said) && output.contains (reader.report)) << output;
                EXPECT_TRUE (isFifo (fifo));
                EXPECT_TRUE (fifo.deleteFile());
            }
        }
    }
}

// Standard output a pipe whose reader opened it and takes nothing (a pager the user left, a
// program that stopped reading): the first Ctrl+C or SIGTERM still ends every mode, which says it
// was stopped and exits with 1, instead of waiting in its write until a second signal kills it.
// So it does when the pipe took the start of the report, and when standard error goes into the
// same pipe (`2>&1 | less`), where the words that it was stopped cannot arrive either.
TEST (ReportOutputTargetsEndToEnd, StandardOutputWhoseReaderTakesNothingGivesWayToCtrlCAndSigterm)
{
    const ReportingModes run;
    ASSERT_TRUE (run.written);
    const auto& folder = run.folder;

    const struct { const char* name; size_t room; bool errorsToo; int signalNumber; } readers[] = {
        { "full before the report",                         0,    false, SIGINT },
        { "full before the report",                         0,    false, SIGTERM },
        { "takes the report's first page",                  4096, false, SIGTERM },
        { "takes the first page, standard error with it",   4096, true,  SIGINT },
    };

    for (const auto& mode : run.modes())
    {
        for (const auto& reader : readers)
        {
            const auto said = juce::String (reader.signalNumber == SIGINT ? "Ctrl+C (SIGINT)" : "SIGTERM");
            SCOPED_TRACE (juce::String (mode.name) + ", " + reader.name + ", " + said);
            const auto fifo = folder.file (juce::String (mode.name) + "-stdout.fifo");
            const StalledFifo stalled (fifo, reader.room);
            ASSERT_TRUE (stalled.full);

            // The mode's own arguments without the output option: its report goes to standard output.
            auto arguments = mode.arguments ({});
            arguments.removeRange (arguments.size() - 1, 1);

            const auto heldBefore = stalled.bytesHeld();
            SignalledApplication application (folder.path(), arguments, {}, fifo, reader.errorsToo);
            ASSERT_TRUE (application.started);
            ASSERT_TRUE (waitUntil ([&]
            {
                return (application.waitsToWriteInto (fifo) && stalled.bytesHeld() == heldBefore + (int) reader.room)
                    || application.finishes (0);
            }, 60000));
            ASSERT_TRUE (application.signal (reader.signalNumber)) << application.outputSoFar();
            ASSERT_TRUE (application.finishes()) << "still waiting for room in standard output\n" << application.outputSoFar();

            const auto output = application.outputSoFar();
            EXPECT_EQ (application.exitCode, 1) << output;

            if (! reader.errorsToo)
                EXPECT_TRUE (output.contains (" stopped by " + said)) << output;

            EXPECT_TRUE (fifo.deleteFile());
        }
    }
}

// A report on standard output that does not arrive whole is a failed run, as a report file that
// cannot be written is: a full disk (the full device), a file-size limit below the report's size.
// The mode says which report it could not write and exits with 1; it does not end silently
// with 0 and a report cut short.
TEST (ReportOutputTargetsEndToEnd, AReportStandardOutputDoesNotTakeWholeFailsTheMode)
{
    TempFolder folder;
    const auto music = folder.file ("music");
    const auto track = music.getChildFile ("a.wav");
    ASSERT_TRUE (writeTrack (track));

    const juce::StringArray detect { "--solvaran-detect", "--solvaran-detect-path=" + track.getFullPathName() };
    const juce::StringArray scan { "--solvaran-scan", "--solvaran-scan-db=" + folder.file ("library.sqlite").getFullPathName(),
                                   "--solvaran-scan-path=" + music.getFullPathName() };
    const auto fullDisk = "shift && exec \"$@\" > /dev/full";
    // 1 KiB, less than a report with its analysis (the scan's library would not fit either).
    const auto sizeLimit = "cd \"$1\" && shift && ulimit -f 1 && exec \"$@\" > report.json";

    const struct
    {
        const char* name;
        const juce::StringArray& arguments;
        const char* script;   // in the folder ($1), runs the application (the rest) with its standard output redirected
        const char* label;
        const char* reason;   // the system's words for the cause
    } runs[] = {
        { "detect into a full disk", detect, fullDisk, "solvaran detection output", "No space left on device" },
        { "detect under a file-size limit", detect, sizeLimit, "solvaran detection output", "File too large" },
        { "scan into a full disk", scan, fullDisk, "solvaran scanner output", "No space left on device" },
    };

    for (const auto& run : runs)
    {
        SCOPED_TRACE (run.name);
        juce::StringArray command { "bash", "-c", run.script, "mode", folder.path().getFullPathName(), "env", "-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", "-C",
                                    folder.path().getFullPathName(), applicationBinary().getFullPathName() };
        command.addArray (run.arguments);

        juce::String output, errors;
        EXPECT_EQ (runCommand (command, output, errors), 1) << errors;
        EXPECT_EQ (errors, "Failed to write " + juce::String (run.label) + ": standard output (" + run.reason + ")\n");
    }
}

// A scan that failed on its own (here: no audio in its folder) and whose report on standard output
// then did not arrive either says both: the report that carried its error is lost, so the error is
// told on standard error after the failed write, not dropped.
TEST (ReportOutputTargetsEndToEnd, AScanWhoseReportIsLostStillSaysItsOwnError)
{
    TempFolder folder;
    ASSERT_TRUE (folder.file ("music/notes.txt").create());
    juce::StringArray command { "bash", "-c", "shift && exec \"$@\" > /dev/full", "mode", folder.path().getFullPathName(),
                                "env", "-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", "-C", folder.path().getFullPathName(),
                                applicationBinary().getFullPathName(), "--solvaran-scan",
                                "--solvaran-scan-db=" + folder.file ("library.sqlite").getFullPathName(), "--solvaran-scan-path=music" };

    juce::String output, errors;
    EXPECT_EQ (runCommand (command, output, errors), 1) << errors;
    EXPECT_EQ (errors, "Failed to write solvaran scanner output: standard output (No space left on device)\n"
                       "No solvaran scanner audio files were found.\n");
    EXPECT_FALSE (folder.file ("library.sqlite").exists());
}

// Standard output (or error) closed by whoever started the application (`>&-`, a service that
// closes them): the first descriptor the program opened took its number, and a report went into
// it unseen while the run said it worked. A report with standard output closed fails, said on
// standard error, before any file is analysed or any library opened (the scan creates none); the
// help text fails the same way. With only standard error closed, a run whose report arrives whole
// and that has nothing to say works.
TEST (ReportOutputTargetsEndToEnd, AClosedStandardOutputFailsTheReportAndAClosedStandardErrorDoesNot)
{
    const ReportingModes run;
    ASSERT_TRUE (run.written);
    const auto& folder = run.folder;

    struct Case
    {
        juce::String name;
        juce::StringArray arguments;
        const char* closing;   // the shell's redirection that closes the stream
        int exitCode;
        juce::String errors;   // standard error, whole
        bool reportOnStandardOutput;
    };

    const auto closedText = [] (const char* label)
    {
        return "Failed to write " + juce::String (label) + ": standard output (it was closed when the program started)\n";
    };

    std::vector<Case> cases;

    for (const auto& mode : run.modes())
    {
        // The mode's own arguments without the output option: its report goes to standard output.
        auto arguments = mode.arguments ({});
        arguments.removeRange (arguments.size() - 1, 1);
        const auto label = juce::String (mode.name) == "detect" ? "solvaran detection output"
                         : juce::String (mode.name) == "scan"   ? "solvaran scanner output"
                                                                : "solvaran library output";
        cases.push_back ({ juce::String (mode.name) + ", standard output closed", arguments, ">&-", 1, closedText (label), false });
        cases.push_back ({ juce::String (mode.name) + ", standard error closed", arguments, "2>&-", 0, {}, true });
    }

    cases.push_back ({ "help, standard output closed", { "--help" }, ">&-", 1, closedText ("the command-line help"), false });

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The library a scan would create; the listing before it finds none and lists nothing.
        const auto library = juce::File (run.database);
        const auto script = "exec \"$@\" " + juce::String (c.closing);
        juce::StringArray command { "bash", "-c", script, "mode", "env", "-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", "-C",
                                    folder.path().getFullPathName(), applicationBinary().getFullPathName() };
        command.addArray (c.arguments);

        juce::String output, errors;
        EXPECT_EQ (runCommand (command, output, errors), c.exitCode) << errors;
        EXPECT_EQ (errors, c.errors);

        if (c.reportOnStandardOutput)
        {
            EXPECT_EQ (strictJsonProblem (output), "") << output;
        }
        else
        {
            EXPECT_EQ (output, "");
            EXPECT_FALSE (library.exists()) << "a report that could not be written ran its mode";
        }

        library.deleteFile();
    }
}

// A stop that comes before the report is written (here, while the scan analyses) leaves the
// report to a reader that reads: it is written after the stop. A reader that takes nothing (a
// full pipe nobody reads) no longer holds the run until a second signal, which `timeout` or a
// service manager never sends before it kills: the run says that it waits, gives the report up
// once the reader has taken nothing for the time it said, and ends with the words of a report
// that did not arrive whole and exit code 1. So it does for standard output and for a FIFO named
// by the output option.
TEST (ReportOutputTargetsEndToEnd, AStopBeforeTheReportGivesUpAReaderThatTakesNothing)
{
    TempFolder folder;
    const auto music = folder.file ("music");

    for (int i = 0; i < 4; ++i)
        ASSERT_TRUE (writeTrack (music.getChildFile ("track" + juce::String (i) + ".wav")));

    const juce::StringArray scan { "--solvaran-scan", "--solvaran-scan-db=" + folder.file ("library.sqlite").getFullPathName(),
                                   "--solvaran-scan-path=" + music.getFullPathName(), "--solvaran-scan-threads=1" };
    const auto fifo = folder.file ("report.fifo");

    const struct { const char* name; bool throughOption; juce::String where; } outputs[] = {
        { "standard output", false, "standard output" },
        { "a FIFO named by the output option", true, fifo.getFullPathName() },
    };

    for (const auto& output : outputs)
    {
        SCOPED_TRACE (output.name);
        const StalledFifo stalled (fifo);
        ASSERT_TRUE (stalled.full);

        auto arguments = scan;

        if (output.throughOption)
            arguments.add ("--solvaran-scan-output=" + fifo.getFullPathName());

        // The signal comes once the scan has opened its first file: well before its report.
        const int watch = ::inotify_init1 (IN_CLOEXEC);
        ASSERT_GE (watch, 0);
        ASSERT_GE (::inotify_add_watch (watch, music.getFullPathName().toRawUTF8(), IN_OPEN), 0);
        SignalledApplication application (folder.path(), arguments, {}, output.throughOption ? juce::File() : fifo);
        ASSERT_TRUE (application.started);
        ::pollfd opened { watch, POLLIN, 0 };
        const auto scanning = ::poll (&opened, 1, 60000) == 1;
        ::close (watch);
        ASSERT_TRUE (scanning) << application.outputSoFar();

        ASSERT_TRUE (application.signal (SIGTERM));
        ASSERT_TRUE (application.finishes (120000)) << "still waiting for a reader that takes nothing\n" << application.outputSoFar();

        const auto said = application.outputSoFar();
        EXPECT_EQ (application.exitCode, 1) << said;
        EXPECT_TRUE (said.contains ("Waiting for the reader of " + output.where + " to take the rest of the report; it is given up "
                                    "if the reader takes nothing for 5 seconds.\n")) << said;
        EXPECT_TRUE (said.contains ("Writing solvaran scanner output into " + output.where
                                    + " stopped by SIGTERM; the report did not arrive whole.\n")) << said;
        EXPECT_TRUE (said.contains ("Scan stopped by SIGTERM")) << said;
        EXPECT_TRUE (fifo.deleteFile());
    }
}
