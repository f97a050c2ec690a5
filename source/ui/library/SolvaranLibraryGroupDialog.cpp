/*
 * Shows the library's groups as a ticked list, either to choose one group for tracks and manage
 * the groups, or to choose several for a mix. The list's selected row and its ticks are separate:
 * the selected row is the group that the name field and buttons work on, the ticks are the ids in
 * chosenIds. Editing changes the dialog's own `groups` and sets `modified`, and nothing is stored
 * here. OK, Cancel and closing the window all end in finish, which calls the completion that show
 * was given, while the dialog still exists.
 */
#include "ui/library/SolvaranLibraryGroupDialog.h"

#include <zov_common/gui/PluginThemeContrast.h>

namespace
{
    constexpr int outerMargin = 14;
    constexpr int gap = 8;
    constexpr int introHeight = 48;
    constexpr int bottomRowHeight = 32;
    constexpr int dialogButtonWidth = 88;
    constexpr int statusHeight = 24;
    constexpr int manageRowHeight = 30;
    constexpr int moveUpWidth = 96;
    constexpr int moveDownWidth = 104;
    constexpr int editRowHeight = 32;
    constexpr int addWidth = 72;

    constexpr const char* allGroupsName = "All Groups";
    constexpr const char* ungroupedName = "Ungrouped";

    juce::String newGroupId()
    {
        return juce::Uuid().toString();   // 32 lower-case hexadecimal digits
    }
}

SolvaranLibraryGroupDialog::SolvaranLibraryGroupDialog (PluginLookAndFeelManager& manager,
                                                        std::vector<SolvaranLibrary::Group> g,
                                                        juce::StringArray chosen, SelectionMode m)
    : lookAndFeelManager (manager), groups (std::move (g)), chosenIds (std::move (chosen)), mode (m)
{
    // Drops ids that no longer belong to a group, for instance one deleted since it was chosen. In
    // the mix dialog such an id would leave All Groups unticked with no other row ticked to show
    // why. The loop runs backwards because a removal shifts the later entries down.
    for (int i = chosenIds.size(); --i >= 0;)
    {
        const auto& id = chosenIds[i];
        const bool known = id == ungroupedId
                        || std::any_of (groups.begin(), groups.end(), [&id] (const auto& group) { return group.id == id; });

        if (! known)
            chosenIds.remove (i);
    }

    // A track belongs to one choice, so the list is cut to its first id, or to Ungrouped when
    // there is none. toggleRow and deleteGroup keep it at one id from here on.
    if (mode == SelectionMode::trackGroup)
        chosenIds = juce::StringArray (chosenIds.isEmpty() ? juce::String (ungroupedId) : chosenIds[0]);

    const bool managing = mode == SelectionMode::trackGroup;

    introLabel.setText (managing ? "Choose the group for these tracks. You can also create, rename, delete, or reorder groups here. "
                                   "Deleted groups leave their tracks Ungrouped."
                                 : "Choose one or more local groups, shared collections, or collection groups for mix generation. "
                                   "All Groups includes every track.",
                        juce::dontSendNotification);
    introLabel.setJustificationType (juce::Justification::topLeft);
    introLabel.getProperties().set ("wordWrap", true);
    addAndMakeVisible (introLabel);

    list.setModel (this);
    list.setRowHeight (rowHeight);
    list.setOutlineThickness (1);
    addAndMakeVisible (list);

    addButton.setTooltip ("Create a library group using the entered name");
    renameButton.setTooltip ("Rename the selected library group");
    deleteButton.setTooltip ("Delete the selected group while keeping its tracks Ungrouped");
    moveUpButton.setTooltip ("Move the selected group earlier in group selectors");
    moveDownButton.setTooltip ("Move the selected group later in group selectors");
    okButton.setTooltip (managing ? "Use the chosen group" : "Use the chosen groups for this mix");
    cancelButton.setTooltip (managing ? "Discard group-management and selection changes" : "Discard group selection changes");
    statusLabel.setJustificationType (juce::Justification::centredLeft);
    // Return acts on the selected row: on a group it renames, on a fixed row or with nothing
    // selected it creates.
    nameEditor.onReturnKey = [this]
    {
        if (groupIndexOfRow (list.getSelectedRow()) >= 0)
            renameGroup();
        else
            createGroup();
    };

    addButton.onClick = [this] { createGroup(); };
    renameButton.onClick = [this] { renameGroup(); };
    deleteButton.onClick = [this] { deleteGroup(); };
    moveUpButton.onClick = [this] { moveGroup (-1); };
    moveDownButton.onClick = [this] { moveGroup (+1); };
    okButton.onClick = [this] { finish (1); };
    cancelButton.onClick = [this] { finish (0); };

    // The management controls become children in both modes, hidden when choosing groups for a
    // mix; resized gives them bounds in the managing mode alone.
    for (auto* c : std::initializer_list<juce::Component*> { &nameEditor, &addButton, &renameButton, &deleteButton,
                                                             &moveUpButton, &moveDownButton, &statusLabel })
        addChildComponent (c), c->setVisible (managing);

    addAndMakeVisible (okButton);
    addAndMakeVisible (cancelButton);

    applyThemeColours();
    // Setting the size runs resized, so it follows the adding of the children.
    setSize (width, managing ? trackGroupHeight : mixGroupsHeight);
    updateButtons();
}

