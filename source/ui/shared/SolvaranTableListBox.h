#pragma once

#include "plugin/settings/SolvaranGlobals.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/**
    The window's table: a juce::TableListBox whose column layout (order, widths, visibility) is kept
    per layout name ("library", "mix", "gems") in the global settings, so a user's arrangement
    survives closing the window. Its header adds "Auto-size this column", "Auto-size all columns"
    and "Reset columns" to the column menu.

    Lifecycle: construct, let the owner add its columns and set its default sort, then call
    setLayoutChangedCallback once; that records the owner's layout as the default and restores the
    stored one. While the table is not `customised`, the owner may fit column widths to the window
    and records its result in `lastKnownLayoutState`, so its own fitting never counts as a user
    change. The first difference the user makes marks the table customised; from then on every
    header mouse-up and menu action writes the layout when it differs from the stored entry.

    Layout text: the header's layout XML without the sort attributes, on one line; what tells a
    user's arrangement from the owner's is compared in this form, so sorting alone never marks the
    table customised. The stored entry is the layout text with the sort column and direction added;
    while the table is not customised it is a "TABLELAYOUT" element without columns that holds only
    the sort (empty when that is the owner's default sort), so a sort alone survives a restart
    without taking the column fitting from the owner. Installing the callback restores the stored
    sort in both forms.

    Threads: message thread only; the settings object is written and saved there.
*/
class SolvaranTableListBox : public juce::TableListBox
{
public:
    static constexpr int autoSizeThisColumnId = 0x10000;
    static constexpr int autoSizeAllColumnsId = 0x10001;
    static constexpr int resetColumnsId = 0x10002;

    class Header : public juce::TableHeaderComponent
    {
    public:
        explicit Header (SolvaranTableListBox& owner);

        void mouseDrag (const juce::MouseEvent&) override;
        void mouseUp (const juce::MouseEvent&) override;
        void addMenuItems (juce::PopupMenu& menu, int columnIdClicked) override;
        void reactToMenuItem (int menuReturnId, int columnIdClicked) override;

    private:
        SolvaranTableListBox* table;
    };

    SolvaranTableListBox (const juce::String& componentName, juce::TableListBoxModel* model, SolvaranGlobals& settings,
                          const juce::String& layoutName);
    ~SolvaranTableListBox() override;

    /** Once, after the owner's columns and default sort: records the fixed first column, the
        default layout and the default sort, then restores the stored layout (customised when that
        succeeds) and the sort stored with it, which the model hears of asynchronously
        (sortOrderChanged). The callback runs after a reset, never here. */
    void setLayoutChangedCallback (std::function<void()> callback);

    /** The current layout text. */
    juce::String saveLayoutState() const;

    /** Applies a layout text without changing the sort; false (nothing changed) unless it is a
        "TABLELAYOUT" element with children. Unknown column ids are skipped, widths clamped to the
        column limits, and the fixed column is kept visible and first. */
    bool restoreLayoutState (const juce::String& layoutText);

    /** Marks the table customised at the first difference from lastKnownLayoutState; with write,
        stores the entry for the current layout and sort when that differs from the stored entry
        and saves the settings. */
    void storeLayoutIfChanged (bool write);

    /** Back to the owner's default layout, not customised, callback run; the stored entry keeps
        only the current sort (empty when that is the default sort). */
    void resetLayout();

    /** The capture tool's scripted layout demonstrations ("columns", "columns.auto",
        "columns.reset"); false and nothing done outside a capture run or for any other text. */
    bool applyCaptureAction (const juce::String& action);

    const juce::String& getLayoutName() const noexcept { return layoutName; }
    int getFixedColumnId() const noexcept { return fixedColumnId; }
    const juce::String& getDefaultLayoutState() const noexcept { return defaultLayoutState; }

    /** The window's one look of a table row's background: a selected row is a plain accent tint
        of the panel, an unselected odd row a slightly brighter stripe, an even row left as it is,
        so a selection stands out from a stripe in either theme. */
    static void paintRowBackground (juce::Graphics& g, const PluginLookAndFeelManager& manager, int row, bool selected);

    /** What the owner's fitting leaves alone: the user has arranged the columns. */
    bool customised = false;

    /** The layout last recorded as not being a user change; owners set it after fitting. */
    juce::String lastKnownLayoutState;

private:
    juce::String storedLayout() const;
    /** The entry stored for a layout text: the text with the header's current sort. */
    juce::String storedLayoutText (const juce::String& layoutText) const;
    /** The entry to store for a layout text: the layout with the sort once customised, else the
        sort alone or nothing. */
    juce::String storedEntry (const juce::String& layoutText) const;
    void restoreStoredSort();
    void setStoredLayout (const juce::String& text);

    SolvaranGlobals& settings;
    const juce::String layoutName;
    juce::String defaultLayoutState;
    std::function<void()> layoutChanged;
    int fixedColumnId = 0;
    int defaultSortColumnId = 0;
    bool defaultSortForwards = true;
};
