/*
 * Runs the Mix page: it builds the toolbar, tracklist table, bottom bar and side pages, and turns
 * clicks into calls on helpers such as logic, edits, planning, presets and documents. Changes come
 * back through updateElements, which receives flags for the elements to bring up to date and reads
 * their new state from those helpers. Side pages lie over the whole page through one list,
 * overlayPanels, while the Gem finder's panel and the catalog browser are layered separately above
 * them in resized(). The constructor creates the pages before it listens to the session and
 * initialises logic, because refreshes use those pages. A 10 Hz timer then drives the worker
 * results, logic and Gem finder.
 */
#include "ui/mix/SolvaranMixComponent.h"

#include "model/text/SolvaranModelText.h"
#include <zov_common/gui/PluginThemeContrast.h>

#include "ui/library/SolvaranExternalLauncher.h"
#include "ui/mix/SolvaranExclusionsPage.h"
#include "ui/mix/SolvaranMixMap.h"
#include "ui/mix/SolvaranTracklistRowFrame.h"
#include "ui/explorer/SolvaranGemFinderPage.h"

#include "mix/rules/SolvaranMixSettingsPresetCatalog.h"
#include "plugin/settings/SolvaranGlobals.h"

#include <set>

namespace
{
    using Part = SolvaranMixPageLogic::RefreshPart;
    using Element = SolvaranMixPageLogic::Element;

    // Height of the top bar and of the buttons in the bottom bar. The bottom bar itself can grow
    // above this for a long notice, see resized().
    constexpr int barHeight = 34;
    constexpr int gap = 8;

    // These are column ids, not positions: they stay the same when the user drags columns into
    // another order. They start at 1 because JUCE does not allow 0 as a column id.
    enum Column { playColumn = 1, routeColumn, trackColumn, keyColumn, bpmColumn, gainColumn, timeColumn };

    /** A caption's width as the look-and-feel draws it, with the button's margin. */
    int bestTextButtonWidth (juce::Button& button)
    {
        return getTextButtonWidth (button);
    }

    // The text is measured in the display font at 13, whatever font the label itself holds, and
    // ten pixels are added as margin.
    int bestLabelWidth (const juce::Label& label)
    {
        return measureTextWidth (PluginLookAndFeelManager::getDisplayFont (13.0f), label.getText()) + 10;
    }

    // Rectangles hand out pixels from their edges, never more than remain.
    juce::Rectangle<int> takeLeft (juce::Rectangle<int>& area, int width)  { return area.removeFromLeft (juce::jlimit (0, area.getWidth(), width)); }
    // The width is clamped at both ends. With 30 pixels left, a request for 76 yields 30 and
    // leaves an empty area, so in a narrow window the controls placed last shrink to nothing
    // instead of overlapping. A negative width yields an empty rectangle.
    juce::Rectangle<int> takeRight (juce::Rectangle<int>& area, int width) { return area.removeFromRight (juce::jlimit (0, area.getWidth(), width)); }

    // The flag is stored as a component property. For the status label it is only the starting
    // value: updateSelectionSummary() switches it against "accent".
    void setMuted (juce::Label& label)
    {
        label.getProperties().set ("muted", true);
    }
}

