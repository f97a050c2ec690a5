#pragma once

#include "library/scan/SolvaranScanner.h"
#include "library/database/SolvaranTrackForFile.h"

#include <zov_common/utilities/PluginCommandLineOptions.h>

/**
    What the scan queue and the batch scanner share on the way from a file to a library track: the
    worker-count rule, placeholder tracks for files, the conversion of a detection result into a
    track, and the status text of a detection. Pure functions apart from reading file facts and
    contents; any thread.
*/

/** The worker count when none is asked for: 1 up to 2 hardware threads, then one fewer than the
    hardware threads but at most 8 up to 17, and half of them from 18 on. */
int automaticWorkerCount (int hardwareThreads);

/** The platform's hardware thread count (0 when unknown). */
int hardwareThreadCount();

/** The scan queue's worker count: `requested` when at least 1, else the automatic count. */
int scanQueueWorkerCount (int requested, int hardwareThreads);

/** The batch scanner's worker count: 1 for fewer than 2 files; otherwise `requested` when at least
    1, else the automatic count, capped at the number of files. */
int workerThreadCount (int requested, int fileCount, int hardwareThreads = hardwareThreadCount());

/** The message when not empty, else the status name; "unknown" for a code outside the statuses. */
juce::String detectionStatusText (int status, const juce::String& message);

/** The most workers "--solvaran-scan-threads" asks for: as many as the automatic rule takes on a
    machine of 512 hardware threads. More would only hold memory for decoders waiting their turn. */
constexpr int maximumScanWorkers = 256;

/** The entry of "--solvaran-scan-threads" in the scan mode's option table: "auto" (any case) or
    a whole number from 1 to maximumScanWorkers. */
PluginCommandLineOption scanThreadsCommandLineOption();

/** The value of "--solvaran-scan-threads", trimmed: 0 (automatic) when absent or exactly "auto",
    else the base-10 number at the start of the text (0 when there is none). */
int parseScanThreads (const juce::ArgumentList& args);

/** Runs one file's analysis, catching what it throws: the file then reads as "detection
    unavailable" (its error text the same), and `failure` says "The analysis of <path> failed
    unexpectedly: <what>"; otherwise `failure` is left alone. Both scanners run every file
    through it, so one file cannot end a scan or the application. */
SolvaranScanner::FileResult detectCatchingFailures (const juce::File& file,
                                                    const std::function<SolvaranScanner::FileResult()>& detect,
                                                    juce::String& failure);

/** The text of the exception being handled (inside a catch block): its what(), else
    "unknown error". */
juce::String currentExceptionText();

/** length / rate; 0 when the rate is not above 0 or the length below 1. */
double audioDurationSeconds (double sampleRate, juce::int64 lengthInSamples);

/** makeTrackForFile with the file's content hash (empty when unreadable). */
SolvaranLibrary::Track makeTrackForFileWithHash (const juce::File& file, const juce::String& status);

/** Makes the result that of a file not found (status, message and error "file not found"),
    whatever its analysis found: for a file gone by the time its result is stored. */
void markFileNotFound (SolvaranScanner::FileResult& entry);

/** The analysed track of a detection: status from the detection, the scanner's error text, audio
    facts, identity, the active profile's key results, every profile's key results, key and level
    evidence and the tempo (not the tempo curve), stamped with the scanned time. */
SolvaranLibrary::Track trackFromDetection (const SolvaranScanner::FileResult& result, juce::int64 scannedTimeMs);
