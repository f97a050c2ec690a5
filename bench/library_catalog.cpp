// Listing a 100,000-track library: the catalog query with a search and a sort, the combined listing
// (local tracks plus a 1,000-track shared collection), a snapshot build for the library agent, the
// command-line report text of the whole listing, and,
// as the floor, raw SQLite scans of the same statements that read the same columns without making
// track records. A breakdown of the query's own work follows: the statement alone, the three stored
// JSON texts parsed per row, and the path aliases loaded after the rows.
//
// Usage: bench_library_catalog [tracks]   (default 100000)

#include "LibraryBenchFixtures.h"
#include <zov_common/utilities/PluginJsonText.h>
#include "analysis/detect/SolvaranDetector.h"
#include "fixtures/ModalFixtures.h"
#include "library/exchange/ExchangeFixtures.h"
#include "library/catalog/SolvaranCatalogListing.h"
#include "library/catalog/SolvaranCatalogQuery.h"
#include "library/catalog/SolvaranLibraryListingMode.h"
#include "library/catalog/SolvaranLibrarySnapshot.h"
#include "library/database/SolvaranLibrarySchema.h"
#include "library/database/SolvaranTrackWriter.h"
#include "library/exchange/SolvaranCollectionFile.h"
#include "support/TestSupport.h"

#include <chrono>
#include <cstdio>
#include <sqlite3.h>

namespace
{
    constexpr int collectionTrackCount = 1000;
    constexpr int repeats = 3;

    using solvaran::bench::makeTrack;

    // Writes the local tracks, then one shared collection of 1,000 tracks. Returns false at the
    // first failure, and the commit comes last, so a collection that fails part way is never
    // committed.
    bool buildLibrary (const juce::File& database, int trackCount)
    {
        if (! solvaran::bench::writeBenchmarkTracks (database, trackCount))
            return false;

        const auto evidence = solvaran::bench::benchmarkKeyEvidence();
        const auto level = solvaran::test::makeLevelAnalysis (-20.0);

        // One shared collection, stored as an import stores it.
        PluginSQLiteDatabase db;
        juce::String error;

        // One transaction around all the inserts saves SQLite a separate commit to disk for each
        // row.
        if (! db.open (database, error) || ! db.exec ("begin; insert into remote_collections values ('c1','Friends',1,10,20)", error))
            return false;

        // Prepared once and run again for each track: the parameters are the track's id, its
        // position and its JSON text.
        PluginSQLiteStatement insert (db, "insert into remote_collection_tracks values ('c1',?,?,?)", error);

        for (int i = 0; i < collectionTrackCount; ++i)
        {
            // Numbering goes on from trackCount, so with 100000 local tracks the shared ones are
            // 100000 to 100999. They all carry the same evidence and level analysis.
            auto track = makeTrack (trackCount + i, evidence, level);
            const auto id = "t" + juce::String (i);
            // SQLite refuses new bindings on a statement that has been stepped and not reset, so
            // this must come before the binds.
            insert.reset();

            if (! insert.bindText (1, id, error) || ! insert.bindInt (2, i, error)
                || ! insert.bindText (3, writeJsonText (SolvaranLibrary::collectionTrackToJson (track, id), { false }), error)
                || ! insert.execute (error))
                return false;
        }

        return db.exec ("commit", error);
    }

    // Returns the shortest of three runs. The first can warm the file and page caches for the
    // others, so the result is closer to a warm library than to a first opening. Values the
    // function writes to captured variables are those of the last run.
    template <typename Function>
    double bestSeconds (Function&& function)
    {
        double best = 1.0e9;

        for (int r = 0; r < repeats; ++r)
        {
            const auto start = std::chrono::steady_clock::now();
            function();
            best = std::min (best, std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count());
        }

        return best;
    }