// Sets up the controls first, then the side pages, and the live connections last. A null
// followHostTempo is accepted and leaves the toggle without an attachment. The helpers are
// chained: presets is given dialogs, and documents is given both dialogs and presets, so those
// members must exist before the ones that take them.
SolvaranMixComponent::SolvaranMixComponent (Host& hostToUse, juce::AudioParameterFloat* chordLevel, juce::AudioParameterBool* followHostTempo,
                                            SolvaranMixSession& sessionToUse, SolvaranGlobals& globalsToUse, const juce::File& dataFolder)
    : table ("Mix tracklist", this, globalsToUse, "mix"),
      host (hostToUse),
      session (sessionToUse),
      globals (globalsToUse),
      logic (*this, sessionToUse, ! juce::JUCEApplicationBase::isStandaloneApp(), dataFolder),
      labelFont (hostToUse.getLookAndFeelManager().getFont (13.0f)),
      smallFont (hostToUse.getLookAndFeelManager().getFont (10.5f)),
      followHostParameter (followHostTempo),
      dialogs (*this, mixActions, hostToUse.getLookAndFeelManager()),
      presets (logic, dialogs, dataFolder),
      documents (logic, dialogs, presets, *this),
      share (logic)
{
    mixSelector.setTooltip ("Browse and manage auto-saved Mix documents");
    newMix.setTitle ("New Mix");
    newMix.setTooltip ("Start a blank saved Mix with your default Mix settings preset");
    mixActions.setTitle ("Mix Actions");
    mixActions.setTooltip ("Rename, duplicate, delete, import, or export Mixes");
    mixSelector.onClick = [this] { documents.showMixBrowser(); };
    newMix.onClick = [this] { documents.newMix(); };
    mixActions.onClick = [this] { documents.showMixMenu(); };
    undoButton.setTooltip ("Undo the last saved change to this Mix");
    redoButton.setTooltip ("Redo the last undone change to this Mix");
    undoButton.onClick = [this] { logic.undoOrRedo (false); };
    redoButton.onClick = [this] { logic.undoOrRedo (true); };

    tracksLabel.setText ("Tracks", juce::dontSendNotification);
    bpmLabel.setText ("BPM", juce::dontSendNotification);
    sourceLabel.setText ("Source", juce::dontSendNotification);

    for (auto* label : { &tracksLabel, &bpmLabel, &sourceLabel })
    {
        setMuted (*label);
        label->setJustificationType (juce::Justification::centredRight);
        label->setFont (labelFont);
    }

    auto& manager = host.getLookAndFeelManager();

    for (auto* field : { &tracksField, &mixBpmField })
    {
        field->setFont (manager.getFancyFont (13.0f));
        // With the top indent at zero, the centred justification alone decides where the text
        // stands vertically.
        field->setIndents (field->getLeftIndent(), 0);
        field->setJustification (juce::Justification::centred);
    }

    // Three digits cap the typed value at 999. Return and loss of focus both commit it, so a
    // number typed and then left with a click elsewhere is still taken.
    tracksField.setInputRestrictions (3, "0123456789");
    tracksField.setTooltip ("Set the exact number of tracks to generate");
    tracksField.onReturnKey = [this] { logic.setTargetTrackCount(); };
    tracksField.onFocusLost = [this] { logic.setTargetTrackCount(); };
    // The filter restricts characters and length, not the form of the number: "128.55" fits, but
    // so does "1.2.3". The text goes to planning as typed, so the parsing belongs there.
    mixBpmField.setInputRestrictions (6, "0123456789.");
    mixBpmField.onReturnKey = [this] { planning.setMixBpm (mixBpmField.getText()); };
    mixBpmField.onFocusLost = [this] { planning.setMixBpm (mixBpmField.getText()); };

    hostToggle.setTooltip ("Use the DAW tempo as this plug-in instance's Mix BPM");
    hostToggle.onClick = [this] { planning.setFollowHostTempo (hostToggle.getToggleState()); };

    // The attachment keeps the toggle and the host's parameter in step in both directions. Without
    // a parameter, followsHostTempo() reports false.
    if (followHostParameter != nullptr)
        hostAttachment = std::make_unique<juce::ButtonParameterAttachment> (*followHostParameter, hostToggle);

    mixSource.setTitle ("Mix Source");
    mixSource.setTooltip ("Choose the source tracks for generation and alternative-track choices");
    mixSource.onClick = [this] { chooseMixSource(); };
    shareMix.setTooltip ("Review public Mix details and the copy-ready tracklist");
    settingsButton.setTooltip ("Configure generation options and transition strategies for this Mix");
    settingsButton.onClick = [this] { showSettingsPage(); };
    generateButton.setTooltip ("Generate a compatible tracklist with the requested number of tracks");
    generateButton.onClick = [this] { logic.startGeneration (false, false); };
    anotherTake.onClick = [this] { logic.startGeneration (false, true); };

    progressBar.setInterceptsMouseClicks (false, false);
    progressBar.setTooltip ("Estimated progress through the requested track positions and planner search depths");

    table.setOutlineThickness (1);
    table.setRowHeight (56);
    table.setHeaderHeight (32);
    table.setMultipleSelectionEnabled (true);
    auto& header = table.getHeader();
    // JUCE would otherwise rescale the columns together to fill the width. Here fitTrackColumn()
    // gives the spare width to the track column alone.
    header.setStretchToFitActive (false);
    // The play column gets neither the resize, drag nor menu flags, so the user cannot move it or
    // hide it through the column menu.
    constexpr int fixed = juce::TableHeaderComponent::visible;
    constexpr int movable = juce::TableHeaderComponent::visible | juce::TableHeaderComponent::resizable
                          | juce::TableHeaderComponent::draggable | juce::TableHeaderComponent::appearsOnColumnMenu;
    header.addColumn ({}, playColumn, 36, 36, 36, fixed);
    header.addColumn ("Route", routeColumn, 58, 58, -1, movable);
    // The minimum of 170 is repeated as the floor in fitTrackColumn(); change both together. A
    // maximum of -1 means the column has no upper limit.
    header.addColumn ("Track / incoming transition", trackColumn, 296, 170, -1, movable);
    header.addColumn ("Key", keyColumn, 180, 90, -1, movable);
    header.addColumn ("BPM", bpmColumn, 66, 64, -1, movable);
    header.addColumn ("Track gain", gainColumn, 88, 80, -1, movable);
    header.addColumn ("Time", timeColumn, 64, 56, -1, movable);
    // Runs after a layout change too, for instance when a hidden column frees width. Once the user
    // has arranged the columns, fitTrackColumn() returns at once.
    table.setLayoutChangedCallback ([this] { fitTrackColumn(); });

    emptyHint.setText ("Start with a track from the Library, or generate from the full collection.", juce::dontSendNotification);
    emptyHint.setJustificationType (juce::Justification::centred);
    // The hint lies in front of the table's row area, so it must let the mouse through to the
    // table beneath it.
    emptyHint.setInterceptsMouseClicks (false, false);
    setMuted (emptyHint);
    setMuted (statusLabel);
    statusLabel.setFont (labelFont);
    // A summary longer than the label takes the bar's second line, at full width, rather than
    // being cut or squeezed.
    statusLabel.getProperties().set ("wordWrap", true);
    statusLabel.setMinimumHorizontalScale (1.0f);

    trackActions.setTooltip ("Open the same actions available by right-clicking a selected track");
    trackActions.onClick = [this]
    {
        // The first selected row stands for the whole selection. As it is already selected,
        // showTracklistContextMenu() leaves a multiple selection untouched.
        const auto rows = selectedRows();

        if (! rows.empty())
            showTracklistContextMenu (rows.front(), &trackActions);
    };
    exclusions.setTooltip ("Review and remove tracks excluded from this Mix");
    mixMap.setTooltip ("View this Mix as an interactive solvaran trajectory");
    clearTracklist.setTooltip ("Clear the current tracklist without changing its Mix settings or the audio Library");
    exclusions.onClick = [this] { setExclusionsPageVisible (true); };
    mixMap.onClick = [this] { showMixMap(); };
    clearTracklist.onClick = [this] { confirmClearTracklist(); };

    for (auto* component : std::initializer_list<juce::Component*> {
             &mixSelector, &newMix, &mixActions, &undoButton, &redoButton, &tracksLabel, &tracksField, &bpmLabel,
             &mixBpmField, &hostToggle, &sourceLabel, &mixSource, &shareMix, &settingsButton, &generateButton,
             &anotherTake, &table, &emptyHint, &statusLabel, &trackActions, &exclusions, &mixMap, &clearTracklist })
        addAndMakeVisible (component);

    // These calls must come after the loop above, which makes each listed component visible.
    hostToggle.setVisible (! juce::JUCEApplicationBase::isStandaloneApp());
    exclusions.setVisible (false);
    // Added hidden: updateGenerateButton() shows the bar in place of the status label while
    // progress is to be shown.
    addChildComponent (progressBar);
    exclusionsPage = std::make_unique<ExclusionsPage> (*this);
    mixMapPage = std::make_unique<MixMapPage> (*this);
    // The order of registration is also the stacking order: resized() raises the visible panels in
    // list order, so a later one ends up above an earlier one.
    addOverlayPanel (*exclusionsPage);
    addOverlayPanel (*mixMapPage);

    SolvaranMixSettingsPage::Hooks settingsHooks;
    settingsHooks.back = [this] { hideOverlayPanels(); };
    settingsHooks.showAllowedKeys = [this] { showAllowedKeysPage(); };
    settingsHooks.editRule = [this] (SolvaranTransitionRuleCommands::EditorRule rule) { openRuleEditor (std::move (rule)); };
    settingsHooks.showTransitionPresets = [this] { presets.showTransitionPresetBrowser(); };
    settingsHooks.resetTransitionProfile = [this] { presets.resetTransitionProfile(); };
    settingsHooks.showMixSettingsPresets = [this] { presets.showMixSettingsPresetBrowser ({}); };
    settingsHooks.resetMixSettings = [this] { presets.resetMixSettings(); };
    settingsHooks.profileLabel = [this] (const SolvaranMixDocument::Settings& settings)
    {
        return transitionProfileLabel (settings, presets.transitionPresets);
    };
    presets.onRuleSelection = [this] (const juce::StringArray& ids)
    {
        // After a preset is applied or reset, the rule list selects the rules the preset names.
        std::vector<int> rows;
        // Ids are matched against the active document's rules. An id that the document does not
        // hold selects nothing, and the rows come out in rule order, not in the order of the ids.
        const auto& rules = logic.document().settings.strategy.transitionProfile.rules;

        for (int i = 0; i < (int) rules.size(); ++i)
            if (ids.contains (rules[(size_t) i].id))
                rows.push_back (i);

        ruleCommands.selectRows (rows);

        // This callback is installed before settingsPage is created, so it has to cope with a page
        // that does not exist yet.
        if (settingsPage != nullptr)
            settingsPage->refresh();
    };
    settingsPage = std::make_unique<SolvaranMixSettingsPage> (host.getLookAndFeelManager(), logic, planning, ruleCommands,
                                                              std::move (settingsHooks));
    // An opaque component promises to paint its whole area, which lets JUCE skip painting what
    // lies behind it.
    settingsPage->setOpaque (true);
    allowedKeysPage = std::make_unique<SolvaranAllowedKeysPage> (host.getLookAndFeelManager(), logic, planning, [this]
    {
        // Leaving the keys page leads back to the settings page. The settings are refreshed before
        // that page is shown, so it does not appear with the state from before the keys were
        // edited.
        allowedKeysPage->setVisible (false);
        logic.refresh ({ Part::settings });
        settingsPage->setVisible (true);
        settingsPage->toFront (false);
    });
    addOverlayPanel (*allowedKeysPage);
    addOverlayPanel (*settingsPage);
    ruleEditor = std::make_unique<SolvaranTransitionRuleEditor> (static_cast<SolvaranTransitionRuleEditor::Host&> (*this));
    addOverlayPanel (*ruleEditor);
    sharePage = std::make_unique<SolvaranMixShareComponent> (static_cast<SolvaranMixSharePage::Host&> (*this), host.getLookAndFeelManager());
    addOverlayPanel (*sharePage);
    shareMix.onClick = [this] { showSharePage(); };

    gemFinder = std::make_unique<SolvaranGemFinderPage> (*this, host, chordLevel);
    // This panel is not registered in overlayPanels, so hideOverlayPanels() does not reach it.
    // That is why methods that open a page over the whole area also call stopChordPreview().
    addChildComponent (gemFinder->getPanel());

    // From here on session changes can arrive, so the pages and gemFinder have to exist by now.
    session.addListener (this);

    // The presets are loaded before logic is initialised, because settingsForNewMixes() supplies
    // the settings that logic starts with.
    presets.reloadTransitionPresets();
    presets.reloadMixSettingsPresets();
    logic.initialise (presets.settingsForNewMixes());
    applyToolbarState();
    startTimerHz (10);
}

// Cuts off incoming calls first (pending updates, session, timer, table model), then destroys
// pages that were given references to logic, planning and other members while those members still
// exist. overlayPanels still holds the addresses of the destroyed pages, so nothing after the
// resets may walk that list.
SolvaranMixComponent::~SolvaranMixComponent()
{
    cancelPendingUpdate();
    session.removeListener (this);
    stopTimer();
    table.setModel (nullptr);
    allowedKeysPage.reset();
    settingsPage.reset();
    gemFinder.reset();
}

// JUCE runs timer callbacks on the message thread, so results collected here may touch components.
// gemFinder is used without a test, which holds because the timer starts after its creation and
// stops before its destruction.
void SolvaranMixComponent::timerCallback()
{
    readyCounter.takeFinished();
    logic.timerTick();
    gemFinder->timerTick();
}

