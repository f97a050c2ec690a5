#pragma once

#include "library/coordinator/SolvaranListingIndex.h"

#include "library/database/SolvaranLibraryResults.h"
#include "mix/documents/SolvaranMixDocumentWorker.h"
#include "mix/documents/SolvaranMixSession.h"
#include "mix/planner/SolvaranMixGenerator.h"
#include "mix/planner/SolvaranTransitionEvaluation.h"
#include "mix/sharing/SolvaranMixShare.h"

#include <bitset>
#include <initializer_list>
#include <map>
#include <optional>
#include <unordered_map>
#include <vector>

/**
    What the Mix page shows and what its core commands do, without drawing anything: recording
    edits as named undo revisions (saved through the document worker in the application), undo and
    redo, the target track count, generation with progress, cancel and its result, the tracklist's
    rows (segments, badges, selection summary, row menu) and the 10 Hz poll.

    The page component owns one and implements its Platform: the status line, the refresh of the
    page's controls and the resets that touch widgets. The logic owns the generator and the document
    worker; their threads are the only other threads involved, reached through their own locked
    operations. Every member function runs on the message thread.

    Destruction order: the generator first (it cancels and joins its run), then the worker (it
    finishes queued saves and joins), so a closing window never loses a posted save.

    Saving in the application: the logic knows whether the store holds the open Mix as the page
    has it. A save that fails (or stores the history but not the Mix file) leaves a standing
    message that says so and why until a save succeeds; the whole history is saved again with
    the next change, every retryTicks ticks of the poll, and once more when the logic goes (the
    window closes), before the worker finishes its queue. A Mix whose stored undo history could
    not be opened says that too, until the history is stored again.

    Closing while the store refuses the Mix: the last save asks the worker to keep the Mix aside
    when the store refuses it (SolvaranMixRepository::keepAside) unless the user never changed
    it. The next start offers each kept copy back in turn: Take Back stores it as its Mix and
    opens it, Drop removes it, Later leaves every copy for the next start.
*/
class SolvaranMixPageLogic
{
public:
    /** The parts of the page that a change affects; a refresh updates the union of their elements. */
    enum class RefreshPart : int
    {
        all = 0, documentControls, mixSelector, library, mixSource, savedGems, tracklist, transitions,
        selection, settings, targetTrackCount, generation, layout, mixBpm, history, exclusions
    };

    /** The page elements a refresh updates, in the order it updates them. */
    enum class Element : int
    {
        discardDeadEndNotice = 0, exclusionsPage, exclusionsButton, generateButton, mixSourceButton,
        transitionRows, sameKeyChoices, targetTrackCountField, mixBpmField, selectionSummary,
        settingsPage, emptyStateAndClear, tableContent, mixSelector, documentControls,
        undoRedoButtons, shareButton, sharePage, tableRepaint, layout,
        resetMixSettingsButton,   // no part names it: updated alone, by updateResetMixSettingsButton
        count
    };

    using Elements = std::bitset<(size_t) Element::count>;
    using Parts = std::vector<RefreshPart>;

    /** The elements of the parts. E1 clears a dead-end notice; `noticeShown` says whether there
        was one, which makes a target-count change redraw the summary and the settings page. */
    static Elements elementsFor (const Parts& parts, bool noticeShown);

