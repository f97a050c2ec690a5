/*
 * Stores, ranks, deletes and lists directed track pairs in the gem_transitions table, one row per
 * ordered pair of path keys. The public functions resolve the database file and open a connection
 * of their own, except readSavedGems, which reads on the one it is given. saveGem alone opens
 * through db.open and ensureSchema; the others go through openExisting, so a missing library ends
 * the call early. Rank changes and deletions then pass their statement to writeAsOwn, which
 * commits only when that statement reports success. Failures come back as text in the result's
 * error.
 */
#include "library/stores/SolvaranSavedGems.h"

#include "library/database/SolvaranLibraryChangeWatch.h"
#include "library/database/SolvaranLibrarySchema.h"
#include "library/database/SolvaranOptionalBindings.h"
#include "model/text/SolvaranLibraryPaths.h"

#include <sqlite3.h>

namespace
{
    const char* const bothTracksMessage = "A saved gem requires both source and destination tracks";
    const char* const selfGemMessage = "A track cannot form a saved gem with itself";
    const char* const rankRangeMessage = "A saved gem rank must be between 1 and 5, or unranked";
    const char* const missingGemMessage = "The saved gem no longer exists";

    // Rank 0 means unranked in memory and null in the table: 3 is bound as 3, 0 as null. The
    // upsert in saveGem and the sort in readSavedGems both depend on null, so a stored 0 would
    // count as a real rank there.
    bool bindRank (PluginSQLiteStatement& statement, int index, int rank, juce::String& error)
    {
        return rank == 0 ? statement.bindNull (index, error) : statement.bindInt (index, rank, error);
    }

    /** The last part of a path or reference after either slash. */
    juce::String fileNamePart (const juce::String& path)
    {
        // Backslashes are turned first so that one search serves both separators: "C:\Music\a.mp3"
        // gives "a.mp3". Text without a slash comes back whole, and text ending in a slash gives
        // an empty name.
        return path.replaceCharacter ('\\', '/').fromLastOccurrenceOf ("/", false, false);
    }

    /** Opens an existing library for a single-statement write; false when the file is missing
        (nothing to change) or the open failed (error filled). */
    bool openExisting (PluginSQLiteDatabase& db, const juce::File& file, juce::String& error)
    {
        // Both failures fold into false, so a caller that must tell them apart looks at the error:
        // empty means there was no file, filled means the open failed.
        return SolvaranLibrary::openForReading (db, file, error) == SolvaranLibrary::ReadableDatabase::open;
    }

    /** Runs the single-statement write in a transaction of its own, committed as this process's
        own, so a window watching the library does not take it for another program's (a Gem's
        rank is shown in place, and a new listing would move its row). A failed write rolls back
        when the connection closes. */
    template <typename Write>
    bool writeAsOwn (PluginSQLiteDatabase& db, juce::String& error, Write&& write)
    {
        // The immediate begin asks for the write lock before the write runs, so a busy database
        // fails here and not halfway through. The chain stops at the first false: a write that
        // returns false is never committed.
        return db.exec ("begin immediate transaction", error) && write()
            && SolvaranLibraryChangeWatch::commitOwnWrite (db, error);
    }
}

