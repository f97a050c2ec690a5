#include "agent/server/SolvaranLibraryAgent.h"
#include "support/TestSupport.h"
#include "ui/support/PlannerTestLibrary.h"
#include "ui/window/AgentServedWindow.h"

#include <gtest/gtest.h>

using namespace solvaran::test;
using Editor = SolvaranAudioProcessorEditor;

// The window's library services: the playback bar and the track buttons under the pages, a Mix
// track's audition, finding a track in the Library and the group list of the application's
// snapshot. The outer test runs the EditorServicesOnDisplay tests in a child on a private display.
namespace
{
    constexpr const char* onDisplayVariable = "SOLVARAN_TEST_EDITOR_SERVICES_DISPLAY";

    /** The plug-in window over an application serving `trackCount` generated tracks and two groups
        (one local, one of a shared collection). */
    struct ServedWindow
    {
        explicit ServedWindow (int trackCount)
        {
            tracks = *plannerTestLibrary (trackCount);
            auto listing = listingOf (tracks);
            listing.groups.push_back ({ "g1", "Warm-up", 0, 3, {}, {} });
            listing.groups.push_back ({ "sdj-shared-group:c1:sg", "Friends / Peak", 1, 2, "c1", "sg" });
            source->setListing (std::move (listing));

            SolvaranLibraryAgent::Options options;
            options.port = rig.port;
            options.source = source;
            agent = std::make_unique<SolvaranLibraryAgent> (std::move (options));
            editor = rig.open();
        }

        bool listed (int rows)
        {
            return dispatchUntilWindow ([&] { return editor->isLibraryShown() && editor->getLibraryPage().logic().getNumRows() == rows; });
        }

        juce::String selectedPath()
        {
            const auto* track = editor->getLibraryPage().logic().trackAt (editor->getLibraryPage().table().getSelectedRow());
            return track != nullptr ? track->path : juce::String();
        }

        PlugInRig rig;
        std::vector<SolvaranLibrary::Track> tracks;
        std::shared_ptr<GeneratedSource> source = std::make_shared<GeneratedSource>();
        std::unique_ptr<SolvaranLibraryAgent> agent;
        std::unique_ptr<Editor> editor;
    };
}

TEST (EditorServices, ChecksPassOnAPrivateDisplay)
{
    if (runningOnPrivateDisplay (onDisplayVariable))
        GTEST_SKIP();

    runTestsOnPrivateDisplay (onDisplayVariable, "EditorServicesOnDisplay.*", 7);
}

