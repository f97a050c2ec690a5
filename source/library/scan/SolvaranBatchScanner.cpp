#include "library/scan/SolvaranBatchScanner.h"

#include "library/database/SolvaranDataFolder.h"
#include "library/database/SolvaranLibrarySchema.h"
#include "library/database/SolvaranTrackWriter.h"
#include "library/scan/SolvaranAudioFileFinder.h"
#include "library/scan/SolvaranScanTracks.h"
#include "model/text/SolvaranLibraryPaths.h"

#include <atomic>
#include <chrono>
#include <exception>
#include <mutex>
#include <thread>

namespace
{
    const char* const noDatabaseMessage = "No solvaran scanner database path was provided.";
    const char* const noFilesMessage = "No solvaran scanner audio files were found.";
    constexpr auto busyRetryDelay = std::chrono::milliseconds (250);
}

namespace SolvaranScanner
{
    Result scan (const Options& options)
    {
        Result result;
        result.database = options.databasePath;
        result.inputCount = options.inputPaths.size();

        if (options.databasePath.isEmpty())
        {
            result.error = noDatabaseMessage;
            return result;
        }

        // A database the results could not be stored in (foreign, newer, damaged, locked) is
        // found before hours of analysis; a missing one is created only by the store.
        if (const auto databaseFile = resolveLibraryDatabaseFile (options.databasePath); databaseFile.exists())
        {
            PluginSQLiteDatabase db;
            const SolvaranLibrary::Transaction writable (db, databaseFile, result.error);

            if (! writable.isActive())
                return result;
        }

        auto listing = options;
        listing.onPathSkipped = [&result, outer = options.onPathSkipped] (const juce::String& path, const juce::String& reason)
        {
            result.skipped.push_back ({ path, reason });

            if (outer != nullptr)
                outer (path, reason);
        };

        std::vector<juce::File> files;
        const auto listed = findAudioFiles (listing, files);
        result.fileCount = (int) files.size();

        if (! listed)
        {
            result.canceled = true;
            return result;
        }

        if (files.empty())
        {
            result.error = noFilesMessage;
            return result;
        }

        detectFiles (files, options, result);
        storeResults (result, options);
        return result;
    }

    void detectFiles (const std::vector<juce::File>& files, const Options& options, Result& result)
    {
        const auto n = (int) files.size();
        const auto workerCount = workerThreadCount (options.threadCount, n);
        result.tracks.assign ((size_t) n, {});

        std::mutex runMutex;
        int completed = 0;
        std::atomic<int> nextIndex { 0 };
        juce::StringArray failures;

        const auto callerCancel = options.detectorOptions.cancelRequested;
        const auto stopRequested = [&] // the caller holds runMutex
        {
            if (options.cancelRequested != nullptr && options.cancelRequested())
                return true;

            return callerCancel != nullptr && callerCancel();
        };

        auto detectorOptions = options.detectorOptions;
        detectorOptions.cancelRequested = [&]
        {
            const std::lock_guard<std::mutex> lock (runMutex);
            return stopRequested();
        };

        if (options.onProgress != nullptr)
            options.onProgress (0, n);

        // One file of the list; false when its detection was canceled.
        const auto detectIndex = [&] (int i)
        {
            const auto& file = files[(size_t) i];
            juce::String failure;
            auto entry = detectCatchingFailures (file, [&] { return detectFile (file, detectorOptions); }, failure);

            if (failure.isNotEmpty())
            {
                const std::lock_guard<std::mutex> lock (runMutex);
                failures.add (failure);
            }

            if (entry.result.status == DetectionStatus::canceled)
                return false;

            result.tracks[(size_t) i] = std::move (entry);

            const std::lock_guard<std::mutex> lock (runMutex);
            ++completed;

            if (options.onProgress != nullptr)
                options.onProgress (completed, n);

            return true;
        };

        const auto runWorker = [&]
        {
            try
            {
                for (;;)
                {
                    {
                        const std::lock_guard<std::mutex> lock (runMutex);

                        if (stopRequested())
                            return;
                    }

                    const auto i = nextIndex++;

                    if (i >= n || ! detectIndex (i))
                        return;
                }
            }
            catch (...)
            {
                // A failure outside a file's analysis (a cancel or progress callback): this worker
                // ends, and the run says why.
                const auto what = currentExceptionText();
                const std::lock_guard<std::mutex> lock (runMutex);
                failures.add ("A scan worker stopped unexpectedly: " + what);
            }
        };

        if (workerCount == 1)
        {
            runWorker();
        }
        else
        {
            std::vector<std::thread> workers;
            for (int w = 0; w < workerCount; ++w)
                workers.emplace_back (runWorker);

            for (auto& worker : workers)
                worker.join();
        }

        auto& tracks = result.tracks;
        tracks.erase (std::remove_if (tracks.begin(), tracks.end(), [] (const FileResult& e) { return e.path.isEmpty(); }),
                      tracks.end());

        result.canceled = result.canceled || (int) tracks.size() < n;

        for (const auto& entry : tracks)
        {
            if (entry.error.isNotEmpty() || entry.result.status != DetectionStatus::ok)
                ++result.errorCount;
            else
                ++result.scannedCount;
        }

        if (! failures.isEmpty())
            result.error = failures.joinIntoString ("\n");
    }

    void storeResults (Result& result, const Options& options)
    {
        const auto scannedTimeMs = juce::Time::currentTimeMillis();
        std::vector<SolvaranLibrary::Track> tracks;
        tracks.reserve (result.tracks.size());

        for (const auto& entry : result.tracks)
            tracks.push_back (trackFromDetection (entry, scannedTimeMs));

        const auto databaseFile = resolveLibraryDatabaseFile (result.database);
        auto written = SolvaranLibrary::upsertTracks (databaseFile, tracks);

        // The analysis may have taken hours: a write lock that another program holds past the
        // busy timeout is waited out, as the scan queue does, rather than losing every result.
        const auto stopRequested = [&options]
        {
            const auto& detectorCancel = options.detectorOptions.cancelRequested;
            return (options.cancelRequested != nullptr && options.cancelRequested())
                || (detectorCancel != nullptr && detectorCancel());
        };

        for (bool told = false; SolvaranLibrary::isBusyError (written.error) && ! stopRequested(); told = true)
        {
            if (! told && options.onWaitingForDatabase != nullptr)
                options.onWaitingForDatabase (written.error);

            std::this_thread::sleep_for (busyRetryDelay);
            written = SolvaranLibrary::upsertTracks (databaseFile, tracks);
        }

        if (written.canceled || written.error.isNotEmpty())
            result.error = result.error.isEmpty() ? written.error : result.error + "\n" + written.error;
    }
}
