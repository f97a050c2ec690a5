/*
 * Lists the Mix's exclusions in a table where they can be previewed, removed by selection or
 * cleared together. refreshExclusions copies the rows from the logic's document, and painting,
 * tooltips, cell buttons and previews index into that copy after checking the row number. Removal
 * goes to the owner's edits; the handlers here do not alter the copy themselves, so
 * refreshExclusions has to run before a change shows. Tracks are looked up by reference at each
 * use, so an exclusion whose track has left the library still has a row, named from its reference.
 */
#include "ui/mix/SolvaranExclusionsPage.h"

#include <zov_common/gui/PluginThemeContrast.h>

#include "ui/mix/SolvaranMixSidePages.h"
#include "ui/shared/SolvaranTableListBox.h"

namespace
{
    // Numbered from 1 because juce's table header does not accept 0 as a column id.
    enum Column { previewColumn = 1, scopeColumn, trackColumn };

    // Wide enough for the caption and at least the minimum, but the space available wins over
    // both: a minimum of 142 with 100 left gives 100.
    int captionWidth (juce::Button& button, int minimum, int available)
    {
        return juce::jmin (available, juce::jmax (minimum, getTextButtonWidth (button)));
    }
}

SolvaranMixComponent::ExclusionsPage::ExclusionsPage (SolvaranMixComponent& ownerToUse)
    : owner (ownerToUse),
      rowFont (ownerToUse.host.getLookAndFeelManager().getFont (14.0f)),
      detailFont (ownerToUse.host.getLookAndFeelManager().getFont (11.0f))
{
    // juce does not paint what lies behind an opaque component, so paint() has to cover the whole
    // bounds.
    setOpaque (true);
    auto& manager = owner.host.getLookAndFeelManager();

    title.setText ("MIX  /  EXCLUSIONS", juce::dontSendNotification);
    title.setFont (manager.getFancyFont (20.0f).boldened());
    title.setJustificationType (juce::Justification::centredRight);
    countLabel.getProperties().set ("muted", true);
    countLabel.setJustificationType (juce::Justification::centredRight);
    helpLabel.getProperties().set ("muted", true);
    helpLabel.setText ("Double-click a local track to preview. Removing an exclusion allows it during future generation; "
                       "the current tracklist does not change.", juce::dontSendNotification);
    helpLabel.setJustificationType (juce::Justification::centredRight);

    back.setTooltip ("Return to the Mix tracklist");
    // The page is only hidden, and that happens before the owner lays itself out again, so the new
    // layout can see it.
    back.onClick = [this]
    {
        setVisible (false);
        owner.resized();
    };

    table.setOutlineThickness (1);
    table.setRowHeight (52);
    table.setHeaderHeight (34);
    table.setMultipleSelectionEnabled (true);
    auto& header = table.getHeader();
    // The header does not share out spare width by itself; resized() gives it to the track column,
    // whose maximum of -1 means no limit.
    header.setStretchToFitActive (false);
    header.addColumn ({}, previewColumn, 36, 36, 36, juce::TableHeaderComponent::visible);
    header.addColumn ("Scope", scopeColumn, 180, 130, 240, juce::TableHeaderComponent::visible);
    header.addColumn ("Excluded track", trackColumn, 760, 280, -1, juce::TableHeaderComponent::visible);

    emptyLabel.setText ("No exclusions in this Mix.", juce::dontSendNotification);
    emptyLabel.getProperties().set ("muted", true);
    emptyLabel.setJustificationType (juce::Justification::centred);
    // The label lies over the table, so clicks must pass through it.
    emptyLabel.setInterceptsMouseClicks (false, false);

    removeSelected.setTooltip ("Allow the selected tracks at the listed Mix scopes again");
    removeSelected.onClick = [this] { removeSelectedExclusions(); };
    clearAll.setTooltip ("Remove every global, segment, and position exclusion from this Mix");
    clearAll.onClick = [this] { clearAllExclusions(); };

    for (auto* child : std::initializer_list<juce::Component*> { &title, &countLabel, &helpLabel, &back, &table, &emptyLabel,
                                                                 &removeSelected, &clearAll })
        addAndMakeVisible (child);

    // Comes last because it fills the count and sets the visibility and button states of the parts
    // prepared above.
    refreshExclusions();
}

