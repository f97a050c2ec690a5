/*
 * Stores the analysis queue in SQLite and keeps the status of the matching library tracks in step
 * with it. Requests hold ordered paths, while job rows also remember a track's earlier status and
 * error so that a job can be undone. A routine opens a connection, works in one write transaction
 * and hands back its count or rows once the commit has succeeded; returning earlier rolls the work
 * back. Error text travels by reference from the statement helpers into the result record. Tracks
 * and jobs are matched by path, so a statement that finds tracks through scan_jobs has to run
 * before those job rows are deleted.
 */
#include "library/scan/SolvaranScanQueueTables.h"

#include "library/database/SolvaranLibrarySchema.h"
#include "library/database/SolvaranOptionalBindings.h"
#include "library/scan/SolvaranAudioFileFinder.h"
#include "model/text/SolvaranLibraryPaths.h"

#include <algorithm>
#include <memory>
#include <sqlite3.h>

namespace
{
    using SolvaranLibrary::MutationResult;

    const char* const missingDatabaseMessage = "The analysis queue database no longer exists";
    const char* const missingJobMessage = "The analysis queue item no longer exists";

    // The single parameter is the job state, written as the track's status. It selects tracks
    // through the job rows present when it runs, so a job deleted earlier in the same transaction
    // no longer affects its track.
    const char* const restoreTrackStatusSql = "update tracks set status=?,error=null where path in (select path from scan_jobs)";

    /**
        One routine's connection and write transaction on an existing database. Inactive when the
        file is missing (nothing to do; the file is never created) or when the transaction could
        not begin (the result's error says why). Declared before the routine's statements, so they
        are finalised first and an uncommitted transaction rolls back on return.
    */
    class ExistingDatabaseWrite
    {
    public:
        explicit ExistingDatabaseWrite (const juce::File& databaseFile)
        {
            // Resolved first, so that the existence test, the transaction and the caller all see
            // the same file.
            result.databaseFile = SolvaranLibrary::resolveDatabaseFile (databaseFile);

            if (result.databaseFile.existsAsFile())
                transaction = std::make_unique<SolvaranLibrary::Transaction> (db, result.databaseFile, result.error);
        }

        bool isActive() const { return transaction != nullptr && transaction->isActive(); }
        // Dereferences the transaction without a test, so call it only after isActive() has
        // returned true.
        bool commit() { return transaction->commit (result.error); }

        MutationResult result;
        PluginSQLiteDatabase db;

    private:
        // Declared after db because members are destroyed in reverse order: the transaction ends
        // while its connection still exists.
        std::unique_ptr<SolvaranLibrary::Transaction> transaction;
    };

    // One statement run once with text parameters bound in order.
    bool run (PluginSQLiteDatabase& db, const juce::String& sql, const juce::StringArray& texts, juce::String& error)
    {
        PluginSQLiteStatement statement (db, sql, error);

        if (statement.statement == nullptr)
            return false;

        // SQLite numbers parameters from 1 while the array starts at 0, so { status, error, state
        // } fills the first, second and third question mark. An empty array binds nothing, which
        // suits SQL without parameters.
        for (int i = 0; i < texts.size(); ++i)
            if (! statement.bindText (i + 1, texts[i], error))
                return false;

        return statement.execute (error);
    }

    // A step that yields neither a row nor done takes the connection's message.
    bool stepRow (PluginSQLiteStatement& statement, const PluginSQLiteDatabase& db, bool& hasRow, juce::String& error)
    {
        // The return value tells whether the step worked, and hasRow whether there is data to
        // read. Reaching the end is therefore true with hasRow false, and callers must test both
        // before reading columns.
        const auto code = statement.step();
        hasRow = code == SQLITE_ROW;

        if (hasRow || code == SQLITE_DONE)
            return true;

        error = db.lastError();
        return false;
    }
}

