/*
 * Edits one transition rule as a list of alternatives, showing one at a time in a form of choices,
 * buttons and sliders. The session holds the rule: loadRule() fills it and then the controls, and
 * readForm() turns the controls back into plain values to preview or commit. Adding, switching
 * rows, starting afresh and saving go through commitFormAlternative(), which may ask first, so
 * their follow-up work sits in a callback. The shared loading flag marks control changes made by
 * the code, so that they are not taken for user edits. refreshAlternatives() then brings list,
 * summary and layout back in line.
 */
#include "ui/rules/SolvaranTransitionRuleEditor.h"

#include "ui/shared/SolvaranPageLayout.h"

#include <numeric>

using namespace SolvaranRuleBuilder;

namespace
{
    constexpr int labelWidth = 142;
    // Equals labelWidth plus the 6 pixel gap that labelledRow leaves (142 + 6 = 148), so rows
    // without a label line up with the controls above them. Change the three numbers together.
    constexpr int controlIndent = 148;

    juce::Colour fieldColour (PluginLookAndFeelManager& manager) { return manager.getThemeColour (ThemeColour::panel).brighter (0.04f); }
    juce::Colour outputColour (PluginLookAndFeelManager& manager) { return manager.getThemeColour (ThemeColour::text); }

    juce::String modeName (int mode) { return keyModeDisplayName ({ 0, mode }); }

    // Items appear in wheel order but carry the mode index in their id. Dorian is second in the
    // list, yet its index is 4, so its id is 104.
    void addModeItems (juce::ComboBox& box)
    {
        for (auto mode : wheelModes)
            box.addItem (modeName (mode), firstValueItem + mode);
    }

    // Ids run from 100 to 111, one per pitch class, which keeps them clear of the special items
    // such as anyItem and relativeTonicItem.
    void addRootItems (juce::ComboBox& box)
    {
        for (int root = 0; root < 12; ++root)
            box.addItem (pitchClassName (root), firstValueItem + root);
    }

    // Cuts a slice off the top or left of area and returns it, leaving area as the remainder. The
    // amount is clamped to what is left, so a window that is too small gives empty slices, not
    // negative sizes. Calling it and ignoring the result makes a gap.
    juce::Rectangle<int> take (juce::Rectangle<int>& area, int amount, bool fromTop = true)
    {
        return fromTop ? area.removeFromTop (juce::jlimit (0, area.getHeight(), amount))
                       : area.removeFromLeft (juce::jlimit (0, area.getWidth(), amount));
    }

    // Packs the toggle states into a mask in which bit i stands for button i. With buttons 0 and 4
    // on, the result is 1 | 16 = 17. Hidden buttons count as well, because only the toggle state
    // is read.
    template <typename Buttons>
    std::uint16_t buttonBits (const Buttons& buttons)
    {
        std::uint16_t bits = 0;

        for (size_t i = 0; i < buttons.size(); ++i)
            if (buttons[i]->getToggleState())
                bits = (std::uint16_t) (bits | (1u << i));

        return bits;
    }

    // The inverse of buttonBits(). No notification is sent, so filling the form does not run the
    // buttons' onClick and with it a refresh for each button.
    template <typename Buttons>
    void setButtonBits (Buttons& buttons, unsigned bits)
    {
        for (size_t i = 0; i < buttons.size(); ++i)
            buttons[i]->setToggleState ((bits >> i) & 1u, juce::dontSendNotification);
    }
}

//==============================================================================
int SolvaranTransitionRuleEditor::ClauseListModel::getNumRows()
{
    // A fixed transition list has no alternatives to show as rows, so the list stays empty until a
    // confirmed commit replaces it with a rule made of alternatives.
    const auto& rule = editor.session.working;
    return isFixedList (rule) ? 0 : (int) rule.clauses.size();
}

void SolvaranTransitionRuleEditor::ClauseListModel::paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool selected)
{
    const auto& rule = editor.session.working;

    // A ListBox may ask to paint rows beyond the last item, and the clause lookup below needs a
    // valid index.
    if (row < 0 || row >= (int) rule.clauses.size())
        return;

    auto& manager = editor.lookAndFeelManager;

    if (selected)
        g.fillAll (manager.getThemeColour (ThemeColour::accent).withAlpha (0.16f));
    else if (row % 2 == 1)
        g.fillAll (manager.getThemeColour (ThemeColour::panel).brighter (0.045f));

    g.setColour (outputColour (manager).withAlpha (0.92f));
    g.setFont (manager.getFont (12.0f));
    // Rows are numbered from 1 for the reader, so row 0 starts with "1. ". Up to two lines of text
    // are allowed, which is what the row height of 44 leaves room for.
    g.drawFittedText (juce::String (row + 1) + ". " + Profile::describeClause (rule.clauses[(size_t) row]), { 8, 0, width - 16, height },
                      juce::Justification::centredLeft, 2);
}

