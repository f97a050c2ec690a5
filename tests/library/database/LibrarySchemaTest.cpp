/*
 * Exercises the library database on real files in temporary folders: how it is created, upgraded
 * or refused, how its write transaction ends, and which rows go when others are deleted. The
 * schema check is steered by the file's user_version: 2 is accepted if the tables are complete, 1
 * is upgraded, and 3 or -1 is refused. Most tests let an ordinary track write build a complete
 * library, then use raw SQL to turn it into an older, newer or damaged one. Results are judged by
 * querying the file again or by comparing its contents before and after.
 */
#include <gtest/gtest.h>

#include "library/database/SolvaranLibrarySchema.h"
#include "library/database/SolvaranListingSideLoads.h"
#include "library/database/SolvaranTrackWriter.h"
#include "support/LibraryFixtures.h"

#include <atomic>
#include <thread>

using namespace solvaran::test;

namespace
{
    // Compared as a whole string, so a changed word in the library's message fails the tests for
    // both version 1 and version 2 files that lack tables.
    const juce::String incompleteMessage =
        "The Solvaran DJ library database is incomplete or incompatible; restore a Library Metadata backup "
        "or delete the existing Solvaran DJ database and analyze the library again.";

    /** A complete version-2 library at the file, made by the library's own first write. */
    void createLibrary (const juce::File& file)
    {
        const auto result = SolvaranLibrary::upsertTracks (file, { makeLibraryTrack ("/music/a.wav", hashOf ('a')) });
        ASSERT_TRUE (result.succeeded()) << result.error;
    }

    // Reads the main database file only. Changes still waiting in a write-ahead log beside it
    // would not show in these bytes.
    juce::MemoryBlock bytesOf (const juce::File& file)
    {
        juce::MemoryBlock block;
        file.loadFileAsData (block);
        return block;
    }

    // Runs the schema check alone, without writing a track, on a connection that lasts just for
    // this call. An empty result means success; otherwise it is the error from opening or from the
    // check.
    juce::String ensureOn (const juce::File& file)
    {
        PluginSQLiteDatabase db;
        juce::String error;

        if (! db.open (file, error))
            return error;

        return SolvaranLibrary::ensureSchema (db, error) ? juce::String() : error;
    }
}

TEST (LibrarySchema, FirstWriteCreatesTheWholeSchemaInWriteAheadMode)
{
    TempFolder folder;
    // The folder "new" does not exist yet, so the first write has to create it along with the
    // file.
    const auto file = folder.file ("new/solvaran-dj.sqlite");
    createLibrary (file);

    EXPECT_EQ (queryValue (file, "pragma user_version"), "2");
    EXPECT_EQ (queryValue (file, "pragma journal_mode"), "wal");
    // SQLite's own tables start with sqlite_ and are left out. The indexes it makes for primary
    // keys and unique constraints have a null sql column, so the next count covers only those
    // created by a statement.
    EXPECT_EQ (queryValue (file, "select count(*) from sqlite_master where type='table' and name not like 'sqlite_%'"), "16");
    EXPECT_EQ (queryValue (file, "select count(*) from sqlite_master where type='index' and sql is not null"), "15");
    // SQLite keeps the text of the create statement, so this pins column order, types and
    // constraints, and even the spacing inside the brackets.
    EXPECT_EQ (queryValue (file, "select sql from sqlite_master where name='tracks'"),
               "CREATE TABLE tracks (path text primary key not null,portable_id text not null unique,file_name text not null,"
               "parent_path text not null,extension text not null,file_size integer not null,modified_time_ms integer not null,"
               "content_hash text,scanned_time_ms integer not null,status text not null,error text,sample_rate real,"
               "num_channels integer,length_in_samples integer,duration_seconds real,identity_json text not null,"
               "key_analysis text,level_analysis text,bpm real,bpm_accuracy_percent integer)");
    EXPECT_EQ (queryRows (file, "select path from tracks"), juce::StringArray ("/music/a.wav"));

    // A second open on the complete file changes nothing.
    const auto schemaBefore = queryRows (file, "select type,name,sql from sqlite_master order by name");
    EXPECT_EQ (ensureOn (file), "");
    EXPECT_EQ (ensureOn (file), "");
    EXPECT_EQ (queryRows (file, "select type,name,sql from sqlite_master order by name"), schemaBefore);
}

