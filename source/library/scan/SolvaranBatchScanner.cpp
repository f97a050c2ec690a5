#include "library/scan/SolvaranBatchScanner.h"

#include "library/database/SolvaranDataFolder.h"
#include "library/database/SolvaranLibraryFileCheck.h"
#include "library/database/SolvaranLibrarySchema.h"
#include "library/database/SolvaranStoredTextRepair.h"
#include "library/database/SolvaranTrackWriter.h"
#include "library/scan/SolvaranAudioFileFinder.h"
#include "library/scan/SolvaranScanTracks.h"
#include "library/scan/SolvaranStoredFileLookup.h"
#include "model/text/SolvaranLibraryPaths.h"

#include <zov_common/utilities/PluginIdleDatabaseLog.h>

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <exception>
#include <mutex>
#include <optional>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace
{
    const char* const noDatabaseMessage = "No solvaran scanner database path was provided.";
    const char* const noFilesMessage = "No solvaran scanner audio files were found.";
    constexpr auto busyRetryDelay = std::chrono::milliseconds (250);
    constexpr auto waitingReminderInterval = std::chrono::seconds (10);

    /** Why a library database that does not exist yet could not be created where it is asked for,
        empty when nothing stands in the way: the nearest existing folder above it must be a folder
        this process may write. Nothing is created here; the store creates the database. */
    juce::String whyDatabaseCannotBeCreated (const juce::File& databaseFile)
    {
        auto existing = databaseFile.getParentDirectory();

        while (! existing.exists() && existing != existing.getParentDirectory())
            existing = existing.getParentDirectory();

        const auto path = existing.getFullPathName();

        if (! existing.isDirectory())
            return path + " is a file, not a folder";

        if (::access (path.toRawUTF8(), W_OK | X_OK) != 0)
            return "the folder " + path + " cannot be written (" + juce::String (std::strerror (errno)) + ")";

        return {};
    }

    /**
        A library database that the run itself creates, removed again when the run stores no track
        in it: a run refused before its walk (a full disk, a file-size limit), one that finds no
        audio, one stopped before its first file, one whose store fails. The database goes with
        its "-journal", "-wal" and "-shm" files and the folders its creation made, so such a run
        leaves nothing behind. Whatever was at the path before (a library, a link that leads
        nowhere) is never removed.
    */
    class NewLibraryCleanup
    {
    public:
        explicit NewLibraryCleanup (const juce::File& databaseFile) : database (databaseFile)
        {
            struct stat info {};
            isNew = ::lstat (database.getFullPathName().toRawUTF8(), &info) != 0 && (errno == ENOENT || errno == ENOTDIR);

            if (isNew)
                for (auto folder = database.getParentDirectory(); ! folder.exists() && folder != folder.getParentDirectory();
                     folder = folder.getParentDirectory())
                    createdFolders.add (folder);
        }

        ~NewLibraryCleanup()
        {
            if (! isNew || kept)
                return;

            // Every connection of the run has closed by now: nothing holds these files open.
            for (const auto* suffix : { "", "-journal", "-wal", "-shm" })
                ::unlink ((database.getFullPathName() + suffix).toRawUTF8());

            // Deepest first; a folder that holds anything else now stays.
            for (const auto& folder : createdFolders)
                ::rmdir (folder.getFullPathName().toRawUTF8());
        }

        bool created() const noexcept { return isNew; }
        void keep() noexcept          { kept = true; }

    private:
        const juce::File database;
        juce::Array<juce::File> createdFolders;
        bool isNew = false, kept = false;

        JUCE_DECLARE_NON_COPYABLE (NewLibraryCleanup)
    };

    bool stopRequested (const SolvaranScanner::Options& options)
    {
        const auto& detectorCancel = options.detectorOptions.cancelRequested;
        return (options.cancelRequested != nullptr && options.cancelRequested())
            || (detectorCancel != nullptr && detectorCancel());
    }

    /** Fails with the database's busy message when another connection holds the library's write
        lock at this moment; asked without waiting (busy timeout 0), so a scan waiting for the lock
        looks again every `busyRetryDelay` and a stop is never kept waiting behind a connection's
        own busy timeout. Only a file that is a library the scan may use is opened (one it would
        refuse is left untouched for the real attempt to refuse); a missing one holds no lock. */
    juce::Result writeLockHeldElsewhere (const juce::File& databaseFile)
    {
        if (! databaseFile.existsAsFile()
            || SolvaranLibrary::checkLibraryFile (SolvaranLibrary::inspectLibraryFile (databaseFile), databaseFile).failed())
            return juce::Result::ok();

        PluginSQLiteDatabase db;
        juce::String error;

        if (! db.open (databaseFile, error) || ! db.exec ("pragma busy_timeout = 0", error))
            return juce::Result::ok();

        if (db.exec ("begin immediate transaction", error))
        {
            db.exec ("rollback", error);
            return juce::Result::ok();
        }

        return SolvaranLibrary::isBusyError (error) ? juce::Result::fail (error) : juce::Result::ok();
    }

    /** Runs the attempt again for as long as it fails only because another program holds the
        library's write lock, telling `onWaitingForDatabase` when the wait begins and again every
        `waitingReminderInterval`, until it succeeds, fails otherwise, or the options' cancel check
        answers true (the busy failure then stays). The lock is looked at before each attempt, so
        a stop ends the wait within `busyRetryDelay`; an attempt starts only while the lock is
        free (one that loses it to another writer in that moment waits out its busy timeout). */
    template <typename Attempt>
    juce::Result retryWhileLocked (const SolvaranScanner::Options& options, const juce::File& databaseFile, Attempt&& attempt)
    {
        using Clock = std::chrono::steady_clock;
        std::optional<Clock::time_point> waitingSince;
        auto nextNotice = Clock::now();

        for (;;)
        {
            auto outcome = writeLockHeldElsewhere (databaseFile);

            if (outcome.wasOk())
                outcome = attempt();

            if (! SolvaranLibrary::isBusyError (outcome.getErrorMessage()) || stopRequested (options))
                return outcome;

            const auto now = Clock::now();

            if (! waitingSince)
                waitingSince = nextNotice = now;

            if (now >= nextNotice)
            {
                if (options.onWaitingForDatabase != nullptr)
                    options.onWaitingForDatabase (outcome.getErrorMessage(),
                                                  (int) std::chrono::duration_cast<std::chrono::seconds> (now - *waitingSince).count());

                nextNotice += waitingReminderInterval;
            }

            std::this_thread::sleep_for (busyRetryDelay);
        }
    }

    juce::Result outcomeOf (const juce::String& error)
    {
        return error.isEmpty() ? juce::Result::ok() : juce::Result::fail (error);
    }

    /** A file gone by the time of the store, as the store writes it and the report tells it:
        "file not found", whatever its analysis found while it was there. */
    void markGone (SolvaranLibrary::Track& track)
    {
        track.status = detectionStatusName (DetectionStatus::fileNotFound);
        track.error = track.status;
    }

    /** Stores the scan's tracks in one transaction. A file that is gone by now (renamed or
        deleted while the scan ran) is stored as not found, as the window's queue stores it: a track
        the library holds keeps what an earlier analysis stored and changes only its status, and a
        new one is added with that status, so the library shows the file it could not keep. `gone`
        is set to the indices of the files found gone. */
    SolvaranLibrary::MutationResult storeScannedTracks (const juce::File& databaseFile, std::vector<SolvaranLibrary::Track> tracks,
                                                        std::vector<size_t>& gone)
    {
        SolvaranLibrary::MutationResult result;
        result.databaseFile = databaseFile;
        gone.clear();

        // Nothing to store (a scan cancelled before its first result) touches no database: a
        // missing one is not created for it.
        if (tracks.empty())
            return result;

        PluginSQLiteDatabase db;
        SolvaranLibrary::Transaction transaction (db, databaseFile, result.error);

        if (! transaction.isActive())
            return result;

        // Text an earlier version stored half by half is repaired first, in the same transaction,
        // so that a file named with an emoji meets its own row rather than getting a second one.
        if (const auto repaired = SolvaranLibrary::repairSplitSurrogateTexts (SolvaranLibrary::WriteTarget::within (db));
            repaired.error.isNotEmpty())
        {
            result.error = repaired.error;
            return result;
        }

        for (size_t i = 0; i < tracks.size(); ++i)
        {
            if (! juce::File (tracks[i].path).existsAsFile())
            {
                gone.push_back (i);
                markGone (tracks[i]);
            }
        }

        auto written = SolvaranLibrary::writeScannedTracks (SolvaranLibrary::WriteTarget::within (db), tracks);
        written.databaseFile = databaseFile;

        if (written.succeeded())
            transaction.commit (written.error);

        return written;
    }

    /** The counts of the kept entries: any status other than ok or an error text is an error. */
    void countOutcomes (SolvaranScanner::Result& result)
    {
        result.scannedCount = 0;
        result.errorCount = 0;

        for (const auto& entry : result.tracks)
        {
            if (entry.error.isNotEmpty() || entry.result.status != DetectionStatus::ok)
                ++result.errorCount;
            else
                ++result.scannedCount;
        }
    }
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

        // A database the results could not be stored in (foreign, newer, damaged, below a file,
        // on a full disk, past a file-size limit, behind a link that leads nowhere) is found
        // before hours of analysis: the library is opened as the store opens it, a new one
        // created with its schema, and another program's write lock is waited out, as at store
        // time. A new library the run cannot complete is removed again.
        const auto databaseFile = resolveLibraryDatabaseFile (options.databasePath);
        NewLibraryCleanup newLibrary (databaseFile);
        const auto cannotCreate = [&] (const juce::String& why)
        {
            result.error = "The library database " + databaseFile.getFullPathName() + " cannot be created: " + why + ".";
        };

        if (newLibrary.created())
        {
            if (const auto why = whyDatabaseCannotBeCreated (databaseFile); why.isNotEmpty())
            {
                cannotCreate (why);
                return result;
            }
        }

        const auto logFilesWereThere = databaseFile.getSiblingFile (databaseFile.getFileName() + "-wal").exists()
                                    || databaseFile.getSiblingFile (databaseFile.getFileName() + "-shm").exists();
        const auto writable = retryWhileLocked (options, databaseFile, [&databaseFile]
        {
            juce::String error;
            PluginSQLiteDatabase db;
            const SolvaranLibrary::Transaction transaction (db, databaseFile, error);
            return outcomeOf (error);
        });

        if (writable.failed())
        {
            if (newLibrary.created())
            {
                cannotCreate (writable.getErrorMessage());
            }
            else
            {
                result.error = writable.getErrorMessage();

                // An existing library refused (a full disk, a file-size limit) keeps no empty
                // "-wal" and "-shm" files its opening made: with them there, SQLite fails on the
                // library with "disk I/O error" until space is freed. Only files this opening
                // made and that hold nothing go, and only while no other program has it open.
                if (! logFilesWereThere)
                    removeIdleDatabaseLogFiles (databaseFile);
            }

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

        // A file the library holds under another path that reaches it (through a link) is
        // analysed and stored under that path: its track is updated, not doubled.
        files = SolvaranStoredFileLookup (databaseFile, options.inputPaths).storedFiles (files);
        std::sort (files.begin(), files.end(),
                   [] (const juce::File& a, const juce::File& b) { return a.getFullPathName() < b.getFullPathName(); });

        detectFiles (files, options, result);

        if (storeResults (result, options))
            newLibrary.keep();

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
        countOutcomes (result);

        if (! failures.isEmpty())
            result.error = failures.joinIntoString ("\n");
    }

    bool storeResults (Result& result, const Options& options)
    {
        const auto scannedTimeMs = juce::Time::currentTimeMillis();
        std::vector<SolvaranLibrary::Track> tracks;
        tracks.reserve (result.tracks.size());

        for (const auto& entry : result.tracks)
            tracks.push_back (trackFromDetection (entry, scannedTimeMs));

        const auto databaseFile = resolveLibraryDatabaseFile (result.database);
        SolvaranLibrary::MutationResult written;
        std::vector<size_t> gone;

        // The analysis may have taken hours: a write lock that another program holds past the
        // busy timeout is waited out, as the scan queue does, rather than losing every result.
        const auto stored = retryWhileLocked (options, databaseFile, [&]
        {
            written = storeScannedTracks (databaseFile, tracks, gone);
            return outcomeOf (written.error);
        });

        // A wait that a stop ended never made the attempt: its busy failure is the store's.
        const auto error = written.error.isNotEmpty() ? written.error : stored.getErrorMessage();

        if (written.canceled || error.isNotEmpty())
        {
            result.error = result.error.isEmpty() ? error : result.error + "\n" + error;
            return false;
        }

        // The report tells what the library got: a file gone before its result was stored was
        // not found, whatever its analysis said while it was there.
        for (const auto i : gone)
            markFileNotFound (result.tracks[i]);

        countOutcomes (result);
        return ! tracks.empty();
    }
}
