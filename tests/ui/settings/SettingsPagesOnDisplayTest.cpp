#include "agent/support/AgentTestPeers.h"
#include "plugin/shell/ApplicationProcessSupport.h"
#include "support/AudioEngineTestSupport.h"
#include "support/LocalHttpServer.h"
#include "ui/capture/SolvaranCapture.h"
#include "ui/shared/SolvaranTooltipWindow.h"
#include "ui/shared/SolvaranWindowPreferences.h"
#include "ui/window/SolvaranAudioProcessorEditor.h"

#include <gtest/gtest.h>

using namespace solvaran::test;
using Editor = SolvaranAudioProcessorEditor;
using Mode = SolvaranAppearance::Mode;

// The pages need a display: the outer test starts a private one and runs the
// SettingsPagesOnDisplay tests again in a child of this program started on it.
namespace
{
    constexpr const char* onDisplayVariable = "SOLVARAN_TEST_SETTINGS_PAGES_DISPLAY";

    bool waitFor (const std::function<bool()>& condition) { return dispatchUntil (condition, 20000); }

    /** A configuration folder of the test's own, so the settings file starts absent; the
        process's interface scale is 100 % before and after. */
    struct FreshSettingsFile
    {
        FreshSettingsFile()  { PluginUiScale::reset(); }
        ~FreshSettingsFile() { PluginUiScale::reset(); }

        TempFolder folder;
        ScopedEnvironmentVariable xdg { "XDG_CONFIG_HOME", folder.file ("config").getFullPathName().toRawUTF8() };
    };

    /** Creates processors as the standalone application does, for the scope. */
    struct AsApplication
    {
        AsApplication()  { juce::PluginHostType::jucePlugInClientCurrentWrapperType = juce::AudioProcessor::wrapperType_Standalone; }
        ~AsApplication() { juce::PluginHostType::jucePlugInClientCurrentWrapperType = juce::AudioProcessor::wrapperType_Undefined; }
    };

    /** A processor (plug-in, or application inside AsApplication) and its window on the desktop.
        The plug-in's agent client looks for the application on a port of its own and never
        launches it. */
    struct WindowRig
    {
        WindowRig()
        {
            processor = makeProcessor();

            if (! processor->isApplication())
                processor->setLibraryAgentClient (SolvaranLibraryAgentClientSlot (new SolvaranLibraryAgentClient (quickClientOptions (unusedPort()))));
        }

        Editor& open()
        {
            editor.reset (dynamic_cast<Editor*> (processor->createEditor()));
            editor->addToDesktop (0);
            editor->setVisible (true);
            return *editor;
        }

        void close()
        {
            editor.reset();
            dispatchPendingMessages();
        }

        ~WindowRig() { close(); }

        std::unique_ptr<SolvaranAudioProcessor> processor;
        std::unique_ptr<Editor> editor;
    };

    template <typename Page>
    struct PageOnDesktop
    {
        template <typename... Args>
        explicit PageOnDesktop (int width, int height, Args&&... args) : page (manager, std::forward<Args> (args)...)
        {
            manager.setLookAndFeel (&page, manager.getLookAndFeel (1), 1, manager.getChangeCounter());
            page.setSize (width, height);
            page.addToDesktop (0);
            page.setVisible (true);
        }

        ~PageOnDesktop() { page.setLookAndFeel (nullptr); }

        PluginLookAndFeelManager manager;
        Page page;
    };

    /** A left click at the middle of `target`, delivered through the window of `top` as the user's is
        (the window's pixels are the component's under the interface scale). */
    void clickThroughWindow (juce::Component& top, juce::Component& target)
    {
        auto* peer = top.getPeer();
        ASSERT_NE (peer, nullptr);
        const auto at = top.getLocalPoint (&target, target.getLocalBounds().getCentre()).toFloat() * top.getDesktopScaleFactor();
        const auto time = juce::Time::getMillisecondCounter();
        const auto source = juce::MouseInputSource::InputSourceType::mouse;
        peer->handleMouseEvent (source, at, juce::ModifierKeys::leftButtonModifier, 0.0f, 0.0f, time);
        peer->handleMouseEvent (source, at, juce::ModifierKeys(), 0.0f, 0.0f, time + 10);
    }

    const juce::String feed = R"({"projects":[
        {"name":"Solvaran DJ","version":"1.4.0","download":"https://www.zovsoftware.com/sdj/download"},
        {"name":"Other Tool","version":"2.1","download":"http://plain.example.com/other.tar.gz"},
        {"name":"broken","version":3}]})";
}