SolvaranScanQueue::StoreResult insertScanRequest (const juce::File& databaseFile, const juce::StringArray& paths,
                                                  const juce::String& groupId,
                                                  const SolvaranScanQueue::AlongsideWrite& alsoWrite)
{
    SolvaranScanQueue::StoreResult result;
    result.database = SolvaranLibrary::resolveDatabaseFile (databaseFile);

    // Empty entries are dropped before positions are given out: { "", "a", "b" } is stored with
    // "a" at path_order 0 and "b" at 1.
    juce::StringArray resolved;
    for (const auto& path : paths)
        if (path.isNotEmpty())
            resolved.add (resolveInputPath (path).getFullPathName());

    // Leaves before the database is opened, so a call without usable paths neither creates the
    // file nor stores a request that has no paths.
    if (resolved.isEmpty())
        return result;

    PluginSQLiteDatabase db;
    SolvaranLibrary::Transaction transaction (db, result.database, result.error);

    if (! transaction.isActive())
        return result;

    PluginSQLiteStatement insertRequest (db, "insert into scan_requests (group_id,created_time_ms) values (?,?)", result.error);

    if (insertRequest.statement == nullptr
        || ! SolvaranLibrary::bindOptionalText (insertRequest, 1, groupId, result.error)
        || ! insertRequest.bindInt64 (2, juce::Time::currentTimeMillis(), result.error)
        || ! insertRequest.execute (result.error))
        return result;

    // Has to be read before the path inserts, because a later insert on the same connection can
    // replace the last row id.
    const auto requestId = (juce::int64) sqlite3_last_insert_rowid (db.handle);
    PluginSQLiteStatement insertPath (db, "insert into scan_request_paths (request_id,path_order,path) values (?,?,?)", result.error);

    if (insertPath.statement == nullptr)
        return result;

    for (int i = 0; i < resolved.size(); ++i)
    {
        if (! insertPath.bindInt64 (1, requestId, result.error) || ! insertPath.bindInt (2, i, result.error)
            || ! insertPath.bindText (3, resolved[i], result.error) || ! insertPath.execute (result.error))
            return result;

        // SQLite refuses new bindings on a statement that has been stepped but not reset, so the
        // next path needs this.
        insertPath.reset();
    }

    // Runs after the request and its paths are written and on the same connection, so the callback
    // can already read those rows and its own writes are committed or rolled back with them.
    if (alsoWrite && ! alsoWrite (db, result.error))
    {
        // A callback may decline without giving a reason. The fixed text keeps the error from
        // being empty, so the caller can tell this from a stored request.
        if (result.error.isEmpty())
            result.error = "canceled";

        return result;
    }

    if (transaction.commit (result.error))
        result.requests.push_back ({ requestId, resolved, groupId });

    return result;
}

