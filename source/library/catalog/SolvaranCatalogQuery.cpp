#include "library/catalog/SolvaranCatalogQuery.h"

#include "analysis/key/SolvaranKeyModels.h"
#include "library/database/SolvaranLibrarySchema.h"
#include "library/database/SolvaranListingSideLoads.h"
#include "library/database/SolvaranTrackColumns.h"
#include "library/database/SolvaranTrackRow.h"
#include "library/search/SolvaranTrackFilter.h"

#include <zov_common/utilities/PluginJsonText.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <iterator>
#include <memory>
#include <mutex>
#include <set>
#include <sqlite3.h>
#include <sys/mman.h>
#include <system_error>
#include <thread>

namespace SolvaranLibrary
{
    namespace
    {
        constexpr int progressInstructions = 1000;
        constexpr int searchParameter = 2;
        constexpr int minBpmParameter = 3;
        constexpr int maxBpmParameter = 4;
        // The paths of readLocalTracksAt, each its own parameter from this number on (far above
        // the numbers the filters take), so many per statement.
        constexpr int firstPathParameter = 90;
        constexpr int pathsPerStatement = 256;

        // Pages up to this size are read whole before they are handed over, instead of being
        // counted by a statement of their own.
        constexpr int bufferedPageLimit = 1000;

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

        constexpr const char* foldFunctionName = "solvaran_fold";

        // Both sides of every comparison are folded by foldCase (the words once, when bound), so
        // the statement ignores letter case exactly as TrackFilter::matches does.
        void foldFunction (sqlite3_context* context, int, sqlite3_value** arguments)
        {
            const auto* text = reinterpret_cast<const char*> (sqlite3_value_text (arguments[0]));

            if (text == nullptr)
            {
                sqlite3_result_null (context);
                return;
            }

            const std::string_view bytes (text, (size_t) sqlite3_value_bytes (arguments[0]));

            // A library not yet repaired may hold a character stored half by half: it is compared
            // as the readers show it (and as the repair will store it), never as its halves.
            if (holdsEncodedSurrogates (bytes.data(), bytes.size()))
            {
                const auto repaired = repairedUtf8Text (bytes.data(), bytes.size());
                const auto folded = foldCaseUtf8 ({ repaired.toRawUTF8(), repaired.getNumBytesAsUTF8() });
                sqlite3_result_text (context, folded.data(), (int) folded.size(), SQLITE_TRANSIENT);
                return;
            }

            const auto folded = foldCaseUtf8 (bytes);
            sqlite3_result_text (context, folded.data(), (int) folded.size(), SQLITE_TRANSIENT);
        }

        bool registerFoldFunction (PluginSQLiteDatabase& db, juce::String& error)
        {
            return db.check (sqlite3_create_function_v2 (db.handle, foldFunctionName, 1,
                                                         SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS,
                                                         nullptr, foldFunction, nullptr, nullptr, nullptr),
                             error);
        }

        // The fields TrackFilter::matches looks at for a local track: the path (its folder is part
        // of it) with "\" read as "/", the file name, the extension, the key texts, the group's
        // name, and the identity's values and provider names (never the member names of its JSON).
        juce::String searchCondition()
        {
            const auto contains = [] (const juce::String& column)
            {
                return "instr(" + juce::String (foldFunctionName) + "(" + column + "),?2)>0";
            };

            // A stored text that is not valid JSON matches nothing rather than failing the listing.
            const auto identity = "exists(select 1 from json_tree(case when json_valid(t.identity_json) "
                                  "then t.identity_json else '{}' end) j where (j.type='text' and "
                                + contains ("j.value") + ") or (j.path='$.providerIds' and " + contains ("j.key") + "))";

            const auto path = "instr(" + juce::String (foldFunctionName) + "(replace(t.path,'\\','/')),replace(?2,'\\','/'))>0";

            juce::StringArray alternatives { path, contains ("t.file_name"), contains ("t.extension"), identity,
                                             contains ("k.key"), contains ("k.key_start"), contains ("k.key_end"),
                                             contains ("k.keycode"), contains ("k.keycode_start"),
                                             contains ("k.keycode_end"), contains ("g.name") };
            return "(" + alternatives.joinIntoString (" or ") + ")";
        }

