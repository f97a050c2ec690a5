#pragma once

#include "model/records/SolvaranLibraryQuery.h"

#include <vector>

/**
    The listing of the local library: one SQL statement over the tracks with the key-profile row of
    the query's key context, the group, the personal rating and the manual BPM correction of each,
    filtered by the search text and the group filter, ordered and paged by SQLite.

    queryTracks is a free function without state: it resolves the database file, opens its own
    connection on the calling thread, reads and closes it. A missing database file is an empty
    library and is never created. The query's cancel predicate is called on the calling thread,
    between rows and from SQLite's progress handler every 1000 virtual-machine instructions, so it
    must be cheap and thread-safe for its owner.

    The order always ends with the file name and then the path, which is unique, so consecutive
    pages of an unchanged library neither repeat nor skip a track. A page (a limit or an offset) is
    chosen by an inner statement over narrow rows, and only its tracks are read whole. The orders rank exactly as
    Track::sortsBefore does, except that SQLite folds only ASCII letters when it ignores case.

    The search text never enters the statement: it is bound as one pattern, "%" + trimmed text +
    "%", with "%", "_" and "\" in the text escaped so that they match themselves. It is compared
    with the path, the file name, the identity's values (artist, title, version, ISRC, MusicBrainz
    ids, provider names and ids; never the member names of the stored JSON) and the key texts.
    With a "bpm:" term the text and the tempo window are applied per row instead, and paging after
    all rows are read.
*/
namespace SolvaranLibrary
{
    /** The statement text for the query (no values of the query's texts in it). */
    juce::String buildQuerySql (const Query& query);

    /** Binds the statement of buildQuerySql: 1 the normalised key-profile id, then, when the
        trimmed search text is not empty, 2 the search pattern, then each non-empty group id other
        than "__ungrouped__" in list order. False with the statement's error on a failed bind. */
    bool bindQueryParameters (PluginSQLiteStatement& statement, const Query& query, juce::String& error);

    /** The search pattern: "%" + the trimmed text with "\", "%" and "_" escaped by "\" + "%". */
    juce::String searchPattern (const juce::String& searchText);

    /** Lists the local tracks. `trackCount` is the number listed. See the file comment. */
    QueryResult queryTracks (const Query& query);

    /** Drops the first `offset` tracks (when above 0), then keeps at most `limit` (when above 0). */
    void applyPaging (std::vector<Track>& tracks, const Query& query);
}
