/*
 * Moves a track's database record to a new path and, for a rename, moves the file on disk first.
 * renameTrack takes the queue's write hold, checks the name, the jobs and the files, moves the
 * file, then hands a freshly read track to relinkTrack, which does its database checks and writes
 * in one WriteBatch. The order is fixed: relinkTrack wants the new file present and, when the two
 * path keys differ, the old one gone. If the relink fails, renameTrack moves the file back, so
 * that disk and record agree again.
 */
#include "library/stores/SolvaranTrackRelink.h"
#include <zov_common/utilities/PluginJsonText.h>

#include "library/database/SolvaranTrackForFile.h"
#include "library/database/SolvaranTrackRelocation.h"
#include "library/database/SolvaranWriteBatch.h"
#include "library/scan/SolvaranScanQueueCore.h"
#include "model/text/SolvaranLibraryPaths.h"
#include "model/text/SolvaranUserPath.h"

#include <sqlite3.h>

namespace
{
    const char* const missingTrackMessage = "The track is no longer in the Library";
    const char* const analysisRunningMessage = "Wait for this track's analysis to finish";
    const char* const invalidTargetMessage =
        "The new name must be a file name in the same folder, not empty, without \"/\", not starting with \".\", "
        "and ending in the extension of a supported audio format.";

    juce::File fileAt (const juce::String& path)
    {
        return resolveUserPath (path);
    }

    /** Steps a one-row query: 1 a row, 0 none, -1 a failure (error filled). */
    int stepOnce (PluginSQLiteDatabase& db, PluginSQLiteStatement& statement, juce::String& error)
    {
        // The error text is taken right after the failing step, before another call on the
        // connection can replace it.
        const auto step = statement.step();

        if (step == SQLITE_ROW)
            return 1;

        if (step == SQLITE_DONE)
            return 0;

        error = db.lastError();
        return -1;
    }
}

namespace SolvaranLibrary
{
    MutationResult relinkTrack (const juce::File& databaseFile, const juce::String& oldPath, const Track& newTrack)
    {
        MutationResult result;
        result.databaseFile = resolveDatabaseFile (databaseFile);
        const auto& newPath = newTrack.path;

        // Nothing to move is no error: the result goes back with only its database file filled in.
        if (oldPath.isEmpty() || newPath.isEmpty() || oldPath == newPath)
            return result;

        const auto displayName = newTrack.fileName.isNotEmpty() ? newTrack.fileName : fileAt (newPath).getFileName();
        const auto oldKey = pathKey (oldPath), newKey = pathKey (newPath);

        if (! fileAt (newPath).existsAsFile())
        {
            result.error = displayName + " is unavailable";
            return result;
        }

        // Two spellings with one key can name the same file, so the old path may still answer
        // after a move and the test is skipped. With differing keys, an old file that is still
        // there means the new one is a copy, and the record stays where it is.
        if (oldKey != newKey && fileAt (oldPath).existsAsFile())
        {
            result.error = fileAt (oldPath).getFileName() + " still exists at its previous location";
            return result;
        }

        WriteBatch batch (result.databaseFile, result.error);

        if (! batch.isActive())
            return result;

        auto& db = batch.database();
        auto moved = newTrack;
        juce::String portableId;

        {
            // Looked up by the exact stored path, not by its key. The block ends the statement's
            // life before the writes begin.
            PluginSQLiteStatement stored (db, "select portable_id,content_hash,file_size,modified_time_ms from tracks where path=?",
                                          result.error);

            if (stored.statement == nullptr || ! stored.bindText (1, oldPath, result.error))
                return result;

            const auto found = stepOnce (db, stored, result.error);

            // A missing row and a failure both stop here, but only the missing row needs a text;
            // on failure stepOnce has already filled the error.
            if (found <= 0)
            {
                if (found == 0)
                    result.error = missingTrackMessage;

                return result;
            }

            // The audio did not change, only its name.
            portableId = stored.columnText (0);
            moved.contentHash = stored.columnText (1);
            moved.fileSize = stored.columnInt64 (2);
            moved.modifiedTimeMs = stored.columnInt64 (3);
        }

        {
            // A job under either key blocks the move, because its analysis is tied to a path that
            // is about to change. This asks the stored jobs, so callers that did not ask the queue
            // are covered too.
            PluginSQLiteStatement jobs (db, "select 1 from scan_jobs where path_key in (?,?)", result.error);

            if (jobs.statement == nullptr || ! jobs.bindText (1, oldKey, result.error) || ! jobs.bindText (2, newKey, result.error))
                return result;

            const auto found = stepOnce (db, jobs, result.error);

            if (found != 0)
            {
                if (found > 0)
                    result.error = analysisRunningMessage;

                return result;
            }
        }

        {
            // The nocase match only gathers candidates; pathKey decides whether one really
            // collides. The track's own row is let through, so changing Song.wav to song.wav does
            // not collide with itself.
            PluginSQLiteStatement taken (db, "select path from tracks where path=? collate nocase", result.error);

            if (taken.statement == nullptr || ! taken.bindText (1, newPath, result.error))
                return result;

            int step = SQLITE_ROW;

            while ((step = taken.step()) == SQLITE_ROW)
            {
                const auto path = taken.columnText (0);

                if (path != oldPath && pathKey (path) == newKey)
                {
                    result.error = "Another Library track already uses " + displayName;
                    return result;
                }
            }

            // The loop also ends when a step fails. Taking that for "no collision" could put two
            // records on one path.
            if (step != SQLITE_DONE)
            {
                result.error = db.lastError();
                return result;
            }
        }

        // The completed identity is kept apart from the moved record and written by its own update
        // below.
        auto identity = newTrack.identity;
        identityFromFileName (identity, displayName);
        const auto identityText = writeJsonText (identity.toJson(), { false });

        // The second statement is prepared only when the first one was, so the error of a failed
        // first prepare is kept.
        auto* dropAlias = batch.prepare ("delete from track_path_aliases where path_key=?", result.error);
        auto* setIdentity = dropAlias == nullptr ? nullptr
                                                 : batch.prepare ("update tracks set identity_json=? where path=?", result.error);

        // The chain stops at the first failure and then does not reach the commit. The alias under
        // the new key goes first, because that path now belongs to a real track. The identity
        // update follows relocateTrack, since it looks for newPath, which the row carries only
        // once it has moved.
        const bool ok = setIdentity != nullptr
            && dropAlias->bindText (1, newKey, result.error) && dropAlias->execute (result.error)
            && relocateTrack (db, oldPath, portableId, moved, result.error)
            && setIdentity->bindText (1, identityText, result.error) && setIdentity->bindText (2, newPath, result.error)
            && setIdentity->execute (result.error)
            && batch.commit (result, 1);

        // A failure without a text would look like the harmless "nothing to move" result, so it
        // gets a general message.
        if (! ok && result.error.isEmpty())
            result.error = "The Library record for " + displayName + " could not be moved";

        return result;
    }