        // The effective tempo as Track::effectiveBpm sees it after the row reader is the manual
        // correction when it lies in 40..300, else the detected tempo. Written as two lists of
        // candidates, the tracks by their detected tempo (through its index) and the corrected
        // ones, so that SQLite looks up only the tracks in the window instead of reading every
        // row past its stored analysis to reach the tempo column.
        juce::String tempoCondition()
        {
            const juce::String window ("bpm>=?3 and bpm<?4");
            const juce::String validCorrection ("b.bpm>=40 and b.bpm<=300");

            return "((t.rowid in (select rowid from tracks where bpm>0 and " + window + ") and (b.bpm is null or not ("
                 + validCorrection + "))) or (t.content_hash in (select content_hash from track_bpm_overrides where bpm>=40 "
                 + "and bpm<=300 and " + window + ") and " + validCorrection + "))";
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

    namespace
    {
        /** " where ..." of the query's words, tempo window and group filter; empty without any.
            An unreadable tempo term matches nothing. */
        juce::String filterClause (const Query& query)
        {
            const auto filter = parseBpmFilter (query.searchText);
            juce::StringArray conditions;

            if (! filter.valid)
                conditions.add ("0");

            if (filter.text.isNotEmpty())
                conditions.add (searchCondition());

            if (filter.hasBpmRange)
                conditions.add (tempoCondition());

            // After the numbered parameters, so that its plain "?" take the numbers after them.
            if (const auto groups = groupCondition (query.groupIds); groups.isNotEmpty())
                conditions.add (groups);

            return conditions.isEmpty() ? juce::String() : " where " + conditions.joinIntoString (" and ");
        }

        juce::String pagingClause (const Query& query)
        {
            juce::String paging;

            if (query.limit > 0)
                paging << " limit " << query.limit << (query.offset > 0 ? " offset " + juce::String (query.offset) : juce::String());
            else if (query.offset > 0)
                paging << " limit -1 offset " << query.offset;

            return paging;
        }
    }

    juce::String buildCountSql (const Query& query)
    {
        const auto paging = pagingClause (query);

        if (paging.isEmpty())
            return "select count(*)" + listingJoins() + filterClause (query);

        return "select count(*) from (select t.path" + listingJoins() + filterClause (query) + orderClause (query) + paging + ")";
    }

    namespace
    {
        juce::String selectedColumns (bool withKeyEvidence)
        {
            return "select " + listingColumnList (withKeyEvidence);
        }

        bool readsKeyEvidence (StoredJsonReading reading)
        {
            return reading == StoredJsonReading::read || reading == StoredJsonReading::deferred
                || reading == StoredJsonReading::deferredExceptEvidence;
        }
    }

    juce::String buildQuerySql (const Query& query)
    {
        const auto joins = listingJoins();
        const auto filter = filterClause (query);
        const auto paging = pagingClause (query);
        const auto order = orderClause (query);
        const auto columns = selectedColumns (true);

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
        const auto filter = parseBpmFilter (query.searchText);
        int next = 2;

        if (filter.text.isNotEmpty())
        {
            if (! statement.bindText (searchParameter, foldCase (filter.text), error))
                return false;

            next = searchParameter + 1;
        }

        if (filter.hasBpmRange)
        {
            if (! statement.bindDouble (minBpmParameter, filter.minBpm, error)
                || ! statement.bindDouble (maxBpmParameter, filter.maxBpm, error))
                return false;

            next = maxBpmParameter + 1;
        }

        for (const auto& id : boundGroupIds (query.groupIds))
            if (! statement.bindText (next++, id, error))
                return false;

        return true;
    }

    void applyPaging (std::vector<Track>& tracks, const Query& query)
    {
        applyPagingBeside (tracks, query);
    }

    void reserveRecords (std::vector<Track>& tracks, size_t count)
    {
        tracks.reserve (count);

       #ifdef MADV_HUGEPAGE
        constexpr std::uintptr_t hugePage = 2u << 20;
        const auto first = reinterpret_cast<std::uintptr_t> (tracks.data());
        const auto start = (first + hugePage - 1) & ~(hugePage - 1);
        const auto end = (first + tracks.capacity() * sizeof (Track)) & ~(hugePage - 1);

        if (end > start + 2 * hugePage)
            ::madvise (reinterpret_cast<void*> (start), (size_t) (end - start), MADV_HUGEPAGE);
       #endif
    }

    namespace
    {
        /** Opens the listing's connection for reading and gives it the fold function. False with
            the result's error set, or with nothing set when there is no library to read. */
        bool openListing (PluginSQLiteDatabase& db, const Query& query, QueryResult& result)
        {
            const auto databaseFile = resolveDatabaseFile (juce::File (query.databasePath));
            result.databasePath = databaseFile.getFullPathName();

            if (cancelled (query))
            {
                markCancelled (result);
                return false;
            }

            return openForReading (db, databaseFile, result.error) == ReadableDatabase::open
                && registerFoldFunction (db, result.error);
        }

        /** Reads the listing's rows on an open connection, handing each track to `onTrack` (false
            stops the listing as a cancellation). Ends cancelled, failed or done. */
        /** The reading of the listings that do not say otherwise: the evidence is left out where
            the query allows it, except under the benchmark key models, which project their keys
            from it. */
        StoredJsonReading defaultReading (const Query& query)
        {
            return query.includeKeyEvidence || query.keyModel != KeyModel::zovModal ? StoredJsonReading::read
                                                                                    : StoredJsonReading::readWithoutEvidence;
        }

        void readRows (PluginSQLiteDatabase& db, const Query& query, QueryResult& result,
                       const std::function<bool (Track&)>& onTrack, StoredJsonReading reading,
                       const juce::String& sql, const juce::StringArray& paths = {})
        {
            const auto profile = normalizeKeyProfile (query.keyProfile);
            ListingTexts repeated;
            PluginSQLiteStatement statement (db, sql, result.error);

            if (statement.statement == nullptr || ! bindQueryParameters (statement, query, result.error))
                return;

            for (int i = 0; i < paths.size(); ++i)
                if (! statement.bindText (firstPathParameter + i, paths[i], result.error))
                    return;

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
                readTrackRow (track, statement, profile, reading, &repeated);

                if (! onTrack (track))
                {
                    step = SQLITE_INTERRUPT;
                    break;
                }
            }

            if (step == SQLITE_INTERRUPT || cancelled (query))
                markCancelled (result);
            else if (step != SQLITE_DONE)
                result.error = db.lastError();
        }

        /** The number of tracks the query lists (after paging); -1 with the error set. */
        int countRows (PluginSQLiteDatabase& db, const Query& query, juce::String& error)
        {
            PluginSQLiteStatement statement (db, buildCountSql (query), error);

            if (statement.statement == nullptr || ! bindQueryParameters (statement, query, error))
                return -1;

            if (statement.step() != SQLITE_ROW)
            {
                error = db.lastError();
                return -1;
            }

            return statement.columnInt (0);
        }

        /** The number of rows in the tracks table (through its smallest index); 0 when unknown. */
        int countAllTracks (PluginSQLiteDatabase& db)
        {
            juce::String ignored;
            PluginSQLiteStatement statement (db, "select count(*) from tracks", ignored);
            return statement.statement != nullptr && statement.step() == SQLITE_ROW ? statement.columnInt (0) : 0;
        }

        /** The tracks' rowids: lowest, highest and how many; all 0 for an empty table. */
        struct RowidSpan
        {
            juce::int64 first = 0, last = 0;
            int count = 0;
        };

        RowidSpan rowidSpan (PluginSQLiteDatabase& db)
        {
            juce::String ignored;
            PluginSQLiteStatement statement (db, "select coalesce(min(rowid),0),coalesce(max(rowid),0),count(*) from tracks", ignored);

            if (statement.statement == nullptr || statement.step() != SQLITE_ROW)
                return {};

            return { statement.columnInt64 (0), statement.columnInt64 (1), statement.columnInt (2) };
        }

        // A large library is read on several connections at once, each a range of rowids: most of
        // a listing's time goes into building each row's record, and that work then spreads over
        // the cores. Below this many rows per connection one connection is quicker.
        constexpr int minimumRowsPerSlice = 8192;
        constexpr int maximumSlices = 8;
        constexpr int rangesPerSlice = 4;

        int automaticSliceCount (int rowCount)
        {
            const auto cores = (int) juce::jmax (1u, std::thread::hardware_concurrency());
            return juce::jlimit (1, juce::jmin (cores, maximumSlices), rowCount / minimumRowsPerSlice);
        }

        // How often a listing tries to begin its connections in one state before it reads on one
        // connection alone.
        constexpr int attemptsInSlices = 4;

        /** The rows of `columnsAndJoins` + `filter` (no order, no paging) read on `sliceCount`
            connections at once, each on a thread of its own (the first on the calling thread),
            appended in rowid order. Cancelled or failed as a whole.

            `db` is inside a read transaction. Each other connection begins a read transaction of
            its own before it reads anything, and then `db`'s transaction is begun again: when no
            other program committed in between, every connection shows the state `db` showed, and
            the rows are read in that state however often the library is written while they are
            read. When one did, nothing is read and the answer is true: the caller reads again
            from a new transaction.

            The rowids are cut into several ranges per connection and each connection takes the
            next range not yet taken: rows differ in cost (their stored analyses differ in size),
            and equal shares of rowids would leave the listing waiting for its slowest connection. */
        bool readRowsInSlices (PluginSQLiteDatabase& db, const Query& query, QueryResult& result, StoredJsonReading reading,
                               const juce::String& columnsAndJoins, const juce::String& filter, int sliceCount,
                               bool keysInLine)
        {
            struct Range
            {
                QueryResult part;
                juce::String sql;
            };

            // Filled once every connection shows one state, before any of them reads.
            RowidSpan span;
            int rangeCount = 0;
            std::vector<Range> ranges;
            std::atomic<int> nextRange { 0 };
            std::atomic<bool> stopped { false };

            // Takes ranges until none is left, or one fails or is cancelled.
            const auto readRanges = [&] (PluginSQLiteDatabase& connection)
            {
                for (auto i = nextRange++; i < rangeCount && ! stopped.load (std::memory_order_relaxed); i = nextRange++)
                {
                    auto& range = ranges[(size_t) i];
                    reserveRecords (range.part.tracks, (size_t) (span.count / rangeCount + 1));

                    readRows (connection, query, range.part, [&range, &query, keysInLine] (Track& track)
                    {
                        // The key model is worked out here, on the range's thread: it needs nothing
                        // but the row itself, and it is most of the cost of a row with key evidence.
                        if (keysInLine && track.deferredKeyEvidenceJson.isEmpty())
                        {
                            refreshTrackKeyFields (track, query.keyModel);

                            if (! query.includeKeyEvidence)
                                track.keyAnalysis = {};   // read for the key fields alone
                        }

                        range.part.tracks.push_back (std::move (track));
                        return true;
                    }, reading, range.sql);

                    if (range.part.cancelled || range.part.error.isNotEmpty())
                        stopped = true;
                }
            };

            // The other connections, opened on their own threads (opening checks the file and its
            // schema), then held until this thread has begun their transactions and says whether
            // they read. Declared before the threads, which use them until they are joined; a
            // slice's transaction ends before its connection closes.
            struct Slice
            {
                PluginSQLiteDatabase connection;
                QueryResult opening;   // a connection's failure to open
                bool opened = false, started = false;
                std::unique_ptr<ReadTransaction> state;
            };

            std::vector<Slice> slices ((size_t) (sliceCount - 1));
            std::mutex lock;
            std::condition_variable changed;
            int openedCount = 0;
            enum class Verdict { waiting, read, stop } verdict = Verdict::waiting;
            std::vector<std::thread> threads;
            threads.reserve (slices.size());

            // Tells the threads still held whether they read (stop, unless told otherwise
            // before) and waits for them all, also when this thread leaves by an exception.
            const auto release = [&] (Verdict told)
            {
                {
                    const std::lock_guard<std::mutex> held (lock);

                    if (verdict == Verdict::waiting)
                        verdict = told;
                }

                changed.notify_all();
            };

            const juce::ScopeGuard threadsJoined { [&]
            {
                release (Verdict::stop);

                for (auto& thread : threads)
                    if (thread.joinable())
                        thread.join();
            } };

            for (auto& slice : slices)
            {
                // A connection whose thread cannot be started is simply not there: the others
                // take its ranges.
                try
                {
                    threads.emplace_back ([&]
                    {
                        slice.opened = openListing (slice.connection, query, slice.opening);

                        if (! slice.opened && ! slice.opening.cancelled && slice.opening.error.isEmpty())
                            slice.opening.error = "The library could not be read";

                        std::unique_lock<std::mutex> held (lock);
                        ++openedCount;
                        changed.notify_all();
                        changed.wait (held, [&] { return verdict != Verdict::waiting; });
                        const auto reads = verdict == Verdict::read;
                        held.unlock();

                        if (reads)
                        {
                            const ProgressHandlerScope progressHandler (slice.connection, query);
                            readRanges (slice.connection);
                        }
                    });

                    slice.started = true;
                }
                catch (const std::system_error&)
                {
                }
            }

            {
                std::unique_lock<std::mutex> held (lock);
                changed.wait (held, [&] { return openedCount == (int) threads.size(); });
            }

            // This connection begins again now that the others are open (what it read before
            // sized the slices alone), every other connection begins its transaction, and this one
            // then begins once more: unchanged, all of them show one state. Only a commit among
            // those few begins makes the listing try again.
            auto sameState = ! cancelled (query);
            beginReadAgainUnchanged (db);

            for (auto& slice : slices)
            {
                if (! sameState || ! slice.started)
                    continue;

                if (slice.opened)
                    slice.state = std::make_unique<ReadTransaction> (slice.connection, slice.opening.error);

                sameState = slice.opened && slice.state->isActive();
            }

            const auto moved = sameState && ! beginReadAgainUnchanged (db);
            sameState = sameState && ! moved && ! cancelled (query);

            if (sameState)
            {
                span = rowidSpan (db);
                rangeCount = sliceCount * rangesPerSlice;
                ranges.resize ((size_t) rangeCount);
                const auto width = (span.last - span.first) / rangeCount + 1;

                for (int i = 0; i < rangeCount; ++i)
                {
                    const auto from = span.first + width * i;
                    ranges[(size_t) i].sql = columnsAndJoins + (filter.isEmpty() ? juce::String (" where ") : filter + " and ")
                                           + "t.rowid>=" + juce::String (from) + " and t.rowid<" + juce::String (from + width);
                }
            }

            release (sameState ? Verdict::read : Verdict::stop);

            if (sameState)
                readRanges (db);

            for (auto& thread : threads)
                thread.join();

            for (auto& slice : slices)
                slice.state.reset();

            if (cancelled (query))
            {
                markCancelled (result);
                return false;
            }

            if (moved)
                return true;

            // Every range read whole, or the listing fails or is cancelled as a whole.
            std::vector<const QueryResult*> outcomes;

            for (const auto& slice : slices)
                outcomes.push_back (&slice.opening);

            for (const auto& range : ranges)
                outcomes.push_back (&range.part);

            for (const auto* outcome : outcomes)
            {
                if (outcome->cancelled || cancelled (query))
                {
                    markCancelled (result);
                    return false;
                }

                if (outcome->error.isNotEmpty())
                {
                    result.error = outcome->error;
                    return false;
                }
            }

            if (! sameState)
            {
                result.error = "The library could not be read";
                return false;
            }

            size_t total = 0;

            for (const auto& range : ranges)
                total += range.part.tracks.size();

            reserveRecords (result.tracks, total);

            for (auto& range : ranges)
            {
                std::move (range.part.tracks.begin(), range.part.tracks.end(), std::back_inserter (result.tracks));
                range.part.tracks = {};
            }

            return false;
        }

        /** The side loads after the rows: key profiles when asked and path aliases. */
        void loadSideData (PluginSQLiteDatabase& db, const Query& query, QueryResult& result)
        {
            if (result.cancelled || result.error.isNotEmpty())
            {
                result.tracks.clear();
                return;
            }

            const bool loaded = (! query.includeKeyProfiles || loadKeyProfiles (db, result.tracks, result.error, query))
                             && loadPathAliases (db, result.tracks, result.error, query);

            if (! loaded)
            {
                if (cancelled (query))
                    markCancelled (result);
                else
                    result.tracks.clear();

                return;
            }

            result.trackCount = (int) result.tracks.size();
        }

        /** Reads the rows of `sql` on an open connection, then the side loads. */
        void readTracksOn (PluginSQLiteDatabase& db, const Query& query, StoredJsonReading reading, const juce::String& sql,
                           QueryResult& result)
        {
            const ProgressHandlerScope progressHandler (db, query);

            // Room for every track at once: a listing's records are large, and growing the list
            // step by step moves each of them many times.
            if (query.limit <= 0)
                reserveRecords (result.tracks, (size_t) juce::jmax (0, countAllTracks (db)));

            readRows (db, query, result, [&result] (Track& track)
            {
                result.tracks.push_back (std::move (track));
                return true;
            }, reading, sql);

            loadSideData (db, query, result);
        }

        /** Notes the listing's database in the result; false, with the result cancelled, when the
            query is cancelled before anything is opened. */
        bool startListing (const Query& query, QueryResult& result)
        {
            result.databasePath = resolveDatabaseFile (juce::File (query.databasePath)).getFullPathName();

            if (! cancelled (query))
                return true;

            markCancelled (result);
            return false;
        }
    }

