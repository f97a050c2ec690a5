/*
 * Turns a listing's folders into a checkable tree inside a combo box's popup. setFolders has
 * layOut compute the sorted lists, in place or on the page worker, and applyLayout takes them over
 * on the message thread, dropping the popup's tree if they changed. The tree is built again when
 * the popup is next prepared. Checks made by mouse, by key or by the page all end in
 * setSelectedFolders, which updates the text and the ticks before it tells the page. Folders are
 * matched by path key, while the lists keep the paths as they were given.
 */
#include "ui/library/SolvaranFolderSelector.h"

#include "model/records/SolvaranBackgroundRelease.h"
#include "model/text/SolvaranLibraryPaths.h"

#include <map>
#include <set>

namespace
{
    constexpr int popupMargin = 8;
    constexpr int hintHeight = 40;
    constexpr int buttonRowHeight = 26;
    constexpr int clearButtonWidth = 100;
    constexpr int doneButtonWidth = 64;
    // Not 0, because a popup menu uses that result for "nothing chosen".
    constexpr int treeItemId = 1;

    juce::String keyOf (const juce::String& path) { return SolvaranLibrary::pathKey (path); }

    juce::String parentOf (const juce::String& path)
    {
        return juce::File (path).getParentDirectory().getFullPathName();
    }

    juce::String lastComponentOf (const juce::String& path)
    {
        // The root directory has no last component, so its whole path is the name.
        const auto name = juce::File (path).getFileName();
        return name.isEmpty() ? path : name;
    }

    // `key` must already be a path key; only the list's folders are converted here.
    bool containsKey (const juce::StringArray& folders, const juce::String& key)
    {
        for (const auto& folder : folders)
            if (keyOf (folder) == key)
                return true;

        return false;
    }

    /** The folders, each once by path key (the first of each kind), sorted; their keys go into `keys`. */
    juce::StringArray normalisedWithKeys (const juce::StringArray& folders, std::set<juce::String>& keys)
    {
        juce::StringArray result;

        // The insert both tests and records the key, so of two spellings with the same key the one
        // given first stays, whatever the sort does later.
        for (const auto& folder : folders)
            if (folder.isNotEmpty() && keys.insert (keyOf (folder)).second)
                result.add (folder);

        result.sort (false);
        return result;
    }

    /** The folders (each once, their keys in `keys`) with every parent folder added, sorted. */
    juce::StringArray withParents (juce::StringArray folders, std::set<juce::String> keys)
    {
        // A library's folders share their parents: a parent walked up from once has all its own
        // parents in already, so the walk stops there.
        std::set<juce::String> walked;

        // The loop runs over a copy because parents are appended to `folders` inside it. For
        // /m/a/x and /m/a/y, the first walk adds /m/a, /m and /, and the second stops at once
        // because /m/a was walked already.
        for (const auto& folder : juce::StringArray (folders))
        {
            // The root directory is its own parent, which ends the walk.
            for (auto path = folder, parent = parentOf (path); parent != path && walked.insert (parent).second;
                 path = parent, parent = parentOf (path))
                if (keys.insert (keyOf (parent)).second)
                    folders.add (parent);
        }

        folders.sort (false);
        return folders;
    }
}

//==============================================================================
juce::StringArray SolvaranFolderSelector::normaliseFolders (const juce::StringArray& folders)
{
    std::set<juce::String> keys;
    return normalisedWithKeys (folders, keys);
}

juce::StringArray SolvaranFolderSelector::withAncestors (const juce::StringArray& folders)
{
    std::set<juce::String> keys;
    auto normalised = normalisedWithKeys (folders, keys);
    return withParents (std::move (normalised), std::move (keys));
}

juce::String SolvaranFolderSelector::comboTextFor (const juce::StringArray& selected)
{
    if (selected.isEmpty())
        return allFoldersText;

    if (selected.size() == 1)
        return lastComponentOf (selected[0]);

    return juce::String (selected.size()) + " Folders";
}

//==============================================================================
SolvaranFolderSelector::SolvaranFolderSelector()
{
    // Otherwise the wheel over the closed box would step through the combo's own menu items, which
    // are not folders here.
    setScrollWheelEnabled (false);
    updateText();
}

