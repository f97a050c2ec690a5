/*
 * Tests the command-line helpers: writing text to an option's target or to standard output,
 * collecting values from repeated options and a JSON file, reading loose time text, and matching
 * long options. Tests that touch files work in a temporary folder, and where relative paths matter
 * they also make it the working folder first.
 */
#include "support/TestSupport.h"

#include <gtest/gtest.h>

using solvaran::test::TempFolder;
using solvaran::test::ScopedWorkingFolder;

namespace
{
    // The first item passed to the list is the program name, so tests give only the options. Each
    // text is copied into a string array, so the pointers need to live only for the call.
    juce::ArgumentList argsOf (std::initializer_list<const char*> items)
    {
        juce::StringArray strings;
        for (auto* s : items)
            strings.add (s);
        return juce::ArgumentList ("app", strings);
    }
}

TEST (WriteTextFile, RelativeTargetIsResolvedInTheWorkingFolderWithCrLfLineEnds)
{
    TempFolder folder;
    ScopedWorkingFolder cwd (folder.path());

    // The out folder does not exist yet, so the write has to create it.
    ASSERT_TRUE (writeTextFile (argsOf ({ "--out=out/report.json" }), "--out", "test report", "{\n}\n"));

    const auto written = folder.path().getChildFile ("out/report.json");
    ASSERT_TRUE (written.existsAsFile());
    juce::MemoryBlock bytes;
    // Compares the raw bytes, so the line ends are checked exactly.
    written.loadFileAsData (bytes);
    EXPECT_EQ (bytes.toString(), "{\r\n}\r\n");
}

TEST (WriteTextFile, UnwritableTargetFailsWithTheLabelAndKeepsTheOldFile)
{
    TempFolder folder;
    // The parent "folder" is a file, so nothing can be created below it.
    const auto blocker = folder.file ("blocker");
    blocker.replaceWithText ("x");
    const auto target = blocker.getChildFile ("report.json");

    // The joined string is a temporary that lives until the end of this statement, long enough for
    // argsOf to copy it.
    const auto args = argsOf ({ ("--out=" + target.getFullPathName()).toRawUTF8() });
    testing::internal::CaptureStderr();
    EXPECT_FALSE (writeTextFile (args, "--out", "test report", "text"));
    EXPECT_EQ (testing::internal::GetCapturedStderr(),
               ("Failed to write test report: " + target.getFullPathName() + " (" + blocker.getFullPathName()
                + " is a file, not a folder)\n").toStdString());
    EXPECT_EQ (blocker.loadFileAsString(), "x");
}

TEST (WriteTextFile, WithoutTheOptionTheTextGoesToStandardOutput)
{
    testing::internal::CaptureStdout();
    EXPECT_TRUE (writeTextFile (argsOf ({}), "--out", "test report", "line one\nline two\n"));
    // Line ends stay as given here, unlike in a written file.
    EXPECT_EQ (testing::internal::GetCapturedStdout(), "line one\nline two\n");
}

TEST (CollectOptionValues, MergesRepeatedOptionsAndTheInputsFileWithoutDuplicates)
{
    TempFolder folder;
    ScopedWorkingFolder cwd (folder.path());
    folder.file ("inputs.json").replaceWithText (R"(["b.wav", 3, "c.wav", "a.wav"])");
    folder.file ("object.json").replaceWithText (R"({"x": 1, "y": {"z": 2}})");

    const auto fromArray = collectOptionValues (
        argsOf ({ "--scan-path=a.wav", "--scan-path=", "--scan-path=a.wav", "--other=q", "--scan-path=b.wav",
                  "--scan-inputs=inputs.json" }),
        "--scan-path", "--scan-inputs");
    // Option values come first, in order, with the empty one and the repeated a.wav dropped. The
    // file then adds only c.wav: its 3 is not text, and a.wav and b.wav are already there.
    EXPECT_EQ (fromArray, juce::StringArray ({ "a.wav", "b.wav", "c.wav" }));

    const auto fromObject = collectOptionValues (argsOf ({ "--scan-inputs=object.json" }), "scan-path", "--scan-inputs");
    // For a JSON object the top-level keys are the values; the nested z is not collected.
    EXPECT_EQ (fromObject, juce::StringArray ({ "x", "y" }));

    // A missing or malformed inputs file adds nothing.
    folder.file ("broken.json").replaceWithText ("[\"a\",");
    EXPECT_TRUE (collectOptionValues (argsOf ({ "--scan-inputs=broken.json" }), "--scan-path", "--scan-inputs").isEmpty());
    EXPECT_TRUE (collectOptionValues (argsOf ({ "--scan-inputs=missing.json" }), "--scan-path", "--scan-inputs").isEmpty());
}

TEST (ParseTimeText, ReadsHoursMinutesSecondsOrAPlainNumber)
{
    // Without all three fields only the leading number counts, so 1:30 gives 1 second and empty
    // text gives 0.
    const std::pair<const char*, float> cases[] = {
        { "1:02:03", 3723.0f }, { "90", 90.0f }, { "1:30", 1.0f }, { "0:00:1.5", 1.5f }, { "", 0.0f }
    };

    for (const auto& [text, seconds] : cases)
        EXPECT_FLOAT_EQ (parseTimeText (text), seconds) << text;
}

TEST (CommandLineOptions, LongOptionsMatchAloneOrWithAValue)
{
    struct Case { const char* argument; const char* option; bool present; };
    // A match needs the whole name, followed by the end or an equals sign, even if the value is
    // empty. A longer name that starts the same does not count.
    const Case cases[] = {
        { "--unit-tests", "--unit-tests", true },
        { "--capture=anything", "--capture", true },
        { "--capture=", "--capture", true },
        { "--captureNameFoo", "--captureName", false },
        { "--captureName=demo", "--capture", false },
        { "--capture", "--captureName", false },
        { "unit-tests", "--unit-tests", false },
    };

    for (const auto& c : cases)
        EXPECT_EQ (commandLineHasOption ({ "--first", c.argument }, c.option), c.present) << c.argument << " / " << c.option;

    // A capture name alone is enough to count as a capture command line, while a capture state is
    // not.
    EXPECT_TRUE (isCaptureCommandLine ({ "--captureName=library.columns" }));
    EXPECT_FALSE (isCaptureCommandLine ({ "--captureState=/tmp/x" }));

    // The test process was started without options, and the answer never changes.
    EXPECT_FALSE (hasCommandLineOption ("--unit-tests"));
    EXPECT_FALSE (isCaptureMode());
    EXPECT_EQ (isCaptureMode(), isCaptureMode());
}
