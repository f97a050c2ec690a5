#include "ui/window/SolvaranAudioProcessorEditor.h"

#include "agent/client/SolvaranLibraryAgentClient.h"
#include "agent/server/SolvaranLibraryAgent.h"
#include "library/catalog/SolvaranCatalogQuery.h"
#include "library/database/SolvaranDataFolder.h"
#include "library/database/SolvaranLibraryChangeWatch.h"
#include "library/exchange/SolvaranPlaylistImport.h"
#include "library/stores/SolvaranLibraryGroups.h"
#include "library/stores/SolvaranSharedCollections.h"
#include "mix/sharing/SolvaranMixPublication.h"
#include "ui/library/SolvaranLibraryGroupDialog.h"
#include "library/scan/SolvaranScanQueue.h"
#include "model/keys/KeyChord.h"
#include "model/records/SolvaranBackgroundRelease.h"
#include "library/stores/SolvaranLibraryGroups.h"
#include "library/stores/SolvaranSharedCollections.h"
#include "model/text/SolvaranApplicationData.h"
#include "plugin/shell/SolvaranStandaloneFilterApp.h"
#include "ui/library/SolvaranChordPreview.h"
#include "ui/library/SolvaranExternalLauncher.h"
#include "ui/library/SolvaranLibraryAddToMix.h"
#include "ui/library/SolvaranLibraryGroupDialog.h"
#include "ui/shared/SolvaranItemsAlert.h"
#include "ui/shared/SolvaranTextMeasure.h"
#include "ui/shared/SolvaranTooltipWindow.h"
#include "ui/shared/SolvaranWindowPreferences.h"
#include "ui/window/SolvaranWindowFrame.h"

#include <utility>

namespace
{
    constexpr int minimumWidth = 1152;
    constexpr int minimumHeight = 648;
    constexpr int headerHeight = 38;
    constexpr int margin = 16;
    constexpr int gap = 8;
    constexpr int statusRowHeight = 34;
    constexpr float chordPreviewRestingGainDb = -18.0f;
    constexpr int excludedFromMixView = 3;   // the Library's view filter id of "Excluded from mix"

    bool sameKeyContext (KeyModel modelA, const KeyProfile& profileA, KeyModel modelB, const KeyProfile& profileB)
    {
        return modelA == modelB && keyProfilesEqual (profileA, profileB);
    }

    /** What the window leaves of a screen's work area for the frame a host puts around it (a
        title bar, a toolbar of presets and bypass, borders): a window as tall as the work area
        would push its own bottom row (the status line, the resize corner) off the screen. */
    constexpr int hostFrameWidth = 40;
    constexpr int hostFrameHeight = 120;

    /** The size the window opens at from the stored one (in unscaled pixels): raised to the
        minimum, and no larger than the largest screen's work area, less room for a host's frame,
        once `scale` applies (though never below the minimum). A stored size no screen shows (a
        damaged or hostile project, or a window sized on a larger monitor) would have the window
        lay out and paint at that size before it could show anything, and open with its bottom
        below the screen. */
    juce::Point<int> openingWindowSize (const PluginEditorState& stored, int minimumW, int minimumH, double scale)
    {
        auto width = juce::jmax (minimumW, stored.getEditorWidth());
        auto height = juce::jmax (minimumH, stored.getEditorHeight());
        const auto& desktop = juce::Desktop::getInstance();
        juce::Rectangle<int> workArea;

        for (const auto& display : desktop.getDisplays().displays)
            if (display.userArea.getWidth() * display.userArea.getHeight() > workArea.getWidth() * workArea.getHeight())
                workArea = display.userArea;

        if (! workArea.isEmpty() && scale > 0.0)
        {
            // The work area counts under the scale in use now; the window's under the new one.
            const auto toNewScale = (double) desktop.getGlobalScaleFactor() / scale;
            width = juce::jmin (width, juce::jmax (minimumW, (int) ((workArea.getWidth() - hostFrameWidth) * toNewScale)));
            height = juce::jmin (height, juce::jmax (minimumH, (int) ((workArea.getHeight() - hostFrameHeight) * toNewScale)));
        }

        return { width, height };
    }
}