SolvaranFolderSelector::~SolvaranFolderSelector()
{
    if (isPopupActive())
        juce::PopupMenu::dismissAllActiveMenus();

    // The root menu and treeItem each hold a counted reference to the tree component, so both must
    // let go before it can be deleted.
    getRootMenu()->clear();
    treeItem = nullptr;

    // A whole library's folders go with the window, on the message thread: freed elsewhere.
    SolvaranBackgroundRelease::release (std::move (libraryFolders));
    SolvaranBackgroundRelease::release (std::move (treeFolders));
    SolvaranBackgroundRelease::release (std::move (laidOutFolders));
}

SolvaranFolderSelector::FolderTreeComponent* SolvaranFolderSelector::getTreeComponent() const noexcept
{
    return dynamic_cast<FolderTreeComponent*> (treeItem.get());
}

void SolvaranFolderSelector::updateText()
{
    // The combo's own change message stays silent; a new selection is reported through
    // onSelectionChanged alone.
    setText (comboTextFor (selectedFolders), juce::dontSendNotification);
}

bool SolvaranFolderSelector::isChecked (const juce::String& path) const
{
    return path.isNotEmpty() && containsKey (selectedFolders, keyOf (path));
}

bool SolvaranFolderSelector::isOnPathToSelection (const juce::String& path) const
{
    if (path.isEmpty())
        return false;

    const auto key = keyOf (path);
    const juce::File folder (path);

    // With only /m/a/x checked this is true for /m, /m/a and /m/a/x, but false for /m/a/x/y,
    // although checking a folder covers what lies below it.
    for (const auto& selected : selectedFolders)
        if (keyOf (selected) == key || juce::File (selected).isAChildOf (folder))
            return true;

    return false;
}

void SolvaranFolderSelector::setFolders (juce::StringArray newLibraryFolders, juce::StringArray checkedFolders)
{
    // Shared, so that the job, the layout and later laidOutFolders can hold a large list without
    // copying it.
    auto given = std::make_shared<const juce::StringArray> (std::move (newLibraryFolders));

    if (worker == nullptr)
    {
        applyLayout (layOut (std::move (given), std::move (checkedFolders), laidOutFolders, laidOutChecked));
        return;
    }

    // The job works on its own copies and shared pointers and reads no member, since layOut is
    // static. `self` is looked at in the follow-up only, and is null there if the selector was
    // deleted meanwhile.
    worker->post (workKind, [given, checked = std::move (checkedFolders), before = laidOutFolders, checkedBefore = laidOutChecked,
                             self = juce::Component::SafePointer<SolvaranFolderSelector> (this)]
    {
        auto layout = std::make_shared<Layout> (layOut (given, checked, before, checkedBefore));

        return SolvaranPageWorker::FollowUp ([self, layout]
        {
            // This moves the lists out of the shared layout, so the follow-up can deliver them
            // only once.
            if (self != nullptr)
                self->applyLayout (std::move (*layout));
        });
    });
}

void SolvaranFolderSelector::layOutOn (SolvaranPageWorker& pageWorker, int kind)
{
    // Only the address is kept, so the worker must stay alive for as long as setFolders may be
    // called.
    worker = &pageWorker;
    workKind = kind;
}