// Moving to another row first commits the form into the alternative being left, then loads the new
// one. The session's selection has to stay on the old row until the commit is done, because it
// tells the commit which alternative to write.
void SolvaranTransitionRuleEditor::ClauseListModel::selectedRowsChanged (int row)
{
    // Skips selections made by the code itself and clicks on the row already shown. Without this,
    // selectListRow() would start another commit.
    if (editor.loading || row == editor.session.selected)
        return;

    // The callback may run only after a question has been answered, and the editor can be gone by
    // then.
    juce::Component::SafePointer<SolvaranTransitionRuleEditor> safe (&editor);

    editor.commitFormAlternative (false, [safe, row] (bool committed)
    {
        if (safe == nullptr)
            return;

        if (! committed)
        {
            // The list has already moved its highlight to the clicked row, so a refused commit has
            // to put it back on the alternative the form still shows.
            safe->selectListRow (safe->session.selected);
            return;
        }

        // The commit may have appended an alternative, so the list has to learn the new row count
        // before the selection and form move on.
        safe->alternativesList.updateContent();
        safe->session.selected = row;
        safe->loadFormFromAlternative();
        safe->refreshAlternatives();
    });
}

//==============================================================================
SolvaranTransitionRuleEditor::SolvaranTransitionRuleEditor (Host& hostToUse)
    : host (hostToUse), lookAndFeelManager (hostToUse.getLookAndFeelManager())
{
    const auto smallFont = lookAndFeelManager.getFont (12.0f);

    setTitle ("Rule-Builder");
    titleLabel.setText ("MIX  /  TRANSITION RULE", juce::dontSendNotification);
    titleLabel.setFont (lookAndFeelManager.getFancyFont (20.0f));
    titleLabel.setJustificationType (juce::Justification::centredRight);
    descriptionLabel.setText ("Build one or more alternatives. A transition is accepted when any alternative matches.", juce::dontSendNotification);
    descriptionLabel.setJustificationType (juce::Justification::centredRight);

    saveButton.setTooltip ("Save the rule, including edits in the alternative form currently shown");
    nameLabel.setText ("Rule name", juce::dontSendNotification);
    nameEditor.setFont (lookAndFeelManager.getFancyFont (14.0f));
    nameEditor.setJustification (juce::Justification::centredLeft);

    summaryLabel.setFont (smallFont);
    summaryLabel.setJustificationType (juce::Justification::topLeft);
    summaryLabel.getProperties().set ("wordWrap", true);

    // The list keeps a plain pointer to listModel, which the destructor clears again.
    alternativesList.setModel (&listModel);
    alternativesList.setOutlineThickness (1);
    alternativesList.setRowHeight (44);
    alternativesList.setMultipleSelectionEnabled (false);

    addUpdateButton.setTooltip ("Update the list now; Save Rule also includes the alternative form currently shown");

    const std::pair<juce::Label*, const char*> labels[] = {
        { &sourceModeLabel, "Source mode" }, { &destinationModeLabel, "Destination mode" }, { &modeStepsLabel, "Mode-wheel steps" },
        { &sourceTonicLabel, "Source tonic" }, { &destinationTonicLabel, "Destination tonic" }, { &relationshipLabel, "Relationship" },
        { &relativeStepsLabel, "Relative steps" },
    };

    for (const auto& [label, text] : labels)
    {
        label->setText (text, juce::dontSendNotification);
        label->setFont (smallFont);
    }

    // The code goes by item ids, not positions, so items can be reordered freely as long as their
    // ids stay. Exact modes and tonics use 100 plus their index, and 999 reveals the matching row
    // of toggle buttons.
    sourceModeChoice.addItem ("Any source mode", anyItem);
    addModeItems (sourceModeChoice);
    sourceModeChoice.addItem ("Selected source modes...", selectedItem);
    destinationModeChoice.addItem ("Any destination mode", anyItem);
    destinationModeChoice.addItem ("Same as source mode", sameAsSourceItem);
    destinationModeChoice.addItem ("Steps from source mode...", stepsFromSourceItem);
    addModeItems (destinationModeChoice);
    destinationModeChoice.addItem ("Selected destination modes...", selectedItem);
    sourceTonicChoice.addItem ("Any source tonic", anyItem);
    addRootItems (sourceTonicChoice);
    sourceTonicChoice.addItem ("Selected source tonics...", selectedItem);
    destinationTonicChoice.addItem ("Any destination tonic", anyItem);
    destinationTonicChoice.addItem ("Relative to source tonic...", relativeTonicItem);
    addRootItems (destinationTonicChoice);
    destinationTonicChoice.addItem ("Selected destination tonics...", selectedItem);
    // These ids are tested as plain numbers elsewhere: 2 hides the step slider, and 4 and 5 switch
    // it to the fifths range in refreshAlternatives(). resized() also leaves out the step row for
    // 2. Id 0 cannot be used, since a ComboBox reports it when nothing is selected.
    relationshipChoice.addItem ("Same tonic  (C stays C)", 2);
    relationshipChoice.addItem ("Chromatic steps  (C to D = +2)", 3);
    relationshipChoice.addItem ("Circle-of-fifths steps  (C to G = +1)", 4);
    relationshipChoice.addItem ("Parent-key fifth steps  (collection-aware)", 5);

    for (auto* box : { &sourceModeChoice, &destinationModeChoice, &sourceTonicChoice, &destinationTonicChoice, &relationshipChoice })
        box->onChange = [this] { choiceChanged(); };

    modeHelpButton.setTooltip ("Explain exact and source-relative mode choices");
    tonicHelpButton.setTooltip ("Explain tonic relationships and directed steps");
    modeStepsSlider.setTooltip ("Integer steps on the mode wheel: Ionian, dorian, phrygian, Lydian, Mixolydian, aeolian");
    wrapToggle.setTooltip ("Continue from aeolian to Ionian, and from Ionian to aeolian, when a step crosses an end");

    for (auto* slider : { &modeStepsSlider, &relativeStepsSlider })
    {
        slider->setSliderStyle (juce::Slider::LinearHorizontal);
        slider->setTextBoxStyle (juce::Slider::TextBoxRight, false, 90, 24);
        slider->setNumDecimalPlacesToDisplay (0);
    }

    // Six modes lie on the wheel, so five steps in either direction reach from one end to the
    // other.
    modeStepsSlider.setRange (-5.0, 5.0, 1.0);
    // This is only the starting range. refreshAlternatives() sets it again to suit the chosen
    // relationship.
    relativeStepsSlider.setRange (-11.0, 11.0, 1.0);
    relativeStepsSlider.onValueChange = [this] { if (! loading) updateRelationExample(); };

    exampleLabel.setFont (smallFont);
    exampleLabel.setJustificationType (juce::Justification::centredLeft);
    footerLabel.setText ("Each alternative is a complete condition. A transition is accepted when any alternative matches; exact mode "
                         "and tonic selections stay local to that alternative.",
                         juce::dontSendNotification);
    footerLabel.setFont (smallFont);
    footerLabel.setJustificationType (juce::Justification::topLeft);
    footerLabel.getProperties().set ("wordWrap", true);

    // Makes one toggle button for the selected-mode and selected-tonic rows. The toggle state has
    // already changed when onClick runs, so the refresh reads the new selection.
    const auto makeButton = [this] (const juce::String& text)
    {
        auto button = std::make_unique<SolvaranTextButton> (text);
        button->getProperties().set ("themed", true);
        button->setClickingTogglesState (true);
        button->setTooltip ("Include " + text);
        button->onClick = [this] { refreshAlternatives(); };
        return button;
    };

    // Buttons are stored by mode index, so that bit i of the form's mask means mode i. The wheel
    // order is applied only when resized() places them.
    for (int mode = 0; mode < 6; ++mode)
    {
        sourceModeButtons[(size_t) mode] = makeButton (modeName (mode));
        destinationModeButtons[(size_t) mode] = makeButton (modeName (mode));
    }

    for (int root = 0; root < 12; ++root)
    {
        sourceRootButtons[(size_t) root] = makeButton (pitchClassName (root));
        destinationRootButtons[(size_t) root] = makeButton (pitchClassName (root));
    }

    cancelButton.onClick = [this] { requestClose(); };
    saveButton.onClick = [this] { saveRule(); };
    // Whether Save is enabled depends on the name, so each edit runs the check again. The loading
    // test keeps out changes made while the code is filling the page.
    nameEditor.onTextChange = [this] { if (! loading) refreshAlternatives(); };
    newButton.onClick = [this] { newAlternative(); };
    addUpdateButton.onClick = [this] { addOrUpdateAlternative(); };
    removeButton.onClick = [this] { removeSelectedAlternative(); };

    modeHelpButton.onClick = [this]
    {
        showHelp ("Destination mode",
                  { "Choose an exact mode, a visible selected-mode set, the same mode as the source, or an integer number of steps from the source.",
                    "", "The mode wheel is Ionian, dorian, phrygian, Lydian, Mixolydian, aeolian. Enable wrapping when steps may cross either end." });
    };

    tonicHelpButton.onClick = [this]
    {
        showHelp ("Destination tonic",
                  { "Choose any or exact destination tonics directly. Choose Relative to source tonic for a directed relationship:", "",
                    "- Same tonic: C stays C", "- Chromatic steps: C to D is +2", "- Circle-of-fifths steps: C to G is +1 (clockwise)",
                    "- Parent-key fifth steps: compares the modes' parent Ionian collections", "",
                    "The example under the controls updates with the selected relationship and integer step." });
    };

    // The element type is spelled out because the pointers are of different classes, and a bare
    // braced list could not deduce a common one.
    for (auto* child : std::initializer_list<juce::Component*> {
             &titleLabel, &descriptionLabel, &cancelButton, &saveButton, &nameLabel, &nameEditor, &summaryLabel, &alternativesList,
             &newButton, &addUpdateButton, &removeButton, &sourceModeLabel, &sourceModeChoice, &destinationModeLabel, &modeHelpButton,
             &destinationModeChoice, &modeStepsLabel, &modeStepsSlider, &wrapToggle, &sourceTonicLabel, &sourceTonicChoice,
             &destinationTonicLabel, &tonicHelpButton, &destinationTonicChoice, &relationshipLabel, &relationshipChoice,
             &relativeStepsLabel, &relativeStepsSlider, &exampleLabel, &footerLabel })
        addAndMakeVisible (child);

    for (auto* buttons : { &sourceModeButtons, &destinationModeButtons })
        for (auto& button : *buttons)
            addAndMakeVisible (*button);

    for (auto* buttons : { &sourceRootButtons, &destinationRootButtons })
        for (auto& button : *buttons)
            addAndMakeVisible (*button);

    applyThemeColours();
    // paint() fills the whole component with the background colour, so JUCE need not draw what
    // lies behind it.
    setOpaque (true);
    // The page stays hidden until loadRule() has filled it and shows it.
    setVisible (false);
}

