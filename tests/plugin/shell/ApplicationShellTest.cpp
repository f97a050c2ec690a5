/*
 * Checks what the application does from its command line when no window opens, along with two
 * rules it can answer in process. The bus layouts and the second-instance rule are called directly
 * as functions; the other tests start the built binary and judge it by exit code, output text and
 * the files it leaves. Apart from the help test, those runs go through ApplicationProcess::command
 * with a temporary home and a free port, so they keep away from the user's own settings. The tests
 * share no state and can run in any order.
 */
#include "support/TestSupport.h"
#include "plugin/processor/SolvaranAudioProcessor.h"
#include "plugin/shell/SolvaranInstanceRule.h"
#include "ApplicationProcessSupport.h"

#include <gtest/gtest.h>

using namespace solvaran::test;


TEST (ProcessorBuses, ThePlugInHasStereoInAndOutTheApplicationOnlyStereoOut)
{
    // The bus counts are ASSERTs because the lines after them look at element 0: a missing bus
    // then stops the test as a wrong count, not as a confusing layout mismatch.
    const auto plugIn = SolvaranAudioProcessor::makeBusesProperties (false);
    ASSERT_EQ (plugIn.inputLayouts.size(), 1);
    ASSERT_EQ (plugIn.outputLayouts.size(), 1);
    EXPECT_EQ (plugIn.inputLayouts[0].defaultLayout, juce::AudioChannelSet::stereo());
    EXPECT_EQ (plugIn.outputLayouts[0].defaultLayout, juce::AudioChannelSet::stereo());

    const auto application = SolvaranAudioProcessor::makeBusesProperties (true);
    EXPECT_EQ (application.inputLayouts.size(), 0);
    ASSERT_EQ (application.outputLayouts.size(), 1);
    EXPECT_EQ (application.outputLayouts[0].defaultLayout, juce::AudioChannelSet::stereo());
}

TEST (ApplicationShell, HelpPrintsOnlyTheUsageWhateverElseIsAsked)
{
    // Stops here with the path when the application has not been built, before every round below
    // fails for the same reason.
    ASSERT_TRUE (applicationBinary().existsAsFile()) << applicationBinary().getFullPathName();

    for (auto* other : { "", "--solvaran-detect", "--dump-param-traits" })
    {
        // "--help" comes first and the other option after it, so each round shows that help wins
        // over what follows. An entry without characters adds no argument at all, which leaves
        // "--help" alone.
        juce::StringArray command { applicationBinary().getFullPathName(), "--help" };
        if (*other != 0)
            command.add (other);

        juce::String output;
        EXPECT_EQ (runCommand (command, output), 0) << other;
        // Only the two ends of the usage text are pinned: options can be added in the middle
        // without touching this test, while anything printed before or after the usage fails it.
        EXPECT_TRUE (output.startsWith ("ZOV Solvaran DJ standalone CLI\n\nUsage:\n")) << output;
        EXPECT_TRUE (output.endsWith ("app's \"Save current state...\" and \"Load a saved state...\" commands.\n")) << output;
    }
}

namespace
{
    /** A display name that no X server answers: its socket does not exist. */
    juce::String unreachableDisplay()
    {
        // Takes the first number from 9997 down to 9901 that has no socket file: if X9997 exists
        // and X9996 does not, the result is ":9996". The fallback below is reached only when all
        // 97 are taken.
        for (int number = 9997; number > 9900; --number)
            if (! juce::File ("/tmp/.X11-unix/X" + juce::String (number)).exists())
                return ":" + juce::String (number);

        return ":9997";
    }
}

// Without a display, or with one named that cannot be reached, the window run and the self-test
// run end with 1 and say why; the self-test run writes no report, since no test ran.
TEST (ApplicationShell, WithoutADisplayTheWindowRunFailsClearly)
{
    TempFolder folder;
    const auto report = folder.file ("r.xml");
    const juce::StringArray selfTests { "--unit-tests", "--test-auto-close", "--test-junit-path=" + report.getFullPathName() };
    const auto unreachable = unreachableDisplay();

    const struct
    {
        juce::String display;   // empty: none set
        juce::StringArray arguments;
        const char* message;
    } cases[] = {
        { {}, {}, "No display is available" },
        { unreachable, {}, "No display is available" },
        { {}, selfTests, "The self-tests run in a window and need a display" },
        { unreachable, selfTests, "The self-tests run in a window and need a display" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.display + " " + c.arguments.joinIntoString (" "));
        const ApplicationProcess::Environment environment { folder.path(), freeLocalPort(), c.display };
        juce::String output, errors;
        // Exit code 1 alone would not tell these failures apart, so the message is looked for too,
        // on standard error, which this call collects separately from standard output.
        EXPECT_EQ (runCommand (ApplicationProcess::command (environment, c.arguments), output, errors, 60000), 1) << errors;
        EXPECT_TRUE (errors.contains (c.message)) << errors;
        EXPECT_FALSE (report.exists());
    }
}