// Compares the lists exactly as given, order included, with those of the last applied layout, so
// an unchanged listing skips all sorting and key making. An empty earlier list never counts as
// unchanged; laying it out again costs little.
SolvaranFolderSelector::Layout SolvaranFolderSelector::layOut (std::shared_ptr<const juce::StringArray> given, juce::StringArray checkedFolders,
                                                               const std::shared_ptr<const juce::StringArray>& givenBefore,
                                                               const juce::StringArray& checkedBefore)
{
    Layout layout;
    layout.given = std::move (given);
    layout.givenChecked = std::move (checkedFolders);

    // Ordering a library's ten thousand folders and their parents again for every listing took
    // long; the lists are the same unless a folder came or went.
    if (givenBefore != nullptr && ! givenBefore->isEmpty() && *givenBefore == *layout.given && checkedBefore == layout.givenChecked)
    {
        // `library`, `tree` and `checked` stay empty in this case, so applyLayout must test the
        // flag before it reads them.
        layout.unchanged = true;
        return layout;
    }

    std::set<juce::String> keys;
    layout.library = normalisedWithKeys (*layout.given, keys);
    layout.checked = normaliseFolders (layout.givenChecked);

    // A checked folder that no longer holds library files stays visible, so it can be unchecked.
    auto shown = layout.library;

    // With /m/a in the library and /m/b checked, `library` holds /m/a alone, while the tree shows
    // both with their parents /m and /.
    for (const auto& folder : layout.checked)
        if (keys.insert (keyOf (folder)).second)
            shown.add (folder);

    // `keys` must hold the key of each folder in `shown`, because withParents relies on it to add
    // no folder twice.
    layout.tree = withParents (std::move (shown), std::move (keys));
    return layout;
}

void SolvaranFolderSelector::applyLayout (Layout layout)
{
    // The lists laid out before go on the release thread: a whole library's folders.
    SolvaranBackgroundRelease::release (std::exchange (laidOutFolders, std::move (layout.given)));
    // Copied rather than moved, because the unchanged case below still reads givenChecked.
    laidOutChecked = layout.givenChecked;

    if (layout.unchanged)
    {
        // The folders are the same, but the user may have changed the ticks since the last
        // listing, so the page's filter is applied again.
        setSelectedFolders (layout.givenChecked, juce::dontSendNotification);
        return;
    }

    // A change of the checked folders alone keeps the tree, with its open branches, as long as
    // they all have rows in it already.
    if (layout.library != libraryFolders || layout.tree != treeFolders)
    {
        if (auto* tree = getTreeComponent())
        {
            // The framework closes every branch a restored state does not name, so the state of
            // a tree without folders would close the new tree's automatic chain: keep none then.
            if (tree->rootItem->getNumSubItems() > 0)
                savedOpenness = tree->treeView.getOpennessState (true);

            if (isPopupActive())
                juce::PopupMenu::dismissAllActiveMenus();
        }

        // With treeItem null the next prepareTreeComponent builds a tree from the new lists
        // instead of returning the old one.
        getRootMenu()->clear();
        treeItem = nullptr;
    }

    libraryFolders = std::move (layout.library);
    treeFolders = std::move (layout.tree);
    // No notification, because the page itself handed over this filter and would otherwise be told
    // of its own change.
    setSelectedFolders (layout.checked, juce::dontSendNotification);
}

void SolvaranFolderSelector::setFolderChecked (const juce::String& path, bool checked, juce::NotificationType notification)
{
    if (path.isEmpty())
        return;

    // A copy is edited, so that setSelectedFolders can still compare the result with the old
    // selection.
    auto folders = selectedFolders;
    const auto key = keyOf (path);
    int found = -1;

    for (int i = 0; i < folders.size() && found < 0; ++i)
        if (keyOf (folders[i]) == key)
            found = i;

    // Checking a checked folder or unchecking an unchecked one leaves the list as it is, and then
    // no notification follows. One removal is enough, because the selection holds each key once.
    if (! checked && found >= 0)
        folders.remove (found);
    else if (checked && found < 0)
        folders.add (path);

    setSelectedFolders (folders, notification);
}

// Apart from the destructor's cleanup, the selection changes only here, which keeps
// selectedFolders normalised.
void SolvaranFolderSelector::setSelectedFolders (const juce::StringArray& folders, juce::NotificationType notification)
{
    const auto normalised = normaliseFolders (folders);

    // Compared after normalising, so the same paths in another order, or with repeats, count as no
    // change.
    if (normalised == selectedFolders)
        return;

    selectedFolders = normalised;
    updateText();

    if (auto* tree = getTreeComponent())
        tree->refreshChecks();

    // Called last, so that the callback finds the new selection, text and ticks in place.
    if (notification != juce::dontSendNotification && onSelectionChanged != nullptr)
        onSelectionChanged();
}

