/*
 * Shows the Mix's root and mode masks as toggle buttons and sends clicks to the planning settings.
 * The page keeps no copy of the masks: refresh() reads them from the logic's document and sets the
 * buttons without notification, while the click handlers pass a button's new state to planning and
 * switch the button back on when the change is refused. Labels carry their text alpha as a
 * property, which applyThemeColours turns into a colour at a refresh or a change of look.
 * resized() stores the panel rectangle that paint() then fills and outlines.
 */
#include "ui/mix/SolvaranAllowedKeysPage.h"

namespace
{
    // These three limit the request to what is left, so a small window gives empty rectangles, not
    // negative ones: taking 42 from a height of 30 returns 30 and leaves 0.
    juce::Rectangle<int> takeTop (juce::Rectangle<int>& r, int n)   { return r.removeFromTop (juce::jlimit (0, r.getHeight(), n)); }
    juce::Rectangle<int> takeLeft (juce::Rectangle<int>& r, int n)  { return r.removeFromLeft (juce::jlimit (0, r.getWidth(), n)); }
    juce::Rectangle<int> takeRight (juce::Rectangle<int>& r, int n) { return r.removeFromRight (juce::jlimit (0, r.getWidth(), n)); }
    // The size stops at zero: a width of 20 shrunk by 14 gives 0, not -8, though the corner still
    // moves by 14.
    juce::Rectangle<int> shrunk (juce::Rectangle<int> r, int n)
    {
        return { r.getX() + n, r.getY() + n, juce::jmax (0, r.getWidth() - 2 * n), juce::jmax (0, r.getHeight() - 2 * n) };
    }

    // Mode bits in the order the row shows them: ionian, dorian, phrygian, lydian, mixolydian, aeolian.
    constexpr int modeRowOrder[] = { 0, 4, 5, 2, 3, 1 };

    // Labels drawn in the theme's text colour at this alpha; set again at every refresh, so a
    // change of theme reaches them.
    constexpr const char* textAlphaProperty = "textAlpha";

    // One set bit for each of the twelve roots and, below, for each of the six modes. refresh()
    // compares the masks with these to see whether anything is left to enable.
    constexpr std::uint16_t allRoots = 4095;
    constexpr std::uint8_t allModes = 63;
}

SolvaranAllowedKeysPage::SolvaranAllowedKeysPage (PluginLookAndFeelManager& manager, SolvaranMixPageLogic& logicToUse,
                                                  SolvaranPlanningSettings& settings, std::function<void()> backToSettings)
    : lookAndFeelManager (manager),
      logic (logicToUse),
      planning (settings)
{
    // Stores only the alpha, not a colour, because the colour depends on the theme and is worked
    // out later by applyThemeColours.
    const auto setUp = [] (juce::Label& label, const juce::String& content, const juce::Font& font, juce::Justification justification,
                           float alpha)
    {
        label.setText (content, juce::dontSendNotification);
        label.setFont (font);
        label.setJustificationType (justification);
        label.getProperties().set (textAlphaProperty, alpha);
    };

    const auto rowFont = manager.getFont (13.0f);
    setUp (title, "MIX  /  ALLOWED KEYS", manager.getFancyFont (20.0f), juce::Justification::centredRight, 1.0f);
    setUp (subtitle, "Choose roots and modes independently for the complete Mix.", rowFont, juce::Justification::centredRight, 0.84f);
    back.setTooltip ("Return to Mix settings");
    back.onClick = std::move (backToSettings);
    setUp (count, {}, rowFont, juce::Justification::centredLeft, 1.0f);
    count.getProperties().set ("accent", true);
    // setUp has just stored an alpha for this label; with it gone, applyThemeColours passes the
    // label over and does not replace its colour with the plain text colour.
    count.getProperties().remove (textAlphaProperty);
    setUp (rootsHeading, "Allowed roots", manager.getFancyFont (16.0f), juce::Justification::centredLeft, 1.0f);
    setUp (rootsNote, "A track's start and end roots must both be enabled.", rowFont, juce::Justification::topLeft, 0.84f);
    enableAllRoots.setTooltip ("Enable every root");
    enableAllRoots.onClick = [this] { planning.enableAllRoots(); };
    setUp (modesHeading, "Allowed modes", manager.getFancyFont (16.0f), juce::Justification::centredLeft, 1.0f);
    setUp (modesNote, "A track's start and end modes must both be enabled.", rowFont, juce::Justification::topLeft, 0.84f);
    enableAllModes.setTooltip ("Enable every supported mode");
    enableAllModes.onClick = [this] { planning.enableAllModes(); };
    setUp (footer, "The two filters are independent. For example, enabling only Eb permits Eb in any enabled mode; enabling only dorian "
                   "permits dorian in any enabled root. These are global track-eligibility constraints, not transition rules.",
           rowFont, juce::Justification::topLeft, 0.84f);

    // The notes wrap at their words onto the lines below rather than squeeze their letters.
    for (auto* label : { &rootsNote, &modesNote, &footer })
    {
        label->getProperties().set ("wordWrap", true);
        label->setMinimumHorizontalScale (1.0f);
    }

    // The labels must be children of the page, since applyThemeColours finds them by going through
    // getChildren().
    for (auto* child : std::initializer_list<juce::Component*> { &title, &subtitle, &back, &count, &rootsHeading, &rootsNote,
                                                                 &enableAllRoots, &modesHeading, &modesNote, &enableAllModes, &footer })
        addAndMakeVisible (child);

    const auto makeToggle = [this] (const juce::String& name, std::function<void()> onClick)
    {
        auto button = std::make_unique<SolvaranTextButton> (name);
        // The button flips its own state before onClick runs, so toggleRoot and toggleMode read
        // the state the user asked for, not the old one.
        button->setClickingTogglesState (true);
        button->setTooltip ("Allow tracks whose start and end keys use " + name);
        button->onClick = std::move (onClick);
        addAndMakeVisible (*button);
        return button;
    };

    // The loop index is the array place, the bit in the mask and the number given to planning, so
    // all three must stay in step.
    for (int root = 0; root < 12; ++root)
        roots[(size_t) root] = makeToggle (SolvaranPlanningSettings::rootName (root), [this, root] { toggleRoot (root); });

    for (int mode = 0; mode < 6; ++mode)
        modes[(size_t) mode] = makeToggle (SolvaranPlanningSettings::modeName (mode), [this, mode] { toggleMode (mode); });
}

