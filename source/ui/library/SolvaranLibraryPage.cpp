/*
 * Shows the track library as a table under a row of search, folder, view, group, contour and SPL
 * controls. The page owns the widgets and their layout, while pageLogic holds the rows, filters,
 * sort order and texts that they show. A filter control writes its value into pageLogic and then
 * calls listingChanged, which brings the count, the empty-view text and the loading overlay up to
 * date. New rows come in through applyRefreshResult and removed ones leave through
 * dropRemovedRows; both carry the selection across by track reference, because row numbers shift.
 * Work beyond the page, such as playback, ratings and menus, goes out through the optional
 * callbacks in actions, which are tested before they are called.
 */
#include "ui/library/SolvaranLibraryPage.h"

#include <zov_common/gui/PluginThemeContrast.h>
#include "ui/library/SolvaranFolderSelector.h"
#include "ui/keyguide/SolvaranKeyLinkComponent.h"
#include "ui/shared/SolvaranFallbackTypeface.h"

#include "model/keys/Kv7Key.h"
#include "ui/shared/SolvaranRatingStars.h"
#include "ui/shared/SolvaranTextMeasure.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <set>
#include <unordered_set>

namespace
{
    using Logic = SolvaranLibraryPageLogic;
    using Column = Logic::Column;

    constexpr float tableFontHeight = 13.0f;
    constexpr float smallFontHeight = 10.5f;
    constexpr float dropHintFontHeight = 20.0f;
    constexpr float searchFontHeight = 13.0f;
    constexpr const char* searchPlaceholder = "Search or bpm:128";

    // The colour depends on both the theme's text colour and the field's own background, so it has
    // to be worked out again when the theme changes, as lookAndFeelChanged does.
    juce::Colour placeholderColour (PluginLookAndFeelManager& manager, const juce::TextEditor& field)
    {
        return PluginThemeContrast::placeholderOn (manager.getThemeColour (ThemeColour::text), field.findColour (juce::TextEditor::backgroundColourId));
    }
    constexpr int cellInset = 8;
    // Each tag dot is 9 pixels wide and centred in a 14-pixel slot, which leaves 5 pixels between
    // neighbouring dots.
    constexpr int tagSlot = 14;
    constexpr int tagDot = 9;
    // Tags beyond the third are written as a "+n" text. tagAreaWidth and getColumnAutoSizeWidth
    // carry pixel widths that fit three dots, so a change here has to be made there too.
    constexpr int visibleTagDots = 3;
    // This floor belongs to the automatic fit in fitLibraryKeyColumn; the header itself allows a
    // key column as narrow as 90.
    constexpr int minimumKeyWidth = 270;
    constexpr int minimumTrackWidth = 160;
    constexpr int trackCountMinimumWidth = 120;
    constexpr int trackCountSlack = 2;   // glyphs placed on whole pixels may come out a little wider
    constexpr int keyDetectionModes = 6;   // ionian to aeolian

    // One header column as handed to TableHeaderComponent::addColumn; flags are that class's
    // property flags.
    struct ColumnSpec
    {
        int id;
        const char* title;
        int width, minimum;
        int flags;
    };

    constexpr int defaultFlags = juce::TableHeaderComponent::defaultFlags;
    // The play column is visible and nothing more, so it can't be resized, dragged, sorted by or
    // hidden from the header menu. Location starts hidden but keeps the other default flags, so
    // the header menu can bring it back.
    constexpr ColumnSpec libraryColumns[] = {
        { Column::play, "", 42, 42, juce::TableHeaderComponent::visible },
        { Column::track, "Track", 466, 160, defaultFlags },
        { Column::location, "Location", 320, 120, defaultFlags & ~juce::TableHeaderComponent::visible },
        { Column::rating, "Rating", 132, 112, defaultFlags },
        { Column::key, "Key", 270, 90, defaultFlags },
        { Column::bpm, "BPM", 100, 64, defaultFlags },
        { Column::duration, "Duration", 100, 72, defaultFlags },
    };

    // The id goes unchanged to pageLogic.setViewFilter, so the numbers are shared with the logic.
    // They start at 1 because a ComboBox uses 0 for "nothing selected".
    struct ViewFilterItem
    {
        int id;
        const char* text;
    };

    constexpr ViewFilterItem viewFilterItems[] = {
        { 1, "All tracks" }, { 2, "Ready to mix" }, { 3, "Excluded from mix" }, { 4, "Needs attention" },
        { 5, "Unavailable files" }, { 6, "Favorites (4-5 stars)" },
    };

    // The order has to follow the values of KeyContourType: the chooser turns an item id into a
    // contour by subtracting 1, and back by adding 1.
    constexpr const char* contourItems[] = { "None (Flat)", "ECMA-418 (Precise)", "ISO 226:2003 (Modern)", "ISO 226:2023 (Refined)" };

    /** The widest of many texts of one font, each with its padding. Measuring a text lays out its
        glyphs, which for every row of a large library takes seconds; the widest text is among the
        longest, so only the `measuredTexts` texts with the most characters are measured (each
        distinct text and padding once). */
    class WidestTexts
    {
    public:
        static constexpr size_t measuredTexts = 256;

        // An empty text is dropped together with its padding, so a column of empty texts measures
        // 0. The length is stored because juce::String counts its characters anew on each call.
        void add (const juce::String& text, float padding)
        {
            if (text.isNotEmpty())
                candidates.push_back ({ text, padding, (int) text.length() });
        }

        // Returns 0 when nothing was added. It reorders and may shorten the candidates, so it
        // belongs after the last add.
        float measure (const juce::Font& font)
        {
            const auto longer = [] (const Candidate& a, const Candidate& b) { return a.length > b.length; };

            if (candidates.size() > measuredTexts)
            {
                // A partial ordering is enough: it moves the 256 longest texts to the front in no
                // particular order and costs less than a full sort. The size test above keeps the
                // middle iterator inside the range.
                std::nth_element (candidates.begin(), candidates.begin() + (std::ptrdiff_t) measuredTexts, candidates.end(), longer);
                candidates.resize (measuredTexts);
            }

            std::unordered_set<juce::String> measured;
            float widest = 0.0f;

            // Padding is part of the key because it changes the result: the same file name with
            // padding 16 and with padding 30 is measured for both, while exact repeats are
            // skipped.
            for (const auto& candidate : candidates)
                if (measured.insert (candidate.text + juce::String (candidate.padding)).second)
                    widest = juce::jmax (widest, measureTextBounds (font, candidate.text).getWidth() + candidate.padding);

            return widest;
        }

