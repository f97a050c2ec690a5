#include "library/database/SolvaranTrackWriter.h"
#include "library/scan/ScanTestSupport.h"
#include "model/text/SolvaranApplicationData.h"
#include "plugin/shell/ApplicationProcessSupport.h"
#include "support/AudioEngineTestSupport.h"
#include "support/LibraryFixtures.h"
#include "ui/window/SolvaranAudioProcessorEditor.h"

#include <gtest/gtest.h>

using namespace solvaran::test;
using Editor = SolvaranAudioProcessorEditor;

// The application's window with its library: it needs a display and a data folder of its own, so
// the outer test starts a private display and runs the EditorLibraryOnDisplay tests again in a
// child of this program with a temporary home folder.
namespace
{
    constexpr const char* onDisplayVariable = "SOLVARAN_TEST_EDITOR_LIBRARY_DISPLAY";

    bool onDisplay() { return juce::SystemStats::getEnvironmentVariable (onDisplayVariable, {}).isNotEmpty(); }

    bool dispatchUntilWindow (const std::function<bool()>& condition) { return dispatchUntil (condition, 20000); }

    /** The application as far as its window sees it: a processor made as the standalone program
        makes it, and the application's scan queue on the data folder's library. */
    struct ApplicationRig
    {
        ApplicationRig()
        {
            EXPECT_TRUE (emptied);
            juce::PluginHostType::jucePlugInClientCurrentWrapperType = juce::AudioProcessor::wrapperType_Standalone;
            database.getParentDirectory().createDirectory();
            processor = makeProcessor();
            processor->setLibraryServices ({ nullptr, &queue });
        }

        ~ApplicationRig()
        {
            for (int i = juce::ModalComponentManager::getInstance()->getNumModalComponents(); --i >= 0;)
                if (auto* modal = juce::ModalComponentManager::getInstance()->getModalComponent (i))
                    modal->exitModalState (0);

            dispatchUntil ([] { return juce::ModalComponentManager::getInstance()->getNumModalComponents() == 0; });
            editor.reset();
            processor.reset();
            juce::PluginHostType::jucePlugInClientCurrentWrapperType = juce::AudioProcessor::wrapperType_Undefined;
        }

        juce::File addTrack (const juce::String& name, bool present)
        {
            const auto file = music.getChildFile (name);
            touchFile (file, name);
            auto track = makeLibraryTrack (file.getFullPathName(), hashOf ((char) ('a' + name.length() % 6)));
            EXPECT_TRUE (SolvaranLibrary::upsertTracks (database, { track }).succeeded());

            if (! present)
            {
                EXPECT_TRUE (file.deleteFile());
            }

            return file;
        }

        Editor& open()
        {
            editor.reset (dynamic_cast<Editor*> (processor->createEditor()));
            editor->addToDesktop (0);
            editor->setVisible (true);
            return *editor;
        }

        int rows() { return editor->getLibraryPage().logic().getNumRows(); }

        juce::AlertWindow* waitForDialog (const juce::String& title)
        {
            juce::AlertWindow* found = nullptr;
            dispatchUntilWindow ([&]
            {
                auto* modal = dynamic_cast<juce::AlertWindow*> (juce::ModalComponentManager::getInstance()->getModalComponent (0));
                found = modal != nullptr && modal->getName() == title ? modal : nullptr;
                return found != nullptr;
            });
            return found;
        }

        juce::File database = getApplicationDataFolder().getChildFile ("solvaran-dj.sqlite");
        juce::File music = getApplicationDataFolder().getSiblingFile ("music");
        // The tests of one child share its home folder: each starts from an empty library.
        const bool emptied = getApplicationDataFolder().deleteRecursively() && music.deleteRecursively();
        SteeredAnalysis analysis;
        SolvaranScanQueue queue { queueOptions (database, 1, analysis) };
        std::unique_ptr<SolvaranAudioProcessor> processor;
        std::unique_ptr<Editor> editor;
    };
}

TEST (EditorLibraryWindow, ChecksPassOnAPrivateDisplay)
{
    if (onDisplay())
        GTEST_SKIP();

    PrivateDisplay display;
    SOLVARAN_REQUIRE_DISPLAY (display);
    TempFolder home;
    home.file (".config").createDirectory();

    const auto self = juce::File::getSpecialLocation (juce::File::currentExecutableFile);
    juce::String output, errors;
    const auto exitCode = runCommand ({ "env", "-u", "WAYLAND_DISPLAY", "DISPLAY=" + display.name(),
                                        "HOME=" + home.path().getFullPathName(),
                                        "XDG_CONFIG_HOME=" + home.file (".config").getFullPathName(),
                                        "XDG_DATA_HOME=" + home.file (".local/share").getFullPathName(),
                                        juce::String (onDisplayVariable) + "=1", self.getFullPathName(),
                                        "--gtest_filter=EditorLibraryOnDisplay.*" },
                                      output, errors, 120000);
    EXPECT_EQ (exitCode, 0) << output << errors;
    EXPECT_TRUE (output.contains ("[  PASSED  ] 3 tests")) << output;
}

