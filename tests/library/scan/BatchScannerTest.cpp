#include "ScanTestSupport.h"
#include "library/database/SolvaranLibrarySchema.h"
#include "library/database/SolvaranTrackWriter.h"
#include "library/scan/SolvaranBatchScanner.h"

#include <set>
#include <stdexcept>

using namespace solvaran::test;

namespace
{
    // `count` short WAV files with different tones, in path order.
    std::vector<juce::File> writeTones (const juce::File& folder, int count)
    {
        std::vector<juce::File> files;

        for (int i = 0; i < count; ++i)
        {
            const auto file = folder.getChildFile ("tone" + juce::String (i) + ".wav");
            juce::String error;
            EXPECT_TRUE (writeAudioFixture (file, FixtureFormat::wav, makeSine (220.0 + 30.0 * i, 22050.0, 2.0), 22050.0, error))
                << error;
            files.push_back (file);
        }

        return files;
    }

    /** A library with its tables and no track, as another program may hold it. */
    void createEmptyLibrary (const juce::File& db)
    {
        PluginSQLiteDatabase created;
        juce::String error;
        SolvaranLibrary::Transaction schema (created, db, error);
        ASSERT_TRUE (schema.isActive() && schema.commit (error)) << error;
    }

    SolvaranScanner::Options scanOptions (const juce::File& db, const juce::File& folder, int threads)
    {
        SolvaranScanner::Options options;
        options.databasePath = db.getFullPathName();
        options.inputPaths = { folder.getFullPathName() };
        options.threadCount = threads;
        return options;
    }
}

TEST (BatchScanner, ProgressRisesStrictlyAndWorkersFollowTheThreadCount)
{
    TempFolder folder;
    const auto files = writeTones (folder.path(), 6);
    const auto caller = std::this_thread::get_id();

    struct Case { int threads; bool onCallingThread; };
    for (const auto& c : { Case { 1, true }, Case { 3, false } })
    {
        auto options = scanOptions (folder.file ("library.sqlite"), folder.path(), c.threads);
        std::vector<std::pair<int, int>> progress;
        std::set<std::thread::id> threads;
        options.onProgress = [&] (int done, int total)
        {
            progress.emplace_back (done, total);
            if (done > 0)
                threads.insert (std::this_thread::get_id());
        };

        SolvaranScanner::Result result;
        SolvaranScanner::detectFiles (files, options, result);

        ASSERT_EQ (progress.size(), 7u) << c.threads;
        for (int i = 0; i <= 6; ++i)
            EXPECT_EQ (progress[(size_t) i], std::make_pair (i, 6)) << c.threads;

        EXPECT_EQ (threads.count (caller) == 1, c.onCallingThread) << c.threads;
        EXPECT_LE ((int) threads.size(), c.threads);
        EXPECT_EQ (result.scannedCount, 6);
        EXPECT_FALSE (result.canceled);
        ASSERT_EQ (result.tracks.size(), 6u);
        for (size_t i = 0; i < files.size(); ++i)
            EXPECT_EQ (result.tracks[i].path, files[i].getFullPathName());
    }
}

TEST (BatchScanner, CancelingKeepsTheFinishedFilesInFileOrder)
{
    TempFolder folder;
    const auto files = writeTones (folder.path(), 5);

    for (int threads : { 1, 2 })
    {
        auto options = scanOptions (folder.file ("library.sqlite"), folder.path(), threads);
        int done = 0;
        options.onProgress = [&done] (int completed, int) { done = completed; };
        options.cancelRequested = [&done] { return done >= 2; };

        SolvaranScanner::Result result;
        SolvaranScanner::detectFiles (files, options, result);

        EXPECT_TRUE (result.canceled) << threads;
        EXPECT_GE (result.tracks.size(), 2u);
        EXPECT_LT (result.tracks.size(), 5u);
        EXPECT_EQ (result.scannedCount + result.errorCount, (int) result.tracks.size());

        for (size_t i = 1; i < result.tracks.size(); ++i)
            EXPECT_LT (result.tracks[i - 1].path, result.tracks[i].path);
    }
}

TEST (BatchScanner, RunsThatCannotStartSayWhy)
{
    TempFolder folder;
    folder.file ("notes.txt").replaceWithText ("not audio");

    struct Case { juce::String database; juce::String error; };
    const Case cases[] = {
        { {}, "No solvaran scanner database path was provided." },
        { folder.file ("library.sqlite").getFullPathName(), "No solvaran scanner audio files were found." },
    };

    for (const auto& c : cases)
    {
        SolvaranScanner::Options options;
        options.databasePath = c.database;
        options.inputPaths = { folder.path().getFullPathName(), folder.file ("missing").getFullPathName() };
        const auto result = SolvaranScanner::scan (options);
        EXPECT_EQ (result.error, c.error);
        EXPECT_EQ (result.inputCount, 2);
        EXPECT_EQ (result.fileCount, 0);
        EXPECT_TRUE (result.tracks.empty());
    }

    EXPECT_FALSE (folder.file ("library.sqlite").exists());
}