    private:
        struct Candidate
        {
            juce::String text;
            float padding;
            int length;
        };

        std::vector<Candidate> candidates;
    };

    /** The two line areas of a 56-pixel cell: the file name or value above, details below. */
    juce::Rectangle<int> upperLine (int w, int h) { return { cellInset, 3, w - 2 * cellInset, juce::jmax (0, h / 2 + 5) }; }
    // In a cell 56 high the upper line spans y 3 to 36 and the lower one y 25 to 53. The areas
    // overlap by 11 pixels, but the text is centred vertically in each, at about 19.5 and 39, so
    // the two lines stay apart.
    juce::Rectangle<int> lowerLine (int w, int h) { return { cellInset, h / 2 - 3, w - 2 * cellInset, juce::jmax (0, h - h / 2) }; }

    // Text too long for the area is shortened with an ellipsis, so callers can pass whole names
    // and paths.
    void drawText (juce::Graphics& g, const juce::String& text, juce::Font font, juce::Colour colour, juce::Rectangle<int> area)
    {
        g.setColour (colour);
        g.setFont (font);
        g.drawText (SolvaranFallbackTypeface::composedForDisplay (text), area, juce::Justification::centredLeft, true);
    }

    /** The width the Finder tag dots take at the right of the file name line. */
    int tagAreaWidth (int count, int available)
    {
        // Two tags take 28 pixels, three take 42, and five take 70: three dots plus 28 pixels for
        // "+2". The result is cut to what the cell offers, and a negative offer from a very narrow
        // cell counts as 0, which keeps the limits of jlimit in order.
        const auto wanted = count <= 0 ? 0 : count <= 2 ? count * tagSlot : count == 3 ? 42 : 70;
        return juce::jlimit (0, juce::jmax (0, available), wanted);
    }
}

// A button that paints just a glyph from the symbol font. refreshSearchBar writes glyphName
// directly, and since a plain field triggers no redraw, it also has to call repaint.
class SolvaranLibraryPage::SearchToggleButton : public juce::Button
{
public:
    explicit SearchToggleButton (PluginLookAndFeelManager& m) : juce::Button ("Search"), manager (m) {}

    juce::String glyphName = "<search>";

    void paintButton (juce::Graphics& g, bool over, bool down) override
    {
        const auto colour = manager.getThemeColour (ThemeColour::text);
        // Opacity alone shows the state: 0.72 at rest, 0.92 under the mouse and full while
        // pressed. The colour is read at each paint, so a theme change needs no stored value here.
        g.setColour (colour.withAlpha (down ? 1.0f : over ? 0.92f : 0.72f));
        g.setFont (manager.getSymbolicFont (18.0f));
        g.drawText (iconGlyph (glyphName), getLocalBounds(), juce::Justification::centred, false);
    }

private:
    PluginLookAndFeelManager& manager;
};

//==============================================================================
SolvaranLibraryPage::SolvaranLibraryPage (PluginLookAndFeelManager& manager, SolvaranGlobals& settings, Logic::Host& host,
                                          juce::String databasePath)
    : lookAndFeelManager (manager), pageLogic (host, std::move (databasePath)), tableFont (manager.getFont (tableFontHeight)),
      boldTableFont (tableFont.boldened()), smallFont (manager.getFont (smallFontHeight)), libraryTable ("Library", this, settings, "library"),
      searchButtonOwner (std::make_unique<SearchToggleButton> (manager)), searchButton (*searchButtonOwner), overlay (manager)
{
    // The columns have to exist before a sort column can be set on the header below.
    addColumns();
    libraryTable.setRowHeight (rowHeight);
    libraryTable.setHeaderHeight (headerHeight);
    libraryTable.setMultipleSelectionEnabled (true);
    libraryTable.getHeader().setSortColumnId (Column::track, true);
    libraryTable.setLayoutChangedCallback ([this] { fitLibraryKeyColumn(); });
    // The sort is read back from the header instead of being repeated here, so the header arrow
    // and the logic start from the same order.
    pageLogic.setInitialSort (libraryTable.getHeader().getSortColumnId(), libraryTable.getHeader().isSortedForwards());
    addAndMakeVisible (libraryTable);

    search.setJustification (juce::Justification::centredLeft);
    search.setIndents (search.getLeftIndent(), 0);
    search.setFont (manager.getFancyFont (searchFontHeight));
    search.setTextToShowWhenEmpty (searchPlaceholder, placeholderColour (manager, search));
    search.setTooltip ("Search filenames, folder paths, groups, Finder tags and colours, keys, and track identity metadata.\n"
                       "BPM: bpm:128, bpm:120-130, bpm:>=128, or bpm:<128. Combine with text, e.g. artist bpm:128.\n"
                       "Whole numbers match rounded BPM; decimals narrow the match (bpm:128.0). Manual corrections are included.\n"
                       "Press Enter to focus the results, then use Select All to edit matching tracks.");
    groupFilter.setTooltip ("Filter the Library view to one group, or manage local groups, without changing the groups used by the current mix");
    // The logic takes the text first; the search bar and the count are then drawn from what it
    // holds.
    search.onTextChange = [this]
    {
        pageLogic.setSearchText (search.getText());
        refreshSearchBar();
        listingChanged();
    };
    search.onReturnKey = [this] { PluginClickFocusKeeper::giveKeysTo (libraryTable); };
    search.onEscapeKey = [this]
    {
        // The logic is told about the empty text directly, so the search filter goes away whether
        // or not clear() reports a change.
        search.clear();
        pageLogic.setSearchText ({});
        setSearchExpanded (false);
    };
    addChildComponent (search);

    // The toggle state mirrors whether the search is open and is set in refreshSearchBar; a click
    // must not flip it on its own.
    searchButton.setClickingTogglesState (false);
    // It acts on the press, so that the hand-off of the keys to the field comes with the click
    // that took them: when that click brings the window the display's focus, the window's click
    // focus keeper (PluginClickFocusKeeper) then keeps them with the field.
    searchButton.setTriggeredOnMouseDown (true);
    searchButton.onClick = [this]
    {
        if (pageLogic.isSearchExpanded())
        {
            // The second argument asks for a text change message, so onTextChange also empties the
            // search held by the logic. Without it the rows would stay filtered by text that is no
            // longer shown.
            search.setText ({}, true);
            setSearchExpanded (false);
        }
        else
        {
            setSearchExpanded (true);
        }
    };
    addAndMakeVisible (searchButton);

    for (const auto& item : viewFilterItems)
        viewFilter.addItem (item.text, item.id);

    viewFilter.setSelectedId (1, juce::dontSendNotification);
    viewFilter.onChange = [this]
    {
        pageLogic.setViewFilter (viewFilter.getSelectedId());
        listingChanged();
    };
    addAndMakeVisible (viewFilter);

    groupFilter.onChange = [this]
    {
        // The id is taken before anything else because rebuildGroupFilter clears the box and
        // selects another item.
        const auto id = groupFilter.getSelectedId();

        if (id == Logic::manageGroupsItem)
        {
            // The manage item is a command and not a filter. Rebuilding puts the box back on the
            // filter that is really in force, so the command does not stay displayed as if it were
            // a group.
            rebuildGroupFilter();

            if (pageLogic.chooseGroupFilterItem (id) && actions.manageGroups)
                actions.manageGroups();

            return;
        }

        pageLogic.chooseGroupFilterItem (id);
        listingChanged();
    };
    addAndMakeVisible (groupFilter);

    contourChooser.setTooltip ("Choose the key contour saved with the active Mix and used by Library, Gems, and Mix");
    contourChooser.onChange = [this]
    {
        // updatingControls is true while updateContourControls fills the boxes, which keeps the
        // page's own changes from being reported as a choice by the user. An id of 0 means that
        // nothing is selected.
        if (! updatingControls && actions.contourChosen && contourChooser.getSelectedId() > 0)
            actions.contourChosen ((KeyContourType) (contourChooser.getSelectedId() - 1));
    };
    addAndMakeVisible (contourChooser);

    const auto& presets = referenceSplPresets();

    // Item ids are the preset index plus 1, because ComboBox reserves 0.
    for (size_t i = 0; i < presets.size(); ++i)
        splChooser.addItem (presets[i].name, (int) i + 1);

    splChooser.setTooltip ("Choose the reference SPL saved with the active Mix for phon-dependent contours");
    splChooser.onChange = [this]
    {
        const auto index = splChooser.getSelectedId() - 1;
        const auto& list = referenceSplPresets();

        // With nothing selected the id is 0 and the index -1, so the index is checked at both ends
        // before the list is read.
        if (! updatingControls && actions.referenceSplChosen && index >= 0 && index < (int) list.size())
            actions.referenceSplChosen (list[(size_t) index].spl);
    };
    addAndMakeVisible (splChooser);

    trackCount.setJustificationType (juce::Justification::centredRight);
    trackCount.getProperties().set ("muted", true);
    addAndMakeVisible (trackCount);

    emptyState.setJustificationType (juce::Justification::centred);
    emptyState.getProperties().set ("muted", true);
    // The label lies over the table's rows; letting clicks through keeps the table beneath usable
    // with the mouse.
    emptyState.setInterceptsMouseClicks (false, false);
    // The label and the overlay are added hidden, and their update methods decide when they
    // appear.
    addChildComponent (emptyState);
    addChildComponent (overlay);

    // Fills the controls from the logic's starting state, so they already show it before the first
    // refresh result arrives.
    refreshSearchBar();
    rebuildGroupFilter();
    updateContourControls();
    listingChanged();
}

