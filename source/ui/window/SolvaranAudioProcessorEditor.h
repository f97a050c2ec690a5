#pragma once

#include "plugin/processor/SolvaranAudioProcessor.h"
#include "plugin/settings/SolvaranInterfaceScale.h"
#include "plugin/shell/SolvaranUnsavedWork.h"
#include "ui/keyguide/SolvaranKeyCharacterComponent.h"
#include "ui/library/LibraryLoadingOverlay.h"
#include "ui/library/SolvaranFolderSelector.h"
#include "ui/library/SolvaranLibraryMenus.h"
#include "ui/library/SolvaranLibraryCommands.h"
#include "ui/gems/SolvaranGemComponent.h"
#include "ui/library/SolvaranLibraryPage.h"
#include "ui/library/SolvaranLibraryPagePreview.h"
#include "ui/library/SolvaranPlaybackBar.h"
#include "ui/library/SolvaranShowInFolder.h"
#include "ui/library/SolvaranTrackDragAndDrop.h"
#include "ui/mix/SolvaranMixComponent.h"
#include "ui/about/SolvaranAboutComponent.h"
#include "ui/settings/SolvaranConfigComponent.h"
#include "ui/update/SolvaranUpdateComponent.h"
#include "ui/shared/SolvaranPageWorker.h"
#include "ui/shared/SolvaranTooltipLabel.h"
#include "ui/shared/SolvaranWindowPreferences.h"
#include "ui/window/SolvaranWindowMinimumSize.h"
#include "ui/window/SolvaranWindowTexts.h"

#include <set>

class SolvaranLibraryChangeWatch;

class SolvaranLibraryAgentClient;
class SolvaranScanQueue;