// The colours are stored in the child components, so they do not follow the theme by themselves;
// lookAndFeelChanged runs this again after a change.
void SolvaranLibraryGroupDialog::applyThemeColours()
{
    const auto text = lookAndFeelManager.getThemeColour (ThemeColour::text);
    const auto listBackground = lookAndFeelManager.getThemeColour (ThemeColour::panel).brighter (0.04f);

    introLabel.setColour (juce::Label::textColourId, PluginThemeContrast::mutedTextOnRows (lookAndFeelManager, { listBackground }));
    // The status colour depends on whether the last message was an error, so it has its own
    // method, which showStatus uses too.
    colourStatus();
    list.setColour (juce::ListBox::backgroundColourId, listBackground);
    list.setColour (juce::ListBox::outlineColourId, text.withAlpha (0.2f));
    nameEditor.setTextToShowWhenEmpty ("Group name", PluginThemeContrast::placeholderOn (text, listBackground));
    nameEditor.setColour (juce::TextEditor::backgroundColourId, listBackground);
    nameEditor.setColour (juce::TextEditor::textColourId, text);
    nameEditor.setColour (juce::TextEditor::outlineColourId, text.withAlpha (0.2f));
    nameEditor.setColour (juce::TextEditor::focusedOutlineColourId, lookAndFeelManager.getThemeColour (ThemeColour::accent));
}

void SolvaranLibraryGroupDialog::lookAndFeelChanged()
{
    applyThemeColours();
    repaint();
}

SolvaranLibraryGroupDialog::~SolvaranLibraryGroupDialog()
{
    // The list holds a plain pointer to this object as its model and must let go of it before the
    // dialog is taken apart.
    list.setModel (nullptr);
}

//==============================================================================
int SolvaranLibraryGroupDialog::getNumRows()
{
    // firstGroupRow is both the index of the first group and the number of fixed rows above it, so
    // with 3 groups there are 3 rows more than that.
    return (int) groups.size() + firstGroupRow();
}

int SolvaranLibraryGroupDialog::groupIndexOfRow (int row) const
{
    // Gives -1 for the fixed rows and for rows past the end. The list reports "nothing selected"
    // as row -1, which also comes out as -1, so callers need just one test.
    const auto index = row - firstGroupRow();
    return index >= 0 && index < (int) groups.size() ? index : -1;
}

// Answers Ungrouped for whatever is not a group, even a row that does not exist, so callers check
// the range first.
juce::String SolvaranLibraryGroupDialog::idOfRow (int row) const
{
    if (const auto index = groupIndexOfRow (row); index >= 0)
        return groups[(size_t) index].id;

    return ungroupedId;   // the Ungrouped row; All Groups is handled by its caller
}

bool SolvaranLibraryGroupDialog::isRowChecked (int row) const
{
    // All Groups has no id: for a mix, an empty chosenIds means every track, and ticking a group
    // clears this tick by itself.
    if (mode == SelectionMode::mixGroups && row == 0)
        return chosenIds.isEmpty();

    if (row < 0 || row >= (int) groups.size() + firstGroupRow())
        return false;

    return chosenIds.contains (idOfRow (row));
}

