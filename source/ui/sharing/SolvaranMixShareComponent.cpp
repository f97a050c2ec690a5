/*
 * Shows the share page of a Mix and lays it out, while SolvaranMixSharePage holds the logic and
 * the state. User actions and dialog answers go through run, which calls the logic and then
 * showControls to rewrite the widgets from page->controls(); the scheduler does the same after its
 * timer and async callbacks. The updating flag marks the time in which widgets are being filled,
 * so that their callbacks do not feed back into the logic. The component also serves the logic as
 * its clipboard, browser and dialogs. On teardown the logic has to go first, while the widgets
 * still exist.
 */
#include "ui/sharing/SolvaranMixShareComponent.h"

#include <zov_common/gui/PluginThemeContrast.h>

#include "ui/library/SolvaranExternalLauncher.h"

namespace
{
    constexpr int inset = 14;
    constexpr int panelInset = 12;
    constexpr float panelCorner = 6.0f;
    constexpr const char* recordingPlaceholder = "https://soundcloud.com/your-name/your-mix";

    // Rectangles hand out pixels from their edges, never more than remain.
    juce::Rectangle<int> takeTop (juce::Rectangle<int>& area, int height)    { return area.removeFromTop (juce::jlimit (0, area.getHeight(), height)); }
    juce::Rectangle<int> takeBottom (juce::Rectangle<int>& area, int height) { return area.removeFromBottom (juce::jlimit (0, area.getHeight(), height)); }
    juce::Rectangle<int> takeLeft (juce::Rectangle<int>& area, int width)    { return area.removeFromLeft (juce::jlimit (0, area.getWidth(), width)); }
    juce::Rectangle<int> takeRight (juce::Rectangle<int>& area, int width)   { return area.removeFromRight (juce::jlimit (0, area.getWidth(), width)); }

    void setMuted (juce::Label& label)
    {
        // No colour is set here: the label carries a property instead, which stays in place
        // through a change of theme.
        label.getProperties().set ("muted", true);
    }

    /** A label over its editor, the label 18 high. */
    void placeField (juce::Rectangle<int> area, juce::Label& label, juce::Component& editor)
    {
        // In the rows of 46 that resized hands out, this leaves 28 for the editor.
        label.setBounds (takeTop (area, 18));
        editor.setBounds (area);
    }
}

//==============================================================================
SolvaranMixShareComponent::Scheduler::~Scheduler()
{
    // Both sources of callbacks are stopped here, while the members that the callbacks read still
    // exist.
    stopTimer();
    juce::AsyncUpdater::cancelPendingUpdate();
}

// The logic runs first and afterUpdate then shows what the tick changed. The null tests cover the
// time before the constructor has set the two members and after the destructor has cleared them.
void SolvaranMixShareComponent::Scheduler::timerCallback()
{
    if (page != nullptr)
        page->timerCallback();

    if (afterUpdate)
        afterUpdate();
}

// Keeps the order of the timer callback: refreshing the widgets first would show the state from
// before the update.
void SolvaranMixShareComponent::Scheduler::handleAsyncUpdate()
{
    if (page != nullptr)
        page->handleAsyncUpdate();

    if (afterUpdate)
        afterUpdate();
}