    ReadableDatabase readInOneState (const juce::File& databaseFile, int sliceCount, juce::String& error,
                                     const std::function<bool (PluginSQLiteDatabase& db, int sliceCount)>& read)
    {
        PluginSQLiteDatabase db;
        const auto opened = openForReading (db, resolveDatabaseFile (databaseFile), error);

        if (opened != ReadableDatabase::open)
            return opened;

        if (! registerFoldFunction (db, error))
            return ReadableDatabase::failed;

        for (int attempt = 1;; ++attempt)
        {
            const ReadTransaction state (db, error);

            if (! state.isActive())
                return ReadableDatabase::failed;

            if (! read (db, sliceCount))
                return ReadableDatabase::open;

            // Another program committed in the moment the other connections began. A library
            // written that often is read on this connection alone, which needs no such moment.
            if (attempt >= attemptsInSlices)
                sliceCount = 1;
        }
    }

    bool readLocalTracksWithin (PluginSQLiteDatabase& db, const Query& query, StoredJsonReading reading, int sliceCount,
                                QueryResult& result, bool keysInLine)
    {
        auto unordered = query;
        unordered.limit = 0;
        unordered.offset = 0;
        const auto columnsAndJoins = selectedColumns (readsKeyEvidence (reading)) + listingJoins();
        const auto filter = filterClause (unordered);

        if (sliceCount <= 0)
            sliceCount = automaticSliceCount (countAllTracks (db));

        if (sliceCount == 1)
        {
            readTracksOn (db, unordered, reading, columnsAndJoins + filter, result);
            return false;
        }

        const ProgressHandlerScope progressHandler (db, unordered);

        if (readRowsInSlices (db, unordered, result, reading, columnsAndJoins, filter, sliceCount, keysInLine))
            return true;

        loadSideData (db, unordered, result);
        return false;
    }

