#include <gtest/gtest.h>

#include "library/database/SolvaranTrackWriter.h"
#include "library/exchange/ExchangeFixtures.h"
#include "library/exchange/SolvaranLibraryTransfer.h"
#include "library/stores/SolvaranBpmCorrections.h"
#include "library/stores/SolvaranLibraryGroups.h"
#include "library/stores/SolvaranTrackRatings.h"
#include "model/text/SolvaranVersionedJson.h"
#include "support/LibraryFixtures.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

// A metadata import writes groups, tracks, ratings and tempo corrections. Whether it is cancelled,
// refused part-way or its process is killed, the library afterwards holds all of the backup or
// none of it.

using namespace solvaran::test;
using SolvaranLibrary::Track;

namespace
{
    /** What a library holds, without the random group ids and the update times, so that two
        libraries that got the same import compare equal. */
    juce::String contentOf (const juce::File& database)
    {
        juce::String content;

        for (const auto* sql : { "select path,portable_id,status,bpm from tracks order by path",
                                 "select name,sort_order from library_groups order by name",
                                 "select m.path,g.name from track_group_membership m join library_groups g on g.id=m.group_id order by m.path",
                                 "select reference_key,rating from track_ratings order by reference_key",
                                 "select content_hash,bpm from track_bpm_overrides order by content_hash",
                                 "select path,profile_id,key from track_key_profiles order by path,profile_id" })
            content << queryRows (database, sql).joinIntoString ("\n") << "\n--\n";

        return content;
    }

    /**
        A library before the import and a backup that changes every part of it:

        - before: groups "House" and "Old"; a.flac in "Old", rated 2, its audio corrected to 100
          BPM; keep.wav rated 3 (not in the backup).
        - backup: groups "House" and "Later"; a.flac in "House", rated 5, corrected to 126 BPM;
          b.wav in "House" rated 4; c.mp3 ungrouped; then `extra` more tracks in "Later", each
          rated and corrected.

        An uninterrupted import onto a copy gives the full state and the number of cancel checks
        the import makes, with the checks at which its track write began and ended.
    */
    struct Scenario
    {
        TempFolder folder;
        juce::File before = folder.file ("before.sqlite");
        juce::File backup = folder.file ("backup.json");
        juce::String beforeDump, beforeContent, fullContent;
        int checks = 0, tracksBegin = 0, tracksEnd = 0;
        double importMs = 0.0;

        explicit Scenario (int extra)
        {
            makeBackup (extra);

            auto a = makeLibraryTrack ("/music/a.flac", hashOf ('a'));
            a.portableId = "0000000000000000000000000000000a";
            a.groupId = "old-group";
            a.personalRating = 2;
            auto keep = makeLibraryTrack ("/music/keep.wav");
            keep.personalRating = 3;

            EXPECT_TRUE (SolvaranLibrary::replaceGroups (before, { { "house-group", "House" }, { "old-group", "Old" } }).succeeded());
            EXPECT_TRUE (SolvaranLibrary::upsertTracks (before, { a, keep }).succeeded());
            EXPECT_TRUE (SolvaranLibrary::setRating (before, { a, keep }).succeeded());
            EXPECT_TRUE (SolvaranLibrary::setBpmOverride (before, hashOf ('a'), 100.0).succeeded());
            EXPECT_FALSE (before.getSiblingFile (before.getFileName() + "-wal").exists()) << "the copies take the whole library";
            beforeDump = dumpLibrary (before);
            beforeContent = contentOf (before);

            const auto full = copyOfBefore ("full.sqlite");
            SolvaranLibrary::Operation counting;
            counting.shouldCancel = [this] { ++checks; return false; };
            counting.progress = [this, extra] (int done, int total)
            {
                EXPECT_EQ (total, extra + 3);
                (done == 0 ? tracksBegin : tracksEnd) = checks;
            };

            const auto started = juce::Time::getMillisecondCounterHiRes();
            const auto imported = SolvaranLibrary::importMetadata (full, backup, counting);
            importMs = juce::Time::getMillisecondCounterHiRes() - started;
            EXPECT_EQ (imported.error, "");
            EXPECT_EQ (imported.trackCount, extra + 3);
            fullContent = contentOf (full);
        }

        juce::File copyOfBefore (const juce::String& name) const
        {
            const auto copy = folder.file (name);
            copy.deleteFile();
            EXPECT_TRUE (before.copyFileTo (copy));
            return copy;
        }

