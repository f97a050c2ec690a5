/*
 * Checks the standalone application's main window on a real X display: its options button and
 * menu, the position it takes from the settings, and the exchange of its processor. The window
 * tests skip themselves in an ordinary run; the last test starts them in a child process with a
 * private display, and itself skips there. Each window test opens its window through a WindowRig,
 * which supplies the settings and counts the reset and close callbacks. The tests then call the
 * window directly and read the settings and counters back.
 */
#include "ApplicationProcessSupport.h"

// The window class belongs to the application build, which the tests' own settings leave out of
// the common module's header; its declarations come in directly.
#include <juce_audio_plugin_client/utility/juce_CreatePluginFilter.h>
#include <zov_common/standalone/PluginStandaloneFilterWindow.h>

#include <gtest/gtest.h>

using namespace solvaran::test;

// The main window built in a test process of its own: the framework binds to the X display when
// it starts, so the outer test starts a private display and runs the StandaloneWindowOnDisplay
// tests again in a child of this program that starts on it.
namespace
{
    // Marks the child process. The skip checks and the test that starts the child must use the
    // same name, or the window tests would skip in the child too.
    constexpr const char* onDisplayVariable = "SOLVARAN_TEST_WINDOW_DISPLAY";

    // The qualified name is needed: inside this namespace the plain name finds only this function,
    // which takes no argument, and hides the shared one.
    bool runningOnPrivateDisplay() { return solvaran::test::runningOnPrivateDisplay (onDisplayVariable); }

    // What a window needs around it. The window gets a pointer to `settings` and callbacks that
    // capture the rig, so the rig must outlive it; the tests declare the window after the rig,
    // which destroys it first. The callbacks only count, so a reset or close request has no
    // further effect here.
    struct WindowRig
    {
        std::unique_ptr<PluginStandaloneFilterWindow> open()
        {
            return std::make_unique<PluginStandaloneFilterWindow> ("ZOV Solvaran DJ", juce::Colours::darkgrey, &settings,
                                                                   [this] { ++resets; }, [this] { ++closes; });
        }

        TempFolder folder;
        // Must stay declared after `folder`, whose path it is built from; it is then also
        // destroyed first, while the folder its file belongs to still exists.
        juce::PropertiesFile settings { folder.file ("app.settings"), {} };
        int resets = 0, closes = 0;
    };

    // Looks at direct children only and goes by the button's text, so the caller has to tell the
    // window's own button from another with the same text.
    std::vector<juce::TextButton*> optionsButtons (juce::Component& window)
    {
        std::vector<juce::TextButton*> found;
        for (auto* child : window.getChildren())
            if (auto* button = dynamic_cast<juce::TextButton*> (child); button != nullptr && button->getButtonText() == "Options")
                found.push_back (button);
        return found;
    }
}

TEST (StandaloneWindowOnDisplay, OnlyTheWindowsOwnOptionsButtonShowsAndItsMenuHandsResetAndCloseToTheApplication)
{
    // GTEST_SKIP returns from the test, so no window is built without the private display.
    if (! runningOnPrivateDisplay())
        GTEST_SKIP() << "runs inside StandaloneWindow.ChecksPassOnAPrivateDisplay";

    WindowRig rig;
    auto window = rig.open();

    const auto buttons = optionsButtons (*window);
    ASSERT_EQ (buttons.size(), 2u);
    // Both buttons are expected at the same place, with a title bar of 26 giving a height of 18.
    // Visibility and mouse handling therefore decide which of them a click reaches.
    const juce::Rectangle<int> expected (8, 6, 60, window->getTitleBarHeight() - 8);

    for (auto* button : buttons)
    {
        const auto own = button == &window->getOptionsButton();
        EXPECT_EQ (button->isVisible(), own);
        bool intercepts = false, children = false;
        button->getInterceptsMouseClicks (intercepts, children);
        EXPECT_EQ (intercepts, own);
        EXPECT_EQ (button->getBounds(), expected);
    }

    // Flattens the menu into pairs of id and text so that one comparison covers order, ids and
    // separators, which have the id 0 and appear as "-".
    std::vector<std::pair<int, juce::String>> items;
    const auto options = window->createOptionsMenu();
    for (juce::PopupMenu::MenuItemIterator it (options); it.next();)
        items.emplace_back (it.getItem().itemID, it.getItem().isSeparator ? "-" : it.getItem().text);

    const std::vector<std::pair<int, juce::String>> menu { { 1, "Audio/MIDI Settings..." }, { 0, "-" },
                                                           { 2, "Save current state..." }, { 3, "Load a saved state..." },
                                                           { 0, "-" }, { 4, "Reset to defaults..." } };
    EXPECT_EQ (items, menu);

    // A click on the window's own button opens the menu.
    window->setVisible (true);
    // triggerClick only posts a message, so the menu cannot open before messages are dispatched.
    // The loop does that up to 20 times with 10 ms between, about 200 ms, and stops once a modal
    // component is there.
    window->getOptionsButton().triggerClick();
    for (int i = 0; i < 20 && juce::ModalComponentManager::getInstance()->getNumModalComponents() == 0; ++i)
    {
        dispatchPendingMessages();
        juce::Thread::sleep (10);
    }
    // Returns true only if there was a menu to dismiss, so this is the check that the click opened
    // one.
    EXPECT_TRUE (juce::PopupMenu::dismissAllActiveMenus());
    // Lets the dismissal's own messages run before the callbacks are counted.
    dispatchPendingMessages();

    // The dismissed menu does nothing; the reset entry and the close button only call back.
    window->handleOptionsMenuResult (0);
    // With the result 0 handled just before, a count of exactly 1 shows that the dismissed menu
    // asked for no reset.
    window->handleOptionsMenuResult (PluginStandaloneFilterWindow::resetItem);
    window->closeButtonPressed();
    EXPECT_EQ (rig.resets, 1);
    EXPECT_EQ (rig.closes, 1);
    EXPECT_NE (window->getAudioProcessor(), nullptr);

    // Destroyed by hand so that the settings, which the rig keeps, can be checked for the position
    // after the window has gone.
    window = nullptr;
    EXPECT_TRUE (rig.settings.containsKey ("windowX"));
    EXPECT_TRUE (rig.settings.containsKey ("windowY"));
}

