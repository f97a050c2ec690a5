#pragma once

#include "ui/mix/SolvaranMixDocumentCommands.h"
#include "ui/mix/SolvaranMixPageDialogs.h"
#include "ui/mix/SolvaranMixPageLogic.h"
#include "ui/mix/SolvaranMixShareServices.h"
#include "ui/mix/SolvaranAllowedKeysPage.h"
#include "ui/mix/SolvaranMixSettingsPage.h"
#include "ui/mix/SolvaranTracklistEdits.h"
#include "ui/rules/SolvaranTransitionRuleEditor.h"
#include "ui/sharing/SolvaranMixShareComponent.h"
#include "ui/shared/SolvaranButtons.h"
#include "ui/shared/SolvaranPageWorker.h"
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
                             private SolvaranMixDocumentCommands::Library,
                             private SolvaranTracklistEdits::Platform,
                             private SolvaranTransitionRuleEditor::Host,
                             private SolvaranMixSharePage::Host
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
        /** Shows the text whenever no other message shows, until it is set empty. */
        virtual void showStandingMessage (const juce::String& text) { juce::ignoreUnused (text); }
        virtual void playMixTrack (const SolvaranLibrary::Track& track, int row, double rate) = 0;
        virtual bool isTrackPlayingAtRate (const juce::String& path, double rate) = 0;
        virtual bool isTrackAvailable (const juce::String& pathOrReference) = 0;
        /** Whether the Library holds a track under the path, listed or not, its file there or not
            (what a Mix track the listing lacks is advised by). */
        virtual bool libraryHoldsTrack (const juce::String& path) = 0;
        virtual juce::var getTrackDragDescription (const juce::StringArray& paths) = 0;
        /** A drag of these tracks has started: what it will hand to another program may be made ready. */
        virtual void trackDragStarted (const juce::var& /*description*/) {}
        /** Fills `files` with what a drag out to another program offers (on Linux the files'
            percent-encoded URIs); false when the drag cannot leave the window. */
        virtual bool prepareExternalTrackDrag (const juce::DragAndDropTarget::SourceDetails& details, juce::StringArray& files) = 0;
        virtual void setChordPreview (const std::array<bool, 12>& notes, int root, bool on, float levelDb) = 0;
        virtual void showTrackInLibrary (const juce::String& path) = 0;
        virtual bool canManageLibrary() = 0;
        virtual void renameTrackFile (const juce::String& path) = 0;
        /** Opens the library group dialog with the keys chosen (`mixGroups`: any number of keys for
            a Mix); `onConfirmed` gets the chosen keys after OK, and is not called otherwise. */
        virtual void chooseLibraryGroups (juce::StringArray groupIds, bool mixGroups,
                                          std::function<void (juce::StringArray)> onConfirmed) = 0;
        virtual void saveGem (const SolvaranLibrary::SavedGem& gem) = 0;
        virtual void setGemRank (const SolvaranLibrary::SavedGem& gem, int rank) = 0;
        virtual void removeSavedGem (const SolvaranLibrary::SavedGem& gem) = 0;
        virtual void selectGem (const juce::String& source, const juce::String& destination) = 0;
        virtual void showKeyGuide (int root, int mode, bool kv7Numbering) = 0;
        virtual void showAboutPage() = 0;
        virtual void activeMixChanged() = 0;
        virtual bool canAddAudioToLibrary() = 0;
        /** Adds the playlist's files to the library without waiting for the library's writes;
            `onImported` is told once, on the message thread, whether they were added (false when
            refused: the window reports why). */
        virtual void importPlaylistToLibrary (const juce::File& playlist, std::function<void (bool imported)> onImported) = 0;
        /** The tracklist's selection changed (the Library's add-to-Mix texts follow it). */
        virtual void mixSelectionChanged() {}
        /** The page has shown a change: of the current Mix (every recorded edit, undo, relink or
            opened Mix refreshes the page) or of its own state. The window looks for itself at
            what it depends on; it may be told before the page's construction has finished. */
        virtual void mixPageRefreshed() {}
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
    SolvaranTracklistEdits& getEdits() noexcept { return edits; }

    /** The add and replace texts for `count` selected Library tracks (see SolvaranTracklistEdits). */
    using AddToMixActions = SolvaranTracklistEdits::AddToMixActions;
    AddToMixActions getAddToMixActions (int count) { return edits.addToMixActions (count); }

    // Side pages, each taking the page's whole bounds when shown.
    class ExclusionsPage;
    class MixMapPage;
    ExclusionsPage& getExclusionsPage() noexcept { return *exclusionsPage; }
    MixMapPage& getMixMapPage() noexcept { return *mixMapPage; }

    /** Shows the Mix map of the current Mix; silent while the Mix or the library is not ready. */
    void showMixMap();
    void setExclusionsPageVisible (bool show);
    void updateExclusionsButton();
    /** Opens the folder of a slot's track in the file manager. */
    void showTrackInFolder (int slot);
    /** The Clear Tracklist button: asks first. */
    void confirmClearTracklist();

    // Tracklist cells
    struct TrackTag
    {
        juce::String text;
        juce::Colour colour;
        int width = 0;
        bool outlined = false;
    };

    class TrackAlternativesComponent;
    class FindNextGemCell;

    std::vector<TrackTag> trackTags (int row);
    void paintTrackCell (juce::Graphics&, int row, juce::Rectangle<int> area);
    /** The same-key strip's width for a choice count: the text "n/n" in the font plus 72. */
    static int sameKeyStripWidth (const juce::Font& font, int count);
    /** Selected, or in the segment of the single selected slot. */
    bool isRowEmphasised (int row);
    /** The colour a slot's row is drawn in before any selection: the panel or its stripe, with
        the tint of the row's locked or unlocked segment. */
    juce::Colour rowGround (int row);
    /** The colour of a row's plain texts: the text colour on an emphasised row; on the others the
        text a little quieter, as far as the row's own ground leaves it readable. */
    juce::Colour rowTextColour (int row);
    SolvaranGemFinderPage& getGemFinder() noexcept { return *gemFinder; }

    void refresh (const SolvaranMixPageLogic::Parts& parts) { logic.refresh (parts); }
    void undoOrRedo (bool redo)                              { logic.undoOrRedo (redo); }

    /** The window hands over a listing made for the Mix's key context (with the earlier paths of
        moved files and the listing's error) and the saved Gems. */
    void applyLibraryListing (std::vector<SolvaranLibrary::Track> tracks, SolvaranMixPageLogic::ListingIndex index = {},
                              const juce::String& error = {})
    {
        logic.applyLibraryListing (std::move (tracks), std::move (index), error);
    }
    void applySharedLibraryListing (SolvaranMixPlanner::LibrarySnapshot tracks, SolvaranMixPageLogic::ListingIndex index = {},
                                    const juce::String& error = {})
    {
        logic.applySharedLibraryListing (std::move (tracks), std::move (index), error);
    }
    void loadSavedGems (std::vector<SolvaranLibrary::SavedGem> gems, const juce::String& error) { logic.loadSavedGems (std::move (gems), error); }

    /** The window hands over the library groups; the Mix's group filter drops unknown ids. */
    void setLibraryGroups (std::vector<SolvaranLibrary::Group> groups) { logic.setLibraryGroups (std::move (groups)); }

    SolvaranPlanningSettings& getPlanningSettings() noexcept      { return planning; }
    SolvaranTransitionRuleCommands& getRuleCommands() noexcept    { return ruleCommands; }

    // Side pages: one at a time over the tracklist.
    void showSettingsPage();
    void showAllowedKeysPage();
    /** Closes the catalog browser and hides every side page; the Rev Azodev stays as it is. */
    void hideOverlayPanels();
    /** Makes a side page a hidden, full-size child of the page; hideOverlayPanels() hides the
        pages in the order they were added. */
    void addOverlayPanel (juce::Component& panel);
    /** The Mix Source button: the imported playlist or the library groups. */
    void chooseMixSource();
    /** Opens the rule builder on a rule; saving puts it into the profile at its index (-1: appended). */
    void openRuleEditor (SolvaranTransitionRuleCommands::EditorRule rule);

    /** Another Mix was opened: the Rev Azodev (and its chord), the catalog browser and every side
        page close, and no row stays selected. */
    void resetForOpenedMix() override;

    /** Opens the row menu of a slot row at the mouse, or under `target` when given. */
    void showTracklistContextMenu (int row, juce::Component* target);

    /** Plays a slot row through the window's preview (selects it; a shared track only says it
        has no local audio; an unavailable one does nothing). */
    void auditionRow (int row);
    /** The slot that holds the path at the playback rate: the selected row when it does, else the
        first from the end (direction < 0) or the start; -1 when none. */
    int findPlayingRow (const juce::String& path, int direction, double rate);
    /** From `row` (or, when negative, the playing row) the next slot in the direction whose
        local track has an available file; -1 when there is none or the start row does not hold
        the path. The preview's previous, next and play-through use it. */
    int findNeighbourPlayableRow (const juce::String& path, int direction, int row, double rate);

    //==============================================================================
    void resized() override;
    /** Takes the colours of a new theme into the Mix BPM field's placeholder. */
    void lookAndFeelChanged() override;
    void mixSessionChanged() override;

    int getNumRows() override;
    void paintRowBackground (juce::Graphics&, int row, int width, int height, bool selected) override;
    void paintCell (juce::Graphics&, int row, int column, int width, int height, bool selected) override;
    void cellClicked (int row, int column, const juce::MouseEvent&) override;
    void cellDoubleClicked (int row, int column, const juce::MouseEvent&) override;
    void selectedRowsChanged (int lastRowSelected) override;
    juce::String getCellTooltip (int row, int column) override;
    /** The widest header or cell text of the column, with the cell's padding. */
    int getColumnAutoSizeWidth (int column) override;
    juce::Component* refreshComponentForCell (int row, int column, bool selected, juce::Component* existing) override;
    juce::var getDragSourceDescription (const juce::SparseSet<int>& rows) override;
    void dragOperationStarted (const juce::DragAndDropTarget::SourceDetails&) override;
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
    std::unique_ptr<SolvaranMixSettingsPage> settingsPage;
    std::unique_ptr<SolvaranAllowedKeysPage> allowedKeysPage;
    std::unique_ptr<SolvaranTransitionRuleEditor> ruleEditor;
    std::unique_ptr<SolvaranMixShareComponent> sharePage;

    /** The Share Mix button: the sharing page of the current Mix over the tracklist. */
    void showSharePage();

