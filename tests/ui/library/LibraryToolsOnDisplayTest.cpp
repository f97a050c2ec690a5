/*
 * Drives the folder selector's popup and the group dialog with key presses and button clicks on a
 * private display. In a normal run the LibraryToolsOnDisplay tests skip themselves, and the
 * LibraryToolsWindow test starts this program again to run them; in that child the roles are
 * reversed. Popups and dialogs open and close through the message loop, so a test waits with
 * dispatchUntil for the new state before it checks anything or takes the next step.
 */
#include "plugin/shell/ApplicationProcessSupport.h"
#include "support/TestSupport.h"
#include "common/gui/ThemeRig.h"
#include "ui/library/SolvaranFolderSelector.h"
#include "ui/library/SolvaranLibraryGroupDialog.h"

#include <gtest/gtest.h>

using namespace solvaran::test;

// Popups and dialog windows need a real display: the outer test starts a private one and runs the
// LibraryToolsOnDisplay tests again in a child of this program that starts on it.
namespace
{
    // The starting test passes this name to the child and onPrivateDisplay() checks it there; both
    // sides must use the same one, or the child skips the tests it was started for.
    constexpr const char* onDisplayVariable = "SOLVARAN_TEST_LIBRARY_TOOLS_DISPLAY";

    bool onPrivateDisplay() { return runningOnPrivateDisplay (onDisplayVariable); }

    /** The selector in a window of its own on the display. */
    struct Shown
    {
        Shown()
        {
            // The window does not own the selector, which is declared before it and so is
            // destroyed after it. The false keeps the content from resizing the window; its size
            // comes from setBounds.
            window.setContentNonOwned (&selector, false);
            selector.setSize (240, 30);
            window.setBounds (100, 100, 240, 30);
            window.setVisible (true);
        }

        ~Shown()
        {
            // A test can end with the popup open, also through a failed ASSERT. Dismissal
            // completes in the message loop, so the members are destroyed only after waiting for
            // the selector to report it closed.
            juce::PopupMenu::dismissAllActiveMenus();
            dispatchUntil ([this] { return ! selector.isPopupActive(); });
        }

        SolvaranFolderSelector selector;
        juce::DocumentWindow window { "Folders", juce::Colours::black, 0 };
    };
}

TEST (LibraryToolsWindow, ChecksPassOnAPrivateDisplay)
{
    if (onPrivateDisplay())
        GTEST_SKIP();

    // The filter does not match this test's own suite, so the child cannot start a further child.
    runTestsOnPrivateDisplay (onDisplayVariable, "LibraryToolsOnDisplay.*", 3);
}