TEST (StandaloneWindowOnDisplay, StoredPositionsAreKeptInsideTheScreen)
{
    if (! runningOnPrivateDisplay())
        GTEST_SKIP() << "runs inside StandaloneWindow.ChecksPassOnAPrivateDisplay";

    WindowRig rig;

    for (const auto& [stored, inside] : { std::pair<juce::Point<int>, bool> { { 40, 50 }, true },
                                          std::pair<juce::Point<int>, bool> { { 5000, 4000 }, false } })
    {
        // Stored before the window opens, because the position is taken up while it is built.
        rig.settings.setValue ("windowX", stored.x);
        rig.settings.setValue ("windowY", stored.y);
        auto window = rig.open();
        const auto screen = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->userArea;

        if (inside)
            EXPECT_EQ (window->getPosition(), stored);

        // A window larger than the screen cannot lie inside it: one 1100 wide on a screen 1024
        // wide passes by its width alone.
        EXPECT_TRUE (screen.contains (window->getBounds()) || window->getWidth() > screen.getWidth()
                     || window->getHeight() > screen.getHeight())
            << window->getBounds().toString();
    }
}

TEST (StandaloneWindowOnDisplay, RebuildRunsTheStepOnTheOldProcessorAndForgetsStateAndPosition)
{
    if (! runningOnPrivateDisplay())
        GTEST_SKIP() << "runs inside StandaloneWindow.ChecksPassOnAPrivateDisplay";

    WindowRig rig;
    auto window = rig.open();
    rig.settings.setValue ("filterState", "AAAA");
    rig.settings.setValue ("windowX", 40);
    rig.settings.setValue ("windowY", 50);

    // Both passes use the same window, so the failing step runs on the one the successful rebuild
    // left behind, and the stored keys must still be absent after it.
    for (const auto& stepResult : { juce::Result::ok(), juce::Result::fail ("step failed") })
    {
        bool stepSawTheOldProcessorWithoutEditor = false;
        const auto result = window->rebuild (true, [&]
        {
            // An editor refers to its processor and has to go before it, so the step must find the
            // processor still there but the content component already removed.
            stepSawTheOldProcessorWithoutEditor = window->getAudioProcessor() != nullptr
                                               && window->getContentComponent() == nullptr;
            return stepResult;
        });

        EXPECT_TRUE (stepSawTheOldProcessorWithoutEditor);
        // Results compare by their error message, so "step failed" must come back unchanged.
        EXPECT_EQ (result, stepResult);
        // A failed step still leaves a working window.
        EXPECT_NE (window->getAudioProcessor(), nullptr);
        EXPECT_NE (window->getContentComponent(), nullptr);

        for (auto* key : { "filterState", "windowX", "windowY" })
            EXPECT_FALSE (rig.settings.containsKey (key)) << key;
    }
}

TEST (StandaloneWindow, ChecksPassOnAPrivateDisplay)
{
    if (runningOnPrivateDisplay())
        GTEST_SKIP();

    // The 3 matches the number of StandaloneWindowOnDisplay tests above; adding or removing one
    // means changing it here.
    runTestsOnPrivateDisplay (onDisplayVariable, "StandaloneWindowOnDisplay.*", 3);
}
