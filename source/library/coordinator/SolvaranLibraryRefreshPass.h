#pragma once

#include "library/coordinator/SolvaranLibraryCoordinator.h"

#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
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
    /** The path's availability, from the snapshot's, from the cache or (with a local listing) the
        file itself; a test already made elsewhere is passed as isFile. */
    Availability lookupPath (const juce::String& path, std::optional<bool> isFile = {});
    /** Whether each check's path is a regular file, tested on several threads; empty for a short
        list (tested one at a time by lookupPath) and when the refresh was cancelled meanwhile. */
    std::vector<char> testFiles (const std::vector<PendingCheck>& checks);
    /** The same for `count` paths, the i-th given by pathAt (i). */
    std::vector<char> testFiles (size_t count, const std::function<const juce::String& (size_t)>& pathAt);
    const std::vector<SolvaranLibrary::FinderTag>& cachedFinderTags (const juce::String& path);
    /** The listing of the query: the held rows (the snapshot's, or the library's, read first when
        the held ones cannot answer it) that the folder, group and search filters select, ordered
        and paged as the catalog listing orders and pages. With a folder list wanted, the folders
        of every held local row; with positions wanted, the place of each listed row among the
        held rows (filled whenever the listing has rows). */
    SolvaranLibrary::QueryResult loadLibrary (const SolvaranLibrary::Query& query, const juce::StringArray& folders,
                                              juce::StringArray* folderList, std::vector<size_t>* positions = nullptr);
    /** The rows the listing selects from; nullptr, with the result failed or cancelled, when they
        cannot be had. */
    std::vector<SolvaranLibrary::Track>* rowsToSelectFrom (const SolvaranLibrary::Query& query, SolvaranLibrary::QueryResult& result);
    /** Brings the ratings stored since the last request into the held rows. */
    void takeRatingChanges();
    /** Reads the tracks changed since the last request (noteTracksChanged) in the query's key
        context and brings them into the held rows, and publishes the planning tracks with them;
        a full reload takes them in with its reading. True when changes were taken. */
    bool takeTrackChanges (const SolvaranLibrary::Query& query);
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
    bool addPlanning (RefreshResult& working, const juce::String& listingError,
                      std::vector<SolvaranLibrary::Track>& candidates, bool fromListing);

    SolvaranLibraryCoordinator& owner;
    const RefreshRequest& request;
    const std::uint64_t generation;
    AgentSnapshot* snapshot = nullptr;
    // A full reload's reading of the whole library with its key evidence: the planning tracks are
    // taken from it (and a listing that asks for the evidence).
    std::vector<SolvaranLibrary::Track> evidenceRows;
    bool evidenceRead = false;
    // A local listing's file tests of this refresh (a snapshot's are in the coordinator's facts).
    std::unordered_map<std::string, Availability> availabilityByKey;
    juce::StringArray unavailablePaths;
};
