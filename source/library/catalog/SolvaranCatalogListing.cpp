/*
 * Reads track listings out of the library database: the page a query selects, the whole library,
 * or an outline whose rows are handed on one at a time. The listings and the track outline run as
 * callbacks of readLibraryState, which resolves the database file and has readInOneState call
 * them. A listing gathers local tracks first, then those of the shared collections, then the
 * ratings, and a selected page is ordered and cut last, because its order and count cover both
 * sources. A hold function guarded by a mutex and an atomic count of whole readings are the state
 * that calls share.
 */
#include "library/catalog/SolvaranCatalogListing.h"

#include "analysis/key/SolvaranKeyModels.h"
#include "library/catalog/SolvaranCatalogQuery.h"
#include "library/catalog/SolvaranStretches.h"
#include "library/database/SolvaranListingSideLoads.h"
#include "library/database/SolvaranTrackColumns.h"
#include "library/database/SolvaranTrackRow.h"
#include "library/exchange/SolvaranCollectionImport.h"
#include "library/search/SolvaranTrackFilter.h"
#include "library/stores/SolvaranSharedCollections.h"
#include "model/records/SolvaranTrackSortOrder.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <numeric>
#include <optional>
#include <string_view>

#include <sqlite3.h>

namespace SolvaranLibrary
{
    namespace
    {
        constexpr size_t minimumSortedPerThread = 8192;

        // A query without shouldCancel cannot be cancelled. The function is asked afresh on each
        // call, so two checks in one reading may give different answers.
        bool cancelled (const Query& query)
        {
            return query.shouldCancel != nullptr && query.shouldCancel();
        }

        /** Every track's file name as Track::sortsBefore compares it (letter case ignored as
            juce::String::compareIgnoreCase ignores it: code points made upper case, then compared
            in order, a shorter name first), made once so that a sort compares plain arrays. A
            whole library's names are counted, then folded, side by side: on one thread the names
            took a large part of every listing of the whole library. */
        struct FoldedNames
        {
            // Works in two passes over the tracks with a running sum between them: the lengths
            // must be known before each name can be given its own place in the one shared array.
            explicit FoldedNames (const std::vector<Track>& tracks)
                : spans (tracks.size())
            {
                constexpr size_t namesPerThread = 8192;

                visitInStretches (tracks.size(), namesPerThread, [&] (size_t i)
                {
                    // Counted in code points, not bytes. Folding turns one code point into exactly
                    // one, so the second pass writes just as many letters as are counted here.
                    spans[i].second = (size_t) tracks[i].fileName.length();
                    return true;
                });

                // Turns lengths into start positions: names of 5, 3 and 4 letters start at 0, 5
                // and 8, and total ends at 12, the size of the array.
                size_t total = 0;

                for (auto& span : spans)
                {
                    span.first = total;
                    total += span.second;
                }

                // Left uninitialised: every letter is written once below, each stretch its own.
                letters.reset (new char32_t[juce::jmax ((size_t) 1, total)]);

                visitInStretches (tracks.size(), namesPerThread, [&] (size_t i)
                {
                    auto* letter = letters.get() + spans[i].first;

                    for (auto p = tracks[i].fileName.getCharPointer(); ! p.isEmpty();)
                        *letter++ = (char32_t) juce::CharacterFunctions::toUpperCase (p.getAndAdvance());

                    return true;
                });
            }

            // Takes positions in the vector the names were made from, so the answers hold only
            // while that vector keeps its order. The result is negative, zero or positive.
            int compare (size_t a, size_t b) const
            {
                const std::u32string_view x (letters.get() + spans[a].first, spans[a].second);
                const std::u32string_view y (letters.get() + spans[b].first, spans[b].second);
                return x.compare (y);
            }

            std::vector<std::pair<size_t, size_t>> spans;   // each name's first letter and length
            // The folded names lie end to end without terminators; only the spans tell where one
            // stops and the next begins.
            std::unique_ptr<char32_t[]> letters;
        };

        // Empties the result of rows while keeping its other fields, such as the database path.
        // Cancellation wins over an error: the text is dropped, so a stopped query does not show
        // as a failed one.
        QueryResult failed (QueryResult result, const juce::String& error, bool wasCancelled)
        {
            result.error = wasCancelled ? juce::String() : error;
            result.cancelled = wasCancelled;
            result.tracks.clear();
            result.trackCount = 0;
            return result;
        }
    }