// The string list is ignored. The host receives the file and takes over the callback that reports
// whether the import happened.
void SolvaranMixComponent::importPlaylistToLibrary (const juce::File& playlist, const juce::StringArray&,
                                                    std::function<void (bool imported)> onImported)
{
    host.importPlaylistToLibrary (playlist, std::move (onImported));
}

//==============================================================================
void SolvaranMixComponent::applyToolbarState()
{
    newMix.setVisible (true);
    mixActions.setVisible (true);
    // The number is written explicitly because the refresh below does not write it:
    // updateElements() sets just the caption and tooltips for that field.
    writeTargetTrackCount (logic.targetTrackCountForField());
    logic.refresh ({ Part::layout, Part::mixSelector });
}

// Each flag is tested on its own, and the order of the blocks matters. Same-key choices are
// rebuilt before the selection summary reads them, and the layout comes after the captions whose
// widths it measures. The host is told at the end, even when no flag was set.
void SolvaranMixComponent::updateElements (const SolvaranMixPageLogic::Elements& elements)
{
    const auto has = [&elements] (Element element) { return elements[(size_t) element]; };

    if (has (Element::exclusionsPage) && exclusionsPage != nullptr)
        exclusionsPage->refreshExclusions();

    // The page is tested as well as the flag because updateExclusionsButton() also hides the page
    // when no exclusions are left.
    if (has (Element::exclusionsButton) && exclusionsPage != nullptr)
        updateExclusionsButton();

    if (has (Element::generateButton))
        updateGenerateButton();

    if (has (Element::sameKeyChoices))
        edits.rebuildSameKeyChoices();
    if (has (Element::mixSourceButton))
        updateMixSourceButton();

    if (has (Element::mixBpmField))
        updateMixBpmField();

    if (has (Element::targetTrackCountField))
    {
        // The count in the field is left alone, so a refresh does not overwrite digits being
        // typed. applyToolbarState() and resetAfterHistoryStep() are the places here that write
        // it.
        tracksLabel.setText ("Tracks", juce::dontSendNotification);
        tracksLabel.setTooltip ("Set the exact number of tracks to generate");
        tracksField.setTooltip ("Set the exact number of tracks to generate");
    }

    if (has (Element::selectionSummary))
        updateSelectionSummary();

    if (has (Element::settingsPage) && settingsPage != nullptr)
    {
        settingsPage->refresh();
        allowedKeysPage->refresh();
    }

    if (has (Element::resetMixSettingsButton) && settingsPage != nullptr)
        settingsPage->updateResetMixSettingsButton();

    if (has (Element::emptyStateAndClear))
        updateEmptyStateAndClear();

    if (has (Element::tableContent))
        table.updateContent();

    // The rows' transitions were described anew (a Gem's new rank among them). Updating the
    // content repaints only rows whose number or selection changed, so every row is painted again.
    if (has (Element::transitionRows))
        table.repaint();

    if (has (Element::documentControls))
    {
        // One answer serves the three controls, so the selector, New Mix and the actions menu are
        // locked and released together.
        const auto enabled = documents.documentControlsEnabled();

        for (auto* button : { &mixSelector, &newMix, &mixActions })
            button->setEnabled (enabled);
    }

    if (has (Element::mixSelector))
    {
        mixSelector.setButtonText (documents.mixSelectorText());
        mixSelector.setTooltip (documents.mixSelectorTooltip());
    }

    if (has (Element::undoRedoButtons))
        updateUndoRedoButtons();

    if (has (Element::shareButton))
    {
        shareMix.setEnabled (share.canShare());
        shareMix.setTooltip (share.shareButtonTooltip());

        // The sharing page follows the active Mix (details being typed are kept while it stays);
        // it closes when sharing is no longer possible.
        if (sharePage != nullptr && sharePage->isVisible())
        {
            // sharedMixId is the Mix the page was opened for. While it still matches, the page is
            // left as it is; a different active Mix opens the page anew, which also records the
            // new id.
            if (! share.canShare())
                closeSharePage();
            else if (logic.getActiveMixId() != sharedMixId)
                showSharePage();
        }
    }

    // An open sharing page follows the Mix's tracks, the library and the Gems.
    if (has (Element::sharePage) && sharePage != nullptr && sharePage->isVisible())
        sharePage->refreshForService();

    if (has (Element::tableRepaint))
        table.repaint();

    // Comes after the text changes above, since resized() measures the captions of several
    // buttons.
    if (has (Element::layout))
        resized();

    host.mixPageRefreshed();
}

// Reads one set of flags from logic and applies it to the generate buttons, the fields and the
// progress display, so these cannot disagree about whether a generation is running.
void SolvaranMixComponent::updateGenerateButton()
{
    const auto controls = logic.generateControls();
    generateButton.setButtonText (controls.text);
    generateButton.setTooltip (controls.tooltip);
    generateButton.setEnabled (controls.generateEnabled);
    anotherTake.setEnabled (controls.anotherTakeEnabled);
    anotherTake.setTooltip ("Try a different tracklist that ranks as strongly; locks, Intro, Closer, exclusions, and saved Gems "
                            "still apply. Undo returns to the previous take");
    tracksField.setEnabled (controls.editsEnabled);
    tracksField.setReadOnly (! controls.editsEnabled);
    mixBpmField.setEnabled (controls.editsEnabled);
    // Read-only here means that the tempo comes from the host. The field is already blocked during
    // generation by being disabled, so the two conditions are kept apart.
    mixBpmField.setReadOnly (followsHostTempo());
    hostToggle.setEnabled (controls.editsEnabled);
    settingsButton.setEnabled (controls.editsEnabled);
    // The bar and the status label share the same place in the bottom bar, so exactly one of them
    // is visible.
    progressBar.setVisible (controls.progressShown);
    statusLabel.setVisible (! controls.progressShown);
    logic.updateGenerationProgress();
}

// Only the text is handed to the bar by call. A juce::ProgressBar follows a variable it was given
// at construction, so storing the value is enough to move it.
void SolvaranMixComponent::showGenerationProgress (double progress, const juce::String& text)
{
    progressValue = progress;
    progressBar.setTextToDisplay (text);
}

// Clearing needs at least one slot and no generation in progress. The Mix Map needs, in addition,
// a loaded document, a ready library listing and no pending document operation; showMixMap() tests
// the same conditions again and must be kept in step.
void SolvaranMixComponent::updateEmptyStateAndClear()
{
    const auto slots = logic.slotCount();
    const auto idle = ! logic.isGenerating();
    emptyHint.setText ("Start with a track from the Library, or generate from the full collection.", juce::dontSendNotification);
    emptyHint.setVisible (slots == 0);
    clearTracklist.setButtonText ("Clear Tracklist");
    clearTracklist.setEnabled (slots > 0 && idle);
    mixMap.setEnabled (logic.isMixDocumentLoaded() && logic.isLibraryListingReady() && ! logic.isDocumentOperationPending()
                       && idle && slots > 0);
    repaint();
}

void SolvaranMixComponent::updateUndoRedoButtons()
{
    // The flag passed to logic selects the direction: false stands for undo, true for redo.
    undoButton.setEnabled (logic.canUndoOrRedo (false));
    undoButton.setTooltip (logic.undoTooltip());
    redoButton.setEnabled (logic.canUndoOrRedo (true));
    redoButton.setTooltip (logic.redoTooltip());
}

// Computes the summary for the selected rows, refits the status label and switches the track
// actions. Same-key choices are reported just for a single selected row; for none or several, the
// choice keeps its default value.
void SolvaranMixComponent::updateSelectionSummary()
{
    const auto rows = selectedRows();
    const auto notice = logic.showsDeadEndNotice();
    SolvaranMixPageLogic::SameKeyChoice choice;

    if (rows.size() == 1)
        if (const auto* choices = edits.sameKeyChoicesFor (rows.front()))
            choice = { edits.sameKeyChoiceIndex (rows.front()), choices->size() };

    // The tooltip is the store for the full text: fitStatusLabel() reads it back from there. It
    // must therefore be set before the fit, whether that runs directly or through resized().
    statusLabel.setTooltip (logic.selectionSummary (rows, choice));

    // A dead end's notice that came or went changes the bottom bar's height.
    if (deadEndNoticeHeight (statusLabel.getWidth()) != laidOutNoticeHeight)
        resized();
    else
        fitStatusLabel();

    // The two flags are opposites, so a notice is accented and an ordinary summary is muted.
    statusLabel.getProperties().set ("accent", notice);
    statusLabel.getProperties().set ("muted", ! notice);
    // Changing a component's properties does not repaint it, so the new colouring has to be
    // requested.
    statusLabel.repaint();
    trackActions.setEnabled (! rows.empty() && ! logic.isGenerating());
    trackActions.setTooltip (rows.empty() ? "Select a track to see its actions, or right-click a track directly"
                                          : "Open actions for the selected track or tracks; the same menu is available by right-clicking a track");
}

