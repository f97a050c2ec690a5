#pragma once

#include "library/database/SolvaranLibraryResults.h"
#include "model/records/SolvaranLibraryTrack.h"

#include <vector>

/**
    The library writes and reads the scan queue relies on: handing discovered files over as job
    rows with placeholder tracks, starting a job's analysis, and listing files already analysed and
    unchanged. Each call opens its own connection on the caller's thread and runs one immediate
    write transaction (the listing only reads); a failing step rolls the whole call back, so a
    half-registered batch of files never remains. The queue calls the writers under its database
    lock; they neither lock nor notify the queue themselves.
*/
namespace SolvaranLibrary
{
    /** One job row as the queue sees it. */
    struct ScanJob
    {
        juce::int64 id = 0;
        juce::String path;
        juce::String groupId;
        juce::String state;
    };

    /** The outcome of a hand-over: `count` is the number of existing jobs moved to the request's
        group; `jobs` are the jobs created, in input order (empty when the write failed). */
    struct ScanJobResult
    {
        juce::File databaseFile;
        int count = 0;
        juce::String error;
        std::vector<ScanJob> jobs;
    };

    /** Stored paths of a listing, or the error that ended it. */
    struct PathListing
    {
        juce::StringArray paths;
        juce::String error;
    };

    /**
        Hands discovered files over for one request. Per track: a file already linked to this
        request is skipped (a resumed listing); otherwise it is linked. A file that already has a
        job only moves to the track's group (when it has one). A file without a job gets one in the
        track's status, remembering whether a track row existed and its status and error; a new file
        gets a placeholder row, an existing track only its status (its analysis stays visible).
        Nothing happens for an empty list or a request id below 1.
    */
    ScanJobResult writeScanJob (const juce::File& databaseFile, juce::int64 requestId, const std::vector<Track>& tracks);

    /**
        Marks a job's track as started with the record's content hash and the job's state as
        status. `count` 1: the job stands and may be analysed; 0 without error: the job is gone.
        A placeholder of a new file is rewritten (job row first, then the track row, since the job
        refers to the track), and a library record whose file went missing with the same content is
        adopted onto the path; the job keeps its id and creation time.
    */
    MutationResult startScanJob (const juce::File& databaseFile, juce::int64 jobId, const Track& track);

    /** Which of the paths are library tracks analysed "ok" without error whose file still has the
        stored size and modification time; in row order, stored spelling. A missing database or an
        empty list gives an empty listing without error. */
    PathListing unchangedAnalysedPaths (const juce::File& databaseFile, const juce::StringArray& paths);
}
