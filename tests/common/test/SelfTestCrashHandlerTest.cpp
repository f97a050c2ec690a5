#include "plugin/shell/FifoReading.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

extern char** environ;

using namespace solvaran::test;

// The crash handler runs in a separate program (tests/probes) whose self-test run crashes on
// purpose; these tests look at what the handler left behind and how the program ended.
namespace
{
    struct ProbeOutcome
    {
        bool started = false;
        int signal = 0;       // the signal that ended it, 0 when it exited
        int exitCode = -1;
        juce::String output;  // standard output
    };

    /** Runs the probe with standard output into `outputFile`, and standard error into
        `errorFile` when one is given. */
    ProbeOutcome runProbe (const juce::StringArray& arguments, const juce::File& outputFile, const juce::File& errorFile = {})
    {
        const auto probe = buildFolder().getChildFile ("tests/selftest_crash_probe");
        std::vector<std::string> storage { probe.getFullPathName().toStdString() };

        for (const auto& argument : arguments)
            storage.push_back (argument.toStdString());

        std::vector<char*> argv;

        for (auto& text : storage)
            argv.push_back (text.data());

        argv.push_back (nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init (&actions);
        posix_spawn_file_actions_addopen (&actions, 1, outputFile.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC, 0644);

        if (errorFile != juce::File())
            posix_spawn_file_actions_addopen (&actions, 2, errorFile.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC, 0644);

        ProbeOutcome outcome;
        pid_t pid = 0;
        outcome.started = posix_spawn (&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0;
        posix_spawn_file_actions_destroy (&actions);

        // The probe ends by itself within a minute whatever happens.
        int status = 0;

        if (outcome.started && waitpid (pid, &status, 0) == pid)
        {
            outcome.signal = WIFSIGNALED (status) ? WTERMSIG (status) : 0;
            outcome.exitCode = WIFEXITED (status) ? WEXITSTATUS (status) : -1;
        }

        // A pipe's content stays in it; only a file is read back.
        struct stat info {};

        if (::stat (outputFile.getFullPathName().toRawUTF8(), &info) == 0 && S_ISREG (info.st_mode))
            outcome.output = outputFile.loadFileAsString();

        return outcome;
    }

    juce::String lastLine (const juce::String& text)
    {
        auto lines = juce::StringArray::fromLines (text.trimEnd());
        return lines.isEmpty() ? juce::String() : lines[lines.size() - 1];
    }

    const juce::String crashLinePattern = "TEST CRASH   [thread=0x";
}

TEST (SelfTestCrashHandler, ACrashLeavesItsLineAndReportAndTheProcessEndsByItsSignal)
{
    struct Case
    {
        const char* kind;
        bool junit;                  // run with a JUnit path
        bool logBlocked;             // the log's path is a folder, so the log cannot be opened
        int signal;
        const char* crashedTest;     // null: the crash is not attributed to a test
    };

    const Case cases[] = {
        { "worker-segv",  true,  false, SIGSEGV, "segmentation fault" },
        { "worker-abort", false, false, SIGABRT, "abort" },
        { "main-abort",   true,  false, SIGABRT, nullptr },
        { "worker-segv",  true,  true,  SIGSEGV, "segmentation fault" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.kind) + (c.junit ? " with a report" : " without a report") + (c.logBlocked ? ", log blocked" : ""));
        TempFolder folder;
        const auto report = folder.file ("report.xml"), log = folder.file ("report.xml.log");
        const juce::String earlier = "<earlier run/>";
        ASSERT_TRUE (report.replaceWithText (earlier));

        if (c.logBlocked)
            ASSERT_TRUE (log.createDirectory());

        juce::StringArray arguments { c.kind, "--test-thread-count=2" };

        if (c.junit)
            arguments.add ("--test-junit-path=" + report.getFullPathName());

        const auto outcome = runProbe (arguments, folder.file ("stdout.txt"));
        ASSERT_TRUE (outcome.started);
        EXPECT_EQ (outcome.signal, c.signal) << "exit code " << outcome.exitCode << "\n" << outcome.output;

        const auto expectedLine = c.crashedTest != nullptr
                                      ? PluginTests::testTitle ("Probe", c.crashedTest)
                                      : juce::String();
        const auto crashText = c.junit ? (c.logBlocked ? juce::String() : log.loadFileAsString()) : outcome.output;

        if (c.logBlocked)
        {
            // Nowhere to write the line: it is lost, not sent to standard output instead.
            EXPECT_FALSE (outcome.output.contains ("TEST CRASH")) << outcome.output;
        }
        else if (c.crashedTest != nullptr)
        {
            const auto line = lastLine (crashText);
            EXPECT_TRUE (line.startsWith (crashLinePattern) && line.endsWith ("] " + expectedLine)) << crashText;
            EXPECT_TRUE (crashText.endsWith ("\n"));
        }
        else
        {
            EXPECT_EQ (lastLine (crashText) + "\n", juce::String (PluginTests::unattributedCrashLine)) << crashText;
        }

        // The report: replaced by the crashed test's one-test report; untouched otherwise.
        if (c.junit && c.crashedTest != nullptr)
            EXPECT_EQ (report.loadFileAsString(), PluginTests::crashReportDocument ("Probe", c.crashedTest));
        else
            EXPECT_EQ (report.loadFileAsString(), earlier);
    }
}

// A JUnit report path that is a FIFO nobody reads: the handler's open of it waited for a reader for
// good, inside the crashing thread's signal handler, so the process never ended by its signal. It
// gets nothing now and the process ends by the signal as with any other report path.
TEST (SelfTestCrashHandler, ACrashWithAReportIntoAFifoNobodyReadsStillEndsByItsSignal)
{
    TempFolder folder;
    const auto fifo = folder.file ("report.xml");
    ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0644), 0);

    const auto outcome = runProbe ({ "worker-segv", "--test-thread-count=2", "--test-junit-path=" + fifo.getFullPathName() },
                                   folder.file ("stdout.txt"));
    ASSERT_TRUE (outcome.started);
    EXPECT_EQ (outcome.signal, SIGSEGV) << "exit code " << outcome.exitCode << "\n" << outcome.output;
}

