/*
 * Checks both ends of the command line scan: how arguments become scanner options, and how a
 * finished result becomes the report text. No scan runs here. The option test parses real argument
 * lists inside a temporary working folder, and the report test fills a result by hand and compares
 * the text literally, so a renamed, reordered or differently formatted member fails it.
 */
#include "ScanTestSupport.h"
#include "library/database/SolvaranDataFolder.h"
#include "library/scan/SolvaranScanMode.h"
#include "model/text/SolvaranApplicationData.h"

using namespace solvaran::test;

namespace
{
    // Puts the mode switch in front of the given arguments, so each case lists just the options it
    // is about.
    SolvaranScanner::Options parse (const juce::StringArray& arguments)
    {
        juce::StringArray all { "--solvaran-scan" };
        all.addArray (arguments);
        return parseScanOptions (juce::ArgumentList ("app", all));
    }
}

TEST (ScanMode, OptionsAndTheirDefaults)
{
    TempFolder folder;
    // Must be in place before parsing, because the relative database path and inputs.json are
    // looked up from the working folder.
    ScopedWorkingFolder working (folder.path());
    folder.file ("inputs.json").replaceWithText (R"(["b", "a"])");

    const auto defaults = parse ({});
    EXPECT_EQ (defaults.databasePath, getApplicationDataFolder().getChildFile ("solvaran-dj.sqlite").getFullPathName());
    EXPECT_TRUE (defaults.inputPaths.isEmpty());
    EXPECT_TRUE (defaults.recursive);
    // 0 stands for no fixed number of threads; the cases below show that auto gives the same
    // value.
    EXPECT_EQ (defaults.threadCount, 0);
    EXPECT_TRUE (defaults.detectorOptions.levelAnalysisEnabled);

    const auto given = parse ({ "--solvaran-scan-db=lib.sqlite", "--solvaran-scan-path=a", "--solvaran-scan-path=c",
                                "--solvaran-scan-inputs=inputs.json", "--solvaran-scan-no-recursive",
                                "--solvaran-scan-threads=3", "--solvaran-scan-no-level" });
    EXPECT_EQ (given.databasePath, folder.file ("lib.sqlite").getFullPathName());
    // The path switches come first in their given order, then the entries of the JSON file. That
    // file adds b and a, but a is already present, so the result is a, c, b.
    EXPECT_EQ (lines (given.inputPaths), lines ({ "a", "c", "b" }));
    EXPECT_FALSE (given.recursive);
    EXPECT_EQ (given.threadCount, 3);
    EXPECT_FALSE (given.detectorOptions.levelAnalysisEnabled);

    struct Case { const char* value; int threads; };
    // Case and surrounding spaces are ignored, and text that is no number falls back to 0 instead
    // of failing.
    for (const auto& c : { Case { "auto", 0 }, Case { "Auto", 0 }, Case { " 5 ", 5 }, Case { "many", 0 } })
        EXPECT_EQ (parse ({ juce::String ("--solvaran-scan-threads=") + c.value }).threadCount, c.threads) << c.value;

    EXPECT_EQ (parse ({ "--solvaran-scan-db=/abs/lib.sqlite" }).databasePath, "/abs/lib.sqlite");
}

TEST (ScanMode, TheReportKeepsItsMembersInOrder)
{
    SolvaranScanner::Result result;
    result.database = "/music/lib.sqlite";
    result.inputCount = 2;
    result.fileCount = 2;
    result.scannedCount = 1;
    result.errorCount = 1;

    SolvaranScanner::FileResult ok;
    ok.path = "/music/a.wav";
    ok.result.message = "ok";
    ok.result.sampleRate = 44100.0;
    ok.result.numChannels = 2;
    ok.result.lengthInSamples = 88200;
    ok.result.keyResult.key = "Am aeolian";
    ok.result.keyResult.keycode = "8A";
    ok.result.keyResult.accuracyPercent = 71;
    ok.result.bpm = 120.5;
    ok.result.bpmAccuracyPercent = 90;
    ok.result.identity.title = "Song";

    // The detection fields keep their defaults, so the end of the report shows how a file without
    // an analysis is written.
    SolvaranScanner::FileResult failed;
    failed.path = "/music/b.mp3";
    failed.result.message = "unsupported audio format";
    failed.error = "unsupported audio format";

    result.tracks = { ok, failed };
    const auto text = writeScanReport (result);

    // Stops at the opening of the identity object, whose members are not compared here.
    EXPECT_TRUE (text.startsWith (R"({"database": "/music/lib.sqlite", "inputCount": 2, "fileCount": 2, "scannedCount": 1, )"
                                  R"("errorCount": 1, "error": "", "tracks": [{"path": "/music/a.wav", "status": "ok", "error": "", )"
                                  R"("sampleRate": 44100.0, "numChannels": 2, "lengthInSamples": 88200, "key": "Am aeolian", )"
                                  R"("keycode": "8A", "keyAccuracyPercent": 71, "bpm": 120.5, "bpmAccuracyPercent": 90, "identity": {)"))
        << text;
    // A missing tempo is written as null and missing accuracies as -1, and the identity member is
    // left out altogether.
    EXPECT_TRUE (text.endsWith (R"({"path": "/music/b.mp3", "status": "unsupported audio format", "error": "unsupported audio format", )"
                                R"("sampleRate": 0.0, "numChannels": 0, "lengthInSamples": 0, "key": "", "keycode": "", )"
                                R"("keyAccuracyPercent": -1, "bpm": null, "bpmAccuracyPercent": -1}]})" "\n"))
        << text;
    // The only line break is the last character, so the whole report is one line.
    EXPECT_EQ (text.indexOfChar ('\n'), text.length() - 1);
}
