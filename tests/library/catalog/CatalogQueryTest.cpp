/*
 * Tests SolvaranLibrary::queryTracks, the SQL listing of local tracks with its filters, orders and
 * pages, and how it treats the file it is pointed at. The tests write a library through
 * upsertTracks or VariedLibrary, or put a damaged, foreign or missing file in its place, then
 * compare paths, counts and error texts. Some go beside the query: buildQuerySql is checked as
 * text, applyPaging on rows in memory, and queryCatalog to show that both searches agree. Reads
 * must leave the files on disk as they were, so two tests take the bytes first and compare them
 * afterwards.
 */
#include <gtest/gtest.h>

#include <functional>

#include "library/catalog/SolvaranCatalogListing.h"
#include "library/catalog/SolvaranCatalogQuery.h"
#include "library/database/SolvaranLibraryFileCheck.h"
#include "library/database/SolvaranLibrarySchema.h"
#include "library/database/SolvaranListingSideLoads.h"
#include "library/catalog/CatalogFixtures.h"

#include <sqlite3.h>
#include <unistd.h>

using namespace solvaran::test;
using SolvaranLibrary::SortKey;

TEST (CatalogQuery, StatementOrdersEveryKeyAsTheListingDoesInBothDirections)
{
    VariedLibrary library;

    forEveryOrder ([&] (SortKey key, bool descending)
    {
        auto query = library.query();
        query.sortKey = key;
        query.descending = descending;
        const auto result = SolvaranLibrary::queryTracks (query);
        ASSERT_TRUE (result.error.isEmpty()) << result.error;
        EXPECT_EQ (result.trackCount, (int) library.tracks.size());
        // Holds the order made by the SQL statement against sortedPaths, which orders the same
        // rows in memory. A change to one order needs the same change in the other.
        EXPECT_EQ (pathsOf (result.tracks), sortedPaths (result.tracks, key, descending));
    });
}

TEST (CatalogQuery, KeyOrderRanksMajorAndMinorAmongTheModesAndKeepsUnknownsLast)
{
    VariedLibrary library;
    auto query = library.query();
    query.sortKey = SortKey::key;

    EXPECT_EQ (pathsOf (SolvaranLibrary::queryTracks (query).tracks),
               texts ({ "/music/a/alpha.wav", "/music/b/alpha.wav", "/music/a/Gamma.wav", "/music/a/Delta.wav",
                        "/music/a/beta.wav", "/music/b/epsilon.wav", "/music/b/Zeta.wav", "/music/c/iota.wav",
                        "/music/a/eta.wav", "/music/c/theta.wav" }));

    // Descending is not the ascending list read backwards. "eta.wav" and "theta.wav" stay last
    // both ways, and of the first four ascending rows "Delta.wav" comes last in both directions.
    // Both lists are therefore written out, and a change to the key order has to be worked through
    // for each.
    query.descending = true;
    EXPECT_EQ (pathsOf (SolvaranLibrary::queryTracks (query).tracks),
               texts ({ "/music/c/iota.wav", "/music/b/Zeta.wav", "/music/b/epsilon.wav", "/music/a/beta.wav",
                        "/music/b/alpha.wav", "/music/a/Gamma.wav", "/music/a/alpha.wav", "/music/a/Delta.wav",
                        "/music/a/eta.wav", "/music/c/theta.wav" }));
}

