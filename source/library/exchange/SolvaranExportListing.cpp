#include "library/exchange/SolvaranExportListing.h"

#include "library/database/SolvaranLibrarySchema.h"
#include "library/database/SolvaranListingSideLoads.h"
#include "library/database/SolvaranTrackColumns.h"
#include "library/database/SolvaranTrackRow.h"

#include <algorithm>
#include <sqlite3.h>

namespace SolvaranLibrary
{
    namespace
    {
        // The row shape readTrackRow reads: track columns, the listing profile's key columns, group
        // id and name, rating, tempo correction. Ratings are keyed by the path key of the track's
        // reference, which for a local file on this system is its full path.
        juce::String exportListingSql()
        {
            return "select " + qualifiedTrackColumnList()
                 + ",k.key,k.keycode,k.key_root,k.key_mode,k.key_root_value,k.key_accuracy_percent,"
                   "k.key_start,k.keycode_start,k.key_end,k.keycode_end,m.group_id,g.name,r.rating,b.bpm "
                   "from tracks t "
                   "left join track_key_profiles k on k.path=t.path and k.profile_id=? "
                   "left join track_group_membership m on m.path=t.path "
                   "left join library_groups g on g.id=m.group_id "
                   "left join track_ratings r on r.reference_key=t.path "
                   "left join track_bpm_overrides b on b.content_hash=t.content_hash";
        }

        bool isCanceled (const Query& query)
        {
            return query.shouldCancel != nullptr && query.shouldCancel();
        }
    }

    QueryResult listTracksForExport (const Query& query)
    {
        QueryResult result;
        const auto databaseFile = resolveDatabaseFile (juce::File (query.databasePath));
        result.databasePath = databaseFile.getFullPathName();

        PluginSQLiteDatabase db;
        const auto opened = openForReading (db, databaseFile, result.error);

        if (opened != ReadableDatabase::open)
            return result;

        const auto profile = normalizeKeyProfile (query.keyProfile);
        PluginSQLiteStatement statement (db, exportListingSql(), result.error);

        if (statement.statement == nullptr || ! statement.bindText (1, keyProfileId (profile), result.error))
            return result;

        auto fail = [&result] (bool canceled, const juce::String& error)
        {
            result.tracks.clear();
            result.cancelled = canceled;
            result.error = error;
            return result;
        };

        for (;;)
        {
            if (isCanceled (query))
                return fail (true, {});

            const auto code = statement.step();

            if (code == SQLITE_DONE)
                break;

            if (code != SQLITE_ROW)
                return fail (false, db.lastError());

            Track track;
            readTrackRow (track, statement, profile);

            if (track.matchesGroupFilter (query.groupIds))
                result.tracks.push_back (std::move (track));
        }

        if (query.includeKeyProfiles && ! loadKeyProfiles (db, result.tracks, result.error, query))
            return fail (isCanceled (query) && result.error.isEmpty(), result.error);

        std::stable_sort (result.tracks.begin(), result.tracks.end(),
                          [] (const Track& a, const Track& b) { return a.sortsBefore (b, SortKey::name, false); });

        result.trackCount = (int) result.tracks.size();
        return result;
    }
}
