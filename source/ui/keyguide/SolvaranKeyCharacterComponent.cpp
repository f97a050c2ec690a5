/*
 * Shows a page of musical key cards beside a list of the library tracks that match the chosen key,
 * with a small keyboard for picking a mode. The selection object holds the chosen key, mode, tonic
 * order and sounding chord; the controls change it first and then have the page redraw from it.
 * rebuildCards is the centre of that path: it fills the cards, refreshes the track list and runs
 * the layout, which also performs a pending scroll. The host is reached through callbacks that may
 * be unset, so they are tested before each call.
 */
#include "ui/keyguide/SolvaranKeyCharacterComponent.h"
#include "model/records/SolvaranBackgroundRelease.h"

#include <zov_common/gui/PluginThemeContrast.h>

#include "ui/shared/SolvaranTextMeasure.h"

namespace
{
    // Distance from one card row to the next. The cards are laid out 59 and 83 pixels high, which
    // leaves a gap of 5 below each.
    constexpr int cardRowAdvanced = 64;
    constexpr int cardRowMajorMinor = 88;
    // Black key sizes are fractions of a white key's width and of the keyboard's height. Painting
    // and hit testing share them, so the drawn keys and the clickable ones stay the same shape.
    constexpr float blackKeyHalfWidth = 0.27f;
    constexpr float blackKeyZone = 0.58f;
    // A boundary n lies between white keys n - 1 and n, counted from C as 0. Boundary 3 is absent
    // because no black key lies between E and F.
    constexpr std::array<int, 5> blackKeyBoundaries { 1, 2, 4, 5, 6 };
    constexpr int maximumDescriptionLines = 5;

    const char* const listTooltip = "Tracks whose analyzed start or end key matches the selected key. Double-click a local track "
                                    "to preview; right-click for Mix placement options.";

    // Called on mouse up: a release more than 3 pixels from the press counts as a drag, and the
    // popup test also excludes a control-click on macOS.
    bool isClick (const juce::MouseEvent& e)
    {
        return ! e.mods.isRightButtonDown() && ! e.mods.isPopupMenu() && e.getDistanceFromDragStart() <= 3;
    }

    juce::Colour lookAndFeelColour (juce::Component& component, int colourId)
    {
        // Asks the look and feel directly, so a colour set on the component itself is not
        // consulted.
        return component.getLookAndFeel().findColour (colourId);
    }

    // Cuts a strip off the area and returns it, changing the area in place, so the order of calls
    // is the layout. The amount is limited to what is left: asking 30 of a 12 pixel area gives 12,
    // and further calls give empty strips. takeLeft and takeRight work the same way.
    juce::Rectangle<int> takeTop (juce::Rectangle<int>& area, int amount)
    {
        return area.removeFromTop (juce::jlimit (0, area.getHeight(), amount));
    }

    juce::Rectangle<int> takeLeft (juce::Rectangle<int>& area, int amount)
    {
        return area.removeFromLeft (juce::jlimit (0, area.getWidth(), amount));
    }

    juce::Rectangle<int> takeRight (juce::Rectangle<int>& area, int amount)
    {
        return area.removeFromRight (juce::jlimit (0, area.getWidth(), amount));
    }
}

//==============================================================================
SolvaranKeyCharacterComponent::EntryCard::ChordButton::ChordButton (EntryCard& owner)
    : juce::Button ("Play chord"), card (owner)
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
    // The button holds a reference to the card that contains it, so the callback cannot outlive
    // the card.
    onClick = [this] { card.playChord(); };
}

void SolvaranKeyCharacterComponent::EntryCard::ChordButton::paintButton (juce::Graphics& g, bool isMouseOver, bool isButtonDown)
{
    const auto centre = getLocalBounds().toFloat().getCentre();
    auto colour = card.getAccentColour();

    // withAlpha below replaces the alpha, so a fully transparent accent would come back as
    // whatever colour it carries. The label text colour is used instead.
    if (colour.getAlpha() == 0)
        colour = lookAndFeelColour (card, juce::Label::textColourId);

    auto circleAlpha = 0.0f, iconAlpha = 0.72f;

    // The states are tested in order of priority: disabled hides the others, then pressed, then
    // hovered, and last a sounding chord, which gets a faint circle even without the mouse.
    if (! isEnabled())
        iconAlpha = 0.24f;
    else if (isButtonDown)
        circleAlpha = 0.2f, iconAlpha = 1.0f;
    else if (isMouseOver)
        circleAlpha = 0.13f, iconAlpha = 0.92f;
    else if (card.isVoicingActive())
        circleAlpha = 0.09f;

    if (circleAlpha > 0.0f)
    {
        g.setColour (colour.withAlpha (circleAlpha));
        g.fillEllipse (juce::Rectangle<float> (22.0f, 22.0f).withCentre (centre));
    }

    g.setColour (colour.withAlpha (iconAlpha));

    // A sounding chord shows two bars in place of the play triangle. They run from -3.5 to -1.25
    // and from 1.25 to 3.5 around the centre, so they are symmetric.
    if (card.isVoicingActive())
    {
        g.fillRoundedRectangle (centre.x - 3.5f, centre.y - 5.5f, 2.25f, 11.0f, 1.0f);
        g.fillRoundedRectangle (centre.x + 1.25f, centre.y - 5.5f, 2.25f, 11.0f, 1.0f);
        return;
    }

    juce::Path triangle;
    triangle.addTriangle (centre.x - 3.4f, centre.y - 5.5f, centre.x + 4.6f, centre.y, centre.x - 3.4f, centre.y + 5.5f);
    g.fillPath (triangle);
}

SolvaranKeyCharacterComponent::EntryCard::EntryCard()
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
    titleLabel.getProperties().set ("accent", true);
    // The label lets clicks through to the card, so pressing the title selects the card just as
    // pressing the description does.
    titleLabel.setInterceptsMouseClicks (false, false);
    addAndMakeVisible (chordButton);
    addAndMakeVisible (titleLabel);
    // Stays disabled until setEntry and setKey have supplied both an entry and a valid key.
    chordButton.setEnabled (false);
}

