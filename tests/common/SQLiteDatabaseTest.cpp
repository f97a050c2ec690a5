/*
 * Checks a thin layer over SQLite: a database object that owns the connection handle, and
 * statements prepared on it, bound, stepped and read by column. Failures come back as a false
 * result or a null statement, with the message in an error string passed by the caller. Most tests
 * work on a fresh database in a temporary folder. They cover opening, error messages, null
 * columns, texts that are not valid UTF-8, reuse of statements, and two connections competing for
 * the write lock.
 */
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

using solvaran::test::TempFolder;

namespace
{
    // Gives each test its own open database. Members are destroyed in reverse order, so db goes
    // before the folder that holds its file.
    struct OpenDatabase
    {
        TempFolder folder;
        PluginSQLiteDatabase db;
        juce::String error;

        OpenDatabase()
        {
            // A fatal assertion cannot be used in a constructor, so a failed open is recorded here
            // and the test body still runs.
            EXPECT_TRUE (db.open (folder.file ("library.sqlite"), error)) << error;
        }
    };
}

TEST (SQLiteDatabase, OpenCreatesTheMissingFolderChainAndSetsTheBusyTimeout)
{
    TempFolder folder;
    const auto file = folder.path().getChildFile ("a/b/c/library.sqlite");
    PluginSQLiteDatabase db;
    juce::String error;

    ASSERT_TRUE (db.open (file, error)) << error;
    EXPECT_TRUE (error.isEmpty());
    EXPECT_TRUE (file.existsAsFile());
    EXPECT_NE (db.handle, nullptr);

    // A second open keeps the first connection.
    auto* first = db.handle;
    EXPECT_FALSE (db.open (file, error));
    EXPECT_EQ (error, "SQLite database is already open");
    EXPECT_EQ (db.handle, first);
}

TEST (SQLiteDatabase, OpenOfAnUnopenablePathReportsSQLitesMessageAndThePath)
{
    TempFolder folder;
    // A folder cannot be opened as a database file.
    PluginSQLiteDatabase db;
    juce::String error;

    EXPECT_FALSE (db.open (folder.path(), error));
    EXPECT_EQ (error, "Failed to open SQLite database: unable to open database file (" + folder.path().getFullPathName() + ")");
    // SQLite may hand out a handle even when opening fails. It must not remain here, or the next
    // open would be refused as already open.
    EXPECT_EQ (db.handle, nullptr);

    // The object stays usable for another try.
    EXPECT_TRUE (db.open (folder.file ("ok.sqlite"), error));
}

TEST (SQLiteDatabase, UnopenedDatabaseReportsTheMissingHandleEverywhere)
{
    PluginSQLiteDatabase db;
    juce::String error;

    EXPECT_FALSE (db.exec ("create table t (x)", error));
    EXPECT_EQ (error, "database handle is unavailable");
    EXPECT_EQ (db.lastError(), "database handle is unavailable");

    // The failed exec above left the same message in the string; overwriting it proves that the
    // constructor reports the missing handle itself.
    error = "earlier";
    PluginSQLiteStatement statement (db, "select 1", error);
    EXPECT_EQ (statement.statement, nullptr);
    EXPECT_EQ (error, "database handle is unavailable");
}

TEST (SQLiteDatabase, FailuresCarrySQLitesOwnMessages)
{
    OpenDatabase fixture;
    auto& db = fixture.db;
    juce::String error;

    EXPECT_FALSE (db.exec ("create tabel t (x)", error));
    EXPECT_TRUE (error.contains ("syntax error")) << error;

    // Without clearing, the previous syntax error would satisfy the check below even if the
    // constructor wrote nothing.
    error.clear();
    PluginSQLiteStatement bad (db, "selec 1", error);
    EXPECT_EQ (bad.statement, nullptr);
    EXPECT_TRUE (error.contains ("syntax error")) << error;

    EXPECT_FALSE (db.check (SQLITE_ERROR, error));
    EXPECT_TRUE (db.check (SQLITE_OK, error));
}

