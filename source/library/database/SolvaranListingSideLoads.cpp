/*
 * Completes rows that a listing has already read with data from other tables. For tracks, one pass
 * over a table is joined in memory through a hash lookup, so no statement runs per track. Key
 * profiles and aliases index the tracks and feed each table row through forEachRow, which also
 * handles cancelling; ratings work the other way round, collecting the table first and then
 * looking up each track. Groups need no lookup, since their statement selects one collection's
 * rows.
 */
#include "library/database/SolvaranListingSideLoads.h"

#include "library/catalog/SolvaranStretches.h"
#include "library/database/SolvaranLibrarySchema.h"
#include "library/database/SolvaranTrackColumns.h"
#include "library/database/SolvaranTrackRow.h"
#include "model/text/SolvaranLibraryPaths.h"

#include <optional>
#include <sqlite3.h>
#include <unordered_map>

namespace
{
    const char* const invalidKeyProfileMessage = "Solvaran DJ library contains an invalid key profile";
    constexpr size_t tracksRatedPerThread = 4096;

    // A query without a predicate is never cancelled.
    bool cancelled (const SolvaranLibrary::Query& query)
    {
        return query.shouldCancel != nullptr && query.shouldCancel();
    }

    /** Steps through every row, handing each to `onRow` (which may stop the load by returning
        false). Done gives true; an interruption or a cancel false without a message; any other
        result false with the connection's message. */
    template <typename OnRow>
    bool forEachRow (PluginSQLiteDatabase& db, PluginSQLiteStatement& statement, const SolvaranLibrary::Query& query,
                     juce::String& error, OnRow&& onRow)
    {
        for (;;)
        {
            if (cancelled (query))
                return false;

            const auto step = statement.step();

            if (step == SQLITE_ROW)
            {
                // The callback's own error, if it set one, stands: the connection's message is not
                // fetched here.
                if (! onRow())
                    return false;

                continue;
            }

            // A cancel that arrives during the last step still makes the load fail, although every
            // row was handed out.
            if (step == SQLITE_DONE)
                return ! cancelled (query);

            if (step != SQLITE_INTERRUPT)
                error = db.lastError();

            return false;
        }
    }

    // Maps a key to a position in the vector, so the tracks must not be reordered or removed while
    // the index is in use. With one key at positions 2 and 7, the index holds 7 and only that
    // track receives the rows.
    template <typename Key>
    std::unordered_map<std::string, size_t> indexBy (const std::vector<SolvaranLibrary::Track>& tracks, Key&& key)
    {
        std::unordered_map<std::string, size_t> index;

        for (size_t i = 0; i < tracks.size(); ++i)
            index[key (tracks[i]).toStdString()] = i; // the later track wins

        return index;
    }
}

namespace SolvaranLibrary
{
    bool loadKeyProfiles (PluginSQLiteDatabase& db, std::vector<Track>& tracks, juce::String& error, const Query& query)
    {
        if (tracks.empty())
            return true;

        const auto index = indexBy (tracks, [] (const Track& t) { return pathKey (t.path); });
        PluginSQLiteStatement statement (db, selectKeyProfileRows(), error);

        if (statement.statement == nullptr)
            return false;

        return forEachRow (db, statement, query, error, [&]
        {
            // The stored path goes through the same pathKey as the indexed paths; comparing it raw
            // would miss spellings that share a key.
            const auto found = index.find (pathKey (statement.columnText (0)).toStdString());

            // Rows of unlisted tracks are passed over before their profile id is parsed, so an
            // invalid id there does not fail the load.
            if (found == index.end())
                return true;

            KeyProfile profile;

            if (! parseKeyProfileId (statement.columnText (1), profile))
            {
                // Set by hand because SQLite read the row without trouble and has no message for
                // it.
                error = invalidKeyProfileMessage;
                return false;
            }

            KeyProfileResult record;
            readKeyProfileRow (record, statement, 2);   // after path and profile id
            record.profile = profile;
            // Appends without clearing, so loading twice into the same tracks would double their
            // records.
            tracks[found->second].keyProfiles.push_back (record);
            return true;
        });
    }

