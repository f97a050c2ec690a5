#include "library/catalog/SolvaranCatalogQuery.h"
#include "library/database/SolvaranTrackWriter.h"
#include "support/LibraryFixtures.h"

#include <gtest/gtest.h>

using namespace solvaran::test;

namespace
{
    // Runs the application in `folder` without a display; returns the exit code, with standard
    // output in `output` and standard error in `errors`.
    int runApplication (const juce::File& folder, const juce::StringArray& arguments, juce::String& output,
                        juce::String& errors)
    {
        juce::StringArray command { "env", "-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", "-C", folder.getFullPathName(),
                                    applicationBinary().getFullPathName() };
        command.addArray (arguments);
        return runCommand (command, output, errors);
    }

    juce::MemoryBlock bytesOf (const juce::File& file)
    {
        juce::MemoryBlock block;
        file.loadFileAsData (block);
        return block;
    }
}

TEST (LibraryModeEndToEnd, MissingDatabaseListsNothingAndCreatesNothing)
{
    ASSERT_TRUE (applicationBinary().existsAsFile());
    TempFolder folder;
    juce::String output, errors;

    // A relative database is reported under its full path in the working folder.
    ASSERT_EQ (runApplication (folder.path(), { "--solvaran-library", "--solvaran-library-db=later/lib.sqlite" }, output, errors), 0)
        << output << errors;
    EXPECT_EQ (output, "{\"database\": \"" + folder.file ("later/lib.sqlite").getFullPathName()
                           + "\", \"trackCount\": 0, \"error\": \"\", \"tracks\": []}\n");
    EXPECT_TRUE (errors.isEmpty()) << errors;
    EXPECT_FALSE (folder.file ("later").exists());
}

TEST (LibraryModeEndToEnd, ForeignDatabaseIsReportedAndLeftByteForByte)
{
    TempFolder folder;
    const auto file = folder.file ("notes.sqlite");
    execSql (file, "create table notes (body text); insert into notes values ('mine');");
    const auto before = bytesOf (file);

    juce::String output, errors;
    EXPECT_EQ (runApplication (folder.path(), { "--solvaran-library", "--solvaran-library-db=" + file.getFullPathName() },
                               output, errors),
               1);

    const auto report = juce::JSON::parse (output);
    ASSERT_TRUE (report.isObject()) << output;
    const auto error = report["error"].toString();
    EXPECT_TRUE (error.isNotEmpty());
    EXPECT_EQ ((int) report["trackCount"], 0);
    EXPECT_EQ (errors, error + "\n");
    EXPECT_TRUE (bytesOf (file) == before);
    EXPECT_FALSE (folder.file ("notes.sqlite-wal").exists());
}

TEST (LibraryModeEndToEnd, ReportFileGetsCrLfAndItsFolderAndAFailedWriteSaysWhere)
{
    TempFolder folder;
    const auto database = folder.file ("lib.sqlite");
    ASSERT_TRUE (SolvaranLibrary::upsertTracks (database, { makeLibraryTrack ("/music/a.wav"), makeLibraryTrack ("/music/b.wav") })
                     .succeeded());

    juce::String output, errors;
    ASSERT_EQ (runApplication (folder.path(), { "--solvaran-library", "--solvaran-library-db=lib.sqlite",
                                                "--solvaran-library-output=reports/today/list.json" },
                               output, errors),
               0)
        << errors;
    EXPECT_TRUE (output.isEmpty());

    const auto written = folder.file ("reports/today/list.json").loadFileAsString();
    EXPECT_TRUE (written.endsWith ("}]}\r\n"));
    EXPECT_EQ (written.indexOfChar ('\n'), written.length() - 1);
    EXPECT_EQ ((int) juce::JSON::parse (written)["trackCount"], 2);

    folder.file ("blocker").replaceWithText ("a file, not a folder");
    const auto target = folder.file ("blocker/list.json");
    EXPECT_EQ (runApplication (folder.path(), { "--solvaran-library", "--solvaran-library-db=lib.sqlite",
                                                "--solvaran-library-output=blocker/list.json" },
                               output, errors),
               1);
    EXPECT_TRUE (output.isEmpty());
    EXPECT_EQ (errors, "Failed to write solvaran library output: " + target.getFullPathName() + "\n");
}
