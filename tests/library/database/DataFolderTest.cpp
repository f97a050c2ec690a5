/*
 * Checks where library files go: a given path is returned as it stands, and an empty one becomes a
 * default file name in the application data folder, which a program can replace at start-up.
 */
#include <gtest/gtest.h>

#include "library/database/SolvaranDataFolder.h"
#include "support/TestSupport.h"

TEST (DataFolder, DatabaseFileDefaultsToTheDataFolder)
{
    EXPECT_EQ (resolveLibraryDatabaseFile ("/tmp/x.sqlite").getFullPathName(), "/tmp/x.sqlite");

    const auto fallback = resolveLibraryDatabaseFile ({});
    EXPECT_EQ (fallback.getFileName(), "solvaran-dj.sqlite");
    EXPECT_EQ (fallback.getParentDirectory().getFileName(), "ZOV Solvaran DJ");
}

TEST (DataFolder, TheFolderSetAtStartUpHoldsTheDefaultFiles)
{
    const auto before = getApplicationDataFolder();
    solvaran::test::TempFolder folder;

    setApplicationDataFolder (folder.path());
    const auto chosen = getApplicationDataFolder();
    const auto database = resolveLibraryDatabaseFile ({});
    const auto given = resolveLibraryDatabaseFile ("/tmp/x.sqlite");
    // The folder is shared by the whole process, so it is put back before the first expectation,
    // once the results are held in locals.
    setApplicationDataFolder (before);

    EXPECT_EQ (chosen, folder.path());
    EXPECT_EQ (database, folder.file ("solvaran-dj.sqlite"));
    EXPECT_EQ (given.getFullPathName(), "/tmp/x.sqlite");
    EXPECT_EQ (getApplicationDataFolder(), before);
}