// Lays the text out and counts the distinct baselines. Glyphs on one line share a baseline and the
// set drops repeats, so text wrapped onto three lines leaves three entries. Empty text has no
// glyphs and gives 0.
int SolvaranMixComponent::wrappedLineCount (const juce::Font& font, const juce::String& text, int width)
{
    // The text wrapped at word ends as the label wraps it.
    juce::GlyphArrangement wrapped;
    // Two pixels are held back from the width, so text that would only just fit is counted as
    // wrapped and the estimate leans towards more lines.
    wrapped.addJustifiedText (font, text, 0.0f, 0.0f, (float) width - 2.0f, juce::Justification::left);
    std::set<float> baselines;

    for (int i = 0; i < wrapped.getNumGlyphs(); ++i)
        baselines.insert (wrapped.getGlyph (i).getBaselineY());

    return (int) baselines.size();
}

// Returns the height the status label needs for the shortened notice in the small font, or 0 when
// there is no notice or no width yet. The bottom bar takes the larger of this and barHeight.
int SolvaranMixComponent::deadEndNoticeHeight (int labelWidth)
{
    constexpr int mostLines = 6;

    if (! logic.showsDeadEndNotice() || labelWidth <= 0)
        return 0;

    const auto border = statusLabel.getBorderSize();
    const auto lines = wrappedLineCount (smallFont, firstAndLastParts (logic.getDeadEndNotice()), labelWidth - border.getLeftAndRight());
    // If a line is 10.5 high and the borders add 2, three lines need 3 * 11 + 2 + 2 = 37 pixels,
    // three more than the normal bar. Nine lines are counted as six and give 70, so a very long
    // notice cannot take over the page.
    return juce::jmin (mostLines, lines) * (int) std::ceil (smallFont.getHeight()) + border.getTopAndBottom() + 2;
}

// Needs the tooltip and the label's bounds to be set already: the first is its text, the second
// decides how much of it is shown.
void SolvaranMixComponent::fitStatusLabel()
{
    // The whole text is the label's tooltip. A long one (a dead end's notice) is shown whole in a
    // smaller font when the label's lines cannot hold it, then without its middle parts (what was
    // kept; the bar grows for the lines of the reason and the advice), then, only when not even
    // that fits, as its reason alone: a cut reason or advice loses what the notice is for.
    const auto whole = statusLabel.getTooltip();
    const auto area = statusLabel.getBorderSize().subtractedFrom (statusLabel.getLocalBounds());
    const auto fits = [&area] (const juce::Font& font, const juce::String& text)
    {
        // An area 30 high holds two lines of a font 13 high. The floor of one lets a single line
        // count as fitting even when the area is lower than the font.
        const auto lines = juce::jmax (1, (int) ((float) area.getHeight() / font.getHeight()));
        return wrappedLineCount (font, text, area.getWidth()) <= lines;
    };

    // The bar character separates the parts of a notice. For empty text the list has no parts, and
    // JUCE returns an empty string for parts[0] rather than failing.
    auto parts = juce::StringArray::fromTokens (whole, "|", {});
    parts.trim();
    const juce::StringArray shorter[] = { { whole }, { firstAndLastParts (whole) }, { parts[0] } };
    auto font = labelFont;
    auto text = whole;

    // Before the first layout the width is 0 and nothing could fit, so the full text stays in the
    // normal font until a later call.
    if (area.getWidth() > 0 && ! fits (labelFont, whole))
    {
        font = smallFont;

        // The candidates run from longest to shortest. If none fits, the loop ends with the last
        // one, so the first part is shown even if it is cut.
        for (const auto& candidate : shorter)
        {
            text = candidate[0];

            if (fits (smallFont, text))
                break;
        }
    }

    statusLabel.setFont (font);
    statusLabel.setText (text, juce::dontSendNotification);
}

// Closes what still refers to the state before the undo or redo: the chord preview, the catalog
// browser, the rule builder and the row selection. The track count is then written again, because
// an ordinary refresh leaves that field alone.
void SolvaranMixComponent::resetAfterHistoryStep()
{
    stopChordPreview();

    if (dialogs.getBrowser().isVisible())
        dialogs.getBrowser().close();

    // The builder was loaded with a rule and its index. After a history step that index could
    // stand for another rule.
    if (ruleEditor != nullptr)
        ruleEditor->setVisible (false);

    table.deselectAllRows();
    writeTargetTrackCount (logic.targetTrackCountForField());
}

void SolvaranMixComponent::tellRefusedMixes (const juce::StringArray& reasons)
{
    // Every reason whole, however many Mixes were refused, until it is read.
    const auto title = reasons.size() == 1 ? juce::String ("A saved Mix could not be opened")
                                           : juce::String (reasons.size()) + " saved Mixes could not be opened";
    dialogs.tellEach (SolvaranMixPanelDialogs::Icon::warning, title, reasons, "OK");
}

void SolvaranMixComponent::offerKeptMix (const juce::String& title, const juce::String& message)
{
    using Answer = SolvaranMixPageLogic::KeptMixAnswer;
    dialogs.askChoice (SolvaranMixPanelDialogs::Icon::question, title, message, "Take Back", "Later", "Drop",
                       [this] (int result)
                       {
                           // 1 is Take Back and 2 is Drop, although Drop is the third caption
                           // passed. Any other result counts as Later, so a dialog closed without
                           // a clear answer does not drop the kept Mix.
                           logic.answerKeptMixOffer (result == 1 ? Answer::takeBack : result == 2 ? Answer::drop : Answer::later);
                       });
}

// Puts the page back to the plain tracklist for a newly opened Mix. Selected row numbers belong to
// the tracklist shown before and would point at unrelated tracks.
void SolvaranMixComponent::resetForOpenedMix()
{
    stopChordPreview();
    hideOverlayPanels();
    table.deselectAllRows();
    resized();
}

// The test is needed because gemFinder is created late in the constructor and destroyed before the
// other members.
void SolvaranMixComponent::stopChordPreview()
{
    if (gemFinder != nullptr)
        gemFinder->stopChordPreview();
}

// Asks the parameter, not the toggle button. The standalone application has no host to follow, so
// the answer there is false even when the parameter is on.
bool SolvaranMixComponent::followsHostTempo()
{
    return followHostParameter != nullptr && ! juce::JUCEApplicationBase::isStandaloneApp() && followHostParameter->get();
}

// A SparseSet lists its values in ascending order, so front() is the topmost selected row and
// back() the lowest. Callers that use front() for a single selection check the size first.
std::vector<int> SolvaranMixComponent::selectedRows()
{
    std::vector<int> rows;
    const auto selection = table.getSelectedRows();

    for (int i = 0; i < selection.size(); ++i)
        rows.push_back (selection[i]);

    return rows;
}

// Selects without notifying the model, so selectedRowsChanged() does not run from here. A caller
// that needs the summary or the host brought up to date has to see to that itself.
void SolvaranMixComponent::selectRows (const std::vector<int>& rows)
{
    juce::SparseSet<int> selection;

    // The ranges exclude their end: row 4 becomes { 4, 5 }, which holds just that row.
    for (auto row : rows)
        selection.addRange ({ row, row + 1 });

    table.setSelectedRows (selection, juce::dontSendNotification);
}

void SolvaranMixComponent::mixSessionChanged()
{
    logic.mixSessionChanged();
}

