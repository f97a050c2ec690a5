#pragma once

#include "ui/library/LibraryLoadingOverlay.h"
#include "ui/keyguide/SolvaranKeyGuideLogic.h"
#include "ui/library/SolvaranLibraryPageLogic.h"
#include "ui/shared/SolvaranButtons.h"
#include "ui/shared/SolvaranTableListBox.h"
#include "ui/shared/SolvaranTooltipLabel.h"

#include <functional>
#include <memory>

/**
    The LIBRARY page: the filter row (search, folders, view, groups, key context, track count) over
    the Library table, with its empty-state text, loading card and drop hint. What it shows comes
    from its SolvaranLibraryPageLogic; the page only draws and forwards the user's actions.

    The window owns the page and places it under its tab row; the playback bar and the status row
    below stay the window's. The window hands results in (applyRefreshResult, setLibraryGroups,
    setActiveTab) from its timer, and reaches its own services through `actions`, which it fills
    after construction (an empty action does nothing). The folder selector is built elsewhere and
    placed into the filter row with setFolderSelector. The page asks for no listing by itself:
    the window asks for the first one (logic().refreshLibraryView) once its services are ready.

    Threads: message thread only.
*/
class SolvaranLibraryPage : public juce::Component, private juce::TableListBoxModel
{
public:
    using Logic = SolvaranLibraryPageLogic;

    static constexpr int rowHeight = 56;
    static constexpr int headerHeight = 32;
    static constexpr int filterRowHeight = 34;
    static constexpr int rowGap = 8;

    /** The window's services the page's controls reach. */
    struct Actions
    {
        std::function<void (int row)> playRow;
        std::function<bool (const juce::String& path)> isTrackPlaying;
        std::function<void (int row, const juce::MouseEvent&)> showTrackMenu;
        std::function<void (int row, int columnId)> cellDoubleClicked;
        std::function<void (int row, int rating)> setRating;    // 0 clears
        std::function<void()> selectionChanged;
        std::function<void()> deleteKeyPressed;
        std::function<void()> manageGroups;
        std::function<void (KeyContourType contour)> contourChosen;
        std::function<void (double referenceSpl)> referenceSplChosen;
        std::function<juce::var (const juce::SparseSet<int>& rows)> dragDescription;
        std::function<void (Kv7Key key, SolvaranKeyGuideView view)> openKeyGuide;
    };

    SolvaranLibraryPage (PluginLookAndFeelManager& manager, SolvaranGlobals& settings, Logic::Host& host, juce::String databasePath);
    ~SolvaranLibraryPage() override;

    Logic& logic() noexcept { return pageLogic; }
    SolvaranTableListBox& table() noexcept { return libraryTable; }

    Actions actions;

    // From the window ===========================================================================

    /** Applies a result of the coordinator and updates the table, texts and states. */
    void applyRefreshResult (SolvaranLibraryCoordinator::RefreshResult result);
    /** A finished removal: the removed tracks' rows leave the table at once (see
        SolvaranLibraryPageLogic::dropRemovedRows), and the selection keeps the rows that stay. */
    void dropRemovedRows (const juce::StringArray& paths, std::uint64_t changeNumber);
    /** Takes the groups into the group box; true when the group the rows are filtered by is gone
        and the box fell back to all groups (the rows then want a new listing). */
    bool setLibraryGroups (std::vector<SolvaranLibrary::Group> groups);
    /** 0 is the LIBRARY tab; the page's controls show only there. */
    void setActiveTab (int tab);
    /** The capture tool's loading view: the card stays up whatever is listed. */
    void setForcedLoadingView (bool forced);
    /** OS files are dragged over the window: the drop hint shows over the table. */
    void setFileDragOver (bool dragging);
    /** The folder selector's place in the filter row (not owned; null removes it). */
    void setFolderSelector (juce::Component* selector);
    /** The folder selector's choice changed: the listing follows the chosen folders. */
    void folderSelectionChanged (const juce::StringArray& folders);
    /** The active Mix's key context changed: the choosers follow it. */
    void updateContourControls();
    /** Selects and reveals the first row standing for the reference; false when none does. */
    bool selectLibraryRowByReference (const juce::String& reference);
    /** Search text, folders, view and group back to everything, the controls without notification. */
    void clearFilters();
    /** Fits the Key and Track columns to the window while the user has not arranged the columns. */
    void fitLibraryKeyColumn();