SolvaranLibraryPage::~SolvaranLibraryPage()
{
    // The page is the table's model. Detaching it first keeps the table from calling back into a
    // page whose members are being destroyed.
    libraryTable.setModel (nullptr);
}

void SolvaranLibraryPage::addColumns()
{
    auto& header = libraryTable.getHeader();

    // For the play column the maximum equals the width, which fixes it at 42 pixels; -1 leaves the
    // other columns without a maximum.
    for (const auto& column : libraryColumns)
        header.addColumn (column.title, column.id, column.width, column.minimum, column.id == Column::play ? column.width : -1,
                          column.flags);
}

//==============================================================================
void SolvaranLibraryPage::applyRefreshResult (SolvaranLibraryCoordinator::RefreshResult result)
{
    // This has to be worked out before the result is moved into the logic below, since its fields
    // can't be relied on afterwards. A listing that carries an error does not count.
    const auto hadListing = result.hasListing && result.applyListing && result.error.isEmpty();
    // The listing's folders go to the folder list, not copied: a library's ten thousand.
    auto folders = std::move (result.folders);

    // A new listing replaces the rows, and row numbers then name other tracks (a rating or a
    // rename moves a track): the selection is remembered by the tracks' references.
    const auto selectedReferences = result.hasListing && result.applyListing
                                        ? pageLogic.referencesOfRows (libraryTable.getSelectedRows())
                                        : juce::StringArray();

    // The logic's call has to stay on the left of the ||: with hadListing first, a true value
    // would skip the call and the result would never be applied.
    if (pageLogic.applyRefreshResult (std::move (result)) || hadListing)
    {
        // The table has to learn the new row count before any row is selected by number.
        libraryTable.updateContent();
        libraryTable.repaint();

        if (hadListing)
        {
            fitLibraryKeyColumn();

            // A pending selection wins over the remembered one. The remembered rows are set
            // without notification, since the same tracks stay selected under new numbers and
            // selectedRowsChanged has nothing new to report.
            if (const auto& pending = pageLogic.getPendingSelection(); pending.isNotEmpty())
                selectLibraryRowByReference (pending);
            else
                libraryTable.setSelectedRows (pageLogic.rowsStandingFor (selectedReferences), juce::dontSendNotification);

            // The selector is held as a plain component, so the cast finds out whether it can take
            // folders; it also gives null when no selector is set. The current filter goes along
            // so that the new list shows the same choice.
            if (auto* selector = dynamic_cast<SolvaranFolderSelector*> (folderSelector))
                selector->setFolders (std::move (folders), pageLogic.getFolderFilter());
        }
    }

    // Runs even when no rows were replaced, because the count text, empty view and overlay are
    // read from the logic, which has just taken in the result.
    listingChanged();
}

void SolvaranLibraryPage::dropRemovedRows (const juce::StringArray& paths, std::uint64_t changeNumber)
{
    // Row numbers name other tracks once rows leave: the selection is kept by the tracks'
    // references, and a removed track's row can no longer be selected, played or removed again.
    const auto selectedReferences = pageLogic.referencesOfRows (libraryTable.getSelectedRows());

    // When the logic reports no change, the table and its selection are left untouched. The
    // references above had to be read before this call, while the row numbers still matched the
    // selection.
    if (! pageLogic.dropRemovedRows (paths, changeNumber))
        return;

    libraryTable.updateContent();
    libraryTable.setSelectedRows (pageLogic.rowsStandingFor (selectedReferences), juce::dontSendNotification);
    libraryTable.repaint();
    listingChanged();
}