SolvaranMixComponent::ExclusionsPage::~ExclusionsPage()
{
    // Cuts the table off from its model first, so it cannot call back into the page while the
    // members are being destroyed.
    table.setModel (nullptr);
}

void SolvaranMixComponent::ExclusionsPage::refreshExclusions()
{
    // The rows must be replaced before updateContent, which makes the table ask for its row count
    // and cell components again.
    rows = SolvaranTracklistEdits::exclusionRows (owner.logic.document());
    table.updateContent();
    // A new list may have as many rows as the old one, so the repaint makes sure that changed text
    // is drawn.
    table.repaint();
    countLabel.setText (SolvaranTracklistEdits::scopeCountText ((int) rows.size()), juce::dontSendNotification);
    emptyLabel.setVisible (rows.empty());

    if (rows.empty())
        emptyLabel.toFront (false);

    // Runs after updateContent because that drops selected rows beyond the new end, which can
    // leave nothing to remove.
    updateButtons();
}

void SolvaranMixComponent::ExclusionsPage::updateButtons()
{
    removeSelected.setEnabled (table.getNumSelectedRows() > 0);
    clearAll.setEnabled (! rows.empty());
}

juce::String SolvaranMixComponent::ExclusionsPage::trackDisplayName (const Entry& entry) const
{
    if (const auto* track = owner.logic.findTrack (entry.reference))
        if (track->fileName.isNotEmpty())
            return track->fileName;

    // Falls back to the part after the last slash: "a/b.wav" gives "b.wav". A reference without a
    // slash comes back whole, and one that ends in a slash leaves nothing, so the full reference
    // is used.
    const auto name = entry.reference.fromLastOccurrenceOf ("/", false, false);
    return name.isNotEmpty() ? name : entry.reference;
}

// The one test for whether a row can be played, shared by the cell button, the preview and the
// tooltip so that they agree. Null covers a bad row, an unknown track, a shared track, an empty
// path and a file the host does not have. The pointer belongs to the logic and is looked up anew
// for each call.
const SolvaranLibrary::Track* SolvaranMixComponent::ExclusionsPage::previewableTrack (int row) const
{
    if (row < 0 || row >= (int) rows.size())
        return nullptr;

    const auto* track = owner.logic.findTrack (rows[(size_t) row].reference);

    if (track == nullptr || track->isSharedCollectionTrack() || track->path.isEmpty() || ! owner.host.isTrackAvailable (track->path))
        return nullptr;

    return track;
}

// Starting a preview and asking whether it is playing both take the rate from here; if they
// differed, the cell button would not recognise its own preview.
double SolvaranMixComponent::ExclusionsPage::previewRate (const SolvaranLibrary::Track& track) const
{
    return owner.logic.fitPlaybackRate (track);
}

void SolvaranMixComponent::ExclusionsPage::previewExclusion (int row)
{
    // A row out of range becomes a null track and so gets the same message as a track that is
    // gone.
    const auto* track = row >= 0 && row < (int) rows.size() ? owner.logic.findTrack (rows[(size_t) row].reference) : nullptr;

    if (track == nullptr)
        owner.host.showStatusMessage ("This excluded track is no longer available in the Library");
    else if (track->isSharedCollectionTrack())
        owner.host.showStatusMessage ("This shared track has metadata for planning, but no local audio file");
    else if (previewableTrack (row) != nullptr)
        owner.host.playMixTrack (*track, -1, previewRate (*track));
    else
        owner.host.showStatusMessage ("Audio file is unavailable");
}