    // Gives, for each place in the sorted listing, the position of the track that belongs there:
    // names c, a, b in ascending order give 1, 2, 0. An empty answer means the tracks are in order
    // already, and callers pass it straight to applyOrder.
    std::vector<size_t> listingOrder (const std::vector<Track>& tracks, SortKey sortKey, bool descending)
    {
        // Ties on the sort key fall to the file names (the order by name has nothing else): they
        // are compared as folded letters made once, and only equal names go on to the record's
        // own last tie-break. A library has few distinct tempos, ratings or keys, so most
        // comparisons of a large listing are such ties.
        const FoldedNames names (tracks);

        const auto positionBefore = [&] (size_t a, size_t b)
        {
            // The comparison is told the direction itself, so its sign is used as it comes.
            // Sorting by name skips it and goes straight to the folded names.
            if (const auto byKey = sortKey == SortKey::name ? 0 : compareOnSortKey (tracks[a], tracks[b], sortKey, descending); byKey != 0)
                return byKey < 0;

            // Names turn round only when the name is the sort key. In a listing by descending
            // tempo, two tracks of equal tempo named a and b still show a first.
            if (const auto byName = names.compare (a, b); byName != 0)
                return (sortKey == SortKey::name && descending) ? byName > 0 : byName < 0;

            return tracks[a].sortsBefore (tracks[b], sortKey, descending);
        };

        // One pass over neighbours finds a listing that is in order already and spares the sort.
        // Equal neighbours count as ordered, and with no track or one the flag stays true.
        bool sorted = true;

        for (size_t i = 1; i < tracks.size() && sorted; ++i)
            sorted = ! positionBefore (i, i - 1);

        if (sorted)
            return {};

        std::vector<size_t> order (tracks.size());
        std::iota (order.begin(), order.end(), size_t { 0 });
        // Because the sort is stable, tracks that tie on every comparison keep the order in which
        // they were read.
        stableSortInStretches (order, minimumSortedPerThread, positionBefore);
        return order;
    }

    // The count is taken between ordering and paging, so it tells how many tracks the query
    // selects, not how many the page holds.
    void orderAndPage (QueryResult& result, const Query& query)
    {
        applyOrder (result.tracks, listingOrder (result.tracks, query.sortKey, query.descending));
        result.trackCount = (int) result.tracks.size();
        applyPaging (result.tracks, query);
    }

    // The same for a listing with a second vector that runs parallel to the tracks: `beside` must
    // hold one entry per track in the same order, and it is ordered and paged alike so that
    // entries still match their rows.
    void orderAndPage (QueryResult& result, const Query& query, std::vector<size_t>& beside)
    {
        auto order = listingOrder (result.tracks, query.sortKey, query.descending);
        applyOrder (beside, order);
        // The order is given away on its second use; moving it in the first call would leave
        // nothing to arrange the tracks by.
        applyOrder (result.tracks, std::move (order));
        result.trackCount = (int) result.tracks.size();
        applyPagingBeside (beside, query);
        applyPaging (result.tracks, query);
    }

