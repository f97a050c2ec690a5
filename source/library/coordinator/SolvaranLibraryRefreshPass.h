#pragma once

#include "library/coordinator/SolvaranLibraryCoordinator.h"

#include <functional>
#include <optional>
#include <unordered_set>

/**
    One refresh on the coordinator's refresh thread: the listing from the database or the agent's
    snapshot, the availability of each row, the intermediate publications and, for a full reload,
    the planning tracks and saved Gems. It polls the coordinator's cancellation for its generation
    at every row, every file test and inside the catalog query; a cancelled pass returns a result
    marked canceled, which is never published. Lives for one call of run() and touches the
    coordinator's Finder-tag cache and last snapshot, which only the refresh thread uses.
*/
class SolvaranLibraryCoordinator::RefreshPass
{
public:
    RefreshPass (SolvaranLibraryCoordinator& owner, const RefreshRequest& request);

    RefreshResult run();

    static constexpr const char* snapshotMissingText = "The Solvaran DJ Library snapshot is not available";
    static constexpr const char* snapshotKeyContextText =
        "The Solvaran DJ application returned a Library snapshot for a different key context";

private:
    using Availability = SolvaranLibrary::Track::Availability;

    struct PendingCheck
    {
        std::uint64_t index = 0;
        juce::String path;
        std::vector<SolvaranLibrary::FinderTag> finderTags;
        Availability fromSnapshot = Availability::unknown;   // with a snapshot, what its lookup answers
    };

    /** The refresh itself; run() keeps its reading when a newer request stopped it. */
    RefreshResult list();
    bool cancelled();
    /** Nothing narrows the request's listing: no search, group or folder filter, no page. */
    bool listsEverything() const;
    RefreshResult baseResult() const;
    RefreshResult canceledResult() const;
    Availability lookup (const SolvaranLibrary::Track& track);
    /** The path's availability, from the snapshot's, or (with a local listing) from what the
        coordinator keeps of the file, testing it when nothing is kept. */
    Availability lookupPath (const juce::String& path);
    /** lookupPath of `count` local paths (the i-th given by pathAt (i), its path key by keyAt (i))
        into `found`: the files nothing is kept of are tested on several threads, and the missing
        ones are noted in the order given. False when the refresh was cancelled meanwhile. */
    bool lookupPaths (size_t count, const std::function<const juce::String& (size_t)>& keyAt,
                      const std::function<const juce::String& (size_t)>& pathAt, std::vector<Availability>& found);
    /** Notes a missing file for the recheck schedule, once per refresh. */
    void noteUnavailable (const juce::String& key, const juce::String& path);
    const std::vector<SolvaranLibrary::FinderTag>& cachedFinderTags (const juce::String& path);
    const std::vector<SolvaranLibrary::FinderTag>& cachedFinderTags (const juce::String& path, const juce::String& key);
    /** Narrows the places (among the held rows, in their order) of the rows a listing selected
        to those its view shows; false when the refresh was cancelled meanwhile. */
    using ViewChoice = std::function<bool (std::vector<SolvaranLibrary::Track>& rows, std::vector<size_t>& chosen)>;

