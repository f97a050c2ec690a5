#pragma once

#include "library/database/SolvaranLibraryResults.h"
#include "library/database/SolvaranWriteBatch.h"
#include "model/records/SolvaranLibraryTrack.h"

#include <vector>

/**
    Track records into rows: the twenty track columns, the key-profile rows, the one-group
    membership and the rating row, and the two writers of whole tracks. A track is always written
    with its key-profile rows and its membership in one transaction, so no reader sees a track
    without the key rows of its analysis.

    The binders take statements the caller prepared on its connection and keep no state; the
    whole-track writers open their own connection on the caller's thread, or join the caller's
    open write transaction.
*/
namespace SolvaranLibrary
{
    /** Binds the twenty column values of the track (a fresh portable id when it has none; the
        record is not changed) and executes once. The caller resets the statement. */
    bool bindTrackRow (PluginSQLiteStatement& statement, const Track& track, juce::String& error);

    /** Writes one key-profile row of the path (its profile normalised first); the statement is
        reset whatever the outcome. */
    bool writeKeyProfileRow (PluginSQLiteStatement& insert, const juce::String& path, const KeyProfileResult& record,
                             juce::String& error);

    /** Replaces the path's key-profile rows with one per entry of `keyProfiles`, or with one row of
        the track's own key fields when the list is empty. */
    bool writeKeyProfileRows (PluginSQLiteStatement& deleteAll, PluginSQLiteStatement& insert, const Track& track,
                              juce::String& error);

    /** "__ungrouped__" removes the membership; any other group id is stored for the path. Callers
        skip an empty group id, which keeps the stored membership. */
    bool writeGroupMembership (PluginSQLiteStatement& deleteStatement, PluginSQLiteStatement& upsert, const Track& track,
                               juce::String& error);

    /** Stores the rating under the reference's path key, or deletes it for 0 or less. Callers
        reject ratings above 5 first. */
    bool writeRating (PluginSQLiteStatement& upsert, PluginSQLiteStatement& deleteStatement,
                      const juce::String& reference, int rating, juce::String& error);

    /** How the writers treat a track whose analysis failed. */
    enum class FailedAnalysis
    {
        /** Written like any other (an import restores what its file says). */
        writtenWhole,
        /** A scan's outcome: over a row the path already has, only the status, the error, the
            scan time and, when the file could be opened, the audio facts of what was read are
            written (upsertFailedScan), and the key-profile rows stay; a new path gets its row as
            usual. A file that went missing or could not be read during a rescan thus keeps what an
            earlier analysis found, but never a length it did not read. */
        statusOnly
    };

    /** Whether a track from a scan carries an analysis: status "ok" and no error text. */
    bool carriesAnalysis (const Track& track);

    /** The common writer: all tracks in one transaction, in order (a later track of the same path
        wins), each after the moved-file adoption check; with a scan job id of 1 or more the job's
        row must be deleted too. A cancelled or failed write leaves the file as it was. `count` is
        the number of tracks written. */
    MutationResult writeTracks (const juce::File& databaseFile, const std::vector<Track>& tracks,
                                const juce::String& trackStatement, const Operation& operation, juce::int64 scanJobId,
                                FailedAnalysis failed = FailedAnalysis::writtenWhole);

    /** The same into a target, which may be a caller's open write transaction (a failure or cancel
        then leaves the rollback to the caller). */
    MutationResult writeTracks (const WriteTarget& target, const std::vector<Track>& tracks,
                                const juce::String& trackStatement, const Operation& operation, juce::int64 scanJobId,
                                FailedAnalysis failed = FailedAnalysis::writtenWhole);

    /** writeTracks with the upsert statement and no scan job (metadata import, fixtures). */
    MutationResult upsertTracks (const juce::File& databaseFile, const std::vector<Track>& tracks,
                                 const Operation& operation = {});
    MutationResult upsertTracks (const WriteTarget& target, const std::vector<Track>& tracks, const Operation& operation);

    /** The identity as shared pages show it: completed from the file name, the version merged
        into the title (displayArtistTitle) and then cleared. */
    TrackIdentity identityOf (const Track& track);

    /** A batch scan's tracks, each as its scan found it, failed analyses as FailedAnalysis::statusOnly. */
    MutationResult writeScannedTracks (const WriteTarget& target, const std::vector<Track>& tracks);

    /** A scan job's finished track: written and its job row deleted in one transaction; fails
        with "The analysis queue item no longer exists" when the job is gone. A failed analysis
        is written as FailedAnalysis::statusOnly. */
    MutationResult writeAnalysedTrack (const juce::File& databaseFile, juce::int64 scanJobId, const Track& track);
}