SolvaranTransitionRuleEditor::~SolvaranTransitionRuleEditor()
{
    // Detaches the list from listModel before either member is destroyed, so the order in which
    // they are declared does not matter.
    alternativesList.setModel (nullptr);
}

void SolvaranTransitionRuleEditor::lookAndFeelChanged()
{
    // The colours are set on each control and therefore override the look-and-feel. They would
    // keep the old theme's values if they were not set again here.
    applyThemeColours();
}

// Reads the theme colours once and copies them into the controls. paint() asks for its own colours
// at each call, so the panel behind the controls needs nothing here.
void SolvaranTransitionRuleEditor::applyThemeColours()
{
    const auto output = outputColour (lookAndFeelManager);
    const auto muted = output.withAlpha (0.84f);
    const auto field = fieldColour (lookAndFeelManager);
    const auto outline = output.withAlpha (0.2f);
    const auto accent = lookAndFeelManager.getThemeColour (ThemeColour::accent);

    titleLabel.setColour (juce::Label::textColourId, output);
    exampleLabel.setColour (juce::Label::textColourId, accent);

    for (auto* label : { &descriptionLabel, &nameLabel, &summaryLabel, &footerLabel, &sourceModeLabel, &destinationModeLabel,
                         &modeStepsLabel, &sourceTonicLabel, &destinationTonicLabel, &relationshipLabel, &relativeStepsLabel })
        label->setColour (juce::Label::textColourId, muted);

    nameEditor.setColour (juce::TextEditor::backgroundColourId, field);
    nameEditor.setColour (juce::TextEditor::textColourId, output);
    nameEditor.setColour (juce::TextEditor::outlineColourId, outline);
    nameEditor.setColour (juce::TextEditor::focusedOutlineColourId, accent);
    alternativesList.setColour (juce::ListBox::backgroundColourId, field);
    alternativesList.setColour (juce::ListBox::outlineColourId, outline);

    for (auto* box : { &sourceModeChoice, &destinationModeChoice, &sourceTonicChoice, &destinationTonicChoice, &relationshipChoice })
    {
        box->setColour (juce::ComboBox::backgroundColourId, field);
        box->setColour (juce::ComboBox::textColourId, output);
        box->setColour (juce::ComboBox::outlineColourId, outline);
        box->setColour (juce::ComboBox::arrowColourId, accent);
    }

    for (auto* slider : { &modeStepsSlider, &relativeStepsSlider })
    {
        slider->setColour (juce::Slider::trackColourId, accent);
        slider->setColour (juce::Slider::thumbColourId, accent);
        slider->setColour (juce::Slider::textBoxTextColourId, output);
        slider->setColour (juce::Slider::textBoxBackgroundColourId, field);
        slider->setColour (juce::Slider::textBoxOutlineColourId, outline);
    }
}

