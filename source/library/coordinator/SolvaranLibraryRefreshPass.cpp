#include "library/coordinator/SolvaranLibraryRefreshPass.h"

#include "library/catalog/SolvaranCatalogListing.h"
#include "library/catalog/SolvaranCatalogQuery.h"
#include "library/catalog/SolvaranStretches.h"
#include "library/database/SolvaranDataFolder.h"
#include "library/search/SolvaranTrackFilter.h"
#include "model/text/SolvaranJsonFiles.h"
#include "model/text/SolvaranLibraryPaths.h"

#include <algorithm>
#include <cmath>
#include <unordered_set>

using SolvaranLibrary::Track;

namespace
{
    bool isLocalRow (const Track& track)
    {
        return track.path.isNotEmpty() && ! track.isSharedCollectionTrack();
    }

    std::string utf8Key (const juce::String& pathOrReference)
    {
        return SolvaranLibrary::pathKey (pathOrReference).toStdString();
    }

    /** The record's description without its values: what a listed row still shows of its key
        evidence once the values went to the row's planning copy. */
    SolvaranKeyAnalysis withoutEvidenceValues (const SolvaranKeyAnalysis& evidence)
    {
        SolvaranKeyAnalysis described;
        described.algorithm = evidence.algorithm;
        described.featureExtractor = evidence.featureExtractor;
        described.scopeModel = evidence.scopeModel;
        described.algorithmVersion = evidence.algorithmVersion;
        described.version = evidence.version;
        described.octaveCount = evidence.octaveCount;
        return described;
    }
}

SolvaranLibraryCoordinator::RefreshPass::RefreshPass (SolvaranLibraryCoordinator& o, const RefreshRequest& r)
    : owner (o), request (r), generation (r.generation)
{
}

bool SolvaranLibraryCoordinator::RefreshPass::cancelled()
{
    return owner.isRefreshCancelled (generation);
}

SolvaranLibraryCoordinator::RefreshResult SolvaranLibraryCoordinator::RefreshPass::baseResult() const
{
    RefreshResult result;
    result.generation = generation;
    result.postedNumber = request.postedNumber;
    result.fullReload = request.fullReload;
    result.isFinal = true;
    return result;
}

SolvaranLibraryCoordinator::RefreshResult SolvaranLibraryCoordinator::RefreshPass::canceledResult() const
{
    auto result = baseResult();
    result.canceled = true;
    return result;
}

SolvaranLibrary::Track::Availability SolvaranLibraryCoordinator::RefreshPass::lookup (const Track& track)
{
    return track.isSharedCollectionTrack() ? Availability::available : lookupPath (track.path);
}

SolvaranLibrary::Track::Availability SolvaranLibraryCoordinator::RefreshPass::lookupPath (const juce::String& path,
                                                                                         std::optional<bool> isFile)
{
    auto key = utf8Key (path);
    const auto found = availabilityByKey.find (key);

    if (found != availabilityByKey.end())
        return found->second;

    if (snapshot != nullptr)
        return Availability::unknown;

    const auto present = isFile.has_value() ? *isFile : existsAsRegularFile (path);
    const auto availability = present ? Availability::available : Availability::unavailable;
    availabilityByKey.emplace (std::move (key), availability);

    if (availability == Availability::unavailable)
        unavailablePaths.add (path);

    return availability;
}

std::vector<char> SolvaranLibraryCoordinator::RefreshPass::testFiles (const std::vector<PendingCheck>& checks)
{
    // A library's files are many, and each test waits on the file system: a long list is tested
    // on several threads. A short one is left to the checks themselves.
    constexpr size_t filesPerThread = 2048;

    if (SolvaranLibrary::stretchThreadCount (checks.size(), filesPerThread) < 2)
        return {};

    std::vector<char> present (checks.size(), 0);
    const auto tested = SolvaranLibrary::visitInStretches (checks.size(), filesPerThread, [&] (size_t i)
    {
        if (i % 256 == 0 && cancelled())
            return false;

        present[i] = existsAsRegularFile (checks[i].path) ? 1 : 0;
        return true;
    });

    return tested ? present : std::vector<char>();
}