    /** What the page gives the logic. */
    struct Platform
    {
        virtual ~Platform() = default;
        virtual void showStatusMessage (const juce::String& text) = 0;
        /** A problem that stands until it is solved (the Mix store cannot be written): the status
            line comes back to it whenever no other message shows. Empty takes it back. */
        virtual void showStandingMessage (const juce::String& text) { juce::ignoreUnused (text); }
        /** Offers back the Mix changes an earlier close kept aside: the page asks with the title
            and message, and gives the answer to answerKeptMixOffer. */
        virtual void offerKeptMix (const juce::String& title, const juce::String& message) { juce::ignoreUnused (title, message); }
        /** Tells, where each can be read whole, why stored Mixes could not be opened: one reason
            per Mix, each a sentence that may be long. */
        virtual void tellRefusedMixes (const juce::StringArray& reasons) = 0;
        /** Updates the given elements of the page, in element order. */
        virtual void updateElements (const Elements& elements) = 0;
        /** The widget side of a history step: stops the chord preview, closes the catalog browser
            and the rule builder, deselects every row, writes the target count into the Tracks field. */
        virtual void resetAfterHistoryStep() = 0;
        /** Another Mix was opened: stops the chord preview, closes the catalog browser and every
            side page, deselects every row. */
        virtual void resetForOpenedMix() = 0;
        /** Closes the Rev Azodev, silencing its chord, when it is shown. */
        virtual void stopChordPreview() = 0;
        /** The window refreshes its Mix-dependent parts. */
        virtual void activeMixChanged() = 0;
        virtual std::optional<double> getHostBpm() = 0;
        virtual bool followsHostTempo() = 0;
        /** Enables or disables the whole page (the application waits for the worker's first reply). */
        virtual void setPageEnabled (bool enabled) = 0;
        /** The tracklist's selected rows, in the table's order. */
        virtual std::vector<int> selectedRows() = 0;
        /** Selects rows without notification, after a generation. */
        virtual void selectRows (const std::vector<int>& rows) = 0;
        /** The Tracks field: its typed text, and a number written without notification. */
        virtual juce::String targetTrackCountText() = 0;
        virtual void writeTargetTrackCount (int count) = 0;
        /** The progress bar's value (0..1) and text while a generation runs. */
        virtual void showGenerationProgress (double progress, const juce::String& text) = 0;
    };

    struct CatalogEntry
    {
        juce::String id;
        juce::String name;
    };

    /** The answers to a kept Mix's offer. */
    enum class KeptMixAnswer : int { later = 0, takeBack = 1, drop = 2 };
    static constexpr const char* keptMixOfferTitle = "Take back unsaved Mix changes?";

    /** Ticks of the 10 Hz poll between two saves of a Mix that the store lacks. */
    static constexpr int retryTicks = 50;

    /** The standing texts: edits the store lacks (the reason follows), and a Mix whose stored
        undo history was not read (the reason follows). */
    static constexpr const char* notSavedMessage = "Changes to this Mix are not saved: ";
    static constexpr const char* historyNotReadMessage = "The undo history of this Mix could not be opened, so Undo starts here: ";

    /** `plugIn` is false in the application, where the document worker runs from `folder` (empty:
        the data folder). */
    SolvaranMixPageLogic (Platform& platform, SolvaranMixSession& session, bool plugIn, const juce::File& folder = {});
    ~SolvaranMixPageLogic();

    SolvaranMixPageLogic (const SolvaranMixPageLogic&) = delete;
    SolvaranMixPageLogic& operator= (const SolvaranMixPageLogic&) = delete;

    SolvaranMixDocument& document()                  { return session.document(); }
    const SolvaranMixHistory& history()              { return session.history(); }
    bool isPlugIn() const noexcept                   { return plugIn; }

    //==============================================================================
    // Start, refresh and the poll

    /** The last steps of construction: ready at once in the plug-in; in the application the page
        stays disabled until the worker's first reply. */
    void initialise (const SolvaranMixDocument::Settings& settingsForNewMixes);

    void refresh (const Parts& parts);
    /** Only the settings page's "Reset Mix Settings" state follows the Mix's settings; unlike a
        settings refresh it leaves a shown dead-end notice in place. */
    void updateResetMixSettingsButton();

    /** The 10 Hz poll: host tempo, generation progress, worker replies, generation result. */
    void timerTick();

    /** The session replaced the Mix from the host project (plug-in only). */
    void mixSessionChanged();

    //==============================================================================
    // Recording

    /** Records the edited Mix as a new revision named `label`. False when the Mix cannot take
        an edit now (editRefusal says why): nothing is recorded, and the caller reports it. */
    bool commitRevision (const juce::String& label);
    bool commitTracklistEdit (const juce::String& label);
    void saveAndRefresh (bool changed);