    /** Steps the query's own statement and reads every column as its type, making no records. */
    int rawScan (const juce::File& database, const SolvaranLibrary::Query& query)
    {
        // Opening, preparing and binding happen inside this function, so the raw times include
        // them, not just the row loop.
        PluginSQLiteDatabase db;
        juce::String error;
        db.open (database, error);
        PluginSQLiteStatement statement (db, SolvaranLibrary::buildQuerySql (query), error);
        // The same query must build the SQL and bind its values, or the parameters would not match
        // their places in the statement.
        SolvaranLibrary::bindQueryParameters (statement, query, error);
        const auto columns = sqlite3_column_count (statement.statement);
        int rows = 0;
        size_t bytes = 0;

        while (statement.step() == SQLITE_ROW)
        {
            for (int c = 0; c < columns; ++c)
            {
                // Asks for each value in its stored type, so SQLite has to fetch it, including
                // long texts that spill on to further pages. Nulls and blobs add nothing.
                switch (sqlite3_column_type (statement.statement, c))
                {
                    case SQLITE_INTEGER: bytes += (size_t) sqlite3_column_int64 (statement.statement, c) & 1; break;
                    case SQLITE_FLOAT:   bytes += sqlite3_column_double (statement.statement, c) > 0.0 ? 1 : 0; break;
                    case SQLITE_TEXT:    bytes += (size_t) sqlite3_column_bytes (statement.statement, c);
                                         sqlite3_column_text (statement.statement, c); break;
                    default: break;
                }
            }

            ++rows;
        }

        return rows + (int) (bytes & 0); // keeps the reads
    }

    /** The per-row JSON work of the track reader: identity, key evidence and level analysis. */
    double jsonSeconds (const juce::File& database, int& rows)
    {
        PluginSQLiteDatabase db;
        juce::String error;
        db.open (database, error);
        PluginSQLiteStatement statement (db, "select identity_json,key_analysis,level_analysis from tracks", error);
        rows = 0;
        // The clock starts once the statement is prepared, so the time covers stepping, copying
        // out the texts and parsing them.
        const auto start = std::chrono::steady_clock::now();

        while (statement.step() == SQLITE_ROW)
        {
            for (int c = 0; c < 3; ++c)
            {
                // Declared inside the loop so that freeing each parsed tree is part of the time.
                juce::var value;
                juce::JSON::parse (statement.columnText (c), value);
            }

            ++rows;
        }

        return std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
    }

    // Prints one result line. A floor of 0 leaves out the ratio; otherwise 450 ms against a floor
    // of 300 ms prints as 1.50x raw.
    void printLine (const char* label, double seconds, int rows, double floor)
    {
        std::printf ("  %-52s %8.1f ms  %7d rows", label, seconds * 1000.0, rows);

        if (floor > 0.0)
            std::printf ("  %5.2fx raw", seconds / floor);

        std::printf ("\n");
    }
}