SolvaranAllowedKeysPage::~SolvaranAllowedKeysPage()
{
    // The toggles go in the reverse order of their creation, modes before roots. Each one leaves
    // the page's child list as it is destroyed.
    for (auto it = modes.rbegin(); it != modes.rend(); ++it)
        it->reset();

    for (auto it = roots.rbegin(); it != roots.rend(); ++it)
        it->reset();
}

// Expects the button to have flipped already, because its state is the change that is asked for.
// The root must be 0 to 11; it is used as an index without a check.
void SolvaranAllowedKeysPage::toggleRoot (int root)
{
    auto& button = *roots[(size_t) root];

    // A refused change leaves the button off although the root is still allowed, so it is switched
    // back on, without a notification that could start another click.
    if (! planning.toggleRoot (root, button.getToggleState()))
        button.setToggleState (true, juce::dontSendNotification);
}

// Works as toggleRoot does, with the mode's bit number from 0 to 5. That is not the column in
// which the button is shown.
void SolvaranAllowedKeysPage::toggleMode (int mode)
{
    auto& button = *modes[(size_t) mode];

    if (! planning.toggleMode (mode, button.getToggleState()))
        button.setToggleState (true, juce::dontSendNotification);
}

void SolvaranAllowedKeysPage::applyThemeColours()
{
    const auto text = lookAndFeelManager.getThemeColour (ThemeColour::text);

    // The property, not the type alone, selects the labels to colour, so a label without it keeps
    // the colour it has.
    for (auto* child : getChildren())
        if (auto* label = dynamic_cast<juce::Label*> (child); label != nullptr && label->getProperties().contains (textAlphaProperty))
            label->setColour (juce::Label::textColourId, text.withAlpha ((float) label->getProperties()[textAlphaProperty]));
}

void SolvaranAllowedKeysPage::lookAndFeelChanged()
{
    applyThemeColours();
}

