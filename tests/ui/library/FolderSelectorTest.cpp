/*
 * Checks the folder selector without a display: its path helpers, its selection with text and
 * notifications, and the tree that the popup would show. setFolders supplies the library's folders
 * and the checked ones, createRootItem or prepareTreeComponent turns them into tree items, and
 * outline prints those for comparison. A tree component is kept until the folder list changes;
 * then it is dropped, and the next prepareTreeComponent builds another that takes over which
 * branches were open.
 */
#include "support/TestSupport.h"
#include "ui/library/SolvaranFolderSelector.h"

#include <gtest/gtest.h>

namespace
{
    using Selector = SolvaranFolderSelector;
    using Item = SolvaranFolderSelector::FolderItem;

    /** The tree as "name[+ open]" lines indented by depth, only through open branches. */
    juce::String outline (juce::TreeViewItem& item, int depth = 0)
    {
        // The item passed in is not printed itself, so the selector's root item stays out of the
        // text and "/" is the first line.
        juce::String text;

        for (int i = 0; i < item.getNumSubItems(); ++i)
        {
            auto& child = dynamic_cast<Item&> (*item.getSubItem (i));
            text << juce::String::repeatedString ("  ", depth) << child.displayName << (child.isOpen() ? " +" : "") << "\n";

            if (child.isOpen())
                text << outline (child, depth + 1);
        }

        return text;
    }

    // Counts the selector's notifications. The callback captures this, so the object must stay
    // where it was built.
    struct Counted
    {
        Counted() { selector.onSelectionChanged = [this] { ++changes; }; }

        Selector selector;
        int changes = 0;
    };
}

TEST (FolderSelector, FolderListsAreNormalisedAndExtendedToTheRoot)
{
    // The result is sorted, without empty entries or repeats; "/m/./a" becomes "/m/a".
    EXPECT_EQ (Selector::normaliseFolders ({ "/m/b", "", "/m/a", "/m/b", "/m/./a" }), juce::StringArray ("/m/a", "/m/b"));
    EXPECT_EQ (Selector::withAncestors ({ "/m/x/a", "/m/b" }), juce::StringArray ({ "/", "/m", "/m/b", "/m/x", "/m/x/a" }));
    // An empty path yields nothing at all, not even the root.
    EXPECT_TRUE (Selector::withAncestors ({ "" }).isEmpty());
}

TEST (FolderSelector, ChecksChangeTheTextAndNotifyOnlyOnARealChange)
{
    Counted c;
    c.selector.setFolders ({ "/music/a", "/music/b" }, {});
    EXPECT_EQ (c.selector.getText(), "All Folders");

    // The steps build on each other: each row starts from the selection the row before left. No
    // checked folder reads "All Folders", one reads as its name, and several read as their number.
    const struct
    {
        const char* path;
        bool checked;
        const char* text;
        int changes;
    } steps[] = {
        { "/music/a", true, "a", 1 },
        { "/music/b", true, "2 Folders", 2 },
        { "/music/b", true, "2 Folders", 2 },     // already checked
        { "", true, "2 Folders", 2 },             // never a folder
        { "/music/a", false, "b", 3 },
        { "/music/b", false, "All Folders", 4 },
        { "/", true, "/", 5 },
    };

    for (const auto& step : steps)
    {
        c.selector.setFolderChecked (step.path, step.checked, juce::sendNotification);
        EXPECT_EQ (c.selector.getText(), step.text) << step.path;
        EXPECT_EQ (c.changes, step.changes) << step.path;
    }

    c.selector.setSelectedFolders ({ "/" }, juce::sendNotification);
    EXPECT_EQ (c.changes, 5) << "the same selection again";
    // The second argument replaces the selection, so "/" gives way to /music/b even though that
    // folder is not in the library list.
    c.selector.setFolders ({ "/music/a" }, { "/music/b" });
    EXPECT_EQ (c.changes, 5) << "the page's own filter arrives without a notification";
    EXPECT_EQ (c.selector.getSelectedFolders(), juce::StringArray ("/music/b"));
}

