/*
 * Stores shared collections in the library database and reads them back. An import runs file to
 * JSON to records to tables: the document is read, checked for consistency and written in one
 * transaction that replaces the earlier collection of the same id. Each track is kept as one JSON
 * text, made by the writer of the collection file, so loading parses it with that file's track
 * reader and then adds the collection, the group name and the key for the requested profile.
 * Cancellation is reported as a canceled result with an empty error and, on loading, no tracks.
 */
#include "library/exchange/SolvaranCollectionImport.h"
#include <zov_common/utilities/PluginJsonText.h>

#include "library/database/SolvaranLibrarySchema.h"
#include "library/database/SolvaranListingSideLoads.h"
#include "library/exchange/SolvaranExchangeJson.h"
#include "library/exchange/SolvaranExchangeText.h"
#include "model/text/SolvaranVersionedJson.h"

#include <sqlite3.h>
#include <unordered_map>
#include <unordered_set>

namespace SolvaranLibrary
{
    namespace
    {
        // Used both when the database file is missing and when the collection's row is, so the two
        // cases read the same to the user.
        const char* const noLongerExistsMessage = "The Solvaran DJ collection no longer exists.";

        /** The checks a collection passes before anything is stored: the first failure's message. */
        juce::String checkCollectionForStore (const RemoteCollection& collection, const std::vector<CollectionTrack>& tracks)
        {
            // Both times and versions must be positive, so a header whose fields were left at zero
            // is refused here and not stored half filled.
            if (collection.id.trim().isEmpty() || collection.name.isEmpty()
                || collection.formatVersion <= 0 || collection.exportedTimeMs <= 0)
                return "Solvaran DJ collection identity is incomplete.";

            if (collection.trackCount != (int) tracks.size())
                return "Solvaran DJ collection track count is inconsistent.";

            // Maps a group id to its position in collection.groups, which is also its position in
            // counts below.
            std::unordered_map<std::string, size_t> groupIndex;
            CaseInsensitiveNames names;

            for (size_t g = 0; g < collection.groups.size(); ++g)
            {
                const auto& group = collection.groups[g];
                const auto id = group.id.trim();

                // The id ungroupedGroupKey is refused because matchesGroupFilter uses it to select
                // ungrouped tracks; a group of that id could not be told from them. Names are
                // compared trimmed and ignoring case, so "House" and "house " clash.
                if (id.isEmpty() || id == ungroupedGroupKey || group.name.trim().isEmpty()
                    || group.sortOrder < 0 || group.trackCount < 0
                    || ! groupIndex.emplace (group.id.toStdString(), g).second || ! names.add (group.name.trim()))
                    return "Solvaran DJ collection groups must be valid and unique.";
            }

            std::unordered_set<std::string> ids;
            std::vector<int> counts (collection.groups.size(), 0);
            int ungrouped = 0;

            for (const auto& entry : tracks)
            {
                // Ids are compared after trimming, the form in which they are stored, so "7" and "
                // 7" count as duplicates.
                const auto id = entry.id.trim();

                if (id.isEmpty() || ! ids.insert (id.toStdString()).second)
                    return "Solvaran DJ collection track identifiers must be present and unique.";

                // A shared track is named by its collection reference and never by a path, so one
                // that carries a path is refused.
                if (entry.track.path.isNotEmpty() || entry.track.parentPath.isNotEmpty())
                    return "Solvaran DJ remote collections cannot store local file paths.";

                if (entry.track.groupId.isEmpty())
                {
                    ++ungrouped;
                    continue;
                }

                const auto found = groupIndex.find (entry.track.groupId.toStdString());

                if (found == groupIndex.end())
                    return "Solvaran DJ collection track references an unknown group.";

                // Tallied from the tracks and compared with the declared counts below. With groups
                // A and B and tracks in A, A, B and none, counts becomes {2, 1} and ungrouped 1; a
                // header that declares 1 for A is refused.
                ++counts[found->second];
            }

            if (ungrouped != collection.ungroupedTrackCount)
                return "Solvaran DJ collection ungrouped track count is inconsistent.";

            for (size_t g = 0; g < counts.size(); ++g)
                if (counts[g] != collection.groups[g].trackCount)
                    return "Solvaran DJ collection group track count is inconsistent.";

            return {};
        }

