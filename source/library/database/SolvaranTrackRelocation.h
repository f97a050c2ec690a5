#pragma once

#include "model/records/SolvaranLibraryTrack.h"

/**
    Moving a track's library record to a new path: portable id, analysis, key-profile rows, group,
    rating, saved Gems and earlier paths (as aliases) all follow the file.

    Both functions run on the caller's connection inside the caller's write transaction; they
    neither begin nor commit, and on false the caller rolls back (its guard does so on return).
*/
namespace SolvaranLibrary
{
    /** Moves the record stored under `oldPath` (whose portable id is `oldPortableId`) to the
        track's path and gives it the track's file facts (name, folder, extension, size, time,
        content hash); everything else keeps the stored values. Saved Gems that would collide with
        Gems already stored at the new path are merged, the more recently updated one winning; a
        Gem between the old and the new path is dropped, since it would join the track to itself.
        False on a failed statement (SQLite's message) or when a row that must change exactly once
        did not (error left as it was). */
    bool relocateTrack (PluginSQLiteDatabase& db, const juce::String& oldPath, const juce::String& oldPortableId,
                        const Track& track, juce::String& error);

    /** Before a path gets its first row: ends any alias of the path, and when exactly one library
        track with the same content hash has lost its file, moves that record here. True also when
        nothing was adopted (no hash, path already known, no or several candidates).

        Content shared by more than maxAdoptionCandidates tracks (empty or silent files, one
        recording copied everywhere) identifies no single moved file and is never adopted: the
        check looks at no more rows than that, so a scan's cost stays linear in its files. */
    bool adoptMovedTrack (PluginSQLiteDatabase& db, const Track& track, juce::String& error);

    constexpr int maxAdoptionCandidates = 16;
}
