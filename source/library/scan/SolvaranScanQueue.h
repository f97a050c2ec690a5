#pragma once

#include "analysis/detect/SolvaranScanner.h"
#include "library/scan/SolvaranScanJobRows.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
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
    the same file; nothing finished is analysed again.

    Track statuses over a job: "Queued", "Analyzing", then the detection's message. A cleared or
    canceled job gives the track its earlier status and error back, or deletes the placeholder it
    created.

    Threads: every public function may be called from any thread. Two locks: the state mutex guards
    the in-memory state and is never held across disk or analysis work, so polling the summary
    never waits for the disk; the database mutex serialises the queue's own database routines.
    Where both are held, the database mutex is taken first. The constructor restores and starts the
    threads; the destructor stops and joins them and leaves unfinished jobs "Queued".
*/
class SolvaranScanQueue final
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

    enum class JobState : std::int32_t { queued = 1, analyzing = 2 };

    /** One request waiting for discovery. */
    struct InputBatch
    {
        std::uint64_t sequence = 0;
        juce::int64 requestId = 0;
        juce::StringArray paths;
        juce::String groupId;
    };

    /** One file waiting for or under analysis. */
    struct Job
    {
        juce::int64 id = 0;
        std::uint64_t sequence = 0;
        juce::String path;
        juce::String groupId;
        JobState state = JobState::queued;
        bool canceled = false;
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
    };

    /** Files handed over per hand-over while a request is listed. */
    static constexpr int discoveryChunkSize = 256;

    explicit SolvaranScanQueue (Options options);
    ~SolvaranScanQueue();

    SolvaranScanQueue (const SolvaranScanQueue&) = delete;
    SolvaranScanQueue& operator= (const SolvaranScanQueue&) = delete;

    /** Stores a request for the non-blank paths (relative ones against the working folder) and
        queues it for discovery. A database failure queues nothing; it shows as the last error. */
    void enqueue (const juce::StringArray& paths, const juce::String& groupId = {});

    /** Cancels everything queued or running and gives every affected track its state before the
        queue touched it. The queue keeps running and accepts new requests at once. */
    void clear();

    Summary getSummary() const;

    /** True when idle, false when the time-out passed first (the work goes on). */
    bool waitUntilIdle (int timeoutMs);

    /** The library changed outside the queue: raises the change counter. */
    void noteLibraryChanged();

    /** Records a database result: its error becomes the last error; a clean result raises the change
        counter when asked. */
    void markChanged (const SolvaranLibrary::MutationResult& result, bool countChange);

    /** The library's track removal calls this before deleting the rows: live jobs of the paths are
        canceled, counted and forgotten, so a running analysis stops at its next check. */
    void cancelJobsForPaths (const juce::StringArray& paths);

    const Options& getOptions() const noexcept { return options; }
    const juce::File& getDatabaseFile() const noexcept { return databaseFile; }
    int getWorkerCount() const noexcept { return (int) workers.size(); }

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

    // The caller holds stateMutex for everything below.
    bool isIdle() const;
    void notifyIfIdle();
    void noteChange (bool countChange);
    bool isJobStale (const Job& job) const;
    bool isBatchStale (std::uint64_t sequence) const;
    bool ownsPath (const Job& job) const;
    void eraseJobsForPath (const Job& job);
    void releasePathKey (const Job& job);
    void forgetJob (const Job& job);

    Options options;
    juce::File databaseFile;

    mutable std::mutex stateMutex;
    std::condition_variable idleCondition;
    std::condition_variable discoveryCondition;
    std::condition_variable workCondition;

    std::deque<InputBatch> batches;
    std::deque<juce::int64> pendingJobIds;
    std::map<juce::int64, Job> jobs;
    std::map<juce::String, juce::int64> jobIdsByPathKey;
    bool stopping = false;
    bool discovering = false;
    int activeWorkers = 0;
    int totalJobs = 0;
    int completedJobs = 0;
    int failedJobs = 0;
    int canceledJobs = 0;
    std::uint64_t nextSequence = 0;
    std::uint64_t clearedSequence = 0;
    std::uint64_t changeCounter = 0;
    std::uint64_t runNumber = 0;
    juce::String lastError;

    std::mutex databaseMutex;

    // Held open (idle, no transaction) for the queue's life once the file exists. Every routine
    // opens and closes its own connection; without another one open, each close would checkpoint
    // the write-ahead log and sync the file, which made the database writes the scan's bottleneck.
    // Guarded by databaseMutex.
    PluginSQLiteDatabase keptConnection;
    void keepConnectionOpen();

    std::thread discoveryThread;
    std::vector<std::thread> workers;
};
