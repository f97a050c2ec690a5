#include "library/database/SolvaranDataFolder.h"
#include "library/scan/SolvaranScanQueue.h"
#include "library/stores/SolvaranLibraryGroups.h"
#include "model/text/SolvaranApplicationData.h"
#include "plugin/shell/ApplicationProcessSupport.h"
#include "plugin/shell/SolvaranQuitGuard.h"
#include "support/BlockedFolder.h"
#include "support/TestSupport.h"
#include "ui/library/SolvaranLibraryGroupDialog.h"
#include "ui/mix/SolvaranMixPageDialogs.h"
#include "ui/shared/SolvaranTextMeasure.h"
#include "ui/support/PaintedPixels.h"
#include "ui/window/EditorTestRig.h"
#include "ui/window/WindowManagerView.h"

// The application's main window; the tests' build leaves it out of the common module's header.
#include <juce_audio_plugin_client/utility/juce_CreatePluginFilter.h>
#include <zov_common/standalone/PluginStandaloneFilterWindow.h>

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <thread>

using namespace solvaran::test;
using Editor = SolvaranAudioProcessorEditor;

// The window as the application opens it: the processor runs as the standalone application and the
// window gets the application's scan queue, over the data folder of the test's own HOME. The outer
// test runs the EditorApplicationOnDisplay tests in a child on a private display.
namespace
{
    constexpr const char* onDisplayVariable = "SOLVARAN_TEST_EDITOR_APPLICATION_DISPLAY";
    // A child of its own, so that its data folder holds no Mix yet.
    constexpr const char* mixStoreDisplayVariable = "SOLVARAN_TEST_EDITOR_MIX_STORE_DISPLAY";
    // A child on a screen as small as a common laptop's.
    constexpr const char* smallScreenDisplayVariable = "SOLVARAN_TEST_EDITOR_SMALL_SCREEN_DISPLAY";

    /** The application's processor and scan queue, as its entry sets them up and takes them down. */
    struct ApplicationRig
    {
        ApplicationRig()
        {
            juce::PluginHostType::jucePlugInClientCurrentWrapperType = juce::AudioProcessor::wrapperType_Standalone;
            processor = makeProcessor();
            SolvaranScanQueue::Options options;
            options.threadCount = 1;
            queue = std::make_unique<SolvaranScanQueue> (options);
            // The queue restores on its own thread: done before a test sets the library up.
            EXPECT_TRUE (queue->waitUntilIdle (20000));
            processor->setLibraryServices ({ nullptr, queue.get() });
        }

        ~ApplicationRig()
        {
            queue.reset();
            processor.reset();
            juce::PluginHostType::jucePlugInClientCurrentWrapperType = juce::AudioProcessor::wrapperType_Undefined;
        }

        std::unique_ptr<Editor> open()
        {
            std::unique_ptr<Editor> editor (dynamic_cast<Editor*> (processor->createEditor()));
            editor->addToDesktop (0);
            editor->setVisible (true);
            return editor;
        }

        juce::File database() const { return getApplicationDataFolder().getChildFile ("solvaran-dj.sqlite"); }

        std::unique_ptr<SolvaranAudioProcessor> processor;
        std::unique_ptr<SolvaranScanQueue> queue;
    };

    /** The group dialog the window opened, once it is up. */
    SolvaranLibraryGroupDialog* waitForGroupDialog()
    {
        SolvaranLibraryGroupDialog* dialog = nullptr;

        dispatchUntilWindow ([&]
        {
            if (auto* window = dynamic_cast<juce::DialogWindow*> (juce::Component::getCurrentlyModalComponent()))
                dialog = dynamic_cast<SolvaranLibraryGroupDialog*> (window->getContentComponent());

            return dialog != nullptr;
        });

        return dialog;
    }

    /** The interface size and the desktop's scale back at 100 % when a test that changes them ends. */
    struct ScaleRestored
    {
        ~ScaleRestored()
        {
            PluginUiScale::reset();
            juce::Desktop::getInstance().setGlobalScaleFactor (1.0f);
        }
    };

    /** The application's main window, shown with settings of its own, and the editor it holds. */
    struct ShownApplicationWindow
    {
        ShownApplicationWindow()
        {
            window.setVisible (true);
            editor = dynamic_cast<Editor*> (window.getAudioProcessor()->getActiveEditor());
        }

        void* nativeHandle() { return window.getPeer()->getNativeHandle(); }

        TempFolder folder;
        juce::PropertiesFile settings { folder.file ("app.settings"), {} };
        PluginStandaloneFilterWindow window { "ZOV Solvaran DJ", juce::Colours::darkgrey, &settings, [] {}, [] {} };
        Editor* editor = nullptr;
    };

    bool dialogGone() { return dispatchUntilWindow ([] { return juce::Component::getCurrentlyModalComponent() == nullptr; }); }

    juce::StringArray listedFileNames (Editor& editor)
    {
        juce::StringArray names;

        for (const auto& track : editor.getLibraryPage().logic().getRows())
            names.add (track.fileName);

        return names;
    }
}

TEST (EditorApplication, ChecksPassOnAPrivateDisplay)
{
    if (runningOnPrivateDisplay (onDisplayVariable))
        GTEST_SKIP();

    runTestsOnPrivateDisplay (onDisplayVariable, "EditorApplicationOnDisplay.*", 6);
}

TEST (EditorApplicationOnDisplay, OpensAndClosesRepeatedlyWithTheScanQueue)
{
    if (! runningOnPrivateDisplay (onDisplayVariable))
        GTEST_SKIP() << "runs inside EditorApplication.ChecksPassOnAPrivateDisplay";

    ApplicationRig rig;
    ASSERT_TRUE (rig.processor->isApplication());

    for (int opening = 0; opening < 6; ++opening)
    {
        auto editor = rig.open();
        ASSERT_NE (editor, nullptr);
        EXPECT_TRUE (editor->canManageLibrary());
        EXPECT_EQ (editor->getAgentClient(), nullptr);
        EXPECT_FALSE (editor->appLibraryLabel.isVisible());
        ASSERT_TRUE (dispatchUntilWindow ([&] { return editor->isLibraryShown(); })) << editor->getStatusText();

        // Closing while the timer, the coordinator and the preview's loader are alive.
        if (opening % 2 == 1)
            editor->setActiveTab (Editor::mixPage);

        editor.reset();
        dispatchPendingMessages();
    }
}