// Fills the card, or blanks and disables it when the entry is null. The chord button is judged
// here by the key stored from before, so setKey has to follow when the key changes, as
// rebuildCards does.
void SolvaranKeyCharacterComponent::EntryCard::setEntry (const KeyCharacterEntry* entry, const juce::String& title)
{
    if (entry != nullptr)
    {
        titleLabel.setText (title, juce::dontSendNotification);
        description = entry->description;
        setTooltip (title + "\n\n" + description + "\n\nClick to find matching Library tracks");
        setEnabled (true);
        chordButton.setEnabled (SolvaranKeyGuide::isValidKey (key));
    }
    else
    {
        titleLabel.setText ({}, juce::dontSendNotification);
        description = {};
        setTooltip ({});
        setEnabled (false);
        chordButton.setEnabled (false);
    }

    repaint();
}

void SolvaranKeyCharacterComponent::EntryCard::setFonts (const juce::Font& titleFont, const juce::Font& newDescriptionFont)
{
    titleLabel.setFont (titleFont);
    descriptionFont = newDescriptionFont;
}

void SolvaranKeyCharacterComponent::EntryCard::setSelected (bool shouldBeSelected)
{
    if (selected == shouldBeSelected)
        return;

    selected = shouldBeSelected;
    repaint();
}

void SolvaranKeyCharacterComponent::EntryCard::setKey (State newKey)
{
    key = newKey;
    // isEnabled reflects the latest setEntry, so a card without an entry keeps its chord button
    // off even when the key is valid.
    chordButton.setEnabled (isEnabled() && SolvaranKeyGuide::isValidKey (key));
    updateChordTooltip();
}

void SolvaranKeyCharacterComponent::EntryCard::setVoicingActive (bool active)
{
    // The page sets this flag on all cards at each refresh, so an unchanged value returns early
    // and avoids needless repaints.
    if (voicingActive == active)
        return;

    voicingActive = active;
    updateChordTooltip();
    chordButton.repaint();
}

void SolvaranKeyCharacterComponent::EntryCard::updateChordTooltip()
{
    // The remainder brings the root below numPitchClasses before it is turned into text. An
    // invalid key gives empty text, which clears the tooltip.
    const auto text = SolvaranKeyGuide::isValidKey (key) ? displayKeyText ({ key.root % numPitchClasses, key.mode }, true) : juce::String();
    chordButton.setTooltip (text.isEmpty() ? juce::String() : juce::String (voicingActive ? "Stop " : "Play ") + text + " modal voicing");
}

// Reports the key and leaves voicingActive alone. The page answers through setVoicingActive, so
// the icon follows the selection's sounding key and not the click itself.
void SolvaranKeyCharacterComponent::EntryCard::playChord()
{
    if (SolvaranKeyGuide::isValidKey (key) && onChord != nullptr)
        onChord (key);
}

void SolvaranKeyCharacterComponent::EntryCard::resized()
{
    // The margins are 10 pixels at the sides and 6 at top and bottom. For a card 59 high, h is 47,
    // the title row takes 20 and the description gets 27 pixels starting at y 26. The limits keep
    // sizes from going negative on a tiny card.
    const auto w = juce::jmax (0, getWidth() - 20), h = juce::jmax (0, getHeight() - 12);
    const auto buttonWidth = juce::jmin (w, 24), rowHeight = juce::jmin (h, 20);
    chordButton.setBounds (10, 6, buttonWidth, rowHeight);
    titleLabel.setBounds (10 + buttonWidth, 6, w - buttonWidth, rowHeight);
    descriptionArea = { 10, 6 + rowHeight, w, h - rowHeight };
}

void SolvaranKeyCharacterComponent::EntryCard::paint (juce::Graphics& g)
{
    const auto bounds = getLocalBounds().toFloat();
    // Shrinking by one pixel around the centre insets the frame by half a pixel, so a one pixel
    // outline stays inside the bounds and is not cut off.
    const auto frame = bounds.withSizeKeepingCentre (juce::jmax (0.0f, bounds.getWidth() - 1.0f), juce::jmax (0.0f, bounds.getHeight() - 1.0f));
    auto fill = lookAndFeelColour (*this, juce::ListBox::backgroundColourId);
    auto outline = lookAndFeelColour (*this, juce::ListBox::outlineColourId);

    if (selected)
    {
        fill = fill.interpolatedWith (accentColour, 0.1f);
        outline = accentColour.withAlpha (0.72f);
    }
    else if (isMouseOverOrDragging (true))
    {
        // The hover test includes child components, so the card keeps this look while the mouse is
        // over its chord button.
        fill = fill.interpolatedWith (accentColour, 0.045f);
        outline = accentColour.withAlpha (0.32f);
    }

    g.setColour (fill);
    g.fillRoundedRectangle (frame, 7.0f);
    g.setColour (accentColour.withAlpha (selected ? 0.92f : 0.58f));
    // The accent bar stays 6 pixels clear of the frame's top and bottom, away from the rounded
    // corners; a card too low for that gets a bar of zero height.
    g.fillRoundedRectangle (frame.getX() + 1.5f, frame.getY() + 6.0f, 2.5f, juce::jmax (0.0f, frame.getHeight() - 12.0f), 1.25f);
    g.setColour (outline);
    g.drawRoundedRectangle (frame, 7.0f, selected ? 1.5f : 1.0f);

    g.setColour (lookAndFeelColour (*this, juce::Label::textColourId));
    g.setFont (descriptionFont);
    drawWrappedText (g, description, descriptionArea, maximumDescriptionLines);
}

void SolvaranKeyCharacterComponent::EntryCard::mouseUp (const juce::MouseEvent& e)
{
    // A click on the chord button goes to that child, so it does not arrive here and select the
    // card as well.
    if (! isClick (e) || ! SolvaranKeyGuide::isValidKey (key) || onSelect == nullptr)
        return;

    onSelect (key);
}

