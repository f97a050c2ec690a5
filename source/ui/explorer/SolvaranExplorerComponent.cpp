/*
 * Lets the user shape a target key and chord to follow one Mix track, hear that chord, and browse,
 * play or place candidate tracks that fit it. The choices live in `guideState`, which the key
 * circle, mode buttons, piano, fewer/more buttons and a clicked candidate all change. An accepted
 * change goes through updateGuideControls, which rewrites the texts, repaints, resends the chord
 * and asks the host for candidates. Rows arrive through setCandidates, which replaces the list and
 * keeps the selected track if it is still there. setSourceTrack opens the panel for a slot and
 * resetChordButton empties and hides it; playback, placement and dragging are left to the host.
 */
#include "ui/explorer/SolvaranExplorerComponent.h"

#include "model/text/SolvaranLibraryPaths.h"

#include <zov_common/gui/PluginThemeContrast.h>

#include <iomanip>
#include <sstream>

namespace
{
    // JUCE keeps at most one button on among siblings that share a radio group id, so the mode
    // buttons need a number of their own within this panel.
    constexpr int modeRadioGroup = 41;

    /** Takes n from an edge, clipped to what remains. */
    juce::Rectangle<int> takeTop (juce::Rectangle<int>& area, int n)    { return area.removeFromTop (juce::jmin (n, area.getHeight())); }
    // The area passed in shrinks by what is taken, so the order of the calls is the layout. With
    // 20 pixels left, asking for 28 returns 20 and leaves an empty area.
    juce::Rectangle<int> takeBottom (juce::Rectangle<int>& area, int n) { return area.removeFromBottom (juce::jmin (n, area.getHeight())); }
    juce::Rectangle<int> takeLeft (juce::Rectangle<int>& area, int n)   { return area.removeFromLeft (juce::jmin (n, area.getWidth())); }
    juce::Rectangle<int> takeRight (juce::Rectangle<int>& area, int n)  { return area.removeFromRight (juce::jmin (n, area.getWidth())); }

    // A negative pitch class means that there is no parent key, shown as empty text.
    juce::String parentName (int pitchClass)
    {
        return pitchClass < 0 ? juce::String() : pitchClassName (pitchClass);
    }

    /** Notes numbered from C; pitch classes from A. */
    int noteOfPitchClass (int pitchClass) { return (pitchClass + 9) % 12; }
    // Undoes noteOfPitchClass within an octave, as A stands nine semitones above C. Note 69 gives
    // (9 + 3) % 12 = 0, which is A, and note 60 gives 3, which is C.
    int pitchClassOfNote (int note)       { return (note % 12 + 3) % 12; }

    // Positions within the octave count from C, so these five are the sharps. Callers pass notes
    // from 60 upwards; a negative note would give a negative remainder.
    bool isBlackNote (int note)
    {
        const auto n = note % 12;
        return n == 1 || n == 3 || n == 6 || n == 8 || n == 10;
    }

    // Counts white keys from note 0. A black note gets the index of the white key to its right, so
    // its position is the border it straddles: 61 and 62 both give 7 * 5 + 1 = 36.
    float whiteKeyIndex (int note)
    {
        static constexpr int indices[] { 0, 1, 1, 2, 2, 3, 4, 4, 5, 5, 6, 6 };
        return (float) (7 * (note / 12) + indices[note % 12]);
    }
}

