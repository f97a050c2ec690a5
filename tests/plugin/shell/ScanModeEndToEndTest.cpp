#include "ApplicationProcessSupport.h"
#include "library/database/SolvaranDataFolder.h"
#include "library/database/SolvaranLibrarySchema.h"
#include "library/database/SolvaranTrackWriter.h"
#include "library/scan/ScanTestSupport.h"
#include "model/text/SolvaranApplicationData.h"

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <limits>
#include <map>
#include <set>
#include <mutex>
#include <poll.h>
#include <string>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

using namespace solvaran::test;

namespace
{
    // A folder as a user has it: every format, one in a nested folder, a file cut short, a text file
    // posing as MP3 and a note that is no audio at all.
    void makeMusicFolder (const juce::File& music)
    {
        const auto audio = makeMusic (44100.0);

        for (auto format : allFixtureFormats())
        {
            const auto name = "music" + extensionOf (format);
            const auto file = format == FixtureFormat::flac ? music.getChildFile ("nested/deeper/" + name) : music.getChildFile (name);
            file.getParentDirectory().createDirectory();
            juce::String error;
            ASSERT_TRUE (writeAudioFixture (file, format, audio, 44100.0, error)) << error;
        }

        juce::String error;
        const auto cut = music.getChildFile ("cut.wav");
        ASSERT_TRUE (writeAudioFixture (cut, FixtureFormat::wav, audio, 44100.0, error)) << error;
        juce::MemoryBlock bytes;
        cut.loadFileAsData (bytes);
        cut.replaceWithData (bytes.getData(), bytes.getSize() * 6 / 10);

        music.getChildFile ("fake.mp3").replaceWithText ("a text file with an audio name");
        music.getChildFile ("notes.txt").replaceWithText ("not audio at all");
    }

    std::map<juce::String, juce::String> rowsByPath (const juce::File& db, const juce::String& columns)
    {
        std::map<juce::String, juce::String> rows;
        for (const auto& row : queryRows (db, "select path," + columns + " from tracks"))
            rows[row.upToFirstOccurrenceOf ("|", false, false)] = row.fromFirstOccurrenceOf ("|", false, false);
        return rows;
    }

    /** disk/tone.wav in the folder, with a link to its folder ("Music"), a link to it under another
        name ("alias.wav") and a hard link of another name ("hard.wav"). */
    void makeLinkedTone (const TempFolder& folder)
    {
        const auto disk = folder.file ("disk");
        const auto tone = disk.getChildFile ("tone.wav");
        juce::String error;
        ASSERT_TRUE (disk.createDirectory());
        ASSERT_TRUE (writeAudioFixture (tone, FixtureFormat::wav, makeMusic (44100.0), 44100.0, error)) << error;
        ASSERT_EQ (symlink (disk.getFullPathName().toRawUTF8(), folder.file ("Music").getFullPathName().toRawUTF8()), 0);
        ASSERT_EQ (symlink (tone.getFullPathName().toRawUTF8(), folder.file ("alias.wav").getFullPathName().toRawUTF8()), 0);
        ASSERT_EQ (link (tone.getFullPathName().toRawUTF8(), folder.file ("hard.wav").getFullPathName().toRawUTF8()), 0);
    }

    /** The application scanning `music` into "lib.sqlite" (both in the folder) with one worker and
        a report file, which the test can send signals. */
    struct ScanProcess : SignalledApplication
    {
        explicit ScanProcess (const juce::File& folder)
            : SignalledApplication (folder, { "--solvaran-scan", "--solvaran-scan-db=lib.sqlite", "--solvaran-scan-path=music",
                                              "--solvaran-scan-threads=1", "--solvaran-scan-output=report.json" })
        {
        }
    };

    /** Another program taking the library's write lock when the scan first opens the music folder
        (seen through inotify), which is after the scan's check that the library can be written
        and before any file is analysed. Construct it before the scan starts. */
    struct LockWhenTheMusicFolderOpens
    {
        explicit LockWhenTheMusicFolderOpens (const juce::File& music) : watch (::inotify_init1 (IN_CLOEXEC))
        {
            watching = watch >= 0 && ::inotify_add_watch (watch, music.getFullPathName().toRawUTF8(), IN_OPEN) >= 0;
        }

        ~LockWhenTheMusicFolderOpens()
        {
            release();

            if (watch >= 0)
                ::close (watch);
        }

        /** Waits for the opening, then takes the lock; false when either did not come. */
        bool lockOnceOpened (const juce::File& db)
        {
            ::pollfd opened { watch, POLLIN, 0 };
            folderOpened = watching && ::poll (&opened, 1, 60000) == 1;
            locked = folderOpened && other.open (db, error) && other.exec ("begin immediate transaction", error);
            return locked;
        }

        void release()
        {
            if (std::exchange (locked, false))
                other.exec ("rollback", error);
        }

        int watch;
        bool watching = false, folderOpened = false, locked = false;
        PluginSQLiteDatabase other;
        juce::String error;
    };
}

TEST (ScanModeEndToEnd, ScansAFolderIntoTheLibraryAndASecondRunUpdatesTheSameRows)
{
    ASSERT_TRUE (applicationBinary().existsAsFile());
    TempFolder folder;
    const auto music = folder.file ("music");
    makeMusicFolder (music);
    const auto db = folder.file ("lib.sqlite");

    // The folder, a file inside it, and the folder once more: each file is scanned once.
    const juce::StringArray arguments { "--solvaran-scan", "--solvaran-scan-db=lib.sqlite", "--solvaran-scan-path=music",
                                        "--solvaran-scan-path=music/music.wav", "--solvaran-scan-path=music" };
    juce::String output;
    ASSERT_EQ (runApplication (folder.path(), arguments, output), 0) << output;

    const auto memberOrder = { "\"database\"", "\"inputCount\"", "\"fileCount\"", "\"scannedCount\"", "\"errorCount\"",
                               "\"error\"", "\"tracks\"" };
    int last = -1;
    for (auto* member : memberOrder)
    {
        const auto at = output.indexOf (member);
        EXPECT_GT (at, last) << member;
        last = at;
    }

    const auto report = juce::JSON::parse (output);
    ASSERT_TRUE (report.isObject()) << output;
    EXPECT_EQ (report["database"].toString(), db.getFullPathName());
    EXPECT_EQ ((int) report["inputCount"], 2);
    EXPECT_EQ ((int) report["fileCount"], 8);
    EXPECT_EQ ((int) report["scannedCount"], 6);
    EXPECT_EQ ((int) report["errorCount"], 2);
    EXPECT_EQ (report["error"].toString(), "");
    ASSERT_EQ (report["tracks"].size(), 8);

    // What the library holds: every file once, analysed, failures with their status.
    const auto statuses = rowsByPath (db, "status,ifnull(error,'')");
    ASSERT_EQ (statuses.size(), 8u);
    for (const auto& [path, status] : statuses)
    {
        const auto name = juce::File (path).getFileName();
        const auto expected = name == "cut.wav" ? "audio read failed|detection unavailable"
                            : name == "fake.mp3" ? "unsupported audio format|unsupported audio format"
                                                 : "ok|";
        EXPECT_EQ (status, expected) << path;
    }

    EXPECT_EQ (rowsOf (db, "select count(*) from tracks t where status='ok' and bpm between 115 and 125 "
                           "and level_analysis is not null and key_analysis is not null and sample_rate>0 "
                           "and exists (select 1 from track_key_profiles k where k.path=t.path and k.key<>'')"),
               "6");

    // The DJ rates a track and files it in a group; then the folder is scanned again.
    const auto wav = music.getChildFile ("music.wav").getFullPathName();
    execSql (db, "insert into library_groups (id,name,sort_order) values ('g','Warm-up',0);"
                 "insert into track_group_membership (path,group_id) values ('" + wav + "','g');"
                 "insert into track_ratings (reference_key,reference,rating,updated_time_ms) values ('" + wav + "','" + wav + "',4,1)");
    const auto before = rowsByPath (db, "portable_id,scanned_time_ms");

    ASSERT_EQ (runApplication (folder.path(), arguments, output), 0) << output;

    const auto after = rowsByPath (db, "portable_id,scanned_time_ms");
    ASSERT_EQ (after.size(), before.size());
    for (const auto& [path, row] : before)
    {
        ASSERT_EQ (after.count (path), 1u) << path;
        EXPECT_EQ (after.at (path).upToFirstOccurrenceOf ("|", false, false), row.upToFirstOccurrenceOf ("|", false, false)) << path;
        EXPECT_GT (after.at (path).fromFirstOccurrenceOf ("|", false, false).getLargeIntValue(),
                   row.fromFirstOccurrenceOf ("|", false, false).getLargeIntValue()) << path;
    }

    EXPECT_EQ (rowsOf (db, "select group_id from track_group_membership"), "g");
    EXPECT_EQ (rowsOf (db, "select rating from track_ratings"), "4");
}

