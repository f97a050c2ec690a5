#pragma once

#include "library/catalog/SolvaranLibrarySnapshot.h"
#include "library/coordinator/SolvaranListingIndex.h"
#include "library/coordinator/SolvaranRetrySchedule.h"
#include "library/database/SolvaranLibraryResults.h"
#include "library/exchange/SolvaranCollectionRecords.h"
#include "library/stores/SolvaranBpmCorrections.h"
#include "library/stores/SolvaranSavedGems.h"
#include "model/records/SolvaranLibraryQuery.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <unordered_map>
#include <unordered_set>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>
#include <vector>

class SolvaranScanQueue;

/** Which rows a listing shows. Codes 0 and above 6 show every row, as 1 does. */
enum class ViewFilter : std::int32_t
{
    allTracks = 1, readyToMix = 2, excludedFromMix = 3, needsAttention = 4, unavailableFiles = 5, favourites = 6
};

/** The library operations the window runs on the coordinator's operation thread. A code outside
    the table is accepted, labelled "Updating library" and runs nothing. */
enum class LibraryOperationType : std::int32_t
{
    importPublishedCollection = 0, importCollection = 1, exportCollection = 2, removeSharedCollection = 3,
    importMetadata = 4, exportMetadata = 5, checkAvailability = 6, removeTracks = 7, renameFile = 8,
    moveToGroup = 9, setRatings = 10, setBpmOverrides = 11, saveGem = 12, setGemRank = 13, deleteGem = 14,
    clearGems = 15
};

/** The view menu's label of a filter ("All tracks" for codes outside the table). */
const char* viewFilterLabel (ViewFilter filter);

/** The progress label of an operation ("Updating library" for codes outside the table). */
const char* operationLabel (LibraryOperationType type);

/** Whether the file at the path is a regular file: not empty, present, neither a folder nor a
    pipe or device. A relative path is taken against the working folder. */
bool existsAsRegularFile (const juce::String& path);

/**
    The library's worker for the window: listings on a refresh thread, library changes on an
    operation thread, neither ever waited for by the window, which posts requests and collects
    results from its timer.

    Refresh side. Each request carries a generation; a request with a new generation cancels the
    running refresh (it stops at its next poll and its final result is dropped) and replaces a
    pending one. A refresh publishes the rows at once with the availability of local files unknown,
    then the availabilities and Finder tags it found, then, for a full reload, the planning tracks
    and saved Gems. takeRefreshResults marks each result applicable only when it belongs to the
    newest generation (the newest full-reload generation for the planning part). A listing comes
    from the library database through the combined catalog listing, or in the plug-in from the
    agent's snapshot handed over with a request. Rechecks of unavailable files (setRefreshPaths)
    come after pending requests and are never superseded.

    A request with a new generation does not stop a reading of the whole library that can answer
    it too (the same library and key context, and no change asked for after the reading began):
    the reading goes on and the new request is answered from its rows once they are there, so a
    search typed while the library is read waits for one reading, not for one per key. Nor does a
    change of the library made meanwhile by another program or a scan (noteChangesAfterReload):
    the changes are taken together once the reload is published.

    Held rows. The refresh thread keeps the last whole library it read (every track of one key
    context, without key evidence), as it keeps the agent's snapshot, and answers a request that
    only searches, filters, sorts or pages from those rows, selecting, ordering and paging them as
    the catalog listing does, so the rows are the ones that listing would give. It reads the
    library again for a full reload (the window's answer to a change of the library it cannot take
    in track by track), for another database or key context, and for a listing that asks for key
    evidence. Ratings set by the operation thread are shown in place by the window; they reach the
    held rows before the next request is answered. Tracks the window knows changed
    (noteTracksChanged), or that it asks the refresh to find after another program's change
    (noteChangesElsewhere), are read alone into the held rows. A request posted after another
    program's change (a search, a sort) is answered from the rows held before the library is
    compared with them, and a newer request stops a comparison under way; the comparison follows,
    and the listing is made again when it found a changed track.

    A library's key evidence is held once. The planning tracks of a full reload from the agent's
    snapshot take the evidence of the snapshot's rows over instead of copying it; the coordinator
    keeps them (shared, never changed) beside the snapshot: what is later listed or planned from
    the same snapshot copies the evidence from them, and the same planning again is given them.

    Operation side. Only with a scan queue (the application's): one operation at a time; a second
    is refused until the result of the first has been taken, also after it finished. Progress and
    cancellation travel through the SolvaranLibrary::Operation each operation receives. Operations
    work on the scan queue's library database. An operation that changed the library raises the
    scan queue's change counter once it is stored, logged with the tracks it changed where it
    knows them (a removal, a rename, a group move, a BPM correction; none for a Gem), so that the
    window reads those tracks alone; the saved Gems an operation changed come with its result.

    Threads: every public function is for one thread (the message thread, or a test's thread). The
    refresh mutex and the operation mutex are never held together, nor while a listing, a file test
    or an operation runs. The destructor stops and joins both threads; results not collected by
    then are discarded.
*/
class SolvaranLibraryCoordinator
{
public:
    /** The agent's library snapshot as the coordinator uses it: the listing the companion
        application computed for one key context. */
    struct AgentSnapshot
    {
        KeyModel keyModel = KeyModel::zovModal;
        KeyProfile keyProfile {};
        SolvaranLibrary::LibrarySnapshot library;
    };