//==============================================================================
SolvaranMixShareComponent::SolvaranMixShareComponent (SolvaranMixSharePage::Host& host, PluginLookAndFeelManager& managerToUse,
                                                      std::function<juce::String()> serviceUrl, SolvaranMixSharePage::Service* service)
    : manager (managerToUse),
      labelFont (managerToUse.getFont (13.0f)),
      smallFont (managerToUse.getFont (10.5f))
{
    // The default asks for the address each time the function is called, not once at construction.
    if (! serviceUrl)
        serviceUrl = [] { return SolvaranMixPublication::shareServiceUrl(); };

    // This component fills three of the platform's roles itself. scheduler.page is still null
    // while the page is being built, which the scheduler's null tests allow for.
    page = std::make_unique<SolvaranMixSharePage> (host, SolvaranMixSharePage::Platform { *this, *this, *this, scheduler,
                                                                                          std::move (serviceUrl), service });
    scheduler.page = page.get();
    // Set only once page exists, because showControls dereferences it without a test.
    scheduler.afterUpdate = [this] { showControls(); };

    // Promises the framework that paint covers every pixel, so nothing behind is drawn. The frame
    // painted over the full local bounds has to keep that promise.
    setOpaque (true);

    titleLabel.setText ("MIX  /  SHARE", juce::dontSendNotification);
    titleLabel.setFont (manager.getFancyFont (20.0f).boldened());
    titleLabel.setJustificationType (juce::Justification::centredRight);
    subtitleLabel.setText ("Review the public Mix details, recording, and copy-ready tracklist.", juce::dontSendNotification);
    subtitleLabel.setJustificationType (juce::Justification::centredRight);
    setMuted (subtitleLabel);
    backButton.setTooltip ("Save these display choices with the Mix and return to its tracklist");

    const struct
    {
        juce::Label& label;
        const char* text;
    } sections[] = {
        { mixTitleLabel, "Mix title" }, { creatorLabel, "DJ / creator (optional)" }, { recordingLabel, "Recording URL (optional)" },
        { tracklistDetailsLabel, "Tracklist details" }, { copyReadyLabel, "Copy-ready tracklist" },
    };

    for (const auto& section : sections)
    {
        section.label.setText (section.text, juce::dontSendNotification);
        section.label.setFont (labelFont.boldened());
    }

    setUpEditor (mixTitleEditor, SolvaranMixSharePage::Editor::mixTitle, 120);
    setUpEditor (creatorEditor, SolvaranMixSharePage::Editor::byline, 80);
    setUpEditor (recordingEditor, SolvaranMixSharePage::Editor::recordingUrl, 2048);
    setUpEditor (artistEditor, SolvaranMixSharePage::Editor::artist, 160);
    setUpEditor (trackTitleEditor, SolvaranMixSharePage::Editor::title, 240);
    recordingEditor.setTooltip ("Link an externally hosted Mix recording from SoundCloud, Mixcloud, YouTube, or another HTTPS site");

    tracklistHintLabel.setText ("Automatic from tags, then filename. Select a track to edit this Mix only.", juce::dontSendNotification);
    copyReadyHintLabel.setText ("Includes the Mix title, creator, tracklist, and link.", juce::dontSendNotification);

    for (auto* hint : { &tracklistHintLabel, &copyReadyHintLabel })
    {
        setMuted (*hint);
        hint->setJustificationType (juce::Justification::topLeft);
    }

    trackList.setOutlineThickness (1);
    trackList.setRowHeight (46);
    // The logic knows a single selectedRow, so the list must not offer more than one.
    trackList.setMultipleSelectionEnabled (false);

    artistLabel.setText ("Artist", juce::dontSendNotification);
    trackTitleLabel.setText ("Title", juce::dontSendNotification);

    for (auto* label : { &artistLabel, &trackTitleLabel })
    {
        label->setFont (smallFont.boldened());
        label->setJustificationType (juce::Justification::centredRight);
        setMuted (*label);
    }

    useAutomaticButton.setTooltip ("Clear this track's Mix-level display corrections and use tags or filename parsing again");

    tracklistEditor.setMultiLine (true, true);
    tracklistEditor.setReturnKeyStartsNewLine (true);
    // The text comes from the logic alone, so this editor does not go through setUpEditor and has
    // no change or commit handlers.
    tracklistEditor.setReadOnly (true);
    tracklistEditor.setScrollbarsShown (true);
    tracklistEditor.setFont (manager.getFont (12.0f));

    copyButton.setTooltip ("Copy the exact plaintext tracklist shown above");
    statusLabel.setText ("Not published", juce::dontSendNotification);
    statusLabel.setTooltip ("Publish this tracklist to create its permanent Mix link.");
    statusLabel.setJustificationType (juce::Justification::centredLeft);
    setMuted (statusLabel);
    publishButton.setTooltip ("Publish this exact Mix snapshot and create its permanent link");
    viewButton.setTooltip ("Open the current published Mix in your browser");
    unpublishButton.setTooltip ("Remove the current published Mix page");

    backButton.onClick = [this] { run ([this] { page->backToMix(); }); };
    useAutomaticButton.onClick = [this] { run ([this] { page->restoreAutomaticTrackMetadata(); }); };
    copyButton.onClick = [this] { run ([this] { page->copyTracklistWithLink(); }); };
    publishButton.onClick = [this] { run ([this] { page->publishClicked(); }); };
    viewButton.onClick = [this] { run ([this] { page->viewMix(); }); };
    unpublishButton.onClick = [this] { run ([this] { page->unpublishMix(); }); };

    for (auto* component : std::initializer_list<juce::Component*> {
             &titleLabel, &subtitleLabel, &backButton, &mixTitleLabel, &mixTitleEditor, &creatorLabel, &creatorEditor, &recordingLabel,
             &recordingEditor, &tracklistDetailsLabel, &tracklistHintLabel, &trackList, &artistLabel, &artistEditor, &trackTitleLabel,
             &trackTitleEditor, &useAutomaticButton, &copyReadyLabel, &copyReadyHintLabel, &tracklistEditor, &copyButton, &statusLabel,
             &publishButton, &viewButton, &unpublishButton })
        addAndMakeVisible (component);

    applyThemeColours();
    // Comes last: it needs page, and it ends in resized, which measures the button captions it has
    // just set.
    showControls();
}