// A pipe whose reader opened it and takes nothing while it is full: the report (a JUnit path that
// is such a FIFO), or standard output that the crash line goes to (no JUnit path; the test fills
// it just before it crashes). The handler's write waited for room for good, so the process never
// ended by its signal. What does not fit now is dropped; the crash line then goes to standard
// error.
TEST (SelfTestCrashHandler, ACrashWritingIntoAFullPipeStillEndsByItsSignal)
{
    for (const bool intoTheReport : { true, false })
    {
        SCOPED_TRACE (intoTheReport ? "the report a full FIFO" : "standard output a full FIFO");
        TempFolder folder;
        const auto errors = folder.file ("stderr.txt");
        ProbeOutcome outcome;

        if (intoTheReport)
        {
            const StalledFifo report (folder.file ("report.xml"));
            ASSERT_TRUE (report.full);
            outcome = runProbe ({ "worker-segv", "--test-thread-count=2", "--test-junit-path=" + report.fifo.getFullPathName() },
                                folder.file ("stdout.txt"), errors);
        }
        else
        {
            // Its reader is the test, which opened it and reads nothing.
            const auto output = folder.file ("stdout.fifo");
            ASSERT_EQ (::mkfifo (output.getFullPathName().toRawUTF8(), 0600), 0);
            const int reader = ::open (output.getFullPathName().toRawUTF8(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
            ASSERT_GE (reader, 0);
            outcome = runProbe ({ "worker-segv-output-full", "--test-thread-count=2" }, output, errors);
            ::close (reader);
        }

        ASSERT_TRUE (outcome.started);
        EXPECT_EQ (outcome.signal, SIGSEGV) << "exit code " << outcome.exitCode << "\n" << errors.loadFileAsString();

        if (! intoTheReport)
        {
            const auto line = lastLine (errors.loadFileAsString());
            EXPECT_TRUE (line.startsWith (crashLinePattern) && line.endsWith ("] Probe :: segmentation fault")) << line;
        }
    }
}