    QueryResult queryTracks (const Query& query)
    {
        QueryResult result;

        if (! startListing (query, result))
            return result;

        const auto path = result.databasePath;
        juce::String error;
        const auto found = readInOneState (juce::File (path), 1, error, [&] (PluginSQLiteDatabase& db, int)
        {
            result = {};
            result.databasePath = path;
            readTracksOn (db, query, defaultReading (query), buildQuerySql (query), result);
            return false;
        });

        if (found == ReadableDatabase::failed)
            result.error = error;

        return result;
    }

    QueryResult readLocalTracks (const Query& query, StoredJsonReading reading, int sliceCount)
    {
        QueryResult result;

        if (! startListing (query, result))
            return result;

        const auto path = result.databasePath;
        juce::String error;
        const auto found = readInOneState (juce::File (path), sliceCount, error, [&] (PluginSQLiteDatabase& db, int slices)
        {
            result = {};
            result.databasePath = path;
            return readLocalTracksWithin (db, query, reading, slices, result);
        });

        if (found == ReadableDatabase::failed)
            result.error = error;

        return result;
    }

    QueryResult readLocalTracksAt (const Query& query, const juce::StringArray& paths)
    {
        auto asked = query;
        asked.searchText.clear();
        asked.groupIds.clear();
        asked.limit = 0;
        asked.offset = 0;
        asked.includeKeyEvidence = true;
        QueryResult result;

        if (! startListing (asked, result))
            return result;

        // Each path once, or its track would be read once for every time it is named.
        juce::StringArray unique;
        std::set<juce::String> named;

        for (const auto& path : paths)
            if (named.insert (path).second)
                unique.add (path);

        const auto path = result.databasePath;
        juce::String error;
        const auto found = readInOneState (juce::File (path), 1, error, [&] (PluginSQLiteDatabase& db, int)
        {
            result = {};
            result.databasePath = path;
            const ProgressHandlerScope progressHandler (db, asked);

            for (int first = 0; first < unique.size() && ! result.cancelled && result.error.isEmpty(); first += pathsPerStatement)
            {
                juce::StringArray some;
                some.addArray (unique, first, pathsPerStatement);
                juce::StringArray parameters;

                for (int i = 0; i < some.size(); ++i)
                    parameters.add ("?" + juce::String (firstPathParameter + i));

                readRows (db, asked, result, [&result, &asked] (Track& track)
                {
                    if (track.keyModel != asked.keyModel)
                        refreshTrackKeyFields (track, asked.keyModel);

                    result.tracks.push_back (std::move (track));
                    return true;
                }, StoredJsonReading::read,
                selectedColumns (true) + listingJoins() + " where t.path in (" + parameters.joinIntoString (",") + ")", some);
            }

            loadSideData (db, asked, result);
            return false;
        });

        if (found == ReadableDatabase::failed)
            result.error = error;

        return result;
    }

