#include "ApplicationProcessSupport.h"
#include "library/catalog/CatalogFixtures.h"
#include "library/catalog/SolvaranCatalogQuery.h"
#include "library/catalog/SolvaranLibraryListingMode.h"
#include "library/database/SolvaranDataFolder.h"
#include "library/database/SolvaranTrackWriter.h"
#include "library/stores/SolvaranBpmCorrections.h"
#include "library/stores/SolvaranTrackRatings.h"
#include "model/text/SolvaranApplicationData.h"
#include "support/LibraryFixtures.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace solvaran::test;

namespace
{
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

    // Alone, the option lists the data folder's library (under the test's own HOME).
    ASSERT_EQ (runApplication (folder.path(), { "--solvaran-library" }, output, errors), 0) << output << errors;
    const juce::File library (juce::JSON::parse (output)["database"].toString());
    EXPECT_EQ (library.getFullPathName(), getApplicationDataFolder().getChildFile ("solvaran-dj.sqlite").getFullPathName());
    EXPECT_FALSE (library.exists());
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
    EXPECT_EQ (errors, "Failed to write solvaran library output: " + target.getFullPathName() + " ("
                       + folder.file ("blocker").getFullPathName() + " is a file, not a folder)\n");
}

namespace
{
    // A chord on `root` (Hz) over a click pulse at `bpm`: each file differs in key, tempo and length.
    void writeMusic (const juce::File& file, double root, double bpm, double seconds)
    {
        constexpr double rate = 44100.0;
        auto music = makePartials ({ { root, 0.2f }, { root * 1.2, 0.15f }, { root * 1.5, 0.15f }, { root * 2.0, 0.1f } },
                                   rate, seconds);
        const auto pulse = makeClickTrack (bpm, rate, seconds);

        for (int ch = 0; ch < music.getNumChannels(); ++ch)
            music.addFrom (ch, 0, pulse, ch, 0, music.getNumSamples(), 0.5f);

        file.getParentDirectory().createDirectory();
        juce::String error;
        ASSERT_TRUE (writeAudioFixture (file, FixtureFormat::wav, music, rate, error)) << error;
    }

    juce::StringArray reportedPaths (const juce::var& report)
    {
        juce::StringArray paths;
        for (const auto& track : *report["tracks"].getArray())
            paths.add (track["path"].toString());

        return paths;
    }
}