//==============================================================================
void SolvaranTransitionRuleEditor::loadRule (Rule rule, int ruleIndex)
{
    {
        // The form still shows the previous rule at this point. Without the flag, a selection
        // change in the list could commit that old form into the rule just loaded.
        const juce::ScopedValueSetter<bool> loadingNow (loading, true);
        session.load (std::move (rule), ruleIndex);
        nameEditor.setText (session.working.name, juce::dontSendNotification);
        // The ListBox ignores a row outside the count it knows, so it has to count the new rule's
        // rows before one of them can be selected.
        alternativesList.updateContent();
        selectListRow (session.selected);
    }

    // The form has to be filled before the refresh, which reads visibility, preview and layout
    // back from the controls. Both run before the page is shown, so the previous rule's form does
    // not appear.
    loadFormFromAlternative();
    refreshAlternatives();
    setVisible (true);
    toFront (false);
}

// Copies the raw state of the controls, including those that are hidden at the moment, and checks
// nothing. A choice of 0 means that nothing is selected.
Form SolvaranTransitionRuleEditor::readForm() const
{
    Form form;
    form.sourceModeChoice = sourceModeChoice.getSelectedId();
    form.destinationModeChoice = destinationModeChoice.getSelectedId();
    form.sourceTonicChoice = sourceTonicChoice.getSelectedId();
    form.destinationTonicChoice = destinationTonicChoice.getSelectedId();
    form.relationshipChoice = relationshipChoice.getSelectedId();
    // The mode rows have six buttons, so only bits 0 to 5 can be set and narrowing to 8 bits loses
    // nothing. The twelve root buttons need the full 16-bit result.
    form.sourceModeButtons = (std::uint8_t) buttonBits (sourceModeButtons);
    form.destinationModeButtons = (std::uint8_t) buttonBits (destinationModeButtons);
    form.sourceRootButtons = buttonBits (sourceRootButtons);
    form.destinationRootButtons = buttonBits (destinationRootButtons);
    form.modeSteps = modeStepsSlider.getValue();
    form.wrap = wrapToggle.getToggleState();
    form.relativeSteps = relativeStepsSlider.getValue();
    return form;
}

