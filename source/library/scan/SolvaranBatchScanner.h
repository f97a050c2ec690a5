#pragma once

#include "library/scan/SolvaranScanner.h"

#include <vector>

/**
    The batch scanner: a list of files and folders analysed in one run on a small pool of worker
    threads and stored in a library database. The command-line scan mode and the self-tests use it;
    the application's dropped files go through the persistent scan queue instead.

    Threads: scan and detectFiles run on the caller's thread and start their workers themselves;
    every worker ends before they return. Per run one mutex guards both cancel callbacks, the
    completed count and every onProgress call, so the callbacks are never called concurrently and
    progress counts rise strictly (in completion order). A single worker runs on the calling thread.
*/
namespace SolvaranScanner
{
    struct Result
    {
        juce::String database;      ///< the run's database path
        int inputCount = 0;         ///< input paths
        int fileCount = 0;          ///< audio files found
        int scannedCount = 0;       ///< detected ok without error text
        int errorCount = 0;         ///< any other status or an error text
        bool canceled = false;
        juce::String error;         ///< empty when the run succeeded
        std::vector<FileResult> tracks; ///< in file order, without files never finished
        std::vector<SkippedPath> skipped; ///< what the listing could not take, in the order met
    };

    /** The whole run: check the database path, open the database as the store will (a new one
        is created with its schema; a foreign, newer or damaged file, one behind a link that leads
        nowhere, or a new one that cannot be completed on a full disk or past a file-size limit
        fails before any file is listed or analysed, an existing file left as it was; another
        program's write lock is waited out as the store waits it out), find the audio files,
        detect them, store them. A new database in which the run stores no track (refused, no
        audio found, stopped first, a failed store) is removed again, with its journal files and
        the folders made for it.
        Fails with "No solvaran scanner database path was provided." or "No solvaran scanner audio
        files were found." before anything is detected. A cancellation while listing stores
        nothing; one while detecting still stores every finished file. */
    Result scan (const Options& options);

    /**
        Detects the files and fills the result's tracks, counts and canceled flag. Workers claim
        files one at a time. A worker that fails unexpectedly (an exception from the analysis or a
        callback) records the file it was working on as "detection unavailable", names the failure
        in the result's error text and goes on with the next file.
    */
    void detectFiles (const std::vector<juce::File>& files, const Options& options, Result& result);

    /** Writes every file result as a library track (one scan time, one write; a failed write puts
        its error into the result's). A failed analysis changes only the status of a known track.
        A file gone by the write reads "file not found" in the result and its counts; a known track
        keeps its analysis under it, an unknown one is not stored. A write refused because
        another connection holds the write lock is tried again once the lock is free, looked at
        every 250 ms (telling `onWaitingForDatabase` when the wait begins and every 10 s after),
        until it succeeds or a cancel check of the options answers true, which ends the wait
        within those 250 ms; a canceled wait keeps the busy error. True when tracks were stored;
        false when there were none or the write failed. */
    bool storeResults (Result& result, const Options& options);
}
