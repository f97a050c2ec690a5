#pragma once

#include "library/coordinator/SolvaranLibraryCoordinator.h"
#include "library/scan/SolvaranScanQueue.h"
#include "model/records/SolvaranLibraryTrack.h"
#include "ui/library/SolvaranLibraryCommands.h"

#include <optional>
#include <vector>

/**
    The window's side of the library's maintenance work: the one gate every library change passes
    on its way to the coordinator's operation thread, the running progress and completion texts
    with the state of the Cancel button, the playlist import (reuse what is analysed, queue the
    rest), and the pure rules of the track row menu and its BPM commands.

    Draws nothing and opens no dialog: the window's menus and dialogs collect the user's answers
    and call in here; what the user sees comes back through the Host. Only where the library is
    managed locally (a scan queue is given: the application) does anything reach the coordinator;
    elsewhere every change is refused with a message.

    Threads: message thread only. The coordinator and the queue must outlive this object.
*/
class SolvaranLibraryOperations
{
public:
    using Track = SolvaranLibrary::Track;
    using Availability = Track::Availability;
    using Request = SolvaranLibraryCoordinator::OperationRequest;
    using BpmEntries = std::vector<SolvaranLibrary::BpmCorrection>;

    static constexpr const char* notManagedText = "Open the ZOV Solvaran DJ application to manage the Library";
    // The page's commands and these share their texts.
    static constexpr const char* ungroupedId = SolvaranLibraryCommands::ungroupedId;
    static constexpr const char* stoppingOperationText = SolvaranLibraryCommands::stoppingOperationText;
    static constexpr const char* stoppingAnalysesText = SolvaranLibraryCommands::stoppingAnalysesText;

    /** The window, as the operations use it. */
    struct Host
    {
        virtual ~Host() = default;
        virtual void showStatusMessage (const juce::String& text) = 0;
        /** The text of running work, sent again on every tick: it waits while a result or a
            refusal is still on the status line, unless the user has just started or stopped the
            work (`userStarted`). */
        virtual void showProgressText (const juce::String& text, bool /*userStarted*/) { showStatusMessage (text); }
        /** The Cancel button takes the Library button's place while visible. */
        virtual void setCancelButtonState (bool visible, bool enabled) = 0;
        virtual void refreshLibrary (bool newGeneration) = 0;
        /** These tracks changed (and nothing else did): the listing reads them alone. */
        virtual void refreshChangedTracks (const juce::StringArray& /*paths*/) { refreshLibrary (true); }
        /** Connected plug-ins should ask for a new snapshot. */
        virtual void notifyLibraryChanged() = 0;
        /** A list the user reads at leisure, once the status line's message has gone (a dialog
            that stays until dismissed): every file a scan run skipped, with the reason. */
        virtual void showItemList (const juce::String& title, const juce::StringArray& items) = 0;
    };

    SolvaranLibraryOperations (Host& host, SolvaranLibraryCoordinator* coordinator, SolvaranScanQueue* scanQueue,
                               juce::File database);

    /** The coordinator's services in the application: Mix links are read from the publication
        service the function names at the time of each import. */
    static SolvaranLibraryCoordinator::Services coordinatorServices (std::function<juce::String()> serviceUrl);

    bool isManagedLocally() const noexcept { return coordinator != nullptr && scanQueue != nullptr; }
    const juce::File& getDatabase() const noexcept { return database; }

    // Starting operations =======================================================================

    /** The running name of a kind followed by "...". */
    static juce::String runningText (LibraryOperationType kind);

    /** Whether a request can do anything at all (requests that cannot are dropped silently). */
    static bool hasContent (const Request& request);

    /** The gate: refuses outside a local library and while another operation runs; true when the
        coordinator took the request. */
    bool runLibraryOperation (Request request);

    bool submitLibraryOperation (LibraryOperationType kind, const juce::String& file, const juce::StringArray& paths,
                                 const juce::String& groupId = {});
    bool submitRatingChange (const juce::StringArray& references, int rating);
    bool submitBpmCorrections (BpmEntries entries, const juce::String& subject, const juce::String& detail);
    bool submitMixLinkImport (const juce::String& link);
    bool submitCollectionOperation (LibraryOperationType kind, const juce::String& file, const juce::String& name,
                                    const juce::String& collectionId, const juce::StringArray& scopeKeys,
                                    const KeyProfile& profile = {});

    void showStatusMessage (const juce::String& text) { host.showStatusMessage (text); }

    bool isOperationRunning() { return coordinator != nullptr && coordinator->getOperationStatus().active; }

    /** "Refresh Library": tells connected plug-ins and lists again with a new generation. */
    void notifyLibraryChangedAndRefresh()
    {
        host.notifyLibraryChanged();
        host.refreshLibrary (true);
    }

    /** Stops the running operation, or else clears the analysis queue. */
    void cancelWork();

    // Progress ==================================================================================

    /** "Removing tracks 64 of 200...", or the name and "..." without a total. */
    static juce::String operationProgressText (const SolvaranLibraryCoordinator::OperationStatus& status);
    /** While the queue is busy. */
    static juce::String scanProgressText (const SolvaranScanQueue::Summary& summary);
    /** Once the queue is idle again after a run: its outcome, then how many files its listing
        skipped (" | 14 files skipped"); the count stays whole however narrow the status line. */
    static juce::String scanCompletionText (const SolvaranScanQueue::Summary& summary);
    /** The files a run's listing skipped, one "<path>: <reason>" each, and a last line with the
        number of any the summary does not name. Empty when none was skipped. */
    static juce::StringArray skippedFileLines (const SolvaranScanQueue::Summary& summary);
    /** The title of the list of skipped files: "14 files were not added to the library". */
    static juce::String skippedFilesTitle (const SolvaranScanQueue::Summary& summary);