// An exception from inside a file's analysis is that file's error and the run's, not a silent
// cancellation with a clean exit.
TEST (BatchScanner, AWorkerThatFailsUnexpectedlyIsReportedAsAnError)
{
    TempFolder folder;
    const auto files = writeTones (folder.path(), 3);

    {
        // One worker: the first poll is the worker's own check, the second the first poll inside
        // the analysis of the first file, which fails.
        auto options = scanOptions (folder.file ("library.sqlite"), folder.path(), 1);
        int polls = 0;
        options.detectorOptions.cancelRequested = [&polls]
        {
            if (++polls == 2)
                throw std::runtime_error ("disk vanished");
            return false;
        };

        const auto result = SolvaranScanner::scan (options);
        EXPECT_EQ (result.error, "The analysis of " + files[0].getFullPathName() + " failed unexpectedly: disk vanished");
        EXPECT_FALSE (result.canceled);
        EXPECT_EQ (result.scannedCount, 2);
        EXPECT_EQ (result.errorCount, 1);
        ASSERT_EQ (result.tracks.size(), 3u);
        EXPECT_EQ (result.tracks[0].result.message, "detection unavailable");
        EXPECT_EQ (result.tracks[0].error, "detection unavailable");
        EXPECT_EQ (queryValue (folder.file ("library.sqlite"), "select count(*) from tracks"), "3"); // all stored
    }

    {
        // Several workers: wherever the failure lands, the run reports it.
        auto options = scanOptions (folder.file ("library.sqlite"), folder.path(), 2);
        std::atomic<int> polls { 0 };
        options.detectorOptions.cancelRequested = [&polls]
        {
            if (++polls == 3)
                throw std::runtime_error ("disk vanished");
            return false;
        };

        const auto result = SolvaranScanner::scan (options);
        EXPECT_TRUE (result.error.contains ("unexpectedly: disk vanished")) << result.error;
        EXPECT_EQ (result.scannedCount + result.errorCount, (int) result.tracks.size());
    }
}

TEST (BatchScanner, ADatabaseThatCannotBeCreatedIsRefusedBeforeAnyFileIsAnalysed)
{
    // A file stands where the database's folder should be: nothing could ever be stored there, so
    // no file is analysed for it, and the file in the way stays as it was.
    TempFolder folder;
    writeTones (folder.file ("music"), 1);
    folder.file ("blocker").replaceWithText ("this is not a folder");

    const auto result = SolvaranScanner::scan (scanOptions (folder.file ("blocker/library.sqlite"), folder.file ("music"), 1));
    EXPECT_TRUE (result.error.contains ("cannot be created")) << result.error;
    EXPECT_EQ (result.scannedCount, 0);
    EXPECT_TRUE (result.tracks.empty());
    EXPECT_EQ (folder.file ("blocker").loadFileAsString(), "this is not a folder");
}

// A database the results could not go into was refused only after every file was analysed; it is
// now checked first, and left as it was.
TEST (BatchScanner, ADatabaseThatCannotTakeTheResultsIsRefusedBeforeAnyFileIsListed)
{
    TempFolder folder;
    const auto music = folder.file ("music");
    music.createDirectory();
    writeTones (music, 2);

    struct Case { const char* name; juce::String sql; };
    const Case cases[] = {
        { "foreign", "create table photos (id integer primary key, caption text); insert into photos values (1, 'x')" },
        { "newer", "pragma user_version = 3" },
        { "not a database", {} },
    };

    for (const auto& c : cases)
    {
        const auto db = folder.file (juce::String (c.name) + ".sqlite");

        if (c.sql.isEmpty())
            db.replaceWithText ("this is not a database");
        else
            execSql (db, c.sql);

        juce::MemoryBlock before;
        ASSERT_TRUE (db.loadFileAsData (before));

        auto options = scanOptions (db, music, 1);
        int found = 0;
        options.onFileFound = [&found] (const juce::File&) { ++found; };
        const auto result = SolvaranScanner::scan (options);

        EXPECT_TRUE (result.error.isNotEmpty()) << c.name;
        EXPECT_EQ (found, 0) << c.name;
        EXPECT_EQ (result.fileCount, 0) << c.name;
        EXPECT_TRUE (result.tracks.empty()) << c.name;

        juce::MemoryBlock after;
        ASSERT_TRUE (db.loadFileAsData (after));
        EXPECT_TRUE (after == before) << c.name << ": left as it was";
    }
}

