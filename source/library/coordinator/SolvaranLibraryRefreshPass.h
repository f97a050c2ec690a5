#pragma once

#include "library/coordinator/SolvaranLibraryCoordinator.h"

#include <optional>
#include <string>
#include <unordered_map>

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
    };

    bool cancelled();
    RefreshResult baseResult() const;
    RefreshResult canceledResult() const;
    Availability lookup (const SolvaranLibrary::Track& track);
    /** The path's availability, from the cache or (with a local listing) the file itself; a
        test already made elsewhere is passed as isFile. */
    Availability lookupPath (const juce::String& path, std::optional<bool> isFile = {});
    /** Whether each check's path is a regular file, tested on several threads; empty for a short
        list (tested one at a time by lookupPath) and when the refresh was cancelled meanwhile. */
    std::vector<char> testFiles (const std::vector<PendingCheck>& checks);
    const std::vector<SolvaranLibrary::FinderTag>& cachedFinderTags (const juce::String& path);
    SolvaranLibrary::QueryResult loadLibrary (const SolvaranLibrary::Query& query, const juce::StringArray& folders,
                                              juce::StringArray* folderList);
    bool addPlanning (RefreshResult& working, const juce::String& listingError,
                      std::vector<SolvaranLibrary::Track>& candidates, bool fromListing);

    SolvaranLibraryCoordinator& owner;
    const RefreshRequest& request;
    const std::uint64_t generation;
    const AgentSnapshot* snapshot = nullptr;
    std::unordered_map<std::string, Availability> availabilityByKey;
    juce::StringArray unavailablePaths;
};