// Fills the controls from the selected alternative, or from the default one when none is selected.
// Edits still in the form are overwritten, so callers that want to keep them have to commit first.
void SolvaranTransitionRuleEditor::loadFormFromAlternative()
{
    const juce::ScopedValueSetter<bool> loadingNow (loading, true);
    const auto form = formForClause (session.shownClause());

    sourceModeChoice.setSelectedId (form.sourceModeChoice, juce::dontSendNotification);
    destinationModeChoice.setSelectedId (form.destinationModeChoice, juce::dontSendNotification);
    setButtonBits (sourceModeButtons, form.sourceModeButtons);
    setButtonBits (destinationModeButtons, form.destinationModeButtons);
    modeStepsSlider.setValue (form.modeSteps, juce::dontSendNotification);
    wrapToggle.setToggleState (form.wrap, juce::dontSendNotification);
    sourceTonicChoice.setSelectedId (form.sourceTonicChoice, juce::dontSendNotification);
    destinationTonicChoice.setSelectedId (form.destinationTonicChoice, juce::dontSendNotification);
    setButtonBits (sourceRootButtons, form.sourceRootButtons);
    setButtonBits (destinationRootButtons, form.destinationRootButtons);
    relationshipChoice.setSelectedId (form.relationshipChoice, juce::dontSendNotification);
    relativeStepsSlider.setValue (form.relativeSteps, juce::dontSendNotification);
    // Edits are judged against this snapshot, so it has to be taken after the last control is set.
    // Taken earlier, it would describe the previous alternative and make an untouched form look
    // edited.
    session.snapshot = buildClause();
}

// Derives all that depends on the form and session: which controls show, the step range, button
// texts, list, summary, example line and layout. It writes nothing to the rule; pending edits
// reach the summary only through a preview.
void SolvaranTransitionRuleEditor::refreshAlternatives()
{
    // Keeps the step slider's change handler and the list's selection handler quiet while the
    // controls are adjusted below. The setter restores the earlier value, so nested use inside
    // another loading scope works.
    const juce::ScopedValueSetter<bool> loadingNow (loading, true);
    const auto form = readForm();

    // Both rows share one loop, and comparing the pointer tells which choice governs the row.
    // Hiding the buttons leaves their toggle states alone, so a selection returns when the choice
    // goes back to the selected item.
    for (auto* buttons : { &sourceModeButtons, &destinationModeButtons })
        for (auto& button : *buttons)
            button->setVisible ((buttons == &sourceModeButtons ? form.sourceModeChoice : form.destinationModeChoice) == selectedItem);

    for (auto* buttons : { &sourceRootButtons, &destinationRootButtons })
        for (auto& button : *buttons)
            button->setVisible ((buttons == &sourceRootButtons ? form.sourceTonicChoice : form.destinationTonicChoice) == selectedItem);

    const auto steps = form.destinationModeChoice == stepsFromSourceItem;
    modeStepsLabel.setVisible (steps);
    modeStepsSlider.setVisible (steps);
    wrapToggle.setVisible (steps);

    const auto relative = form.destinationTonicChoice == relativeTonicItem;
    relationshipLabel.setVisible (relative);
    relationshipChoice.setVisible (relative);
    exampleLabel.setVisible (relative);
    // Same tonic (id 2) involves no distance, so it has no step control. The example line stays
    // visible for it.
    relativeStepsLabel.setVisible (relative && form.relationshipChoice != 2);
    relativeStepsSlider.setVisible (relative && form.relationshipChoice != 2);

    const auto fifths = form.relationshipChoice == 4 || form.relationshipChoice == 5;
    // From -5 to 6 there are twelve whole steps, one for each place on the circle of fifths. A
    // narrower range also pulls the slider's value in: 11 chromatic steps become 6 after a switch
    // to fifths, and -11 becomes -5.
    relativeStepsSlider.setRange (fifths ? -5.0 : -11.0, fifths ? 6.0 : 11.0, 1.0);

    // A selection of -1 means that the form shows an alternative not yet in the list, so a commit
    // would append it.
    addUpdateButton.setButtonText (session.selected == -1 ? "Add Alternative" : "Update Alternative");
    removeButton.setEnabled (session.selected >= 0 && ! isFixedList (session.working));
    footerLabel.setText (isFixedList (session.working)
                             ? "This fixed transition list cannot be reconstructed as alternatives. Editing the form replaces it after confirmation."
                             : "Save Rule includes the alternative currently shown.",
                         juce::dontSendNotification);
    alternativesList.updateContent();
    alternativesList.repaint();

    // The form is read a second time because the range change above may have altered the step
    // value. The preview includes the pending alternative, so the summary shows what a save would
    // store and not just what is in the list.
    const auto preview = session.preview (readForm());
    summaryLabel.setText (Profile::describeRule (preview), juce::dontSendNotification);
    // Saving needs a name that is more than spaces and a rule that accepts at least one
    // transition. Alternatives that match nothing leave acceptedPairs empty and the button
    // disabled.
    saveButton.setEnabled (nameEditor.getText().trim().isNotEmpty() && ! preview.acceptedPairs.empty());

    updateRelationExample();
    // The rows of the right column depend on the choices, so a new choice needs a new layout even
    // though the window has kept its size.
    resized();
}