TEST (LibraryToolsOnDisplay, KeysOpenThePopupToggleRowsAndCloseIt)
{
    if (! onPrivateDisplay())
        GTEST_SKIP() << "runs inside LibraryToolsWindow.ChecksPassOnAPrivateDisplay";

    Shown shown;
    auto& selector = shown.selector;
    int changes = 0;
    selector.onSelectionChanged = [&changes] { ++changes; };
    selector.setFolders ({ "/music/a", "/music/b" }, {});

    EXPECT_FALSE (selector.keyPressed (juce::KeyPress ('x'))) << "other keys are not the selector's";
    ASSERT_TRUE (selector.keyPressed (juce::KeyPress (juce::KeyPress::returnKey)));
    // An active popup alone is not enough here: the tree must exist and be showing before a row
    // can be expected to be selected.
    ASSERT_TRUE (dispatchUntil ([&] { return selector.isPopupActive() && selector.getTreeComponent() != nullptr
                                             && selector.getTreeComponent()->isShowing(); }));

    // The first row is selected when the popup opens; Space checks it.
    auto* tree = selector.getTreeComponent();
    ASSERT_NE (tree->treeView.getSelectedItem (0), nullptr);
    EXPECT_TRUE (selector.keyPressed (juce::KeyPress (juce::KeyPress::spaceKey)));
    // The first row is the root above both folders, so checking it gives the single path "/" and
    // not "/music/a" and "/music/b". One key press reports one change.
    EXPECT_EQ (selector.getSelectedFolders(), juce::StringArray ("/"));
    EXPECT_EQ (changes, 1);

    EXPECT_TRUE (selector.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    ASSERT_TRUE (dispatchUntil ([&] { return ! selector.isPopupActive(); }));
    EXPECT_EQ (selector.getTreeComponent(), tree) << "the tree stays for the next popup";

    // A disabled selector leaves Return unhandled, where the enabled one opened its popup with it.
    selector.setEnabled (false);
    EXPECT_FALSE (selector.keyPressed (juce::KeyPress (juce::KeyPress::returnKey)));
    EXPECT_FALSE (selector.isPopupActive());
}

TEST (LibraryToolsOnDisplay, DoneAndANewFolderListCloseThePopup)
{
    if (! onPrivateDisplay())
        GTEST_SKIP() << "runs inside LibraryToolsWindow.ChecksPassOnAPrivateDisplay";

    Shown shown;
    auto& selector = shown.selector;
    selector.setFolders ({ "/music/a", "/music/b" }, {});

    selector.showPopup();
    ASSERT_TRUE (dispatchUntil ([&] { return selector.isPopupActive(); }));
    selector.getTreeComponent()->doneButton.triggerClick();
    ASSERT_TRUE (dispatchUntil ([&] { return ! selector.isPopupActive(); }));

    selector.showPopup();
    ASSERT_TRUE (dispatchUntil ([&] { return selector.isPopupActive(); }));
    // New folders make the old rows obsolete, so setFolders closes the open popup and also drops
    // the tree, which closing with Escape keeps.
    selector.setFolders ({ "/music/a", "/music/b", "/music/c" }, {});
    ASSERT_TRUE (dispatchUntil ([&] { return ! selector.isPopupActive(); }));
    EXPECT_EQ (selector.getTreeComponent(), nullptr) << "the next popup builds the new tree";

    selector.showPopup();
    ASSERT_TRUE (dispatchUntil ([&] { return selector.isPopupActive() && selector.getTreeComponent() != nullptr; }));
    EXPECT_EQ (selector.getTreeComponent()->treeView.getNumRowsInTree(), 5) << "/, music and its three folders";
}

TEST (LibraryToolsOnDisplay, TheGroupDialogAnswersOnceThroughItsCompletion)
{
    if (! onPrivateDisplay())
        GTEST_SKIP() << "runs inside LibraryToolsWindow.ChecksPassOnAPrivateDisplay";

    ThemeRig theme;
    std::vector<SolvaranLibrary::Group> groups (1);
    groups[0].id = "g1";
    groups[0].name = "House";

    for (const bool ok : { true, false })
    {
        // The completion writes to these locals by reference, so the loop waits for the dialog to
        // close before they go out of scope. A vector, and not one int, lets a second answer show
        // up.
        std::vector<int> results;
        juce::StringArray chosen;
        // The pointer turns null when the dialog is deleted, which is how the wait below knows
        // that it is gone and not just hidden.
        juce::Component::SafePointer<SolvaranLibraryGroupDialog> dialog;

        SolvaranLibraryGroupDialog::show (theme.manager, groups, {}, SolvaranLibraryGroupDialog::SelectionMode::trackGroup,
                                          nullptr, [&] (int result, SolvaranLibraryGroupDialog& d)
                                          {
                                              results.push_back (result);
                                              chosen = d.getChosenIds();
                                          });

        ASSERT_TRUE (dispatchUntil ([&]
        {
            if (auto* window = dynamic_cast<juce::DialogWindow*> (juce::Component::getCurrentlyModalComponent()))
                dialog = dynamic_cast<SolvaranLibraryGroupDialog*> (window->getContentComponent());

            return dialog != nullptr;
        }));

        // `groups` has one entry, yet row 1 gives "g1": row 0 is not one of the groups passed in.
        dialog->toggleRow (1);

        if (ok)
            dialog->okButton.triggerClick();
        else if (auto* window = dialog->findParentComponentOfClass<juce::DialogWindow>())
            static_cast<juce::Component*> (window)->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));   // as Escape reaches it

        ASSERT_TRUE (dispatchUntil ([&] { return juce::Component::getCurrentlyModalComponent() == nullptr && dialog == nullptr; }));
        // OK answers 1 and Escape answers 0. The ids can be read in both cases, so a caller has to
        // look at the result before it uses them.
        EXPECT_EQ (results, std::vector<int> { ok ? 1 : 0 }) << "one answer, and the window is gone";
        EXPECT_EQ (chosen, juce::StringArray ("g1"));
    }
}
