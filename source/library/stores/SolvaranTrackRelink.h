#pragma once

#include "library/database/SolvaranLibraryResults.h"
#include "model/records/SolvaranLibraryTrack.h"

#include <functional>

class SolvaranScanQueueCore;

/**
    Keeping a track's library record with its file when the program itself gives the file a new
    name: relinking moves the record, renaming moves the file on disk and then the record, and
    moves the file back when the record cannot follow. Both run on the caller's thread (the
    coordinator's operation thread) with their own connection.
*/
namespace SolvaranLibrary
{
    /** Moves the record stored under `oldPath` to the new record's path, keeping its analysis,
        content hash, size and time (only the name changed) and taking the new record's identity
        completed from the file name. The old path becomes an alias. `count` is 1 when it moved. */
    MutationResult relinkTrack (const juce::File& databaseFile, const juce::String& oldPath, const Track& newTrack);

    /** Whether `newFile` may be the new name of `oldFile`: a plain file name (not empty, no
        folder parts or "..", not starting with ".") in the same folder, with an extension of an
        audio format the program reads. False with the message otherwise. */
    bool isValidRenameTarget (const juce::File& oldFile, const juce::File& newFile, juce::String& error);

    /** Moves a file on disk; true on success. */
    using FileMover = std::function<bool (const juce::File& from, const juce::File& to)>;

    /** Renames the file and relinks its record while holding the queue's database lock, so no
        scan write interleaves; refused while either name has a queued or running analysis. On a
        failed relink the file is moved back. The queue's change is logged with both paths. The
        result's database is the queue's. An empty mover moves with the file system (tests pass
        one that fails). */
    MutationResult renameTrack (SolvaranScanQueueCore& queue, const juce::File& oldFile, const juce::File& newFile,
                                const FileMover& moveFile = {});
}