//==============================================================================
SolvaranKeyCharacterComponent::ModeReferenceComponent::ModeReferenceComponent (SolvaranKeyCharacterComponent& owner)
    : page (owner)
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
    setTooltip ("Fixed C Major keyboard: click C for Major: Ionian, D for minor: dorian, E for minor: phrygian, F for Major: Lydian, "
                "G for Major: Mixolydian, A for minor: aeolian, or B for minor: locrian.");
}

void SolvaranKeyCharacterComponent::ModeReferenceComponent::setHighlightedMode (int mode)
{
    if (highlightedMode == mode)
        return;

    highlightedMode = mode;
    repaint();
}

// Returns the white key under the point, 0 to 6 from the left, or -1 outside and on a black key.
// On a keyboard 350 by 30, a white key is 50 wide and black keys reach down to 17.4. The point
// (60, 5) is 10 from boundary 1, within 13.5, and gives -1; (60, 20) lies below the black keys and
// gives 1.
int SolvaranKeyCharacterComponent::ModeReferenceComponent::keyIndexAt (juce::Point<int> point) const
{
    const auto bounds = getLocalBounds().toFloat();
    const auto x = (float) point.x, y = (float) point.y;

    if (bounds.getWidth() <= 0.0f || ! getLocalBounds().contains (point))
        return -1;

    const auto keyWidth = bounds.getWidth() / 7.0f;

    if (y < blackKeyZone * bounds.getHeight())
        for (auto n : blackKeyBoundaries)
            if (std::abs (x - (bounds.getX() + (float) n * keyWidth)) <= blackKeyHalfWidth * keyWidth)
                return -1;

    // The limit keeps the index valid should rounding of the division reach 7 at the right edge.
    return juce::jlimit (0, 6, (int) std::floor ((x - bounds.getX()) / keyWidth));
}

void SolvaranKeyCharacterComponent::ModeReferenceComponent::paint (juce::Graphics& g)
{
    const auto bounds = getLocalBounds().toFloat();

    if (bounds.getWidth() <= 0.0f || bounds.getHeight() <= 0.0f)
        return;

    auto& manager = page.lookAndFeelManager;
    const auto keyWidth = bounds.getWidth() / 7.0f;
    const auto blackKey = [&] (int boundary)
    {
        return juce::Rectangle<float> (bounds.getX() + (float) boundary * keyWidth - blackKeyHalfWidth * keyWidth, bounds.getY(),
                                       2.0f * blackKeyHalfWidth * keyWidth, blackKeyZone * bounds.getHeight());
    };

    // Key i shows modeListModes[i], the same lookup mouseUp uses, so the key drawn is the mode
    // that a click selects.
    for (int i = 0; i < numKeyModes; ++i)
    {
        const auto mode = SolvaranKeyGuide::modeListModes[(size_t) i];
        const auto highlighted = mode == highlightedMode;
        const auto x = bounds.getX() + (float) i * keyWidth;
        // The last key runs to the right edge, so rounding in the seven widths leaves no uncovered
        // strip.
        const auto width = i == 6 ? bounds.getRight() - x : keyWidth;
        const juce::Rectangle<float> key (x, bounds.getY(), width, bounds.getHeight());
        const auto family = manager.getThemeColour (SolvaranKeyGuide::isMinorFamily (mode) ? ThemeColour::secondAccent : ThemeColour::accent);

        g.setColour (juce::Colours::white.withAlpha (0.88f).interpolatedWith (family, highlighted ? 0.3f : 0.045f));
        // Whole pixels, so that neighbouring keys meet without a seam of doubled fill.
        g.fillRect (key.withLeft (std::round (key.getX())).withRight (std::round (key.getRight())));

        {
            // The black keys are nearly opaque: a white key's border under one would show
            // through it as a seam, so the borders stop at the black keys.
            juce::Graphics::ScopedSaveState state (g);

            // Each excluded area is rounded outwards to whole pixels, so no part of a border is
            // left under a black key's fractional edge.
            for (auto n : blackKeyBoundaries)
                g.excludeClipRegion (blackKey (n).getSmallestIntegerContainer());

            g.setColour (highlighted ? family : juce::Colours::black.withAlpha (0.4f));
            g.drawRect (key, highlighted ? 2.0f : 1.0f);
        }

        const auto stripHeight = juce::jmin (2.5f, key.getHeight());
        g.setColour (family.withAlpha (highlighted ? 0.95f : 0.58f));
        g.fillRect (key.getX() + 1.0f, key.getBottom() - stripHeight, juce::jmax (0.0f, keyWidth - 2.0f), stripHeight);
    }

    // The black keys come after all white keys, since each overlaps two of them and a later white
    // fill would cover its half.
    for (auto n : blackKeyBoundaries)
    {
        const auto key = blackKey (n);
        g.setColour (juce::Colours::black.withAlpha (0.96f));
        g.fillRect (key);
        g.setColour (juce::Colours::white.withAlpha (0.2f));
        g.drawRect (key, 1.0f);
    }
}

void SolvaranKeyCharacterComponent::ModeReferenceComponent::mouseUp (const juce::MouseEvent& e)
{
    if (! isClick (e))
        return;

    const auto index = keyIndexAt (e.getPosition());

    // An index of -1, from a black key or a release outside the keyboard, is ignored.
    if (index >= 0 && index < numKeyModes)
        page.selectModeFromKeyboard (SolvaranKeyGuide::modeListModes[(size_t) index]);
}