const std::vector<SolvaranLibrary::FinderTag>& SolvaranLibraryCoordinator::RefreshPass::cachedFinderTags (const juce::String& path)
{
    const auto key = SolvaranLibrary::pathKey (path);
    const auto found = owner.finderTagCache.find (key);

    if (found != owner.finderTagCache.end())
        return found->second;

    auto& tags = owner.finderTagCache[key];
    const juce::File file (juce::File::isAbsolutePath (key) ? juce::File (key) : juce::File());

    if (file != juce::File())
        tags = owner.services.readFinderTags != nullptr ? owner.services.readFinderTags (file) : readFinderTags (file);

    return tags;
}

//==============================================================================
SolvaranLibrary::QueryResult SolvaranLibraryCoordinator::RefreshPass::loadLibrary (const SolvaranLibrary::Query& query,
                                                                                   const juce::StringArray& folders,
                                                                                   juce::StringArray* folderList)
{
    const auto searchText = query.searchText.trim();
    const auto filter = SolvaranLibrary::parseBpmFilter (searchText);
    const bool filterInMemory = snapshot != nullptr || searchText.isNotEmpty() || ! folders.isEmpty() || folderList != nullptr;

    SolvaranLibrary::QueryResult result;

    if (snapshot != nullptr)
    {
        if (snapshot->keyModel != query.keyModel || ! keyProfilesEqual (snapshot->keyProfile, query.keyProfile))
        {
            result.error = snapshotKeyContextText;
            return result;
        }

        result.error = snapshot->library.listingError;

        if (result.error.isNotEmpty())
            return result;

        result.tracks = snapshot->library.tracks;
        result.trackCount = (int) result.tracks.size();

        // The held snapshot keeps its evidence for the next planning; a listing that did not ask
        // for it does without.
        if (! query.includeKeyEvidence)
            for (auto& track : result.tracks)
                track.keyAnalysis = withoutEvidenceValues (track.keyAnalysis);
    }
    else
    {
        auto local = query;

        if (filterInMemory)
        {
            local.searchText = {};
            local.groupIds.clear();
            local.limit = 0;
            local.offset = 0;
        }

        local.shouldCancel = [this] { return cancelled(); };
        result = owner.services.listCatalog != nullptr ? owner.services.listCatalog (local)
                                                       : SolvaranLibrary::queryCatalog (local);

        if (result.cancelled || result.error.isNotEmpty())
            return result;
    }

    std::map<juce::String, juce::String> foldersByKey;
    const bool readTagsForSearch = filter.text.isNotEmpty() && filter.valid;

    for (auto& row : result.tracks)
    {
        if (cancelled())
        {
            result.tracks.clear();
            result.cancelled = true;
            return result;
        }

        // Search words look at the identity and the keys.
        if (filter.text.isNotEmpty())
            resolveDeferredTrackFields (row);

        if (! isLocalRow (row))
            continue;

        if (folderList != nullptr)
        {
            const auto folder = row.folderPath();

            if (folder.isNotEmpty())
                foldersByKey[SolvaranLibrary::pathKey (folder)] = folder;
        }

        if (snapshot != nullptr)
            continue;

        const auto cached = owner.finderTagCache.find (SolvaranLibrary::pathKey (row.path));

        if (cached != owner.finderTagCache.end())
        {
            row.finderTags = cached->second;
        }
        else if (readTagsForSearch)
        {
            // Tags are read from the file only for rows that the tags alone could still let through.
            const auto bpm = row.effectiveBpm();
            const bool inTempoWindow = ! filter.hasBpmRange
                                       || (std::isfinite (bpm) && bpm > 0.0 && bpm >= filter.minBpm && bpm < filter.maxBpm);

            if (inTempoWindow && ! filter.matches (row))
                row.finderTags = cachedFinderTags (row.path);
        }
    }

    if (folderList != nullptr)
    {
        folderList->clear();

        for (const auto& entry : foldersByKey)
            folderList->add (entry.second);

        std::stable_sort (folderList->begin(), folderList->end(), [] (const juce::String& a, const juce::String& b) {
            return compareNaturalIgnoringCase (a, b) < 0;
        });
    }

    if (filterInMemory)
    {
        const auto failing = [&] (const Track& row) {
            return SolvaranLibrary::failsListingFilters (row, folders, query.groupIds, filter);
        };
        result.tracks.erase (std::remove_if (result.tracks.begin(), result.tracks.end(), failing), result.tracks.end());
        // Rows from the catalog come in this order already; removing rows keeps it.
        SolvaranLibrary::applyOrder (result.tracks, SolvaranLibrary::listingOrder (result.tracks, query.sortKey, query.descending));
        result.trackCount = (int) result.tracks.size();
        SolvaranLibrary::applyPaging (result.tracks, query);
    }

    return result;
}