TEST (EditorServicesOnDisplay, TheStatusRowSitsUnderThePlaybackBarOnTheListTabs)
{
    if (! runningOnPrivateDisplay (onDisplayVariable))
        GTEST_SKIP() << "runs inside EditorServices.ChecksPassOnAPrivateDisplay";

    PlugInRig rig;
    auto editor = rig.open();
    auto& bar = editor->getPlaybackBar();
    auto& status = editor->statusLabel;
    const auto& page = editor->getLibraryPage();

    for (const auto& size : { std::pair { 1152, 648 }, std::pair { 1440, 900 } })
    {
        editor->setSize (size.first, size.second);
        SCOPED_TRACE (juce::String (size.first) + "x" + juce::String (size.second));
        const auto right = size.first - 16, bottom = size.second - 16;

        // The header ends with the library-mode label and "Manage in App"; the plug-in adds no files itself.
        editor->setActiveTab (Editor::libraryPage);
        EXPECT_EQ (editor->titleLabel.getBounds(), juce::Rectangle<int> (16, 16, 140, 38));
        EXPECT_EQ (editor->libraryButton.getBounds(), juce::Rectangle<int> (164, 16, 82, 38));
        EXPECT_EQ (editor->aboutButton.getRight(), 164 + 456);
        EXPECT_EQ (editor->manageInAppButton.getBounds(), juce::Rectangle<int> (right - 122, 16, 122, 38));
        EXPECT_EQ (editor->appLibraryLabel.getBounds(), juce::Rectangle<int> (right - 122 - 8 - 86, 16, 86, 38));

        for (auto* hidden : { &editor->addFilesButton, &editor->addFolderButton, &editor->libraryMenuButton, &editor->cancelWorkButton })
            EXPECT_FALSE (hidden->isVisible()) << hidden->getButtonText();

        // LIBRARY: the page, the playback bar, then the status line left of Add to Mix and Show in Folder.
        EXPECT_EQ (page.getY(), 16 + 38 + 8);
        EXPECT_EQ (bar.getBounds(), juce::Rectangle<int> (16, bottom - 34 - 8 - 30, right - 16, 30));
        EXPECT_EQ (page.getBottom() + 8, bar.getY());
        EXPECT_TRUE (status.isVisible());
        EXPECT_EQ (status.getBounds(), juce::Rectangle<int> (16, bottom - 34, right - 16 - 128 - 116 - 16, 34));
        EXPECT_EQ (editor->addToMixButton.getBounds(), juce::Rectangle<int> (status.getRight() + 8, bottom - 34, 128, 34));
        EXPECT_EQ (editor->showInFolderButton.getBounds(), juce::Rectangle<int> (right - 116, bottom - 34, 116, 34));
        EXPECT_FALSE (editor->rescanButton.isVisible() || editor->removeButton.isVisible());

        // Without a selection there is nothing to show.
        EXPECT_FALSE (editor->showInFolderButton.isEnabled());

        // MIX and GEMS: the status line takes the whole row, and the pages end where the Library's did.
        for (const auto tab : { Editor::mixPage, Editor::gemsPage })
        {
            editor->setActiveTab (tab);
            SCOPED_TRACE (tab);
            EXPECT_FALSE (editor->showInFolderButton.isVisible() || editor->addToMixButton.isVisible());
            EXPECT_TRUE (status.isVisible());
            EXPECT_EQ (status.getBounds(), juce::Rectangle<int> (16, bottom - 34, right - 16, 34));
            EXPECT_EQ (bar.getBottom() + 8, status.getY());
            EXPECT_EQ (editor->getMixPage().getBounds(), page.getBounds());
        }

        // The other pages have no status row: the playback bar moves to the bottom.
        editor->setActiveTab (Editor::configPage);
        EXPECT_FALSE (status.isVisible());
        EXPECT_EQ (bar.getBottom(), bottom);
        EXPECT_EQ (editor->getConfigPage().getBottom() + 8, bar.getY());
    }
}

TEST (EditorServicesOnDisplay, TheFolderSelectorStandsInTheFilterRowWithTheListingsFolders)
{
    if (! runningOnPrivateDisplay (onDisplayVariable))
        GTEST_SKIP() << "runs inside EditorServices.ChecksPassOnAPrivateDisplay";

    ServedWindow window (4);
    ASSERT_TRUE (window.listed (4));
    auto& editor = *window.editor;
    auto& page = editor.getLibraryPage();
    auto& selector = editor.getFolderSelector();
    editor.setActiveTab (Editor::libraryPage);

    // Between the search button and the view filter, in the page's filter row.
    ASSERT_TRUE (selector.isVisible());
    EXPECT_EQ (selector.getParentComponent(), &page);
    EXPECT_EQ (selector.getX(), page.searchToggle().getRight() + 8);
    EXPECT_EQ (selector.getRight() + 8, page.viewFilterBox().getX());
    EXPECT_EQ (selector.getTooltip(), "Filter the Library by the original folder containing each audio file");

    // The listing's folders fill it.
    juce::StringArray folders;

    for (const auto& track : page.logic().getRows())
        if (track.path.isNotEmpty())
            folders.add (juce::File (track.path).getParentDirectory().getFullPathName());

    ASSERT_FALSE (folders.isEmpty());
    EXPECT_EQ (selector.getLibraryFolders(), SolvaranFolderSelector::normaliseFolders (folders));

    // The search field takes its place while it is open; elsewhere it is hidden.
    page.setSearchExpanded (true);
    EXPECT_FALSE (selector.isVisible());
    page.setSearchExpanded (false);
    EXPECT_TRUE (selector.isVisible());
    editor.setActiveTab (Editor::mixPage);
    EXPECT_FALSE (selector.isShowing());
}

