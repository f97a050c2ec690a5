/*
 * Draws the prioritised rule list of a Mix's transition profile and builds the settings page
 * around it. The document holds the values: an edit goes to the planning or rule command object,
 * and refresh() copies the stored state back into the controls. List and page each have a
 * refreshing flag that keeps such a write from being taken for a user's edit. Editors, browsers
 * and resets are reached through hooks, which may be unset. The layout depends on the stored BPM
 * strategy, so refresh() also calls resized(), and paint() frames the two panels at the bounds
 * resized() stored.
 */
#include "ui/mix/SolvaranMixSettingsPage.h"

#include "mix/rules/SolvaranTransitionPresetCatalog.h"
#include "ui/shared/SolvaranPageLayout.h"

#include <zov_common/gui/PluginThemeContrast.h>

namespace
{
    using Part = SolvaranMixPageLogic::RefreshPart;

    // Rectangles hand out pixels from their edges, never more than remain.
    juce::Rectangle<int> takeTop (juce::Rectangle<int>& r, int n)    { return r.removeFromTop (juce::jlimit (0, r.getHeight(), n)); }
    juce::Rectangle<int> takeBottom (juce::Rectangle<int>& r, int n) { return r.removeFromBottom (juce::jlimit (0, r.getHeight(), n)); }
    juce::Rectangle<int> takeLeft (juce::Rectangle<int>& r, int n)   { return r.removeFromLeft (juce::jlimit (0, r.getWidth(), n)); }
    juce::Rectangle<int> takeRight (juce::Rectangle<int>& r, int n)  { return r.removeFromRight (juce::jlimit (0, r.getWidth(), n)); }
    // Insets by n on all four sides and stops at an empty size instead of a negative one: with n =
    // 14 a width of 100 becomes 72, and a width of 20 becomes 0 instead of -8.
    juce::Rectangle<int> shrunk (juce::Rectangle<int> r, int n)
    {
        return { r.getX() + n, r.getY() + n, juce::jmax (0, r.getWidth() - 2 * n), juce::jmax (0, r.getHeight() - 2 * n) };
    }

    // The rows of the Mix options panel above the detail description, at their full heights.
    constexpr int optionRowsHeight = 26 + 20 + 4 * (6 + 20 + 28 + 20) + 6 + 20 + 22 + 2;

    int buttonWidth (juce::Button& button)  { return getTextButtonWidth (button) + 12; }

    // Sets up a label without notifying listeners. A property name, when given, is set to true
    // among the component's properties; null leaves the properties as they are.
    void style (juce::Label& label, const juce::String& text, const juce::Font& font, const char* property = nullptr,
                juce::Justification justification = juce::Justification::centredLeft)
    {
        label.setText (text, juce::dontSendNotification);
        label.setFont (font);
        label.setJustificationType (justification);

        if (property != nullptr)
            label.getProperties().set (property, true);
    }

    // Ids count up from 1 because a ComboBox uses 0 for "nothing selected". refresh() selects a
    // stored enum value v as id v + 1, so the order of the texts must follow the numeric order of
    // the enum: a stored value of 2 shows the third text.
    void fill (juce::ComboBox& box, std::initializer_list<const char*> items)
    {
        int id = 1;

        for (auto* item : items)
            box.addItem (item, id++);
    }

    constexpr const char* helpMessage =
        "This ordered list decides which directed key transitions a Mix may use. Any enabled matching rule accepts a transition; "
        "the first matching rule supplies its priority and explanation.\n\n"
        "Use Add or Edit to open the Rule Builder. Each alternative describes one complete way a transition can match, and a "
        "transition is accepted when any alternative matches. Drag selected rows to change their priority. Double-clicking a "
        "list row also opens it.\n\n"
        "A preset replaces the complete profile with a reusable factory or user starting point. Any later rule edit marks that "
        "preset as modified; the exact profile remains saved with this Mix, so updating or deleting a preset never changes an "
        "existing Mix.";
}

//==============================================================================
SolvaranStrategyList::SolvaranStrategyList (PluginLookAndFeelManager& manager, SolvaranTransitionRuleCommands& commandsToUse)
    : juce::ListBox ("Relation-rule priority", nullptr),
      lookAndFeelManager (manager),
      commands (commandsToUse),
      rowFont (manager.getFont (13.0f)),
      detailFont (manager.getFont (10.5f))
{
    // The list is its own model, so the ListBox calls the row, paint, selection and drag overrides
    // below on this same object.
    setModel (this);
    setOutlineThickness (1);
    setRowHeight (42);
    setMultipleSelectionEnabled (true);
    setTooltip ("Drag one or more selected rules to change their priority");
}

SolvaranStrategyList::~SolvaranStrategyList()
{
    // Detaches the model before the ListBox base is destroyed, because the overrides it would call
    // belong to this derived part, which is gone by then.
    setModel (nullptr);
}

// Brings the rows and the highlighted selection in line with the command object. The selection is
// owned there; the ListBox holds only a copy, which is rebuilt here after rules were added,
// removed or moved.
void SolvaranStrategyList::reload()
{
    // updateContent() drops selected rows that lie past a shortened list and reports that through
    // selectedRowsChanged(). Without the flag, the trimmed selection would be written over the one
    // in the command object that is about to be read.
    const juce::ScopedValueSetter<bool> writing (refreshing, true);
    // The row count has to be current before the selection is set, since the ListBox discards
    // selected rows beyond the count it knows.
    updateContent();
    juce::SparseSet<int> rows;

    // A SparseSet takes half-open ranges, so a single row 3 goes in as 3 up to but not including
    // 4. Neighbouring rows merge into one range by themselves.
    for (auto row : commands.selectedIndices())
        rows.addRange ({ row, row + 1 });

    setSelectedRows (rows, juce::dontSendNotification);
    repaint();
}