//==============================================================================
SolvaranLibraryCoordinator::RefreshResult SolvaranLibraryCoordinator::RefreshPass::run()
{
    const bool fullReload = request.fullReload;

    if (request.fromAgentSnapshot && ! owner.lastSnapshot.has_value())
    {
        auto result = baseResult();
        result.hasListing = true;
        result.hasPlanning = fullReload;
        result.error = snapshotMissingText;
        result.planningError = snapshotMissingText;
        return result;
    }

    snapshot = request.fromAgentSnapshot ? &*owner.lastSnapshot : nullptr;

    if (fullReload)
        owner.finderTagCache.clear();

    if (snapshot != nullptr)
    {
        const auto& tracks = snapshot->library.tracks;
        const auto& availability = snapshot->library.availability;

        for (size_t i = 0; i < tracks.size() && i < availability.size(); ++i)
        {
            availabilityByKey[utf8Key (tracks[i].referenceKey())] = availability[i];

            if (availability[i] == Availability::unavailable)
                unavailablePaths.add (tracks[i].path);
        }
    }

    // A full reload of the whole library reads every row once, with its key evidence, and takes
    // both the rows listed and the planning tracks from that read. The planner needs the evidence;
    // a listing that was not asked for it keeps it only in the planning copies, so that a library
    // is held once with its evidence, not twice.
    const auto& asked = request.query;
    const bool planningFromListing = fullReload && asked.searchText.trim().isEmpty() && asked.groupIds.isEmpty()
                                     && request.folders.isEmpty() && asked.limit <= 0 && asked.offset <= 0;
    const bool evidenceOnlyForPlanning = planningFromListing && ! asked.includeKeyEvidence;
    auto query = asked;
    query.includeKeyEvidence = asked.includeKeyEvidence || planningFromListing;

    juce::StringArray folderList;
    auto listing = loadLibrary (query, request.folders, &folderList);

    if (listing.cancelled || cancelled())
        return canceledResult();

    const auto filter = request.viewFilter;
    const bool needsAvailability = filter == ViewFilter::readyToMix || filter == ViewFilter::needsAttention
                                   || filter == ViewFilter::unavailableFiles;
    const bool filtered = (int) filter >= (int) ViewFilter::readyToMix && (int) filter <= (int) ViewFilter::favourites;

    std::unordered_set<std::string> excluded;

    for (const auto& key : request.excludedPathKeys)
        excluded.insert (key.toStdString());

    auto listed = baseResult();
    listed.hasListing = true;
    listed.folders = folderList;
    listed.error = listing.error;
    listed.totalCount = listing.trackCount;

    std::vector<PendingCheck> checks;
    std::vector<Track> candidates;

    if (listing.error.isEmpty())
    {
        listed.availability.reserve (listing.tracks.size());
        // Room for every row as a planning candidate, instead of moving the candidates' records
        // each time the list grows; pages of room never used are never touched.
        candidates.reserve (planningFromListing ? listing.tracks.size() : 0);
        // The rows kept are moved forward within the listing's own list, which then becomes the
        // result's: a second list of a whole library's records is never allocated.
        auto& rows = listing.tracks;
        size_t kept = 0;

        for (size_t at = 0; at < rows.size(); ++at)
        {
            auto& row = rows[at];

            if (cancelled())
                return canceledResult();

            auto availability = row.isSharedCollectionTrack() ? Availability::available
                                : needsAvailability           ? lookup (row)
                                                              : Availability::unknown;
            const bool eligible = planningFromListing && row.isEligible (availability, false);

            if (filtered)
            {
                resolveDeferredTrackFields (row);
                const bool isExcluded = excluded.count (utf8Key (row.referenceKey())) != 0;

                if (! matchesViewFilter (row, availability, isExcluded, filter))
                {
                    if (eligible)
                        candidates.push_back (std::move (row));   // not listed: the planning copy is the only one

                    continue;
                }
            }

            if (snapshot == nullptr && availability == Availability::available && isLocalRow (row))
                row.finderTags = cachedFinderTags (row.path);

            if (availability == Availability::unknown)
                checks.push_back ({ (std::uint64_t) kept, row.path, row.finderTags });

            if (evidenceOnlyForPlanning)
            {
                auto evidence = std::move (row.keyAnalysis);
                row.keyAnalysis = withoutEvidenceValues (evidence);

                if (eligible)
                {
                    candidates.push_back (row);
                    candidates.back().keyAnalysis = std::move (evidence);
                }
            }
            else if (eligible)
            {
                candidates.push_back (row);
            }

            if (kept != at)
                rows[kept] = std::move (row);

            ++kept;
            listed.availability.push_back (availability);
        }

        rows.erase (rows.begin() + (std::ptrdiff_t) kept, rows.end());
        listed.tracks = std::move (rows);
    }

    listed.isFinal = checks.empty();
    RefreshResult working;

    if (needsAvailability || (checks.empty() && ! fullReload))
    {
        // Every row's availability is known here or can only be known from a later snapshot: this
        // listing is the last result of the refresh.
        working = std::move (listed);
        working.isFinal = true;
        checks.clear();
    }
    else
    {
        if (! owner.publishIfCurrent (std::move (listed)))
            return canceledResult();

        working = baseResult();

        if (! checks.empty())
        {
            auto updates = baseResult();
            updates.hasAvailabilityUpdates = true;
            const auto present = snapshot == nullptr ? testFiles (checks) : std::vector<char>();

            for (size_t i = 0; i < checks.size(); ++i)
            {
                if (cancelled())
                    return canceledResult();

                auto& check = checks[i];
                const auto availability = present.empty() ? lookupPath (check.path) : lookupPath (check.path, present[i] != 0);

                if (snapshot == nullptr && availability == Availability::available)
                    check.finderTags = cachedFinderTags (check.path);

                updates.availabilityUpdates.push_back ({ check.index, availability, std::move (check.finderTags) });
            }

            if (! fullReload)
                working = std::move (updates);
            else if (! owner.publishIfCurrent (std::move (updates)))
                return canceledResult();
        }
    }

    if (fullReload && ! addPlanning (working, listing.error, candidates, planningFromListing))
        return canceledResult();

    working.unavailablePaths = unavailablePaths;
    working.hasRecheck = true;
    return working;
}