TEST (LibraryModeEndToEnd, ScannedFolderListsInEveryOrderSearchAndPageAsTheDatabaseHoldsIt)
{
    TempFolder folder;
    const auto music = folder.file ("music");
    writeMusic (music.getChildFile ("Anthem.wav"), 220.0, 124.0, 5.0);
    writeMusic (music.getChildFile ("b/bassline.wav"), 196.0, 128.0, 7.0);
    writeMusic (music.getChildFile ("b/Closing.wav"), 261.63, 100.0, 4.0);
    writeMusic (music.getChildFile ("deep 50% mix.wav"), 293.66, 140.0, 6.0);
    writeMusic (music.getChildFile ("echo.wav"), 246.94, 90.0, 8.0);
    music.getChildFile ("notes.txt").replaceWithText ("not audio");

    juce::String output, errors;
    ASSERT_EQ (runApplication (folder.path(), { "--solvaran-scan", "--solvaran-scan-db=lib.sqlite", "--solvaran-scan-path=music" },
                               output, errors),
               0)
        << output << errors;

    // A rating and a tempo correction, as the window would store them.
    const auto db = folder.file ("lib.sqlite");
    const auto bassline = music.getChildFile ("b/bassline.wav").getFullPathName();
    ASSERT_TRUE (SolvaranLibrary::setRatings (db, { bassline }, 4).succeeded());
    ASSERT_TRUE (SolvaranLibrary::setBpmOverride (db, queryValue (db, "select content_hash from tracks where path='" + bassline + "'"),
                                                  150.0)
                     .succeeded());

    struct Listing
    {
        juce::StringArray options;
        SolvaranLibrary::SortKey key;
        juce::String search;
        int limit = 0, offset = 0;
    };

    std::vector<Listing> listings;
    const std::pair<const char*, SolvaranLibrary::SortKey> sorts[] = {
        { "", SolvaranLibrary::SortKey::name }, { "path", SolvaranLibrary::SortKey::location },
        { "folder", SolvaranLibrary::SortKey::location }, { "key", SolvaranLibrary::SortKey::key },
        { "keycode", SolvaranLibrary::SortKey::keycode }, { "bpm", SolvaranLibrary::SortKey::bpm },
        { "rating", SolvaranLibrary::SortKey::rating }, { "duration", SolvaranLibrary::SortKey::duration },
        { "scanned", SolvaranLibrary::SortKey::scanned }, { "scannedTime", SolvaranLibrary::SortKey::scanned }
    };

    for (const auto& [value, key] : sorts)
        for (const bool descending : { false, true })
        {
            Listing listing { {}, key, {} };
            if (juce::String (value).isNotEmpty())
                listing.options.add ("--solvaran-library-sort=" + juce::String (value));
            if (descending)
                listing.options.add ("--solvaran-library-desc");
            listings.push_back (listing);
        }

    listings.push_back ({ { "--solvaran-library-search=50%" }, SolvaranLibrary::SortKey::name, "50%" });
    listings.push_back ({ { "--solvaran-library-search=bpm:150" }, SolvaranLibrary::SortKey::name, "bpm:150" });
    listings.push_back ({ { "--solvaran-library-search=/b/", "--solvaran-library-sort=duration" }, SolvaranLibrary::SortKey::duration, "/b/" });
    listings.push_back ({ { "--solvaran-library-limit=2", "--solvaran-library-offset=1" }, SolvaranLibrary::SortKey::name, {}, 2, 1 });
    listings.push_back ({ { "--solvaran-library-offset=3" }, SolvaranLibrary::SortKey::name, {}, 0, 3 });
    listings.push_back ({ { "--solvaran-library-search=bpm:>110 MIX", "--solvaran-library-limit=1" }, SolvaranLibrary::SortKey::name,
                          "bpm:>110 MIX", 1, 0 });

    for (const auto& listing : listings)
    {
        SCOPED_TRACE (listing.options.joinIntoString (" "));
        juce::StringArray arguments { "--solvaran-library", "--solvaran-library-db=lib.sqlite" };
        arguments.addArray (listing.options);
        ASSERT_EQ (runApplication (folder.path(), arguments, output, errors), 0) << errors;
        const auto report = juce::JSON::parse (output);
        ASSERT_TRUE (report.isObject()) << output;

        SolvaranLibrary::Query query;
        query.databasePath = db.getFullPathName();
        query.sortKey = listing.key;
        query.descending = listing.options.contains ("--solvaran-library-desc");
        query.searchText = listing.search;
        query.limit = listing.limit;
        query.offset = listing.offset;
        const auto expected = SolvaranLibrary::queryTracks (query);

        // The report written row by row is the text of the whole listing, byte for byte.
        EXPECT_EQ (output, writeLibraryReport (expected));
        EXPECT_EQ (report["database"].toString(), db.getFullPathName());
        EXPECT_EQ (report["error"].toString(), "");
        EXPECT_EQ ((int) report["trackCount"], expected.trackCount);
        juce::StringArray expectedPaths;
        for (const auto& track : expected.tracks)
            expectedPaths.add (track.path);

        EXPECT_EQ (reportedPaths (report), expectedPaths);
        EXPECT_EQ (expectedPaths, sortedPaths (expected.tracks, query.sortKey, query.descending));

        for (int i = 0; i < (int) expected.tracks.size(); ++i)
        {
            const auto& track = expected.tracks[(size_t) i];
            const auto reported = report["tracks"][i];
            EXPECT_EQ (reported["fileName"].toString(), track.fileName);
            EXPECT_EQ (reported["keycode"].toString(), track.keycode);
            EXPECT_EQ ((int) reported["personalRating"], track.personalRating);
            EXPECT_NEAR ((double) reported["detectedBpm"], track.bpm, 1.0e-9);
            EXPECT_NEAR ((double) reported["bpm"], track.effectiveBpm(), 1.0e-9);
            EXPECT_EQ (reported.hasProperty ("bpmOverride"), track.path == bassline);
        }
    }

    // Every file of the folder was listed, the text file was refused by the scan.
    ASSERT_EQ (runApplication (folder.path(), { "--solvaran-library", "--solvaran-library-db=lib.sqlite" }, output, errors), 0);
    EXPECT_EQ ((int) juce::JSON::parse (output)["trackCount"], 5);
}