    // Returns true only to pass on that answer from readLocalTracksWithin, with the result still
    // incomplete. False means this reading is over, whether it succeeded, failed or was cancelled,
    // and the result tells which.
    bool readCatalogWithin (PluginSQLiteDatabase& db, const Query& asked, int sliceCount, QueryResult& result,
                            CatalogTracks which)
    {
        // The whole library is the listing of a query that selects everything.
        auto query = asked;

        if (which == CatalogTracks::whole)
        {
            query.searchText.clear();
            query.groupIds.clear();
            query.limit = 0;
            query.offset = 0;
        }

        // Search and paging wait until the shared collections' tracks have joined the local ones.
        // With a page of 50 at offset 100, a limit applied here would cut local rows before the
        // common order is known. The group ids stay, since local rows are not checked against them
        // again below.
        auto localQuery = query;
        localQuery.searchText.clear();
        localQuery.limit = 0;
        localQuery.offset = 0;

        // The page's listing (without key evidence) keeps each row's identity and level analysis
        // unread for when the row is shown or played, unless its search words or its key order
        // need them. Under a key model that works the keys out from the evidence, the evidence is
        // read at once for the key fields and let go: a whole library's evidence, as text or
        // values, would hold several times the listing's own memory.
        const auto filter = parseBpmFilter (query.searchText);
        const auto sortsByKey = query.sortKey == SortKey::key || query.sortKey == SortKey::keycode;
        const auto deferred = ! query.includeKeyEvidence && filter.text.isEmpty() && ! sortsByKey;
        const auto evidenceWanted = query.includeKeyEvidence || query.keyModel != KeyModel::zovModal;
        // For example, a listing by tempo without search words or key evidence, under a model
        // other than zovModal, is deferred but wants the evidence, and so reads with
        // deferredExceptEvidence.
        const auto reading = deferred ? (evidenceWanted ? StoredJsonReading::deferredExceptEvidence : StoredJsonReading::deferredWithoutEvidence)
                                      : (evidenceWanted ? StoredJsonReading::read : StoredJsonReading::readWithoutEvidence);

        // The caller gets the answer before collections and ratings are added, so nothing in the
        // result may be used as a finished listing yet.
        if (readLocalTracksWithin (db, localQuery, reading, sliceCount, result, true))
            return true;

        // Checked before the error, so that a reading which was stopped reports cancellation and
        // no error text.
        if (cancelled (query) || result.cancelled)
        {
            result = failed (std::move (result), {}, true);
            return false;
        }

        if (result.error.isNotEmpty())
            return false;

        // The collections, their tracks and the ratings are read on the listing's connection, in
        // its read transaction: a rating or a collection changed meanwhile can never show beside
        // rows of an earlier state.
        RemoteCollectionListing collections;
        readRemoteCollections (db, collections);

        if (collections.error.isNotEmpty())
        {
            result = failed (std::move (result), collections.error, false);
            return false;
        }

        auto& tracks = result.tracks;

        for (auto& track : tracks)
        {
            if (track.deferredKeyEvidenceJson.isNotEmpty())
                track.keyModel = query.keyModel;   // brought in line when the row is resolved
            else if (track.keyModel != query.keyModel)   // rows read in slices come in line already
                refreshTrackKeyFields (track, query.keyModel);

            // Must come after the refresh above, which works the key fields out from this
            // evidence.
            if (! query.includeKeyEvidence)
                track.keyAnalysis = {};
        }

        // Filtering follows the key refresh so that search words meet the keys of the model asked
        // for. The remaining tracks keep their order.
        tracks.erase (std::remove_if (tracks.begin(), tracks.end(), [&filter] (const Track& t) { return ! filter.matches (t); }),
                      tracks.end());

        for (const auto& collection : collections.collections)
        {
            // Skips a collection outside the wanted groups before its tracks are read. The tracks
            // of the others are still checked one by one below.
            if (! collection.matchesGroupFilter (query.groupIds))
                continue;

            if (cancelled (query))
            {
                result = failed (std::move (result), {}, true);
                return false;
            }

            // Hands the query's own cancellation on, so a large collection can be stopped while it
            // is being read and not just between two collections.
            Operation operation;
            operation.shouldCancel = query.shouldCancel;
            LoadedCollection loaded;
            loaded.collection.id = collection.id;
            readRemoteCollection (db, query.keyProfile, operation, loaded);

            if (loaded.canceled || loaded.error.isNotEmpty())
            {
                result = failed (std::move (result), loaded.error, loaded.canceled);
                return false;
            }

            for (auto& entry : loaded.tracks)
            {
                auto& track = entry.track;
                // Unlike local rows, these are refreshed without first comparing models.
                refreshTrackKeyFields (track, query.keyModel);

                if (! query.includeKeyEvidence)
                    track.keyAnalysis = {};

                if (track.matchesGroupFilter (query.groupIds) && filter.matches (track))
                    tracks.push_back (std::move (track));
            }
        }

        juce::String ratingsError;

        // Runs once over local and shared tracks together, after filtering, so dropped rows cost
        // nothing, and before ordering, because the rating may be the sort key.
        if (! loadRatings (db, tracks, ratingsError))
        {
            result = failed (std::move (result), ratingsError, false);
            return false;
        }

        // A whole listing stays in reading order, local tracks before those of the collections;
        // the query's sort key does not arrange it.
        if (which == CatalogTracks::whole)
            result.trackCount = (int) tracks.size();
        else
            orderAndPage (result, query);

        return false;
    }