TEST (EditorApplicationOnDisplay, DroppedAudioIsQueuedIntoTheChosenGroupAndListedOnceScanned)
{
    if (! runningOnPrivateDisplay (onDisplayVariable))
        GTEST_SKIP() << "runs inside EditorApplication.ChecksPassOnAPrivateDisplay";

    TempFolder music;
    const auto audio = music.file ("dropped tone.wav");
    juce::String error;
    ASSERT_TRUE (writeAudioFixture (audio, FixtureFormat::wav, makeSine (440.0, 44100.0, 1.0), 44100.0, error)) << error;
    const auto text = music.file ("notes.txt");
    ASSERT_TRUE (text.replaceWithText ("not audio"));

    ApplicationRig rig;
    auto editor = rig.open();
    ASSERT_TRUE (dispatchUntilWindow ([&] { return editor->isLibraryShown(); })) << editor->getStatusText();

    EXPECT_TRUE (editor->isInterestedInFileDrag ({ audio.getFullPathName() }));
    EXPECT_TRUE (editor->isInterestedInFileDrag ({ audio.getParentDirectory().getFullPathName() }));
    EXPECT_FALSE (editor->isInterestedInFileDrag ({ text.getFullPathName() }));

    // Managing groups from the group filter: a new group is stored and offered.
    editor->getLibraryPage().groupFilterBox().setSelectedId (SolvaranLibraryPageLogic::manageGroupsItem, juce::sendNotificationSync);
    auto* manager = waitForGroupDialog();
    ASSERT_NE (manager, nullptr);
    manager->nameEditor.setText ("Warm-up", juce::dontSendNotification);
    manager->createGroup();
    manager->okButton.triggerClick();
    ASSERT_TRUE (dialogGone());
    EXPECT_EQ (editor->getStatusText(), "Updated library groups");

    const auto stored = SolvaranLibrary::listGroups (rig.database());
    ASSERT_EQ (stored.groups.size(), 1u) << stored.error;
    EXPECT_EQ (stored.groups[0].name, "Warm-up");
    const auto groupId = stored.groups[0].id;

    // Dropped: the drop hint goes, the group is asked for, and the file is queued into it.
    editor->fileDragEnter ({ audio.getFullPathName() }, 10, 10);
    editor->filesDropped ({ audio.getFullPathName() }, 10, 10);
    EXPECT_FALSE (editor->getDropTarget().isFileDragOver());
    auto* chooser = waitForGroupDialog();
    ASSERT_NE (chooser, nullptr);
    chooser->toggleRow (1);
    chooser->okButton.triggerClick();
    ASSERT_TRUE (dialogGone());
    EXPECT_EQ (editor->getLibraryCommands().lastChosenGroup, groupId);
    EXPECT_TRUE (editor->getDropTarget().getPendingFiles().isEmpty());

    ASSERT_TRUE (dispatchUntilWindow ([&] { return listedFileNames (*editor).contains (audio.getFileName()); }))
        << editor->getStatusText() << " / " << listedFileNames (*editor).joinIntoString ("|");
    const auto* row = editor->getLibraryPage().logic().trackAt (0);
    ASSERT_NE (row, nullptr);
    EXPECT_EQ (row->groupId, groupId);
}

// The README's main job while the window is open: a command-line scan in a process of its own
// stores a track in the window's library. The window lists it without Refresh Library, and the
// Mix page's listing has it too (a Mix row waiting for it is no longer unavailable).
TEST (EditorApplicationOnDisplay, ATrackACommandLineScanStoresIsListedWithoutRefresh)
{
    if (! runningOnPrivateDisplay (onDisplayVariable))
        GTEST_SKIP() << "runs inside EditorApplication.ChecksPassOnAPrivateDisplay";

    TempFolder music, scanHome;
    const auto audio = music.file ("scanned elsewhere.wav");
    juce::String error;
    ASSERT_TRUE (writeAudioFixture (audio, FixtureFormat::wav, makeSine (440.0, 44100.0, 1.0), 44100.0, error)) << error;

    ApplicationRig rig;
    auto editor = rig.open();
    ASSERT_TRUE (dispatchUntilWindow ([&] { return editor->isLibraryShown(); })) << editor->getStatusText();
    ASSERT_FALSE (listedFileNames (*editor).contains (audio.getFileName()));

    // The scan runs in its own process while the window goes on ticking.
    const ApplicationProcess::Environment environment { scanHome.path(), freeLocalPort(), {} };
    const auto command = ApplicationProcess::command (environment, { "--solvaran-scan", "--solvaran-scan-threads=1",
                                                                     "--solvaran-scan-path=" + audio.getFullPathName(),
                                                                     "--solvaran-scan-db=" + rig.database().getFullPathName() });
    std::atomic<bool> scanned { false };
    int exitCode = -1;
    juce::String report, errors;
    std::thread scan ([&] { exitCode = runCommand (command, report, errors, 120000); scanned = true; });
    const auto ended = dispatchUntilWindow ([&] { return scanned.load(); });
    scan.join();
    ASSERT_TRUE (ended) << "the scan did not end";
    ASSERT_EQ (exitCode, 0) << errors;
    ASSERT_TRUE (report.contains ("\"scannedCount\": 1")) << report.substring (0, 400);

    ASSERT_TRUE (dispatchUntilWindow ([&] { return listedFileNames (*editor).contains (audio.getFileName()); }))
        << editor->getStatusText() << " / " << listedFileNames (*editor).joinIntoString ("|");
    EXPECT_TRUE (dispatchUntilWindow ([&] { return editor->getMixPage().getLogic().findTrack (audio.getFullPathName()) != nullptr; }));
}

TEST (EditorApplicationOnDisplay, TheMainWindowTellsTheWindowManagerItsMinimumAndShowsEverythingAtIt)
{
    if (! runningOnPrivateDisplay (onDisplayVariable))
        GTEST_SKIP() << "runs inside EditorApplication.ChecksPassOnAPrivateDisplay";

    WindowManagerView manager;
    ASSERT_TRUE (manager.problem().isEmpty()) << manager.problem();
    ShownApplicationWindow shown;
    auto& window = shown.window;
    auto* editor = shown.editor;
    ASSERT_NE (editor, nullptr);
    auto* handle = shown.nativeHandle();

    // The window's smallest size in the display's pixels at an interface size: the window's own
    // smallest size (1152 x 648) with the title bar and border around it.
    const auto border = window.getContentComponentBorder();
    const auto displayScale = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->scale;
    const auto expectedMinimum = [&] (double interfaceScale)
    {
        const auto scale = interfaceScale * displayScale;
        return juce::Point<int> (juce::roundToInt ((1152 + border.getLeftAndRight()) * scale),
                                 juce::roundToInt ((648 + border.getTopAndBottom()) * scale));
    };
    const auto onDisplay = [&] { return juce::Desktop::getInstance().getDisplays().logicalToPhysical (window.getPeer()->getBounds()); };
    // The hints describe the window as it is now and carry the minimum.
    const auto hintsCarryMinimum = [&] (double interfaceScale)
    {
        return dispatchUntilWindow ([&]
        {
            const auto hints = manager.sizeHints (handle);
            return hints.minimumSize == expectedMinimum (interfaceScale) && hints.userBounds == onDisplay();
        });
    };

    ASSERT_TRUE (hintsCarryMinimum (1.0)) << "shown";
    clickAtCentre (window, editor->configButton);
    ASSERT_TRUE (dispatchUntilWindow ([&] { return editor->getActiveTab() == Editor::configPage; }));

    const struct
    {
        const char* change;
        std::function<void()> make;
        double interfaceScale;
    } changes[] {
        { "resized by the application", [&] { window.setSize (1400, 900); }, 1.0 },
        { "moved by the application", [&] { window.setTopLeftPosition (60, 40); }, 1.0 },
        // As the framework does when it moves the window, or paints it after some idle seconds.
        { "hints replaced by their position and size", [&] { manager.replaceSizeHints (handle, onDisplay()); }, 1.0 },
        { "interface size raised", [&] { clickAtCentre (window, editor->getConfigPage().largerButton); }, 1.1 },
        { "interface size lowered", [&] { clickAtCentre (window, editor->getConfigPage().smallerButton); }, 1.0 },
    };

    for (const auto& change : changes)
    {
        change.make();
        const auto hints = manager.sizeHints (handle);
        EXPECT_TRUE (hintsCarryMinimum (change.interfaceScale))
            << change.change << ": minimum " << (hints.minimumSize ? hints.minimumSize->toString() : "none") << ", size "
            << (hints.userBounds ? hints.userBounds->toString() : "none") << ", window " << onDisplay().toString();
    }

    // Made as small as the hints allow, the window shows all of the LIBRARY page: the editor
    // shrinks to its smallest size and the bottom row's controls lie inside the window.
    clickAtCentre (window, editor->libraryButton);
    ASSERT_TRUE (dispatchUntilWindow ([&] { return editor->getActiveTab() == Editor::libraryPage; }));
    const auto minimum = expectedMinimum (1.0);
    manager.resize (handle, minimum.x, minimum.y);
    ASSERT_TRUE (dispatchUntilWindow ([&] { return onDisplay().getWidth() == minimum.x && onDisplay().getHeight() == minimum.y; }))
        << onDisplay().toString();
    ASSERT_TRUE (dispatchUntilWindow ([&] { return editor->getWidth() == 1152 && editor->getHeight() == 648; }))
        << editor->getBounds().toString();

    const auto inside = window.getLocalBounds();
    auto& bar = editor->getPlaybackBar();

    for (auto* control : std::initializer_list<juce::Component*> { editor, &editor->statusLabel, &bar, &bar.playButton, &bar.nextButton })
    {
        ASSERT_TRUE (control->isShowing());
        EXPECT_TRUE (inside.contains (window.getLocalArea (control, control->getLocalBounds())))
            << window.getLocalArea (control, control->getLocalBounds()).toString() << " in " << inside.toString();
    }
}

