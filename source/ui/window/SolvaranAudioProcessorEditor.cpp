#include "ui/window/SolvaranAudioProcessorEditor.h"

#include "agent/client/SolvaranLibraryAgentClient.h"
#include "agent/server/SolvaranLibraryAgent.h"
#include "library/scan/SolvaranScanQueue.h"
#include "model/text/SolvaranApplicationData.h"
#include "plugin/shell/SolvaranStandaloneFilterApp.h"
#include "ui/shared/SolvaranTooltipWindow.h"

namespace
{
    constexpr int minimumWidth = 1152;
    constexpr int minimumHeight = 648;
    constexpr int headerHeight = 40;
    constexpr int margin = 10;
    constexpr float chordPreviewRestingGainDb = -18.0f;

    bool sameKeyContext (KeyModel modelA, const KeyProfile& profileA, KeyModel modelB, const KeyProfile& profileB)
    {
        return modelA == modelB && keyProfilesEqual (profileA, profileB);
    }
}

//==============================================================================
SolvaranAudioProcessorEditor::SolvaranAudioProcessorEditor (SolvaranAudioProcessor& processorToUse)
    : juce::AudioProcessorEditor (processorToUse),
      solvaranProcessor (processorToUse),
      lookAndFeelManager (processorToUse.getLookAndFeelManager()),
      loadingOverlay (lookAndFeelManager),
      analysisQueue (processorToUse.isApplication() ? currentScanQueue : nullptr),
      coordinator (std::make_unique<SolvaranLibraryCoordinator> (analysisQueue)),
      interfaceScale ([this] (int width, int height, double scale) { PluginUiScale::applyToWindow (*this, width, height, (float) scale); })
{
    // In the plug-in one client serves every window this processor opens; the processor keeps it.
    agentClient = processorToUse.getLibraryAgentClient();

    if (agentClient == nullptr)
    {
        databasePath = getApplicationDataFolder().getChildFile ("solvaran-dj.sqlite").getFullPathName();
    }

    library = std::make_unique<SolvaranLibraryPage> (lookAndFeelManager, processorToUse, static_cast<SolvaranLibraryPageLogic::Host&> (*this),
                                                     databasePath);

    // The Gems, key guide, settings, update and about pages come here, in that order.
    gems = std::make_unique<SolvaranGemComponent> (static_cast<SolvaranGemComponent::Host&> (*this), processorToUse);
    mix = std::make_unique<SolvaranMixComponent> (*this, processorToUse.getFloatParameter (PluginParamSlots::chordGain),
                                                  processorToUse.getBoolParameter (PluginParamSlots::hostBpm),
                                                  processorToUse.mixSession, processorToUse);

    auto* lookAndFeel = lookAndFeelManager.getLookAndFeel (1);
    lookAndFeelManager.setLookAndFeel (this, lookAndFeel, 1, lookAndFeelManager.getChangeCounter());
    setOpaque (true);
    makeEditorResizable (*this, minimumWidth, minimumHeight);
    applyInterfaceScale (juce::jmax (minimumWidth, processorToUse.getEditorWidth()),
                         juce::jmax (minimumHeight, processorToUse.getEditorHeight()));

    titleLabel.setText ("Solvaran DJ", juce::dontSendNotification);
    titleLabel.setFont (PluginLookAndFeelManager::getDisplayFont (18.0f));
    titleLabel.getProperties().set ("accent", true);

    statusLabel.setText (statusLine.getMessage(), juce::dontSendNotification);
    statusLabel.setJustificationType (juce::Justification::centredLeft);
    statusLabel.getProperties().set ("muted", true);
    trackCountLabel.setJustificationType (juce::Justification::centredRight);
    trackCountLabel.getProperties().set ("muted", true);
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

    if (! processorToUse.appearance.hasStoredMode)
        processorToUse.appearance.mode = darkModeToggle.getToggleState() ? SolvaranAppearance::Mode::dark : SolvaranAppearance::Mode::light;

    // With "restart the delay for each control" the product's window times every tip itself.
    if (processorToUse.restartTooltipDelay)
        tooltipWindow = std::make_unique<SolvaranTooltipWindow> (this, processorToUse.tooltipDelayMilliseconds);
    else
        tooltipWindow = std::make_unique<juce::TooltipWindow> (this, processorToUse.tooltipDelayMilliseconds);

    for (auto* component : std::initializer_list<juce::Component*> { &titleLabel, &libraryButton, &mixButton, &gemsButton,
                                                                      &configButton, &updateButton, &aboutButton, &statusLabel,
                                                                      &trackCountLabel, &appLibraryLabel })
        addAndMakeVisible (component);

    appLibraryLabel.setVisible (agentClient != nullptr);
    addAndMakeVisible (*library);
    addChildComponent (*gems);
    addAndMakeVisible (*mix);
    addChildComponent (loadingOverlay);

    juce::Desktop::getInstance().addDarkModeSettingListener (this);

    if (agentClient == nullptr)
        refreshLibraryView (true, true);
    else
        showStatusMessage (SolvaranWindowTexts::connectingText);

    applyAppearance();
    setActiveTab (libraryPage);
    startTimerHz (10);
}

