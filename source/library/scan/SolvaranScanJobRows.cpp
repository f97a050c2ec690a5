/*
 * Keeps the rows of scan_jobs in step with the track rows they refer to. writeScanJob turns the
 * tracks listed for a request into job rows, startScanJob later writes a job's stored state back
 * to its track row, and unchangedAnalysedPaths only reads, telling which paths still match their
 * stored analysis. Each of the two writers works inside one transaction and fills in its counts
 * and jobs after a successful commit, so an early return reports no work done. The helpers reset
 * the prepared statements they are given, because the track loop binds the same ones again for the
 * next track.
 */
#include "library/scan/SolvaranScanJobRows.h"

#include "library/database/SolvaranLibrarySchema.h"
#include "library/database/SolvaranOptionalBindings.h"
#include "library/database/SolvaranTrackColumns.h"
#include "library/database/SolvaranTrackRelocation.h"
#include "library/database/SolvaranTrackWriter.h"
#include "model/text/SolvaranLibraryPaths.h"

#include <sqlite3.h>

namespace
{
    const char* const mismatchedJobMessage = "The analysis queue item no longer matches its track path";

    const char* const deleteMembershipSql = "delete from track_group_membership where path=?";
    // The conflict clause makes the path the unique key here: a path belongs to at most one group,
    // and writing another group replaces the first.
    const char* const upsertMembershipSql = "insert into track_group_membership (path,group_id) values (?,?) "
                                            "on conflict(path) do update set group_id=excluded.group_id";

    // Steps a one-row query: true with `hasRow` telling whether a row came; false with the
    // connection's message for anything but a row or done.
    bool stepRow (PluginSQLiteStatement& statement, bool& hasRow, juce::String& error)
    {
        const auto code = statement.step();
        // False after a failure as well as after a finished query, so callers have to look at the
        // return value before they trust it.
        hasRow = code == SQLITE_ROW;

        if (hasRow || code == SQLITE_DONE)
            return true;

        error = statement.lastError();
        return false;
    }

    // The track's status and error when a row exists for the path.
    bool readPriorTrack (PluginSQLiteStatement& select, const juce::String& path, bool& hadTrack,
                         juce::String& status, juce::String& error, juce::String& message)
    {
        // A path without a track row is a success with `hadTrack` false; status and error then
        // keep whatever the caller put in them.
        const bool ok = select.bindText (1, path, message) && stepRow (select, hadTrack, message);

        if (ok && hadTrack)
        {
            status = select.columnText (0);
            error = select.columnText (1);
        }

        // Comes after the columns are read, since a reset ends the current row, and also runs
        // after a failure. SQLite refuses new bindings on a statement that was stepped and not
        // reset.
        select.reset();
        return ok;
    }

    bool writeStatusRow (PluginSQLiteStatement& upsert, const SolvaranLibrary::Track& track, juce::String& error)
    {
        const bool ok = SolvaranLibrary::bindTrackRow (upsert, track, error);
        upsert.reset();
        return ok;
    }

    // A track without a group id succeeds without touching the table, so a membership the path
    // already has stays in place.
    bool writeMembershipIfGrouped (PluginSQLiteStatement& remove, PluginSQLiteStatement& upsert,
                                   const SolvaranLibrary::Track& track, juce::String& error)
    {
        return track.groupId.isEmpty() || SolvaranLibrary::writeGroupMembership (remove, upsert, track, error);
    }

    // One scan_jobs row. The prior status and error describe the track as it stood before the job
    // and mean something only while hadTrack is true.
    struct JobRow
    {
        // Bound only with insertJobWithIdSql; otherwise SQLite assigns the id.
        juce::int64 id = 0;
        juce::String pathKey, path, groupId, state;
        bool hadTrack = false;
        juce::String priorStatus, priorError;
        juce::int64 createdTimeMs = 0;
    };

