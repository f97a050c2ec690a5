#include "library/coordinator/SolvaranLibraryRefreshPass.h"

#include "library/catalog/SolvaranCatalogListing.h"
#include "library/catalog/SolvaranCatalogQuery.h"
#include "library/catalog/SolvaranShownKeyOrder.h"
#include "library/catalog/SolvaranStretches.h"
#include "library/database/SolvaranDataFolder.h"
#include "library/search/SolvaranTrackFilter.h"
#include "model/records/SolvaranBackgroundRelease.h"
#include "model/text/SolvaranJsonFiles.h"
#include "model/text/SolvaranLibraryPaths.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <unordered_map>
#include <unordered_set>

using SolvaranLibrary::Track;

namespace
{
    bool isLocalRow (const Track& track)
    {
        return track.path.isNotEmpty() && ! track.isSharedCollectionTrack();
    }

    // Rows are filtered side by side in stretches of at least this many, and every this many rows
    // a stretch asks whether the refresh was cancelled.
    constexpr size_t rowsPerThread = 8192;
    constexpr size_t pollInterval = 1024;

    std::string utf8Key (const juce::String& pathOrReference)
    {
        return SolvaranLibrary::pathKey (pathOrReference).toStdString();
    }

    /** A view decides on a row's status, keys, rating and path, which the row holds as read,
        except keys worked out from its stored key evidence: only then is its stored JSON read
        first. The rest stays unread for when the row is shown. */
    void readWhatViewsDecideOn (Track& row)
    {
        if (row.deferredKeyEvidenceJson.isNotEmpty())
            resolveDeferredTrackFields (row);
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

bool SolvaranLibraryCoordinator::RefreshPass::listsEverything() const
{
    const auto& query = request.query;
    return query.searchText.trim().isEmpty() && query.groupIds.isEmpty() && request.folders.isEmpty() && query.limit <= 0
        && query.offset <= 0;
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
    if (snapshot != nullptr)
    {
        // What the snapshot does not list stays unknown: only a later snapshot can tell.
        const auto& known = owner.heldFacts.availabilityByKey;
        const auto found = known.find (SolvaranLibrary::pathKey (path));
        return found != known.end() ? found->second : Availability::unknown;
    }

    auto key = utf8Key (path);
    const auto found = availabilityByKey.find (key);

    if (found != availabilityByKey.end())
        return found->second;

    const auto present = isFile.has_value() ? *isFile : existsAsRegularFile (path);
    const auto availability = present ? Availability::available : Availability::unavailable;
    availabilityByKey.emplace (std::move (key), availability);

    if (availability == Availability::unavailable)
        unavailablePaths.add (path);

    return availability;
}

std::vector<char> SolvaranLibraryCoordinator::RefreshPass::testFiles (const std::vector<PendingCheck>& checks)
{
    return testFiles (checks.size(), [&checks] (size_t i) -> const juce::String& { return checks[i].path; });
}

std::vector<char> SolvaranLibraryCoordinator::RefreshPass::testFiles (size_t count,
                                                                      const std::function<const juce::String& (size_t)>& pathAt)
{
    // A library's files are many, and each test waits on the file system: a long list is tested
    // on several threads. A short one is left to the checks themselves.
    constexpr size_t filesPerThread = 2048;

    if (SolvaranLibrary::stretchThreadCount (count, filesPerThread) < 2)
        return {};

    std::vector<char> present (count, 0);
    const auto tested = SolvaranLibrary::visitInStretches (count, filesPerThread, [&] (size_t i)
    {
        if (i % 256 == 0 && cancelled())
            return false;

        present[i] = existsAsRegularFile (pathAt (i)) ? 1 : 0;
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
bool SolvaranLibraryCoordinator::HeldListing::answers (const SolvaranLibrary::Query& query) const
{
    return query.databasePath == databasePath && query.keyModel == keyModel && query.includeKeyProfiles == includeKeyProfiles
        && keyProfilesEqual (normalizeKeyProfile (query.keyProfile), normalizeKeyProfile (keyProfile));
}

void SolvaranLibraryCoordinator::RefreshPass::takeRatingChanges()
{
    std::vector<RatingChange> changes;

    {
        const std::lock_guard<std::mutex> lock (owner.refreshMutex);
        std::swap (changes, owner.ratingChanges);
    }

    if (! owner.heldListing.has_value())
        return;

    // Set as the catalog listing reads ratings: by the path key of each track's reference. A
    // reading left for this refresh gets them too.
    for (const auto& change : changes)
    {
        const auto rated = SolvaranLibrary::makePathKeySet (change.references);

        for (auto* rows : { &owner.heldListing->tracks, owner.spareEvidence.has_value() ? &owner.spareEvidence->tracks : nullptr })
            if (rows != nullptr)
                for (auto& row : *rows)
                    if (rated.contains (row.referenceKey()))
                        row.personalRating = change.rating;
    }
}

bool SolvaranLibraryCoordinator::RefreshPass::takeTrackChanges (const SolvaranLibrary::Query& query)
{
    std::optional<TrackChanges> changes;

    {
        const std::lock_guard<std::mutex> lock (owner.refreshMutex);
        std::swap (changes, owner.trackChanges);
    }

    if (! changes.has_value())
        return false;

    // A full reload reads them with every other track, and brings planning tracks of its own.
    if (request.fullReload)
    {
        SolvaranBackgroundRelease::release (std::move (changes));
        return true;
    }

    // Read to the end whatever request comes meanwhile: the changes are taken.
    auto changedQuery = query;
    changedQuery.shouldCancel = [this]
    {
        const std::lock_guard<std::mutex> lock (owner.refreshMutex);
        return owner.refreshStop;
    };

    auto read = SolvaranLibrary::readLocalTracksAt (changedQuery, changes->paths);
    const std::unordered_set<juce::String> changed (changes->paths.begin(), changes->paths.end());

    // A reading of the whole library kept for a reload is of the library before the change.
    SolvaranBackgroundRelease::release (std::exchange (owner.spareEvidence, std::nullopt));

    for (const auto& path : changed)
        owner.finderTagCache.erase (SolvaranLibrary::pathKey (path));

    if (read.cancelled || read.error.isNotEmpty())
    {
        // What is held no longer shows the library: the listing reads it whole.
        owner.heldListing.reset();
        owner.heldFacts = {};
        publishChangedPlanning (*changes, nullptr, changed, read.cancelled ? juce::String() : read.error);
        return true;
    }

    publishChangedPlanning (*changes, &read.tracks, changed, {});

    if (! owner.heldListing.has_value() || ! owner.heldListing->answers (query))
        return true;

    // Each held row of a changed track takes its new reading in its place (so the facts worked
    // out for the rows stay theirs), a track no longer stored leaves, a new one joins at the end.
    std::unordered_map<juce::String, size_t> readAt;

    for (size_t i = 0; i < read.tracks.size(); ++i)
        readAt.emplace (read.tracks[i].path, i);

    const auto heldCopy = [] (const Track& row)
    {
        auto copy = row;
        copy.keyAnalysis = withoutEvidenceValues (row.keyAnalysis);
        return copy;
    };

    auto& held = owner.heldListing->tracks;
    std::vector<char> placed (read.tracks.size(), 0);
    auto reshaped = false;
    size_t kept = 0;

    for (size_t i = 0; i < held.size(); ++i)
    {
        auto& row = held[i];

        if (isLocalRow (row) && changed.count (row.path) != 0)
        {
            const auto found = readAt.find (row.path);

            if (found == readAt.end())
            {
                reshaped = true;
                continue;
            }

            row = heldCopy (read.tracks[found->second]);
            placed[found->second] = 1;
        }

        if (kept != i)
            held[kept] = std::move (row);

        ++kept;
    }

    held.erase (held.begin() + (std::ptrdiff_t) kept, held.end());

    for (size_t i = 0; i < read.tracks.size(); ++i)
    {
        if (placed[i] == 0)
        {
            held.push_back (heldCopy (read.tracks[i]));
            reshaped = true;
        }
    }

    if (reshaped)
        owner.heldFacts = {};

    return true;
}

void SolvaranLibraryCoordinator::RefreshPass::publishChangedPlanning (TrackChanges& changes, const std::vector<Track>* read,
                                                                      const std::unordered_set<juce::String>& changed,
                                                                      const juce::String& error)
{
    if (changes.planningTracks == nullptr)
        return;

    auto planning = baseResult();
    planning.isFinal = false;
    planning.hasPlanning = true;
    planning.planningError = error;
    planning.changedPaths = changes.paths;

    if (read != nullptr)
    {
        // The planning tracks given, each changed track's new record in the place of its earlier
        // one (or gone when it may no longer be planned), then the changed tracks new to them;
        // in the order a full reload for this request would give them, which they mostly keep.
        const auto& given = *changes.planningTracks;
        std::unordered_map<juce::String, const Track*> plannable;

        for (const auto& row : *read)
            if (row.isEligible (lookup (row), false))
                plannable.emplace (row.path, &row);

        std::vector<const Track*> sources;
        sources.reserve (given.size() + plannable.size());

        for (const auto& row : given)
        {
            if (! isLocalRow (row) || changed.count (row.path) == 0)
            {
                sources.push_back (&row);
            }
            else if (const auto found = plannable.find (row.path); found != plannable.end() && found->second != nullptr)
            {
                sources.push_back (found->second);
                found->second = nullptr;
            }
        }

        for (const auto& row : *read)
            if (const auto found = plannable.find (row.path); found != plannable.end() && found->second != nullptr)
                sources.push_back (found->second);

        auto& tracks = planning.planningTracks;
        SolvaranLibrary::reserveRecords (tracks, sources.size());
        tracks.resize (sources.size());
        SolvaranLibrary::visitInStretches (sources.size(), rowsPerThread, [&] (size_t j)
        {
            tracks[j] = *sources[j];
            return true;
        });

        const auto inListingOrder = listsEverything();
        const auto sortKey = inListingOrder ? request.query.sortKey : SolvaranLibrary::SortKey::name;
        SolvaranLibrary::applyOrder (tracks, SolvaranLibrary::listingOrder (tracks, sortKey, inListingOrder && request.query.descending));
        planning.planningIndex = SolvaranLibrary::ListingIndex::make (tracks, {}, SolvaranLibrary::ListingIndex::Use::planning);
        planning.planningBase = std::move (changes.planningTracks);
    }

    SolvaranBackgroundRelease::release (std::move (changes.planningTracks));
    const std::lock_guard<std::mutex> lock (owner.refreshMutex);

    if (! owner.refreshStop)
        owner.refreshResults.push_back (std::move (planning));
}

std::vector<SolvaranLibrary::Track>* SolvaranLibraryCoordinator::RefreshPass::rowsToSelectFrom (const SolvaranLibrary::Query& query,
                                                                                              SolvaranLibrary::QueryResult& result)
{
    if (snapshot != nullptr)
    {
        if (snapshot->keyModel != query.keyModel || ! keyProfilesEqual (snapshot->keyProfile, query.keyProfile))
        {
            result.error = snapshotKeyContextText;
            return nullptr;
        }

        result.error = snapshot->library.listingError;
        return result.error.isEmpty() ? &snapshot->library.tracks : nullptr;
    }

    takeRatingChanges();
    const auto tracksChanged = takeTrackChanges (query);

    if (evidenceRead)
        return &evidenceRows;

    // A full reload answers a change of the library: what is held may show it no longer, unless
    // it was read for this very reload by a refresh that a newer request stopped once its reading
    // was done, and no track changed since.
    if (request.fullReload)
    {
        auto spare = std::exchange (owner.spareEvidence, std::nullopt);

        if (spare.has_value() && ! tracksChanged && spare->reloadGeneration >= request.reloadGeneration && owner.heldListing.has_value()
            && owner.heldListing->reloadGeneration == spare->reloadGeneration && owner.heldListing->answers (query))
        {
            evidenceRows = std::move (spare->tracks);
            evidenceRead = true;
            return &evidenceRows;
        }

        SolvaranBackgroundRelease::release (std::move (spare));
        owner.heldListing.reset();
        owner.heldFacts = {};
    }

    if (! query.includeKeyEvidence && owner.heldListing.has_value() && owner.heldListing->answers (query))
        return &owner.heldListing->tracks;

    auto whole = query;
    whole.searchText = {};
    whole.groupIds.clear();
    whole.limit = 0;
    whole.offset = 0;
    // The planning tracks of a full reload need the key evidence; the rows held do without it.
    whole.includeKeyEvidence = query.includeKeyEvidence || request.fullReload;
    const auto reload = request.fullReload ? request.reloadGeneration : 0;
    // The reading goes on for as long as its rows can answer the newest request.
    whole.shouldCancel = [this, read = whole, reload] { return owner.isReadAbandoned (generation, read, reload); };

    auto read = owner.services.listCatalog != nullptr ? owner.services.listCatalog (whole)
                                                      : SolvaranLibrary::listWholeCatalog (whole);
    owner.heldListing.reset();
    owner.heldFacts = {};

    if (read.cancelled || read.error.isNotEmpty())
    {
        read.tracks.clear();
        result = std::move (read);
        return nullptr;
    }

    HeldListing held;
    held.databasePath = query.databasePath;
    held.keyModel = query.keyModel;
    held.keyProfile = query.keyProfile;
    held.includeKeyProfiles = query.includeKeyProfiles;
    held.reloadGeneration = reload;

    if (! whole.includeKeyEvidence)
    {
        held.tracks = std::move (read.tracks);
        owner.heldListing = std::move (held);
        return &owner.heldListing->tracks;
    }

    held.tracks.reserve (read.tracks.size());

    for (auto& row : read.tracks)
    {
        // Copied without the evidence's values, which stay with the row read for the planning.
        auto evidence = std::move (row.keyAnalysis);
        row.keyAnalysis = withoutEvidenceValues (evidence);
        held.tracks.push_back (row);
        row.keyAnalysis = std::move (evidence);
    }

    owner.heldListing = std::move (held);
    evidenceRows = std::move (read.tracks);
    evidenceRead = true;
    return &evidenceRows;
}

SolvaranLibraryCoordinator::HeldRowFacts& SolvaranLibraryCoordinator::RefreshPass::factsOf (const std::vector<Track>& rows)
{
    auto& facts = owner.heldFacts;

    if (facts.rows != &rows)
    {
        facts = {};
        facts.rows = &rows;
    }

    return facts;
}

bool SolvaranLibraryCoordinator::RefreshPass::prepareSnapshotFacts()
{
    const auto& tracks = snapshot->library.tracks;
    auto& facts = factsOf (tracks);

    if (facts.hasSnapshotAvailability)
        return true;

    // Every row's key is worked out side by side; the map is then filled in the snapshot's order,
    // a later row with the same key replacing an earlier one, as far as the availabilities reach.
    std::vector<juce::String> keys (tracks.size());
    const auto made = SolvaranLibrary::visitInStretches (tracks.size(), rowsPerThread, [&] (size_t i)
    {
        if (i % pollInterval == 0 && cancelled())
            return false;

        keys[i] = SolvaranLibrary::pathKey (tracks[i].referenceKey());
        return true;
    });

    if (! made)
        return false;

    const auto& availability = snapshot->library.availability;
    std::unordered_map<juce::String, Availability> byKey;
    byKey.reserve (tracks.size());
    juce::StringArray unavailable;

    for (size_t i = 0; i < tracks.size() && i < availability.size(); ++i)
    {
        if (i % pollInterval == 0 && cancelled())
            return false;

        byKey[keys[i]] = availability[i];

        if (availability[i] == Availability::unavailable)
            unavailable.add (tracks[i].path);
    }

    // What looking each row up answers: a local row's reference is its path.
    std::vector<Availability> ofRow (tracks.size(), Availability::unknown);
    const auto looked = SolvaranLibrary::visitInStretches (tracks.size(), rowsPerThread, [&] (size_t i)
    {
        if (i % pollInterval == 0 && cancelled())
            return false;

        if (tracks[i].isSharedCollectionTrack())
        {
            ofRow[i] = Availability::available;
        }
        else
        {
            const auto found = byKey.find (keys[i]);

            if (found != byKey.end())
                ofRow[i] = found->second;
        }

        return true;
    });

    if (! looked)
        return false;

    facts.referenceKeys = std::move (keys);
    facts.rowAvailability = std::move (ofRow);
    facts.availabilityByKey = std::move (byKey);
    facts.unavailablePaths = std::move (unavailable);
    facts.hasSnapshotAvailability = true;
    return true;
}

bool SolvaranLibraryCoordinator::RefreshPass::prepareFacts (std::vector<Track>& rows, bool fieldsNeeded, bool foldersNeeded)
{
    auto& facts = factsOf (rows);

    if (fieldsNeeded && ! facts.fieldsRead)
    {
        // Search words look at the identity and the keys. Rows keep stored JSON unread until
        // something needs it: it is read once for the rows held, side by side, and every search
        // after it finds it read.
        const auto read = SolvaranLibrary::visitInStretches (rows.size(), rowsPerThread, [&] (size_t i)
        {
            if (i % pollInterval == 0 && cancelled())
                return false;

            resolveDeferredTrackFields (rows[i]);
            return true;
        });

        if (! read)
            return false;

        facts.fieldsRead = true;
    }

    if (snapshot == nullptr && facts.pathKeys.size() != rows.size())
    {
        // The Finder-tag cache is kept by path key.
        std::vector<juce::String> keys (rows.size());
        const auto made = SolvaranLibrary::visitInStretches (rows.size(), rowsPerThread, [&] (size_t i)
        {
            if (i % pollInterval == 0 && cancelled())
                return false;

            if (isLocalRow (rows[i]))
                keys[i] = SolvaranLibrary::pathKey (rows[i].path);

            return true;
        });

        if (! made)
            return false;

        facts.pathKeys = std::move (keys);
    }

    if (foldersNeeded && ! facts.hasFolders)
    {
        // Most tracks share their folder with others: each folder's key is made once.
        std::unordered_map<juce::String, juce::String> keyOfFolder;
        std::map<juce::String, juce::String> foldersByKey;

        for (size_t i = 0; i < rows.size(); ++i)
        {
            if (i % pollInterval == 0 && cancelled())
                return false;

            if (! isLocalRow (rows[i]))
                continue;

            const auto folder = rows[i].folderPath();

            if (folder.isEmpty())
                continue;

            auto found = keyOfFolder.find (folder);

            if (found == keyOfFolder.end())
                found = keyOfFolder.emplace (folder, SolvaranLibrary::pathKey (folder)).first;

            foldersByKey[found->second] = folder;
        }

        facts.folders.clear();

        for (const auto& entry : foldersByKey)
            facts.folders.add (entry.second);

        std::stable_sort (facts.folders.begin(), facts.folders.end(), [] (const juce::String& a, const juce::String& b) {
            return compareNaturalIgnoringCase (a, b) < 0;
        });

        facts.hasFolders = true;
    }

    return true;
}

SolvaranLibrary::QueryResult SolvaranLibraryCoordinator::RefreshPass::loadLibrary (const SolvaranLibrary::Query& query,
                                                                                   const juce::StringArray& folders,
                                                                                   juce::StringArray* folderList,
                                                                                   std::vector<size_t>* positions)
{
    const auto filter = SolvaranLibrary::parseBpmFilter (query.searchText.trim());
    SolvaranLibrary::QueryResult result;
    auto* source = rowsToSelectFrom (query, result);

    if (source == nullptr)
        return result;

    auto& rows = *source;
    const auto cancelledResult = [&result]
    {
        result.tracks.clear();
        result.trackCount = 0;
        result.cancelled = true;
        return result;
    };

    if (! prepareFacts (rows, filter.text.isNotEmpty(), folderList != nullptr))
        return cancelledResult();

    const auto& facts = owner.heldFacts;

    if (folderList != nullptr)
        *folderList = facts.folders;

    // Which rows the folder and group filters keep and which the search finds, decided side by
    // side; a row the search does not find on its own fields may still be found by its Finder tags.
    enum : char { inFoldersAndGroups = 1, found = 2 };
    std::vector<char> choice (rows.size(), 0);
    const auto decided = SolvaranLibrary::visitInStretches (rows.size(), rowsPerThread, [&] (size_t i)
    {
        if (i % pollInterval == 0 && cancelled())
            return false;

        const auto& row = rows[i];
        choice[i] = (char) ((row.isInAnyFolder (folders) && row.matchesGroupFilter (query.groupIds) ? inFoldersAndGroups : 0)
                            | (filter.matches (row) ? found : 0));
        return true;
    });

    if (! decided)
        return cancelledResult();

    const auto localWithKey = [&] (size_t i) { return snapshot == nullptr && facts.pathKeys[i].isNotEmpty(); };
    const bool tagsMayMatch = snapshot == nullptr && filter.text.isNotEmpty() && filter.valid;
    size_t keptCount = 0;

    for (size_t i = 0; i < rows.size(); ++i)
    {
        if (i % pollInterval == 0 && cancelled())
            return cancelledResult();

        if ((choice[i] & found) == 0 && tagsMayMatch && localWithKey (i))
        {
            // The tags a row shows are its cached ones; a file's own tags are read only for rows
            // in the tempo window that the words do not find on their own fields.
            const auto& row = rows[i];
            const auto cached = owner.finderTagCache.find (facts.pathKeys[i]);
            const std::vector<SolvaranLibrary::FinderTag>* tags = cached != owner.finderTagCache.end() ? &cached->second : nullptr;

            if (tags == nullptr)
            {
                const auto bpm = row.effectiveBpm();
                const bool inTempoWindow = ! filter.hasBpmRange
                                           || (std::isfinite (bpm) && bpm > 0.0 && bpm >= filter.minBpm && bpm < filter.maxBpm);

                if (inTempoWindow)
                    tags = &cachedFinderTags (row.path);
            }

            if (tags != nullptr && ! tags->empty() && (choice[i] & inFoldersAndGroups) != 0)
            {
                auto tagged = row;
                tagged.finderTags = *tags;

                if (filter.matches (tagged))
                    choice[i] |= found;
            }
        }

        if (choice[i] == (inFoldersAndGroups | found))
            ++keptCount;
    }

    std::vector<size_t> chosen;
    chosen.reserve (keptCount);

    for (size_t i = 0; i < rows.size(); ++i)
        if (choice[i] == (inFoldersAndGroups | found))
            chosen.push_back (i);

    // A whole library's records are copied side by side: copying is most of the time a listing of
    // every row takes. Nothing changes the tag cache meanwhile. The records are first made empty
    // in one go on this thread, in huge pages: made in small pages, the first writes of a whole
    // library's records cost several times the copying itself.
    SolvaranLibrary::reserveRecords (result.tracks, chosen.size());
    result.tracks.resize (chosen.size());
    const auto copied = SolvaranLibrary::visitInStretches (chosen.size(), rowsPerThread, [&] (size_t j)
    {
        if (j % pollInterval == 0 && cancelled())
            return false;

        const auto i = chosen[j];
        auto& row = rows[i];
        auto& copy = result.tracks[j];

        if (! query.includeKeyEvidence)
        {
            // The held rows keep their evidence for the next planning; a listing that did not ask
            // for it does without, and its values are never copied.
            auto evidence = std::move (row.keyAnalysis);
            row.keyAnalysis = withoutEvidenceValues (evidence);
            copy = row;
            row.keyAnalysis = std::move (evidence);
        }
        else
        {
            copy = row;
        }

        if (localWithKey (i))
        {
            const auto cached = owner.finderTagCache.find (facts.pathKeys[i]);

            if (cached != owner.finderTagCache.end())
                copy.finderTags = cached->second;
        }

        return true;
    });

    if (! copied)
        return cancelledResult();

    // The Key column's order is the keys the rows show, made below: the listing's own key order
    // would be undone at once.
    const auto byShownKey = request.keyOrderAsShown && query.sortKey == SolvaranLibrary::SortKey::key && query.limit <= 0 && query.offset <= 0;
    auto ordering = query;

    if (byShownKey)
        ordering.sortKey = SolvaranLibrary::SortKey::name;

    if (positions == nullptr)
        SolvaranLibrary::orderAndPage (result, ordering);
    else
        SolvaranLibrary::orderAndPage (result, ordering, chosen);

    if (byShownKey)
    {
        // The table's Key column orders by the keys its rows show; a row whose keys wait for its
        // stored evidence is read for them here, as showing it would.
        const auto read = SolvaranLibrary::visitInStretches (result.tracks.size(), rowsPerThread, [&] (size_t j)
        {
            if (j % pollInterval == 0 && cancelled())
                return false;

            if (result.tracks[j].deferredKeyEvidenceJson.isNotEmpty())
                resolveDeferredTrackFields (result.tracks[j]);

            return true;
        });

        if (! read || cancelled())
            return cancelledResult();

        auto order = SolvaranLibrary::shownKeyOrder (result.tracks, query.descending);

        if (positions != nullptr)
            SolvaranLibrary::applyOrder (chosen, order);

        SolvaranLibrary::applyOrder (result.tracks, std::move (order));
    }

    if (positions != nullptr)
        *positions = std::move (chosen);

    return result;
}

//==============================================================================
SolvaranLibraryCoordinator::RefreshResult SolvaranLibraryCoordinator::RefreshPass::run()
{
    // A reading the next refresh of another kind will not take is not kept for it.
    if (! request.fullReload || request.fromAgentSnapshot)
        SolvaranBackgroundRelease::release (std::exchange (owner.spareEvidence, std::nullopt));

    auto result = list();

    // Stopped by a newer request after the whole library was read for this reload: the next
    // refresh, which takes the reload over, answers from this reading instead of making another.
    if (result.canceled && request.fullReload && evidenceRead && ! evidenceRows.empty() && owner.heldListing.has_value()
        && owner.heldListing->reloadGeneration == request.reloadGeneration)
    {
        SolvaranBackgroundRelease::release (std::exchange (owner.spareEvidence,
                                                           SpareEvidence { request.reloadGeneration, std::move (evidenceRows) }));
    }

    return result;
}

SolvaranLibraryCoordinator::RefreshResult SolvaranLibraryCoordinator::RefreshPass::list()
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

    // A snapshot's availabilities are worked out once for as long as it is held; each request
    // finds its rows' by their places among the snapshot's.
    if (snapshot != nullptr)
    {
        if (! prepareSnapshotFacts())
            return canceledResult();

        unavailablePaths = owner.heldFacts.unavailablePaths;
    }

    // A full reload of the whole library reads every row once, with its key evidence, and takes
    // both the rows listed and the planning tracks from that read. The planner needs the evidence;
    // a listing that was not asked for it keeps it only in the planning copies, so that a library
    // is held once with its evidence, not twice. (The database's reading does so whatever the
    // filters, see addPlanning.)
    const auto& asked = request.query;
    const bool planningFromListing = snapshot != nullptr && fullReload && listsEverything();
    const bool evidenceOnlyForPlanning = planningFromListing && ! asked.includeKeyEvidence;
    auto query = asked;
    query.includeKeyEvidence = asked.includeKeyEvidence || planningFromListing;

    juce::StringArray folderList;
    std::vector<size_t> positions;
    auto listing = loadLibrary (query, request.folders, &folderList, snapshot != nullptr ? &positions : nullptr);

    if (listing.cancelled || cancelled())
        return canceledResult();

    const auto filter = request.viewFilter;
    const bool needsAvailability = filter == ViewFilter::readyToMix || filter == ViewFilter::needsAttention
                                   || filter == ViewFilter::unavailableFiles;
    const bool filtered = (int) filter >= (int) ViewFilter::readyToMix && (int) filter <= (int) ViewFilter::favourites;

    std::unordered_set<juce::String> excluded;

    for (const auto& key : request.excludedPathKeys)
        excluded.insert (key);

    auto listed = baseResult();
    listed.hasListing = true;
    listed.folders = folderList;
    listed.error = listing.error;
    listed.totalCount = listing.trackCount;

    std::vector<PendingCheck> checks;
    std::vector<Track> candidates;

    if (listing.error.isEmpty())
    {
        // A view that chooses rows by their files' availability (the window's own listing): every
        // row's file is tested up front on several threads, not one at a time in the pass below.
        const auto tested = needsAvailability && snapshot == nullptr
                                ? testFiles (listing.tracks.size(), [&] (size_t i) -> const juce::String& { return listing.tracks[i].path; })
                                : std::vector<char>();
        const auto& facts = owner.heldFacts;
        // With a snapshot, each row's place among the snapshot's rows (loadLibrary's positions).
        const auto snapshotRow = [&] (size_t at) { return positions[at]; };
        jassert (snapshot == nullptr || positions.size() == listing.tracks.size());
        listed.availability.reserve (listing.tracks.size());
        // Room for every row as a planning candidate, instead of moving the candidates' records
        // each time the list grows; pages of room never used are never touched.
        candidates.reserve (planningFromListing ? listing.tracks.size() : 0);
        // The rows kept are moved forward within the listing's own list, which then becomes the
        // result's: a second list of a whole library's records is never allocated.
        auto& rows = listing.tracks;
        size_t kept = 0;

        // Whether the Mix leaves out the row at `at` (a path key is made only when it leaves out
        // any track at all).
        const auto isLeftOut = [&] (size_t at)
        {
            return ! excluded.empty()
                   && excluded.count (snapshot != nullptr ? facts.referenceKeys[snapshotRow (at)]
                                                          : SolvaranLibrary::pathKey (rows[at].referenceKey())) != 0;
        };

        // Which rows the view keeps, decided side by side when no row waits on this thread's own
        // file tests (each file tested above, or availability not needed) and no planning copies
        // are made from the rows.
        std::vector<char> inView;
        std::vector<juce::String> tagKeys;   // the Finder-tag cache's key of each listed local file found

        if (filtered && ! fullReload && (! needsAvailability || snapshot != nullptr || ! tested.empty()))
        {
            inView.assign (rows.size(), 0);

            if (snapshot == nullptr)
                tagKeys.resize (rows.size());

            const auto decided = SolvaranLibrary::visitInStretches (rows.size(), rowsPerThread, [&] (size_t at)
            {
                if (at % pollInterval == 0 && cancelled())
                    return false;

                auto& row = rows[at];
                const auto availability = row.isSharedCollectionTrack() ? Availability::available
                                          : ! needsAvailability         ? Availability::unknown
                                          : snapshot != nullptr         ? facts.rowAvailability[snapshotRow (at)]
                                          : tested[at] != 0             ? Availability::available
                                                                        : Availability::unavailable;
                readWhatViewsDecideOn (row);
                inView[at] = matchesViewFilter (row, availability, isLeftOut (at), filter) ? 1 : 0;

                if (inView[at] != 0 && snapshot == nullptr && availability == Availability::available && isLocalRow (row))
                    tagKeys[at] = SolvaranLibrary::pathKey (row.path);

                return true;
            });

            if (! decided)
                return canceledResult();
        }

        for (size_t at = 0; at < rows.size(); ++at)
        {
            auto& row = rows[at];

            if (cancelled())
                return canceledResult();

            if (! inView.empty() && inView[at] == 0)
            {
                // A missing file the view leaves out is still one to look for again.
                if (! tested.empty() && tested[at] == 0 && ! row.isSharedCollectionTrack())
                    lookupPath (row.path, false);

                continue;
            }

            const auto looked = snapshot != nullptr ? facts.rowAvailability[snapshotRow (at)] : Availability::unknown;
            // (A file found, in a view decided side by side, is known as found without keeping it
            // for later lookups in this pass: there are none.)
            auto availability = row.isSharedCollectionTrack()                      ? Availability::available
                                : ! needsAvailability                              ? Availability::unknown
                                : snapshot != nullptr                              ? looked
                                : tested.empty()                                   ? lookup (row)
                                : ! inView.empty() && tested[at] != 0              ? Availability::available
                                                                                   : lookupPath (row.path, tested[at] != 0);
            const bool eligible = planningFromListing && row.isEligible (availability, false);

            if (filtered && inView.empty())
            {
                readWhatViewsDecideOn (row);

                if (! matchesViewFilter (row, availability, isLeftOut (at), filter))
                {
                    if (eligible)
                        candidates.push_back (std::move (row));   // not listed: the planning copy is the only one

                    continue;
                }
            }

            if (snapshot == nullptr && availability == Availability::available && isLocalRow (row))
            {
                const auto cached = tagKeys.empty() ? owner.finderTagCache.end() : owner.finderTagCache.find (tagKeys[at]);
                row.finderTags = cached != owner.finderTagCache.end() ? cached->second : cachedFinderTags (row.path);
            }

            if (availability == Availability::unknown)
                checks.push_back ({ (std::uint64_t) kept, row.path, row.finderTags, looked });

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
            {
                rows[kept] = std::move (row);

                if (snapshot != nullptr)
                    positions[kept] = positions[at];
            }

            ++kept;
            listed.availability.push_back (availability);
        }

        rows.erase (rows.begin() + (std::ptrdiff_t) kept, rows.end());
        listed.tracks = std::move (rows);

        if (snapshot != nullptr)
        {
            // The snapshot's keys, shared: not worked out again for every listing.
            std::vector<juce::String> keys;
            keys.reserve (kept);

            for (size_t at = 0; at < kept; ++at)
                keys.push_back (facts.referenceKeys[positions[at]]);

            listed.listingIndex = SolvaranLibrary::ListingIndex::makeWithKeys (listed.tracks, std::move (keys),
                                                                               [this] { return cancelled(); });
        }
        else
        {
            listed.listingIndex = SolvaranLibrary::ListingIndex::make (listed.tracks, [this] { return cancelled(); });
        }

        if (listed.listingIndex == nullptr)
            return canceledResult();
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
                const auto availability = snapshot != nullptr ? check.fromSnapshot
                                          : present.empty()   ? lookupPath (check.path)
                                                              : lookupPath (check.path, present[i] != 0);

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
    else if (snapshot == nullptr)
    {
        // The full reload read the whole library with its evidence: the planning tracks come from
        // that reading, in the listing's order when nothing narrowed the listing, else by name.
        source.error = listingError;

        if (evidenceRead && listingError.isEmpty())
        {
            const auto inListingOrder = listsEverything();
            const auto sortKey = inListingOrder ? request.query.sortKey : SolvaranLibrary::SortKey::name;
            SolvaranLibrary::applyOrder (evidenceRows, SolvaranLibrary::listingOrder (evidenceRows, sortKey,
                                                                                      inListingOrder && request.query.descending));
            source.tracks = std::move (evidenceRows);
        }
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

    // The Mix page finds its tracks and the earlier paths of moved ones here; working out a whole
    // library's path keys on the message thread held the host's thread at every listing.
    working.planningIndex = SolvaranLibrary::ListingIndex::make (working.planningTracks, [this] { return cancelled(); },
                                                                 SolvaranLibrary::ListingIndex::Use::planning);

    if (working.planningIndex == nullptr)
        return false;

    return true;
}
