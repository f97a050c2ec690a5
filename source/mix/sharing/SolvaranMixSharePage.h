#pragma once

#include "mix/sharing/SolvaranMixPublication.h"

#include <mutex>
#include <optional>
#include <thread>

/**
    The logic of the "MIX  /  SHARE" page: the working copy of a Mix's sharing details, the share
    snapshot and its tracklist, the status texts and control states, and the publish, poll and
    unpublish operations with the application of their results.

    The page draws nothing. The window that shows it forwards the user's actions to the handlers
    below and draws `controls()` after each call; the Host (the Mix editor) stores what the page
    hands it; the clipboard, the browser, the two modal dialogs, the poll timer and the
    asynchronous update are reached through the small interfaces of `Platform`, so the whole page
    runs without a window.

    Threads: every member function is called on the message thread. Only the body of a running
    operation (one HTTP call with its own copies of the snapshot, ids, credential and service
    address) runs on the page's operation thread; it stores its result under the page's mutex and
    calls Scheduler::triggerAsyncUpdate(), after which the message thread calls
    handleAsyncUpdate(). The saved credential is read and written on the message thread only.
    The destructor stops the timer, waits for a running call and cancels a pending update.
*/
class SolvaranMixSharePage
{
public:
    using Publication = SolvaranMixDocument::Publication;
    using Sharing = SolvaranMixDocument::Sharing;

    static constexpr int pollIntervalMs = 10000;

    enum class OperationKind : std::int32_t { none = 0, publish = 1, poll = 2, unpublish = 3 };

    /** What an operation was started for, kept with its result. */
    struct OperationContext
    {
        OperationKind kind = OperationKind::none;
        juce::String mixId;
        juce::String contentHash;   // publish: the hash sent; poll: the pending hash, else the hash; unpublish: the hash
        juce::String serviceUrl;
        Publication publication;    // the page's publication details at the start
    };

    /** The Mix editor, as the page uses it. */
    struct Host
    {
        virtual ~Host() = default;
        virtual juce::String getActiveMixId() = 0;
        virtual SolvaranMixDocument getMixDocument() = 0;
        /** The Library track of a slot, or none. */
        virtual std::optional<SolvaranLibrary::Track> getMixTrack (int slotIndex) = 0;
        /** The snapshot of the current Mix with these sharing details. */
        virtual SolvaranMixShare::BuildResult createShareSnapshot (const Sharing& sharing) = 0;
        /** Whether the Library holds a track under the path (listed or not, its file there or not). */
        virtual bool libraryHoldsTrack (const juce::String& path) = 0;
        /** Commits the sharing details as one undoable edit. */
        virtual void editSharingDetails (const Sharing& sharing) = 0;
        /** Stores a Mix's publication details (also for a Mix that is no longer active). */
        virtual void publicationChanged (const juce::String& mixId, const Publication& publication) = 0;
        virtual void closeSharePage() = 0;
        virtual void showStatusMessage (const juce::String& message) = 0;
    };

    struct Clipboard
    {
        virtual ~Clipboard() = default;
        virtual void copyText (const juce::String& text) = 0;
    };

    struct Browser
    {
        virtual ~Browser() = default;
        virtual void openUrl (const juce::String& address) = 0;
    };

    /** The two modal dialogs. Each calls its continuation only when the user confirms, on the
        message thread and after the call that opened it has returned or from within it. */
    struct Dialogs
    {
        virtual ~Dialogs() = default;
        /** "Publish Mix": one "Email" field prefilled with the last address (at most 254 characters). */
        virtual void askForEmail (const juce::String& lastAddress, std::function<void (const juce::String& address)> onSend) = 0;
        /** "Unpublish Mix": "Remove this public Mix page? The shared URL will stop working." */
        virtual void confirmUnpublish (std::function<void()> onUnpublish) = 0;
    };

    /** The page's timer and asynchronous updater. */
    struct Scheduler
    {
        virtual ~Scheduler() = default;
        /** Calls timerCallback() every interval until stopped. */
        virtual void startPollTimer (int intervalMs) = 0;
        virtual void stopPollTimer() = 0;
        /** Any thread: have the message thread call handleAsyncUpdate() soon. */
        virtual void triggerAsyncUpdate() = 0;
        virtual void cancelPendingUpdate() = 0;
    };

    /** The three calls of the publication service, run on the operation thread with copies of
        their arguments. The product uses the publication client's calls. */
    struct Service
    {
        virtual ~Service() = default;
        virtual SolvaranMixPublication::Result publish (const SolvaranMixShare::Snapshot& snapshot, const juce::String& requestId,
                                                        const juce::String& publicationId, const juce::String& email,
                                                        const juce::String& credential, const juce::String& serviceUrl)
        {
            return SolvaranMixPublication::publishRequest (snapshot, requestId, publicationId, email, credential, serviceUrl);
        }

        virtual SolvaranMixPublication::Result poll (const juce::String& publicationId, const juce::String& credential,
                                                     const juce::String& serviceUrl)
        {
            return SolvaranMixPublication::pollRequest (publicationId, credential, serviceUrl);
        }

        virtual SolvaranMixPublication::Result unpublish (const juce::String& publicationId, const juce::String& credential,
                                                          const juce::String& serviceUrl)
        {
            return SolvaranMixPublication::unpublishRequest (publicationId, credential, serviceUrl);
        }
    };