//==============================================================================
SolvaranKeyCharacterComponent::SolvaranKeyCharacterComponent (PluginLookAndFeelManager& manager, const KeyCharacterCatalog& referenceToUse)
    : lookAndFeelManager (manager), reference (referenceToUse)
{
    headingFont = lookAndFeelManager.getFancyFont (20.0f);
    rowFont = lookAndFeelManager.getFont (12.5f);
    smallFont = lookAndFeelManager.getFont (10.5f);
    cardTitleFont = lookAndFeelManager.getFancyFont (13.0f);

    backButton.onClick = [this] { if (onBack != nullptr) onBack(); };
    addAndMakeVisible (backButton);

    titleLabel.setText ("LIBRARY  /  KEY GUIDE", juce::dontSendNotification);
    titleLabel.setFont (headingFont);
    titleLabel.setJustificationType (juce::Justification::centredRight);
    addAndMakeVisible (titleLabel);

    subtitleLabel.setText ("Browse historical key descriptions, compare advanced modes and preview matching Library tracks",
                           juce::dontSendNotification);
    subtitleLabel.getProperties().set ("muted", true);
    subtitleLabel.setJustificationType (juce::Justification::centredRight);
    addAndMakeVisible (subtitleLabel);

    // The shared group id makes the two buttons exclusive: turning one on turns the other off.
    for (auto* button : { &majorMinorButton, &advancedModesButton })
    {
        button->setClickingTogglesState (true);
        button->setRadioGroupId (44);
        addAndMakeVisible (button);
    }

    majorMinorButton.onClick = [this]
    {
        // updatingControls is true while the page itself sets these controls. The handlers then
        // return, so a change made by code is not taken for a choice by the user.
        if (updatingControls)
            return;

        // The selection changes before setAdvancedModes, because the rebuild at its end reads the
        // cards from the selection.
        selection.showMajorMinor();
        setAdvancedModes (false);
    };

    advancedModesButton.onClick = [this]
    {
        if (updatingControls)
            return;

        selection.showAdvancedModes();
        setAdvancedModes (true);
    };

    modeLabel.setText ("MODE", juce::dontSendNotification);
    modeLabel.setFont (smallFont);
    modeLabel.getProperties().set ("muted", true);
    modeLabel.setJustificationType (juce::Justification::centredRight);
    addAndMakeVisible (modeLabel);

    // Item ids start at 1 because a ComboBox uses 0 for no selection. modeForListId and
    // listIdForMode convert between these ids and modes.
    for (int i = 0; i < numKeyModes; ++i)
        modeList.addItem (SolvaranKeyGuide::modeListText (SolvaranKeyGuide::modeListModes[(size_t) i]), i + 1);

    modeList.setSelectedId (2, juce::dontSendNotification);
    modeList.setTooltip ("Compare all twelve tonic roots within one mode. Major-family modes use title case; minor-family modes use "
                         "lowercase. locrian is included as a diminished reference.");
    modeList.onChange = [this]
    {
        if (updatingControls)
            return;

        selection.setListMode (SolvaranKeyGuide::modeForListId (modeList.getSelectedId()));
        rebuildCards();
    };
    addAndMakeVisible (modeList);

    referenceLabel.setText (juce::String ("SUBJECTIVE CREATIVE REFERENCE  ") + juce::String::charToString (0x00b7)
                                + "  Tonal framework, not a prediction of a recording's mood",
                            juce::dontSendNotification);
    referenceLabel.setFont (smallFont);
    referenceLabel.getProperties().set ("muted", true);
    referenceLabel.setJustificationType (juce::Justification::centredRight);
    referenceLabel.setTooltip (reference.note + "\n\n" + reference.provenance);
    addAndMakeVisible (referenceLabel);

    for (auto* caption : { &leftCaption, &rightCaption })
    {
        caption->setFont (smallFont);
        caption->getProperties().set ("muted", true);
        caption->setJustificationType (juce::Justification::centredLeft);
        addAndMakeVisible (caption);
    }

    chromaticButton.setTooltip ("Order modal tonics chromatically: C, Db, D, Eb, and upward by semitone");
    chromaticButton.setConnectedEdges (juce::Button::ConnectedOnRight);
    chromaticButton.onClick = [this] { if (! updatingControls) setTonicOrder (0); };
    fifthsButton.setTooltip ("Order modal tonics around the circle of fifths: C, G, D, A, and onward");
    fifthsButton.setConnectedEdges (juce::Button::ConnectedOnLeft);
    fifthsButton.onClick = [this] { if (! updatingControls) setTonicOrder (1); };

    for (auto* button : { &chromaticButton, &fifthsButton })
    {
        button->setClickingTogglesState (true);
        button->setRadioGroupId (45);
        addAndMakeVisible (button);
    }

    // Chromatic is shown as the starting order without a notification, so no rebuild runs before
    // the cards exist.
    chromaticButton.setToggleState (true, juce::dontSendNotification);

    cardViewport.setScrollBarsShown (true, false);
    // The viewport is told not to delete the container, which belongs to this page.
    cardViewport.setViewedComponent (&cardContainer, false);
    addAndMakeVisible (cardViewport);

    for (auto& card : cards)
    {
        card = std::make_unique<EntryCard>();
        card->setFonts (cardTitleFont, smallFont);
        // The new selection can change which cards are highlighted and which tracks match, so the
        // whole page is rebuilt instead of the clicked card alone.
        card->onSelect = [this] (State key)
        {
            selection.selectCard (key);
            rebuildCards();
        };
        card->onChord = [this] (State key) { toggleModalVoicing (key); };
        cardContainer.addAndMakeVisible (*card);
    }

    addAndMakeVisible (modeKeyboard);

    for (auto* caption : { &tracksCaption, &trackCount })
    {
        caption->setFont (smallFont);
        caption->getProperties().set ("muted", true);
        caption->setTooltip (listTooltip);
        addAndMakeVisible (caption);
    }

    tracksCaption.setJustificationType (juce::Justification::centredLeft);
    trackCount.setJustificationType (juce::Justification::centredRight);

    // The list keeps a plain pointer to this page as its model; the destructor takes it back.
    trackList.setModel (this);
    trackList.setRowHeight (52);
    trackList.setOutlineThickness (1);
    trackList.setMultipleSelectionEnabled (false);
    trackList.setTooltip (listTooltip);
    addAndMakeVisible (trackList);

    emptyMessage.getProperties().set ("muted", true);
    emptyMessage.setJustificationType (juce::Justification::centred);
    // The message lies over the empty track list and must not block the mouse there.
    emptyMessage.setInterceptsMouseClicks (false, false);
    addAndMakeVisible (emptyMessage);

    // The number passed on is the placement code: 0 adds and 1 replaces. The context menu reduces
    // its results to the same two values.
    addButton.onClick = [this] { placeSelected (0); };
    replaceButton.onClick = [this] { placeSelected (1); };
    addButton.setEnabled (false);
    replaceButton.setEnabled (false);
    addAndMakeVisible (addButton);
    addAndMakeVisible (replaceButton);

    // Opaque tells JUCE not to draw what lies behind, so paint has to fill the whole area, which
    // its first fill does.
    setOpaque (true);
    // Has to stay last: it runs rebuildCards, which uses the cards, the track list and the buttons
    // set up above.
    selectKey ({});
}