TEST (FolderSelector, TheTreeOpensTheSingleChildChainAndEveryCheckedFolder)
{
    // Starting at "/", branches open as long as each has a single child; the first with several is
    // opened and its children stay closed. Checked folders open their whole path as well, and one
    // absent from the library still gets its rows, as /gone/z does.
    const struct
    {
        juce::StringArray library, checked;
        const char* outline;
    } cases[] = {
        { {}, {}, "" },
        { { "/music/a", "/music/b" }, {}, "/ +\n  music +\n    a\n    b\n" },
        { { "/home/u/Music", "/home/u/Music/House" }, {}, "/ +\n  home +\n    u +\n      Music +\n        House\n" },
        { { "/m/x/a", "/m/y/b" }, {}, "/ +\n  m +\n    x\n    y\n" },
        { { "/m/x/a", "/m/y/b/c" }, { "/m/y/b/c" }, "/ +\n  m +\n    x\n    y +\n      b +\n        c\n" },
        { { "/m/x/a" }, { "/gone/z" }, "/ +\n  gone +\n    z\n  m\n" },   // two children end the chain
    };

    for (const auto& c : cases)
    {
        Selector selector;
        selector.setFolders (c.library, c.checked);
        auto root = selector.createRootItem();
        juce::TreeView view;
        view.setRootItem (root.get());
        root->openToShow (true);

        EXPECT_EQ (outline (*root), c.outline) << c.library.joinIntoString (", ");
        EXPECT_TRUE (root->isOpen());
        // A TreeView does not own its root item, so the tie is cut before both go out of scope.
        view.setRootItem (nullptr);
    }
}

TEST (FolderSelector, ThePopupsTreeChecksClearsAndKeepsItsOpenBranches)
{
    Counted c;
    auto& empty = c.selector.prepareTreeComponent();
    EXPECT_EQ (empty.hintLabel.getText(), Selector::noFoldersHint);
    EXPECT_FALSE (empty.clearButton.isEnabled());
    EXPECT_EQ (&c.selector.prepareTreeComponent(), &empty) << "the tree stays while the list does not change";

    c.selector.setFolders ({ "/m/x/a", "/m/y/b" }, {});
    EXPECT_EQ (c.selector.getTreeComponent(), nullptr) << "a new folder list drops the old tree";

    auto& tree = c.selector.prepareTreeComponent();
    tree.setSize (Selector::popupWidth, Selector::popupHeight);
    EXPECT_EQ (tree.hintLabel.getText(), Selector::foldersHint);
    EXPECT_EQ (tree.clearButton.getBounds(), juce::Rectangle<int> (8, 306, 100, 26));
    EXPECT_EQ (tree.doneButton.getBounds(), juce::Rectangle<int> (308, 306, 64, 26));
    // The parts fit together: the tree ends at 48 + 258 = 306, where the buttons begin, and its
    // right edge 8 + 364 = 372 is also that of the Done button at 308 + 64.
    EXPECT_EQ (tree.treeView.getBounds(), juce::Rectangle<int> (8, 48, 364, 258));

    // Space on the selected row ticks it; its row shows the tick.
    auto* x = dynamic_cast<Item*> (tree.treeView.getItemOnRow (2));
    ASSERT_NE (x, nullptr) << tree.treeView.getNumRowsInTree() << outline (*tree.rootItem);
    ASSERT_EQ (x->path, "/m/x");
    x->setSelected (true, true);
    EXPECT_TRUE (tree.keyPressed (juce::KeyPress (juce::KeyPress::spaceKey)));
    EXPECT_EQ (c.selector.getSelectedFolders(), juce::StringArray ("/m/x"));
    EXPECT_EQ (c.changes, 1);
    EXPECT_TRUE (tree.clearButton.isEnabled());

    while (solvaran::test::dispatchPendingMessages() > 0) {}   // the tree makes its row components
    auto* row = tree.rowComponentOf (x);
    ASSERT_NE (row, nullptr);
    EXPECT_TRUE (row->toggle.getToggleState());
    EXPECT_EQ (row->toggle.getTooltip(), "/m/x\nIncludes subfolders");

    // The click is only posted, so the selection is cleared by the dispatching on the next line.
    tree.clearButton.triggerClick();
    while (solvaran::test::dispatchPendingMessages() > 0) {}
    EXPECT_TRUE (c.selector.getSelectedFolders().isEmpty());
    EXPECT_EQ (c.changes, 2);
    EXPECT_FALSE (tree.clearButton.isEnabled());
    EXPECT_FALSE (row->toggle.getToggleState()) << "the shown rows follow the checks";

    // The user opens x; a new listing rebuilds the tree, which opens x again at its first layout.
    x->setOpen (true);
    // tree, x and row belong to the tree dropped here, so only rebuilt is used from now on.
    c.selector.setFolders ({ "/m/x/a", "/m/y/b", "/m/z" }, {});
    auto& rebuilt = c.selector.prepareTreeComponent();
    EXPECT_TRUE (rebuilt.restoreOpennessPending) << "a new tree";
    // The first layout restores the open branches. Nothing is checked any more and m has three
    // children, so x is open only because it was remembered.
    rebuilt.setSize (Selector::popupWidth, Selector::popupHeight);
    EXPECT_FALSE (rebuilt.restoreOpennessPending);
    EXPECT_EQ (outline (*rebuilt.rootItem), "/ +\n  m +\n    x +\n      a\n    y\n    z\n");
}
