#include "ApplicationProcessSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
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
        { { "--solvaran-detect-output=r.json", "--solvaran-scan=lib.sqlite" },
          "Unknown option --solvaran-scan=lib.sqlite; the options of --solvaran-detect are ", true },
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
// the first is analysed at its true length (it was read at the first link's rate, 9 s for 6 s), as
// are two MP3 files joined end to end at those rates.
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

    // Files joined end to end, the second at twice the rate of the first: chained Ogg Vorbis
    // links, and MP3 files (whose reader ended the stream at the new rate, failing the file).
    for (auto format : { FixtureFormat::ogg, FixtureFormat::mp3 })
    {
        juce::MemoryOutputStream chain;

        for (const auto rate : { 22050.0, 44100.0 })
        {
            const auto link = folder.file ("link" + juce::String ((int) rate) + extensionOf (format));
            ASSERT_TRUE (writeAudioFixture (link, format, makeMusic (rate, 3.0), rate, error)) << error;
            chain.writeFromInputStream (*link.createInputStream(), -1);
        }

        ASSERT_TRUE (folder.file ("chain" + extensionOf (format)).replaceWithData (chain.getData(), chain.getDataSize()));
        arguments.add ("--solvaran-detect-path=chain" + extensionOf (format));
    }

    juce::String output, errors;
    ASSERT_EQ (runApplication (folder.path(), arguments, output, errors), 0) << output << errors;
    const auto report = juce::JSON::parse (output);
    ASSERT_TRUE (report.isObject()) << output;

    const struct { const char* path; double seconds; double within; } expected[] = {
        { "damaged.flac", 20.0, 0.1 }, { "damaged.ogg", 20.0, 0.1 }, { "damaged.opus", 20.0, 0.1 },
        { "chain.ogg", 6.0, 0.01 },
        { "chain.mp3", 6.0, 0.1 }, // the second file's Info frame and encoder delay are audio to the decoder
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

namespace
{
    struct OggPage
    {
        size_t at = 0, size = 0;
        bool beginsStream = false;
        juce::uint64 granule = 0;
    };

    // The Ogg pages of the data in order: where each starts, its size, its beginning-of-stream
    // flag and the sample position it states.
    std::vector<OggPage> oggPages (const juce::MemoryBlock& data)
    {
        std::vector<OggPage> pages;
        const auto* bytes = static_cast<const juce::uint8*> (data.getData());

        for (size_t at = 0; at + 27 <= data.getSize();)
        {
            if (std::memcmp (bytes + at, "OggS", 4) != 0)
            {
                ++at;
                continue;
            }

            OggPage page { at, 27u + bytes[at + 26], (bytes[at + 5] & 2) != 0, 0 };

            for (size_t s = 0; s < bytes[at + 26] && at + 27 + s < data.getSize(); ++s)
                page.size += bytes[at + 27 + s];

            for (int b = 0; b < 8; ++b)
                page.granule |= (juce::uint64) bytes[at + 6 + (size_t) b] << (8 * b);

            pages.push_back (page);
            at += page.size;
        }

        return pages;
    }

    // Writes `granule` as the sample position the page states; the checksums are made good after.
    void statePosition (juce::MemoryBlock& data, const OggPage& page, juce::uint64 granule)
    {
        auto* bytes = static_cast<juce::uint8*> (data.getData());

        for (int b = 0; b < 8; ++b)
            bytes[page.at + 6 + (size_t) b] = (juce::uint8) (granule >> (8 * b));
    }
}

// Ogg pages whose checksums were made good again can state any position. A chained Ogg Vorbis file
// whose first link says 10^12 and 6.1 * 10^18 (the project's own fuzzing made it), and a Vorbis or
// Opus file with such pages, were read as silence up to those positions, without end: the detection
// never finished, nor a scan holding the file. Each is a read failure now, after no more audio
// than the file holds, and the file after it is analysed; the scan of the same folder finishes too.
TEST (DetectModeEndToEnd, AStreamWhosePagesLieAboutTheirPositionsFailsAndTheRestIsAnalysed)
{
    ASSERT_TRUE (applicationBinary().existsAsFile());
    TempFolder folder;
    const auto music = folder.file ("music");
    juce::String error;

    const auto write = [&] (const juce::String& name, FixtureFormat format, double seconds)
    {
        const auto file = music.getChildFile (name);
        EXPECT_TRUE (writeAudioFixture (file, format, makeMusic (44100.0, seconds), 44100.0, error)) << error;
        juce::MemoryBlock data;
        EXPECT_TRUE (file.loadFileAsData (data));
        return data;
    };

    // `damaged`, when given, is a page before the first lie left with a checksum that fails, as a
    // worn disk leaves one: a hole the decoder reports before the position that lies.
    const auto lie = [&] (const juce::String& name, juce::MemoryBlock data, const OggPage& first, const OggPage& last,
                          const OggPage* damaged = nullptr)
    {
        statePosition (data, first, 1000000000000ull);
        statePosition (data, last, 6100000000000000000ull);
        fixOggPageChecksums (static_cast<juce::uint8*> (data.getData()), data.getSize());

        if (damaged != nullptr)
            static_cast<juce::uint8*> (data.getData())[damaged->at + damaged->size / 2] ^= 0x10;

        EXPECT_TRUE (music.getChildFile (name).replaceWithData (data.getData(), data.getSize()));
    };

    // The chain: the first link's first audio page and its last page lie.
    auto chain = write ("link.ogg", FixtureFormat::ogg, 3.0);
    const auto secondLink = write ("link.ogg", FixtureFormat::ogg, 3.0); // a stream number of its own
    chain.append (secondLink.getData(), secondLink.getSize());
    std::vector<OggPage> firstLink;

    for (const auto& page : oggPages (chain))
    {
        if (page.beginsStream && ! firstLink.empty())
            break;

        if (page.granule != 0)
            firstLink.push_back (page);
    }

    ASSERT_GE (firstLink.size(), 2u);
    lie ("lying-chain.ogg", chain, firstLink.front(), firstLink.back());
    ASSERT_TRUE (music.getChildFile ("link.ogg").deleteFile());

    // A single stream of either format: a page in the middle and the last one lie, also after a
    // damaged page (whose hole makes the position after it believable, up to what the file holds).
    const struct { const char* name; FixtureFormat format; bool holeBefore; } streams[] = {
        { "lying.ogg", FixtureFormat::ogg, false }, { "lying.opus", FixtureFormat::opus, false },
        { "lying-after-a-hole.opus", FixtureFormat::opus, true },
    };

    for (const auto& stream : streams)
    {
        const auto data = write (stream.name, stream.format, 6.0);
        const auto pages = oggPages (data);
        ASSERT_GE (pages.size(), 4u) << stream.name;
        const auto middle = pages.size() / 2;
        lie (stream.name, data, pages[middle], pages.back(), stream.holeBefore ? &pages[middle - 1] : nullptr);
    }

    write ("zz-good.wav", FixtureFormat::wav, 6.0);
    const juce::StringArray liars { "lying-chain.ogg", "lying.ogg", "lying.opus", "lying-after-a-hole.opus" };

    juce::StringArray arguments { "--solvaran-detect", "--solvaran-detect-output=report.json" };
    for (const auto& name : liars)
        arguments.add ("--solvaran-detect-path=music/" + name);
    arguments.add ("--solvaran-detect-path=music/zz-good.wav");

    {
        SignalledApplication detect (folder.path(), arguments);
        ASSERT_TRUE (detect.finishes (120000)) << "the detection still reads: " << detect.outputSoFar();
        ASSERT_EQ (detect.exitCode, 0) << detect.outputSoFar();
    }

    const auto report = juce::JSON::parse (folder.file ("report.json"));
    ASSERT_TRUE (report.isObject());

    for (const auto& name : liars)
    {
        SCOPED_TRACE (name.toStdString());
        const auto file = report[juce::Identifier ("music/" + name)];
        EXPECT_EQ (file["status"].toString(), "audio read failed");
        EXPECT_LE ((double) file["lengthInSamples"] / (double) file["sampleRate"], 6.1);
    }

    EXPECT_EQ (report["music/zz-good.wav"]["status"].toString(), "ok");
    EXPECT_NEAR ((double) report["music/zz-good.wav"]["bpm"], 120.0, 2.0);

    // The scan of the folder holding them finishes as well, with every file accounted for.
    SignalledApplication scan (folder.path(), { "--solvaran-scan", "--solvaran-scan-db=lib.sqlite", "--solvaran-scan-path=music",
                                                "--solvaran-scan-output=scan.json" });
    ASSERT_TRUE (scan.finishes (120000)) << "the scan still reads: " << scan.outputSoFar();
    ASSERT_EQ (scan.exitCode, 0) << scan.outputSoFar();
    const auto scanReport = juce::JSON::parse (folder.file ("scan.json"));
    EXPECT_EQ ((int) scanReport["scannedCount"], 1);
    EXPECT_EQ ((int) scanReport["errorCount"], liars.size());
}

// A page that states a position just above the lowest the field can hold (a damaged granule read
// as a negative number): the decoder's position for the audio it gives is then so far below zero
// that working out where that audio starts went out of the number's range (the sanitizer build
// stopped the detection there). Such a position is no position: the audio follows on, and the
// file ends as far as it is true.
TEST (DetectModeEndToEnd, APositionFarBelowZeroIsNoPosition)
{
    ASSERT_TRUE (applicationBinary().existsAsFile());
    TempFolder folder;
    juce::StringArray arguments { "--solvaran-detect", "--solvaran-detect-output=report.json" };

    for (const auto format : { FixtureFormat::ogg, FixtureFormat::opus })
    {
        const auto file = folder.file ("below-zero" + extensionOf (format));
        juce::String error;
        ASSERT_TRUE (writeAudioFixture (file, format, makeMusic (44100.0, 6.0), 44100.0, error)) << error;
        juce::MemoryBlock data;
        ASSERT_TRUE (file.loadFileAsData (data));
        const auto pages = oggPages (data);
        ASSERT_GE (pages.size(), 4u);
        statePosition (data, pages[pages.size() / 2], 0x8000000000000400ull);
        fixOggPageChecksums (static_cast<juce::uint8*> (data.getData()), data.getSize());
        ASSERT_TRUE (file.replaceWithData (data.getData(), data.getSize()));
        arguments.add ("--solvaran-detect-path=" + file.getFileName());
    }

    juce::String output, errors;
    ASSERT_EQ (runApplication (folder.path(), arguments, output, errors), 0) << output << errors;
    const auto report = juce::JSON::parse (folder.file ("report.json"));
    ASSERT_TRUE (report.isObject());

    for (const auto* name : { "below-zero.ogg", "below-zero.opus" })
    {
        SCOPED_TRACE (name);
        const auto file = report[juce::Identifier (name)];
        const auto status = file["status"].toString();
        EXPECT_TRUE (status == "ok" || status == "audio read failed") << status;
        EXPECT_LE ((double) file["lengthInSamples"] / (double) file["sampleRate"], 6.1);
    }
}

// A damaged page makes the position after it believable, but only as far as the bytes the decoder
// went through could hold. One page left with a failing checksum, the pages after it stating
// positions minutes ahead (within a tenth of what a file of its size may state, so the count of
// missing audio never stopped it) and the last one 2^40: the decoder's word was taken, minutes of
// silence were read, and the failed track kept minutes of length for seconds of audio. The stream
// reads as far as it is true now: a failed read that keeps no more than the file's own length.
TEST (DetectModeEndToEnd, APositionFarPastADamagedPageIsNotBelieved)
{
    ASSERT_TRUE (applicationBinary().existsAsFile());
    TempFolder folder;
    constexpr double seconds = 6.0;
    juce::StringArray arguments { "--solvaran-detect" };
    const struct { const char* name; FixtureFormat format; } cases[] = {
        { "far-past-a-hole.ogg", FixtureFormat::ogg }, { "far-past-a-hole.opus", FixtureFormat::opus },
    };

    for (const auto& c : cases)
    {
        juce::String error;
        const auto file = folder.file (c.name);
        ASSERT_TRUE (writeAudioFixture (file, c.format, makeMusic (44100.0, seconds), 44100.0, error)) << error;
        juce::MemoryBlock data;
        ASSERT_TRUE (file.loadFileAsData (data));
        const auto pages = oggPages (data);
        ASSERT_GE (pages.size(), 4u) << c.name;

        // A twentieth of the most a file of this size may claim: minutes for a file of seconds.
        const auto ahead = (juce::uint64) data.getSize() * 400u;
        const auto middle = pages.size() / 2;

        for (auto k = middle; k + 1 < pages.size(); ++k)
            statePosition (data, pages[k], pages[k].granule + ahead);

        statePosition (data, pages.back(), 1ull << 40);
        fixOggPageChecksums (static_cast<juce::uint8*> (data.getData()), data.getSize());
        static_cast<juce::uint8*> (data.getData())[pages[middle - 1].at + pages[middle - 1].size / 2] ^= 0x10;
        ASSERT_TRUE (file.replaceWithData (data.getData(), data.getSize()));
        arguments.add (juce::String ("--solvaran-detect-path=") + c.name);
    }

    juce::String output, errors;
    ASSERT_EQ (runApplication (folder.path(), arguments, output, errors), 0) << output << errors;
    const auto report = juce::JSON::parse (output);
    ASSERT_TRUE (report.isObject()) << output;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto file = report[juce::Identifier (c.name)];
        EXPECT_EQ (file["status"].toString(), "audio read failed");
        EXPECT_GT ((double) file["sampleRate"], 0.0);
        EXPECT_LE ((double) file["lengthInSamples"] / (double) file["sampleRate"], seconds + 0.1);
    }
}