// Under a window manager that frames windows without telling the framework about the frame (twm),
// each interface-size change used to put the window a title bar lower, and a window grown past
// the screen's bottom hid its bottom row. Now every change leaves the window where it was, moved
// only as far as its new size needs to keep it and its frame wholly on the screen; going back to a
// smaller size keeps that place.
TEST (EditorApplicationOnDisplay, TheMainWindowKeepsItsPlaceAndStaysOnScreenWhenItsSizeChanges)
{
    if (! runningOnPrivateDisplay (onDisplayVariable))
        GTEST_SKIP() << "runs inside EditorApplication.ChecksPassOnAPrivateDisplay";

    const juce::File twm ("/usr/bin/twm");

    if (! twm.existsAsFile())
        GTEST_SKIP() << "twm is not installed (scripts/packages.txt lists it)";

    WindowManagerView display;
    ASSERT_TRUE (display.problem().isEmpty()) << display.problem();

    const ScaleRestored scaleRestored;

    juce::ChildProcess windowManager;
    ASSERT_TRUE (windowManager.start (juce::StringArray { twm.getFullPathName() }, 0));
    const juce::ScopeGuard stopWindowManager { [&] { windowManager.kill(); } };

    ShownApplicationWindow shown;
    auto& window = shown.window;
    auto* editor = shown.editor;
    ASSERT_NE (editor, nullptr);
    auto* handle = shown.nativeHandle();

    // Framed, painted and still (the framework asks for its position again at its first paint).
    ASSERT_TRUE (dispatchUntilWindow ([&] { return display.placement (handle).framed; })) << "twm did not frame the window";
    auto settled = display.placement (handle);
    ASSERT_TRUE (dispatchUntilWindow ([&]
    {
        const auto now = display.placement (handle);
        const auto still = now.frame == settled.frame && dispatchWindowTicks (3) && display.placement (handle).frame == now.frame;
        settled = display.placement (handle);
        return still;
    }));

    const auto screen = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();
    ASSERT_NE (screen, nullptr);
    const auto screenArea = juce::Desktop::getInstance().getDisplays().logicalToPhysical (screen->userArea);

    clickAtCentre (window, editor->configButton);
    ASSERT_TRUE (dispatchUntilWindow ([&] { return editor->getActiveTab() == Editor::configPage; }));
    auto& config = editor->getConfigPage();

    const struct
    {
        const char* step;
        juce::Button* button;
        int percent;
    } steps[] {
        { "110 %", &config.largerButton, 110 }, { "120 %", &config.largerButton, 120 }, { "130 %", &config.largerButton, 130 },
        { "back to 120 %", &config.smallerButton, 120 }, { "back to 100 %", &config.defaultSizeButton, 100 },
    };

    auto before = settled;

    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.step);
        clickAtCentre (window, *step.button);
        ASSERT_TRUE (dispatchUntilWindow ([&] { return PluginUiScale::currentScaleText() == juce::String (step.percent) + "%"; }));

        // The new size on the display, and the window at rest there.
        auto now = display.placement (handle);
        ASSERT_TRUE (dispatchUntilWindow ([&]
        {
            const auto seen = display.placement (handle);
            const auto still = seen.frame == now.frame && seen.area.getWidth() != before.area.getWidth() && dispatchWindowTicks (3)
                               && display.placement (handle).frame == seen.frame;
            now = display.placement (handle);
            return still;
        })) << now.area.toString();

        // Where the frame was, moved the least for the new size to fit on the screen.
        const auto frame = now.frame;
        const auto expectedX = juce::jmax (screenArea.getX(), juce::jmin (before.frame.getX(), screenArea.getRight() - frame.getWidth()));
        const auto expectedY = juce::jmax (screenArea.getY(), juce::jmin (before.frame.getY(), screenArea.getBottom() - frame.getHeight()));
        EXPECT_NEAR (frame.getX(), expectedX, 1) << frame.toString() << " after " << before.frame.toString();
        EXPECT_NEAR (frame.getY(), expectedY, 1) << frame.toString() << " after " << before.frame.toString();
        EXPECT_TRUE (screenArea.contains (frame)) << frame.toString() << " on " << screenArea.toString();
        before = now;
    }
}

// The application's window draws its title bar in the theme's colours: after CONFIG's Light, then
// Dark, what the display shows of the title bar is the dark theme's (it stayed light), and back.
TEST (EditorApplicationOnDisplay, TheTitleBarTakesTheThemeChosenOnConfig)
{
    if (! runningOnPrivateDisplay (onDisplayVariable))
        GTEST_SKIP() << "runs inside EditorApplication.ChecksPassOnAPrivateDisplay";

    WindowManagerView display;
    ASSERT_TRUE (display.problem().isEmpty()) << display.problem();
    ShownApplicationWindow shown;
    auto& window = shown.window;
    auto* editor = shown.editor;
    ASSERT_NE (editor, nullptr);
    auto* handle = shown.nativeHandle();

    clickAtCentre (window, editor->configButton);
    ASSERT_TRUE (dispatchUntilWindow ([&] { return editor->getActiveTab() == Editor::configPage; }));
    auto& config = editor->getConfigPage();

    // The title bar's fill as shown, beside the Options button and left of the title: dark when it
    // stands out more from white than from black.
    const auto titleBarIsDark = [&]
    {
        const auto scale = window.getDesktopScaleFactor() * window.getPeer()->getPlatformScaleFactor();
        const auto strip = (juce::Rectangle<int> (80, 2, 120, window.getTitleBarHeight() - 4).toDouble() * scale).toNearestInt();
        const auto shown = display.shownPixels (handle, strip);

        if (! shown.isValid())
            return std::optional<bool>();

        const auto fill = commonestColour (shown, shown.getBounds());
        return std::optional<bool> (contrastRatio (fill, juce::Colours::white) > contrastRatio (fill, juce::Colours::black));
    };

    for (const auto dark : { false, true, false })
    {
        SCOPED_TRACE (dark ? "Dark" : "Light");
        clickAtCentre (window, dark ? config.darkButton : config.lightButton);
        ASSERT_EQ (editor->getLookAndFeelManager().isDark(), dark);
        EXPECT_TRUE (dispatchUntilWindow ([&] { return titleBarIsDark() == std::optional<bool> (dark); }));
    }
}

