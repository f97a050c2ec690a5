#include "library/catalog/SolvaranCatalogListing.h"

#include "analysis/key/SolvaranKeyModels.h"
#include "library/catalog/SolvaranCatalogQuery.h"
#include "library/database/SolvaranListingSideLoads.h"
#include "library/exchange/SolvaranCollectionImport.h"
#include "library/search/SolvaranTrackFilter.h"
#include "library/stores/SolvaranSharedCollections.h"

#include <algorithm>

namespace SolvaranLibrary
{
    namespace
    {
        bool cancelled (const Query& query)
        {
            return query.shouldCancel != nullptr && query.shouldCancel();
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

        for (const auto& collection : collections.collections)
        {
            if (! collection.matchesGroupFilter (query.groupIds))
                continue;

            if (cancelled (query))
                return failed (std::move (result), {}, true);

            Operation operation;
            operation.shouldCancel = query.shouldCancel;
            auto loaded = loadRemoteCollection (databaseFile, collection.id, query.keyProfile, operation);

            if (loaded.canceled || loaded.error.isNotEmpty())
                return failed (std::move (result), loaded.error, loaded.canceled);

            for (auto& entry : loaded.tracks)
            {
                auto& track = entry.track;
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