        /** Binds values in parameter order, then executes and resets the statement. */
        struct Row
        {
            // Holds references only, so the statement and the error text must outlive it. It is
            // made anew for each row, which starts the binding again at parameter 1, SQLite's
            // first.
            PluginSQLiteStatement& statement;
            juce::String& error;
            int index = 1;
            bool ok = true;

            // Once a bind has failed, ok short-circuits the later ones, so the error text of the
            // first failure is kept.
            Row& text (const juce::String& value)  { ok = ok && statement.bindText (index++, value, error); return *this; }
            Row& number (juce::int64 value)        { ok = ok && statement.bindInt64 (index++, value, error); return *this; }

            bool execute()
            {
                ok = ok && statement.execute (error);
                // Reset on failure as well, so that a prepared statement can take the next row's
                // values.
                statement.reset();
                return ok;
            }
        };

        /** Applies the track's result for the requested profile; else its only result when it has no
            complete key evidence to decide another profile from; else no key. */
        void projectKeyProfile (Track& track, const KeyProfile& requested)
        {
            // An exact result for the requested profile wins over the sender's active one.
            if (const auto row = findProfileResult (track.keyProfiles, requested))
            {
                setTrackKeyProfileResult (track, *row);
                return;
            }

            // Without complete evidence the key cannot be decided anew for another profile, so the
            // only result there is gets shown, though it may belong to a different profile.
            if (track.keyProfiles.size() == 1 && ! SolvaranKeyAnalysis::hasCompleteEvidence (track.keyAnalysis))
            {
                setTrackKeyProfileResult (track, track.keyProfiles.front());
                return;
            }

            // An empty result under the requested profile takes the place of the sender's key,
            // which would otherwise be shown as if it belonged to this profile.
            KeyProfileResult none;
            none.profile = requested;
            setTrackKeyProfileResult (track, none);
        }
    }

    CollectionFile importCollection (const juce::File& databaseFile, const juce::File& collectionFile,
                                     const Operation& operation)
    {
        // Resolves the database path and notes an early cancellation, before the file is touched.
        auto result = beginExchange<CollectionFile> (databaseFile, collectionFile, operation);

        if (result.canceled)
            return result;

        juce::var document;

        if (! loadExchangeJsonFile (collectionFile, "collection", document, result.error, operation))
        {
            // The loader returns false with an empty error only when canceled, so the empty text
            // is what tells the two apart.
            result.canceled = result.error.isEmpty();
            return result;
        }

        std::vector<CollectionTrack> tracks;

        if (! readCollectionFile (document, result.collection, tracks, result.error, operation))
        {
            result.canceled = result.error.isEmpty() && operation.cancelled();
            return result;
        }

        // Catches a cancellation that came after the last track was read, before the database is
        // opened.
        if (operation.cancelled())
        {
            result.canceled = true;
            return result;
        }

        const auto read = (int) tracks.size();
        Operation storing;
        storing.shouldCancel = operation.shouldCancel;

        // Joins two passes into one progress range. With 200 tracks, reading ends at (200, 200)
        // and storing goes on from (200, 400) to (400, 400). The lambda refers to the caller's
        // operation, which outlives the store call below.
        if (operation.progress != nullptr)
            storing.progress = [&operation, read] (int done, int total) { operation.progress (read + done, read + total); };

        // Storing trims the name and fills in a missing import time in place; working on a copy
        // leaves the returned collection as it was read.
        auto collection = result.collection;
        const auto stored = storeRemoteCollection (result.databaseFile, collection, tracks, storing);
        result.canceled = stored.canceled;
        result.error = stored.error;
        return result;
    }