    // The extension is looked up without regard to case, so .WAV is treated like .wav. The error
    // is written only on refusal; on success the caller's text is left alone.
    bool isValidRenameTarget (const juce::File& oldFile, const juce::File& newFile, juce::String& error)
    {
        const auto name = newFile.getFileName();
        const auto extension = newFile.getFileExtension();

        const bool valid = name.isNotEmpty()
                        // Also refuses "." and ".."; dots inside a name ("Wait...wav") are plain
                        // characters, and the folder test below keeps the file where it was.
                        && ! name.startsWithChar ('.')
                        && ! name.containsAnyOf ("/\\")
                        && newFile.getParentDirectory() == oldFile.getParentDirectory()
                        && extension.isNotEmpty()
                        && getSupportedAudioFileWildcard().contains (extension, true);

        if (! valid)
            error = invalidTargetMessage;

        return valid;
    }

    MutationResult renameTrack (SolvaranScanQueueCore& queue, const juce::File& oldFile, const juce::File& newFile,
                                const FileMover& moveFile)
    {
        // One mover serves both the way there and the way back, so a mover passed in sees both
        // calls.
        const auto move = [&moveFile] (const juce::File& from, const juce::File& to)
        {
            return moveFile != nullptr ? moveFile (from, to) : from.moveFileTo (to);
        };

        // Held until the function returns, so the answers of the checks below still hold while the
        // file and its record move.
        const auto writes = queue.holdLibraryWrites();

        MutationResult result;
        result.databaseFile = queue.getDatabaseFile();

        if (oldFile.getFullPathName() == newFile.getFullPathName())
            return result;

        if (! isValidRenameTarget (oldFile, newFile, result.error))
            return result;

        // Asked before the disk is touched. relinkTrack would refuse for the same reason, but by
        // then the file would have to be moved back.
        if (queue.hasJobForAnyPathKey ({ pathKey (oldFile.getFullPathName()), pathKey (newFile.getFullPathName()) }))
        {
            result.error = analysisRunningMessage;
            return result;
        }

        if (! oldFile.existsAsFile())
        {
            result.error = oldFile.getFileName() + " is unavailable";
            return result;
        }

        // Where file names ignore case, Song.wav already "exists" as song.wav; the equal
        // identifier shows it is the same file and lets the rename go on. A different file must
        // stop it, because juce::File::moveFileTo deletes an existing target.
        if (newFile.exists() && newFile.getFileIdentifier() != oldFile.getFileIdentifier())
        {
            result.error = "A file named " + newFile.getFileName() + " already exists in this folder";
            return result;
        }

        if (! move (oldFile, newFile))
        {
            result.error = "Could not rename " + oldFile.getFileName()
                         + ". Check that it is not open in another application and that its folder is writable.";
            return result;
        }

        // Path and tags come from the file under its new name; relinkTrack then puts the stored
        // hash, size and time in place of whatever this record holds.
        auto renamed = makeTrackForFile (newFile, {});
        renamed.identity = readTrackIdentityTags (newFile.getFullPathName());
        const auto relinked = relinkTrack (queue.getDatabaseFile(), oldFile.getFullPathName(), renamed);
        // Copied field by field, so that databaseFile stays the one taken from the queue.
        result.count = relinked.count;
        result.canceled = relinked.canceled;
        result.error = relinked.error;

        if (result.succeeded())
        {
            // The track left its old path for the new one; a reader takes both in alone.
            queue.wake ({ oldFile.getFullPathName(), newFile.getFullPathName() });
            return result;
        }

        // The relink error is kept as the message; the hint is added only when the file could not
        // go back and so stays under a name the Library does not know.
        if (! move (newFile, oldFile))
            result.error << ". " << newFile.getFileName() << " kept its new name; add it to the Library again to relink it.";

        return result;
    }
}
