/*
 * Draws a table from the rows held by `logic` and turns clicks, keys, menu choices and drags into
 * calls on `host`. A row number is the handle throughout: handlers look it up in `logic` to reach
 * a Gem, a track path or the row's kind, and rating and removal apply to destination rows alone.
 * Row numbers lose their meaning when `loadSavedGems` swaps the list, so work that outlasts a
 * call, such as a menu or an alert, keeps a copy of the Gem and a SafePointer to the page. Layout
 * runs from `resized` into `fitRelationshipColumn`, and the table's layout callback leads back to
 * `resized`.
 */
#include "ui/gems/SolvaranGemComponent.h"

#include "ui/library/SolvaranExternalLauncher.h"
#include "ui/shared/SolvaranGemDiamond.h"
#include "ui/shared/SolvaranRatingStars.h"
#include "ui/shared/SolvaranTextMeasure.h"

namespace
{
    constexpr const char* removeTooltip = "Remove the selected directed transition from your saved Gems";
    constexpr const char* clearTooltip = "Permanently remove every saved Gem transition";
    constexpr int minimumRelationshipWidth = 280;

    // These helpers clamp the slice to what is left, so a small window gives short or empty strips
    // and no negative sizes. Taking 260 from an area 200 wide returns 200 and leaves nothing.
    juce::Rectangle<int> takeRight (juce::Rectangle<int>& area, int width) { return area.removeFromRight (juce::jlimit (0, area.getWidth(), width)); }
    juce::Rectangle<int> takeTop (juce::Rectangle<int>& area, int height)  { return area.removeFromTop (juce::jlimit (0, area.getHeight(), height)); }
    juce::Rectangle<int> takeBottom (juce::Rectangle<int>& area, int height) { return area.removeFromBottom (juce::jlimit (0, area.getHeight(), height)); }

    // PopupMenu reports 0 when it is dismissed, so the ids start at 1. Ratings use `unrated` plus
    // the rank, 100 to 105, so 103 means rank 3; a new fixed item must stay out of that range.
    enum MenuItem
    {
        appendPair = 1, insertPair = 2, replaceWithPair = 3, showInLibrary = 4, showInFolder = 5, renameFile = 6, removeGem = 7,
        unrated = 100
    };
}

// Members are built in declaration order, so the table receives `this` before `host`, `logic` and
// the fonts exist. The fonts are read through the constructor's argument.
SolvaranGemComponent::SolvaranGemComponent (Host& hostToUse, SolvaranGlobals& globals)
    : table ("Saved gem transitions", this, globals, "gems"),
      host (hostToUse),
      cellFont (hostToUse.getLookAndFeelManager().getFont (14.0f)),
      smallFont (hostToUse.getLookAndFeelManager().getFont (11.0f))
{
    // An opaque component has to cover its whole area itself, which `paint` does by filling it
    // with the background colour.
    setOpaque (true);
    titleLabel.setText ("Saved Gem Transitions", juce::dontSendNotification);
    titleLabel.setFont (host.getLookAndFeelManager().getFancyFont (18.0f).boldened());
    summaryLabel.setJustificationType (juce::Justification::centredRight);
    helpLabel.setJustificationType (juce::Justification::centredLeft);

    for (auto* label : { &summaryLabel, &helpLabel, &emptyLabel })
        label->getProperties().set ("muted", true);

    table.setOutlineThickness (1);
    table.setRowHeight (52);
    table.setHeaderHeight (34);
    // Removal, the buttons and the restored selection work from one selected row, and a drag is
    // refused unless it holds exactly one row.
    table.setMultipleSelectionEnabled (false);
    auto& header = table.getHeader();
    // The header's own stretching stays off because `fitRelationshipColumn` shares out the width;
    // with both active they would compete over the same columns.
    header.setStretchToFitActive (false);
    constexpr int fixed = juce::TableHeaderComponent::visible;
    constexpr int movable = juce::TableHeaderComponent::visible | juce::TableHeaderComponent::resizable
                          | juce::TableHeaderComponent::draggable | juce::TableHeaderComponent::appearsOnColumnMenu;
    // The three numbers are the starting, minimum and maximum width. The play column is pinned at
    // 42 for its button and cannot be dragged or hidden from the menu; -1 leaves the other columns
    // without an upper limit.
    header.addColumn ({}, playColumn, 42, 42, 42, fixed);
    header.addColumn ("Directed relationship", relationshipColumn, 760, 180, -1, movable);
    header.addColumn ("Rating", ratingColumn, 132, 112, -1, movable);
    header.addColumn ("Saved", savedColumn, 106, 80, -1, movable);
    // A changed column layout runs the page layout again, so the relationship column is refitted
    // as long as the user has not customised the table.
    table.setLayoutChangedCallback ([this] { resized(); });

    emptyLabel.setJustificationType (juce::Justification::centred);
    emptyLabel.getProperties().set ("wordWrap", true);   // its two lines stay together in the middle
    // The label lies over the table body, so it lets mouse clicks through to the table beneath.
    emptyLabel.setInterceptsMouseClicks (false, false);

    removeButton.setTooltip (removeTooltip);
    removeButton.onClick = [this] { removeSelectedGem(); };
    clearButton.setTooltip (clearTooltip);
    clearButton.onClick = [this] { confirmClearAll(); };

    // Children added later are drawn in front, so the empty label has to follow the table.
    for (auto* component : std::initializer_list<juce::Component*> { &titleLabel, &summaryLabel, &helpLabel, &table, &emptyLabel,
                                                                      &clearButton, &removeButton })
        addAndMakeVisible (component);

    // Sets up the empty state before the first `loadSavedGems`; the summary text is derived from
    // the list, so the list is set first.
    logic.setGems ({});
    summaryLabel.setText (logic.summaryText(), juce::dontSendNotification);
    emptyLabel.setVisible (true);
    emptyLabel.toFront (false);
    updateHeaderText();
}