//==============================================================================
SolvaranExplorerComponent::SolvaranExplorerComponent (Host& hostToUse, juce::AudioParameterFloat* chordLevel)
    : host (hostToUse),
      titleFont (hostToUse.getLookAndFeelManager().getFancyFont (20.0f)),
      rowTitleFont (hostToUse.getLookAndFeelManager().getFont (13.0f)),
      smallFont (hostToUse.getLookAndFeelManager().getFont (10.5f))
{
    auto& manager = host.getLookAndFeelManager();

    addAndMakeVisible (circle);
    addAndMakeVisible (piano);

    titleLabel.setText ("MIX  /  REV AZODEV", juce::dontSendNotification);
    titleLabel.setFont (titleFont);
    titleLabel.setJustificationType (juce::Justification::centredRight);
    addAndMakeVisible (titleLabel);

    subtitleLabel.getProperties().set ("muted", true);
    subtitleLabel.setJustificationType (juce::Justification::centredRight);
    addAndMakeVisible (subtitleLabel);

    backButton.setTooltip ("Return to the Mix without changing its tracklist");
    // This only tells the host. Emptying and hiding the panel is done in resetChordButton.
    backButton.onClick = [this] { host.stopChordPreview(); };
    addAndMakeVisible (backButton);

    guideSummaryLabel.setFont (rowTitleFont);
    guideSummaryLabel.getProperties().set ("accent", true);
    guideSummaryLabel.setJustificationType (juce::Justification::centred);
    addAndMakeVisible (guideSummaryLabel);

    targetLabel.setJustificationType (juce::Justification::centredLeft);
    addAndMakeVisible (targetLabel);

    fewerButton.setTooltip ("Broaden one step: exact key to same-root chord matches, then remove one non-root chord tone");
    fewerButton.onClick = [this] { broadenGuide(); };
    addAndMakeVisible (fewerButton);

    moreButton.setTooltip ("Narrow one step: restore one chord tone, then require the exact selected root and mode");
    moreButton.onClick = [this] { narrowGuide(); };
    addAndMakeVisible (moreButton);

    // With this set, the toggle state has already flipped when onClick runs, so the handler reads
    // the state the user asked for.
    chordButton.setClickingTogglesState (true);
    chordButton.setTooltip ("Sustain the highlighted notes over Mix-track and candidate playback");
    chordButton.onClick = [this] { setChordPlaying (chordButton.getToggleState()); };
    addAndMakeVisible (chordButton);

    levelSlider.setSliderStyle (juce::Slider::LinearHorizontal);
    manager.setLookAndFeel (&levelSlider, manager.getLookAndFeel (0), 0, manager.getChangeCounter());
    levelSlider.getProperties().set ("minRelative", true);
    levelSlider.setTextBoxStyle (juce::Slider::TextBoxRight, false, 92, 22);
    levelSlider.setTextValueSuffix (" dB");
    levelSlider.setNumDecimalPlacesToDisplay (1);
    levelSlider.setTooltip ("Adjust the generated chord level relative to track playback");
    // The parameter is optional; without it the slider works unattached. The attachment sends the
    // slider its first value here, before onValueChange is assigned, so building the panel does
    // not trigger that handler.
    if (chordLevel != nullptr)
        levelAttachment = std::make_unique<juce::SliderParameterAttachment> (*chordLevel, levelSlider);
    // The slider follows the chord-level parameter even while the panel is hidden, so a level
    // change reaches the preview only while this panel's own chord sounds: an "off" sent now
    // would silence the Key Guide's chord, which shares the preview.
    levelSlider.onValueChange = [this]
    {
        if (chordPlaying)
            sendChordPreview();
    };
    addAndMakeVisible (levelSlider);

    listTitleLabel.setText ("Potential gems", juce::dontSendNotification);
    listTitleLabel.setFont (manager.getFancyFont (16.0f));
    listTitleLabel.setTooltip ("Unused tracks matching the selected solvaran target and current Mix transition rules; "
                               "Mix groups and exclusions do not hide candidates");
    addAndMakeVisible (listTitleLabel);

    countLabel.getProperties().set ("muted", true);
    countLabel.setJustificationType (juce::Justification::centredRight);
    addAndMakeVisible (countLabel);

    list.setOutlineThickness (1);
    list.setRowHeight (54);
    addAndMakeVisible (list);

    // Both reasons wrap whole at their words rather than shrink or lose their ends.
    emptyLabel.getProperties().set ("muted", true);
    emptyLabel.getProperties().set ("wordWrap", true);
    emptyLabel.setMinimumHorizontalScale (1.0f);
    emptyLabel.setJustificationType (juce::Justification::centred);
    // The label lies over the list, so clicks have to pass through it.
    emptyLabel.setInterceptsMouseClicks (false, false);
    // Added hidden, unlike the other children: setCandidates decides when the reason is shown.
    addChildComponent (emptyLabel);

    auditionReasonLabel.getProperties().set ("muted", true);
    auditionReasonLabel.getProperties().set ("wordWrap", true);
    auditionReasonLabel.setMinimumHorizontalScale (1.0f);
    auditionReasonLabel.setJustificationType (juce::Justification::centredLeft);
    auditionReasonLabel.setFont (smallFont);
    addChildComponent (auditionReasonLabel);

    playTrackButton.setTooltip ("Play the current Mix track while the generated chord remains sustained");
    // The source track's reference is kept as a property on the subtitle label, where
    // setSourceTrack stores it. The button stays disabled until a source slot is set.
    playTrackButton.onClick = [this] { host.auditionTrack (subtitleLabel.getProperties()["reference"].toString()); };
    playTrackButton.setEnabled (false);
    addAndMakeVisible (playTrackButton);

    playCandidateButton.setTooltip ("Play the selected candidate under the same sustained chord");
    playCandidateButton.onClick = [this]
    {
        // The row is looked up at the moment of the click and not remembered, because
        // setCandidates can replace the whole list in between.
        if (const auto* row = selectedCandidate(); row != nullptr && row->canAudition)
            host.auditionTrack (row->reference);
    };
    playCandidateButton.setEnabled (false);
    addAndMakeVisible (playCandidateButton);

    addButton.onClick = [this]
    {
        // The second argument selects the placement: 0 inserts after the source track, 1 replaces
        // the track that follows it. The popup menu uses the same two values.
        if (const auto* row = selectedCandidate())
            host.placeGemFinderCandidate (row->reference, 0);
    };
    addButton.setEnabled (false);
    addAndMakeVisible (addButton);

    for (size_t i = 0; i < modeButtons.size(); ++i)
    {
        auto button = std::make_unique<SolvaranTextButton> (juce::String());
        // Button i belongs to entry i of modeButtonModes, and updateModeButtons relies on that
        // pairing. The handler captures the mode by value because this local ends with the loop
        // pass.
        const auto mode = SolvaranGemFinder::modeButtonModes[i];
        button->setClickingTogglesState (true);
        button->setRadioGroupId (modeRadioGroup, juce::dontSendNotification);
        button->onClick = [this, mode] { selectTargetMode (mode); };
        addAndMakeVisible (*button);
        modeButtons[i] = std::move (button);
    }

    // Tells JUCE not to paint what lies behind, so paint has to cover the whole component.
    setOpaque (true);
    // Has to follow the loop above, since it dereferences each mode button. No candidates are
    // requested because there is no source track yet.
    updateGuideControls (false);
}

SolvaranExplorerComponent::~SolvaranExplorerComponent()
{
    // The chord is sounded by the host and would go on after this panel is gone, so it is switched
    // off while the host and the controls can still be used.
    stopChord();
    // The list's callbacks are methods of this object. Detaching the model keeps the list from
    // calling them while the members are being destroyed.
    list.setModel (nullptr);
    // Cleared before the slider is destroyed, so that it does not hold on to a look-and-feel owned
    // elsewhere.
    levelSlider.setLookAndFeel (nullptr);
}

juce::Colour SolvaranExplorerComponent::theme (ThemeColour colour) const
{
    return host.getLookAndFeelManager().getThemeColour (colour);
}

//==============================================================================
// Opening, closing and the guide's texts