// On a 1366 x 768 screen the window at 120 % and more was larger than the screen, and its minimum
// too, so it could not be made to fit: the Library's buttons at its right, the status line at its
// bottom and the close button lay off the screen. At every interface size, the one the window
// opens with and each chosen on CONFIG, the window with its frame and its smallest size lie on the
// screen, and so does the bottom row's last control.
TEST (EditorSmallScreenOnDisplay, TheMainWindowAndItsMinimumFitTheScreenAtEveryInterfaceSize)
{
    if (! runningOnPrivateDisplay (smallScreenDisplayVariable))
        GTEST_SKIP() << "runs inside EditorApplication.SmallScreenChecksPassOnAPrivateDisplay";

    const juce::File twm ("/usr/bin/twm");

    if (! twm.existsAsFile())
        GTEST_SKIP() << "twm is not installed (scripts/packages.txt lists it)";

    WindowManagerView display;
    ASSERT_TRUE (display.problem().isEmpty()) << display.problem();

    const ScaleRestored scaleRestored;
    const juce::ScopeGuard storedScaleRemoved { [] { PluginGlobals::getSettingsFile().deleteFile(); } };

    {
        // The size the user chose in an earlier run.
        juce::PropertiesFile stored (PluginGlobals::getSettingsFile(), PluginGlobals::settingsFileOptions());
        stored.setValue ("scaleFactor", "130%");
        ASSERT_TRUE (stored.save());
    }

    juce::ChildProcess windowManager;
    ASSERT_TRUE (windowManager.start (juce::StringArray { twm.getFullPathName() }, 0));
    const juce::ScopeGuard stopWindowManager { [&] { windowManager.kill(); } };

    ShownApplicationWindow shown;
    auto& window = shown.window;
    auto* editor = shown.editor;
    ASSERT_NE (editor, nullptr);
    ASSERT_EQ (PluginUiScale::currentScaleText(), "130%");
    auto* handle = shown.nativeHandle();

    const auto& displays = juce::Desktop::getInstance().getDisplays();
    // In the display's pixels, whatever the interface size.
    const auto inPixels = [&displays] (juce::Rectangle<int> area)
    {
        return (area.toDouble() * (double) displays.getPrimaryDisplay()->scale).toNearestInt();
    };
    const auto screen = inPixels (displays.getPrimaryDisplay()->userArea);
    ASSERT_EQ (screen, juce::Rectangle<int> (0, 0, 1366, 768));

    // Framed by the window manager and at rest: the same frame over a few ticks of the window.
    const auto settle = [&]
    {
        auto seen = display.placement (handle);
        return dispatchUntilWindow ([&]
        {
            const auto now = display.placement (handle);
            const auto still = now.framed && now.frame == seen.frame && dispatchWindowTicks (3) && display.placement (handle).frame == now.frame;
            seen = display.placement (handle);
            return still;
        });
    };

    const auto expectFits = [&] (const juce::String& when)
    {
        SCOPED_TRACE (when);
        ASSERT_TRUE (settle()) << display.placement (handle).frame.toString();
        const auto placed = display.placement (handle);
        EXPECT_TRUE (screen.contains (placed.frame)) << placed.frame.toString();

        // The smallest window the window manager allows, with the frame around it.
        const auto minimum = display.sizeHints (handle).minimumSize;
        ASSERT_TRUE (minimum.has_value());
        EXPECT_LE (minimum->x + placed.frame.getWidth() - placed.area.getWidth(), screen.getWidth()) << minimum->toString();
        EXPECT_LE (minimum->y + placed.frame.getHeight() - placed.area.getHeight(), screen.getHeight()) << minimum->toString();

        for (auto* control : std::initializer_list<juce::Component*> { &editor->statusLabel, &editor->removeButton, &editor->configButton })
        {
            if (control->isShowing())
            {
                EXPECT_TRUE (screen.contains (inPixels (control->getScreenBounds()))) << inPixels (control->getScreenBounds()).toString();
            }
        }
    };

    expectFits ("opened at 130 %");

    clickAtCentre (window, editor->configButton);
    ASSERT_TRUE (dispatchUntilWindow ([&] { return editor->getActiveTab() == Editor::configPage; }));
    auto& config = editor->getConfigPage();

    const struct
    {
        juce::Button* button;
        int percent;
    } steps[] { { &config.largerButton, 140 }, { &config.largerButton, 150 }, { &config.smallerButton, 140 },
                { &config.defaultSizeButton, 100 }, { &config.largerButton, 110 }, { &config.largerButton, 120 } };

    for (const auto& step : steps)
    {
        clickAtCentre (window, *step.button);
        ASSERT_TRUE (dispatchUntilWindow ([&] { return PluginUiScale::currentScaleText() == juce::String (step.percent) + "%"; }));
        expectFits (juce::String (step.percent) + " % chosen");
    }

    clickAtCentre (window, editor->libraryButton);
    ASSERT_TRUE (dispatchUntilWindow ([&] { return editor->getActiveTab() == Editor::libraryPage; }));
    expectFits ("LIBRARY at 120 %");
}

TEST (EditorApplication, SmallScreenChecksPassOnAPrivateDisplay)
{
    if (runningOnPrivateDisplay (smallScreenDisplayVariable))
        GTEST_SKIP();

    runTestsOnPrivateDisplay (smallScreenDisplayVariable, "EditorSmallScreenOnDisplay.*", 1, {}, "1366x768x24");
}

TEST (EditorApplication, MixStoreChecksPassOnAPrivateDisplay)
{
    if (runningOnPrivateDisplay (mixStoreDisplayVariable))
        GTEST_SKIP();

    runTestsOnPrivateDisplay (mixStoreDisplayVariable, "EditorMixStoreOnDisplay.*", 8);
}

namespace
{
    // The window's pages take the process for the application when it has an application
    // factory, as the application's own entry gives it; the Mix page then keeps its Mixes in
    // the data folder's store through its document worker.
    struct AsTheApplication
    {
        AsTheApplication()  { juce::JUCEApplicationBase::createInstance = [] () -> juce::JUCEApplicationBase* { return nullptr; }; }
        ~AsTheApplication() { juce::JUCEApplicationBase::createInstance = nullptr; }
    };

    /** A component's type and name, for a failure message. */
    juce::String describeComponent (const juce::Component* component)
    {
        if (component == nullptr)
            return "nothing";

        return juce::String (typeid (*component).name()) + " \"" + component->getName() + "\"";
    }

    /** Types the count into the Mix page's Tracks field and presses Return. */
    void typeTrackCount (Editor& editor, int count)
    {
        editor.setActiveTab (Editor::mixPage);
        auto& field = editor.getMixPage().tracksField;
        auto* peer = editor.getPeer();
        ASSERT_NE (peer, nullptr);
        // No window manager gives the window the focus on a click; asked for before the display
        // has mapped the window, it never comes. So the window has it before the field is clicked,
        // and the field takes the keys once the display has told the window.
        ASSERT_TRUE (dispatchUntilWindow ([&] { peer->grabFocus(); return peer->isFocused(); }));
        // A user clicks the field once it is there to be edited: the Mix page's loading card
        // covers it until the page has its library, which can come after the Library page's rows.
        ASSERT_TRUE (dispatchUntilWindow ([&]
        {
            return field.isShowing() && field.isEnabled() && ! field.isReadOnly() && receivesClickAtCentre (editor, field);
        })) << field.isShowing() << field.isEnabled() << field.isReadOnly() << receivesClickAtCentre (editor, field);
        clickAtCentre (editor, field);
        ASSERT_TRUE (dispatchUntilWindow ([&] { return field.hasKeyboardFocus (false); }))
            << "the display's focus on the window: " << peer->isFocused()
            << ", the keys with: " << describeComponent (juce::Component::getCurrentlyFocusedComponent())
            << ", modal: " << describeComponent (juce::Component::getCurrentlyModalComponent());
        peer->handleKeyPress (juce::KeyPress ('a', juce::ModifierKeys::commandModifier, 0));

        for (auto c : juce::String (count))
            peer->handleKeyPress (juce::KeyPress ((int) c, juce::ModifierKeys(), c));

        peer->handleKeyPress (juce::KeyPress (juce::KeyPress::returnKey));
    }

