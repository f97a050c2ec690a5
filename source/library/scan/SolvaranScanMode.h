#pragma once

#include "library/scan/SolvaranBatchScanner.h"

/**
    The application's "--solvaran-scan" mode: runs the batch scanner over files and folders into a
    library database (by default the data folder's "solvaran-dj.sqlite") and writes a one-line JSON
    scan report to "--solvaran-scan-output" or to standard output. Runs on the main thread before
    any window exists; the scan's workers end before the report is written.
*/

/** The scanner options of the command line: "--solvaran-scan-db" (relative paths against the
    working folder; runScanMode refuses an empty value before this is called), "--solvaran-scan-path" (repeatable) and "--solvaran-scan-inputs" (a JSON list
    file), "--solvaran-scan-no-recursive", "--solvaran-scan-threads" ("auto" or a count) and the
    analysis suffixes written after "--solvaran-scan". Never fails. */
SolvaranScanner::Options parseScanOptions (const juce::ArgumentList& args);

/** False when "--solvaran-scan" is absent; otherwise runs the mode, stores its exit code and
    returns true. */
bool tryRunScanMode (const juce::ArgumentList& args, int& exitCode);

/** The whole mode: 0 when the report was written and the run has no error text; 1 when the report
    could not be written, or after printing the run's error text on standard error. Files that
    failed detection are in the report and do not change the exit code.

    Refused with a message on standard error and exit code 1 before anything is scanned or
    written: an empty "--solvaran-scan-db", an input list that cannot be read, and a report
    location that cannot be written (the report file is created before the scan starts).

    Ctrl+C (SIGINT) or SIGTERM stops the scan wherever it is (listing, analysis, or waiting for
    another program's write lock, which it says on standard error when the wait begins and every
    10 s after): the files analysed so far are stored in one write if the lock is free, the
    report's error text says that the scan was stopped and what was stored, and the exit code is
    1. A second such signal ends the process at once. */
int runScanMode (const juce::ArgumentList& args);

/** {"database", "inputCount", "fileCount", "scannedCount", "errorCount", "error", "tracks"} on one
    line, followed by a line feed. */
juce::String writeScanReport (const SolvaranScanner::Result& result);

/** One track of the report: path, status, error, audio facts, the whole-file key, tempo (null when
    none), and the key evidence, level analysis and identity when they have something to say. */
juce::var writeScanTrackReport (const SolvaranScanner::FileResult& track);