void SolvaranExplorerComponent::setSourceTrack (int slot, const SolvaranLibrary::Track& track, Kv7Key outgoingKey)
{
    // Zero-based, with -1 for no source; the texts add one, so slot 2 reads "After track 3". The
    // slot and the guide are set before the search is requested, because setCandidates reads both.
    sourceSlot = slot;
    guideState.openFor (outgoingKey);

    // Tracks without a title tag are shown by their file name.
    const auto title = track.identity.title.isNotEmpty() ? track.identity.title : track.fileName;
    subtitleLabel.setText ("After track " + juce::String (slot + 1) + ": " + title + " | outgoing "
                               + host.describeKey (outgoingKey.root, outgoingKey.mode),
                           juce::dontSendNotification);
    subtitleLabel.getProperties().set ("reference", track.referenceKey());
    subtitleLabel.setTooltip (track.referenceKey());
    listTitleLabel.setText ("Potential next gems", juce::dontSendNotification);
    emptyLabel.setVisible (false);   // until the first search for this track answers

    // Opening the guide does not start a search by itself; this call does, after the texts have
    // been brought up to date.
    updateGuideControls (true);
    // Needed in its own right: the play button depends on `sourceSlot`, and a new slot does not by
    // itself change the list's selection.
    updatePlacementButton();
    setVisible (true);
    toFront (false);
}

// Brings every view of the guide into line with `guideState`, so a method that changes the state
// must call it afterwards. Passing false leaves the candidates alone, as the constructor does.
void SolvaranExplorerComponent::updateGuideControls (bool refreshCandidates)
{
    const auto& chord = guideState.chord;

    guideSummaryLabel.setText ("Mix-track parent " + parentName (guideState.mixTrackParentRoot) + " | Candidate incoming parent "
                                   + parentName (guideState.incomingParentRoot) + " | " + host.describeKey (chord.key.root, chord.key.mode)
                                   + " | " + KeyChord::name (chord, true),
                               juce::dontSendNotification);
    targetLabel.setText (guideTargetDescription (chord, true), juce::dontSendNotification);

    fewerButton.setButtonText (guideState.fewerButtonText());
    fewerButton.setEnabled (guideState.canBroaden());
    moreButton.setButtonText (guideState.moreButtonText());
    moreButton.setEnabled (guideState.canNarrow());

    updateModeButtons();
    circle.repaint();
    piano.repaint();
    // Sent on each guide change, so a sounding chord moves to the new notes without being
    // restarted by the user.
    sendChordPreview();

    // Comes last, with the same chord the texts now describe, so that the rows that answer it
    // match what is on screen.
    if (refreshCandidates)
        host.refreshGemFinderCandidates (chord);
}

void SolvaranExplorerComponent::updateModeButtons()
{
    // Negative when no incoming parent is chosen. The root of a mode within its parent is then
    // undefined, so the tooltips are emptied.
    const auto parent = guideState.incomingParentRoot;

    for (size_t i = 0; i < modeButtons.size(); ++i)
    {
        const auto mode = SolvaranGemFinder::modeButtonModes[i];
        auto& button = *modeButtons[i];
        button.setButtonText (guideState.modeButtonText (mode));
        // Silent, because a notification could lead back into selectTargetMode while the buttons
        // are still being updated. It also puts a button back when the click on it was refused.
        button.setToggleState (mode == guideState.selectedMode, juce::dontSendNotification);

        if (parent >= 0)
            button.setTooltip (host.describeKey (SolvaranGemFinder::modeRootInParent (parent, mode), mode) + " in the "
                               + pitchClassName (parent) + " parent key");
        else
            button.setTooltip ({});
    }
}

void SolvaranExplorerComponent::sendChordPreview()
{
    // The playing flag travels with the tones and the level, so this one call starts, changes and
    // stops the preview.
    host.setChordPreview (guideState.chord.tones, guideState.chord.key.root, chordPlaying, (float) levelSlider.getValue());
}

// The one place where the flag, the button's state, its text and the preview change together.
// Setting `chordPlaying` elsewhere would let them drift apart.
void SolvaranExplorerComponent::setChordPlaying (bool playing)
{
    chordPlaying = playing;
    // Without a notification, since this also runs from the chord button's own click handler.
    chordButton.setToggleState (playing, juce::dontSendNotification);
    chordButton.setButtonText (playing ? "Stop Chord" : "Play Chord");
    sendChordPreview();
}

void SolvaranExplorerComponent::stopChord()
{
    setChordPlaying (false);
}

// Does more than its name says: it silences the chord, clears the candidates, forgets the source
// track and hides the panel.
void SolvaranExplorerComponent::resetChordButton()
{
    stopChord();
    setCandidates ({}, false);
    sourceSlot = -1;
    // setCandidates has already updated the buttons, but with the old slot. Running it again after
    // the slot is cleared disables the button for the Mix track.
    updatePlacementButton();
    setVisible (false);
}

//==============================================================================
// Candidates

void SolvaranExplorerComponent::setCandidates (std::vector<CandidateRow> rows, bool hasMore)
{
    // `previous` points into the vector that is about to be replaced, so its key is copied out
    // first and the pointer is not used after the move.
    const auto* previous = selectedCandidate();
    const auto previousKey = previous != nullptr ? SolvaranLibrary::pathKey (previous->reference) : juce::String();

    candidates = std::move (rows);
    hasMoreCandidates = hasMore;
    // The list has to learn the new row count before a row is selected in it.
    list.updateContent();

    if (candidates.empty())
    {
        list.deselectAllRows();
    }
    else
    {
        // Row 0 is the fallback when nothing was selected before or when the earlier track is
        // missing from the new rows.
        int row = 0;

        for (size_t i = 0; i < candidates.size(); ++i)
            if (previousKey.isNotEmpty() && SolvaranLibrary::pathKey (candidates[i].reference) == previousKey)
            {
                row = (int) i;
                break;
            }

        // The arguments scroll the row into view and drop any other selection.
        list.selectRow (row, false, true);
    }

    const auto count = (int) candidates.size();
    // A plus sign marks a list that was cut short and takes the plural: 1 gives "1 candidate", 1
    // with more to come gives "1+ candidates", and 0 gives "0 candidates".
    countLabel.setText (juce::String (count) + (hasMoreCandidates ? "+" : "")
                            + (count == 1 && ! hasMoreCandidates ? " candidate" : " candidates"),
                        juce::dontSendNotification);

    // An empty list says why: the answer is the search for the guide now shown.
    const auto& chord = guideState.chord;
    // The key is named only when the guide demands it exactly; otherwise an empty string tells the
    // text function that no single key was required.
    emptyLabel.setText (SolvaranGemFinder::emptyListReason (chord.exact ? host.describeKey (chord.key.root, chord.key.mode) : juce::String()),
                        juce::dontSendNotification);
    // Without a source track no search was made for this panel, so an empty list then needs no
    // reason.
    emptyLabel.setVisible (candidates.empty() && sourceSlot >= 0);
    list.repaint();
    // Called directly because the list reports a change of row, not of content. If row 0 stays
    // selected but now holds another track, no callback comes and the buttons would describe the
    // old one.
    updatePlacementButton();
}