SolvaranMixShareComponent::~SolvaranMixShareComponent()
{
    // The logic stops the timer and waits for a running request before the widgets go.
    page.reset();
    // The scheduler is a member and outlives this body, so its raw pointer and the lambda that
    // captured this are cleared by hand.
    scheduler.page = nullptr;
    scheduler.afterUpdate = nullptr;
    // A list still asking this model for its rows during the teardown would reach the page that
    // was just reset.
    trackList.setModel (nullptr);
}

void SolvaranMixShareComponent::setUpEditor (PluginPlainTextEditor& editor, SolvaranMixSharePage::Editor which, int maximumLength)
{
    editor.setMultiLine (false, false);
    editor.setReturnKeyStartsNewLine (false);
    // Counts characters over the whole text; a paste that is too long is cut to what still fits.
    editor.setInputRestrictions (maximumLength);
    // No indent at the top, which leaves the height of the line to the centred justification set
    // below.
    editor.setIndents (editor.getLeftIndent(), 0);
    editor.setFont (manager.getFancyFont (13.0f));
    editor.setJustification (juce::Justification::centredLeft);
    // The editor is captured by reference and owns this callback, so the reference lasts as long
    // as the callback does.
    editor.onTextChange = [this, &editor, which]
    {
        // Text written by showControls is what the logic already holds and must not return to it
        // as an edit.
        if (! updating)
            run ([this, &editor, which] { page->editorTextChanged (which, editor.getText()); });
    };
    // Return and the loss of focus both commit. Pressing Return and then leaving the field calls
    // editorCommitted twice, so it has to bear a call with nothing new.
    editor.onReturnKey = [this] { run ([this] { page->editorCommitted(); }); };
    editor.onFocusLost = [this] { run ([this] { page->editorCommitted(); }); };
}

void SolvaranMixShareComponent::refreshForService()
{
    run ([this] { page->refreshForService(); });
}

// The handler runs in place and must not destroy this component, because showControls uses the
// members right after it. State changed in the logic without passing through here or the scheduler
// stays unseen until the next refresh.
void SolvaranMixShareComponent::run (const std::function<void()>& handler)
{
    handler();
    showControls();
}