juce::String SolvaranLibraryGroupDialog::detailText (const SolvaranLibrary::Group& group)
{
    // Gives "1 track", "12 tracks" or, for a group that belongs to a collection, "Shared, 12
    // tracks".
    return juce::String (group.collectionId.isNotEmpty() ? "Shared, " : "")
         + juce::String (group.trackCount) + (group.trackCount == 1 ? " track" : " tracks");
}

void SolvaranLibraryGroupDialog::paintListBoxItem (int row, juce::Graphics& g, int w, int h, bool selected)
{
    const auto source = lookAndFeelManager.getThemeColour (ThemeColour::accent);
    const auto text = lookAndFeelManager.getThemeColour (ThemeColour::text);

    if (selected)
        g.fillAll (source.withAlpha (0.14f));
    else if (row % 2 == 1)
        g.fillAll (lookAndFeelManager.getThemeColour (ThemeColour::panel).brighter (0.04f));

    const auto checked = isRowChecked (row);
    // Centres the 16 pixel box: a row 30 high leaves 7 above and 7 below.
    const auto boxTop = (h - 16) / 2;
    g.setColour (text.withAlpha (checked ? 0.95f : 0.45f));
    g.drawRect (10, boxTop, 16, 16, 1);

    if (checked)
    {
        g.setColour (source);
        // The tick is two strokes that meet at x 17, 13 pixels below the top of the box, and stay
        // inside the box's 10 to 26.
        g.drawLine (13.0f, (float) boxTop + 8.0f, 17.0f, (float) boxTop + 13.0f, 2.0f);
        g.drawLine (17.0f, (float) boxTop + 13.0f, 24.0f, (float) boxTop + 3.0f, 2.0f);
    }

    juce::String title, detail;

    // Groups are recognised first, then All Groups by its fixed place; what remains is the
    // Ungrouped row.
    if (const auto index = groupIndexOfRow (row); index >= 0)
    {
        title = groups[(size_t) index].name;
        detail = detailText (groups[(size_t) index]);
    }
    else if (mode == SelectionMode::mixGroups && row == 0)
    {
        title = allGroupsName;
        detail = "Every grouped and ungrouped track";
    }
    else
    {
        title = ungroupedName;
        detail = "Tracks not assigned to a named group";
    }

    // The detail takes the room its text needs, up to half the row, so "Tracks not assigned to a
    // named group" is read whole; the title keeps the rest. Muted, but still readable on the row.
    const auto detailFont = lookAndFeelManager.getFont (11.0f);
    // The 56 is the title's left edge of 36, a gap of 10 and the right margin of 10. In a row 400
    // wide the cap is 172: a text measuring 90 asks for 92, is raised to 124 and leaves 220 for
    // the title, which ends at 256 with the detail starting at 266. A text measuring 200 is cut to
    // 172, and drawText shortens it with an ellipsis. Below 56 the width is 0, not negative.
    const auto detailWidth = juce::jlimit (0, juce::jmax (0, (w - 56) / 2), juce::jmax (124, juce::roundToInt (detailFont.getStringWidthFloat (detail)) + 2));

    g.setColour (text);
    g.setFont (lookAndFeelManager.getFont (13.0f));
    g.drawText (title, 36, 0, juce::jmax (0, w - 56 - detailWidth), h, juce::Justification::centredLeft, true);

    g.setColour (PluginThemeContrast::mutedTextOnRows (lookAndFeelManager, {}, 0.55f));
    g.setFont (detailFont);
    g.drawText (detail, w - 10 - detailWidth, 0, detailWidth, h, juce::Justification::centredRight, true);
}

void SolvaranLibraryGroupDialog::toggleRow (int row)
{
    if (row < 0 || row >= getNumRows())
        return;

    if (mode == SelectionMode::mixGroups)
    {
        if (row == 0)
            chosenIds.clear();
        else if (const auto id = idOfRow (row); chosenIds.contains (id))
            chosenIds.removeString (id);
        else
            chosenIds.add (id);
    }
    else
    {
        // Replaces the choice, so clicking the chosen row again keeps it; there is no way to
        // untick without ticking another row.
        chosenIds = juce::StringArray (idOfRow (row));
    }

    // The whole list is repainted because one click can change the tick of another row, such as
    // All Groups or the group chosen before.
    list.repaint();
}

