#pragma once

#include <gtest/gtest.h>

#include "model/records/SolvaranLibraryTrack.h"
#include "support/TestSupport.h"

#include <sqlite3.h>

/** Library fixtures shared by the library tests: track records and plain readers of a database
    file that bypass the library code, so that a test sees what really is stored. */
namespace solvaran::test
{
    /** A 64-digit content hash made of one repeated hexadecimal digit. */
    inline juce::String hashOf (char digit)
    {
        return juce::String::repeatedString (juce::String::charToString ((juce::juce_wchar) digit), 64);
    }

    /** An analysed local track at the path: keyed, with a tempo, no group. */
    inline SolvaranLibrary::Track makeLibraryTrack (const juce::String& path, const juce::String& contentHash = {})
    {
        SolvaranLibrary::Track track;
        const juce::File file (path);
        track.path = path;
        track.fileName = file.getFileName();
        track.parentPath = file.getParentDirectory().getFullPathName();
        track.extension = file.getFileExtension().toLowerCase();
        track.fileSize = 1000;
        track.modifiedTimeMs = 1700000000000;
        track.scannedTimeMs = 1700000005000;
        track.status = "ok";
        track.contentHash = contentHash;
        track.sampleRate = 44100.0;
        track.numChannels = 2;
        track.lengthInSamples = 441000;
        track.durationSeconds = 10.0;
        track.key = "Am aeolian";
        track.keycode = "8A";
        track.keyRoot = "A";
        track.keyMode = "aeolian";
        track.keyRootValue = 0;
        track.keyAccuracyPercent = 80;
        track.bpm = 124.0;
        track.bpmAccuracyPercent = 90;
        return track;
    }

    /** A list of texts (juce::StringArray's own braces are ambiguous for two juce::Strings). */
    inline juce::StringArray texts (std::initializer_list<juce::String> items)
    {
        juce::StringArray list;

        for (const auto& item : items)
            list.add (item);

        return list;
    }

    /** Every row of the query as "a|b|c" texts (NULL reads as "<null>"), in the query's order. */
    inline juce::StringArray queryRows (const juce::File& databaseFile, const juce::String& sql)
    {
        juce::StringArray rows;
        PluginSQLiteDatabase db;
        juce::String error;

        if (! db.open (databaseFile, error))
            return { "open failed: " + error };

        PluginSQLiteStatement statement (db, sql, error);

        if (statement.statement == nullptr)
            return { "prepare failed: " + error };

        while (statement.step() == SQLITE_ROW)
        {
            juce::StringArray columns;

            for (int c = 0; c < sqlite3_column_count (statement.statement); ++c)
                columns.add (sqlite3_column_type (statement.statement, c) == SQLITE_NULL ? juce::String ("<null>")
                                                                                       : statement.columnText (c));

            rows.add (columns.joinIntoString ("|"));
        }

        return rows;
    }

    /** The first column of the first row, or empty. */
    inline juce::String queryValue (const juce::File& databaseFile, const juce::String& sql)
    {
        const auto rows = queryRows (databaseFile, sql);
        return rows.isEmpty() ? juce::String() : rows[0].upToFirstOccurrenceOf ("|", false, false);
    }

    /** All rows of all tables, table by table in name order: what a failed write must leave as it was. */
    inline juce::String dumpLibrary (const juce::File& databaseFile)
    {
        juce::String dump;

        for (const auto& table : queryRows (databaseFile, "select name from sqlite_master where type='table' "
                                                          "and name not like 'sqlite_%' order by name"))
        {
            auto rows = queryRows (databaseFile, "select * from " + table);
            rows.sort (false);
            dump << "[" << table << "]\n" << rows.joinIntoString ("\n") << "\n";
        }

        return dump;
    }

    /** Runs statements on the file outside the library code (fixture set-up). */
    inline void execSql (const juce::File& databaseFile, const juce::String& sql)
    {
        PluginSQLiteDatabase db;
        juce::String error;
        ASSERT_TRUE (db.open (databaseFile, error)) << error;
        ASSERT_TRUE (db.exec (sql, error)) << error << "\n" << sql;
    }

    /** U+1F3A7 (headphones) as UTF-8, and as the two UTF-16 halves each encoded on its own, as
        imports of earlier versions stored it: both in hexadecimal. */
    constexpr const char* headphonesBytes = "f09f8ea7";
    constexpr const char* headphonesHalvesBytes = "eda0bcedbea7";

    /** Rewrites every text of every table from the proper form of U+1F3A7 to its halves, as a raw
        SQLite connection without foreign keys would find an earlier version's rows. */
    inline void storeHeadphonesHalfByHalf (const juce::File& database)
    {
        const auto tables = queryRows (database, "select name from sqlite_master where type='table' and name not like 'sqlite%'");

        for (const auto& table : tables)
            for (const auto& column : queryRows (database, "select name from pragma_table_info('" + table + "') where type like '%text%'"))
                execSql (database, "update " + table + " set " + column + "=cast(replace(cast(" + column + " as blob),x'"
                                       + headphonesBytes + "',x'" + headphonesHalvesBytes + "') as text)");
    }

    /** Makes the library file one the library can read but not write, whoever runs the
        test: its mode becomes read-only, and since root writes whatever the mode says, the
        header's write version is raised above 2 too, which SQLite honours by opening the file
        read-only for everyone. */
    inline void writeProtectLibrary (const juce::File& databaseFile)
    {
        // The header is read from the file itself once the write-ahead log holds no pages.
        execSql (databaseFile, "pragma wal_checkpoint(truncate)");
        constexpr juce::int64 writeVersionOffset = 18;
        constexpr char readOnlyWriteVersion = 3;
        {
            juce::FileOutputStream header (databaseFile);
            ASSERT_TRUE (header.openedOk()) << databaseFile.getFullPathName();
            ASSERT_TRUE (header.setPosition (writeVersionOffset));
            ASSERT_TRUE (header.write (&readOnlyWriteVersion, 1));
        }
        ASSERT_TRUE (databaseFile.setReadOnly (true));
    }
}