//==============================================================================
SolvaranAudioProcessorEditor::SolvaranAudioProcessorEditor (SolvaranAudioProcessor& processorToUse)
    : juce::AudioProcessorEditor (processorToUse),
      solvaranProcessor (processorToUse),
      lookAndFeelManager (processorToUse.getLookAndFeelManager()),
      loadingOverlay (lookAndFeelManager),
      analysisQueue (processorToUse.isApplication() ? processorToUse.getLibraryServices().scanQueue : nullptr),
      coordinator (std::make_unique<SolvaranLibraryCoordinator> (
          analysisQueue, SolvaranLibraryOperations::coordinatorServices ([] { return SolvaranMixPublication::shareServiceUrl(); }))),
      interfaceScale ([this] (int width, int height, double scale) { applyScaleToWindow (width, height, scale); })
{
    // Under a window manager that does not tell the framework about its frames, the framework's
    // own moves would walk the window and its dialogs down the screen.
    SolvaranWindowFrame::keepWindowsInPlace();

    // Bold names and other fonts the framework resolves by name ask its default look-and-feel,
    // which a host never makes ours: without this, Chinese, Japanese and Korean names in bold
    // show boxes in the plug-in. Before any text is measured, so no face is cached without it.
    lookAndFeelManager.adoptAsFrameworkDefault (1);

    // In the plug-in one client serves every window this processor opens; the processor keeps it.
    agentClient = processorToUse.getLibraryAgentClient();

    if (agentClient == nullptr)
    {
        databasePath = getApplicationDataFolder().getChildFile (libraryDatabaseFileName).getFullPathName();
    }

    // The application's library is also written by other programs (the command-line scan).
    if (analysisQueue != nullptr)
        changesElsewhere = std::make_unique<SolvaranLibraryChangeWatch> (juce::File (databasePath));

    library = std::make_unique<SolvaranLibraryPage> (lookAndFeelManager, processorToUse, static_cast<SolvaranLibraryPageLogic::Host&> (*this),
                                                     databasePath);
    library->setFolderSelector (&folderSelector);
    folderSelector.layOutOn (pageWorker, folderTreeWork);

    // The Gems, key guide, settings, update and about pages come here, in that order.
    gems = std::make_unique<SolvaranGemComponent> (static_cast<SolvaranGemComponent::Host&> (*this), processorToUse);
    keyGuide = std::make_unique<SolvaranKeyCharacterComponent> (lookAndFeelManager);
    keyGuide->onBack = [this] { setActiveTab (keyGuideReturnPage); };
    keyGuide->setModalVoicingCallback ([this, level = processorToUse.getFloatParameter (PluginParamSlots::chordGain)] (Kv7Key key, bool play)
    {
        const auto levelDb = level != nullptr ? level->get() : chordPreviewRestingGainDb;
        SolvaranChordPreview::setKeyChord (solvaranProcessor.getChordPreview(), key, play, levelDb);
    });
    library->actions.openKeyGuide = [this] (Kv7Key key, SolvaranKeyGuideView view)
    {
        showKeyGuide (key.root, key.mode, view == SolvaranKeyGuideView::advancedModes);
    };

    config = std::make_unique<SolvaranConfigComponent> (lookAndFeelManager);
    update = std::make_unique<SolvaranUpdateComponent> (lookAndFeelManager);
    about = std::make_unique<SolvaranAboutComponent> (lookAndFeelManager);
    mix = std::make_unique<SolvaranMixComponent> (*this, processorToUse.getFloatParameter (PluginParamSlots::chordGain),
                                                  processorToUse.getBoolParameter (PluginParamSlots::hostBpm),
                                                  processorToUse.mixSession, processorToUse);

    libraryCommands = std::make_unique<SolvaranLibraryCommands> (static_cast<SolvaranLibraryCommands::Host&> (*this), analysisQueue,
                                                                 coordinator.get());
    libraryOperations = std::make_unique<SolvaranLibraryOperations> (static_cast<SolvaranLibraryOperations::Host&> (*this),
                                                                     coordinator.get(), analysisQueue, juce::File (databasePath));
    libraryMenus = std::make_unique<SolvaranLibraryMenus> (lookAndFeelManager, *this, static_cast<SolvaranLibraryMenus::Host&> (*this),
                                                           *library, *libraryOperations, *libraryCommands);
    library->actions.showTrackMenu = [this] (int row, const juce::MouseEvent&)
    {
        if (! library->table().isRowSelected (row))
            library->table().selectRow (row);

        libraryMenus->showTrackContextMenu();
    };
    library->actions.setRating = [this] (int row, int rating) { libraryMenus->setTrackRating (row, rating); };
    library->actions.deleteKeyPressed = [this] { libraryMenus->removeFromLibrary(); };
    library->actions.cellDoubleClicked = [this] (int row, int columnId)
    {
        using Column = SolvaranLibraryPageLogic::Column;

        // The play button and the stars take their own clicks; the BPM cell corrects the tempo.
        if (columnId == Column::bpm)
            libraryMenus->correctTrackBpm (row);
        else if (columnId != Column::play && columnId != Column::rating)
            playback->startLibraryRow (row);
    };
    addFilesButton.setTooltip ("Choose audio files to add to the analysis queue");
    addFilesButton.onClick = [this] { libraryMenus->getChoosers().chooseAudioFilesToAdd(); };
    addFolderButton.setTooltip ("Choose a folder to find and analyze supported audio files");
    addFolderButton.onClick = [this] { libraryMenus->getChoosers().chooseAudioFolderToAdd(); };
    libraryMenuButton.setTooltip ("Refresh, import, export, or clean up the Solvaran DJ library");
    libraryMenuButton.onClick = [this] { libraryMenus->showLibraryMenu (libraryMenuButton); };
    cancelWorkButton.setTooltip ("Cancel the active library operation or analysis queue");
    cancelWorkButton.onClick = [this] { libraryOperations->cancelWork(); };
    manageInAppButton.setTooltip ("Open the ZOV Solvaran DJ application to add, scan, remove, import, or export Library tracks");
    manageInAppButton.onClick = [this] { manageLibraryInApplication(); };
    // The plug-in's tracks are the application's files, which the host may not be able to read:
    // previews, drags and availability go through the agent. The application plays its own files.
    agentTracks = std::make_unique<SolvaranAgentTrackStore> (agentClient);
    preview = std::make_unique<SolvaranLibraryPagePreview> (*library, *agentTracks);
    preview->findMixTrack = [this] (const juce::String& path)
    {
        const auto* track = mix->getLogic().findTrack (path);
        return track != nullptr ? std::optional<SolvaranLibrary::Track> (*track) : std::nullopt;
    };
    preview->currentTab = [this] { return currentPage; };
    preview->application = processorToUse.isApplication();
    preview->repaintOtherLists = [this]
    {
        mix->repaint();
        gems->table.repaint();   // its play buttons show the new state too
    };
    // Previous, next and play-through on the MIX and GEMS pages move through their own lists.
    preview->neighbourRow = [this, &player = processorToUse.getTrackPlayer()] (SolvaranPlaybackController::Source source,
                                                                               int row, int direction)
    {
        if (! player.isLoaded())
            return -1;

        if (source == SolvaranPlaybackController::Source::mix)
            return mix->findNeighbourPlayableRow (player.getCurrentPath(), direction, row, player.getPlaybackRate());

        return gems->findAdjacentPlayableRow (player.getCurrentPath(), direction, row);
    };
    preview->auditionNeighbour = [this] (SolvaranPlaybackController::Source source, int row)
    {
        if (source == SolvaranPlaybackController::Source::mix)
            mix->auditionRow (row);
        else
            gems->playRow (row);
    };
    preview->mixReady = [this] { return mix->getLogic().isLibraryListingReady() && ! mix->getLogic().isGenerating(); };
    preview->takeTrackBack = [this] (const juce::String& path) { relistChangedTracks (juce::StringArray (path)); };
    playback = std::make_unique<SolvaranPlaybackController> (*preview, processorToUse.getTrackPlayer(), playbackLoader, *agentTracks);
    preview->connect (*playback);
    playbackBar = std::make_unique<SolvaranPlaybackBar> (lookAndFeelManager, *playback, [this] { return currentPage; });
    // The bar's target is the active Mix's loudness target, stored and undone through the Mix page.
    playbackBar->onTargetChanged = [this] (double targetLufs, bool record)
    {
        mix->getPlanningSettings().setLoudnessTarget (record, targetLufs);
        updateActiveMixLevels();
    };

    dropTarget = std::make_unique<SolvaranTrackDragAndDrop::DropTarget> (analysisQueue != nullptr);
    revealInFileManager = [] (const juce::File& file) { return SolvaranExternalLauncher::showInFolder (file); };
    library->actions.contourChosen = [this] (KeyContourType contour)
    {
        chooseKeyProfile (contour, activeKeyProfile().referenceSpl);
    };
    library->actions.referenceSplChosen = [this] (double referenceSpl)
    {
        chooseKeyProfile (activeKeyProfile().contour, referenceSpl);
    };
    library->actions.manageGroups = [this] { chooseLibraryGroups ({}, false, {}); };
    library->actions.selectionChanged = [this] { updateLibraryControls(); };

    showInFolderButton.setTooltip ("Show the selected track in its system folder");
    showInFolderButton.onClick = [this] { showInFolder(); };
    addToMixButton.onClick = [this] { addSelectedToMix (0); };
    rescanButton.setTooltip ("Analyze the selected tracks again");
    rescanButton.onClick = [this] { libraryMenus->rescanSelected(); };
    removeButton.setTooltip ("Remove the selected tracks from the library without deleting their audio files");
    removeButton.onClick = [this] { libraryMenus->removeFromLibrary(); };
    wireKeyGuideTracks();

    auto* lookAndFeel = lookAndFeelManager.getLookAndFeel (1);
    lookAndFeelManager.setLookAndFeel (this, lookAndFeel, 1, lookAndFeelManager.getChangeCounter());
    setOpaque (true);
    makeEditorResizable (*this, minimumWidth, minimumHeight);
    windowMinimumSize = std::make_unique<SolvaranWindowMinimumSize> (*this, minimumWidth, minimumHeight);
    const auto openingSize = openingWindowSize (processorToUse, minimumWidth, minimumHeight, interfaceScale.targetScale());
    applyInterfaceScale (openingSize.x, openingSize.y);

    // The project keeps the size shown, not a stored one the screen could not show: a host saves
    // the state without the window ever being resized.
    if (! hasCommandLineOption ("--test"))
        processorToUse.setEditorSize (getWidth(), getHeight());

    titleLabel.setText ("Solvaran DJ", juce::dontSendNotification);
    titleLabel.setFont (PluginLookAndFeelManager::getDisplayFont (18.0f));
    titleLabel.getProperties().set ("accent", true);

    statusLabel.setText (statusLine.getMessage(), juce::dontSendNotification);
    statusLabel.setJustificationType (juce::Justification::centredLeft);
    statusLabel.getProperties().set ("muted", true);
    // A long message (a dead end's reason and advice) takes the line's second row rather than
    // losing its end or squeezing its letters.
    statusLabel.getProperties().set ("wordWrap", true);
    statusLabel.setMinimumHorizontalScale (1.0f);
    appLibraryLabel.setText ("APP LIBRARY", juce::dontSendNotification);
    appLibraryLabel.setFont (lookAndFeelManager.getFont (10.5f));
    appLibraryLabel.setJustificationType (juce::Justification::centredRight);
    appLibraryLabel.getProperties().set ("muted", true);
    appLibraryLabel.setTooltip ("This plug-in is a view into the Library owned by the ZOV Solvaran DJ application");

    const struct
    {
        juce::TextButton& button;
        const char* tooltip;
        std::function<void()> action;
    } pageButtons[] = {
        { libraryButton, "Show the analyzed audio library", [this] { setActiveTab (libraryPage); } },
        { mixButton, "Show the active mix and transition rules", [this] { setActiveTab (mixPage); } },
        { gemsButton, "Browse directed transitions you have saved as gems", [this] { selectGem ({}, {}); } },
        { configButton, "Configure the Solvaran DJ interface", [this] { setActiveTab (configPage); } },
        { updateButton, "Check current ZOV Software release versions", [this] { setActiveTab (updatePage); } },
        { aboutButton, "About ZOV Solvaran DJ: version, credits and product information", [this] { setActiveTab (aboutPage); } },
    };

    for (const auto& entry : pageButtons)
    {
        entry.button.setClickingTogglesState (true);
        entry.button.setRadioGroupId (1);
        entry.button.setTooltip (entry.tooltip);
        entry.button.onClick = entry.action;
    }

    // Never shown: a host's change of the dark-mode parameter clicks it, which re-applies the look.
    darkModeToggle.setTooltip ("Use the dark Solvaran DJ appearance");
    darkModeToggle.onClick = [this] { applyAppearance(); };

    if (auto* parameter = processorToUse.getBoolParameter (PluginParamSlots::preferDark))
        darkModeAttachment = std::make_unique<juce::ButtonParameterAttachment> (*parameter, darkModeToggle);

    processorToUse.appearance.adoptLegacyPreference (darkModeToggle.getToggleState());

    // With "restart the delay for each control" the product's window times every tip itself.
    if (processorToUse.restartTooltipDelay)
        tooltipWindow = std::make_unique<SolvaranTooltipWindow> (this, processorToUse.tooltipDelayMilliseconds);
    else
        tooltipWindow = std::make_unique<juce::TooltipWindow> (this, processorToUse.tooltipDelayMilliseconds);

    for (auto* component : std::initializer_list<juce::Component*> { &titleLabel, &libraryButton, &mixButton, &gemsButton,
                                                                      &configButton, &updateButton, &aboutButton, &statusLabel,
                                                                      &appLibraryLabel })
        addAndMakeVisible (component);

    // The application adds to its own library; the plug-in sends the user to the application.
    appLibraryLabel.setVisible (agentClient != nullptr);
    addChildComponent (addFilesButton);
    addChildComponent (addFolderButton);
    addChildComponent (libraryMenuButton);
    addChildComponent (manageInAppButton);
    addChildComponent (cancelWorkButton);

    for (auto* button : { &addFilesButton, &addFolderButton, &libraryMenuButton })
        button->setVisible (libraryOperations->isManagedLocally());

    manageInAppButton.setVisible (agentClient != nullptr);
    addAndMakeVisible (*library);
    addChildComponent (*gems);
    addChildComponent (*keyGuide);
    addChildComponent (*config);
    addChildComponent (*update);
    addChildComponent (*about);
    addAndMakeVisible (*mix);
    addAndMakeVisible (*playbackBar);
    addAndMakeVisible (showInFolderButton);
    addAndMakeVisible (addToMixButton);
    addChildComponent (rescanButton);
    addChildComponent (removeButton);
    addChildComponent (loadingOverlay);

    juce::Desktop::getInstance().addDarkModeSettingListener (this);

    if (agentClient == nullptr)
    {
        loadLibraryGroups();
        refreshLibraryView (true, true);
    }
    else
        showStatusMessage (SolvaranWindowTexts::connectingText);

    wireConfigPage();
    applyAppearance();

    // The application opens on the first-run appearance setup until the user has been through it.
    welcomePending = processorToUse.isApplication() && ! isCaptureMode() && processorToUse.appearance.requiresSetup();
    config->setWelcomeMode (welcomePending);
    setActiveTab (welcomePending ? configPage : libraryPage);
    updateLibraryControls();
    startTimerHz (10);
}

SolvaranAudioProcessorEditor::~SolvaranAudioProcessorEditor()
{
    closing = true;
    windowMinimumSize.reset();
    // A dismissed dialog waits for the modal manager to delete it; one still open would outlive
    // the look-and-feel manager it draws with.
    delete groupDialogWindow.getComponent();
    cancelPendingUpdate();
    juce::Desktop::getInstance().removeDarkModeSettingListener (this);
    stopTimer();

    // The guide chord must not keep sounding without a window to stop it.
    setChordPreview ({}, -1, false, chordPreviewRestingGainDb);

    setLookAndFeel (nullptr);
    libraryMenus.reset();
    libraryOperations.reset();
    libraryCommands.reset();
    playbackBar.reset();
    playbackLoader.shutdown();

    // A preview must not keep sounding without a window to stop it.
    if (solvaranProcessor.getTrackPlayer().isPlaying())
        solvaranProcessor.getTrackPlayer().stop();

    playback.reset();
    preview.reset();
    mix.reset();
    about.reset();
    update.reset();
    config.reset();
    keyGuide.reset();
    gems.reset();
    library.reset();
    coordinator.reset();
    tooltipWindow.reset();
}

void SolvaranAudioProcessorEditor::applyInterfaceScale (int width, int height)
{
    interfaceScale.applyInterfaceScale (width, height);
}

double SolvaranAudioProcessorEditor::now() const
{
    return statusClock();
}