    /** One tick: shows the running text (as progress, which waits for a message still on the
        line) and sets the Cancel button; a finished scan run's text shows once, as a message,
        and the files its listing skipped are listed once, with their reasons. */
    void progressStep();

    bool isCancelVisible() const noexcept { return cancelVisible; }

    // Playlist import ===========================================================================

    /** Whether a playlist's tracks reached the library. */
    using ImportDone = std::function<void (bool imported)>;

    /** Reuses the playlist's unchanged analysed tracks and queues the rest. With a target group the
        reused tracks are moved into it and the queued ones go there ("__ungrouped__": no group);
        without one nothing changes group. The writes wait while another program holds the
        library's write lock, so they run off the message thread: `onDone` is told, from
        takeFinishedWork, whether the tracks were imported; false (with the reason shown) when
        nothing happened, or when the library could not store the tracks to analyse. Without a
        local library it is told false at once. */
    void importPlaylistIntoLibrary (const juce::StringArray& paths, std::optional<juce::String> targetGroup,
                                    ImportDone onDone = {});

    /** Reports the playlist imports finished since the last call (the window's timer). */
    void takeFinishedWork() { writer.takeFinished(); }

    /** True while a playlist import is still at work or its outcome not yet reported. */
    bool isImporting() { return ! writer.isIdle(); }

    /** The group the playlist import and "Manage Groups..." preselect. */
    juce::String lastImportGroup { ungroupedId };

    // Selection and row rules ===================================================================

    /** A track that is not a shared-collection track and has a path. */
    static bool isLocalTrack (const Track& track);
    /** A local track whose content hash is valid. */
    static bool isCorrectable (const Track& track);

    /** The selected local tracks' paths, each file once, in selection order. */
    static juce::StringArray selectedLocalTrackPaths (const std::vector<Track>& rows, const std::vector<Availability>& availability,
                                                      const juce::Array<int>& selected, bool skipUnavailable);
    /** The selected rows' references, each once (by path key). */
    static juce::StringArray selectedTrackReferences (const std::vector<Track>& rows, const juce::Array<int>& selected);
    /** The group the move dialog preselects: the common group, else "__ungrouped__". */
    static juce::String commonGroupOf (const std::vector<Track>& rows, const juce::Array<int>& selected);

    /** A BPM with three decimals, trailing zeros and point removed ("128.5", "120"). */
    static juce::String shortNumberText (double value);
    /** Reads a dialog field: empty, "." or more than one point read as 0. */
    static double readNumberField (const juce::String& text);
    static bool isValidBpm (double bpm);

    struct FitOutcome
    {
        BpmEntries changes;
        juce::String subject, detail;   // for submitBpmCorrections when there are changes
        juce::String statusText;        // shown instead when nothing changes
    };
    /** Halves or doubles each entry into [from, to]. */
    static FitOutcome fitBpmToRange (const BpmEntries& entries, const juce::String& subject, double from, double to);

    /** The track row menu's entries for a selection (ids as the window runs them). */
    struct MenuEntry
    {
        int id = 0;                 // 0: separator
        juce::String text;
        bool enabled = true;
        bool ticked = false;
        juce::String submenu;       // entries with the same non-empty submenu title form one submenu
    };
    /** The row menu's add-to-Mix entries, worded by the Mix page for the selection. */
    struct AddToMixEntries
    {
        juce::String addText;           // entry 1
        bool addEnabled = false;
        bool offerReplace = false;      // entry 2, "Replace Selected Track and Lock"
    };

    static std::vector<MenuEntry> trackMenuEntries (const std::vector<Track>& rows, const std::vector<Availability>& availability,
                                                    const juce::Array<int>& selected, bool localLibrary, const AddToMixEntries& addToMix);

    /** The entries of the BPM commands and their subject and detail. */
    static BpmEntries bpmEntriesOf (const std::vector<Track>& rows, const juce::Array<int>& selected);
    static juce::String bpmSubject (const std::vector<Track>& rows, const juce::Array<int>& selected);
    static juce::String bpmDetail (const std::vector<Track>& rows, const juce::Array<int>& selected);

    /** The question kind 6 asks before removing the unavailable files it found. */
    static juce::String unavailableRemovalQuestion (int count);
    /** Removes exactly the files a check found, skipping any that came back meanwhile. */
    bool removeUnavailableFiles (const juce::StringArray& paths);

private:
    /** What a playlist import did, for the message thread to show. */
    struct PlaylistOutcome
    {
        bool imported = false;
        bool libraryChanged = false;   // tracks of the library changed group
        juce::StringArray changedPaths;   // those tracks
        bool lockHeld = false;         // not queued because another program held the write lock
        juce::String message;
    };

    /** The playlist import's reads and writes, on the background writer's thread. */
    static PlaylistOutcome importPlaylist (SolvaranScanQueue& scanQueue, const juce::File& database, const juce::StringArray& paths,
                                           const std::optional<juce::String>& targetGroup, const juce::String& queueGroup);

    Host& host;
    SolvaranLibraryCoordinator* const coordinator;
    SolvaranScanQueue* const scanQueue;
    const juce::File database;

    bool cancelVisible = false;
    std::uint64_t lastReportedScanRun = 0;
    SolvaranBackgroundWriter writer;   // last: its work ends before the members above go
};