void SolvaranTransitionRuleEditor::updateRelationExample()
{
    exampleLabel.setText (relationExample (readForm()), juce::dontSendNotification);
}

void SolvaranTransitionRuleEditor::choiceChanged()
{
    if (loading)
        return;

    refreshAlternatives();
    resized();
    repaint();
}

// Moves only the highlight, with -1 clearing it. The flag makes selectedRowsChanged() return at
// once, so the session's selection and the form stay as they are and the caller has to set them.
void SolvaranTransitionRuleEditor::selectListRow (int row)
{
    const juce::ScopedValueSetter<bool> loadingNow (loading, true);

    if (row >= 0)
        alternativesList.selectRow (row);
    else
        alternativesList.deselectAllRows();
}

//==============================================================================
void SolvaranTransitionRuleEditor::commitFormAlternative (bool force, std::function<void (bool)> then)
{
    // Writes the form into the working rule and reports through then: true once committed, false
    // if the user declines. It may be called before this method returns or later from the dialog,
    // so work that depends on the result belongs inside it. It is not called if the editor is
    // destroyed while the question is open.
    const auto form = readForm();

    // Only a commit that would replace a fixed transition list needs the question. With force
    // false, an untouched form leaves such a list alone and goes straight through.
    if (! session.commitNeedsConfirmation (form, force))
    {
        session.commit (form, force);
        then (true);
        return;
    }

    juce::Component::SafePointer<SolvaranTransitionRuleEditor> safe (this);
    lookAndFeelManager.showOkCancelAlert (1, juce::MessageBoxIconType::QuestionIcon, "Replace custom rule?",
                                          "Applying this alternative replaces the rule's saved list of accepted transitions. Nothing "
                                          "changes in Mix Settings until you choose Save Rule.",
                                          "Replace", "Cancel", this,
                                          [safe, then = std::move (then)] (bool replace)
                                          {
                                              if (safe == nullptr)
                                                  return;

                                              // The form may have changed while the question was up: read it now.
                                              if (replace)
                                                  safe->session.commit (safe->readForm(), true);

                                              // Runs after a refusal too, so that callers can undo
                                              // what they have already shown.
                                              // selectedRowsChanged() uses this to put the
                                              // highlight back.
                                              then (replace);
                                          });
}

// Keeps the pending edits by committing them first, then clears the selection so that the form
// shows the default alternative. Nothing is added to the rule until a later commit, and a refused
// commit leaves the page as it was.
void SolvaranTransitionRuleEditor::newAlternative()
{
    juce::Component::SafePointer<SolvaranTransitionRuleEditor> safe (this);

    commitFormAlternative (false, [safe] (bool committed)
    {
        if (safe == nullptr || ! committed)
            return;

        safe->alternativesList.updateContent();
        // Set only after the commit, which needs the old selection to know where to write. From
        // here on the session has no selected alternative, so the form loads the default one.
        safe->session.selected = -1;
        safe->selectListRow (-1);
        safe->loadFormFromAlternative();
        safe->refreshAlternatives();
    });
}

void SolvaranTransitionRuleEditor::addOrUpdateAlternative()
{
    juce::Component::SafePointer<SolvaranTransitionRuleEditor> safe (this);

    // The commit is forced because the user asked for it. The default alternative, any mode to any
    // mode, can thus be added without changing a control first. The form is not reloaded, since it
    // already shows what was written.
    commitFormAlternative (true, [safe] (bool committed)
    {
        if (safe == nullptr || ! committed)
            return;

        safe->alternativesList.updateContent();
        safe->selectListRow (safe->session.selected);
        safe->refreshAlternatives();
    });
}

// Drops the selected alternative together with any edits to it still in the form, without
// committing them. The session picks the neighbour to show next, or none.
void SolvaranTransitionRuleEditor::removeSelectedAlternative()
{
    if (! session.removeSelected())
        return;

    {
        // The list's selection can change as its rows shrink. The flag stops that from committing
        // the removed alternative's form into the one that took its place.
        const juce::ScopedValueSetter<bool> loadingNow (loading, true);
        alternativesList.updateContent();
        selectListRow (session.selected);
    }

    loadFormFromAlternative();
    refreshAlternatives();
}

bool SolvaranTransitionRuleEditor::hasUnsavedChanges() const
{
    return session.hasUnsavedChanges (readForm(), nameEditor.getText());
}

// Closes at once when nothing has changed, otherwise only after the user agrees to discard. The
// host does the closing, and keeping on editing leaves both session and form as they are.
void SolvaranTransitionRuleEditor::requestClose()
{
    if (! hasUnsavedChanges())
    {
        host.closeRuleEditor();
        return;
    }

    juce::Component::SafePointer<SolvaranTransitionRuleEditor> safe (this);
    lookAndFeelManager.showOkCancelAlert (1, juce::MessageBoxIconType::WarningIcon, "Discard unsaved changes?",
                                          "This transition rule has changes that have not been saved. Discard them and return to Mix Settings?",
                                          "Discard Changes", "Keep Editing", this,
                                          [safe] (bool discard)
                                          {
                                              if (safe != nullptr && discard)
                                                  safe->host.closeRuleEditor();
                                          });
}