SolvaranGemComponent::~SolvaranGemComponent()
{
    // An update still queued must not reach a page that is being destroyed.
    cancelPendingUpdate();
    // The table is declared before `logic` and so is destroyed after it. Detaching the model here
    // keeps the table from asking for rows once `logic` is gone.
    table.setModel (nullptr);
}

juce::Colour SolvaranGemComponent::theme (ThemeColour colour) const
{
    return host.getLookAndFeelManager().getThemeColour (colour);
}

//==============================================================================
void SolvaranGemComponent::updateHeaderText()
{
    // Runs at construction and again from `handleAsyncUpdate`. It sets texts and states afresh
    // without adding anything, so it can be repeated; the buttons, layout and repaint follow once
    // the texts are in place.
    helpLabel.setText ("Select a destination to manage its directed pair. Adding a pair to Mix locks both tracks.", juce::dontSendNotification);
    helpLabel.setTooltip ("Placed pairs stay together during tracklist generation. Select both tracks in Mix and choose Unlock Selected "
                          "Tracks to allow replacement.");
    emptyLabel.setText ("No saved Gems yet.\nRight-click a destination track in Mix and choose Save Incoming Transition as Gem.",
                        juce::dontSendNotification);
    removeButton.setVisible (true);
    clearButton.setVisible (true);
    removeButton.setTooltip (removeTooltip);
    clearButton.setTooltip (clearTooltip);
    updateButtons();
    resized();
    table.repaint();
}

void SolvaranGemComponent::updateButtons()
{
    // Clearing depends on the list and removing depends on the selection, so this must run after
    // either changes. With nothing selected the table gives row -1, which `isDestinationRow` has
    // to answer with false.
    clearButton.setEnabled (! logic.getGems().empty());
    removeButton.setEnabled (logic.isDestinationRow (table.getSelectedRow()));
}

void SolvaranGemComponent::applyGemRank (const juce::String& sourcePath, const juce::String& destinationPath, int rank)
{
    // A repaint is enough here: the table is not told to reload its content, so its selection and
    // scroll position stay as they are.
    if (logic.setGemRank (sourcePath, destinationPath, rank))
        table.repaint();
}