    // "insert into scan_jobs" with or without the id column; the binding order follows JobRow.
    bool insertJobRow (PluginSQLiteStatement& insert, const JobRow& row, bool withId, juce::String& error)
    {
        // Counts up with each bind, so one chain serves both statements: group_id is parameter 3
        // without the id and 4 with it. The chain has to keep the column order of the two insert
        // texts below.
        int index = 0;
        // A track that had no row stores a null prior_status, which keeps it apart from a known
        // track whose status was empty text. The first bind that fails ends the chain before the
        // insert runs.
        const bool ok = (! withId || insert.bindInt64 (++index, row.id, error))
                     && insert.bindText (++index, row.pathKey, error)
                     && insert.bindText (++index, row.path, error)
                     && SolvaranLibrary::bindOptionalText (insert, ++index, row.groupId, error)
                     && insert.bindText (++index, row.state, error)
                     && insert.bindInt (++index, row.hadTrack ? 1 : 0, error)
                     && (row.hadTrack ? insert.bindText (++index, row.priorStatus, error) : insert.bindNull (++index, error))
                     && SolvaranLibrary::bindOptionalText (insert, ++index, row.hadTrack ? row.priorError : juce::String(), error)
                     && insert.bindInt64 (++index, row.createdTimeMs, error)
                     && insert.execute (error);
        insert.reset();
        return ok;
    }

    // Scanned tracks store the modification time in whole seconds, so a file whose time has a
    // fraction of a second must match its own stored value; an exact stored value matches too.
    bool sameModificationTime (const juce::File& file, juce::int64 storedMs)
    {
        const auto ms = file.getLastModificationTime().toMilliseconds();
        // Integer division drops the milliseconds: a file time of 5789 matches a stored 5789 or
        // 5000, but not 5500.
        return ms == storedMs || ms / 1000 * 1000 == storedMs;
    }

    const char* const insertJobSql = "insert into scan_jobs (path_key,path,group_id,state,had_track,prior_status,prior_error,"
                                     "created_time_ms) values (?,?,?,?,?,?,?,?)";
    const char* const insertJobWithIdSql = "insert into scan_jobs (id,path_key,path,group_id,state,had_track,prior_status,"
                                           "prior_error,created_time_ms) values (?,?,?,?,?,?,?,?,?)";
}