void SolvaranMixComponent::ExclusionsPage::removeSelectedExclusions()
{
    std::vector<int> selected;
    const auto selection = table.getSelectedRows();

    for (int i = 0; i < selection.size(); ++i)
        selected.push_back (selection[i]);

    // The numbers are positions in the rows passed beside them, so the two must come from the same
    // state of the list.
    owner.edits.removeExclusions (rows, selected);
}

void SolvaranMixComponent::ExclusionsPage::clearAllExclusions()
{
    if (rows.empty())
        return;

    const auto count = (int) rows.size();
    // The answer arrives through a callback, when the page may already be gone. The pointer is
    // then null, and it must be tested before the owner is reached through it.
    juce::Component::SafePointer<ExclusionsPage> safe (this);
    owner.host.getLookAndFeelManager().showOkCancelAlert (
        1, juce::MessageBoxIconType::QuestionIcon, "Clear all Mix exclusions?",
        "Remove all " + SolvaranTracklistEdits::scopeCountText (count) + " from this Mix?\n\n"
            "The current tracklist and audio library will not change. Future generation may use these tracks again.",
        "Clear Exclusions", "Cancel", this, [safe] (bool confirmed)
        {
            if (safe != nullptr && confirmed)
                safe->owner.edits.clearAllExclusions();
        });
}

//==============================================================================
void SolvaranMixComponent::ExclusionsPage::paint (juce::Graphics& g)
{
    owner.host.getLookAndFeelManager().drawPanelFrame (g, getLocalBounds());
}

void SolvaranMixComponent::ExclusionsPage::resized()
{
    auto area = getLocalBounds().reduced (14);
    layoutSidePageHeader (area, back, title, countLabel);
    area.removeFromTop (juce::jmin (10, area.getHeight()));
    helpLabel.setBounds (area.removeFromTop (juce::jmin (22, area.getHeight())));
    area.removeFromTop (juce::jmin (10, area.getHeight()));

    // The button row is cut from the bottom before the table is placed, so the table gets what is
    // left and a low window shrinks the table first.
    auto buttons = area.removeFromBottom (juce::jmin (30, area.getHeight()));
    // Placed from the right edge inwards, which puts the clear button to the left of this one.
    // Each width is limited by what the row still has.
    removeSelected.setBounds (buttons.removeFromRight (captionWidth (removeSelected, 142, buttons.getWidth())));
    buttons.removeFromRight (juce::jmin (10, buttons.getWidth()));
    clearAll.setBounds (buttons.removeFromRight (captionWidth (clearAll, 108, buttons.getWidth())));
    area.removeFromBottom (juce::jmin (10, area.getHeight()));
    table.setBounds (area);

    // Starts below the table's header, so the text is centred over the empty rows and not over the
    // column titles.
    emptyLabel.setBounds (area.withTrimmedTop (juce::jmin (table.getHeaderHeight(), area.getHeight())));
    emptyLabel.toFront (false);

    auto& header = table.getHeader();
    // Gives the track column the rest of the table. At a width of 900 with a scope column of 180
    // and a scrollbar of 10, that is 900 - 36 - 180 - 10 - 2 = 672. At 400 it would be 172, so the
    // floor of 280 holds and the columns run wider than the table.
    header.setColumnWidth (trackColumn, juce::jmax (280, table.getWidth() - header.getColumnWidth (previewColumn)
                                                         - header.getColumnWidth (scopeColumn)
                                                         - getLookAndFeel().getDefaultScrollbarWidth() - 2));
}

void SolvaranMixComponent::ExclusionsPage::paintRowBackground (juce::Graphics& g, int row, int, int, bool selected)
{
    // The Library's look: a pale accent fill over the light theme's panel was hard to tell from a stripe.
    SolvaranTableListBox::paintRowBackground (g, owner.host.getLookAndFeelManager(), row, selected);
}