std::unique_ptr<SolvaranFolderSelector::FolderItem> SolvaranFolderSelector::createRootItem()
{
    auto root = std::make_unique<FolderItem> (*this, juce::String(), juce::String());

    std::map<juce::String, int> indexOfKey;

    for (int i = 0; i < treeFolders.size(); ++i)
        indexOfKey.emplace (keyOf (treeFolders[i]), i);

    // Maps a parent's key to the indices of its children; the empty key stands for the hidden root
    // item. The indices are added in list order, so the children stay sorted.
    std::map<juce::String, std::vector<int>> childrenOf;

    for (int i = 0; i < treeFolders.size(); ++i)
    {
        const auto& path = treeFolders[i];
        const auto parent = parentOf (path);
        const auto parentKey = keyOf (parent);
        // A folder goes directly under the hidden root when it is its own parent, as / is, or when
        // its parent is not in the list. For /, /m and /m/a, only / lands there, /m goes under /
        // and /m/a under /m.
        const bool underRoot = parent == path || indexOfKey.count (parentKey) == 0;
        childrenOf[underRoot ? juce::String() : parentKey].push_back (i);
    }

    // A std::function, so that the lambda can call itself. A folder without children has no entry
    // in the map, which ends the recursion.
    std::function<void (FolderItem&, const juce::String&)> addChildren = [&] (FolderItem& item, const juce::String& key)
    {
        const auto found = childrenOf.find (key);

        if (found == childrenOf.end())
            return;

        for (const auto index : found->second)
        {
            const auto& path = treeFolders[index];
            // Top rows show the full path, as nothing above them tells where they are; deeper rows
            // need only their last component.
            const auto name = key.isEmpty() ? path : lastComponentOf (path);
            auto* child = new FolderItem (*this, path, name);
            // The parent item takes ownership of the child, so deleting the root deletes the whole
            // tree.
            item.addSubItem (child);
            addChildren (*child, keyOf (path));
        }
    };

    addChildren (*root, {});
    return root;
}

SolvaranFolderSelector::FolderTreeComponent& SolvaranFolderSelector::prepareTreeComponent()
{
    if (auto* existing = getTreeComponent())
        return *existing;

    auto tree = std::make_unique<FolderTreeComponent> (*this);
    auto& made = *tree;
    // treeItem takes its counted reference first, and then the menu takes over the one `tree`
    // owned. The component thus outlives the popup's window and keeps its open branches.
    treeItem = tree.get();
    getRootMenu()->clear();
    getRootMenu()->addCustomItem (treeItemId, std::move (tree), nullptr);
    return made;
}

void SolvaranFolderSelector::showPopup()
{
    // The combo shows whatever its root menu holds, so the tree must be in the menu before the
    // base class opens it.
    auto& tree = prepareTreeComponent();
    juce::ComboBox::showPopup();
    // Inside the menu's window the tree may inherit another look and feel, so its background
    // colour is read again.
    tree.lookAndFeelChanged();

    // Gives the arrow keys a row to start from; a row selected at an earlier opening is kept.
    if (tree.treeView.getNumSelectedItems() == 0)
        if (auto* first = tree.treeView.getItemOnRow (0))
            first->setSelected (true, true);

    PluginClickFocusKeeper::giveKeysTo (tree.treeView);
}

bool SolvaranFolderSelector::keyPressed (const juce::KeyPress& key)
{
    if (! isEnabled())
        return false;

    // While the popup is open, the tree handles the keys, even when they arrive at the combo.
    if (isPopupActive())
        if (auto* tree = getTreeComponent())
            return tree->keyPressed (key);

    // These keys open the popup, where a plain combo box would use the arrows to step through its
    // items.
    for (const auto code : { juce::KeyPress::upKey, juce::KeyPress::downKey, juce::KeyPress::leftKey,
                             juce::KeyPress::rightKey, juce::KeyPress::returnKey, juce::KeyPress::spaceKey })
        if (key.getKeyCode() == code)
        {
            showPopup();
            return true;
        }

    return false;
}