SolvaranAudioProcessorEditor::~SolvaranAudioProcessorEditor()
{
    juce::Desktop::getInstance().removeDarkModeSettingListener (this);
    stopTimer();

    // The guide chord must not keep sounding without a window to stop it.
    solvaranProcessor.chordPreview.gate = false;
    solvaranProcessor.chordPreview.level = juce::Decibels::decibelsToGain (chordPreviewRestingGainDb);

    setLookAndFeel (nullptr);
    mix.reset();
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
    return juce::Time::getMillisecondCounterHiRes();
}

//==============================================================================
void SolvaranAudioProcessorEditor::setActiveTab (int page)
{
    currentPage = juce::jlimit (0, 6, page);

    juce::TextButton* buttons[] = { &libraryButton, &mixButton, &gemsButton, nullptr, &configButton, &updateButton, &aboutButton };

    for (int i = 0; i < 7; ++i)
        if (buttons[i] != nullptr)
            buttons[i]->setToggleState (i == currentPage, juce::dontSendNotification);

    trackCountLabel.setVisible (currentPage == libraryPage);
    statusLabel.setVisible (currentPage <= gemsPage);
    library->setVisible (currentPage == libraryPage);
    library->setActiveTab (currentPage);
    mix->setVisible (currentPage == mixPage);
    gems->setVisible (currentPage == gemsPage);

    resized();
    repaint();
    updateLoadingOverlay();
}

void SolvaranAudioProcessorEditor::paint (juce::Graphics& g)
{
    g.fillAll (lookAndFeelManager.getBackgroundColour());
}

void SolvaranAudioProcessorEditor::resized()
{
    auto area = getLocalBounds().reduced (margin);
    auto header = area.removeFromTop (juce::jmin (headerHeight, area.getHeight()));
    const auto take = [&header] (int width) { return header.removeFromLeft (juce::jlimit (0, header.getWidth(), width)); };

    titleLabel.setBounds (take (150));

    for (auto* button : { &libraryButton, &mixButton, &gemsButton, &configButton, &updateButton, &aboutButton })
    {
        button->setBounds (take (juce::jmax (80, getTextButtonWidth (*button))).reduced (2, 4));
    }

    take (margin);

    if (appLibraryLabel.isVisible())
        appLibraryLabel.setBounds (header.removeFromRight (juce::jmin (100, header.getWidth())));

    if (trackCountLabel.isVisible())
        trackCountLabel.setBounds (header.removeFromRight (juce::jmin (160, header.getWidth())));

    statusLabel.setBounds (header);
    area.removeFromTop (juce::jmin (margin, area.getHeight()));

    library->setBounds (area);
    gems->setBounds (area);
    mix->setBounds (area);
    updateLoadingOverlay();

    if (isShowing())
        storeEditorSize (solvaranProcessor, *this);
}

bool SolvaranAudioProcessorEditor::keyPressed (const juce::KeyPress& key)
{
    // Undo and redo on the MIX page; a host has its own for the plug-in.
    if (! solvaranProcessor.isApplication() || currentPage != mixPage)
        return false;

    const auto& modifiers = key.getModifiers();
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
    repaint();
}

//==============================================================================
void SolvaranAudioProcessorEditor::showStatusMessage (const juce::String& text)
{
    statusLine.show (text, now());
    updateStatusLine();
}

juce::String SolvaranAudioProcessorEditor::getStatusText() const
{
    return statusLabel.getText();
}

