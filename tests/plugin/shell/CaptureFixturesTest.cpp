/*
 * Checks that preparing a capture fills the process's data folder with a known library and set of
 * Mixes. The tests hand prepareCaptureState no path: freshDataFolder empties the folder first, the
 * preparation writes into it, and the results are read back through the library queries and a
 * newly opened SolvaranMixRepository. All state therefore passes between the steps on disk, and
 * the order of emptying, preparing and reading matters. The last test calls the single-file
 * writers directly to check a failed write and a tagging call that changes nothing.
 */
#include "plugin/shell/SolvaranCaptureFixtures.h"
#include "plugin/shell/SolvaranCaptureState.h"

#include "library/catalog/SolvaranCatalogQuery.h"
#include "library/database/SolvaranDataFolder.h"
#include "library/stores/SolvaranLibraryGroups.h"
#include "library/stores/SolvaranSavedGems.h"
#include "mix/documents/SolvaranMixRepository.h"
#include "model/text/SolvaranApplicationData.h"

#include <gtest/gtest.h>

namespace
{
    /** The process's data folder (inside the test run's own HOME), emptied and ready. */
    juce::File freshDataFolder()
    {
        const auto folder = getApplicationDataFolder();
        // Wipes whatever getApplicationDataFolder() names, so the tests depend on HOME pointing at
        // a scratch place before this runs.
        folder.deleteRecursively();
        // EXPECT rather than ASSERT, because a fatal GoogleTest assertion can only be used in a
        // function returning void.
        EXPECT_TRUE (folder.createDirectory());
        return folder;
    }

    // Returns a pointer into `tracks`, or null when no file name matches exactly. The vector must
    // outlive the pointer, and callers assert that it is not null before reading through it.
    const SolvaranLibrary::Track* findTrack (const std::vector<SolvaranLibrary::Track>& tracks, const juce::String& fileName)
    {
        for (const auto& track : tracks)
            if (track.fileName == fileName)
                return &track;

        return nullptr;
    }

    // Opens a repository of its own on the folder, so the name comes from what the preparation
    // left there and not from an object the test already holds.
    juce::String activeMixName (const juce::File& folder)
    {
        SolvaranMixRepository repository (folder);
        return repository.openAtStart ({}).document.name;
    }
}

// The demonstration library as the capture's views show it: ten tracks in two groups, the tempo
// correction, the end key, the ratings and Gems, and the Mixes with their share files.
TEST (CaptureFixtures, FillTheStateFolderWithTheDemonstrationLibraryAndMixes)
{
    const auto folder = freshDataFolder();
    juce::String error;
    ASSERT_TRUE (prepareCaptureState ({}, error)) << error;

    SolvaranLibrary::Query query;
    query.databasePath = folder.getChildFile ("solvaran-dj.sqlite").getFullPathName();
    // Kept in a named variable for the whole test, since the track pointers found below point into
    // its vector.
    const auto listing = SolvaranLibrary::queryTracks (query);
    ASSERT_EQ (listing.error, juce::String());
    // Fatal, like the error check before it: without the full listing the track lookups below
    // would only add follow-on failures.
    ASSERT_EQ (listing.tracks.size(), 10u);

    const auto* afterimage = findTrack (listing.tracks, "Afterimage.wav");
    ASSERT_NE (afterimage, nullptr);
    EXPECT_DOUBLE_EQ (afterimage->bpm, 62.0);
    // The tempo correction leaves the stored value alone: bpm stays 62 while the effective tempo
    // is doubled, 2 x 62 = 124.
    EXPECT_DOUBLE_EQ (afterimage->effectiveBpm(), 124.0);
    EXPECT_EQ (afterimage->identity.artist, "Arc Runner");
    EXPECT_EQ (afterimage->group, "Club Set");

    const auto* violet = findTrack (listing.tracks, "Violet Circuit.wav");
    ASSERT_NE (violet, nullptr);
    EXPECT_EQ (violet->startKey, "D dorian");
    EXPECT_EQ (violet->endKey, "A dorian");
    EXPECT_EQ (violet->personalRating, 2);

    const auto* slowOrbit = findTrack (listing.tracks, "Sable North - Slow Orbit (Dub Mix).wav");
    ASSERT_NE (slowOrbit, nullptr);
    EXPECT_EQ (slowOrbit->personalRating, 0);
    EXPECT_EQ (slowOrbit->group, "Warmup");
    EXPECT_EQ (slowOrbit->portableId, "capture-track-08");
    // The tolerance absorbs floating-point rounding only; a duration off by a millisecond would
    // still fail.
    EXPECT_NEAR (slowOrbit->durationSeconds, 406.0, 1.0e-9);
    EXPECT_NEAR (slowOrbit->levelAnalysis.distributionLevelDb, -15.1, 1.0e-9);

    EXPECT_EQ (SolvaranLibrary::listGroups (query.databasePath).groups.size(), 2u);
    EXPECT_EQ (SolvaranLibrary::listSavedGems (query.databasePath).count, 4);

    // Each id must have left a pair of files, six in all. Only their existence is checked, not
    // their contents.
    for (const auto* id : { "general-purpose", "parallel-intervals", "steady-harmony" })
    {
        SCOPED_TRACE (id);
        EXPECT_TRUE (folder.getChildFile ("share-review").getChildFile (juce::String (id) + ".sdjshare").existsAsFile());
        EXPECT_TRUE (folder.getChildFile ("share-review").getChildFile (juce::String (id) + ".txt").existsAsFile());
    }

    SolvaranMixRepository repository (folder);
    const auto opened = repository.openAtStart ({});
    ASSERT_EQ (opened.error, juce::String());
    EXPECT_EQ (opened.warning, juce::String());
    EXPECT_EQ (opened.entries.size(), 4u);
    EXPECT_EQ (opened.document.name, "Late Night Arc");
    // Fatal because front(), back() and the indexes 1 and 4 below need the slots to exist.
    ASSERT_EQ (opened.document.slots.size(), 6u);
    EXPECT_TRUE (opened.document.slots.front().intro);
    EXPECT_TRUE (opened.document.slots.back().closer);
    EXPECT_FALSE (opened.document.slots[4].locked);
    EXPECT_TRUE (opened.document.slots[1].transitionProvenance.has_value());
    EXPECT_EQ (opened.document.excludedPaths.size(), 1);

    // The folder is no longer empty: a second capture against it is refused.
    EXPECT_TRUE (captureStateProblemOf (folder, folder.getSiblingFile ("elsewhere")).contains ("must be empty"));
}

