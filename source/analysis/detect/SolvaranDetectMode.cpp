#include "analysis/detect/SolvaranDetectMode.h"
#include "analysis/detect/SolvaranAnalysisOptions.h"

#include <zov_common/utilities/PluginCommandLineOutput.h>
#include <zov_common/utilities/PluginStopSignals.h>

#include "analysis/detect/SolvaranDetectReport.h"
#include "analysis/detect/SolvaranInputList.h"
#include "model/text/SolvaranCommandLineNumbers.h"
#include "model/text/SolvaranUserPath.h"
#include "model/text/SolvaranVersionedJson.h"

namespace
{
    const char* const detectOption = "--solvaran-detect";
    const char* const pathOption = "--solvaran-detect-path";
    const char* const inputsOption = "--solvaran-detect-inputs";
    const char* const conventionalOption = "--solvaran-detect-conventional-key";
    const char* const outputOption = "--solvaran-detect-output";
    const char* const outputLabel = "solvaran detection output";
    constexpr int progressInterval = 25;

    /** Every option of the mode, as runDetectMode reads them. */
    PluginCommandLineOptions detectOptions()
    {
        using Value = PluginCommandLineOption::Value;

        PluginCommandLineOptions options {
            commandLineFlag (detectOption),
            { pathOption, Value::any, "a file", "<file>", {}, nullptr },
            { inputsOption, Value::required, "a list file", "<list.json>", {}, nullptr },
            commandLineFlag (conventionalOption),
            { outputOption, Value::required, "a report file", "<report.json>", "the report goes to standard output", nullptr },
        };

        for (auto& option : analysisCommandLineOptions (detectOption))
            options.push_back (std::move (option));

        return options;
    }

    juce::File resolveInput (const juce::String& input)
    {
        return resolveUserPath (input);
    }
}

juce::String detectFilesToReport (const juce::StringArray& inputs, const SolvaranDetector::Options& options,
                                  bool progress, bool conventional)
{
    // Built in one growing buffer: appending to the text itself copies it per file.
    juce::MemoryOutputStream text;
    text << "{\n";
    const auto total = inputs.size();

    for (int i = 0; i < total; ++i)
    {
        const auto& input = inputs[i];
        const auto result = SolvaranDetector::detect (resolveInput (input), options);

        // A stopped run has no report: a file cut short would read as analysed.
        if (options.cancelRequested && options.cancelRequested())
            return {};

        text << "    " << oneLineJson (juce::var (input)) << ": "
             << oneLineJson (writeDetectReport (result, options, conventional))
             << (i + 1 < total ? ",\n" : "\n");

        const auto done = i + 1;

        if (progress && (done % progressInterval == 0 || done == total))
            writeConsole ("Solvaran detection: " + juce::String (done) + "/" + juce::String (total)
                              + " files analyzed\n",
                          false);
    }

    text << "}\n";
    return text.toUTF8();
}

int runDetectMode (const juce::ArgumentList& args)
{
    // A misspelt option (of the mode's, or any other of the product's) would otherwise be ignored
    // and the files analysed as it did not ask.
    for (const auto& checked : { checkSolvaranModeOptions (args, detectOptions(), detectOption),
                                 checkAnalysisOptions (args, detectOption) })
    {
        if (checked.failed())
        {
            writeConsole (checked.getErrorMessage() + "\n", true);
            return 1;
        }
    }

    if (const auto list = checkInputList (args, inputsOption); list.failed())
    {
        writeConsole (list.getErrorMessage() + "\n", true);
        return 1;
    }

    const auto inputs = collectOptionValues (args, pathOption, inputsOption);

    if (inputs.isEmpty())
    {
        writeConsole ("No solvaran detection input paths were provided.\n", true);
        return 1;
    }

    // From here on Ctrl+C stops the analysis instead of being lost or ending the process.
    const PluginStopSignals stopSignals;
    const auto toFile = args.containsOption (outputOption);
    PluginCommandLineOutput output;

    // An output that cannot be written (a file, or standard output closed) is found before any
    // file is analysed.
    if (toFile ? ! openTextFile (args, outputOption, outputLabel, output) : ! checkStandardOutputForReport (outputLabel))
        return 1;

    const auto conventional = args.containsOption (conventionalOption);
    auto options = parseAnalysisOptions (args, detectOption);
    options.cancelRequested = [] { return PluginStopSignals::signalReceived() != 0; };
    const auto report = detectFilesToReport (inputs, options, toFile, conventional);

    if (const auto stoppedBy = PluginStopSignals::signalReceived(); stoppedBy != 0)
    {
        // The report file stays as it was; its temporary file goes with `output`.
        writeConsole (PluginStopSignals::stoppedText ("Detection", stoppedBy) + "; no report was written.\n", true);
        return 1;
    }

    if (! toFile)
        return writeReportToStandardOutput (report, outputLabel) ? 0 : 1;

    return commitTextFile (output, outputLabel, report) ? 0 : 1;
}

bool tryRunDetectMode (const juce::ArgumentList& args, int& exitCode)
{
    if (! args.containsOption (detectOption))
        return false;

    exitCode = runDetectMode (args);
    return true;
}