int main (int argc, char** argv)
{
    // Text that is not a number reads as 0 and is raised to 1, so there is at least one track.
    const int trackCount = argc > 1 ? std::max (1, std::atoi (argv[1])) : 100000;
    solvaran::test::TempFolder folder;
    const auto database = folder.file ("solvaran-dj.sqlite");

    std::printf ("library catalog: %d local tracks, %d shared-collection tracks (best of %d)\n", trackCount,
                 collectionTrackCount, repeats);

    const auto buildStart = std::chrono::steady_clock::now();
    // Without a complete library the figures would mean nothing, so the program stops with status
    // 1.
    if (! buildLibrary (database, trackCount))
        return 1;
    std::printf ("  library built in %.1f s\n",
                 std::chrono::duration<double> (std::chrono::steady_clock::now() - buildStart).count());

    {
        // The braces close this connection before the timed work begins.
        PluginSQLiteDatabase db;
        juce::String error;
        db.open (database, error);
        PluginSQLiteStatement sizes (db, "select avg(length(identity_json)),avg(length(key_analysis)),"
                                         "avg(length(level_analysis)) from tracks", error);
        if (sizes.step() == SQLITE_ROW)
            std::printf ("  stored JSON per track: identity %.0f B, key evidence %.0f B, level analysis %.0f B\n",
                         sizes.columnDouble (0), sizes.columnDouble (1), sizes.columnDouble (2));
    }

    // This search and the whole listing below each run twice, as a raw scan and as a catalog
    // query, so that the ratio shows what making the track records adds. shouldCancel answers
    // false throughout, so no run is cut short.
    SolvaranLibrary::Query searched;
    searched.databasePath = database.getFullPathName();
    searched.searchText = "Artist 4"; // artists 4 and 40..49: about one track in nine
    searched.sortKey = SolvaranLibrary::SortKey::key;
    searched.shouldCancel = [] { return false; };

    SolvaranLibrary::Query whole;
    whole.databasePath = database.getFullPathName();
    whole.shouldCancel = [] { return false; };

    int rows = 0;
    // rows is set again by each measurement, so printLine has to follow before the next one
    // overwrites it.
    const auto rawSearched = bestSeconds ([&] { rows = rawScan (database, searched); });
    printLine ("raw scan: search + key sort statement", rawSearched, rows, 0.0);

    const auto querySearched = bestSeconds ([&] { rows = SolvaranLibrary::queryTracks (searched).trackCount; });
    printLine ("catalog query: search \"Artist 4\", key sort", querySearched, rows, rawSearched);

    const auto rawWhole = bestSeconds ([&] { rows = rawScan (database, whole); });
    printLine ("raw scan: whole library by name", rawWhole, rows, 0.0);

    const auto queryWhole = bestSeconds ([&] { rows = SolvaranLibrary::queryTracks (whole).trackCount; });
    printLine ("catalog query: whole library by name", queryWhole, rows, rawWhole);

    // The listing is made once outside the timer, so the next figure is for writing the text
    // alone.
    const auto listed = SolvaranLibrary::queryTracks (whole);
    size_t reportBytes = 0;
    const auto report = bestSeconds ([&] { reportBytes = (size_t) writeLibraryReport (listed).getNumBytesAsUTF8(); });
    printLine ("command-line report text of that listing", report, listed.trackCount, 0.0);
    std::printf ("  %-52s %8.1f MiB\n", "report size", (double) reportBytes / (1024.0 * 1024.0));

    // The offset suits the default of 100000 tracks; with 50,000 or fewer it lies at or past the
    // end of the listing. No ratio is printed, since a page has no raw scan of its own to compare
    // with.
    auto paged = whole;
    paged.limit = 100;
    paged.offset = 50000;
    // Counts the tracks handed back, where the other lines print trackCount.
    const auto queryPage = bestSeconds ([&] { rows = (int) SolvaranLibrary::queryTracks (paged).tracks.size(); });
    printLine ("catalog query: page of 100 at offset 50,000", queryPage, rows, 0.0);

    // Starts from the whole listing and adds a filter and a sort. Its ratio is still against the
    // raw scan of the whole library by name, not against a scan of its own statement.
    auto combined = whole;
    combined.searchText = "bpm:120-130 artist";
    combined.sortKey = SolvaranLibrary::SortKey::bpm;
    const auto catalog = bestSeconds ([&] { rows = SolvaranLibrary::queryCatalog (combined).trackCount; });
    printLine ("combined listing: \"bpm:120-130 artist\", BPM sort", catalog, rows, rawWhole);

    // Its ratio also uses the whole-library scan as the floor, so it shows how many plain reads of
    // the library one build is worth.
    const auto snapshot = bestSeconds ([&]
    {
        rows = SolvaranLibrary::buildLibrarySnapshot (database, KeyModel::zovModal, KeyProfile {}, [] { return false; }).trackCount;
    });
    printLine ("snapshot build (catalog, availability, groups, Gems)", snapshot, rows, rawWhole);

    int jsonRows = 0;
    // A single run, not the best of three, so it can come out slightly high beside the lines
    // above. The call fills jsonRows, so it must come before the print.
    const auto json = jsonSeconds (database, jsonRows);
    printLine ("of which: three stored JSON texts parsed per row", json, jsonRows, 0.0);
    return 0;
}