namespace
{
    // The FLAC frame header's checksum (CRC-8, polynomial x^8 + x^2 + x + 1).
    juce::uint8 flacHeaderChecksum (const juce::uint8* bytes, size_t count)
    {
        juce::uint8 crc = 0;

        for (size_t i = 0; i < count; ++i)
        {
            crc ^= bytes[i];

            for (int bit = 0; bit < 8; ++bit)
                crc = (juce::uint8) ((crc & 0x80) != 0 ? (crc << 1) ^ 0x07 : crc << 1);
        }

        return crc;
    }

    // Where the audio starts (after the metadata blocks) and where each frame starts: a sync code
    // followed by a header whose checksum holds.
    std::vector<size_t> flacFrameStarts (const juce::MemoryBlock& data, size_t& audioStart)
    {
        const auto* bytes = static_cast<const juce::uint8*> (data.getData());
        const auto size = data.getSize();
        audioStart = 4;

        for (bool last = false; ! last && audioStart + 4 <= size;)
        {
            last = (bytes[audioStart] & 0x80) != 0;
            audioStart += 4 + ((size_t) bytes[audioStart + 1] << 16 | (size_t) bytes[audioStart + 2] << 8 | bytes[audioStart + 3]);
        }

        std::vector<size_t> starts;

        for (size_t at = audioStart; at + 16 <= size; ++at)
        {
            if (bytes[at] != 0xff || (bytes[at + 1] & 0xfe) != 0xf8)
                continue;

            // The header: 4 bytes, the frame or sample number in UTF-8's coding, then a block size
            // and a sample rate when their codes say they follow.
            size_t length = 4 + 1;
            for (auto lead = bytes[at + 4]; (lead & 0xc0) == 0xc0; lead = (juce::uint8) (lead << 1))
                ++length;

            const auto blockCode = bytes[at + 2] >> 4, rateCode = bytes[at + 2] & 0x0f;
            length += blockCode == 6 ? 1 : blockCode == 7 ? 2 : 0;
            length += rateCode == 12 ? 1 : (rateCode == 13 || rateCode == 14) ? 2 : 0;

            if (flacHeaderChecksum (bytes + at, length) == bytes[at + length])
                starts.push_back (at);
        }

        return starts;
    }
}