// A library holds a file under a path that goes through a link (a Music folder that is a link to
// another disk, a file linked under another name), as libraries written before links were
// followed, or by another program, do. Scanning the file again, by the link or by its real folder,
// updates that row: one file stays one track, with its rating and group.
TEST (ScanModeEndToEnd, AFileStoredThroughALinkIsUpdatedUnderItsStoredPath)
{
    TempFolder folder;
    const auto tone = folder.file ("disk/tone.wav");
    ASSERT_NO_FATAL_FAILURE (makeLinkedTone (folder));
    const auto db = folder.file ("lib.sqlite");

    // Inputs apart by "|": the file reached by two of them in one scan is still one track. A row
    // stored at another size than the file's now (a tag written in place since) under another
    // name is found by the file itself, not by its name or size.
    struct Case { const char* stored; const char* scanned; bool resizedSince = false; };
    const Case cases[] = { { "Music/tone.wav", "Music" }, { "Music/tone.wav", "disk" }, { "alias.wav", "disk/tone.wav" },
                           { "Music/tone.wav", "Music|disk" }, { "alias.wav", "alias.wav|disk" },
                           { "Music/tone.wav", "disk|hard.wav" }, { "alias.wav", "disk", true }, { "alias.wav", "alias.wav", true },
                           { "hard.wav", "disk", true } };

    for (const auto& [stored, scanned, resizedSince] : cases)
    {
        SCOPED_TRACE (juce::String (stored) + " scanned by " + scanned + (resizedSince ? ", the file resized since" : ""));

        for (const auto* suffix : { "", "-wal", "-shm" })
            folder.file (juce::String ("lib.sqlite") + suffix).deleteFile();

        const auto path = folder.file (stored).getFullPathName();
        auto track = makeLibraryTrack (path);
        track.fileSize = tone.getSize() - (resizedSince ? 28 : 0);
        ASSERT_TRUE (SolvaranLibrary::upsertTracks (db, { track }).succeeded());
        execSql (db, "insert into library_groups (id,name,sort_order) values ('g','Warm-up',0);"
                     "insert into track_group_membership (path,group_id) values ('" + path + "','g');"
                     "insert into track_ratings (reference_key,reference,rating,updated_time_ms) values ('" + path + "','" + path + "',4,1)");

        juce::String output;
        juce::StringArray arguments { "--solvaran-scan", "--solvaran-scan-db=lib.sqlite" };

        for (const auto& input : juce::StringArray::fromTokens (scanned, "|", {}))
            arguments.add ("--solvaran-scan-path=" + input);

        ASSERT_EQ (runApplication (folder.path(), arguments, output), 0) << output;
        const auto report = juce::JSON::parse (output);
        ASSERT_EQ (report["tracks"].size(), 1) << output;
        EXPECT_EQ ((int) report["scannedCount"], 1) << output;
        EXPECT_EQ (report["tracks"][0]["path"].toString(), path);

        EXPECT_EQ (rowsOf (db, "select path,status from tracks"), (path + "|ok").toStdString());
        EXPECT_GT (queryValue (db, "select scanned_time_ms from tracks").getLargeIntValue(), track.scannedTimeMs);
        EXPECT_EQ (rowsOf (db, "select path,group_id from track_group_membership"), (path + "|g").toStdString());
        EXPECT_EQ (rowsOf (db, "select reference,rating from track_ratings"), (path + "|4").toStdString());
    }
}

// A library that holds one file under two paths (doubled by an earlier version: the real path and
// a link, or two links): a scan of one of those paths refreshes that row, the one the user named,
// and leaves the other as it was; a scan of the folder refreshes one of them. The file stays the
// two rows it was.
TEST (ScanModeEndToEnd, AFileStoredUnderTwoPathsIsRescannedUnderThePathNamed)
{
    TempFolder folder;
    const auto tone = folder.file ("disk/tone.wav");
    ASSERT_NO_FATAL_FAILURE (makeLinkedTone (folder));
    const auto db = folder.file ("lib.sqlite");

    struct Case { const char* first; const char* second; const char* scanned; const char* refreshed; };
    const Case cases[] = { { "disk/tone.wav", "alias.wav", "alias.wav", "alias.wav" },
                           { "disk/tone.wav", "alias.wav", "disk/tone.wav", "disk/tone.wav" },
                           { "alias.wav", "Music/tone.wav", "alias.wav", "alias.wav" },
                           { "alias.wav", "Music/tone.wav", "Music/tone.wav", "Music/tone.wav" },
                           { "disk/tone.wav", "alias.wav", "disk", "disk/tone.wav" } };

    for (const auto& [first, second, scanned, refreshed] : cases)
    {
        SCOPED_TRACE (juce::String (first) + " and " + second + ", scanned by " + scanned);

        for (const auto* suffix : { "", "-wal", "-shm" })
            folder.file (juce::String ("lib.sqlite") + suffix).deleteFile();

        std::vector<SolvaranLibrary::Track> tracks;

        for (const auto* stored : { first, second })
        {
            auto track = makeLibraryTrack (folder.file (stored).getFullPathName());
            track.fileSize = tone.getSize();
            tracks.push_back (track);
        }

        ASSERT_TRUE (SolvaranLibrary::upsertTracks (db, tracks).succeeded());
        juce::String output;
        ASSERT_EQ (runApplication (folder.path(), { "--solvaran-scan", "--solvaran-scan-db=lib.sqlite", "--solvaran-scan-path=" + juce::String (scanned) },
                                   output), 0)
            << output;
        const auto report = juce::JSON::parse (output);
        ASSERT_EQ (report["tracks"].size(), 1) << output;
        EXPECT_EQ (report["tracks"][0]["path"].toString(), folder.file (refreshed).getFullPathName());

        // The row refreshed has the analysis; the other keeps its old scan time and status.
        const auto rows = rowsByPath (db, "scanned_time_ms,status");
        ASSERT_EQ (rows.size(), 2u);

        for (const auto* stored : { first, second })
        {
            const auto& row = rows.at (folder.file (stored).getFullPathName());
            const auto before = juce::String (tracks[0].scannedTimeMs) + "|" + tracks[0].status;

            if (juce::String (stored) == refreshed)
            {
                EXPECT_TRUE (row != before && row.endsWith ("|ok")) << stored << ": " << row;
            }
            else
            {
                EXPECT_EQ (row, before) << stored;
            }
        }
    }
}