    CollectionResult storeRemoteCollection (const juce::File& databaseFile, RemoteCollection& collection,
                                            const std::vector<CollectionTrack>& tracks, const Operation& operation)
    {
        CollectionResult result;
        result.databaseFile = resolveDatabaseFile (databaseFile);
        result.collectionId = collection.id.trim();
        collection.name = collection.name.trim();
        // An alias of the returned error, so whatever a helper writes into it reaches the caller
        // on each early return below.
        auto& error = result.error;

        // Runs before the database is opened, so an inconsistent collection never takes the write
        // lock.
        error = checkCollectionForStore (collection, tracks);

        if (error.isNotEmpty())
            return result;

        if (operation.cancelled())
        {
            result.canceled = true;
            return result;
        }

        PluginSQLiteDatabase db;
        // From here on each return before the commit relies on the transaction ending uncommitted,
        // which undoes the rows written or deleted so far.
        Transaction transaction (db, result.databaseFile, error);

        if (! transaction.isActive())
            return result;

        // A time the caller has set is kept; zero or less means not yet imported.
        if (collection.importedTimeMs < 1)
            collection.importedTimeMs = juce::Time::currentTimeMillis();

        {
            // An upsert: when the id exists its row is updated in place, with "excluded" naming
            // the values that were to be inserted.
            PluginSQLiteStatement header (db, "insert into remote_collections (id,name,format_version,exported_time_ms,imported_time_ms) "
                                              "values (?,?,?,?,?) on conflict(id) do update set name=excluded.name,"
                                              "format_version=excluded.format_version,exported_time_ms=excluded.exported_time_ms,"
                                              "imported_time_ms=excluded.imported_time_ms", error);

            // The chain must follow the column order of the SQL, since each call binds the next
            // parameter.
            if (header.statement == nullptr
                || ! Row { header, error }.text (result.collectionId).text (collection.name).number (collection.formatVersion)
                         .number (collection.exportedTimeMs).number (collection.importedTimeMs).execute())
                return result;
        }

        // A repeated import of the same collection replaces the earlier one instead of adding to it.
        for (const auto* sql : { "delete from remote_collection_tracks where collection_id=?",
                                 "delete from remote_collection_groups where collection_id=?" })
        {
            PluginSQLiteStatement clear (db, sql, error);

            if (clear.statement == nullptr || ! Row { clear, error }.text (result.collectionId).execute())
                return result;
        }

        {
            PluginSQLiteStatement insert (db, "insert into remote_collection_groups (collection_id,group_id,name,sort_order,track_count) "
                                              "values (?,?,?,?,?)", error);

            if (insert.statement == nullptr)
                return result;

            // One prepared statement serves all groups. Ids and names are stored trimmed, as they
            // were compared in the checks.
            for (const auto& group : collection.groups)
                if (! Row { insert, error }.text (result.collectionId).text (group.id.trim()).text (group.name.trim())
                          .number (group.sortOrder).number (group.trackCount).execute())
                    return result;
        }

        PluginSQLiteStatement insert (db, "insert into remote_collection_tracks (collection_id,track_id,track_order,metadata_json) "
                                          "values (?,?,?,?)", error);

        if (insert.statement == nullptr)
            return result;

        const auto count = (int) tracks.size();
        operation.report (0, count);

        for (int i = 0; i < count; ++i)
        {
            // Asked before each track, so a long store stops within one row; the rows already
            // written go with the uncommitted transaction.
            if (operation.cancelled())
            {
                result.canceled = true;
                // A canceled result must carry no error text, or callers would take it for a
                // failure.
                error.clear();
                return result;
            }

            // Stored in the writer's indented layout, one member per line.
            const auto& entry = tracks[(size_t) i];
            // The same writer serves the collection file, so collectionTrackFromJson can read the
            // text back on loading.
            const auto json = writeJsonText (collectionTrackToJson (entry), { false });

            // The position is stored as track_order, which the load sorts by, so the tracks return
            // in the order given here.
            if (! Row { insert, error }.text (result.collectionId).text (entry.id.trim()).number (i).text (json).execute())
                return result;

            operation.report (i + 1, count);
        }

        // The last point at which canceling still keeps the earlier version; after the commit the
        // new one stands.
        if (operation.cancelled())
        {
            result.canceled = true;
            return result;
        }

        // Counts collections, not tracks; a failed commit leaves its reason in the error instead.
        if (transaction.commit (error))
            result.count = 1;

        return result;
    }

    LoadedCollection loadRemoteCollection (const juce::File& databaseFile, const juce::String& collectionId,
                                           const KeyProfile& keyProfile, const Operation& operation)
    {
        LoadedCollection result;
        result.databaseFile = resolveDatabaseFile (databaseFile);
        auto& collection = result.collection;
        auto& error = result.error;
        collection.id = collectionId.trim();

        if (collection.id.isEmpty())
        {
            error = "No Solvaran DJ collection identifier was provided.";
            return result;
        }

        PluginSQLiteDatabase db;

        // A missing database is told as a missing collection, while a failed open keeps the
        // message it has set.
        switch (openForReading (db, result.databaseFile, error))
        {
            case ReadableDatabase::missing: error = noLongerExistsMessage; return result;
            case ReadableDatabase::failed:  return result;
            case ReadableDatabase::open:    break;
        }

        readRemoteCollection (db, keyProfile, operation, result);
        return result;
    }