// Frames cut out of a FLAC file were not counted missing: the decoder writes silent stand-ins for
// them (and for the frame it finds after them), and those were taken for audio, so a 16 s file with
// a third of its frames gone was "ok" at its full length with a tempo of 96 BPM for 120. Every
// frame the decoder did not give counts now, under the same tenth as any other damage.
TEST (DetectModeEndToEnd, FramesCutOutOfAFlacFileCountAsMissing)
{
    ASSERT_TRUE (applicationBinary().existsAsFile());
    TempFolder folder;
    juce::String error;
    const auto whole = folder.file ("whole.flac");
    ASSERT_TRUE (writeAudioFixture (whole, FixtureFormat::flac, makeMusic (44100.0, 16.0), 44100.0, error)) << error;
    juce::MemoryBlock data;
    ASSERT_TRUE (whole.loadFileAsData (data));
    size_t audioStart = 0;
    const auto frames = flacFrameStarts (data, audioStart);
    ASSERT_GE (frames.size(), 100u);

    using Cut = std::function<bool (size_t frame)>;
    const struct { const char* name; Cut cut; bool analysed; } cases[] = {
        { "three-frames-cut.flac",   [] (size_t k) { return k == 40 || k == 90 || k == 140; }, true },
        { "a-short-run-cut.flac",    [] (size_t k) { return k >= 60 && k < 66; },              true },
        { "a-tenth-cut.flac",        [] (size_t k) { return k % 9 == 4; },                     false },
        { "a-tenth-in-a-run.flac",   [] (size_t k) { return k >= 60 && k < 79; },              false },
        { "a-third-cut.flac",        [] (size_t k) { return k % 3 == 1; },                     false },
        { "over-half-cut.flac",      [] (size_t k) { return k % 9 != 0 && k % 9 != 4 && k % 9 != 6 && k % 9 != 8; }, false },
    };

    juce::StringArray arguments { "--solvaran-detect", "--solvaran-detect-path=whole.flac" };

    for (const auto& c : cases)
    {
        juce::MemoryOutputStream out;
        out.write (data.getData(), audioStart);

        for (size_t k = 0; k < frames.size(); ++k)
        {
            const auto end = k + 1 < frames.size() ? frames[k + 1] : data.getSize();

            if (! c.cut (k))
                out.write (static_cast<const char*> (data.getData()) + frames[k], end - frames[k]);
        }

        ASSERT_TRUE (folder.file (c.name).replaceWithData (out.getData(), out.getDataSize()));
        arguments.add (juce::String ("--solvaran-detect-path=") + c.name);
    }

    juce::String output, errors;
    ASSERT_EQ (runApplication (folder.path(), arguments, output, errors), 0) << output << errors;
    const auto report = juce::JSON::parse (output);
    const auto intact = report["whole.flac"];
    ASSERT_EQ (intact["status"].toString(), "ok") << output;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto file = report[juce::Identifier (c.name)];

        if (c.analysed)
        {
            EXPECT_EQ (file["status"].toString(), "ok");
            EXPECT_EQ ((juce::int64) file["lengthInSamples"], (juce::int64) intact["lengthInSamples"]);
            EXPECT_NEAR ((double) file["bpm"], (double) intact["bpm"], 1.0);
            EXPECT_EQ (file["key"].toString(), intact["key"].toString());
        }
        else
        {
            EXPECT_EQ (file["status"].toString(), "audio read failed");
            EXPECT_LT ((juce::int64) file["lengthInSamples"], (juce::int64) intact["lengthInSamples"]);
        }
    }
}

