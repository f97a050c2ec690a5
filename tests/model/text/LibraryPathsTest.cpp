#include <gtest/gtest.h>

#include "model/text/SolvaranLibraryPaths.h"
#include "model/text/SolvaranUserPath.h"
#include "support/TestSupport.h"

TEST (LibraryPaths, CollectionReferencesAreComparedUnchanged)
{
    const juce::String reference = "sdjcollection:1:3:abcTrack";
    EXPECT_EQ (SolvaranLibrary::pathKey (reference), reference);
    EXPECT_FALSE (isSamePathKey (reference, "sdjcollection:1:3:abctrack"));
}

TEST (LibraryPaths, RelativePathsAreMadeAbsolute)
{
    const auto key = SolvaranLibrary::pathKey ("music/a.wav");
    EXPECT_TRUE (juce::File::isAbsolutePath (key)) << key;
}

TEST (LibraryPaths, PairsCompareDestinationsOnlyAfterMatchingSources)
{
    const std::pair<juce::String, juce::String> pair { "/m/a.wav", "/m/b.wav" };
    EXPECT_TRUE (isSamePathPair (pair, "/m/a.wav", "/m/b.wav"));
    EXPECT_FALSE (isSamePathPair (pair, "/m/a.wav", "/m/c.wav"));
    EXPECT_FALSE (isSamePathPair (pair, "/m/c.wav", "/m/b.wav"));
}

TEST (LibraryPaths, PathKeySetNeverContainsTheEmptyPath)
{
    SolvaranLibrary::PathKeySet set;
    set.keys.insert ("");
    set.add ("/m/a.wav");

    EXPECT_FALSE (set.contains (""));
    EXPECT_TRUE (set.contains ("/m/a.wav"));
    EXPECT_FALSE (set.contains ("/m/b.wav"));
}

TEST (LibraryPaths, OptionalBindingsStoreNullForMissingValues)
{
    solvaran::test::TempFolder folder;
    PluginSQLiteDatabase db;
    juce::String error;
    ASSERT_TRUE (db.open (folder.file ("bind.sqlite"), error)) << error;
    ASSERT_TRUE (db.exec ("create table t (a text, b integer, c real, d real)", error)) << error;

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

    insert ("", -1, 0.0, -2.0);
    insert ("x", 0, 1.5, 2.0);

    PluginSQLiteStatement nulls (db, "select a is null, b is null, c is null, d is null from t order by rowid", error);
    ASSERT_NE (nulls.statement, nullptr) << error;
    ASSERT_EQ (nulls.step(), 100);
    for (int column = 0; column < 4; ++column)
        EXPECT_EQ (nulls.columnInt (column), 1) << column;
    ASSERT_EQ (nulls.step(), 100);
    for (int column = 0; column < 4; ++column)
        EXPECT_EQ (nulls.columnInt (column), 0) << column;
}

TEST (LibraryPaths, DatabaseFileDefaultsToTheDataFolder)
{
    EXPECT_EQ (resolveLibraryDatabaseFile ("/tmp/x.sqlite").getFullPathName(), "/tmp/x.sqlite");

    const auto fallback = resolveLibraryDatabaseFile ({});
    EXPECT_EQ (fallback.getFileName(), "solvaran-dj.sqlite");
    EXPECT_EQ (fallback.getParentDirectory().getFileName(), "ZOV Solvaran DJ");
}

// A path as the user wrote it: absolute and home paths as they are, anything else in the working
// folder, nothing for an empty path.
TEST (LibraryPaths, UserPathsAreTakenFromTheWorkingFolder)
{
    const auto working = juce::File::getCurrentWorkingDirectory();
    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);

    const struct { const char* written; juce::File expected; } cases[] = {
        { "", juce::File() },
        { "/abs/track.wav", juce::File ("/abs/track.wav") },
        { "~/Music/a.wav", home.getChildFile ("Music/a.wav") },
        { "Music/a.wav", working.getChildFile ("Music/a.wav") },
        { "../up.wav", working.getParentDirectory().getChildFile ("up.wav") },
    };

    for (const auto& c : cases)
        EXPECT_EQ (resolveUserPath (c.written), c.expected) << c.written;
}