//==============================================================================
void SolvaranAudioProcessorEditor::setActiveTab (int page)
{
    page = juce::jlimit (0, 6, page);

    // Leaving the first-run setup by any tab completes it.
    if (welcomePending && page != configPage)
        finishWelcome();

    if (page == configPage)
    {
        showAppearanceInUse();
        config->setInterfaceScale (juce::roundToInt (PluginUiScale::getScaleText() * 100.0f));
    }

    // "Excluded from mix" lists what the Mix leaves out, which the MIX page may have changed. The
    // exclusions travel in the request and the rows held answer it: the library itself is read
    // again only when it changes (the scan queue, the change watch and finished operations ask).
    const auto requery = page == libraryPage && currentPage != libraryPage
                         && library->logic().getViewFilter() == excludedFromMixView;
    currentPage = page;

    juce::TextButton* buttons[] = { &libraryButton, &mixButton, &gemsButton, nullptr, &configButton, &updateButton, &aboutButton };

    for (int i = 0; i < 7; ++i)
        if (buttons[i] != nullptr)
            buttons[i]->setToggleState (i == currentPage, juce::dontSendNotification);

    // The Key Guide's previews and placements report through the status line too.
    statusLabel.setVisible (currentPage <= keyGuidePage);
    library->setVisible (currentPage == libraryPage);
    showInFolderButton.setVisible (currentPage == libraryPage);
    addToMixButton.setVisible (currentPage == libraryPage);
    rescanButton.setVisible (currentPage == libraryPage && libraryOperations->isManagedLocally());
    removeButton.setVisible (rescanButton.isVisible());
    library->setActiveTab (currentPage);
    mix->setVisible (currentPage == mixPage);
    config->setVisible (currentPage == configPage);
    update->setVisible (currentPage == updatePage);
    about->setVisible (currentPage == aboutPage);
    keyGuide->setVisible (currentPage == keyGuidePage);
    gems->setVisible (currentPage == gemsPage);

    resized();
    repaint();
    updateLoadingOverlay();
    updateLibraryControls();

    if (requery)
        refreshLibraryView (false, false);
}

void SolvaranAudioProcessorEditor::paint (juce::Graphics& g)
{
    g.fillAll (lookAndFeelManager.getBackgroundColour());
}

void SolvaranAudioProcessorEditor::focusOfChildComponentChanged (FocusChangeType)
{
    if (! closing)
        clickFocus.windowKeysChanged();
}

void SolvaranAudioProcessorEditor::resized()
{
    // Rows from the top: header, the page; from the bottom: on LIBRARY, MIX, GEMS and the Key
    // Guide the status row, then the playback bar. Rows and the items of a row are 8 apart unless noted.
    auto area = getLocalBounds().reduced (margin);
    const auto fromLeft = [] (juce::Rectangle<int>& row, int width) { return row.removeFromLeft (juce::jlimit (0, row.getWidth(), width)); };
    const auto fromRight = [] (juce::Rectangle<int>& row, int width) { return row.removeFromRight (juce::jlimit (0, row.getWidth(), width)); };
    const auto fromTop = [] (juce::Rectangle<int>& rows, int height) { return rows.removeFromTop (juce::jlimit (0, rows.getHeight(), height)); };
    const auto fromBottom = [] (juce::Rectangle<int>& rows, int height) { return rows.removeFromBottom (juce::jlimit (0, rows.getHeight(), height)); };

    auto header = fromTop (area, headerHeight);
    fromTop (area, gap);
    titleLabel.setBounds (fromLeft (header, 140));
    fromLeft (header, gap);

    const std::pair<juce::Button*, int> tabs[] = { { &libraryButton, 82 }, { &mixButton, 62 }, { &gemsButton, 66 },
                                                   { &configButton, 74 }, { &updateButton, 78 }, { &aboutButton, 74 } };

    for (const auto& [button, width] : tabs)
    {
        button->setBounds (fromLeft (header, width));
        fromLeft (header, 4);
    }

    // Right-aligned, last item first.
    const std::pair<juce::Component*, int> headerEnd[] = { { &libraryMenuButton, 82 }, { &cancelWorkButton, 82 }, { &addFolderButton, 104 },
                                                           { &addFilesButton, 96 }, { &manageInAppButton, 122 }, { &appLibraryLabel, 86 } };

    for (const auto& [component, width] : headerEnd)
    {
        if (component->isVisible())
        {
            component->setBounds (fromRight (header, width));
            fromRight (header, gap);
        }
    }

    if (statusLabel.isVisible())
    {
        auto statusRow = fromBottom (area, statusRowHeight);
        fromBottom (area, gap);

        for (auto* button : { &removeButton, &rescanButton, &showInFolderButton, &addToMixButton })
        {
            if (button->isVisible())
            {
                button->setBounds (fromRight (statusRow, button == &showInFolderButton ? 116 : button == &addToMixButton ? 128 : 80));
                fromRight (statusRow, gap);
            }
        }

        statusLabel.setBounds (statusRow);
    }

    playbackBar->setBounds (fromBottom (area, SolvaranPlaybackBar::height));
    fromBottom (area, gap);
    library->setBounds (area);
    keyGuide->setBounds (area);
    gems->setBounds (area);
    mix->setBounds (area);

    for (auto* page : std::initializer_list<juce::Component*> { config.get(), update.get(), about.get() })
        page->setBounds (area);

    updateLoadingOverlay();

    // A test run's window sizes are not the user's: they are not kept.
    if (isShowing() && ! hasCommandLineOption ("--test"))
        storeEditorSize (solvaranProcessor, *this);
}

bool SolvaranAudioProcessorEditor::keyPressed (const juce::KeyPress& key)
{
    const auto& modifiers = key.getModifiers();

    // F2 renames the selected Library track while the table has the focus (not the search field).
    if (key.getKeyCode() == juce::KeyPress::F2Key && ! modifiers.isShiftDown() && ! modifiers.isCtrlDown()
        && ! modifiers.isAltDown() && libraryOperations->isManagedLocally() && currentPage == libraryPage
        && library->table().hasKeyboardFocus (true))
    {
        libraryMenus->renameSelectedTrack();
        return true;
    }

    // Undo and redo on the MIX page; a host has its own for the plug-in.
    if (! solvaranProcessor.isApplication() || currentPage != mixPage)
        return false;

    const auto redo = SolvaranWindowTexts::historyStepForKey (key.getKeyCode(), modifiers.isCtrlDown(), modifiers.isShiftDown());

    if (! redo.has_value())
        return false;

    mix->undoOrRedo (*redo);
    return true;
}

void SolvaranAudioProcessorEditor::darkModeSettingChanged()
{
    applyAppearance();
}

void SolvaranAudioProcessorEditor::applyAppearance()
{
    lookAndFeelManager.setColourScheme (solvaranProcessor.getParams(), solvaranProcessor.isDarkAppearance());
    lookAndFeelManager.applyLookAndFeel (this);

    // The application's window draws its own title bar and border around the editor: they take
    // the new colours too.
    if (auto* window = applicationWindow())
        lookAndFeelManager.applyLookAndFeel (window);

    showAppearanceInUse();
    repaint();
}

void SolvaranAudioProcessorEditor::fitNewWindowToScreen()
{
    if (windowFittedToScreen)
        return;

    auto* window = applicationWindow();

    if (window == nullptr || ! window->isShowing())
        return;

    // A window manager frames a new window a moment after it shows: the fit is made again until
    // the frame is known, or for a second where no frame comes.
    const auto time = juce::Time::getMillisecondCounterHiRes();

    if (windowShownSince <= 0.0)
        windowShownSince = time;

    windowFittedToScreen = ! SolvaranWindowFrame::frameAround (*window).isEmpty() || time - windowShownSince >= 1000.0;
    fitWindowToScreen();
}

juce::ResizableWindow* SolvaranAudioProcessorEditor::applicationWindow()
{
    // A plug-in's window belongs to its host.
    auto* window = findParentComponentOfClass<juce::ResizableWindow>();
    return window != nullptr && window->isOnDesktop() ? window : nullptr;
}

void SolvaranAudioProcessorEditor::applyScaleToWindow (int width, int height, double scale)
{
    auto* window = applicationWindow();

    // A screen too small for the window at the chosen size (120 % on 1366 x 768) gets the largest
    // size at which the window, even at its smallest, lies wholly on it: a window larger than the
    // screen, and unable to shrink, would hide the controls at its right and bottom. A capture run
    // draws at its own size.
    if (window != nullptr && ! isCaptureMode())
        scale = SolvaranWindowFrame::largestScaleThatFits (*window, windowMinimumSize->getWindowMinimum(), scale);

    PluginUiScale::applyToWindow (*this, width, height, (float) scale);

    // The application's window keeps its place; grown, it stays wholly on the screen, so that the
    // controls at its bottom do not end below it.
    if (window != nullptr)
    {
        SolvaranWindowFrame::shrinkToScreen (*window, *this, { minimumWidth, minimumHeight });
        SolvaranWindowFrame::keepOnScreen (*window);
    }
}

void SolvaranAudioProcessorEditor::fitWindowToScreen()
{
    auto* window = applicationWindow();
    const auto chosen = interfaceScale.getAppliedScale();

    if (window == nullptr || chosen <= 0.0 || isCaptureMode())
        return;

    const auto running = (double) juce::Desktop::getInstance().getGlobalScaleFactor();
    const auto fitting = SolvaranWindowFrame::largestScaleThatFits (*window, windowMinimumSize->getWindowMinimum(), chosen);

    if (std::abs (fitting - running) > 0.001)
        applyScaleToWindow (getWidth(), getHeight(), chosen);
    else
        SolvaranWindowFrame::shrinkToScreen (*window, *this, { minimumWidth, minimumHeight });
}

void SolvaranAudioProcessorEditor::parentHierarchyChanged()
{
    juce::AudioProcessorEditor::parentHierarchyChanged();

    // The application's window takes its size around the editor after placing it, and its frame
    // only once the window manager has framed it: the fit waits for both (timerCallback).
    windowFittedToScreen = false;
    windowShownSince = 0.0;
}

void SolvaranAudioProcessorEditor::lookAndFeelChanged()
{
    // The processor recolours the window itself when a host restores or automates the "Dark mode"
    // parameter; CONFIG must follow that too.
    showAppearanceInUse();
}

void SolvaranAudioProcessorEditor::showAppearanceInUse()
{
    // Until the user chooses a theme the look follows the "Dark mode" parameter, which a host may
    // restore after the window has opened: the provisional mode is taken from it each time, so
    // that CONFIG (and the end of the first-run setup, which keeps this mode) names the look shown.
    auto& appearance = solvaranProcessor.appearance;
    appearance.adoptLegacyPreference (solvaranProcessor.getParams().getPreferDark());

    if (config != nullptr)
        config->setThemeSelection (appearance.mode);
}

void SolvaranAudioProcessorEditor::wireConfigPage()
{
    auto& settings = static_cast<SolvaranGlobals&> (solvaranProcessor);
    showAppearanceInUse();
    config->setInterfaceScale (juce::roundToInt (PluginUiScale::getScaleText() * 100.0f));
    config->setTooltipSettings (settings.tooltipDelayMilliseconds, settings.restartTooltipDelay);

    const auto reportNotSaved = [this] (const juce::String& what, const juce::Result& saved) { reportSettingsSave (what, saved); };

    config->onAppearanceModeChanged = [this, &settings, reportNotSaved] (SolvaranAppearance::Mode mode)
    {
        reportNotSaved ("Appearance", SolvaranWindowPreferences::setAppearanceMode (settings, mode));
        const auto dark = SolvaranWindowPreferences::isDark (settings.appearance, juce::Desktop::getInstance().isDarkModeActive(), false);

        // The parameter follows, so that a host's project and older versions see the same look.
        if (auto* parameter = solvaranProcessor.getBoolParameter (PluginParamSlots::preferDark))
            if (parameter->get() != dark)
                parameter->setValueNotifyingHost (dark ? 1.0f : 0.0f);

        applyAppearance();
    };

    config->onInterfaceScaleChanged = [this, &settings, reportNotSaved] (int percent)
    {
        const auto choice = SolvaranWindowPreferences::setInterfaceScale (settings, percent);
        reportNotSaved ("Interface size", choice.saved);

        if (! choice.changed)
            return;

        config->setInterfaceScale (percent);

        if (! isCaptureMode())
            applyInterfaceScale();
    };

    config->onTooltipSettingsChanged = [this, &settings, reportNotSaved] (int delayMilliseconds, bool restart)
    {
        reportNotSaved ("Tooltip settings", SolvaranWindowPreferences::setTooltipSettings (settings, delayMilliseconds, restart));
        tooltipWindow = SolvaranWindowPreferences::makeTooltipWindow (this, settings);
        config->setTooltipSettings (settings.tooltipDelayMilliseconds, settings.restartTooltipDelay);
    };

    config->onContinue = [this]
    {
        finishWelcome();
        setActiveTab (libraryPage);
    };
}