    private:
        void makeBackup (int extra)
        {
            const auto sender = folder.file ("sender.sqlite");
            std::vector<SolvaranLibrary::Group> groups;
            juce::String error;
            ASSERT_TRUE (SolvaranLibrary::ensureNamedGroups (sender, texts ({ "House", "Later" }), groups, error)) << error;

            auto a = makeLibraryTrack ("/music/a.flac", hashOf ('a'));
            a.portableId = "0000000000000000000000000000000a";
            a.groupId = groups[0].id;
            a.personalRating = 5;
            auto b = makeLibraryTrack ("/music/b.wav", hashOf ('b'));
            b.groupId = groups[0].id;
            b.personalRating = 4;
            auto c = makeLibraryTrack ("/music/new/c.mp3");
            c.groupId = SolvaranLibrary::ungroupedGroupKey;
            std::vector<Track> tracks { a, b, c };
            std::vector<SolvaranLibrary::BpmCorrection> corrections { { hashOf ('a'), 126.0 } };

            for (int i = 0; i < extra; ++i)
            {
                auto track = makeLibraryTrack ("/music/more/t" + juce::String (i) + ".wav", juce::String::formatted ("%064x", i + 1));
                track.groupId = groups[1].id;
                track.personalRating = 1 + i % 5;
                tracks.push_back (track);
                corrections.push_back ({ track.contentHash, 60.0 + i % 200 });
            }

            ASSERT_TRUE (SolvaranLibrary::upsertTracks (sender, tracks).succeeded());
            ASSERT_TRUE (SolvaranLibrary::setRating (sender, tracks).succeeded());
            ASSERT_TRUE (SolvaranLibrary::setBpmOverrides (sender, corrections).succeeded());
            ASSERT_EQ (SolvaranLibrary::exportMetadata (sender, backup, {}).error, "");
        }
    };

    constexpr const char* childLibraryVariable = "SOLVARAN_IMPORTING_CHILD_LIBRARY";
    constexpr const char* childBackupVariable = "SOLVARAN_IMPORTING_CHILD_BACKUP";
    constexpr const char* childPauseVariable = "SOLVARAN_IMPORTING_CHILD_PAUSE";

    /** The child writes each check it reports here, one number a line. */
    juce::File reachedFileOf (const juce::File& library) { return library.getSiblingFile ("reached.txt"); }
}

TEST (MetadataImportAtomicity, TheFullImportChangesEveryPartOfTheLibrary)
{
    // The other tests compare against these two states, so they must differ in every table the
    // import writes: a partial import of any stage would show.
    Scenario scenario (2);
    const auto before = juce::StringArray::fromTokens (scenario.beforeContent, "\n", {});
    const auto full = juce::StringArray::fromTokens (scenario.fullContent, "\n", {});

    for (const auto& row : texts ({ "/music/b.wav|House", "/music/a.flac|House", "Later|2", "/music/a.flac|5",
                                    hashOf ('a') + "|126.0" }))
    {
        EXPECT_TRUE (full.contains (row)) << row;
        EXPECT_FALSE (before.contains (row)) << row;
    }

    EXPECT_TRUE (full.contains ("/music/keep.wav|3")) << "a track the backup lacks keeps its rating";
    EXPECT_TRUE (full.contains ("Old|1")) << "a group the backup lacks stays";
    EXPECT_GT (scenario.tracksEnd, scenario.tracksBegin);
    EXPECT_GT (scenario.checks, scenario.tracksEnd + 4) << "ratings and corrections are written after the tracks";
}

TEST (MetadataImportAtomicity, ACancelAtAnyCheckLeavesTheLibraryAsItWas)
{
    Scenario scenario (12);

    for (int k = 0; k <= scenario.checks; ++k)
    {
        SCOPED_TRACE (k);
        const auto library = scenario.copyOfBefore ("library.sqlite");
        const auto result = SolvaranLibrary::importMetadata (library, scenario.backup, cancelAfter (k));

        if (k < scenario.checks)
        {
            EXPECT_TRUE (result.canceled);
            EXPECT_EQ (result.error, "");
            EXPECT_EQ (dumpLibrary (library), scenario.beforeDump);
        }
        else
        {
            EXPECT_EQ (result.error, "");
            EXPECT_FALSE (result.canceled);
            EXPECT_EQ (contentOf (library), scenario.fullContent);
        }
    }
}

TEST (MetadataImportAtomicity, ABackupRefusedAtItsLastStageWritesNothing)
{
    // Two copies of one audio with different corrections: the tempo corrections, written last,
    // refuse the backup after its groups, tracks and ratings were written.
    Scenario scenario (0);
    juce::var document;
    ASSERT_TRUE (parseJsonText (scenario.backup.loadFileAsString(), document).wasOk());
    auto* tracks = document["tracks"].getArray();
    ASSERT_NE (tracks, nullptr);

    for (auto& track : *tracks)
        if (track["path"].toString() == "/music/b.wav")
        {
            track.getDynamicObject()->setProperty ("contentHash", hashOf ('a'));
            track.getDynamicObject()->setProperty ("bpmOverride", 130.0);
        }

    ASSERT_TRUE (writeJsonFile (scenario.backup, document).wasOk());

    const auto library = scenario.copyOfBefore ("library.sqlite");
    const auto result = SolvaranLibrary::importMetadata (library, scenario.backup, {});
    EXPECT_EQ (result.error, "Selected copies of the same audio have different BPMs. Use Correct BPM to set a shared value.");
    EXPECT_EQ (result.trackCount, 0);
    EXPECT_EQ (dumpLibrary (library), scenario.beforeDump);
}