TEST (CatalogQuery, SearchMatchesValuesNeverStoredMemberNamesAndItsWildcardsAreLiteral)
{
    VariedLibrary library;

    struct Case
    {
        const char* search;
        juce::StringArray expected; // in file-name order
    };

    // Words such as "title" and "artist" are names under which values are stored, so they must
    // find nothing. "%" and "_" are wildcards in an SQL like: taken as one, "%" would return the
    // ten tracks instead of the single one that contains the sign. A tempo term and words must
    // both match: "iota.wav" is at 124 too, but "bpm:120-125 music/a" drops it for its folder.
    const Case cases[] = {
        { "title", {} },
        { "artist", {} },
        { "providerIds", {} },
        { "version", {} },
        { "deep cut", { "/music/a/Gamma.wav" } },
        { "NIGHT", { "/music/a/Gamma.wav" } },
        { "50%", { "/music/a/alpha.wav" } },
        { "%", { "/music/a/alpha.wav" } },
        { "a_b", { "/music/a/beta.wav" } },
        { "12345", { "/music/c/iota.wav" } },
        { "beatport", { "/music/c/iota.wav" } },
        { "11B", { "/music/a/alpha.wav" } },
        { "/music/c", { "/music/c/iota.wav", "/music/c/theta.wav" } },
        { "  ", { "/music/a/alpha.wav", "/music/b/alpha.wav", "/music/a/beta.wav", "/music/a/Delta.wav",
                  "/music/b/epsilon.wav", "/music/a/eta.wav", "/music/a/Gamma.wav", "/music/c/iota.wav",
                  "/music/c/theta.wav", "/music/b/Zeta.wav" } },
        // The tempo term reads the correction (141 for the Dorian alpha) and keeps the words.
        { "bpm:141", { "/music/b/alpha.wav" } },
        { "bpm:122", {} }, // its detected tempo no longer counts
        { "bpm:120-125 music/a", { "/music/a/Gamma.wav" } },
        { "bpm:fast", {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.search);
        auto query = library.query();
        query.searchText = c.search;
        const auto result = SolvaranLibrary::queryTracks (query);
        ASSERT_TRUE (result.error.isEmpty()) << result.error;
        EXPECT_EQ (pathsOf (result.tracks), c.expected);
        EXPECT_EQ (result.trackCount, c.expected.size());
    }
}

TEST (CatalogQuery, GroupFilterAndSearchBindInTheirOwnParameters)
{
    VariedLibrary library;

    struct Case
    {
        juce::StringArray groups;
        const char* search;
        int expectedCount;
    };

    // Of the ten tracks two are in "g1" and eight in no group. Chosen groups add up, so "g1" with
    // "__ungrouped__" gives 10, and an unknown id adds nothing. Blank ids count as no filter. The
    // search then narrows the chosen groups: "theta.wav" is in "g1", so among the ungrouped it is
    // not found.
    const Case cases[] = {
        { texts ({ "g1" }), "", 2 },
        { texts ({ "__ungrouped__" }), "", 8 },
        { texts ({ "g1", "__ungrouped__", "missing" }), "", 10 },
        { texts ({ "", "" }), "", 10 },
        { texts ({ "g1" }), "theta", 1 },
        { texts ({ "g1" }), "bpm:126", 1 },
        { texts ({ "__ungrouped__" }), "theta", 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.groups.joinIntoString (",") + " / " + c.search);
        auto query = library.query();
        query.groupIds = c.groups;
        query.searchText = c.search;
        const auto result = SolvaranLibrary::queryTracks (query);
        ASSERT_TRUE (result.error.isEmpty()) << result.error;
        EXPECT_EQ (result.trackCount, c.expectedCount);
    }

    // A page is chosen by an inner statement; its parameters are the same ones.
    auto paged = library.query();
    paged.groupIds = texts ({ "g1", "missing" });
    paged.searchText = "music";
    const auto whole = pathsOf (SolvaranLibrary::queryTracks (paged).tracks);
    // Limit 1 and offset 1 pick the second of the two "g1" tracks, "/music/c/theta.wav". Group ids
    // and a search word are bound in the same statement, so a parameter in the wrong place would
    // change the row or leave the page empty.
    paged.limit = 1;
    paged.offset = 1;
    EXPECT_EQ (pathsOf (SolvaranLibrary::queryTracks (paged).tracks), texts ({ whole[1] }));
    EXPECT_EQ (whole, texts ({ "/music/a/Delta.wav", "/music/c/theta.wav" }));

    auto query = library.query();
    query.groupIds = texts ({ "g1", "__ungrouped__", "g2" });
    // "__ungrouped__" becomes "is null" and takes no placeholder, since SQL's in does not match
    // null. That leaves one question mark for each of the two real ids, and the number of marks
    // must stay equal to the number of ids bound.
    EXPECT_TRUE (SolvaranLibrary::buildQuerySql (query).contains (" where (m.group_id is null or m.group_id in (?,?))"));
}

TEST (CatalogQuery, PagesOfEqualTracksNeitherRepeatNorSkip)
{
    TempFolder folder;
    const auto file = folder.file ("library.sqlite");
    std::vector<SolvaranLibrary::Track> tracks;

    // 7919 leaves 7 when divided by 23, and 7 and 23 share no factor, so the folders run 0, 7, 14,
    // 21, 5 and on through 23 different numbers. Rows go in out of path order, so a listing that
    // fell back on insertion order would be caught.
    for (int i = 0; i < 23; ++i)
        tracks.push_back (makeLibraryTrack ("/music/" + juce::String (i * 7919 % 23) + "/same.wav"));

    ASSERT_TRUE (SolvaranLibrary::upsertTracks (file, tracks).succeeded());

    for (const auto key : { SortKey::name, SortKey::bpm, SortKey::rating, SortKey::key })
    {
        for (const bool descending : { false, true })
        {
            SolvaranLibrary::Query query;
            query.databasePath = file.getFullPathName();
            query.sortKey = key;
            query.descending = descending;
            const auto listed = SolvaranLibrary::queryTracks (query).tracks;
            const auto whole = pathsOf (listed);
            EXPECT_EQ (whole, sortedPaths (listed, key, descending)); // ties fall to the path

            juce::StringArray paged;
            query.limit = 4;

            // Offsets run from 0 to 28 in steps of 4. The page at 20 holds the last 3 rows; those
            // at 24 and 28 lie past the end and must come back empty, not repeat earlier rows.
            for (query.offset = 0; query.offset < 30; query.offset += 4)
                paged.addArray (pathsOf (SolvaranLibrary::queryTracks (query).tracks));

            EXPECT_EQ (paged, whole);
            // A row repeated in the whole listing and in the pages alike would pass the comparison
            // above, so the paths are also counted without duplicates.
            auto unique = paged;
            unique.removeDuplicates (false);
            EXPECT_EQ (unique.size(), 23);
        }
    }
}

TEST (CatalogQuery, PagingPiecesAndTheTempoTermCutPagesAfterReading)
{
    struct Case
    {
        int limit, offset;
        const char* expectedTail;
    };

    // Zero and negative values mean no limit and no offset. SQLite takes an offset only after a
    // limit, so an offset alone is written as "limit -1 offset 5", where -1 sets no limit. The
    // closing bracket ends the inner statement that picks the page.
    const Case cases[] = {
        { 0, 0, "t.path asc" },
        { 0, 5, "t.path asc limit -1 offset 5)" },
        { 10, 0, "t.path asc limit 10)" },
        { 10, 20, "t.path asc limit 10 offset 20)" },
        { -3, -1, "t.path asc" },
    };

    for (const auto& c : cases)
    {
        SolvaranLibrary::Query query;
        query.limit = c.limit;
        query.offset = c.offset;
        const auto sql = SolvaranLibrary::buildQuerySql (query);
        // A paged query has another "order by" after the inner statement, so the text is cut at
        // the last one to bring the inner tail to the end. Without paging there is no inner
        // statement, and the whole text ends with the tail.
        EXPECT_TRUE (sql.upToLastOccurrenceOf (" order by ", false, false).endsWith (c.expectedTail)
                     || sql.endsWith (c.expectedTail)) << sql;
    }

    VariedLibrary library;
    auto query = library.query();
    query.searchText = "bpm:>100 music";
    query.limit = 3;
    query.offset = 2;
    const auto result = SolvaranLibrary::queryTracks (query);
    // Offset 2 skips the two "alpha.wav" files and the next three matches form the page.
    // "iota.wav", at 124, matches as well, yet the count is 3: here queryTracks counts the rows it
    // returns, whereas queryCatalog counts the matches before paging.
    EXPECT_EQ (pathsOf (result.tracks), texts ({ "/music/a/beta.wav", "/music/a/Delta.wav", "/music/a/Gamma.wav" }));
    EXPECT_EQ (result.trackCount, 3);

    std::vector<SolvaranLibrary::Track> five (5);
    for (int i = 0; i < 5; ++i)
        five[(size_t) i].path = juce::String (i);

    // With limit 0 there is no upper bound, and an offset of 9 is past the end of five rows.
    // applyPaging has to clear them and not step beyond the vector.
    query.limit = 0;
    query.offset = 9;
    SolvaranLibrary::applyPaging (five, query);
    EXPECT_TRUE (five.empty());
}

TEST (CatalogQuery, MissingDatabaseIsAnEmptyLibraryAndIsNotCreated)
{
    TempFolder folder;
    const auto file = folder.file ("not-yet/library.sqlite");
    SolvaranLibrary::Query query;
    query.databasePath = file.getFullPathName();

    // A missing file counts as an empty library: no error, no cancel, and the path asked for is
    // still in the result. SQLite's default flags would create a file, so the test also checks
    // that the parent folder has not appeared.
    const auto result = SolvaranLibrary::queryTracks (query);
    EXPECT_TRUE (result.error.isEmpty());
    EXPECT_FALSE (result.cancelled);
    EXPECT_EQ (result.trackCount, 0);
    EXPECT_EQ (result.databasePath, file.getFullPathName());
    EXPECT_FALSE (file.getParentDirectory().exists());
}

TEST (CatalogQuery, ForeignNewerOrDamagedFilesAreRefusedAndLeftByteForByte)
{
    struct Case
    {
        const char* name;
        std::function<void (const juce::File&)> make;
    };

    const Case cases[] = {
        { "another program's database", [] (const juce::File& file)
          { execSql (file, "create table notes (id integer primary key, body text); insert into notes (body) values ('mine');"); } },
        { "a library of a newer version", [] (const juce::File& file)
          {
              ASSERT_TRUE (SolvaranLibrary::upsertTracks (file, { makeLibraryTrack ("/music/a.wav") }).succeeded());
              // Delete mode folds a write-ahead log into the main file and removes it. Otherwise
              // part of the library could sit in "-wal", where the byte comparison does not look,
              // and the check that no "-wal" exists could fail because of the setup.
              execSql (file, "pragma journal_mode=delete; pragma user_version=3;");
          } },
        { "bytes that are no database", [] (const juce::File& file)
          { file.replaceWithText (juce::String::repeatedString ("not a database ", 300)); } },
        { "a library cut short", [] (const juce::File& file)
          {
              ASSERT_TRUE (SolvaranLibrary::upsertTracks (file, { makeLibraryTrack ("/music/a.wav") }).succeeded());
              execSql (file, "pragma journal_mode=delete;");
              juce::MemoryBlock bytes;
              file.loadFileAsData (bytes);
              // Keeps only the first 2048 bytes. SQLite's 100-byte header is among them, so the
              // file still begins like a real database and has to be refused for what follows.
              file.replaceWithData (bytes.getData(), 2048);
          } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        TempFolder folder;
        const auto file = folder.file ("other.sqlite");
        c.make (file);
        juce::MemoryBlock before;
        ASSERT_TRUE (file.loadFileAsData (before));

        SolvaranLibrary::Query query;
        query.databasePath = file.getFullPathName();
        const auto result = SolvaranLibrary::queryTracks (query);
        EXPECT_TRUE (result.error.isNotEmpty());
        EXPECT_TRUE (result.tracks.empty());
        EXPECT_EQ (result.trackCount, 0);

        juce::MemoryBlock after;
        ASSERT_TRUE (file.loadFileAsData (after));
        EXPECT_TRUE (before == after);
        EXPECT_FALSE (folder.file ("other.sqlite-wal").exists());
    }
}

TEST (CatalogQuery, CancelStopsBeforeAnyRowInsideTheStatementOrBetweenRows)
{
    VariedLibrary library;

    // Answers true from its n-th call on; each stage of the listing polls it.
    for (const int trueFrom : { 1, 2, 3, 5, 12 })
    {
        SCOPED_TRACE (trueFrom);
        int calls = 0;
        auto query = library.query();
        query.includeKeyProfiles = true;
        // Once true, the answer stays true, as the counter only rises. The query has to poll at
        // least 12 times here: a run that ended sooner would not be cancelled and the last case
        // would fail, so removing polls from the query can break this test.
        query.shouldCancel = [&calls, trueFrom] { return ++calls >= trueFrom; };
        const auto result = SolvaranLibrary::queryTracks (query);
        EXPECT_TRUE (result.cancelled);
        EXPECT_TRUE (result.error.isEmpty());
        EXPECT_TRUE (result.tracks.empty());
        EXPECT_EQ (result.trackCount, 0);
    }

    auto query = library.query();
    // SQLite stops a statement when its progress handler returns non-zero, so a false answer has
    // to reach it as zero for the search to run to its end.
    query.shouldCancel = [] { return false; };
    query.searchText = "title"; // the search runs through the progress handler too
    EXPECT_FALSE (SolvaranLibrary::queryTracks (query).cancelled);
}

TEST (CatalogQuery, LetterCaseIsIgnoredForEveryAlphabetInTheStatementAndInMemoryAlike)
{
    TempFolder folder;
    const auto file = folder.file ("library.sqlite");

    struct Stored
    {
        const char* path;
        const char* title;
    };

    const Stored stored[] = {
        { "/music/Émile Café.wav", "Déjà Vu" },
        { "/music/moscow.wav", "Москва" },
        { "/music/greek.wav", "ΣΟΦΙΑ" },
        { "/music/plain.wav", "Plain" },
    };

    std::vector<SolvaranLibrary::Track> tracks;

    for (const auto& s : stored)
    {
        auto track = makeLibraryTrack (juce::String::fromUTF8 (s.path));
        track.identity.title = juce::String::fromUTF8 (s.title);
        // The same tempo on the four tracks means that "bpm:120" lets them all through and the
        // words alone decide what is found.
        track.bpm = 120.0;
        tracks.push_back (track);
    }

    ASSERT_TRUE (SolvaranLibrary::upsertTracks (file, tracks).succeeded());

    struct Case
    {
        const char* search;
        const char* expected; // a path, or empty for none
    };

    // SQLite's built-in lower and like fold ASCII letters only, so they would not match "МОСКВА"
    // with "Москва". The stored form differs in both directions: "ΣΟΦΙΑ" is stored in capitals and
    // searched for in small letters, "Déjà Vu" the other way round.
    const Case cases[] = {
        { "émile", "/music/Émile Café.wav" },
        { "ÉMILE CAFÉ", "/music/Émile Café.wav" },
        { "déjà", "/music/Émile Café.wav" },
        { "DÉJÀ VU", "/music/Émile Café.wav" },
        { "москва", "/music/moscow.wav" },
        { "МОСКВА", "/music/moscow.wav" },
        { "σοφια", "/music/greek.wav" },
        { "PLAIN", "/music/plain.wav" },
        { "emile", "" }, // letters keep their accents
    };

    for (const auto& c : cases)
    {
        const auto search = juce::String::fromUTF8 (c.search);
        const auto expected = juce::String::fromUTF8 (c.expected);
        // texts ({ "" }) would be a list with one blank entry, not the empty list that a search
        // without a match gives.
        const auto want = expected.isEmpty() ? juce::StringArray() : texts ({ expected });

        // The statement's search, the same with a tempo window in the statement, and the
        // in-memory filter of the combined listing.
        for (const auto& text : { search, "bpm:120 " + search })
        {
            SCOPED_TRACE (text);
            SolvaranLibrary::Query query;
            query.databasePath = file.getFullPathName();
            query.searchText = text;

            const auto listed = SolvaranLibrary::queryTracks (query);
            ASSERT_TRUE (listed.error.isEmpty()) << listed.error;
            EXPECT_EQ (pathsOf (listed.tracks), want);

            const auto combined = SolvaranLibrary::queryCatalog (query);
            ASSERT_TRUE (combined.error.isEmpty()) << combined.error;
            EXPECT_EQ (pathsOf (combined.tracks), want);
        }
    }
}

TEST (CatalogQuery, ReadingLeavesEveryFileAsItFoundIt)
{
    // What lies at the library's path, and whether reading it fails.
    struct Case
    {
        const char* name;
        std::function<void (const juce::File&)> make;
        bool fails;
    };

    // A file of 0 bytes is read as a library with nothing in it, not as a damaged one, and must
    // still be 0 bytes afterwards.
    const Case cases[] = {
        { "a file of 0 bytes", [] (const juce::File& f) { f.create(); }, false },
        { "a library", [] (const juce::File& f)
          { ASSERT_TRUE (SolvaranLibrary::upsertTracks (f, { makeLibraryTrack ("/music/a.wav") }).succeeded()); }, false },
        { "another program's database with its log not copied in yet", [] (const juce::File& f)
          {
              // Another program writes in write-ahead mode; its files are copied while it still
              // has them open, as a kill at that moment would leave them.
              const auto source = f.getSiblingFile ("writer.sqlite");
              sqlite3* writer = nullptr;
              ASSERT_EQ (sqlite3_open (source.getFullPathName().toRawUTF8(), &writer), SQLITE_OK);
              // Without automatic checkpoints the new table stays in the "-wal" file, so the main
              // file alone does not show what the database holds.
              ASSERT_EQ (sqlite3_exec (writer, "pragma journal_mode=wal; pragma wal_autocheckpoint=0; "
                                               "create table notes (body text); insert into notes values ('mine');",
                                       nullptr, nullptr, nullptr), SQLITE_OK);

              // The copy has to be made before sqlite3_close. Closing the last connection copies
              // the log into the main file and deletes "-wal" and "-shm", and nothing would be
              // left of the state under test.
              for (const juce::String suffix : { "", "-wal", "-shm" })
                  ASSERT_TRUE (source.getSiblingFile (source.getFileName() + suffix)
                                   .copyFileTo (f.getSiblingFile (f.getFileName() + suffix)));

              sqlite3_close (writer);
              ASSERT_GT (f.getSiblingFile (f.getFileName() + "-wal").getSize(), 0);
          }, true },
    };

    // As text of bytes: comparing two empty memory blocks hands a null pointer to memcmp.
    const auto bytesOf = [] (const juce::File& f)
    {
        juce::MemoryBlock block;
        f.loadFileAsData (block);
        return std::string (static_cast<const char*> (block.getData()), block.getSize());
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        TempFolder folder;
        const auto file = folder.file ("library.sqlite");
        c.make (file);

        // Opening a database in write-ahead mode can create or change "-wal" and "-shm" even for a
        // read, so both are watched along with the main file.
        const juce::File companions[] = { file, file.getSiblingFile ("library.sqlite-wal"), file.getSiblingFile ("library.sqlite-shm") };
        std::vector<std::string> before;
        // bytesOf gives an empty string for a missing file as well as for an empty one. Existence
        // is recorded separately, or a newly created empty "-wal" would go unnoticed.
        std::vector<bool> existed;

        for (const auto& f : companions)
        {
            existed.push_back (f.existsAsFile());
            before.push_back (bytesOf (f));
        }

        SolvaranLibrary::Query query;
        query.databasePath = file.getFullPathName();
        const auto listed = SolvaranLibrary::queryTracks (query);
        EXPECT_EQ (listed.error.isNotEmpty(), c.fails) << listed.error;

        std::vector<SolvaranLibrary::Track> rated { makeLibraryTrack ("/music/a.wav") };
        juce::String ratingsError;
        EXPECT_EQ (SolvaranLibrary::loadRatings (file, rated, ratingsError), ! c.fails) << ratingsError;

        // A write is refused without opening another program's file at all.
        if (c.fails)
            EXPECT_EQ (SolvaranLibrary::upsertTracks (file, rated).error, SolvaranLibrary::foreignDatabaseMessage);

        // The comparison spans the listing, the ratings read and, for the foreign database, the
        // refused write. The other two cases get no write, as that would change their files.
        for (size_t i = 0; i < std::size (companions); ++i)
        {
            SCOPED_TRACE (companions[i].getFileName());
            EXPECT_EQ (companions[i].existsAsFile(), existed[i]);
            EXPECT_TRUE (bytesOf (companions[i]) == before[i]);
        }
    }
}

TEST (CatalogQuery, WhatIsNoFileIsAnErrorWithItsReason)
{
    TempFolder folder;
    folder.file ("folder.sqlite").createDirectory();
    // This link points to a file that does not exist and the next one to itself. symlink does not
    // check its target, so both calls succeed, and both links must later give the same reason.
    ASSERT_EQ (symlink (folder.file ("gone.sqlite").getFullPathName().toRawUTF8(), folder.file ("dangling.sqlite").getFullPathName().toRawUTF8()), 0);
    ASSERT_EQ (symlink (folder.file ("loop.sqlite").getFullPathName().toRawUTF8(), folder.file ("loop.sqlite").getFullPathName().toRawUTF8()), 0);

    struct Case
    {
        const char* name;
        const char* reason;
    };

    const Case cases[] = {
        { "folder.sqlite", "is a folder, not a file" },
        { "dangling.sqlite", "is a link that leads to no file" },
        { "loop.sqlite", "is a link that leads to no file" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto file = folder.file (c.name);
        SolvaranLibrary::Query query;
        query.databasePath = file.getFullPathName();

        const auto listed = SolvaranLibrary::queryTracks (query);
        // The message names the path that was asked for, not the target of the link, and a write
        // to the same path must be refused with the same text.
        EXPECT_EQ (listed.error, "The library database " + file.getFullPathName() + " " + c.reason + ".");
        EXPECT_EQ (SolvaranLibrary::upsertTracks (file, { makeLibraryTrack ("/music/a.wav") }).error, listed.error);
    }

    // Opening the dangling link for writing could create the file it points to, so the target is
    // looked for after the refused write.
    EXPECT_FALSE (folder.file ("gone.sqlite").exists());
}
