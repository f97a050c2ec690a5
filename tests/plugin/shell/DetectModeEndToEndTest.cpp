#include "ApplicationProcessSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace solvaran::test;

TEST (DetectModeEndToEnd, AnalysesEveryFormatAndReportsFailuresPerFile)
{
    ASSERT_TRUE (applicationBinary().existsAsFile());
    TempFolder folder;
    const auto music = makeMusic (44100.0);
    juce::StringArray arguments { "--solvaran-detect" };
    juce::StringArray audioInputs;

    for (auto format : allFixtureFormats())
    {
        const auto name = "music" + extensionOf (format);
        juce::String error;
        ASSERT_TRUE (writeAudioFixture (folder.file (name), format, music, 44100.0, error)) << error;
        audioInputs.add (name); // relative: resolved against the working folder, reported as written
        arguments.add ("--solvaran-detect-path=" + name);
    }

    folder.file ("notes.txt").replaceWithText ("not audio at all");
    arguments.add ("--solvaran-detect-path=notes.txt");
    arguments.add ("--solvaran-detect-path=" + folder.file ("gone.flac").getFullPathName());

    juce::String output, errors;
    ASSERT_EQ (runApplication (folder.path(), arguments, output, errors), 0) << output << errors;

    // Standard output holds only the report, with bare line feeds.
    EXPECT_FALSE (output.containsChar ('\r'));
    const auto report = juce::JSON::parse (output);
    ASSERT_TRUE (report.isObject()) << output;

    for (const auto& input : audioInputs)
    {
        SCOPED_TRACE (input.toStdString());
        const auto file = report[juce::Identifier (input)];
        EXPECT_EQ (file["status"].toString(), "ok");
        EXPECT_TRUE (file["key"].toString().isNotEmpty());
        EXPECT_GE ((int) file["keyAccuracyPercent"], 0);
        EXPECT_GT ((double) file["bpm"], 0.0);
        EXPECT_TRUE (file.hasProperty ("levelAnalysis"));
        EXPECT_TRUE (file.hasProperty ("keyAnalysis"));
    }

    EXPECT_EQ (report["notes.txt"]["status"].toString(), "unsupported audio format");
    EXPECT_EQ (report[juce::Identifier (folder.file ("gone.flac").getFullPathName())]["status"].toString(),
               "file not found");
}

TEST (DetectModeEndToEnd, AReportFileHasCrLfEndsAndProgressGoesToStandardOutput)
{
    TempFolder folder;
    juce::String error;
    ASSERT_TRUE (writeAudioFixture (folder.file ("a.wav"), FixtureFormat::wav, makeMusic (48000.0), 48000.0, error));
    folder.file ("inputs.json").replaceWithText (R"(["a.wav", "a.wav", "b.wav"])");

    juce::String output, errors;
    ASSERT_EQ (runApplication (folder.path(),
                               { "--solvaran-detect", "--solvaran-detect-path=a.wav", "--solvaran-detect-inputs=inputs.json",
                                 "--solvaran-detect-output=out/report.json" },
                               output, errors), 0) << output << errors;
    EXPECT_EQ (output, "Solvaran detection: 2/2 files analyzed\n");

    const auto text = folder.file ("out/report.json").loadFileAsString();
    EXPECT_TRUE (text.startsWith ("{\r\n    \"a.wav\": {")) << text;
    EXPECT_TRUE (text.endsWith ("\r\n}\r\n"));
    const auto report = juce::JSON::parse (text);
    EXPECT_EQ (report["a.wav"]["status"].toString(), "ok");
    EXPECT_EQ (report["b.wav"]["status"].toString(), "file not found");
}

TEST (DetectModeEndToEnd, FailuresOfTheModeItselfGiveExitCodeOne)
{
    TempFolder folder;
    juce::String output, errors;
    EXPECT_EQ (runApplication (folder.path(), { "--solvaran-detect" }, output, errors), 1);
    EXPECT_EQ (errors, "No solvaran detection input paths were provided.\n");

    // An output that cannot be written is found before any file is analysed: no progress line.
    juce::String error;
    ASSERT_TRUE (writeAudioFixture (folder.file ("a.wav"), FixtureFormat::wav, makeMusic (44100.0), 44100.0, error));
    folder.file ("blocker").replaceWithText ("a file where a folder should be");
    folder.file ("folder.json").createDirectory();

    for (const auto* target : { "blocker/r.json", "folder.json" })
    {
        EXPECT_EQ (runApplication (folder.path(),
                                   { "--solvaran-detect", "--solvaran-detect-path=a.wav",
                                     juce::String ("--solvaran-detect-output=") + target },
                                   output, errors), 1) << target;
        EXPECT_EQ (output, "") << target;
        EXPECT_EQ (errors, "Failed to write solvaran detection output: " + folder.file (target).getFullPathName() + "\n");
    }

    EXPECT_TRUE (folder.file ("folder.json").isDirectory());

    // Options the mode cannot take are refused before any file is analysed or written: a misspelt
    // one, an empty report option (named, not taken for the working folder), a value out of range.
    const struct { juce::StringArray options; juce::String message; bool messageGoesOn; } refusals[] = {
        { { "--solvaran-detect-outptu=r.json" }, "Unknown option --solvaran-detect-outptu=r.json; the options of --solvaran-detect are ", true },
        { { "--solvaran-detect-output=" },
          "--solvaran-detect-output needs a report file (--solvaran-detect-output=<report.json>); "
          "without the option the report goes to standard output.", false },
        { { "--solvaran-detect-output=r.json", "--solvaran-detect-key-analysis-segment-seconds=0" },
          "--solvaran-detect-key-analysis-segment-seconds needs a number of seconds above 0 "
          "(--solvaran-detect-key-analysis-segment-seconds=<seconds>), not \"0\".", false },
        { { "--solvaran-detect-output=r.json", "--solvaran-detect-key-reference-spl=79" },
          "--solvaran-detect-key-reference-spl is the level of --solvaran-detect-key-contour, which is not given.", false },
    };

    for (const auto& refusal : refusals)
    {
        SCOPED_TRACE (refusal.options.joinIntoString (" "));
        juce::StringArray arguments { "--solvaran-detect", "--solvaran-detect-path=a.wav" };
        arguments.addArray (refusal.options);

        EXPECT_EQ (runApplication (folder.path(), arguments, output, errors), 1);
        EXPECT_EQ (output, "");

        if (refusal.messageGoesOn)
        {
            EXPECT_TRUE (errors.startsWith (refusal.message) && errors.indexOfChar ('\n') == errors.length() - 1) << errors;
        }
        else
        {
            EXPECT_EQ (errors, refusal.message + "\n");
        }

        EXPECT_FALSE (folder.file ("r.json").exists());
    }
}