    /** The listing of the query: the held rows (the snapshot's, or the library's, read first when
        the held ones cannot answer it) that the folder, group and search filters select, ordered
        and paged as the catalog listing orders and pages. With a folder list wanted, the folders
        of every held local row; with positions wanted, the place of each listed row among the
        held rows (filled whenever the listing has rows). With a view choice (a query without a
        page), the rows its view leaves out are dropped before the rest are ordered and copied;
        the track count stays the number the filters selected. */
    SolvaranLibrary::QueryResult loadLibrary (const SolvaranLibrary::Query& query, const juce::StringArray& folders,
                                              juce::StringArray* folderList, std::vector<size_t>* positions = nullptr,
                                              const ViewChoice* viewChoice = nullptr);
    /** Puts the places of chosen held rows in the order of the query's sort, from the held rows'
        order in that sort (made first when it is not held); false, with nothing changed, when a
        few rows are better ordered alone, after they are copied. */
    bool orderFromHeldRows (const std::vector<SolvaranLibrary::Track>& rows, std::vector<size_t>& chosen,
                            const SolvaranLibrary::Query& ordering);
    /** The rows the listing selects from; nullptr, with the result failed or cancelled, when they
        cannot be had. */
    std::vector<SolvaranLibrary::Track>* rowsToSelectFrom (const SolvaranLibrary::Query& query, SolvaranLibrary::QueryResult& result);
    /** Brings the ratings stored since the last request into the held rows. */
    void takeRatingChanges();
    /** Reads the tracks changed since the last request (noteTracksChanged) in the query's key
        context and brings them into the held rows, and publishes the planning tracks with them;
        a full reload takes them in with its reading. True when changes were taken. */
    bool takeTrackChanges (const SolvaranLibrary::Query& query);
    /** The local tracks whose rows the held rows no longer show as the library holds them
        (changed, stored anew, or gone), found by comparing the library's outline of each track
        with its held row; nothing when that cannot answer (see noteChangesElsewhere). */
    std::optional<juce::StringArray> findChangesElsewhere (const SolvaranLibrary::Query& query);
    /** The library's saved Gems. */
    GemReading readSavedGems() const;
    /** Publishes the saved Gems when they differ from the ones last published. */
    void publishChangedGems();
    /** Publishes the planning tracks given with the changes, the changed tracks (`read`, all of
        `changed` still stored) taken in; without `read` (it failed), that they could not be. */
    void publishChangedPlanning (TrackChanges& changes, const std::vector<SolvaranLibrary::Track>* read,
                                 const std::unordered_set<juce::String>& changed, const juce::String& error);
    /** The coordinator's facts of the rows, emptied first when they were of other rows. */
    HeldRowFacts& factsOf (const std::vector<SolvaranLibrary::Track>& rows);
    /** Works out what the selection needs of the rows and has not been worked out yet for them;
        false when the refresh was cancelled meanwhile. */
    bool prepareFacts (std::vector<SolvaranLibrary::Track>& rows, bool fieldsNeeded, bool foldersNeeded);
    /** Works out the snapshot's availability facts unless they are known; false when the refresh
        was cancelled meanwhile. */
    bool prepareSnapshotFacts();
    bool addPlanning (RefreshResult& working, const juce::String& listingError, bool fromListing);
    /** Makes the planning candidates from the snapshot's rows at candidatePlaces, once the
        window has taken the listing; false when the refresh was cancelled meanwhile. */
    bool copySnapshotCandidates();
    /** Keeps the planning tracks made from the snapshot's rows beside the snapshot. */
    void holdSnapshotPlanning (std::shared_ptr<const std::vector<SolvaranLibrary::Track>> planning,
                               std::shared_ptr<const SolvaranLibrary::ListingIndex> index);

    SolvaranLibraryCoordinator& owner;
    const RefreshRequest& request;
    const std::uint64_t generation;
    AgentSnapshot* snapshot = nullptr;
    // A full reload's reading of the whole library with its key evidence: the planning tracks are
    // taken from it (and a listing that asks for the evidence).
    std::vector<SolvaranLibrary::Track> evidenceRows;
    bool evidenceRead = false;
    // The planning candidates of a full reload listed from the rows. Taken from the snapshot, they
    // are first only their places among the snapshot's rows, and copied once the listing is
    // published.
    std::vector<SolvaranLibrary::Track> candidates;
    std::vector<size_t> candidatePlaces;
    // The missing local files this refresh met, for the recheck schedule (a snapshot's are in the
    // coordinator's facts), and their path keys.
    juce::StringArray unavailablePaths;
    std::unordered_set<juce::String> unavailableKeys;
    // Changes this refresh took and put off: another program's, for a request posted after them
    // or stopped by a newer one, and any, for a reload answered from its earlier reading.
    std::optional<TrackChanges> leftForLater;
};
