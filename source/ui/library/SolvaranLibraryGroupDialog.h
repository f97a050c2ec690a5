#pragma once

#include <zov_common/zov_common.h>

#include "library/database/SolvaranLibraryResults.h"
#include "ui/shared/SolvaranButtons.h"

#include <functional>

/**
    The list in which the user picks the library group for tracks while managing the local groups
    (create, rename, delete, reorder), or picks the groups and shared collections a Mix is made
    from. It edits a copy of the group list and a list of chosen ids; nothing reaches the library
    until the caller takes the results after OK.

    "__ungrouped__" stands for tracks without a group; in mixGroups mode an empty chosen list
    means "All Groups". Ids that name no entry are dropped when the dialog opens, and in trackGroup
    mode exactly one id stays chosen ("__ungrouped__" when none is left).

    The dialog runs in an asynchronous modal window (show); OK and a double click end it with
    result 1, Cancel with 0.

    Threads: the message thread.
*/
class SolvaranLibraryGroupDialog : public juce::Component,
                                   private juce::ListBoxModel
{
public:
    enum class SelectionMode : std::int32_t { trackGroup = 0, mixGroups = 1 };

    static constexpr const char* ungroupedId = "__ungrouped__";
    static constexpr int rowHeight = 30;
    static constexpr int width = 540;
    static constexpr int trackGroupHeight = 450;
    static constexpr int mixGroupsHeight = 380;

    /** Called once with the result (1 OK, 0 Cancel) and the dialog, before its window closes. */
    using Completion = std::function<void (int result, SolvaranLibraryGroupDialog& dialog)>;

    SolvaranLibraryGroupDialog (PluginLookAndFeelManager& manager, std::vector<SolvaranLibrary::Group> groups,
                                juce::StringArray chosenIds, SelectionMode mode);
    ~SolvaranLibraryGroupDialog() override;

    /** Opens the dialog in its window ("Library Group" or "Mix Library Groups") and calls the
        completion when it ends. Returns that window: it draws with the manager's colours, so whoever
        owns the manager closes it before the manager goes. */
    static juce::Component* show (PluginLookAndFeelManager& manager, std::vector<SolvaranLibrary::Group> groups,
                      juce::StringArray chosenIds, SelectionMode mode, juce::Component* parent, Completion completion);

    // Results, read after OK.
    const std::vector<SolvaranLibrary::Group>& getGroups() const noexcept { return groups; }
    const juce::StringArray& getChosenIds() const noexcept              { return chosenIds; }
    bool isModified() const noexcept                                     { return modified; }
    SelectionMode getMode() const noexcept                               { return mode; }

    // The user's actions, also for tests.
    void createGroup();
    void renameGroup();
    void deleteGroup();
    void moveGroup (int delta);
    void toggleRow (int row);
    /** A double click: checks the row when it is not checked, then ends with OK. */
    void chooseRowAndFinish (int row);
    void selectRow (int row);
    /** Ends the modal run with the result (1 OK, 0 Cancel). */
    void finish (int result);

    /** "Shared, " for a shared entry, then the count with " track" or " tracks". */
    static juce::String detailText (const SolvaranLibrary::Group& group);
    bool isRowChecked (int row) const;
    /** The group on a row, or -1 for the fixed rows. */
    int groupIndexOfRow (int row) const;

    void resized() override;
    /** Takes the colours of a new theme into the texts, the list and the name field. */
    void lookAndFeelChanged() override;

    juce::Label introLabel;
    juce::ListBox list { "Library groups" };
    PluginPlainTextEditor nameEditor;
    SolvaranTextButton addButton { "Add" }, renameButton { "Rename" }, deleteButton { "Delete" },
                       moveUpButton { "Move Up" }, moveDownButton { "Move Down" };
    juce::Label statusLabel;
    SolvaranTextButton okButton { "OK" }, cancelButton { "Cancel" };

    std::function<void (int result)> onFinished;   // set by show(); tests set their own

private:
    int getNumRows() override;
    void paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool selected) override;
    void listBoxItemClicked (int row, const juce::MouseEvent&) override;
    void listBoxItemDoubleClicked (int row, const juce::MouseEvent&) override;
    void selectedRowsChanged (int lastRowSelected) override;

    int firstGroupRow() const noexcept { return mode == SelectionMode::mixGroups ? 2 : 1; }
    juce::String idOfRow (int row) const;
    bool validateName (const juce::String& name, int excludedIndex);
    void showStatus (const juce::String& text, bool isError);
    /** The status line in the theme's warning colour for a refusal, else muted: at each status and
        at each theme change. */
    void colourStatus();
    void renumber();
    void updateButtons();
    /** The theme's colours on the texts, the list and the name field; once when built and at each
        theme change. */
    void applyThemeColours();

    PluginLookAndFeelManager& lookAndFeelManager;
    std::vector<SolvaranLibrary::Group> groups;
    juce::StringArray chosenIds;
    const SelectionMode mode;
    bool modified = false;
    bool finished = false;
    bool statusIsError = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SolvaranLibraryGroupDialog)
};