// A path that is there but is no file to analyse (a pipe named like audio, a folder) is reported
// for what it is, and the pipe is never opened (that would wait for a writer for ever); only a path
// with nothing there is "file not found".
TEST (DetectModeEndToEnd, APathThatIsNoFileIsReportedForWhatItIs)
{
    TempFolder folder;
    ASSERT_EQ (::mkfifo (folder.file ("pipe.wav").getFullPathName().toRawUTF8(), 0600), 0);
    ASSERT_TRUE (folder.file ("folder.wav").createDirectory());

    juce::String output, errors;
    ASSERT_EQ (runApplication (folder.path(), { "--solvaran-detect", "--solvaran-detect-path=pipe.wav", "--solvaran-detect-path=folder.wav",
                                                "--solvaran-detect-path=gone.wav" },
                               output, errors), 0) << errors;

    const auto report = juce::JSON::parse (output);
    EXPECT_EQ (report["pipe.wav"]["status"].toString(), "not a regular file (a pipe)") << output;
    EXPECT_EQ (report["folder.wav"]["status"].toString(), "not a regular file (a folder)") << output;
    EXPECT_EQ (report["gone.wav"]["status"].toString(), "file not found") << output;
}

// A file the user may not read, or one in a folder the user may not search, is a read failure,
// not a verdict on its format. Root reads anything, so as root the application runs as the
// unprivileged "nobody".
TEST (DetectModeEndToEnd, AFileTheUserMayNotReadIsAReadFailure)
{
    TempFolder folder;
    juce::String error;
    const auto locked = folder.file ("locked.wav");
    const auto hidden = folder.file ("private/hidden.wav");
    ASSERT_TRUE (writeAudioFixture (locked, FixtureFormat::wav, makeMusic (44100.0), 44100.0, error));
    ASSERT_TRUE (writeAudioFixture (hidden, FixtureFormat::wav, makeMusic (44100.0), 44100.0, error));
    ASSERT_EQ (::chmod (locked.getFullPathName().toRawUTF8(), 0), 0);
    ASSERT_EQ (::chmod (hidden.getParentDirectory().getFullPathName().toRawUTF8(), 0600), 0); // not searchable

    juce::StringArray arguments { "--solvaran-detect", "--solvaran-detect-path=" + locked.getFullPathName(),
                                  "--solvaran-detect-path=" + hidden.getFullPathName() };
    juce::String output, errors;

    ASSERT_EQ (runApplicationUnprivileged (folder.path(), arguments, output, errors), 0) << output << errors;

    ::chmod (hidden.getParentDirectory().getFullPathName().toRawUTF8(), 0700); // so the folder can be removed
    const auto report = juce::JSON::parse (output);

    for (const auto& file : { locked, hidden })
        EXPECT_EQ (report[juce::Identifier (file.getFullPathName())]["status"].toString(), "audio read failed") << output;
}

// Ctrl+C, or SIGTERM, while files are analysed: the analysis stops, says so on standard error and
// exits with 1 (SIGTERM used to end it at once, leaving its part file), and the report file stays
// as it was (an earlier report whole, or no file) with no part file beside it. A second signal
// ends it at once and leaves no part file either. The signals come once the report's part file
// exists, before a minute of audio per file has been analysed.
TEST (DetectModeEndToEnd, ASignalStopsTheAnalysisAndLeavesTheReportFileAsItWas)
{
    ASSERT_TRUE (applicationBinary().existsAsFile());
    TempFolder folder;
    juce::StringArray arguments { "--solvaran-detect", "--solvaran-detect-output=report.json" };
    const auto music = makeMusic (44100.0, 60.0);

    for (int i = 0; i < 4; ++i)
    {
        const auto name = "long" + juce::String (i) + ".wav";
        juce::String error;
        ASSERT_TRUE (writeAudioFixture (folder.file (name), FixtureFormat::wav, music, 44100.0, error)) << error;
        arguments.add ("--solvaran-detect-path=" + name);
    }

    expectSignalsStopTheRunLeavingTheReportAsItWas (folder.path(), arguments, "Detection");
}