void SolvaranMixShareComponent::showControls()
{
    // One view serves the whole pass. The updating flag keeps callbacks set off below from calling
    // the logic and changing the state halfway.
    const auto& view = page->controls();
    // Puts back the former value at the end instead of plain false, so a nested pass would leave
    // the outer one still guarded.
    const juce::ScopedValueSetter<bool> loading (updating, true);

    // An editor keeps its text (and caret) while it already shows what the logic holds. A one-line
    // field given a new text shows its start: the framework leaves the caret at the end, so a title
    // longer than the field showed only its tail.
    const auto show = [] (PluginPlainTextEditor& editor, const juce::String& text)
    {
        if (editor.getText() == text)
            return;

        // The false suppresses the change message, so filling a field does not look like typing.
        editor.setText (text, false);

        if (! editor.isMultiLine())
            editor.setCaretPosition (0);
    };

    show (mixTitleEditor, view.mixTitle);
    show (creatorEditor, view.byline);
    show (recordingEditor, view.recordingUrl);
    show (artistEditor, view.artist);
    show (trackTitleEditor, view.title);
    artistEditor.setEnabled (view.trackEditorsEnabled);
    trackTitleEditor.setEnabled (view.trackEditorsEnabled);
    useAutomaticButton.setEnabled (view.useAutomaticEnabled);
    show (tracklistEditor, view.tracklist);
    copyButton.setEnabled (view.copyEnabled);

    statusLabel.setText (view.statusText, juce::dontSendNotification);
    statusLabel.setTooltip (view.statusDetail);
    publishButton.setButtonText (view.publishText);
    publishButton.setTooltip (view.publishTooltip);
    publishButton.setEnabled (view.publishEnabled);
    viewButton.setVisible (view.viewVisible);
    viewButton.setEnabled (view.viewEnabled);
    unpublishButton.setVisible (view.unpublishVisible);
    unpublishButton.setEnabled (view.unpublishEnabled);

    // Comes before the selection: the list can select only rows it already counts.
    trackList.updateContent();

    // A negative selectedRow stands for no selection. Selecting or deselecting calls
    // selectedRowsChanged at once, which the updating flag silences here.
    if (view.selectedRow != trackList.getSelectedRow())
    {
        if (view.selectedRow >= 0)
            trackList.selectRow (view.selectedRow);
        else
            trackList.deselectAllRows();
    }

    // Rows can carry new text under an unchanged count, so they are redrawn in any case.
    trackList.repaint();
    // The layout depends on what was just set: captions decide the button widths, and hidden
    // buttons give up their space.
    resized();
}

//==============================================================================
void SolvaranMixShareComponent::copyText (const juce::String& text)
{
    juce::SystemClipboard::copyTextToClipboard (text);
}

// An address that is neither http nor https is dropped without a message.
void SolvaranMixShareComponent::openUrl (const juce::String& address)
{
    // Only a web address goes to the desktop's opener, as one argument.
    if (SolvaranMixPublication::isHttpOrHttpsUrl (address))
        SolvaranExternalLauncher::openWithDesktop (address);
}

// Returns while the dialog is still open. onSend runs later and only if the user confirms and both
// the page and the dialog still exist; cancelling calls nothing.
void SolvaranMixShareComponent::askForEmail (const juce::String& lastAddress, std::function<void (const juce::String& address)> onSend)
{
    auto window = manager.createAlertWindow (1, juce::MessageBoxIconType::QuestionIcon, "Publish Mix",
                                             "Enter the email address that should receive the review and publication link.",
                                             "Email Share Link", "Cancel", this);
    window->addTextEditor ("email", lastAddress, "Email", false);

    if (auto* field = window->getTextEditor ("email"))
        field->setInputRestrictions (254);

    // Taken before release() empties the unique_ptr; from then on this pointer is the way to the
    // dialog, and it turns null when the dialog is deleted.
    juce::Component::SafePointer<juce::AlertWindow> dialog (window.get());
    juce::Component::SafePointer<SolvaranMixShareComponent> safe (this);
    // The last argument, true, makes the framework delete the dialog once it is dismissed, so
    // ownership passes over here. The deletion comes after the callback, which can therefore still
    // read the text field.
    window.release()->enterModalState (true, juce::ModalCallbackFunction::create ([safe, dialog, onSend = std::move (onSend)] (int result)
    {
        if (safe == nullptr || dialog == nullptr || result == 0)
            return;

        const auto address = dialog->getTextEditorContents ("email");
        safe->run ([&onSend, &address] { onSend (address); });
    }), true);

    // The modal state gives the focus to the dialog's first button; the address is typed at once.
    if (dialog != nullptr)
        if (auto* field = dialog->getTextEditor ("email"))
            PluginClickFocusKeeper::giveKeysTo (*field);
}

void SolvaranMixShareComponent::confirmUnpublish (std::function<void()> onUnpublish)
{
    // The answer can arrive after the page has closed, so the callback holds a safe pointer and
    // not this. Without a confirmation the logic hears nothing.
    juce::Component::SafePointer<SolvaranMixShareComponent> safe (this);
    manager.showOkCancelAlert (1, juce::MessageBoxIconType::WarningIcon, "Unpublish Mix",
                               "Remove this public Mix page? The shared URL will stop working.", "Unpublish", "Cancel", this,
                               [safe, onUnpublish = std::move (onUnpublish)] (bool confirmed)
                               {
                                   if (safe != nullptr && confirmed)
                                       safe->run (onUnpublish);
                               });
}

