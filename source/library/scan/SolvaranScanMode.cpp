#include "library/scan/SolvaranScanMode.h"
#include "analysis/detect/SolvaranAnalysisOptions.h"
#include <zov_common/utilities/PluginCommandLineOutput.h>

#include <zov_common/utilities/PluginStopSignals.h>

#include "analysis/detect/SolvaranDetectReport.h"
#include "analysis/detect/SolvaranInputList.h"
#include "analysis/key/KeyEvidence.h"
#include "library/database/SolvaranDatabaseOption.h"
#include "library/scan/SolvaranScanTracks.h"
#include "model/records/WeightedLevelAnalysis.h"
#include "model/text/SolvaranCommandLineNumbers.h"
#include "model/text/SolvaranLibraryPaths.h"
#include "model/text/SolvaranVersionedJson.h"


namespace
{
    const char* const scanOption = "--solvaran-scan";
    const char* const databaseOption = "--solvaran-scan-db";
    const char* const pathOption = "--solvaran-scan-path";
    const char* const inputsOption = "--solvaran-scan-inputs";
    const char* const noRecursiveOption = "--solvaran-scan-no-recursive";
    const char* const outputOption = "--solvaran-scan-output";
    const char* const outputLabel = "solvaran scanner output";

    /** Every option of the mode, as parseScanOptions and runScanMode read them. */
    PluginCommandLineOptions scanOptions()
    {
        using Value = PluginCommandLineOption::Value;

        PluginCommandLineOptions options {
            commandLineFlag (scanOption),
            SolvaranLibrary::databaseCommandLineOption (databaseOption),
            { pathOption, Value::any, "a file or folder", "<file or folder>", {}, nullptr },
            { inputsOption, Value::required, "a list file", "<list.json>", {}, nullptr },
            commandLineFlag (noRecursiveOption),
            scanThreadsCommandLineOption(),
            { outputOption, Value::required, "a report file", "<report.json>", "the report goes to standard output", nullptr },
        };

        for (auto& option : analysisCommandLineOptions (scanOption))
            options.push_back (std::move (option));

        return options;
    }

    /** The report's error text of a scan stopped by a signal: what was analysed and stored. */
    juce::String stoppedScanText (int signalNumber, const SolvaranScanner::Result& result)
    {
        const auto by = PluginStopSignals::stoppedText ("Scan", signalNumber);
        const auto analysed = (int) result.tracks.size();

        if (analysed == 0)
            return by + " before any file was analysed; nothing was stored.";

        const auto after = by + " after " + juce::String (analysed) + " of " + juce::String (result.fileCount) + " files";

        if (result.error.isNotEmpty())
            return after + "; the analysed files could not be stored: " + result.error;

        return after + "; the analysed files are stored.";
    }
}

SolvaranScanner::Options parseScanOptions (const juce::ArgumentList& args)
{
    SolvaranScanner::Options options;
    options.databasePath = SolvaranLibrary::readDatabaseOption (args, databaseOption).file.getFullPathName();
    options.inputPaths = collectOptionValues (args, pathOption, inputsOption);
    options.recursive = ! args.containsOption (noRecursiveOption);
    options.threadCount = parseScanThreads (args);
    options.detectorOptions = parseAnalysisOptions (args, scanOption);
    return options;
}

juce::var writeScanTrackReport (const SolvaranScanner::FileResult& track)
{
    const auto& r = track.result;
    auto object = std::make_unique<juce::DynamicObject>();
    auto& o = *object;
    o.setProperty ("path", track.path);
    o.setProperty ("status", r.message);
    o.setProperty ("error", track.error);
    o.setProperty ("sampleRate", r.sampleRate);
    o.setProperty ("numChannels", r.numChannels);
    o.setProperty ("lengthInSamples", r.lengthInSamples);
    o.setProperty ("key", r.keyResult.key);
    o.setProperty ("keycode", r.keyResult.keycode);
    o.setProperty ("keyAccuracyPercent", r.keyResult.accuracyPercent);
    o.setProperty ("bpm", tempoOrNull (r.bpm));
    o.setProperty ("bpmAccuracyPercent", r.bpmAccuracyPercent);

    if (SolvaranDetector::KeyAnalysis::hasCompleteEvidence (r.keyAnalysis))
        o.setProperty ("keyAnalysis", keyAnalysisToJson (r.keyAnalysis));

    if (isValidLevelAnalysis (r.levelAnalysis))
        o.setProperty ("levelAnalysis", levelAnalysisToJson (r.levelAnalysis));

    if (hasIdentity (r.identity))
        o.setProperty ("identity", r.identity.toJson());

    return juce::var (object.release());
}