void SolvaranAudioProcessorEditor::finishWelcome()
{
    if (! welcomePending)
        return;

    welcomePending = false;
    // The setup's end leaves CONFIG for LIBRARY: its status line tells a failure.
    reportSettingsSave ("Appearance setup", SolvaranWindowPreferences::finishFirstRunSetup (solvaranProcessor));
    config->setWelcomeMode (false);
}

void SolvaranAudioProcessorEditor::reportSettingsSave (const juce::String& what, const juce::Result& saved)
{
    // A choice the settings file did not take holds for this run only. CONFIG, where it was made,
    // says so and why until a later save succeeds (it stores every value chosen since); the status
    // line keeps saying so too, for the pages the user goes on to, and gives way then.
    const auto toldOnStatusLine = unsavedSettings.isNotSavedText (statusLine.getMessage());

    if (unsavedSettings.note (what, saved))
        config->setSaveProblem (unsavedSettings.text());

    if (saved.failed())
    {
        takePlaybackMessage (now());
        statusLine.keep (SolvaranWindowPreferences::notSavedText (what, saved));
        updateStatusLine();
    }
    else if (toldOnStatusLine)
    {
        showStatusMessage (SolvaranWindowPreferences::settingsSavedText);
    }
}

//==============================================================================
void SolvaranAudioProcessorEditor::showStatusMessage (const juce::String& text)
{
    const auto time = now();
    takePlaybackMessage (time);   // an earlier message of the preview must not come after this one
    statusLine.show (text, time);
    updateStatusLine();
}

void SolvaranAudioProcessorEditor::showStandingMessage (const juce::String& text)
{
    statusLine.setStandingText (text);
    updateStatusLine();
}

void SolvaranAudioProcessorEditor::showProgressText (const juce::String& text, bool userStarted)
{
    const auto time = now();
    takePlaybackMessage (time);   // the preview's newest message stands like any other
    statusLine.showProgress (text, time, userStarted);
    updateStatusLine();
}

void SolvaranAudioProcessorEditor::takePlaybackMessage (double time)
{
    // The preview's messages join the window's own: the one shown last is on the line.
    if (playback == nullptr || playback->controls().messageCount == playbackMessagesSeen)
        return;

    playbackMessagesSeen = playback->controls().messageCount;
    statusLine.show (playback->controls().message, time);
    playbackMessageLine = statusLine.getShownCount();
}

juce::String SolvaranAudioProcessorEditor::getStatusText() const
{
    return statusLabel.getText();
}

std::optional<juce::String> SolvaranAudioProcessorEditor::describeUnsavedWork()
{
    auto& logic = mix->getLogic();

    if (! logic.isMixDocumentLoaded())
        return std::nullopt;

    // A Mix the store never took but the user never changed (a new one over a blocked store)
    // holds nothing of the user's.
    const auto& problem = logic.getSaveProblem();

    if (problem.isEmpty() || logic.getSession().history().revisions.size() < 2)
        return juce::String();

    return problem + "\n\nQuit Anyway keeps a copy of the Mix \"" + logic.document().name + "\" as the MIX page shows it in "
           "the data folder, if the disk can take it, and the next start offers it back. Stay, and it is saved as soon "
           "as the Mix store can take it.";
}

juce::String SolvaranAudioProcessorEditor::shownStatusText (double time)
{
    // The Mix page may report while the window is still being built, before the playback exists.
    takePlaybackMessage (time);

    // A message shown after the preview's last one is newer than a failure the preview keeps: once
    // it fades, the line must not go back to that older failure.
    if (playback != nullptr && statusLine.getShownCount() != playbackMessageLine)
        playback->newerMessageShown();

    const auto playbackText = playback != nullptr ? playback->controls().playbackText : juce::String();
    return statusLine.textAt (time, playbackText);
}

void SolvaranAudioProcessorEditor::updateStatusLine()
{
    const auto time = now();
    const auto text = shownStatusText (time);
    const auto fits = [this] (const juce::String& shown)
    {
        const auto room = statusLabel.getBorderSize().subtractedFrom (statusLabel.getLocalBounds());
        const auto font = statusLabel.getLookAndFeel().getLabelFont (statusLabel);
        const auto lines = juce::jmax (1, (int) ((float) room.getHeight() / font.getHeight()));
        return room.getWidth() <= 0 || wrapTextLines (font, shown, (float) room.getWidth()).size() <= lines;
    };

    // A long message keeps its end (a failure's reason) in view; its tooltip holds the whole text.
    statusLabel.setText (SolvaranWindowTexts::fittedStatusText (text, fits), juce::dontSendNotification);
    statusLabel.setTooltip (text);
    statusLabel.setAlpha (statusLine.alphaAt (time, playback != nullptr ? playback->controls().playbackText : juce::String()));
}

void SolvaranAudioProcessorEditor::updateLoadingOverlay()
{
    auto shown = false;

    // The library page shows its own loading card over its table.
    if (currentPage == mixPage || currentPage == gemsPage || currentPage == keyGuidePage)
        shown = loadingFrozen || ! mix->getLogic().hasReceivedLibrary();

    const auto area = mix->getBounds();
    shown = shown && ! area.isEmpty();
    loadingOverlay.setBounds (area);
    loadingOverlay.setVisible (shown);

    if (shown)
        loadingOverlay.toFront (false);
}

//==============================================================================
void SolvaranAudioProcessorEditor::timerCallback()
{
    if (loadingFrozen)
        return;

    fitNewWindowToScreen();

    updateAgentStatus();
    dispatchLibraryResults();
    keyGuideFollowsMixListing();
    relistChangedExclusions();
    updateLoadingOverlay();
    playback->timerTick();
    updateActiveMixLevels();

    if (analysisQueue != nullptr)
    {
        const auto summary = analysisQueue->getSummary();

        // A rating or a Gem's rank is stored before its result is published: until the result is
        // taken (which ends the operation) its change cannot be told from any other, so a changed
        // counter waits for the tick that has taken the result. It is put off, never dropped: that
        // tick lists anew for every change not shown in place. Other changes list as they come:
        // an operation's, as the scan's, names the tracks it changed where it knows them.
        const auto operation = coordinator->getOperationStatus();
        const auto inPlaceChangeUntaken = operation.active && (operation.type == LibraryOperationType::setRatings
                                                               || operation.type == LibraryOperationType::setGemRank);

        if (summary.changeCounter != lastScanChangeCounter && ! inPlaceChangeUntaken)
        {
            // Changes the rows already show in place (a rating, a Gem's rank) need no listing,
            // which would move the rows under a rating sort; any other change lists anew.
            auto shownInPlace = summary.changeCounter > lastScanChangeCounter;

            for (auto change = lastScanChangeCounter + 1; shownInPlace && change <= summary.changeCounter; ++change)
                shownInPlace = changesShownInPlace.count (change) != 0;

            std::optional<juce::StringArray> changedTracks;

            if (! shownInPlace)
                changedTracks = tracksOfScanChanges (lastScanChangeCounter, summary.changeCounter);

            changesShownInPlace.erase (changesShownInPlace.begin(), changesShownInPlace.upper_bound (summary.changeCounter));
            lastScanChangeCounter = summary.changeCounter;

            notifyLibraryChanged();

            // A change known to touch no track (a Gem saved) has nothing to list.
            if (! shownInPlace && (! changedTracks.has_value() || ! changedTracks->isEmpty()))
                relistChangedTracks (changedTracks);
        }
    }

    if (changesElsewhere != nullptr)
        relistChangesElsewhere();

    relistChangesAfterGeneration();

    // An edit whose change reached no listing (the library told of none) has nothing to wait for.
    if (messageAfterRows.has_value() && coordinator->changesNoted() < messageAfterRows->changeNumber)
        showStatusMessage (std::exchange (messageAfterRows, std::nullopt)->text);

    libraryOperations->progressStep();

    // Remove waits for the running library operation.
    if (libraryOperations->isOperationRunning() != operationWasActive)
        updateLibraryControls();

    // The unavailable files are looked at again on the retry schedule, while no other work runs.
    const auto scanBusy = analysisQueue != nullptr && analysisQueue->getSummary().busy;

    if (! scanBusy && ! coordinator->getOperationStatus().active)
        library->logic().syncAgentLibraryIfDue();

    updateStatusLine();
}

void SolvaranAudioProcessorEditor::relistChangesElsewhere()
{
    // The watch tells the process's own commits apart itself, so another program's change is
    // listed whatever the window stored in the same moment (a rating shown in place included).
    if (! changesElsewhere->changedElsewhere())
        return;

    notifyLibraryChanged();

    // The change may have renamed or deleted groups: the group box and the Mix page name them
    // anew, and a group the rows were filtered by that is gone leaves them to all groups. The
    // groups first, so that the listing below asks for the filter the box shows.
    loadLibraryGroups();
    relistChangedTracks (juce::StringArray(), true);
}

std::optional<juce::StringArray> SolvaranAudioProcessorEditor::tracksOfScanChanges (std::uint64_t after, std::uint64_t upTo)
{
    // Beyond this many tracks a reading of the whole library is the quicker.
    constexpr int mostTracksReadAlone = 2048;

    if (upTo <= after)
        return std::nullopt;

    const auto logged = analysisQueue->pathsOfChangesSince (after);
    juce::StringArray paths;

    for (auto change = after + 1; change <= upTo; ++change)
    {
        if (changesShownInPlace.count (change) != 0)
            continue;

        const auto found = logged.find (change);

        if (found == logged.end())
            return std::nullopt;

        paths.addArray (found->second);

        if (paths.size() > mostTracksReadAlone)
            return std::nullopt;
    }

    return paths;
}

