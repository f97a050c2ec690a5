#pragma once

#include "plugin/processor/SolvaranAudioProcessor.h"
#include "plugin/settings/SolvaranInterfaceScale.h"
#include "ui/library/LibraryLoadingOverlay.h"
#include "ui/gems/SolvaranGemComponent.h"
#include "ui/library/SolvaranLibraryPage.h"
#include "ui/mix/SolvaranMixComponent.h"
#include "ui/window/SolvaranWindowTexts.h"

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
                                     public SolvaranMixComponent::Host,
                                     public SolvaranGemComponent::Host,
                                     private SolvaranLibraryPageLogic::Host,
                                     private juce::DarkModeSettingListener,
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

    // SolvaranMixComponent::Host
    PluginLookAndFeelManager& getLookAndFeelManager() override { return lookAndFeelManager; }
    std::optional<double> getHostBpm() override;
    void showStatusMessage (const juce::String& text) override;
    void playMixTrack (const SolvaranLibrary::Track& track, int row, double rate) override;
    bool isTrackPlayingAtRate (const juce::String& path, double rate) override;
    bool isTrackAvailable (const juce::String& pathOrReference) override;
    juce::var getTrackDragDescription (const juce::StringArray& paths) override;
    bool prepareExternalTrackDrag (const juce::DragAndDropTarget::SourceDetails&, juce::StringArray& files) override;
    void setChordPreview (const std::array<bool, 12>& notes, int root, bool on, float levelDb) override;
    void showTrackInLibrary (const juce::String& path) override;
    bool canManageLibrary() override { return analysisQueue != nullptr; }
    void renameTrackFile (const juce::String& path) override;
    bool chooseLibraryGroups (juce::StringArray& groupIds, bool reloadGroups) override;
    void saveGem (const SolvaranLibrary::SavedGem& gem) override;
    void setGemRank (const SolvaranLibrary::SavedGem& gem, int rank) override;
    void removeSavedGem (const SolvaranLibrary::SavedGem& gem) override;
    void selectGem (const juce::String& source, const juce::String& destination) override;
    void showKeyGuide (int root, int mode, bool kv7Numbering) override;
    void showAboutPage() override { setActiveTab (aboutPage); }
    void activeMixChanged() override;
    bool canAddAudioToLibrary() override { return analysisQueue != nullptr; }
    void importPlaylistToLibrary (const juce::File& playlist) override;

    // SolvaranGemComponent::Host (the operations it shares with the Mix page's Host are above)
    void playGemTrack (const juce::File& track, int row) override;
    bool isTrackPlaying (const juce::File& track) override;
    void renameTrackFile (const juce::File& file) override { renameTrackFile (file.getFullPathName()); }
    void placeGemPair (const SolvaranLibrary::SavedGem& gem, int placement) override;
    bool hasSelectedMixTrack() override;
    void clearSavedGems() override;

    /** The current status line text (the message, or the playback status after its fade). */
    juce::String getStatusText() const;
    bool isLibraryShown() const noexcept { return libraryShown; }
    SolvaranMixComponent& getMixPage() noexcept { return *mix; }
    SolvaranLibraryPage& getLibraryPage() noexcept { return *library; }
    SolvaranGemComponent& getGemsPage() noexcept { return *gems; }
    SolvaranLibraryAgentClient* getAgentClient() const noexcept { return agentClient; }

    // Header widgets, reachable for the layout checks and the tests.
    juce::Label titleLabel, statusLabel, trackCountLabel, appLibraryLabel;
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
    juce::String statusText() override { return statusLine.getMessage(); }

    void timerCallback() override;
    void darkModeSettingChanged() override;

    void updateAgentStatus();
    void dispatchLibraryResults();
    void applyLibraryRefresh (SolvaranLibraryCoordinator::RefreshResult result);
    void reportOperationResult (const SolvaranLibraryCoordinator::OperationResult& result);
    void refreshLibraryView (bool includeLibraryData, bool newGeneration,
                             std::optional<SolvaranLibraryCoordinator::AgentSnapshot> snapshot = {});
    void updateLoadingOverlay();
    void updateStatusLine();
    void applyAppearance();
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

    // Pages. The Gems, key guide, settings, update and about pages take their places in this order
    // between the library browser and the Mix page when they exist.
    std::unique_ptr<SolvaranLibraryPage> library;
    std::unique_ptr<SolvaranGemComponent> gems;
    std::unique_ptr<SolvaranMixComponent> mix;

    // Library state
    SolvaranStatusLine statusLine;
    int currentPage = libraryPage;
    int keyGuideReturnPage = libraryPage;
    bool libraryShown = false;
    bool snapshotReceived = false;
    std::uint64_t lastAgentRevision = 0;
    std::uint64_t lastScanChangeCounter = 0;

    juce::ToggleButton darkModeToggle { "Dark mode" };
    std::unique_ptr<juce::ButtonParameterAttachment> darkModeAttachment;

    SolvaranInterfaceScale interfaceScale;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SolvaranAudioProcessorEditor)
};