SolvaranKeyCharacterComponent::~SolvaranKeyCharacterComponent()
{
    // Silences a sounding chord while the voicing callback and the cards still exist. The list is
    // then detached from its model before the tracks are moved away.
    stopModalVoicing();
    trackList.setModel (nullptr);
    // A whole library's tracks: freed away from the message thread the window closes on.
    SolvaranBackgroundRelease::release (std::move (tracks));
}

//==============================================================================
juce::String SolvaranKeyCharacterComponent::keyLabel (State key) const
{
    return SolvaranKeyGuide::keyLabel (reference, key, selection.advancedModes());
}

void SolvaranKeyCharacterComponent::setHeader (const juce::String& parentPage)
{
    // The name is trimmed and upper-cased: "Library" gives "LIBRARY  /  KEY GUIDE", the button
    // "BACK TO LIBRARY" and the tooltip "Return to library". A blank name drops the parent from
    // all three.
    const auto parent = parentPage.trim().toUpperCase();
    titleLabel.setText (parent.isEmpty() ? juce::String ("KEY GUIDE") : parent + "  /  KEY GUIDE", juce::dontSendNotification);
    backButton.setButtonText (parent.isEmpty() ? juce::String ("BACK") : "BACK TO " + parent);
    backButton.setTooltip (parent.isEmpty() ? juce::String ("Close the key guide") : "Return to " + parent.toLowerCase());
}

void SolvaranKeyCharacterComponent::selectKey (State key)
{
    const auto validRoot = SolvaranKeyGuide::isValidRoot (key.root);
    selection.selectKey (key);

    // Without a valid root there is no card to bring into view, so the list returns to the top.
    if (! validRoot)
        cardViewport.setViewPosition (0, 0);

    setAdvancedModes (false);
}

void SolvaranKeyCharacterComponent::selectModalKey (State key)
{
    const auto validRoot = SolvaranKeyGuide::isValidRoot (key.root);
    selection.selectModalKey (key);

    {
        // The setter restores the flag when the block ends, so user changes are handled again
        // before the rebuild starts.
        const juce::ScopedValueSetter<bool> updating (updatingControls, true);
        modeList.setSelectedId (SolvaranKeyGuide::listIdForMode (selection.listMode()), juce::dontSendNotification);
    }

    if (! validRoot)
        cardViewport.setViewPosition (0, 0);

    setAdvancedModes (true);
}

// The buttons are set even when the order is unchanged, so they agree with the selection whoever
// called. The selection's return value decides whether the cards need rebuilding.
void SolvaranKeyCharacterComponent::setTonicOrder (int order)
{
    const auto rebuild = selection.setTonicOrder (order);

    {
        const juce::ScopedValueSetter<bool> updating (updatingControls, true);
        chromaticButton.setToggleState (order == 0, juce::dontSendNotification);
        fifthsButton.setToggleState (order == 1, juce::dontSendNotification);
    }

    if (rebuild)
        rebuildCards();
}

// Updates the controls and rebuilds, but does not change the selection. Callers change the
// selection first, and the flag has to agree with selection.advancedModes(), because rebuildCards
// and resized read the mode from there.
void SolvaranKeyCharacterComponent::setAdvancedModes (bool on)
{
    {
        const juce::ScopedValueSetter<bool> updating (updatingControls, true);
        majorMinorButton.setToggleState (! on, juce::dontSendNotification);
        advancedModesButton.setToggleState (on, juce::dontSendNotification);
    }

    for (auto* component : std::initializer_list<juce::Component*> { &modeLabel, &modeList, &chromaticButton, &fifthsButton })
        component->setVisible (on);

    rightCaption.setVisible (! on);
    modeKeyboard.setTooltip (on ? "Fixed C Major keyboard: click a white key to select its mode while keeping the current tonic."
                                : "C represents Major (Ionian) and A represents minor (aeolian). Click another white key to open that "
                                  "advanced mode while keeping the current tonic.");
    rebuildCards();
}

void SolvaranKeyCharacterComponent::selectModeFromKeyboard (int mode)
{
    if (keyModeInfo (mode) == nullptr)
        return;

    // Read before the selection changes, since choosing a mode on the keyboard can also switch
    // between the two views.
    const auto wasAdvanced = selection.advancedModes();
    selection.selectModeFromKeyboard (mode);

    {
        const juce::ScopedValueSetter<bool> updating (updatingControls, true);
        modeList.setSelectedId (SolvaranKeyGuide::listIdForMode (selection.listMode()), juce::dontSendNotification);
    }

    // The view switch already ends in rebuildCards, so each path rebuilds exactly once.
    if (selection.advancedModes() != wasAdvanced)
        setAdvancedModes (selection.advancedModes());
    else
        rebuildCards();
}