    /** Reads the Tracks field, writes the clamped count back and stores it (recorded when it
        changed). Text that is no number reads as 0, which clamps to 1. */
    void setTargetTrackCount();
    int targetTrackCountForField() { return juce::jmin ((int) document().targetTrackCount, 999); }

    /** Rebuilds the transition profile's pair table, refreshes the transitions and the settings,
        then records the revision. */
    void commitTransitionChange (const juce::String& label);
    /** Stores the edited Mix in the current revision instead of a new one (no undo step) and saves
        it; nothing when the Mix did not change. Like a new revision, it ends a pending replacement
        first. */
    void syncActiveMixToSession();

    bool canUndoOrRedo (bool redo);
    void undoOrRedo (bool redo);
    juce::String undoTooltip();
    juce::String redoTooltip();

    //==============================================================================
    // Generation

    struct GenerateControls
    {
        juce::String text, tooltip;
        bool generateEnabled = false, anotherTakeEnabled = false, editsEnabled = true, progressShown = false;
    };

    bool isGenerating() const { return generator.getStatus().running; }
    bool isCancelling() const { return generator.getStatus().cancelling; }
    void stopGeneration();
    /** A planning change makes the Rev Azodev's guide stale: it closes, and its chord stops. */
    void stopChordPreview() { platform.stopChordPreview(); }
    void startGeneration (bool segmentOnly, bool newTake);
    void applyGenerationResult (SolvaranMixGenerator::Outcome outcome);
    GenerateControls generateControls() const;
    /** Stores the generator's progress and shows it while a generation runs. */
    void updateGenerationProgress();
    /** The progress bar's text for a progress and cancel state. */
    static juce::String progressText (double progress, bool cancelling);
    double getGenerationProgress() const noexcept { return generationProgress; }

    /** How a result's tracks compare with the Mix's before it: the same tracks in the same
        places; how many are new to the Mix and how many of the Mix's it left out; whether the
        tracks it kept stand in their old order. */
    struct TracklistChange
    {
        bool sameTracks = false;
        int newTracks = 0;
        int leftOutTracks = 0;
        bool keptOrder = true;
    };

    static TracklistChange compareTracklists (const std::vector<SolvaranMixPlanner::Slot>& before,
                                              const std::vector<SolvaranMixPlanner::Slot>& after);

    /** The status text of a complete result. */
    static juce::String generationSummary (const SolvaranMixPlanner::Result& result, bool segment, bool newTake,
                                           const TracklistChange& change, BpmStrategy bpmStrategy);
    /** The "Dead end: " text. */
    static juce::String deadEndText (const juce::String& reason, bool replacementRestored, bool segment,
                                     int slotCount, int targetCount, bool anyLocked);

    //==============================================================================
    // Library listing and saved Gems

    /** The tracks of a listing by path key, current or earlier (a moved file's old path). */
    using ListingIndex = std::shared_ptr<const SolvaranLibrary::ListingIndex>;

    /** Takes a listing made for the Mix's key context; held back while a generation runs. The
        Mix's references to moved files follow the earlier paths in `index` to the tracks' current
        references, in the current revision (no undo step). `index` is the listing's, made where
        the listing was made; without one (a listing made on this thread) it is made here. A
        non-empty `error` is reported; the listing is still taken. */
    void applyLibraryListing (std::vector<SolvaranLibrary::Track> tracks, ListingIndex index = {},
                              const juce::String& error = {});
    /** applyLibraryListing of tracks shared with the maker of the listing, which never changes
        them once handed over; none stands for no tracks. */
    void applySharedLibraryListing (SolvaranMixPlanner::LibrarySnapshot tracks, ListingIndex index = {},
                                    const juce::String& error = {});
    void loadSavedGems (std::vector<SolvaranLibrary::SavedGem> gems, const juce::String& error);
    void setSavedGemRank (const juce::String& source, const juce::String& destination, int rank);
    /** A finished rating change, in place: the listing's tracks (and a listing held back during a
        generation) take the rating; the page refreshes when its listing changed. */
    void applyRatingChange (const juce::StringArray& references, int rating);
    bool isLibraryListingReady() const noexcept { return libraryListingReady; }
    /** A library listing has reached the page at least once. */
    bool hasReceivedLibrary() const noexcept    { return listing != nullptr || deferredListing.has_value(); }
    /** A listing waits for the generation that held it back. */
    bool holdsDeferredListing() const noexcept  { return deferredListing.has_value(); }
    void clearLibraryListingReady() noexcept    { libraryListingReady = false; }
    /** Changed tracks of the library are on their way into the listing (the rows that show them
        are out already): meanwhile the tracks held may include removed or renamed ones, so no
        generation starts from them. */
    void setPlanningChangesPending (bool pending);
    const std::vector<SolvaranLibrary::SavedGem>& getSavedGems() const noexcept { return savedGems; }