    struct RefreshRequest
    {
        std::uint64_t generation = 0;          // set by requestRefresh
        std::uint64_t postedNumber = 0;        // the poster's own count, carried into the results
        SolvaranLibrary::Query query;          // its cancel predicate is replaced by the refresh's
        juce::StringArray folders;             // a row must lie in one of them; empty = all
        juce::StringArray excludedPathKeys;    // what ViewFilter::excludedFromMix shows
        ViewFilter viewFilter = ViewFilter::allTracks;
        bool fullReload = false;               // also planning tracks and Gems; Finder tags read again
        bool fromAgentSnapshot = false;
        // Set by requestRefresh for a full reload: the number of the change it answers, counted
        // over the requests that asked for a reload; a request taking a running or pending reload
        // over keeps that reload's number.
        std::uint64_t reloadGeneration = 0;
        bool keyOrderAsShown = false;          // the key sort goes by the keys the rows show (shownKeyOrder)
        // Set by the coordinator on the refresh it posts itself to take changes a refresh left
        // for after it: it lists only when it took a changed track.
        bool listsOnlyChanges = false;
    };

    struct AvailabilityUpdate
    {
        std::uint64_t index = 0;               // into the tracks of this generation's listing
        SolvaranLibrary::Track::Availability availability = SolvaranLibrary::Track::Availability::unknown;
        std::vector<SolvaranLibrary::FinderTag> finderTags;
    };