TEST (SQLiteDatabase, SuccessNeverClearsAnEarlierError)
{
    OpenDatabase fixture;
    auto& db = fixture.db;
    // The string is written on failure only, so callers must go by the return value and not by
    // whether it is empty.
    juce::String error = "left from before";

    ASSERT_TRUE (db.exec ("create table t (a integer, b text)", error));
    PluginSQLiteStatement insert (db, "insert into t values (?, ?)", error);
    ASSERT_NE (insert.statement, nullptr);
    EXPECT_TRUE (insert.bindInt (1, 7, error));
    EXPECT_TRUE (insert.bindText (2, "x", error));
    EXPECT_TRUE (insert.execute (error));
    EXPECT_EQ (error, "left from before");
}

TEST (SQLiteDatabase, NullColumnsReadAsTheirSentinels)
{
    OpenDatabase fixture;
    auto& db = fixture.db;
    juce::String error;

    // The first row is all null. The second holds a real 0, which columnInt() keeps apart from
    // null (-1), and a number too large for 32 bits. The other getters give 0 or an empty text for
    // null, which a stored value could equal.
    ASSERT_TRUE (db.exec ("create table t (i integer, j integer, r real, s text);"
                          "insert into t values (null, null, null, null);"
                          "insert into t values (0, 5000000000, 2.5, null);", error)) << error;

    // Texts travel as UTF-8 both ways.
    const juce::String word (juce::CharPointer_UTF8 ("gr\xc3\xbc\xc3\x9f"));
    // Comparing null with 0 is not true in SQL, so only the second row is updated and the first
    // keeps its null text.
    PluginSQLiteStatement update (db, "update t set s = ? where i = 0", error);
    ASSERT_TRUE (update.bindText (1, word, error));
    ASSERT_TRUE (update.execute (error));

    PluginSQLiteStatement select (db, "select i, j, r, s from t order by rowid", error);
    ASSERT_NE (select.statement, nullptr);

    ASSERT_EQ (select.step(), SQLITE_ROW);
    EXPECT_EQ (select.columnInt (0), -1);
    EXPECT_EQ (select.columnInt64 (1), 0);
    EXPECT_EQ (select.columnDouble (2), 0.0);
    EXPECT_EQ (select.columnText (3), juce::String());

    ASSERT_EQ (select.step(), SQLITE_ROW);
    EXPECT_EQ (select.columnInt (0), 0);
    EXPECT_EQ (select.columnInt64 (1), 5000000000LL);
    EXPECT_EQ (select.columnDouble (2), 2.5);
    EXPECT_EQ (select.columnText (3), word);

    EXPECT_EQ (select.step(), SQLITE_DONE);
}