// Null for a row outside the list, including the -1 that getSelectedRow gives when nothing is
// selected. The pointer is good until setCandidates next replaces the rows.
const SolvaranExplorerComponent::CandidateRow* SolvaranExplorerComponent::rowAt (int row) const
{
    return row >= 0 && row < (int) candidates.size() ? &candidates[(size_t) row] : nullptr;
}

const SolvaranExplorerComponent::CandidateRow* SolvaranExplorerComponent::selectedCandidate() const
{
    return rowAt (list.getSelectedRow());
}

// Enables the buttons from the source slot and the selected row, so it must run after either
// changes.
void SolvaranExplorerComponent::updatePlacementButton()
{
    const auto* row = selectedCandidate();
    playTrackButton.setEnabled (sourceSlot >= 0);
    // Playing needs a row that can be auditioned, while adding needs just a selected row. A track
    // that cannot be played here can still be placed.
    playCandidateButton.setEnabled (row != nullptr && row->canAudition);

    // A candidate that cannot be heard says why beside the button it leaves disabled.
    const auto problem = row != nullptr && ! row->canAudition ? row->auditionProblem : juce::String();
    auditionReasonLabel.setText (problem, juce::dontSendNotification);
    auditionReasonLabel.setTooltip (problem);
    auditionReasonLabel.setVisible (problem.isNotEmpty());
    playCandidateButton.setTooltip (problem.isNotEmpty() ? problem : "Play the selected candidate under the same sustained chord");
    addButton.setButtonText ("Add to Mix");
    addButton.setEnabled (row != nullptr);

    // `sourceSlot` is zero-based, so slot 4 in a Mix of five tracks is the last one: 4 + 1 >= 5
    // chooses the text for adding at the end.
    const auto base = sourceSlot + 1 >= host.getMixTrackCount()
                          ? juce::String ("Add the selected candidate to the end of the Mix")
                          : "Insert the selected candidate after Mix track " + juce::String (sourceSlot + 1) + " without replacing later tracks";
    addButton.setTooltip (base + ". Both the source and candidate are locked to keep the pair together during generation. "
                                 "Select both in Mix and choose Unlock Selected Tracks to allow replacement.");
}

juce::String SolvaranExplorerComponent::detailText (const CandidateRow& row)
{
    auto text = row.keyText + " | " + row.bpmText + " | " + row.durationText;

    // A rating of 0 is left out of the text; 1 reads "1 star" and 3 reads "3 stars".
    if (row.rating > 0)
        text << " | " << row.rating << (row.rating == 1 ? " star" : " stars");

    text << (row.matchesSelectedKey ? " | selected key" : " | shared notes");

    // The stream rounds to six significant digits and drops trailing zeros, so an energy of 0.4375
    // reads 43.75 and 0.123456789 reads 12.3457.
    std::ostringstream energy;
    energy << std::setprecision (6) << 100.0 * row.selectedToneEnergy;
    text << " | transition fits current rules | selected-tone energy " << juce::String (energy.str()) << "%";
    return text;
}

int SolvaranExplorerComponent::getNumRows()
{
    return (int) candidates.size();
}

void SolvaranExplorerComponent::paintListBoxItem (int rowNumber, juce::Graphics& g, int width, int height, bool selected)
{
    const auto* row = rowAt (rowNumber);

    // A list box may ask for rows past the last one to fill its height, so a missing row paints
    // nothing.
    if (row == nullptr)
        return;

    const auto selectedFill = theme (ThemeColour::accent).withAlpha (0.17f);
    const auto stripeFill = theme (ThemeColour::panel).brighter (0.045f);

    if (selected)
        g.fillAll (selectedFill);
    else if (rowNumber % 2 == 1)
        g.fillAll (stripeFill);

    juce::ignoreUnused (height);
    g.setColour (theme (ThemeColour::text).withAlpha (0.96f));
    g.setFont (rowTitleFont);
    g.drawFittedText (row->title, { 9, 4, width - 18, 22 }, juce::Justification::centredLeft, 1);
    // Both row fills are passed along so that a single muted colour can be chosen with the
    // selected and the striped background in mind.
    g.setColour (PluginThemeContrast::mutedTextOnRows (host.getLookAndFeelManager(), { selectedFill, stripeFill }));
    g.setFont (smallFont);
    g.drawFittedText (detailText (*row), { 9, 27, width - 18, 20 }, juce::Justification::centredLeft, 1);
}

void SolvaranExplorerComponent::listBoxItemClicked (int row, const juce::MouseEvent& event)
{
    if (rowAt (row) == nullptr)
        return;

    // A right click selects the row, so that the buttons and the menu speak of the same track, but
    // it leaves the guide's target alone.
    if (event.mods.isPopupMenu())
    {
        if (! list.isRowSelected (row))
            list.selectRow (row, false, true);
        showCandidatePlacementMenu (row);
        return;
    }

    // A plain click moves the guide to this track's key, which starts a new search and may replace
    // the rows. Nothing may use the row after this call.
    retargetToCandidate (row);
}

