#include "common/gui/ThemeRig.h"
#include "library/coordinator/CoordinatorTestSupport.h"
#include "library/scan/ScanTestSupport.h"
#include "ui/library/SolvaranFolderSelector.h"
#include "ui/library/SolvaranLibraryCommands.h"
#include "ui/library/SolvaranLibraryPage.h"
#include "ui/library/SolvaranLibraryPagePreview.h"
#include "ui/library/SolvaranTrackDragAndDrop.h"

#include <gtest/gtest.h>

using namespace solvaran::test;

namespace
{
    /**
        The application's window around the LIBRARY page, as far as its tools need one: a scan
        queue whose analysis the test steers, the coordinator, the page with the folder selector
        placed in it, the commands and the drop target. `tick` is the window's timer: it hands
        the coordinator's results to the page.
    */
    struct Window : SolvaranLibraryPage::Logic::Host, SolvaranLibraryCommands::Host
    {
        // The page's host.
        const SolvaranMixDocument& activeMix() override { return mix; }
        void postRefresh (const SolvaranLibraryCoordinator::RefreshRequest& request, bool newGeneration,
                          std::optional<SolvaranLibraryCoordinator::AgentSnapshot> snapshot) override
        {
            coordinator.requestRefresh (request, newGeneration, std::move (snapshot));
        }
        bool usesAgent() override { return false; }
        SolvaranLibraryAgentClient::State agentState() override { return {}; }
        bool requestAgentSnapshot (KeyModel, const KeyProfile&, bool) override { return false; }
        juce::String statusText() override { return messages.isEmpty() ? juce::String() : messages[messages.size() - 1]; }
        void recheckPaths (const juce::StringArray& paths) override { coordinator.setRefreshPaths (paths); }

        // The commands' host; the group dialog answers "Ungrouped" at once.
        void showStatusMessage (const juce::String& message) override { messages.add (message); }
        void chooseLibraryGroup (const juce::String&, std::function<void (const juce::StringArray&)> onChosen) override
        {
            onChosen ({ SolvaranLibraryCommands::ungroupedId });
        }
        void showCancelButton() override {}
        void showPlaylistExportError (const juce::String&) override {}
        void releaseTrackFile (const juce::String&) override {}

        /** Runs the timer until the page lists the names (10 s at most). */
        bool tickUntilListed (const juce::StringArray& names)
        {
            for (int i = 0; i < 10000; ++i)
            {
                for (auto& result : coordinator.takeRefreshResults())
                    page.applyRefreshResult (std::move (result));

                juce::StringArray listed;

                for (const auto& track : page.logic().getRows())
                    listed.add (track.fileName);

                if (listed == names)
                    return true;

                std::this_thread::sleep_for (std::chrono::milliseconds (1));
            }

            return false;
        }

        /** The window's timer after the scan queue went idle: the view is listed again. */
        /** The requests are stored and reported, as the window's timer takes them, and the scan
            they started has ended; the page then lists anew. */
        bool scanFinishes()
        {
            const auto stored = dispatchUntil ([&]
            {
                commands.takeFinishedWork();
                return ! commands.isStoringRequests();
            });

            if (! stored || ! queue.waitUntilIdle (10000))
                return false;

            // As the window's timer does when the scan queue reports a change: a full reload.
            page.logic().refreshLibraryView (true, false);
            return true;
        }

        juce::File addFile (const juce::String& relativePath)
        {
            const auto file = folder.file (relativePath);
            touchFile (file, relativePath);
            return file;
        }

        TempFolder folder;
        juce::File database = folder.file ("library.sqlite");
        SteeredAnalysis analysis;
        SolvaranScanQueue queue { queueOptions (database, 2, analysis) };
        // The queue restores on its own thread: done before a test sets the library up.
        const bool queueStarted = queue.waitUntilIdle (20000);
        SolvaranLibraryCoordinator coordinator { &queue };
        ThemeRig theme;
        SolvaranGlobals settings { false };
        SolvaranMixDocument mix;
        juce::StringArray messages;
        SolvaranLibraryPage page { theme.manager, settings, *this, database.getFullPathName() };
        SolvaranFolderSelector folders;
        SolvaranLibraryCommands commands { *this, &queue, &coordinator };
        SolvaranTrackDragAndDrop::DropTarget dropTarget { commands.hasLocalLibrary() };
    };
}

