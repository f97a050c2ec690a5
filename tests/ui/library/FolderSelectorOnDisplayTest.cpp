/*
 * Drives the folder selector's popup with real key presses, button clicks and message dispatching.
 * FolderSelectorWindow runs in the ordinary process and starts the child; the
 * FolderSelectorOnDisplay tests skip themselves unless the environment variable marks that child.
 * Popups open and close asynchronously, so after each such step the tests pump messages with
 * dispatchUntil before they look at the result.
 */
#include "plugin/shell/ApplicationProcessSupport.h"
#include "support/TestSupport.h"
#include "ui/library/SolvaranFolderSelector.h"

#include <gtest/gtest.h>

using namespace solvaran::test;

// The popup needs a real display: the outer test starts a private one and runs the
// FolderSelectorOnDisplay tests again in a child of this program that starts on it.
namespace
{
    constexpr const char* onDisplayVariable = "SOLVARAN_TEST_FOLDER_SELECTOR_DISPLAY";

    bool onPrivateDisplay() { return runningOnPrivateDisplay (onDisplayVariable); }

    /** Runs the message loop until the condition holds; false after ten seconds. */
    bool dispatchUntil (const std::function<bool()>& condition)
    {
        const auto end = juce::Time::getMillisecondCounter() + 10000;

        while (! condition())
        {
            if (juce::Time::getMillisecondCounter() > end)
                return false;

            // Sleeping only when nothing was pending lets a burst of messages through without
            // delay, and an idle wait does not spin.
            if (dispatchPendingMessages() == 0)
                juce::Thread::sleep (5);
        }

        return true;
    }

    /** The selector in a window of its own on the display. */
    struct Shown
    {
        Shown()
        {
            window.setContentNonOwned (&selector, false);
            selector.setSize (240, 30);
            window.setBounds (100, 100, 240, 30);
            window.setVisible (true);
        }

        // The popup closes through messages, so the destructor keeps dispatching while the
        // selector still exists; otherwise an open menu could outlive the component it belongs to.
        ~Shown()
        {
            juce::PopupMenu::dismissAllActiveMenus();
            dispatchUntil ([this] { return ! selector.isPopupActive(); });
        }

        // The selector is declared before the window, so the window is destroyed first and its
        // non-owned content pointer stays valid until then.
        SolvaranFolderSelector selector;
        juce::DocumentWindow window { "Folders", juce::Colours::black, 0 };
    };
}

TEST (FolderSelectorWindow, ChecksPassOnAPrivateDisplay)
{
    // Inside the child the display already exists, so no further one is started.
    if (onPrivateDisplay())
        GTEST_SKIP();

    runTestsOnPrivateDisplay (onDisplayVariable, "FolderSelectorOnDisplay.*", 2);
}

TEST (FolderSelectorOnDisplay, KeysOpenThePopupToggleRowsAndCloseIt)
{
    if (! onPrivateDisplay())
        GTEST_SKIP() << "runs inside FolderSelectorWindow.ChecksPassOnAPrivateDisplay";

    Shown shown;
    auto& selector = shown.selector;
    int changes = 0;
    selector.onSelectionChanged = [&changes] { ++changes; };
    selector.setFolders ({ "/music/a", "/music/b" }, {});

    EXPECT_FALSE (selector.keyPressed (juce::KeyPress ('x'))) << "other keys are not the selector's";
    ASSERT_TRUE (selector.keyPressed (juce::KeyPress (juce::KeyPress::returnKey)));
    // An active popup may not have its tree on screen yet, so the wait also covers the tree's
    // existence and visibility; the null check must come before isShowing.
    ASSERT_TRUE (dispatchUntil ([&] { return selector.isPopupActive() && selector.getTreeComponent() != nullptr
                                             && selector.getTreeComponent()->isShowing(); }));

    // The first row is selected when the popup opens; Space checks it.
    auto* tree = selector.getTreeComponent();
    ASSERT_NE (tree->treeView.getSelectedItem (0), nullptr);
    EXPECT_TRUE (selector.keyPressed (juce::KeyPress (juce::KeyPress::spaceKey)));
    // The first row is the root "/", which the tree adds above /music/a and /music/b although it
    // was not in the list.
    EXPECT_EQ (selector.getSelectedFolders(), juce::StringArray ("/"));
    EXPECT_EQ (changes, 1);

    EXPECT_TRUE (selector.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    ASSERT_TRUE (dispatchUntil ([&] { return ! selector.isPopupActive(); }));
    EXPECT_EQ (selector.getTreeComponent(), tree) << "the tree stays for the next popup";

    selector.setEnabled (false);
    // A disabled selector does not consume Return, the key that opened the popup above.
    EXPECT_FALSE (selector.keyPressed (juce::KeyPress (juce::KeyPress::returnKey)));
    EXPECT_FALSE (selector.isPopupActive());
}

TEST (FolderSelectorOnDisplay, DoneAndANewFolderListCloseThePopup)
{
    if (! onPrivateDisplay())
        GTEST_SKIP() << "runs inside FolderSelectorWindow.ChecksPassOnAPrivateDisplay";

    Shown shown;
    auto& selector = shown.selector;
    selector.setFolders ({ "/music/a", "/music/b" }, {});

    selector.showPopup();
    ASSERT_TRUE (dispatchUntil ([&] { return selector.isPopupActive(); }));
    // triggerClick only posts the click, so the popup closes during the dispatching that follows.
    selector.getTreeComponent()->doneButton.triggerClick();
    ASSERT_TRUE (dispatchUntil ([&] { return ! selector.isPopupActive(); }));

    selector.showPopup();
    ASSERT_TRUE (dispatchUntil ([&] { return selector.isPopupActive(); }));
    // A changed list while the popup is open must close it and drop its tree, since the rows would
    // show the old folders.
    selector.setFolders ({ "/music/a", "/music/b", "/music/c" }, {});
    ASSERT_TRUE (dispatchUntil ([&] { return ! selector.isPopupActive(); }));
    EXPECT_EQ (selector.getTreeComponent(), nullptr) << "the next popup builds the new tree";

    selector.showPopup();
    ASSERT_TRUE (dispatchUntil ([&] { return selector.isPopupActive() && selector.getTreeComponent() != nullptr; }));
    EXPECT_EQ (selector.getTreeComponent()->treeView.getNumRowsInTree(), 5) << "/, music and its three folders";
}