    struct Platform
    {
        Clipboard& clipboard;
        Browser& browser;
        Dialogs& dialogs;
        Scheduler& scheduler;
        /** The current service address (SolvaranMixPublication::shareServiceUrl in the product). */
        std::function<juce::String()> serviceUrl;
        /** The calls; none: the publication client's own. Must outlive the page. */
        Service* service = nullptr;
    };

    enum class Editor { mixTitle, byline, recordingUrl, artist, title };

    /** One line of the track list: the position, the name (artist and title as the editors show
        them) and a detail line (key and tempo, or why the slot cannot be shared). */
    struct Row
    {
        juce::String position, name, detail;
    };

    /** Everything the window shows. */
    struct Controls
    {
        juce::String mixTitle, byline, recordingUrl, artist, title;
        bool trackEditorsEnabled = false;
        bool useAutomaticEnabled = false;
        int selectedRow = -1;
        int rowCount = 0;
        /** One per slot of the Mix, also while it cannot be shared: the rows the editors edit. */
        std::vector<Row> rows;
        juce::String tracklist;         // the tracklist text, or the snapshot's error
        bool copyEnabled = false;
        juce::String statusText, statusDetail;
        juce::String publishText = "Publish Mix";
        juce::String publishTooltip;
        bool publishEnabled = false;
        bool viewVisible = false, viewEnabled = false;
        bool unpublishVisible = false, unpublishEnabled = false;
    };

    SolvaranMixSharePage (Host& host, Platform platform);
    ~SolvaranMixSharePage();

    SolvaranMixSharePage (const SolvaranMixSharePage&) = delete;
    SolvaranMixSharePage& operator= (const SolvaranMixSharePage&) = delete;

    /** Loads the page from the Host's current Mix. Details typed into the page and not yet
        committed (an editor still holds them) stay while the Mix is the same one: the Mix page
        refreshes an open sharing page whenever its tracks or the library change. */
    void refreshForService();

    // The window's handlers.
    void editorTextChanged (Editor editor, const juce::String& text);
    void editorCommitted();                 // Return or focus loss in any editor
    void selectedRowsChanged (int row);
    void backToMix();
    void restoreAutomaticTrackMetadata();
    void copyTracklistWithLink();
    void publishClicked();
    void viewMix();
    void unpublishMix();
    void timerCallback();
    void visibilityChanged (bool isNowVisible);
    void handleAsyncUpdate();

    const Controls& controls() const noexcept           { return view; }
    const Sharing& workingSharing() const noexcept      { return sharing; }
    const juce::String& mixId() const noexcept          { return pageMixId; }
    const SolvaranMixShare::Snapshot& snapshot() const noexcept { return currentSnapshot; }
    bool isBusy() const noexcept                        { return busy; }
    const juce::String& requestId() const noexcept      { return publishRequestId; }

    /** The publication lies on the current service, has a page, is not a pending first
        publication, and its content hash is the current snapshot's. */
    bool isPublishedSnapshotCurrent() const;

    /** The track list's rows for the document's slots: from the snapshot when it could be made,
        else from each slot's Library track with the sharing details' corrections (or the slot's file
        name and the advice its case needs when the listing has none, see missingTrackOf). */
    static std::vector<Row> trackRows (const SolvaranMixDocument& document, const Sharing& sharing,
                                       const SolvaranMixShare::Snapshot& snapshot,
                                       const std::function<std::optional<SolvaranLibrary::Track> (int slot)>& libraryTrack,
                                       const SolvaranMixShare::LibraryHolds& libraryHolds);

    /** The display identity of a track with the Mix's correction applied (non-empty parts win). */
    static TrackIdentity makeRow (const SolvaranLibrary::Track& track,
                                  const std::optional<SolvaranMixDocument::TrackDisplayOverride>& correction);

    /** The Mix-level display correction of the slot's track, or none. */
    static std::optional<SolvaranMixDocument::TrackDisplayOverride> findTrackDisplayOverride (const Sharing& sharing,
                                                                                                const SolvaranMixPlanner::Slot& slot);

private:
    struct CompletedOperation
    {
        OperationContext context;
        SolvaranMixPublication::Result result;
        bool present = false;
    };

    void refresh();
    void showSelectedTrack();
    void storeEditedOverride();
    void commitSharingEdits();
    void updatePublicationControls();
    void publishMix (const juce::String& email);
    void pollPublication();
    void startOperation (const OperationContext& context, std::function<SolvaranMixPublication::Result()> body);
    void setPublication (const OperationContext& context, const SolvaranMixPublication::Result& result, bool pending);
    void clearPublication (const juce::String& mixId);
    void clearPending (const OperationContext& context);
    void notifyPublicationChanged (const juce::String& mixId, const Publication& details);
    OperationContext contextFor (OperationKind kind, const juce::String& contentHash) const;
    bool isOwnActiveMix (const juce::String& mixId);
    bool isSelectedRowASlot() const;
    void forgetRequestId();

    Host& host;
    Platform platform;
    Service defaultService;
    juce::String pageMixId;
    Sharing sharing;
    Sharing committedSharing;   // the Mix's details as last loaded or committed; `sharing` differs while edits are typed
    SolvaranMixShare::Snapshot currentSnapshot;
    juce::String snapshotError;
    int selectedRow = -1;
    bool loading = false;
    bool busy = false;
    bool visible = false;
    OperationContext inFlight;
    std::mutex completedMutex;
    CompletedOperation completed;
    std::thread operationThread;
    juce::String publishRequestId;
    juce::String requestContentHash;
    juce::String lastEmailAddress;
    juce::String statusMessage;
    Controls view;
};