TEST (SettingsPages, ChecksPassOnAPrivateDisplay)
{
    if (runningOnPrivateDisplay (onDisplayVariable))
        GTEST_SKIP();

    runTestsOnPrivateDisplay (onDisplayVariable, "SettingsPagesOnDisplay.*", 14);
}

#define SKIP_UNLESS_ON_DISPLAY() \
    if (! runningOnPrivateDisplay (onDisplayVariable)) GTEST_SKIP() << "runs inside SettingsPages.ChecksPassOnAPrivateDisplay"

//==============================================================================
TEST (SettingsPagesOnDisplay, ConfigControlsReportOnceAndSettersStaySilent)
{
    SKIP_UNLESS_ON_DISPLAY();

    PageOnDesktop<SolvaranConfigComponent> rig (1152, 600);
    auto& page = rig.page;
    std::vector<Mode> modes;
    std::vector<int> scales;
    std::vector<std::pair<int, bool>> tooltips;
    page.onAppearanceModeChanged = [&] (Mode mode) { modes.push_back (mode); };
    page.onInterfaceScaleChanged = [&] (int percent) { scales.push_back (percent); };
    page.onTooltipSettingsChanged = [&] (int delay, bool restart) { tooltips.emplace_back (delay, restart); };

    page.setThemeSelection (Mode::dark);
    page.setInterfaceScale (140);
    page.setTooltipSettings (2200, true);
    dispatchPendingMessages();
    EXPECT_TRUE (modes.empty() && scales.empty() && tooltips.empty());
    EXPECT_TRUE (page.darkButton.getToggleState());
    EXPECT_FALSE (page.lightButton.getToggleState());
    EXPECT_DOUBLE_EQ (page.delaySlider.getValue(), 2.2);

    // "A+" at 140 reports 150 once, after the click; then it cannot be clicked.
    page.largerButton.triggerClick();
    ASSERT_TRUE (waitFor ([&] { return ! scales.empty(); }));
    dispatchPendingMessages();
    EXPECT_EQ (scales, std::vector<int> { 150 });
    EXPECT_EQ (page.scaleValue.getText(), "150%");
    EXPECT_FALSE (page.largerButton.isEnabled());

    // The buttons' states for the scale.
    const struct { int percent; bool smaller, larger, useDefault; } states[] = {
        { 70, false, true, true }, { 80, true, true, true }, { 100, true, true, false }, { 150, true, false, true }, { 40, false, true, true },
    };

    for (const auto& s : states)
    {
        page.setInterfaceScale (s.percent);
        EXPECT_EQ (page.smallerButton.isEnabled(), s.smaller) << s.percent;
        EXPECT_EQ (page.largerButton.isEnabled(), s.larger) << s.percent;
        EXPECT_EQ (page.defaultSizeButton.isEnabled(), s.useDefault) << s.percent;
    }

    EXPECT_EQ (page.scaleValue.getText(), "70%");   // 40 is limited to the range

    // While dragging the label follows and nothing is reported until the release.
    scales.clear();
    page.setInterfaceScale (100);
    page.scaleSlider.onDragStart();
    for (auto value : { 110.0, 120.0, 130.0 })
    {
        page.scaleSlider.setValue (value, juce::sendNotificationSync);
        EXPECT_EQ (page.scaleValue.getText(), juce::String ((int) value) + "%");
    }
    EXPECT_TRUE (scales.empty());
    page.scaleSlider.onDragEnd();
    EXPECT_EQ (scales, std::vector<int> { 130 });

    // The theme buttons report their modes; the restart toggle reports the delay with its state.
    page.systemButton.triggerClick();
    ASSERT_TRUE (waitFor ([&] { return ! modes.empty(); }));
    EXPECT_EQ (modes, std::vector<Mode> { Mode::system });
    EXPECT_TRUE (page.systemButton.getToggleState());
    EXPECT_FALSE (page.darkButton.getToggleState());

    page.restartToggle.triggerClick();
    ASSERT_TRUE (waitFor ([&] { return ! tooltips.empty(); }));
    EXPECT_EQ (tooltips.back(), std::make_pair (2200, false));

    page.delaySlider.setValue (1.7, juce::sendNotificationSync);
    EXPECT_EQ (tooltips.back(), std::make_pair (1700, false));
}