TEST (EditorServicesOnDisplay, ManageInAppSaysWhetherTheApplicationWasReached)
{
    if (! runningOnPrivateDisplay (onDisplayVariable))
        GTEST_SKIP() << "runs inside EditorServices.ChecksPassOnAPrivateDisplay";

    // No application listens on the rig's port and none is installed in the test's home.
    {
        PlugInRig rig;
        auto editor = rig.open();
        EXPECT_EQ (editor->manageInAppButton.getTooltip(),
                   "Open the ZOV Solvaran DJ application to add, scan, remove, import, or export Library tracks");
        // Clicked synchronously: the agent's connection texts reach the same status line on the timer.
        ASSERT_NE (editor->manageInAppButton.onClick, nullptr);
        editor->manageInAppButton.onClick();
        EXPECT_EQ (editor->getStatusText(), "Could not open ZOV Solvaran DJ; open the installed application to manage the Library");
    }

    // A connected application is asked to show its Library.
    ServedWindow window (3);
    ASSERT_TRUE (window.listed (3));
    window.editor->manageInAppButton.onClick();
    EXPECT_EQ (window.editor->getStatusText(), "Opening ZOV Solvaran DJ for Library management...");
}

TEST (EditorServicesOnDisplay, MixTracksPlayThroughThePreviewUntilTheWindowCloses)
{
    if (! runningOnPrivateDisplay (onDisplayVariable))
        GTEST_SKIP() << "runs inside EditorServices.ChecksPassOnAPrivateDisplay";

    constexpr double rate = 44100.0;
    // The plug-in hears the application's tracks through the agent (their paths are not here).
    AgentServedWindow served (2);
    auto& player = served.rig->processor->getTrackPlayer();
    player.prepareToPlay (512, 2, rate);

    {
        served.open();
        ASSERT_TRUE (served.listed (2)) << served.editor->getStatusText();
        auto& editor = served.editor;
        auto track = served.tracks[1];
        track.path = served.shownPath (track);
        ASSERT_FALSE (juce::File (track.path).exists());
        editor->setActiveTab (Editor::mixPage);
        EXPECT_FALSE (editor->isTrackPlayingAtRate (track.path, 1.0));

        editor->playMixTrack (track, 3, 1.0);
        ASSERT_TRUE (dispatchUntilWindow ([&] { return editor->isTrackPlayingAtRate (track.path, 1.0); }))
            << editor->getStatusText();
        EXPECT_FALSE (editor->isTrackPlayingAtRate (track.path, 1.05));
        EXPECT_EQ (editor->getPlayback().getPlaySource(), SolvaranPlaybackController::Source::mix);
        EXPECT_EQ (editor->getPlayback().getPlayRow(), 3);

        // The bar follows within a tick.
        ASSERT_TRUE (dispatchUntilWindow ([&] { return editor->getPlaybackBar().playButton.isEnabled()
                                                    && editor->getPlaybackBar().timeLabel.getText().endsWith ("0:01"); }))
            << editor->getPlaybackBar().timeLabel.getText();
        EXPECT_TRUE (player.isPlaying());
    }

    // No window is left to stop it: closing it stops the preview.
    served.editor.reset();
    EXPECT_FALSE (player.isPlaying());
}