int SolvaranStrategyList::getNumRows()
{
    return (int) commands.profile().rules.size();
}

// Draws one rule as a drag grip, its rank, two lines of text and its ON or OFF mark. The fixed
// columns are: grip from 6, rank from 15 to 35, text from 39 to width - 48, mark from width - 42
// to width - 8. In a row 300 wide the text ends at 252 and the mark starts at 258, so a change to
// one column has to be carried over to its neighbours.
void SolvaranStrategyList::paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool selected)
{
    const auto& profile = commands.profile();

    // A ListBox can ask for a row beyond the end of the model, for instance when it repaints
    // before its content was updated, so the index is checked before the vector is read.
    if (row < 0 || row >= (int) profile.rules.size())
        return;

    const auto& rule = profile.rules[(size_t) row];
    const auto highlight = lookAndFeelManager.getThemeColour (ThemeColour::accent);
    const auto text = lookAndFeelManager.getThemeColour (ThemeColour::text);

    const auto selectedFill = highlight.withAlpha (0.16f);
    const auto stripeFill = lookAndFeelManager.getThemeColour (ThemeColour::panel).brighter (0.045f);

    if (selected)
        g.fillAll (selectedFill);
    else if (row % 2 == 1)
        g.fillAll (stripeFill);

    // A rule switched off reads quieter than the others, in the muted text colour that stays
    // readable on every row of the list, plain or selected.
    const auto quiet = PluginThemeContrast::mutedTextOnRows (lookAndFeelManager, { selectedFill, stripeFill });

    // The grip is two columns of three dots centred on the row. At a height of 42 they start at x
    // = 6 and 10 and at y = 16, 20 and 24, and they fade further when the rule is off.
    g.setColour (text.withAlpha (rule.enabled ? 0.40f : 0.20f));

    for (int column = 0; column < 2; ++column)
        for (int dot = 0; dot < 3; ++dot)
            g.fillEllipse ((float) (6 + 4 * column), (float) (height / 2 - 5 + 4 * dot), 2.0f, 2.0f);

    // The number shown is the rank from the profile, counted from 0 there and from 1 here, and not
    // the row number. A negative rank is drawn as a dash.
    const auto rank = profile.enabledRank (row);
    g.setColour (rule.enabled ? text.withAlpha (0.95f) : quiet);
    g.setFont (rowFont);
    g.drawText (rank >= 0 ? juce::String (rank + 1) : juce::String ("-"), 15, 0, 20, height, juce::Justification::centred, true);
    // Name and description each get half the row height, and the lower box starts 2 pixels above
    // the middle. At a height of 42 the boxes span 2 to 23 and 19 to 40; they overlap slightly,
    // but each line is centred in its own box.
    g.drawFittedText (rule.name, 39, 2, width - 87, height / 2, juce::Justification::centredLeft, 1);

    g.setFont (detailFont);
    g.setColour (! rule.enabled ? quiet : text.withAlpha (selected ? 1.0f : 0.84f));
    g.drawFittedText (SolvaranTransitionProfile::describeRule (rule), 39, height / 2 - 2, width - 87, height / 2,
                      juce::Justification::centredLeft, 1);

    // A rule switched on says so in the accent, readable on every row as the muted text is.
    g.setColour (rule.enabled ? PluginThemeContrast::readableOnRows (lookAndFeelManager, highlight, { selectedFill, stripeFill }) : quiet);
    g.drawText (rule.enabled ? "ON" : "OFF", width - 42, 0, 34, height, juce::Justification::centredRight, true);
}

void SolvaranStrategyList::listBoxItemDoubleClicked (int, const juce::MouseEvent&)
{
    if (onEditRule != nullptr)
        onEditRule();
}

// Passes a selection made by the user on to the command object. The selection that reload()
// restores is kept out by the flag, so data flows in one direction at a time.
void SolvaranStrategyList::selectedRowsChanged (int)
{
    if (refreshing)
        return;

    std::vector<int> rows;
    const auto selection = getSelectedRows();

    // Indexing a SparseSet walks its single values in ascending order, not its ranges: a selection
    // of rows 1, 3 and 4 has size 3 and yields exactly those three numbers.
    for (int i = 0; i < selection.size(); ++i)
        rows.push_back (selection[i]);

    commands.selectRows (rows);

    // This runs after selectRows(), because the page answers it by asking the same command object
    // for the new button state.
    if (onSelectionChanged != nullptr)
        onSelectionChanged();
}

juce::var SolvaranStrategyList::getDragSourceDescription (const juce::SparseSet<int>& selection)
{
    std::vector<int> rows;

    for (int i = 0; i < selection.size(); ++i)
        rows.push_back (selection[i]);

    // The command object builds the description that travels with the drag;
    // isInterestedInDragSource() and itemDropped() hand it back to the same class to be recognised
    // and unpacked.
    return commands.dragDescription (rows);
}

juce::MouseCursor SolvaranStrategyList::getMouseCursorForRow (int row)
{
    return row >= 0 && row < getNumRows() ? juce::MouseCursor::DraggingHandCursor : juce::MouseCursor::NormalCursor;
}

// Accepts only drags that began in this very list and carry rules, so rows from another list, even
// one of the same type, are refused. A disabled list takes no drops either.
bool SolvaranStrategyList::isInterestedInDragSource (const SourceDetails& details)
{
    return isEnabled() && details.sourceComponent.get() == this
        && SolvaranTransitionRuleCommands::isRuleDrag (details.description);
}