//==============================================================================
SolvaranFolderSelector::FolderItem::FolderItem (SolvaranFolderSelector& owner, const juce::String& p, const juce::String& name)
    : selector (owner), path (p), displayName (name)
{
}

juce::String SolvaranFolderSelector::FolderItem::getUniqueName() const
{
    // The saved open state names branches by these texts. The path key lets a rebuilt tree find
    // its folders again, and the hidden root needs a name of its own because its path is empty.
    return path.isEmpty() ? juce::String (allFoldersText) : keyOf (path);
}

std::unique_ptr<juce::Component> SolvaranFolderSelector::FolderItem::createItemComponent()
{
    return std::make_unique<FolderItemComponent> (*this);
}

void SolvaranFolderSelector::FolderItem::openToShow (bool automatic)
{
    // The automatic chain passes through a folder only if it has one child and holds no library
    // files itself. With /m/a and /m/b in the library, / passes it on to /m, which opens but has
    // two children, so they stay closed unless a checked folder needs them open.
    const auto autoChild = automatic && getNumSubItems() == 1 && ! containsKey (selector.libraryFolders, keyOf (path));

    for (int i = 0; i < getNumSubItems(); ++i)
        if (auto* child = dynamic_cast<FolderItem*> (getSubItem (i)))
            child->openToShow (autoChild);

    // The hidden root is always opened, or none of its children would show. A folder without
    // children is left alone.
    if (path.isEmpty() || (getNumSubItems() > 0 && (automatic || selector.isOnPathToSelection (path))))
        setOpen (true);
}

//==============================================================================
SolvaranFolderSelector::FolderItemComponent::FolderItemComponent (FolderItem& i) : item (i)
{
    toggle.setButtonText (item.displayName);
    toggle.setTooltip (item.path + "\nIncludes subfolders");
    // A click must not move the keyboard focus into the row, since the tree handles the arrow,
    // space and escape keys.
    toggle.setWantsKeyboardFocus (false);
    // Set silently, so that building a row does not count as checking its folder.
    toggle.setToggleState (item.isChecked(), juce::dontSendNotification);
    toggle.onClick = [this]
    {
        item.setSelected (true, true);

        if (auto* tree = item.getOwnerView())
            PluginClickFocusKeeper::giveKeysTo (*tree);

        // The button has already flipped when onClick runs, so its state is the one wanted. This
        // call comes last because its callback may lead to setFolders, which can drop the tree
        // that holds this row.
        item.selector.setFolderChecked (item.path, toggle.getToggleState(), juce::sendNotification);
    };

    addAndMakeVisible (toggle);
}

void SolvaranFolderSelector::FolderItemComponent::resized()
{
    toggle.setBounds (getLocalBounds());
}

// The tick box covers the whole row, so the selection frame has to be drawn after it to be seen.
void SolvaranFolderSelector::FolderItemComponent::paintOverChildren (juce::Graphics& g)
{
    if (! item.isSelected())
        return;

    g.setColour (toggle.findColour (juce::ToggleButton::textColourId).withAlpha (0.5f));
    g.drawRect (getLocalBounds().reduced (1), 1);
}

//==============================================================================
SolvaranFolderSelector::FolderTreeComponent::FolderTreeComponent (SolvaranFolderSelector& owner)
    : juce::PopupMenu::CustomComponent (false), selector (owner)
{
    rootItem = selector.createRootItem();
    treeView.setRootItem (rootItem.get());
    treeView.setRootItemVisible (false);
    treeView.setIndentSize (treeIndent);
    // These are the branches a first tree opens with; a state saved from an earlier tree replaces
    // them in resized.
    rootItem->openToShow (true);
    addAndMakeVisible (treeView);

    hintLabel.setText (rootItem->getNumSubItems() == 0 ? noFoldersHint : foldersHint, juce::dontSendNotification);
    hintLabel.setJustificationType (juce::Justification::centredLeft);
    hintLabel.setInterceptsMouseClicks (false, false);
    addAndMakeVisible (hintLabel);

    clearButton.setTooltip ("Clear folder selections and show the entire Library");
    clearButton.onClick = [this] { selector.setSelectedFolders ({}, juce::sendNotification); };
    addAndMakeVisible (clearButton);

    // The component was constructed with automatic triggering off, so clicks inside it leave the
    // menu open for more ticks, and closing takes this button, escape or a click elsewhere.
    doneButton.onClick = [] { juce::PopupMenu::dismissAllActiveMenus(); };
    addAndMakeVisible (doneButton);

    lookAndFeelChanged();
    refreshChecks();
}