void SolvaranAudioProcessorEditor::relistChangedTracks (const std::optional<juce::StringArray>& paths, bool findOthers)
{
    // A scan that touched a few tracks costs those tracks: the coordinator reads them alone into
    // the rows it holds and into the Mix page's planning tracks; another program's change costs
    // the tracks the coordinator finds it touched. A change of tracks not known, or one made
    // while a generation holds the Mix page's tracks back, reads the whole library, unless such a
    // reading is under way: it goes on, however often others write, and the changes made
    // meanwhile are compared with what it read once it is listed.
    auto& mixLogic = mix->getLogic();

    if (mixLogic.hasReceivedLibrary() && (mixLogic.isGenerating() || mixLogic.holdsDeferredListing()))
    {
        // The generation holds the Mix page's planning tracks, and the planner its own: a reading
        // of the whole library beside them would hold a third library. The change is taken into
        // the planning tracks once the generation has ended; the rows of named tracks show it now.
        auto& held = changeAfterGeneration.has_value() ? *changeAfterGeneration : changeAfterGeneration.emplace();
        held.tracksUnknown = held.tracksUnknown || ! paths.has_value();
        held.findOthers = held.findOthers || findOthers;

        if (paths.has_value())
            held.paths.addArray (*paths);

        if (paths.has_value() && ! paths->isEmpty())
        {
            coordinator->noteTracksChanged (*paths, nullptr);
            refreshLibraryView (false, false);
        }

        return;
    }

    if (! paths.has_value() || ! mixLogic.hasReceivedLibrary())
    {
        if (! coordinator->noteChangesAfterReload (paths.value_or (juce::StringArray())))
            refreshLibraryView (true, false);

        return;
    }

    if (findOthers)
        coordinator->noteChangesElsewhere (mixLogic.getLibrarySnapshot());

    if (! paths->isEmpty() || ! findOthers)
        coordinator->noteTracksChanged (*paths, mixLogic.getLibrarySnapshot());

    // The rows show the change before the Mix page's tracks do: until those follow, the tracks it
    // holds may include a removed track or a renamed file's old path, and Generate waits.
    notePlanningChangesOnTheWay (*paths, {}, false);
    refreshLibraryView (false, false);
}

void SolvaranAudioProcessorEditor::notePlanningChangesOnTheWay (const juce::StringArray& added, const juce::StringArray& taken, bool allTaken)
{
    if (allTaken)
        planningChangesOnTheWay.clear();

    for (const auto& path : taken)
        planningChangesOnTheWay.removeString (path);

    planningChangesOnTheWay.addArray (added);
    planningChangesOnTheWay.removeDuplicates (false);
    mix->getLogic().setPlanningChangesPending (! planningChangesOnTheWay.isEmpty());
}

void SolvaranAudioProcessorEditor::relistChangesAfterGeneration()
{
    const auto& mixLogic = mix->getLogic();

    if (! changeAfterGeneration.has_value() || mixLogic.isGenerating() || mixLogic.holdsDeferredListing())
        return;

    const auto held = std::exchange (changeAfterGeneration, std::nullopt);
    relistChangedTracks (held->tracksUnknown ? std::nullopt : std::optional<juce::StringArray> (held->paths), held->findOthers);
}

void SolvaranAudioProcessorEditor::applyChangedPlanning (SolvaranLibraryCoordinator::RefreshResult result)
{
    auto& mixLogic = mix->getLogic();
    auto held = mixLogic.hasReceivedLibrary() ? mixLogic.getLibrarySnapshot() : nullptr;
    // Taken in below, or noted again by relistChangedTracks when other tracks came meanwhile;
    // without a base, they wait for the reading of the whole library asked for below.
    if (result.planningBase != nullptr)
        notePlanningChangesOnTheWay ({}, result.changedPaths, false);

    if (result.planningBase != nullptr && result.planningBase == held && ! mixLogic.isGenerating() && ! mixLogic.holdsDeferredListing())
    {
        // The key guide follows the Mix page's new listing at the next tick, on the page worker.
        mix->applySharedLibraryListing (std::move (result.planningTracks), std::move (result.planningIndex), result.planningError);
    }
    else
    {
        // Other planning tracks came meanwhile: the changed tracks are taken into those. Tracks
        // that could not be read leave it to a reading of the whole library.
        relistChangedTracks (result.planningBase != nullptr ? std::optional<juce::StringArray> (result.changedPaths) : std::nullopt);
    }

    // The tracks they were taken into may be held nowhere else now.
    SolvaranBackgroundRelease::release (std::move (held));
    SolvaranBackgroundRelease::release (std::move (result));
}

void SolvaranAudioProcessorEditor::relistChangedExclusions()
{
    // The Mix can leave out other tracks while LIBRARY stays on screen: a listing that finds a
    // renamed or moved track relinks the Mix's references to it, a replacement that finds no
    // other track takes back the exclusion it made, a host restores an earlier Mix. Other changes
    // of the Mix, and changes made while another page shows (the switch back lists anew), ask
    // for no listing.
    if (! std::exchange (exclusionsCheckDue, false) || currentPage != libraryPage)
        return;

    // Only what is filtered changed: the rows held answer it.
    if (library->logic().listsOutdatedExclusions())
        refreshLibraryView (false, false);
}

void SolvaranAudioProcessorEditor::updateAgentStatus()
{
    // Whether a window on the desktop is minimised is a question to the display server, which on
    // a loaded machine kept the host's thread waiting at every tick: it is asked only when the
    // client's state gives something to act on.
    auto onDesktop = agentClient != nullptr && getPeer() != nullptr;

    for (const juce::Component* c = this; c != nullptr && onDesktop; c = c->getParentComponent())
        onDesktop = c->isVisible();

    if (! onDesktop)
        return;

    const auto& document = solvaranProcessor.mixSession.document();
    agentClient->requestLibrary (document.settings.keyModel, document.settings.keyProfile, false);
    const auto state = agentClient->getState();
    const auto stateChanged = state.changeCount != lastAgentRevision;

    if ((! stateChanged && ! agentRecheckDue) || ! isShowing())
        return;

    lastAgentRevision = state.changeCount;
    agentRecheckDue = false;

    // A Mix change alone says nothing new about the link, so the status line keeps the message of
    // the command that changed the Mix; only a new client state is reported.
    if (state.status != SolvaranLibraryAgentClient::Status::connected)
    {
        libraryShown = false;
        snapshotReceived = false;

        // The reason stays on the line and the cards for as long as the library is missing, not
        // only for the message's own time.
        using Status = SolvaranLibraryAgentClient::Status;
        const auto reason = SolvaranWindowTexts::agentStatusText (false, state.statusText);
        showLibraryMissingReason (reason, state.status == Status::unavailable || state.status == Status::error);

        if (stateChanged)
            showStatusMessage (reason);

        updateLoadingOverlay();
        return;
    }

    showLibraryMissingReason ({}, false);

    // While the first library is on its way the cards spin, and the line keeps saying why after
    // its message has gone instead of "Ready".
    if (state.loading && ! mix->getLogic().hasReceivedLibrary())
        statusLine.setIdleText (SolvaranWindowTexts::loadingFromAppText);

    const auto matches = sameKeyContext (state.snapshotQuery.keyModel, normalizeKeyProfile (state.snapshotQuery.keyProfile),
                                         document.settings.keyModel, normalizeKeyProfile (document.settings.keyProfile));

    if (state.snapshotReady && ! state.loading && matches)
    {
        if (auto snapshot = agentClient->takeSnapshot())
        {
            // Only the first snapshot of a connection answers the link coming up; the ones the
            // application's changes bring (every file of a scan) are progress, and wait while a
            // result or refusal is on the line.
            const auto firstSnapshot = ! std::exchange (snapshotReceived, true);
            keyModel = snapshot->keyModel;
            keyProfile = snapshot->keyProfile;

            SolvaranLibraryCoordinator::AgentSnapshot agentSnapshot;
            agentSnapshot.keyModel = snapshot->keyModel;
            agentSnapshot.keyProfile = snapshot->keyProfile;
            agentSnapshot.library.trackCount = snapshot->trackCount;
            agentSnapshot.library.listingError = snapshot->libraryError;
            agentSnapshot.library.gemsError = snapshot->gemsError;
            agentSnapshot.library.groupsError = snapshot->groupsError;
            std::vector<SolvaranLibrary::Group> groups;

            for (const auto& shared : snapshot->groups)
                groups.push_back ({ shared.id, shared.label, shared.order, shared.trackCount, shared.collectionId, shared.groupId });

            loadLibraryGroups (std::make_pair (std::move (groups), snapshot->groupsError));
            // The coordinator indexes every served track for previews and drags (not only the
            // rows a filter shows: Mix and Gems rows play and drag through the same index), on its
            // own thread; the index comes back with its first result.
            agentSnapshot.library.tracks = std::move (snapshot->tracks);
            agentSnapshot.library.availability = std::move (snapshot->availability);
            agentSnapshot.library.savedGems = std::move (snapshot->gems);
            // A track asked for by showTrackInLibrary is still wanted: the newer listing answers it.
            // (A request made while the snapshot was loading was never sent.)
            auto reveal = std::exchange (pendingReveal, {});
            refreshLibraryView (true, true, std::move (agentSnapshot));
            pendingReveal = std::move (reveal);
            showProgressText (SolvaranWindowTexts::connectedLoadingText, firstSnapshot);
            return;
        }

        agentClient->requestLibrary (document.settings.keyModel, document.settings.keyProfile, true);
        libraryShown = false;
        updateLoadingOverlay();
        return;
    }

    if (! state.loading)
        agentClient->requestLibrary (document.settings.keyModel, document.settings.keyProfile, ! state.snapshotReady);

    libraryShown = false;
    library->listingChanged();

    if (stateChanged)
        showProgressText (SolvaranWindowTexts::agentStatusText (true, state.statusText), ! snapshotReceived);

    updateLoadingOverlay();
}

void SolvaranAudioProcessorEditor::showLibraryMissingReason (const juce::String& reason, bool linkFailed)
{
    statusLine.setIdleText (reason.isNotEmpty() || ! unreadableOnStatusLine ? reason : library->logic().unreadableLibraryStatus());
    loadingOverlay.setReason (reason, linkFailed);
    library->setMissingReason (reason, linkFailed);
}

void SolvaranAudioProcessorEditor::refreshLibraryView (bool includeLibraryData, bool newGeneration,
                                                       std::optional<SolvaranLibraryCoordinator::AgentSnapshot> snapshot)
{
    if (newGeneration)
        pendingReveal.clear();

    library->logic().refreshLibraryView (includeLibraryData, newGeneration, std::move (snapshot));
    library->listingChanged();

    if (library->logic().getNumRows() == 0 && shownStatusText (now()) == SolvaranWindowTexts::readyText)
        showStatusMessage (SolvaranWindowTexts::loadingLibraryText);

    updateLoadingOverlay();
}

void SolvaranAudioProcessorEditor::postRefresh (const SolvaranLibraryCoordinator::RefreshRequest& request, bool newGeneration,
                                                std::optional<SolvaranLibraryCoordinator::AgentSnapshot> snapshot)
{
    coordinator->requestRefresh (request, newGeneration, std::move (snapshot));
}

const SolvaranMixDocument& SolvaranAudioProcessorEditor::activeMix()
{
    return solvaranProcessor.mixSession.document();
}