// The index names a gap between rows, not a row: in a list of four rows, 0 is above the first and
// 4 is below the last. The list is repainted only when the gap changes, since drag moves arrive
// for every small mouse movement.
void SolvaranStrategyList::updateDropIndex (const SourceDetails& details)
{
    const auto index = getInsertionIndexForPosition (details.localPosition.x, details.localPosition.y);

    if (index != dropInsertionIndex)
    {
        dropInsertionIndex = index;
        repaint();
    }
}

void SolvaranStrategyList::itemDragEnter (const SourceDetails& details) { updateDropIndex (details); }
void SolvaranStrategyList::itemDragMove (const SourceDetails& details)  { updateDropIndex (details); }

void SolvaranStrategyList::itemDragExit (const SourceDetails&)
{
    // -1 means that no insertion line is shown; paintOverChildren() tests for a negative index.
    dropInsertionIndex = -1;
    repaint();
}

void SolvaranStrategyList::itemDropped (const SourceDetails& details)
{
    // The target gap is worked out again from the drop position, so the result does not depend on
    // the last drag move having arrived. It is negative when the position lies outside the list's
    // width, and then nothing is reordered.
    const auto index = getInsertionIndexForPosition (details.localPosition.x, details.localPosition.y);
    // A drop need not be followed by itemDragExit(), so the insertion line has to be cleared here
    // as well or it could stay on screen.
    dropInsertionIndex = -1;
    repaint();

    // The dragged rules are passed on by id and only the target is a position. That position
    // counts the gaps of the list as it stands before the move.
    if (details.description.isArray() && index >= 0)
        commands.reorder (SolvaranTransitionRuleCommands::idsOfDrag (details.description), index);
}

// Draws the insertion line over the row components; drawn in paint() it would be hidden beneath
// them.
void SolvaranStrategyList::paintOverChildren (juce::Graphics& g)
{
    juce::ListBox::paintOverChildren (g);

    if (dropInsertionIndex < 0)
        return;

    // The position is also valid for the index one past the last row, which puts the line below
    // that row. It already includes scrolling because it is relative to the list component.
    const auto rowTop = getRowPosition (dropInsertionIndex, true).getY();
    // Keeps the 3 pixel line inside the list at both ends: in a list 200 high, y stays between 2
    // and 198. The inner jmax keeps the upper limit from falling below the lower one when the list
    // is hardly any height at all.
    const auto y = (float) juce::jlimit (2, juce::jmax (2, getHeight() - 2), rowTop);
    g.setColour (lookAndFeelManager.getThemeColour (ThemeColour::accent));
    g.fillRoundedRectangle (4.0f, y - 1.5f, (float) getWidth() - 8.0f, 3.0f, 1.5f);
}