//==============================================================================
void SolvaranMixShareComponent::applyThemeColours()
{
    const auto text = manager.getThemeColour (ThemeColour::text);

    for (auto* section : { &mixTitleLabel, &creatorLabel, &recordingLabel, &tracklistDetailsLabel, &copyReadyLabel })
        section->setColour (juce::Label::textColourId, text);

    // The placeholder gets a fixed colour worked out from the present text and background colours,
    // so it has to be set again whenever the theme changes.
    recordingEditor.setTextToShowWhenEmpty (recordingPlaceholder,
                                            PluginThemeContrast::placeholderOn (text, recordingEditor.findColour (juce::TextEditor::backgroundColourId)));
}

void SolvaranMixShareComponent::lookAndFeelChanged()
{
    applyThemeColours();
}

// Runs on hiding as well as on showing. isVisible tells this component's own flag, not whether its
// parents are on screen.
void SolvaranMixShareComponent::visibilityChanged()
{
    run ([this] { page->visibilityChanged (isVisible()); });
}

void SolvaranMixShareComponent::paint (juce::Graphics& g)
{
    manager.drawPanelFrame (g, getLocalBounds());

    // The two rectangles are left by the last resized. They are filled with the list's own
    // background, so the list blends into its panel.
    for (const auto& panel : { detailsPanel, tracklistPanel })
    {
        g.setColour (trackList.findColour (juce::ListBox::backgroundColourId));
        g.fillRoundedRectangle (panel.toFloat(), panelCorner);
        g.setColour (trackList.findColour (juce::ListBox::outlineColourId));
        g.drawRoundedRectangle (panel.toFloat(), panelCorner, 1.0f);
    }
}

// Adds 24 to the width of the caption: one 130 wide asks for 154, which then wins over the minimum
// of 138 that resized gives the publish button.
int SolvaranMixShareComponent::idealWidth (juce::TextButton& button)
{
    // Measured in the face the button's look-and-feel draws its caption in (at its full size), so
    // a caption never clips.
    return measureTextWidth (button.getLookAndFeel().getTextButtonFont (button, 0), button.getButtonText()) + 24;
}

// Cuts the area from its edges inward. Each take shortens the rectangle the next one works on, so
// the order of the lines is the layout, and a take whose result is dropped is a gap. In a window
// too small the later parts shrink to nothing instead of overlapping.
void SolvaranMixShareComponent::resized()
{
    auto area = getLocalBounds().reduced (inset);
    auto header = takeTop (area, 42);
    backButton.setBounds (takeLeft (header, 116).reduced (0, 4));
    takeLeft (header, 10);
    titleLabel.setBounds (takeTop (header, 24));
    subtitleLabel.setBounds (header);
    takeTop (area, 14);

    const auto width = area.getWidth();
    // At a width of 1000 the left part gets 990 * 54 / 100 = 534, the gap 10 and the right part
    // 456. The field row and the panels share this value, so their edges line up.
    const auto leftWidth = juce::jmin (width, juce::jmax (0, (width - 10) * 54 / 100));
    auto firstRow = takeTop (area, 46);
    placeField (takeLeft (firstRow, leftWidth), mixTitleLabel, mixTitleEditor);
    takeLeft (firstRow, 10);
    placeField (firstRow, creatorLabel, creatorEditor);
    takeTop (area, 10);
    placeField (takeTop (area, 46), recordingLabel, recordingEditor);
    takeTop (area, 10);

    detailsPanel = takeLeft (area, leftWidth);
    takeLeft (area, 10);
    tracklistPanel = area;

    auto details = detailsPanel.reduced (panelInset);
    tracklistDetailsLabel.setBounds (takeTop (details, 22));
    tracklistHintLabel.setBounds (takeTop (details, 34));
    takeTop (details, 4);
    // The 101 is what follows below the list: 8 + 28 + 3 + 28 + 6 + 28. With 300 left the list
    // gets 199; with less than 193 it keeps 92 and the rows beneath it run short. A change to one
    // of those heights has to change this sum too.
    trackList.setBounds (takeTop (details, juce::jmax (92, details.getHeight() - 101)));
    takeTop (details, 8);
    auto artistRow = takeTop (details, 28);
    artistLabel.setBounds (takeLeft (artistRow, 56));
    takeLeft (artistRow, 6);
    artistEditor.setBounds (artistRow);
    takeTop (details, 3);
    auto titleRow = takeTop (details, 28);
    trackTitleLabel.setBounds (takeLeft (titleRow, 56));
    takeLeft (titleRow, 6);
    trackTitleEditor.setBounds (titleRow);
    takeTop (details, 6);
    // When the list has held on to its minimum, less than 28 may be left for the button.
    useAutomaticButton.setBounds (takeRight (details, 142).withHeight (juce::jmin (28, details.getHeight())));

    auto shared = tracklistPanel.reduced (panelInset);
    copyReadyLabel.setBounds (takeTop (shared, 22));
    copyReadyHintLabel.setBounds (takeTop (shared, 34));
    takeTop (shared, 4);
    // The buttons and the status row are cut from the bottom, so the tracklist text gets all the
    // height that remains between them and the hint.
    auto buttons = takeBottom (shared, 28);
    publishButton.setBounds (takeRight (buttons, juce::jmax (138, idealWidth (publishButton))));
    takeRight (buttons, 6);
    copyButton.setBounds (takeRight (buttons, juce::jmax (138, idealWidth (copyButton))));
    takeBottom (shared, 5);
    auto status = takeBottom (shared, 36);
    takeBottom (shared, 7);
    tracklistEditor.setBounds (shared);

    // The first one placed lies outermost, so Unpublish stands to the right of View. A hidden
    // button takes no width and leaves it to the status text, which is why showControls sets the
    // visibility before it calls resized.
    for (auto* button : { &unpublishButton, &viewButton })
    {
        if (! button->isVisible())
        {
            button->setBounds ({});
            continue;
        }

        // The status row is 36 high, so taking 4 off above and below makes these buttons 28 high
        // like the ones beneath.
        button->setBounds (takeRight (status, juce::jmax (88, idealWidth (*button))).reduced (0, 4));
        takeRight (status, 4);
    }

    statusLabel.setBounds (status);
}