    /** The Mix store of the children's shared data folder, emptied before and after a test that
        stores Mixes in it (the other tests start from an empty store). */
    struct EmptyStore
    {
        explicit EmptyStore (const juce::File& folder) : data (folder) { empty(); }
        ~EmptyStore() { empty(); }

        void empty() const
        {
            data.getChildFile ("mixes.json").deleteFile();
            data.getChildFile ("mixes").deleteRecursively();
            data.getChildFile ("mix-history").deleteRecursively();
            data.getChildFile (SolvaranMixRepository::keptFolderName).deleteRecursively();
        }

        juce::File data;
    };

    /** The target track count of the stored Mix when its file and its history's current revision
        agree, else -1. */
    int storedTrackCount (const juce::File& data, const juce::String& id)
    {
        const auto loaded = SolvaranMixDocument::loadFile (data.getChildFile ("mixes").getChildFile (id + ".sdjmix"));
        SolvaranMixHistory history;
        juce::String error;

        if (loaded.error.isNotEmpty() || ! SolvaranMixRepository::readHistory (data.getChildFile ("mix-history").getChildFile (id), history, error)
            || history.currentDocument() != loaded.document)
            return -1;

        return loaded.document.targetTrackCount;
    }

    /** The application's window over a data folder that holds no Mix and whose Mix store cannot
        be written: a read-only folder does not stop root, so a file stands where the store's
        history folder must be, which stops every user. The status line's clock stands still
        unless the test moves it, so a message stays until then. */
    struct BlockedStoreRig
    {
        BlockedStoreRig()
        {
            EXPECT_TRUE (data.createDirectory().wasOk());
            EXPECT_FALSE (data.getChildFile ("mixes.json").exists()) << "the data folder already holds Mixes";
            EXPECT_TRUE (blocker.replaceWithText ("not a folder"));
            editor = rig.open();
            editor->statusClock = [this] { return clock; };
        }

        ~BlockedStoreRig()
        {
            // A Mix edited over the blocked store is kept aside as the window closes; the next
            // test starts without it.
            editor.reset();
            blocker.deleteFile();
            data.getChildFile (SolvaranMixRepository::keptFolderName).deleteRecursively();
        }

        SolvaranMixComponent& page() { return editor->getMixPage(); }
        SolvaranMixPageLogic& logic() { return page().getLogic(); }

        bool saysStoreProblem() const
        {
            const auto text = editor->getStatusText();
            return text.contains ("The Mix store cannot be written: ") && text.contains ("mix-history is a file, not a folder");
        }

        /** The start has opened the Mix and listed the library; another message (the Mix page's
            tempo note, the library's) has covered the start's, and has faded. */
        bool startedAndFaded()
        {
            if (! dispatchUntilWindow ([this] { return logic().isMixDocumentLoaded() && editor->isLibraryShown(); }))
                return false;

            editor->showStatusMessage (otherMessage);
            passMessageTime();
            return true;
        }

        void passMessageTime() { clock += SolvaranStatusLine::showMilliseconds + SolvaranStatusLine::fadeMilliseconds + 1000.0; }

        void setTrackCount (int count) { typeTrackCount (*editor, count); }

        AsTheApplication asTheApplication;
        const juce::File data = getApplicationDataFolder();
        const juce::File blocker = data.getChildFile ("mix-history");
        const juce::String otherMessage { "Mix BPM will follow the first track" };
        double clock = juce::Time::getMillisecondCounterHiRes();
        ApplicationRig rig;
        std::unique_ptr<Editor> editor;
    };
}

// The window says that the store cannot be written and why, at start and on each save, and comes
// back to it after other messages; nothing is written meanwhile.
TEST (EditorMixStoreOnDisplay, AStoreThatCannotBeWrittenIsToldAtStartAndOnEachSave)
{
    if (! runningOnPrivateDisplay (mixStoreDisplayVariable))
        GTEST_SKIP() << "runs inside EditorApplication.MixStoreChecksPassOnAPrivateDisplay";

    BlockedStoreRig rig;
    ASSERT_TRUE (rig.startedAndFaded());
    EXPECT_TRUE (dispatchUntilWindow ([&] { return rig.saysStoreProblem(); })) << rig.editor->getStatusText();

    // While the clock stands, the other message would stay: only the save's answer puts the store
    // problem back.
    for (auto count : { 9, 11 })
    {
        rig.editor->showStatusMessage (rig.otherMessage);
        rig.setTrackCount (count);
        ASSERT_TRUE (dispatchUntilWindow ([&] { return rig.logic().document().targetTrackCount == count && rig.saysStoreProblem(); }))
            << rig.editor->getStatusText();
    }

    EXPECT_FALSE (rig.data.getChildFile ("mixes.json").exists());
    EXPECT_TRUE (rig.data.getChildFile ("mixes").findChildFiles (juce::File::findFiles, true).isEmpty());
    EXPECT_EQ (rig.blocker.loadFileAsString(), "not a folder");
}

// The Mix stays open, and the first edit once the store can be written stores it with every
// change; the line lets the problem go.
TEST (EditorMixStoreOnDisplay, TheOpenMixIsStoredByTheFirstEditOnceTheStoreCanBeWritten)
{
    if (! runningOnPrivateDisplay (mixStoreDisplayVariable))
        GTEST_SKIP() << "runs inside EditorApplication.MixStoreChecksPassOnAPrivateDisplay";

    BlockedStoreRig rig;
    ASSERT_TRUE (rig.startedAndFaded());
    ASSERT_TRUE (dispatchUntilWindow ([&] { return rig.saysStoreProblem(); })) << rig.editor->getStatusText();

    ASSERT_TRUE (rig.blocker.deleteFile());
    rig.setTrackCount (12);
    const auto id = rig.logic().getActiveMixId();
    const auto stored = rig.data.getChildFile ("mixes").getChildFile (id + ".sdjmix");
    EXPECT_TRUE (dispatchUntilWindow ([&]
    {
        return stored.existsAsFile() && rig.data.getChildFile ("mixes.json").loadFileAsString().contains (id)
            && SolvaranMixDocument::loadFile (stored).document.targetTrackCount == 12;
    })) << rig.editor->getStatusText();

    rig.passMessageTime();
    EXPECT_TRUE (dispatchUntilWindow ([&] { return ! rig.editor->getStatusText().contains ("The Mix store cannot be written"); }))
        << rig.editor->getStatusText();
}