//==============================================================================
SolvaranMixSettingsPage::SolvaranMixSettingsPage (PluginLookAndFeelManager& manager, SolvaranMixPageLogic& logicToUse,
                                                  SolvaranPlanningSettings& settings, SolvaranTransitionRuleCommands& ruleCommands,
                                                  Hooks hooksToUse)
    : ruleList (manager, ruleCommands),
      lookAndFeelManager (manager),
      logic (logicToUse),
      planning (settings),
      rules (ruleCommands),
      hooks (std::move (hooksToUse)),
      rowFont (manager.getFont (13.0f)),
      detailFont (manager.getFont (10.5f))
{
    const auto fancy = [&manager] (float height) { return manager.getFancyFont (height); };

    style (title, "MIX  /  SETTINGS", fancy (20.0f), nullptr, juce::Justification::centredRight);
    style (subtitle, "Configure the planning rules saved with this Mix.", rowFont, "muted", juce::Justification::centredRight);
    back.setTooltip ("Return to the Mix tracklist");
    resetMixSettings.setTooltip ("Restore factory planning settings for this Mix without changing its tracklist or details");
    presets.setTooltip ("Save, apply, and manage presets for this Mix's complete planning settings");
    style (profileHeading, "Transition profile", fancy (16.0f));
    help.setTooltip ("Explain rule priority and editing");
    style (ruleCounter, {}, detailFont, "accent");
    style (presetLabel, "Preset", rowFont);
    presetButton.setTooltip ("Browse factory and user transition presets, or save this Mix's profile for reuse");
    addRule.setTooltip ("Add a relation rule");
    editRule.setTooltip ("Edit the selected relation rule in the Rule Builder");
    toggleRules.setTooltip ("Enable or disable the selected relation rules");
    resetProfile.setTooltip ("Restore the General Purpose transition preset");
    moreRules.setTooltip ("Duplicate or delete transition rules");

    style (bpmMatchingLabel, "BPM matching", rowFont);
    fill (bpmMatching, { "Ignore BPM", "Same Mix BPM", "Same Mix BPM + pitch shifts", "Same Mix BPM + keylock" });
    halfDoubleTime.setTooltip ("Also offer tracks whose authoritative BPM is half or double the Mix BPM. The ratio changes matching "
                               "only; it does not alter stored BPM or playback speed.");
    style (pitchRangeLabel, "Pitch range", rowFont);
    pitchRangeLabel.setTooltip ("Allow up to this many semitones of speed-induced pitch change. Each track uses the allowed adjustment "
                                "closest to the Mix BPM; ties prefer less pitch change.");
    pitchOne.setTooltip ("Allow speed-induced pitch changes up to one semitone in either direction.");
    pitchTwo.setTooltip ("Allow speed-induced pitch changes up to two semitones in either direction, including one-semitone changes.");

    // The shared group id makes the two buttons exclude each other, which works because both are
    // children of this page. The group number must not be reused for other buttons on the page.
    for (auto* button : { &pitchOne, &pitchTwo })
    {
        button->setClickingTogglesState (true);
        button->setRadioGroupId (53);
    }

    pitchOne.setConnectedEdges (juce::Button::ConnectedOnRight);
    pitchTwo.setConnectedEdges (juce::Button::ConnectedOnLeft);
    style (bpmDescription, {}, detailFont, "muted", juce::Justification::topLeft);
    bpmDescription.getProperties().set ("wordWrap", true);

    // Sets up one of the two BPM allowances in whole steps from 0 to maximum. The lambda itself is
    // gone after the constructor, but the callbacks it installs stay valid: they hold the page
    // pointer, a copy of fromMixBpm and a reference to the slider member, not to a local.
    const auto setUpAllowance = [&] (juce::Label& caption, const char* captionText, juce::Slider& slider, const char* sliderTitle,
                                     int maximum, juce::Label& value, juce::Label& zero, juce::Label& top, bool fromMixBpm)
    {
        style (caption, captionText, rowFont);
        slider.setSliderStyle (juce::Slider::LinearHorizontal);
        slider.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
        slider.setTitle (sliderTitle);
        slider.setRange (0.0, (double) maximum, 1.0);
        // A double-click, or a single click with Alt held, returns the slider to 0, the exact
        // match.
        slider.setDoubleClickReturnValue (true, 0.0, juce::ModifierKeys::altModifier);
        // The strategy is read from the document each time a text is needed, so the wording
        // follows a change of BPM matching without the function being installed again.
        slider.textFromValueFunction = [this] (double v)
        {
            // Under keylock the allowances compare the tempos before keylock.
            const auto text = SolvaranPlanningSettings::bpmValueText (v);
            return logic.document().settings.strategy.bpmStrategy == BpmStrategy::keylock ? text + " before keylock" : text;
        };
        // The destructor takes this look off both sliders again.
        manager.setLookAndFeel (&slider, manager.getLookAndFeel (0), 0, 0);
        slider.onValueChange = [this, &slider, fromMixBpm]
        {
            if (! refreshing)
            {
                // The last argument tells the planning object whether the mouse is still holding
                // the slider. A drag therefore arrives as a run of changes marked as dragging and
                // is closed by onDragEnd, while a key press or wheel step arrives unmarked.
                planning.setBpmLimits (fromMixBpm, slider.getValue(), isBpmSliderDragging (slider));
                // Reads both allowances back from the document, so the sliders and value labels
                // show what was stored and not merely what was asked for.
                updateBpmLimitControls();
            }
        };
        slider.onDragEnd = [this] { sliderDragEnded(); };
        style (value, {}, manager.getFont (14.0f), "accent", juce::Justification::centredRight);
        style (zero, "0 = exact", detailFont, "muted");
        style (top, juce::String (maximum), detailFont, "muted", juce::Justification::centredRight);
    };

    setUpAllowance (adjustmentCaption, "From Mix BPM", adjustmentSlider, "BPM allowance from Mix BPM", 24,
                    adjustmentValue, adjustmentZero, adjustmentMaximum, true);
    setUpAllowance (differenceCaption, "Between tracks", differenceSlider, "BPM allowance between tracks", 12,
                    differenceValue, differenceZero, differenceMaximum, false);

    style (optionsHeading, "Mix options", fancy (16.0f));
    style (optionsSubtitle, "These options are saved with the active Mix.", detailFont, "muted", juce::Justification::topLeft);
    style (keyDetectionLabel, "Key detection", rowFont);
    fill (keyDetection, { "Benchmark-Guided Modal", "Benchmark Major/minor", "Chroma-Driven Modal" });
    style (keyMatchingLabel, "Key matching", rowFont);
    fill (keyMatching, { "Start / end keys", "Whole-track key" });
    style (relationshipLabel, "Start / end key relationship", rowFont);
    fill (relationship, { "Require same start / end", "Prefer same start / end", "Allow either equally",
                          "Prefer different start / end", "Require different start / end" });
    style (searchQualityLabel, "Search quality", rowFont);
    fill (searchQuality, { "Auto", "Optimal" });
    style (detailLabel, "Solvaran detail", rowFont);
    detailRanking.setTooltip ("Rerank accepted transitions by how strongly the full outgoing and incoming chroma distributions support "
                              "the accepted root/mode relationship\nUses this Mix's contour and reference SPL.");

    for (auto* label : { &keyDetectionDescription, &keyMatchingDescription, &relationshipDescription, &searchQualityDescription,
                         &detailDescription })
        style (*label, {}, detailFont, "muted", juce::Justification::topLeft);

    detailDescription.setText ("Uses this Mix's contour and reference SPL.", juce::dontSendNotification);

    // Commands. A refresh writes the controls without notification; the guard is for the rest.
    const auto unlessRefreshing = [this] (std::function<void()> command)
    {
        return [this, command = std::move (command)] { if (! refreshing) command(); };
    };

    // The callbacks hold a bare page pointer. That is sound because the buttons are members of the
    // page and cannot outlive it.
    back.onClick = [this] { if (hooks.back != nullptr) hooks.back(); };
    resetMixSettings.onClick = [this] { if (hooks.resetMixSettings != nullptr) hooks.resetMixSettings(); };
    presets.onClick = [this] { if (hooks.showMixSettingsPresets != nullptr) hooks.showMixSettingsPresets(); };
    help.onClick = [this] { showTransitionProfileHelp(); };
    presetButton.onClick = [this] { if (hooks.showTransitionPresets != nullptr) hooks.showTransitionPresets(); };
    resetProfile.onClick = [this] { if (hooks.resetTransitionProfile != nullptr) hooks.resetTransitionProfile(); };
    addRule.onClick = [this] { newRelationRule(); };
    editRule.onClick = [this] { editSelectedRule(); };
    toggleRules.onClick = [this] { rules.setRulesEnabled(); };
    moreRules.onClick = [this] { duplicateOrDeleteRules(); };
    // reload() does not report the selection it restores, so this covers changes made by the user;
    // refresh() updates the rule buttons itself after reloading the list.
    ruleList.onSelectionChanged = [this] { if (! refreshing) updateRuleButtons(); };
    ruleList.onEditRule = [this] { editSelectedRule(); };
    allowedKeys.onClick = [this] { if (hooks.showAllowedKeys != nullptr) hooks.showAllowedKeys(); };

    bpmMatching.onChange = unlessRefreshing ([this] { planning.setBpmMatching (bpmMatching.getSelectedId()); });
    halfDoubleTime.onClick = unlessRefreshing ([this] { planning.setHalfDoubleTimeMatching (halfDoubleTime.getToggleState()); });
    pitchOne.onClick = unlessRefreshing ([this] { planning.setPitchRange (1); });
    pitchTwo.onClick = unlessRefreshing ([this] { planning.setPitchRange (2); });
    keyDetection.onChange = unlessRefreshing ([this] { planning.setKeyModel (keyDetection.getSelectedId()); });
    keyMatching.onChange = unlessRefreshing ([this] { planning.setKeyMatching (keyMatching.getSelectedId()); });
    relationship.onChange = unlessRefreshing ([this] { planning.setKeyChangePolicy (relationship.getSelectedId()); });
    searchQuality.onChange = unlessRefreshing ([this] { planning.setSearchQuality (searchQuality.getSelectedId()); });
    detailRanking.onClick = unlessRefreshing ([this] { planning.setDetailRanking (detailRanking.getToggleState()); });

    // Everything is made visible here, including controls that not every BPM strategy uses.
    // refresh() and updateBpmLimitControls() then hide the ones that do not apply, so a control
    // added for a single strategy has to be handled there too.
    for (auto* child : std::initializer_list<juce::Component*> {
             &title, &subtitle, &back, &resetMixSettings, &presets, &profileHeading, &help, &ruleCounter, &presetLabel,
             &presetButton, &ruleList, &addRule, &editRule, &toggleRules, &resetProfile, &moreRules, &bpmMatchingLabel,
             &bpmMatching, &halfDoubleTime, &pitchRangeLabel, &pitchOne, &pitchTwo, &bpmDescription, &adjustmentCaption,
             &adjustmentSlider, &adjustmentValue, &adjustmentZero, &adjustmentMaximum, &differenceCaption, &differenceSlider,
             &differenceValue, &differenceZero, &differenceMaximum, &optionsHeading, &optionsSubtitle, &keyDetectionLabel,
             &keyDetection, &keyDetectionDescription, &keyMatchingLabel, &keyMatching, &allowedKeys, &keyMatchingDescription,
             &relationshipLabel, &relationship, &relationshipDescription, &searchQualityLabel, &searchQuality,
             &searchQualityDescription, &detailLabel, &detailRanking, &detailDescription })
        addAndMakeVisible (child);
}