TEST (EditorServicesOnDisplay, ShowTrackInLibrarySelectsFindsOrReportsTheTrack)
{
    if (! runningOnPrivateDisplay (onDisplayVariable))
        GTEST_SKIP() << "runs inside EditorServices.ChecksPassOnAPrivateDisplay";

    ServedWindow window (30);
    ASSERT_TRUE (window.listed (30)) << window.editor->getStatusText();
    auto& editor = *window.editor;
    auto& page = editor.getLibraryPage();

    // Listed: selected at once, from any page.
    const auto listedPath = page.logic().getRows()[7].path;
    const auto listedName = juce::File (listedPath).getFileName();
    editor.setActiveTab (Editor::mixPage);
    editor.showTrackInLibrary (listedPath);
    EXPECT_EQ (editor.getActiveTab(), Editor::libraryPage);
    EXPECT_EQ (window.selectedPath(), listedPath);
    EXPECT_EQ (editor.getStatusText(), "Selected " + listedName + " in the library");
    EXPECT_TRUE (editor.showInFolderButton.isEnabled());

    // Hidden by the search: the filters go and the next listing selects it.
    page.searchField().setText ("no track is called this", juce::sendNotification);
    page.logic().setSearchText ("no track is called this");
    ASSERT_TRUE (window.listed (0));
    editor.showTrackInLibrary (listedPath);
    EXPECT_EQ (editor.getStatusText(), "Finding " + listedName + " in the library...");
    EXPECT_TRUE (page.searchField().getText().isEmpty());
    ASSERT_TRUE (dispatchUntilWindow ([&] { return window.selectedPath() == listedPath; })) << editor.getStatusText();
    EXPECT_EQ (page.logic().getNumRows(), 30);
    EXPECT_EQ (editor.getStatusText(), "Selected " + listedName + " in the library");

    // Gone from the library: said so once the listing is there.
    editor.showTrackInLibrary ("/music/gone/missing.wav");
    EXPECT_EQ (editor.getStatusText(), "Finding missing.wav in the library...");
    ASSERT_TRUE (dispatchUntilWindow ([&] { return editor.getStatusText() == "missing.wav is no longer in the library"; }))
        << editor.getStatusText();

    // A newer snapshot of the application's library while looking (the retry schedule asks for
    // one): its listing still answers.
    ASSERT_TRUE (page.logic().requestAgentLibrary (true));
    editor.showTrackInLibrary ("/music/gone/missing.wav");
    ASSERT_TRUE (dispatchUntilWindow ([&] { return editor.getStatusText() == "missing.wav is no longer in the library"; }))
        << editor.getStatusText();
    page.searchField().setText ("no track is called this", juce::sendNotification);
    page.logic().setSearchText ("no track is called this");
    ASSERT_TRUE (window.listed (0));
    ASSERT_TRUE (page.logic().requestAgentLibrary (true));
    editor.showTrackInLibrary (listedPath);
    ASSERT_TRUE (dispatchUntilWindow ([&] { return editor.getStatusText() == "Selected " + listedName + " in the library"; }))
        << editor.getStatusText();
    EXPECT_EQ (window.selectedPath(), listedPath);

    // A shared track is named as such.
    editor.showTrackInLibrary ("sdjcollection:1:2:c1t9");
    EXPECT_EQ (editor.getStatusText(), "Finding shared track in the library...");
    ASSERT_TRUE (dispatchUntilWindow ([&] { return editor.getStatusText() == "Shared track is no longer in the library"; }))
        << editor.getStatusText();
}

TEST (EditorServicesOnDisplay, GroupsOfTheSnapshotFillTheGroupFilterAndDropsNeedTheApplication)
{
    if (! runningOnPrivateDisplay (onDisplayVariable))
        GTEST_SKIP() << "runs inside EditorServices.ChecksPassOnAPrivateDisplay";

    ServedWindow window (5);
    // A Mix that draws on one group: the snapshot's groups name it on the MIX page.
    window.rig.processor->mixSession.document().settings.groupIds = { "g1" };
    ASSERT_TRUE (window.listed (5)) << window.editor->getStatusText();
    auto& editor = *window.editor;
    ASSERT_TRUE (dispatchUntilWindow ([&] { return editor.getMixPage().getLogic().hasLibraryGroups(); }));
    EXPECT_EQ (editor.getMixPage().getLogic().getLibraryGroups().size(), 2u);
    EXPECT_EQ (editor.getMixPage().mixSource.getButtonText(), "Warm-up");

    juce::StringArray items;
    auto& groups = editor.getLibraryPage().groupFilterBox();

    for (int i = 0; i < groups.getNumItems(); ++i)
        items.add (groups.getItemText (i));

    EXPECT_TRUE (items.contains ("Warm-up")) << items.joinIntoString ("|");
    EXPECT_TRUE (items.contains ("Friends / Peak")) << items.joinIntoString ("|");

    // The plug-in has no library of its own: no drops, no group management.
    TempFolder folder;
    const auto file = folder.file ("dropped.wav");
    juce::String error;
    ASSERT_TRUE (writeAudioFixture (file, FixtureFormat::wav, makeSine (440.0, 44100.0, 0.1), 44100.0, error)) << error;
    EXPECT_FALSE (editor.isInterestedInFileDrag ({ file.getFullPathName() }));
    editor.filesDropped ({ file.getFullPathName() }, 10, 10);
    EXPECT_TRUE (editor.getDropTarget().getPendingFiles().isEmpty());
}