bool SolvaranLibraryCoordinator::RefreshPass::addPlanning (RefreshResult& working, const juce::String& listingError,
                                                           std::vector<Track>& candidates, bool fromListing)
{
    if (snapshot != nullptr)
    {
        working.savedGemsError = snapshot->library.gemsError;

        if (working.savedGemsError.isEmpty())
            working.savedGems = snapshot->library.savedGems;
    }
    else
    {
        const auto database = resolveLibraryDatabaseFile (request.query.databasePath);
        auto gems = owner.services.listSavedGems != nullptr ? owner.services.listSavedGems (database)
                                                            : SolvaranLibrary::listSavedGems (database);
        working.savedGemsError = gems.error;

        if (gems.error.isEmpty())
            working.savedGems = std::move (gems.gems);
    }

    if (cancelled())
        return false;

    SolvaranLibrary::QueryResult source;

    if (fromListing)
    {
        source.error = listingError;
    }
    else
    {
        SolvaranLibrary::Query fresh;
        fresh.databasePath = request.query.databasePath;
        fresh.keyModel = request.query.keyModel;
        fresh.keyProfile = request.query.keyProfile;
        source = loadLibrary (fresh, {}, nullptr);
    }

    if (source.cancelled || cancelled())
        return false;

    working.planningError = source.error;

    if (source.error.isEmpty())
    {
        working.planningTracks.reserve ((fromListing ? candidates : source.tracks).size());

        // The tracks are moved: neither list is used again.
        for (auto& row : fromListing ? candidates : source.tracks)
        {
            if (cancelled())
                return false;

            if (row.isEligible (lookup (row), false))
                working.planningTracks.push_back (std::move (row));
        }
    }

    working.hasPlanning = true;

    for (std::uint64_t i = 0; i < working.planningTracks.size(); ++i)
    {
        if (cancelled())
            return false;

        working.planningIndex[SolvaranLibrary::pathKey (working.planningTracks[i].referenceKey())] = i;
    }

    for (std::uint64_t i = 0; i < working.planningTracks.size(); ++i)
    {
        if (cancelled())
            return false;

        for (const auto& alias : working.planningTracks[i].pathAliases)
            working.planningIndex.emplace (SolvaranLibrary::pathKey (alias), i);
    }

    return true;
}