namespace SolvaranLibrary
{
    MutationResult saveGem (const juce::File& databaseFile, const SavedGem& gem)
    {
        MutationResult result;
        // Set before the checks, so that even a rejected Gem's result names the file it was meant
        // for.
        result.databaseFile = resolveDatabaseFile (databaseFile);
        const auto source = gem.sourcePath.trim(), destination = gem.destinationPath.trim();

        // The keys are compared, not the texts, so two spellings of one path that share a key are
        // refused as a self pair as well. The tests form one chain, and the first that applies
        // supplies the message.
        if (source.isEmpty() || destination.isEmpty())
            result.error = bothTracksMessage;
        else if (pathKey (source) == pathKey (destination))
            result.error = selfGemMessage;
        else if (gem.rank < 0 || gem.rank > 5)
            result.error = rankRangeMessage;

        // Leaving before the open keeps a rejected Gem from creating a database.
        if (result.error.isNotEmpty())
            return result;

        PluginSQLiteDatabase db;

        // The schema has to be in place before the upsert is prepared, because SQLite resolves
        // table and column names when it compiles a statement.
        if (! db.open (result.databaseFile, result.error) || ! ensureSchema (db, result.error))
            return result;

        const auto now = juce::Time::currentTimeMillis();
        // The conflict target is the ordered key pair, so A to B and B to A are separate rows. On
        // a conflict created_time_ms is left out of the update and so keeps its first value, while
        // coalesce takes the new rank unless it is null: a stored 4 saved again with rank 0 stays
        // 4, and with rank 2 becomes 2. Saving therefore cannot clear a rank; setGemRank does
        // that.
        PluginSQLiteStatement upsert (db,
            "insert into gem_transitions (source_path_key,destination_path_key,source_path,destination_path,source_file_name,"
            "destination_file_name,rank,created_time_ms,updated_time_ms,key_profile_id,transition_summary,context_json) "
            "values (?,?,?,?,?,?,?,?,?,?,?,?) on conflict(source_path_key,destination_path_key) do update set "
            "source_path=excluded.source_path,destination_path=excluded.destination_path,"
            "source_file_name=excluded.source_file_name,destination_file_name=excluded.destination_file_name,"
            "rank=coalesce(excluded.rank,gem_transitions.rank),updated_time_ms=excluded.updated_time_ms,"
            "key_profile_id=excluded.key_profile_id,transition_summary=excluded.transition_summary,"
            "context_json=excluded.context_json", result.error);

        // The null check comes first because the binds need a compiled statement, and the chain
        // stops at the first failure. The bind indexes follow the column order of the insert.
        // Missing file names are taken from the paths, and times of zero or less are replaced by
        // the current time.
        const bool ok = upsert.statement != nullptr
            && upsert.bindText (1, pathKey (source), result.error)
            && upsert.bindText (2, pathKey (destination), result.error)
            && upsert.bindText (3, source, result.error)
            && upsert.bindText (4, destination, result.error)
            && upsert.bindText (5, gem.sourceFileName.isNotEmpty() ? gem.sourceFileName : fileNamePart (source), result.error)
            && upsert.bindText (6, gem.destinationFileName.isNotEmpty() ? gem.destinationFileName : fileNamePart (destination), result.error)
            && bindRank (upsert, 7, gem.rank, result.error)
            && upsert.bindInt64 (8, gem.createdTimeMs > 0 ? gem.createdTimeMs : now, result.error)
            && upsert.bindInt64 (9, gem.updatedTimeMs > 0 ? gem.updatedTimeMs : now, result.error)
            && bindOptionalText (upsert, 10, gem.keyProfileId, result.error)
            && bindOptionalText (upsert, 11, gem.transitionSummary, result.error)
            && bindOptionalText (upsert, 12, gem.contextJson, result.error)
            && upsert.execute (result.error);

        // The count is 1 for a new Gem and for a refreshed one alike.
        if (ok)
            result.count = 1;

        return result;
    }

    MutationResult setGemRank (const juce::File& databaseFile, const juce::String& sourcePath,
                               const juce::String& destinationPath, int rank)
    {
        MutationResult result;
        result.databaseFile = resolveDatabaseFile (databaseFile);

        if (rank < 0 || rank > 5)
        {
            result.error = rankRangeMessage;
            return result;
        }

        PluginSQLiteDatabase db;

        if (! openExisting (db, result.databaseFile, result.error))
        {
            // An empty error here means there is no library file. That is a failure for a rank
            // change, since there is no Gem to rank, whereas deleteGem returns the same case
            // without an error.
            if (result.error.isEmpty())
                result.error = missingGemMessage;

            return result;
        }

        // Prepared before the transaction begins; a failed prepare shows as a null statement,
        // which the write checks first. Declared after db, it is also destroyed before the
        // connection.
        PluginSQLiteStatement update (db, "update gem_transitions set rank=?,updated_time_ms=? "
                                          "where source_path_key=? and destination_path_key=?", result.error);

        const auto written = writeAsOwn (db, result.error, [&]
        {
            if (update.statement == nullptr || ! bindRank (update, 1, rank, result.error)
                || ! update.bindInt64 (2, juce::Time::currentTimeMillis(), result.error)
                || ! update.bindText (3, pathKey (sourcePath), result.error)
                || ! update.bindText (4, pathKey (destinationPath), result.error)
                || ! update.execute (result.error))
                return false;

            result.count = changedRows (db);

            // The statement succeeds even when no row matches, so the row count is what reveals a
            // missing Gem. Returning false then skips the commit.
            if (result.count == 0)
                result.error = missingGemMessage;

            return result.count != 0;
        });

        // Makes sure that no failed write returns with an empty error, which a caller would read
        // as success.
        if (! written && result.error.isEmpty())
            result.error = missingGemMessage;

        return result;
    }