TEST (LibrarySchema, VersionOneGainsTheTempoCorrectionsAndKeepsItsRows)
{
    TempFolder folder;
    const auto file = folder.file ("v1.sqlite");
    createLibrary (file);
    // Turns a complete version 2 file into a version 1 file: the tempo correction table and its
    // index go, and the version number is lowered to match.
    execSql (file, "drop index track_bpm_overrides_bpm_index; drop table track_bpm_overrides; pragma user_version = 1");
    const auto tracksBefore = queryRows (file, "select * from tracks");

    EXPECT_EQ (ensureOn (file), "");
    EXPECT_EQ (queryValue (file, "pragma user_version"), "2");
    EXPECT_EQ (queryValue (file, "select count(*) from sqlite_master where name in "
                                 "('track_bpm_overrides','track_bpm_overrides_bpm_index')"), "2");
    EXPECT_EQ (queryRows (file, "select * from tracks"), tracksBefore);
}

TEST (LibrarySchema, VersionOneMissingMoreThanTheTempoTableStaysAtVersionOne)
{
    TempFolder folder;
    const auto file = folder.file ("v1.sqlite");
    createLibrary (file);
    // The upgrade supplies only the tempo correction table. With the alias table gone as well, the
    // file would still be incomplete afterwards, so it must be refused.
    execSql (file, "drop table track_bpm_overrides; drop table track_path_aliases; pragma user_version = 1");

    EXPECT_EQ (ensureOn (file), incompleteMessage);
    EXPECT_EQ (queryValue (file, "pragma user_version"), "1");
    // The tempo correction table must not remain from a refused upgrade: either the whole step to
    // version 2 happens or nothing does.
    EXPECT_EQ (queryValue (file, "select count(*) from sqlite_master where name='track_bpm_overrides'"), "0");
}