TEST (ScanModeEndToEnd, OptionsOfTheModeAndItsFailures)
{
    TempFolder folder;
    folder.file ("empty/notes.txt").create();
    folder.file ("empty/notes.txt").replaceWithText ("no audio");
    juce::String output;

    // Inputs without audio: the report, then the error on standard error.
    EXPECT_EQ (runApplication (folder.path(), { "--solvaran-scan", "--solvaran-scan-db=lib.sqlite", "--solvaran-scan-path=empty" },
                               output), 1);
    const auto report = juce::JSON::parse (output.upToFirstOccurrenceOf ("\n", false, false));
    EXPECT_EQ ((int) report["fileCount"], 0);
    EXPECT_EQ (report["error"].toString(), "No solvaran scanner audio files were found.");
    EXPECT_TRUE (output.endsWith ("\nNo solvaran scanner audio files were found.\n")) << output;

    // A report that cannot be written.
    juce::String error;
    ASSERT_TRUE (writeAudioFixture (folder.file ("music/a.wav"), FixtureFormat::wav, makeMusic (44100.0, 3.0), 44100.0, error));
    ASSERT_TRUE (writeAudioFixture (folder.file ("music/sub/b.wav"), FixtureFormat::wav, makeMusic (44100.0, 3.0), 44100.0, error));
    folder.file ("blocker").replaceWithText ("a file where a folder should be");
    EXPECT_EQ (runApplication (folder.path(), { "--solvaran-scan", "--solvaran-scan-db=lib.sqlite", "--solvaran-scan-path=music",
                                                "--solvaran-scan-output=blocker/r.json" },
                               output), 1);
    EXPECT_TRUE (output.contains ("Failed to write solvaran scanner output: " + folder.file ("blocker/r.json").getFullPathName()))
        << output;

    // Top folder only, no level analysis, the report in a file with CR LF ends. The thread count
    // reads in any case; an option of no family of the scan's (a desktop's) is not the scan's to judge.
    EXPECT_EQ (runApplication (folder.path(), { "--solvaran-scan", "--solvaran-scan-db=lib.sqlite", "--solvaran-scan-path=music",
                                                "--solvaran-scan-no-recursive", "--solvaran-scan-no-level",
                                                "--solvaran-scan-threads=Auto", "--solvaran-scan-output=out/report.json",
                                                "--desktop-startup-id=abc" },
                               output), 0) << output;
    EXPECT_EQ (output, "");
    const auto text = folder.file ("out/report.json").loadFileAsString();
    EXPECT_TRUE (text.endsWith ("}\r\n"));
    const auto written = juce::JSON::parse (text);
    EXPECT_EQ ((int) written["fileCount"], 1);
    ASSERT_EQ (written["tracks"].size(), 1);
    EXPECT_EQ (written["tracks"][0]["status"].toString(), "ok");
    EXPECT_FALSE (written["tracks"][0].hasProperty ("levelAnalysis"));
}

TEST (ScanModeEndToEnd, UnusableOptionsAreRefusedBeforeAnythingIsScanned)
{
    TempFolder folder;
    touchFile (folder.file ("music/a.wav"), "not really audio");
    folder.file ("blocker").replaceWithText ("a file where a folder should be");

    // A list nested deeper than any reader takes.
    const auto deep = folder.file ("deep.json");
    deep.replaceWithText (juce::String::repeatedString ("[", 300) + "\"music\"" + juce::String::repeatedString ("]", 300));
    const auto dataFolderLibrary = getApplicationDataFolder().getChildFile ("solvaran-dj.sqlite");

    // Lists that are there but are no file to read: named for what they are, not as missing.
    const auto pipe = folder.file ("pipe.json");
    ASSERT_EQ (::mkfifo (pipe.getFullPathName().toRawUTF8(), 0600), 0);
    const auto listProblems = juce::StringArray {
        "The input list " + deep.getFullPathName() + " could not be read: JSON text nests deeper than 256 levels",
        "The input list " + pipe.getFullPathName() + " could not be read: not a regular file (a pipe)",
        "The input list " + folder.file ("music").getFullPathName() + " could not be read: not a regular file (a folder)",
    };

    struct Case
    {
        juce::StringArray arguments;
        juce::String message;
        bool messageGoesOn = false;   // the message starts so and lists the mode's options after it
    };

    const juce::String emptyDatabase = "--solvaran-scan-db needs a database file (--solvaran-scan-db=<file>); "
                                       "without the option the library in the data folder is used.";
    const auto badThreads = [] (const char* value)
    {
        return "--solvaran-scan-threads needs auto or a whole number of workers from 1 to 256 (--solvaran-scan-threads=<n>), not \""
             + juce::String (value) + "\".";
    };

    const Case cases[] = {
        { { "--solvaran-scan-db=", "--solvaran-scan-path=music" }, emptyDatabase },
        { { "--solvaran-scan-db", "--solvaran-scan-path=music" }, emptyDatabase },
        { { "--solvaran-scan-db=lib.sqlite", "--solvaran-scan-inputs=deep.json" }, listProblems[0] },
        { { "--solvaran-scan-db=lib.sqlite", "--solvaran-scan-inputs=pipe.json" }, listProblems[1] },
        { { "--solvaran-scan-db=lib.sqlite", "--solvaran-scan-inputs=music" }, listProblems[2] },
        { { "--solvaran-scan-db=lib.sqlite", "--solvaran-scan-path=music", "--solvaran-scan-output=blocker/report.json" },
          "Failed to write solvaran scanner output: " + folder.file ("blocker/report.json").getFullPathName() + " ("
              + folder.file ("blocker").getFullPathName() + " is a file, not a folder)" },
        // A misspelt option: the scan would otherwise go into the user's own library.
        { { "--solvaran-scan-database=lib.sqlite", "--solvaran-scan-path=music" },
          "Unknown option --solvaran-scan-database=lib.sqlite; the options of --solvaran-scan are --solvaran-scan-db=<file>, ", true },
        { { "--solvaran-scan-db=lib.sqlite", "--solvaran-scan-path=music", "--solvaran-scan-no-levels" },
          "Unknown option --solvaran-scan-no-levels; the options of --solvaran-scan are ", true },
        // Outside the scan's family, but the product's: a typo of the database option, and
        // another mode's option, would otherwise leave the scan to go into the user's library.
        { { "--solvaran-db=lib.sqlite", "--solvaran-scan-path=music" },
          "Unknown option --solvaran-db=lib.sqlite; the options of --solvaran-scan are --solvaran-scan-db=<file>, ", true },
        { { "--solvaran-library-db=lib.sqlite", "--solvaran-scan-path=music" },
          "Unknown option --solvaran-library-db=lib.sqlite; the options of --solvaran-scan are ", true },
        { { "--solvaran-scan-db=lib.sqlite", "--solvaran-scan-path=music", "--solvaran-detect-no-level" },
          "Unknown option --solvaran-detect-no-level; the options of --solvaran-scan are ", true },
        // Another mode's selector is passed over only bare: with a value, it is no selector.
        { { "--solvaran-scan-db=lib.sqlite", "--solvaran-scan-path=music", "--solvaran-library=lib.sqlite" },
          "Unknown option --solvaran-library=lib.sqlite; the options of --solvaran-scan are ", true },
        { { "--solvaran-scan-db=lib.sqlite", "--solvaran-scan-path=music", "--solvaran-scan-threads=abc" }, badThreads ("abc") },
        { { "--solvaran-scan-db=lib.sqlite", "--solvaran-scan-path=music", "--solvaran-scan-threads=-5" }, badThreads ("-5") },
        { { "--solvaran-scan-db=lib.sqlite", "--solvaran-scan-path=music", "--solvaran-scan-threads=0" }, badThreads ("0") },
        { { "--solvaran-scan-db=lib.sqlite", "--solvaran-scan-path=music", "--solvaran-scan-threads=100000" }, badThreads ("100000") },
        { { "--solvaran-scan-db=lib.sqlite", "--solvaran-scan-path=music", "--solvaran-scan-threads=4 threads" }, badThreads ("4 threads") },
        { { "--solvaran-scan-db=lib.sqlite", "--solvaran-scan-path=music", "--solvaran-scan-threads" },
          "--solvaran-scan-threads needs auto or a whole number of workers from 1 to 256 (--solvaran-scan-threads=<n>)." },
        { { "--solvaran-scan-db=lib.sqlite", "--solvaran-scan-path=music", "--solvaran-scan-no-recursive=yes" },
          "--solvaran-scan-no-recursive takes no value: --solvaran-scan-no-recursive=yes." },
        // An empty report option names itself, not the working folder it would resolve to.
        { { "--solvaran-scan-db=lib.sqlite", "--solvaran-scan-path=music", "--solvaran-scan-output=" },
          "--solvaran-scan-output needs a report file (--solvaran-scan-output=<report.json>); "
          "without the option the report goes to standard output." },
        // Analysis options are judged as the scan would take them.
        { { "--solvaran-scan-db=lib.sqlite", "--solvaran-scan-path=music", "--solvaran-scan-key-feature-extractor=legacy" },
          "--solvaran-scan-key-feature-extractor needs legacy-kv7 or calibrated-quadrature "
          "(--solvaran-scan-key-feature-extractor=<extractor>), not \"legacy\"." },
        { { "--solvaran-scan-db=lib.sqlite", "--solvaran-scan-path=music", "--solvaran-scan-key-contour=iso226-2023",
            "--solvaran-scan-key-reference-spl=80" },
          "--solvaran-scan-key-contour=iso226-2023 with --solvaran-scan-key-reference-spl=80 names no key profile; the profiles are ",
          true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.arguments.joinIntoString (" "));
        juce::StringArray arguments { "--solvaran-scan" };
        arguments.addArray (c.arguments);
        juce::String output, errors;

        EXPECT_EQ (runApplication (folder.path(), arguments, output, errors), 1);

        if (c.messageGoesOn)
        {
            EXPECT_TRUE (errors.startsWith (c.message) && errors.indexOfChar ('\n') == errors.length() - 1) << errors;
        }
        else
        {
            EXPECT_EQ (errors, c.message + "\n");
        }

        EXPECT_TRUE (output.isEmpty()) << output;
        EXPECT_FALSE (folder.file ("lib.sqlite").exists()); // nothing was scanned
        EXPECT_FALSE (dataFolderLibrary.exists());
    }

    // The detect mode reads its list the same way.
    const char* detectLists[] = { "deep.json", "pipe.json", "music" };

    for (int i = 0; i < 3; ++i)
    {
        SCOPED_TRACE (detectLists[i]);
        juce::String output, errors;
        EXPECT_EQ (runApplication (folder.path(), { "--solvaran-detect", "--solvaran-detect-inputs=" + juce::String (detectLists[i]) },
                                   output, errors), 1);
        EXPECT_EQ (errors, listProblems[i] + "\n");
    }
}