TEST (SettingsPagesOnDisplay, ConfigLayoutAndWelcomeMode)
{
    SKIP_UNLESS_ON_DISPLAY();

    PageOnDesktop<SolvaranConfigComponent> rig (1200, 700);
    auto& page = rig.page;

    // 1200 wide: content 960 wide, 120 from the left; the block is at most 476 high.
    EXPECT_EQ (page.getThemePanel().getX(), 120);
    EXPECT_EQ (page.getSizePanel().getRight(), 120 + 960);
    EXPECT_EQ (page.getTooltipPanel().getHeight(), 114);
    EXPECT_EQ (page.getTooltipPanel().getBottom() - page.getThemePanel().getY(), 476);
    EXPECT_EQ (page.getThemePanel().getWidth(), juce::roundToInt ((960 - 14) * 0.62));
    EXPECT_TRUE (page.delaySlider.isVisible());
    EXPECT_FALSE (page.continueButton.isVisible());

    page.setWelcomeMode (true);
    EXPECT_EQ (page.title.getText(), "WELCOME TO SOLVARAN DJ");
    EXPECT_TRUE (page.getTooltipPanel().isEmpty());
    EXPECT_EQ (page.getThemePanel().getHeight(), 348);
    EXPECT_TRUE (page.continueButton.isVisible());
    EXPECT_EQ (page.continueButton.getBounds().getWidth(), 190);
    EXPECT_EQ (page.continueButton.getBounds().getHeight(), 36);

    for (auto* hidden : std::initializer_list<juce::Component*> { &page.tooltipHeading, &page.delaySlider, &page.restartToggle, &page.delayDefault })
        EXPECT_FALSE (hidden->isVisible());

    page.setWelcomeMode (false);
    page.setSize (900, 700);
    EXPECT_EQ (page.getThemePanel().getX(), 14);
    EXPECT_EQ (page.getSizePanel().getRight(), 14 + 872);
    EXPECT_EQ (page.title.getText(), "INTERFACE");

    // A page too small for its panels still lays out without negative sizes.
    page.setSize (120, 90);
    EXPECT_GE (page.getSizePanel().getWidth(), 0);
    EXPECT_GE (page.defaultSizeButton.getWidth(), 0);
}

TEST (SettingsPagesOnDisplay, ConfigChangesPersistAcrossARestart)
{
    SKIP_UNLESS_ON_DISPLAY();
    FreshSettingsFile settingsFile;

    {
        WindowRig rig;
        auto& editor = rig.open();
        EXPECT_EQ (editor.getActiveTab(), Editor::libraryPage);   // a plug-in never shows the welcome
        editor.configButton.triggerClick();
        ASSERT_TRUE (waitFor ([&] { return editor.getActiveTab() == Editor::configPage; }));
        auto& config = editor.getConfigPage();
        EXPECT_TRUE (config.isVisible());
        EXPECT_EQ (config.getBounds(), editor.getMixPage().getBounds());

        // Nothing chosen yet: the mode follows the "Dark mode" parameter provisionally.
        EXPECT_FALSE (rig.processor->appearance.hasStoredMode);
        rig.processor->getBoolParameter (PluginParamSlots::preferDark)->setValueNotifyingHost (0.0f);
        ASSERT_TRUE (waitFor ([&] { return ! editor.getLookAndFeelManager().isDark(); }));

        config.darkButton.triggerClick();
        ASSERT_TRUE (waitFor ([&] { return rig.processor->appearance.hasStoredMode; }));
        EXPECT_EQ (rig.processor->appearance.mode, Mode::dark);
        EXPECT_TRUE (rig.processor->isDarkAppearance());
        EXPECT_TRUE (rig.processor->getBoolParameter (PluginParamSlots::preferDark)->get());
        EXPECT_TRUE (editor.getLookAndFeelManager().isDark());

        config.largerButton.triggerClick();
        ASSERT_TRUE (waitFor ([&] { return PluginUiScale::currentScaleText() == "110%"; }));
        EXPECT_EQ (config.scaleValue.getText(), "110%");

        config.delaySlider.setValue (2.2, juce::sendNotificationSync);
        config.restartToggle.triggerClick();
        ASSERT_TRUE (waitFor ([&] { return rig.processor->restartTooltipDelay; }));
        EXPECT_EQ (rig.processor->tooltipDelayMilliseconds, 2200);

        auto* tooltips = [&]() -> SolvaranTooltipWindow*
        {
            for (auto* child : editor.getChildren())
                if (auto* window = dynamic_cast<SolvaranTooltipWindow*> (child))
                    return window;
            return nullptr;
        }();
        ASSERT_NE (tooltips, nullptr);   // the restarting tooltip window took over at once
        EXPECT_EQ (tooltips->delayMilliseconds, 2200);

        // Saved at each change, not only when the processor goes.
        const auto stored = PluginGlobals::getSettingsFile().loadFileAsString();
        EXPECT_TRUE (stored.contains ("dark")) << stored;
        EXPECT_TRUE (stored.contains ("2200")) << stored;
    }

    // A new process reads the same file.
    PluginUiScale::reset();
    WindowRig rig;
    EXPECT_EQ (rig.processor->appearance.mode, Mode::dark);
    EXPECT_TRUE (rig.processor->appearance.hasStoredMode);
    EXPECT_EQ (rig.processor->tooltipDelayMilliseconds, 2200);
    EXPECT_TRUE (rig.processor->restartTooltipDelay);
    EXPECT_EQ (PluginUiScale::currentScaleText(), "110%");

    auto& editor = rig.open();
    editor.setActiveTab (Editor::configPage);
    auto& config = editor.getConfigPage();
    EXPECT_TRUE (config.darkButton.getToggleState());
    EXPECT_EQ (config.scaleValue.getText(), "110%");
    EXPECT_DOUBLE_EQ (config.delaySlider.getValue(), 2.2);
    EXPECT_TRUE (config.restartToggle.getToggleState());
    EXPECT_TRUE (editor.getLookAndFeelManager().isDark());
}