    struct RefreshResult
    {
        std::uint64_t generation = 0;          // 0 for a recheck
        std::uint64_t postedNumber = 0;        // the request's; 0 for a recheck
        std::vector<SolvaranLibrary::Track> tracks;
        juce::StringArray folders;
        juce::StringArray unavailablePaths;
        // With hasPlanning: the planning tracks, shared and never changed once published (none
        // when the snapshot they would come from is missing).
        std::shared_ptr<const std::vector<SolvaranLibrary::Track>> planningTracks;
        std::vector<SolvaranLibrary::Track::Availability> availability;   // one per track
        std::vector<AvailabilityUpdate> availabilityUpdates;
        std::shared_ptr<const SolvaranLibrary::ListingIndex> planningIndex;   // the planning tracks by path key
        std::vector<SolvaranLibrary::SavedGem> savedGems;
        std::uint64_t savedGemsReading = 0;    // the number of the reading savedGems came from
        // With a listing: its tracks by path key, and their key texts.
        std::shared_ptr<const SolvaranLibrary::ListingIndex> listingIndex;
        // Once for each agent snapshot, with the first result published after it arrived.
        std::shared_ptr<const SolvaranLibrary::ServedTrackIndex> servedTracks;
        // Planning tracks without a full reload (hasPlanning, fullReload clear): the changed
        // tracks of noteTracksChanged taken into the planning tracks given with them, which are
        // named here (none when the tracks could not be read), with the paths of those tracks.
        std::shared_ptr<const std::vector<SolvaranLibrary::Track>> planningBase;
        juce::StringArray changedPaths;
        // Saved Gems alone (hasSavedGems): the Gems another program changed, found while its
        // changed tracks were looked for (noteChangesElsewhere).
        bool hasSavedGems = false;
        juce::String error;
        juce::String planningError;
        juce::String savedGemsError;
        // With a listing: how many of the changes told (changesNoted) its rows show, all of them
        // up to that one; 0 for a listing of the agent's snapshot.
        std::uint64_t changesShown = 0;
        int totalCount = 0;
        bool fullReload = false;
        bool hasListing = false;
        bool hasAvailabilityUpdates = false;
        bool hasPlanning = false;
        bool isFinal = false;
        bool hasRecheck = false;
        bool recheckFoundFile = false;
        juce::String foundPath;                // with recheckFoundFile: the path found back
        bool applyListing = false;             // set by takeRefreshResults
        bool applyPlanning = false;            // set by takeRefreshResults
        bool canceled = false;                 // never published
    };

    struct OperationRequest
    {
        std::uint64_t id = 0;                  // set by startOperation
        LibraryOperationType type = LibraryOperationType::checkAvailability;
        juce::String metadataFile;
        juce::String collectionFile;
        juce::String mixLink;
        juce::String collectionName;
        juce::String collectionId;
        juce::String groupId;
        juce::String subjectText;              // returned unchanged for the window's messages
        juce::String detailText;
        std::vector<SolvaranLibrary::BpmCorrection> bpmCorrections;
        juce::StringArray exportPaths;         // group ids to export; empty = the whole local library
        juce::StringArray paths;
        juce::StringArray references;
        KeyProfile keyProfile {};
        SolvaranLibrary::SavedGem gem;         // a rank change carries the new rank in gem.rank
        int rating = 0;
        bool onlyMissing = false;
    };

    struct OperationResult
    {
        std::uint64_t id = 0;
        LibraryOperationType type = LibraryOperationType::checkAvailability;
        juce::StringArray paths;
        juce::StringArray references;
        juce::String subjectText;
        juce::String detailText;
        SolvaranLibrary::SavedGem gem;
        SolvaranLibrary::RemoteCollection collection;
        int count = 0;
        int keptCount = 0;
        int rating = 0;
        std::uint64_t libraryChange = 0;   // the scan queue's change count its own change raised; 0 for none
        // The saved Gems as an operation that changes them left them (a Gem saved, deleted or
        // cleared, a file renamed, which takes its Gems along); none after other operations.
        std::optional<SolvaranLibrary::SavedGemListing> savedGems;
        // Gem readings are numbered as they begin, on either thread: a listing numbered below
        // these Gems was read before the operation's write, and must not replace them.
        std::uint64_t savedGemsReading = 0;
        double uniformBpm = 0.0;
        bool hasUniformBpm = false;
        bool canceled = false;
        juce::String error;
    };

    struct OperationStatus
    {
        LibraryOperationType type = LibraryOperationType::checkAvailability;
        int done = 0;
        int total = 0;
        bool active = false;
        bool cancelRequested = false;
    };

    /** A published Mix read back through its link, laid out as a shared collection. */
    struct PublishedCollection
    {
        SolvaranLibrary::RemoteCollection collection;
        std::vector<SolvaranLibrary::CollectionTrack> tracks;
        bool canceled = false;
        juce::String error;
    };