void SolvaranGemComponent::loadSavedGems (std::vector<SavedGem> list, const juce::String& error)
{
    juce::String source, destination;

    if (const auto* gem = logic.gemForRow (table.getSelectedRow()))
    {
        // The pair is remembered by its two paths because row numbers may point to other pairs in
        // the new list. The strings are copied before `setGems`, which replaces the list `gem`
        // points into.
        source = gem->sourcePath;
        destination = gem->destinationPath;
    }

    // On an error the page shows an empty list, whatever was passed in, and the reason goes to the
    // status line at the end.
    logic.setGems (error.isEmpty() ? std::move (list) : std::vector<SavedGem>());
    summaryLabel.setText (logic.summaryText(), juce::dontSendNotification);
    // The table must learn the new row count before a row is selected, as it ignores a row beyond
    // the count it knows.
    table.updateContent();
    emptyLabel.setVisible (logic.getGems().empty());

    if (emptyLabel.isVisible())
        emptyLabel.toFront (false);

    // The old row number may now belong to another pair. Clearing it first means that a pair that
    // has gone leaves nothing selected, so REMOVE GEM cannot act on a neighbour.
    table.deselectAllRows();

    if (source.isNotEmpty())
        selectGem (source, destination);

    // Called directly because the list can become empty or filled without a selection change to
    // trigger it.
    updateButtons();
    table.repaint();

    if (error.isNotEmpty())
        host.showStatusMessage ("Could not load saved gems: " + error);
}

bool SolvaranGemComponent::selectGem (const juce::String& sourcePath, const juce::String& destinationPath)
{
    // A negative row means the pair is not listed, and the current selection is then left alone.
    const auto row = logic.findPairRow (sourcePath, destinationPath);

    if (row < 0)
        return false;

    table.selectRow (row);
    table.scrollToEnsureRowIsOnscreen (row);
    return true;
}

//==============================================================================
void SolvaranGemComponent::paint (juce::Graphics& g)
{
    g.fillAll (findColour (juce::ResizableWindow::backgroundColourId));
}

void SolvaranGemComponent::resized()
{
    auto area = getLocalBounds();
    // Strips are cut from the top, then from the bottom, and the table gets the rest. The fixed
    // strips take 32 + 2 + 28 + 8 above and 30 + 8 below, 108 in total, so a page 600 high leaves
    // 492 for the table.
    auto top = takeTop (area, 32);
    summaryLabel.setBounds (takeRight (top, 260));
    titleLabel.setBounds (top);
    takeTop (area, 2);
    helpLabel.setBounds (takeTop (area, 28));
    takeTop (area, 8);

    auto buttons = takeBottom (area, 30);
    // Buttons are placed from the right edge inwards, so REMOVE GEM sits outermost with CLEAR GEMS
    // to its left.
    removeButton.setBounds (takeRight (buttons, 112));
    takeRight (buttons, 8);
    clearButton.setBounds (takeRight (buttons, 112));
    takeBottom (area, 8);

    table.setBounds (area);
    // The label starts below the column header; the limit keeps the trim from exceeding the height
    // of a very small table area.
    emptyLabel.setBounds (area.withTrimmedTop (juce::jmin (table.getHeaderHeight(), area.getHeight())));
    emptyLabel.toFront (false);
    fitRelationshipColumn();
}

void SolvaranGemComponent::fitRelationshipColumn()
{
    // The relationship column fills the table unless the user has arranged the columns; this
    // fitting is not a change of the user's. It leaves room for the vertical scroll bar, which
    // shows once the rows outgrow the table: without it the columns would be wider than the rows
    // and a horizontal scroll bar would cover the last row.
    if (table.customised)
        return;

    auto& header = table.getHeader();
    // Adding the column's own width back cancels it out of the total, so the result does not
    // depend on its present size. The 2 covers the one-pixel outline on both sides. With a table
    // 900 wide, a scroll bar of 10 and columns of 42, 760, 132 and 106, this gives 900 - 1040 - 2
    // - 10 + 760 = 608.
    const auto width = table.getWidth() - header.getTotalWidth() - 2 - table.getLookAndFeel().getDefaultScrollbarWidth()
                     + header.getColumnWidth (relationshipColumn);
    // In a narrow table the minimum wins, and the columns may then be wider than the table.
    header.setColumnWidth (relationshipColumn, juce::jmax (minimumRelationshipWidth, width));
    // Recorded after the width is set, so that the stored layout includes the fitted width.
    table.lastKnownLayoutState = table.saveLayoutState();
}

//==============================================================================
int SolvaranGemComponent::getNumRows()
{
    return logic.getNumRows();
}