void SolvaranLibraryGroupDialog::listBoxItemClicked (int row, const juce::MouseEvent&)
{
    toggleRow (row);
}

void SolvaranLibraryGroupDialog::listBoxItemDoubleClicked (int row, const juce::MouseEvent&)
{
    chooseRowAndFinish (row);
}

void SolvaranLibraryGroupDialog::chooseRowAndFinish (int row)
{
    // The clicks that make up a double-click may already have toggled the row. Toggling without
    // looking could untick the very row the user wants, so it is done just when the tick is
    // missing.
    if (! isRowChecked (row))
        toggleRow (row);

    finish (1);
}

void SolvaranLibraryGroupDialog::selectRow (int row)
{
    list.selectRow (row);
    // The list does not report a selection when the row number stays the same. After a deletion
    // that number can stand for another group, so the name field and buttons are brought up to
    // date by hand.
    selectedRowsChanged (row);
}

void SolvaranLibraryGroupDialog::selectedRowsChanged (int)
{
    if (mode == SelectionMode::trackGroup)
        if (const auto index = groupIndexOfRow (list.getSelectedRow()); index >= 0)
            nameEditor.setText (groups[(size_t) index].name, juce::dontSendNotification);

    updateButtons();
}

//==============================================================================
bool SolvaranLibraryGroupDialog::validateName (const juce::String& name, int excludedIndex)
{
    // `excludedIndex` is the group being renamed, which may keep its own name in another case,
    // "house" to "House"; a new group passes -1 and is compared with them all. Case is ignored, so
    // "house" and "House" cannot be two groups. The caller trims the name, and a failure is shown
    // here, so callers simply return.
    juce::String error;

    if (name.isEmpty())
        error = "Enter a group name";
    else if (name.equalsIgnoreCase (allGroupsName) || name.equalsIgnoreCase (ungroupedName))
        error = "All Groups and Ungrouped are reserved names";
    else
        for (size_t i = 0; i < groups.size() && error.isEmpty(); ++i)
            if ((int) i != excludedIndex && groups[i].name.equalsIgnoreCase (name))
                error = "A group with that name already exists";

    if (error.isNotEmpty())
        showStatus (error, true);

    return error.isEmpty();
}

void SolvaranLibraryGroupDialog::showStatus (const juce::String& text, bool isError)
{
    statusLabel.setText (text, juce::dontSendNotification);
    // Remembered so that colourStatus can pick the right colour again when the theme changes under
    // a message.
    statusIsError = isError;
    colourStatus();
}

void SolvaranLibraryGroupDialog::colourStatus()
{
    statusLabel.setColour (juce::Label::textColourId,
                           statusIsError ? PluginThemeContrast::warningColour (lookAndFeelManager, WarningColour::attention)
                                         : PluginThemeContrast::mutedTextOnRows (lookAndFeelManager));
}

void SolvaranLibraryGroupDialog::renumber()
{
    // Makes sortOrder equal to the position again. Deleting and moving must call this; after
    // deleting the second of 3 groups, the third goes from 2 to 1.
    for (size_t i = 0; i < groups.size(); ++i)
        groups[i].sortOrder = (int) i;
}

void SolvaranLibraryGroupDialog::createGroup()
{
    if (mode != SelectionMode::trackGroup)
        return;

    const auto name = nameEditor.getText().trim();

    if (! validateName (name, -1))
        return;

    SolvaranLibrary::Group group;
    group.id = newGroupId();
    group.name = name;
    // Read before push_back, so it is the index the group is about to get: 3 when there are 3
    // groups already.
    group.sortOrder = (int) groups.size();
    groups.push_back (group);
    modified = true;

    // The list must learn of the new row before that row can be selected.
    list.updateContent();
    const auto row = firstGroupRow() + (int) groups.size() - 1;
    selectRow (row);
    // Makes the new group the chosen one as well, in place of the former choice.
    toggleRow (row);
    showStatus ("Created " + name, false);

    // Selecting the new row put its name in the field: it stands selected, with the keyboard
    // there, so the next name typed replaces it instead of running on from it.
    if (nameEditor.isShowing())
        PluginClickFocusKeeper::giveKeysTo (nameEditor);

    nameEditor.selectAll();
}