bool SolvaranLibraryPage::setLibraryGroups (std::vector<SolvaranLibrary::Group> groups)
{
    // The groups go in first, since the menu's items and its selected id are both read back from
    // the logic. The answer is handed on to the caller, and listingChanged is not called here.
    const auto filterCleared = pageLogic.setLibraryGroups (std::move (groups));
    rebuildGroupFilter();
    return filterCleared;
}

void SolvaranLibraryPage::setActiveTab (int tab)
{
    // The tab is stored before the calls below, which ask onLibraryTab what to show.
    activeTab = tab;

    // An open search stays open on the other pages (hidden with the LIBRARY tab's controls): the
    // rows it filters come back with their search field and its text, never filtered by a search
    // nobody can see.
    refreshSearchBar();
    listingChanged();
    resized();
}

void SolvaranLibraryPage::setForcedLoadingView (bool forced)
{
    // The flag is only one input: updateLoadingOverlay still hides the overlay on another tab or
    // while the table has no area.
    forcedLoadingView = forced;
    updateLoadingOverlay();
}

void SolvaranLibraryPage::setFileDragOver (bool dragging)
{
    // A drag can report its state over and over; repainting only on a change avoids needless
    // redraws. paintOverChildren reads the flag.
    if (fileDragOver != dragging)
    {
        fileDragOver = dragging;
        repaint();
    }
}

// Replaces the component that shares the search field's place; null just removes the present one.
// The old component is taken off the page but not deleted.
void SolvaranLibraryPage::setFolderSelector (juce::Component* selector)
{
    if (folderSelector != nullptr)
        removeChildComponent (folderSelector);

    folderSelector = selector;

    if (folderSelector != nullptr)
    {
        // Added hidden, because refreshSearchBar at the end decides its visibility: an open search
        // takes its place.
        addChildComponent (folderSelector);
        if (auto* tooltipClient = dynamic_cast<juce::SettableTooltipClient*> (folderSelector))
            tooltipClient->setTooltip (pageLogic.folderSelectorTooltip());

        // The callback captures the raw pointer of the selector that stores it, so the pointer is
        // valid for as long as the callback exists.
        if (auto* folders = dynamic_cast<SolvaranFolderSelector*> (folderSelector))
            folders->onSelectionChanged = [this, folders] { folderSelectionChanged (folders->getSelectedFolders()); };
    }

    refreshSearchBar();
    resized();
}

void SolvaranLibraryPage::folderSelectionChanged (const juce::StringArray& folders)
{
    // The filter is stored first because the tooltip below is made from it.
    pageLogic.setFolderFilter (folders);

    if (auto* tooltipClient = dynamic_cast<juce::SettableTooltipClient*> (folderSelector))
        tooltipClient->setTooltip (pageLogic.folderSelectorTooltip());

    listingChanged();
}

void SolvaranLibraryPage::updateContourControls()
{
    // Marks the changes below as the page's own, so the two choosers' callbacks do not report
    // them; the setter restores the flag on leaving the method.
    const juce::ScopedValueSetter<bool> updating (updatingControls, true);
    const auto mixProfile = normalizeKeyProfile (pageLogic.activeKeyProfile());

    contourChooser.clear (juce::dontSendNotification);

    for (int i = 0; i < (int) std::size (contourItems); ++i)
        contourChooser.addItem (contourItems[i], i + 1);

    contourChooser.setSelectedId ((int) mixProfile.contour + 1, juce::dontSendNotification);

    const auto& presets = referenceSplPresets();
    // When no preset matches the saved level, the first preset is shown.
    auto presetId = 1;

    for (size_t i = 0; i < presets.size(); ++i)
    {
        // The levels are floating-point numbers, so a small difference counts as equal: a saved
        // 80.0004 matches a preset of 80. The first match wins.
        if (std::abs (presets[i].spl - mixProfile.referenceSpl) <= 0.001)
        {
            presetId = (int) i + 1;
            break;
        }
    }

    splChooser.setSelectedId (presetId, juce::dontSendNotification);
    // The level has no effect on contours that do not depend on it, so the chooser is greyed out
    // for them.
    splChooser.setEnabled (keyContourDependsOnLevel (mixProfile.contour));
}

// Resets each control silently and tells the logic by hand, so that clearing several filters does
// not run a chain of change callbacks. It does not call listingChanged itself, and an open search
// field stays open with its text emptied.
void SolvaranLibraryPage::clearFilters()
{
    search.setText ({}, juce::dontSendNotification);
    pageLogic.setSearchText ({});

    if (auto* folders = dynamic_cast<SolvaranFolderSelector*> (folderSelector))
    {
        folders->clearSelection (juce::dontSendNotification);
        pageLogic.setFolderFilter ({});
        folders->setTooltip (pageLogic.folderSelectorTooltip());
    }
    else
    {
        // The logic's folder filter is emptied even when there is no folder selector to clear.
        pageLogic.setFolderFilter ({});
    }

    viewFilter.setSelectedId (1, juce::dontSendNotification);
    pageLogic.setViewFilter (1);
    groupFilter.setSelectedId (Logic::GroupItem::allGroupsItem, juce::dontSendNotification);
    pageLogic.chooseGroupFilterItem (Logic::GroupItem::allGroupsItem);
    refreshSearchBar();
}

// Returns false and leaves the selection alone when the track is not among the listed rows;
// otherwise its row becomes the only selected one and is scrolled into view.
bool SolvaranLibraryPage::selectLibraryRowByReference (const juce::String& reference)
{
    const auto row = pageLogic.findRowByReference (reference);

    if (row < 0)
        return false;

    libraryTable.selectRow (row, false, true);
    libraryTable.scrollToEnsureRowIsOnscreen (row);
    return true;
}

