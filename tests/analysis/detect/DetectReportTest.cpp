/*
 * Checks the JSON that detection results are turned into, at three levels: the object
 * writeDetectReport builds for one result, the text detectFilesToReport builds for a list of
 * inputs, and the command line entry tryRunDetectMode with its files, console output and exit
 * code. The results come from paths that do not exist or are filled in by hand, so no audio has to
 * be decoded. The text is checked line by line or parsed back into objects.
 */
#include "support/TestSupport.h"
#include "analysis/detect/SolvaranDetectMode.h"
#include "analysis/detect/SolvaranDetectReport.h"

#include <gtest/gtest.h>

using namespace solvaran::test;

namespace
{
    // Cuts at the first quote, colon and space, so an input name holding that sequence would be
    // cut too early. Ending at the last brace drops the comma that follows an entry which is not
    // the last.
    juce::var parseLine (const juce::String& line)
    {
        // "    \"<input>\": {...}" -> the object
        return juce::JSON::parse (line.fromFirstOccurrenceOf ("\": ", false, false).upToLastOccurrenceOf ("}", true, false));
    }

    // Names come in the order the object stores them, so comparing two lists checks the order of
    // the members as well as their presence.
    juce::StringArray memberNames (const juce::var& object)
    {
        juce::StringArray names;
        // The pointer is null for anything but an object, which then gives an empty list and a
        // readable mismatch.
        if (auto* o = object.getDynamicObject())
            for (const auto& p : o->getProperties())
                names.add (p.name.toString());
        return names;
    }
}

TEST (DetectReport, AMissingFileGivesDefaultsAndNoOptionalMembers)
{
    TempFolder folder;
    const auto options = SolvaranDetector::Options();
    const auto result = SolvaranDetector::detect (folder.file ("missing.wav"), options);
    const auto report = writeDetectReport (result, options, true);

    // The list must match exactly, so an added, lost or moved member fails here; bpmAnalysis is
    // absent because no candidates were kept.
    EXPECT_EQ (memberNames (report),
               juce::StringArray ({ "status", "sampleRate", "numChannels", "lengthInSamples", "bpm", "bpmStart", "bpmEnd",
                                    "bpmAccuracyPercent", "key", "keyStart", "keyEnd", "keycode", "keycodeStart",
                                    "keycodeEnd", "keyAccuracyPercent", "keyResult", "keyStartResult", "keyEndResult",
                                    "activeKeyProfile", "keyProfiles" }));
    EXPECT_EQ (report["status"].toString(), "file not found");
    // A member that is not there would also convert to 0, so these zeros mean something only
    // together with the name list above.
    EXPECT_EQ ((double) report["sampleRate"], 0.0);
    EXPECT_EQ ((int) report["numChannels"], 0);
    EXPECT_EQ ((juce::int64) report["lengthInSamples"], 0);
    // An unmeasured tempo is written as void and not as 0, while the accuracies below use -1 for
    // the same state.
    EXPECT_TRUE (report["bpm"].isVoid());
    EXPECT_TRUE (report["bpmStart"].isVoid());
    EXPECT_TRUE (report["bpmEnd"].isVoid());
    EXPECT_EQ ((int) report["bpmAccuracyPercent"], -1);
    EXPECT_EQ ((int) report["keyAccuracyPercent"], -1);
    EXPECT_EQ (report["key"].toString(), "");
    EXPECT_EQ (report["activeKeyProfile"].toString(), "ecma418");
    // size() is 0 for a var that is no array too, so the type has to be settled first.
    ASSERT_TRUE (report["keyProfiles"].isArray());
    EXPECT_EQ (report["keyProfiles"].size(), 0);
}

TEST (DetectReport, TempoCandidatesAppearOnlyWhenKeptInTheirOrder)
{
    SolvaranDetector::Result result;
    result.message = "ok";
    // A tempo of 0.0 stands for "not measured" and must come out as void even though the message
    // is "ok".
    result.bpm = 0.0;
    const SolvaranDetector::Options options;

    auto report = writeDetectReport (result, options, false);
    EXPECT_FALSE (report.hasProperty ("bpmAnalysis"));
    EXPECT_TRUE (report["bpm"].isVoid());

    result.bpm = 121.5;
    // The lower score stands first on purpose: a writer that sorted by score would move 121.5 to
    // index 0 and fail the checks on index 1 below.
    result.bpmAnalysis = { { 120.0, 0.25 }, { 121.5, 1.0 } };
    report = writeDetectReport (result, options, false);
    EXPECT_EQ ((double) report["bpm"], 121.5);
    // Only bpm was set, yet bpmStart has to carry the same 121.5, while bpmEnd stays void.
    EXPECT_EQ ((double) report["bpmStart"], 121.5);
    EXPECT_TRUE (report["bpmEnd"].isVoid());

    const auto analysis = report["bpmAnalysis"];
    EXPECT_EQ (analysis["model"].toString(), "kv7-spectral-score-v1");
    ASSERT_EQ (analysis["candidates"].size(), 2);
    EXPECT_EQ (memberNames (analysis["candidates"][0]), juce::StringArray ({ "bpm", "score" }));
    EXPECT_EQ ((double) analysis["candidates"][1]["bpm"], 121.5);
    EXPECT_EQ ((double) analysis["candidates"][1]["score"], 1.0);
}