// A foreign or damaged library can hold any bytes in a text column, and SQLite's messages quote
// them; the framework overran its buffer on such bytes, so they are replaced before they become text.
TEST (SQLiteDatabase, TextsThatAreNotUtf8AreReplacedNotTrusted)
{
    OpenDatabase fixture;
    auto& db = fixture.db;
    juce::String error;

    ASSERT_TRUE (db.exec ("create table t (s text);"
                          "insert into t values (cast(x'44e96ae0' as text));"         // Latin-1 "Deja"
                          "insert into t values (cast(x'c0af41' as text));"           // overlong "/"
                          "insert into t values (cast(x'41004242' as text));"         // a NUL inside
                          "insert into t values (cast(x'7b2274223a2241e2' as text));", // cut short
                          error)) << error;

    // Each invalid byte, or the cut-off sequence at the end, becomes one replacement character of
    // three bytes, and the text stops at a NUL. The literal is split before "A" because A is a hex
    // digit and would otherwise be read as part of the escape.
    const char* const expected[] = { "D\xef\xbf\xbdj\xef\xbf\xbd", "\xef\xbf\xbd\xef\xbf\xbd" "A", "A",
                                     "{\"t\":\"A\xef\xbf\xbd" };
    PluginSQLiteStatement select (db, "select s from t order by rowid", error);
    ASSERT_NE (select.statement, nullptr) << error;

    for (const auto* text : expected)
    {
        ASSERT_EQ (select.step(), SQLITE_ROW);
        const auto read = select.columnText (0);
        EXPECT_EQ (read, juce::String::fromUTF8 (text));
        EXPECT_EQ (juce::String (read).length(), read.length()) << "copies safely";
    }

    // A message quoting bytes of a damaged schema or statement (prepared here below the layer,
    // which only takes UTF-8 text).
    PluginSQLiteStatement other (db, "select 1", error);
    sqlite3_stmt* raw = nullptr;
    // SQLite keeps the last error per connection, so this failure is what both the database and
    // the unrelated statement report below. The null statement it leaves may be finalized without
    // effect.
    EXPECT_NE (sqlite3_prepare_v2 (db.handle, "select * from \"\xe9t\xc0\xaf\"", -1, &raw, nullptr), SQLITE_OK);
    sqlite3_finalize (raw);

    for (const auto& message : { db.lastError(), other.lastError() })
    {
        EXPECT_TRUE (message.startsWith ("no such table: ")) << message;
        EXPECT_TRUE (message.contains (juce::String::fromUTF8 ("\xef\xbf\xbdt\xef\xbf\xbd"))) << message;
    }
}

TEST (SQLiteDatabase, ExecuteRefusesARowAndResetUnbindsEverything)
{
    OpenDatabase fixture;
    auto& db = fixture.db;
    juce::String error;

    PluginSQLiteStatement query (db, "select 1", error);
    // The query yields a row, and execute() accepts only statements that finish without one.
    EXPECT_FALSE (query.execute (error));

    PluginSQLiteStatement echo (db, "select ?, ?, ?", error);
    ASSERT_NE (echo.statement, nullptr);
    // Parameters are numbered from 1, the columns read below from 0.
    ASSERT_TRUE (echo.bindInt64 (1, 42, error));
    ASSERT_TRUE (echo.bindDouble (2, 1.5, error));
    ASSERT_TRUE (echo.bindNull (3, error));
    ASSERT_EQ (echo.step(), SQLITE_ROW);
    EXPECT_EQ (echo.columnInt64 (0), 42);
    EXPECT_EQ (echo.columnInt (2), -1);

    // SQLite's own reset keeps the bound values; this one clears them too, so the next step sees
    // three nulls and the getters return their null values.
    echo.reset();
    ASSERT_EQ (echo.step(), SQLITE_ROW);
    EXPECT_EQ (echo.columnInt (0), -1);
    EXPECT_EQ (echo.columnDouble (1), 0.0);

    // Binding past the last parameter fails with SQLite's message.
    echo.reset();
    EXPECT_FALSE (echo.bindInt (9, 1, error));
    EXPECT_TRUE (error.contains ("range")) << error;
}

TEST (SQLiteDatabase, ASecondConnectionWaitsForAWriterInsteadOfFailing)
{
    OpenDatabase fixture;
    juce::String error;
    ASSERT_TRUE (fixture.db.exec ("create table t (x)", error));

    PluginSQLiteDatabase other;
    ASSERT_TRUE (other.open (fixture.folder.file ("library.sqlite"), error));
    // An immediate transaction takes the write lock at once and keeps it until the other thread
    // commits.
    ASSERT_TRUE (fixture.db.exec ("begin immediate transaction; insert into t values (1);", error));

    std::thread committer ([&] {
        std::this_thread::sleep_for (std::chrono::milliseconds (200));
        // The thread has its own string, since the main thread may be writing to error at the same
        // time.
        juce::String threadError;
        fixture.db.exec ("commit", threadError);
    });

    // This must not be a fatal assertion: returning before the join would destroy a running thread
    // object, which ends the program.
    EXPECT_TRUE (other.exec ("begin immediate transaction; insert into t values (2); commit;", error)) << error;
    committer.join();
}
