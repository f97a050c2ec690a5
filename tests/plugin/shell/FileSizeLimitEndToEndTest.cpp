#include "ApplicationProcessSupport.h"
#include "library/scan/ScanTestSupport.h"

#include <gtest/gtest.h>

using namespace solvaran::test;

// The application under a file-size limit (prlimit --fsize, as "ulimit -f" sets it): a write past
// the limit fails with "File too large", which the application tells as it tells a full disk,
// instead of being ended by the system's signal half-way through a write.
namespace
{
    /** The temporary files of interrupted whole-file writes anywhere below the folder. */
    juce::StringArray partFilesBelow (const juce::File& folder)
    {
        juce::StringArray found;

        for (const auto& file : folder.findChildFiles (juce::File::findFiles, true, "*.part-*"))
            found.add (file.getFullPathName());

        return found;
    }

    /** The application in the folder, without a display, every file it writes held to `limit` bytes. */
    int runLimited (const juce::File& folder, juce::int64 limit, const juce::StringArray& arguments, juce::String& output,
                    juce::String& errors)
    {
        juce::StringArray command { "env", "-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", "-C", folder.getFullPathName(),
                                    "prlimit", "--fsize=" + juce::String (limit), "--", applicationBinary().getFullPathName() };
        command.addArray (arguments);
        return runCommand (command, output, errors);
    }
}

// A report bigger than the limit: the detect mode says that it could not write it, as for a full
// disk, ends with 1 and leaves neither a report nor its temporary file.
TEST (FileSizeLimit, ADetectReportPastTheLimitIsToldAndLeavesNoPartFile)
{
    TempFolder folder;
    juce::String error;
    ASSERT_TRUE (writeAudioFixture (folder.file ("a.wav"), FixtureFormat::wav, makeMusic (44100.0, 3.0), 44100.0, error)) << error;

    juce::String output, errors;
    EXPECT_EQ (runLimited (folder.path(), 2048, { "--solvaran-detect", "--solvaran-detect-path=a.wav",
                                                  "--solvaran-detect-output=report.json" }, output, errors), 1) << errors;
    EXPECT_TRUE (errors.endsWith ("Failed to write solvaran detection output: " + folder.file ("report.json").getFullPathName()
                                  + " (File too large)\n"))
        << errors;
    EXPECT_FALSE (folder.file ("report.json").exists());
    EXPECT_EQ (partFilesBelow (folder.path()), juce::StringArray());
}

// A scan whose new rows do not fit under the limit: it says that its library could not be written,
// ends with 1, leaves no temporary file, and the library keeps, whole, what an earlier scan
// stored; the report, small enough, is written whole and carries the error.
TEST (FileSizeLimit, AScanPastTheLimitIsToldAndTheLibraryStaysWhole)
{
    TempFolder folder;

    for (const auto* name : { "a.wav", "b.wav", "c.wav", "d.wav" })
    {
        juce::String error;
        ASSERT_TRUE (writeAudioFixture (folder.file (juce::String ("music/") + name), FixtureFormat::wav, makeMusic (44100.0, 3.0),
                                        44100.0, error)) << error;
    }

    juce::String output, errors;
    ASSERT_EQ (runApplication (folder.path(), { "--solvaran-scan", "--solvaran-scan-db=lib.sqlite", "--solvaran-scan-path=music/a.wav" },
                               output, errors), 0) << errors;
    const auto db = folder.file ("lib.sqlite");
    const auto before = rowsOf (db, "select path, status, key_analysis from tracks");
    ASSERT_EQ (rowsOf (db, "select count(*) from tracks"), "1");

    // Room for the library's shared index (32 KiB) and a few pages of its journal, not for three
    // analysed tracks.
    const juce::int64 limit = 40960;
    EXPECT_EQ (runLimited (folder.path(), limit, { "--solvaran-scan", "--solvaran-scan-db=lib.sqlite", "--solvaran-scan-path=music",
                                                   "--solvaran-scan-threads=1", "--solvaran-scan-output=report.json" },
                           output, errors), 1) << errors;
    EXPECT_TRUE (errors.isNotEmpty());

    const auto report = juce::JSON::parse (folder.file ("report.json").loadFileAsString());
    ASSERT_TRUE (report.isObject()) << folder.file ("report.json").loadFileAsString();
    EXPECT_TRUE (report["error"].toString().isNotEmpty());
    EXPECT_TRUE (errors.contains (report["error"].toString())) << errors;
    EXPECT_EQ (partFilesBelow (folder.path()), juce::StringArray());

    EXPECT_EQ (rowsOf (db, "pragma integrity_check"), "ok");
    EXPECT_EQ (rowsOf (db, "select path, status, key_analysis from tracks"), before);
}