    /** The window's library groups: the Mix's group filter drops the ids no group has any more,
        in the current revision (no undo step). */
    void setLibraryGroups (std::vector<SolvaranLibrary::Group> groups);
    bool hasLibraryGroups() const noexcept { return groupsReceived; }
    const std::vector<SolvaranLibrary::Group>& getLibraryGroups() const noexcept { return libraryGroups; }
    /** Removes the keys that are neither "__ungrouped__" nor a known group; true when any was removed. */
    bool pruneGroupIds (juce::StringArray& groupIds) const;

    const SolvaranLibrary::Track* findTrack (const juce::String& reference) const;
    /** The listing the page shows (may be null before the first) and its path-key index. */
    SolvaranMixPlanner::LibrarySnapshot getListing() const noexcept { return listing; }
    const ListingIndex& getListingIndex() const noexcept { return listingIndex; }
    const SolvaranLibrary::Track* trackForRow (int row);

    //==============================================================================
    // Rows

    /** Slots, plus the Find Next Gem row when there is at least one. */
    int getNumRows();
    int slotCount() { return (int) document().slots.size(); }

    struct Segment
    {
        int first = 0, end = 0, number = 0;
        bool locked = false;
    };
    /** The segment of a slot row; nothing outside the slots. */
    std::optional<Segment> segmentOf (int row);

    juce::String slotBadgeText (int row);
    juce::String rowKeyText (const SolvaranLibrary::Track& track);
    /** The keys the row's key text names, in its order (the start key, then a different end key);
        none when it names no key. */
    std::vector<Kv7Key> rowKeys (const SolvaranLibrary::Track& track);
    juce::String timeText (int row);
    /** The BPM cell's two lines: the BPM and its note (native, a pitch shift, keylock, half-time,
        outside mix range, BPM limit, manual). Empty for a row without a track. */
    std::pair<juce::String, juce::String> bpmCellTexts (int row);
    /** Why the row's track breaks the BPM allowances; empty when it does not. */
    juce::String bpmLimitText (int row);
    juce::String trackGainText (int row);
    juce::String transitionText (int row);
    std::optional<double> getEffectiveMixBpm();
    /** The rate the track plays at in this Mix: its tempo fit's playback rate at the effective
        Mix BPM, 1.0 when it has no BPM or does not fit. Every Mix preview plays at it. */
    double fitPlaybackRate (const SolvaranLibrary::Track& track);
    const SolvaranLibrary::SavedGem* savedGemForRow (int row);
    /** Where a slot's track stands in its same-key choice list (index -1: not in it). */
    struct SameKeyChoice
    {
        int index = -1;
        int count = 0;
    };

    /** The status label's text; a dead-end notice replaces the summary. `choice` is the single
        selected slot's same-key choice, named when its list offers more than one track. */
    juce::String selectionSummary (const std::vector<int>& selectedRows, SameKeyChoice choice);
    juce::String selectionSummary (const std::vector<int>& selectedRows) { return selectionSummary (selectedRows, SameKeyChoice()); }
    bool showsDeadEndNotice() const noexcept { return deadEndNotice.isNotEmpty(); }
    juce::String getDeadEndNotice() const    { return deadEndNotice; }

