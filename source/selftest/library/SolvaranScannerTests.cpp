/*
 * Drives the library scanner over media and placeholder files and checks its result, its progress
 * reports and the SQLite database it leaves. One test lets a scan finish; the others stop it
 * through the cancel callback during discovery, right after discovery, or after the first analysed
 * track. The tests clear their database files before scanning and again at the end, so rows from
 * an earlier run cannot change the counts. In the cancellation tests the callbacks capture locals
 * by reference, so those locals have to outlive the scan call.
 */
#include "selftest/SolvaranTest.h"
#include "selftest/library/SolvaranLibraryTestFiles.h"

#include "library/catalog/SolvaranCatalogQuery.h"

#include <sqlite3.h>

#include <mutex>

using namespace solvaran::selftest;

namespace
{
    /** Closes a connection and finalises its statement however the test leaves. */
    struct SQLiteReader
    {
        // Filled from outside through sqlite3_open and owned here from then on. SQLite usually
        // hands back a handle even when opening fails, so the destructor closes that one too.
        sqlite3* db = nullptr;
        sqlite3_stmt* statement = nullptr;

        // The statement goes first: sqlite3_close answers SQLITE_BUSY and keeps the connection
        // open while a prepared statement still belongs to it.
        ~SQLiteReader()
        {
            finalize();

            if (db != nullptr)
                sqlite3_close (db);
        }

        void finalize()
        {
            if (statement != nullptr)
                sqlite3_finalize (statement);

            // Reset so that a following prepare or the destructor cannot finalise the same
            // statement a second time.
            statement = nullptr;
        }

        // Replaces the statement held so far, which lets one reader serve several queries in turn;
        // column pointers from the earlier statement become invalid. The length of -1 makes SQLite
        // read up to the terminating null. On a compile error it returns false and the statement
        // stays null.
        bool prepare (const char* sql)
        {
            finalize();
            return sqlite3_prepare_v2 (db, sql, -1, &statement, nullptr) == SQLITE_OK;
        }
    };
}

// Runs a full scan with a thread count of 2, then checks three views of it against the number of
// media names: the returned counts, the recorded progress calls and the stored rows.
void SolvaranTest::runScannerFixtureTest()
{
    const auto fixture = openMediaList();
    // The same list becomes the scanner's input paths in runScannerOnFixture, so its size is the
    // expected number of files, tracks and rows below.
    const auto n = mediaNames (fixture).size();
    PluginTests::expect (n > 0, mediaList + " must contain at least one media result");

    const auto database = workingFile ("unit-tests-solvaran-scanner.sqlite");
    deleteTestDatabase (database);

    // Holds what the progress callback saw. The mutex guards both values because the scan may
    // report from its worker threads.
    struct Recorder
    {
        std::mutex mutex;
        std::vector<int> completed;
        int lastTotal = 0;
    };

    // The callback captures the pointer by value, so the recorder lives as long as some copy of
    // the callback does, independent of this function's scope.
    auto recorder = std::make_shared<Recorder>();
    const auto result = runScannerOnFixture (fixture, database, 2, [recorder] (int completed, int total)
    {
        const std::lock_guard<std::mutex> lock (recorder->mutex);
        recorder->completed.push_back (completed);
        recorder->lastTotal = total;
    });

    PluginTests::expect (result.error.isEmpty(), "scanner failed: " + result.error);
    PluginTests::expect (result.fileCount == n, "expected scanner to collect every fixture file");
    PluginTests::expect (result.scannedCount == n, "expected scanner to scan every fixture file");
    PluginTests::expect (result.errorCount == 0, "expected scanner fixture run to have no track errors");

    {
        const std::lock_guard<std::mutex> lock (recorder->mutex);
        // One call with 0 comes before any track is done, then one call per finished track: three
        // files give 0, 1, 2, 3, which is four calls.
        PluginTests::expect ((int) recorder->completed.size() == n + 1, "expected initial and per-track scanner progress callbacks");
        PluginTests::expect (recorder->lastTotal == n, "expected scanner progress to report the collected track count");

        // Position i must hold the value i, which rules out skipped, repeated and reordered
        // reports at once. The size is checked first because the loop reads up to index n.
        for (int i = 0; i <= n; ++i)
            PluginTests::expect (recorder->completed[(size_t) i] == i, "expected serialized monotonic scanner progress");
    }

    {
        // The block closes the connection before the database files are deleted at the end of the
        // test.
        SQLiteReader reader;
        PluginTests::expect (sqlite3_open (database.getFullPathName().toRawUTF8(), &reader.db) == SQLITE_OK,
                "expected scanner SQLite database to open");
        // A track has one profile row per key profile, so the filter on a single profile id brings
        // the join down to one row per track. A track without that profile drops out of the join
        // and shows up as a short row count.
        PluginTests::expect (reader.prepare ("select t.path,k.keycode,t.bpm from tracks t join track_key_profiles k on k.path=t.path "
                                "where k.profile_id='ecma418' order by t.path"),
                "expected scanner SQLite select statement to prepare");

        int rows = 0;
        // Declared outside the loop because its last value tells a normal end from an error.
        int step = SQLITE_ROW;

        while ((step = sqlite3_step (reader.statement)) == SQLITE_ROW)
        {
            PluginTests::expect (sqlite3_column_text (reader.statement, 0) != nullptr, "expected scanner database path to be populated");
            // SQLite returns a null pointer for an SQL NULL; an empty string would pass this
            // check.
            PluginTests::expect (sqlite3_column_text (reader.statement, 1) != nullptr, "expected scanner database keycode to be populated");
            PluginTests::expect (sqlite3_column_double (reader.statement, 2) > 0.0, "expected scanner database bpm to be populated");
            ++rows;
        }

        // The loop stops at anything other than a row. Only SQLITE_DONE means the result was read
        // to its end; a busy or failed database would otherwise look like a table with too few
        // rows.
        PluginTests::expect (step == SQLITE_DONE, "expected scanner database result set to be exhausted");
        PluginTests::expect (rows == n, "expected scanner database to contain every fixture file");

        PluginTests::expect (reader.prepare ("select count(*) from track_key_profiles"), "expected scanner profile count statement to prepare");
        // Counts rows over all profiles, without the filter used above: 3 files and 4 profiles
        // would have to give 12 rows.
        const auto expectedProfiles = n * (int) allKeyProfiles().size();
        PluginTests::expect (sqlite3_step (reader.statement) == SQLITE_ROW && sqlite3_column_int (reader.statement, 0) == expectedProfiles,
                "expected every scanned track to persist every contour profile");
    }

    deleteTestDatabase (database);
}

