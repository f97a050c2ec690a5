/*
 * Checks what the show-in-folder command reveals, the status text it returns and the paths it
 * lists for a set of selected rows. The tests build a track list and a row selection, then pass
 * showSelected a lambda in place of the real opener, so no file manager starts and the exact
 * target can be compared. Files made in a TempFolder drive the outcome: an existing file is
 * revealed itself, a missing one falls back to its folder, and with neither there the opener is
 * not called.
 */
#include "support/LibraryFixtures.h"
#include "support/TestSupport.h"
#include "ui/library/SolvaranShowInFolder.h"

#include <gtest/gtest.h>

using namespace solvaran::test;

namespace
{
    SolvaranLibrary::Track localTrack (const juce::String& path)
    {
        SolvaranLibrary::Track track;
        track.path = path;
        track.fileName = path.fromLastOccurrenceOf ("/", false, false);
        return track;
    }

    // Carries a path as well as its collection ids, so the tests prove that a non-empty path alone
    // does not make a track local.
    SolvaranLibrary::Track sharedTrack()
    {
        SolvaranLibrary::Track track;
        track.collectionId = "c1";
        track.collectionTrackId = "t1";
        track.path = "/elsewhere/shared.wav";
        return track;
    }

    // JUCE ranges exclude their end, so row 1 becomes the range 1 to 2; an empty list gives an
    // empty selection.
    juce::SparseSet<int> rowsOf (std::initializer_list<int> rows)
    {
        juce::SparseSet<int> set;

        for (const auto row : rows)
            set.addRange ({ row, row + 1 });

        return set;
    }
}

TEST (ShowInFolder, RevealsTheFirstLocalFileOrItsFolderAndSaysWhatHappened)
{
    TempFolder folder;
    // A folder name a shell would run: it must reach the opener as one plain path.
    const auto odd = folder.file ("$(touch hacked) 'quoted'");
    ASSERT_TRUE (odd.createDirectory());
    const auto present = odd.getChildFile ("present.wav");
    ASSERT_TRUE (present.replaceWithText ("x"));
    const auto missingInFolder = odd.getChildFile ("gone.wav").getFullPathName();
    const auto missingEverywhere = folder.file ("no-folder").getChildFile ("gone.wav").getFullPathName();

    // The cases below select by index: 0 is shared, 1 exists, 2 lacks only its file, 3 lacks its
    // folder too, and 4 is relative.
    const std::vector<SolvaranLibrary::Track> rows { sharedTrack(), localTrack (present.getFullPathName()),
                                                     localTrack (missingInFolder), localTrack (missingEverywhere),
                                                     localTrack ("relative/file.wav") };

    struct Case
    {
        const char* name;
        std::initializer_list<int> selected;
        juce::String expectedText;
        // A default File means the opener must not be called at all.
        juce::File expectedReveal;
    };

    const Case cases[] = {
        { "present file", { 1 }, "Showing present.wav", present },
        { "shared first, local second", { 0, 1 }, "Showing present.wav", present },
        { "missing file, folder there", { 2 }, "Audio file is unavailable; showing its last known folder", odd },
        { "neither there", { 3 }, "Audio file and its last known folder are unavailable", {} },
        { "relative path is never resolved", { 4 }, "Audio file and its last known folder are unavailable", {} },
        { "only a shared track", { 0 }, "This shared track has metadata for planning, but no local audio file", {} },
        { "nothing selected", {}, {}, {} },
        { "rows past the end", { 9 }, {}, {} },
    };

    for (const auto& c : cases)
    {
        // Collects every call, so revealing the right target twice would fail as well as revealing
        // a wrong one.
        juce::Array<juce::File> revealed;
        const auto text = SolvaranShowInFolder::showSelected (rows, rowsOf (c.selected), [&] (const juce::File& target)
        {
            revealed.add (target);
            return juce::Result::ok();
        });

        EXPECT_EQ (text, c.expectedText) << c.name;

        if (c.expectedReveal == juce::File())
            EXPECT_TRUE (revealed.isEmpty()) << c.name;
        else
            EXPECT_EQ (revealed, juce::Array<juce::File> { c.expectedReveal }) << c.name;
    }

    EXPECT_FALSE (folder.file ("hacked").exists());
}

TEST (ShowInFolder, AFailedOpeningIsReportedAndPathsAreListedOnce)
{
    TempFolder folder;
    const auto present = folder.file ("a.wav");
    ASSERT_TRUE (present.replaceWithText ("x"));
    const std::vector<SolvaranLibrary::Track> rows { localTrack (present.getFullPathName()), sharedTrack(),
                                                     localTrack (present.getFullPathName()), localTrack ("/m/b.wav") };

    const auto text = SolvaranShowInFolder::showSelected (rows, rowsOf ({ 0 }), [] (const juce::File&)
    {
        return juce::Result::fail ("xdg-open could not be started");
    });
    EXPECT_EQ (text, "Could not show a.wav: xdg-open could not be started");

    // Four selected rows give two paths: row 1 is shared and row 2 repeats row 0. The test never
    // creates /m/b.wav, so listing a path does not depend on its file being there.
    EXPECT_EQ (SolvaranShowInFolder::selectedLocalTrackPaths (rows, rowsOf ({ 0, 1, 2, 3 })),
               texts ({ present.getFullPathName(), "/m/b.wav" }));
    EXPECT_TRUE (SolvaranShowInFolder::selectedLocalTrackPaths (rows, rowsOf ({ 1 })).isEmpty());

    // Enabling the action: a local track with a path among the selected rows.
    EXPECT_TRUE (SolvaranShowInFolder::hasSelectedLocalTrack (rows, rowsOf ({ 1, 3 })));
    EXPECT_FALSE (SolvaranShowInFolder::hasSelectedLocalTrack (rows, rowsOf ({ 1 })));
    EXPECT_FALSE (SolvaranShowInFolder::hasSelectedLocalTrack (rows, rowsOf ({})));
}