    /**
        The work the coordinator delegates. Every function runs on the coordinator's own threads
        and must be safe there; an empty function takes the library's own (the combined catalog
        listing, the saved-Gem store, the file-tag reader). The publication client lives above the
        library, so the application hands its fetch of published Mixes in here; without one, an
        import from a Mix link fails with a message.
    */
    struct Services
    {
        std::function<SolvaranLibrary::QueryResult (const SolvaranLibrary::Query&)> listCatalog;
        std::function<SolvaranLibrary::SavedGemListing (const juce::File& database)> listSavedGems;
        std::function<std::vector<SolvaranLibrary::FinderTag> (const juce::File&)> readFinderTags;
        std::function<PublishedCollection (const juce::String& mixLink, const std::function<bool()>& shouldCancel)> fetchPublished;
    };

    /** Removal deletes this many tracks per transaction. */
    static constexpr int removalBatchSize = 64;

    /** Starts the refresh thread, and the operation thread when a scan queue is given. The queue
        must outlive the coordinator. */
    explicit SolvaranLibraryCoordinator (SolvaranScanQueue* scanQueue, Services services = {});
    ~SolvaranLibraryCoordinator();

    SolvaranLibraryCoordinator (const SolvaranLibraryCoordinator&) = delete;
    SolvaranLibraryCoordinator& operator= (const SolvaranLibraryCoordinator&) = delete;

    // Refresh side ==============================================================================

    /** Posts the request; with newGeneration it gets the next generation and cancels the running
        refresh, otherwise it shares the current one. A pending or running full reload is passed on
        to the request. A snapshot handed over waits for the next request the thread takes. */
    void requestRefresh (RefreshRequest request, bool newGeneration, std::optional<AgentSnapshot> snapshot = {});

    /** requestRefresh with a new generation. */
    void postRefreshRequest (RefreshRequest request, std::optional<AgentSnapshot> snapshot = {});

    /** Replaces the paths waiting for a recheck. A recheck gives way to a request posted while
        it runs (a search the user waits for): it stops, and begins again once that is answered. */
    void setRefreshPaths (const juce::StringArray& paths);

    /** Runs on the refresh thread before each path a recheck looks at. A test seam: a test posts
        a request here to see the recheck give way to it. */
    std::function<void (const juce::String& path)> beforeRecheckLook;

    /**
        The tracks stored under the paths (as the tracks table holds them) changed, and nothing
        else did: before the next request is answered, those tracks alone are read again and
        take their places among the rows held (joining them, or leaving them when no longer
        stored), so the request is answered without reading the whole library. With the window's
        planning tracks given, a result follows with the changed tracks taken into them (see
        RefreshResult::planningBase), whatever becomes of the request: after the request's
        listing, and after any request that waits by then, so that rows show their change first. A full reload, which
        reads everything, takes the changes in with it. Changes noted before the next refresh
        takes them are read together, with the planning tracks given last.
    */
    void noteTracksChanged (const juce::StringArray& paths,
                            std::shared_ptr<const std::vector<SolvaranLibrary::Track>> planningTracks);

    /**
        Another program changed the library: before the next request is answered, the refresh
        compares the rows it holds with the library (one reading of what a row shows and another
        program can change, by track) and takes the tracks that differ, joined or gone in as
        noteTracksChanged does, with the planning tracks given; saved Gems that differ from the
        last ones listed follow in a result of their own. When that cannot answer (no rows held
        for the request's library and key context, more than mostChangedTracksReadAlone tracks
        changed, the shared collections or the rating of one of their tracks changed, or the
        library could not be read), the planning result comes without its base, as for tracks
        that could not be read, and the window reads the library whole.
    */
    void noteChangesElsewhere (std::shared_ptr<const std::vector<SolvaranLibrary::Track>> planningTracks);

    /**
        A change the window would answer by reading the whole library (the tracks at the paths
        and whatever else another program changed), made while a full reload runs or waits: that
        reload is not given up for it. The change is taken once the reload is published, as
        noteChangesElsewhere takes it, compared with what the reload read and taken into the
        reload's planning tracks, by a refresh the coordinator posts itself when the window has
        asked for none. False, with nothing noted, when no full reload runs or waits.
    */
    bool noteChangesAfterReload (const juce::StringArray& paths);