//==============================================================================
void SolvaranMixComponent::resized()
{
    // Both bars are laid out by cutting pieces off a shrinking rectangle, so the order of the
    // calls is the order on screen. In the top bar some controls are cut from the left, the rest
    // from the right beginning at the outer edge, and the Mix selector gets what is left between
    // them.
    auto area = getLocalBounds();
    auto top = area.removeFromTop (barHeight);

    settingsButton.setBounds (takeLeft (top, 92));
    takeLeft (top, 4);
    mixMap.setBounds (takeLeft (top, bestTextButtonWidth (mixMap) + 12));
    takeLeft (top, 4);
    shareMix.setBounds (takeLeft (top, 104));
    takeLeft (top, gap);

    sourceLabel.setVisible (mixSource.isVisible());

    if (mixSource.isVisible())
    {
        // The width follows the caption within limits: a caption needing 120 still gets 142, and
        // one needing 250 gets 200. This dependence is why updateMixSourceButton() lays the page
        // out again when the caption changes.
        mixSource.setBounds (takeRight (top, juce::jlimit (142, 200, bestTextButtonWidth (mixSource))));
        sourceLabel.setBounds (takeRight (top, bestLabelWidth (sourceLabel)));
        takeRight (top, gap);
    }

    if (hostToggle.isVisible())
    {
        hostToggle.setBounds (takeRight (top, 72));
        takeRight (top, 4);
    }

    mixBpmField.setBounds (takeRight (top, 76));
    bpmLabel.setBounds (takeRight (top, 38));
    takeRight (top, gap);
    tracksField.setBounds (takeRight (top, 42));
    tracksLabel.setBounds (takeRight (top, 54));
    takeRight (top, gap);

    if (mixActions.isVisible())
    {
        mixActions.setBounds (takeRight (top, 38));
        takeRight (top, 4);
    }

    if (newMix.isVisible())
    {
        newMix.setBounds (takeRight (top, 34));
        takeRight (top, 4);
    }

    // Undo and Redo sit in the bottom bar; the selector takes what the top bar has left.
    mixSelector.setBounds (top);

    takeLeft (area, 0);
    area.removeFromTop (juce::jmin (gap, area.getHeight()));

    const auto exclusionsWidth = exclusions.isVisible() ? bestTextButtonWidth (exclusions) + 22 : 0;
    const auto remaining = juce::jmax (0, area.getWidth() - (exclusions.isVisible() ? exclusionsWidth + gap : 0));
    // The label gets what the other controls leave. The fixed widths and gaps cut after it below
    // add up to 306, so 314 keeps 8 pixels spare; adjust it when one of them changes. With 900
    // remaining and 300 for the three measured buttons, the label gets 286. It does not fall below
    // 90 unless less than that remains in total.
    const auto statusWidth = juce::jlimit (juce::jmin (90, remaining), remaining,
                                           remaining - (bestTextButtonWidth (trackActions) + bestTextButtonWidth (clearTracklist)
                                                        + bestTextButtonWidth (anotherTake) + 314));

    // The bar grows while a dead end's notice needs more lines than it holds, so that its reason and
    // its advice read whole beside short buttons; the buttons keep their height at its bottom.
    laidOutNoticeHeight = deadEndNoticeHeight (statusWidth);
    // A notice needing 70 makes the bar 70 high; with none, or one of 34 or less, it is barHeight.
    // The outer limit keeps the bar within a very low window.
    auto bottom = area.removeFromBottom (juce::jmin (juce::jmax (barHeight, laidOutNoticeHeight), area.getHeight()));
    // Cuts a column of the full bar height but returns only its lowest barHeight pixels, so
    // buttons stay on one line at the bottom while the bar grows upwards for a notice.
    const auto buttonRow = [&bottom] (int width) { return takeLeft (bottom, width).removeFromBottom (barHeight); };

    exclusions.setBounds (exclusions.isVisible() ? buttonRow (exclusionsWidth) : juce::Rectangle<int>());

    if (exclusions.isVisible())
        takeLeft (bottom, gap);

    statusLabel.setBounds (takeLeft (bottom, statusWidth));
    // Must follow the line above, since the font and text are chosen for the label's new size.
    fitStatusLabel();
    // Uses the lowest 34 pixels of the label's area less 3 at the top and bottom, so the bar stays
    // 28 high even when a notice has made the label taller.
    progressBar.setBounds (statusLabel.getBounds().removeFromBottom (barHeight).withTrimmedTop (3).withTrimmedBottom (3));
    takeLeft (bottom, gap);
    trackActions.setBounds (buttonRow (bestTextButtonWidth (trackActions)));
    takeLeft (bottom, 16);
    undoButton.setBounds (buttonRow (58));
    takeLeft (bottom, 4);
    redoButton.setBounds (buttonRow (58));
    takeLeft (bottom, gap);
    clearTracklist.setBounds (buttonRow (bestTextButtonWidth (clearTracklist)));
    takeLeft (bottom, gap);
    anotherTake.setBounds (buttonRow (bestTextButtonWidth (anotherTake)));
    takeLeft (bottom, 4);
    generateButton.setBounds (buttonRow (142));

    area.removeFromBottom (juce::jmin (gap, area.getHeight()));
    table.setBounds (area);

    // Needs the table's new width, so it comes after the table's bounds are set.
    fitTrackColumn();

    // Starts below the header, so the hint is centred in the empty row area and does not cover the
    // column titles.
    emptyHint.setBounds (area.withTrimmedTop (juce::jmin (table.getHeaderHeight(), area.getHeight())));
    emptyHint.toFront (false);

    // The side pages first, then the Rev Azodev, then the catalog browser: the browser may lie over
    // a side page (the preset browsers open over the settings page) and must stay on top of it.
    std::vector<juce::Component*> layers (overlayPanels);

    if (gemFinder != nullptr)
        layers.push_back (&gemFinder->getPanel());

    layers.push_back (&dialogs.getBrowser());

    for (auto* layer : layers)
    {
        // Hidden layers are sized too, so a page has the right bounds at the moment it is shown.
        layer->setBounds (getLocalBounds());

        // Each visible layer is raised over the ones before it, which leaves the last visible one
        // on top. Passing false raises it without moving the keyboard focus.
        if (layer->isVisible())
            layer->toFront (false);
    }
}

//==============================================================================
void SolvaranMixComponent::addOverlayPanel (juce::Component& panel)
{
    // The list stores plain addresses and owns nothing. The panel must stay alive for as long as
    // the list is walked.
    overlayPanels.push_back (&panel);
    addChildComponent (panel);
    panel.setBounds (getLocalBounds());
}

// Closes the catalog browser and hides the registered side pages. The Gem finder's panel is not in
// the list and has to be dealt with separately.
void SolvaranMixComponent::hideOverlayPanels()
{
    if (dialogs.getBrowser().isVisible())
        dialogs.getBrowser().close();

    for (auto* panel : overlayPanels)
        panel->setVisible (false);
}

void SolvaranMixComponent::showSettingsPage()
{
    if (logic.isGenerating() || settingsPage == nullptr)
        return;

    // Hides the other side pages but, unlike hideOverlayPanels(), leaves the catalog browser open,
    // because the preset browsers are shown above this page.
    for (auto* panel : overlayPanels)
        if (panel != settingsPage.get())
            panel->setVisible (false);

    logic.refresh ({ Part::settings });
    settingsPage->setVisible (true);
    settingsPage->toFront (false);
}

void SolvaranMixComponent::showAllowedKeysPage()
{
    if (logic.isGenerating() || allowedKeysPage == nullptr)
        return;

    // The keys page is opened from the settings page, so that is the one page to hide. It comes
    // back through the callback given to allowedKeysPage in the constructor.
    settingsPage->setVisible (false);
    allowedKeysPage->refresh();
    allowedKeysPage->setVisible (true);
    allowedKeysPage->toFront (false);
    PluginClickFocusKeeper::giveKeysTo (*allowedKeysPage);
}

// With no imported playlist in the document there is nothing to choose between, so the group
// chooser opens directly. Otherwise a menu offers both sources and ticks the one in use.
void SolvaranMixComponent::chooseMixSource()
{
    if (logic.isGenerating())
        return;

    juce::Component::SafePointer<SolvaranMixComponent> safe (this);
    // Shared by the direct path and the menu. The menu and the chooser answer later, when this
    // page may be gone, so the weak pointer is tested again at each stage.
    const auto chooseGroups = [safe]
    {
        if (safe == nullptr)
            return;

        safe->host.chooseLibraryGroups (safe->logic.document().settings.groupIds, true, [safe] (juce::StringArray chosen)
        {
            if (safe != nullptr)
                safe->planning.applyChosenGroups (chosen);
        });
    };

    const auto& playlist = logic.document().sourcePlaylistPaths;

    if (playlist.isEmpty())
        return chooseGroups();

    const auto usesPlaylist = planning.usesImportedPlaylist();
    juce::PopupMenu menu;
    menu.addItem (1, "Imported Playlist (" + juce::String (playlist.size()) + " tracks)", true, usesPlaylist);
    menu.addItem (2, "Library Groups...", true, ! usesPlaylist);
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&mixSource), [safe, chooseGroups] (int id)
    {
        if (safe == nullptr)
            return;

        // Closing the menu without a choice reports 0, which matches neither branch and leaves the
        // source unchanged.
        if (id == 1)
            safe->planning.useImportedPlaylist();
        else if (id == 2)
            chooseGroups();
    });
}