// More than one mode named: the first of detection, scan and listing runs, wherever it stands on
// the command line, and the others' bare selectors are no unknown options to it.
TEST (ScanModeEndToEnd, WithMoreThanOneModeNamedTheFirstRuns)
{
    TempFolder folder;
    juce::String error;
    ASSERT_TRUE (writeAudioFixture (folder.file ("music/a.wav"), FixtureFormat::wav, makeMusic (44100.0, 2.0), 44100.0, error)) << error;
    const juce::StringArray scan { "--solvaran-scan-db=lib.sqlite", "--solvaran-scan-path=music" };
    const juce::StringArray detect { "--solvaran-detect-path=music/a.wav" };

    const struct { juce::StringArray selectors, options; bool scans; } cases[] = {
        { { "--solvaran-scan", "--solvaran-library" }, scan, true },
        { { "--solvaran-library", "--solvaran-scan" }, scan, true },
        { { "--solvaran-scan", "--solvaran-detect" }, detect, false },
        { { "--solvaran-library", "--solvaran-detect", "--solvaran-scan" }, detect, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.selectors.joinIntoString (" "));
        folder.file ("lib.sqlite").deleteFile();
        auto arguments = c.selectors;
        arguments.addArray (c.options);
        juce::String output, errors;

        EXPECT_EQ (runApplication (folder.path(), arguments, output, errors), 0) << errors;
        const auto report = juce::JSON::parse (output);

        if (c.scans)
        {
            EXPECT_EQ ((int) report["scannedCount"], 1) << output;
            EXPECT_EQ (queryValue (folder.file ("lib.sqlite"), "select count(*) from tracks"), "1");
        }
        else
        {
            EXPECT_TRUE (report["music/a.wav"].hasProperty ("keyAnalysis")) << output;
            EXPECT_FALSE (folder.file ("lib.sqlite").exists());
        }

        EXPECT_FALSE (report.hasProperty ("trackCount")) << "listed";
        EXPECT_FALSE (getApplicationDataFolder().getChildFile ("solvaran-dj.sqlite").exists());
    }
}

// A library that cannot be created where it is asked for (below a file, in a folder the user may
// not write), or that is a link to a folder that is gone, would lose every result once the
// analysis is done: the scan refuses it before it looks for a single file, says why, exits with 1
// and leaves nothing where it was asked for (the link stays a link).
TEST (ScanModeEndToEnd, ALibraryThatCannotBeCreatedIsRefusedBeforeAnyFileIsAnalysed)
{
    TempFolder folder;
    juce::String error;
    ASSERT_TRUE (writeAudioFixture (folder.file ("music/a.wav"), FixtureFormat::wav, makeMusic (44100.0, 2.0), 44100.0, error)) << error;
    ASSERT_TRUE (folder.file ("blocker").replaceWithText ("a file where a folder should be"));
    const auto shelf = folder.file ("shelf");
    ASSERT_TRUE (shelf.createDirectory());
    ASSERT_EQ (::chmod (shelf.getFullPathName().toRawUTF8(), 0555), 0);
    const auto link = folder.file ("linked.sqlite");
    ASSERT_EQ (::symlink (folder.file ("gone/folder").getFullPathName().toRawUTF8(), link.getFullPathName().toRawUTF8()), 0);

    const auto cannotBeCreated = [] (const juce::File& database, const juce::String& why)
    {
        return "The library database " + database.getFullPathName() + " cannot be created: " + why;
    };

    const struct
    {
        const char* name;
        juce::File database;
        juce::String message;
    } cases[] = {
        { "below a file", folder.file ("blocker/library/lib.sqlite"),
          cannotBeCreated (folder.file ("blocker/library/lib.sqlite"), folder.file ("blocker").getFullPathName() + " is a file, not a folder") },
        { "in a folder that cannot be written", shelf.getChildFile ("lib.sqlite"),
          cannotBeCreated (shelf.getChildFile ("lib.sqlite"), "the folder " + shelf.getFullPathName() + " cannot be written") },
        { "a link to a folder that is gone", link,
          "The library database " + link.getFullPathName() + " is a link that leads to no file." },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        juce::String output, errors;
        EXPECT_EQ (runApplicationUnprivileged (folder.path(), { "--solvaran-scan", "--solvaran-scan-db=" + c.database.getFullPathName(),
                                                                "--solvaran-scan-path=" + folder.file ("music").getFullPathName() },
                                               output, errors), 1) << errors;

        EXPECT_TRUE (errors.startsWith (c.message)) << errors;
        const auto report = juce::JSON::parse (output);
        EXPECT_TRUE (report["error"].toString().startsWith (c.message)) << output;
        EXPECT_EQ ((int) report["fileCount"], 0) << output;   // not a file was looked for, let alone analysed
        EXPECT_EQ (report["tracks"].size(), 0) << output;
        EXPECT_FALSE (c.database.exists());
    }

    EXPECT_TRUE (link.isSymbolicLink());
    EXPECT_FALSE (folder.file ("gone").exists());
}

// A file the user may not read is stored as one that could not be opened, with the system's
// reason, not as damaged audio with a bare "detection unavailable" (which is all the window could
// then show). As root the application runs as "nobody", whom the permission stops.
TEST (ScanModeEndToEnd, AFileThatCannotBeOpenedIsStoredWithTheSystemsReason)
{
    TempFolder folder;
    const auto music = folder.file ("music");
    const auto shelf = folder.file ("shelf");
    juce::String error;
    ASSERT_TRUE (writeAudioFixture (music.getChildFile ("good.wav"), FixtureFormat::wav, makeMusic (44100.0, 3.0), 44100.0, error)) << error;
    ASSERT_TRUE (writeAudioFixture (music.getChildFile ("locked.wav"), FixtureFormat::wav, makeMusic (44100.0, 3.0), 44100.0, error)) << error;
    ASSERT_TRUE (shelf.createDirectory());
    ASSERT_EQ (::chmod (music.getFullPathName().toRawUTF8(), 0755), 0);
    ASSERT_EQ (::chmod (shelf.getFullPathName().toRawUTF8(), 0777), 0);
    ASSERT_EQ (::chmod (music.getChildFile ("locked.wav").getFullPathName().toRawUTF8(), 0), 0);
    const auto db = shelf.getChildFile ("lib.sqlite");

    juce::String output, errors;
    ASSERT_EQ (runApplicationUnprivileged (folder.path(), { "--solvaran-scan", "--solvaran-scan-db=" + db.getFullPathName(),
                                                            "--solvaran-scan-path=" + music.getFullPathName() },
                                           output, errors), 0) << output << errors;

    const auto why = juce::String ("file cannot be opened: Permission denied");
    const auto report = juce::JSON::parse (output);
    ASSERT_NE (report["tracks"].getArray(), nullptr) << output;
    ASSERT_EQ (report["tracks"].size(), 2) << output;
    EXPECT_EQ ((int) report["errorCount"], 1) << output;

    for (const auto& track : *report["tracks"].getArray())
    {
        const auto locked = track["path"].toString().endsWith ("locked.wav");
        EXPECT_EQ (track["status"].toString(), locked ? why : "ok") << output;
        EXPECT_EQ (track["error"].toString(), locked ? why : "") << output;
    }

    const auto rows = rowsByPath (db, "status,ifnull(error,'')");
    EXPECT_EQ (rows.at (music.getChildFile ("locked.wav").getFullPathName()), why + "|" + why);
    EXPECT_EQ (rows.at (music.getChildFile ("good.wav").getFullPathName()), "ok|");
}