    /** How many changes of the library were told so far: each noteTracksChanged,
        noteChangesElsewhere and noteChangesAfterReload that noted one, and each full reload
        asked for. A listing whose changesShown reaches a number shows that change and every
        earlier one. */
    std::uint64_t changesNoted();

    /** Beyond this many changed tracks a reading of the whole library is the quicker. */
    static constexpr int mostChangedTracksReadAlone = 2048;

    /** Runs on the refresh thread before changed tracks are taken into the window's planning
        tracks (noteTracksChanged). A test seam: a test holds the thread here to see what the
        window shows meanwhile. Set it while no change waits to be taken. */
    std::function<void()> beforePlanningChangesTaken;

    /** Runs on the refresh thread before changed tracks are read into the rows it holds
        (noteTracksChanged, noteChangesElsewhere). A test seam, as beforePlanningChangesTaken. */
    std::function<void()> beforeChangedTracksTaken;

    /** Every queued result, oldest first, with applyListing and applyPlanning decided. */
    std::vector<RefreshResult> takeRefreshResults();

    /** Whether the row is shown under the filter. */
    static bool matchesViewFilter (const SolvaranLibrary::Track& track, SolvaranLibrary::Track::Availability availability,
                                   bool isExcluded, ViewFilter filter);

    // Operation side ============================================================================

    /** Validates and queues the request; false (and nothing changed) without a scan queue, while
        an operation is active or its result untaken, or for an incomplete request. */
    bool startOperation (OperationRequest request);

    OperationStatus getOperationStatus();

    /** Asks the active operation to stop; nothing when none is active. */
    void cancelOperation();

    /** The finished result, once; taking it ends the operation. */
    std::optional<OperationResult> takeOperationResult();

    /** Runs on the operation thread once an operation's changes are made and before its result is
        published. A test seam: a test holds the thread here to let the window tick in between.
        Set it only while no operation is active. */
    std::function<void()> beforeResultPublished;

    /** The files of the listed tracks that are not there (empty, absent or a folder) into `paths`
        and `count`, with progress per track; a cancel empties `paths`, so a stopped check never
        offers a partial list for removal. */
    static void collectMissingFiles (const std::vector<SolvaranLibrary::Track>& tracks,
                                     const SolvaranLibrary::Operation& operation, OperationResult& result);

    /** Removes the distinct non-empty paths (with onlyMissing, those whose file is gone; the rest
        count as kept) in batches of removalBatchSize, polling the cancel before each. Batches
        removed before a cancel or a failing batch stay removed, and `paths` and `count` describe
        exactly them. */
    static void removeInBatches (const juce::StringArray& paths, bool onlyMissing, const SolvaranLibrary::Operation& operation,
                                 const std::function<SolvaranLibrary::MutationResult (const juce::StringArray&)>& removeBatch,
                                 OperationResult& result);

    /** The message the window shows when startOperation refuses because one is active. */
    static constexpr const char* anotherOperationRunningText = "Another library operation is already running";

private:
    class RefreshPass;

    /** The whole library as last read, for one database and key context (refresh thread only). */
    struct HeldListing
    {
        juce::String databasePath;               // as the query gave it
        KeyModel keyModel = KeyModel::zovModal;
        KeyProfile keyProfile {};
        bool includeKeyProfiles = false;
        std::uint64_t reloadGeneration = 0;      // the number of the full reload it was read for; 0 for none
        std::uint64_t changesShown = 0;          // the changes told (changesNoted) the rows show
        std::vector<SolvaranLibrary::Track> tracks;   // in the order read, without key evidence values
        // The shared collections' outline, read before the tracks (none when it could not be read).
        std::optional<juce::String> sharedCollections;

        bool answers (const SolvaranLibrary::Query& query) const;
    };