// A settings file may hold a size between the slider's steps: the page tells the size the window
// runs at, and a step goes on from there.
TEST (SettingsPagesOnDisplay, ConfigShowsTheInterfaceSizeTheWindowRunsAt)
{
    SKIP_UNLESS_ON_DISPLAY();
    FreshSettingsFile settingsFile;

    {
        juce::PropertiesFile file (PluginGlobals::getSettingsFile(), PluginGlobals::settingsFileOptions());
        file.setValue ("scaleFactor", "125%");
        ASSERT_TRUE (file.save());
    }

    struct DesktopScaleRestored
    {
        ~DesktopScaleRestored() { juce::Desktop::getInstance().setGlobalScaleFactor (1.0f); }
    } desktopScaleRestored;

    const auto runsAt = [] { return juce::String (juce::roundToInt (juce::Desktop::getInstance().getGlobalScaleFactor() * 100.0f)) + "%"; };

    WindowRig rig;
    auto& editor = rig.open();
    ASSERT_EQ (runsAt(), "125%") << "the window runs at the stored size";

    clickThroughWindow (editor, editor.configButton);
    ASSERT_TRUE (waitFor ([&] { return editor.getActiveTab() == Editor::configPage; }));
    auto& config = editor.getConfigPage();
    EXPECT_EQ (config.scaleValue.getText(), runsAt());
    EXPECT_TRUE (config.smallerButton.isEnabled() && config.largerButton.isEnabled() && config.defaultSizeButton.isEnabled());

    clickThroughWindow (editor, config.largerButton);
    ASSERT_TRUE (waitFor ([&] { return PluginUiScale::currentScaleText() == "130%"; }));
    EXPECT_EQ (runsAt(), "130%");
    EXPECT_EQ (config.scaleValue.getText(), runsAt());
}

// A plug-in whose theme nobody chose in the settings file follows the "Dark mode" parameter the
// host's project restores, also when the host restores it after opening the window (as Ardour
// does): CONFIG ticks the theme the window is drawn in.
TEST (SettingsPagesOnDisplay, ARestoredPluginShowsTheThemeInUseOnConfig)
{
    SKIP_UNLESS_ON_DISPLAY();
    FreshSettingsFile settingsFile;

    const auto savedState = [] (bool dark)
    {
        auto saved = makeProcessor();
        saved->getBoolParameter (PluginParamSlots::preferDark)->setValueNotifyingHost (dark ? 1.0f : 0.0f);
        juce::MemoryBlock state;
        saved->getStateInformation (state);
        return state;
    };

    for (const auto dark : { true, false })
    {
        for (const auto restoredAfterOpening : { true, false })
        {
            SCOPED_TRACE (juce::String (dark ? "dark" : "light") + (restoredAfterOpening ? ", restored after opening" : ", restored before"));
            const auto state = savedState (dark);

            // The new instance starts with the other theme, as a fresh plug-in may.
            WindowRig rig;
            rig.processor->getBoolParameter (PluginParamSlots::preferDark)->setValueNotifyingHost (dark ? 0.0f : 1.0f);
            ASSERT_FALSE (rig.processor->appearance.hasStoredMode);

            if (! restoredAfterOpening)
                rig.processor->setStateInformation (state.getData(), (int) state.getSize());

            auto& editor = rig.open();

            if (restoredAfterOpening)
                rig.processor->setStateInformation (state.getData(), (int) state.getSize());

            ASSERT_TRUE (waitFor ([&] { return editor.getLookAndFeelManager().isDark() == dark; }));
            clickThroughWindow (editor, editor.configButton);
            ASSERT_TRUE (waitFor ([&] { return editor.getActiveTab() == Editor::configPage; }));
            auto& config = editor.getConfigPage();
            EXPECT_EQ (config.darkButton.getToggleState(), dark);
            EXPECT_EQ (config.lightButton.getToggleState(), ! dark);
            EXPECT_FALSE (config.systemButton.getToggleState());
        }
    }
}