void SolvaranLibraryGroupDialog::renameGroup()
{
    const auto index = groupIndexOfRow (list.getSelectedRow());

    if (mode != SelectionMode::trackGroup || index < 0)
        return;

    const auto name = nameEditor.getText().trim();

    // The comparison is exact, so a change of case alone still counts as a rename. An unchanged
    // name ends here without setting `modified`.
    if (! validateName (name, index) || name == groups[(size_t) index].name)
        return;

    groups[(size_t) index].name = name;
    modified = true;
    // The id stays the same, so the tick holds and redrawing this one row is enough.
    list.repaintRow (list.getSelectedRow());
    showStatus ("Renamed group to " + name, false);
}

void SolvaranLibraryGroupDialog::deleteGroup()
{
    const auto row = list.getSelectedRow();
    const auto index = groupIndexOfRow (row);

    if (mode != SelectionMode::trackGroup || index < 0)
        return;

    // A copy, because the status text needs the name after the group has been erased.
    const auto name = groups[(size_t) index].name;
    chosenIds.removeString (groups[(size_t) index].id);
    groups.erase (groups.begin() + index);
    renumber();

    // If the deleted group was the chosen one, the tick goes to Ungrouped, where its tracks go
    // too.
    if (chosenIds.isEmpty())
        chosenIds.add (ungroupedId);

    modified = true;
    list.updateContent();
    // The selection stays at the same place, now held by the following group. When the last row
    // was deleted, jmin moves it up to the new last row, which is a fixed row if no group is left.
    selectRow (juce::jmin (row, getNumRows() - 1));
    showStatus ("Deleted " + name + "; its tracks will be Ungrouped", false);
    updateButtons();
}

void SolvaranLibraryGroupDialog::moveGroup (int delta)
{
    const auto index = groupIndexOfRow (list.getSelectedRow());
    const auto target = index + delta;

    // The index needs its own test: with nothing selected it is -1, and moving down would give the
    // target 0, which looks valid.
    if (mode != SelectionMode::trackGroup || index < 0 || target < 0 || target >= (int) groups.size())
        return;

    // The ticks are kept by id, so the choice follows its group to the new place.
    std::swap (groups[(size_t) index], groups[(size_t) target]);
    renumber();
    modified = true;
    list.updateContent();
    // The selection goes along with the group, so repeated clicks carry the same one further.
    selectRow (firstGroupRow() + target);
    showStatus ("Reordered library groups", false);
    updateButtons();
}

void SolvaranLibraryGroupDialog::updateButtons()
{
    // Outside the managing mode the index is -1, which turns off the four buttons that need a
    // group.
    const auto index = mode == SelectionMode::trackGroup ? groupIndexOfRow (list.getSelectedRow()) : -1;
    const auto onGroup = index >= 0;

    addButton.setEnabled (mode == SelectionMode::trackGroup);
    renameButton.setEnabled (onGroup);
    deleteButton.setEnabled (onGroup);
    // With 3 groups, the one at index 0 cannot go up and the one at index 2 cannot go down.
    moveUpButton.setEnabled (onGroup && index > 0);
    moveDownButton.setEnabled (onGroup && index < (int) groups.size() - 1);
}

void SolvaranLibraryGroupDialog::finish (int result)
{
    if (finished)
        return;

    // Set before the callback, because the callback closes the window and that leads back here
    // with 0 through the modal callback. The flag lets the first result stand, so an OK is not
    // followed by a Cancel.
    finished = true;

    if (onFinished != nullptr)
        onFinished (result);
}