    /** One row of the tracklist row menu: its id, text, enabled state and whether it is preceded by
        a separator. Items of a submenu carry their parent's id in `parent`. */
    struct MenuItem
    {
        int id = 0;
        juce::String text;
        bool enabled = true, separatorBefore = false, ticked = false;
        int parent = 0;
    };
    std::vector<MenuItem> rowMenuItems (int row, const std::vector<int>& selectedRows, bool canManageLibrary);

    /** Takes back or drops the kept copy that was offered, or leaves every copy for the next start. */
    void answerKeptMixOffer (KeptMixAnswer answer);
    /** The kept copies not yet taken back or dropped, oldest first; the first is the one offered. */
    const std::vector<SolvaranMixRepository::KeptMix>& getKeptMixes() const noexcept { return keptMixes; }

    //==============================================================================
    // Document state

    bool isMixDocumentLoaded() const noexcept       { return mixDocumentLoaded; }
    /** Why an edit from outside the page (the Library, the key guide, the Gems page) could not be
        recorded now, for the status line; empty when it can. The page itself is disabled then. */
    juce::String editRefusal() const;
    bool isDocumentOperationPending() const noexcept { return documentOperationPending; }
    /** Why the store lacks edits of the open Mix (the standing text); empty when it holds them
        as far as the answers so far tell. */
    const juce::String& getSaveProblem() const noexcept { return saveProblem; }
    const juce::String& getActiveMixId() const noexcept { return activeMixId; }
    const std::vector<CatalogEntry>& getCatalogEntries() const noexcept { return catalogEntries; }
    const std::vector<std::optional<TransitionExplanation>>& getTransitionRows() const noexcept { return transitionRows; }

    SolvaranMixGenerator& getGenerator() noexcept { return generator; }

    //==============================================================================
    // Document requests of the Mix documents and preset commands

    SolvaranMixDocumentWorker& getDocumentWorker() noexcept { return documentWorker; }
    SolvaranMixSession& getSession() noexcept               { return session; }
    void showStatus (const juce::String& text)              { platform.showStatusMessage (text); }
    void notifyActiveMixChanged()                           { platform.activeMixChanged(); }
    /** A document request is outstanding or a generation runs. */
    bool isBusy() const                                     { return documentOperationPending || isGenerating(); }
    /** After a post: a non-zero sequence disables the page until its response; zero reports that
        the worker is unavailable. */
    void awaitDocumentResponse (juce::int64 sequence);
    juce::int64 getPendingDocumentRequest() const noexcept  { return pendingDocumentRequest; }

    /** The status text of a document response: its error, else the type's message with the
        warnings joined by "; " after " | ". Empty when there is nothing to say. */
    static juce::String documentResponseMessage (const SolvaranMixDocumentWorker::Response& response,
                                                 const juce::String& mixName);
    /** The listing the planner reads (an empty one before the first listing). */
    SolvaranMixPlanner::LibrarySnapshot getLibrarySnapshot() { return planningSnapshot(); }
    /** The replacement of the track at `row` that the regeneration started next completes:
        `before` is the document as it was before the replacement excluded the track there. When
        the regeneration does not deliver, that slot gets back its exclusions, lock and roles; its
        revision takes `revisionName`. Another revision recorded meanwhile ends the replacement
        (the slot first gets back what it had) and stops its regeneration, so it never reverts an
        edit made meanwhile and its segment is never recorded without the exclusion. */
    void setPendingReplacement (const SolvaranMixDocument& before, int row, const juce::String& revisionName);
    /** Takes a shown dead-end notice away (its exclusions or tracks changed) and redraws the summary. */
    void clearDeadEndNotice();
    /** The page's services, for the commands kept beside the logic. */
    void showStatusMessage (const juce::String& text) { platform.showStatusMessage (text); }
    bool followsHostTempo()                           { return plugIn && platform.followsHostTempo(); }
    std::optional<double> readHostBpm()               { return platform.getHostBpm(); }
    /** Remembers the host tempo last seen, so the poll reports only later changes. */
    void noteHostBpm (std::optional<double> bpm)      { lastHostBpm = { bpm.has_value(), bpm.value_or (0.0) }; }