    // Page state ================================================================================

    /** The track count, empty-state text and loading card follow the logic's rows and request. */
    void listingChanged();
    void refreshSearchBar();
    void setSearchExpanded (bool expanded);
    void rebuildGroupFilter();
    void updateEmptyLibraryText();
    void updateLoadingOverlay();
    /** Why the library is missing (empty: it is on its way) and whether the link has failed: the
        loading card and the track count say so. */
    void setMissingReason (const juce::String& reason, bool linkFailed);

    void resized() override;
    void paintOverChildren (juce::Graphics&) override;
    void lookAndFeelChanged() override;

    /** Controls, for the window's keyboard focus and for tests. */
    juce::TextEditor& searchField() noexcept { return search; }
    juce::Button& searchToggle() noexcept { return searchButton; }
    juce::ComboBox& viewFilterBox() noexcept { return viewFilter; }
    juce::ComboBox& groupFilterBox() noexcept { return groupFilter; }
    juce::ComboBox& contourBox() noexcept { return contourChooser; }
    juce::ComboBox& referenceSplBox() noexcept { return splChooser; }
    juce::Label& trackCountLabel() noexcept { return trackCount; }
    juce::Label& emptyStateLabel() noexcept { return emptyState; }
    LibraryLoadingOverlay& loadingOverlay() noexcept { return overlay; }

private:
    class SearchToggleButton;

    // TableListBoxModel
    int getNumRows() override;
    void paintRowBackground (juce::Graphics&, int row, int width, int height, bool selected) override;
    void paintCell (juce::Graphics&, int row, int columnId, int width, int height, bool selected) override;
    juce::Component* refreshComponentForCell (int row, int columnId, bool selected, juce::Component* existing) override;
    juce::Component* refreshKeyLinkCell (int row, bool selected, juce::Component* existing);
    void cellClicked (int row, int columnId, const juce::MouseEvent&) override;
    void showTrackMenuFor (int row, const juce::MouseEvent&);
    void cellDoubleClicked (int row, int columnId, const juce::MouseEvent&) override;
    void returnKeyPressed (int) override {}
    void selectedRowsChanged (int) override;
    void deleteKeyPressed (int) override;
    void sortOrderChanged (int columnId, bool forwards) override;
    int getColumnAutoSizeWidth (int columnId) override;
    juce::String getCellTooltip (int row, int columnId) override;
    juce::var getDragSourceDescription (const juce::SparseSet<int>& rows) override;

    void addColumns();
    juce::Colour mainColour (const Logic::Track&, Logic::Availability) const;
    bool onLibraryTab() const noexcept { return activeTab == 0; }
    /** The track count's width: its usual width, or what the longest count of the library listed
        now needs when that is more. */
    int trackCountWidth();

    PluginLookAndFeelManager& lookAndFeelManager;
    Logic pageLogic;
    juce::Font tableFont, boldTableFont, smallFont;

    SolvaranTableListBox libraryTable;
    std::unique_ptr<SearchToggleButton> searchButtonOwner;
    juce::Button& searchButton;
    PluginPlainTextEditor search;
    juce::ComboBox viewFilter, groupFilter, contourChooser, splChooser;
    SolvaranTooltipLabel trackCount;
    juce::Label emptyState;
    LibraryLoadingOverlay overlay;
    juce::Component* folderSelector = nullptr;

    int activeTab = 0;
    bool forcedLoadingView = false;
    bool fileDragOver = false;
    bool updatingControls = false;
};