// Opens the builder with a rule and its index, moving the rule out of the argument. It takes the
// keyboard focus, unlike the side pages raised with toFront (false).
void SolvaranMixComponent::openRuleEditor (SolvaranTransitionRuleCommands::EditorRule editorRule)
{
    if (logic.isGenerating() || ruleEditor == nullptr)
        return;

    hideOverlayPanels();
    ruleEditor->loadRule (std::move (editorRule.rule), editorRule.index);
    ruleEditor->setVisible (true);
    ruleEditor->toFront (true);
}

void SolvaranMixComponent::showSharePage()
{
    if (! share.canShare() || sharePage == nullptr)
        return;

    // The Rev Azodev would otherwise come back over the sharing page at the next layout.
    stopChordPreview();
    hideOverlayPanels();
    // Remembered so that updateElements() can notice when another Mix becomes active while this
    // page is open.
    sharedMixId = logic.getActiveMixId();
    sharePage->refreshForService();
    sharePage->setVisible (true);
    sharePage->toFront (false);
    resized();
}

void SolvaranMixComponent::closeSharePage()
{
    if (sharePage != nullptr)
        sharePage->setVisible (false);

    resized();
}

// Returns a copy of the library track for a slot, so the caller does not depend on the library
// listing staying as it is. The result is empty for an index outside the slots and for a path that
// logic cannot find.
std::optional<SolvaranLibrary::Track> SolvaranMixComponent::getMixTrack (int slotIndex)
{
    const auto& slots = logic.document().slots;

    if (slotIndex < 0 || slotIndex >= (int) slots.size())
        return std::nullopt;

    const auto* track = logic.findTrack (slots[(size_t) slotIndex].path);
    return track != nullptr ? std::optional<SolvaranLibrary::Track> (*track) : std::nullopt;
}

// On success the builder disappears because showSettingsPage() hides the other side pages; nothing
// closes it explicitly here.
void SolvaranMixComponent::applyEditedRule (SolvaranTransitionRuleEditor::Rule rule, int ruleIndex)
{
    // A refused rule stays in the builder with the refusal on the status line.
    if (ruleCommands.applyEditedRule (std::move (rule), ruleIndex))
        showSettingsPage();
}

// The placeholder colour is worked out from the theme's text colour and the field's background. It
// is a fixed value once set, so lookAndFeelChanged() has to call this again.
void SolvaranMixComponent::updateMixBpmPlaceholder()
{
    mixBpmField.setTextToShowWhenEmpty (planning.mixBpmPlaceholder(),
                                        PluginThemeContrast::placeholderOn (theme (ThemeColour::text), mixBpmField.findColour (juce::TextEditor::backgroundColourId)));
}

void SolvaranMixComponent::lookAndFeelChanged()
{
    updateMixBpmPlaceholder();
    // The cells' components keep the colours they were given: they take the new theme's.
    table.updateContent();
}

// Unlike the track count, the text of this field is rewritten on each refresh of the element. No
// notification is sent, so the new text is not reported as typing.
void SolvaranMixComponent::updateMixBpmField()
{
    const auto tooltip = planning.mixBpmTooltip();
    const auto editable = ! logic.isGenerating();

    // The three components have different classes, so the list names their common tooltip base
    // explicitly.
    for (auto* component : std::initializer_list<juce::SettableTooltipClient*> { &bpmLabel, &mixBpmField, &hostToggle })
        component->setTooltip (tooltip);

    updateMixBpmPlaceholder();
    mixBpmField.setReadOnly (followsHostTempo());
    mixBpmField.setEnabled (editable);
    hostToggle.setEnabled (editable);
    mixBpmField.setText (planning.mixBpmFieldText(), juce::dontSendNotification);
}

// Shows the last known count of ready tracks at once and then starts a new count, whose result
// arrives later through showReadyTrackCount().
void SolvaranMixComponent::updateMixSourceButton()
{
    const auto caption = planning.sourceCaption();
    const auto tooltip = planning.sourceTooltip (readyTracks);
    // Compared before the new text is set; afterwards the two would be equal and the layout would
    // not follow the caption's new width.
    const auto changed = caption != mixSource.getButtonText();
    mixSource.setButtonText (caption);
    mixSource.setTooltip (tooltip);
    sourceLabel.setTooltip (tooltip);
    mixSource.setEnabled (! logic.isGenerating());

    if (changed)
        resized();

    countReadyTracks();
}

// The input is gathered here on the message thread and captured by the job, so the worker does not
// read planning while the page changes it. The pointer to the closing flag lets a long count stop
// when the worker shuts down.
void SolvaranMixComponent::countReadyTracks()
{
    // Every track of the listing is looked at: away from the message thread, and the tooltip keeps
    // the count before until the new one is in.
    readyCounter.post (0, [input = planning.readyTrackInput(), stop = &readyCounter.closing(),
                           page = juce::Component::SafePointer<SolvaranMixComponent> (this)]
    {
        const auto count = SolvaranPlanningSettings::countReadyTracks (input, stop);

        // The worker returns this step instead of running it, as components belong to the message
        // thread. The page may have been destroyed in the meantime, so the weak pointer is tested
        // inside the step.
        return SolvaranPageWorker::FollowUp ([page, count]
        {
            if (page != nullptr)
                page->showReadyTrackCount (count);
        });
    });
}

// Updates the tooltips directly. Going through updateMixSourceButton() would start another count
// each time a changed one arrived.
void SolvaranMixComponent::showReadyTrackCount (int count)
{
    if (count == readyTracks)
        return;

    readyTracks = count;
    const auto tooltip = planning.sourceTooltip (readyTracks);
    mixSource.setTooltip (tooltip);
    sourceLabel.setTooltip (tooltip);
}

void SolvaranMixComponent::fitTrackColumn()
{
    // The track column fills what the others leave, unless the user has arranged the columns;
    // this fitting is not a change of the user's.
    if (table.customised)
        return;

    auto& header = table.getHeader();
    const auto others = header.getTotalWidth() - header.getColumnWidth (trackColumn);
    // With the starting widths, the other columns take 492. A table 900 wide with an outline of 1
    // and, say, a scrollbar of 18 leaves 900 - 2 - 18 - 492 = 388 for the track column. At 600
    // wide only 88 would be left, so the floor of 170 applies and the columns are wider than the
    // table.
    const auto fill = table.getWidth() - 2 * table.getOutlineThickness() - getLookAndFeel().getDefaultScrollbarWidth() - others;
    header.setColumnWidth (trackColumn, juce::jmax (170, fill));
    // The fitted state is stored as the last known one, so later comparisons start from it.
    table.lastKnownLayoutState = table.saveLayoutState();
    table.updateContent();
}

//==============================================================================
int SolvaranMixComponent::getNumRows()
{
    // The count can include a closing row whose index equals slotCount(). It holds no track, so
    // the painting and click handlers treat it separately, and methods that read a slot limit the
    // row to below slotCount().
    return logic.getNumRows();
}

juce::Colour SolvaranMixComponent::theme (ThemeColour colour) const
{
    return host.getLookAndFeelManager().getThemeColour (colour);
}

// Paints in layers, each over the one before: the row's ground, the selection, a light tint for
// neighbours of the selected segment, then the frame lines. The closing row gets its own ground
// and a one-pixel line at the top, and returns early.
void SolvaranMixComponent::paintRowBackground (juce::Graphics& g, int row, int width, int height, bool selected)
{
    const auto slots = logic.slotCount();

    if (row == slots)
    {
        g.fillAll (theme (ThemeColour::panel).brighter (0.055f));
        g.setColour (theme (ThemeColour::text).withAlpha (0.16f));
        g.fillRect (0, 0, width, 1);
        return;
    }

    g.fillAll (rowGround (row));

    const auto segment = logic.segmentOf (row);

    if (selected)
        g.fillAll (theme (ThemeColour::accent).interpolatedWith (theme (ThemeColour::panel), 0.7f));

    using namespace SolvaranTracklistRowFrame;
    const auto span = [] (const SolvaranMixPageLogic::Segment& s) { return Span { s.first, s.end, s.locked }; };
    std::optional<Span> rowSpan;
    std::optional<SingleSelection> selection;

    if (segment.has_value())
        rowSpan = span (*segment);

    // Only a single selected row produces a selection to mark neighbours for. With several rows
    // selected, or a row without a segment, the value stays empty.
    if (const auto rows = selectedRows(); rows.size() == 1)
        if (const auto selectedSegment = logic.segmentOf (rows.front()))
            selection = SingleSelection { rows.front(), span (*selectedSegment) };

    // marksFor() works out which lines and tints the row gets; this method just picks the colours
    // and fills the areas.
    const auto marks = marksFor (row, width, height, rowSpan, selection);

    if (marks.segmentNeighbour)
        g.fillAll (theme (ThemeColour::text).withAlpha (0.09f));

    for (const auto& line : marks.lines)
    {
        g.setColour (line.kind == Line::Kind::lockedSegment ? theme (ThemeColour::accent).withAlpha (0.55f) : theme (ThemeColour::text).withAlpha (0.68f));
        g.fillRect (line.area);
    }
}

