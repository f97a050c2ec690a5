#pragma once

#include "library/scan/SolvaranScanQueue.h"

/**
    The scan queue's database routines over its four tables (scan_requests, scan_request_paths,
    scan_request_files, scan_jobs). Each opens its own connection through the library's write
    transaction, reports through its result record and never throws; a failed step rolls the whole
    routine back. An empty database path means the data folder's "solvaran-dj.sqlite". Only
    insertScanRequest creates a missing database; the others treat a missing file as nothing to do
    (setScanJobState reports it). The queue calls them with its database mutex held.
*/

/** Stores a request: the non-empty paths made absolute against the working folder, in the caller's
    order, and the group (NULL when empty). The stored request is in `requests` only after a
    successful commit; with no path left nothing is touched. alsoWrite, when set, runs in the same
    transaction before the commit; its failure rolls the request back with its error. */
SolvaranScanQueue::StoreResult insertScanRequest (const juce::File& databaseFile, const juce::StringArray& paths,
                                                  const juce::String& groupId,
                                                  const SolvaranScanQueue::AlongsideWrite& alsoWrite = {});

/** Jobs a start gives up on: a row that still reads `state` was being analysed when the process
    died, in a try that was already the file's last. */
struct AbandonedScanJobs
{
    juce::String state;
    juce::String status;
    juce::String error;
};

/** At start, in one transaction: the jobs `abandoned` names (when its state is not empty) are ended
    as failScanJob ends one, with its status and error (`count` = jobs ended); every other job row
    and its track take the state (no error); then every request in creation order with its paths,
    and every job left in id order, each with the state its row held before this start. A missing
    file gives an empty result. */
SolvaranScanQueue::StoreResult loadPersistedScanQueue (const juce::File& databaseFile, const juce::String& state,
                                                       const AbandonedScanJobs& abandoned = {});

/** One job row takes the state; its track keeps its status. `count` 1 when the row was there. */
SolvaranLibrary::MutationResult markScanJob (const juce::File& databaseFile, juce::int64 jobId, const juce::String& state);

/** Deletes listed requests (their paths and file links go with them); `count` = requests deleted. */
SolvaranLibrary::MutationResult deleteScanRequest (const juce::File& databaseFile, const std::vector<juce::int64>& requestIds);

/** Every job row and its track take the state, without error; `count` = job rows. */
SolvaranLibrary::MutationResult resetScanJobs (const juce::File& databaseFile, const juce::String& state);

/** One job row and its track take the state; `count` 1. Fails with "The analysis queue item no
    longer exists" when the row is gone, "The analysis queue database no longer exists" when the
    file is. */
SolvaranLibrary::MutationResult setScanJobState (const juce::File& databaseFile, juce::int64 jobId, const juce::String& state);

/** Tracks that existed before their job get their earlier status and error back, placeholders are
    deleted, and both queue tables are emptied; `count` = job rows before the clear. */
SolvaranLibrary::MutationResult clearScanTables (const juce::File& databaseFile);

/** Undoes one job as clearScanTables does; `count` 1 when a row was discarded, 0 when none was left. */
SolvaranLibrary::MutationResult discardScanJob (const juce::File& databaseFile, juce::int64 jobId);

/** Ends a job whose result could not be stored: its track takes the status and the error and the
    job row is deleted, so the file is not analysed again at every start. `count` 1 when a row was
    ended, 0 when none was left. */
SolvaranLibrary::MutationResult failScanJob (const juce::File& databaseFile, juce::int64 jobId, const juce::String& status,
                                             const juce::String& error);
