/*
 * Checks which values the optional binders store as SQL NULL: empty text, a negative integer, and
 * a real number of zero or below.
 */
#include <gtest/gtest.h>

#include "library/database/SolvaranOptionalBindings.h"
#include "support/TestSupport.h"

TEST (OptionalBindings, StoreNullForMissingValues)
{
    solvaran::test::TempFolder folder;
    PluginSQLiteDatabase db;
    juce::String error;
    ASSERT_TRUE (db.open (folder.file ("bind.sqlite"), error)) << error;
    ASSERT_TRUE (db.exec ("create table t (a text, b integer, c real, d real)", error)) << error;

    // A failed ASSERT_NE leaves only this lambda, so the test carries on and the missing row shows
    // up at the step checks below.
    auto insert = [&] (const juce::String& text, int number, double real, double second)
    {
        PluginSQLiteStatement statement (db, "insert into t values (?,?,?,?)", error);
        ASSERT_NE (statement.statement, nullptr) << error;
        EXPECT_TRUE (SolvaranLibrary::bindOptionalText (statement, 1, text, error));
        EXPECT_TRUE (SolvaranLibrary::bindOptionalInt (statement, 2, number, error));
        EXPECT_TRUE (SolvaranLibrary::bindOptionalDouble (statement, 3, real, error));
        EXPECT_TRUE (SolvaranLibrary::bindOptionalDouble (statement, 4, second, error));
        EXPECT_TRUE (statement.execute (error)) << error;
    };

    // Zero is where the binders differ: the integer 0 in the second row is stored, while the
    // double 0.0 here counts as missing.
    insert ("", -1, 0.0, -2.0);
    insert ("x", 0, 1.5, 2.0);

    PluginSQLiteStatement nulls (db, "select a is null, b is null, c is null, d is null from t order by rowid", error);
    ASSERT_NE (nulls.statement, nullptr) << error;
    // 100 is SQLITE_ROW, so a missing row stops the test before its columns are read.
    ASSERT_EQ (nulls.step(), 100);
    for (int column = 0; column < 4; ++column)
        EXPECT_EQ (nulls.columnInt (column), 1) << column;
    ASSERT_EQ (nulls.step(), 100);
    for (int column = 0; column < 4; ++column)
        EXPECT_EQ (nulls.columnInt (column), 0) << column;
}