SolvaranMixSettingsPage::~SolvaranMixSettingsPage()
{
    // The look set in the constructor comes from the manager, so the sliders let go of it before
    // they are destroyed.
    for (auto* slider : { &adjustmentSlider, &differenceSlider })
        slider->setLookAndFeel (nullptr);
}

//==============================================================================
bool SolvaranMixSettingsPage::isBpmSliderDragging (juce::Slider& slider) const
{
    return slider.isMouseButtonDown();
}

void SolvaranMixSettingsPage::sliderDragEnded()
{
    planning.finishBpmLimitDrag();
}

// Asks the command object for a new rule and hands it to the editor hook. When no rule comes back,
// or no hook is set, nothing opens.
void SolvaranMixSettingsPage::newRelationRule()
{
    if (auto rule = rules.newRule(); rule.has_value() && hooks.editRule != nullptr)
        hooks.editRule (std::move (*rule));
}

void SolvaranMixSettingsPage::editSelectedRule()
{
    if (auto rule = rules.ruleToEdit(); rule.has_value() && hooks.editRule != nullptr)
        hooks.editRule (std::move (*rule));
}

// Builds the menu from the command object's current items and sends the chosen id back to it. An
// action that results in a rule to edit opens the editor through the same hook as Add and Edit.
void SolvaranMixSettingsPage::duplicateOrDeleteRules()
{
    juce::PopupMenu menu;

    for (const auto& item : rules.moreMenuItems())
        menu.addItem (item.id, item.text, item.enabled);

    // The menu is asynchronous and can close after the page has been deleted, so its callback must
    // not rely on a bare page pointer.
    juce::Component::SafePointer<SolvaranMixSettingsPage> safe (this);
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&moreRules), [safe] (int id)
    {
        if (safe != nullptr)
            safe->rules.runMoreMenuItem (id, [safe] (SolvaranTransitionRuleCommands::EditorRule rule)
            {
                if (safe->hooks.editRule != nullptr)
                    safe->hooks.editRule (std::move (rule));
            });
    });
}

void SolvaranMixSettingsPage::showTransitionProfileHelp()
{
    lookAndFeelManager.showMessageAlert (1, juce::MessageBoxIconType::InfoIcon, "Transition profile", helpMessage, "OK",
                                         getParentComponent(), {});
}

//==============================================================================
void SolvaranMixSettingsPage::updateRuleButtons()
{
    const auto state = rules.ruleButtons (editable());
    toggleRules.setButtonText (state.toggleText);
    toggleRules.setTooltip (state.toggleTooltip);
    toggleRules.setEnabled (state.toggleEnabled);
    editRule.setEnabled (state.editEnabled);
}

