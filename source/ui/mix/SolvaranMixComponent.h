#pragma once

#include "ui/mix/SolvaranMixDocumentCommands.h"
#include "ui/mix/SolvaranMixPageDialogs.h"
#include "ui/mix/SolvaranMixPageLogic.h"
#include "ui/mix/SolvaranMixShareServices.h"
#include "ui/shared/SolvaranButtons.h"
#include "ui/shared/SolvaranTableListBox.h"

#include <zov_common/zov_common.h>

class SolvaranGlobals;
class SolvaranGemFinderPage;

/**
    The MIX page: toolbar, tracklist table and bottom bar over the current Mix of the processor's
    session. What it shows and what its commands do is SolvaranMixPageLogic's; this component owns
    the widgets, lays them out and passes clicks, keys and its 10 Hz timer to the logic.

    The side pages (settings, allowed keys, exclusions, Mix map, share, rule builder, Rev Azodev,
    catalog browser) are built by their own classes and take the page's whole bounds when shown.

    Message thread only. The window creates one page with its other pages and deletes it with them.
*/
class SolvaranMixComponent : public juce::Component,
                             public juce::DragAndDropContainer,
                             public SolvaranMixSession::Listener,
                             public juce::TableListBoxModel,
                             private juce::Timer,
                             private juce::AsyncUpdater,
                             private SolvaranMixPageLogic::Platform,
                             private SolvaranMixDocumentCommands::Library
{
public:
    using RefreshPart = SolvaranMixPageLogic::RefreshPart;

    /** What the page asks of the window. */
    struct Host
    {
        virtual ~Host() = default;
        virtual PluginLookAndFeelManager& getLookAndFeelManager() = 0;
        virtual std::optional<double> getHostBpm() = 0;
        virtual void showStatusMessage (const juce::String& text) = 0;
        virtual void playMixTrack (const SolvaranLibrary::Track& track, int row, double rate) = 0;
        virtual bool isTrackPlayingAtRate (const juce::String& path, double rate) = 0;
        virtual bool isTrackAvailable (const juce::String& pathOrReference) = 0;
        virtual juce::var getTrackDragDescription (const juce::StringArray& paths) = 0;
        virtual bool prepareExternalTrackDrag (const juce::DragAndDropTarget::SourceDetails& details, juce::StringArray& files) = 0;
        virtual void setChordPreview (const std::array<bool, 12>& notes, int root, bool on, float levelDb) = 0;
        virtual void showTrackInLibrary (const juce::String& path) = 0;
        virtual bool canManageLibrary() = 0;
        virtual void renameTrackFile (const juce::String& path) = 0;
        virtual bool chooseLibraryGroups (juce::StringArray& groupIds, bool reloadGroups) = 0;
        virtual void saveGem (const SolvaranLibrary::SavedGem& gem) = 0;
        virtual void setGemRank (const SolvaranLibrary::SavedGem& gem, int rank) = 0;
        virtual void removeSavedGem (const SolvaranLibrary::SavedGem& gem) = 0;
        virtual void selectGem (const juce::String& source, const juce::String& destination) = 0;
        virtual void showKeyGuide (int root, int mode, bool kv7Numbering) = 0;
        virtual void showAboutPage() = 0;
        virtual void activeMixChanged() = 0;
        virtual bool canAddAudioToLibrary() = 0;
        virtual void importPlaylistToLibrary (const juce::File& playlist) = 0;
    };

    /** `followHostTempo` may be null (the application has none to attach). `dataFolder` is where
        the application's document worker keeps its files (empty: the data folder). */
    SolvaranMixComponent (Host& host, juce::AudioParameterFloat* chordLevel, juce::AudioParameterBool* followHostTempo,
                          SolvaranMixSession& session, SolvaranGlobals& globals, const juce::File& dataFolder = {});
    ~SolvaranMixComponent() override;

    SolvaranMixPageLogic& getLogic() noexcept { return logic; }
    SolvaranPresetManager& getPresetManager() noexcept { return presets; }
    SolvaranMixDocumentCommands& getDocumentCommands() noexcept { return documents; }
    SolvaranMixPageDialogs& getPageDialogs() noexcept { return dialogs; }
    SolvaranMixShareServices& getShareServices() noexcept { return share; }
    SolvaranGemFinderPage& getGemFinder() noexcept { return *gemFinder; }

    void refresh (const SolvaranMixPageLogic::Parts& parts) { logic.refresh (parts); }
    void undoOrRedo (bool redo)                              { logic.undoOrRedo (redo); }

    /** The window hands over a listing made for the Mix's key context and the saved Gems. */
    void applyLibraryListing (std::vector<SolvaranLibrary::Track> tracks) { logic.applyLibraryListing (std::move (tracks)); }
    void loadSavedGems (std::vector<SolvaranLibrary::SavedGem> gems, const juce::String& error) { logic.loadSavedGems (std::move (gems), error); }

    /** Opens the row menu of a slot row at the mouse, or under `target` when given. */
    void showTracklistContextMenu (int row, juce::Component* target);

    //==============================================================================
    void resized() override;
    void mixSessionChanged() override;

    int getNumRows() override;
    void paintRowBackground (juce::Graphics&, int row, int width, int height, bool selected) override;
    void paintCell (juce::Graphics&, int row, int column, int width, int height, bool selected) override;
    void cellClicked (int row, int column, const juce::MouseEvent&) override;
    void cellDoubleClicked (int row, int column, const juce::MouseEvent&) override;
    void selectedRowsChanged (int lastRowSelected) override;
    juce::String getCellTooltip (int row, int column) override;
    juce::var getDragSourceDescription (const juce::SparseSet<int>& rows) override;
    bool shouldDropFilesWhenDraggedExternally (const juce::DragAndDropTarget::SourceDetails&, juce::StringArray& files,
                                               bool& canMoveFiles) override;

    // The page's widgets, reachable for the window's layout checks and the tests.
    using Role = SolvaranTextButton::SubpageRole;
    SolvaranTextButton mixSelector { "Loading mixes..." }, newMix { "+" }, mixActions { "..." }, undoButton { "Undo" }, redoButton { "Redo" };
    juce::Label tracksLabel, bpmLabel, sourceLabel;
    PluginPlainTextEditor tracksField, mixBpmField;
    juce::ToggleButton hostToggle { "Host" };
    SolvaranTextButton mixSource { "All Groups" }, shareMix { "Share Mix", Role::opens }, settingsButton { "Settings", Role::opens },
                       generateButton { "Generate Tracklist" }, anotherTake { "Another Take" };
    double progressValue = 0.0;
    juce::ProgressBar progressBar { progressValue };
    SolvaranTableListBox table;
    juce::Label emptyHint, statusLabel;
    SolvaranTextButton trackActions { "Track Actions..." }, exclusions { "Exclusions", Role::opens }, mixMap { "Mix Map", Role::opens },
                       clearTracklist { "Clear Tracklist" };

private:
    // Platform
    void showStatusMessage (const juce::String& text) override { host.showStatusMessage (text); }
    void updateElements (const SolvaranMixPageLogic::Elements& elements) override;
    void resetAfterHistoryStep() override;
    void activeMixChanged() override { host.activeMixChanged(); }
    std::optional<double> getHostBpm() override { return host.getHostBpm(); }
    bool followsHostTempo() override;
    void setPageEnabled (bool enabled) override { setEnabled (enabled); }
    std::vector<int> selectedRows() override;
    void selectRows (const std::vector<int>& rows) override;
    juce::String targetTrackCountText() override { return tracksField.getText(); }
    void writeTargetTrackCount (int count) override { tracksField.setText (juce::String (count), juce::dontSendNotification); }
    void showGenerationProgress (double progress, const juce::String& text) override;

    // Library (playlist imports of the Mix documents)
    bool canAddAudioToLibrary() override { return host.canAddAudioToLibrary(); }
    bool importPlaylistToLibrary (const juce::File& playlist, const juce::StringArray&) override;

    void timerCallback() override;
    void handleAsyncUpdate() override { applyToolbarState(); }

    void applyToolbarState();
    void fitTrackColumn();
    void updateGenerateButton();
    void updateEmptyStateAndClear();
    void updateUndoRedoButtons();
    void updateSelectionSummary();
    void runMenuItem (int row, int id);
    void auditionRow (int row);
    double rowPlaybackRate (int row);
    juce::Colour theme (int index) const;

    Host& host;
    SolvaranMixSession& session;
    SolvaranGlobals& globals;
    SolvaranMixPageLogic logic;
    juce::Font labelFont, smallFont;
    std::unique_ptr<juce::ButtonParameterAttachment> hostAttachment;
    juce::AudioParameterBool* followHostParameter = nullptr;
    SolvaranMixPageDialogs dialogs;
    SolvaranPresetManager presets;
    SolvaranMixDocumentCommands documents;
    SolvaranMixShareServices share;
    std::unique_ptr<SolvaranGemFinderPage> gemFinder;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SolvaranMixComponent)
};