// A file whose audio failed to read was reported and stored with the length its damaged header
// claims (2^36-1 samples from a FLAC stream information, 10^12 or 2^63-1 from a last Ogg page,
// the whole length of a file cut in half) and listed with that duration. The detect report, the
// scan report and the library listing give the length that was read, and agree.
TEST (ScanModeEndToEnd, AFailedReadIsReportedAndStoredWithTheLengthItRead)
{
    TempFolder folder;
    const auto music = folder.file ("music");

    using Damage = std::function<void (juce::MemoryBlock&)>;

    const auto lastOggPageClaims = [] (juce::uint64 samples) -> Damage
    {
        return [samples] (juce::MemoryBlock& block)
        {
            auto* data = static_cast<juce::uint8*> (block.getData());
            auto last = block.getSize();
            for (size_t i = 0; i + 4 <= block.getSize(); ++i)
                if (std::memcmp (data + i, "OggS", 4) == 0)
                    last = i;
            ASSERT_LT (last, block.getSize());
            for (int b = 0; b < 8; ++b)
                data[last + 6 + (size_t) b] = (juce::uint8) (samples >> (8 * b));
            fixOggPageChecksums (data, block.getSize());
        };
    };

    const Damage cutInHalf = [] (juce::MemoryBlock& block) { block.setSize (block.getSize() / 2); };

    const struct
    {
        const char* name;
        FixtureFormat format;
        Damage damage;
        double share;   // of the good file's audio that is left to read
    } cases[] = {
        { "cut.wav", FixtureFormat::wav, cutInHalf, 0.5 },
        { "cut.mp3", FixtureFormat::mp3, cutInHalf, 0.5 },
        { "claims.flac", FixtureFormat::flac, [] (juce::MemoryBlock& block)
          {
              // The stream information's total sample count: the low 4 bits of byte 21 and bytes 22 to 25.
              auto* data = static_cast<juce::uint8*> (block.getData());
              data[21] |= 0x0f;
              std::memset (data + 22, 0xff, 4);
          }, 1.0 },
        { "claims.ogg", FixtureFormat::ogg, lastOggPageClaims (1000000000000ull), 1.0 },
        { "claims.opus", FixtureFormat::opus, lastOggPageClaims ((juce::uint64) std::numeric_limits<juce::int64>::max()), 1.0 },
    };

    juce::StringArray detectArguments { "--solvaran-detect" };

    for (const auto& c : cases)
    {
        juce::String error;
        const auto file = music.getChildFile (c.name);
        const auto good = folder.file (juce::String ("good-") + c.name);
        ASSERT_TRUE (writeAudioFixture (file, c.format, makeMusic (44100.0), 44100.0, error)) << error;
        ASSERT_TRUE (file.copyFileTo (good));

        juce::MemoryBlock data;
        ASSERT_TRUE (file.loadFileAsData (data));
        c.damage (data);
        ASSERT_TRUE (file.replaceWithData (data.getData(), data.getSize()));

        detectArguments.add ("--solvaran-detect-path=" + file.getFullPathName());
        detectArguments.add ("--solvaran-detect-path=" + good.getFullPathName());
    }

    juce::String output, errors;
    ASSERT_EQ (runApplication (folder.path(), detectArguments, output, errors), 0) << output << errors;
    const auto detected = juce::JSON::parse (output);

    // First into a new library; then again over rows as an older build stored these files: the
    // length their headers claim and a tempo, which a failed rescan keeps.
    const auto db = folder.file ("lib.sqlite");
    const auto invented = (juce::int64) 9223372036854775495ll;

    for (const auto overInventedRows : { false, true })
    {
        SCOPED_TRACE (overInventedRows ? "over rows with an invented length" : "into a new library");

        if (overInventedRows)
            execSql (db, "update tracks set length_in_samples=" + juce::String (invented) + ",duration_seconds="
                         + juce::String ((double) invented / 44100.0) + ",bpm=128 where status='audio read failed'");

        ASSERT_EQ (runApplication (folder.path(), { "--solvaran-scan", "--solvaran-scan-db=lib.sqlite", "--solvaran-scan-path=music" },
                                   output, errors), 0) << output << errors;
        std::map<juce::String, juce::var> scanned;
        const auto scanReport = juce::JSON::parse (output);
        ASSERT_NE (scanReport["tracks"].getArray(), nullptr) << output;
        for (const auto& track : *scanReport["tracks"].getArray())
            scanned[track["path"].toString()] = track;

        ASSERT_EQ (runApplication (folder.path(), { "--solvaran-library", "--solvaran-library-db=lib.sqlite" }, output, errors), 0)
            << output << errors;
        std::map<juce::String, juce::var> listed;
        const auto listing = juce::JSON::parse (output);
        ASSERT_NE (listing["tracks"].getArray(), nullptr) << output;
        for (const auto& track : *listing["tracks"].getArray())
            listed[track["path"].toString()] = track;

        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.name);
            const auto path = music.getChildFile (c.name).getFullPathName();
            const auto fromDetect = detected[juce::Identifier (path)];
            const auto good = detected[juce::Identifier (folder.file (juce::String ("good-") + c.name).getFullPathName())];
            ASSERT_EQ (good["status"].toString(), "ok");
            ASSERT_EQ (fromDetect["status"].toString(), "audio read failed");
            ASSERT_EQ (scanned.count (path), 1u);
            ASSERT_EQ (listed.count (path), 1u);

            // No more than the file holds (the share kept, give or take a frame of the format).
            const auto length = (juce::int64) fromDetect["lengthInSamples"];
            EXPECT_GE (length, 0);
            EXPECT_LE ((double) length, (double) (juce::int64) good["lengthInSamples"] * c.share + 4096.0);

            EXPECT_EQ ((juce::int64) scanned[path]["lengthInSamples"], length);
            EXPECT_EQ (scanned[path]["status"].toString(), "audio read failed");
            EXPECT_EQ (listed[path]["status"].toString(), "audio read failed");
            EXPECT_EQ ((juce::int64) listed[path]["lengthInSamples"], length);
            EXPECT_EQ ((double) listed[path]["sampleRate"], (double) fromDetect["sampleRate"]);
            EXPECT_DOUBLE_EQ ((double) listed[path]["durationSeconds"],
                              length > 0 ? (double) length / (double) listed[path]["sampleRate"] : 0.0);

            if (overInventedRows)
            {
                EXPECT_EQ ((double) listed[path]["bpm"], 128.0);
            }
        }
    }
}