    namespace
    {
        /** readInOneState of the query's library, each `read` starting from an empty result. */
        QueryResult readLibraryState (const Query& query, int sliceCount,
                                      const std::function<bool (PluginSQLiteDatabase& db, int sliceCount, QueryResult& result)>& read)
        {
            QueryResult result;
            const auto path = resolveDatabaseFile (juce::File (query.databasePath)).getFullPathName();
            result.databasePath = path;

            if (cancelled (query))
                return failed (std::move (result), {}, true);

            juce::String error;
            const auto found = readInOneState (juce::File (path), sliceCount, error, [&] (PluginSQLiteDatabase& db, int slices)
            {
                // The callback may run more than once for one query. Starting afresh keeps rows of
                // an earlier pass from showing twice, and the path has to be set again because the
                // reset clears it.
                result = {};
                result.databasePath = path;
                return read (db, slices, result);
            });

            // A missing database is not an error here: the result is returned as it stands. Errors
            // that the callback itself wrote into the result also pass through unchanged.
            if (found == ReadableDatabase::failed)
                return failed (std::move (result), error, false);

            return result;
        }

        // Guards readingHold, which may be replaced while readings on other threads fetch it.
        std::mutex readingHoldLock;
        std::function<void (LibraryReading, const std::function<bool()>&)> readingHold;

        void holdReading (LibraryReading reading, const Query& query)
        {
            // The function refers to the caller's query, so a hold must not keep it after
            // returning.
            passReadingHold (reading, [&query] { return cancelled (query); });
        }

        QueryResult readCatalog (const Query& query, CatalogTracks which)
        {
            return readLibraryState (query, 0, [&] (PluginSQLiteDatabase& db, int sliceCount, QueryResult& result)
            {
                // The hold is called inside the callback, with the database already open, and is
                // called again if the callback is run again.
                if (which == CatalogTracks::whole)
                    holdReading (LibraryReading::whole, query);

                return readCatalogWithin (db, query, sliceCount, result, which);
            });
        }
    }

    // Replaces the hold set before; an empty function removes it. A reading that has already taken
    // its copy can still call the old one after this returns.
    void holdLibraryReadingsWith (std::function<void (LibraryReading, const std::function<bool()>& stopAsked)> hold)
    {
        const std::lock_guard<std::mutex> lock (readingHoldLock);
        readingHold = std::move (hold);
    }

    void passReadingHold (LibraryReading reading, const std::function<bool()>& stopAsked)
    {
        std::function<void (LibraryReading, const std::function<bool()>&)> hold;

        {
            const std::lock_guard<std::mutex> lock (readingHoldLock);
            // Copied under the lock and called outside it. A hold may wait for long, and calling
            // it under the lock would block other readings and deadlock a hold that sets a new
            // one.
            hold = readingHold;
        }

        if (hold)
            hold (reading, stopAsked);
    }

    QueryResult queryCatalog (const Query& query)
    {
        return readCatalog (query, CatalogTracks::selected);
    }

    namespace
    {
        std::atomic<std::uint64_t> wholeReadings { 0 };
    }

    QueryResult listWholeCatalog (const Query& query)
    {
        // Counted before the reading starts, so failed and cancelled readings are included.
        ++wholeReadings;
        return readCatalog (query, CatalogTracks::whole);
    }

    std::uint64_t wholeCatalogReadings()
    {
        return wholeReadings.load();
    }

    namespace
    {
        /** The listing's 34 columns with only what an outline reads taken from the library: the
            track columns stored before the analysis, the group and the tempo correction. */
        juce::String outlineSql()
        {
            juce::StringArray items;

            // Columns left out become null instead of disappearing, because readTrackRow finds
            // values by position. If identity_json stood at position 9, positions 0 to 8 would be
            // read and the rest of the track columns would be null.
            for (int i = 0; i < trackColumnCount; ++i)
                items.add (i < listingColumn ("identity_json") ? "t." + juce::String (trackColumns[i].name) : juce::String ("null"));

            for (int i = 0; i < keyResultColumnCount; ++i)
                items.add ("null");

            // The rating stays null because readLibraryOutline hands the ratings over in a table
            // of their own.
            for (const auto& column : listingExtraColumns)
                items.add (juce::String (column.name) == "rating" ? juce::String ("null") : juce::String (column.expression));

            // Left joins keep tracks that have no group or tempo correction. The correction is
            // matched by content hash, so files with the same hash share it.
            return "select " + items.joinIntoString (",") + " from tracks t"
                   " left join track_group_membership m on m.path=t.path"
                   " left join library_groups g on g.id=m.group_id"
                   " left join track_bpm_overrides b on b.content_hash=t.content_hash";
        }

