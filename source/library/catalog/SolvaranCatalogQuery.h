#pragma once

#include "library/database/SolvaranLibrarySchema.h"
#include "library/database/SolvaranTrackRow.h"
#include "model/records/SolvaranLibraryQuery.h"

#include <algorithm>
#include <functional>
#include <vector>

/**
    The listing of the local library: one SQL statement over the tracks with the key-profile row of
    the query's key context, the group, the personal rating and the manual BPM correction of each,
    filtered by the search text and the group filter, ordered and paged by SQLite.

    queryTracks is a free function without state: it resolves the database file, opens its own
    connection on the calling thread, reads the rows and their side loads in one read transaction
    (so they show one state of the library) and closes it. A missing database file is an empty
    library and is never created. The query's cancel predicate is called on the calling thread,
    between rows and from SQLite's progress handler every 1000 virtual-machine instructions, so it
    must be cheap and thread-safe for its owner.

    The order always ends with the file name and then the path, which is unique, so consecutive
    pages of an unchanged library neither repeat nor skip a track. A page (a limit or an offset) is
    chosen by an inner statement over narrow rows, and only its tracks are read whole. The orders rank exactly as
    Track::sortsBefore does, except that SQLite folds only ASCII letters when it ignores case.

    The search text never enters the statement. Its words (without "bpm:" terms) are bound once,
    folded by foldCase, and found as plain text ("%" and "_" are no wildcards) in the fields that
    TrackFilter::matches reads for a local track, each folded by the same function registered on
    the connection: the path (with "\" read as "/"), the file name, the extension, the identity's
    values and provider names (never the member names of its JSON), the key texts and the group's
    name. A tempo window is a condition on the effective tempo, so with or without one SQLite
    filters, orders and pages, and a page reads only its own rows. An unreadable "bpm:" term
    lists nothing, without an error.
*/
namespace SolvaranLibrary
{
    /** The statement text for the query (no values of the query's texts in it). */
    juce::String buildQuerySql (const Query& query);

    /** The number of rows buildQuerySql lists (after paging), over narrow rows; same parameters. */
    juce::String buildCountSql (const Query& query);

    /** Binds the statement of buildQuerySql or buildCountSql: 1 the normalised key-profile id;
        when the search has words, 2 their folded text; with a tempo window, 3 and 4 its bounds;
        then each non-empty group id other than "__ungrouped__" in list order. False with the
        statement's error on a failed bind. */
    bool bindQueryParameters (PluginSQLiteStatement& statement, const Query& query, juce::String& error);

    /** Lists the local tracks. `trackCount` is the number listed. See the file comment. */
    QueryResult queryTracks (const Query& query);

    /** The local tracks of queryTracks in no particular order and without paging, for a caller
        that sorts them itself: SQLite then never sorts the wide rows. Each row's stored JSON is
        read as asked; without the evidence its column is not even fetched.

        A large library is read on `sliceCount` connections at once, each on its own thread and
        taking ranges of rowids in turn (0: as many as the library's size and the cores make
        worthwhile; 1: one connection on the calling thread). It always shows one state of the library, rows
        and side loads alike (see readInOneState). */
    QueryResult readLocalTracks (const Query& query, StoredJsonReading reading, int sliceCount = 0);

    /**
        How every listing shows one state of the library, its rows and everything read beside
        them (key profiles, aliases, ratings, collections, groups, Gems): opens the library for
        reading (never creating it) and runs `read` on the connection inside one read
        transaction, so that all `read` reads on that connection comes from one state.

        `read` gets the number of row slices it may use for the local tracks
        (readLocalTracksWithin). The other connections of the slices begin in the transaction's
        state before they read anything, so a listing is never read again for what other
        programs commit while it reads. Only when one commits in the very moment those
        connections begin does `read` answer true: it then runs again in a new transaction, after
        a few such tries with one slice, on this connection alone. `read` must therefore start
        from empty output each time.

        Answers how the library was found: `missing` (no library; `read` did not run), `failed`
        (the error says why) or `open`. Runs on the calling thread.
    */
    ReadableDatabase readInOneState (const juce::File& databaseFile, int sliceCount, juce::String& error,
                                     const std::function<bool (PluginSQLiteDatabase& db, int sliceCount)>& read);

    /** The reading of readLocalTracks on the connection of readInOneState, inside its read
        transaction (the rows, then the key profiles when asked and the path aliases). True, with
        nothing read, when the library changed in the moment the other connections of the slices
        began: readInOneState then reads again. Reading in slices begins the connection's
        transaction anew before the rows are read, so what must agree with the rows is read on
        it afterwards, never before.
        With `keysInLine`, rows read in slices whose key evidence is not kept unread come with their
        key fields already brought in line with the query's key model (refreshTrackKeyFields), and
        without the query's includeKeyEvidence they have let their evidence go. */
    bool readLocalTracksWithin (PluginSQLiteDatabase& db, const Query& query, StoredJsonReading reading, int sliceCount,
                                QueryResult& result, bool keysInLine = false);

    /** The local tracks stored under the paths (as the tracks table holds them), read as the
        listing reads them, with their key evidence and their key fields in the query's key model;
        the search, group filter, order and paging are left aside. A path no track has lists
        nothing. What a reader holding the library reads again when a few tracks changed. */
    QueryResult readLocalTracksAt (const Query& query, const juce::StringArray& paths);

    /** Where a streamed listing hands its tracks: `begin` once with the number of tracks to come,
        then `track` for each in order. Either answering false stops the listing, which then
        ends as cancelled. Called on the listing's thread. */
    struct TrackStream
    {
        std::function<bool (int count)> begin;
        std::function<bool (Track& track)> track;
    };

    /** The listing of queryTracks handed over one track at a time, so that no more than one track
        is held at once (a page of at most 1000 tracks is read whole first): the count and the
        rows are read in one read transaction and agree. The
        tracks come without their other key profiles and path aliases; the result's `tracks` stay
        empty and `trackCount` is the count handed to `begin` (0 after a failure or cancellation). */
    QueryResult streamTracks (const Query& query, const TrackStream& stream);

    /** Drops the first `offset` tracks (when above 0), then keeps at most `limit` (when above 0). */
    void applyPaging (std::vector<Track>& tracks, const Query& query);

    /** Reserves room for `count` records and, for a large list, asks for huge pages for it: a
        whole library's records otherwise take a page fault for every 4 KiB as they are first
        written, which costs more than reading them or copying them. */
    void reserveRecords (std::vector<Track>& tracks, size_t count);

    /** applyPaging of a list kept beside a listing's tracks, one item per track. */
    template <typename Item>
    void applyPagingBeside (std::vector<Item>& items, const Query& query)
    {
        if (query.offset > 0)
            items.erase (items.begin(), items.begin() + (std::ptrdiff_t) std::min ((size_t) query.offset, items.size()));

        if (query.limit > 0 && (size_t) query.limit < items.size())
            items.resize ((size_t) query.limit);
    }
}