// Cancels while the scanner is still walking a folder of 32 files and expects a partial file
// count, no tracks and no database.
void SolvaranTest::runScannerDiscoveryCancellationTest()
{
    const auto database = workingFile ("unit-tests-solvaran-scanner-discovery-cancel.sqlite");
    const auto folder = workingFile ("unit-tests-solvaran-scanner-discovery-cancel");
    deleteTestDatabase (database);
    // Files left by an earlier run would be discovered too and would distort the count. The false
    // keeps the deletion from following symbolic links.
    folder.deleteRecursively (false);

    PluginTests::expect (folder.createDirectory().wasOk(), "expected discovery cancellation directory to be created");

    // Creates track-00.wav to track-31.wav. Plain text is enough as content, since the scan has to
    // stop before a detector would read the files.
    for (int i = 0; i < 32; ++i)
        PluginTests::expect (writePlaceholder (folder.getChildFile ("track-" + juce::String (i).paddedLeft ('0', 2) + ".wav"),
                                  "Solvaran DJ discovery cancellation placeholder"),
                "expected discovery cancellation input to be created");

    int calls = 0;
    SolvaranScanner::Options options;
    options.databasePath = database.getFullPathName();
    options.inputPaths.add (folder.getFullPathName());
    options.detectorOptions = analysisDefaults();
    options.threadCount = 0;
    options.recursive = true;
    // Answers false to the first eight polls and true from the ninth on. The counter only grows,
    // so the request is never withdrawn once made.
    options.cancelRequested = [&calls] { return ++calls > 8; };

    const auto result = SolvaranScanner::scan (options);

    PluginTests::expect (result.error.isEmpty(), "discovery cancellation failed: " + result.error);
    // A cancelled scan is not a failed one: the flag is set while the error text stays empty.
    PluginTests::expect (result.canceled, "expected discovery cancellation to be reported");
    // The two bounds leave open how often the scanner polls per file. They need at least one file
    // collected before the ninth poll and at least one still uncollected when it comes.
    PluginTests::expect (result.fileCount > 0, "expected discovery cancellation after at least one audio file");
    PluginTests::expect (result.fileCount < 32, "expected discovery cancellation before every audio file was collected");
    PluginTests::expect (result.tracks.empty(), "expected discovery cancellation before detector work");
    PluginTests::expect (! database.exists(), "expected discovery cancellation not to create a library database");

    folder.deleteRecursively (false);
    deleteTestDatabase (database);
}

