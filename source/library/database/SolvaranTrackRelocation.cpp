/*
 * Keeps a track's stored data when its file turns up at another path. adoptMovedTrack looks for a
 * single stored track with the same content hash whose own file is gone and hands it to
 * relocateTrack, which moves the row and its key profiles, group membership, aliases, rating and
 * Gems. The statements open no transaction of their own, so after a false result the earlier ones
 * remain unless the caller rolls back.
 */
#include "library/database/SolvaranTrackRelocation.h"

#include "library/database/SolvaranLibrarySchema.h"
#include "library/database/SolvaranOptionalBindings.h"
#include "library/database/SolvaranTrackColumns.h"
#include "model/text/SolvaranLibraryPaths.h"
#include "model/text/SolvaranUserPath.h"

#include <sqlite3.h>

namespace
{

    /** A value bound to one statement parameter. */
    struct Value
    {
        enum class Kind { text, optionalText, int64 } kind;
        juce::String text;
        juce::int64 number = 0;

        static Value of (const juce::String& t)          { return { Kind::text, t, 0 }; }
        static Value orNull (const juce::String& t)      { return { Kind::optionalText, t, 0 }; }
        static Value of (juce::int64 n)                  { return { Kind::int64, {}, n }; }
    };

    /** Prepares, binds and executes one statement. With `expectedChanges` >= 0 the number of
        changed rows must match; a mismatch fails with the error left as it was. */
    bool run (PluginSQLiteDatabase& db, const juce::String& sql, std::initializer_list<Value> values,
              juce::String& error, int expectedChanges = -1)
    {
        PluginSQLiteStatement statement (db, sql, error);

        if (statement.statement == nullptr)
            return false;

        int index = 1;

        for (const auto& value : values)
        {
            const bool bound = value.kind == Value::Kind::int64 ? statement.bindInt64 (index, value.number, error)
                             : value.kind == Value::Kind::text  ? statement.bindText (index, value.text, error)
                                                                : SolvaranLibrary::bindOptionalText (statement, index, value.text, error);
            if (! bound)
                return false;

            ++index;
        }

        if (! statement.execute (error))
            return false;

        // The count is that of the statement just executed. Without an expectation zero rows pass,
        // as when a track has no rating to move.
        return expectedChanges < 0 || SolvaranLibrary::changedRows (db) == expectedChanges;
    }

    juce::File fileAt (const juce::String& path)
    {
        return resolveUserPath (path);
    }

    /** Saved Gems of the old path that meet Gems already stored at the new path would collide on
        the pair key when moved; keep the more recently updated of each pair (the moving one on a
        tie) and drop Gems between the two paths, which would join the track to itself. */
    bool mergeCollidingGems (PluginSQLiteDatabase& db, const juce::String& oldKey, const juce::String& newKey,
                             juce::String& error)
    {
        const auto v = [] (const juce::String& t) { return Value::of (t); };

        // Links between the two paths go first, then sources and destinations are settled by time.
        // A moving Gem of time 200 removes a staying one of 150, and the next statement finds no
        // rival. At 100 against 150 the staying one survives, so its mere existence is enough to
        // drop the moving one. In the opposite order the moving Gem would be lost in both cases.
        return run (db, "delete from gem_transitions where (source_path_key=? and destination_path_key=?) "
                        "or (source_path_key=? and destination_path_key=?)",
                    { v (oldKey), v (newKey), v (newKey), v (oldKey) }, error)
            // Sources: the staying Gem goes when the moving one is at least as new ...
            && run (db, "delete from gem_transitions where source_path_key=? and exists (select 1 from gem_transitions m "
                        "where m.source_path_key=? and m.destination_path_key=gem_transitions.destination_path_key "
                        "and m.updated_time_ms>=gem_transitions.updated_time_ms)",
                    { v (newKey), v (oldKey) }, error)
            // ... and the moving one goes when a newer Gem still stays.
            && run (db, "delete from gem_transitions where source_path_key=? and exists (select 1 from gem_transitions s "
                        "where s.source_path_key=? and s.destination_path_key=gem_transitions.destination_path_key)",
                    { v (oldKey), v (newKey) }, error)
            && run (db, "delete from gem_transitions where destination_path_key=? and exists (select 1 from gem_transitions m "
                        "where m.destination_path_key=? and m.source_path_key=gem_transitions.source_path_key "
                        "and m.updated_time_ms>=gem_transitions.updated_time_ms)",
                    { v (newKey), v (oldKey) }, error)
            && run (db, "delete from gem_transitions where destination_path_key=? and exists (select 1 from gem_transitions s "
                        "where s.destination_path_key=? and s.source_path_key=gem_transitions.source_path_key)",
                    { v (oldKey), v (newKey) }, error);
    }
}