SolvaranFolderSelector::FolderTreeComponent::~FolderTreeComponent()
{
    // The view does not own its root item, so it must let go before rootItem deletes the items.
    treeView.setRootItem (nullptr);
}

void SolvaranFolderSelector::FolderTreeComponent::getIdealSize (int& idealWidth, int& idealHeight)
{
    idealWidth = popupWidth;
    idealHeight = popupHeight;
}

void SolvaranFolderSelector::FolderTreeComponent::resized()
{
    // At the full 380 by 340 the margins leave 364 by 324; the hint takes 40 and the buttons 26,
    // so the tree gets a height of 258. The limits keep each part from going negative at smaller
    // sizes.
    auto area = getLocalBounds().reduced (juce::jmin (popupMargin, getWidth() / 2), juce::jmin (popupMargin, getHeight() / 2));
    hintLabel.setBounds (area.removeFromTop (juce::jmin (hintHeight, area.getHeight())));

    auto buttons = area.removeFromBottom (juce::jmin (buttonRowHeight, area.getHeight()));
    clearButton.setBounds (buttons.removeFromLeft (juce::jmin (clearButtonWidth, buttons.getWidth())));
    doneButton.setBounds (buttons.removeFromRight (juce::jmin (doneButtonWidth, buttons.getWidth())));
    treeView.setBounds (area);

    // The saved state includes the scroll position, which needs a view with a real size, so the
    // restore waits for the first usable layout. It happens once per tree; repeating it would undo
    // what the user opened since.
    if (restoreOpennessPending && getWidth() > 2 * popupMargin && treeView.getHeight() > 0)
    {
        restoreOpennessPending = false;

        if (selector.savedOpenness != nullptr)
            treeView.restoreOpennessState (*selector.savedOpenness, true);
    }
}

void SolvaranFolderSelector::FolderTreeComponent::lookAndFeelChanged()
{
    treeView.setColour (juce::TreeView::backgroundColourId,
                        getLookAndFeel().findColour (juce::PopupMenu::backgroundColourId));
}

bool SolvaranFolderSelector::FolderTreeComponent::keyPressed (const juce::KeyPress& key)
{
    if (key == juce::KeyPress::escapeKey)
    {
        juce::PopupMenu::dismissAllActiveMenus();
        return true;
    }

    if (key == juce::KeyPress::spaceKey)
    {
        if (auto* item = dynamic_cast<FolderItem*> (treeView.getSelectedItem (0)))
            selector.setFolderChecked (item->path, ! item->isChecked(), juce::sendNotification);

        // Space counts as handled even with no row selected, so it goes no further.
        return true;
    }

    return treeView.keyPressed (key);
}

void SolvaranFolderSelector::FolderTreeComponent::refreshChecks()
{
    clearButton.setEnabled (! selector.selectedFolders.isEmpty());

    // Only rows on show have components to update. The others take their tick from the selection
    // when their component is made.
    for (int row = 0; row < treeView.getNumRowsInTree(); ++row)
        if (auto* item = dynamic_cast<FolderItem*> (treeView.getItemOnRow (row)))
            if (auto* component = rowComponentOf (item))
                component->toggle.setToggleState (item->isChecked(), juce::dontSendNotification);
}

SolvaranFolderSelector::FolderItemComponent* SolvaranFolderSelector::FolderTreeComponent::rowComponentOf (const FolderItem* item) const
{
    // The tree wraps each item's own component in a row component of its own.
    if (auto* wrapper = treeView.getItemComponent (item))
        for (auto* child : wrapper->getChildren())
            if (auto* row = dynamic_cast<FolderItemComponent*> (child))
                return row;

    return nullptr;
}