// The plug-in's window opened in Light; the application switched to Dark since. The user clicks
// Light in the plug-in: the file holds the look the window shows.
TEST (SettingsPagesOnDisplay, ALookChosenAgainInAWindowShowingItOutOfDateIsStored)
{
    SKIP_UNLESS_ON_DISPLAY();
    FreshSettingsFile settingsFile;
    const auto stored = [] { return juce::PropertiesFile (PluginGlobals::settingsFileOptions()).getValue (SolvaranGlobals::appearanceModeKey); };

    {
        SolvaranGlobals earlier (true);
        SolvaranWindowPreferences::setAppearanceMode (earlier, Mode::light);
    }

    WindowRig rig;
    auto& editor = rig.open();
    clickThroughWindow (editor, editor.configButton);
    ASSERT_TRUE (waitFor ([&] { return editor.getActiveTab() == Editor::configPage; }));
    auto& config = editor.getConfigPage();
    ASSERT_TRUE (config.lightButton.getToggleState());

    {
        SolvaranGlobals application (true);
        SolvaranWindowPreferences::setAppearanceMode (application, Mode::dark);
    }

    ASSERT_EQ (stored(), "dark");
    clickThroughWindow (editor, config.lightButton);
    EXPECT_TRUE (waitFor ([&] { return stored() == "light"; })) << stored();
    EXPECT_TRUE (config.lightButton.getToggleState());
    EXPECT_FALSE (editor.getLookAndFeelManager().isDark());
}

// A look chosen while the settings file cannot be written (here a file size limit lets no byte
// be written, as a full disk does) is shown for the run and the file keeps the old choice. CONFIG,
// where it was chosen, says it was not saved and why, in ink on the page, and so does the status
// line; a later save that succeeds (choosing again, or the setup's end) stores it and takes both
// back.
TEST (SettingsPagesOnDisplay, ALookThatCannotBeSavedIsToldOnConfigUntilALaterSaveStoresIt)
{
    SKIP_UNLESS_ON_DISPLAY();
    FreshSettingsFile settingsFile;
    AsApplication application;
    const auto stored = [] { return juce::PropertiesFile (PluginGlobals::settingsFileOptions()).getValue (SolvaranGlobals::appearanceModeKey); };
    const juce::String notSaved ("Appearance not saved: File too large");

    WindowRig rig;
    auto& editor = rig.open();
    ASSERT_EQ (editor.getActiveTab(), Editor::configPage);   // the first run's setup
    auto& config = editor.getConfigPage();
    clickThroughWindow (editor, config.lightButton);
    ASSERT_TRUE (waitFor ([&] { return stored() == "light"; })) << stored();
    EXPECT_FALSE (config.saveProblem.isShowing());

    // The label's ink: pixels of its area that differ from the page behind it.
    const auto inkOfNote = [&]
    {
        const auto area = editor.getLocalArea (&config, config.saveProblem.getBounds());
        const auto image = editor.createComponentSnapshot (area, true, 1.0f);
        const auto ground = config.findColour (juce::ResizableWindow::backgroundColourId);
        int ink = 0;

        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                ink += std::abs (image.getPixelAt (x, y).getPerceivedBrightness() - ground.getPerceivedBrightness()) > 0.25f ? 1 : 0;

        return ink;
    };

    const auto chooseWithoutRoom = [&] (SolvaranConfigComponent::ThemeButton& button)
    {
        ScopedFileSizeLimit full (0);   // no byte fits, as on a full disk
        clickThroughWindow (editor, button);
    };

    chooseWithoutRoom (config.darkButton);
    ASSERT_TRUE (waitFor ([&] { return editor.getLookAndFeelManager().isDark(); }));
    EXPECT_EQ (stored(), "light");
    EXPECT_TRUE (config.darkButton.getToggleState());
    EXPECT_EQ (editor.getActiveTab(), Editor::configPage);
    EXPECT_TRUE (config.saveProblem.isShowing());
    EXPECT_EQ (config.saveProblem.getText(), notSaved);
    EXPECT_GT (inkOfNote(), 40);
    EXPECT_EQ (editor.getStatusText(), notSaved);

    // Chosen again with room on the disk: stored, and neither CONFIG nor the status line says
    // otherwise any more.
    clickThroughWindow (editor, config.lightButton);
    ASSERT_TRUE (waitFor ([&] { return stored() == "light"; })) << stored();
    EXPECT_FALSE (config.saveProblem.isShowing());
    EXPECT_EQ (config.saveProblem.getText(), "");
    EXPECT_EQ (editor.getStatusText(), "Settings saved");

    // Not saved again; then the setup's end, which leaves for the Library, saves every choice.
    chooseWithoutRoom (config.darkButton);
    ASSERT_TRUE (waitFor ([&] { return config.saveProblem.isShowing(); }));
    EXPECT_EQ (stored(), "light");
    clickThroughWindow (editor, editor.libraryButton);
    ASSERT_TRUE (waitFor ([&] { return editor.getActiveTab() == Editor::libraryPage && editor.statusLabel.isShowing(); }));
    EXPECT_EQ (stored(), "dark");
    EXPECT_EQ (editor.getStatusText(), "Settings saved");
    EXPECT_EQ (config.saveProblem.getText(), "");
}