// Scans one small folder tree without and with recursion, and cancels as soon as the file total is
// known, so that only discovery is exercised.
void SolvaranTest::runDirectoryDiscoveryTest()
{
    const auto database = workingFile ("unit-tests-solvaran-scanner-directory.sqlite");
    const auto folder = workingFile ("unit-tests-solvaran-scanner-directory");
    const auto nested = folder.getChildFile ("nested");
    deleteTestDatabase (database);
    folder.deleteRecursively (false);

    // Creating the nested folder creates its parent as well, so the top folder needs no call of
    // its own.
    PluginTests::expect (nested.createDirectory().wasOk(), "expected nested scanner directory to be created");
    PluginTests::expect (writePlaceholder (folder.getChildFile ("top-level.wav"), "Solvaran DJ directory discovery placeholder"),
            "expected top-level discovery input to be created");
    PluginTests::expect (writePlaceholder (nested.getChildFile ("nested.wav"), "Solvaran DJ directory discovery placeholder"),
            "expected nested discovery input to be created");
    // Must not be counted. If the extension were ignored, the recursive pass would find 3 files
    // instead of 2.
    PluginTests::expect (writePlaceholder (nested.getChildFile ("ignored.txt"), "Solvaran DJ unsupported discovery placeholder"),
            "expected unsupported discovery input to be created");

    // Without recursion only top-level.wav counts; with it nested/nested.wav is added.
    for (const auto& [recursive, expectedFiles] : { std::pair { false, 1 }, std::pair { true, 2 } })
    {
        bool stop = false;
        // Starts at -1 so that a callback that never ran cannot be mistaken for a reported total
        // of zero.
        int reported = -1;

        SolvaranScanner::Options options;
        options.databasePath = database.getFullPathName();
        options.inputPaths.add (folder.getFullPathName());
        options.detectorOptions = analysisDefaults();
        options.threadCount = 0;
        options.recursive = recursive;
        options.cancelRequested = [&stop] { return stop; };
        // The call with 0 completed carries the collected total before any track is finished.
        // Asking for the stop here lets discovery run to its end yet leaves no analysed tracks;
        // later calls return early and cannot change the recorded total.
        options.onProgress = [&stop, &reported] (int completed, int total)
        {
            if (completed != 0)
                return;

            reported = total;
            stop = true;
        };

        // Repeated in each pass, so that the check for a missing database does not depend on what
        // the pass before left behind.
        deleteTestDatabase (database);
        const auto result = SolvaranScanner::scan (options);

        PluginTests::expect (result.error.isEmpty(), "directory discovery failed: " + result.error);
        PluginTests::expect (result.canceled, "expected detector cancellation after directory discovery");
        PluginTests::expect (result.fileCount == expectedFiles, "expected directory discovery to honor recursive mode");
        PluginTests::expect (reported == expectedFiles, "expected discovery progress to report every collected file");
        PluginTests::expect (result.tracks.empty(), "expected directory discovery test to cancel before detector work");
        PluginTests::expect (! database.exists(), "expected directory discovery test not to create a library database");
    }

    folder.deleteRecursively (false);
    deleteTestDatabase (database);
}

// Cancels once the first track is complete and checks that this track is both returned and saved.
void SolvaranTest::runScannerCancellationTest()
{
    const auto fixture = openMediaList();
    const auto n = mediaNames (fixture).size();
    // With a single file the scan would be finished at its first track and nothing would be left
    // to cancel.
    PluginTests::expect (n > 1, mediaList + " must contain at least two media results");

    const auto database = workingFile ("unit-tests-solvaran-scanner-cancel.sqlite");
    deleteTestDatabase (database);

    bool stop = false;
    int lastCompleted = -1;
    int lastTotal = -1;

    SolvaranScanner::Options options;
    options.databasePath = database.getFullPathName();
    options.inputPaths = mediaNames (fixture);
    options.detectorOptions = analysisDefaults();
    // With more threads another track could already be under way when the stop is requested, and
    // the exact count of one would no longer be certain.
    options.threadCount = 1;
    options.recursive = true;
    options.cancelRequested = [&stop] { return stop; };
    options.onProgress = [&] (int completed, int total)
    {
        lastCompleted = completed;
        lastTotal = total;

        // The initial report with 0 passes through without a stop; the request comes with the
        // first finished track.
        if (completed == 1)
            stop = true;
    };

    const auto result = SolvaranScanner::scan (options);

    PluginTests::expect (result.error.isEmpty(), "cancelled scanner failed: " + result.error);
    PluginTests::expect (result.canceled, "expected scanner cancellation to be reported");
    PluginTests::expect (result.fileCount == n, "expected detector cancellation after audio collection");
    PluginTests::expect (result.tracks.size() == 1, "expected detector cancellation after one completed track");
    PluginTests::expect (result.scannedCount == 1, "expected one successful track before detector cancellation");
    PluginTests::expect (lastCompleted == 1, "expected cancellation progress to report one completed track");
    PluginTests::expect (lastTotal == n, "expected cancellation progress to report the collected track count");

    // Reads the database back through the library's own query, to show that the finished track was
    // written and not merely returned.
    SolvaranLibrary::Query query;
    query.databasePath = database.getFullPathName();
    const auto listing = SolvaranLibrary::queryTracks (query);
    PluginTests::expect (! listing.cancelled && listing.error.isEmpty(), "cancelled scanner library query failed: " + listing.error);
    PluginTests::expect (listing.trackCount == 1, "expected the completed track to be saved after detector cancellation");

    deleteTestDatabase (database);
}
