/*
 * Turns the outcome of analysing a file into a library track and settles how many workers do such
 * analysis. The thread option is parsed to a number in which 0 stands for automatic, and the
 * worker-count functions replace that 0 with a figure based on the hardware threads. An analysis
 * runs inside detectCatchingFailures, which converts an exception into an ordinary failed result,
 * so trackFromDetection can handle success and failure alike. The functions share no changing
 * state.
 */
#include "library/scan/SolvaranScanTracks.h"

#include "analysis/detect/FileContentHash.h"
#include "model/text/SolvaranCommandLineNumbers.h"

#include <algorithm>
#include <exception>
#include <functional>
#include <thread>

namespace
{
    // Used by both the option table and the parser, so the two cannot drift apart in spelling.
    const char* const scanThreadsOption = "--solvaran-scan-threads";
}

// An unknown thread count of 0 falls into the first case and gives 1 worker. Otherwise 8 threads
// give 7, 12 and 17 give 8, and 18 gives 9; halving takes over where it first exceeds the limit of
// 8, so the count never drops as threads increase.
int automaticWorkerCount (int hardwareThreads)
{
    if (hardwareThreads <= 2)
        return 1;

    if (hardwareThreads <= 17)
        return std::min (hardwareThreads - 1, 8);

    return hardwareThreads / 2;
}

int hardwareThreadCount()
{
    return (int) std::thread::hardware_concurrency();
}

int scanQueueWorkerCount (int requested, int hardwareThreads)
{
    // Zero and negative requests both mean automatic, which is how the 0 from parseScanThreads
    // takes effect.
    return requested >= 1 ? requested : automaticWorkerCount (hardwareThreads);
}

int workerThreadCount (int requested, int fileCount, int hardwareThreads)
{
    // Also covers an empty list, for which the cap below would give 0 workers.
    if (fileCount < 2)
        return 1;

    // A request for 6 workers with 4 files gives 4; an automatic count on 16 threads with 100
    // files gives 8.
    return std::min (scanQueueWorkerCount (requested, hardwareThreads), fileCount);
}

juce::String detectionStatusText (int status, const juce::String& message)
{
    if (message.isNotEmpty())
        return message;

    return detectionStatusName (static_cast<DetectionStatus> (status));
}

PluginCommandLineOption scanThreadsCommandLineOption()
{
    return { scanThreadsOption, PluginCommandLineOption::Value::required,
             "auto or a whole number of workers from 1 to " + juce::String (maximumScanWorkers), "<n>", {},
             [] (const juce::String& value)
             {
                 return value.trim().equalsIgnoreCase ("auto") || isWholeNumberBetween (value, 1, maximumScanWorkers);
             } };
}

// Applies no upper limit: the range up to maximumScanWorkers is checked by the option's own
// validator.
int parseScanThreads (const juce::ArgumentList& args)
{
    if (! args.containsOption (scanThreadsOption))
        return 0;

    const auto value = args.getValueForOption (scanThreadsOption).trim();

    if (value.equalsIgnoreCase ("auto"))
        return 0;

    // "4 threads" reads 4; "four" and a negative count read 0 (as many as the machine has).
    return std::max (0, commandLineInteger (value));
}

double audioDurationSeconds (double sampleRate, juce::int64 lengthInSamples)
{
    if (sampleRate <= 0.0 || lengthInSamples < 1)
        return 0.0;

    // For example, 441000 samples at 44100 Hz last 10 seconds.
    return (double) lengthInSamples / sampleRate;
}

SolvaranLibrary::Track makeTrackForFileWithHash (const juce::File& file, const juce::String& status)
{
    auto track = makeTrackForFile (file, status);
    track.contentHash = fileContentHash (file);
    return track;
}

SolvaranLibrary::Track trackFromDetection (const SolvaranScanner::FileResult& fileResult, juce::int64 scannedTimeMs)
{
    const auto& detected = fileResult.result;
    auto track = makeTrackForFile (juce::File (fileResult.path),
                                   detectionStatusText ((int) detected.status, detected.message));

    // Takes the hash already computed with the analysis instead of reading the file again. It is
    // empty when the analysis was canceled or threw.
    track.contentHash = fileResult.contentHash;
    track.scannedTimeMs = scannedTimeMs;
    track.error = fileResult.error;
    track.sampleRate = detected.sampleRate;
    track.numChannels = detected.numChannels;
    track.lengthInSamples = detected.lengthInSamples;
    track.durationSeconds = audioDurationSeconds (detected.sampleRate, detected.lengthInSamples);
    track.identity = detected.identity;

    // setTrackKeyProfileResult takes one profile's results as a bundle, so the active profile's
    // separate fields are gathered here first.
    KeyProfileResult active;
    active.profile = detected.activeKeyProfile;
    active.keyResult = detected.keyResult;
    active.keyStartResult = detected.keyStartResult;
    active.keyEndResult = detected.keyEndResult;
    setTrackKeyProfileResult (track, active);

    track.keyProfiles = detected.keyProfiles;
    track.keyAnalysis = detected.keyAnalysis;
    track.levelAnalysis = detected.levelAnalysis;
    track.bpm = detected.bpm;
    track.bpmAccuracyPercent = detected.bpmAccuracyPercent;
    return track;
}

void markFileNotFound (SolvaranScanner::FileResult& entry)
{
    entry.result.status = DetectionStatus::fileNotFound;
    entry.result.message = detectionStatusName (DetectionStatus::fileNotFound);
    entry.error = entry.result.message;
}

// Rethrows the current exception to find its type. Calling this with no exception being handled
// would end the program through std::terminate.
juce::String currentExceptionText()
{
    try
    {
        throw;
    }
    catch (const std::exception& e)
    {
        return e.what();
    }
    catch (...)
    {
        return "unknown error";
    }
}

SolvaranScanner::FileResult detectCatchingFailures (const juce::File& file,
                                                    const std::function<SolvaranScanner::FileResult()>& detect,
                                                    juce::String& failure)
{
    try
    {
        return detect();
    }
    catch (...)
    {
        failure = "The analysis of " + file.getFullPathName() + " failed unexpectedly: " + currentExceptionText();
    }

    // Reached only after an exception. The result is built afresh, so nothing from the interrupted
    // analysis gets in, and the content hash is not filled in.
    SolvaranScanner::FileResult entry;
    entry.path = file.getFullPathName();
    entry.result.status = DetectionStatus::detectionUnavailable;
    entry.result.message = detectionStatusName (DetectionStatus::detectionUnavailable);
    entry.error = entry.result.message;
    return entry;
}