SolvaranLibraryAgentClient::State SolvaranAudioProcessorEditor::agentState()
{
    return agentClient != nullptr ? agentClient->getState() : SolvaranLibraryAgentClient::State {};
}

bool SolvaranAudioProcessorEditor::requestAgentSnapshot (KeyModel model, const KeyProfile& profile, bool force)
{
    return agentClient != nullptr && agentClient->requestLibrary (model, profile, force);
}

void SolvaranAudioProcessorEditor::dispatchLibraryResults()
{
    // What the page worker made since the last tick, before the results that may ask for more.
    pageWorker.takeFinished();

    if (auto result = coordinator->takeOperationResult())
        reportOperationResult (*result);

    for (auto& result : coordinator->takeRefreshResults())
        applyLibraryRefresh (std::move (result));

    // Requests for analysis and playlist imports stored (or refused) off the message thread.
    libraryCommands->takeFinishedWork();
    libraryOperations->takeFinishedWork();
}

void SolvaranAudioProcessorEditor::keyGuideFollowsMixListing()
{
    const auto& mixLogic = mix->getLogic();
    auto listing = mixLogic.getListing();
    // The same listing while the weak pointer shares its owner (a freed listing's owner is never
    // a new one's, as an address could be).
    const auto sameListing = ! keyGuideListing.owner_before (listing) && ! listing.owner_before (keyGuideListing);

    if (listing == nullptr || sameListing)
        return;

    keyGuideListing = listing;
    pageWorker.post (keyGuideWork, [listing = std::move (listing), index = mixLogic.getListingIndex(), stop = &pageWorker.closing(),
                                    guide = juce::Component::SafePointer<SolvaranKeyCharacterComponent> (keyGuide.get())]
    {
        auto keyTracks = std::make_shared<std::vector<SolvaranKeyGuide::KeyTrack>> (SolvaranKeyGuide::keyTracksFromLibrary (*listing, index.get(), stop));

        return SolvaranPageWorker::FollowUp ([guide, keyTracks]
        {
            if (guide != nullptr)
                guide->setKeyTracks (std::move (*keyTracks));
        });
    });
}

void SolvaranAudioProcessorEditor::applyLibraryRefresh (SolvaranLibraryCoordinator::RefreshResult result)
{
    // A new snapshot's served tracks, whatever became of the listing that brought them.
    if (result.servedTracks != nullptr)
        agentTracks->adopt (std::move (result.servedTracks));

    // A look at the unavailable files: one that is back brings a new listing at once (in the
    // plug-in, a library the application lists again); the others wait for the retry schedule,
    // also when a newer request has overtaken the result.
    if (result.hasRecheck && result.recheckFoundFile)
    {
        if (agentClient != nullptr)
            library->logic().askLibraryAgainFor (result.foundPath);
        else
            refreshLibraryView (true, false);
    }

    // Saved Gems another program changed.
    if (result.hasSavedGems)
    {
        showSavedGems (result.savedGemsReading, result.savedGems, result.savedGemsError);
        return;
    }

    if (result.applyPlanning && ! result.fullReload)
    {
        applyChangedPlanning (std::move (result));
        return;
    }

    if (! result.applyListing && ! result.applyPlanning)
    {
        if (result.hasRecheck)
            library->applyRefreshResult (std::move (result));

        return;
    }

    if (result.applyPlanning)
    {
        showSavedGems (result.savedGemsReading, result.savedGems, result.savedGemsError);
        // A reading of the whole library holds every change left for the planning tracks.
        notePlanningChangesOnTheWay ({}, {}, true);
        // The Mix page keeps the planning tracks themselves: a library is not held twice.
        mix->applySharedLibraryListing (std::move (result.planningTracks), std::move (result.planningIndex), result.planningError);
    }

    if (! result.applyListing)
    {
        // A full reload's last result brings its unavailable files beside the planning tracks, not
        // with a listing: they still set the retry schedule, or a file that comes back would stay
        // unavailable until another listing.
        if (result.hasRecheck)
            library->applyRefreshResult (std::move (result));

        return;
    }

    const auto hasListing = result.hasListing;
    const auto isFinal = result.isFinal;
    const auto error = result.error;
    library->applyRefreshResult (std::move (result));
    updateLibraryControls();

    if (hasListing && error.isNotEmpty())
        showStatusMessage ("Library error: " + error);

    // While the library cannot be read the line keeps saying so once the message has gone,
    // never "Ready"; a listing that reads it again takes that back.
    if (hasListing && (error.isNotEmpty() || std::exchange (unreadableOnStatusLine, false)))
    {
        unreadableOnStatusLine = error.isNotEmpty();
        statusLine.setIdleText (library->logic().unreadableLibraryStatus());
        updateStatusLine();
    }

    // A track asked for by showTrackInLibrary: the listing selects it or says it is gone. The
    // message is shown after the loading texts below, which would otherwise replace it at once.
    juce::String revealMessage;

    if (const auto reveal = hasListing ? std::exchange (pendingReveal, {}) : juce::String(); reveal.isNotEmpty())
    {
        const auto name = reveal.startsWith ("sdjcollection:") ? juce::String ("Shared track") : juce::File (reveal).getFileName();

        if (library->selectLibraryRowByReference (reveal))
            revealMessage = "Selected " + name + " in the library";
        else if (error.isEmpty())
            revealMessage = name + " is no longer in the library";
    }

    libraryShown = true;
    updateLoadingOverlay();

    if (error.isNotEmpty())
        return;

    const auto time = now();
    const auto shown = shownStatusText (time);

    // A message still on show (an operation's result, the answer about a track asked for) keeps
    // its time: the listings that follow it, which may come in the same tick, would otherwise
    // replace it with their progress texts within a tenth of a second. A loading text that has
    // faded already gave the line back: it says "Ready" or the preview's state without help.
    const auto keepsMessage = statusLine.isShowing (time) && ! SolvaranWindowTexts::isListingProgressText (statusLine.getMessage());
    using namespace SolvaranWindowTexts;

    if (isFinal && (shown == loadingLibraryText || shown == refreshingLibraryText || shown == checkingAvailabilityText))
        showStatusMessage (readyText);
    else if (! keepsMessage && ! isFinal && hasListing)
        showStatusMessage (checkingAvailabilityText);

    if (messageAfterRows.has_value() && hasListing && library->logic().changesShown() >= messageAfterRows->changeNumber)
        showStatusMessage (std::exchange (messageAfterRows, std::nullopt)->text);

    if (revealMessage.isNotEmpty())
        showStatusMessage (revealMessage);
}

void SolvaranAudioProcessorEditor::showSavedGems (std::uint64_t reading, const std::vector<SolvaranLibrary::SavedGem>& savedGems,
                                                  const juce::String& error)
{
    // A whole reading reads the Gems long before it ends: a Gem saved or deleted meanwhile comes
    // with its operation's result, and the reading's older Gems must not bring back what it changed.
    if (reading < shownGemsReading)
        return;

    shownGemsReading = reading;
    gems->loadSavedGems (savedGems, error);
    mix->loadSavedGems (savedGems, error);
}

void SolvaranAudioProcessorEditor::reportOperationResult (const SolvaranLibraryCoordinator::OperationResult& result)
{
    libraryMenuButton.setEnabled (true);
    const auto succeeded = ! result.canceled && result.error.isEmpty();
    using Kind = LibraryOperationType;

    if (result.type == Kind::removeTracks && (result.count > 0 || result.keptCount > 0))
    {
        // A removed track no longer has a row to play from: its preview stops and lets go of the file.
        for (const auto& path : result.paths)
            playback->releaseTrackFile (path);

        // The removed tracks' rows leave now, before the message tells the removal: none can be
        // selected, played or removed again while the listing of the change is made, which at a
        // large library takes a while. The listing that shows the change (the next one told of
        // it, this tick) takes over; a kept track's file is back, which only a listing that looks
        // at every file again shows.
        library->dropRemovedRows (result.paths, coordinator->changesNoted() + 1);
        updateLibraryControls();

        if (result.keptCount > 0)
            refreshLibraryView (true, true);
    }

    // The Gems an operation changed come with its result: the pages need no listing for them.
    if (result.savedGems.has_value())
        showSavedGems (result.savedGemsReading, result.savedGems->gems, result.savedGems->error);

    if (succeeded && result.type == Kind::checkAvailability)
    {
        libraryMenus->offerUnavailableRemoval (result.paths);
        return;
    }

    // A rename, a group move or a BPM correction shows in its rows once they are listed again:
    // the message waits for that listing (the change is told to the coordinator this tick), so
    // the line never tells an edit the rows do not show yet.
    const auto showsInListedRows = result.type == Kind::renameFile || result.type == Kind::moveToGroup
                                   || result.type == Kind::setBpmOverrides;
    messageAfterRows.reset();

    if (succeeded && showsInListedRows && library->logic().hasLocalLibrary())
        messageAfterRows = EditMessage { SolvaranWindowTexts::operationResultMessage (result), coordinator->changesNoted() + 1 };
    else
        showStatusMessage (SolvaranWindowTexts::operationResultMessage (result));

    if (succeeded)
    {
        switch (result.type)
        {
            case Kind::importPublishedCollection:
            {
                std::vector<SolvaranLibrary::Group> groups;

                if (! reloadLibraryGroups (&groups))
                    break;

                // The filter moves to the imported collection, which lists it anew.
                for (size_t i = 0; i < groups.size(); ++i)
                    if (groups[i].id == "sdj-shared-collection:" + result.collection.id)
                        library->logic().chooseGroupFilterItem (SolvaranLibraryPageLogic::firstGroupItemId + (int) i);

                library->rebuildGroupFilter();
                refreshLibraryView (true, true);
                break;
            }
            case Kind::importCollection:
                // The imported tracks are in no group of the filter: all groups show them.
                library->logic().chooseGroupFilterItem (SolvaranLibraryPageLogic::allGroupsItem);
                reloadLibraryGroups();
                refreshLibraryView (true, true);
                break;
            case Kind::removeSharedCollection:
            case Kind::importMetadata:
                reloadLibraryGroups();
                refreshLibraryView (true, true);
                break;
            case Kind::moveToGroup:
                // The moved tracks are listed as the scan queue's change of them; the groups'
                // counts changed.
                reloadLibraryGroups();
                break;
            case Kind::setRatings:
                // The rated rows change in place: a new listing would move them under a rating sort.
                if (result.libraryChange != 0)
                    changesShownInPlace.insert (result.libraryChange);

                if (library->logic().applyRatingChange (result.references, result.rating))
                    library->table().repaint();

                mix->getLogic().applyRatingChange (result.references, result.rating);
                break;
            default:
                break;
        }
    }

    if (succeeded)
    {
        // A new rank changes that one Gem in place on both pages; the other Gem changes list anew.
        if (result.type == LibraryOperationType::setGemRank)
        {
            if (result.libraryChange != 0)
                changesShownInPlace.insert (result.libraryChange);

            gems->applyGemRank (result.gem.sourcePath, result.gem.destinationPath, result.gem.rank);
            mix->getLogic().setSavedGemRank (result.gem.sourcePath, result.gem.destinationPath, result.gem.rank);
        }
    }
}