// A click on the closing row selects the last track instead and returns before the menu test, so
// that row has no context menu.
void SolvaranMixComponent::cellClicked (int row, int column, const juce::MouseEvent& event)
{
    const auto slots = logic.slotCount();

    if (row == slots && slots > 0)
    {
        table.selectRow (slots - 1);
        return;
    }

    if (event.mods.isPopupMenu() && row >= 0 && row < slots)
        showTracklistContextMenu (row, nullptr);
}

void SolvaranMixComponent::cellDoubleClicked (int row, int column, const juce::MouseEvent&)
{
    const auto slots = logic.slotCount();

    if (row == slots && slots > 0)
        table.selectRow (slots - 1);
    else if (column != playColumn)
        auditionRow (row);
}

// A row without a track gives 1.0, the unchanged speed.
double SolvaranMixComponent::rowPlaybackRate (int row)
{
    const auto* track = logic.trackForRow (row);
    return track != nullptr ? logic.fitPlaybackRate (*track) : 1.0;
}

// Plays a row's track at the rate fitted to the Mix. A shared track is explained on the status
// line, while an empty path or an unavailable file ends the call without a message.
void SolvaranMixComponent::auditionRow (int row)
{
    const auto* track = logic.trackForRow (row);

    if (track == nullptr)
        return;

    if (track->isSharedCollectionTrack())
    {
        host.showStatusMessage ("This shared track has metadata for planning, but no local audio file");
        return;
    }

    if (track->path.isEmpty() || ! host.isTrackAvailable (track->path))
        return;

    // Selecting first matters when a track fills more than one slot: findPlayingRow() tries the
    // selected row before it searches the rest.
    table.selectRow (row);
    table.scrollToEnsureRowIsOnscreen (row);
    host.playMixTrack (*track, row, rowPlaybackRate (row));
}

// Applies the same conditions as auditionRow() without messages or side effects, and rejects the
// closing row and indices outside the slots.
bool SolvaranMixComponent::isPlayableSlot (int row)
{
    const auto* track = row >= 0 && row < logic.slotCount() ? logic.trackForRow (row) : nullptr;
    return track != nullptr && ! track->isSharedCollectionTrack() && track->path.isNotEmpty() && host.isTrackAvailable (track->path);
}

// Finds the row that holds a playing track, as the player is known by path and rate rather than by
// row. The selected row wins if it matches; otherwise the first match from the top is taken, or
// from the bottom for a negative direction. Returns -1 if none matches.
int SolvaranMixComponent::findPlayingRow (const juce::String& path, int direction, double rate)
{
    const auto key = SolvaranLibrary::pathKey (path);
    const auto holds = [&] (int row)
    {
        const auto* track = row >= 0 && row < logic.slotCount() ? logic.trackForRow (row) : nullptr;
        // The rate has to match as well, so a row whose fitted rate has changed since playback
        // began is not taken for the playing one.
        return track != nullptr && ! track->isSharedCollectionTrack() && track->path.isNotEmpty()
            && SolvaranLibrary::pathKey (track->path) == key && juce::approximatelyEqual (rowPlaybackRate (row), rate);
    };

    if (const auto selected = table.getSelectedRow(); holds (selected))
        return selected;

    const auto slots = logic.slotCount();

    // With five slots a negative direction visits rows 4, 3, 2, 1, 0, and any other direction
    // visits 0 to 4.
    for (int i = 0; i < slots; ++i)
        if (const auto row = direction < 0 ? slots - 1 - i : i; holds (row))
            return row;

    return -1;
}

// Looks for the next playable row before or after the playing one. A negative row means that the
// caller does not know it, so it is searched for by path and rate first. The result is -1 at
// either end of the list; the search does not wrap around.
int SolvaranMixComponent::findNeighbourPlayableRow (const juce::String& path, int direction, int row, double rate)
{
    if (row < 0)
        row = findPlayingRow (path, direction, rate);

    const auto* track = row >= 0 && row < logic.slotCount() ? logic.trackForRow (row) : nullptr;

    // A row passed in may be out of date after the tracklist was edited, so it must still hold the
    // playing path.
    if (direction == 0 || track == nullptr || SolvaranLibrary::pathKey (track->path) != SolvaranLibrary::pathKey (path))
        return -1;

    const auto step = direction > 0 ? 1 : -1;

    // Rows that cannot be played are skipped: from row 2, with a shared track in row 3 and a local
    // file in row 4, a forward search returns 4.
    for (auto next = row + step; next >= 0 && next < logic.slotCount(); next += step)
        if (isPlayableSlot (next))
            return next;

    return -1;
}

void SolvaranMixComponent::selectedRowsChanged (int)
{
    logic.refresh ({ Part::selection });
    host.mixSelectionChanged();
}

juce::var SolvaranMixComponent::getDragSourceDescription (const juce::SparseSet<int>& rows)
{
    juce::StringArray paths;

    // Paths are gathered in tracklist order. The limit leaves out the closing row, and tracks
    // without a local file are skipped, so the list may be shorter than the selection or empty.
    for (int row = 0; ! rows.isEmpty() && row < logic.slotCount(); ++row)
        if (rows.contains (row))
            if (const auto* track = logic.trackForRow (row))
                if (! track->isSharedCollectionTrack() && track->path.isNotEmpty())
                    paths.add (track->path);

    return host.getTrackDragDescription (paths);
}

void SolvaranMixComponent::dragOperationStarted (const juce::DragAndDropTarget::SourceDetails& details)
{
    host.trackDragStarted (details.description);
}

bool SolvaranMixComponent::shouldDropFilesWhenDraggedExternally (const juce::DragAndDropTarget::SourceDetails& details,
                                                                 juce::StringArray& files, bool& canMoveFiles)
{
    // The receiving program may copy the audio files but is not allowed to move them out of their
    // folders.
    canMoveFiles = false;
    return host.prepareExternalTrackDrag (details, files);
}

//==============================================================================
void SolvaranMixComponent::showTracklistContextMenu (int row, juce::Component* target)
{
    if (row < 0 || row >= logic.slotCount())
        return;

    // Opening the menu on an unselected row makes it the selection. On a selected row the
    // selection stays, so the menu can act on several tracks.
    if (! table.isRowSelected (row))
        table.selectRow (row);

    const auto items = logic.rowMenuItems (row, selectedRows(), host.canManageLibrary());
    auto* lookAndFeel = host.getLookAndFeelManager().getLookAndFeel (1);
    juce::PopupMenu menu, rating;

    // Submenu items name their parent; they are collected first, then placed at the parent.
    for (const auto& item : items)
    {
        // The parent id is tested only against zero, so all items that name a parent land in the
        // same submenu.
        if (item.parent == 0)
            continue;

        if (item.separatorBefore)
            rating.addSeparator();

        rating.addItem (item.id, item.text, item.enabled, item.ticked);
    }

    // This needs a second pass because addSubMenu() takes the submenu by value: items added to it
    // afterwards would not appear.
    for (const auto& item : items)
    {
        if (item.parent != 0)
            continue;

        if (item.separatorBefore)
            menu.addSeparator();

        // The parent is recognised by its caption, so this text has to stay identical to the one
        // that rowMenuItems() supplies.
        if (rating.getNumItems() > 0 && item.text == "Personal Rating")
            menu.addSubMenu (item.text, rating, item.enabled);
        else
            menu.addItem (item.id, item.text, item.enabled);
    }

    menu.setLookAndFeel (lookAndFeel);

    auto options = juce::PopupMenu::Options();
    options = target != nullptr ? options.withTargetComponent (target) : options.withMousePosition();
    juce::Component::SafePointer<SolvaranMixComponent> safe (this);
    menu.showMenuAsync (options, [safe, row] (int id)
    {
        // An id of 0 means that the menu was dismissed. The row was captured when the menu opened,
        // so runMenuItem() checks it against the current slots again.
        if (safe != nullptr && id != 0)
            safe->runMenuItem (row, id);
    });
}