TEST (SettingsPagesOnDisplay, FirstRunWelcomeShowsOnce)
{
    SKIP_UNLESS_ON_DISPLAY();
    FreshSettingsFile settingsFile;
    AsApplication application;

    {
        WindowRig rig;
        ASSERT_TRUE (rig.processor->isApplication());
        auto& editor = rig.open();
        EXPECT_EQ (editor.getActiveTab(), Editor::configPage);
        EXPECT_TRUE (editor.isWelcomePending());
        EXPECT_TRUE (editor.getConfigPage().isWelcomeMode());
        EXPECT_TRUE (editor.getConfigPage().continueButton.isVisible());

        editor.getConfigPage().continueButton.triggerClick();
        ASSERT_TRUE (waitFor ([&] { return editor.getActiveTab() == Editor::libraryPage; }));
        EXPECT_FALSE (editor.isWelcomePending());
        EXPECT_FALSE (editor.getConfigPage().isWelcomeMode());
        EXPECT_EQ (rig.processor->appearance.setupVersion, SolvaranAppearance::currentSetupVersion);

        // The same process opening its window again goes straight to the Library.
        rig.close();
        EXPECT_EQ (rig.open().getActiveTab(), Editor::libraryPage);
    }

    {
        WindowRig rig;   // a later start reads the finished setup from the file
        EXPECT_FALSE (rig.processor->appearance.requiresSetup());
        auto& editor = rig.open();
        EXPECT_EQ (editor.getActiveTab(), Editor::libraryPage);
        EXPECT_FALSE (editor.getConfigPage().isWelcomeMode());
    }

    // Leaving the welcome by another tab completes it as well, with the chosen mode kept.
    PluginGlobals::getSettingsFile().deleteFile();
    WindowRig rig;
    auto& editor = rig.open();
    ASSERT_TRUE (editor.isWelcomePending());
    editor.getConfigPage().lightButton.triggerClick();
    ASSERT_TRUE (waitFor ([&] { return rig.processor->appearance.hasStoredMode; }));
    editor.mixButton.triggerClick();
    ASSERT_TRUE (waitFor ([&] { return editor.getActiveTab() == Editor::mixPage; }));
    EXPECT_FALSE (editor.isWelcomePending());
    EXPECT_EQ (rig.processor->appearance.mode, Mode::light);
    EXPECT_FALSE (rig.processor->appearance.requiresSetup());
}