TEST (DetectMode, ReportTextHasOneLinePerInputKeyedAsWritten)
{
    TempFolder folder;
    const SolvaranDetector::Options options;

    // The name is relative and the report must repeat it as given, not as a resolved full path.
    const auto one = detectFilesToReport ({ "only.wav" }, options, false, false);
    const auto oneLines = juce::StringArray::fromLines (one);
    ASSERT_EQ (oneLines.size(), 4) << one; // "{", the line, "}", and the empty text after the last line feed
    EXPECT_EQ (oneLines[0], "{");
    EXPECT_TRUE (oneLines[1].startsWith ("    \"only.wav\": {\"status\": \"file not found\"")) << oneLines[1];
    // A comma separates entries, so the last entry, here the only one, must not have it or the
    // text would not be valid JSON.
    EXPECT_FALSE (oneLines[1].endsWith (","));
    EXPECT_EQ (oneLines[2], "}");
    EXPECT_TRUE (one.endsWith ("}\n"));

    const auto two = detectFilesToReport ({ "a \"quoted\".wav", "sub/b.flac" }, options, false, false);
    const auto lines = juce::StringArray::fromLines (two);
    ASSERT_EQ (lines.size(), 5) << two;
    // Quotes inside a name have to be escaped in the key, so a \"quoted\" part appears with a
    // backslash before both quotes.
    EXPECT_TRUE (lines[1].startsWith ("    \"a \\\"quoted\\\".wav\": {")) << lines[1];
    EXPECT_TRUE (lines[1].endsWith ("},"));
    EXPECT_TRUE (lines[2].startsWith ("    \"sub/b.flac\": {"));
    EXPECT_EQ (parseLine (lines[2])["status"].toString(), "file not found");
}

// An inputs list of 10,000 paths once took minutes: the report grew by copying itself per file,
// and its file was written by copying it per line feed.
TEST (DetectMode, AReportOfTenThousandInputsIsWrittenWhole)
{
    TempFolder folder;
    // Lets the relative inputs.json and report.json below resolve inside the temporary folder.
    // Being declared after the folder, it is destroyed first.
    ScopedWorkingFolder cwd (folder.path());
    juce::Array<juce::var> list;
    for (int i = 0; i < 10000; ++i)
        list.add ("missing-" + juce::String (i) + ".wav");
    folder.file ("inputs.json").replaceWithText (juce::JSON::toString (list));

    testing::internal::CaptureStdout();
    // Starts at a value the mode does not use for success, so the 0 checked below must have been
    // written by the call.
    int exitCode = -1;
    EXPECT_TRUE (tryRunDetectMode (juce::ArgumentList ("app", juce::StringArray { "--solvaran-detect", "--solvaran-detect-inputs=inputs.json",
                                                                                  "--solvaran-detect-output=report.json" }),
                                   exitCode));
    testing::internal::GetCapturedStdout();
    EXPECT_EQ (exitCode, 0);

    const auto report = juce::JSON::parse (folder.file ("report.json").loadFileAsString());
    ASSERT_TRUE (report.isObject());
    // The names are all different, so any entry lost or merged lowers this count.
    EXPECT_EQ (report.getDynamicObject()->getProperties().size(), 10000);
    EXPECT_EQ (report["missing-9999.wav"]["status"].toString(), "file not found");
}

TEST (DetectMode, ProgressIsPrintedEveryTwentyFiveFilesAndAtTheEnd)
{
    juce::StringArray inputs;
    // 60 is no multiple of 25, so the final line at 60/60 comes from reaching the end and not from
    // the interval.
    for (int i = 0; i < 60; ++i)
        inputs.add ("missing-" + juce::String (i) + ".wav");

    testing::internal::CaptureStdout();
    detectFilesToReport (inputs, SolvaranDetector::Options(), true, false);
    EXPECT_EQ (testing::internal::GetCapturedStdout(),
               "Solvaran detection: 25/60 files analyzed\n"
               "Solvaran detection: 50/60 files analyzed\n"
               "Solvaran detection: 60/60 files analyzed\n");

    testing::internal::CaptureStdout();
    detectFilesToReport (inputs, SolvaranDetector::Options(), false, false);
    EXPECT_EQ (testing::internal::GetCapturedStdout(), "");
}

TEST (DetectMode, WithoutInputsTheModeFailsWithItsMessage)
{
    int exitCode = -1;
    // A detection argument without the switch itself does not start the mode: the call returns
    // false and leaves the exit code alone.
    EXPECT_FALSE (tryRunDetectMode (juce::ArgumentList ("app", juce::StringArray { "--solvaran-detect-path=x.wav" }), exitCode));
    EXPECT_EQ (exitCode, -1);

    testing::internal::CaptureStderr();
    // Here the return value says that the mode took the command line, not that it succeeded; the
    // failure is in the exit code.
    EXPECT_TRUE (tryRunDetectMode (juce::ArgumentList ("app", juce::StringArray { "--solvaran-detect" }), exitCode));
    EXPECT_EQ (testing::internal::GetCapturedStderr(), "No solvaran detection input paths were provided.\n");
    EXPECT_EQ (exitCode, 1);
}
