#include "library/catalog/SolvaranCatalogQuery.h"

#include "library/database/SolvaranLibrarySchema.h"
#include "library/database/SolvaranListingSideLoads.h"
#include "library/database/SolvaranTrackColumns.h"
#include "library/database/SolvaranTrackRow.h"
#include "library/search/SolvaranTrackFilter.h"

#include <sqlite3.h>

namespace SolvaranLibrary
{
    namespace
    {
        constexpr int progressInstructions = 1000;
        constexpr int searchParameter = 2;

        // Every mode text the key sort ranks; the ranks themselves come from modeSortIndex, so the
        // statement and Track::sortsBefore cannot drift apart. Other texts rank after these.
        constexpr const char* rankedModeNames[] = { "major", "minor", "ionian", "dorian", "phrygian",
                                                    "lydian", "mixolydian", "aeolian", "locrian" };

        juce::String quoted (const char* text)
        {
            return "'" + juce::String (text) + "'";
        }

        juce::String keyOrder (const juce::String& dir)
        {
            juce::StringArray names, ranks;

            for (const auto* name : rankedModeNames)
            {
                names.add (quoted (name));
                ranks.add ("when " + quoted (name) + " then " + juce::String (modeSortIndex (name)));
            }

            return " order by case when coalesce(k.key_root_value,-1)<0 then 1 else 0 end asc,k.key_root_value" + dir
                 + ",case when lower(k.key_mode) in (" + names.joinIntoString (",") + ") then 0 else 1 end asc"
                 + ",case lower(k.key_mode) " + ranks.joinIntoString (" ") + " else 0 end" + dir;
        }

        juce::String orderClause (const Query& query)
        {
            const juce::String dir = query.descending ? " desc" : " asc";
            juce::String order;

            switch (query.sortKey)
            {
                case SortKey::key:
                    order = keyOrder (dir);
                    break;
                case SortKey::rating:
                    order = " order by case when r.rating is null then 1 else 0 end asc,r.rating" + dir;
                    break;
                case SortKey::location: order = " order by t.path collate nocase" + dir; break;
                case SortKey::keycode:  order = " order by coalesce(k.keycode,'') collate nocase" + dir; break;
                case SortKey::bpm:      order = " order by coalesce(b.bpm,t.bpm,0)" + dir; break;
                case SortKey::duration: order = " order by coalesce(t.duration_seconds,0)" + dir; break;
                case SortKey::scanned:  order = " order by t.scanned_time_ms" + dir; break;
                case SortKey::name:
                default:                order = " order by t.file_name collate nocase" + dir; break;
            }

            // The tie-breaks of the in-memory order, never reversed; the path is unique, so the
            // order is total and pages are stable.
            return order + ",t.file_name collate nocase asc,t.path collate nocase asc,t.path asc";
        }

        juce::String searchCondition()
        {
            const auto like = [] (const juce::String& column) { return column + " like ?2 escape '\\'"; };

            // The identity's texts and provider names, read out of its JSON; a stored text that is
            // not valid JSON matches nothing rather than failing the whole listing.
            const auto identity = "exists(select 1 from json_tree(case when json_valid(t.identity_json) "
                                  "then t.identity_json else '{}' end) j where (j.type='text' and "
                                + like ("j.value") + ") or (j.path='$.providerIds' and " + like ("j.key") + "))";

            juce::StringArray alternatives { like ("t.path"), like ("t.file_name"), identity,
                                             like ("k.key"), like ("k.key_start"), like ("k.key_end"),
                                             like ("k.keycode"), like ("k.keycode_start"), like ("k.keycode_end") };
            return "(" + alternatives.joinIntoString (" or ") + ")";
        }

        juce::StringArray boundGroupIds (const juce::StringArray& groupIds)
        {
            juce::StringArray ids;

            for (const auto& id : groupIds)
                if (id.isNotEmpty() && id != ungroupedGroupKey)
                    ids.add (id);

            return ids;
        }

        juce::String groupCondition (const juce::StringArray& groupIds)
        {
            juce::StringArray alternatives;

            for (const auto& id : groupIds)
                if (id == ungroupedGroupKey)
                    alternatives.add ("m.group_id is null");

            if (const auto count = boundGroupIds (groupIds).size(); count > 0)
                alternatives.add ("m.group_id in (?" + juce::String::repeatedString (",?", count - 1) + ")");

            // The "ungrouped" alternative first, as the filter lists it, then the ids.
            alternatives.removeDuplicates (false);
            return alternatives.isEmpty() ? juce::String() : "(" + alternatives.joinIntoString (" or ") + ")";
        }

        bool cancelled (const Query& query)
        {
            return query.shouldCancel != nullptr && query.shouldCancel();
        }

        int answerProgressHandler (void* context)
        {
            const auto& query = *static_cast<const Query*> (context);
            return cancelled (query) ? 1 : 0;
        }

        /** Removes the progress handler when the listing leaves, whatever the path. */
        struct ProgressHandlerScope
        {
            ProgressHandlerScope (PluginSQLiteDatabase& db, const Query& query) : handle (db.handle)
            {
                if (query.shouldCancel != nullptr)
                    sqlite3_progress_handler (handle, progressInstructions, answerProgressHandler,
                                              const_cast<Query*> (&query));
            }

            ~ProgressHandlerScope() { sqlite3_progress_handler (handle, 0, nullptr, nullptr); }

            sqlite3* handle;
        };