juce::String writeScanReport (const SolvaranScanner::Result& result)
{
    juce::Array<juce::var> tracks;
    for (const auto& track : result.tracks)
        tracks.add (writeScanTrackReport (track));

    auto object = std::make_unique<juce::DynamicObject>();
    object->setProperty ("database", result.database);
    object->setProperty ("inputCount", result.inputCount);
    object->setProperty ("fileCount", result.fileCount);
    object->setProperty ("scannedCount", result.scannedCount);
    object->setProperty ("errorCount", result.errorCount);
    object->setProperty ("error", result.error);
    object->setProperty ("tracks", tracks);

    // What the listing could not take, only when there was any: named, never dropped silently.
    if (! result.skipped.empty())
    {
        juce::Array<juce::var> skipped;

        for (const auto& entry : result.skipped)
        {
            auto item = std::make_unique<juce::DynamicObject>();
            item->setProperty ("path", entry.path);
            item->setProperty ("reason", entry.reason);
            skipped.add (juce::var (item.release()));
        }

        object->setProperty ("skipped", skipped);
    }

    return oneLineJson (juce::var (object.release())) + "\n";
}

int runScanMode (const juce::ArgumentList& args)
{
    // From the start, so that Ctrl+C stops the run wherever it comes.
    const PluginStopSignals stopSignals;

    const auto refusal = [] (const juce::String& message)
    {
        writeConsole (message + "\n", true);
        return 1;
    };

    // A misspelt option (of the scan's, or any other of the product's: "--solvaran-db=") would
    // otherwise be ignored: a scan meant for a test library would go into the user's own.
    if (const auto checked = checkSolvaranModeOptions (args, scanOptions(), scanOption); checked.failed())
        return refusal (checked.getErrorMessage());

    if (const auto checked = checkAnalysisOptions (args, scanOption); checked.failed())
        return refusal (checked.getErrorMessage());

    if (const auto list = checkInputList (args, inputsOption); list.failed())
        return refusal (list.getErrorMessage());

    const auto toFile = args.containsOption (outputOption);
    PluginCommandLineOutput output;

    // A report location that cannot be written (a file, or standard output closed) is found
    // before any file is analysed.
    if (toFile ? ! openTextFile (args, outputOption, outputLabel, output) : ! checkStandardOutputForReport (outputLabel))
        return 1;

    auto options = parseScanOptions (args);
    options.cancelRequested = [] { return PluginStopSignals::signalReceived() != 0; };
    options.onWaitingForDatabase = [] (const juce::String& reason, int waitedSeconds)
    {
        // Said again while the wait lasts, so a scan that seems to hang says why.
        if (waitedSeconds == 0)
            writeConsole ("Waiting for the library database, which another program is writing (" + reason
                              + "); the scan goes on as soon as it is free. Ctrl+C stops the scan.\n",
                          true);
        else
            writeConsole ("Still waiting for the library database, which another program is writing ("
                              + juce::String (waitedSeconds) + " s so far). Ctrl+C stops the scan.\n",
                          true);
    };

    auto result = SolvaranScanner::scan (options);
    const auto stoppedBy = PluginStopSignals::signalReceived();

    if (stoppedBy != 0)
        result.error = stoppedScanText (stoppedBy, result);

    const auto report = writeScanReport (result);

    // A report that could not be written whole fails the run, wherever it was to go; the run's own
    // error (a stop, a library that could not take the results) is still told, since the report
    // that carried it did not arrive.
    const auto reportWritten = toFile ? commitTextFile (output, outputLabel, report)
                                      : writeReportToStandardOutput (report, outputLabel);

    if (result.error.isNotEmpty())
    {
        writeConsole (result.error + "\n", true);
        // A stopped scan fails like any other: the report's error says that, and why, it stopped.
        return 1;
    }

    return reportWritten ? 0 : 1;
}

bool tryRunScanMode (const juce::ArgumentList& args, int& exitCode)
{
    if (! args.containsOption (scanOption))
        return false;

    exitCode = runScanMode (args);
    return true;
}