// Shows the stored allowances and hides the whole block when BPM is ignored. It is kept apart from
// refresh() because it also runs on each slider change, where laying out the page and reloading
// the rule list would be wasted work.
void SolvaranMixSettingsPage::updateBpmLimitControls()
{
    // The setter restores the earlier value when it goes out of scope, not plain false. When
    // refresh() calls this method the flag therefore stays true until refresh() itself is done.
    const juce::ScopedValueSetter<bool> writing (refreshing, true);
    const auto& strategy = logic.document().settings.strategy;
    const auto shown = strategy.bpmStrategy != BpmStrategy::none;

    adjustmentCaption.setTooltip (planning.adjustmentTooltip());
    adjustmentSlider.setTooltip (planning.adjustmentTooltip());
    differenceCaption.setTooltip (planning.differenceTooltip());
    differenceSlider.setTooltip (planning.differenceTooltip());

    for (auto* component : std::initializer_list<juce::Component*> {
             &adjustmentCaption, &adjustmentSlider, &adjustmentValue, &adjustmentZero, &adjustmentMaximum,
             &differenceCaption, &differenceSlider, &differenceValue, &differenceZero, &differenceMaximum })
        component->setVisible (shown);

    adjustmentSlider.setEnabled (editable());
    differenceSlider.setEnabled (editable());
    adjustmentSlider.setValue (strategy.maximumBpmAdjustment, juce::dontSendNotification);
    differenceSlider.setValue (strategy.maximumBpmDifference, juce::dontSendNotification);
    adjustmentValue.setText (SolvaranPlanningSettings::allowanceValueText (strategy.maximumBpmAdjustment), juce::dontSendNotification);
    differenceValue.setText (SolvaranPlanningSettings::allowanceValueText (strategy.maximumBpmDifference), juce::dontSendNotification);
}

void SolvaranMixSettingsPage::updateResetMixSettingsButton()
{
    // The reset is offered only when it would change something: the stored settings are compared
    // with a default-constructed Settings object.
    resetMixSettings.setEnabled (editable() && ! (logic.document().settings == SolvaranMixDocument::Settings()));
}

// Copies the document's settings into all controls and sets which of them can be used. The order
// matters in two places: the rule selection is reconciled before the list copies it, and the BPM
// texts and visibility are set before the layout is run.
void SolvaranMixSettingsPage::refresh()
{
    const juce::ScopedValueSetter<bool> writing (refreshing, true);
    const auto canEdit = editable();
    const auto& settings = logic.document().settings;
    const auto& strategy = settings.strategy;

    subtitle.setText ("Configure the planning rules saved with this Mix.", juce::dontSendNotification);
    ruleCounter.setText (rules.counterText(), juce::dontSendNotification);

    presetButton.setEnabled (canEdit);
    // The hook may supply its own name for the profile; without one the short label made from the
    // settings is used.
    presetButton.setButtonText (hooks.profileLabel != nullptr ? hooks.profileLabel (settings) : shortTransitionProfileLabel (settings));
    updateResetMixSettingsButton();
    presets.setEnabled (logic.isMixDocumentLoaded() && ! logic.isDocumentOperationPending() && canEdit);

    // This has to precede reload(), which takes over whatever selection the command object holds
    // at that moment.
    rules.reconcileSelection();
    ruleList.setEnabled (canEdit);
    ruleList.reload();
    updateRuleButtons();
    addRule.setEnabled (canEdit);
    // Only the rules are compared with the General Purpose preset, so a profile with the same
    // rules leaves the button disabled whatever else is stored with it.
    resetProfile.setEnabled (canEdit && ! profilesEqual (strategy.transitionProfile.rules,
                                                         SolvaranTransitionProfile::makeGeneralPurpose().rules));
    moreRules.setEnabled (canEdit);

    // The numeric value serves three purposes: 0 hides the half and double time toggle, 2 shows
    // the pitch range, and value + 1 is the ComboBox id. With a stored 2, id 3 is selected and
    // both extra controls are visible.
    const auto bpmRule = (int) strategy.bpmStrategy;
    bpmMatching.setEnabled (canEdit);
    bpmMatching.setSelectedId (bpmRule + 1, juce::dontSendNotification);
    halfDoubleTime.setVisible (bpmRule != 0);
    halfDoubleTime.setEnabled (canEdit);
    halfDoubleTime.setToggleState (strategy.includeHalfDoubleTime, juce::dontSendNotification);

    for (auto* component : std::initializer_list<juce::Component*> { &pitchRangeLabel, &pitchOne, &pitchTwo })
        component->setVisible (bpmRule == 2);

    pitchOne.setEnabled (canEdit);
    pitchTwo.setEnabled (canEdit);
    // Each button is set from the stored value, so 1 lights the first and 2 the second; any other
    // number leaves both off.
    pitchOne.setToggleState (strategy.pitchShiftMaximumSemitones == 1, juce::dontSendNotification);
    pitchTwo.setToggleState (strategy.pitchShiftMaximumSemitones == 2, juce::dontSendNotification);
    bpmDescription.setText (SolvaranPlanningSettings::bpmDescription (bpmRule), juce::dontSendNotification);

    updateBpmLimitControls();
    // Which BPM rows exist, and how high the help text wraps, has just changed without the page
    // changing size. JUCE would not call resized() for that, so it is called here, after the new
    // text is in place.
    resized();

    // A chooser shows its stored value, with its description as tooltip and below it.
    const auto showChoice = [] (juce::ComboBox& box, juce::Label& description, int value, const juce::String& text, bool enabled)
    {
        box.setEnabled (enabled);
        box.setSelectedId (value + 1, juce::dontSendNotification);
        box.setTooltip (text);
        description.setText (text, juce::dontSendNotification);
    };

    const auto model = (int) settings.keyModel;
    const auto scope = (int) strategy.keyMatchingScope;
    const auto policy = (int) settings.keyChangePolicy;
    const auto split = strategy.keyMatchingScope == KeyMatchingScope::splitTrack;
    showChoice (keyDetection, keyDetectionDescription, model, SolvaranPlanningSettings::keyModelDescription (model), canEdit);
    showChoice (keyMatching, keyMatchingDescription, scope, SolvaranPlanningSettings::keyMatchingDescription (scope), canEdit);

    allowedKeys.setEnabled (canEdit);
    allowedKeys.setButtonText (SolvaranPlanningSettings::describeAllowedKeys (strategy.allowedRoots, strategy.allowedModes));
    allowedKeys.setTooltip ("Choose the roots and modes allowed at both halves of every Mix track\n"
                            + SolvaranPlanningSettings::allowedKeysSummary (strategy.allowedRoots, strategy.allowedModes));

    relationshipLabel.setEnabled (split);
    // The start and end relationship can be changed only when the two halves of a track are
    // matched separately. With the whole-track key the chooser is disabled but still shows the
    // stored policy, and the description receives the scope as well as the policy.
    showChoice (relationship, relationshipDescription, policy, SolvaranPlanningSettings::relationshipDescription (scope, policy),
                canEdit && split);
    showChoice (searchQuality, searchQualityDescription, (int) settings.searchMode,
                SolvaranPlanningSettings::searchQualityDescription ((int) settings.searchMode), canEdit);

    detailLabel.setEnabled (true);
    detailRanking.setEnabled (canEdit);
    detailRanking.setToggleState (strategy.useChromaDetailRanking, juce::dontSendNotification);
    detailRanking.setTooltip ("Uses this Mix's contour and reference SPL.");
    detailDescription.setText ("Uses this Mix's contour and reference SPL.", juce::dontSendNotification);

    optionsSubtitle.setText ("These options are saved with the active Mix.", juce::dontSendNotification);
    ruleList.repaint();
}