private:
    // The sharing page's host: the page's share services and its current Mix.
    juce::String getActiveMixId() override { return logic.getActiveMixId(); }
    SolvaranMixDocument getMixDocument() override { return logic.document(); }
    std::optional<SolvaranLibrary::Track> getMixTrack (int slotIndex) override;
    SolvaranMixShare::BuildResult createShareSnapshot (const SolvaranMixDocument::Sharing& sharing) override
    {
        return share.createShareSnapshot (sharing, [this] (const juce::String& path) { return host.libraryHoldsTrack (path); });
    }
    bool libraryHoldsTrack (const juce::String& path) override { return host.libraryHoldsTrack (path); }
    void editSharingDetails (const SolvaranMixDocument::Sharing& sharing) override { share.editSharingDetails (sharing); }
    void publicationChanged (const juce::String& mixId, const SolvaranMixDocument::Publication& publication) override
    {
        share.publicationChanged (mixId, publication);
    }
    void closeSharePage() override;
    juce::String sharedMixId;   // the Mix the sharing page was loaded from

    // The rule builder's host: a saved rule goes into the profile, and either way the settings
    // page comes back.
    PluginLookAndFeelManager& getLookAndFeelManager() override { return host.getLookAndFeelManager(); }
    void applyEditedRule (SolvaranTransitionRuleEditor::Rule rule, int ruleIndex) override;
    void closeRuleEditor() override { showSettingsPage(); }

    // Platform
    void showStatusMessage (const juce::String& text) override { host.showStatusMessage (text); }
    void showStandingMessage (const juce::String& text) override { host.showStandingMessage (text); }
    void tellRefusedMixes (const juce::StringArray& reasons) override;
    void offerKeptMix (const juce::String& title, const juce::String& message) override;
    /** Shows the status label's text (its tooltip) in the font and length its lines can hold. */
    void fitStatusLabel();
    /** How many lines the text takes wrapped at its words to the width in the font. */
    static int wrappedLineCount (const juce::Font& font, const juce::String& text, int width);
    /** The height the selection summary needs for a dead end's reason and advice at the width;
        0 without a dead end. */
    int deadEndNoticeHeight (int labelWidth);
    int laidOutNoticeHeight = 0;   // deadEndNoticeHeight() at the last layout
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
    void importPlaylistToLibrary (const juce::File& playlist, const juce::StringArray&,
                                  std::function<void (bool imported)> onImported) override;
    // Tracklist edits' platform
    void selectRowsAlone (const std::vector<int>& rows) override;
    void showWarning (const juce::String& title, const juce::String& text) override;
    /** Closes the Rev Azodev, silencing its chord, when it is shown. */
    void stopChordPreview() override;
    void exclusionsChanged() override;
    bool isTrackPlayingAtRate (const juce::String& path, double rate) override { return host.isTrackPlayingAtRate (path, rate); }
    void playMixTrack (const SolvaranLibrary::Track& track, int row, double rate) override { host.playMixTrack (track, row, rate); }

    void timerCallback() override;
    void handleAsyncUpdate() override { applyToolbarState(); }

    void applyToolbarState();
    void updateMixBpmField();
    void updateMixBpmPlaceholder();
    void updateMixSourceButton();
    /** The source tooltip's ready-track count is worked out on readyCounter; the timer takes it in. */
    void countReadyTracks();
    void showReadyTrackCount (int count);
    void fitTrackColumn();
    void updateGenerateButton();
    void updateEmptyStateAndClear();
    void updateUndoRedoButtons();
    void updateSelectionSummary();
    void runMenuItem (int row, int id);
    bool isPlayableSlot (int row);
    double rowPlaybackRate (int row);
    /** One of the four theme colours of the window's look-and-feel manager. */
    juce::Colour theme (ThemeColour) const;
    void paintRouteCell (juce::Graphics&, int row, int width, int height);
    /** The incoming transition's mark at the top of a route cell: diamond, triangle or cross. */
    void paintTransitionMarker (juce::Graphics&, int row, juce::Colour segmentColour);
    struct TransitionLine
    {
        juce::String text;
        juce::Colour colour;
        juce::Font font;
    };
    TransitionLine transitionLine (int row);
    int stripWidthForRow (int row);
    juce::Component* refreshKeyLinkCell (int row, juce::Component* existing);

    Host& host;
    SolvaranMixSession& session;
    SolvaranGlobals& globals;
    SolvaranMixPageLogic logic;
    SolvaranTracklistEdits edits { logic, *this };
    std::unique_ptr<ExclusionsPage> exclusionsPage;
    std::unique_ptr<MixMapPage> mixMapPage;
    SolvaranPlanningSettings planning { logic };
    SolvaranPageWorker readyCounter;
    int readyTracks = 0;   // the count the source tooltip shows
    SolvaranTransitionRuleCommands ruleCommands { logic };
    std::vector<juce::Component*> overlayPanels;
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