    /** The Mix bus level and the gain that brings the Mix to its loudness target, from the
        analysed tracks of the listing. */
    SolvaranMixShare::MixBusGain computeMixBusGain();

private:
    void applyDocumentWorkerResponse (SolvaranMixDocumentWorker::Response response);
    /** Posts a save of the open Mix's whole history and remembers it as the newest. */
    void postSaveOfOpenMix();
    /** Takes in what a save's answer tells about the store's copy of the open Mix. */
    void noteSaveAnswer (const SolvaranMixDocumentWorker::Response& response);
    void updateStandingMessage();
    /** Offers the oldest kept copy, unless the user chose Later. */
    void offerKeptMix();
    void applyOpenedMix (SolvaranMixDocumentWorker::Opened opened, bool resetView);
    void applyGeneratedTracklist (const SolvaranMixGenerator::Outcome& outcome);
    void restorePendingReplacement();
    /** Gives the replaced slot back what the pending replacement changed and drops it; false
        when none is pending. */
    bool undoPendingReplacement();
    /** Points the Mix's references to moved files at the tracks' current references in the held
        listing, in the current revision (no undo step); the number of references changed. */
    int relinkToListing();
    /** Ends a pending replacement that another edit overtook: the slot gets back what it had and
        the replacement's regeneration is stopped. False when none is pending. */
    bool endOvertakenReplacement();
    void applyDeferredLibraryListing();
    void rebuildTransitionRows();
    SolvaranMixPlanner::LibrarySnapshot planningSnapshot();
    /** The row's start and end key as shown: under the scope, moved by the track's pitch shift. */
    std::pair<Kv7Key, Kv7Key> shownRowKeys (const SolvaranLibrary::Track& track);
    juce::String shownKeyText (Kv7Key key);

    Platform& platform;
    SolvaranMixSession& session;
    const bool plugIn;

    std::vector<CatalogEntry> catalogEntries;
    juce::String activeMixId;

    // The library listing: tracks and the path-key index; a listing that arrives during a
    // generation waits here until its result is in.
    SolvaranMixPlanner::LibrarySnapshot listing;
    ListingIndex listingIndex;
    struct DeferredListing
    {
        SolvaranMixPlanner::LibrarySnapshot tracks;
        ListingIndex index;
        juce::String error;
        std::vector<std::pair<juce::StringArray, int>> ratings;   // changed meanwhile, oldest first
    };
    std::optional<DeferredListing> deferredListing;
    // Old location (path key) to the position of the moved track in the listing.
    std::map<juce::String, int> movedTracks;

    std::vector<SolvaranLibrary::Group> libraryGroups;
    bool groupsReceived = false;

    std::vector<SolvaranLibrary::SavedGem> savedGems;
    std::vector<std::optional<TransitionExplanation>> transitionRows;

    SolvaranMixDocumentWorker documentWorker;
    SolvaranMixGenerator generator;

    struct PendingReplacement
    {
        int row = -1;
        SolvaranMixPlanner::Slot slot;      // the replaced slot before the replacement
        juce::String revisionName;
    };
    std::optional<PendingReplacement> pendingReplacement;

    struct HostBpm
    {
        bool present = false;
        double value = 0.0;
    };
    HostBpm lastHostBpm;
    juce::String deadEndNotice;

    bool documentOperationPending = false;
    juce::int64 pendingDocumentRequest = 0;
    // The store's copy of the open Mix: the standing text while it lacks edits, the newest save
    // posted and not answered yet, the last save the poll posted by itself, the ticks since a
    // save was posted, and why its stored undo history was not read when it opened.
    juce::String saveProblem;
    juce::int64 newestSave = 0, retriedSave = 0;
    int ticksSinceSave = 0;
    juce::String historyNotRead;
    std::vector<SolvaranMixRepository::KeptMix> keptMixes;
    bool keptMixesPostponed = false;
    bool mixDocumentLoaded = false;
    bool libraryListingReady = false;
    bool planningChangesPending = false;   // setPlanningChangesPending
    double generationProgress = 0.0;
};