TEST (LibrarySchema, RefusedFilesAreLeftByteForByteUnchangedByReadsAndWrites)
{
    struct Case
    {
        const char* name;
        std::function<void (const juce::File&)> make;
        juce::String expectedError;
    };

    // Cases built from a real library first switch to journal_mode = delete. That moves the logged
    // changes into the main file and removes the log, so the later edit lands in the bytes being
    // compared and a log file found afterwards can only come from the calls under test.
    const std::vector<Case> cases = {
        { "newer version",
          [] (const juce::File& f) { createLibrary (f); execSql (f, "pragma journal_mode = delete; pragma user_version = 3"); },
          "Solvaran DJ library schema 3 is incompatible with schema 2" },
        { "negative version counts as newer",
          [] (const juce::File& f) { createLibrary (f); execSql (f, "pragma journal_mode = delete; pragma user_version = -1"); },
          "Solvaran DJ library schema -1 is incompatible with schema 2" },
        { "version 2 lacking a probed table",
          [] (const juce::File& f) { createLibrary (f); execSql (f, "pragma journal_mode = delete; drop table track_ratings"); },
          incompleteMessage },
        { "another program's database",
          [] (const juce::File& f) { execSql (f, "create table notes (id integer primary key, body text); insert into notes (body) values ('x')"); },
          "The file is an SQLite database of another program, not a Solvaran DJ library; it was left unchanged. "
          "Choose another library file." },
        { "a foreign tracks table",
          [] (const juce::File& f) { execSql (f, "create table tracks (path text primary key)"); },
          "The file is an SQLite database of another program, not a Solvaran DJ library; it was left unchanged. "
          "Choose another library file." },
        { "not a database",
          [] (const juce::File& f) { f.replaceWithText (juce::String::repeatedString ("not sqlite at all. ", 300)); },
          "file is not a database" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        TempFolder folder;
        const auto file = folder.file ("library.sqlite");
        c.make (file);
        // Taken after the case is built and before either call, so that any difference comes from
        // the read or the write below.
        const auto before = bytesOf (file);

        std::vector<SolvaranLibrary::Track> tracks { makeLibraryTrack ("/music/b.wav") };
        juce::String readError;
        EXPECT_FALSE (SolvaranLibrary::loadRatings (file, tracks, readError));
        EXPECT_EQ (readError, c.expectedError);

        const auto write = SolvaranLibrary::upsertTracks (file, tracks);
        EXPECT_EQ (write.error, c.expectedError);
        EXPECT_EQ (write.count, 0);

        EXPECT_TRUE (bytesOf (file) == before);
        // Switching a refused file to write-ahead mode would also count as touching it, and a log
        // beside it would be a sign of that.
        EXPECT_FALSE (file.getSiblingFile ("library.sqlite-wal").existsAsFile());
    }
}

TEST (LibrarySchema, ReadingAMissingLibraryCreatesNothing)
{
    TempFolder folder;
    const auto file = folder.file ("absent/solvaran-dj.sqlite");
    std::vector<SolvaranLibrary::Track> tracks { makeLibraryTrack ("/music/a.wav") };
    // Starts from a rating other than 0, so the 0 expected below proves that loading clears a
    // stale rating when there is no library to read.
    tracks[0].personalRating = 4;
    juce::String error;

    EXPECT_TRUE (SolvaranLibrary::loadRatings (file, tracks, error));
    EXPECT_EQ (error, "");
    EXPECT_EQ (tracks[0].personalRating, 0);
    EXPECT_FALSE (file.getParentDirectory().exists());
}

TEST (LibraryTransaction, DestroyedGuardLeavesNoTraceAndSecondCommitFails)
{
    TempFolder folder;
    const auto file = folder.file ("t.sqlite");
    createLibrary (file);
    const auto before = dumpLibrary (file);

    {
        PluginSQLiteDatabase db;
        juce::String error;
        // The guard opens the file through db. It is declared after db and so destroyed before it,
        // while the connection still exists to roll back on.
        SolvaranLibrary::Transaction transaction (db, file, error);
        ASSERT_TRUE (transaction.isActive()) << error;
        ASSERT_TRUE (db.exec ("insert into library_groups (id,name,sort_order) values ('g','G',0)", error)) << error;
        ASSERT_TRUE (db.exec ("delete from tracks", error)) << error;
        // The id and sort order differ from the first group's, so only the name can clash: "g"
        // equals "G" because group names are unique regardless of case. The failed insert is
        // followed by the end of the scope without a commit, which must undo the earlier insert
        // and delete too.
        EXPECT_FALSE (db.exec ("insert into library_groups (id,name,sort_order) values ('h','g',1)", error));
    }

    EXPECT_EQ (dumpLibrary (file), before);

    PluginSQLiteDatabase db;
    juce::String error;
    SolvaranLibrary::Transaction transaction (db, file, error);
    ASSERT_TRUE (transaction.isActive()) << error;
    EXPECT_TRUE (transaction.commit (error)) << error;
    // A marker text: the second commit must fail without overwriting the error the caller already
    // holds.
    error = "kept";
    EXPECT_FALSE (transaction.commit (error));
    EXPECT_EQ (error, "kept");
}

TEST (LibraryTransaction, TwoWritersOnTheirOwnThreadsBothSucceed)
{
    TempFolder folder;
    const auto file = folder.file ("busy.sqlite"); // both writers race to create it, too
    // Each writer stores 20 * 25 = 500 tracks, so 1000 are expected in the end. Paths are numbered
    // across batches (batch 3, item 4 is 79.wav) and each writer has its own folder, so no write
    // replaces another's row.
    constexpr int batches = 20, perBatch = 25;
    std::atomic<int> failures { 0 };
    juce::String firstError;
    std::mutex errorLock;

    const auto writer = [&] (const juce::String& folderName)
    {
        for (int b = 0; b < batches; ++b)
        {
            std::vector<SolvaranLibrary::Track> tracks;

            for (int i = 0; i < perBatch; ++i)
                tracks.push_back (makeLibraryTrack ("/" + folderName + "/" + juce::String (b * perBatch + i) + ".wav"));

            const auto result = SolvaranLibrary::upsertTracks (file, tracks);

            if (! result.succeeded())
            {
                ++failures;
                // Both writers may fail at once, and a string must not be assigned from two
                // threads together. The main thread reads it only after both joins, so it needs no
                // lock there.
                const std::lock_guard<std::mutex> lock (errorLock);
                firstError = result.error + " at batch " + juce::String (b) + " of " + folderName;
            }
        }
    };

    std::thread first (writer, "one"), second (writer, "two");
    first.join();
    second.join();

    EXPECT_EQ (failures.load(), 0) << firstError;
    EXPECT_EQ (queryValue (file, "select count(*) from tracks"), juce::String (2 * batches * perBatch));
    EXPECT_EQ (queryValue (file, "select count(*) from track_key_profiles"), juce::String (2 * batches * perBatch));
}

TEST (LibrarySchema, DeletingRowsCascadesToTheirDependantsOnly)
{
    TempFolder folder;
    const auto file = folder.file ("cascade.sqlite");
    execSql (file, "pragma user_version = 0"); // an empty SQLite file is still a new library
    auto deleted = makeLibraryTrack ("/music/a.wav", hashOf ('a'));
    // A fixed id, because the alias row inserted below names its track by this id and not by the
    // track's path.
    deleted.portableId = "0123456789abcdef0123456789abcdef";
    ASSERT_TRUE (SolvaranLibrary::upsertTracks (file, { deleted, makeLibraryTrack ("/music/b.wav") }).succeeded());
    execSql (file,
             "pragma foreign_keys = on;"
             "insert into library_groups (id,name,sort_order) values ('g','G',0);"
             "insert into track_group_membership values ('/music/a.wav','g');"
             "insert into track_group_membership values ('/music/b.wav','g');"
             "insert into scan_jobs (path_key,path,state,had_track,created_time_ms) values ('/music/a.wav','/music/a.wav','queued',1,0);"
             "insert into track_path_aliases values ('/old/a.wav','/old/a.wav','0123456789abcdef0123456789abcdef',0);"
             "insert into track_ratings values ('/music/a.wav','/music/a.wav',4,0);"
             "insert into gem_transitions (source_path_key,destination_path_key,source_path,destination_path,source_file_name,"
             "destination_file_name,created_time_ms,updated_time_ms) values ('/music/a.wav','/music/b.wav','/music/a.wav','/music/b.wav','a.wav','b.wav',0,0);"
             "insert into scan_requests (id,created_time_ms) values (7,0);"
             "insert into scan_request_paths values (7,0,'/music');"
             "insert into scan_request_files values (7,'/music/a.wav');"
             "insert into remote_collections values ('c','C',1,0,0);"
             "insert into remote_collection_groups values ('c','cg','CG',0,1);"
             "insert into remote_collection_tracks values ('c','t',0,'{}');"
             "delete from tracks where path='/music/a.wav';"
             "delete from scan_requests;"
             "delete from remote_collections;");

    EXPECT_EQ (queryRows (file, "select path from track_key_profiles"), juce::StringArray ("/music/b.wav"));
    EXPECT_EQ (queryRows (file, "select path from track_group_membership"), juce::StringArray ("/music/b.wav"));

    for (const auto* table : { "scan_jobs", "track_path_aliases", "scan_request_paths", "scan_request_files",
                               "remote_collection_groups", "remote_collection_tracks" })
        EXPECT_EQ (queryValue (file, "select count(*) from " + juce::String (table)), "0") << table;

    // Ratings and transitions hold paths but do not depend on the track row, so they outlive the
    // deletion of a.wav.
    EXPECT_EQ (queryValue (file, "select count(*) from track_ratings"), "1");
    EXPECT_EQ (queryValue (file, "select count(*) from gem_transitions"), "1");

    // Memberships hang on both sides: deleting the group removes the one left for b.wav, while the
    // track itself stays.
    execSql (file, "pragma foreign_keys = on; delete from library_groups");
    EXPECT_EQ (queryValue (file, "select count(*) from track_group_membership"), "0");
    EXPECT_EQ (queryValue (file, "select count(*) from tracks"), "1");
}