void SolvaranLibraryPage::fitLibraryKeyColumn()
{
    // Once the table is marked as customised its column widths are left alone, so neither a resize
    // nor a new listing overrides them.
    if (libraryTable.customised)
        return;

    auto& header = libraryTable.getHeader();
    // Space for the scrollbar is set aside whether or not it is showing, so the columns still fit
    // when it appears.
    const auto available = libraryTable.getWidth() - 2 * libraryTable.getOutlineThickness()
                           - getLookAndFeel().getDefaultScrollbarWidth();
    const auto others = header.getTotalWidth() - header.getColumnWidth (Column::track) - header.getColumnWidth (Column::key);
    // What is left for the track and key columns together. With the default widths the other
    // visible columns take 42 + 132 + 100 + 100 = 374, so a table with 1000 pixels available
    // leaves 626.
    const auto room = available - others;

    // Room for the widest start and end key of any kind, and for every listed key.
    const auto model = pageLogic.activeKeyModel();
    const auto dot = Logic::separator();
    float widestKey = 0.0f;

    // Twelve roots, six modes and two spellings make 144 texts, a fixed cost that does not grow
    // with the library.
    for (int root = 0; root < 12; ++root)
        for (int mode = 0; mode < keyDetectionModes; ++mode)
            for (const auto flats : { false, true })
            {
                const Kv7Key key { root, mode };
                const auto text = wheelKeyCode (key, false) + dot + keyTextForModel (model, root, mode, flats);
                widestKey = juce::jmax (widestKey, measureTextBounds (tableFont, text).getWidth());
            }

    // A cell may show a start key, an arrow and an end key, so the widest key is counted twice and
    // the arrow with its spaces once.
    auto wanted = 2.0f * widestKey + measureTextBounds (tableFont, juce::String (" ") + juce::String::charToString (0x2192) + " ").getWidth();

    // A library repeats a few hundred key texts at most: the listing's index holds each once,
    // gathered on the thread that listed (working them out row by row here held the host's
    // message thread for seconds at a large library). Rows whose keys are still to be worked out
    // from their evidence are not among them: the widest key of any kind above stands for them.
    for (const auto& text : pageLogic.listedKeyTexts())
        wanted = juce::jmax (wanted, measureTextBounds (tableFont, text).getWidth());

    // The cast rounds down, and the 21 added pixels more than make up for the lost fraction: 301.7
    // becomes 322.
    const auto wantedWidth = (int) wanted + 21;
    // A wanted width of 250 is raised to 270. A wanted 400 in a room of 500 is cut to 340, which
    // keeps 160 for the track column. In a room of 400 both columns stay at their minimum, 270 and
    // 160, and together exceed the room, because readable columns matter more here than an exact
    // fit.
    const auto keyWidth = wantedWidth < minimumKeyWidth ? minimumKeyWidth : juce::jmin (wantedWidth, juce::jmax (minimumKeyWidth, room - minimumTrackWidth));
    const auto trackWidth = juce::jmax (minimumTrackWidth, room - keyWidth);

    header.setColumnWidth (Column::track, trackWidth);
    header.setColumnWidth (Column::key, keyWidth);
    // Saved after both widths are set, so that the stored state describes the fitted layout.
    libraryTable.lastKnownLayoutState = libraryTable.saveLayoutState();
}

int SolvaranLibraryPage::trackCountWidth()
{
    // The count reads whole in the face the label is drawn in, for every view of the library
    // listed now: the flexible field beside it gives up the room.
    auto& lookAndFeel = trackCount.getLookAndFeel();
    const auto font = lookAndFeel.getLabelFont (trackCount);
    const auto border = lookAndFeel.getLabelBorderSize (trackCount).getLeftAndRight();
    // The current text is measured along with the longest one the logic expects, so the label does
    // not change width with each filter.
    const auto widest = juce::jmax (font.getStringWidthFloat (trackCount.getText()),
                                    font.getStringWidthFloat (pageLogic.longestRowCountText()));
    // A text 130.2 pixels wide with a border of 10 gives 131 + 10 + 2 = 143; short texts get 120.
    return juce::jmax (trackCountMinimumWidth, (int) std::ceil (widest) + border + trackCountSlack);
}

//==============================================================================
void SolvaranLibraryPage::listingChanged()
{
    // The text is set before the width is checked, because trackCountWidth measures the label's
    // current text.
    trackCount.setText (pageLogic.trackCountText(), juce::dontSendNotification);

    // A new layout is made only when the label's width no longer fits. resized does not call
    // listingChanged, and it has to stay that way: in a row too narrow for the label the widths
    // keep differing, and the two would call each other without end.
    if (onLibraryTab() && trackCount.getWidth() != trackCountWidth())
        resized();

    updateEmptyLibraryText();
    updateLoadingOverlay();
}

void SolvaranLibraryPage::setMissingReason (const juce::String& reason, bool linkFailed)
{
    overlay.setReason (reason, linkFailed);
    // The logic has to know about the failed link before listingChanged, which takes the
    // empty-view text and the overlay state from it.
    pageLogic.setLinkFailed (linkFailed);
    listingChanged();
}

void SolvaranLibraryPage::refreshSearchBar()
{
    const auto bar = pageLogic.searchBar();
    // The cast holds because the constructor binds searchButton to the SearchToggleButton it
    // creates.
    auto& toggle = static_cast<SearchToggleButton&> (searchButton);
    toggle.glyphName = bar.glyphName;
    toggle.setName (bar.buttonName);
    toggle.setToggleState (bar.expanded, juce::dontSendNotification);
    toggle.setTooltip (bar.tooltip);
    toggle.setVisible (onLibraryTab());
    // The search field and the folder selector share one place in the filter row, so at most one
    // of them is visible.
    search.setVisible (onLibraryTab() && bar.expanded);

    if (folderSelector != nullptr)
        folderSelector->setVisible (onLibraryTab() && ! bar.expanded);

    toggle.repaint();
}

void SolvaranLibraryPage::setSearchExpanded (bool expanded)
{
    // The logic is given the current tab and may decide otherwise, which is why the state is read
    // back below instead of trusting the argument.
    pageLogic.setSearchExpanded (expanded, onLibraryTab());
    refreshSearchBar();
    resized();

    // The keys are handed over last: a component can take keyboard focus only once it is showing,
    // and the two calls above make it visible and give it its place.
    if (pageLogic.isSearchExpanded() && search.isShowing())
        PluginClickFocusKeeper::giveKeysTo (search);
}

// Works without notifications, so refilling the menu does not count as choosing a group and does
// not start a new listing.
void SolvaranLibraryPage::rebuildGroupFilter()
{
    groupFilter.clear (juce::dontSendNotification);

    // Separators and headings carry no id and can't be chosen; only plain items reach the onChange
    // callback.
    for (const auto& item : pageLogic.groupFilterItems())
    {
        if (item.isSeparator)
            groupFilter.addSeparator();
        else if (item.isHeading)
            groupFilter.addSectionHeading (item.text);
        else
            groupFilter.addItem (item.text, item.id);
    }

    groupFilter.setSelectedId (pageLogic.selectedGroupItemId(), juce::dontSendNotification);
}

