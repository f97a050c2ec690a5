#pragma once

#include "ui/shared/SolvaranPageWorker.h"

#include <zov_common/zov_common.h>

#include <functional>
#include <memory>

/**
    The Library's folder filter: a control that looks like a combo box and whose popup is a tree of
    the folders holding the library's audio files, each with a check box. Checking a folder selects
    it with everything below it; with nothing checked the Library shows every folder.

    The page hands the selector each listing's folder list with its own folder filter
    (setFolders), and reads getSelectedFolders() when onSelectionChanged fires. Folders are
    compared by path key (letter case ignored where the file system ignores it); the empty path is
    never a folder.

    The popup's tree lives inside the combo's popup menu and survives closing it, so branches the
    user opened stay open; it is rebuilt only when the folder list changes, and the new tree opens
    the branches that were open (and scrolls where it was).

    A library's folders are ordered with their parents on the page worker when the window gives
    one (layOutOn): ten thousand folders took long enough to hold the host's thread. The new tree
    then shows once the worker's follow-up is taken.

    Threads: the message thread.
*/
class SolvaranFolderSelector : public juce::ComboBox
{
public:
    static constexpr int rowHeight = 24;
    static constexpr int treeIndent = 18;
    static constexpr int popupWidth = 380;
    static constexpr int popupHeight = 340;

    static constexpr const char* allFoldersText = "All Folders";
    static constexpr const char* noFoldersHint = "No library folders are available.";
    static constexpr const char* foldersHint = "With nothing checked, all folders are shown.\nEach checked folder includes its subfolders.";

    class FolderItem;
    class FolderItemComponent;
    class FolderTreeComponent;

    SolvaranFolderSelector();
    ~SolvaranFolderSelector() override;

    /** Called after the checked folders changed, when the change asked for a notification. */
    std::function<void()> onSelectionChanged;

    /** A new listing's folders with the page's current folder filter. */
    void setFolders (juce::StringArray libraryFolders, juce::StringArray checkedFolders);

    /** Changed folder lists are laid out on the worker, under `kind`, from now on. */
    void layOutOn (SolvaranPageWorker& pageWorker, int kind);

    void setSelectedFolders (const juce::StringArray& folders, juce::NotificationType notification);
    void setFolderChecked (const juce::String& path, bool checked, juce::NotificationType notification);
    void clearSelection (juce::NotificationType notification) { setSelectedFolders ({}, notification); }

    const juce::StringArray& getSelectedFolders() const noexcept  { return selectedFolders; }
    const juce::StringArray& getLibraryFolders() const noexcept   { return libraryFolders; }
    const juce::StringArray& getTreeFolders() const noexcept      { return treeFolders; }

    bool isChecked (const juce::String& path) const;

    /** A checked folder is the path or lies below it. */
    bool isOnPathToSelection (const juce::String& path) const;

    /** The tree of the tree folders under a hidden root item. */
    std::unique_ptr<FolderItem> createRootItem();

    /** The popup's tree, once built (it lives in the popup menu). */
    FolderTreeComponent* getTreeComponent() const noexcept;

    /** The popup's tree, built as the popup menu's only item when there is none. */
    FolderTreeComponent& prepareTreeComponent();

    /** Builds the tree component when the popup menu has none, then shows the popup. */
    void showPopup() override;
    bool keyPressed (const juce::KeyPress& key) override;

    // The list rules, shared with the tests.
    /** Without empty entries and later entries of the same key, sorted by text. */
    static juce::StringArray normaliseFolders (const juce::StringArray& folders);
    /** The folders with every ancestor up to the file system's root, normalised. */
    static juce::StringArray withAncestors (const juce::StringArray& folders);
    /** "All Folders", the one folder's name, or the count followed by " Folders". */
    static juce::String comboTextFor (const juce::StringArray& selected);

private:
    /** The lists a setFolders call shows: its folders normalised, the tree with their parents, and
        the checked folders normalised. */
    struct Layout
    {
        std::shared_ptr<const juce::StringArray> given;   // what setFolders was given
        juce::StringArray givenChecked;
        bool unchanged = false;                           // the same as the lists laid out before
        juce::StringArray library, tree, checked;
    };

    static Layout layOut (std::shared_ptr<const juce::StringArray> given, juce::StringArray checkedFolders,
                          const std::shared_ptr<const juce::StringArray>& givenBefore, const juce::StringArray& checkedBefore);
    void applyLayout (Layout layout);
    void updateText();

    SolvaranPageWorker* worker = nullptr;
    int workKind = 0;
    juce::StringArray libraryFolders, treeFolders, selectedFolders;
    // What the lists shown were laid out from: every listing hands the same list over again.
    std::shared_ptr<const juce::StringArray> laidOutFolders;
    juce::StringArray laidOutChecked;
    std::unique_ptr<juce::XmlElement> savedOpenness;
    juce::ReferenceCountedObjectPtr<juce::PopupMenu::CustomComponent> treeItem;

    friend class FolderTreeComponent;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SolvaranFolderSelector)
};

/** One folder of the tree; the root item has an empty path. */
class SolvaranFolderSelector::FolderItem : public juce::TreeViewItem
{
public:
    FolderItem (SolvaranFolderSelector& owner, const juce::String& path, const juce::String& displayName);

    bool mightContainSubItems() override          { return getNumSubItems() > 0; }
    int getItemHeight() const override            { return rowHeight; }
    juce::String getUniqueName() const override;
    std::unique_ptr<juce::Component> createItemComponent() override;

    bool isChecked() const                        { return selector.isChecked (path); }
    void setChecked (bool checked)                { selector.setFolderChecked (path, checked, juce::sendNotification); }

    /** Opens the automatic chain of single-child folders from the top, and every checked folder
        with the folders above it. */
    void openToShow (bool automatic);

    SolvaranFolderSelector& selector;
    const juce::String path;
    const juce::String displayName;
};

/** A tree row: a tick box with the folder's name, its tooltip the path. */
class SolvaranFolderSelector::FolderItemComponent : public juce::Component
{
public:
    explicit FolderItemComponent (FolderItem& item);

    void resized() override;
    void paintOverChildren (juce::Graphics& g) override;

    FolderItem& item;
    juce::ToggleButton toggle;
};

/** The popup's only item: hint, tree and the "All Folders" and "Done" buttons. */
class SolvaranFolderSelector::FolderTreeComponent : public juce::PopupMenu::CustomComponent
{
public:
    explicit FolderTreeComponent (SolvaranFolderSelector& owner);
    ~FolderTreeComponent() override;

    void getIdealSize (int& idealWidth, int& idealHeight) override;
    void resized() override;
    void lookAndFeelChanged() override;
    bool keyPressed (const juce::KeyPress& key) override;

    /** The clear button's state and every shown row's tick follow the checked folders. */
    void refreshChecks();

    /** The row component of a shown item, or null. */
    FolderItemComponent* rowComponentOf (const FolderItem* item) const;

    SolvaranFolderSelector& selector;
    std::unique_ptr<FolderItem> rootItem;
    juce::TreeView treeView;
    juce::Label hintLabel;
    juce::TextButton clearButton { allFoldersText };
    juce::TextButton doneButton { "Done" };
    bool restoreOpennessPending = true;
};