void SolvaranAudioProcessorEditor::runGemOperation (LibraryOperationType kind, const SolvaranLibrary::SavedGem& gem, int rank)
{
    SolvaranLibraryCoordinator::OperationRequest request;
    request.type = kind;
    request.gem = gem;
    request.gem.rank = kind == LibraryOperationType::setGemRank ? rank : gem.rank;

    // The one gate of every library change: its refusals, the Cancel button and the running text.
    libraryOperations->runLibraryOperation (std::move (request));
}

//==============================================================================
std::optional<double> SolvaranAudioProcessorEditor::getHostBpm()
{
    const auto bpm = solvaranProcessor.getHostBpm();

    if (bpm.has_value() && std::isfinite (*bpm) && *bpm > 0.0)
        return bpm;

    return std::nullopt;
}

void SolvaranAudioProcessorEditor::playMixTrack (const SolvaranLibrary::Track& track, int row, double rate)
{
    playback->playTrack (track.path, SolvaranPlaybackController::Source::mix, row, rate);
}

bool SolvaranAudioProcessorEditor::isTrackPlayingAtRate (const juce::String& path, double rate)
{
    return playback != nullptr && playback->isTrackPlayingAtRate (path, rate);
}

bool SolvaranAudioProcessorEditor::libraryHoldsTrack (const juce::String& path)
{
    // The plug-in: the application's library lists every track it holds, its file there or not.
    if (agentClient != nullptr)
        return agentTracks->findTrackId (path).has_value();

    // The application: the library's own record of the one track asked about (a Mix track the
    // listing lacks, when the user asks for the map or to share).
    if (databasePath.isEmpty() || ! juce::File::isAbsolutePath (path))
        return false;

    SolvaranLibrary::Query query;
    query.databasePath = databasePath;
    const auto read = SolvaranLibrary::readLocalTracksAt (query, juce::StringArray (path));
    return read.error.isEmpty() && ! read.tracks.empty();
}

bool SolvaranAudioProcessorEditor::isTrackAvailable (const juce::String& pathOrReference)
{
    return agentTracks->isTrackAvailable (pathOrReference);
}

juce::var SolvaranAudioProcessorEditor::getTrackDragDescription (const juce::StringArray& paths)
{
    return SolvaranTrackDragAndDrop::getTrackDragDescription (paths, *agentTracks);
}

void SolvaranAudioProcessorEditor::trackDragStarted (const juce::var& description)
{
    agentTracks->beginTrackDrag (description);
}

void SolvaranAudioProcessorEditor::dragOperationStarted (const juce::DragAndDropTarget::SourceDetails& details)
{
    trackDragStarted (details.description);
}

bool SolvaranAudioProcessorEditor::prepareExternalTrackDrag (const juce::DragAndDropTarget::SourceDetails& details, juce::StringArray& files)
{
    // Agent tracks are copied away from this thread while the pointer moves; leaving the window
    // waits a moment at most for copies still on their way, and otherwise the line says why not.
    const auto throughAgent = agentTracks->getClient() != nullptr;

    if (throughAgent)
        showStatusMessage ("Preparing track audio for the host...");

    if (const auto error = agentTracks->stageTracksForDrag (details.description, files); error.isNotEmpty())
    {
        if (throughAgent)
            showStatusMessage ("Track drag failed: " + error);

        return false;
    }

    if (throughAgent)
        showStatusMessage ("Track audio ready for the host");

   #if JUCE_LINUX || JUCE_BSD
    // The framework offers an entry that already has a scheme as it is, and a bare path as
    // "file://" and the path unescaped, which a drop target reads only up to a "#" or "%".
    for (auto& file : files)
        file = SolvaranTrackDragAndDrop::fileUri (file);
   #endif

    return true;
}

bool SolvaranAudioProcessorEditor::shouldDropFilesWhenDraggedExternally (const juce::DragAndDropTarget::SourceDetails& details,
                                                                       juce::StringArray& files, bool& canMoveFiles)
{
    // Library rows leave the window from here (Mix and Gems rows from their own pages).
    canMoveFiles = false;
    return prepareExternalTrackDrag (details, files);
}

void SolvaranAudioProcessorEditor::setChordPreview (const std::array<bool, 12>& notes, int root, bool on, float levelDb)
{
    SolvaranChordPreview::setChordPreview (solvaranProcessor.getChordPreview(), notes, root, on, levelDb);
}

void SolvaranAudioProcessorEditor::showTrackInLibrary (const juce::String& path)
{
    const auto name = path.startsWith ("sdjcollection:") ? juce::String ("shared track") : juce::File (path).getFileName();
    setActiveTab (libraryPage);
    pendingReveal.clear();

    if (library->selectLibraryRowByReference (path))
    {
        showStatusMessage ("Selected " + name + " in the library");
        return;
    }

    // Not among the rows shown: every filter goes, and the next listing selects it. Only the
    // filters change: the coordinator lists the whole library it last read, and a reading that a
    // change of the library asked for and that has not ended yet is carried on by this request.
    library->clearFilters();
    refreshLibraryView (false, false);
    pendingReveal = path;
    showStatusMessage ("Finding " + name + " in the library...");
}

void SolvaranAudioProcessorEditor::renameTrackFile (const juce::String& path)
{
    libraryMenus->renameTrackFile (path);
}

void SolvaranAudioProcessorEditor::chooseLibraryGroups (juce::StringArray groupIds, bool mixGroups,
                                                        std::function<void (juce::StringArray)> onConfirmed)
{
    if (! mixGroups && ! canManageLibrary())
    {
        showStatusMessage ("Open the ZOV Solvaran DJ application to manage Library groups");
        return;
    }

    // The application reads its database again; the plug-in offers the groups of the last
    // snapshot, without which the dialog would drop every group the Mix names.
    if (! loadLibraryGroups())
        return;

    std::vector<SolvaranLibrary::Group> groups;

    for (const auto& group : libraryGroups)
        if (mixGroups || group.collectionId.isEmpty())
            groups.push_back (group);

    using Dialog = SolvaranLibraryGroupDialog;
    juce::Component::SafePointer<SolvaranAudioProcessorEditor> safe (this);
    groupDialogWindow = Dialog::show (lookAndFeelManager, std::move (groups), groupIds, mixGroups ? Dialog::SelectionMode::mixGroups : Dialog::SelectionMode::trackGroup,
                  this, [safe, mixGroups, onConfirmed] (int result, Dialog& dialog)
                  {
                      if (safe == nullptr || result != 1)
                          return;

                      if (! mixGroups && dialog.isModified())
                      {
                          const auto saved = SolvaranLibrary::replaceGroups (juce::File (safe->databasePath), dialog.getGroups());

                          if (saved.error.isNotEmpty())
                          {
                              safe->showStatusMessage ("Could not update library groups: " + saved.error);
                              safe->lookAndFeelManager.showMessageAlertAsync (1, juce::MessageBoxIconType::WarningIcon,
                                                                              "Could not update library groups", saved.error, "OK",
                                                                              safe.getComponent());
                              return;
                          }

                          // The filter, the Mix page and the next dialog take the saved groups.
                          if (! safe->loadLibraryGroups())
                              return;

                          safe->refreshLibraryView (true, false);
                          safe->showStatusMessage ("Updated library groups");
                      }

                      if (onConfirmed != nullptr)
                          onConfirmed (dialog.getChosenIds());
                  });
}

void SolvaranAudioProcessorEditor::saveGem (const SolvaranLibrary::SavedGem& gem)
{
    runGemOperation (LibraryOperationType::saveGem, gem, gem.rank);
}

void SolvaranAudioProcessorEditor::setGemRank (const SolvaranLibrary::SavedGem& gem, int rank)
{
    runGemOperation (LibraryOperationType::setGemRank, gem, rank);
}

void SolvaranAudioProcessorEditor::removeSavedGem (const SolvaranLibrary::SavedGem& gem)
{
    const auto copy = gem;
    const auto message = gem.sourceFileName + "\n" + juce::String::charToString ((juce::juce_wchar) 0x2192) + " " + gem.destinationFileName;
    juce::Component::SafePointer<SolvaranAudioProcessorEditor> safe (this);
    lookAndFeelManager.showOkCancelAlert (1, juce::MessageBoxIconType::QuestionIcon, "Remove saved gem?", message, "Remove", "Cancel", this,
                                          [safe, copy] (bool confirmed)
                                          {
                                              if (safe != nullptr && confirmed)
                                                  safe->runGemOperation (LibraryOperationType::deleteGem, copy, copy.rank);
                                          });
}

void SolvaranAudioProcessorEditor::selectGem (const juce::String& source, const juce::String& destination)
{
    setActiveTab (gemsPage);

    if (source.isNotEmpty() && destination.isNotEmpty() && ! gems->selectGem (source, destination))
        showStatusMessage ("The selected gem is no longer in the local collection");
}

void SolvaranAudioProcessorEditor::clearSavedGems()
{
    runGemOperation (LibraryOperationType::clearGems, {}, 0);
}

void SolvaranAudioProcessorEditor::playGemTrack (const juce::File& track, int row)
{
    playback->playTrack (track.getFullPathName(), SolvaranPlaybackController::Source::gems, row, 1.0);
}

bool SolvaranAudioProcessorEditor::isTrackPlaying (const juce::File& track)
{
    return playback != nullptr && playback->isTrackPlaying (track.getFullPathName());
}

bool SolvaranAudioProcessorEditor::hasSelectedMixTrack()
{
    const auto rows = mix->table.getSelectedRows();
    return rows.size() == 1 && rows[0] < mix->getLogic().slotCount();
}

void SolvaranAudioProcessorEditor::placeGemPair (const SolvaranLibrary::SavedGem& gem, int placement)
{
    // The Mix page places the pair with its checks and its transition record, as one revision.
    auto& edits = mix->getEdits();
    bool placed = false;

    if (placement == 0)
        placed = edits.placeSavedGem (gem, mix->getLogic().slotCount(), false, "Appended saved Gem pair");
    else if (placement == 1)
        placed = edits.insertGemPairAfterSelection (gem);
    else if (placement == 2)
        placed = edits.placeSavedGem (gem, 0, true, "Replaced the tracklist with a saved Gem pair");

    if (placed)
        setActiveTab (mixPage);
}

void SolvaranAudioProcessorEditor::showKeyGuide (int root, int mode, bool advancedModesView)
{
    if (currentPage != keyGuidePage)
        keyGuideReturnPage = currentPage;

    keyGuide->setHeader (keyGuideReturnPage == mixPage ? "MIX" : "LIBRARY");

    if (advancedModesView)
        keyGuide->selectModalKey ({ root, mode });
    else
        keyGuide->selectKey ({ root, mode });

    setActiveTab (keyGuidePage);
}