// Eleven stored Mixes of a newer release: the window, at its smallest size, tells them all in one
// alert that stands whole on the display. Each reason wraps whole in the alert's list, which the
// user scrolls with the mouse wheel to read the ones below; every reason is wholly in view at some
// point, readable against its background.
TEST (EditorMixStoreOnDisplay, ElevenRefusedMixesAreEachToldWholeAtTheSmallestWindow)
{
    if (! runningOnPrivateDisplay (mixStoreDisplayVariable))
        GTEST_SKIP() << "runs inside EditorApplication.MixStoreChecksPassOnAPrivateDisplay";

    // The children share one data folder: the store starts empty and is left empty.
    const auto data = getApplicationDataFolder();
    EmptyStore emptyStore (data);

    ASSERT_TRUE (data.createDirectory().wasOk());
    juce::StringArray reasons;
    juce::String entries;

    for (int i = 1; i <= 11; ++i)
    {
        const auto name = "From a Newer Release " + juce::String (i);
        const auto id = juce::Uuid().toString();
        const auto file = data.getChildFile ("mixes").getChildFile (id + ".sdjmix");
        ASSERT_TRUE (file.getParentDirectory().createDirectory());
        ASSERT_TRUE (file.replaceWithText ("{\"format\": \"zov-solvaran-dj-mix\", \"version\": 2, \"name\": \"" + name + "\"}"));
        entries << (entries.isEmpty() ? "" : ", ") << "{\"id\": \"" << id << "\", \"name\": \"" << name << "\"}";
        reasons.add ("Could not open the Mix \"" + name + "\"; its files were kept unchanged: This Mix was saved by a "
                     "newer version of Solvaran DJ: " + file.getFullPathName() + " version 2 is not supported");
    }

    ASSERT_TRUE (data.getChildFile ("mixes.json").replaceWithText ("{\"format\": \"zov-solvaran-dj-mix-catalog\", \"version\": 1, "
                                                                  "\"activeMixId\": \"\", \"entries\": [" + entries + "]}"));

    AsTheApplication asTheApplication;
    ApplicationRig rig;
    auto editor = rig.open();
    editor->setSize (1152, 648);
    ASSERT_TRUE (dispatchUntilWindow ([&] { return editor->getWidth() == 1152 && editor->getHeight() == 648; }));

    juce::AlertWindow* alert = nullptr;
    ASSERT_TRUE (dispatchUntilWindow ([&]
    {
        alert = dynamic_cast<juce::AlertWindow*> (juce::Component::getCurrentlyModalComponent());
        return alert != nullptr && alert->isShowing();
    })) << editor->getStatusText();

    EXPECT_EQ (alert->getName(), "11 saved Mixes could not be opened");

    for (const auto& reason : reasons)
        EXPECT_FALSE (editor->getStatusText().contains (reason.substring (0, 30))) << "told twice: " << editor->getStatusText();

    // The alert stands whole on the display, its list between the title and the button.
    const auto userArea = juce::Desktop::getInstance().getDisplays().getDisplayForRect (alert->getScreenBounds())->userArea;
    EXPECT_TRUE (userArea.contains (alert->getScreenBounds())) << alert->getScreenBounds().toString() << " on " << userArea.toString();

    juce::Button* button = nullptr;

    for (auto* child : alert->getChildren())
        if (auto* textButton = dynamic_cast<juce::TextButton*> (child))
            button = textButton;

    auto* list = dynamic_cast<juce::TextEditor*> (alert->findChildWithID (SolvaranMixPageDialogs::itemsBoxId));
    ASSERT_NE (button, nullptr);
    ASSERT_NE (list, nullptr);
    ASSERT_TRUE (list->isShowing());
    EXPECT_TRUE (alert->getLocalBounds().contains (list->getBounds())) << list->getBounds().toString();
    EXPECT_LE (list->getBottom(), button->getY()) << list->getBounds().toString() << " over " << button->getBounds().toString();

    // What the list shows: the part of the text inside its border. Each reason is looked for while
    // the user scrolls down with the wheel, until the list's end is in view.
    const auto shownArea = list->getBorder().subtractedFrom (list->getLocalBounds());
    const auto text = list->getText();
    std::vector<bool> seenWhole (reasons.size(), false);
    const auto look = [&]
    {
        for (int i = 0; i < reasons.size(); ++i)
        {
            const auto start = text.indexOf (reasons[i]);
            ASSERT_GE (start, 0) << reasons[i];
            const auto bounds = list->getTextBounds ({ start, start + reasons[i].length() }).getBounds();
            seenWhole[(size_t) i] = seenWhole[(size_t) i] || shownArea.contains (bounds);
        }
    };

    const auto endShown = [&]
    {
        return shownArea.contains (list->getTextBounds ({ text.length() - 1, text.length() }).getBounds());
    };

    auto* peer = alert->getPeer();
    ASSERT_NE (peer, nullptr);
    const auto overList = alert->getLocalPoint (list, list->getLocalBounds().getCentre()).toFloat()
                        * static_cast<juce::Component&> (*alert).getDesktopScaleFactor();
    juce::MouseWheelDetails wheel { 0.0f, -0.1f, false, false, false };
    look();

    for (int step = 0; step < 200 && ! endShown(); ++step)
    {
        peer->handleMouseWheel (juce::MouseInputSource::InputSourceType::mouse, overList, juce::Time::currentTimeMillis(), wheel);
        dispatchPendingMessages();
        look();
    }

    EXPECT_TRUE (endShown()) << "the wheel did not reach the list's end";

    for (int i = 0; i < reasons.size(); ++i)
        EXPECT_TRUE (seenWhole[(size_t) i]) << "never wholly in view: " << reasons[i];

    // The list's ink stands out from its background.
    EXPECT_GE (textContrast (paintedImage (*alert), list->getBounds()), 4.5);

    clickAtCentre (*alert, *button);
    EXPECT_TRUE (dialogGone());
}

// A stored Mix edited while a file blocks its store (its history folder, or its Mix file's folder):
// the status line says that the edit is not saved, and a "Ready" does not cover it; the store
// freed and the window closed at once, the edit is stored.
TEST (EditorMixStoreOnDisplay, AnEditMadeWhileTheStoreIsBlockedIsStoredWhenTheWindowCloses)
{
    if (! runningOnPrivateDisplay (mixStoreDisplayVariable))
        GTEST_SKIP() << "runs inside EditorApplication.MixStoreChecksPassOnAPrivateDisplay";

    struct Case
    {
        const char* blocked;
        juce::String standing;
    };

    const auto data = getApplicationDataFolder();
    const Case cases[] = {
        { "mix-history", SolvaranMixPageLogic::notSavedMessage + juce::String ("Could not create the Mix undo history folder: ")
                             + data.getChildFile ("mix-history").getFullPathName() + " is a file, not a folder" },
        { "mixes", SolvaranMixRepository::projectionNotUpdatedMessage },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.blocked);
        EmptyStore emptyStore (data);
        AsTheApplication asTheApplication;
        ApplicationRig rig;
        juce::String id;

        {
            auto editor = rig.open();
            double clock = juce::Time::getMillisecondCounterHiRes();
            editor->statusClock = [&clock] { return clock; };
            auto& logic = editor->getMixPage().getLogic();
            ASSERT_TRUE (dispatchUntilWindow ([&] { return logic.isMixDocumentLoaded() && editor->isLibraryShown(); }));
            id = logic.getActiveMixId();
            ASSERT_TRUE (dispatchUntilWindow ([&] { return storedTrackCount (data, id) == 10; }));

            BlockedFolder blocked (data.getChildFile (c.blocked));
            ASSERT_TRUE (blocked.isBlocking());
            typeTrackCount (*editor, 5);
            ASSERT_TRUE (dispatchUntilWindow ([&] { return logic.document().targetTrackCount == 5 && logic.getSaveProblem().isNotEmpty(); }));

            // Once the failure's own message has gone, the line keeps saying it, also over "Ready".
            clock += SolvaranStatusLine::showMilliseconds + SolvaranStatusLine::fadeMilliseconds + 1000.0;
            EXPECT_TRUE (dispatchUntilWindow ([&] { return editor->getStatusText().startsWith (c.standing); })) << editor->getStatusText();
            editor->showStatusMessage (SolvaranWindowTexts::readyText);
            EXPECT_TRUE (editor->getStatusText().startsWith (c.standing)) << editor->getStatusText();

            blocked.free();
        }

        EXPECT_EQ (storedTrackCount (data, id), 5);
    }
}