// Brings the whole page in line with the selection. The contents match the cards by position, so
// selection.cards() has to supply an item for each card. Anything that changes the selected key,
// the mode or the view ends here.
void SolvaranKeyCharacterComponent::rebuildCards()
{
    const auto advanced = selection.advancedModes();
    const auto contents = selection.cards();

    // Cleared on all cards first, because the loop below skips hidden ones, which would otherwise
    // keep an old highlight and show it on their return.
    for (auto& card : cards)
        card->setSelected (false);

    for (size_t i = 0; i < cards.size(); ++i)
    {
        auto& card = *cards[i];
        const auto& content = contents[i];

        if (! content.visible)
        {
            card.setVisible (false);
            continue;
        }

        // The entry goes in before the key: setKey enables the chord button according to the
        // enabled state that setEntry has just set.
        card.setEntry (content.entry, content.title);
        card.setKey (content.key);
        card.setSelected (content.selected);
        card.setVisible (true);
    }

    applyCardColours();

    const auto mode = selection.listMode();
    leftCaption.setText (advanced ? SolvaranKeyGuide::modeListText (mode) : juce::String ("Major"), juce::dontSendNotification);
    rightCaption.setText ("minor", juce::dontSendNotification);
    modeKeyboard.setHighlightedMode (selection.highlightedMode());
    // Has to follow the loop, as it compares the sounding key with the keys the cards now hold.
    refreshVoicingFlags();
    refreshMatchingTracks();
    // Called directly because the layout depends on the view as well as on the size, and JUCE
    // would not call it for an unchanged size. It also carries out a pending scroll.
    resized();
    repaint();
}

void SolvaranKeyCharacterComponent::applyCardColours()
{
    const auto contents = selection.cards();

    for (size_t i = 0; i < cards.size(); ++i)
        if (cards[i] != nullptr)
            cards[i]->setAccentColour (lookAndFeelManager.getThemeColour (contents[i].minorFamily ? ThemeColour::secondAccent
                                                                                                 : ThemeColour::accent));
}

void SolvaranKeyCharacterComponent::lookAndFeelChanged()
{
    // The cards store their accent colour, so a new theme has to be handed to them again; a
    // repaint alone would keep the old accent.
    applyCardColours();
    repaint();
}

//==============================================================================
void SolvaranKeyCharacterComponent::setModalVoicingCallback (std::function<void (State, bool)> callback)
{
    selection.setVoicingFunction (std::move (callback));
    refreshVoicingFlags();
}

void SolvaranKeyCharacterComponent::toggleModalVoicing (State key)
{
    selection.toggleVoicing (key);
    refreshVoicingFlags();
}

void SolvaranKeyCharacterComponent::stopModalVoicing()
{
    selection.stopVoicing();
    refreshVoicingFlags();
}

// Marks the cards whose key is the sounding one. An invalid sounding key means silence and clears
// the mark on all cards.
void SolvaranKeyCharacterComponent::refreshVoicingFlags()
{
    const auto sounding = selection.soundingKey();

    for (auto& card : cards)
        card->setVoicingActive (SolvaranKeyGuide::isValidKey (sounding) && card->getKey() == sounding);
}

void SolvaranKeyCharacterComponent::visibilityChanged()
{
    // A hidden page offers no button to stop the chord, so hiding it ends the sound.
    if (! isVisible())
        stopModalVoicing();
}

//==============================================================================
void SolvaranKeyCharacterComponent::setLibraryTracks (const std::vector<SolvaranLibrary::Track>& library, const SolvaranLibrary::ListingIndex* index)
{
    setKeyTracks (SolvaranKeyGuide::keyTracksFromLibrary (library, index));
}

void SolvaranKeyCharacterComponent::setKeyTracks (std::vector<KeyTrack> keyTracks)
{
    // The old list is swapped out and handed over for release in one step. The rows still hold
    // indices into it, so they have to be rebuilt right away by the next call.
    SolvaranBackgroundRelease::release (std::exchange (tracks, std::move (keyTracks)));
    refreshMatchingTracks();
}

void SolvaranKeyCharacterComponent::setHostCallbacks (std::function<void (const KeyTrack&)> trackSelected,
                                                      std::function<void (const KeyTrack&, const juce::String&, bool)> previewTrack,
                                                      std::function<void (const juce::String&, int)> placeTrack)
{
    onTrackSelected = std::move (trackSelected);
    onPreviewTrack = std::move (previewTrack);
    onPlaceTrack = std::move (placeTrack);
    // The placement buttons depend on whether a place callback exists, so they are brought up to
    // date with the new one.
    updateAddButtons();
}

void SolvaranKeyCharacterComponent::setPlacementOptions (const Placement& options)
{
    placement = options;
    updateAddButtons();
}

// Rebuilds rows, which hold indices into tracks and not the tracks themselves. The old selection
// is dropped because the same row number may now mean another track; the list reports that as row
// -1, for which the host is not called.
void SolvaranKeyCharacterComponent::refreshMatchingTracks()
{
    rows = SolvaranKeyGuide::matchingTrackIndices (tracks, selection.selectedKey());
    trackList.deselectAllRows();
    trackList.updateContent();
    trackList.repaint();

    const auto label = selection.selectedLabel();
    tracksCaption.setText (SolvaranKeyGuide::tracksCaption (label), juce::dontSendNotification);
    trackCount.setText (SolvaranKeyGuide::trackCountText ((int) rows.size()), juce::dontSendNotification);
    emptyMessage.setText (SolvaranKeyGuide::emptyListMessage (label), juce::dontSendNotification);
    emptyMessage.setVisible (rows.empty());
    updateAddButtons();
}

// Checks the row and then the stored index, so a row number from before a change gives null. The
// pointer leads into tracks and must not be kept once setKeyTracks has run.
const SolvaranKeyCharacterComponent::KeyTrack* SolvaranKeyCharacterComponent::trackForRow (int row) const
{
    if (row < 0 || row >= (int) rows.size())
        return nullptr;

    const auto index = rows[(size_t) row];
    return index >= 0 && index < (int) tracks.size() ? &tracks[(size_t) index] : nullptr;
}

void SolvaranKeyCharacterComponent::updateAddButtons()
{
    const auto* track = trackForRow (trackList.getSelectedRow());
    addButton.setButtonText (placement.addLabel.isEmpty() ? juce::String ("Add to Mix") : placement.addLabel);
    addButton.setTooltip (placement.addTooltip);
    replaceButton.setTooltip (placement.replaceTooltip);
    // Both buttons need a selected track, a host callback and the host's permission for that
    // action; placeSelected tests the same three again before it calls the host.
    addButton.setEnabled (track != nullptr && onPlaceTrack != nullptr && placement.canAdd);
    replaceButton.setEnabled (track != nullptr && onPlaceTrack != nullptr && placement.canReplace);
}