void SolvaranGemComponent::paintRowBackground (juce::Graphics& g, int row, int, int, bool selected)
{
    const auto* entry = logic.rowAt (row);

    // JUCE may ask for a background beyond the last row, where there is no entry.
    if (entry == nullptr)
        return;

    // The cases exclude one another: selection hides the source tint, and the source tint hides
    // the striping. Stripes follow the row number with source rows counted in, so they do not
    // restart for each group.
    if (selected)
        g.fillAll (theme (ThemeColour::accent).withAlpha (0.16f));
    else if (entry->kind == SolvaranGemPageLogic::sourceRow)
        g.fillAll (theme (ThemeColour::accent).withAlpha (0.08f));
    else if (row % 2 == 1)
        g.fillAll (theme (ThemeColour::panel).brighter (0.04f));
}

void SolvaranGemComponent::paintCell (juce::Graphics& g, int row, int column, int width, int height, bool selected)
{
    const auto* entry = logic.rowAt (row);
    const auto* gem = logic.gemForRow (row);

    if (entry == nullptr || gem == nullptr)
        return;

    const auto text = theme (ThemeColour::text);
    const auto secondary = text.withAlpha (selected ? 1.0f : 0.84f);
    const auto isSource = entry->kind == SolvaranGemPageLogic::sourceRow;

    if (column == relationshipColumn)
    {
        // Destinations are indented further to show that they belong to the source above. In a
        // column 760 wide the text gets 744 for a source and 724 for a destination.
        const auto indent = isSource ? 8 : 28;
        const auto textWidth = juce::jmax (0, width - indent - 8);
        // The two lines overlap a little by design of the numbers: in a row 52 high the first
        // covers 3 to 34 and the second 23 to 49, each centring its text vertically.
        juce::Rectangle<int> line (indent, 3, textWidth, height / 2 + 5);
        auto first = logic.firstLine (row);
        g.setColour (text);

        // The destination's diamond is drawn, as the table's fonts may not hold the glyph.
        if (! isSource)
            first = SolvaranGemDiamond::drawLeading (g, first, line);

        g.setFont (isSource ? cellFont.boldened() : cellFont);
        g.drawText (first, line, juce::Justification::centredLeft, true);
        g.setColour (secondary);
        g.setFont (smallFont);
        g.drawText (logic.secondLine (row), indent, height / 2 - 3, textWidth, height - height / 2, juce::Justification::centredLeft, true);
    }
    else if (column == ratingColumn && ! isSource)
    {
        // Ranks 4 and 5 get the accent colour and lower ranks a softened text colour. A source row
        // matches no branch in this column, so just the separator below is drawn.
        const auto filled = gem->rank >= 4 ? theme (ThemeColour::accent) : text.withAlpha (0.78f);
        paintRatingStars (g, { 0, 0, width, height }, gem->rank, filled, text.withAlpha (0.34f));
    }
    else if (column == savedColumn)
    {
        g.setColour (secondary);
        g.setFont (cellFont);
        g.drawText (logic.savedDateText (row), 8, 0, width - 16, height, juce::Justification::centredLeft, true);
    }

    // A one-pixel separator on the right edge, drawn for the play column too.
    g.setColour (text.withAlpha (0.12f));
    g.fillRect (width - 1, 0, 1, height);
}

int SolvaranGemComponent::getColumnAutoSizeWidth (int column)
{
    // The play and rating cells hold no text to measure, so their widths repeat the starting
    // widths set in the constructor.
    if (column == playColumn)
        return 42;

    if (column == ratingColumn)
        return 132;

    const auto headerFont = host.getLookAndFeelManager().getFancyFont (13.0f).boldened();
    // The column title sets the lower bound, so an empty list still gives a readable header.
    auto widest = measureTextBounds (headerFont, table.getHeader().getColumnName (column)).getWidth() + 8.0f;

    for (int row = 0; row < logic.getNumRows(); ++row)
    {
        const auto isSource = logic.rowAt (row)->kind == SolvaranGemPageLogic::sourceRow;

        if (column == relationshipColumn)
        {
            // These must match the margins in `paintCell`: 8 + 8 for a source and 28 + 8 for a
            // destination. If they differ, an auto-sized column cuts off its longest text.
            const auto extra = isSource ? 16.0f : 36.0f;
            widest = juce::jmax (widest, SolvaranGemDiamond::measureLine (isSource ? cellFont.boldened() : cellFont, logic.firstLine (row)) + extra,
                                 measureTextBounds (smallFont, logic.secondLine (row)).getWidth() + extra);
        }
        else if (column == savedColumn)
        {
            const auto date = logic.savedDateText (row);

            if (date.isNotEmpty())
                widest = juce::jmax (widest, measureTextBounds (cellFont, date).getWidth() + 16.0f);
        }
    }

    // Rounded up, as dropping the fraction could cut the text: 212.3 becomes 213.
    return (int) std::ceil (widest);
}