void SolvaranMixComponent::ExclusionsPage::paintCell (juce::Graphics& g, int row, int column, int width, int height, bool selected)
{
    // juce may ask for a row beyond the end of the list, so the number is checked before it is
    // used.
    if (row < 0 || row >= (int) rows.size())
        return;

    auto& manager = owner.host.getLookAndFeelManager();
    const auto text = manager.getThemeColour (ThemeColour::text);
    const auto& entry = rows[(size_t) row];

    if (column == scopeColumn)
    {
        // The second accent marks a whole-Mix scope; on a selected row of the light theme it
        // needs darkening to be read.
        g.setColour (entry.entireMix ? PluginThemeContrast::readableOnRows (manager, manager.getThemeColour (ThemeColour::secondAccent)) : text);
        g.setFont (entry.entireMix ? rowFont.boldened() : rowFont);
        g.drawText (SolvaranTracklistEdits::scopeText (entry), 8, 0, width - 16, height, juce::Justification::centredLeft, true);
    }
    else if (column == trackColumn)
    {
        g.setColour (text);
        g.setFont (rowFont);
        // At the row height of 52 this box runs from 3 to 34 and the reference's box from 23 to
        // 49. They overlap, but the text is centred in each, near 18 and 36, so the two lines stay
        // apart.
        g.drawText (trackDisplayName (entry), 8, 3, width - 16, height / 2 + 5, juce::Justification::centredLeft, true);
        g.setColour (text.withAlpha (selected ? 1.0f : 0.84f));
        g.setFont (detailFont);
        g.drawText (entry.reference, 8, height / 2 - 3, width - 16, height / 2, juce::Justification::centredLeft, true);
    }

    // Drawn for the preview column as well, as a one-pixel divider at the cell's right edge.
    g.setColour (text.withAlpha (0.12f));
    g.fillRect (width - 1, 0, 1, height);
}

juce::Component* SolvaranMixComponent::ExclusionsPage::refreshComponentForCell (int row, int column, bool, juce::Component* existing)
{
    // The existing component is handed over to this method, which must return it or delete it;
    // dropping the pointer would leak it.
    if (column != previewColumn)
    {
        delete existing;
        return nullptr;
    }

    // Null both when there was no component and when it is of another type; the delete below
    // covers the two cases, since deleting null does nothing.
    auto* button = dynamic_cast<SolvaranPlaybackButton*> (existing);

    if (button == nullptr)
    {
        delete existing;
        // The callbacks receive the row instead of capturing it, because the table reuses a button
        // for other rows and only its row field is updated.
        button = new SolvaranPlaybackButton (owner.host.getLookAndFeelManager(), [this] (int r) { previewExclusion (r); },
                                             [this] (int r)
                                             {
                                                 const auto* track = previewableTrack (r);
                                                 return track != nullptr && owner.host.isTrackPlayingAtRate (track->path, previewRate (*track));
                                             },
                                             SolvaranPlaybackButton::compactScale);
    }

    button->row = row;
    // Set again at each refresh, as a reused button would otherwise keep the state of the row it
    // served before.
    button->setEnabled (previewableTrack (row) != nullptr);
    return button;
}

void SolvaranMixComponent::ExclusionsPage::cellDoubleClicked (int row, int column, const juce::MouseEvent&)
{
    // The preview column is left out because its button already handles clicks there.
    if (column != previewColumn)
        previewExclusion (row);
}

juce::String SolvaranMixComponent::ExclusionsPage::getCellTooltip (int row, int)
{
    if (row < 0 || row >= (int) rows.size())
        return {};

    const auto& entry = rows[(size_t) row];
    const auto* track = owner.logic.findTrack (entry.reference);
    juce::String line = "Audio file is unavailable";

    // Shared tracks are told apart first, since previewableTrack refuses them too. The default
    // line stays for unknown tracks and missing files.
    if (track != nullptr && track->isSharedCollectionTrack())
        line = "Metadata-only shared track; local preview is unavailable";
    else if (previewableTrack (row) != nullptr)
        line = "Double-click to preview";

    return SolvaranTracklistEdits::scopeText (entry) + "\n" + entry.reference + "\n" + line;
}