//==============================================================================
int SolvaranMixShareComponent::getNumRows()
{
    // Read from the logic at each call, so page has to exist for as long as the list uses this
    // model.
    return page->controls().rowCount;
}

void SolvaranMixShareComponent::paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool selected)
{
    const auto& rows = page->controls().rows;

    // rowCount and rows are separate values, and the list may paint a row it has not yet dropped,
    // so the index is tested against rows itself.
    if (row < 0 || row >= (int) rows.size())
        return;

    const auto& shown = rows[(size_t) row];

    const auto selectedFill = manager.getThemeColour (ThemeColour::accent).withAlpha (0.16f);
    const auto stripeFill = manager.getThemeColour (ThemeColour::panel).brighter (0.045f);

    // The selection wins over the stripe. Rows count from 0, so the second, fourth and so on are
    // striped, and the others show the list's background.
    if (selected)
        g.fillAll (selectedFill);
    else if (row % 2 == 1)
        g.fillAll (stripeFill);

    const auto text = manager.getThemeColour (ThemeColour::text);
    g.setColour (text);
    g.setFont (labelFont);
    g.drawFittedText (shown.position, 8, 2, 26, height - 4, juce::Justification::centred, 1);
    // In a row 46 high the name's box runs from 2 to 25 and the detail's from 21 to 44. They
    // overlap by 4, and each centres its single line within its own box. The 48 is the 40 on the
    // left plus a margin of 8 on the right.
    g.drawFittedText (shown.name, 40, 2, width - 48, height / 2, juce::Justification::centredLeft, 1);

    // Both fills are passed in, so that one muted colour serves selected and striped rows alike.
    g.setColour (PluginThemeContrast::mutedTextOnRows (manager, { selectedFill, stripeFill }));
    g.setFont (smallFont);
    g.drawFittedText (shown.detail, 40, height / 2 - 2, width - 48, height / 2, juce::Justification::centredLeft, 1);
}

void SolvaranMixShareComponent::selectedRowsChanged (int lastRowSelected)
{
    // A selection made by showControls comes back here. Without the test, run would enter
    // showControls again from within itself and report the logic's own choice to it as the user's.
    if (! updating)
        run ([this, lastRowSelected] { page->selectedRowsChanged (lastRowSelected); });
}