    MutationResult deleteGem (const juce::File& databaseFile, const juce::String& sourcePath,
                              const juce::String& destinationPath)
    {
        MutationResult result;
        result.databaseFile = resolveDatabaseFile (databaseFile);
        PluginSQLiteDatabase db;

        if (! openExisting (db, result.databaseFile, result.error))
            return result;

        PluginSQLiteStatement remove (db, "delete from gem_transitions where source_path_key=? and destination_path_key=?",
                                      result.error);

        writeAsOwn (db, result.error, [&]
        {
            if (remove.statement == nullptr || ! remove.bindText (1, pathKey (sourcePath), result.error)
                || ! remove.bindText (2, pathKey (destinationPath), result.error) || ! remove.execute (result.error))
                return false;

            // Zero rows is a valid outcome here, so the write returns true and commits, unlike in
            // setGemRank.
            result.count = changedRows (db);
            return true;
        });

        return result;
    }

    MutationResult clearGems (const juce::File& databaseFile)
    {
        MutationResult result;
        result.databaseFile = resolveDatabaseFile (databaseFile);
        PluginSQLiteDatabase db;

        if (openExisting (db, result.databaseFile, result.error))
            writeAsOwn (db, result.error, [&]
            {
                if (! db.exec ("delete from gem_transitions", result.error))
                    return false;

                // Taken straight after the delete, before the commit runs further work on the
                // connection.
                result.count = changedRows (db);
                return true;
            });

        return result;
    }

    SavedGemListing listSavedGems (const juce::File& databaseFile)
    {
        SavedGemListing listing;
        listing.databaseFile = resolveDatabaseFile (databaseFile);
        PluginSQLiteDatabase db;

        if (openExisting (db, listing.databaseFile, listing.error))
            readSavedGems (db, listing);

        return listing;
    }

    void readSavedGems (PluginSQLiteDatabase& db, SavedGemListing& listing)
    {
        // Equal file names from different folders are kept apart by source_path_key, so one
        // source's Gems stay together. Within a source the case term puts nulls last: ranks null,
        // 2 and 5 come out as 5, 2, null. The final key makes the order of ties definite.
        PluginSQLiteStatement statement (db,
            "select source_path,destination_path,source_file_name,destination_file_name,key_profile_id,transition_summary,"
            "rank,created_time_ms,updated_time_ms,context_json from gem_transitions order by source_file_name collate nocase,"
            "source_path_key,case when rank is null then 1 else 0 end,rank desc,destination_file_name collate nocase,"
            "destination_path_key", listing.error);

        if (statement.statement == nullptr)
            return;

        int step = SQLITE_ROW;

        while ((step = statement.step()) == SQLITE_ROW)
        {
            SavedGem gem;
            gem.sourcePath = statement.columnText (0);
            gem.destinationPath = statement.columnText (1);
            gem.sourceFileName = statement.columnText (2);
            gem.destinationFileName = statement.columnText (3);
            gem.keyProfileId = statement.columnText (4);
            gem.transitionSummary = statement.columnText (5);
            // Keeps negative values out of the record, so an unranked Gem carries the same 0 that
            // bindRank turns into null.
            gem.rank = juce::jmax (0, statement.columnInt (6));
            gem.createdTimeMs = statement.columnInt64 (7);
            gem.updatedTimeMs = statement.columnInt64 (8);
            gem.contextJson = statement.columnText (9);
            listing.gems.push_back (gem);
        }

        // The loop also ends on an error, and only SQLITE_DONE proves that all rows were read. The
        // rows gathered so far are dropped so that a partial list cannot pass for the whole; count
        // is still at its default.
        if (step != SQLITE_DONE)
        {
            listing.error = db.lastError();
            listing.gems.clear();
            return;
        }

        listing.count = (int) listing.gems.size();
    }
}