TEST (MetadataImportAtomicity, ImportingChildProcess)
{
    const auto* library = std::getenv (childLibraryVariable);

    if (library == nullptr)
        GTEST_SKIP() << "runs only as the killed-import test's child process";

    const juce::File database (library);

    // A killed process cannot remove its own temporary folder: the parent does it.
    if (const auto* root = std::getenv ("SOLVARAN_TEST_ROOT"))
        database.getSiblingFile ("child-roots.txt").appendText (juce::String (root) + "\n");

    // Reports its first check (the import has started) and the pause check, where it waits to be
    // killed inside the import.
    const auto pauseAt = juce::String (std::getenv (childPauseVariable)).getIntValue();
    const auto reached = reachedFileOf (database);
    int checks = 0;

    SolvaranLibrary::Operation operation;
    operation.shouldCancel = [&]
    {
        ++checks;

        if (checks == 1 || checks == pauseAt)
            reached.appendText (juce::String (checks) + "\n");

        if (checks == pauseAt)
        {
            std::this_thread::sleep_for (std::chrono::seconds (120));
            std::_Exit (5);   // nobody came to kill it
        }

        return false;
    };

    const auto imported = SolvaranLibrary::importMetadata (database, juce::File (std::getenv (childBackupVariable)), operation);
    std::_Exit (imported.error.isEmpty() && ! imported.canceled ? 0 : 4);
}

TEST (MetadataImportAtomicity, AKilledImportLeavesTheLibraryAsItWasOrFullyImported)
{
    Scenario scenario (1500);
    const auto executable = juce::File::getSpecialLocation (juce::File::currentExecutableFile);
    const solvaran::test::ScopedEnvironmentVariable backup (childBackupVariable, scenario.backup.getFullPathName().toRawUTF8());
    juce::Random random (20261215);

    // Paused and killed in the track write, the ratings, the tempo corrections and at the last
    // check before the commit; then killed at random moments of a free-running import.
    const auto afterTracks = scenario.checks - scenario.tracksEnd;
    std::vector<int> pauses { scenario.tracksBegin + 1, (scenario.tracksBegin + scenario.tracksEnd) / 2,
                              scenario.tracksEnd + afterTracks / 4, scenario.tracksEnd + afterTracks * 3 / 4, scenario.checks };

    for (int run = 0; run < 6; ++run)
        pauses.push_back (0);

    for (const auto pause : pauses)
    {
        SCOPED_TRACE ("pause at check " + juce::String (pause));
        const auto library = scenario.copyOfBefore ("library.sqlite");
        const auto reached = reachedFileOf (library);
        reached.deleteFile();
        const solvaran::test::ScopedEnvironmentVariable libraryPath (childLibraryVariable, library.getFullPathName().toRawUTF8());
        const solvaran::test::ScopedEnvironmentVariable pauseAt (childPauseVariable, juce::String (pause).toRawUTF8());

        juce::ChildProcess process;
        ASSERT_TRUE (process.start (juce::StringArray { executable.getFullPathName(),
                                                        "--gtest_filter=MetadataImportAtomicity.ImportingChildProcess" },
                                    0));

        // A loaded machine or an instrumented build may take long to start the child.
        const auto awaited = juce::String (pause == 0 ? 1 : pause);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (120);

        while (! juce::StringArray::fromLines (reached.loadFileAsString()).contains (awaited)
               && process.isRunning() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for (std::chrono::milliseconds (2));

        if (pause == 0)
            std::this_thread::sleep_for (std::chrono::microseconds (random.nextInt ((int) (scenario.importMs * 1200.0) + 1)));
        else
            ASSERT_TRUE (process.isRunning()) << "the child stopped before its pause";

        process.kill();
        process.waitForProcessToFinish (5000);

        for (const auto& root : juce::StringArray::fromLines (library.getSiblingFile ("child-roots.txt").loadFileAsString()))
            if (root.startsWith ("/tmp/solvaran-test-"))
                juce::File (root).deleteRecursively();

        if (pause != 0)
        {
            EXPECT_EQ (dumpLibrary (library), scenario.beforeDump);
            continue;
        }

        const auto content = contentOf (library);
        EXPECT_TRUE (content == scenario.beforeContent || content == scenario.fullContent)
            << "a killed import left part of the backup in the library";
    }
}