TEST (EditorServicesOnDisplay, TheBarsTargetIsTheActiveMixsLoudnessTargetWithOneUndoStepPerDrag)
{
    if (! runningOnPrivateDisplay (onDisplayVariable))
        GTEST_SKIP() << "runs inside EditorServices.ChecksPassOnAPrivateDisplay";

    ServedWindow window (5);
    ASSERT_TRUE (window.listed (5)) << window.editor->getStatusText();
    auto& editor = window.editor;
    auto& logic = editor->getMixPage().getLogic();
    auto& slider = editor->getPlaybackBar().targetSlider;
    // Enabled once the Mix page has its library.
    ASSERT_TRUE (dispatchUntilWindow ([&] { return logic.isMixDocumentLoaded() && slider.isEnabled(); }));
    const auto revisions = [&] { return logic.history().revisions.size(); };

    // The bar shows the Mix's target, also one set elsewhere (the Mix page, an undo).
    logic.document().settings.targetLufs = -11.5;
    ASSERT_TRUE (dispatchUntilWindow ([&] { return slider.getValue() == -11.5; })) << slider.getValue();
    EXPECT_TRUE (slider.getTooltip().startsWith ("Active Mix: ")) << slider.getTooltip();
    logic.document().settings.targetLufs = -14.0;
    ASSERT_TRUE (dispatchUntilWindow ([&] { return slider.getValue() == -14.0; }));

    // A typed value (no mouse down) is stored and recorded at once.
    const auto before = revisions();
    slider.setValue (-9.0, juce::sendNotificationSync);
    EXPECT_EQ (logic.document().settings.targetLufs, -9.0);
    EXPECT_EQ (revisions(), before + 1);
    EXPECT_EQ (logic.undoTooltip(), "Undo Change Loudness Target (Ctrl/Cmd+Z)");

    // A drag stores every step and records once, when it ends.
    auto* peer = editor->getPeer();
    ASSERT_NE (peer, nullptr);
    const auto source = juce::MouseInputSource::InputSourceType::mouse;
    const auto at = [&] (double proportion)
    {
        const auto area = editor->getLocalArea (&slider, slider.getLocalBounds()).toFloat();
        return juce::Point<float> (area.getX() + 12.0f + (float) proportion * (area.getWidth() - 130.0f), area.getCentreY());
    };
    auto time = juce::Time::getMillisecondCounter();
    peer->handleMouseEvent (source, at (0.2), juce::ModifierKeys::leftButtonModifier, 0.0f, 0.0f, time);

    for (const auto step : { 0.3, 0.4, 0.5 })
        peer->handleMouseEvent (source, at (step), juce::ModifierKeys::leftButtonModifier, 0.0f, 0.0f, time += 20);

    const auto dragged = logic.document().settings.targetLufs;
    EXPECT_NE (dragged, -9.0);
    EXPECT_EQ (revisions(), before + 1);
    peer->handleMouseEvent (source, at (0.5), juce::ModifierKeys(), 0.0f, 0.0f, time += 20);
    EXPECT_EQ (revisions(), before + 2);
    EXPECT_EQ (logic.document().settings.targetLufs, dragged);

    // Undo goes back to the typed value, and the bar follows.
    logic.undoOrRedo (false);
    EXPECT_EQ (logic.document().settings.targetLufs, -9.0);
    ASSERT_TRUE (dispatchUntilWindow ([&] { return slider.getValue() == -9.0; })) << slider.getValue();
}