// The order of steps matters: job rows are copied into memory first, since the later updates
// overwrite the states they held, then abandoned jobs are ended, the remaining ones are reset, and
// the requests are read last.
SolvaranScanQueue::StoreResult loadPersistedScanQueue (const juce::File& databaseFile, const juce::String& state,
                                                       const AbandonedScanJobs& abandoned)
{
    SolvaranScanQueue::StoreResult result;
    result.database = SolvaranLibrary::resolveDatabaseFile (databaseFile);

    if (! result.database.existsAsFile())
        return result;

    PluginSQLiteDatabase db;
    SolvaranLibrary::Transaction transaction (db, result.database, result.error);

    if (! transaction.isActive())
        return result;

    // Drops whatever was collected so far, because the uncommitted changes roll back and partial
    // lists would not match the database. The error and the database path stay in the result.
    const auto fail = [&result]
    {
        result.requests.clear();
        result.jobs.clear();
        result.count = 0;
        return result;
    };

    // The rows as the last process left them: a job still "Analyzing" was under way when it died.
    {
        PluginSQLiteStatement jobRows (db, "select id,path,group_id,state from scan_jobs order by id", result.error);
        if (jobRows.statement == nullptr)
            return fail();

        // The loop ends through stepRow, which sets row to false at the end of the data; that last
        // pass adds nothing.
        for (bool row = true; row;)
        {
            if (! stepRow (jobRows, db, row, result.error))
                return fail();

            if (row)
                result.jobs.push_back ({ jobRows.columnInt64 (0), jobRows.columnText (1), jobRows.columnText (2),
                                         jobRows.columnText (3) });
        }
    }

    if (abandoned.state.isNotEmpty())
    {
        // Counted from the rows in memory: with 5 jobs read and 2 of them in the abandoned state,
        // 3 remain and count is 2.
        const auto before = result.jobs.size();
        result.jobs.erase (std::remove_if (result.jobs.begin(), result.jobs.end(),
                                           [&] (const auto& job) { return job.state == abandoned.state; }),
                           result.jobs.end());
        result.count = (int) (before - result.jobs.size());

        // Tracks are updated before the delete because the subquery finds their paths through the
        // job rows. With nothing abandoned, both statements are skipped.
        if (result.count > 0
            && (! run (db, "update tracks set status=?,error=? where path in (select path from scan_jobs where state=?)",
                       { abandoned.status, abandoned.error, abandoned.state }, result.error)
                || ! run (db, "delete from scan_jobs where state=?", { abandoned.state }, result.error)))
            return fail();
    }

    // Runs after the abandoned rows are gone, so the track reset, which also clears errors, does
    // not reach a track whose job was just ended unless another job row has the same path.
    if (! run (db, "update scan_jobs set state=?", { state }, result.error)
        || ! run (db, restoreTrackStatusSql, { state }, result.error))
        return fail();

    {
        // The inner join leaves out a request that has no path rows. Sorting by r.id after the
        // creation time keeps the rows of one request together even when two requests share a
        // millisecond.
        PluginSQLiteStatement requests (db, "select r.id,p.path,r.group_id from scan_requests r join scan_request_paths p "
                                            "on p.request_id=r.id order by r.created_time_ms,r.id,p.path_order",
                                        result.error);
        if (requests.statement == nullptr)
            return fail();

        for (bool row = true; row;)
        {
            if (! stepRow (requests, db, row, result.error))
                return fail();

            if (! row)
                break;

            const auto id = requests.columnInt64 (0);

            // A change of id starts a new request, which relies on the sort order above: rows
            // (7,a), (7,b), (9,c) give request 7 with two paths and request 9 with one.
            if (result.requests.empty() || result.requests.back().id != id)
                result.requests.push_back ({ id, {}, requests.columnText (2) });

            result.requests.back().paths.add (requests.columnText (1));
        }
    }

    if (! transaction.commit (result.error))
        return fail();

    return result;
}

// A job id that no longer exists is not an error here, unlike in setScanJobState: the update
// matches nothing and the transaction still commits.
MutationResult markScanJob (const juce::File& databaseFile, juce::int64 jobId, const juce::String& state)
{
    ExistingDatabaseWrite write (databaseFile);
    auto& result = write.result;

    if (! write.isActive())
        return result;

    PluginSQLiteStatement job (write.db, "update scan_jobs set state=? where id=?", result.error);

    if (job.statement != nullptr && job.bindText (1, state, result.error) && job.bindInt64 (2, jobId, result.error)
        && job.execute (result.error))
    {
        // Taken right after the update it belongs to, but passed to the caller only if the commit
        // succeeds.
        const auto marked = SolvaranLibrary::changedRows (write.db);

        if (write.commit())
            result.count = marked;
    }

    return result;
}

