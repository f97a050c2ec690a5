#pragma once

#include "library/database/SolvaranLibraryResults.h"

class SolvaranScanQueueCore;

/**
    Removing tracks from the library deletes their rows, never their files. The cascades delete each
    track's key profiles, membership, scan job and aliases; ratings, Gems and BPM corrections are
    keyed by reference or content and stay, so re-adding the file brings them back. `count` is the
    number of track rows deleted. All run on the caller's thread with their own connection.
*/
namespace SolvaranLibrary
{
    /** Deletes the rows of the distinct paths in one transaction; a missing database or unknown
        path deletes nothing and is no error. */
    MutationResult deleteTrack (const juce::File& databaseFile, const juce::StringArray& paths,
                                const Operation& operation = {});

    /** The window's Remove: deletes the rows under the queue's database lock, then, once the rows
        are gone, makes the queue forget every queued or running job of those files (a running
        analysis then discards its result). A failed deletion keeps the jobs and becomes the queue's
        last error; a deletion raises the queue's change, logged with the paths. */
    MutationResult removeTracks (SolvaranScanQueueCore& queue, const juce::StringArray& paths);

    /** Deletes the local tracks whose file no longer exists. */
    MutationResult removeMissingTracks (const juce::File& databaseFile, const Operation& operation = {});
}