// Carries out a menu command for one row. The numbers are the ids given to the menu by
// rowMenuItems(), so both sides must change together.
void SolvaranMixComponent::runMenuItem (int row, int id)
{
    const auto& slots = logic.document().slots;

    if (row < 0 || row >= (int) slots.size())
        return;

    // Taken as a copy, so it stays valid if a command changes the slots.
    const auto reference = slots[(size_t) row].path;
    const auto* gem = logic.savedGemForRow (row);

    const auto regenerateSegment = [this] { logic.startGeneration (true, false); };

    switch (id)
    {
        case 1: showTrackInFolder (row); break;
        case 2: host.showTrackInLibrary (reference); break;
        case 3: if (const auto* track = logic.trackForRow (row)) host.renameTrackFile (track->path); break;
        // The opposite of the current state is passed, so the same item sets the role and clears
        // it again. The first argument tells Intro (true) from Closer (false).
        case 5: edits.setTrackRole (true, ! slots[(size_t) row].intro); break;
        case 6: edits.setTrackRole (false, ! slots[(size_t) row].closer); break;
        case 7: edits.setTrackLocks(); break;
        case 4: selectRowsAlone ({ row }); gemFinder->openGemFinder(); break;
        case 8: logic.startGeneration (true, false); break;
        case 9: logic.startGeneration (true, true); break;
        case 10: edits.replaceTrack(); break;
        case 11: edits.removeTracks(); break;
        // The exclusion has to be in place before generation starts, or the new take could bring
        // the same track back. Excluding by position or from a segment regenerates with the first
        // flag true; excluding from the whole Mix, in case 14, passes false.
        case 12: edits.excludeAtPosition (true); regenerateSegment(); break;
        case 13: edits.excludeFromSegment(); regenerateSegment(); break;
        case 14: edits.excludeTrack(); logic.startGeneration (false, false); break;
        // An empty source path means that no Gem could be made for this row, and then nothing is
        // saved.
        case 50: if (const auto record = edits.makeSavedGemForRow (row); record.sourcePath.isNotEmpty()) host.saveGem (record); break;
        case 51: if (gem != nullptr) host.selectGem (gem->sourcePath, gem->destinationPath); break;
        case 52: if (gem != nullptr) host.removeSavedGem (*gem); break;
        default:
            // The rank is encoded in the id: 100 stands for rank 0 and 105 for rank 5. Without a
            // saved Gem for the row the command does nothing.
            if (id >= 100 && id <= 105 && gem != nullptr)
                host.setGemRank (*gem, id - 100);
            break;
    }
}

//==============================================================================
void SolvaranMixComponent::selectRowsAlone (const std::vector<int>& rows)
{
    selectRows (rows);

    // Scrolls to the last row in the order given; an empty list clears the selection and leaves
    // the scroll position alone.
    if (! rows.empty())
        table.scrollToEnsureRowIsOnscreen (rows.back());
}

void SolvaranMixComponent::showWarning (const juce::String& title, const juce::String& text)
{
    host.getLookAndFeelManager().showMessageAlertAsync (1, juce::MessageBoxIconType::WarningIcon, title, text, "OK", this);
}

void SolvaranMixComponent::exclusionsChanged()
{
    exclusionsPage->refreshExclusions();
    updateExclusionsButton();
}

void SolvaranMixComponent::updateExclusionsButton()
{
    // Read before the button changes, so the page is laid out again only when the button appears
    // or disappears. Its width is taken from the status label.
    const auto wasVisible = exclusions.isVisible();

    if (SolvaranTracklistEdits::hasExclusions (logic.document()))
    {
        exclusions.setVisible (true);
        exclusions.setEnabled (! logic.isGenerating());

        if (! wasVisible)
            resized();

        return;
    }

    exclusions.setVisible (false);
    // With no exclusions left the page would have nothing to list, so it closes together with its
    // button.
    exclusionsPage->setVisible (false);

    if (wasVisible)
        resized();
}

// A request to show the page while the document has no exclusions is treated like a request to
// hide it.
void SolvaranMixComponent::setExclusionsPageVisible (bool show)
{
    if (show && SolvaranTracklistEdits::hasExclusions (logic.document()))
    {
        stopChordPreview();
        hideOverlayPanels();
        exclusionsPage->refreshExclusions();
        exclusionsPage->setVisible (true);
        exclusionsPage->toFront (false);
    }
    else
    {
        exclusionsPage->setVisible (false);
    }

    resized();
}

void SolvaranMixComponent::showMixMap()
{
    // Repeats the conditions that enable the button, so a call made while the state is changing
    // has no effect. The listing has to be ready before the snapshot below is dereferenced.
    if (! logic.isMixDocumentLoaded() || ! logic.isLibraryListingReady() || logic.isDocumentOperationPending()
        || logic.isGenerating() || logic.slotCount() == 0)
        return;

    const auto& tracks = *logic.getLibrarySnapshot();
    std::map<juce::String, int> index;

    // Maps each track's key to its position in the listing, so slots can be looked up without a
    // search. emplace() does not overwrite, so when two tracks share a key the first one counts.
    for (int i = 0; i < (int) tracks.size(); ++i)
        index.emplace (SolvaranLibrary::pathKey (tracks[(size_t) i].referenceKey()), i);

    auto built = SolvaranMixShare::buildSnapshot (logic.document(), tracks, index, logic.getSavedGems(),
                                                  [this] (const juce::String& path) { return host.libraryHoldsTrack (path); });

    if (built.unavailableSlot >= 0)
    {
        // The snapshot's own reason speaks of sharing; here the user asked for the map.
        host.showStatusMessage (SolvaranMixShare::missingTrackText (built.unavailableSlot, built.missingTrack, "before opening the Mix Map"));
        return;
    }

    // Tested after the missing track, which has its own wording for the map. Either failure leaves
    // the page as it was, because other pages are not closed until both tests have passed.
    if (built.error.isNotEmpty())
    {
        host.showStatusMessage (built.error);
        return;
    }

    stopChordPreview();
    hideOverlayPanels();
    mixMapPage->setSnapshot (std::move (built.snapshot));
    mixMapPage->setVisible (true);
    mixMapPage->toFront (false);
    resized();
}

// Opens the folder of a slot's file and falls back in steps: the file itself, then its parent
// folder if the file is gone, then a message if neither exists.
void SolvaranMixComponent::showTrackInFolder (int slot)
{
    if (slot < 0 || slot >= logic.slotCount())
        return;

    const auto* track = logic.trackForRow (slot);

    if (track != nullptr && track->isSharedCollectionTrack())
    {
        host.showStatusMessage ("This shared track has metadata for planning, but no local audio file");
        return;
    }

    // A track that the library no longer knows is located through the path saved in the document.
    // The bounds check at the top is what makes this index valid.
    const juce::File file (track != nullptr ? track->path : logic.document().slots[(size_t) slot].path);

    if (file.existsAsFile())
    {
        SolvaranExternalLauncher::showInFolder (file);
        host.showStatusMessage ("Showing " + file.getFileName());
    }
    else if (file.getParentDirectory().isDirectory())
    {
        SolvaranExternalLauncher::showInFolder (file.getParentDirectory());
        host.showStatusMessage ("Audio file is unavailable; showing its last known folder");
    }
    else
    {
        host.showStatusMessage ("Audio file and its last known folder are unavailable");
    }
}

// The question is answered later, so the page may be gone by then; clearing needs both a living
// page and an explicit confirmation.
void SolvaranMixComponent::confirmClearTracklist()
{
    juce::Component::SafePointer<SolvaranMixComponent> safe (this);
    host.getLookAndFeelManager().showOkCancelAlert (
        1, juce::MessageBoxIconType::QuestionIcon, "Clear this tracklist?",
        "This removes the current tracklist, locks, and exclusions. Your Mix name, target track count, planning settings, "
        "and audio library are not changed.",
        "Clear Tracklist", "Cancel", this, [safe] (bool confirmed)
        {
            if (safe != nullptr && confirmed)
                safe->edits.clearTracklist();
        });
}