// A run of zero bytes inside one frame of a 24-bit FLAC file, as a worn disk leaves it: the decoder
// gives up on a frame whose residual it cannot parse with a failed step, yet goes on looking for
// the next frame, and the reader took that step for the end of the stream, so the one frame (at
// 6 of 12 s) failed the whole track with the rest of it counted missing. The frame costs its own
// audio (and a frame the decoder's search for the next one passed over), silence in its place.
TEST (DetectModeEndToEnd, AFlacFrameWhoseBodyCannotBeParsedCostsOnlyThatFrame)
{
    ASSERT_TRUE (applicationBinary().existsAsFile());
    TempFolder folder;
    juce::String error;
    ASSERT_TRUE (writeAudioFixture (folder.file ("whole.flac"), FixtureFormat::flac, makeMusic (44100.0, 12.0), 44100.0, 24, error))
        << error;
    juce::MemoryBlock data;
    ASSERT_TRUE (folder.file ("whole.flac").loadFileAsData (data));
    size_t audioStart = 0;
    const auto frames = flacFrameStarts (data, audioStart);
    ASSERT_GE (frames.size(), 120u);

    // 139 zero bytes in the middle of one frame; in frame 64 they make the decoder's step fail.
    juce::StringArray arguments { "--solvaran-detect", "--solvaran-detect-path=whole.flac" };
    const size_t damagedFrames[] = { 20, 64, 100 };

    for (const auto frame : damagedFrames)
    {
        auto damaged = data;
        const auto at = (frames[frame] + frames[frame + 1]) / 2;
        std::memset (static_cast<char*> (damaged.getData()) + at, 0, 139);
        const auto name = "zeros-in-frame-" + juce::String ((int) frame) + ".flac";
        ASSERT_TRUE (folder.file (name).replaceWithData (damaged.getData(), damaged.getSize()));
        arguments.add ("--solvaran-detect-path=" + name);
    }

    juce::String output, errors;
    ASSERT_EQ (runApplication (folder.path(), arguments, output, errors), 0) << output << errors;
    const auto report = juce::JSON::parse (output);
    const auto intact = report["whole.flac"];
    ASSERT_EQ (intact["status"].toString(), "ok") << output;

    for (const auto frame : damagedFrames)
    {
        SCOPED_TRACE (frame);
        const auto file = report[juce::Identifier ("zeros-in-frame-" + juce::String ((int) frame) + ".flac")];
        EXPECT_EQ (file["status"].toString(), "ok");
        EXPECT_EQ ((juce::int64) file["lengthInSamples"], (juce::int64) intact["lengthInSamples"]);
        EXPECT_EQ (file["key"].toString(), intact["key"].toString());
        EXPECT_NEAR ((double) file["bpm"], (double) intact["bpm"], 1.0);
    }
}