//==============================================================================
TEST (SettingsPagesOnDisplay, UpdatePageListsALocalFeedAndOpensOnlyHttpsLinks)
{
    SKIP_UNLESS_ON_DISPLAY();

    LocalHttpServer server ([] (const juce::String&) { return LocalHttpServer::reply ("200 OK", feed.toStdString()); });
    PageOnDesktop<SolvaranUpdateComponent> rig (1152, 600, server.address());
    auto& page = rig.page;
    juce::StringArray opened;
    page.openAddress = [&] (const juce::String& address) { opened.add (address); return juce::Result::ok(); };

    EXPECT_EQ (page.getNumRows(), 0);
    EXPECT_TRUE (page.emptyMessage.isVisible());
    EXPECT_EQ (page.emptyMessage.getText(), "Release information has not been loaded yet.");
    EXPECT_TRUE (server.requests().isEmpty());   // nothing is fetched before the click

    page.checkButton.triggerClick();
    ASSERT_TRUE (waitFor ([&] { return page.getNumRows() == 2 && ! page.isChecking(); }));
    dispatchPendingMessages();
    EXPECT_TRUE (server.requests()[0].startsWith ("GET /update/latest.json"));
    EXPECT_EQ (page.statusLabel.getText(), "Installed version 1.3.6; latest published version 1.4.0.");
    EXPECT_FALSE (page.emptyMessage.isVisible());
    EXPECT_EQ (page.getLogic().cellText (0, 1), "Solvaran DJ");   // the order received
    EXPECT_EQ (page.getLogic().cellText (1, 2), "-");

    const auto linkOf = [&] (int row)
    {
        return dynamic_cast<SolvaranUpdateComponent::DownloadLink*> (page.table.getCellComponent (SolvaranUpdatePageLogic::downloadColumn, row));
    };

    auto* secure = linkOf (0);
    auto* plain = linkOf (1);
    ASSERT_NE (secure, nullptr);
    ASSERT_NE (plain, nullptr);
    EXPECT_TRUE (secure->isEnabled());
    EXPECT_EQ (secure->getTooltip(), "Open https://www.zovsoftware.com/sdj/download");
    EXPECT_FALSE (plain->isEnabled());
    EXPECT_EQ (plain->getButtonText(), "http://plain.example.com/other.tar.gz");

    secure->triggerClick();
    ASSERT_TRUE (waitFor ([&] { return opened.size() == 1; }));
    EXPECT_EQ (opened[0], "https://www.zovsoftware.com/sdj/download");

    // The plain address is refused even when asked for directly.
    EXPECT_FALSE (page.openDownload ("http://plain.example.com/other.tar.gz"));
    EXPECT_EQ (opened.size(), 1);
    EXPECT_TRUE (page.statusLabel.getText().contains ("https"));

    // Clicking a header sorts; the received order otherwise stays.
    page.table.getHeader().setSortColumnId (SolvaranUpdatePageLogic::productColumn, false);
    ASSERT_TRUE (waitFor ([&] { return page.getLogic().cellText (0, 1) == "Solvaran DJ"; }));
    page.table.getHeader().setSortColumnId (SolvaranUpdatePageLogic::latestVersionColumn, true);
    ASSERT_TRUE (waitFor ([&] { return page.getLogic().cellText (0, 3) == "1.4.0"; }));
    EXPECT_EQ (page.getColumnAutoSizeWidth (SolvaranUpdatePageLogic::productColumn) >= 100, true);
}

TEST (SettingsPagesOnDisplay, UpdatePageReportsAFailedCheckAndLaysOutItsPanel)
{
    SKIP_UNLESS_ON_DISPLAY();

    PageOnDesktop<SolvaranUpdateComponent> rig (1200, 700, "http://127.0.0.1:" + juce::String (unusedPort()));
    auto& page = rig.page;
    EXPECT_EQ (page.getColumnAutoSizeWidth (1), 100);

    // 1200 wide: a 960-wide panel whose middle column of the top block is 604 wide.
    EXPECT_EQ (page.table.getWidth(), 960 - 48);
    EXPECT_EQ (page.productLabel.getWidth(), 604);
    EXPECT_EQ (page.checkButton.getBounds().getWidth(), 184);
    EXPECT_EQ (page.emptyMessage.getY(), page.table.getY() + 32);

    page.checkForUpdates();
    ASSERT_TRUE (waitFor ([&] { return page.getNumRows() == 1 && ! page.isChecking(); }));
    EXPECT_EQ (page.getLogic().cellText (0, 1), "Update check failed");
    EXPECT_EQ (page.statusLabel.getText(),
               juce::String (PluginUpdateCheck::couldNotConnect) + " Use the download link below to check manually.");
}

// Closing the window while a check waits for a service that does not answer: the check ends before
// the page and the check's own state are freed. A sanitizer build reports the check's late write
// to freed memory otherwise.
TEST (SettingsPagesOnDisplay, UpdatePageClosedDuringACheckEndsTheCheckFirst)
{
    SKIP_UNLESS_ON_DISPLAY();

    LocalHttpServer silent ([] (const juce::String&) { return std::string(); });
    auto rig = std::make_unique<PageOnDesktop<SolvaranUpdateComponent>> (1152, 600, silent.address());
    auto& page = rig->page;

    clickThroughWindow (page, page.checkButton);
    ASSERT_TRUE (page.isChecking());
    ASSERT_FALSE (PluginProgressWindow::runsWithoutWindow()) << "the check must run on its worker thread";
    ASSERT_TRUE (waitFor ([&] { return silent.requests().size() == 1; }));

    rig.reset();
    dispatchPendingMessages();
}

