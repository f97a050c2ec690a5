#pragma once

#include "library/database/SolvaranLibraryResults.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <unordered_map>

/**
    The part of the application's persistent scan queue that library operations outside the queue
    work on: its two locks, its job table, the index from path key to queued or running job, the
    pending job ids, its counters and last error, and its idle waiters. The scan queue derives
    from this class and adds its discovery and worker threads; removal and renaming of tracks take
    it by reference and reach its state only through the public operations, which take the locks
    they need.

    Locks: `databaseLock` is held around every library write of the queue and around the library
    operations that must not interleave with them (holdLibraryWrites()); `stateLock` guards every
    member below it. When both are needed, take `databaseLock` first, then `stateLock`. Members
    marked "state lock held" must be called with `stateLock` held by the caller.

    A worker re-checks under the state lock, at every cancel check, that its job is still in the
    table and discards its result otherwise.
*/
class SolvaranScanQueueCore
{
public:
    /** One file waiting for or under analysis, under its job row's id. */
    struct Job
    {
        juce::String path;
        juce::String groupId;
        juce::String state;          // "Queued" or "Analyzing"
        bool removed = false;        // canceled: cleared, removed from the library or given up
        juce::int64 id = 0;
        std::uint64_t sequence = 0;  // of the request or restore that created it; a clear covers it
        bool alone = false;          // under way when the process last died: tried again on its own
    };

    /** The database file is resolved here (empty = the data folder's library). */
    explicit SolvaranScanQueueCore (const juce::File& databaseFile);
    virtual ~SolvaranScanQueueCore() = default;

    SolvaranScanQueueCore (const SolvaranScanQueueCore&) = delete;
    SolvaranScanQueueCore& operator= (const SolvaranScanQueueCore&) = delete;

    const juce::File& getDatabaseFile() const noexcept { return databaseFile; }

    /** Raises the change counter and wakes idle waiters when the queue is idle; returns the count
        it raised the counter to. Any thread. */
    std::uint64_t wake();

    /** wake for a change of the tracks stored under the paths (as the tracks table holds them)
        and of nothing else: the change is logged with them (see pathsOfChangesSince). */
    std::uint64_t wake (const juce::StringArray& changedTracks);

    /** Keeps a non-empty error of the write as the last error; raises the change counter when the
        flag is set and the write neither failed nor was cancelled; wakes idle waiters when idle. */
    void markChanged (const SolvaranLibrary::MutationResult& result, bool changed);

    /** markChanged for a write of the tracks stored under the paths (as the tracks table holds
        them): a change it raises is logged with the paths (see pathsOfChangesSince). */
    void markChanged (const SolvaranLibrary::MutationResult& result, bool changed, const juce::StringArray& paths);

    /** The tracks each change after `after` touched, by the count the change raised the counter
        to. A change whose tracks are not known (a restore, a clear, a change told by wake without
        its tracks), or one the log no longer holds, has no entry: its reader lists the whole
        library anew. Takes the state lock. */
    std::map<std::uint64_t, juce::StringArray> pathsOfChangesSince (std::uint64_t after);

    /** Waits up to the timeout for the queue to be idle; true when it is. */
    bool waitUntilIdle (int timeoutMs);

    /** Keeps the queue's own library writes out for as long as the returned lock is held, so that
        a library operation and a worker's result never interleave. Take it before any other lock
        of the queue. */
    std::unique_lock<std::mutex> holdLibraryWrites();

    /** Forgets every queued or running job of the paths (full path names, compared as the file
        system does): a running job's result is then discarded, pending ids are dropped and idle
        waiters woken. Takes the state lock. */
    void forgetJobsOfPaths (const juce::StringArray& fullPaths);

    /** Whether a queued or running job is indexed under any of the path keys. Takes the state lock. */
    bool hasJobForAnyPathKey (const juce::StringArray& pathKeys);

protected:
    /** State lock held: wakes the idle waiters when the queue is idle. */
    void notifyAll();

    /** State lock held: raises the change counter for a change of the tracks stored under the
        paths and logs them with it. */
    void raiseChangeCounter (const juce::StringArray& paths);

    /** State lock held: erases the index entry of the path's key when it points at the job. */
    void eraseJobsForPath (const juce::String& path, juce::int64 jobId);

    /** State lock held: whether a queued or running job is indexed under the path key. */
    bool hasJobForPathKey (const juce::String& pathKey) const;

    std::mutex databaseLock;
    std::mutex stateLock;

    std::map<juce::int64, Job> jobs;                               // job id -> job
    std::unordered_map<std::string, juce::int64> jobIndex;         // path key (UTF-8) -> queued or running job
    std::deque<juce::int64> pendingJobs;                           // queued job ids in order
    juce::int64 removedJobCount = 0;
    juce::uint64 changeCounter = 0;
    juce::String lastError;
    // The paths of the latest changes raised with known tracks, oldest first; bounded, so a reader
    // that fell behind lists everything anew.
    std::deque<std::pair<std::uint64_t, juce::StringArray>> changeLog;
    size_t loggedPathCount = 0;

    /** State lock held. Idle means nothing to do and nothing being done; the base knows only its
        job table and pending ids, the queue adds its discovery requests and busy workers. */
    virtual bool isIdleLocked() const { return pendingJobs.empty() && jobs.empty(); }

    /** State lock held. True while the queue shuts down; idle waiters are then not woken here. */
    virtual bool isStoppingLocked() const { return false; }

private:
    const juce::File databaseFile;
    std::condition_variable idleChanged;
};