namespace SolvaranLibrary
{
    // The new path must have no row in tracks yet, since the copy inserts one. That copy carries
    // the analysis, status and scan time over; only name, folder, extension, size, modification
    // time and hash come from the given track, the first three derived from its path where empty.
    bool relocateTrack (PluginSQLiteDatabase& db, const juce::String& oldPath, const juce::String& oldPortableId,
                        const Track& track, juce::String& error)
    {
        const auto contentHash = normaliseContentHash (track.contentHash);
        const auto temporaryId = newPortableId();
        const auto newPath = track.path;
        const auto newKey = pathKey (newPath);
        const auto oldKey = pathKey (oldPath);
        const auto newFile = fileAt (newPath);
        const auto fileName = track.fileName.isNotEmpty() ? track.fileName : newFile.getFileName();
        const auto parentPath = track.parentPath.isNotEmpty() ? track.parentPath
                                                              : newFile.getParentDirectory().getFullPathName();
        const auto extension = track.extension.isNotEmpty() ? track.extension : newFile.getFileExtension().toLowerCase();
        const auto now = juce::Time::currentTimeMillis();
        const auto v = [] (const juce::String& t) { return Value::of (t); };

        // The row is copied under the new path with a temporary id (portable_id is unique), its
        // dependants copied, the old row deleted with its cascades, and the first id restored,
        // which the aliases' update cascade carries back to them.
        if (! run (db, copyTrackRow(), { v (newPath), v (temporaryId), v (oldPath) }, error, 1))
            return false;

        // Key profile rows refer to tracks(path), so the new row has to exist before them. The
        // aliases switch to the temporary id here so that they no longer hang on the old row when
        // it is deleted.
        const bool moved =
            run (db, copyKeyProfileRows(), { v (newPath), v (oldPath) }, error)
            && run (db, "insert into track_group_membership (path,group_id) select ?,group_id from track_group_membership where path=?",
                    { v (newPath), v (oldPath) }, error)
            && run (db, "update track_path_aliases set portable_id=? where portable_id=?",
                    { v (temporaryId), v (oldPortableId) }, error);

        if (! moved)
            return false;

        // When both paths give the same key, moving by key would destroy data: the delete by the
        // old key would remove the rating just written, and each Gem would count as its own rival
        // and be dropped.
        if (oldKey != newKey)
        {
            // A rating from the old path replaces one at the new path whatever their times, unlike
            // Gems. Without an old rating the select yields no row, and one at the new path stays.
            if (! run (db, "insert into track_ratings (reference_key,reference,rating,updated_time_ms) "
                           "select ?,?,rating,updated_time_ms from track_ratings where reference_key=? "
                           "on conflict(reference_key) do update set reference=excluded.reference,"
                           "rating=excluded.rating,updated_time_ms=excluded.updated_time_ms",
                       { v (newKey), v (newPath), v (oldKey) }, error)
                || ! run (db, "delete from track_ratings where reference_key=?", { v (oldKey) }, error)
                || ! mergeCollidingGems (db, oldKey, newKey, error))
                return false;
        }
        else if (! run (db, "update track_ratings set reference=? where reference_key=?", { v (newPath), v (oldKey) }, error))
        {
            return false;
        }

        // The Gem merge must be finished by now, because these updates overwrite the times it
        // compares. The old row is deleted before its portable id goes to the new one, as the
        // column is unique. The expected count of 1 turns a missing row into a failure.
        const bool done =
            run (db, "update gem_transitions set source_path_key=?,source_path=?,source_file_name=?,updated_time_ms=? "
                     "where source_path_key=?",
                 { v (newKey), v (newPath), v (fileName), Value::of (now), v (oldKey) }, error)
            && run (db, "update gem_transitions set destination_path_key=?,destination_path=?,destination_file_name=?,"
                        "updated_time_ms=? where destination_path_key=?",
                    { v (newKey), v (newPath), v (fileName), Value::of (now), v (oldKey) }, error)
            && run (db, "delete from tracks where path=?", { v (oldPath) }, error, 1)
            && run (db, "update tracks set portable_id=? where path=?", { v (oldPortableId), v (newPath) }, error, 1)
            && run (db, "update tracks set file_name=?,parent_path=?,extension=?,file_size=?,modified_time_ms=?,"
                        "content_hash=? where path=?",
                    { v (fileName), v (parentPath), v (extension), Value::of (track.fileSize),
                      Value::of (track.modifiedTimeMs), Value::orNull (contentHash), v (newPath) },
                    error, 1);

        if (! done)
            return false;

        // With an unchanged key, an alias would only name the place where the track already is.
        if (oldKey == newKey)
            return true;

        // An alias already stored under the old key is taken over by this track, so the key leads
        // to one portable id.
        return run (db, "insert into track_path_aliases (path_key,path,portable_id,created_time_ms) values (?,?,?,?) "
                        "on conflict(path_key) do update set path=excluded.path,portable_id=excluded.portable_id,"
                        "created_time_ms=excluded.created_time_ms",
                    { v (oldKey), v (oldPath), v (oldPortableId), Value::of (now) }, error);
    }