void SolvaranExplorerComponent::listBoxItemDoubleClicked (int row, const juce::MouseEvent&)
{
    if (const auto* candidate = rowAt (row); candidate != nullptr && candidate->canAudition)
        host.auditionTrack (candidate->reference);
}

void SolvaranExplorerComponent::selectedRowsChanged (int)
{
    updatePlacementButton();
}

juce::var SolvaranExplorerComponent::getDragSourceDescription (const juce::SparseSet<int>& rows)
{
    // Dragging covers a single track. JUCE starts no drag when the description is an empty var.
    if (rows.size() != 1)
        return {};

    if (const auto* row = rowAt (rows[0]))
        return host.getTrackDragDescription (juce::StringArray { row->reference });

    return {};
}

void SolvaranExplorerComponent::dragOperationStarted (const juce::DragAndDropTarget::SourceDetails& details)
{
    host.trackDragStarted (details.description);
}

bool SolvaranExplorerComponent::shouldDropFilesWhenDraggedExternally (const juce::DragAndDropTarget::SourceDetails& details,
                                                                       juce::StringArray& files, bool& canMoveFiles)
{
    // Set before the host is asked, so the flag has a definite value; false means the receiver has
    // to copy the files and not move them.
    canMoveFiles = false;
    return host.prepareExternalTrackDrag (details, files, canMoveFiles);
}

juce::String SolvaranExplorerComponent::getTooltipForRow (int rowNumber)
{
    const auto* row = rowAt (rowNumber);

    if (row == nullptr)
        return {};

    auto text = row->title;
    // The reference gets its own line unless it is empty or would repeat the title.
    if (row->reference.isNotEmpty() && row->reference != row->title)
        text << "\n" << row->reference;

    text << "\n" << detailText (*row)
         << (row->canAudition ? juce::String ("\nDouble-click to preview") : "\n" + row->auditionProblem)
         << "; right-click for Mix placement options"
         << "\nDrag to send this track to your DAW";
    return text;
}

void SolvaranExplorerComponent::showCandidatePlacementMenu (int row)
{
    const auto* candidate = rowAt (row);

    if (candidate == nullptr)
        return;

    juce::PopupMenu menu;
    menu.setLookAndFeel (host.getLookAndFeelManager().getLookAndFeel (1));

    // With source slot 2 in a Mix of five, the menu offers to insert after track 3 or to replace
    // track 4. After the last track there is nothing to replace, so item 2 is missing.
    if (sourceSlot + 1 < host.getMixTrackCount())
    {
        menu.addItem (1, "Insert After Track " + juce::String (sourceSlot + 1) + " and Lock Pair");
        menu.addItem (2, "Replace Track " + juce::String (sourceSlot + 2) + " and Lock Pair");
    }
    else
    {
        menu.addItem (1, "Add to End of Mix and Lock Pair");
    }

    // The menu returns at once and the choice comes later, when the panel may be gone and the rows
    // replaced. Hence the safe pointer, and a copy of the reference in place of the row pointer.
    juce::Component::SafePointer<SolvaranExplorerComponent> safe (this);
    menu.showMenuAsync (juce::PopupMenu::Options(), [safe, reference = candidate->reference] (int id)
    {
        // Dismissing the menu gives 0, which is ignored. Item 2 becomes placement 1, replace, and
        // item 1 becomes placement 0, insert.
        if (safe != nullptr && (id == 1 || id == 2))
            safe->host.placeGemFinderCandidate (reference, id == 2 ? 1 : 0);
    });
}

//==============================================================================
// Guide operations

void SolvaranExplorerComponent::selectTargetMode (int mode)
{
    // The click has already switched the radio buttons before the guide is asked. If the guide
    // reports no change, the buttons are set back to the mode it still holds.
    if (guideState.selectTargetMode (mode))
        updateGuideControls (true);
    else
        updateModeButtons();
}

void SolvaranExplorerComponent::selectIncomingParent (int pitchClass)
{
    // The guide answers whether anything changed, so a choice without effect costs no new search.
    // The circle is drawn from the guide's state, so there is nothing to set back.
    if (guideState.selectIncomingParent (pitchClass))
        updateGuideControls (true);
}

void SolvaranExplorerComponent::broadenGuide()
{
    if (guideState.broaden())
        updateGuideControls (true);
}

void SolvaranExplorerComponent::narrowGuide()
{
    if (guideState.narrow())
        updateGuideControls (true);
}

void SolvaranExplorerComponent::toggleGuideNote (int pitchClass)
{
    if (guideState.toggleNote (pitchClass))
        updateGuideControls (true);
}

void SolvaranExplorerComponent::retargetToCandidate (int row)
{
    // The key is passed on before the controls are updated, as that update may replace the rows
    // `candidate` points into.
    if (const auto* candidate = rowAt (row))
        if (guideState.retargetTo (candidate->key))
            updateGuideControls (true);
}

//==============================================================================
// Layout and painting