// Commits the pending form, completes the working rule, checks it and hands it to the host. Each
// step can end the save: a refused replacement changes nothing, and a failed check keeps the page
// open with its message.
void SolvaranTransitionRuleEditor::saveRule()
{
    juce::Component::SafePointer<SolvaranTransitionRuleEditor> safe (this);

    commitFormAlternative (false, [safe] (bool committed)
    {
        if (safe == nullptr || ! committed)
            return;

        // The trimmed name and the rebuilt mask have to be in place before the check, which looks
        // at the finished rule. They stay in the working rule even if the check fails.
        auto& working = safe->session.working;
        working.name = safe->nameEditor.getText().trim();
        working.rebuildMask();
        const auto message = validationMessage (working);

        if (message.isNotEmpty())
        {
            // The commit may have changed or added an alternative before the check failed, so the
            // list and summary have to catch up before the message appears.
            safe->refreshAlternatives();
            safe->lookAndFeelManager.showMessageAlert (1, juce::MessageBoxIconType::WarningIcon, "Relation rule is incomplete", message, "OK",
                                                       safe.getComponent(), nullptr);
            return;
        }

        // The host gets a copy: when it refuses the whole profile the page keeps the rule it shows.
        safe->host.applyEditedRule (working, safe->session.ruleIndex);
    });
}

void SolvaranTransitionRuleEditor::showHelp (const juce::String& title, const juce::StringArray& lines)
{
    lookAndFeelManager.showMessageAlert (1, juce::MessageBoxIconType::InfoIcon, title, lines.joinIntoString ("\n"), "OK", this, nullptr);
}

//==============================================================================
void SolvaranTransitionRuleEditor::paint (juce::Graphics& g)
{
    g.fillAll (lookAndFeelManager.getBackgroundColour());
    lookAndFeelManager.drawPanelFrame (g, getLocalBounds());
    // The panel rectangle comes from resized(), so the frame drawn here encloses the same area in
    // which the controls were placed.
    const auto panel = formPanel.toFloat();
    g.setColour (fieldColour (lookAndFeelManager));
    g.fillRoundedRectangle (panel, 6.0f);
    g.setColour (outputColour (lookAndFeelManager).withAlpha (0.18f));
    g.drawRoundedRectangle (panel, 6.0f, 1.0f);
}