MutationResult deleteScanRequest (const juce::File& databaseFile, const std::vector<juce::int64>& requestIds)
{
    ExistingDatabaseWrite write (databaseFile);
    auto& result = write.result;
    auto& db = write.db;

    // With an empty list the transaction may already have begun; it ends uncommitted with nothing
    // changed.
    if (requestIds.empty() || ! write.isActive())
        return result;

    PluginSQLiteStatement remove (db, "delete from scan_requests where id=?", result.error);

    if (remove.statement == nullptr)
        return result;

    int deleted = 0;

    // One failing id abandons the whole list, including deletions already made. Ids without a row
    // add 0, so { 3, 3, 8 } with requests 3 and 8 stored gives 1 + 0 + 1 = 2.
    for (auto id : requestIds)
    {
        if (! remove.bindInt64 (1, id, result.error) || ! remove.execute (result.error))
            return result;

        deleted += SolvaranLibrary::changedRows (db);
        remove.reset();
    }

    if (write.commit())
        result.count = deleted;

    return result;
}

MutationResult resetScanJobs (const juce::File& databaseFile, const juce::String& state)
{
    ExistingDatabaseWrite write (databaseFile);
    auto& result = write.result;

    if (! write.isActive() || ! run (write.db, "update scan_jobs set state=?", { state }, result.error))
        return result;

    // Read before the track update, which would replace the number with its own; count is meant to
    // be job rows, not tracks.
    const auto updated = SolvaranLibrary::changedRows (write.db);

    if (run (write.db, restoreTrackStatusSql, { state }, result.error) && write.commit())
        result.count = updated;

    return result;
}

MutationResult setScanJobState (const juce::File& databaseFile, juce::int64 jobId, const juce::String& state)
{
    ExistingDatabaseWrite write (databaseFile);
    auto& result = write.result;
    auto& db = write.db;

    // The shared wrapper passes over a missing file silently. This routine turns that into an
    // error, and the inactive transaction then makes the next test return it.
    if (! result.databaseFile.existsAsFile())
        result.error = missingDatabaseMessage;

    if (! write.isActive())
        return result;

    PluginSQLiteStatement job (db, "update scan_jobs set state=? where id=?", result.error);

    if (job.statement == nullptr || ! job.bindText (1, state, result.error) || ! job.bindInt64 (2, jobId, result.error)
        || ! job.execute (result.error))
        return result;

    // Returning here leaves the transaction uncommitted, and the track is not touched for a job
    // that is gone.
    if (SolvaranLibrary::changedRows (db) != 1)
    {
        result.error = missingJobMessage;
        return result;
    }

    // The path is looked up through the job row, so the caller needs just the id. How many tracks
    // matched is not checked; count reports the job.
    PluginSQLiteStatement track (db, "update tracks set status=?,error=null where path=(select path from scan_jobs where id=?)",
                                 result.error);

    if (track.statement != nullptr && track.bindText (1, state, result.error) && track.bindInt64 (2, jobId, result.error)
        && track.execute (result.error) && write.commit())
        result.count = 1;

    return result;
}

MutationResult clearScanTables (const juce::File& databaseFile)
{
    ExistingDatabaseWrite write (databaseFile);
    auto& result = write.result;
    auto& db = write.db;

    if (! write.isActive())
        return result;

    int jobRows = 0;
    {
        // Counted before anything is deleted, since removing a placeholder track takes its job row
        // along and the later delete from scan_jobs would report too few. The inner block
        // finalises the query before the writes start.
        PluginSQLiteStatement count (db, "select count(*) from scan_jobs", result.error);
        bool row = false;

        if (count.statement == nullptr || ! stepRow (count, db, row, result.error))
            return result;

        // A count query yields one row even for an empty table, so getting none is treated as a
        // failure.
        if (! row)
        {
            result.error = db.lastError();
            return result;
        }

        jobRows = count.columnInt (0);
    }

    // Both track statements read had_track and the prior values from scan_jobs, so they come
    // before the job rows are deleted. With 3 jobs, 2 of them with had_track=1, two tracks are
    // restored, one is deleted and count is 3. The chain stops at the first failure, and the
    // commit is then skipped.
    const bool cleared =
        run (db, "update tracks set status=(select prior_status from scan_jobs where scan_jobs.path=tracks.path),"
                 "error=(select prior_error from scan_jobs where scan_jobs.path=tracks.path) "
                 "where exists (select 1 from scan_jobs where scan_jobs.path=tracks.path and scan_jobs.had_track=1)",
             {}, result.error)
        && run (db, "delete from tracks where exists (select 1 from scan_jobs where scan_jobs.path=tracks.path "
                    "and scan_jobs.had_track=0)",
                {}, result.error)
        && run (db, "delete from scan_jobs", {}, result.error)
        && run (db, "delete from scan_requests", {}, result.error);

    if (cleared && write.commit())
        result.count = jobRows;

    return result;
}