    QueryResult streamTracks (const Query& query, const TrackStream& stream)
    {
        QueryResult result;
        PluginSQLiteDatabase db;

        if (! openListing (db, query, result))
            return result;

        const ProgressHandlerScope progressHandler (db, query);

        // One read transaction, so that the count and the rows come from the same state.
        if (! db.exec ("begin", result.error))
            return result;

        int count = -1;

        if (query.limit > 0 && query.limit <= bufferedPageLimit)
        {
            // A small page is read first and handed over after, so that its filter runs once.
            std::vector<Track> page;
            readRows (db, query, result, [&page] (Track& track)
            {
                page.push_back (std::move (track));
                return true;
            }, defaultReading (query), buildQuerySql (query));

            if (! result.cancelled && result.error.isEmpty())
            {
                count = result.trackCount = (int) page.size();

                if (! stream.begin (count)
                    || ! std::all_of (page.begin(), page.end(), [&stream] (Track& track) { return stream.track (track); }))
                    markCancelled (result);
            }
        }
        else
        {
            count = countRows (db, query, result.error);

            if (count >= 0)
            {
                result.trackCount = count;

                if (! stream.begin (count))
                    markCancelled (result);
                else
                    readRows (db, query, result, stream.track, defaultReading (query), buildQuerySql (query));
            }
        }

        juce::String ignored;
        db.exec ("commit", ignored);

        if (count < 0 && cancelled (query))
            markCancelled (result);

        if (result.cancelled || result.error.isNotEmpty())
            result.trackCount = 0;

        return result;
    }
}