namespace SolvaranLibrary
{
    // Links each track to the request, then either joins the job its path key already has or
    // creates a new one. A path listed twice is linked the first time and skipped the second. In
    // the result, `jobs` holds the newly created jobs and `count` the existing ones that were
    // given a group; an ungrouped track that meets an existing job appears in neither.
    ScanJobResult writeScanJob (const juce::File& databaseFile, juce::int64 requestId, const std::vector<Track>& tracks)
    {
        ScanJobResult result;
        result.databaseFile = resolveDatabaseFile (databaseFile);

        // Returns with no error set and before a connection is opened.
        if (tracks.empty() || requestId <= 0)
            return result;

        PluginSQLiteDatabase db;
        // Locals are destroyed in reverse order, so the statements prepared below go first, then
        // the transaction, then the connection. Keep the declarations in this order.
        Transaction transaction (db, result.databaseFile, result.error);

        if (! transaction.isActive())
            return result;

        auto& error = result.error;
        PluginSQLiteStatement linked (db, "select 1 from scan_request_files where request_id=? and path_key=?", error);
        PluginSQLiteStatement link (db, "insert into scan_request_files (request_id,path_key) values (?,?)", error);
        PluginSQLiteStatement existingJob (db, "select id,path from scan_jobs where path_key=?", error);
        PluginSQLiteStatement priorTrack (db, "select status,error from tracks where path=?", error);
        PluginSQLiteStatement upsert (db, upsertTrackStatus(), error);
        PluginSQLiteStatement removeMembership (db, deleteMembershipSql, error);
        PluginSQLiteStatement upsertMembership (db, upsertMembershipSql, error);
        PluginSQLiteStatement regroupJob (db, "update scan_jobs set group_id=? where id=?", error);
        PluginSQLiteStatement insertJob (db, insertJobSql, error);

        // All statements are checked before the first write, so a failed prepare ends the call
        // with no row changed.
        for (auto* s : { &linked, &link, &existingJob, &priorTrack, &upsert, &removeMembership, &upsertMembership,
                         &regroupJob, &insertJob })
            if (s->statement == nullptr)
                return result;

        std::vector<ScanJob> created;
        int regrouped = 0;

        for (const auto& track : tracks)
        {
            // Links and jobs are matched by this key, while tracks and memberships are matched by
            // the path text itself.
            const auto key = pathKey (track.path);
            bool row = false;

            if (! linked.bindInt64 (1, requestId, error) || ! linked.bindText (2, key, error) || ! stepRow (linked, row, error))
                return result;

            linked.reset();

            if (row)
                continue; // handed over before this listing was interrupted

            // Written before the job lookup because both outcomes need it: the branch for an
            // existing job leaves the loop body early.
            if (! link.bindInt64 (1, requestId, error) || ! link.bindText (2, key, error) || ! link.execute (error))
                return result;

            link.reset();

            if (! existingJob.bindText (1, key, error) || ! stepRow (existingJob, row, error))
                return result;

            // Id and path are copied out before the reset, after which the row can no longer be
            // read. From here `row` tells whether a job exists.
            const auto jobId = row ? existingJob.columnInt64 (0) : 0;
            const auto jobPath = row ? existingJob.columnText (1) : juce::String();
            existingJob.reset();

            if (row)
            {
                // Without a group the existing job is left exactly as it is, so listing a file
                // again does not take it out of its group.
                if (track.groupId.isNotEmpty())
                {
                    auto grouped = track;
                    // The job's path may be spelled differently from the listed one although both
                    // give the same key. The membership has to go under the spelling that the job
                    // and its track row use.
                    grouped.path = jobPath;

                    if (! writeGroupMembership (removeMembership, upsertMembership, grouped, error)
                        || ! regroupJob.bindText (1, track.groupId, error) || ! regroupJob.bindInt64 (2, jobId, error)
                        || ! regroupJob.execute (error))
                        return result;

                    regroupJob.reset();
                    ++regrouped;
                }

                continue;
            }

            // Runs before the prior track is read, so that the job records the row that stands
            // under this path afterwards.
            if (! adoptMovedTrack (db, track, error))
                return result;

            JobRow job;
            job.pathKey = key;
            job.path = track.path;
            job.groupId = track.groupId;
            // The job keeps the status the track was handed over with; startScanJob copies it back
            // to the track row.
            job.state = track.status;
            job.createdTimeMs = juce::Time::currentTimeMillis();

            // The order matters. Reading the prior track after the upsert would find the row just
            // written and mark every track as known before. The job row refers to the track row,
            // so it is inserted last.
            if (! readPriorTrack (priorTrack, track.path, job.hadTrack, job.priorStatus, job.priorError, error)
                || ! writeStatusRow (upsert, track, error)
                || ! writeMembershipIfGrouped (removeMembership, upsertMembership, track, error)
                || ! insertJobRow (insertJob, job, false, error))
                return result;

            // Read directly after the job insert, because any later insert into a rowid table on
            // this connection would change the value.
            created.push_back ({ (juce::int64) sqlite3_last_insert_rowid (db.handle), track.path, track.groupId, track.status });
        }

        if (transaction.commit (error))
        {
            result.count = regrouped;
            result.jobs = std::move (created);
        }

        return result;
    }