/**
    The one window of the product: the processor's editor in the plug-in, the main window's content
    in the application. It holds the header (title, status line, track count), the page buttons and
    the pages, and owns the library coordinator whose results, with the agent client's connection
    state and the scan queue's changes, enter the window only through its 10 Hz timer.

    Plug-in: the processor keeps one library agent client for every window it opens; the window
    shows the application's library through it. Application: the window lists the data folder's
    library through the coordinator, which also gets the application's scan queue.

    Message thread only. Construction starts the coordinator's threads; destruction stops the timer
    first, then joins them. The processor, its Mix session and its agent client outlive the window.
*/
class SolvaranAudioProcessorEditor : public juce::AudioProcessorEditor,
                                     public juce::DragAndDropContainer,
                                     public juce::FileDragAndDropTarget,
                                     public SolvaranMixComponent::Host,
                                     public SolvaranGemComponent::Host,
                                     public SolvaranUnsavedWork,
                                     private SolvaranLibraryPageLogic::Host,
                                     private SolvaranLibraryOperations::Host,
                                     private SolvaranLibraryCommands::Host,
                                     private SolvaranLibraryMenus::Host,
                                     private juce::DarkModeSettingListener,
                                     private juce::AsyncUpdater,
                                     private juce::Timer
{
public:
    enum Page { libraryPage = 0, mixPage = 1, gemsPage = 2, keyGuidePage = 3, configPage = 4, updatePage = 5, aboutPage = 6 };

    explicit SolvaranAudioProcessorEditor (SolvaranAudioProcessor& processor);
    ~SolvaranAudioProcessorEditor() override;

    void setActiveTab (int page);
    int getActiveTab() const noexcept { return currentPage; }

    /** Sizes the window under the process-wide interface scale (-1: no size given). */
    void applyInterfaceScale (int width = -1, int height = -1);

    //==============================================================================
    void paint (juce::Graphics&) override;
    void resized() override;
    bool keyPressed (const juce::KeyPress&) override;
    /** Tells the click focus keeper when the keys come into the window or leave it. */
    void focusOfChildComponentChanged (FocusChangeType) override;

    // SolvaranMixComponent::Host
    PluginLookAndFeelManager& getLookAndFeelManager() override { return lookAndFeelManager; }
    std::optional<double> getHostBpm() override;
    void showStatusMessage (const juce::String& text) override;
    void showStandingMessage (const juce::String& text) override;
    void playMixTrack (const SolvaranLibrary::Track& track, int row, double rate) override;
    bool isTrackPlayingAtRate (const juce::String& path, double rate) override;
    bool isTrackAvailable (const juce::String& pathOrReference) override;
    bool libraryHoldsTrack (const juce::String& path) override;
    juce::var getTrackDragDescription (const juce::StringArray& paths) override;
    void trackDragStarted (const juce::var& description) override;
    bool prepareExternalTrackDrag (const juce::DragAndDropTarget::SourceDetails&, juce::StringArray& files) override;
    // juce::DragAndDropContainer: Library rows dragged out of the window (to the desktop, a file
    // manager or a host's track) leave as their files, in the plug-in as staged copies of the
    // agent's tracks, copied while the pointer moves; nothing is ever moved.
    void dragOperationStarted (const juce::DragAndDropTarget::SourceDetails&) override;
    bool shouldDropFilesWhenDraggedExternally (const juce::DragAndDropTarget::SourceDetails&, juce::StringArray& files,
                                               bool& canMoveFiles) override;
    void setChordPreview (const std::array<bool, 12>& notes, int root, bool on, float levelDb) override;
    void showTrackInLibrary (const juce::String& path) override;
    bool canManageLibrary() override { return analysisQueue != nullptr; }
    void renameTrackFile (const juce::String& path) override;
    /** The group dialog, for a Mix's groups or (mixGroups false) the group of tracks with the
        local groups' management, which the Library's own paths use too: OK saves changed groups,
        loads them again and lists the Library anew; a refused save is told on the status line and
        in the window's alert, and the callback does not run. */
    void chooseLibraryGroups (juce::StringArray groupIds, bool mixGroups, std::function<void (juce::StringArray)> onConfirmed) override;
    void saveGem (const SolvaranLibrary::SavedGem& gem) override;
    void setGemRank (const SolvaranLibrary::SavedGem& gem, int rank) override;
    void removeSavedGem (const SolvaranLibrary::SavedGem& gem) override;
    void selectGem (const juce::String& source, const juce::String& destination) override;
    /** Opens the key guide at a key (root counted from A, the mode table's numbering); the flag
        opens it in its advanced modes view rather than the Major/minor view. */
    void showKeyGuide (int root, int mode, bool advancedModesView) override;
    void showAboutPage() override { setActiveTab (aboutPage); }
    void activeMixChanged() override;
    bool canAddAudioToLibrary() override { return analysisQueue != nullptr; }
    void importPlaylistToLibrary (const juce::File& playlist, std::function<void (bool imported)> onImported) override;

    // juce::FileDragAndDropTarget: audio files and folders dropped on the window are queued for
    // analysis (application only).
    bool isInterestedInFileDrag (const juce::StringArray& files) override;
    void fileDragEnter (const juce::StringArray& files, int x, int y) override;
    void fileDragExit (const juce::StringArray& files) override;
    void filesDropped (const juce::StringArray& files, int x, int y) override;

    /** Reloads the group list: from the snapshot's groups in the plug-in (without a snapshot it
        answers whether one was received), from the database in the application. False after a
        failure, which the status line reports. */
    bool loadLibraryGroups (std::optional<std::pair<std::vector<SolvaranLibrary::Group>, juce::String>> snapshotGroups = {});
    // SolvaranGemComponent::Host (the operations it shares with the Mix page's Host are above)
    void playGemTrack (const juce::File& track, int row) override;
    bool isTrackPlaying (const juce::File& track) override;
    void renameTrackFile (const juce::File& file) override { renameTrackFile (file.getFullPathName()); }
    void placeGemPair (const SolvaranLibrary::SavedGem& gem, int placement) override;
    bool hasSelectedMixTrack() override;
    void clearSavedGems() override;
    void mixSelectionChanged() override { updateLibraryControls(); }
    void mixPageRefreshed() override { exclusionsCheckDue = true; }

    /** Hands the eligible tracks of the Library selection to the Mix page's add (mode 0) or
        replace (mode 1) command and shows the MIX page when it changed the tracklist. */
    bool addSelectedToMix (int mode) override;

    /** The current status line text (the message, or the playback status after its fade). */
    juce::String getStatusText() const;

    /** The Mix edits the application's Mix store has not taken (its standing text), with what
        quitting does to them; empty when the store holds the Mix, and always in the plug-in,
        whose Mix travels in the host project; nothing until the store has opened the Mix. */
    std::optional<juce::String> describeUnsavedWork() override;
    /** The status line's clock in milliseconds, the process's high-resolution counter; a test
        moves it on to let a message fade without waiting for it. */
    std::function<double()> statusClock { [] { return juce::Time::getMillisecondCounterHiRes(); } };
    /** A listing is shown, and what the pages work out of it away from the message thread (the key
        guide's tracks, the folder tree) is in too. */
    bool isLibraryShown() const { return libraryShown && pageWorker.isIdle(); }
    SolvaranMixComponent& getMixPage() noexcept { return *mix; }
    SolvaranLibraryPage& getLibraryPage() noexcept { return *library; }
    SolvaranLibraryCoordinator& getLibraryCoordinator() noexcept { return *coordinator; }
    SolvaranFolderSelector& getFolderSelector() noexcept { return folderSelector; }
    SolvaranKeyCharacterComponent& getKeyGuide() noexcept { return *keyGuide; }
    SolvaranPlaybackController& getPlayback() noexcept { return *playback; }
    SolvaranPlaybackBar& getPlaybackBar() noexcept { return *playbackBar; }
    SolvaranLibraryCommands& getLibraryCommands() noexcept { return *libraryCommands; }
    const SolvaranTrackDragAndDrop::DropTarget& getDropTarget() const noexcept { return *dropTarget; }

    /** Opens the file manager for the LIBRARY page's selection; the product's launcher unless a
        test gives its own. */
    void showInFolder();
    /** "Manage in App": asks the application to show its Library and says whether that went out. */
    void manageLibraryInApplication();
    SolvaranShowInFolder::Reveal revealInFileManager;

    SolvaranTextButton showInFolderButton { "Show in Folder" };
    SolvaranTextButton addToMixButton { "Add to Mix" };
    /** With a local library: the selection's files analysed again, or taken out of the library. */
    SolvaranTextButton rescanButton { "Rescan" }, removeButton { "Remove" };
    SolvaranGemComponent& getGemsPage() noexcept { return *gems; }
    SolvaranLibraryAgentClient* getAgentClient() const noexcept { return agentClient; }
    SolvaranConfigComponent& getConfigPage() noexcept { return *config; }
    SolvaranUpdateComponent& getUpdatePage() noexcept { return *update; }
    SolvaranAboutComponent& getAboutPage() noexcept { return *about; }
    /** Whether the first-run appearance setup is still showing on the CONFIG tab. */
    bool isWelcomePending() const noexcept { return welcomePending; }
    /** The library's maintenance work and its menus and dialogs (application only). */
    SolvaranLibraryOperations& getLibraryOperations() noexcept { return *libraryOperations; }
    SolvaranLibraryMenus& getLibraryMenus() noexcept { return *libraryMenus; }

    // The capture mode's demonstration states (SolvaranEditorCaptureStates.cpp).
    /** Freezes the window in its loading state: the library counts as not listed, the loading
        card stays over the list of the active page, the status line keeps "Loading library..."
        and the timer no longer takes library results in. */
    void freezeLoadingState();
    bool isLoadingStateFrozen() const noexcept { return loadingFrozen; }
    /** Shows the playback-level text of a level change of the active Mix and flashes the gain
        cue; `keep` holds the text in the status line instead of letting it fade. */
    void updatePlaybackLevelText (const SolvaranPlaybackController::MixLevels& levels, double changeDb, bool keep);
    /** Replaces the Finder tags of a Library row (entries: a name, a line feed and a colour digit). */
    void setRowFinderTags (int row, const juce::StringArray& entries);

    // Header widgets, reachable for the layout checks and the tests.
    juce::Label titleLabel;
    SolvaranTooltipLabel statusLabel, appLibraryLabel;
    SolvaranTextButton addFilesButton { "Add Files" }, addFolderButton { "Add Folder" };
    SolvaranTextButton libraryMenuButton { "Library" }, cancelWorkButton { "Cancel" }, manageInAppButton { "Manage in App" };
    SolvaranTextButton libraryButton { "LIBRARY" }, mixButton { "MIX" }, gemsButton { "GEMS" }, configButton { "CONFIG" },
                       updateButton { "UPDATE" }, aboutButton { "ABOUT" };

private:
    // SolvaranLibraryPageLogic::Host
    const SolvaranMixDocument& activeMix() override;
    void postRefresh (const SolvaranLibraryCoordinator::RefreshRequest& request, bool newGeneration,
                      std::optional<SolvaranLibraryCoordinator::AgentSnapshot> snapshot) override;
    bool usesAgent() override { return agentClient != nullptr; }
    void recheckPaths (const juce::StringArray& paths) override { coordinator->setRefreshPaths (paths); }
    SolvaranLibraryAgentClient::State agentState() override;
    bool requestAgentSnapshot (KeyModel model, const KeyProfile& profile, bool force) override;
    juce::String statusText() override { return shownStatusText (now()); }

    // SolvaranLibraryOperations::Host, SolvaranLibraryCommands::Host, SolvaranLibraryMenus::Host
    void setCancelButtonState (bool visible, bool enabled) override;
    void showProgressText (const juce::String& text, bool userStarted) override;
    void refreshLibrary (bool newGeneration) override { refreshLibraryView (true, newGeneration); }
    void refreshChangedTracks (const juce::StringArray& paths) override { relistChangedTracks (paths); }
    void notifyLibraryChanged() override;
    void chooseLibraryGroup (const juce::String& preselectedId, std::function<void (const juce::StringArray&)> onChosen) override;
    void showCancelButton() override { setCancelButtonState (true, true); }
    void showPlaylistExportError (const juce::String& error) override;
    void showItemList (const juce::String& title, const juce::StringArray& items) override;
    void releaseTrackFile (const juce::String& path) override { playback->releaseTrackFile (path); }
    KeyProfile activeKeyProfile() override { return solvaranProcessor.mixSession.document().settings.keyProfile; }
    SolvaranLibraryOperations::AddToMixEntries addToMixEntries (int selectedRows) override;

    void handleAsyncUpdate() override;
    void updateLibraryControls();
    void wireKeyGuideTracks();

    void timerCallback() override;
    void darkModeSettingChanged() override;
    void lookAndFeelChanged() override;
    void parentHierarchyChanged() override;

    /** The contour or reference level chooser changed: the pair becomes the active Mix's key
        profile, or the choosers go back to the Mix's when it is unchanged. */
    void chooseKeyProfile (KeyContourType contour, double referenceSpl);
    void updateAgentStatus();
    /** Why the library is missing, from the agent client's state (empty while it is connected):
        the status line's idle text, and the loading cards' message. */
    void showLibraryMissingReason (const juce::String& reason, bool linkFailed);
    void dispatchLibraryResults();
    /** The key guide lists the tracks of the Mix page's listing: a new listing's keyed tracks are
        worked out on the page worker. */
    void keyGuideFollowsMixListing();
    void applyLibraryRefresh (SolvaranLibraryCoordinator::RefreshResult result);
    void reportOperationResult (const SolvaranLibraryCoordinator::OperationResult& result);
    /** Gives saved Gems to the Gems and Mix pages unless the pages show a later reading already. */
    void showSavedGems (std::uint64_t reading, const std::vector<SolvaranLibrary::SavedGem>& gems, const juce::String& error);
    void refreshLibraryView (bool includeLibraryData, bool newGeneration,
                             std::optional<SolvaranLibraryCoordinator::AgentSnapshot> snapshot = {});
    void updateLoadingOverlay();
    /** Lists "Excluded from mix" anew once the Mix leaves out other tracks while it is shown. */
    void relistChangedExclusions();
    /** Another program (a command-line scan) changed the library: lists the tracks it touched
        anew and tells the agent's plug-ins, as Refresh Library does. */
    void relistChangesElsewhere();
    /** The tracks the scan queue's changes after `after` up to `upTo` touched, those shown in place
        left aside; none when a change's tracks are not known or too many tracks changed. */
    std::optional<juce::StringArray> tracksOfScanChanges (std::uint64_t after, std::uint64_t upTo);
    /** Lists the library anew after a change of these tracks (of unknown tracks: all of them;
        with `findOthers`, also those the coordinator finds changed by another program). */
    void relistChangedTracks (const std::optional<juce::StringArray>& paths, bool findOthers = false);
    /** Planning tracks with changed tracks taken in (no full reload): the Mix page takes them
        when it still holds the tracks they were taken into. */
    void applyChangedPlanning (SolvaranLibraryCoordinator::RefreshResult result);
    void updateStatusLine();
    /** What the status label reads at the time: the message while it shows or fades, then the
        preview's state, else "Ready". The message last shown stays in statusLine after its fade,
        so a check of what the user sees asks here, never statusLine.getMessage(). */
    juce::String shownStatusText (double time);
    void takePlaybackMessage (double time);
    /** Hands the active Mix's name, loudness target and pre-limiter gain to the playback bar. */
    void updateActiveMixLevels();
    bool reloadLibraryGroups (std::vector<SolvaranLibrary::Group>* loaded = nullptr);
    void applyAppearance();
    /** PluginUiScale::applyToWindow, then the application's window kept wholly on its screen. */
    void applyScaleToWindow (int width, int height, double scale);
    /** The application's top-level window around the editor; null in a plug-in's host. */
    juce::ResizableWindow* applicationWindow();
    /** The window at the chosen interface size, or at the largest that lies on its screen. */
    void fitWindowToScreen();
    /** Once a new window shows (and is framed): fitWindowToScreen. */
    void fitNewWindowToScreen();
    /** CONFIG ticks the theme the window is drawn in. */
    void showAppearanceInUse();
    void wireConfigPage();
    void finishWelcome();
    /** Tells the outcome of a save of a global setting on CONFIG and the status line. */
    void reportSettingsSave (const juce::String& what, const juce::Result& saved);
    void runGemOperation (LibraryOperationType kind, const SolvaranLibrary::SavedGem& gem, int rank);
    double now() const;

    SolvaranAudioProcessor& solvaranProcessor;
    PluginLookAndFeelManager& lookAndFeelManager;

    LibraryLoadingOverlay loadingOverlay;   // over the active page's list while its library has not arrived
    std::unique_ptr<juce::TooltipWindow> tooltipWindow;
    SolvaranScanQueue* analysisQueue = nullptr;
    std::unique_ptr<SolvaranLibraryCoordinator> coordinator;
    SolvaranLibraryAgentClient* agentClient = nullptr;
    KeyModel keyModel = KeyModel::zovModal;
    KeyProfile keyProfile {};
    juce::String databasePath;

    // What the pages show of a large library, worked out away from the message thread; the timer
    // takes the results in.
    SolvaranPageWorker pageWorker;
    enum PageWork { keyGuideWork, folderTreeWork };
    SolvaranMixPlanner::LibrarySnapshot::weak_type keyGuideListing;   // the Mix listing the key guide's tracks come from

    // Pages. The Gems, key guide, settings, update and about pages take their places in this order
    // between the library browser and the Mix page when they exist.
    /** The LIBRARY filter row's folder filter, placed into the page; it outlives the page. */
    SolvaranFolderSelector folderSelector;
    std::unique_ptr<SolvaranLibraryPage> library;
    std::unique_ptr<SolvaranGemComponent> gems;
    std::unique_ptr<SolvaranKeyCharacterComponent> keyGuide;
    std::unique_ptr<SolvaranConfigComponent> config;
    std::unique_ptr<SolvaranUpdateComponent> update;
    std::unique_ptr<SolvaranAboutComponent> about;
    std::unique_ptr<SolvaranMixComponent> mix;

    // Library maintenance (application only: without a scan queue every change is refused)
    std::unique_ptr<SolvaranLibraryCommands> libraryCommands;
    std::unique_ptr<SolvaranLibraryOperations> libraryOperations;
    std::unique_ptr<SolvaranLibraryMenus> libraryMenus;
    // Track preview. The loader's worker is shut down before the controller and the pages go.
    std::unique_ptr<SolvaranAgentTrackStore> agentTracks;
    SolvaranPlaybackLoader playbackLoader;
    std::unique_ptr<SolvaranLibraryPagePreview> preview;
    std::unique_ptr<SolvaranPlaybackController> playback;
    std::unique_ptr<SolvaranPlaybackBar> playbackBar;
    std::unique_ptr<SolvaranTrackDragAndDrop::DropTarget> dropTarget;
    std::shared_ptr<bool> alive = std::make_shared<bool> (true);   // a dialog answering late finds the window gone

    // Library state
    SolvaranStatusLine statusLine;
    SolvaranWindowPreferences::UnsavedSettings unsavedSettings;
    std::uint64_t playbackMessagesSeen = 0;   // the preview's messages already on the status line
    std::uint64_t playbackMessageLine = 0;    // the status line's count when it took the preview's last one
    int currentPage = libraryPage;
    int keyGuideReturnPage = libraryPage;
    bool libraryShown = false;
    bool unreadableOnStatusLine = false;   // the idle text says the library could not be read
    bool welcomePending = false;
    bool loadingFrozen = false;   // the capture mode's loading views
    juce::String pendingReveal;   // a track the next listing selects (showTrackInLibrary)
    // An edit's result that waits for the rows to show the edit: its message, and the number of
    // the change (SolvaranLibraryCoordinator::changesNoted) a listing must show first.
    struct EditMessage
    {
        juce::String text;
        std::uint64_t changeNumber = 0;
    };
    std::optional<EditMessage> messageAfterRows;
    std::vector<SolvaranLibrary::Group> libraryGroups;   // local, then the shared collections' groups
    bool snapshotReceived = false;
    std::uint64_t lastAgentRevision = 0;
    std::uint64_t shownGemsReading = 0;       // the number of the Gem reading the pages show
    bool agentRecheckDue = false;      // the Mix changed: the next tick asks for its key context again
    std::uint64_t lastScanChangeCounter = 0;
    std::set<std::uint64_t> changesShownInPlace;   // the scan queue's changes of ratings and Gem ranks

    /** A change of the library met while a generation holds the Mix page's planning tracks,
        taken once the generation has ended (relistChangesAfterGeneration). */
    struct ChangeAfterGeneration
    {
        bool tracksUnknown = false;      // some change did not name its tracks
        juce::StringArray paths;
        bool findOthers = false;         // another program's change
    };

    std::optional<ChangeAfterGeneration> changeAfterGeneration;
    // Tracks whose rows changed while their change has not reached the Mix page's tracks yet: a
    // generation waits for them (relistChangedTracks, applyChangedPlanning).
    juce::StringArray planningChangesOnTheWay;
    void notePlanningChangesOnTheWay (const juce::StringArray& added, const juce::StringArray& taken, bool allTaken);
    /** Lists the change held for a generation's end, once the generation has ended. */
    void relistChangesAfterGeneration();
    std::unique_ptr<SolvaranLibraryChangeWatch> changesElsewhere;   // the application's: other programs' writes
    bool operationWasActive = false;   // as updateLibraryControls last saw it
    bool exclusionsCheckDue = false;   // the Mix page has refreshed since the timer last looked

    juce::ToggleButton darkModeToggle { "Dark mode" };
    std::unique_ptr<juce::ButtonParameterAttachment> darkModeAttachment;

    SolvaranInterfaceScale interfaceScale;
    // Last, so it stops watching the window around this one before anything else goes.
    std::unique_ptr<SolvaranWindowMinimumSize> windowMinimumSize;
    bool windowFittedToScreen = false;
    double windowShownSince = 0.0;
    /** The open group dialog's window, closed with this window: it draws with the processor's
        look-and-feel manager, which may go right after. */
    juce::Component::SafePointer<juce::Component> groupDialogWindow;
    /** A field clicked while the window waits for the display's focus keeps the keys. */
    PluginClickFocusKeeper clickFocus { *this };
    /** Set first thing in the destructor: the keeper goes before the controls declared ahead
        of it, whose going still moves the keys. */
    bool closing = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SolvaranAudioProcessorEditor)
};