juce::String SolvaranGemComponent::getCellTooltip (int row, int)
{
    return logic.tooltip (row);
}

void SolvaranGemComponent::selectedRowsChanged (int)
{
    updateButtons();
}

void SolvaranGemComponent::deleteKeyPressed (int)
{
    // The row passed in is ignored; the selection decides, and a selected source row removes
    // nothing.
    removeSelectedGem();
}

//==============================================================================
juce::Component* SolvaranGemComponent::refreshComponentForCell (int row, int column, bool, juce::Component* existing)
{
    // The table hands over ownership of `existing`: it must be returned for reuse or deleted here,
    // or it would leak.
    if (column != playColumn)
    {
        delete existing;
        return nullptr;
    }

    auto* button = dynamic_cast<SolvaranPlaybackButton*> (existing);

    // The cast gives null both for no component and for one of another type; deleting a null
    // pointer does nothing, so one branch handles both.
    if (button == nullptr)
    {
        delete existing;
        // The callbacks take the row as an argument and do not capture it, because the button is
        // reused for other rows.
        button = new SolvaranPlaybackButton (host.getLookAndFeelManager(), [this] (int r) { playRow (r); },
                                             [this] (int r) { return isRowPlaying (r); }, SolvaranPlaybackButton::compactScale);
        button->setTooltip ("Play from this track through the Gems list. Click again to pause.");
    }

    // Set on reused buttons as well, since scrolling or a new list can give the button a different
    // row and track.
    button->row = row;
    button->setEnabled (host.isTrackAvailable (logic.trackPath (row)));
    return button;
}

void SolvaranGemComponent::playRow (int row)
{
    const auto path = logic.trackPath (row);

    // Checked again here because a double-click bypasses the button's enabled state, and the file
    // may have become unavailable since the button was refreshed.
    if (! host.isTrackAvailable (path))
        return;

    table.selectRow (row);
    table.scrollToEnsureRowIsOnscreen (row);
    // The row goes along with the file because one track can appear in several rows.
    host.playGemTrack (juce::File (path), row);
}

bool SolvaranGemComponent::isRowPlaying (int row)
{
    const auto path = logic.trackPath (row);
    // The path is tested first because juce::File expects an absolute one. The comparison is by
    // file, so rows that hold the same track show the same state.
    return juce::File::isAbsolutePath (path) && host.isTrackPlaying (juce::File (path));
}

int SolvaranGemComponent::findAdjacentPlayableRow (const juce::String& path, int direction, int row)
{
    // The availability check is passed in as a function, so `logic` can skip missing tracks
    // without knowing the Host.
    return logic.findAdjacentPlayableRow (path, direction, row, table.getSelectedRow(),
                                          [this] (const juce::String& candidate) { return host.isTrackAvailable (candidate); });
}

void SolvaranGemComponent::cellDoubleClicked (int row, int column, const juce::MouseEvent&)
{
    // These two columns have their own click action, the button and the stars, so a double-click
    // there does not start playback.
    if (column != playColumn && column != ratingColumn)
        playRow (row);
}

void SolvaranGemComponent::cellClicked (int row, int column, const juce::MouseEvent& event)
{
    // Tested before the rating, so a right-click on the stars opens the menu and leaves the rank
    // unchanged.
    if (event.mods.isPopupMenu())
    {
        showGemContextMenu (row);
        return;
    }

    if (column != ratingColumn || ! logic.isDestinationRow (row))
        return;

    // The event is relative to the row, which shares its x with the header; the column's place
    // in the header gives the x within the column.
    auto& header = table.getHeader();
    // Counts visible columns, the same numbering `getColumnPosition` uses; a hidden rating column
    // gives -1.
    const auto index = header.getIndexOfColumnId (ratingColumn, true);

    if (index < 0)
        return;

    const auto columnArea = header.getColumnPosition (index);
    // With the starting widths and order the rating column begins at 42 + 760 = 802, so a click at
    // 860 gives 58, inside its range of 0 up to but not including 132.
    const auto x = (float) event.x - (float) columnArea.getX();

    if (x < 0.0f || x >= (float) columnArea.getWidth())
        return;

    rateFromClick (row, x);
}