void SolvaranAudioProcessorEditor::updateStatusLine()
{
    const auto time = now();
    statusLabel.setText (statusLine.textAt (time, {}), juce::dontSendNotification);
    statusLabel.setAlpha (statusLine.alphaAt (time));
}

void SolvaranAudioProcessorEditor::updateLoadingOverlay()
{
    auto shown = false;

    // The library page shows its own loading card over its table.
    if (currentPage == mixPage || currentPage == gemsPage || currentPage == keyGuidePage)
        shown = ! mix->getLogic().hasReceivedLibrary();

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
    updateAgentStatus();
    dispatchLibraryResults();
    updateLoadingOverlay();

    if (analysisQueue != nullptr)
    {
        const auto summary = analysisQueue->getSummary();

        if (summary.changeCounter != lastScanChangeCounter)
        {
            lastScanChangeCounter = summary.changeCounter;

            if (currentLibraryAgent != nullptr)
                currentLibraryAgent->notifyLibraryChanged();

            refreshLibraryView (true, false);
        }
    }

    updateStatusLine();
}

void SolvaranAudioProcessorEditor::updateAgentStatus()
{
    if (agentClient == nullptr || ! isShowing())
        return;

    const auto& document = solvaranProcessor.mixSession.document();
    agentClient->requestLibrary (document.settings.keyModel, document.settings.keyProfile, false);
    const auto state = agentClient->getState();

    if (state.changeCount == lastAgentRevision)
        return;

    lastAgentRevision = state.changeCount;

    if (state.status != SolvaranLibraryAgentClient::Status::connected)
    {
        libraryShown = false;
        snapshotReceived = false;
        showStatusMessage (SolvaranWindowTexts::agentStatusText (false, state.statusText));
        updateLoadingOverlay();
        return;
    }

    const auto matches = sameKeyContext (state.snapshotQuery.keyModel, normalizeKeyProfile (state.snapshotQuery.keyProfile),
                                         document.settings.keyModel, normalizeKeyProfile (document.settings.keyProfile));

    if (state.snapshotReady && ! state.loading && matches)
    {
        if (auto snapshot = agentClient->takeSnapshot())
        {
            snapshotReceived = true;
            keyModel = snapshot->keyModel;
            keyProfile = snapshot->keyProfile;

            SolvaranLibraryCoordinator::AgentSnapshot agentSnapshot;
            agentSnapshot.keyModel = snapshot->keyModel;
            agentSnapshot.keyProfile = snapshot->keyProfile;
            agentSnapshot.library.trackCount = snapshot->trackCount;
            agentSnapshot.library.listingError = snapshot->libraryError;
            agentSnapshot.library.gemsError = snapshot->gemsError;
            agentSnapshot.library.groupsError = snapshot->groupsError;
            agentSnapshot.library.tracks = std::move (snapshot->tracks);
            agentSnapshot.library.availability = std::move (snapshot->availability);
            agentSnapshot.library.savedGems = std::move (snapshot->gems);
            refreshLibraryView (true, true, std::move (agentSnapshot));
            showStatusMessage (SolvaranWindowTexts::connectedLoadingText);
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

    if (library->logic().getNumRows() == 0)
        trackCountLabel.setText ("Loading...", juce::dontSendNotification);

    showStatusMessage (SolvaranWindowTexts::agentStatusText (true, state.statusText));
    updateLoadingOverlay();
}

void SolvaranAudioProcessorEditor::refreshLibraryView (bool includeLibraryData, bool newGeneration,
                                                       std::optional<SolvaranLibraryCoordinator::AgentSnapshot> snapshot)
{
    library->logic().refreshLibraryView (includeLibraryData, newGeneration, std::move (snapshot));

    if (library->logic().getNumRows() == 0)
    {
        trackCountLabel.setText ("Loading...", juce::dontSendNotification);

        if (statusLine.getMessage() == SolvaranWindowTexts::readyText)
            showStatusMessage (SolvaranWindowTexts::loadingLibraryText);
    }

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
    if (auto result = coordinator->takeOperationResult())
        reportOperationResult (*result);

    for (auto& result : coordinator->takeRefreshResults())
        applyLibraryRefresh (std::move (result));
}

void SolvaranAudioProcessorEditor::applyLibraryRefresh (SolvaranLibraryCoordinator::RefreshResult result)
{
    if (! result.applyListing && ! result.applyPlanning)
        return;

    if (result.applyPlanning)
    {
        gems->loadSavedGems (result.savedGems, result.savedGemsError);
        mix->loadSavedGems (result.savedGems, result.savedGemsError);
        mix->applyLibraryListing (result.planningTracks);
    }

    if (! result.applyListing)
        return;

    const auto hasListing = result.hasListing;
    const auto isFinal = result.isFinal;
    const auto error = result.error;
    const auto total = result.totalCount;
    library->applyRefreshResult (std::move (result));

    if (hasListing)
    {
        if (error.isNotEmpty())
        {
            trackCountLabel.setText ({}, juce::dontSendNotification);
            showStatusMessage ("Library error: " + error);
        }
        else
        {
            trackCountLabel.setText (SolvaranWindowTexts::trackCountText (library->logic().getNumRows(), total),
                                     juce::dontSendNotification);
        }
    }

    libraryShown = true;
    updateLoadingOverlay();

    if (error.isNotEmpty())
        return;

    const auto& message = statusLine.getMessage();

    if (isFinal && (message == SolvaranWindowTexts::loadingLibraryText || message == "Refreshing library..."
                           || message == "Checking file availability..."))
        showStatusMessage (SolvaranWindowTexts::readyText);
    else if (! isFinal && hasListing)
        showStatusMessage ("Checking file availability...");
}

void SolvaranAudioProcessorEditor::reportOperationResult (const SolvaranLibraryCoordinator::OperationResult& result)
{
    showStatusMessage (SolvaranWindowTexts::operationResultMessage (result));

    if (! result.canceled && result.error.isEmpty())
    {
        if (result.type == LibraryOperationType::setGemRank)
            mix->getLogic().setSavedGemRank (result.gem.sourcePath, result.gem.destinationPath, result.gem.rank);

        // The Gems page takes its list whole, so a new rating reaches it with the next listing.
        if (result.type == LibraryOperationType::setGemRank || result.type == LibraryOperationType::saveGem || result.type == LibraryOperationType::deleteGem
                 || result.type == LibraryOperationType::clearGems)
            refreshLibraryView (true, true);
    }
}

void SolvaranAudioProcessorEditor::runGemOperation (LibraryOperationType kind, const SolvaranLibrary::SavedGem& gem, int rank)
{
    SolvaranLibraryCoordinator::OperationRequest request;
    request.type = kind;
    request.gem = gem;
    request.gem.rank = kind == LibraryOperationType::setGemRank ? rank : gem.rank;

    if (! coordinator->startOperation (std::move (request)))
        showStatusMessage (analysisQueue == nullptr ? "Open the ZOV Solvaran DJ application to change saved Gems"
                                                    : "Wait for the current library operation to finish");
}

//==============================================================================
std::optional<double> SolvaranAudioProcessorEditor::getHostBpm()
{
    const auto bpm = solvaranProcessor.getHostBpm();

    if (bpm.has_value() && std::isfinite (*bpm) && *bpm > 0.0)
        return bpm;

    return std::nullopt;
}

void SolvaranAudioProcessorEditor::playMixTrack (const SolvaranLibrary::Track&, int, double)
{
    // Audition belongs to the playback bar, which the library browser places.
}

bool SolvaranAudioProcessorEditor::isTrackPlayingAtRate (const juce::String&, double)
{
    return false;
}

bool SolvaranAudioProcessorEditor::isTrackAvailable (const juce::String& pathOrReference)
{
    return juce::File::isAbsolutePath (pathOrReference) && juce::File (pathOrReference).existsAsFile();
}

juce::var SolvaranAudioProcessorEditor::getTrackDragDescription (const juce::StringArray& paths)
{
    juce::Array<juce::var> list;

    for (const auto& path : paths)
        list.add (path);

    return list;
}

bool SolvaranAudioProcessorEditor::prepareExternalTrackDrag (const juce::DragAndDropTarget::SourceDetails& details, juce::StringArray& files)
{
    if (auto* list = details.description.getArray())
        for (const auto& entry : *list)
            if (juce::File::isAbsolutePath (entry.toString()) && juce::File (entry.toString()).existsAsFile())
                files.add (entry.toString());

    return ! files.isEmpty();
}

void SolvaranAudioProcessorEditor::setChordPreview (const std::array<bool, 12>& notes, int root, bool on, float levelDb)
{
    if (on)
        solvaranProcessor.chordPreview.setChord (notes, root);

    const auto gain = std::isnan (levelDb) ? 0.0f : juce::Decibels::decibelsToGain (juce::jlimit (-36.0f, 0.0f, levelDb));
    solvaranProcessor.chordPreview.level = gain;
    solvaranProcessor.chordPreview.gate = on;
}

void SolvaranAudioProcessorEditor::showTrackInLibrary (const juce::String& path)
{
    setActiveTab (libraryPage);
    const auto name = path.startsWith ("sdjcollection:") ? juce::String ("shared track") : juce::File (path).getFileName();
    showStatusMessage ("Finding " + name + " in the library...");
}

void SolvaranAudioProcessorEditor::renameTrackFile (const juce::String&)
{
    if (analysisQueue == nullptr)
        showStatusMessage ("Open the ZOV Solvaran DJ application to rename files");
}

bool SolvaranAudioProcessorEditor::chooseLibraryGroups (juce::StringArray&, bool)
{
    return false;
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

void SolvaranAudioProcessorEditor::playGemTrack (const juce::File&, int)
{
    // Audition belongs to the playback bar, which the library browser places.
}

bool SolvaranAudioProcessorEditor::isTrackPlaying (const juce::File&)
{
    return false;
}

bool SolvaranAudioProcessorEditor::hasSelectedMixTrack()
{
    const auto rows = mix->table.getSelectedRows();
    return rows.size() == 1 && rows[0] < mix->getLogic().slotCount();
}

void SolvaranAudioProcessorEditor::placeGemPair (const SolvaranLibrary::SavedGem& gem, int placement)
{
    auto& logic = mix->getLogic();
    const auto rows = mix->table.getSelectedRows();
    const auto slots = logic.slotCount();
    juce::String prefix;
    int gap = slots;

    if (placement == 0)
        prefix = "Appended saved Gem pair";
    else if (placement == 2)
        prefix = "Replaced the tracklist with a saved Gem pair", gap = 0;
    else if (placement != 1)
        return;
    else if (! hasSelectedMixTrack())
        return showStatusMessage ("Select a Mix track before choosing an insertion point");
    else
        gap = rows[0] + 1, prefix = "Inserted saved Gem pair after track " + juce::String (gap);

    if (! logic.isLibraryListingReady())
        return showStatusMessage ("The mix library is still loading");

    juce::StringArray missing;

    if (logic.findTrack (gem.sourcePath) == nullptr)
        missing.add (gem.sourceFileName);

    if (logic.findTrack (gem.destinationPath) == nullptr)
        missing.add (gem.destinationFileName);

    if (! missing.isEmpty())
        return showStatusMessage ("Cannot use saved gem in Mix; unavailable or incomplete: " + missing.joinIntoString (", "));

    logic.stopGeneration();
    auto edited = logic.document();
    const auto placed = SolvaranMixDocument::placeGemPair (edited, gem.sourcePath, gem.destinationPath, gap, placement == 2);

    if (placed.sourceIndex < 0 || placed.destinationIndex != placed.sourceIndex + 1)
        return showStatusMessage ("Could not place the saved gem in Mix");

    logic.document() = std::move (edited);
    logic.commitTracklistEdit ("Place Gem Transition");
    mix->table.selectRow (placed.destinationIndex);
    showStatusMessage (prefix + ". Both tracks are locked");
    setActiveTab (mixPage);
}

void SolvaranAudioProcessorEditor::showKeyGuide (int, int, bool)
{
    if (currentPage != keyGuidePage)
        keyGuideReturnPage = currentPage;

    setActiveTab (keyGuidePage);
}

void SolvaranAudioProcessorEditor::activeMixChanged()
{
    const auto& settings = solvaranProcessor.mixSession.document().settings;

    if (! sameKeyContext (keyModel, keyProfile, settings.keyModel, settings.keyProfile))
    {
        keyModel = settings.keyModel;
        keyProfile = settings.keyProfile;
    }

    if (agentClient == nullptr)
        refreshLibraryView (true, true);
    else
        lastAgentRevision = 0;   // the next tick asks the agent for the Mix's key context
}

void SolvaranAudioProcessorEditor::importPlaylistToLibrary (const juce::File&)
{
    if (analysisQueue == nullptr)
        showStatusMessage ("Open the ZOV Solvaran DJ application to add or analyze audio");
}