void SolvaranLibraryPage::updateEmptyLibraryText()
{
    // The state is asked for once, so that the text and the visibility come from the same answer.
    const auto state = pageLogic.emptyState (onLibraryTab());
    emptyState.setText (pageLogic.emptyViewText (state), juce::dontSendNotification);
    emptyState.setVisible (state != Logic::EmptyState::hidden);
}

void SolvaranLibraryPage::updateLoadingOverlay()
{
    // The overlay covers exactly the table, so it stays hidden while the table has no area, as
    // before the first layout.
    const auto visible = onLibraryTab() && pageLogic.showsLoadingOverlay (forcedLoadingView) && ! libraryTable.getBounds().isEmpty();
    overlay.setBounds (libraryTable.getBounds());
    overlay.setVisible (visible);

    // Brings the overlay above the empty-view label, which resized also moves to the front. The
    // false keeps keyboard focus where it is.
    if (visible)
        overlay.toFront (false);
}

//==============================================================================
void SolvaranLibraryPage::resized()
{
    auto area = getLocalBounds();
    auto filterRow = area.removeFromTop (filterRowHeight);
    area.removeFromTop (rowGap);

    if (onLibraryTab())
    {
        // Places a component at the left end of the remaining row and uses up the gap after it, so
        // the order of the calls is the order on screen.
        const auto take = [&filterRow] (juce::Component& c, int width)
        {
            c.setBounds (filterRow.removeFromLeft (width));
            filterRow.removeFromLeft (rowGap);
        };

        take (searchButton, filterRowHeight);
        const auto countWidth = trackCountWidth();
        // The four choosers take 150 + 164 + 220 + 184 = 718 pixels. The five gaps follow the
        // flexible field and each chooser; the count ends the row without one. The widths are
        // repeated in the calls below and have to match them.
        const auto fixed = 150 + 164 + 220 + 184 + countWidth + 5 * rowGap;
        const auto flexible = juce::jmax (0, filterRow.getWidth() - fixed);

        if (pageLogic.isSearchExpanded())
            take (search, flexible);
        else if (folderSelector != nullptr)
            take (*folderSelector, flexible);
        else
            filterRow.removeFromLeft (flexible + rowGap);

        take (viewFilter, 150);
        take (groupFilter, 164);
        take (contourChooser, 220);
        take (splChooser, 184);
        trackCount.setBounds (filterRow.removeFromLeft (countWidth));
    }

    // The search button, search field and folder selector are missing here because
    // refreshSearchBar sets their visibility.
    for (auto* c : std::initializer_list<juce::Component*> { &viewFilter, &groupFilter, &contourChooser, &splChooser, &trackCount })
        c->setVisible (onLibraryTab());

    libraryTable.setBounds (area);
    libraryTable.setVisible (onLibraryTab());

    if (onLibraryTab())
    {
        // Needs the table's new bounds, since the column widths are worked out from its width.
        fitLibraryKeyColumn();
        // Starts below the header, so the column titles stay readable while the table is empty.
        emptyState.setBounds (area.withTrimmedTop (libraryTable.getHeaderHeight()));
        emptyState.toFront (false);
    }

    updateEmptyLibraryText();
    // Comes after the label was moved to the front, so that a visible overlay ends up on top of
    // it.
    updateLoadingOverlay();
}

void SolvaranLibraryPage::paintOverChildren (juce::Graphics& g)
{
    // The hint is painted here and not in paint, because it has to cover the table, which is a
    // child and is drawn after the page's own background.
    if (! fileDragOver || ! onLibraryTab())
        return;

    const auto bounds = libraryTable.getBounds().reduced (cellInset);
    const auto hint = bounds.withSize (juce::jmax (0, bounds.getWidth()), juce::jmax (0, bounds.getHeight())).toFloat();
    g.setColour (lookAndFeelManager.getThemeColour (ThemeColour::panel).withAlpha (0.88f));
    g.fillRoundedRectangle (hint, 8.0f);
    g.setColour (lookAndFeelManager.getThemeColour (ThemeColour::accent));
    g.drawRoundedRectangle (hint, 8.0f, 2.0f);
    g.setFont (lookAndFeelManager.getFancyFont (dropHintFontHeight).boldened());
    g.drawFittedText ("Drop audio files or folders to analyze", hint.reduced (24.0f).toNearestInt(), juce::Justification::centred, 2);
}

void SolvaranLibraryPage::lookAndFeelChanged()
{
    // The fonts are kept as members for painting and measuring, so they have to be fetched again
    // when the look changes, and so does the placeholder colour.
    tableFont = lookAndFeelManager.getFont (tableFontHeight);
    boldTableFont = tableFont.boldened();
    smallFont = lookAndFeelManager.getFont (smallFontHeight);
    search.setTextToShowWhenEmpty (searchPlaceholder, placeholderColour (lookAndFeelManager, search));
    libraryTable.repaint();
}

//==============================================================================
int SolvaranLibraryPage::getNumRows()
{
    return pageLogic.getNumRows();
}

juce::Colour SolvaranLibraryPage::mainColour (const Logic::Track& track, Logic::Availability availability) const
{
    // One colour per row whether it is selected or not, readable on either in both themes.
    switch (Logic::rowTone (track, availability))
    {
        case Logic::RowTone::unavailable: return PluginThemeContrast::warningColour (lookAndFeelManager, WarningColour::unavailable);
        case Logic::RowTone::accent:      return PluginThemeContrast::readableOnRows (lookAndFeelManager, lookAndFeelManager.getThemeColour (ThemeColour::accent));
        case Logic::RowTone::attention:   return PluginThemeContrast::warningColour (lookAndFeelManager, WarningColour::attention);
        // The plain text tone leaves the switch and gets its colour from the return below, which
        // also serves a tone not listed here.
        case Logic::RowTone::text:        break;
    }

    return PluginThemeContrast::readableOnRows (lookAndFeelManager, lookAndFeelManager.getThemeColour (ThemeColour::text));
}

void SolvaranLibraryPage::paintRowBackground (juce::Graphics& g, int row, int, int, bool selected)
{
    SolvaranTableListBox::paintRowBackground (g, lookAndFeelManager, row, selected);
}