void SolvaranKeyCharacterComponent::placeSelected (int placement_)
{
    const auto* track = trackForRow (trackList.getSelectedRow());
    const auto allowed = placement_ == 0 ? placement.canAdd : placement.canReplace;

    if (track != nullptr && onPlaceTrack != nullptr && allowed)
        onPlaceTrack (track->reference, placement_);
}

void SolvaranKeyCharacterComponent::paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool rowSelected)
{
    const auto* track = trackForRow (row);

    if (track == nullptr)
        return;

    // The selected fill is translucent and the stripe applies to odd rows; other rows show the
    // list's own background.
    const auto selectedFill = lookAndFeelManager.getThemeColour (ThemeColour::accent).withAlpha (0.17f);
    const auto stripeFill = lookAndFeelManager.getThemeColour (ThemeColour::panel).brighter (0.045f);

    if (rowSelected)
        g.fillAll (selectedFill);
    else if (row % 2 == 1)
        g.fillAll (stripeFill);

    juce::ignoreUnused (height);
    const auto text = lookAndFeelManager.getThemeColour (ThemeColour::text);
    g.setColour (text.withAlpha (0.96f));
    g.setFont (rowFont);
    g.drawFittedText (track->title, { 9, 4, width - 18, 22 }, juce::Justification::centredLeft, 1);
    // Both fills are passed in because one muted colour has to serve selected and striped rows
    // alike.
    g.setColour (PluginThemeContrast::mutedTextOnRows (lookAndFeelManager, { selectedFill, stripeFill }));
    g.setFont (smallFont);
    g.drawFittedText (SolvaranKeyGuide::trackDetailText (reference, *track, selection.advancedModes()), { 9, 27, width - 18, 20 },
                      juce::Justification::centredLeft, 1);
}

juce::String SolvaranKeyCharacterComponent::getTooltipForRow (int row)
{
    const auto* track = trackForRow (row);
    return track != nullptr ? SolvaranKeyGuide::trackTooltip (reference, *track, selection.advancedModes()) : juce::String();
}

void SolvaranKeyCharacterComponent::selectedRowsChanged (int lastRowSelected)
{
    // The buttons are updated before the host is told, and also when the row holds no track, which
    // disables them.
    updateAddButtons();

    if (const auto* track = trackForRow (lastRowSelected); track != nullptr && onTrackSelected != nullptr)
        onTrackSelected (*track);
}

void SolvaranKeyCharacterComponent::listBoxItemDoubleClicked (int row, const juce::MouseEvent&)
{
    if (const auto* track = trackForRow (row); track != nullptr && onPreviewTrack != nullptr)
        onPreviewTrack (*track, track->path, track->metadataOnly);
}

void SolvaranKeyCharacterComponent::listBoxItemClicked (int row, const juce::MouseEvent& e)
{
    if (! e.mods.isPopupMenu())
        return;

    // Selects the row under the mouse if needed, so the menu and the two buttons refer to the same
    // track. The track is looked up afterwards, once the selection callbacks have run.
    if (! trackList.isRowSelected (row))
        trackList.selectRow (row);

    const auto* track = trackForRow (row);

    if (track == nullptr || onPlaceTrack == nullptr)
        return;

    juce::PopupMenu menu;
    menu.setLookAndFeel (lookAndFeelManager.getLookAndFeel (1));
    // The add item stays in the menu greyed out when adding is not possible, while the replace
    // item is left out altogether.
    menu.addItem (1, placement.addMenuText, placement.canAdd);

    if (placement.canReplace)
        menu.addItem (2, placement.replaceMenuText);

    // The menu answers later, when the track list may have been replaced or the page deleted. The
    // callback therefore takes its own copy of the reference and a SafePointer that turns null
    // with the page.
    const auto reference_ = track->reference;
    juce::Component::SafePointer<SolvaranKeyCharacterComponent> safe (this);

    // Modal loops are off: the menu answers asynchronously.
    menu.showMenuAsync (juce::PopupMenu::Options().withMousePosition(), [safe, reference_] (int result)
    {
        // Closing the menu without a choice gives 0 and does nothing; results 1 and 2 become
        // placement codes 0 and 1.
        if (safe != nullptr && safe->onPlaceTrack != nullptr && (result == 1 || result == 2))
            safe->onPlaceTrack (reference_, result - 1);
    });
}

//==============================================================================
void SolvaranKeyCharacterComponent::paint (juce::Graphics& g)
{
    g.fillAll (lookAndFeelManager.getBackgroundColour());
    lookAndFeelManager.drawPanelFrame (g, getLocalBounds());

    // contentPanel, lowerArea and dividerX come from the last resized, so the frame and divider
    // follow the layout of the children.
    const auto panel = contentPanel.toFloat();
    g.setColour (lookAndFeelColour (*this, juce::ListBox::backgroundColourId));
    g.fillRoundedRectangle (panel, 6.0f);
    const auto outline = lookAndFeelColour (*this, juce::ListBox::outlineColourId);
    g.setColour (outline);
    g.drawRoundedRectangle (panel, 6.0f, 1.0f);

    if (lowerArea.getWidth() > 0 && lowerArea.getHeight() > 0)
    {
        g.setColour (outline.withAlpha (0.72f));
        g.drawVerticalLine (dividerX, (float) lowerArea.getY(), (float) lowerArea.getBottom());
    }
}