void SolvaranExplorerComponent::resized()
{
    auto area = getLocalBounds().reduced (14);
    area.setSize (juce::jmax (0, area.getWidth()), juce::jmax (0, area.getHeight()));
    const auto width = area.getWidth();

    auto header = takeTop (area, 42);
    backButton.setBounds (takeLeft (header, 116).reduced (0, 4));
    takeLeft (header, 10);
    titleLabel.setBounds (takeTop (header, 24));
    subtitleLabel.setBounds (header);

    takeTop (area, 10);
    // Takes 48% of the width, held between 430 and 560 but not beyond what there is: 1000 gives
    // 480, 800 gives 430, 1300 gives 560 and 300 gives 300.
    leftPanelArea = takeLeft (area, juce::jmin (width, juce::jlimit (430, 560, width * 48 / 100)));
    takeLeft (area, 10);
    rightPanelArea = area;

    auto left = leftPanelArea.reduced (12);
    const auto innerWidth = left.getWidth();
    guideSummaryLabel.setBounds (takeTop (left, 30));
    takeTop (left, 5);

    // At most half of the height left, so that the target text, piano and buttons below keep some
    // room on a short page.
    const auto circleHeight = juce::jmin (205, left.getHeight() / 2);
    auto circleRow = takeTop (left, circleHeight);
    // The width is capped by the height, so the circle does not get wider than it is tall. With an
    // inner width of 456 the 48% share is 218, and a height of 205 reduces it to 205.
    circle.setBounds (takeLeft (circleRow, juce::jmin (juce::jmax (150, innerWidth * 48 / 100), circleHeight, innerWidth))
                          .withHeight (circleHeight));
    takeLeft (circleRow, 8);
    // Shares the height among seven buttons and six gaps of 3: (205 - 18) / 7 gives 26, and 7 * 26
    // + 18 = 200 fits. At 171 or less the height stays at 21, which needs 165; below that the last
    // buttons are clipped.
    const auto buttonHeight = circleHeight > 171 ? (circleHeight - 18) / 7 : 21;

    for (auto& button : modeButtons)
    {
        button->setBounds (takeTop (circleRow, buttonHeight));
        takeTop (circleRow, 3);
    }

    takeTop (left, 6);
    targetLabel.setBounds (takeTop (left, 30));
    takeTop (left, 4);
    // The rows under the piano (the buttons and the level) keep their heights: on a short page the
    // piano gives up its 82-pixel minimum before they are cut.
    const auto remaining = left.getHeight();
    // The gap, button row, gap and level slider below the piano, 60 pixels in all. This must
    // follow the takes made after the piano.
    const auto rowsBelowPiano = 6 + 28 + 4 + 22;
    // With 200 left the piano gets 132. With 120 it would want 82 but gets 60, so the rows below
    // stay whole. With 40 the result would be negative and is held at 0.
    piano.setBounds (takeTop (left, juce::jlimit (0, remaining, juce::jmin (juce::jmax (82, remaining - 68), remaining - rowsBelowPiano))));
    takeTop (left, 6);
    auto buttonRow = takeTop (left, 28);
    fewerButton.setBounds (takeLeft (buttonRow, 116));
    takeLeft (buttonRow, 5);
    moreButton.setBounds (takeLeft (buttonRow, 116));
    takeLeft (buttonRow, 5);
    // The chord button takes whatever the two fixed buttons leave of the row.
    chordButton.setBounds (buttonRow);
    takeTop (left, 4);
    levelSlider.setBounds (takeTop (left, 22));

    auto right = rightPanelArea.reduced (12);
    right.setSize (juce::jmax (0, right.getWidth()), juce::jmax (0, right.getHeight()));
    const auto rightWidth = right.getWidth();
    auto topRow = takeTop (right, 28);
    // The title is 240 wide once the panel reaches 360, and two thirds of the width below that:
    // 300 gives 200. Both rules give 240 at 360, so the width does not jump there.
    listTitleLabel.setBounds (takeLeft (topRow, juce::jmin (rightWidth, 2 * rightWidth > 719 ? 240 : 2 * rightWidth / 3)));
    countLabel.setBounds (topRow);
    takeTop (right, 5);
    // Taken from the bottom before the list is placed, so the list receives the height that is
    // left.
    auto bottomRow = takeBottom (right, 30);
    playTrackButton.setBounds (takeLeft (bottomRow, 118));
    takeLeft (bottomRow, 5);
    playCandidateButton.setBounds (takeLeft (bottomRow, 128));
    // Taken from the right, so that the space between it and the candidate button is left for the
    // reason text, with 8 pixels clear on either side.
    addButton.setBounds (takeRight (bottomRow, 96));
    takeLeft (bottomRow, 8);
    takeRight (bottomRow, 8);
    auditionReasonLabel.setBounds (bottomRow);
    takeBottom (right, 8);
    list.setBounds (right);
    emptyLabel.setBounds (list.getBounds().reduced (16, 0));
}

void SolvaranExplorerComponent::paint (juce::Graphics& g)
{
    host.getLookAndFeelManager().drawPanelFrame (g, getLocalBounds());

    // The list box colours are reused for both panels, so their background matches the list
    // inside.
    const auto fill = findColour (juce::ListBox::backgroundColourId);
    const auto outline = findColour (juce::ListBox::outlineColourId);

    // Both areas are set in resized, which therefore has to run before there are panels to draw.
    for (const auto& area : { leftPanelArea, rightPanelArea })
    {
        g.setColour (fill);
        g.fillRoundedRectangle (area.toFloat(), 6.0f);
        g.setColour (outline);
        g.drawRoundedRectangle (area.toFloat(), 6.0f, 1.0f);
    }
}

//==============================================================================
// Key circle

namespace
{
    /** How far out the keys stand from the circle's centre, as a fraction of the circle's size. */
    constexpr float keyDistance = 0.39f;

    /** The shorter side of the circle's content box, the component less 12 on every side. */
    float circleSize (juce::Rectangle<float> content)
    {
        // A content box without width or height counts as size 0, so a component smaller than its
        // margins draws no ring of its own.
        return content.getWidth() > 0.0f && content.getHeight() > 0.0f ? juce::jmin (content.getWidth(), content.getHeight()) : 0.0f;
    }
}

juce::Point<float> SolvaranExplorerComponent::CircleComponent::keyPosition (int pitchClass) const
{
    const auto content = getLocalBounds().reduced (12).toFloat();
    // Seven semitones make a fifth, so each 30-degree step clockwise is a fifth up, and -90 puts A
    // at the top. E is pitch class 7: 49 % 12 = 1, one step right of A. C is 3: 21 % 12 = 9, which
    // lands at the left.
    const auto angle = juce::degreesToRadians ((float) ((7 * pitchClass) % 12) * 30.0f - 90.0f);
    return content.getCentre() + juce::Point<float> (std::cos (angle), std::sin (angle)) * (keyDistance * circleSize (content));
}