// A new library that cannot be completed under the limit (its schema alone is past it) is refused
// before the scan looks for a single file, instead of after every file is analysed, and the run
// leaves nothing where the library was to be: no empty database, no "-wal" or "-shm" file, no
// folder made for it.
TEST (FileSizeLimit, ANewLibraryPastTheLimitIsRefusedBeforeAnalysisAndLeavesNothing)
{
    TempFolder folder;
    juce::String error;
    ASSERT_TRUE (writeAudioFixture (folder.file ("music/a.wav"), FixtureFormat::wav, makeMusic (44100.0, 2.0), 44100.0, error)) << error;

    const auto database = folder.file ("libraries/lib.sqlite");
    juce::String output, errors;
    EXPECT_EQ (runLimited (folder.path(), 8192, { "--solvaran-scan", "--solvaran-scan-db=" + database.getFullPathName(),
                                                  "--solvaran-scan-path=music" }, output, errors), 1) << errors;

    const auto refusal = "The library database " + database.getFullPathName() + " cannot be created: ";
    EXPECT_TRUE (errors.startsWith (refusal)) << errors;
    const auto report = juce::JSON::parse (output);
    EXPECT_TRUE (report["error"].toString().startsWith (refusal)) << output;
    EXPECT_EQ ((int) report["fileCount"], 0) << output;   // not a file was looked for, let alone analysed
    EXPECT_FALSE (folder.file ("libraries").exists());
    EXPECT_EQ (folder.file ("music").getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1);
    EXPECT_EQ (folder.path().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1);
}

// The window under a limit below the size of its first Mix: it opens, stays and closes with 0
// instead of being ended by the system at the first write past the limit (its Mix, which it tries
// to store again when it closes), and no temporary file is left below its home.
TEST (FileSizeLimit, TheWindowRunsUnderTheLimitAndLeavesNoPartFile)
{
    PrivateDisplay display;
    SOLVARAN_REQUIRE_DISPLAY (display);
    TempFolder home;
    const ApplicationProcess::Environment environment { home.path(), freeLocalPort(), display.name() };
    home.file (".config").createDirectory();

    juce::StringArray command;

    for (const auto& part : ApplicationProcess::command (environment, {}))
    {
        if (part == applicationBinary().getFullPathName())
            command.addArray ({ "prlimit", "--fsize=16384", "--" });

        command.add (part);
    }

    juce::ChildProcess application;
    ASSERT_TRUE (application.start (command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr));

    // The Mix store has made its history folder once the window has opened its pages; the Mix
    // itself (tens of KiB) cannot be written under the limit.
    const auto history = home.file (".config/ZOV Solvaran DJ/mix-history");
    constexpr const char* title = "ZOV Solvaran DJ";
    ASSERT_TRUE (waitUntil ([&] { return display.windowState (title) == 1 && history.isDirectory(); }, 30000));
    ASSERT_TRUE (application.isRunning());

    ASSERT_TRUE (display.requestClose (title));
    ASSERT_TRUE (waitUntil ([&] { display.wake (title); return ! application.isRunning(); }, 30000));
    EXPECT_EQ (application.getExitCode(), 0u);
    EXPECT_EQ (partFilesBelow (home.path()), juce::StringArray());
}

// A listing whose reading fails under the limit (the log files SQLite makes beside a library to
// read it cannot grow) says so and ends with 1, and leaves the library as it was, with no "-wal"
// or "-shm" file beside it: listing never writes. So does a scan refused its existing library
// under the limit, before it looks for a file: empty log files left beside the library would fail
// every later reader of it ("disk I/O error") until space is freed.
TEST (FileSizeLimit, ARunFailingUnderTheLimitLeavesNoLogFilesBesideAnExistingLibrary)
{
    TempFolder folder;
    juce::String error;
    ASSERT_TRUE (writeAudioFixture (folder.file ("music/a.wav"), FixtureFormat::wav, makeMusic (44100.0, 2.0), 44100.0, error)) << error;

    juce::String output, errors;
    ASSERT_EQ (runApplication (folder.path(), { "--solvaran-scan", "--solvaran-scan-db=lib.sqlite", "--solvaran-scan-path=music" },
                               output, errors), 0) << errors;
    const auto library = folder.file ("lib.sqlite");
    const auto log = folder.file ("lib.sqlite-wal"), index = folder.file ("lib.sqlite-shm");
    ASSERT_FALSE (log.exists() || index.exists());
    juce::MemoryBlock stored;
    ASSERT_TRUE (library.loadFileAsData (stored));

    const struct { const char* name; juce::StringArray arguments; bool scans; } runs[] = {
        { "listing", { "--solvaran-library", "--solvaran-library-db=lib.sqlite" }, false },
        { "scan", { "--solvaran-scan", "--solvaran-scan-db=lib.sqlite", "--solvaran-scan-path=music" }, true },
    };

    for (const auto& run : runs)
    {
        SCOPED_TRACE (run.name);
        EXPECT_EQ (runLimited (folder.path(), 300, run.arguments, output, errors), 1) << output << errors;
        EXPECT_TRUE (errors.isNotEmpty());
        EXPECT_FALSE (log.exists());
        EXPECT_FALSE (index.exists());

        // The scan is refused before it looks for a file to analyse.
        if (run.scans)
            EXPECT_EQ ((int) juce::JSON::parse (output)["fileCount"], 0) << output;

        juce::MemoryBlock after;
        ASSERT_TRUE (library.loadFileAsData (after));
        EXPECT_TRUE (after == stored);

        // The library reads as before, without a limit.
        EXPECT_EQ (runApplication (folder.path(), { "--solvaran-library", "--solvaran-library-db=lib.sqlite" }, output, errors), 0)
            << errors;
        EXPECT_EQ ((int) juce::JSON::parse (output)["trackCount"], 1) << output;
    }
}