// The progress window's Cancel button while the service does not answer: the fetch gives up when
// it is told to, rather than at its connection time-out, so the page reports the cancel (a fetch
// that ran into its time-out would report that it could not connect).
TEST (SettingsPagesOnDisplay, UpdateCheckCancelledFromItsProgressWindowEndsAsCancelled)
{
    SKIP_UNLESS_ON_DISPLAY();

    LocalHttpServer silent ([] (const juce::String&) { return std::string(); });
    PageOnDesktop<SolvaranUpdateComponent> rig (1152, 600, silent.address());
    auto& page = rig.page;

    clickThroughWindow (page, page.checkButton);
    ASSERT_TRUE (page.isChecking());
    ASSERT_TRUE (waitFor ([&] { return silent.requests().size() == 1; }));

    juce::Button* cancel = nullptr;
    juce::Component* progressWindow = nullptr;

    for (int i = 0; i < juce::Desktop::getInstance().getNumComponents(); ++i)
        if (auto* alert = dynamic_cast<juce::AlertWindow*> (juce::Desktop::getInstance().getComponent (i)))
            for (auto* child : alert->getChildren())
                if (auto* button = dynamic_cast<juce::Button*> (child); button != nullptr && button->getButtonText() == "Cancel")
                {
                    cancel = button;
                    progressWindow = alert;
                }

    ASSERT_NE (cancel, nullptr) << "no progress window with a Cancel button";
    clickThroughWindow (*progressWindow, *cancel);

    ASSERT_TRUE (waitFor ([&] { return ! page.isChecking(); }));
    EXPECT_EQ (page.statusLabel.getText(),
               juce::String (PluginUpdateCheck::cancelled) + " Use the download link below to check manually.");
    EXPECT_EQ (page.getLogic().cellText (0, 1), "Update check failed");
}

//==============================================================================
TEST (SettingsPagesOnDisplay, AboutPageShowsTheVersionBesideTheLogo)
{
    SKIP_UNLESS_ON_DISPLAY();

    PageOnDesktop<SolvaranAboutComponent> rig (1000, 648);
    auto& page = rig.page;
    EXPECT_EQ (page.versionLine.getText(), "ZOV Solvaran DJ v1.3.6");
    EXPECT_EQ (page.productName.getText(), "Solvaran DJ");
    EXPECT_TRUE (SolvaranAboutComponent::logoImage().isValid());
    EXPECT_EQ (SolvaranAboutComponent::logoImage().getWidth(), 256);

    const struct { int width, panel; } widths[] = { { 1000, 369 }, { 700, 320 }, { 1400, 430 }, { 300, 272 } };

    for (const auto& w : widths)
    {
        page.setSize (w.width, 648);
        EXPECT_EQ (page.getPanel().getWidth(), w.panel) << w.width;
        EXPECT_EQ (page.getPanel().getX(), 14);
    }

    // On a short page the logo keeps its size and reaches up over the version line.
    page.setSize (1000, 300);
    EXPECT_EQ (page.getLogoArea().getWidth(), 200);
    EXPECT_LT (page.getLogoArea().getY(), page.versionLine.getBottom());
}

TEST (SettingsPagesOnDisplay, WindowShowsEachPageOnItsTab)
{
    SKIP_UNLESS_ON_DISPLAY();
    FreshSettingsFile settingsFile;

    WindowRig rig;
    auto& editor = rig.open();
    const struct { juce::Button& button; int tab; juce::Component& page; } tabs[] = {
        { editor.configButton, Editor::configPage, editor.getConfigPage() },
        { editor.updateButton, Editor::updatePage, editor.getUpdatePage() },
        { editor.aboutButton, Editor::aboutPage, editor.getAboutPage() },
    };

    for (const auto& t : tabs)
    {
        t.button.triggerClick();
        ASSERT_TRUE (waitFor ([&] { return editor.getActiveTab() == t.tab; }));

        for (const auto& other : tabs)
            EXPECT_EQ (other.page.isVisible(), &other.page == &t.page) << t.tab;

        EXPECT_FALSE (editor.getLibraryPage().isVisible());
        EXPECT_FALSE (editor.getMixPage().isVisible());
    }

    EXPECT_EQ (editor.getUpdatePage().getNumRows(), 0);   // showing the tab fetches nothing

    // The named views of a capture run.
    ASSERT_TRUE (openEditorCaptureView (editor, "config.setup"));
    EXPECT_EQ (editor.getActiveTab(), Editor::configPage);
    EXPECT_TRUE (editor.getConfigPage().isWelcomeMode());
    EXPECT_TRUE (editor.getConfigPage().systemButton.getToggleState());
    ASSERT_TRUE (openEditorCaptureView (editor, "appearance"));
    EXPECT_FALSE (editor.getConfigPage().isWelcomeMode());
    ASSERT_TRUE (openEditorCaptureView (editor, "software-update"));
    EXPECT_EQ (editor.getActiveTab(), Editor::updatePage);
    EXPECT_EQ (editor.getUpdatePage().getLogic().getStatus(), "Solvaran DJ 1.3.6 is the current release.");
    ASSERT_TRUE (openEditorCaptureView (editor, "about"));
    EXPECT_EQ (editor.getActiveTab(), Editor::aboutPage);
    EXPECT_FALSE (openEditorCaptureView (editor, "config.unknown"));
}
