#pragma once

#include "analysis/detect/SolvaranDetector.h"

/**
    The application's "--solvaran-detect" mode: analyses each input file on the calling thread and
    writes one JSON report keyed by the inputs as written, to "--solvaran-detect-output" or to
    standard output. Runs before any window exists and needs no display or audio device.
*/

/** False when "--solvaran-detect" is absent; otherwise runs the mode, stores its exit code and
    returns true. */
bool tryRunDetectMode (const juce::ArgumentList& args, int& exitCode);

/** The whole mode; 0 when the report was written, 1 without inputs or when writing failed. Files
    that fail detection are reported per file and do not change the exit code. A report file is
    opened (its temporary file created) before the first file is analysed, so an output that
    cannot be written fails at once.

    Ctrl+C (SIGINT) or SIGTERM stops the analysis within the file being analysed: the mode says
    so on standard error and exits with 1 without writing a report (a report file stays as it
    was). A second such signal ends the process at once, leaving no temporary file. */
int runDetectMode (const juce::ArgumentList& args);

/** The report text: "{", one line per input ("    \"<input>\": <object>"), lines joined by ",",
    then "}", each line ending in a line feed. With `progress`, prints a progress line to standard
    output every 25 files and after the last. Empty when options.cancelRequested stopped it. */
juce::String detectFilesToReport (const juce::StringArray& inputs, const SolvaranDetector::Options& options,
                                  bool progress, bool conventional);
