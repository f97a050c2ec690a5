#pragma once

#include "analysis/detect/SolvaranDetector.h"

#include <functional>

/**
    The library scan's settings, one scanned file and the per-file step the batch scanner
    (SolvaranBatchScanner.h) and the scan queue's workers share.

    Thread rules: detectFile keeps no state and may run on many threads at once, each call owning
    its reader and result; the callbacks in Options are called on the threads that run the scan.
*/
namespace SolvaranScanner
{
    /** What a scan covers and how it runs. */
    struct Options
    {
        juce::String databasePath;                 ///< the library database; empty when none given
        juce::StringArray inputPaths;              ///< files or folders
        SolvaranDetector::Options detectorOptions; ///< used for every file
        int threadCount = 0;                       ///< below 1 means automatic
        bool recursive = true;                     ///< walk folders into their subfolders
        std::function<bool()> cancelRequested;     ///< the scan's own cancel check; may be empty
        std::function<void (const juce::File&)> onFileFound;
        /** Told of every input, folder or audio file the listing could not take, with the reason
            (see findAudioFiles); may be empty. */
        std::function<void (const juce::String& path, const juce::String& reason)> onPathSkipped;
        std::function<void (int completed, int total)> onProgress;
        /** Told, with the database's message and the seconds waited so far (0 the first time),
            when the scan has to wait because another connection holds the library's write lock,
            and again every 10 s while it waits; the attempt is then made again until it succeeds
            or the scan is canceled, so the analysis is not lost. May be empty. */
        std::function<void (const juce::String& reason, int waitedSeconds)> onWaitingForDatabase;
    };

    /** An input, folder or file the listing could not take, and why. */
    struct SkippedPath
    {
        juce::String path;
        juce::String reason;
    };

    /** One scanned file. */
    struct FileResult
    {
        juce::String path;        ///< the file's full path name
        juce::String contentHash; ///< SHA-256 of the content; empty when unreadable or canceled
        juce::String error;       ///< empty when the detection is ok, else its failure reason or the status name
        SolvaranDetector::Result result;
    };

    /** Detects one file and adds its path, content hash and error text. */
    FileResult detectFile (const juce::File& file, const SolvaranDetector::Options& options);
}
