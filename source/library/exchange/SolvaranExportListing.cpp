/*
 * Lists the local tracks and groups for an export. One read transaction covers the track rows, the
 * optional key profiles and the groups, so that they agree with each other. Rows are filtered as
 * they arrive, then completed and sorted by name. A failure or cancellation on the way returns no
 * tracks.
 */
#include "library/exchange/SolvaranExportListing.h"

#include "library/database/SolvaranLibrarySchema.h"
#include "library/database/SolvaranListingSideLoads.h"
#include "library/database/SolvaranTrackColumns.h"
#include "library/database/SolvaranTrackRow.h"
#include "library/stores/SolvaranLibraryGroups.h"

#include <algorithm>
#include <sqlite3.h>

namespace SolvaranLibrary
{
    namespace
    {
        // The listing row readTrackRow reads, over every local track.
        juce::String exportListingSql()
        {
            return "select " + listingColumnList (true) + listingJoins();
        }

        bool isCanceled (const Query& query)
        {
            return query.shouldCancel != nullptr && query.shouldCancel();
        }
    }

    QueryResult listTracksForExport (const Query& query, GroupListing& groups)
    {
        QueryResult result;
        const auto databaseFile = resolveDatabaseFile (juce::File (query.databasePath));
        result.databasePath = databaseFile.getFullPathName();
        // Cleared first, so an early return does not leave an earlier listing's groups with the
        // caller.
        groups = {};
        groups.databaseFile = databaseFile;

        PluginSQLiteDatabase db;
        const auto opened = openForReading (db, databaseFile, result.error);

        if (opened != ReadableDatabase::open)
            return result;

        // A backup shows the library as it was at one moment: the rows, every key-profile row and
        // the groups are read in one read transaction, whatever the scan queue commits meanwhile.
        ReadTransaction state (db, result.error);

        if (! state.isActive())
            return result;

        // The normalized profile both binds the query and reads its rows, so the two agree on
        // which key is meant.
        const auto profile = normalizeKeyProfile (query.keyProfile);
        PluginSQLiteStatement statement (db, exportListingSql(), result.error);

        if (statement.statement == nullptr || ! statement.bindText (1, keyProfileId (profile), result.error))
            return result;

        auto fail = [&result] (bool canceled, const juce::String& error)
        {
            // Partial rows are dropped, since an export made from them would look complete.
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

            // The filter is applied here and not in the SQL, so key profiles are loaded below only
            // for the tracks kept.
            if (track.matchesGroupFilter (query.groupIds))
                result.tracks.push_back (std::move (track));
        }

        // Counts as canceled only when the query was canceled and no error was given; a real error
        // is reported as one.
        if (query.includeKeyProfiles && ! loadKeyProfiles (db, result.tracks, result.error, query))
            return fail (isCanceled (query) && result.error.isEmpty(), result.error);

        readGroups (db, groups);

        if (groups.error.isNotEmpty())
            return fail (false, groups.error);

        // Stable, so tracks that compare equal keep the order in which they were read.
        std::stable_sort (result.tracks.begin(), result.tracks.end(),
                          [] (const Track& a, const Track& b) { return a.sortsBefore (b, SortKey::name, false); });

        result.trackCount = (int) result.tracks.size();
        return result;
    }
}