        bool readSharedCollectionsOutlineOn (PluginSQLiteDatabase& db, juce::String& outline, juce::String& error)
        {
            PluginSQLiteStatement statement (db, "select c.id,c.name,c.format_version,c.exported_time_ms,c.imported_time_ms,"
                                                 "(select count(*) from remote_collection_tracks t where t.collection_id=c.id) "
                                                 "from remote_collections c order by c.id", error);

            if (statement.statement == nullptr)
                return false;

            juce::StringArray lines;
            int step = SQLITE_ROW;

            while ((step = statement.step()) == SQLITE_ROW)
                lines.add (statement.columnText (0) + "\n" + statement.columnText (1) + "\n" + juce::String (statement.columnInt64 (2)) + ","
                           + juce::String (statement.columnInt64 (3)) + "," + juce::String (statement.columnInt64 (4)) + ","
                           + juce::String (statement.columnInt64 (5)));

            // Any other end than SQLITE_DONE means the rows were cut short, so the lines gathered
            // so far are dropped.
            if (step != SQLITE_DONE)
            {
                error = db.lastError();
                return false;
            }

            outline = lines.joinIntoString ("\n");
            return true;
        }
    }

    // Gives 0 for a track without a rating, while a stored value is brought into 1 to 5: a stored
    // 9 reads as 5 and a stored 0 as 1. The key must have the form of the table's reference_key.
    int LibraryOutline::ratingOf (const juce::String& referencePathKey) const
    {
        const auto found = ratings.find (referencePathKey.toStdString());
        return found != ratings.end() ? juce::jlimit (1, 5, found->second) : 0;
    }

    // Fills the collections text and the ratings before the first row goes out, so outline.track
    // can already call ratingOf. The tracks go to that function alone; the returned result carries
    // the path and the outcome but no rows.
    QueryResult readLibraryOutline (const Query& query, LibraryOutline& outline)
    {
        auto result = readLibraryState (query, 1, [&] (PluginSQLiteDatabase& db, int, QueryResult& read)
        {
            holdReading (LibraryReading::outline, query);
            // Needed when the callback runs again: emplace keeps an entry that exists, so old
            // ratings would otherwise outlive the new reading.
            outline.ratings.clear();

            if (! readSharedCollectionsOutlineOn (db, outline.sharedCollections, read.error))
                return false;

            PluginSQLiteStatement ratings (db, "select reference_key,rating from track_ratings", read.error);

            if (ratings.statement == nullptr)
                return false;

            int step = SQLITE_ROW;

            while ((step = ratings.step()) == SQLITE_ROW)
                outline.ratings.emplace (ratings.columnText (0).toStdString(), ratings.columnInt (1));

            if (step != SQLITE_DONE)
            {
                read.error = db.lastError();
                return false;
            }

            PluginSQLiteStatement tracks (db, outlineSql(), read.error);

            if (tracks.statement == nullptr)
                return false;

            const auto profile = normalizeKeyProfile (query.keyProfile);
            ListingTexts repeated;

            while ((step = tracks.step()) == SQLITE_ROW)
            {
                // Made anew for each row, so the outline does not hold a whole library in memory.
                // Rows handed out before an error or a stop cannot be called back; the receiver
                // must discard them when the result reports either.
                Track track;
                readTrackRow (track, tracks, profile, StoredJsonReading::deferredWithoutEvidence, &repeated);

                // A false answer from outline.track ends the reading and is reported as cancelled,
                // just like the query's own stop.
                if (cancelled (query) || ! outline.track (track))
                {
                    read.cancelled = true;
                    return false;
                }
            }

            if (step != SQLITE_DONE)
                read.error = db.lastError();

            return false;
        });

        if (result.cancelled || result.error.isNotEmpty())
        {
            // Copied out first because failed takes the error by reference, and moving the result
            // would empty the text it refers to.
            const auto reason = result.error;
            const auto stopped = result.cancelled;
            return failed (std::move (result), reason, stopped);
        }

        return result;
    }

    // Tells three outcomes apart: an empty text for a missing database, the same as for one
    // without collections; nullopt when the reading failed; otherwise the outline.
    std::optional<juce::String> readSharedCollectionsOutline (const Query& query)
    {
        juce::String outline, error;
        // The callback's return value only says that no further pass is wanted, so success is kept
        // here; it stays false if the callback is not reached.
        auto read = false;
        const auto found = readInOneState (resolveDatabaseFile (juce::File (query.databasePath)), 1, error,
                                           [&] (PluginSQLiteDatabase& db, int)
        {
            read = readSharedCollectionsOutlineOn (db, outline, error);
            return false;
        });

        if (found == ReadableDatabase::missing)
            return juce::String();

        if (found == ReadableDatabase::failed || ! read)
            return std::nullopt;

        return outline;
    }
}