namespace
{
    // Runs the application with arguments as raw bytes (the framework's strings cannot hold bytes
    // that are not UTF-8); standard error comes back, standard output is dropped.
    int runWithRawArguments (const juce::File& folder, const std::vector<std::string>& arguments, std::string& errors)
    {
        std::vector<std::string> command { "/usr/bin/env", "-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", "-C",
                                           folder.getFullPathName().toStdString(), applicationBinary().getFullPathName().toStdString() };
        command.insert (command.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        for (auto& item : command)
            argv.push_back (item.data());
        argv.push_back (nullptr);

        int fds[2];
        if (::pipe (fds) != 0)
            return -1;

        const auto child = ::fork();

        if (child == 0)
        {
            ::dup2 (fds[1], 2);
            const auto null = ::open ("/dev/null", O_WRONLY);
            ::dup2 (null, 1);
            ::close (fds[0]);
            ::execv (argv[0], argv.data());
            ::_exit (127);
        }

        ::close (fds[1]);
        char buffer[4096];
        for (ssize_t got; (got = ::read (fds[0], buffer, sizeof (buffer))) > 0;)
            errors.append (buffer, (size_t) got);
        ::close (fds[0]);

        int status = 0;
        ::waitpid (child, &status, 0);
        return WIFEXITED (status) ? WEXITSTATUS (status) : -1;
    }
}

// An old collection's Latin-1 names corrupted memory while the scan walked the folder, and such a
// byte in an argument crashed the framework's argument parsing. The report names what it skipped.
TEST (ScanModeEndToEnd, NamesThatAreNotUtf8AreReportedAndArgumentsCheckedFirst)
{
    TempFolder folder;
    const auto music = folder.file ("music");
    juce::String error;
    ASSERT_TRUE (writeAudioFixture (music.getChildFile ("fine.wav"), FixtureFormat::wav, makeMusic (44100.0, 3.0), 44100.0, error)) << error;
    const auto latin1 = music.getFullPathName().toStdString() + "/D\xe9j\xe0 vu.wav";
    ASSERT_EQ (::rename (music.getChildFile ("fine.wav").getFullPathName().toRawUTF8(), latin1.c_str()), 0);
    ASSERT_TRUE (writeAudioFixture (music.getChildFile ("fine.wav"), FixtureFormat::wav, makeMusic (44100.0, 3.0), 44100.0, error)) << error;

    juce::String output, errors;
    ASSERT_EQ (runApplication (folder.path(), { "--solvaran-scan", "--solvaran-scan-db=lib.sqlite", "--solvaran-scan-path=music" },
                               output, errors), 0) << errors;
    const auto report = juce::JSON::parse (output);
    EXPECT_EQ ((int) report["fileCount"], 1) << output;
    ASSERT_EQ (report["skipped"].size(), 1) << output;
    EXPECT_EQ (report["skipped"][0]["path"].toString(), textFromUntrustedUtf8 (latin1.data(), latin1.size()));
    EXPECT_EQ (report["skipped"][0]["reason"].toString(), "the file name is not UTF-8 text; rename the file");
    EXPECT_EQ (rowsOf (folder.file ("lib.sqlite"), "select file_name,status from tracks"), "fine.wav|ok");

    std::string rawErrors;
    EXPECT_EQ (runWithRawArguments (folder.path(), { "--solvaran-scan", "--solvaran-scan-db=raw.sqlite", "--solvaran-scan-path=" + latin1 },
                                    rawErrors), 1);
    EXPECT_NE (rawErrors.find ("Command-line argument 3 is not UTF-8 text; rename the file or give its name in UTF-8."), std::string::npos)
        << rawErrors;
    EXPECT_FALSE (folder.file ("raw.sqlite").exists());
}

// Another program takes the library's write lock while the scan analyses and keeps it past the
// busy timeout: the scan says on standard error that it waits, and stores everything once the
// lock is free. The lock is taken when the scan first opens the music folder (seen through
// inotify), which is after its check that the library can be written and before any file is
// analysed.
TEST (ScanModeEndToEnd, AWriteLockAtTheEndOfTheScanIsWaitedOutAndSaidSo)
{
    ASSERT_TRUE (applicationBinary().existsAsFile());
    TempFolder folder;
    const auto music = folder.file ("music");
    juce::String error;

    for (const auto* name : { "a.wav", "b.wav", "c.wav" })
        ASSERT_TRUE (writeAudioFixture (music.getChildFile (name), FixtureFormat::wav, makeMusic (44100.0), 44100.0, error)) << error;

    const auto db = folder.file ("lib.sqlite");
    {
        PluginSQLiteDatabase created;
        SolvaranLibrary::Transaction schema (created, db, error);
        ASSERT_TRUE (schema.isActive() && schema.commit (error)) << error;
    }

    LockWhenTheMusicFolderOpens other (music);
    ASSERT_TRUE (other.watching);
    ScanProcess scan (folder.path());
    ASSERT_TRUE (scan.started);

    const auto locked = other.lockOnceOpened (db);
    const auto toldToWait = locked && waitUntil ([&] { return scan.outputSoFar().contains ("Waiting for the library database"); }, 60000);
    other.release();
    const auto finished = scan.finishes();

    ASSERT_TRUE (other.folderOpened) << "the scan never opened the music folder";
    ASSERT_TRUE (locked) << other.error;
    EXPECT_TRUE (toldToWait) << scan.outputSoFar();
    ASSERT_TRUE (finished);
    EXPECT_EQ (scan.exitCode, 0) << scan.outputSoFar();
    EXPECT_TRUE (scan.outputSoFar().contains ("database is locked")) << scan.outputSoFar();

    const auto report = juce::JSON::parse (folder.file ("report.json"));
    EXPECT_EQ (report["error"].toString(), "");
    EXPECT_EQ ((int) report["scannedCount"], 3);
    EXPECT_EQ (queryValue (db, "select count(*) from tracks where status='ok'"), "3");
}

// Another program holds the library's write lock when the scan starts and keeps it past the busy
// timeout: the scan says on standard error that it waits, as it does at the end, and scans and
// stores everything once the lock is free, instead of ending with "database is locked".
TEST (ScanModeEndToEnd, AWriteLockHeldWhenTheScanStartsIsWaitedOutAndSaidSo)
{
    ASSERT_TRUE (applicationBinary().existsAsFile());
    TempFolder folder;
    const auto music = folder.file ("music");
    juce::String error;

    for (const auto* name : { "a.wav", "b.wav" })
        ASSERT_TRUE (writeAudioFixture (music.getChildFile (name), FixtureFormat::wav, makeMusic (44100.0), 44100.0, error)) << error;

    const auto db = folder.file ("lib.sqlite");
    {
        PluginSQLiteDatabase created;
        SolvaranLibrary::Transaction schema (created, db, error);
        ASSERT_TRUE (schema.isActive() && schema.commit (error)) << error;
    }

    PluginSQLiteDatabase other;
    ASSERT_TRUE (other.open (db, error) && other.exec ("begin immediate transaction", error)) << error;

    ScanProcess scan (folder.path());
    ASSERT_TRUE (scan.started);
    const auto toldToWait = waitUntil ([&] { return scan.outputSoFar().contains ("Waiting for the library database"); }, 60000);
    other.exec ("rollback", error);
    const auto finished = scan.finishes();

    EXPECT_TRUE (toldToWait) << scan.outputSoFar();
    ASSERT_TRUE (finished);
    EXPECT_EQ (scan.exitCode, 0) << scan.outputSoFar();

    const auto report = juce::JSON::parse (folder.file ("report.json"));
    EXPECT_EQ (report["error"].toString(), "");
    EXPECT_EQ ((int) report["scannedCount"], 2);
    EXPECT_EQ (queryValue (db, "select count(*) from tracks where status='ok'"), "2");
}

// Files go between their analysis and the store (renamed, or a drive dropping out): the track the
// library held keeps its tempo, key analysis, duration, key rows and rating and reads "file not
// found"; a new file that went is stored as not found too; the report and its counts say which were not found
// instead of "ok". The store is held back by another program's write lock (taken when the scan
// opens the music folder) until the files have gone.
TEST (ScanModeEndToEnd, FilesGoneBeforeTheStoreKeepTheirAnalysisAndAreReportedNotFound)
{
    ASSERT_TRUE (applicationBinary().existsAsFile());
    TempFolder folder;
    const auto music = folder.file ("music");
    juce::String error;

    // Contents differ, so no file is taken for another one moved.
    const auto writeMusic = [&] (const char* name, double seconds)
    {
        return writeAudioFixture (music.getChildFile (name), FixtureFormat::wav, makeMusic (44100.0, seconds), 44100.0, error);
    };

    ASSERT_TRUE (writeMusic ("known.wav", 6.0)) << error;
    juce::String output;
    ASSERT_EQ (runApplication (folder.path(), { "--solvaran-scan", "--solvaran-scan-db=lib.sqlite", "--solvaran-scan-path=music" },
                               output), 0) << output;

    const auto db = folder.file ("lib.sqlite");
    const auto known = music.getChildFile ("known.wav").getFullPathName();
    execSql (db, "insert into track_ratings (reference_key,reference,rating,updated_time_ms) values ('" + known + "','" + known + "',5,1)");
    const juce::String analysisColumns ("bpm,key_analysis,level_analysis,duration_seconds,sample_rate,length_in_samples");
    const auto analysed = rowsByPath (db, analysisColumns);
    ASSERT_EQ (analysed.count (known), 1u);
    ASSERT_EQ (rowsOf (db, "select count(*) from tracks where bpm>0 and key_analysis is not null and duration_seconds>0"), "1");
    const auto keyRows = rowsOf (db, "select profile_id,key from track_key_profiles order by profile_id");
    ASSERT_FALSE (keyRows.empty());

    ASSERT_TRUE (writeMusic ("leaving.wav", 6.5)) << error;
    ASSERT_TRUE (writeMusic ("staying.wav", 7.0)) << error;

    LockWhenTheMusicFolderOpens other (music);
    ASSERT_TRUE (other.watching);
    ScanProcess scan (folder.path());
    ASSERT_TRUE (scan.started);

    const auto locked = other.lockOnceOpened (db);
    const auto storeWaits = locked && waitUntil ([&] { return scan.outputSoFar().contains ("Waiting for the library database"); }, 60000);
    const auto moved = music.getChildFile ("known.wav").moveFileTo (folder.file ("known moved.wav"))
                    && music.getChildFile ("leaving.wav").moveFileTo (folder.file ("leaving moved.wav"));
    other.release();
    const auto finished = scan.finishes();

    ASSERT_TRUE (other.folderOpened) << "the scan never opened the music folder";
    ASSERT_TRUE (locked) << other.error;
    ASSERT_TRUE (storeWaits) << scan.outputSoFar();
    ASSERT_TRUE (moved);
    ASSERT_TRUE (finished);
    EXPECT_EQ (scan.exitCode, 0) << scan.outputSoFar();

    // The library: the known track with everything it had, under its new status; the new file
    // that went reads "file not found" as well.
    const auto stored = rowsByPath (db, analysisColumns);
    EXPECT_EQ (stored.size(), 3u);
    ASSERT_EQ (stored.count (known), 1u);
    EXPECT_EQ (stored.at (known), analysed.at (known));
    EXPECT_EQ (stored.count (music.getChildFile ("staying.wav").getFullPathName()), 1u);
    EXPECT_EQ (rowsByPath (db, "status,ifnull(error,'')")[known], "file not found|file not found");
    EXPECT_EQ (rowsByPath (db, "status,ifnull(error,'')")[music.getChildFile ("leaving.wav").getFullPathName()],
               "file not found|file not found");
    EXPECT_EQ (rowsOf (db, "select profile_id,key from track_key_profiles where path='" + known + "' order by profile_id"), keyRows);
    EXPECT_EQ (rowsOf (db, "select rating from track_ratings where reference='" + known + "'"), "5");
    EXPECT_EQ (rowsOf (db, "select count(*) from tracks"), "3");

    // The report: what was stored is ok, what went says it was not found, and the counts agree.
    const auto report = juce::JSON::parse (folder.file ("report.json"));
    EXPECT_EQ (report["error"].toString(), "");
    EXPECT_EQ ((int) report["scannedCount"], 1);
    EXPECT_EQ ((int) report["errorCount"], 2);
    std::map<juce::String, juce::String> reported;

    for (const auto& track : *report["tracks"].getArray())
        reported[juce::File (track["path"].toString()).getFileName()] = track["status"].toString() + "|" + track["error"].toString();

    EXPECT_EQ (reported, (std::map<juce::String, juce::String> { { "known.wav", "file not found|file not found" },
                                                                 { "leaving.wav", "file not found|file not found" },
                                                                 { "staying.wav", "ok|" } }));
}

// Ctrl+C, SIGTERM or SIGHUP (the terminal closed, an SSH link dropped) while the scan analyses:
// it stops instead of analysing on (the framework's own SIGINT handler only told a message loop
// the scan kept from running), stores the files it had finished, each whole, and no other, says
// that it was stopped, naming the signal, in its report and on standard error, leaves no hidden
// part file of its report, and exits with 1 rather than being ended by the signal. The signal
// comes once the scan has opened its second file (one worker), so one file at least is finished
// and most are still to come. A terminal that closes sends SIGHUP twice, microseconds apart (the
// shell passes it on to its jobs, then the system sends it): that is one stop, not a second
// signal that ends the scan with nothing stored.
TEST (ScanModeEndToEnd, ASignalDuringTheAnalysisStopsTheScanAndStoresWhatItFinished)
{
    ASSERT_TRUE (applicationBinary().existsAsFile());
    constexpr int fileCount = 12;

    const struct { int number; int times; const char* said; } signals[] = {
        { SIGINT, 1, "Ctrl+C (SIGINT)" },
        { SIGTERM, 1, "SIGTERM" },
        { SIGHUP, 1, "SIGHUP" },
        { SIGHUP, 2, "SIGHUP" },
    };

    for (const auto& [signalNumber, times, said] : signals)
    {
        SCOPED_TRACE (juce::String (said) + " x" + juce::String (times));
        TempFolder folder;
        const auto music = folder.file ("music");
        juce::String error;

        for (int i = 0; i < fileCount; ++i)
            ASSERT_TRUE (writeAudioFixture (music.getChildFile ("track" + juce::String (i).paddedLeft ('0', 2) + ".wav"),
                                            FixtureFormat::wav, makeMusic (44100.0), 44100.0, error)) << error;

        const int watch = ::inotify_init1 (IN_CLOEXEC);
        ASSERT_GE (watch, 0);
        ASSERT_GE (::inotify_add_watch (watch, music.getFullPathName().toRawUTF8(), IN_OPEN), 0);

        ScanProcess scan (folder.path());
        ASSERT_TRUE (scan.started);

        // The names of the audio files the scan opened, until it opens a second one.
        std::set<std::string> opened;
        ::pollfd events { watch, POLLIN, 0 };

        while (opened.size() < 2 && ::poll (&events, 1, 60000) == 1)
        {
            alignas (inotify_event) char buffer[4096];
            const auto got = ::read (watch, buffer, sizeof (buffer));

            for (ssize_t at = 0; at < got;)
            {
                const auto* event = reinterpret_cast<const inotify_event*> (buffer + at);

                if (event->len > 0 && juce::String (event->name).endsWith (".wav"))
                    opened.insert (event->name);

                at += (ssize_t) (sizeof (inotify_event) + event->len);
            }
        }

        ::close (watch);
        // One read may bring more than one opening.
        ASSERT_GE (opened.size(), 2u) << scan.outputSoFar();

        for (int sent = 0; sent < times; ++sent)
        {
            // Each one taken before the next comes, as a closing terminal's are: sent while the
            // first still waits, the same signal would join it and arrive once.
            if (sent > 0)
                ASSERT_TRUE (waitUntil ([&] { return ! scan.hasPending (signalNumber); }, 60000));

            ASSERT_TRUE (scan.signal (signalNumber));
        }

        ASSERT_TRUE (scan.finishes());
        EXPECT_EQ (scan.exitCode, 1) << scan.outputSoFar();

        const auto report = juce::JSON::parse (folder.file ("report.json"));
        ASSERT_TRUE (report.isObject()) << scan.outputSoFar();
        const auto analysed = report["tracks"].size();
        EXPECT_GE (analysed, 1);
        EXPECT_LT (analysed, fileCount) << "the scan analysed on after the signal";
        EXPECT_TRUE (report["error"].toString().startsWith ("Scan stopped by " + juce::String (said) + " after ")) << report["error"].toString();
        EXPECT_TRUE (report["error"].toString().endsWith ("the analysed files are stored.")) << report["error"].toString();
        EXPECT_TRUE (scan.outputSoFar().contains ("Scan stopped by " + juce::String (said))) << scan.outputSoFar();
        EXPECT_EQ (partFilesIn (folder.path()).joinIntoString (", "), "");

        // Exactly the files in the report are in the library, each with its whole analysis.
        EXPECT_EQ (queryValue (folder.file ("lib.sqlite"), "select count(*) from tracks"), juce::String (analysed));
        EXPECT_EQ (queryValue (folder.file ("lib.sqlite"), "select count(*) from tracks where status='ok' and key_analysis is not null "
                                                           "and level_analysis is not null and bpm > 0"),
                   juce::String (analysed));
    }
}

// A scan started with SIGHUP ignored (`nohup`, to outlive its terminal) keeps it ignored: the
// terminal closing neither stops nor ends it, and it stores every file.
TEST (ScanModeEndToEnd, AHangUpIgnoredFromTheStartLeavesTheScanRunning)
{
    ASSERT_TRUE (applicationBinary().existsAsFile());
    TempFolder folder;
    const auto music = folder.file ("music");
    juce::String error;

    for (int i = 0; i < 12; ++i)
        ASSERT_TRUE (writeAudioFixture (music.getChildFile ("track" + juce::String (i).paddedLeft ('0', 2) + ".wav"),
                                        FixtureFormat::wav, makeMusic (44100.0), 44100.0, error)) << error;

    const int watch = ::inotify_init1 (IN_CLOEXEC);
    ASSERT_GE (watch, 0);
    ASSERT_GE (::inotify_add_watch (watch, music.getFullPathName().toRawUTF8(), IN_OPEN), 0);

    // env's own option, before the program it starts: SIGHUP ignored as `nohup` leaves it.
    SignalledApplication scan (folder.path(), { "--solvaran-scan", "--solvaran-scan-db=lib.sqlite", "--solvaran-scan-path=music",
                                                "--solvaran-scan-threads=1", "--solvaran-scan-output=report.json" },
                               { "--ignore-signal=HUP" });
    ASSERT_TRUE (scan.started);
    ::pollfd opened { watch, POLLIN, 0 };
    const auto scanning = ::poll (&opened, 1, 60000) == 1;
    ::close (watch);
    ASSERT_TRUE (scanning) << scan.outputSoFar();

    // Sent while the scan runs: it has opened its music folder and has twelve files to analyse.
    ASSERT_FALSE (scan.finishes (0)) << scan.outputSoFar();
    ASSERT_TRUE (scan.signal (SIGHUP));
    ASSERT_TRUE (scan.finishes());
    EXPECT_EQ (scan.exitCode, 0) << scan.outputSoFar();
    EXPECT_EQ (juce::JSON::parse (folder.file ("report.json"))["error"].toString(), "");
    EXPECT_EQ (queryValue (folder.file ("lib.sqlite"), "select count(*) from tracks"), "12");
}

// Two quick signals: the second ends the scan at once, as the signal does, and the report it was
// about to write leaves no hidden part file behind (the target stays absent), nor a half-stored
// track in the library.
TEST (ScanModeEndToEnd, ASecondSignalEndsTheScanAtOnceAndLeavesNoPartFile)
{
    ASSERT_TRUE (applicationBinary().existsAsFile());
    TempFolder folder;
    juce::String error;

    for (int i = 0; i < 4; ++i)
        ASSERT_TRUE (writeAudioFixture (folder.file ("music/track" + juce::String (i) + ".wav"), FixtureFormat::wav,
                                        makeMusic (44100.0), 44100.0, error)) << error;

    ScanProcess scan (folder.path());
    ASSERT_TRUE (scan.started);
    ASSERT_TRUE (waitUntil ([&] { return ! partFilesIn (folder.path()).isEmpty(); }, 60000)) << scan.outputSoFar();
    ASSERT_TRUE (scan.signal (SIGINT));
    ASSERT_TRUE (scan.signal (SIGTERM));
    ASSERT_TRUE (scan.finishes());

    EXPECT_GT (scan.exitCode, 128) << "not ended by the second signal\n" << scan.outputSoFar();
    EXPECT_EQ (partFilesIn (folder.path()).joinIntoString (", "), "");
    EXPECT_FALSE (folder.file ("report.json").exists());

    // The library is created before the walk, so the second signal may end the run while it is
    // made: a library without its tables then holds no track at all, which a later scan completes.
    const auto library = folder.file ("lib.sqlite");

    if (library.existsAsFile() && queryValue (library, "select count(*) from sqlite_master where name = 'tracks'") == "1")
        EXPECT_EQ (queryValue (library, "select count(*) from tracks where status != 'ok' or key_analysis is null"), "0");
}

// Ctrl+C while the scan waits for another program's write lock, before the analysis and at the
// store: the scan says that it waits, says so again while the wait lasts, and stops at once when
// asked, without the lock ever coming free: nothing stored, the report saying why, exit code 1.
TEST (ScanModeEndToEnd, CtrlCWhileWaitingForTheLibraryLockStopsTheScanWhichSaysAgainThatItWaits)
{
    ASSERT_TRUE (applicationBinary().existsAsFile());

    for (const auto atStart : { true, false })
    {
        SCOPED_TRACE (atStart ? "locked at the start" : "locked at the store");
        TempFolder folder;
        const auto music = folder.file ("music");
        juce::String error;

        for (const auto* name : { "a.wav", "b.wav" })
            ASSERT_TRUE (writeAudioFixture (music.getChildFile (name), FixtureFormat::wav, makeMusic (44100.0), 44100.0, error)) << error;

        const auto db = folder.file ("lib.sqlite");
        {
            PluginSQLiteDatabase created;
            SolvaranLibrary::Transaction schema (created, db, error);
            ASSERT_TRUE (schema.isActive() && schema.commit (error)) << error;
        }

        PluginSQLiteDatabase other;

        if (atStart)
            ASSERT_TRUE (other.open (db, error) && other.exec ("begin immediate transaction", error)) << error;

        const int watch = ::inotify_init1 (IN_CLOEXEC);
        ASSERT_GE (watch, 0);
        ASSERT_GE (::inotify_add_watch (watch, music.getFullPathName().toRawUTF8(), IN_OPEN), 0);

        ScanProcess scan (folder.path());
        ASSERT_TRUE (scan.started);

        if (! atStart)
        {
            // Taken once the scan has listed the folder, after its own check that it can write.
            ::pollfd opened { watch, POLLIN, 0 };
            ASSERT_EQ (::poll (&opened, 1, 60000), 1);
            ASSERT_TRUE (other.open (db, error) && other.exec ("begin immediate transaction", error)) << error;
        }

        ::close (watch);

        ASSERT_TRUE (waitUntil ([&] { return scan.outputSoFar().contains ("Waiting for the library database"); }, 120000))
            << scan.outputSoFar();

        if (atStart)
            EXPECT_TRUE (waitUntil ([&] { return scan.outputSoFar().contains ("Still waiting for the library database"); }, 60000))
                << scan.outputSoFar();

        ASSERT_TRUE (scan.signal (SIGINT));
        const auto finished = scan.finishes();
        other.exec ("rollback", error);

        ASSERT_TRUE (finished) << "the scan waited for the lock after Ctrl+C";
        EXPECT_EQ (scan.exitCode, 1) << scan.outputSoFar();

        const auto report = juce::JSON::parse (folder.file ("report.json"));
        ASSERT_TRUE (report.isObject()) << scan.outputSoFar();
        const auto reportError = report["error"].toString();

        if (atStart)
            EXPECT_EQ (reportError, "Scan stopped by Ctrl+C (SIGINT) before any file was analysed; nothing was stored.");
        else
            EXPECT_TRUE (reportError.startsWith ("Scan stopped by Ctrl+C (SIGINT) after 2 of 2 files; the analysed files could not be stored: ")
                         && SolvaranLibrary::isBusyError (reportError)) << reportError;

        EXPECT_EQ (queryValue (db, "select count(*) from tracks"), "0");
    }
}