// Which Mix the capture opens follows its views; the share views choose a generated Mix.
TEST (CaptureFixtures, TheViewsChooseTheActiveMix)
{
    // The choice is compared in every row. A null activeMix skips the preparation, so such a row
    // tests the argument parsing alone; in the last row "share" follows "--screenshot" and so
    // chooses nothing.
    const struct
    {
        juce::StringArray arguments;
        const char* choice;
        const char* activeMix;
    } cases[] = {
        { {}, "", "Late Night Arc" },
        { { "--captureView=library" }, "", nullptr },
        { { "--captureView=mix.share-review" }, "general-purpose", "General Purpose Arc" },
        { { "--captureView=share.parallel-intervals" }, "parallel-intervals", nullptr },
        { { "--captureView=mix.steady-harmony" }, "steady-harmony", "Steady Harmony Study" },
        { { "--screenshot", "share" }, "", nullptr },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.arguments.joinIntoString (" "));
        EXPECT_EQ (captureShareMixChoice (c.arguments), juce::String (c.choice));

        if (c.activeMix == nullptr)
            continue;

        // Emptied again for each prepared row, so that the active Mix can't be one left by the row
        // before.
        const auto folder = freshDataFolder();
        juce::String error;
        ASSERT_TRUE (prepareCaptureState (c.arguments, error)) << error;
        EXPECT_EQ (activeMixName (folder), juce::String (c.activeMix));
    }
}

// A fixture file that cannot be written stops the preparation with the file's name.
TEST (CaptureFixtures, AFileThatCannotBeWrittenIsReported)
{
    const auto folder = freshDataFolder();
    // A plain file stands where the parent folder should be, so creating track.wav below it fails
    // even for root, which a permission bit would not ensure.
    const auto blocked = folder.getChildFile ("blocked");
    ASSERT_TRUE (blocked.replaceWithText ("a file where a folder is expected"));

    juce::String error;
    EXPECT_FALSE (writeCaptureSilentAudio (blocked.getChildFile ("track.wav"), error));
    EXPECT_EQ (error, "Could not create " + blocked.getChildFile ("track.wav").getFullPathName());

    const auto untagged = folder.getChildFile ("untagged.wav");
    ASSERT_TRUE (writeCaptureSilentAudio (untagged, error)) << error;
    juce::MemoryBlock before, after;
    ASSERT_TRUE (untagged.loadFileAsData (before));
    // For this row, the eighth, tagging reports success yet must leave the file byte for byte as
    // it was, which is why its bytes are loaded both before and after the call.
    EXPECT_TRUE (writeCaptureTrackTags (untagged, captureFixtureRows()[7], error));
    ASSERT_TRUE (untagged.loadFileAsData (after));
    EXPECT_EQ (after, before);
}