TEST (LibraryPageTools, AnAddedFolderIsListedOnThePageWhenTheScanFinishesAndFiltersByFolder)
{
    Window window;
    window.page.setSize (1152, 560);
    window.page.setFolderSelector (&window.folders);
    window.page.logic().refreshLibraryView (false, true);
    ASSERT_TRUE (window.tickUntilListed ({}));

    window.addFile ("music/house/a.wav");
    window.addFile ("music/techno/b.flac");
    window.commands.addAudioToLibrary ({ window.folder.file ("music").getFullPathName() }, true);
    ASSERT_TRUE (window.scanFinishes());
    ASSERT_TRUE (window.tickUntilListed ({ "a.wav", "b.flac" }));

    // The listing's folders reach the selector; checking one narrows the page's rows.
    const auto house = window.folder.file ("music/house").getFullPathName();
    EXPECT_EQ (window.folders.getLibraryFolders(), juce::StringArray (house, window.folder.file ("music/techno").getFullPathName()));
    window.folders.setFolderChecked (house, true, juce::sendNotification);
    EXPECT_EQ (window.page.logic().getFolderFilter(), juce::StringArray (house));
    EXPECT_TRUE (window.folders.getTooltip().startsWith (house));
    ASSERT_TRUE (window.tickUntilListed ({ "a.wav" }));
    EXPECT_EQ (window.folders.getText(), "house");
}

TEST (LibraryPageTools, FilesDroppedOnTheWindowAreQueuedAndListed)
{
    Window window;
    window.page.setSize (1152, 560);
    const auto dropped = window.addFile ("incoming/c.wav");
    window.addFile ("incoming/notes.txt");
    const juce::StringArray files { dropped.getFullPathName(), window.folder.file ("incoming/notes.txt").getFullPathName() };

    ASSERT_TRUE (window.dropTarget.isInterestedInFileDrag (files));
    window.page.setFileDragOver (window.dropTarget.fileDragEnter());
    ASSERT_TRUE (window.dropTarget.filesDropped (files));
    window.page.setFileDragOver (window.dropTarget.isFileDragOver());

    // The window's asynchronous update hands the dropped files to the queue.
    window.commands.addAudioToLibrary (window.dropTarget.takePendingFiles(), true);
    EXPECT_TRUE (window.messages.contains (SolvaranLibraryCommands::addingText));
    ASSERT_TRUE (window.scanFinishes());
    ASSERT_TRUE (window.tickUntilListed ({ "c.wav" })) << "the text file is not audio";
}

TEST (LibraryPageTools, APageRowPlaysThroughThePreviewAndDragsOutItsFile)
{
    Window window;
    window.page.setSize (1152, 560);

    const double rate = 44100.0;
    juce::StringArray paths;

    for (const auto* name : { "one.wav", "two.wav" })
    {
        const auto file = window.folder.file (juce::String ("music/") + name);
        file.getParentDirectory().createDirectory();
        juce::String error;
        ASSERT_TRUE (solvaran::fixtures::writeAudioFixture (file, solvaran::fixtures::FixtureFormat::wav,
                                                            solvaran::fixtures::makeSine (440.0, rate, 0.2), rate, error)) << error;
        paths.add (file.getFullPathName());
    }

    window.commands.addAudioToLibrary (paths, false);
    ASSERT_TRUE (window.scanFinishes());
    ASSERT_TRUE (window.tickUntilListed ({ "one.wav", "two.wav" }));

    SolvaranTrackPlayer player;
    player.prepareToPlay (512, 2, rate);
    SolvaranPlaybackLoader loader;
    SolvaranAgentTrackStore agentTracks (nullptr);
    SolvaranLibraryPagePreview preview (window.page, agentTracks);
    SolvaranPlaybackController controller (preview, player, loader, agentTracks);
    preview.connect (controller);

    window.page.actions.playRow (1);

    for (int i = 0; i < 10000 && ! player.isPlaying(); ++i)
    {
        controller.timerTick();
        juce::Thread::sleep (1);
    }

    EXPECT_TRUE (player.isPlaying());
    EXPECT_TRUE (window.page.actions.isTrackPlaying (paths[1]));
    EXPECT_FALSE (window.page.actions.isTrackPlaying (paths[0]));
    EXPECT_TRUE (controller.canNavigate (-1)) << "the page's first row comes before";

    juce::SparseSet<int> selected;
    selected.addRange ({ 0, 2 });
    const auto description = window.page.actions.dragDescription (selected);
    ASSERT_TRUE (description.isArray());
    EXPECT_EQ (description.size(), 2);
    EXPECT_EQ (description[0].toString(), paths[0]);

    loader.shutdown();
}