void SolvaranGemComponent::rateFromClick (int row, float x)
{
    const auto width = table.getHeader().getColumnWidth (ratingColumn);
    const auto rank = logic.rankAfterClick (row, width, x);

    // Rank 0 means unrated and is a valid result, so a negative value is what stands for no
    // change. `rankAfterClick` must also return a negative value for a row without a Gem, as the
    // pointer is not tested here.
    if (rank >= 0)
        host.setGemRank (*logic.gemForRow (row), rank);
}

//==============================================================================
void SolvaranGemComponent::showGemContextMenu (int row)
{
    const auto* gem = logic.gemForRow (row);

    if (gem == nullptr)
        return;

    table.selectRow (row);
    const auto path = logic.trackPath (row);
    // A path that is not absolute becomes an empty File, which the checks below and
    // `revealSavedTrack` treat as missing.
    const auto file = juce::File::isAbsolutePath (path) ? juce::File (path) : juce::File();
    const auto isDestination = logic.isDestinationRow (row);
    juce::PopupMenu menu;

    if (isDestination)
    {
        menu.addItem (appendPair, "Append Pair to Mix and Lock");
        menu.addItem (insertPair, "Insert Pair After Selected Track and Lock", host.hasSelectedMixTrack());
        menu.addItem (replaceWithPair, "Replace Tracklist With Pair and Lock...");
        menu.addSeparator();
    }

    menu.addItem (showInLibrary, "Show Track in Library", path.isNotEmpty());
    // Stays enabled when the file is gone but its folder remains, matching the fallback in
    // `revealSavedTrack`.
    menu.addItem (showInFolder, "Show Track in Folder", file.existsAsFile() || file.getParentDirectory().isDirectory());

    if (host.canManageLibrary())
        menu.addItem (renameFile, "Rename Track File...", file.existsAsFile());

    if (isDestination)
    {
        menu.addSeparator();
        juce::PopupMenu rating;
        // Rank n has to get the id `unrated` + n, because `runMenuItem` subtracts `unrated` again.
        addRatingMenuItems (rating, unrated, gem->rank);
        menu.addSubMenu ("Personal Rating", rating);
        menu.addItem (removeGem, "Remove Saved Gem");
    }

    menu.setLookAndFeel (host.getLookAndFeelManager().getLookAndFeel (1));
    juce::Component::SafePointer<SolvaranGemComponent> safe (this);
    // `gem` points into the list in `logic`, which may be replaced while the menu is open, so the
    // callback compares against this copy.
    const auto gemCopy = *gem;

    menu.showMenuAsync (juce::PopupMenu::Options().withMousePosition(), [safe, row, gemCopy] (int id)
    {
        // The list may have been reloaded while the menu was open: act only on the same Gem.
        if (safe == nullptr || id == 0)
            return;

        // The two paths identify the pair: a changed rank still counts as the same Gem, while a
        // pair that has moved to another row drops the choice.
        if (const auto* current = safe->logic.gemForRow (row))
            if (current->sourcePath == gemCopy.sourcePath && current->destinationPath == gemCopy.destinationPath)
                safe->runMenuItem (row, id);
    });
}