void SolvaranLibraryPage::paintCell (juce::Graphics& g, int row, int columnId, int w, int h, bool selected)
{
    const auto* track = pageLogic.trackAt (row);

    // A row without a track is left blank, without even the divider at its right edge.
    if (track == nullptr)
        return;

    const auto availability = pageLogic.availabilityAt (row);
    const auto main = mainColour (*track, availability);
    const auto text = lookAndFeelManager.getThemeColour (ThemeColour::text);
    const auto secondary = text.withAlpha (selected ? 1.0f : 0.84f);
    const auto upper = upperLine (w, h);
    const auto lower = lowerLine (w, h);

    switch (columnId)
    {
        case Column::track:
        {
            const auto& tags = track->finderTags;
            const auto count = (int) tags.size();
            const auto tagWidth = tagAreaWidth (count, w - 2 * cellInset);
            // The tags sit against the right inset. In a cell 466 wide with five tags the area is
            // 70 wide and starts at x = 466 - 8 - 70 = 388.
            const auto tagArea = juce::Rectangle<int> (w - cellInset - tagWidth, upper.getY(), tagWidth, upper.getHeight());

            for (int i = 0; i < juce::jmin (count, visibleTagDots); ++i)
            {
                // The intersection trims a slot that reaches past a tag area cut short by a narrow
                // cell.
                const auto slot = tagArea.withTrimmedLeft (i * tagSlot).withWidth (tagSlot).getIntersection (tagArea);
                const auto dot = juce::Rectangle<float> ((float) tagDot, (float) tagDot)
                                     .withCentre ({ slot.toFloat().getCentreX(), (float) ((upper.getHeight() - tagDot) / 2 + 3) + tagDot / 2.0f });
                const auto colour = tags[(size_t) i].colour;

                // A tag with colour 0 has no fill colour, so it is drawn as an outline in the
                // colour of the secondary text.
                if (colour == 0)
                {
                    g.setColour (secondary);
                    g.drawEllipse (dot, 1.2f);
                }
                else
                {
                    g.setColour (finderTagColour (colour));
                    g.fillEllipse (dot);
                }
            }

            // Five tags show three dots and "+2", which starts 42 pixels into the tag area.
            if (count > visibleTagDots)
                drawText (g, "+" + juce::String (count - visibleTagDots), smallFont, secondary,
                          tagArea.withTrimmedLeft (visibleTagDots * tagSlot));

            // The name gives up the width of the tag area, so a long name is shortened before it
            // reaches the dots.
            drawText (g, track->fileName, boldTableFont, main, upper.withTrimmedRight (tagWidth));
            drawText (g, Logic::trackCellText (*track, availability), smallFont, secondary, lower);
            break;
        }

        case Column::rating:
        {
            // Four and five stars get the accent colour, the same range that the "Favorites (4-5
            // stars)" view names.
            const auto filled = track->personalRating >= 4 ? lookAndFeelManager.getThemeColour (ThemeColour::accent) : text.withAlpha (0.78f);
            paintRatingStars (g, { 0, 0, w, h }, track->personalRating, filled, text.withAlpha (0.34f));
            break;
        }

        case Column::key:
            break;   // the cell's key link draws both lines

        case Column::bpm:
        {
            const auto [first, second] = Logic::bpmTexts (*track, availability, pageLogic.bpmStrategy());
            drawText (g, first, tableFont, main, upper);

            if (second.isNotEmpty())
                drawText (g, second, smallFont, secondary, lower);

            break;
        }

        // There is no second line in this column, so the text is centred on the full cell height.
        case Column::duration:
            drawText (g, Logic::durationText (*track), tableFont, main, { cellInset, 0, w - 2 * cellInset, h });
            break;

        case Column::location:
            drawText (g, track->sourceLabel(), tableFont, main, { cellInset, 0, w - 2 * cellInset, h });
            break;

        default:
            break;
    }

    // A faint one-pixel divider at the right edge, drawn for columns whose content is a child
    // component as well.
    g.setColour (text.withAlpha (0.12f));
    g.fillRect (w - 1, 0, 1, h);
}

// By JUCE's contract this method takes charge of the existing component: it has to return it for
// reuse or delete it. The table owns what is returned.
juce::Component* SolvaranLibraryPage::refreshComponentForCell (int row, int columnId, bool selected, juce::Component* existing)
{
    if (columnId == Column::key)
        return refreshKeyLinkCell (row, selected, existing);

    if (columnId != Column::play)
    {
        // Columns that paint themselves need no component. Deleting null does nothing, so no test
        // is needed.
        delete existing;
        return nullptr;
    }

    // The table reuses cell components while it scrolls, so this may be a button last used for
    // another row, null, or a component of another type.
    auto* button = dynamic_cast<SolvaranPlaybackButton*> (existing);

    if (button == nullptr)
    {
        delete existing;
        // The callbacks receive the row as an argument instead of capturing it, so a reused button
        // only needs its row field set to serve another track.
        button = new SolvaranPlaybackButton (
            lookAndFeelManager, [this] (int r) { if (actions.playRow) actions.playRow (r); },
            [this] (int r)
            {
                // The track is looked up when the state is asked for, because the row may by then
                // hold another track or none.
                const auto* t = pageLogic.trackAt (r);
                return t != nullptr && actions.isTrackPlaying && actions.isTrackPlaying (t->path);
            },
            1.0f);
        button->setTooltip ("Play from this track through the Library list. Click again to pause.");
    }

    button->row = row;
    const auto* track = pageLogic.trackAt (row);
    button->setEnabled (track != nullptr && Logic::playButtonEnabled (*track));
    button->repaint();
    return button;
}

juce::Component* SolvaranLibraryPage::refreshKeyLinkCell (int row, bool selected, juce::Component* existing)
{
    const auto* track = pageLogic.trackAt (row);

    if (track == nullptr)
    {
        delete existing;
        return nullptr;
    }

    // A link component is reused when there is one; a component of any other type is deleted and
    // replaced.
    auto* link = dynamic_cast<SolvaranKeyLinkComponent*> (existing);

    if (link == nullptr)
    {
        delete existing;
        link = new SolvaranKeyLinkComponent (lookAndFeelManager);
    }

    const auto availability = pageLogic.availabilityAt (row);

    // A press on a key name selects the row alone; a right press opens the row's menu for the
    // selection, which keeps the other selected rows when this one is among them.
    const auto pressed = [this, row] (const juce::MouseEvent& e)
    {
        if (e.mods.isPopupMenu())
            showTrackMenuFor (row, e.getEventRelativeTo (&libraryTable));
        else
            libraryTable.selectRow (row, false, true);
    };

    const auto open = [this] (Kv7Key key, SolvaranKeyGuideView view)
    {
        if (actions.openKeyGuide)
            actions.openKeyGuide (key, view);
    };

    // Keys are links in the link colour; only a row without a key writes its text in the row's colour.
    const auto colour = track->hasKey() ? std::nullopt : std::optional<juce::Colour> (mainColour (*track, availability));
    link->setTrack (*track, Logic::keySecondText (*track, availability), colour, pressed, nullptr, open, selected);
    return link;
}