//==============================================================================
void SolvaranLibraryGroupDialog::resized()
{
    auto area = getLocalBounds().reduced (outerMargin);
    // Cuts a strip off `r` itself, so the order of the calls is the layout. The size is limited to
    // what is left: 32 asked of a remaining 20 gives 20, and later strips get 0.
    const auto take = [] (juce::Rectangle<int>& r, int size, bool fromTop)
    {
        size = juce::jlimit (0, r.getHeight(), size);
        return fromTop ? r.removeFromTop (size) : r.removeFromBottom (size);
    };
    const auto takeLeft = [] (juce::Rectangle<int>& r, int size) { return r.removeFromLeft (juce::jlimit (0, r.getWidth(), size)); };
    const auto takeRight = [] (juce::Rectangle<int>& r, int size) { return r.removeFromRight (juce::jlimit (0, r.getWidth(), size)); };

    introLabel.setBounds (take (area, introHeight, true));
    take (area, gap, true);

    // From here the strips are taken from the bottom upwards, and each row of buttons at the right
    // is filled from its right edge inwards, which puts Cancel outermost.
    auto bottom = take (area, bottomRowHeight, false);
    cancelButton.setBounds (takeRight (bottom, dialogButtonWidth));
    takeRight (bottom, gap);
    okButton.setBounds (takeRight (bottom, dialogButtonWidth));
    take (area, gap, false);

    if (mode == SelectionMode::trackGroup)
    {
        statusLabel.setBounds (take (area, statusHeight, false));
        take (area, gap, false);

        auto manage = take (area, manageRowHeight, false);
        deleteButton.setBounds (takeLeft (manage, dialogButtonWidth));
        takeLeft (manage, gap);
        moveUpButton.setBounds (takeLeft (manage, moveUpWidth));
        takeLeft (manage, gap);
        moveDownButton.setBounds (takeLeft (manage, moveDownWidth));
        take (area, gap, false);

        auto edit = take (area, editRowHeight, false);
        renameButton.setBounds (takeRight (edit, dialogButtonWidth));
        takeRight (edit, gap);
        addButton.setBounds (takeRight (edit, addWidth));
        takeRight (edit, gap);
        // The name field takes what Rename and Add have left of the row.
        nameEditor.setBounds (edit);
        take (area, gap, false);
    }

    // The list comes last and gets the height that the other rows have not used.
    list.setBounds (area);
}

//==============================================================================
juce::Component* SolvaranLibraryGroupDialog::show (PluginLookAndFeelManager& manager, std::vector<SolvaranLibrary::Group> groups,
                                       juce::StringArray chosenIds, SelectionMode mode, juce::Component* parent,
                                       Completion completion)
{
    auto dialog = std::make_unique<SolvaranLibraryGroupDialog> (manager, std::move (groups), std::move (chosenIds), mode);
    auto* content = dialog.get();

    juce::DialogWindow::LaunchOptions options;
    options.dialogTitle = mode == SelectionMode::trackGroup ? "Library Group" : "Mix Library Groups";
    // The window owns the dialog from here on; `content` stays as a plain pointer for the
    // callbacks.
    options.content.setOwned (dialog.release());
    options.componentToCentreAround = parent;
    options.escapeKeyTriggersCloseButton = true;
    options.dialogBackgroundColour = manager.getBackgroundColour();
    options.useNativeTitleBar = false;
    options.resizable = false;
    auto* window = options.launchAsync();

    // The look of the product's own dialogs (style 1), as its alerts have.
    auto* lookAndFeel = manager.getLookAndFeel (1);
    manager.setLookAndFeel (window, lookAndFeel, 1, lookAndFeel->changeCounter);

    // The window reports Cancel when closed another way (its close button or Escape).
    content->onFinished = [window, content, completion] (int result)
    {
        if (completion != nullptr)
            completion (result, *content);

        window->exitModalState (result);
    };

    // Runs however the window is dismissed. After OK or Cancel, finish has already reported and
    // ignores this call; otherwise this is where Cancel is reported. The safe pointer covers a
    // dialog that was deleted first, for which nothing is reported.
    juce::ModalComponentManager::getInstance()->attachCallback (window, juce::ModalCallbackFunction::create (
        [safeContent = juce::Component::SafePointer<SolvaranLibraryGroupDialog> (content)] (int)
        {
            if (safeContent != nullptr)
                safeContent->finish (0);
        }));

    // The window deletes itself when dismissed, so the caller must not delete it or rely on the
    // pointer afterwards.
    return window;
}