    bool loadPathAliases (PluginSQLiteDatabase& db, std::vector<Track>& tracks, juce::String& error, const Query& query)
    {
        if (tracks.empty())
            return true;

        // The path key settles the order of aliases created in the same millisecond.
        PluginSQLiteStatement statement (db, "select portable_id,path from track_path_aliases "
                                             "order by created_time_ms,path_key", error);

        if (statement.statement == nullptr)
            return false;

        // Where file names ignore case, "A.wav" and "a.wav" count as one alias and the older
        // spelling is kept.
        const bool ignoreCase = ! juce::File::areFileNamesCaseSensitive();

        // Most libraries hold no alias at all: the tracks are indexed at the first one.
        std::optional<std::unordered_map<std::string, size_t>> index;

        return forEachRow (db, statement, query, error, [&]
        {
            if (! index.has_value())
                index = indexBy (tracks, [] (const Track& t) { return t.portableId; });

            const auto found = index->find (statement.columnText (0).toStdString());

            if (found != index->end())
                tracks[found->second].pathAliases.addIfNotAlreadyThere (statement.columnText (1), ignoreCase);

            return true;
        });
    }

    bool loadRatings (const juce::File& databaseFile, std::vector<Track>& tracks, juce::String& error)
    {
        // Reset before the file is opened, so ratings from an earlier load do not survive a
        // missing or refused database.
        for (auto& track : tracks)
            track.personalRating = 0;

        if (tracks.empty())
            return true;

        PluginSQLiteDatabase db;
        const auto opened = openForReading (db, resolveDatabaseFile (databaseFile), error);

        // A missing library is a success with every track unrated; a failed open returns false
        // with the error already filled.
        if (opened != ReadableDatabase::open)
            return opened == ReadableDatabase::missing;

        return loadRatings (db, tracks, error);
    }

    bool loadRatings (PluginSQLiteDatabase& db, std::vector<Track>& tracks, juce::String& error)
    {
        for (auto& track : tracks)
            track.personalRating = 0;

        if (tracks.empty())
            return true;

        PluginSQLiteStatement statement (db, "select reference_key,rating from track_ratings", error);

        if (statement.statement == nullptr)
            return false;

        // Stored keys are used as they are, while the track side goes through pathKey, so a row
        // matches only if its key was stored in that form.
        std::unordered_map<std::string, int> ratings;
        int step = SQLITE_ROW;

        while ((step = statement.step()) == SQLITE_ROW)
            ratings.emplace (statement.columnText (0).toStdString(), statement.columnInt (1)); // the first row wins

        // Leaves before any rating is handed out, so a failed read shows every track as unrated
        // rather than some.
        if (step != SQLITE_DONE)
        {
            error = db.lastError();
            return false;
        }

        // Each track's reference key is made from its texts: a large library's side by side.
        if (! ratings.empty())
            visitInStretches (tracks.size(), tracksRatedPerThread, [&] (size_t i)
            {
                // Each visit writes only its own track and merely reads the shared map, which lets
                // visits run at the same time without a lock. Tracks with equal reference keys all
                // get the rating.
                auto& track = tracks[i];

                // A stored 9 becomes 5 and a stored 0 becomes 1, so 0 is left to mean that no row
                // was found.
                if (const auto found = ratings.find (pathKey (track.referenceKey()).toStdString()); found != ratings.end())
                    track.personalRating = juce::jlimit (1, 5, found->second);

                return true;
            });

        return true;
    }

    Group readGroupColumns (const PluginSQLiteStatement& statement, int column)
    {
        Group group;
        group.id = statement.columnText (column);
        group.name = statement.columnText (column + 1);
        group.sortOrder = statement.columnInt (column + 2);
        group.trackCount = statement.columnInt (column + 3);
        return group;
    }

    // The caller fills the collection's id and track count first: the id selects the rows, and the
    // count is what the grouped tracks are subtracted from.
    bool loadRemoteCollectionGroups (PluginSQLiteDatabase& db, RemoteCollection& collection, juce::String& error)
    {
        PluginSQLiteStatement statement (db, "select group_id,name,sort_order,track_count from remote_collection_groups "
                                             "where collection_id=? order by sort_order,name collate nocase", error);

        if (statement.statement == nullptr || ! statement.bindText (1, collection.id, error))
            return false;

        collection.groups.clear();
        int grouped = 0;
        int step = SQLITE_ROW;

        while ((step = statement.step()) == SQLITE_ROW)
        {
            const auto group = readGroupColumns (statement);
            grouped += group.trackCount;
            collection.groups.push_back (group);
        }

        if (step != SQLITE_DONE)
        {
            // Drops the groups read so far, so a failed load does not pass for a shorter list.
            collection.groups.clear();
            error = db.lastError();
            return false;
        }

        // With 120 tracks and groups of 50 and 40, 30 are ungrouped; groups of 80 and 60 would
        // give -20, which becomes 0.
        collection.ungroupedTrackCount = juce::jmax (0, collection.trackCount - grouped);
        return true;
    }
}