    void readRemoteCollection (PluginSQLiteDatabase& db, const KeyProfile& keyProfile, const Operation& operation,
                               LoadedCollection& result)
    {
        auto& collection = result.collection;
        auto& error = result.error;

        {
            // The track count is taken from the stored rows by a subquery, since the header row
            // has no such column.
            PluginSQLiteStatement header (db, "select name,format_version,exported_time_ms,imported_time_ms,"
                                              "(select count(*) from remote_collection_tracks t where t.collection_id=c.id) "
                                              "from remote_collections c where id=?", error);

            if (header.statement == nullptr || ! header.bindText (1, collection.id, error))
                return;

            const auto code = header.step();

            // The id matches at most one collection. SQLITE_DONE on the first step means that
            // there is none; any other code is a database error with its own message.
            if (code != SQLITE_ROW)
            {
                error = code == SQLITE_DONE ? juce::String (noLongerExistsMessage) : db.lastError();
                return;
            }

            collection.name = header.columnText (0);
            collection.formatVersion = header.columnInt (1);
            collection.exportedTimeMs = header.columnInt64 (2);
            collection.importedTimeMs = header.columnInt64 (3);
            collection.trackCount = header.columnInt (4);
        }

        if (! loadRemoteCollectionGroups (db, collection, error))
            return;

        // Tracks carry only a group id, so the names are looked up here, one hash lookup per
        // track.
        std::unordered_map<std::string, juce::String> groupNames;
        for (const auto& group : collection.groups)
            groupNames.emplace (group.id.toStdString(), group.name);

        const auto requested = normalizeKeyProfile (keyProfile);
        PluginSQLiteStatement rows (db, "select metadata_json from remote_collection_tracks where collection_id=? order by track_order", error);

        if (rows.statement == nullptr || ! rows.bindText (1, collection.id, error))
            return;

        // Drops the tracks read so far, so that a failed or canceled load never passes for a
        // shorter collection. An empty message is the canceled case.
        auto fail = [&result] (const juce::String& message)
        {
            result.tracks.clear();
            result.error = message;
        };

        for (;;)
        {
            const auto code = rows.step();

            if (code == SQLITE_DONE)
                break;

            if (code != SQLITE_ROW)
                return fail (db.lastError());

            if (operation.cancelled())
            {
                result.canceled = true;
                return fail ({});
            }

            // The number of tracks read so far is the index of this one. With two already loaded
            // the index is 2, and messages speak of track 3.
            const auto index = (int) result.tracks.size();
            juce::var json;
            const auto parsed = parseJsonText (rows.columnText (0), json);

            if (parsed.failed())
                return fail ("Stored Solvaran DJ collection track " + juce::String (index + 1) + " contains invalid JSON: "
                             + parsed.getErrorMessage());

            CollectionTrack entry;
            juce::String trackError;

            if (! collectionTrackFromJson (json, index, entry, trackError))
                return fail (trackError);

            auto& track = entry.track;
            // The origin comes from the collection's header and marks the track as shared, so
            // these fields must be set before the list is handed out.
            track.collectionId = collection.id;
            track.collectionName = collection.name;
            track.collectionTrackId = entry.id;

            if (track.groupId.isNotEmpty())
                if (const auto found = groupNames.find (track.groupId.toStdString()); found != groupNames.end())
                    track.group = found->second;

            // Must come before the move below, which leaves entry empty.
            projectKeyProfile (track, requested);
            result.tracks.push_back (std::move (entry));
        }
    }

    bool applyPersonalRating (std::vector<Track>& tracks, const PathKeySet& references, int rating)
    {
        bool changed = false;

        for (auto& track : tracks)
        {
            const auto reference = track.referenceKey();

            // A track without a reference is never matched, and one that already has the rating
            // does not count as changed. Setting 5 on tracks rated 3 and 5 changes only the first
            // and returns true; repeating it returns false.
            if (reference.isEmpty() || ! references.contains (reference) || track.personalRating == rating)
                continue;

            track.personalRating = rating;
            changed = true;
        }

        return changed;
    }
}
