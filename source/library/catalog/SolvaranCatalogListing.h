#pragma once

#include "library/database/SolvaranLibrarySchema.h"
#include "model/records/SolvaranLibraryQuery.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>

/**
    The listing the user sees: the local library together with the tracks of every stored shared
    collection that the group filter selects, all shown in the query's key model, filtered by the
    search text (with its "bpm:" terms) through TrackFilter::matches, ordered together in memory by
    Track::sortsBefore with a stable sort (equal tracks: local ones in statement order, then the
    collections in listing order) and paged last.

    Runs on the calling thread (the coordinator's refresh thread, the agent's worker) and keeps
    nothing between calls. It always reads the whole local library and every selected collection;
    only the page is returned. Everything it lists shows one state of the library: the local rows
    with their side loads, the collections with their tracks and every rating are read in one read
    transaction (readInOneState).

    `trackCount` is the number of matching tracks before paging. Any failure (local listing,
    collection listing, a collection's tracks, the ratings) fails the whole listing: an error, no
    tracks, count 0. Cancellation (before the start, in the local listing, before each collection
    and between a collection's tracks) gives `cancelled` with no error and no tracks.
*/
namespace SolvaranLibrary
{
    QueryResult queryCatalog (const Query& query);

    /** Which tracks readCatalogWithin lists: those the query's filters select, ordered and paged;
        or every track of the library (search text, group filter and paging left aside), in the
        order read (local tracks in statement order, then the collections in listing order), for a
        caller that selects from them itself with selectCatalogTracks. */
    enum class CatalogTracks { selected, whole };

    /** The reading of queryCatalog on the connection of readInOneState, inside its read
        transaction; answers as readLocalTracksWithin does. */
    bool readCatalogWithin (PluginSQLiteDatabase& db, const Query& query, int sliceCount, QueryResult& result,
                            CatalogTracks which = CatalogTracks::selected);

    /** Every track of the library as readCatalogWithin lists it with CatalogTracks::whole, in one
        read transaction: what a caller holds to answer later queries of the same key context
        with selectCatalogTracks instead of reading the library again. */
    QueryResult listWholeCatalog (const Query& query);

    /** How many readings of the whole library (listWholeCatalog) this process has begun: what
        shows that a change of a few tracks was taken in without one. Any thread. */
    std::uint64_t wholeCatalogReadings();

    /** The readings a reading hold is told of. */
    enum class LibraryReading { whole, outline, savedGems };

    /** A test's hold on the library's readings: when set, called on the reading's thread as each
        reading of the whole library (listWholeCatalog) or of its outline (readLibraryOutline) has
        taken the library's state, and as a reader of the saved Gems has them (passReadingHold),
        with what tells whether the reading is asked to stop; the reading goes on when it
        returns. Empty (the default) for none. Any thread. */
    void holdLibraryReadingsWith (std::function<void (LibraryReading, const std::function<bool()>& stopAsked)> hold);

    /** Calls the reading hold, when one is set, for a reading made elsewhere. Any thread. */
    void passReadingHold (LibraryReading reading, const std::function<bool()>& stopAsked);

    /**
        What a reader holding the whole library (listWholeCatalog) compares with the library to
        find the tracks another program changed, read in one read transaction (readLibraryOutline).
    */
    struct LibraryOutline
    {
        /** Handed each local track's outline, in no particular order: the track columns stored
            before its analysis (path, file facts, scan time, status, error, audio format), its
            group and its tempo correction, each read as the listing reads it, the rest left as a
            default track has it. The analysis (identity, key evidence and results, level, tempo)
            is only written by a scan, which writes the scan time too. Answering false stops the
            reading, which then ends cancelled. */
        std::function<bool (const Track&)> track;

        /** Filled: every stored rating by its reference key, the first row of a key winning. */
        std::unordered_map<std::string, int> ratings;

        /** Filled: the text readSharedCollectionsOutline gives. */
        juce::String sharedCollections;

        /** The personal rating the listing gives the track whose reference has this path key. */
        int ratingOf (const juce::String& referencePathKey) const;
    };

    /** Reads the outline (see LibraryOutline) of the query's library; a missing library has none.
        The result carries only the error or the cancellation. */
    QueryResult readLibraryOutline (const Query& query, LibraryOutline& outline);

    /** A text that changes whenever a shared collection is stored, stored again or removed (the
        id, name, times and number of tracks of each): empty without a library, nothing when the
        library cannot be read. */
    std::optional<juce::String> readSharedCollectionsOutline (const Query& query);

    /** The last step of every catalog listing, over tracks already selected (in the order read):
        ordered by the query's sort (listingOrder), counted into `trackCount`, then paged. */
    void orderAndPage (QueryResult& result, const Query& query);

    /** orderAndPage, with a list kept beside the tracks (one item per track, in their order)
        ordered and paged with them. */
    void orderAndPage (QueryResult& result, const Query& query, std::vector<size_t>& beside);

    /** The order of the listing's sort (a stable sort by Track::sortsBefore): element i is the
        index of the track that comes i-th. Empty when the tracks are in that order already. */
    std::vector<size_t> listingOrder (const std::vector<Track>& tracks, SortKey sortKey, bool descending);

    /** Puts the items in the order (element i the index of the item that comes i-th; empty for
        none, else one index per item): in place, one cycle at a time, each item moved about once,
        as track records are large and a second listing beside the first would double its memory. */
    template <typename Item>
    void applyOrder (std::vector<Item>& items, std::vector<size_t> order)
    {
        if (order.size() != items.size())
            return;

        for (size_t start = 0; start < order.size(); ++start)
        {
            if (order[start] == start)
                continue;

            auto held = std::move (items[start]);
            auto at = start;

            while (order[at] != start)
            {
                const auto from = order[at];
                items[at] = std::move (items[from]);
                order[at] = at;
                at = from;
            }

            items[at] = std::move (held);
            order[at] = at;
        }
    }
}