    // Puts the job's stored state on its track row and sets `count` to 1 once that is committed. A
    // job that no longer exists leaves the count at 0 without counting as an error.
    MutationResult startScanJob (const juce::File& databaseFile, juce::int64 jobId, const Track& track)
    {
        MutationResult result;
        result.databaseFile = resolveDatabaseFile (databaseFile);

        if (jobId <= 0 || track.path.isEmpty())
            return result;

        PluginSQLiteDatabase db;
        Transaction transaction (db, result.databaseFile, result.error);

        if (! transaction.isActive())
            return result;

        auto& error = result.error;
        JobRow job;
        {
            // The inner block ends this statement before the job row it reads is deleted below.
            // The prior status is not loaded: a known track keeps its job row unchanged, and an
            // unknown one has it read again.
            PluginSQLiteStatement select (db, "select path_key,path,group_id,state,had_track,created_time_ms from scan_jobs where id=?",
                                          error);
            bool row = false;

            if (select.statement == nullptr || ! select.bindInt64 (1, jobId, error) || ! stepRow (select, row, error))
                return result;

            if (! row)
            {
                transaction.commit (error); // the job was removed meanwhile
                return result;
            }

            job.id = jobId;
            job.pathKey = select.columnText (0);
            job.path = select.columnText (1);
            job.groupId = select.columnText (2);
            job.state = select.columnText (3);
            job.hadTrack = select.columnInt (4) != 0;
            job.createdTimeMs = select.columnInt64 (5);
        }

        // Keys are compared rather than paths, so a different spelling of the same path is
        // accepted.
        if (pathKey (job.path) != pathKey (track.path))
        {
            error = mismatchedJobMessage;
            return result;
        }

        // The stored job decides path, group and status, and the other values come from the
        // caller's track. An error left from an earlier run is cleared.
        auto record = track;
        record.path = job.path;
        record.groupId = job.groupId;
        record.status = job.state;
        record.error.clear();

        PluginSQLiteStatement upsert (db, upsertTrackStatus(), error);
        PluginSQLiteStatement removeMembership (db, deleteMembershipSql, error);
        PluginSQLiteStatement upsertMembership (db, upsertMembershipSql, error);

        if (upsert.statement == nullptr || removeMembership.statement == nullptr || upsertMembership.statement == nullptr)
            return result;

        // False means the track row was first made by writeScanJob. Removing it lets
        // adoptMovedTrack run again with the caller's track while no row stands under the path.
        if (! job.hadTrack)
        {
            // Replace the placeholder while keeping the job. The job row refers to the track row with
            // a delete cascade, so the job row goes first; deleting the track first would take the job
            // row with it and leave the second delete nothing to remove.
            const auto deleteOne = [&db, &error] (const char* sql, auto bind)
            {
                PluginSQLiteStatement statement (db, sql, error);
                return statement.statement != nullptr && bind (statement) && statement.execute (error)
                    && changedRows (db) == 1;
            };

            if (! deleteOne ("delete from scan_jobs where id=?", [&] (PluginSQLiteStatement& s) { return s.bindInt64 (1, jobId, error); })
                || ! deleteOne ("delete from tracks where path=?", [&] (PluginSQLiteStatement& s) { return s.bindText (1, job.path, error); })
                || ! adoptMovedTrack (db, record, error))
                return result;

            PluginSQLiteStatement priorTrack (db, "select status,error from tracks where path=?", error);
            PluginSQLiteStatement insertJob (db, insertJobWithIdSql, error);

            // The adoption may have put a row under the path, so hadTrack can turn from false to
            // true here and the job then stores that row's status. The job goes back under its old
            // id and creation time, so an id held by the caller stays valid.
            if (priorTrack.statement == nullptr || insertJob.statement == nullptr
                || ! readPriorTrack (priorTrack, job.path, job.hadTrack, job.priorStatus, job.priorError, error)
                || ! writeStatusRow (upsert, record, error)
                || ! writeMembershipIfGrouped (removeMembership, upsertMembership, record, error)
                || ! insertJobRow (insertJob, job, true, error))
                return result;
        }
        else if (! writeStatusRow (upsert, record, error)
                 || ! writeMembershipIfGrouped (removeMembership, upsertMembership, record, error))
        {
            return result;
        }

        if (transaction.commit (error))
            result.count = 1;

        return result;
    }

    // Walks the tracks analysed without an error and keeps those that were asked for and whose
    // file still has the stored size and time. The result follows the order and spelling of the
    // database rows, not those of `paths`.
    PathListing unchangedAnalysedPaths (const juce::File& databaseFile, const juce::StringArray& paths)
    {
        PathListing listing;
        const auto file = resolveDatabaseFile (databaseFile);

        PathKeySet wanted;
        for (const auto& path : paths)
            wanted.add (path);

        if (paths.isEmpty())
            return listing;

        PluginSQLiteDatabase db;
        const auto state = openForReading (db, file, listing.error);

        // Any other state gives an empty list, with whatever error openForReading reported.
        if (state != ReadableDatabase::open)
            return listing;

        PluginSQLiteStatement select (db, "select path,file_size,modified_time_ms from tracks where status='ok' "
                                          "and (error is null or error='')",
                                      listing.error);
        if (select.statement == nullptr)
            return listing;

        for (bool row = true; row;)
        {
            if (! stepRow (select, row, listing.error))
            {
                // A partial list is dropped, so paths and a read error are not returned together.
                listing.paths.clear();
                return listing;
            }

            if (! row)
                break;

            const auto path = select.columnText (0);
            const juce::File onDisk (path);

            // The lookup comes first, so the disk is asked only about wanted paths and not about
            // the whole library.
            if (wanted.contains (path) && onDisk.existsAsFile() && onDisk.getSize() == select.columnInt64 (1)
                && sameModificationTime (onDisk, select.columnInt64 (2)))
                listing.paths.add (path);
        }

        return listing;
    }
}