TEST (EditorLibraryOnDisplay, TheCheckOffersTheMissingFilesAndTheirRemovalReachesTheTable)
{
    if (! onDisplay())
        GTEST_SKIP() << "runs inside EditorLibraryWindow.ChecksPassOnAPrivateDisplay";

    ApplicationRig rig;
    ASSERT_TRUE (getApplicationDataFolder().getFullPathName().startsWith (juce::SystemStats::getEnvironmentVariable ("HOME", "/nowhere")));
    rig.addTrack ("here.wav", true);
    rig.addTrack ("gone.wav", false);

    auto& editor = rig.open();
    ASSERT_TRUE (dispatchUntilWindow ([&] { return rig.rows() == 2; }));
    EXPECT_TRUE (editor.libraryMenuButton.isVisible());
    EXPECT_FALSE (editor.cancelWorkButton.isVisible());

    editor.getLibraryMenus().performLibraryMenuItem (12);
    auto* dialog = rig.waitForDialog ("Check unavailable files?");
    ASSERT_NE (dialog, nullptr);
    dialog->exitModalState (1);

    // The window's timer reports the check by asking about what it found.
    dialog = rig.waitForDialog ("Remove unavailable files?");
    ASSERT_NE (dialog, nullptr);
    EXPECT_TRUE (editor.cancelWorkButton.isVisible() || editor.libraryMenuButton.isVisible());
    dialog->exitModalState (1);

    ASSERT_TRUE (dispatchUntilWindow ([&] { return editor.getStatusText() == "Removed 1 track from the library"; }))
        << editor.getStatusText();
    ASSERT_TRUE (dispatchUntilWindow ([&] { return rig.rows() == 1; }));
    EXPECT_EQ (editor.getLibraryPage().logic().getRows()[0].fileName, "here.wav");
    EXPECT_TRUE (dispatchUntilWindow ([&] { return editor.libraryMenuButton.isVisible() && ! editor.cancelWorkButton.isVisible(); }));
}

TEST (EditorLibraryOnDisplay, CancelTakesTheLibraryButtonsPlaceWhileAnalysesRunAndStopsThem)
{
    if (! onDisplay())
        GTEST_SKIP() << "runs inside EditorLibraryWindow.ChecksPassOnAPrivateDisplay";

    ApplicationRig rig;
    rig.analysis.hold();
    auto& editor = rig.open();

    const auto file = rig.music.getChildFile ("new.wav");
    touchFile (file, "new");
    rig.queue.enqueue ({ file.getFullPathName() });
    ASSERT_TRUE (rig.analysis.waitForStarted (1));

    ASSERT_TRUE (dispatchUntilWindow ([&] { return editor.cancelWorkButton.isVisible() && editor.cancelWorkButton.isEnabled(); }));
    EXPECT_FALSE (editor.libraryMenuButton.isVisible());
    EXPECT_TRUE (editor.getStatusText().startsWith ("Analyzing 1")) << editor.getStatusText();   // discovery may still run

    editor.cancelWorkButton.triggerClick();
    ASSERT_TRUE (dispatchUntilWindow ([&] { return editor.getStatusText() == "Stopping active analyses..."
                                                   || ! editor.cancelWorkButton.isVisible(); }));
    rig.analysis.release();

    ASSERT_TRUE (dispatchUntilWindow ([&] { return editor.libraryMenuButton.isVisible() && ! editor.cancelWorkButton.isVisible(); }));
    EXPECT_EQ (rig.analysis.canceledPaths(), juce::StringArray (file.getFullPathName()));

    // The renaming service refuses a file the library cannot rename, without a dialog.
    editor.renameTrackFile ("sdjcollection:1:2:c1t1");
    EXPECT_EQ (editor.getStatusText(), "This shared track has no local audio file to rename");
}

TEST (EditorLibraryOnDisplay, TheMixPagesPlaylistImportReusesAnalysedTracksAndQueuesTheRest)
{
    if (! onDisplay())
        GTEST_SKIP() << "runs inside EditorLibraryWindow.ChecksPassOnAPrivateDisplay";

    ApplicationRig rig;
    const auto known = rig.music.getChildFile ("known.wav");
    touchFile (known, "known");
    auto track = makeLibraryTrack (known.getFullPathName(), hashOf ('a'));
    track.fileSize = known.getSize();
    track.modifiedTimeMs = known.getLastModificationTime().toMilliseconds();
    ASSERT_TRUE (SolvaranLibrary::upsertTracks (rig.database, { track }).succeeded());

    const auto fresh = rig.music.getChildFile ("fresh.wav");
    touchFile (fresh, "fresh");
    const auto playlist = rig.music.getChildFile ("set.m3u");
    ASSERT_TRUE (playlist.replaceWithText (known.getFullPathName() + "\n" + fresh.getFullPathName() + "\n"));

    auto& editor = rig.open();
    ASSERT_TRUE (dispatchUntilWindow ([&] { return rig.rows() == 1; }));

    editor.importPlaylistToLibrary (playlist);
    EXPECT_EQ (editor.getStatusText(), "Imported playlist | reused 1 analyzed tracks | queued 1 for analysis");
    ASSERT_TRUE (dispatchUntilWindow ([&] { return rig.rows() == 2; }));
    ASSERT_TRUE (rig.queue.waitUntilIdle (10000));
    EXPECT_EQ (rig.analysis.startedPaths(), juce::StringArray (fresh.getFullPathName()));

    editor.importPlaylistToLibrary (rig.music.getChildFile ("missing.m3u"));
    EXPECT_NE (editor.getStatusText(), "Imported playlist | reused 1 analyzed tracks | queued 1 for analysis")
        << "an unreadable playlist is reported, not imported";
}