    /** A full reload's reading with its key evidence, left by a refresh that a newer request
        stopped once the reading was done; the next refresh of the same reload takes it instead of
        reading again (refresh thread only). */
    struct SpareEvidence
    {
        std::uint64_t reloadGeneration = 0;
        std::vector<SolvaranLibrary::Track> tracks;
    };

    /** What is worked out once about the rows held (the listing's or the snapshot's) and reused by
        every request answered from them. */
    struct HeldRowFacts
    {
        using Availability = SolvaranLibrary::Track::Availability;

        const std::vector<SolvaranLibrary::Track>* rows = nullptr;   // the rows these facts are of
        juce::StringArray folders;                   // the folder list, sorted
        std::vector<juce::String> pathKeys;          // per row; empty texts for rows without a file
        bool hasFolders = false;
        bool fieldsRead = false;                     // every row's stored JSON is read

        // Of the agent's snapshot, whose rows and availabilities stay as they are while it is
        // held: made for the first request answered from it, then only read.
        std::vector<juce::String> referenceKeys;                      // per row: its reference's path key
        std::vector<Availability> rowAvailability;                    // per row: what looking the row up answers
        std::unordered_map<juce::String, Availability> availabilityByKey;   // by reference path key; a later row wins
        juce::StringArray unavailablePaths;                           // of the rows it lists as unavailable, in order
        bool hasSnapshotAvailability = false;

        // The held rows in the order of one sort (listingOrder's; empty when they stand in it),
        // made when a listing of most of them asks for that sort; a listing of some of them then
        // keeps that order. Let go when a row changes in a way a sort may see.
        std::optional<std::pair<SolvaranLibrary::SortKey, bool>> orderedBy;
        std::vector<size_t> order;

        // The index of the last listing of every held row, with their places: a listing of the
        // same rows in the same order shares it. Let go with the order when rows are read further.
        std::vector<size_t> indexedPlaces;
        std::shared_ptr<const SolvaranLibrary::ListingIndex> listingIndex;

        /** Lets go of the sort order and the index, once the rows changed in a way they may see. */
        void forgetOrder()
        {
            orderedBy.reset();
            order.clear();
            indexedPlaces.clear();
            listingIndex.reset();
        }
    };

    /** A path key's bytes, hashed and compared as bytes: a library's keys are long, and the
        maps below look up every listed file's key at each listing. */
    struct PathKeyBytes
    {
        static std::string_view of (const juce::String& key) noexcept { return std::string_view (key.toRawUTF8()); }
        size_t operator() (const juce::String& key) const noexcept { return std::hash<std::string_view>() (of (key)); }
        bool operator() (const juce::String& a, const juce::String& b) const noexcept { return of (a) == of (b); }
    };

    /** The planning tracks last made from the agent's snapshot, with the place of each of its
        rows among them: the same planning again hands these over instead of a second copy. Let go
        with the snapshot. */
    struct SnapshotPlanning
    {
        static constexpr std::uint32_t none = 0xffffffffu;

        std::shared_ptr<const std::vector<SolvaranLibrary::Track>> planningTracks;
        std::shared_ptr<const SolvaranLibrary::ListingIndex> planningIndex;
        std::vector<std::uint32_t> placeOfRow;   // per snapshot row: its planning track, or none
    };

    /** Tracks changed in place, for the held rows and the window's planning tracks. */
    struct TrackChanges
    {
        juce::StringArray paths;
        bool elsewhere = false;                  // others to find (noteChangesElsewhere)
        std::shared_ptr<const std::vector<SolvaranLibrary::Track>> planningTracks;
        // The generation requested when the changes were last noted. A request posted after it
        // (a search, a sort) is answered from the rows held before the library is compared with
        // them, which at a large library takes seconds; the comparison follows.
        std::uint64_t notedGeneration = 0;
        std::uint64_t changeNumber = 0;          // the number (changesNoted) of the last change noted