// Quitting while the store still refuses an edit would lose it: the application asks first, with
// the reason the line gives. Staying keeps the window and the edit; "Quit Anyway" quits; once the
// store holds the Mix, a quit asks nothing.
TEST (EditorMixStoreOnDisplay, QuittingWithAnEditTheStoreRefusedAsksFirstAndStayingKeepsIt)
{
    if (! runningOnPrivateDisplay (mixStoreDisplayVariable))
        GTEST_SKIP() << "runs inside EditorApplication.MixStoreChecksPassOnAPrivateDisplay";

    const auto data = getApplicationDataFolder();
    EmptyStore emptyStore (data);
    AsTheApplication asTheApplication;
    ApplicationRig rig;
    auto editor = rig.open();
    auto& logic = editor->getMixPage().getLogic();
    ASSERT_TRUE (dispatchUntilWindow ([&] { return logic.isMixDocumentLoaded() && editor->isLibraryShown(); }));
    const auto id = logic.getActiveMixId();
    ASSERT_TRUE (dispatchUntilWindow ([&] { return storedTrackCount (data, id) == 10; }));

    SolvaranQuitGuard guard;
    int quits = 0;
    const auto requestQuit = [&]
    {
        guard.requestQuit ([&]() -> SolvaranUnsavedWork* { return editor.get(); }, [&] { ++quits; }, editor.get());
    };
    const auto answer = [&] (const juce::String& buttonText)
    {
        auto* question = dynamic_cast<juce::AlertWindow*> (guard.getQuestion());
        ASSERT_NE (question, nullptr);
        juce::Button* button = nullptr;

        for (auto* child : question->getChildren())
            if (auto* b = dynamic_cast<juce::Button*> (child); b != nullptr && b->getButtonText() == buttonText)
                button = b;

        ASSERT_NE (button, nullptr) << buttonText;
        clickAtCentre (*question, *button);
        ASSERT_TRUE (dispatchUntilWindow ([&] { return guard.getQuestion() == nullptr; }));
    };

    {
        BlockedFolder blocked (data.getChildFile ("mix-history"));
        ASSERT_TRUE (blocked.isBlocking());
        typeTrackCount (*editor, 5);
        ASSERT_TRUE (dispatchUntilWindow ([&] { return logic.document().targetTrackCount == 5 && logic.getSaveProblem().isNotEmpty(); }));

        requestQuit();
        auto* question = dynamic_cast<juce::AlertWindow*> (guard.getQuestion());
        ASSERT_NE (question, nullptr) << "quit without a word";
        EXPECT_EQ (question->getName(), SolvaranQuitGuard::questionTitle);
        EXPECT_TRUE (guard.getAskedText().startsWith (logic.getSaveProblem())) << guard.getAskedText();
        EXPECT_TRUE (guard.getAskedText().startsWith (SolvaranMixPageLogic::notSavedMessage)) << guard.getAskedText();
        EXPECT_EQ (quits, 0);

        answer (SolvaranQuitGuard::stayText);
        EXPECT_EQ (quits, 0);
        EXPECT_TRUE (editor->isShowing());
        EXPECT_EQ (logic.document().targetTrackCount, 5);

        requestQuit();
        answer (SolvaranQuitGuard::quitText);
        EXPECT_EQ (quits, 1);

        blocked.free();
    }

    typeTrackCount (*editor, 6);
    ASSERT_TRUE (dispatchUntilWindow ([&] { return storedTrackCount (data, id) == 6 && logic.getSaveProblem().isEmpty(); }));
    SolvaranQuitGuard nextQuit;
    nextQuit.requestQuit ([&]() -> SolvaranUnsavedWork* { return editor.get(); }, [&] { ++quits; }, editor.get());
    EXPECT_EQ (nextQuit.getQuestion(), nullptr);
    EXPECT_EQ (quits, 2);
}

namespace
{
    /** The Mixes kept aside in the data folder. */
    juce::Array<juce::File> keptCopies (const juce::File& data)
    {
        return data.getChildFile (SolvaranMixRepository::keptFolderName).findChildFiles (juce::File::findDirectories, false, "*");
    }

    /** The alert with the title once it is up and takes the input, else null. */
    juce::AlertWindow* waitForAlert (const juce::String& title)
    {
        juce::AlertWindow* alert = nullptr;
        dispatchUntilWindow ([&]
        {
            alert = dynamic_cast<juce::AlertWindow*> (juce::Component::getCurrentlyModalComponent());
            return alert != nullptr && alert->isShowing() && alert->getName() == title;
        });
        return alert != nullptr && alert->getName() == title ? alert : nullptr;
    }

    /** Clicks the alert's button with the text. */
    void clickAlertButton (juce::AlertWindow& alert, const juce::String& text)
    {
        for (auto* child : alert.getChildren())
            if (auto* button = dynamic_cast<juce::Button*> (child); button != nullptr && button->getButtonText() == text)
            {
                clickAtCentre (alert, *button);
                return;
            }

        ADD_FAILURE() << "no button " << text;
    }
}

// The window closes while the store still refuses an edit (the host closing the window, a quit
// that cannot wait): the Mix is kept aside, and the next start offers it back. Take Back stores
// it as that Mix with its undo steps, Drop removes the copy, Later leaves it for the start after.
TEST (EditorMixStoreOnDisplay, AnEditTheStoreRefusesAtCloseIsKeptAndOfferedBackAtTheNextStart)
{
    if (! runningOnPrivateDisplay (mixStoreDisplayVariable))
        GTEST_SKIP() << "runs inside EditorApplication.MixStoreChecksPassOnAPrivateDisplay";

    struct Case
    {
        const char* name;
        const char* answer;
        bool blockedAtNextStart;
        int count;          // shown and stored after the answer
        bool keptAfter;
        juce::String told;  // the status line after the answer begins with it
    };

    const Case cases[] = {
        { "taken back", "Take Back", false, 5, false, "Took back the unsaved changes to \"Untitled Mix\"" },
        { "dropped", "Drop", false, 10, false, "Dropped the unsaved Mix changes kept in " },
        { "left for later", "Later", false, 10, true, {} },
        { "taken back while the store still refuses", "Take Back", true, 10, true,
          "The unsaved Mix changes were not taken back: Could not create the Mix undo history folder: " },
    };
    const auto data = getApplicationDataFolder();

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EmptyStore emptyStore (data);
        AsTheApplication asTheApplication;
        ApplicationRig rig;
        juce::String id;

        {
            auto editor = rig.open();
            auto& logic = editor->getMixPage().getLogic();
            ASSERT_TRUE (dispatchUntilWindow ([&] { return logic.isMixDocumentLoaded() && editor->isLibraryShown(); }));
            id = logic.getActiveMixId();
            ASSERT_TRUE (dispatchUntilWindow ([&] { return storedTrackCount (data, id) == 10; }));

            BlockedFolder blocked (data.getChildFile ("mix-history"));
            ASSERT_TRUE (blocked.isBlocking());
            typeTrackCount (*editor, 5);
            ASSERT_TRUE (dispatchUntilWindow ([&] { return logic.document().targetTrackCount == 5 && logic.getSaveProblem().isNotEmpty(); }));
            editor.reset();
        }

        EXPECT_EQ (storedTrackCount (data, id), 10);
        ASSERT_EQ (keptCopies (data).size(), 1) << "the edit went with the window";
        const auto kept = keptCopies (data)[0];
        EXPECT_TRUE (kept.getFileName().startsWith (id + SolvaranMixRepository::keptNameMarker)) << kept.getFileName();

        std::optional<BlockedFolder> stillBlocked;

        if (c.blockedAtNextStart)
            ASSERT_TRUE (stillBlocked.emplace (data.getChildFile ("mix-history")).isBlocking());

        auto editor = rig.open();
        const auto clock = juce::Time::getMillisecondCounterHiRes();
        editor->statusClock = [clock] { return clock; };
        auto& logic = editor->getMixPage().getLogic();
        auto* offer = waitForAlert (SolvaranMixPageLogic::keptMixOfferTitle);
        ASSERT_NE (offer, nullptr) << "the kept edit was not offered";
        ASSERT_EQ (logic.getKeptMixes().size(), 1u);
        EXPECT_EQ (logic.getKeptMixes()[0].folder, kept);
        EXPECT_EQ (logic.document().targetTrackCount, 10);

        clickAlertButton (*offer, c.answer);
        EXPECT_TRUE (dispatchUntilWindow ([&]
        {
            return juce::Component::getCurrentlyModalComponent() == nullptr && ! logic.isDocumentOperationPending()
                && logic.document().targetTrackCount == c.count && kept.isDirectory() == c.keptAfter
                && (c.blockedAtNextStart || storedTrackCount (data, id) == c.count)
                && editor->getStatusText().startsWith (c.told);
        })) << logic.document().targetTrackCount << " " << storedTrackCount (data, id) << " " << kept.isDirectory()
            << " " << editor->getStatusText();
        EXPECT_EQ (logic.getActiveMixId(), id);
        EXPECT_EQ (keptCopies (data).size(), c.keptAfter ? 1 : 0);

        // Taken back with its undo steps: Undo goes back to what the store held.
        EXPECT_EQ (logic.canUndoOrRedo (false), c.count == 5);

        if (c.count == 5)
            EXPECT_EQ (logic.undoTooltip(), "Undo Change Target Track Count (Ctrl/Cmd+Z)");

        editor.reset();
        stillBlocked.reset();
        EXPECT_EQ (storedTrackCount (data, id), c.count);

        if (c.keptAfter)
        {
            editor = rig.open();
            auto* again = waitForAlert (SolvaranMixPageLogic::keptMixOfferTitle);
            ASSERT_NE (again, nullptr) << "not offered again after Later";
            clickAlertButton (*again, "Drop");
            EXPECT_TRUE (dispatchUntilWindow ([&] { return ! kept.exists(); }));
            editor.reset();
        }
    }
}