juce::Rectangle<float> SolvaranExplorerComponent::CircleComponent::keyBounds (int pitchClass) const
{
    const auto size = circleSize (getLocalBounds().reduced (12).toFloat());

    // Neighbours stand a 30-degree chord apart on the circle of keys. On a small circle the dots
    // give way, so the widest ring's outer half and a pixel stay clear between two neighbours.
    const auto neighbourSpacing = 2.0f * keyDistance * size * std::sin (juce::degreesToRadians (15.0f));
    // At size 200 neighbours stand about 40.4 apart, so the dot keeps its radius of 16. At 150 the
    // spacing is about 30.3, and the 15-pixel minimum gives way to about 12.6.
    const auto dot = juce::jmin (juce::jlimit (15.0f, 23.0f, 0.08f * size), 0.5f * neighbourSpacing - 2.5f);
    return juce::Rectangle<float> (2.0f * dot, 2.0f * dot).withCentre (keyPosition (pitchClass));
}

void SolvaranExplorerComponent::CircleComponent::paint (juce::Graphics& g)
{
    const auto content = getLocalBounds().reduced (12).toFloat();
    const auto radius = circleSize (content) / 2.0f;
    const auto centre = content.getCentre();
    const auto& state = panel.guideState;

    g.setColour (panel.theme (ThemeColour::text).withAlpha (0.14f));
    // The ring's radius is 0.72 of half the size, or 0.36 of the size, so it passes just inside
    // the key centres at 0.39.
    g.drawEllipse (juce::Rectangle<float> (1.44f * radius, 1.44f * radius).withCentre (centre), 1.0f);

    g.setFont (panel.smallFont);

    // A dot's name is in the text colour unless the dot is filled with a colour close to it in
    // brightness (the selected dot in the light theme): then it takes the page colour.
    const auto labelColourOn = [&] (juce::Colour fill)
    {
        // With a fill brightness of 0.5, text at 0.7 and page at 0.1, the text differs by 0.2 and
        // the page by 0.4, so the page colour is used. At a difference of 0.3 or more the text
        // colour stays.
        const auto text = panel.theme (ThemeColour::text), page = panel.theme (ThemeColour::panel);
        const auto contrast = [fill] (juce::Colour c) { return std::abs (c.getPerceivedBrightness() - fill.getPerceivedBrightness()); };
        return contrast (text) < 0.3f && contrast (page) > contrast (text) ? page : text;
    };

    for (int step = 0; step < 12; ++step)
    {
        // The same factor turns a step into a pitch class and back, since 7 * 7 = 49 leaves 1 when
        // divided by 12. keyPosition therefore returns each of these to its own step.
        const auto pitchClass = (7 * step) % 12;     // circle order from A
        const auto bounds = keyBounds (pitchClass);
        // The fill marks the incoming parent and the ring marks the Mix track's parent, so one dot
        // can show both when the two are the same key.
        const auto incoming = pitchClass == state.incomingParentRoot;

        const auto fill = incoming ? panel.theme (ThemeColour::accent) : panel.theme (ThemeColour::panel).brighter (0.08f);
        g.setColour (fill);
        g.fillEllipse (bounds);

        if (pitchClass == state.mixTrackParentRoot)
        {
            g.setColour (panel.theme (ThemeColour::secondAccent));
            g.drawEllipse (bounds, 3.0f);
        }
        else
        {
            g.setColour (panel.theme (ThemeColour::text).withAlpha (0.25f));
            g.drawEllipse (bounds, 1.0f);
        }

        g.setColour (labelColourOn (fill).withAlpha (incoming ? 1.0f : 0.78f));
        g.drawFittedText (pitchClassName (pitchClass), bounds.toNearestInt(), juce::Justification::centred, 1);
    }

    g.setColour (PluginThemeContrast::mutedTextOnRows (panel.host.getLookAndFeelManager()));
    // A parent that is not set leaves its line with the caption alone. The box is 1.1 radii wide,
    // inside the ring's diameter of 1.44.
    const auto text = "CURRENT " + parentName (state.mixTrackParentRoot) + "\nINCOMING " + parentName (state.incomingParentRoot);
    g.drawFittedText (text, getLocalBounds().withSizeKeepingCentre ((int) (1.1f * radius), (int) (0.65f * radius)),
                      juce::Justification::centred, 2);
}

// Finds the nearest key centre first and then tests its distance, so on a small circle, where the
// click areas overlap, the closer key wins.
void SolvaranExplorerComponent::CircleComponent::mouseDown (const juce::MouseEvent& event)
{
    int nearest = -1;
    float nearestDistance = 0.0f;

    for (int pitchClass = 0; pitchClass < 12; ++pitchClass)
    {
        const auto distance = keyPosition (pitchClass).getDistanceFrom (event.position);
        if (nearest < 0 || distance < nearestDistance)
        {
            nearest = pitchClass;
            nearestDistance = distance;
        }
    }

    // The reach of 28 pixels goes a little past the largest dot radius of 23. A click farther from
    // every key, such as one in the middle of a large circle, does nothing.
    if (nearest >= 0 && nearestDistance <= 28.0f)
        panel.selectIncomingParent (nearest);
}

//==============================================================================
// Piano

int SolvaranExplorerComponent::PianoComponent::firstNote() const
{
    const auto root = panel.guideState.chord.key.root;
    // The octave starts on the chord's root, between note 60 and note 71: A gives 69 and C gives
    // 60. Without a valid root it starts on pitch class 3, which is C.
    return 60 + noteOfPitchClass (root >= 0 && root < 12 ? root : 3);
}