        /** Takes in changes noted later, whose planning tracks are the newer: the ones these
            held are left in `later`, to be let go of away from the refresh mutex. */
        void merge (TrackChanges& later);
    };

    /** Changed tracks read for the window's planning tracks and not yet taken into them: they
        are taken once the changed rows are published and no request waits, so that neither the
        rows of an edit nor a search typed meanwhile wait for the planning tracks. */
    struct PlanningChanges
    {
        TrackChanges changes;                                // the paths, and the planning tracks to take them into
        std::vector<SolvaranLibrary::Track> plannable;       // the changed tracks that may be planned, as read
        std::unordered_set<juce::String> changed;            // the changed paths
        SolvaranLibrary::SortKey sortKey = SolvaranLibrary::SortKey::name;   // the order wanted
        bool descending = false;

        /** Takes in changes read later: their readings and planning tracks are the newer. */
        void merge (PlanningChanges& later);
    };

    /** The order of the planning tracks last published, with their index, so that changed tracks
        are taken into them by their places instead of ordering and indexing every track again
        (refresh thread only). Weak: the window holds them, and lets go of them. */
    struct PlanningOrder
    {
        std::weak_ptr<const std::vector<SolvaranLibrary::Track>> tracks;
        std::weak_ptr<const SolvaranLibrary::ListingIndex> index;
        SolvaranLibrary::SortKey sortKey = SolvaranLibrary::SortKey::name;
        bool descending = false;
    };

    /** A rating stored by the operation thread, for the held rows. */
    struct RatingChange
    {
        juce::StringArray references;
        int rating = 0;
    };


    void noteChanges (const juce::StringArray& paths, bool elsewhere,
                      std::shared_ptr<const std::vector<SolvaranLibrary::Track>> planningTracks);
    /** After a refresh (under the refresh mutex): changes noted while a full reload ran are to be
        taken into its planning tracks, and changes a refresh left for after it are taken by a
        refresh of the same request when the window has asked for none. */
    void followUpChanges (const RefreshRequest& finished,
                          const std::shared_ptr<const std::vector<SolvaranLibrary::Track>>& reloadPlanning);

    // Refresh thread.
    void refreshLoop();
    /** Publishes the planning tracks with the changes left for them (planningChanges) taken in. */
    void publishPlanningChanges();
    /** Notes the order the published planning tracks stand in (planningOrder). */
    void notePlanningOrder (const std::shared_ptr<const std::vector<SolvaranLibrary::Track>>& tracks,
                            const std::shared_ptr<const SolvaranLibrary::ListingIndex>& index,
                            SolvaranLibrary::SortKey sortKey, bool descending);
    bool isRefreshCancelled (std::uint64_t generation);
    /** Whether a reading of the whole library for the query, begun by the refresh of the
        generation, is no longer of use: the program stops, or a newer request took the refresh's
        place and cannot be answered from that reading (another library or key context, key
        evidence the reading leaves out, or a change asked for after the reading began). */
    bool isReadAbandoned (std::uint64_t generation, const SolvaranLibrary::Query& read, std::uint64_t reloadGeneration);
    bool publishIfCurrent (RefreshResult result);
    /** Waits until the window has taken the listing the refresh of the generation published, the
        refresh is stopped, or listingTakenWaitMs have passed. */
    void waitForListingTaken (std::uint64_t generation);
    /** A window takes results at each tick of its timer; one that does not take them in this
        time is not waited for longer. */
    static constexpr int listingTakenWaitMs = 1000;
    /** Looks at the paths, stopping at the first file there; none (the paths wait again) when a
        request was posted meanwhile. */
    std::optional<RefreshResult> recheckPaths (const juce::StringArray& paths);
    void stopRefreshThread();

