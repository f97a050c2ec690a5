#include "library/database/SolvaranLibraryChangeWatch.h"
#include "library/database/SolvaranTrackWriter.h"
#include "support/LibraryFixtures.h"

#include <gtest/gtest.h>

using namespace solvaran::test;
using Watch = SolvaranLibraryChangeWatch;

namespace
{
    /** The watching process's own work, as its window would report it. */
    struct OwnWork
    {
        Watch::OwnWork now;
        std::function<Watch::OwnWork()> reader() { return [this] { return now; }; }
    };

    void storeTrack (const juce::File& database, const juce::String& path)
    {
        const auto result = SolvaranLibrary::upsertTracks (database, { makeLibraryTrack (path) }, {});
        ASSERT_TRUE (result.succeeded()) << result.error;
    }
}

// Every write below comes from a connection of its own, as another program's does; the watch's
// own work decides whose it is.
TEST (LibraryChangeWatch, TellsAnotherProgramsWritesFromTheProcessOwn)
{
    TempFolder folder;
    const auto database = folder.file ("library.sqlite");
    storeTrack (database, "/music/first.wav");

    Watch watch (database);
    OwnWork own;
    EXPECT_FALSE (watch.changedElsewhere (own.reader())) << "the first look only starts watching";
    EXPECT_FALSE (watch.changedElsewhere (own.reader())) << "nothing was written";

    storeTrack (database, "/music/second.wav");
    EXPECT_TRUE (watch.changedElsewhere (own.reader())) << "another program's write";
    EXPECT_FALSE (watch.changedElsewhere (own.reader())) << "told once";

    // The process's own writes: counted, or still at work when looked at.
    storeTrack (database, "/music/third.wav");
    ++own.now.changeCounter;
    EXPECT_FALSE (watch.changedElsewhere (own.reader()));

    own.now.active = true;
    storeTrack (database, "/music/fourth.wav");
    EXPECT_FALSE (watch.changedElsewhere (own.reader()));
    own.now.active = false;
    ++own.now.changeCounter;
    EXPECT_FALSE (watch.changedElsewhere (own.reader())) << "counted after its writer stopped";

    storeTrack (database, "/music/fifth.wav");
    EXPECT_TRUE (watch.changedElsewhere (own.reader())) << "another program's write after the process's own";
}

TEST (LibraryChangeWatch, ALibraryThatAppearsLaterCountsAsChanged)
{
    TempFolder folder;
    const auto database = folder.file ("library.sqlite");
    Watch watch (database);
    OwnWork own;

    EXPECT_FALSE (watch.changedElsewhere (own.reader()));
    EXPECT_FALSE (watch.changedElsewhere (own.reader()));
    EXPECT_FALSE (database.exists()) << "watching creates nothing";

    storeTrack (database, "/music/first.wav");
    EXPECT_TRUE (watch.changedElsewhere (own.reader()));
    EXPECT_FALSE (watch.changedElsewhere (own.reader()));

    // Another program's database at the path is never taken for a library that changed.
    TempFolder other;
    const auto foreign = other.file ("other.sqlite");
    ASSERT_EQ (queryRows (foreign, "create table notes (text)").joinIntoString ("|"), "");
    Watch foreignWatch (foreign);
    EXPECT_FALSE (foreignWatch.changedElsewhere (own.reader()));
    queryRows (foreign, "insert into notes values ('a')");
    EXPECT_FALSE (foreignWatch.changedElsewhere (own.reader()));
}