juce::Rectangle<float> SolvaranExplorerComponent::PianoComponent::keyBounds (int note) const
{
    const auto first = firstNote();
    // Positions are in white-key widths. A black first key reaches 0.29 to the left of its border,
    // so the origin moves left by that much to keep the key whole.
    const auto start = whiteKeyIndex (first) - (isBlackNote (first) ? 0.29f : 0.0f);
    float span = 0.0f;

    // The farthest right edge among the twelve notes. From C the octave spans 7 widths; from C
    // sharp it spans 7.29, because the black key at the start sticks out.
    for (int n = first; n < first + 12; ++n)
        span = juce::jmax (span, whiteKeyIndex (n) - start + (isBlackNote (n) ? 0.29f : 1.0f));

    const auto width = (float) getWidth();
    const auto unit = span > 0.0f ? width / span : 0.0f;
    const auto x = (whiteKeyIndex (note) - start) * unit;

    // For a black note `x` is the border between two white keys. The key is centred on it, 0.58 of
    // a white key wide and 62% of the height.
    if (isBlackNote (note))
        return { x - 0.29f * unit, 0.0f, 0.58f * unit, 0.62f * (float) getHeight() };

    // An octave that starts or ends on a black key has that key standing half past the white
    // keys; the white key beside it reaches the piano's edge, so it stands on the keyboard.
    const auto last = first + 11;
    // No two black notes are adjacent, so the note next to a black one at either end is sure to be
    // white.
    const auto lowestWhite = isBlackNote (first) ? first + 1 : first;
    const auto highestWhite = isBlackNote (last) ? last - 1 : last;
    // From C sharp, the D would start 0.29 of a key in from the edge; it is stretched to 0 so that
    // no gap shows under the black key.
    const auto left = note == lowestWhite ? 0.0f : x;
    // Half a pixel of overlap hides the seam between white keys, and the last one ends exactly at
    // the component's width.
    const auto right = note == highestWhite ? width : juce::jmin (width, x + unit + 0.5f);
    return { left, 0.0f, right - left, (float) getHeight() };
}

int SolvaranExplorerComponent::PianoComponent::pitchClassAt (juce::Point<float> position) const
{
    const auto root = panel.guideState.chord.key.root;

    // paint draws no keys without a valid root, so there is nothing to hit either.
    if (root < 0 || root > 11)
        return -1;

    const auto first = firstNote();

    // Black keys lie over the white ones, so they are tested first. This is the reverse of the
    // order in paint.
    for (const auto black : { true, false })
        for (int n = first; n < first + 12; ++n)
            if (isBlackNote (n) == black)
            {
                const auto bounds = keyBounds (n);
                // Left and top edges count as inside, right and bottom do not. Where white keys
                // overlap by half a pixel, the lower note is tested first and takes the click.
                if (position.x >= bounds.getX() && position.x < bounds.getRight() && position.y >= bounds.getY()
                    && position.y < bounds.getBottom())
                    return pitchClassOfNote (n);
            }

    return -1;
}

void SolvaranExplorerComponent::PianoComponent::paint (juce::Graphics& g)
{
    const auto& chord = panel.guideState.chord;

    if (chord.key.root < 0 || chord.key.root > 11)
        return;

    const auto scale = keyPitchClassSet (chord.key);
    const auto first = firstNote();
    g.setFont (panel.smallFont);

    // White keys go first so that the black ones are painted over them.
    for (const auto black : { false, true })
        for (int n = first; n < first + 12; ++n)
        {
            if (isBlackNote (n) != black)
                continue;

            const auto pitchClass = pitchClassOfNote (n);
            // Chord tones and scale notes are both indexed by pitch class from A, not by note
            // number, hence the conversion. A chord tone's colour takes precedence over its place
            // in the scale.
            const auto highlighted = chord.tones[(size_t) pitchClass];
            const auto inScale = scale[(size_t) pitchClass];
            const auto bounds = keyBounds (n);

            if (black)
                g.setColour (highlighted ? panel.theme (ThemeColour::accent).darker (0.12f)
                                         : (inScale ? juce::Colours::black.brighter (0.18f) : juce::Colours::black));
            else if (highlighted)
                g.setColour (panel.theme (ThemeColour::accent).brighter (0.55f));
            else if (inScale)
                g.setColour (juce::Colours::white.withAlpha (0.90f));
            else
                // Dimmed on a black key body rather than on the panel behind it, so that it reads
                // as grey on a light page as well as on a dark one.
                g.setColour (juce::Colours::black.overlaidWith (juce::Colours::white.withAlpha (0.68f)));
            g.fillRect (bounds);

            // The root keeps its thicker outline even when its tone is not highlighted, so the
            // guide's key can still be read off the piano.
            if (pitchClass == chord.key.root)
            {
                g.setColour (panel.theme (ThemeColour::secondAccent));
                g.drawRect (bounds, 2.0f);
            }
            else
            {
                g.setColour (black ? juce::Colours::white.withAlpha (0.25f) : juce::Colours::black.withAlpha (0.42f));
                g.drawRect (bounds, 1.0f);
            }

            if (black)
            {
                g.setColour (juce::Colours::white.withAlpha (0.82f));
                // The name sits in the bottom 18 pixels. A piano 20 high has black keys of 12.4,
                // and there the band shrinks to the key so that the name does not start above it.
                const auto band = bounds.withTop (bounds.getBottom() - juce::jmin (18.0f, bounds.getHeight())).toNearestInt();
                g.drawFittedText (pitchClassName (pitchClass), band, juce::Justification::centred, 1);
            }
            else
            {
                g.setColour (juce::Colours::black.withAlpha (0.72f));
                // The white key's name goes at the very bottom, below where the black keys end
                // unless the piano is too low for a 20-pixel band there.
                const auto band = bounds.withTop (bounds.getBottom() - juce::jmin (20.0f, bounds.getHeight()));
                g.drawText (pitchClassName (pitchClass), band, juce::Justification::centred, true);
            }
        }
}

void SolvaranExplorerComponent::PianoComponent::mouseDown (const juce::MouseEvent& event)
{
    // A click that meets no key passes -1 on to the guide, which decides whether anything changes.
    panel.toggleGuideNote (pitchClassAt (event.position));
}