// "é" typed as one letter (as keyboards give it) and as "e" with a combining accent (as names copied
// from other systems often are) are the same text to the search, whichever way the name was stored;
// the report gives every name as it is stored.
TEST (LibraryModeEndToEnd, AnAccentComposedOrDecomposedFindsTheNameWrittenEitherWay)
{
    TempFolder folder;
    const auto database = folder.file ("lib.sqlite");
    const auto composed = juce::String (juce::CharPointer_UTF8 ("Caf\xc3\xa9"));     // U+00E9
    const auto decomposed = juce::String (juce::CharPointer_UTF8 ("Cafe\xcc\x81"));  // e, U+0301
    auto night = makeLibraryTrack ("/music/" + composed + " Nuit.wav");
    auto day = makeLibraryTrack ("/music/" + decomposed + " Jour.wav");
    auto plain = makeLibraryTrack ("/music/Cafe Plain.wav");
    auto titled = makeLibraryTrack ("/music/untitled.wav");
    titled.identity.title = "Le " + decomposed.toUpperCase();
    ASSERT_TRUE (SolvaranLibrary::upsertTracks (database, { night, day, plain, titled }).succeeded());

    const std::pair<juce::String, juce::StringArray> searches[] = {
        { composed, { day.fileName, night.fileName, titled.fileName } },
        { decomposed, { day.fileName, night.fileName, titled.fileName } },
        { decomposed.toUpperCase() + " J", { day.fileName } },
        { composed.toLowerCase() + " n", { night.fileName } },
        { "cafe ", { plain.fileName } },
    };

    for (const auto& [search, names] : searches)
    {
        juce::String output, errors;
        ASSERT_EQ (runApplication (folder.path(), { "--solvaran-library", "--solvaran-library-db=lib.sqlite",
                                                    "--solvaran-library-search=" + search },
                                   output, errors),
                   0)
            << errors;
        const auto report = juce::JSON::parse (output);
        juce::StringArray listed;

        for (const auto& track : *report["tracks"].getArray())
            listed.add (track["fileName"].toString());

        EXPECT_EQ (listed, names) << search;
    }
}

TEST (LibraryModeEndToEnd, UnusableOptionsAreRefusedBeforeAnythingIsRead)
{
    TempFolder folder;
    const auto database = folder.file ("lib.sqlite");
    ASSERT_TRUE (SolvaranLibrary::upsertTracks (database, { makeLibraryTrack ("/music/a.wav") }).succeeded());
    const auto dataFolderLibrary = getApplicationDataFolder().getChildFile ("solvaran-dj.sqlite");

    const juce::String emptyDatabase = "--solvaran-library-db needs a database file (--solvaran-library-db=<file>); "
                                       "without the option the library in the data folder is used.";
    const juce::String badLimit = "--solvaran-library-limit needs a whole number of 0 or more "
                                  "(--solvaran-library-limit=<n>; 0 means none).";
    const juce::String badOffset = "--solvaran-library-offset needs a whole number of 0 or more "
                                   "(--solvaran-library-offset=<n>; 0 means none).";
    const juce::String badTerm = "A \"bpm:\" term of the search cannot be read. Write a tempo above 0 as bpm:128, "
                                 "bpm:>=124, bpm:<100 or bpm:120-128.";

    struct Case
    {
        juce::StringArray arguments;
        juce::String message;
        bool messageGoesOn = false;   // the message starts so and lists the mode's options after it
    };

    const Case cases[] = {
        { { "--solvaran-library-db=" }, emptyDatabase },
        { { "--solvaran-library-db" }, emptyDatabase },
        { { "--solvaran-library-db=lib.sqlite", "--solvaran-library-limit=-1" }, badLimit },
        { { "--solvaran-library-db=lib.sqlite", "--solvaran-library-limit=many" }, badLimit },
        { { "--solvaran-library-db=lib.sqlite", "--solvaran-library-limit=99999999999" }, badLimit },
        { { "--solvaran-library-db=lib.sqlite", "--solvaran-library-offset=12abc" }, badOffset },
        { { "--solvaran-library-db=lib.sqlite", "--solvaran-library-search=bpm:1e309" }, badTerm },
        { { "--solvaran-library-db=lib.sqlite", "--solvaran-library-search=bpm:nan" }, badTerm },
        { { "--solvaran-library-db=lib.sqlite", "--solvaran-library-search=deep bpm:-" }, badTerm },
        { { "--solvaran-library-db=lib.sqlite", "--solvaran-library-search=" + juce::String::repeatedString ("x", 100000) },
          "The search text is longer than 4096 characters; shorten it." },
        // A misspelt option would list the user's own library instead of the one named.
        { { "--solvaran-library-database=lib.sqlite" },
          "Unknown option --solvaran-library-database=lib.sqlite; the options of --solvaran-library are --solvaran-library-db=<file>, ", true },
        { { "--solvaran-library-db=lib.sqlite", "--solvaran-library-desc=yes" },
          "--solvaran-library-desc takes no value: --solvaran-library-desc=yes." },
        // The product's, outside the listing's family: a typo, and the scan's database option.
        { { "--solvaran-db=lib.sqlite" },
          "Unknown option --solvaran-db=lib.sqlite; the options of --solvaran-library are --solvaran-library-db=<file>, ", true },
        { { "--solvaran-scan-db=lib.sqlite" }, "Unknown option --solvaran-scan-db=lib.sqlite; the options of --solvaran-library are ", true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.arguments.joinIntoString (" ").substring (0, 80));
        juce::StringArray arguments { "--solvaran-library", "--solvaran-library-output=report.json" };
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
        EXPECT_FALSE (folder.file ("report.json").exists());
        EXPECT_FALSE (dataFolderLibrary.exists());
    }
}