// Places the header, then the name and summary, and below them the list on the left and the form
// on the right. Form rows depend on the current choices, which is why refreshAlternatives() calls
// this as well as JUCE.
void SolvaranTransitionRuleEditor::resized()
{
    auto area = getLocalBounds().reduced (14);
    area.setSize (juce::jmax (0, area.getWidth()), juce::jmax (0, area.getHeight()));

    auto header = take (area, 42);
    auto buttons = header.reduced (0, 4);
    cancelButton.setBounds (take (buttons, 100, false));
    saveButton.setBounds (buttons.removeFromRight (juce::jmin (110, buttons.getWidth())));
    // Cut from the full header, not from what the buttons left over. The margins of 110 and 120
    // are each 10 more than the Cancel and Save widths, which keeps the text clear of both.
    auto texts = header.withTrimmedLeft (juce::jmin (110, header.getWidth())).withTrimmedRight (juce::jmin (120, header.getWidth()));
    titleLabel.setBounds (take (texts, 24));
    descriptionLabel.setBounds (take (texts, 18));

    take (area, 10);
    formPanel = area;
    auto content = formPanel.reduced (14);
    content.setSize (juce::jmax (0, content.getWidth()), juce::jmax (0, content.getHeight()));

    auto nameRow = take (content, 30);
    nameLabel.setBounds (take (nameRow, 76, false));
    nameEditor.setBounds (nameRow);
    take (content, 6);
    summaryLabel.setBounds (take (content, 34));
    take (content, 8);

    // The list column gets 44 percent of the width: of 800 pixels it takes 352, the gap takes 14
    // and the form keeps 434.
    auto left = take (content, content.getWidth() * 44 / 100, false);
    take (content, 14, false);
    auto& right = content;

    // Reserves 38 pixels under the list, a gap of 6 and buttons of 32, but favours the list when
    // space is short. A column of 400 gives a list of 362. One of 120 gives 100 and leaves the
    // buttons 14. One of 80 goes entirely to the list.
    const auto listHeight = juce::jmin (left.getHeight(), juce::jmax (100, left.getHeight() - 38));
    alternativesList.setBounds (take (left, listHeight));
    take (left, 6);
    newButton.setBounds (take (left, 126, false));
    take (left, 6, false);
    removeButton.setBounds (take (left, 82, false));

    // The right column's rows are gathered first: in a short window they all shrink by one
    // factor, so that the footer note under them keeps the lines its text needs.
    struct Row
    {
        int height;
        // Called later with the row's final rectangle. An empty function marks a gap, which uses
        // up height but places nothing.
        std::function<void (juce::Rectangle<int>)> place;
    };

    std::vector<Row> rows;
    const auto gap = [&rows] (int height) { rows.push_back ({ height, nullptr }); };

    // Queues a label and its control, followed by a gap of 5. The lambda runs after this call has
    // returned, so it refers to the member controls and copies the help pointer and slider flag.
    const auto labelledRow = [&rows, &gap] (juce::Label& label, juce::Component& control, SolvaranTextButton* help, bool slider)
    {
        rows.push_back ({ 28, [&label, &control, help, slider] (juce::Rectangle<int> row)
        {
            auto labelArea = take (row, labelWidth, false);

            if (help != nullptr)
            {
                help->setBounds (labelArea.removeFromRight (juce::jmin (24, labelArea.getWidth())).reduced (1));
                // Leaves 3 pixels between label and help button. Of the 142 wide label area the
                // button takes 24, and the label gets 142 - 24 - 3 = 115.
                labelArea = labelArea.withWidth (juce::jmin (labelArea.getWidth(), labelWidth - 24 - 3));
            }

            label.setBounds (labelArea);
            take (row, 6, false);
            control.setBounds (slider ? row.withTrimmedRight (juce::jmin (6, row.getWidth())) : row);
        } });
        gap (5);
    };

    // Queues one line of toggle buttons whose widths follow the length of their texts. The order
    // decides only where a button sits; the array stays indexed by mode or root.
    const auto selectionRow = [&rows, &gap] (auto& buttonArray, const auto& order)
    {
        rows.push_back ({ 24, [&buttonArray, order] (juce::Rectangle<int> row)
        {
            take (row, controlIndent, false);
            auto remainingWidth = row.getWidth();
            int remainingWeight = 0;

            for (auto index : order)
                remainingWeight += buttonArray[(size_t) index]->getButtonText().length() + 2;

            for (size_t i = 0; i < order.size(); ++i)
            {
                auto& button = *buttonArray[(size_t) order[i]];
                const auto weight = button.getButtonText().length() + 2;
                // Each share is worked out from the width and weight still left, and the last
                // button takes the rest, so rounding loses no pixels. Three equal weights of 3 in
                // 100 pixels give 100 * 3 / 9 = 33, then 67 * 3 / 6 = 33, then 34.
                const auto share = i + 1 == order.size() ? remainingWidth
                                                         : juce::jmin (remainingWidth, remainingWidth * weight / juce::jmax (1, remainingWeight));
                const auto cell = take (row, share, false);
                button.setBounds (cell.getX() + 1, cell.getY(), juce::jmax (0, cell.getWidth() - 2), cell.getHeight());
                remainingWidth -= share;
                remainingWeight -= weight;
            }
        } });
        gap (5);
    };

    const auto indentedRow = [&rows, &gap] (juce::Component& control)
    {
        rows.push_back ({ 24, [&control] (juce::Rectangle<int> row)
        {
            control.setBounds (row.withTrimmedLeft (juce::jmin (controlIndent, row.getWidth())));
        } });
        gap (5);
    };

    std::array<int, 12> rootOrder {};
    std::iota (rootOrder.begin(), rootOrder.end(), 0);
    // The conditions below have to match the visibility rules in refreshAlternatives(). A visible
    // control without a row would keep its old bounds and overlap others, and a row for a hidden
    // control would leave a hole.
    const auto form = readForm();

    labelledRow (sourceModeLabel, sourceModeChoice, nullptr, false);

    if (form.sourceModeChoice == selectedItem)
        selectionRow (sourceModeButtons, wheelModes);

    labelledRow (destinationModeLabel, destinationModeChoice, &modeHelpButton, false);

    if (form.destinationModeChoice == selectedItem)
        selectionRow (destinationModeButtons, wheelModes);

    if (form.destinationModeChoice == stepsFromSourceItem)
    {
        labelledRow (modeStepsLabel, modeStepsSlider, nullptr, true);
        indentedRow (wrapToggle);
    }

    labelledRow (sourceTonicLabel, sourceTonicChoice, nullptr, false);

    if (form.sourceTonicChoice == selectedItem)
        selectionRow (sourceRootButtons, rootOrder);

    labelledRow (destinationTonicLabel, destinationTonicChoice, &tonicHelpButton, false);

    if (form.destinationTonicChoice == selectedItem)
        selectionRow (destinationRootButtons, rootOrder);

    if (form.destinationTonicChoice == relativeTonicItem)
    {
        labelledRow (relationshipLabel, relationshipChoice, nullptr, false);

        if (form.relationshipChoice != 2)
            labelledRow (relativeStepsLabel, relativeStepsSlider, nullptr, true);

        indentedRow (exampleLabel);
    }

    gap (4);
    rows.push_back ({ 28, [this] (juce::Rectangle<int> row)
    {
        addUpdateButton.setBounds (row.removeFromRight (juce::jmin (150, row.getWidth())));
    } });
    gap (8);

    // The height the rows would like, gaps included. With every choice set to its "any" item there
    // are four labelled rows of 28 + 5, then 4 + 28 + 8 around the button, which makes 172.
    // Opening one selection row adds 24 + 5.
    const auto designed = std::accumulate (rows.begin(), rows.end(), 0, [] (int sum, const Row& row) { return sum + row.height; });
    SolvaranPageLayout::ShrinkingColumn column (right, designed, SolvaranPageLayout::wrappedTextHeight (footerLabel, right.getWidth()));

    for (const auto& row : rows)
    {
        // Height is taken for gaps as well as for rows with controls. Skipping the gaps would move
        // the rows below them up and break the sum worked out above.
        const auto area = column.take (row.height);

        if (row.place != nullptr)
            row.place (area);
    }

    footerLabel.setBounds (right);
}
