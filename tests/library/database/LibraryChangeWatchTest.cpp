#include "library/database/SolvaranLibraryChangeWatch.h"
#include "library/database/SolvaranTrackWriter.h"
#include "support/LibraryFixtures.h"

#include <gtest/gtest.h>

using namespace solvaran::test;
using Watch = SolvaranLibraryChangeWatch;

namespace
{
    /** The process's own write: through the library's write transaction. */
    void storeTrack (const juce::File& database, const juce::String& path)
    {
        const auto result = SolvaranLibrary::upsertTracks (database, { makeLibraryTrack (path) }, {});
        ASSERT_TRUE (result.succeeded()) << result.error;
    }

    /** Another program's write (a database tool): a rating, on a connection outside the library code. */
    void rateElsewhere (const juce::File& database, const juce::String& path, int rating)
    {
        execSql (database, "insert into track_ratings (reference_key,reference,rating,updated_time_ms) values ('" + path + "','"
                               + path + "'," + juce::String (rating) + ",0) on conflict(reference_key) do update set rating=excluded.rating");
    }
}

TEST (LibraryChangeWatch, TellsAnotherProgramsWritesFromTheProcessOwn)
{
    TempFolder folder;
    const auto database = folder.file ("library.sqlite");
    storeTrack (database, "/music/first.wav");

    Watch watch (database);
    EXPECT_FALSE (watch.changedElsewhere()) << "the first look only starts watching";
    EXPECT_FALSE (watch.changedElsewhere()) << "nothing was written";

    rateElsewhere (database, "/music/first.wav", 2);
    EXPECT_TRUE (watch.changedElsewhere()) << "another program's write";
    EXPECT_FALSE (watch.changedElsewhere()) << "told once";

    storeTrack (database, "/music/second.wav");
    storeTrack (database, "/music/third.wav");
    EXPECT_FALSE (watch.changedElsewhere()) << "the process's own writes";

    // Another program's write between two looks is told whatever the process wrote around it.
    const struct
    {
        const char* order;
        bool ownFirst, ownAfter;
    } cases[] = {
        { "own write, then another program's", true, false },
        { "another program's write, then own", false, true },
        { "own writes on both sides", true, true },
    };

    int rating = 3;

    for (const auto& c : cases)
    {
        if (c.ownFirst)
            storeTrack (database, "/music/before " + juce::String (rating) + ".wav");

        rateElsewhere (database, "/music/first.wav", rating++);

        if (c.ownAfter)
            storeTrack (database, "/music/after " + juce::String (rating) + ".wav");

        EXPECT_TRUE (watch.changedElsewhere()) << c.order;
        EXPECT_FALSE (watch.changedElsewhere()) << c.order << ": told once";
    }

    // A watch of another library is not told of this one's writes, nor is this one of its.
    TempFolder other;
    const auto otherDatabase = other.file ("library.sqlite");
    storeTrack (otherDatabase, "/music/other.wav");
    Watch otherWatch (otherDatabase);
    EXPECT_FALSE (otherWatch.changedElsewhere());
    storeTrack (otherDatabase, "/music/other two.wav");
    rateElsewhere (database, "/music/first.wav", 1);
    EXPECT_FALSE (otherWatch.changedElsewhere());
    EXPECT_TRUE (watch.changedElsewhere());
}

TEST (LibraryChangeWatch, ALibraryThatAppearsLaterCountsAsChanged)
{
    TempFolder folder;
    const auto database = folder.file ("library.sqlite");
    Watch watch (database);

    EXPECT_FALSE (watch.changedElsewhere());
    EXPECT_FALSE (watch.changedElsewhere());
    EXPECT_FALSE (database.exists()) << "watching creates nothing";

    // Another program's library put in place (a copy from a backup).
    TempFolder elsewhere;
    const auto copied = elsewhere.file ("library.sqlite");
    storeTrack (copied, "/music/first.wav");
    execSql (copied, "pragma wal_checkpoint(truncate)");
    ASSERT_TRUE (copied.moveFileTo (database));
    EXPECT_TRUE (watch.changedElsewhere());
    EXPECT_FALSE (watch.changedElsewhere());

    // Another program's database at the path is never taken for a library that changed.
    TempFolder other;
    const auto foreign = other.file ("other.sqlite");
    ASSERT_EQ (queryRows (foreign, "create table notes (text)").joinIntoString ("|"), "");
    Watch foreignWatch (foreign);
    EXPECT_FALSE (foreignWatch.changedElsewhere());
    queryRows (foreign, "insert into notes values ('a')");
    EXPECT_FALSE (foreignWatch.changedElsewhere());
}

// The process creating the library, or upgrading an older one, with its first write is its own
// change: a window watching the library does not list everything again for it, nor tells the
// plug-ins of a change.
TEST (LibraryChangeWatch, TheProcesssOwnCreationAndUpgradeOfTheLibraryAreNotTold)
{
    TempFolder folder;
    const auto database = folder.file ("library.sqlite");
    Watch watch (database);
    EXPECT_FALSE (watch.changedElsewhere());

    storeTrack (database, "/music/first.wav");
    EXPECT_FALSE (watch.changedElsewhere()) << "created by the process's own write";

    // A library of the first version (without tempo corrections), made so by another program.
    execSql (database, "drop table track_bpm_overrides; pragma user_version = 1");
    ASSERT_TRUE (watch.changedElsewhere());

    storeTrack (database, "/music/second.wav");
    ASSERT_EQ (queryValue (database, "pragma user_version"), "2");
    EXPECT_FALSE (watch.changedElsewhere()) << "upgraded by the process's own write";
}