// Another program takes the library's write lock when the analysis is done and keeps it past the
// busy timeout: the scan says that it waits, and stores every result once the lock is free,
// instead of failing with "database is locked" and losing the whole analysis.
TEST (BatchScanner, AWriteLockHeldAtStoreTimeIsWaitedOutAndNothingIsLost)
{
    TempFolder folder;
    const auto music = folder.file ("music");
    writeTones (music, 2);
    const auto db = folder.file ("library.sqlite");

    ASSERT_NO_FATAL_FAILURE (createEmptyLibrary (db));

    PluginSQLiteDatabase other;
    juce::String lockError;
    juce::StringArray waits;

    auto options = scanOptions (db, music, 1);
    options.onProgress = [&] (int completed, int total)
    {
        if (completed == total)
            EXPECT_TRUE (other.open (db, lockError) && other.exec ("begin immediate transaction", lockError)) << lockError;
    };
    options.onWaitingForDatabase = [&] (const juce::String& reason, int)
    {
        waits.add (reason);
        EXPECT_TRUE (other.exec ("rollback", lockError)) << lockError;
    };

    const auto result = SolvaranScanner::scan (options);

    EXPECT_EQ (result.error, "");
    ASSERT_EQ (waits.size(), 1) << waits.joinIntoString ("\n");
    EXPECT_TRUE (SolvaranLibrary::isBusyError (waits[0])) << waits[0];
    EXPECT_EQ (result.scannedCount, 2);
    EXPECT_EQ (queryValue (db, "select count(*) from tracks where status='ok'"), "2");
}

// Another program holds the library's write lock when the scan starts: the scan says that it
// waits, as it does at store time, and goes on once the lock is free, instead of ending with
// "database is locked" after the busy timeout.
TEST (BatchScanner, AWriteLockHeldWhenTheScanStartsIsWaitedOut)
{
    TempFolder folder;
    const auto music = folder.file ("music");
    writeTones (music, 2);
    const auto db = folder.file ("library.sqlite");

    ASSERT_NO_FATAL_FAILURE (createEmptyLibrary (db));

    PluginSQLiteDatabase other;
    juce::String lockError;
    ASSERT_TRUE (other.open (db, lockError) && other.exec ("begin immediate transaction", lockError)) << lockError;

    juce::StringArray waits;
    int foundWhileLocked = 0;
    bool locked = true;

    auto options = scanOptions (db, music, 1);
    options.onFileFound = [&] (const juce::File&) { foundWhileLocked += locked ? 1 : 0; };
    options.onWaitingForDatabase = [&] (const juce::String& reason, int)
    {
        waits.add (reason);
        locked = false;
        EXPECT_TRUE (other.exec ("rollback", lockError)) << lockError;
    };

    const auto result = SolvaranScanner::scan (options);

    EXPECT_EQ (result.error, "");
    ASSERT_EQ (waits.size(), 1) << waits.joinIntoString ("\n");
    EXPECT_TRUE (SolvaranLibrary::isBusyError (waits[0])) << waits[0];
    EXPECT_EQ (foundWhileLocked, 0) << "the wait comes before any file is listed";
    EXPECT_EQ (result.scannedCount, 2);
    EXPECT_EQ (queryValue (db, "select count(*) from tracks where status='ok'"), "2");
}

// A file renamed or deleted while the scan runs, after it was listed, is reported and stored as not
// found, as the window's queue stores it; a track the library already held for such a path keeps
// its earlier analysis under that status.
TEST (BatchScanner, AFileGoneBeforeTheStoreIsReportedAndStoredAsNotFound)
{
    TempFolder folder;
    const auto music = folder.file ("music");
    const auto tones = writeTones (music, 4);
    const auto elsewhere = folder.file ("renamed");
    ASSERT_TRUE (elsewhere.createDirectory());
    const auto db = folder.file ("library.sqlite");

    // tone0 stays; tone1 is renamed before it is analysed; tone2 was in the library and is deleted
    // before it is analysed; tone3 is deleted after its analysis, before the store.
    {
        auto held = makeLibraryTrack (tones[2].getFullPathName());
        held.status = "ok";
        ASSERT_TRUE (SolvaranLibrary::upsertTracks (db, { held }).succeeded());
    }

    auto options = scanOptions (db, music, 1);
    options.onProgress = [&] (int completed, int total)
    {
        if (completed == 0)
        {
            EXPECT_TRUE (tones[1].moveFileTo (elsewhere.getChildFile ("renamed.wav")));
            EXPECT_TRUE (tones[2].deleteFile());
        }

        if (completed == total)
        {
            EXPECT_TRUE (tones[3].deleteFile());
        }
    };

    const auto result = SolvaranScanner::scan (options);
    EXPECT_EQ (result.error, "");

    juce::StringArray reported;

    for (const auto& entry : result.tracks)
        reported.add (juce::File (entry.path).getFileName() + "|" + juce::String ((int) entry.result.status));

    // tone3 was analysed while it was there: the report says it was not found.
    EXPECT_EQ (lines (reported), lines (texts ({ "tone0.wav|0", "tone1.wav|2", "tone2.wav|2", "tone3.wav|2" })));
    EXPECT_EQ (result.scannedCount, 1);
    EXPECT_EQ (result.errorCount, 3);

    // tone2 keeps what its earlier analysis stored.
    EXPECT_EQ (rowsOf (db, "select file_name,status from tracks order by file_name"),
               lines (texts ({ "tone0.wav|ok", "tone1.wav|file not found", "tone2.wav|file not found", "tone3.wav|file not found" })));
    EXPECT_EQ (rowsOf (db, "select bpm from tracks where file_name='tone2.wav'"), "124.0");
}
