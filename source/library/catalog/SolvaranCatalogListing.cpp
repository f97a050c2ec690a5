#include "library/catalog/SolvaranCatalogListing.h"

#include "analysis/key/SolvaranKeyModels.h"
#include "library/catalog/SolvaranCatalogQuery.h"
#include "library/database/SolvaranLibrarySchema.h"
#include "library/database/SolvaranListingSideLoads.h"
#include "library/exchange/SolvaranCollectionFile.h"
#include "library/search/SolvaranTrackFilter.h"
#include "library/stores/SolvaranSharedCollections.h"
#include "model/text/SolvaranVersionedJson.h"

#include <algorithm>
#include <sqlite3.h>

namespace SolvaranLibrary
{
    namespace
    {
        bool cancelled (const Query& query)
        {
            return query.shouldCancel != nullptr && query.shouldCancel();
        }

        /** The track's key fields under the requested profile: its own result for that profile; a
            lone result when the track has no complete evidence to decide another; else none. */
        void projectCollectionTrackKey (Track& track, const KeyProfile& requested)
        {
            if (const auto found = findProfileResult (track.keyProfiles, requested))
            {
                setTrackKeyProfileResult (track, *found);
                return;
            }

            if (track.keyProfiles.size() == 1 && ! SolvaranKeyAnalysis::hasCompleteEvidence (track.keyAnalysis))
            {
                setTrackKeyProfileResult (track, track.keyProfiles.front());
                return;
            }

            KeyProfileResult none;
            none.profile = requested;
            setTrackKeyProfileResult (track, none);
        }

        /** Appends a stored collection's tracks, in their order, each completed with the collection's
            fields, its sender group's name and its key under the query's profile. Any failure or a
            cancellation leaves `tracks` as it found it. */
        bool readCollectionTracks (PluginSQLiteDatabase& db, const RemoteCollection& collection, const Query& query,
                                   std::vector<Track>& tracks, bool& wasCancelled, juce::String& error)
        {
            PluginSQLiteStatement rows (db, "select metadata_json from remote_collection_tracks where collection_id=? "
                                            "order by track_order", error);

            if (rows.statement == nullptr || ! rows.bindText (1, collection.id, error))
                return false;

            const auto requested = normalizeKeyProfile (query.keyProfile);
            std::vector<Track> read;

            for (;;)
            {
                if (cancelled (query))
                {
                    wasCancelled = true;
                    return false;
                }

                const auto step = rows.step();

                if (step == SQLITE_DONE)
                    break;

                if (step != SQLITE_ROW)
                {
                    error = db.lastError();
                    return false;
                }

                const auto index = (int) read.size();
                juce::var json;

                if (const auto parsed = parseJsonText (rows.columnText (0), json); parsed.failed())
                {
                    error = "Stored Solvaran DJ collection track " + juce::String (index + 1)
                          + " contains invalid JSON: " + parsed.getErrorMessage();
                    return false;
                }

                CollectionTrack entry;

                if (! collectionTrackFromJson (json, index, entry, error))
                    return false;

                auto& track = entry.track;
                track.collectionId = collection.id;
                track.collectionName = collection.name;
                track.collectionTrackId = entry.id;

                for (const auto& group : collection.groups)
                    if (track.groupId.isNotEmpty() && group.id == track.groupId)
                        track.group = group.name;

                projectCollectionTrackKey (track, requested);
                read.push_back (std::move (track));
            }

            tracks.reserve (tracks.size() + read.size());
            std::move (read.begin(), read.end(), std::back_inserter (tracks));
            return true;
        }

        QueryResult failed (QueryResult result, const juce::String& error, bool wasCancelled)
        {
            result.error = wasCancelled ? juce::String() : error;
            result.cancelled = wasCancelled;
            result.tracks.clear();
            result.trackCount = 0;
            return result;
        }
    }

    QueryResult queryCatalog (const Query& query)
    {
        auto localQuery = query;
        localQuery.searchText.clear();
        localQuery.limit = 0;
        localQuery.offset = 0;

        auto result = queryTracks (localQuery);

        if (cancelled (query) || result.cancelled)
            return failed (std::move (result), {}, true);

        if (result.error.isNotEmpty())
            return result;

        const auto databaseFile = juce::File (result.databasePath);
        const auto collections = listRemoteCollections (databaseFile);

        if (collections.error.isNotEmpty())
            return failed (std::move (result), collections.error, false);

        const auto filter = parseBpmFilter (query.searchText);
        auto& tracks = result.tracks;

        for (auto& track : tracks)
            refreshTrackKeyFields (track, query.keyModel);

        tracks.erase (std::remove_if (tracks.begin(), tracks.end(), [&filter] (const Track& t) { return ! filter.matches (t); }),
                      tracks.end());

        // Collections are read on one connection of their own; a library without any opens none.
        PluginSQLiteDatabase db;
        bool opened = false;

        for (const auto& collection : collections.collections)
        {
            if (! collection.matchesGroupFilter (query.groupIds))
                continue;

            if (cancelled (query))
                return failed (std::move (result), {}, true);

            juce::String error;

            if (! opened)
            {
                if (openForReading (db, databaseFile, error) != ReadableDatabase::open)
                    return failed (std::move (result), error.isEmpty() ? "The Solvaran DJ collection no longer exists." : error, false);

                opened = true;
            }

            std::vector<Track> collectionTracks;
            bool wasCancelled = false;

            if (! readCollectionTracks (db, collection, query, collectionTracks, wasCancelled, error))
                return failed (std::move (result), error, wasCancelled);

            for (auto& track : collectionTracks)
            {
                refreshTrackKeyFields (track, query.keyModel);

                if (track.matchesGroupFilter (query.groupIds) && filter.matches (track))
                    tracks.push_back (std::move (track));
            }
        }

        juce::String ratingsError;

        if (! loadRatings (databaseFile, tracks, ratingsError))
            return failed (std::move (result), ratingsError, false);

        std::stable_sort (tracks.begin(), tracks.end(), [&query] (const Track& a, const Track& b)
                          { return a.sortsBefore (b, query.sortKey, query.descending); });

        result.trackCount = (int) tracks.size();
        applyPaging (tracks, query);
        return result;
    }
}