// Cuts the page into strips from the top down, then splits the rest into a card column and a track
// column. Besides a new size, a rebuild calls it too, because the two views place different
// controls.
void SolvaranKeyCharacterComponent::resized()
{
    const auto advanced = selection.advancedModes();
    auto area = getLocalBounds().reduced (14);
    area.setSize (juce::jmax (0, area.getWidth()), juce::jmax (0, area.getHeight()));

    auto header = takeTop (area, 42);
    backButton.setBounds (takeLeft (header, 140).reduced (0, 4));
    takeLeft (header, 10);
    titleLabel.setBounds (takeTop (header, 24));
    subtitleLabel.setBounds (header);

    takeTop (area, 10);
    contentPanel = area;
    auto inner = contentPanel.reduced (14);

    auto row = takeTop (inner, 30);
    majorMinorButton.setBounds (takeLeft (row, 132));
    takeLeft (row, 10);
    advancedModesButton.setBounds (takeLeft (row, 148));

    if (advanced)
    {
        takeLeft (row, 14);
        modeLabel.setBounds (takeLeft (row, 44));
        takeLeft (row, 4);
        modeList.setBounds (takeLeft (row, 208));
    }

    takeLeft (row, 10);
    referenceLabel.setBounds (row);
    takeTop (inner, 8);

    // At a page width of 1000, inner starts at x 28 and is 944 wide, so each column gets 467. The
    // divider falls at 500, in the middle of the gap of 10, and the track list starts at 505.
    const auto leftWidth = getWidth() >= 68 ? juce::jmin (inner.getWidth(), (inner.getWidth() - 10) / 2) : 0;
    auto left = inner.withWidth (leftWidth);
    auto right = inner.withTrimmedLeft (leftWidth);
    dividerX = inner.getX() + leftWidth + 5;

    auto captions = takeTop (left, 20);
    auto rightCaptions = takeTop (right, 20);
    takeTop (left, 4);
    takeTop (right, 4);
    // left and right are copies of inner, so the 20 and 4 pixels taken from them have to be taken
    // from inner as well.
    takeTop (inner, 24);

    // Leaves out the scroll bar's width, so the captions line up with the cards below them.
    const auto captionWidth = juce::jmax (0, leftWidth - cardViewport.getScrollBarThickness());
    captions.setWidth (captionWidth);

    if (advanced)
    {
        // The pair of order buttons is 166 wide: 98 for the chromatic button and the remaining 68
        // for the fifths button.
        auto pair = takeRight (captions, juce::jmin (captionWidth, 166));
        chromaticButton.setBounds (takeLeft (pair, juce::jmin (captionWidth, 98)));
        fifthsButton.setBounds (pair);
        takeRight (captions, 8);
        leftCaption.setBounds (captions);
        rightCaption.setBounds ({});
    }
    else
    {
        leftCaption.setBounds (takeLeft (captions, juce::jmin (captionWidth, (captionWidth - 10) / 2)));
        takeLeft (captions, 10);
        rightCaption.setBounds (captions);
    }

    takeLeft (rightCaptions, 10);
    trackCount.setBounds (takeRight (rightCaptions, 78));
    tracksCaption.setBounds (rightCaptions);

    lowerArea = { inner.getX(), inner.getY(), inner.getWidth(), inner.getHeight() };

    // The bottom strip of up to 30 holds the keyboard and the placement buttons. The lists above
    // end 8 pixels short of it, or less when there is no room.
    auto bottom = inner.removeFromBottom (juce::jmin (30, inner.getHeight()));
    const auto listHeight = juce::jmax (0, inner.getHeight() - juce::jmin (8, inner.getHeight()));

    auto rightBottom = bottom.withTrimmedLeft (leftWidth);
    replaceButton.setBounds (takeRight (rightBottom, 96));
    takeRight (rightBottom, 5);
    addButton.setBounds (takeRight (rightBottom, 128));

    cardViewport.setBounds (inner.getX(), inner.getY(), leftWidth, listHeight);
    modeKeyboard.setBounds (inner.getX(), bottom.getY(), leftWidth, bottom.getHeight());

    const auto listX = inner.getX() + leftWidth + juce::jmin (10, right.getWidth());
    const auto listBounds = juce::Rectangle<int> (listX, inner.getY(), juce::jmax (0, inner.getRight() - listX), listHeight);
    trackList.setBounds (listBounds);
    emptyMessage.setBounds (listBounds.reduced (juce::jmin (18, listBounds.getWidth() / 2), juce::jmin (18, listBounds.getHeight() / 2)));

    // The scroll bar's width is set aside whether or not it shows, so the cards do not change
    // width or slide under it.
    const auto cardWidth = juce::jmax (1, cardViewport.getWidth() - cardViewport.getScrollBarThickness());
    // Twelve tonics give a height of 768 in the advanced view and 1056 in the other.
    cardContainer.setSize (cardWidth, advanced ? 12 * cardRowAdvanced : 12 * cardRowMajorMinor);

    for (int i = 0; i < 12; ++i)
    {
        if (advanced)
        {
            // The advanced view has one card per tonic and places the first twelve; the rest are
            // left where they were.
            cards[(size_t) i]->setBounds (0, cardRowAdvanced * i, cardWidth, 59);
            continue;
        }

        // Row i holds cards 2i and 2i + 1. With a card width of 400, the left card is 195 wide,
        // the gap 10, and the right card runs from 205 to 400.
        const auto a = juce::jmin (cardWidth, (cardWidth - 10) / 2);
        const auto gap = juce::jmin (cardWidth - a, 10);
        cards[(size_t) (2 * i)]->setBounds (0, cardRowMajorMinor * i, a, 83);
        cards[(size_t) (2 * i + 1)]->setBounds (a + gap, cardRowMajorMinor * i, cardWidth - a - gap, 83);
    }

    // Comes last because the scroll target needs the final heights of the viewport and the
    // container.
    scrollToSelectedCard();
}

// Scrolls once per request and then clears pendingScroll, so a later resize does not pull the user
// back from where they have scrolled.
void SolvaranKeyCharacterComponent::scrollToSelectedCard()
{
    if (! selection.pendingScroll)
        return;

    const auto viewportHeight = cardViewport.getHeight();
    const auto target = selection.scrollTarget (viewportHeight, cardContainer.getHeight());

    // A negative target means there is nothing to scroll to, so the request is dropped.
    if (target < 0)
    {
        selection.pendingScroll = false;
        return;
    }

    // Before the page has a height the request stays pending, and the next resized tries again.
    if (viewportHeight < 1)
        return;

    cardViewport.setViewPosition (0, target);
    selection.pendingScroll = false;
}
