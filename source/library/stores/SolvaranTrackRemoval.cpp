/*
 * Deletes track rows, with deleteTrack as the one place that writes them. removeTracks runs it
 * under the queue's write hold and then drops the jobs of the same paths; removeMissingTracks
 * reads the stored paths, tests each on disk and passes on those without a file. The deleted rows
 * are counted in the result only after the batch has committed.
 */
#include "library/stores/SolvaranTrackRemoval.h"

#include "library/database/SolvaranWriteBatch.h"
#include "library/scan/SolvaranScanQueueCore.h"
#include "model/text/SolvaranLibraryPaths.h"
#include "model/text/SolvaranUserPath.h"

#include <sqlite3.h>

namespace SolvaranLibrary
{
    MutationResult deleteTrack (const juce::File& databaseFile, const juce::StringArray& paths, const Operation& operation)
    {
        MutationResult result;
        result.databaseFile = resolveDatabaseFile (databaseFile);

        if (operation.cancelled())
        {
            setCancelled (result);
            return result;
        }

        // Tested before a WriteBatch is made, so a missing database gives an empty result and no
        // attempt to open it.
        if (paths.isEmpty() || ! result.databaseFile.existsAsFile())
            return result;

        // Exact duplicates and empty paths are dropped, so that the progress total matches the
        // steps really taken.
        juce::StringArray distinct;

        for (const auto& path : paths)
        {
            if (operation.cancelled())
            {
                setCancelled (result);
                return result;
            }

            if (path.isNotEmpty())
                distinct.addIfNotAlreadyThere (path);
        }

        if (distinct.isEmpty())
            return result;

        operation.report (0, distinct.size());
        WriteBatch batch (result.databaseFile, result.error);

        if (! batch.isActive())
            return result;

        auto* remove = batch.prepare ("delete from tracks where path = ?", result.error);

        if (remove == nullptr)
            return result;

        int deleted = 0;

        // The rows are counted right after the execute and before the reset; a path without a row
        // adds 0, so three paths of which one is unknown give 2. The reset readies the shared
        // statement for the next path.
        const bool committed = batch.run (result, distinct.size(), operation, [&] (int i, juce::String& error)
        {
            const bool ok = remove->bindText (1, distinct[i], error) && remove->execute (error);
            deleted += ok ? changedRows (batch.database()) : 0;
            remove->reset();
            return ok;
        });

        if (committed)
            result.count = deleted;

        return result;
    }

    MutationResult removeTracks (SolvaranScanQueueCore& queue, const juce::StringArray& paths)
    {
        juce::StringArray fullPaths;

        // Duplicates follow the platform's rule for file names: where case does not matter, A.wav
        // and a.wav count as one and the first spelling is kept.
        for (const auto& path : paths)
            if (path.isNotEmpty())
                fullPaths.addIfNotAlreadyThere (resolveUserPath (path).getFullPathName(),
                                                ! juce::File::areFileNamesCaseSensitive());

        if (fullPaths.isEmpty())
            return {};

        MutationResult result;

        {
            // Rows first, then the jobs: a failed deletion must leave the jobs (and their
            // placeholder rows) consistent, so that nothing half-removed reappears on the next
            // start. The database lock keeps the workers from writing a result in between.
            const auto writes = queue.holdLibraryWrites();
            result = deleteTrack (queue.getDatabaseFile(), fullPaths);

            if (result.succeeded())
                queue.forgetJobsOfPaths (fullPaths);
        }

        // Called after the block has released the write hold, and for a failed deletion too, so
        // that the queue learns of the error.
        queue.markChanged (result, true, fullPaths);
        return result;
    }

    MutationResult removeMissingTracks (const juce::File& databaseFile, const Operation& operation)
    {
        MutationResult result;
        result.databaseFile = resolveDatabaseFile (databaseFile);
        juce::StringArray stored;

        {
            // The reading connection closes with this block, before the slow disk checks and
            // before deleteTrack opens its own for writing.
            PluginSQLiteDatabase db;

            if (openForReading (db, result.databaseFile, result.error) != ReadableDatabase::open)
                return result;

            PluginSQLiteStatement statement (db, "select path from tracks order by path", result.error);

            if (statement.statement == nullptr)
                return result;

            int step = SQLITE_ROW;

            while ((step = statement.step()) == SQLITE_ROW)
            {
                if (operation.cancelled())
                {
                    setCancelled (result);
                    return result;
                }

                stored.add (statement.columnText (0));
            }

            // A failed step also ends the loop; a partly read list is given up rather than worked
            // on.
            if (step != SQLITE_DONE)
            {
                result.error = db.lastError();
                return result;
            }
        }

        juce::StringArray missing;
        operation.report (0, stored.size());

        for (int i = 0; i < stored.size(); ++i)
        {
            if (operation.cancelled())
            {
                setCancelled (result);
                return result;
            }

            if (! juce::File (stored[i]).existsAsFile())
                missing.add (stored[i]);

            operation.report (i + 1, stored.size());
        }

        // Progress starts afresh here: 500 stored tracks with 3 missing count up to 500, then
        // begin again at 0 of 3. With none missing, deleteTrack returns without opening a batch.
        return deleteTrack (databaseFile, missing, operation);
    }
}