// A self-test option the run does not know, or a value it cannot take, ends the run at once with
// the reason, before it looks for a display or writes anything: a misspelt report option would
// otherwise run every test and leave no report where the script looks for one.
TEST (ApplicationShell, SelfTestOptionsTheRunCannotTakeAreRefusedFirst)
{
    TempFolder folder;
    const auto report = folder.file ("r.xml");
    // Builds the whole refusal with the value quoted as it was typed, so "abc" ends in: not "abc".
    // The line break is left out here and added in the comparison.
    const auto badThreads = [] (const char* value)
    {
        return "--test-thread-count needs a whole number of threads from 1 to 256 (--test-thread-count=<n>), not \""
             + juce::String (value) + "\".";
    };

    // messageGoesOn marks a row whose message is only the beginning of the line, because the list
    // of valid options follows it; the other rows hold the complete line.
    const struct { juce::String option; juce::String message; bool messageGoesOn; } cases[] = {
        { "--test-junit=" + report.getFullPathName(),
          "Unknown option --test-junit=" + report.getFullPathName() + "; the options of --unit-tests are --test-substr=<text>, ", true },
        // An option of the scan is no self-test option: refused, not ignored.
        { "--solvaran-scan-db=" + folder.file ("t.sqlite").getFullPathName(),
          "Unknown option --solvaran-scan-db=" + folder.file ("t.sqlite").getFullPathName()
              + "; --unit-tests takes no option beginning with --solvaran-.", false },
        { "--test-thread-count=abc", badThreads ("abc"), false },
        { "--test-thread-count=0", badThreads ("0"), false },
        { "--test-thread-count=100000", badThreads ("100000"), false },
        { "--test-junit-path=",
          "--test-junit-path needs a report file (--test-junit-path=<file>); without the option the report and the log go to "
          "standard output.", false },
        { "--test-mix-library-size=-7",
          "--test-mix-library-size needs a whole number of tracks of 1 or more (--test-mix-library-size=<n>), not \"-7\".", false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.option);
        // With no display set, a run that got past the option check would end with 1 as well. The
        // text on standard error is what proves the option was refused first.
        const ApplicationProcess::Environment environment { folder.path(), freeLocalPort(), {} };
        juce::String output, errors;
        EXPECT_EQ (runCommand (ApplicationProcess::command (environment, { "--unit-tests", "--test-auto-close", c.option }), output,
                               errors, 60000), 1) << errors;

        if (c.messageGoesOn)
        {
            // The first line break must be the last character, so the message is exactly one line:
            // "ab\n" passes with index 2 and length 3, "a\nb\n" fails with index 1 and length 4.
            EXPECT_TRUE (errors.startsWith (c.message) && errors.indexOfChar ('\n') == errors.length() - 1) << errors;
        }
        else
        {
            // Compares all of standard error, so one extra warning line from the run fails the
            // row.
            EXPECT_EQ (errors, c.message + "\n");
        }

        EXPECT_FALSE (report.exists());
    }
}

TEST (ApplicationShell, OneShotCommandLinesAreNeverRefusedAsASecondInstance)
{
    // The bool is the expected answer. For the preset options "--savePreset" decides it:
    // "--loadPreset" alone gives false, and the same option together with "--savePreset" gives
    // true.
    const std::pair<juce::StringArray, bool> cases[] = {
        { { "--solvaran-detect", "--solvaran-detect-path=a.wav" }, true },
        { { "--solvaran-scan" }, true },
        { { "--solvaran-library", "--solvaran-library-db=x.sqlite" }, true },
        { { "--help" }, true },
        { { "--dump-param-traits" }, true },
        { { "--unit-tests" }, true },
        { { "--capture" }, true },
        { { "--captureName=library" }, true },
        { {}, false },
        { { "--library-agent" }, false },
        { { "--loadPreset=x" }, false },
        { { "--loadPreset=x", "--savePreset=y" }, true },
        { { "--savePreset=y" }, true },
    };

    // Asks the rule itself with an empty program name, so no process starts and no instance lock
    // is involved.
    for (const auto& [arguments, allowed] : cases)
        EXPECT_EQ (commandLineAllowsSecondInstance (juce::ArgumentList ({}, arguments)), allowed)
            << arguments.joinIntoString (" ");
}

// Saving a state file needs no window: without a display "--savePreset" writes the file (after
// "--loadPreset", when given) and ends with 0; its failures still end with 1 and their message.
TEST (ApplicationShell, WithoutADisplayPresetOptionsStillSaveStateFiles)
{
    TempFolder folder;
    const ApplicationProcess::Environment environment { folder.path(), freeLocalPort(), {} };
    // This leaves "first.state" and "second.state" in the folder, so the failing runs below use
    // other names; otherwise the check that no file was written would find an old one.
    expectStateFilesSavedAndConverted (environment, folder);

    const auto run = [&] (const juce::StringArray& arguments, juce::String& errors)
    {
        juce::String output;
        return runCommand (ApplicationProcess::command (environment, arguments), output, errors, 60000);
    };

    juce::String errors;
    // A failed load must end the run before the save: exit code 1, the missing file named, and no
    // "third.state" that would hold a state nobody asked for.
    EXPECT_EQ (run ({ "--loadPreset=" + folder.file ("missing.state").getFullPathName(),
                      "--savePreset=" + folder.file ("third.state").getFullPathName() }, errors), 1);
    EXPECT_TRUE (errors.contains ("missing.state")) << errors;
    EXPECT_FALSE (folder.file ("third.state").exists());

    EXPECT_EQ (run ({ "--savePreset=" + folder.file ("no/such/folder/x.state").getFullPathName() }, errors), 1);
    EXPECT_TRUE (errors.contains ("State file directory does not exist: ")) << errors;
}