        void markCancelled (QueryResult& result)
        {
            result.cancelled = true;
            result.error.clear();
            result.tracks.clear();
            result.trackCount = 0;
        }
    }

    juce::String searchPattern (const juce::String& searchText)
    {
        const auto escaped = searchText.trim().replace ("\\", "\\\\").replace ("%", "\\%").replace ("_", "\\_");
        return "%" + escaped + "%";
    }

    juce::String buildQuerySql (const Query& query)
    {
        const juce::String joins = " from tracks t"
                                   " left join track_key_profiles k on k.path=t.path and k.profile_id=?1"
                                   " left join track_group_membership m on m.path=t.path"
                                   " left join library_groups g on g.id=m.group_id"
                                   // Ratings of local tracks are stored under the path key, which on
                                   // Linux is the path.
                                   " left join track_ratings r on r.reference_key=t.path"
                                   " left join track_bpm_overrides b on b.content_hash=t.content_hash";

        juce::String filter;
        juce::StringArray conditions;

        if (query.searchText.trim().isNotEmpty())
            conditions.add (searchCondition());

        if (const auto groups = groupCondition (query.groupIds); groups.isNotEmpty())
            conditions.add (groups);

        if (! conditions.isEmpty())
            filter << " where " << conditions.joinIntoString (" and ");

        juce::String paging;

        if (query.limit > 0)
            paging << " limit " << query.limit << (query.offset > 0 ? " offset " + juce::String (query.offset) : juce::String());
        else if (query.offset > 0)
            paging << " limit -1 offset " << query.offset;

        const auto order = orderClause (query);
        const auto columns = "select " + qualifiedTrackColumnList()
                           + ",k.key,k.keycode,k.key_root,k.key_mode,k.key_root_value,k.key_accuracy_percent,"
                             "k.key_start,k.keycode_start,k.key_end,k.keycode_end,m.group_id,g.name,r.rating,b.bpm";

        if (paging.isEmpty())
            return columns + joins + filter + order;

        // A page is chosen among narrow rows and only its tracks are read whole: SQLite's sorter
        // carries every selected column, and the stored key evidence makes a row several kilobytes.
        return columns + joins + " where t.path in (select t.path" + joins + filter + order + paging + ")" + order;
    }

    bool bindQueryParameters (PluginSQLiteStatement& statement, const Query& query, juce::String& error)
    {
        if (! statement.bindText (1, keyProfileId (normalizeKeyProfile (query.keyProfile)), error))
            return false;

        // Group ids take the numbers after the highest one used so far.
        int next = 2;

        if (query.searchText.trim().isNotEmpty())
        {
            if (! statement.bindText (searchParameter, searchPattern (query.searchText), error))
                return false;

            next = searchParameter + 1;
        }

        for (const auto& id : boundGroupIds (query.groupIds))
            if (! statement.bindText (next++, id, error))
                return false;

        return true;
    }

    void applyPaging (std::vector<Track>& tracks, const Query& query)
    {
        if (query.offset > 0)
            tracks.erase (tracks.begin(), tracks.begin() + (std::ptrdiff_t) std::min ((size_t) query.offset, tracks.size()));

        if (query.limit > 0 && (size_t) query.limit < tracks.size())
            tracks.resize ((size_t) query.limit);
    }

    QueryResult queryTracks (const Query& query)
    {
        QueryResult result;
        const auto databaseFile = resolveDatabaseFile (juce::File (query.databasePath));
        result.databasePath = databaseFile.getFullPathName();

        if (cancelled (query))
        {
            markCancelled (result);
            return result;
        }

        PluginSQLiteDatabase db;

        if (openForReading (db, databaseFile, result.error) != ReadableDatabase::open)
            return result;

        const ProgressHandlerScope progressHandler (db, query);
        const auto filter = parseBpmFilter (query.searchText);

        // A tempo window is judged per row on the effective BPM, so the statement then lists every
        // row of the group filter and the page is cut afterwards.
        auto statementQuery = query;

        if (filter.hasBpmRange)
        {
            statementQuery.searchText.clear();
            statementQuery.limit = 0;
            statementQuery.offset = 0;
        }

        const auto profile = normalizeKeyProfile (query.keyProfile);
        PluginSQLiteStatement statement (db, buildQuerySql (statementQuery), result.error);

        if (statement.statement == nullptr || ! bindQueryParameters (statement, statementQuery, result.error))
            return result;

        int step = SQLITE_ROW;

        for (;;)
        {
            if (cancelled (query))
            {
                step = SQLITE_INTERRUPT;
                break;
            }

            step = statement.step();

            if (step != SQLITE_ROW)
                break;

            Track track;
            readTrackRow (track, statement, profile);

            if (! filter.hasBpmRange || filter.matches (track))
                result.tracks.push_back (std::move (track));
        }

        if (step == SQLITE_INTERRUPT || cancelled (query))
        {
            markCancelled (result);
            return result;
        }

        if (step != SQLITE_DONE)
        {
            result.error = db.lastError();
            result.tracks.clear();
            return result;
        }

        if (filter.hasBpmRange)
            applyPaging (result.tracks, query);

        const bool loaded = (! query.includeKeyProfiles || loadKeyProfiles (db, result.tracks, result.error, query))
                         && loadPathAliases (db, result.tracks, result.error, query);

        if (! loaded)
        {
            if (cancelled (query))
                markCancelled (result);
            else
                result.tracks.clear();

            return result;
        }

        result.trackCount = (int) result.tracks.size();
        return result;
    }
}
