#pragma once

#include "library/scan/SolvaranScanner.h"
#include "library/scan/SolvaranScanJobRows.h"
#include "library/scan/SolvaranScanQueueCore.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <thread>
#include <vector>

/**
    The application's persistent background analysis queue: files and folders handed to it become
    library tracks.

    A request is stored in the library database before enqueue returns. One discovery thread lists
    the audio files of each request and hands them over in chunks of 256 (a placeholder track and a
    job row each); worker threads claim jobs, mark them "Analyzing", analyse the file and store the
    result with the job row's deletion in one transaction. Whatever was not finished when the
    process ended (destroyed, crashed or killed) is in the database and resumes in the next queue on
    the same file; nothing finished is analysed again. A file that was being analysed when the
    process died is tried again first and on its own; should the process die during that try too,
    the next start gives it up as failed ("detection unavailable", with the reason in its error)
    instead of trying it at every start.

    Track statuses over a job: "Queued", "Analyzing", then the detection's message. A cleared or
    canceled job gives the track its earlier status and error back, or deletes the placeholder it
    created.

    Threads: every public function may be called from any thread. The two locks and the job table
    are the core's (SolvaranScanQueueCore), which the library's removal and renaming of tracks work
    on too: the state lock guards the in-memory state and is never held across disk or analysis
    work, so polling the summary never waits for the disk; the database lock serialises the
    queue's own database routines. Where both are held, the database lock is taken first. The
    constructor starts the threads and returns at once: the discovery thread first restores (the
    repair of text stored half by half, then the unfinished requests and jobs), waiting out another
    program's write lock for as long as it is held, and only then lists requests; the queue is not
    idle before the restore is done, though it reports no work for it. The destructor stops and
    joins the threads and leaves unfinished jobs "Queued".
*/
class SolvaranScanQueue final : public SolvaranScanQueueCore
{
public:
    struct Options
    {
        /** The library database; empty: "solvaran-dj.sqlite" in the data folder (written back). */
        juce::String databasePath;
        /** Worker threads; below 1 picks the automatic count from the hardware threads. */
        int threadCount = 0;
        SolvaranDetector::Options detectorOptions;
        /** Empty in the product; when set, workers call it instead of the per-file detection. */
        std::function<SolvaranScanner::FileResult (const juce::File&, const SolvaranDetector::Options&)> detectOverride;
        /** Empty in the product; when set, discovery calls it instead of findAudioFiles. */
        std::function<bool (const SolvaranScanner::Options&, std::vector<juce::File>&)> findAudioOverride;
    };

    /** One request waiting for discovery. */
    struct InputBatch
    {
        std::uint64_t sequence = 0;
        juce::int64 requestId = 0;
        juce::StringArray paths;
        juce::String groupId;
    };

    struct StoredRequest
    {
        juce::int64 id = 0;
        juce::StringArray paths;
        juce::String groupId;
    };

    using StoredJob = SolvaranLibrary::ScanJob;

    /** What the request and restore routines read or stored. */
    struct StoreResult
    {
        juce::File database;
        int count = 0;
        juce::String error;
        std::vector<StoredRequest> requests;
        std::vector<StoredJob> jobs;
    };

    /** A snapshot for the window's poll. The counters belong to the current run (or the last one,
        until the next request reaches an idle queue). */
    struct Summary
    {
        bool busy = false;
        bool discovering = false;
        int queued = 0;
        int analyzing = 0;
        int total = 0;
        int completed = 0;
        int failed = 0;
        int canceled = 0;
        std::uint64_t changeCounter = 0;
        std::uint64_t runNumber = 0;
        juce::String lastError;
        /** What the run's listing could not take (an input that is gone, a link that leads
            nowhere, a name that is not UTF-8): how many, and the first of them in the order met. */
        int skipped = 0;
        std::vector<SolvaranScanner::SkippedPath> skippedPaths;
    };

    /** The most skipped paths a summary names. The window lists every one of them for the user
        to read at leisure; past this only the count grows, so a folder of broken links costs a
        bounded list. */
    static constexpr int namedSkipCount = 1000;

    /** Files handed over per hand-over while a request is listed. */
    static constexpr int discoveryChunkSize = 256;

    explicit SolvaranScanQueue (Options options);
    ~SolvaranScanQueue();

    SolvaranScanQueue (const SolvaranScanQueue&) = delete;
    SolvaranScanQueue& operator= (const SolvaranScanQueue&) = delete;