void SolvaranAudioProcessorEditor::chooseKeyProfile (KeyContourType contour, double referenceSpl)
{
    KeyProfile chosen;
    chosen.contour = contour;
    chosen.referenceSpl = referenceSpl;

    if (! mix->getPlanningSettings().setKeyProfile (chosen))
        library->updateContourControls();
}

void SolvaranAudioProcessorEditor::updateActiveMixLevels()
{
    auto& logic = mix->getLogic();
    const auto& document = logic.document();
    const auto gain = logic.computeMixBusGain();

    SolvaranPlaybackController::MixLevels levels;
    levels.name = document.name;
    levels.targetLufs = document.settings.targetLufs;
    levels.trackCount = (int) document.slots.size();
    levels.analysedCount = gain.contributingTracks;
    levels.averageLufs = gain.meanLevelDb;
    levels.gainDb = gain.gainDb;
    levels.libraryReady = logic.hasReceivedLibrary() && ! logic.isGenerating();
    playback->updateActiveMix (levels);
    playbackBar->update();
}

void SolvaranAudioProcessorEditor::activeMixChanged()
{
    library->updateContourControls();
    playback->activeMixChanged();
    updateActiveMixLevels();

    const auto& settings = solvaranProcessor.mixSession.document().settings;

    if (! sameKeyContext (keyModel, keyProfile, settings.keyModel, settings.keyProfile))
    {
        keyModel = settings.keyModel;
        keyProfile = settings.keyProfile;
    }

    // Every change of the Mix that needs planning tracks made anew (another Mix, another key
    // context) leaves the Mix page waiting for a listing. An undo or redo that keeps the key
    // context keeps the page's listing: the library view is listed again for the Mix (its
    // excluded tracks), without reading the whole library with its key evidence.
    if (agentClient == nullptr)
        refreshLibraryView (! mix->getLogic().isLibraryListingReady(), true);
    else
        agentRecheckDue = true;
}

void SolvaranAudioProcessorEditor::importPlaylistToLibrary (const juce::File& playlist, std::function<void (bool imported)> onImported)
{
    const auto refuse = [&] (const juce::String& reason)
    {
        showStatusMessage (reason);

        if (onImported != nullptr)
            onImported (false);
    };

    if (analysisQueue == nullptr)
        return refuse ("Open the ZOV Solvaran DJ application to add or analyze audio");

    const auto parsed = parsePlaylistFile (playlist);

    if (parsed.error.isNotEmpty())
        return refuse (parsed.error);

    libraryMenus->importPlaylistIntoLibrary (parsed.paths, false, std::move (onImported));
}

//==============================================================================
void SolvaranAudioProcessorEditor::setCancelButtonState (bool visible, bool enabled)
{
    const auto local = libraryOperations != nullptr && libraryOperations->isManagedLocally();
    const auto changed = cancelWorkButton.isVisible() != visible;
    cancelWorkButton.setEnabled (enabled);

    if (! changed)
        return;

    cancelWorkButton.setVisible (visible);
    libraryMenuButton.setVisible (local && ! visible);
    resized();
}

void SolvaranAudioProcessorEditor::notifyLibraryChanged()
{
    if (auto* agent = solvaranProcessor.getLibraryServices().agent)
        agent->notifyLibraryChanged();
}

bool SolvaranAudioProcessorEditor::reloadLibraryGroups (std::vector<SolvaranLibrary::Group>* loaded)
{
    if (! loadLibraryGroups())
        return false;

    if (loaded != nullptr)
        *loaded = libraryGroups;

    return true;
}

void SolvaranAudioProcessorEditor::showPlaylistExportError (const juce::String& error)
{
    lookAndFeelManager.showMessageAlert (1, juce::MessageBoxIconType::WarningIcon, "Playlist export", error, "OK", this, {});
}

void SolvaranAudioProcessorEditor::showItemList (const juce::String& title, const juce::StringArray& items)
{
    SolvaranItemsAlert::show (lookAndFeelManager, 1, juce::MessageBoxIconType::WarningIcon, title, items, "OK", *this);
}

//==============================================================================
bool SolvaranAudioProcessorEditor::loadLibraryGroups (std::optional<std::pair<std::vector<SolvaranLibrary::Group>, juce::String>> snapshotGroups)
{
    std::vector<SolvaranLibrary::Group> groups;
    juce::String error;

    if (agentClient != nullptr)
    {
        if (! snapshotGroups.has_value())
            return snapshotReceived;

        groups = std::move (snapshotGroups->first);
        error = snapshotGroups->second;
    }
    else
    {
        if (databasePath.isEmpty())
            return false;

        auto listing = SolvaranLibrary::listSharedCollectionGroups (juce::File (databasePath));
        groups = std::move (listing.groups);
        error = listing.error;
    }

    if (error.isNotEmpty())
    {
        showStatusMessage ("Could not load library groups: " + error);
        return false;
    }

    libraryGroups = groups;
    // The Mix page names its source groups and drops the ids of groups that are gone.
    mix->setLibraryGroups (libraryGroups);

    // The group the rows were filtered by is gone (deleted here or by another program): the box
    // says All Groups, and the rows follow it. The listing takes the place of one waiting, but
    // stops nothing under way: a whole reading goes on, and is listed with the new filter when
    // it ends. A snapshot's groups are followed by that snapshot's listing.
    if (library->setLibraryGroups (std::move (groups)) && ! snapshotGroups.has_value())
        refreshLibraryView (false, false);

    return true;
}

void SolvaranAudioProcessorEditor::chooseLibraryGroup (const juce::String& preselectedId,
                                                       std::function<void (const juce::StringArray& chosenIds)> onChosen)
{
    chooseLibraryGroups (juce::StringArray (preselectedId), false, [onChosen = std::move (onChosen)] (juce::StringArray chosen)
    {
        if (onChosen != nullptr)
            onChosen (chosen);
    });
}

void SolvaranAudioProcessorEditor::manageLibraryInApplication()
{
    if (agentClient != nullptr && agentClient->showLibrary())
        showStatusMessage ("Opening ZOV Solvaran DJ for Library management...");
    else
        showStatusMessage ("Could not open ZOV Solvaran DJ; open the installed application to manage the Library");
}

void SolvaranAudioProcessorEditor::showInFolder()
{
    const auto text = SolvaranShowInFolder::showSelected (library->logic().getRows(), library->table().getSelectedRows(),
                                                          revealInFileManager);

    if (text.isNotEmpty())
        showStatusMessage (text);
}

void SolvaranAudioProcessorEditor::updateLibraryControls()
{
    // The Mix page reports its selection while it is built and while it goes.
    if (library == nullptr || mix == nullptr || keyGuide == nullptr || libraryMenus == nullptr)
        return;

    const auto selected = library->table().getSelectedRows();
    showInFolderButton.setEnabled (SolvaranShowInFolder::hasSelectedLocalTrack (library->logic().getRows(), selected));

    const auto actions = mix->getAddToMixActions (selected.size());
    addToMixButton.setEnabled (SolvaranLibraryAddToMix::isAddable (library->logic(), selected));
    addToMixButton.setButtonText (actions.title);
    addToMixButton.setTooltip (actions.addTooltip);

    const auto local = libraryOperations->isManagedLocally();
    operationWasActive = libraryOperations->isOperationRunning();
    rescanButton.setEnabled (local && libraryMenus->canRescanSelected());
    removeButton.setEnabled (local && libraryMenus->canRemoveSelected() && ! operationWasActive);

    // The key guide places one track at a time.
    const auto one = mix->getAddToMixActions (1);
    keyGuide->setPlacementOptions ({ one.title, one.addTooltip, one.addText, one.replaceText, one.replaceTooltip, one.addEnabled,
                                     one.replaceEnabled });
}

SolvaranLibraryOperations::AddToMixEntries SolvaranAudioProcessorEditor::addToMixEntries (int selectedRows)
{
    const auto actions = mix->getAddToMixActions (selectedRows);
    return { actions.addText, SolvaranLibraryAddToMix::isAddable (library->logic(), library->table().getSelectedRows()),
             actions.replaceEnabled };
}

bool SolvaranAudioProcessorEditor::addSelectedToMix (int mode)
{
    const auto tracks = SolvaranLibraryAddToMix::eligibleTracks (library->logic(), library->table().getSelectedRows());

    if (tracks.empty())
    {
        showStatusMessage (SolvaranLibraryAddToMix::nothingEligibleText);
        return false;
    }

    using Mode = SolvaranTracklistEdits::AddMode;

    if (! mix->getEdits().addOrReplaceTracks (tracks, mode == 1 ? Mode::replace : Mode::add))
        return false;

    setActiveTab (mixPage);
    return true;
}

void SolvaranAudioProcessorEditor::wireKeyGuideTracks()
{
    // A track chosen in the guide's list is selected in the Library table too; a preview plays it
    // from there; a placement goes through the Mix page's add and replace commands.
    const auto selectInLibrary = [this] (const SolvaranKeyCharacterComponent::KeyTrack& track)
    {
        library->selectLibraryRowByReference (track.reference);
    };

    keyGuide->setHostCallbacks (selectInLibrary,
                                [this, selectInLibrary] (const SolvaranKeyCharacterComponent::KeyTrack& track, const juce::String& path,
                                                         bool metadataOnly)
                                {
                                    selectInLibrary (track);

                                    if (metadataOnly || path.isEmpty())
                                    {
                                        showStatusMessage ("This shared track has metadata for planning, but no local audio file");
                                        return;
                                    }

                                    // A track of the key guide plays as a Mix preview: from no row, so it
                                    // neither advances through the Library nor marks a Library row.
                                    SolvaranLibrary::Track played;
                                    played.path = path;
                                    playMixTrack (played, -1, 1.0);
                                },
                                [this] (const juce::String& reference, int placement)
                                {
                                    using Mode = SolvaranTracklistEdits::AddMode;

                                    if (mix->getEdits().addLibraryTrack (reference, placement == 1 ? Mode::replace : Mode::add))
                                        setActiveTab (mixPage);
                                });
}

//==============================================================================
bool SolvaranAudioProcessorEditor::isInterestedInFileDrag (const juce::StringArray& files)
{
    return dropTarget->isInterestedInFileDrag (files);
}

void SolvaranAudioProcessorEditor::fileDragEnter (const juce::StringArray&, int, int)
{
    if (dropTarget->fileDragEnter())
        library->setFileDragOver (dropTarget->isFileDragOver());
}

void SolvaranAudioProcessorEditor::fileDragExit (const juce::StringArray&)
{
    if (dropTarget->fileDragExit())
        library->setFileDragOver (dropTarget->isFileDragOver());
}

void SolvaranAudioProcessorEditor::filesDropped (const juce::StringArray& files, int, int)
{
    if (dropTarget->filesDropped (files))
        triggerAsyncUpdate();

    library->setFileDragOver (dropTarget->isFileDragOver());
}

void SolvaranAudioProcessorEditor::handleAsyncUpdate()
{
    // Dropped audio is queued from here, outside the drop's own call from the framework.
    if (const auto files = dropTarget->takePendingFiles(); ! files.isEmpty())
        libraryCommands->addAudioToLibrary (files, true);
}