TEST (LibraryModeEndToEnd, AnEmptyFileListsNothingAndStaysAsItWas)
{
    TempFolder folder;
    const auto empty = folder.file ("empty.sqlite");
    ASSERT_TRUE (empty.create().wasOk());

    juce::String output, errors;
    ASSERT_EQ (runApplication (folder.path(), { "--solvaran-library", "--solvaran-library-db=empty.sqlite" }, output, errors), 0)
        << errors;
    EXPECT_EQ ((int) juce::JSON::parse (output)["trackCount"], 0);
    EXPECT_EQ (empty.getSize(), 0);
    EXPECT_FALSE (folder.file ("empty.sqlite-wal").exists());
    EXPECT_FALSE (folder.file ("empty.sqlite-shm").exists());
}

// A library the user may read but not write lists, and leaves no "-wal" or "-shm" file behind.
// Root writes anything, so as root the application runs as the unprivileged "nobody".
TEST (LibraryModeEndToEnd, ALibraryTheUserMayOnlyReadListsAndLeavesNothingBehind)
{
    struct Case
    {
        const char* name;
        int folderMode;
        int fileMode;
    };

    const Case cases[] = {
        { "read-only folder", 0555, 0644 },
        { "read-only file", 0777, 0444 },
        { "writable", 0777, 0666 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        TempFolder folder;
        const auto shelf = folder.file ("shelf");
        const auto database = shelf.getChildFile ("lib.sqlite");
        ASSERT_TRUE (SolvaranLibrary::upsertTracks (database, { makeLibraryTrack ("/music/a.wav") }).succeeded());
        ASSERT_FALSE (shelf.getChildFile ("lib.sqlite-wal").exists());
        const auto before = bytesOf (database);
        ASSERT_EQ (::chmod (database.getFullPathName().toRawUTF8(), (mode_t) c.fileMode), 0);
        ASSERT_EQ (::chmod (shelf.getFullPathName().toRawUTF8(), (mode_t) c.folderMode), 0);

        const juce::StringArray arguments { "--solvaran-library", "--solvaran-library-db=" + database.getFullPathName() };
        juce::String output, errors;

        EXPECT_EQ (runApplicationUnprivileged (folder.path(), arguments, output, errors), 0) << output << errors;
        ::chmod (shelf.getFullPathName().toRawUTF8(), 0755); // so the folder can be removed
        EXPECT_EQ ((int) juce::JSON::parse (output)["trackCount"], 1) << output << errors;
        EXPECT_TRUE (bytesOf (database) == before);
        EXPECT_FALSE (shelf.getChildFile ("lib.sqlite-wal").exists());
        EXPECT_FALSE (shelf.getChildFile ("lib.sqlite-shm").exists());
    }
}

namespace
{
    /** A library of `count` copies of one stored track, each under its own path, made with SQLite
        directly: big enough that a listing of it still runs when the test signals it. */
    void makeLargeLibrary (const juce::File& database, int count)
    {
        ASSERT_TRUE (SolvaranLibrary::upsertTracks (database, { makeLibraryTrack ("/music/model.wav") }).succeeded());
        juce::StringArray columns, values;

        for (const auto& name : queryRows (database, "select name from pragma_table_info('tracks')"))
        {
            columns.add (name);
            values.add (name == "path"          ? "'/music/copy-' || n || '.wav'"
                        : name == "portable_id" ? "lower(hex(randomblob(16)))"
                                                : name);
        }

        execSql (database, "with recursive copies(n) as (select 1 union all select n + 1 from copies where n < "
                               + juce::String (count) + ") insert into tracks (" + columns.joinIntoString (",") + ") select "
                               + values.joinIntoString (",") + " from copies, tracks where tracks.path = '/music/model.wav'");
        ASSERT_EQ (queryValue (database, "select count(*) from tracks"), juce::String (count + 1));
    }
}

// Ctrl+C, or SIGTERM, while a listing runs: it stops instead of listing on, says so on standard
// error and exits with 1, and the report file stays as it was (an earlier report whole, or no
// file) with no part file beside it. A second signal ends it at once and leaves no part file
// either. The signals come once the report's part file exists, long before the listing is done.
TEST (LibraryModeEndToEnd, ASignalStopsTheListingAndLeavesTheReportFileAsItWas)
{
    ASSERT_TRUE (applicationBinary().existsAsFile());
    TempFolder folder;
    makeLargeLibrary (folder.file ("lib.sqlite"), 200000);

    expectSignalsStopTheRunLeavingTheReportAsItWas (folder.path(), { "--solvaran-library", "--solvaran-library-db=lib.sqlite",
                                                                     "--solvaran-library-sort=bpm",
                                                                     "--solvaran-library-output=report.json" },
                                                    "Listing");
}

// The same signals while the report goes to standard output (here a file the shell would have
// opened for it): what was printed cannot be taken back, so it is closed off as JSON that says
// itself it was stopped and how many tracks it holds (its head, printed first, counted them all),
// and the message on standard error counts the same tracks.
TEST (LibraryModeEndToEnd, AListingStoppedOnStandardOutputSaysSoInItsOwnReport)
{
    ASSERT_TRUE (applicationBinary().existsAsFile());
    TempFolder folder;
    makeLargeLibrary (folder.file ("lib.sqlite"), 200000);
    const auto printed = folder.file ("printed.json");

    for (const auto signalNumber : { SIGINT, SIGTERM })
    {
        const auto by = juce::String (signalNumber == SIGINT ? "Ctrl+C (SIGINT)" : "SIGTERM");
        SCOPED_TRACE (by);
        // The earlier row's report must not pass for this run's first bytes: the signal would then
        // come before the run could take it.
        ASSERT_TRUE (printed.deleteFile());
        SignalledApplication run (folder.path(), { "--solvaran-library", "--solvaran-library-db=lib.sqlite" }, {}, printed);
        ASSERT_TRUE (run.started);
        ASSERT_TRUE (waitUntil ([&] { return printed.getSize() > 0; }, 60000)) << run.outputSoFar();
        ASSERT_TRUE (run.signal (signalNumber));
        ASSERT_TRUE (run.finishes()) << run.outputSoFar();
        EXPECT_EQ (run.exitCode, 1) << run.outputSoFar();

        juce::var report;
        ASSERT_TRUE (juce::JSON::parse (printed.loadFileAsString(), report).wasOk()) << printed.loadFileAsString().getLastCharacters (300);
        const auto held = report["tracks"].size();
        EXPECT_GT (held, 0);
        EXPECT_LT (held, 200001);
        EXPECT_EQ ((int) report["trackCount"], 200001);
        EXPECT_EQ ((int) report["tracksInReport"], held);

        const auto stopText = "Listing stopped by " + by + " after " + juce::String (held) + " of 200001 tracks; the report holds only those.";
        EXPECT_EQ (report["stopped"].toString(), stopText);
        EXPECT_EQ (run.outputSoFar(), stopText + "\n");
    }
}

// A program reading the report through a pipe may stop before its end (`| head -c 100`, a FIFO
// whose reader quits). The listing is not killed by the broken-pipe signal without a word: it
// says it could not write the report, reads no further and exits with 1. The run starts with the
// signal's default disposition, as from a shell, whatever the test process has.
TEST (LibraryModeEndToEnd, AReaderThatStopsEarlyGetsAFailureNotADeadProcess)
{
    ASSERT_TRUE (applicationBinary().existsAsFile());
    TempFolder folder;
    makeLargeLibrary (folder.file ("lib.sqlite"), 2000);   // far more than a pipe holds
    const juce::StringArray run { "env", "--default-signal=PIPE", "-u", "DISPLAY", "-C", folder.path().getFullPathName(),
                                  applicationBinary().getFullPathName(), "--solvaran-library", "--solvaran-library-db=lib.sqlite" };

    {
        SCOPED_TRACE ("standard output into a pipe that `head` reads");
        juce::StringArray command { "bash", "-c", "\"$@\" | head -c 100 > /dev/null; exit \"${PIPESTATUS[0]}\"", "listing" };
        command.addArray (run);
        juce::String output, errors;
        EXPECT_EQ (runCommand (command, output, errors), 1) << output << errors;
        EXPECT_EQ (errors, "Failed to write solvaran library output: standard output (Broken pipe)\n");
    }

    {
        SCOPED_TRACE ("a FIFO whose reader leaves after the first bytes");
        const auto fifo = folder.file ("report.fifo");
        ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);

        // Opened before the run, without waiting, so the run's open finds its reader.
        const auto reader = ::open (fifo.getFullPathName().toRawUTF8(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE (reader, 0);

        int exitCode = -1;
        juce::String output, errors;
        auto command = run;
        command.add ("--solvaran-library-output=" + fifo.getFullPathName());
        std::thread listing ([&] { exitCode = runCommand (command, output, errors); });

        char first[100];
        ssize_t count = 0;

        for (int waited = 0; waited < 60000 && count <= 0; waited += 10)
        {
            pollfd wanted { reader, POLLIN, 0 };
            ::poll (&wanted, 1, 10);
            count = ::read (reader, first, sizeof (first));
        }

        ::close (reader);
        listing.join();

        EXPECT_GT (count, 0);
        EXPECT_EQ (exitCode, 1) << output << errors;
        EXPECT_EQ (errors, "Failed to write solvaran library output: " + fifo.getFullPathName() + " (Broken pipe)\n");
    }
}

// A library damaged where its rows are read fails after the listing has begun (its head, with the
// track count, is made). The report on standard output is then still the failure's own report,
// one JSON object, as for a library that cannot be opened; standard error carries the failure, and
// the run exits with 1.
TEST (LibraryModeEndToEnd, ALibraryDamagedWhereItsRowsAreReadStillGivesOneReport)
{
    ASSERT_TRUE (applicationBinary().existsAsFile());
    TempFolder folder;
    const auto library = folder.file ("lib.sqlite");
    makeLargeLibrary (library, 2000);

    // Analysis texts the size a scan stores run on over pages of their own, chained: a damaged
    // link is found only when the rows are read.
    execSql (library, "update tracks set level_analysis = printf('%s%10000s', coalesce(level_analysis, ''), '')");
    const auto chained = queryRows (library, "select pageno from dbstat where name = 'tracks' and pagetype = 'overflow' order by pageno");
    const auto chain = chained.size() / 2001;
    ASSERT_EQ (chained.size(), chain * 2001);
    ASSERT_GT (chain, 1);
    const auto pageSize = queryValue (library, "pragma page_size").getLargeIntValue();

    // The chains are stored in the order of the rows: the model's first, then copy 1, 2 and so on.
    for (const auto page : { chained[0], chained[chain * 1000] })
    {
        SCOPED_TRACE ("damaged page " + page);
        const auto damaged = folder.file ("damaged.sqlite");
        ASSERT_TRUE (library.copyFileTo (damaged));

        {
            juce::FileOutputStream out (damaged);
            ASSERT_TRUE (out.openedOk());
            ASSERT_TRUE (out.setPosition ((page.getLargeIntValue() - 1) * pageSize));
            juce::MemoryBlock garbage ((size_t) pageSize);
            garbage.fillWith (0xff);
            out.write (garbage.getData(), garbage.getSize());
        }

        juce::String output, errors;
        EXPECT_EQ (runApplication (folder.path(), { "--solvaran-library", "--solvaran-library-db=damaged.sqlite" }, output, errors), 1)
            << output.getLastCharacters (200) << errors;

        juce::var report;
        ASSERT_TRUE (juce::JSON::parse (output, report).wasOk()) << output.getLastCharacters (200);
        ASSERT_TRUE (report.isObject()) << output.getLastCharacters (200);
        EXPECT_TRUE (output.endsWith ("}\n"));
        EXPECT_EQ (report["database"].toString(), damaged.getFullPathName());
        EXPECT_EQ ((int) report["trackCount"], 0);
        EXPECT_EQ (report["tracks"].size(), 0);
        EXPECT_TRUE (report["error"].toString().isNotEmpty());
        EXPECT_EQ (errors, report["error"].toString() + "\n");

        ASSERT_TRUE (damaged.deleteFile());
    }
}