    /** Stores a request for the non-blank paths (relative ones against the working folder) and
        queues it for discovery; ok also when no path is left to store. A database failure queues
        nothing and fails with the database's message; it is not the last error, which stays the
        runs' own, so a run going on meanwhile does not end with it.

        A caller's write that must land with the request or not at all goes in alsoWrite: it runs
        on the request's connection inside its transaction, and its failure (false, with the error
        filled) stores neither. It does not run when no path is left to store. */
    using AlongsideWrite = std::function<bool (PluginSQLiteDatabase&, juce::String& error)>;
    juce::Result enqueue (const juce::StringArray& paths, const juce::String& groupId = {},
                          const AlongsideWrite& alsoWrite = {});

    /** Cancels everything queued or running and gives every affected track its state before the
        queue touched it. The queue keeps running and accepts new requests at once. */
    void clear();

    Summary getSummary();

    /** The library changed outside the queue: raises the change counter. */
    void noteLibraryChanged() { wake(); }

    const Options& getOptions() const noexcept { return options; }
    int getWorkerCount() const noexcept { return (int) workers.size(); }

    // Inherited: waitUntilIdle (true when idle, false when the time-out passed first; the work
    // goes on) and markChanged (a database result's error becomes the last error; a clean result
    // raises the change counter when asked).

private:
    void restore();
    void discoveryLoop();
    void discoverBatch (const InputBatch& batch);
    bool enqueueDiscoveredFiles (std::uint64_t sequence, juce::int64 requestId, const juce::String& groupId,
                                 const std::vector<juce::File>& files);
    void workerLoop();
    void runJob (const Job& job);
    bool setJobState (const Job& job, const juce::String& state);
    bool persistResult (const Job& job, const SolvaranScanner::FileResult& result);
    void finishJob (const Job& job, bool success, bool changed);

    /** Runs a write of the job (which takes the database lock itself) again for as long as it
        fails only because another connection holds the database, waiting between tries with no
        lock held; returns the last result once it succeeds, fails otherwise, or the job is no
        longer wanted (cleared, removed, or the queue stopping). */
    template <typename Write>
    auto retryWhileBusy (const Job& job, Write&& write) -> decltype (write());
    bool waitBeforeRetry (const Job& job);
    /** The same for a write of the discovery thread: tried again until it no longer fails only
        because another connection holds the database, or `gone` (asked with the state lock held)
        says it is no longer wanted; an empty result when it was not wanted before the first try. */
    template <typename Write, typename Gone>
    auto untilFree (Write&& write, Gone&& gone) -> decltype (write());

    // The caller holds the state lock for everything below.
    bool isIdleLocked() const override;
    /** Nothing listed, queued or analysed, whether or not the restore is done. */
    bool hasNoWorkLocked() const;
    bool canClaimJob() const;
    void noteChange (bool countChange, const juce::String& path);
    bool isJobStale (const Job& job) const;
    bool isBatchStale (std::uint64_t sequence) const;
    void forgetJob (const Job& job);
    void addJob (const StoredJob& stored, std::uint64_t sequence);

    Options options;

    // Guarded by the state lock, with the core's job table, path index, pending ids, canceled count
    // (removedJobCount), change counter and last error.
    std::condition_variable discoveryCondition;
    std::condition_variable workCondition;
    std::deque<InputBatch> batches;
    bool stopping = false;
    bool restoring = true;          // until the discovery thread's restore is done
    bool discovering = false;
    int activeWorkers = 0;
    bool aloneRunning = false; // a job tried again on its own is being analysed
    int totalJobs = 0;
    int completedJobs = 0;
    int failedJobs = 0;
    std::uint64_t nextSequence = 0;
    std::uint64_t clearedSequence = 0;
    std::uint64_t clearCount = 0;
    std::uint64_t runNumber = 0;
    int skippedCount = 0;
    std::vector<SolvaranScanner::SkippedPath> skippedPaths;

    // Held open (idle, no transaction) for the queue's life once the file exists. Every routine
    // opens and closes its own connection; without another one open, each close would checkpoint
    // the write-ahead log and sync the file, which made the database writes the scan's bottleneck.
    // Guarded by the database lock.
    PluginSQLiteDatabase keptConnection;
    void keepConnectionOpen();

    std::thread discoveryThread;
    std::vector<std::thread> workers;
};