void SolvaranAllowedKeysPage::refresh()
{
    const auto& strategy = logic.document().settings.strategy;
    applyThemeColours();

    for (int root = 0; root < 12; ++root)
    {
        // Root n is on when bit n is set: a mask of 9 (binary 1001) lights roots 0 and 3. Without
        // dontSendNotification, mirroring the document could set off the click handlers and edit
        // it.
        roots[(size_t) root]->setToggleState (((strategy.allowedRoots >> root) & 1u) != 0, juce::dontSendNotification);
        roots[(size_t) root]->setEnabled (true);
    }

    for (int mode = 0; mode < 6; ++mode)
    {
        modes[(size_t) mode]->setToggleState (((strategy.allowedModes >> mode) & 1u) != 0, juce::dontSendNotification);
        modes[(size_t) mode]->setEnabled (true);
    }

    // Each button is live only while its own mask lacks a bit.
    enableAllRoots.setEnabled (strategy.allowedRoots != allRoots);
    enableAllModes.setEnabled (strategy.allowedModes != allModes);
    count.setText (SolvaranPlanningSettings::describeAllowedKeys (strategy.allowedRoots, strategy.allowedModes).toUpperCase() + " ENABLED",
                   juce::dontSendNotification);
    count.setTooltip (SolvaranPlanningSettings::allowedKeysSummary (strategy.allowedRoots, strategy.allowedModes));
}

void SolvaranAllowedKeysPage::paint (juce::Graphics& g)
{
    lookAndFeelManager.drawPanelFrame (g, getLocalBounds());
    g.setColour (findColour (juce::ListBox::backgroundColourId));
    // Uses the rectangle left by the last resized(), so the frame follows the layout without
    // working it out again.
    g.fillRoundedRectangle (panelBounds.toFloat(), 6.0f);
    g.setColour (findColour (juce::ListBox::outlineColourId));
    g.drawRoundedRectangle (panelBounds.toFloat(), 6.0f, 1.0f);
}

void SolvaranAllowedKeysPage::resized()
{
    auto area = shrunk (getLocalBounds(), 14);
    auto header = takeTop (area, 42);
    // Of the header's 42, 4 go above and 4 below, which leaves a button 34 high. The top trim is
    // limited for a header shorter than that.
    back.setBounds (takeLeft (header, 138).withTrimmedTop (juce::jmin (4, header.getHeight())).withTrimmedBottom (4));
    takeLeft (header, 10);
    title.setBounds (takeTop (header, 24));
    subtitle.setBounds (header);

    takeTop (area, 10);
    // Kept before the inner margin is taken, because paint() needs the outer edge of the panel.
    panelBounds = area;
    auto inner = shrunk (panelBounds, 18);

    count.setBounds (takeTop (inner, 28));
    takeTop (inner, 10);

    // Six buttons have five gaps of 6 between them, hence the 30. An inner width of 634 gives 604
    // / 6 = 100 for a button and a pitch of 106.
    const auto buttonWidth = juce::jmax (0, (inner.getWidth() - 30) / 6);
    const auto pitch = buttonWidth + 6;

    // Takes 58 from the top of the inner area: 28 for the heading row, 24 for the note and 6 of
    // space. The button is cut from the right first, so the heading gets what remains.
    const auto section = [&] (juce::Label& heading, SolvaranTextButton& enableAll, juce::Label& note)
    {
        auto row = takeTop (inner, 28);
        enableAll.setBounds (takeRight (row, 96));
        takeRight (row, 8);
        heading.setBounds (row);
        note.setBounds (takeTop (inner, 24));
        takeTop (inner, 6);
    };

    // A row of six buttons; the last runs to the inner right edge.
    const auto placeRow = [&] (juce::Rectangle<int> row, auto buttonAt)
    {
        for (int column = 0; column < 6; ++column)
        {
            const auto x = row.getX() + column * pitch;
            // The last column takes up the remainder of the division: at a width of 634 it runs
            // from 530 to 634 and is 104 wide, the others 100.
            const auto right = column == 5 ? row.getRight() : juce::jmin (row.getRight(), x + buttonWidth);
            buttonAt (column)->setBounds (x, row.getY(), juce::jmax (0, right - x), row.getHeight());
        }
    };

    section (rootsHeading, enableAllRoots, rootsNote);
    // Room for two rows of 32 with a gap of 6, which is why the second row starts 38 down.
    auto grid = takeTop (inner, 70);
    placeRow (grid.withHeight (juce::jmin (32, grid.getHeight())), [this] (int column) { return roots[(size_t) column].get(); });
    placeRow (grid.withTrimmedTop (38).withHeight (32), [this] (int column) { return roots[(size_t) column + 6].get(); });

    takeTop (inner, 20);
    section (modesHeading, enableAllModes, modesNote);
    // Only the places follow modeRowOrder; the array stays in bit order. Column 1, for example,
    // shows the button of bit 4.
    placeRow (takeTop (inner, 32), [this] (int column) { return modes[(size_t) modeRowOrder[column]].get(); });

    takeTop (inner, 24);
    footer.setBounds (inner);
}