    // Has to run before the track's own row is written: once the path is stored, it returns early
    // and adopts nothing. True means no error, whether or not a track was moved.
    bool adoptMovedTrack (PluginSQLiteDatabase& db, const Track& track, juce::String& error)
    {
        const auto contentHash = normaliseContentHash (track.contentHash);

        // Without a hash nothing shows that two files hold the same content, so this counts as
        // nothing to adopt, not as a failure.
        if (track.path.isEmpty() || contentHash.isEmpty())
            return true;

        {
            PluginSQLiteStatement known (db, "select 1 from tracks where path=?", error);

            if (known.statement == nullptr || ! known.bindText (1, track.path, error))
                return false;

            const auto step = known.step();

            if (step == SQLITE_ROW)
                return true;

            if (step != SQLITE_DONE)
            {
                error = db.lastError();
                return false;
            }
        }

        const auto newKey = pathKey (track.path);

        // The path now belongs to this file, so an alias leading from it to another track goes,
        // even if no move is found below. For a file that went from A to B and back, this drops
        // alias A, and the relocation then adds alias B.
        if (! run (db, "delete from track_path_aliases where path_key=?", { Value::of (newKey) }, error))
            return false;

        struct Candidate { juce::String path, portableId; };
        std::vector<Candidate> candidates;

        {
            // One row past the bound shows content too common to identify a moved file, without
            // reading (and looking on the disk for) every track that shares it.
            PluginSQLiteStatement sameContent (db, "select path,portable_id from tracks where content_hash=? limit ?", error);

            if (sameContent.statement == nullptr || ! sameContent.bindText (1, contentHash, error)
                || ! sameContent.bindInt (2, maxAdoptionCandidates + 1, error))
                return false;

            int step = SQLITE_ROW, rows = 0;

            while ((step = sameContent.step()) == SQLITE_ROW)
            {
                // For a bound of n the query returns at most n+1 rows; reaching the last one ends
                // the search without adopting, even if a candidate was already found.
                if (++rows > maxAdoptionCandidates)
                    return true;

                // A row whose path gives the new key is the same place in another spelling, so it
                // is no source to move from.
                const auto path = sameContent.columnText (0);

                // A copy whose file still exists is a separate track of its own.
                if (pathKey (path) != newKey && ! fileAt (path).existsAsFile())
                    candidates.push_back ({ path, sameContent.columnText (1) });
            }

            if (step != SQLITE_DONE)
            {
                error = db.lastError();
                return false;
            }
        }

        // None means a new file or a further copy; two or more leave open which one moved, so no
        // track is taken.
        if (candidates.size() != 1)
            return true;

        return relocateTrack (db, candidates.front().path, candidates.front().portableId, track, error);
    }
}