//==============================================================================
void SolvaranMixSettingsPage::paint (juce::Graphics& g)
{
    lookAndFeelManager.drawPanelFrame (g, getLocalBounds());
    // The panels borrow the rule list's own colours, so the list blends into the panel around it
    // and follows a change of theme.
    const auto background = ruleList.findColour (juce::ListBox::backgroundColourId);
    const auto outline = ruleList.findColour (juce::ListBox::outlineColourId);

    for (auto panel : { leftPanelBounds, rightPanelBounds })
    {
        g.setColour (background);
        g.fillRoundedRectangle (panel.toFloat(), 6.0f);
        g.setColour (outline);
        g.drawRoundedRectangle (panel.toFloat(), 6.0f, 1.0f);
    }
}

// Cuts the page into header, left panel and right panel by taking strips off shrinking rectangles.
// Each take alters what the next one gets, so the order of the lines is the layout. The take
// helpers clamp at what is left, so controls in a tiny window end up empty instead of overlapping.
void SolvaranMixSettingsPage::resized()
{
    auto area = shrunk (getLocalBounds(), 14);
    auto header = takeTop (area, 42);

    // Header buttons are inset by 4 above and below, 34 high in the 42 pixel header. The title
    // takes the top 24 of what remains beside them and the subtitle the other 18.
    const auto headerButton = [] (juce::Rectangle<int> cell) { return cell.withTrimmedTop (juce::jmin (4, cell.getHeight())).withTrimmedBottom (4); };
    back.setBounds (headerButton (takeLeft (header, 116)));
    takeLeft (header, 10);
    resetMixSettings.setBounds (headerButton (takeLeft (header, 152)));
    takeLeft (header, 10);
    presets.setBounds (headerButton (takeLeft (header, buttonWidth (presets))));
    takeLeft (header, 10);
    title.setBounds (takeTop (header, 24));
    subtitle.setBounds (header);

    takeTop (area, 10);
    // The left panel gets 58 percent of the width without the gap: of 1010 pixels, 580 go left, 10
    // to the gap and 420 right. Integer division rounds down, and the right panel picks up the
    // remainder.
    const auto leftWidth = juce::jmin (area.getWidth(), (area.getWidth() - 10) * 58 / 100);
    leftPanelBounds = takeLeft (area, leftWidth);
    takeLeft (area, 10);
    rightPanelBounds = area;

    // The transition profile and the tempo policy.
    auto left = shrunk (leftPanelBounds, 14);
    auto row = takeTop (left, 26);
    help.setBounds (shrunk (takeRight (row, 26), 1));
    takeRight (row, 4);
    profileHeading.setBounds (row);
    ruleCounter.setBounds (takeTop (left, 20));
    takeTop (left, 6);
    row = takeTop (left, 30);
    presetLabel.setBounds (takeLeft (row, 62));
    takeLeft (row, 8);
    resetProfile.setBounds (takeRight (row, buttonWidth (resetProfile)));
    takeRight (row, 6);
    presetButton.setBounds (row);

    takeTop (left, 8);
    const auto bpmRule = logic.document().settings.strategy.bpmStrategy;
    // With a BPM rule, the 172 below the list is made up of 6 + 28 for the rule buttons, 12 + 30 +
    // 6 for the matching row, 64 for the allowances and 26 for help text. The pitch range adds 24
    // + 6, giving 202. A change to one of those rows below must be made here too.
    const auto reserve = bpmRule == BpmStrategy::none ? 102 : (bpmRule == BpmStrategy::pitchShift ? 202 : 172);
    // The reserve holds 26 for the BPM help text. In a short window the list gives up rows (down
    // to 60) so that the whole help text below the BPM controls still reads.
    const auto descriptionHeight = SolvaranPageLayout::wrappedTextHeight (bpmDescription, left.getWidth());
    // Example for a reserve of 172 and help text 13 high: with 270 pixels left, the floor is 270 -
    // 146 - 13 = 111. Subtracting the reserve alone would give 98, so the list is raised to 111
    // and exactly 13 remain for the text. With plenty of room the list stops at 274 and the help
    // text gets the surplus.
    const auto listFloor = juce::jlimit (60, 120, left.getHeight() - (reserve - 26) - descriptionHeight);
    const auto listHeight = juce::jmin (left.getHeight(), juce::jlimit (listFloor, 274, left.getHeight() - reserve));
    ruleList.setBounds (takeTop (left, listHeight));

    takeTop (left, 6);
    row = takeTop (left, 28);
    // The 18 is the three gaps of 6 between four buttons. In a row 420 wide, three buttons get 100
    // each and the last one takes the 102 that remain, so the rounding loss does not show as a
    // ragged right edge.
    const auto ruleButtonWidth = juce::jmax (0, (row.getWidth() - 18) / 4);

    for (auto* button : { &addRule, &editRule, &toggleRules })
    {
        button->setBounds (takeLeft (row, ruleButtonWidth));
        takeLeft (row, 6);
    }

    moreRules.setBounds (row);

    takeTop (left, 12);
    row = takeTop (left, 30);
    bpmMatchingLabel.setBounds (takeLeft (row, 130));
    takeLeft (row, 8);

    if (bpmRule != BpmStrategy::none)
    {
        const auto toggleWidth = measureTextWidth (rowFont, halfDoubleTime.getButtonText()) + 36;
        halfDoubleTime.setBounds (takeRight (row, toggleWidth));
        takeRight (row, 8);
    }

    bpmMatching.setBounds (row);
    takeTop (left, 6);

    if (bpmRule == BpmStrategy::pitchShift)
    {
        row = takeTop (left, 24);
        pitchRangeLabel.setBounds (takeLeft (row, 130));
        takeLeft (row, 8);
        pitchOne.setBounds (takeLeft (row, row.getWidth() / 2));
        pitchTwo.setBounds (row);
        takeTop (left, 6);
    }

    if (bpmRule != BpmStrategy::none)
    {
        // The allowances are taken from the bottom before the help text is placed, so the text
        // fills whatever lies between the BPM controls and this block. The 64 pixels are 22 for
        // the caption, 24 for the slider and 18 for the end labels.
        auto block = takeBottom (left, 64);
        auto leftHalf = takeLeft (block, juce::jmin (block.getWidth(), (block.getWidth() - 10) / 2));
        takeLeft (block, 10);

        const auto layOutHalf = [] (juce::Rectangle<int> half, juce::Label& caption, juce::Label& value, juce::Slider& slider,
                                    juce::Label& zero, juce::Label& top)
        {
            auto captionRow = takeTop (half, 22);
            value.setBounds (takeRight (captionRow, 70));
            caption.setBounds (captionRow);
            slider.setBounds (takeTop (half, 24));
            zero.setBounds (takeLeft (half, 100));
            top.setBounds (half);
        };

        layOutHalf (leftHalf, adjustmentCaption, adjustmentValue, adjustmentSlider, adjustmentZero, adjustmentMaximum);
        layOutHalf (block, differenceCaption, differenceValue, differenceSlider, differenceZero, differenceMaximum);
    }

    bpmDescription.setBounds (left);

    // The Mix options. In a short window every row shrinks by the same factor, so that the
    // detail description below the last row keeps its line.
    auto right = shrunk (rightPanelBounds, 14);
    // The strips taken from rows below have to add up to optionRowsHeight, which is 26 + 20 for
    // the headings, 4 * 74 for the choosers and 50 for the detail rows: 392 in all. An added or
    // resized row needs the same change in that constant, or the shrink factor no longer fits.
    SolvaranPageLayout::ShrinkingColumn rows (right, optionRowsHeight, SolvaranPageLayout::wrappedTextHeight (detailDescription, right.getWidth()));
    optionsHeading.setBounds (rows.take (26));
    optionsSubtitle.setBounds (rows.take (20));

    // Lays out one chooser as a gap, a label, the control and its description: 6 + 20 + 28 + 20 =
    // 74 at full height. An extra control takes 154 at the right end of the control row plus a gap
    // of 6, and the chooser keeps the rest.
    const auto option = [&rows] (juce::Label& label, juce::Component& control, juce::Label& description, juce::Component* extra)
    {
        rows.take (6);
        label.setBounds (rows.take (20));
        auto controlRow = rows.take (28);

        if (extra != nullptr)
        {
            extra->setBounds (takeRight (controlRow, 154));
            takeRight (controlRow, 6);
        }

        control.setBounds (controlRow);
        description.setBounds (rows.take (20));
    };

    option (keyDetectionLabel, keyDetection, keyDetectionDescription, nullptr);
    option (keyMatchingLabel, keyMatching, keyMatchingDescription, &allowedKeys);
    option (relationshipLabel, relationship, relationshipDescription, nullptr);
    option (searchQualityLabel, searchQuality, searchQualityDescription, nullptr);
    rows.take (6);
    detailLabel.setBounds (rows.take (20));
    detailRanking.setBounds (rows.take (22));
    rows.take (2);
    detailDescription.setBounds (right);
}