void SolvaranGemComponent::runMenuItem (int row, int id)
{
    const auto* found = logic.gemForRow (row);

    if (found == nullptr)
        return;

    // Copied before the Host is called, since its work can lead to a new list that leaves `found`
    // dangling.
    const auto gem = *found;
    const auto path = logic.trackPath (row);
    const auto file = juce::File::isAbsolutePath (path) ? juce::File (path) : juce::File();

    switch (id)
    {
        case appendPair: host.placeGemPair (gem, 0); break;
        case insertPair: host.placeGemPair (gem, 1); break;
        case replaceWithPair:
        {
            // The answer arrives after this method has returned, so the callback owns its copy of
            // the Gem and checks that the page still exists.
            juce::Component::SafePointer<SolvaranGemComponent> safe (this);
            host.getLookAndFeelManager().showOkCancelAlert (
                1, juce::MessageBoxIconType::QuestionIcon, "Replace the Mix tracklist?",
                "This removes the current tracklist, locks, and exclusions, then places this saved directed pair. Both tracks are locked to "
                "keep the pair together during generation. Your Mix target, planning settings, and audio library are not changed.",
                "Replace", "Cancel", this,
                [safe, gem] (bool replace)
                {
                    if (safe != nullptr && replace)
                        safe->host.placeGemPair (gem, 2);
                });
            break;
        }
        case showInLibrary: host.showTrackInLibrary (path); break;
        case showInFolder: revealSavedTrack (file); break;
        case renameFile: host.renameTrackFile (file); break;
        case removeGem: host.removeSavedGem (gem); break;
        default:
            // Only ids 100 to 105 on a destination row are ratings, so 104 sets rank 4. The row is
            // tested because this method can be called without going through the menu, which
            // offers ratings on destinations alone.
            if (id >= unrated && id <= unrated + 5 && logic.isDestinationRow (row))
                host.setGemRank (gem, id - unrated);
            break;
    }
}

void SolvaranGemComponent::revealSavedTrack (const juce::File& file)
{
    // Tries the file, then its former folder, then reports that both are unavailable. An empty
    // File, from a path that was not absolute, ends in the last case.
    if (file.existsAsFile())
    {
        SolvaranExternalLauncher::showInFolder (file);
        host.showStatusMessage ("Showing " + file.getFileName() + " in its folder");
    }
    else if (file != juce::File() && file.getParentDirectory().isDirectory())
    {
        SolvaranExternalLauncher::showInFolder (file.getParentDirectory());
        host.showStatusMessage ("The saved track is missing; showing its former folder");
    }
    else
    {
        host.showStatusMessage ("The saved track and its former folder are unavailable");
    }
}

//==============================================================================
void SolvaranGemComponent::removeSelectedGem()
{
    const auto row = table.getSelectedRow();

    // The row test also guards the pointer, as a destination row has a Gem. No question is asked
    // here because the Host does that itself.
    if (logic.isDestinationRow (row))
        host.removeSavedGem (*logic.gemForRow (row));
}

void SolvaranGemComponent::confirmClearAll()
{
    const auto count = (int) logic.getGems().size();

    // The method is public, so it can be reached with an empty list even though the button is
    // disabled then.
    if (count == 0)
        return;

    juce::Component::SafePointer<SolvaranGemComponent> safe (this);
    host.getLookAndFeelManager().showOkCancelAlert (1, juce::MessageBoxIconType::WarningIcon, "Clear all saved Gems?",
                                                    SolvaranGemPageLogic::clearAllMessage (count), "Clear Gems", "Cancel", this,
                                                    [safe] (bool clear)
                                                    {
                                                        // Unlike a single removal, the question is asked on
                                                        // this side, so the Host is called after a confirmed
                                                        // answer alone.
                                                        if (safe != nullptr && clear)
                                                            safe->host.clearSavedGems();
                                                    });
}

//==============================================================================
juce::var SolvaranGemComponent::getDragSourceDescription (const juce::SparseSet<int>& rows)
{
    // An empty var tells the table not to start a drag.
    if (rows.size() != 1)
        return {};

    const auto path = logic.trackPath (rows[0]);

    if (path.isEmpty() || ! host.isTrackAvailable (path))
        return {};

    return host.getTrackDragDescription (juce::StringArray (path));
}

void SolvaranGemComponent::dragOperationStarted (const juce::DragAndDropTarget::SourceDetails& details)
{
    host.trackDragStarted (details.description);
}

bool SolvaranGemComponent::shouldDropFilesWhenDraggedExternally (const juce::DragAndDropTarget::SourceDetails& details,
                                                                 juce::StringArray& files, bool& canMoveFiles)
{
    // Other programs are offered a copy and not a move, so dropping a track elsewhere does not
    // take the file out of its folder.
    canMoveFiles = false;
    return host.prepareExternalTrackDrag (details, files);
}