// A kept copy that cannot be read is refused with its reason and left as it is; it is not offered.
TEST (EditorMixStoreOnDisplay, AKeptCopyThatCannotBeReadIsToldAndLeftAsItIs)
{
    if (! runningOnPrivateDisplay (mixStoreDisplayVariable))
        GTEST_SKIP() << "runs inside EditorApplication.MixStoreChecksPassOnAPrivateDisplay";

    const auto data = getApplicationDataFolder();
    EmptyStore emptyStore (data);
    const auto kept = data.getChildFile (SolvaranMixRepository::keptFolderName)
                          .getChildFile (juce::Uuid().toDashedString() + SolvaranMixRepository::keptNameMarker + "20260101-120000");
    const auto manifest = kept.getChildFile ("history.json");
    ASSERT_TRUE (kept.createDirectory());
    ASSERT_TRUE (manifest.replaceWithText ("{\"format\": \"zov-solvaran-dj-mix-history\", \"ver"));

    AsTheApplication asTheApplication;
    ApplicationRig rig;
    auto editor = rig.open();
    auto& logic = editor->getMixPage().getLogic();
    auto* told = waitForAlert ("A saved Mix could not be opened");
    ASSERT_NE (told, nullptr) << editor->getStatusText();
    auto* list = dynamic_cast<juce::TextEditor*> (told->findChildWithID (SolvaranMixPageDialogs::itemsBoxId));
    ASSERT_NE (list, nullptr);
    EXPECT_TRUE (list->getText().startsWith ("The unsaved changes to a Mix kept in " + kept.getFullPathName()
                                             + " cannot be read, so they were left as they are: ")) << list->getText();
    EXPECT_TRUE (logic.getKeptMixes().empty());

    clickAlertButton (*told, "OK");
    EXPECT_TRUE (dialogGone());
    editor.reset();
    EXPECT_EQ (manifest.loadFileAsString(), "{\"format\": \"zov-solvaran-dj-mix-history\", \"ver");
    EXPECT_EQ (kept.findChildFiles (juce::File::findFilesAndDirectories, true).size(), 1);
}

// A stored Mix whose undo history cannot be reached at start: the window says that the history
// was not opened and why, and Undo has nothing. Once the store is free again the next edit stores
// a new history, and the earlier one, back in its place by then, is kept aside, not pruned.
TEST (EditorMixStoreOnDisplay, AnUndoHistoryThatCannotBeOpenedAtStartIsToldAndKept)
{
    if (! runningOnPrivateDisplay (mixStoreDisplayVariable))
        GTEST_SKIP() << "runs inside EditorApplication.MixStoreChecksPassOnAPrivateDisplay";

    const auto data = getApplicationDataFolder();
    EmptyStore emptyStore (data);
    AsTheApplication asTheApplication;
    ApplicationRig rig;
    juce::String id;
    juce::StringArray earlierRevisions;

    {
        auto editor = rig.open();
        auto& logic = editor->getMixPage().getLogic();
        ASSERT_TRUE (dispatchUntilWindow ([&] { return logic.isMixDocumentLoaded() && editor->isLibraryShown(); }));
        id = logic.getActiveMixId();
        typeTrackCount (*editor, 7);
        ASSERT_TRUE (dispatchUntilWindow ([&] { return storedTrackCount (data, id) == 7; }));
    }

    for (const auto& file : data.getChildFile ("mix-history").getChildFile (id).findChildFiles (juce::File::findFiles, false, "*.sdjmix"))
        earlierRevisions.add (file.getFileName());

    ASSERT_EQ (earlierRevisions.size(), 2);
    BlockedFolder blocked (data.getChildFile ("mix-history"));
    ASSERT_TRUE (blocked.isBlocking());

    {
        auto editor = rig.open();
        double clock = juce::Time::getMillisecondCounterHiRes();
        editor->statusClock = [&clock] { return clock; };
        auto& page = editor->getMixPage();
        auto& logic = page.getLogic();
        ASSERT_TRUE (dispatchUntilWindow ([&] { return logic.isMixDocumentLoaded() && editor->isLibraryShown(); }));
        ASSERT_EQ (logic.getActiveMixId(), id);
        EXPECT_EQ (logic.document().targetTrackCount, 7);
        EXPECT_FALSE (page.undoButton.isEnabled());

        clock += SolvaranStatusLine::showMilliseconds + SolvaranStatusLine::fadeMilliseconds + 1000.0;
        // The line may cut the path to its file name to show the reason whole.
        EXPECT_TRUE (dispatchUntilWindow ([&]
        {
            const auto text = editor->getStatusText();
            return text.startsWith (SolvaranMixPageLogic::historyNotReadMessage + juce::String ("Could not create the Mix undo history folder: "))
                && text.endsWith ("mix-history is a file, not a folder");
        })) << editor->getStatusText();

        blocked.free();
        typeTrackCount (*editor, 9);
        ASSERT_TRUE (dispatchUntilWindow ([&] { return storedTrackCount (data, id) == 9; }));
        clock += SolvaranStatusLine::showMilliseconds + SolvaranStatusLine::fadeMilliseconds + 1000.0;
        EXPECT_TRUE (dispatchUntilWindow ([&] { return ! editor->getStatusText().startsWith (SolvaranMixPageLogic::historyNotReadMessage); }))
            << editor->getStatusText();
    }

    juce::StringArray kept;

    for (const auto& folder : data.getChildFile ("mix-history").findChildFiles (juce::File::findDirectories, false, id + "-unreadable-*"))
        for (const auto& file : folder.findChildFiles (juce::File::findFiles, false, "*.sdjmix"))
            kept.add (file.getFileName());

    for (const auto& revision : earlierRevisions)
        EXPECT_TRUE (kept.contains (revision)) << revision << " was not kept";
}