void SolvaranLibraryPage::cellClicked (int row, int columnId, const juce::MouseEvent& e)
{
    if (e.mods.isPopupMenu())
    {
        showTrackMenuFor (row, e);
        return;
    }

    // A plain click acts only in the rating column; in the others, row selection is left to the
    // table.
    if (columnId != Column::rating || ! actions.setRating)
        return;

    // The event is the row's: the star is found from the x inside the rating cell.
    const auto& header = libraryTable.getHeader();
    // Both header calls count visible columns only, so a hidden or moved column does not shift the
    // result. With the default layout the rating column starts at 42 + 466 = 508, and a click at x
    // 560 lands 52 pixels inside the cell.
    const auto cellX = header.getColumnPosition (header.getIndexOfColumnId (Column::rating, true)).getX();
    const auto rating = pageLogic.ratingForClick (row, header.getColumnWidth (Column::rating), (float) (e.x - cellX));

    // A negative answer means that the click set no rating; 0 is a valid rating and is passed on.
    if (rating >= 0)
        actions.setRating (row, rating);
}

void SolvaranLibraryPage::showTrackMenuFor (int row, const juce::MouseEvent& e)
{
    // The menu acts on the whole selection ("Rate Selected", "Move Selected to Group..."), so a
    // right-click inside it keeps it; outside it, the clicked row alone is selected.
    if (! libraryTable.isRowSelected (row))
        libraryTable.selectRow (row, false, true);

    if (actions.showTrackMenu)
        actions.showTrackMenu (row, e);
}

void SolvaranLibraryPage::cellDoubleClicked (int row, int columnId, const juce::MouseEvent&)
{
    if (pageLogic.trackAt (row) == nullptr)
        return;

    // The row is selected alone before the callback, so a handler that looks at the selection
    // finds this track in it.
    libraryTable.selectRow (row, false, true);

    if (actions.cellDoubleClicked)
        actions.cellDoubleClicked (row, columnId);
}

void SolvaranLibraryPage::selectedRowsChanged (int)
{
    if (actions.selectionChanged)
        actions.selectionChanged();
}

void SolvaranLibraryPage::deleteKeyPressed (int)
{
    if (actions.deleteKeyPressed)
        actions.deleteKeyPressed();
}

void SolvaranLibraryPage::sortOrderChanged (int columnId, bool forwards)
{
    // The listing in the new order comes through applyRefreshResult, which keeps the selection
    // with its tracks.
    pageLogic.setSort (columnId, forwards);
    listingChanged();
}

// Works out how wide a column must be to show its title and contents. The paddings and fonts have
// to stay in step with paintCell, or the fitted text would be cut off.
int SolvaranLibraryPage::getColumnAutoSizeWidth (int columnId)
{
    if (columnId == Column::play)
        return 42;

    const auto title = libraryTable.getHeader().getColumnName (columnId);
    auto width = measureTextBounds (lookAndFeelManager.getFancyFont (tableFontHeight).boldened(), title).getWidth() + 24.0f;

    // The stars have a fixed size, so no rows are read: the result is the column's default width
    // of 132, or more if the title needs it.
    if (columnId == Column::rating)
        return (int) std::ceil (juce::jmax (width, 132.0f));

    // This fixed text gives the second line of a key cell its minimum width without reading that
    // line from the rows.
    if (columnId == Column::key)
        width = juce::jmax (width, measureTextBounds (smallFont, "100% confidence").getWidth() + 16.0f);

    // The rows are read as they are, never resolved: a large listing keeps most rows' stored JSON
    // unread until they are shown. A row whose key still waits for its evidence adds no key text.
    const auto& rows = pageLogic.getRows();
    const auto strategy = pageLogic.bpmStrategy();
    // The two lines of a cell use different fonts, so their texts are gathered and measured
    // separately.
    WidestTexts upper, lower;

    for (size_t i = 0; i < rows.size(); ++i)
    {
        const auto& track = rows[i];
        const auto availability = pageLogic.availabilityAt ((int) i);

        switch (columnId)
        {
            case Column::track:
            {
                // Two tags add 28 + 16 = 44 pixels and five add 42 + 28 + 16 = 86: the widths
                // tagAreaWidth gives, plus both insets.
                const auto n = (int) track.finderTags.size();
                // The name is drawn 8 pixels in from both edges, with or without tag dots beside it.
                const auto tags = (float) ((n > 0 ? juce::jmin (n, visibleTagDots) * tagSlot + (n > visibleTagDots ? 28 : 0) : 0) + 16);
                upper.add (track.fileName, tags);
                lower.add (Logic::trackCellText (track, availability), 16.0f);
                break;
            }
            case Column::key:
                if (track.deferredKeyEvidenceJson.isEmpty())
                    upper.add (track.keyText (true), 20.0f);
                break;
            case Column::bpm:
            {
                const auto [first, second] = Logic::bpmTexts (track, availability, strategy);
                upper.add (first, 16.0f);
                lower.add (second, 16.0f);
                break;
            }
            case Column::duration: upper.add (Logic::durationText (track), 16.0f); break;
            case Column::location: upper.add (track.sourceLabel(), 16.0f); break;
            default:               break;
        }
    }

    // File names are painted in the bold font, so they are measured in it; the regular one would
    // come out too narrow.
    const auto& upperFont = columnId == Column::track ? boldTableFont : tableFont;
    width = juce::jmax (width, upper.measure (upperFont), lower.measure (smallFont));
    return (int) std::ceil (width);
}

juce::String SolvaranLibraryPage::getCellTooltip (int row, int columnId)
{
    // A row without a track gets an empty tooltip.
    const auto* track = pageLogic.trackAt (row);
    return track != nullptr ? Logic::rowTooltip (*track, pageLogic.availabilityAt (row), columnId, pageLogic.hasLocalLibrary(),
                                                 pageLogic.bpmStrategy())
                            : juce::String();
}

juce::var SolvaranLibraryPage::getDragSourceDescription (const juce::SparseSet<int>& rows)
{
    // Without a callback the description is a void var, which tells the JUCE table not to start a
    // drag.
    return actions.dragDescription ? actions.dragDescription (rows) : juce::var();
}