    // Operation thread.
    void operationLoop();
    OperationResult performOperation (const OperationRequest& request);
    bool isOperationCancelled (std::uint64_t id);
    void setOperationProgress (std::uint64_t id, int done, int total);
    void checkAvailability (const juce::File& database, const SolvaranLibrary::Operation& operation,
                            const OperationRequest& request, OperationResult& result);
    void importPublishedCollection (const juce::File& database, const SolvaranLibrary::Operation& operation,
                                    const OperationRequest& request, OperationResult& result);
    struct GemReading
    {
        std::uint64_t number = 0;
        SolvaranLibrary::SavedGemListing listing;
    };

    /** The library's saved Gems, through the service when one is given, numbered by the count of
        readings begun (any thread). */
    GemReading readSavedGems (const juce::File& database);
    /** Refresh thread: takes the Gems of a reading numbered above listedGems as the Gems last
        published, after first taking those the last Gem operation read. True when it is taken and
        lists other Gems than those it replaces. */
    bool takeListedGems (const GemReading& reading);
    void stopOperationThread();

    SolvaranScanQueue* const scanQueue;
    const Services services;
    std::atomic<std::uint64_t> gemReadings { 0 };

    std::mutex refreshMutex;
    std::condition_variable_any refreshCondition;
    std::optional<RefreshRequest> pendingRefresh;
    std::optional<AgentSnapshot> pendingSnapshot;
    juce::StringArray pendingRecheckPaths;
    std::uint64_t generationCounter = 0;
    std::uint64_t latestRequestedGeneration = 0;
    std::uint64_t latestFullGeneration = 0;
    std::uint64_t runningGeneration = 0;
    bool runningCancelRequested = false;
    bool runningFullReload = false;
    std::uint64_t runningReloadGeneration = 0;
    std::uint64_t reloadCounter = 0;
    std::uint64_t changeNotes = 0;             // changesNoted
    bool refreshStop = false;
    std::deque<RefreshResult> refreshResults;
    std::optional<GemReading> operationGems;   // the Gems the last Gem operation left, for listedGems
    std::vector<RatingChange> ratingChanges;   // for the held rows, oldest first
    std::optional<TrackChanges> trackChanges;  // not yet taken by a refresh
    bool fileAvailabilityOutdated = false;     // an availability check ran: fileAvailability is emptied

    // Refresh thread only (and the destructor once that thread has ended).
    std::optional<AgentSnapshot> lastSnapshot;
    std::optional<SnapshotPlanning> snapshotPlanning;   // of lastSnapshot
    std::optional<HeldListing> heldListing;
    std::optional<PlanningChanges> planningChanges;   // not yet taken into planning tracks
    std::optional<PlanningOrder> planningOrder;
    std::uint64_t listedGeneration = 0;   // the generation of the last listing published
    std::optional<SpareEvidence> spareEvidence;
    std::optional<std::vector<SolvaranLibrary::SavedGem>> listedGems;   // the saved Gems last published
    std::uint64_t listedGemsReading = 0;
    HeldRowFacts heldFacts;
    std::shared_ptr<const SolvaranLibrary::ServedTrackIndex> pendingServedTracks;   // not yet published
    std::unordered_map<juce::String, std::vector<SolvaranLibrary::FinderTag>, PathKeyBytes, PathKeyBytes> finderTagCache;   // by path key
    // What each local file was found to be, by path key: kept from one listing to the next, so
    // that a search, a sort or a view does not test every file again. A full reload (the window's
    // answer to a change of the library, and its recheck of availability) empties it, and so do a
    // recheck that finds a file back and a finished availability check.
    std::unordered_map<juce::String, SolvaranLibrary::Track::Availability, PathKeyBytes, PathKeyBytes> fileAvailability;

    std::mutex operationMutex;
    std::condition_variable_any operationCondition;
    std::optional<OperationRequest> pendingOperation;
    std::optional<OperationResult> finishedOperation;
    LibraryOperationType runningType = LibraryOperationType::checkAvailability;
    std::uint64_t lastOperationId = 0;
    int progressDone = 0;
    int progressTotal = 0;
    bool cancelRequested = false;
    bool operationActive = false;
    bool operationStop = false;

    std::thread refreshThread;
    std::thread operationThread;
};
