#include "ApplicationProcessSupport.h"

#include <gtest/gtest.h>

#include <cstring>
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

    // The message names the cause.
    const struct { const char* target; juce::String cause; } unwritable[] = {
        { "blocker/r.json", folder.file ("blocker").getFullPathName() + " is a file, not a folder" },
        { "folder.json", "it is a folder" },
    };

    for (const auto& [target, cause] : unwritable)
    {
        EXPECT_EQ (runApplication (folder.path(),
                                   { "--solvaran-detect", "--solvaran-detect-path=a.wav",
                                     juce::String ("--solvaran-detect-output=") + target },
                                   output, errors), 1) << target;
        EXPECT_EQ (output, "") << target;
        EXPECT_EQ (errors, "Failed to write solvaran detection output: " + folder.file (target).getFullPathName() + " (" + cause + ")\n");
    }

    EXPECT_TRUE (folder.file ("folder.json").isDirectory());

    // Options the mode cannot take are refused before any file is analysed or written: a misspelt
    // one, an empty report option (named, not taken for the working folder), a value out of range.
    const struct { juce::StringArray options; juce::String message; bool messageGoesOn; } refusals[] = {
        { { "--solvaran-detect-outptu=r.json" }, "Unknown option --solvaran-detect-outptu=r.json; the options of --solvaran-detect are ", true },
        // The product's, outside the mode's family: a typo, and the scan's analysis option.
        { { "--solvaran-output=r.json" }, "Unknown option --solvaran-output=r.json; the options of --solvaran-detect are ", true },
        { { "--solvaran-detect-output=r.json", "--solvaran-scan-no-level" },
          "Unknown option --solvaran-scan-no-level; the options of --solvaran-detect are ", true },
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

// A file the user may not read, or one in a folder the user may not search, is neither a verdict
// on its format nor damaged audio: the report says it cannot be opened, and why. Root reads
// anything, so as root the application runs as the unprivileged "nobody".
TEST (DetectModeEndToEnd, AFileThatCannotBeOpenedSaysWhy)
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
        EXPECT_EQ (report[juce::Identifier (file.getFullPathName())]["status"].toString(),
                   "file cannot be opened: Permission denied") << output;
}

// What a user's collection holds after an interrupted copy or a worn disk, through the command
// line: one flipped bit in the middle of a FLAC, an Ogg Vorbis and an Opus file costs the frame or
// page it hit, not the track, and a chained Vorbis file whose second link has twice the rate of
// the first is analysed at its true length (it was read at the first link's rate, 9 s for 6 s).
TEST (DetectModeEndToEnd, ADamagedFrameCostsItsOwnAudioAndAChainIsReadAtEachLinksRate)
{
    ASSERT_TRUE (applicationBinary().existsAsFile());
    TempFolder folder;
    juce::StringArray arguments { "--solvaran-detect" };
    juce::String error;

    for (auto format : { FixtureFormat::flac, FixtureFormat::ogg, FixtureFormat::opus })
    {
        const auto name = "damaged" + extensionOf (format);
        const auto file = folder.file (name);
        ASSERT_TRUE (writeAudioFixture (file, format, makeMusic (44100.0, 20.0), 44100.0, error)) << error;

        // Inside the body of a page or frame past the middle; Ogg pages keep their old checksum.
        juce::MemoryBlock data;
        ASSERT_TRUE (file.loadFileAsData (data));
        auto* bytes = static_cast<juce::uint8*> (data.getData());
        auto at = data.getSize() / 2;

        if (format != FixtureFormat::flac)
        {
            while (at + 4 <= data.getSize() && std::memcmp (bytes + at, "OggS", 4) != 0)
                ++at;

            at += 40;
        }

        ASSERT_LT (at, data.getSize());
        bytes[at] ^= 0x10;
        ASSERT_TRUE (file.replaceWithData (data.getData(), data.getSize()));
        arguments.add ("--solvaran-detect-path=" + name);
    }

    juce::MemoryOutputStream chain;

    for (const auto rate : { 22050.0, 44100.0 })
    {
        const auto link = folder.file ("link" + juce::String ((int) rate) + ".ogg");
        ASSERT_TRUE (writeAudioFixture (link, FixtureFormat::ogg, makeMusic (rate, 3.0), rate, error)) << error;
        chain.writeFromInputStream (*link.createInputStream(), -1);
    }

    ASSERT_TRUE (folder.file ("chain.ogg").replaceWithData (chain.getData(), chain.getDataSize()));
    arguments.add ("--solvaran-detect-path=chain.ogg");

    juce::String output, errors;
    ASSERT_EQ (runApplication (folder.path(), arguments, output, errors), 0) << output << errors;
    const auto report = juce::JSON::parse (output);
    ASSERT_TRUE (report.isObject()) << output;

    const struct { const char* path; double seconds; double within; } expected[] = {
        { "damaged.flac", 20.0, 0.1 }, { "damaged.ogg", 20.0, 0.1 }, { "damaged.opus", 20.0, 0.1 },
        { "chain.ogg", 6.0, 0.01 },
    };

    for (const auto& e : expected)
    {
        SCOPED_TRACE (e.path);
        const auto file = report[juce::Identifier (e.path)];
        ASSERT_EQ (file["status"].toString(), "ok") << output;
        EXPECT_NEAR ((double) file["lengthInSamples"] / (double) file["sampleRate"], e.seconds, e.within);
        EXPECT_NEAR ((double) file["bpm"], 120.0, 2.0);
        EXPECT_TRUE (file["key"].toString().isNotEmpty());
    }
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