MutationResult discardScanJob (const juce::File& databaseFile, juce::int64 jobId)
{
    ExistingDatabaseWrite write (databaseFile);
    auto& result = write.result;
    auto& db = write.db;

    if (! write.isActive())
        return result;

    // Copied out of the row so that the query can be finalised before the same job is changed or
    // deleted below.
    juce::String path, priorStatus, priorError;
    bool hadTrack = false;
    {
        PluginSQLiteStatement job (db, "select path,had_track,prior_status,prior_error from scan_jobs where id=?", result.error);
        bool row = false;

        if (job.statement == nullptr || ! job.bindInt64 (1, jobId, result.error) || ! stepRow (job, db, row, result.error))
            return result;

        if (! row)
        {
            // No job means nothing to undo; the commit just closes the transaction, and count is
            // left as it was.
            write.commit();
            return result;
        }

        path = job.columnText (0);
        hadTrack = job.columnInt (1) != 0;
        priorStatus = job.columnText (2);
        priorError = job.columnText (3);
    }

    bool undone = false;

    if (hadTrack)
    {
        PluginSQLiteStatement track (db, "update tracks set status=?,error=? where path=?", result.error);
        PluginSQLiteStatement job (db, "delete from scan_jobs where id=?", result.error);

        // Both statements are prepared before either runs. An empty earlier error is bound as
        // NULL, so the track does not end up with an empty text in its place.
        undone = track.statement != nullptr && job.statement != nullptr
              && track.bindText (1, priorStatus, result.error)
              && SolvaranLibrary::bindOptionalText (track, 2, priorError, result.error)
              && track.bindText (3, path, result.error) && track.execute (result.error)
              && job.bindInt64 (1, jobId, result.error) && job.execute (result.error);
    }
    else
    {
        // The job row refers to its placeholder and goes with it.
        undone = run (db, "delete from tracks where path=?", { path }, result.error);
    }

    if (undone && write.commit())
        result.count = 1;

    return result;
}

MutationResult failScanJob (const juce::File& databaseFile, juce::int64 jobId, const juce::String& status,
                            const juce::String& error)
{
    ExistingDatabaseWrite write (databaseFile);
    auto& result = write.result;
    auto& db = write.db;

    if (! write.isActive())
        return result;

    // Runs before the job row is deleted, since the path comes from that row. If the job is
    // already gone, the subquery gives NULL, which equals no path, so no track changes and the
    // delete below counts 0.
    PluginSQLiteStatement track (db, "update tracks set status=?,error=? where path=(select path from scan_jobs where id=?)",
                                 result.error);

    if (track.statement == nullptr || ! track.bindText (1, status, result.error) || ! track.bindText (2, error, result.error)
        || ! track.bindInt64 (3, jobId, result.error) || ! track.execute (result.error))
        return result;

    PluginSQLiteStatement job (db, "delete from scan_jobs where id=?", result.error);

    if (job.statement == nullptr || ! job.bindInt64 (1, jobId, result.error) || ! job.execute (result.error))
        return result;

    // Belongs to the job delete, the latest statement, and so says whether a job was really ended.
    const auto ended = SolvaranLibrary::changedRows (db);

    if (write.commit())
        result.count = ended;

    return result;
}
