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
#include <limits>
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

    /** A view decides on a row's status, keys, rating and path, which the row holds as read,
        except keys worked out from its stored key evidence: only then is its stored JSON read
        first. The rest stays unread for when the row is shown. */
    void readWhatViewsDecideOn (Track& row)
    {
        if (row.deferredKeyEvidenceJson.isNotEmpty())
            resolveDeferredTrackFields (row);
    }

    /** Whether the held row shows what the library's outline of its track (readLibraryOutline)
        holds, the rating aside. */
    bool showsOutline (const Track& row, const Track& stored)
    {
        return row.path == stored.path && row.portableId == stored.portableId && row.fileName == stored.fileName
            && row.parentPath == stored.parentPath && row.extension == stored.extension && row.fileSize == stored.fileSize
            && row.modifiedTimeMs == stored.modifiedTimeMs && row.contentHash == stored.contentHash
            && row.scannedTimeMs == stored.scannedTimeMs && row.status == stored.status && row.error == stored.error
            && row.sampleRate == stored.sampleRate && row.numChannels == stored.numChannels
            && row.lengthInSamples == stored.lengthInSamples && row.durationSeconds == stored.durationSeconds
            && row.groupId == stored.groupId && row.group == stored.group && row.bpmOverride == stored.bpmOverride;
    }

    bool sameGems (const std::vector<SolvaranLibrary::SavedGem>& a, const std::vector<SolvaranLibrary::SavedGem>& b)
    {
        return std::equal (a.begin(), a.end(), b.begin(), b.end(), [] (const SolvaranLibrary::SavedGem& x, const SolvaranLibrary::SavedGem& y)
        {
            return x.sourcePath == y.sourcePath && x.destinationPath == y.destinationPath && x.sourceFileName == y.sourceFileName
                && x.destinationFileName == y.destinationFileName && x.keyProfileId == y.keyProfileId
                && x.transitionSummary == y.transitionSummary && x.contextJson == y.contextJson && x.rank == y.rank
                && x.createdTimeMs == y.createdTimeMs && x.updatedTimeMs == y.updatedTimeMs;
        });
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

    /** What a pass still holds as it ends goes to the release thread: above all a pass stopped
        half-way holds a listing or planning copies of a whole library, and the window's closing
        waits for this thread, which spent seconds freeing them. Empty containers are left alone. */
    template <typename Container>
    void releaseLeftover (Container& container)
    {
        if (! container.empty())
            SolvaranBackgroundRelease::release (std::exchange (container, {}));
    }

    void releaseLeftover (SolvaranLibraryCoordinator::RefreshResult& result)
    {
        if (! result.tracks.empty() || result.planningTracks != nullptr || ! result.availabilityUpdates.empty()
            || result.listingIndex != nullptr || result.planningIndex != nullptr)
            SolvaranBackgroundRelease::release (std::exchange (result, {}));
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

SolvaranLibrary::Track::Availability SolvaranLibraryCoordinator::RefreshPass::lookupPath (const juce::String& path)
{
    if (snapshot != nullptr)
    {
        // What the snapshot does not list stays unknown: only a later snapshot can tell.
        const auto& known = owner.heldFacts.availabilityByKey;
        const auto found = known.find (SolvaranLibrary::pathKey (path));
        return found != known.end() ? found->second : Availability::unknown;
    }

    const auto key = SolvaranLibrary::pathKey (path);
    auto found = owner.fileAvailability.find (key);

    if (found == owner.fileAvailability.end())
        found = owner.fileAvailability.emplace (key, existsAsRegularFile (path) ? Availability::available : Availability::unavailable).first;

    if (found->second == Availability::unavailable)
        noteUnavailable (key, path);

    return found->second;
}

bool SolvaranLibraryCoordinator::RefreshPass::lookupPaths (size_t count, const std::function<const juce::String& (size_t)>& keyAt,
                                                           const std::function<const juce::String& (size_t)>& pathAt,
                                                           std::vector<Availability>& found)
{
    // A library's files are many, and each test waits on the file system: the files nothing is
    // kept of are tested side by side. (What is kept is looked up on this thread: a look costs
    // less than handing it to another thread on a busy machine.)
    constexpr size_t filesPerThread = 2048;
    const auto& kept = owner.fileAvailability;
    found.assign (count, Availability::unknown);
    std::vector<size_t> untested;

    for (size_t i = 0; i < count; ++i)
    {
        if (i % pollInterval == 0 && cancelled())
            return false;

        const auto entry = kept.find (keyAt (i));

        if (entry != kept.end())
            found[i] = entry->second;
        else
            untested.push_back (i);
    }

    const auto tested = SolvaranLibrary::visitInStretches (untested.size(), filesPerThread, [&] (size_t j)
    {
        if (j % 256 == 0 && cancelled())
            return false;

        const auto i = untested[j];
        found[i] = existsAsRegularFile (pathAt (i)) ? Availability::available : Availability::unavailable;
        return true;
    });

    if (! tested)
        return false;

    for (const auto i : untested)
        owner.fileAvailability.emplace (keyAt (i), found[i]);

    for (size_t i = 0; i < count; ++i)
        if (found[i] == Availability::unavailable)
            noteUnavailable (keyAt (i), pathAt (i));

    return true;
}

void SolvaranLibraryCoordinator::RefreshPass::noteUnavailable (const juce::String& key, const juce::String& path)
{
    if (unavailableKeys.insert (key).second)
        unavailablePaths.add (path);
}

const std::vector<SolvaranLibrary::FinderTag>& SolvaranLibraryCoordinator::RefreshPass::cachedFinderTags (const juce::String& path)
{
    return cachedFinderTags (path, SolvaranLibrary::pathKey (path));
}

const std::vector<SolvaranLibrary::FinderTag>& SolvaranLibraryCoordinator::RefreshPass::cachedFinderTags (const juce::String& path,
                                                                                                        const juce::String& key)
{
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

    if (! owner.heldListing.has_value() || changes.empty())
        return;

    // A rating sort of the held rows no longer holds.
    owner.heldFacts.orderedBy.reset();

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

    // A full reload reads them with every other track, and brings planning tracks of its own;
    // but a reading of the whole library this reload made before they were noted is not made
    // again for them: they are compared with it once the reload is published.
    if (request.fullReload)
    {
        if (owner.spareEvidence.has_value() && owner.spareEvidence->reloadGeneration >= request.reloadGeneration)
        {
            leftForLater = std::move (changes);
            return false;
        }

        SolvaranBackgroundRelease::release (std::move (changes));
        return true;
    }

    if (changes->elsewhere)
    {
        // A request posted after the change is answered from the rows held first: comparing
        // the whole library with them takes seconds at a large library. So is one whose rows
        // were never listed (a search typed before a change told while it waited): only the
        // rows of a listing already shown wait for the comparison.
        const auto notAnswered = request.generation > changes->notedGeneration || request.generation > owner.listedGeneration;

        if (notAnswered && ! request.listsOnlyChanges && owner.heldListing.has_value() && owner.heldListing->answers (query))
        {
            leftForLater = std::move (changes);
            return false;
        }

        // Another program's change: the tracks it touched are found by comparing, and read alone.
        // When that cannot answer, the planning result without its base has the window read the
        // library whole; until then the rows held stay as they are. A newer request stops the
        // comparison, and is answered first.
        publishChangedGems();
        const auto found = changes->planningTracks != nullptr ? findChangesElsewhere (query) : std::nullopt;

        if (! found.has_value() && cancelled())
        {
            leftForLater = std::move (changes);
            return false;
        }

        if (! found.has_value())
        {
            publishChangedPlanning (*changes, nullptr, {}, {});
            SolvaranBackgroundRelease::release (std::move (changes));
            return true;
        }

        changes->paths.addArray (*found);

        if (changes->paths.isEmpty())
        {
            // Nothing the rows show changed: they show the change as they are.
            owner.heldListing->changesShown = std::max (owner.heldListing->changesShown, changes->changeNumber);
            SolvaranBackgroundRelease::release (std::move (changes));
            return false;
        }
    }

    if (owner.beforeChangedTracksTaken != nullptr)
        owner.beforeChangedTracksTaken();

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

    // A changed track's file is looked at again: the scan may have found it gone, or back.
    for (const auto& path : changed)
    {
        const auto key = SolvaranLibrary::pathKey (path);
        owner.finderTagCache.erase (key);
        owner.fileAvailability.erase (key);
    }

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

    // Each held row of a changed track takes its new reading in its place, a track no longer
    // stored leaves, a new one joins at the end; what is worked out about the held rows follows
    // them (the changed rows alone worked out again), so that an edit of a few tracks costs those
    // tracks, not a library's.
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
    auto& facts = owner.heldFacts;
    const auto factsHeld = facts.rows == &held;
    const auto keysHeld = factsHeld && facts.pathKeys.size() == held.size();
    std::vector<char> placed (read.tracks.size(), 0);
    constexpr auto gone = std::numeric_limits<size_t>::max();
    std::vector<size_t> placeNow;          // per held row before: its place after, or gone
    std::vector<size_t> changedRows;       // the places after of rows read anew
    juce::StringArray goneFolders;
    placeNow.reserve (held.size());
    size_t kept = 0;

    for (size_t i = 0; i < held.size(); ++i)
    {
        auto& row = held[i];

        if (isLocalRow (row) && changed.count (row.path) != 0)
        {
            const auto found = readAt.find (row.path);

            if (found == readAt.end())
            {
                goneFolders.addIfNotAlreadyThere (row.folderPath());
                placeNow.push_back (gone);
                continue;
            }

            if (row.folderPath() != read.tracks[found->second].folderPath())
                goneFolders.addIfNotAlreadyThere (row.folderPath());

            row = heldCopy (read.tracks[found->second]);
            placed[found->second] = 1;
            changedRows.push_back (kept);
        }

        if (kept != i)
        {
            held[kept] = std::move (row);

            if (keysHeld)
                facts.pathKeys[kept] = std::move (facts.pathKeys[i]);
        }

        placeNow.push_back (kept);
        ++kept;
    }

    held.erase (held.begin() + (std::ptrdiff_t) kept, held.end());

    if (keysHeld)
        facts.pathKeys.resize (kept);

    for (size_t i = 0; i < read.tracks.size(); ++i)
    {
        if (placed[i] == 0)
        {
            changedRows.push_back (held.size());
            held.push_back (heldCopy (read.tracks[i]));

            if (keysHeld)
                facts.pathKeys.push_back (isLocalRow (held.back()) ? SolvaranLibrary::pathKey (held.back().path) : juce::String());
        }
    }

    owner.heldListing->changesShown = std::max (owner.heldListing->changesShown, changes->changeNumber);

    if (! factsHeld)
        return true;

    // The index of the last listing names places that moved: the next listing makes its own.
    facts.indexedPlaces.clear();
    facts.listingIndex.reset();

    if (! keysHeld)
        facts.pathKeys.clear();

    for (const auto at : changedRows)
    {
        if (keysHeld)
            facts.pathKeys[at] = isLocalRow (held[at]) ? SolvaranLibrary::pathKey (held[at].path) : juce::String();

        // The rows held keep their stored fields read once every row's were.
        if (facts.fieldsRead)
            resolveDeferredTrackFields (held[at]);
    }

    if (facts.hasFolders)
    {
        // A folder joins the list with a row that lies in it; one a row left goes when no other
        // row lies in it.
        for (const auto at : changedRows)
            if (const auto folder = held[at].folderPath(); folder.isNotEmpty() && ! facts.folders.contains (folder))
                facts.hasFolders = false;

        for (const auto& folder : goneFolders)
        {
            if (folder.isEmpty() || ! facts.hasFolders)
                continue;

            const auto stillHeld = std::any_of (held.begin(), held.end(), [&folder] (const Track& row)
            {
                return isLocalRow (row) && (row.parentPath.isNotEmpty() ? row.parentPath == folder : row.folderPath() == folder);
            });

            if (! stillHeld)
                facts.hasFolders = false;
        }
    }

    if (facts.orderedBy.has_value())
    {
        // The rows kept keep their order; each row read anew takes the place its sort gives it.
        const auto sortKey = facts.orderedBy->first;
        const auto descending = facts.orderedBy->second;
        std::vector<char> isChanged (held.size(), 0);

        for (const auto at : changedRows)
            isChanged[at] = 1;

        std::vector<size_t> order;
        order.reserve (held.size());
        const auto keep = [&] (size_t before)
        {
            if (const auto now = placeNow[before]; now != gone && isChanged[now] == 0)
                order.push_back (now);
        };

        if (facts.order.empty())
            for (size_t before = 0; before < placeNow.size(); ++before)
                keep (before);
        else
            for (const auto before : facts.order)
                keep (before);

        const auto rowBefore = [&] (size_t a, size_t b) { return held[a].sortsBefore (held[b], sortKey, descending); };

        for (const auto at : changedRows)
            order.insert (std::upper_bound (order.begin(), order.end(), at, rowBefore), at);

        facts.order = std::move (order);
    }

    return true;
}

std::optional<juce::StringArray> SolvaranLibraryCoordinator::RefreshPass::findChangesElsewhere (const SolvaranLibrary::Query& query)
{
    // Only rows held for this library and key context can be compared with it.
    if (! owner.heldListing.has_value() || ! owner.heldListing->answers (query) || ! owner.heldListing->sharedCollections.has_value())
        return std::nullopt;

    const auto& held = owner.heldListing->tracks;
    const auto& facts = owner.heldFacts;
    const auto keysKnown = facts.rows == &held && facts.pathKeys.size() == held.size();
    const auto keyOf = [&] (size_t i) { return keysKnown ? facts.pathKeys[i] : SolvaranLibrary::pathKey (held[i].path); };

    std::unordered_map<juce::String, size_t, PathKeyBytes, PathKeyBytes> localAt;
    localAt.reserve (held.size());

    for (size_t i = 0; i < held.size(); ++i)
        if (isLocalRow (held[i]))
            localAt.emplace (held[i].path, i);

    std::vector<char> stored (held.size(), 0);
    juce::StringArray changed;
    SolvaranLibrary::LibraryOutline outline;
    outline.track = [&] (const Track& track)
    {
        const auto found = localAt.find (track.path);

        if (found == localAt.end())
        {
            changed.add (track.path);
        }
        else
        {
            const auto i = found->second;
            stored[i] = 1;

            if (! showsOutline (held[i], track) || held[i].personalRating != outline.ratingOf (keyOf (i)))
                changed.add (track.path);
        }

        return changed.size() <= mostChangedTracksReadAlone;
    };

    // A newer request stops the reading: the change is taken after that request is answered.
    auto outlineQuery = query;
    outlineQuery.shouldCancel = [this] { return cancelled(); };

    const auto read = SolvaranLibrary::readLibraryOutline (outlineQuery, outline);

    if (read.cancelled || read.error.isNotEmpty() || outline.sharedCollections != *owner.heldListing->sharedCollections)
        return std::nullopt;

    for (size_t i = 0; i < held.size(); ++i)
    {
        const auto& row = held[i];

        // A shared collection's tracks are read with the whole library only.
        if (row.isSharedCollectionTrack() && row.personalRating != outline.ratingOf (SolvaranLibrary::pathKey (row.referenceKey())))
            return std::nullopt;

        if (isLocalRow (row) && stored[i] == 0)
            changed.add (row.path);
    }

    if (changed.size() > mostChangedTracksReadAlone)
        return std::nullopt;

    return changed;
}

SolvaranLibraryCoordinator::GemReading SolvaranLibraryCoordinator::RefreshPass::readSavedGems() const
{
    return owner.readSavedGems (resolveLibraryDatabaseFile (request.query.databasePath));
}

bool SolvaranLibraryCoordinator::takeListedGems (const GemReading& reading)
{
    {
        const std::lock_guard<std::mutex> lock (refreshMutex);

        if (operationGems.has_value() && operationGems->number > listedGemsReading)
        {
            listedGems = std::move (operationGems->listing.gems);
            listedGemsReading = operationGems->number;
        }

        operationGems.reset();
    }

    if (reading.number < listedGemsReading)
        return false;

    const auto changed = ! listedGems.has_value() || ! sameGems (*listedGems, reading.listing.gems);
    listedGems = reading.listing.gems;
    listedGemsReading = reading.number;
    return changed;
}

void SolvaranLibraryCoordinator::RefreshPass::publishChangedGems()
{
    auto gems = readSavedGems();

    if (gems.listing.error.isNotEmpty())
        return;

    // Gems a Gem operation read after this reading began are newer: they stay.
    if (! owner.takeListedGems (gems))
        return;

    auto listed = baseResult();
    listed.isFinal = false;
    listed.hasSavedGems = true;
    listed.savedGemsReading = gems.number;
    listed.savedGems = std::move (gems.listing.gems);
    const std::lock_guard<std::mutex> lock (owner.refreshMutex);

    if (! owner.refreshStop)
        owner.refreshResults.push_back (std::move (listed));
}

void SolvaranLibraryCoordinator::RefreshPass::publishChangedPlanning (TrackChanges& changes, const std::vector<Track>* read,
                                                                      const std::unordered_set<juce::String>& changed,
                                                                      const juce::String& error)
{
    // Changes found by comparing always answer: without their base, the window reads everything.
    if (changes.planningTracks == nullptr && ! changes.elsewhere)
        return;

    if (read == nullptr)
    {
        // The window reads the library whole: changes left for its planning tracks go with it.
        SolvaranBackgroundRelease::release (std::exchange (owner.planningChanges, std::nullopt));
        auto planning = baseResult();
        planning.isFinal = false;
        planning.hasPlanning = true;
        planning.planningError = error;
        planning.changedPaths = changes.paths;
        SolvaranBackgroundRelease::release (std::move (changes.planningTracks));
        const std::lock_guard<std::mutex> lock (owner.refreshMutex);

        if (! owner.refreshStop)
            owner.refreshResults.push_back (std::move (planning));

        return;
    }

    // The changed tracks that may be planned are decided now, while their files are looked up
    // for this listing; they are taken into the planning tracks once the rows are published
    // (publishPlanningChanges), in the order a full reload for this request would give them.
    PlanningChanges left;
    left.changes.paths = changes.paths;
    left.changes.planningTracks = std::move (changes.planningTracks);
    left.changed = changed;
    const auto inListingOrder = listsEverything();
    left.sortKey = inListingOrder ? request.query.sortKey : SolvaranLibrary::SortKey::name;
    left.descending = inListingOrder && request.query.descending;

    for (const auto& row : *read)
        if (row.isEligible (lookup (row), false))
            left.plannable.push_back (row);

    if (owner.planningChanges.has_value())
    {
        owner.planningChanges->merge (left);
        SolvaranBackgroundRelease::release (std::move (left));
    }
    else
    {
        owner.planningChanges = std::move (left);
    }
}

void SolvaranLibraryCoordinator::PlanningChanges::merge (PlanningChanges& later)
{
    // An earlier reading of a track read again later is the older.
    std::vector<SolvaranLibrary::Track> kept;

    for (auto& row : plannable)
        if (later.changed.count (row.path) == 0)
            kept.push_back (std::move (row));

    for (auto& row : later.plannable)
        kept.push_back (std::move (row));

    std::swap (plannable, kept);
    later.plannable = std::move (kept);
    changed.insert (later.changed.begin(), later.changed.end());
    sortKey = later.sortKey;
    descending = later.descending;
    changes.merge (later.changes);
}

void SolvaranLibraryCoordinator::notePlanningOrder (const std::shared_ptr<const std::vector<Track>>& tracks,
                                                    const std::shared_ptr<const SolvaranLibrary::ListingIndex>& index,
                                                    SolvaranLibrary::SortKey sortKey, bool descending)
{
    planningOrder = PlanningOrder { tracks, index, sortKey, descending };
}

void SolvaranLibraryCoordinator::publishPlanningChanges()
{
    auto left = std::exchange (planningChanges, std::nullopt);

    if (! left.has_value())
        return;

    const auto releaseLeft = [&] { SolvaranBackgroundRelease::release (std::exchange (left, std::nullopt)); };

    if (left->changes.planningTracks == nullptr)
        return releaseLeft();

    if (beforePlanningChangesTaken != nullptr)
        beforePlanningChangesTaken();

    auto planning = RefreshResult();
    planning.hasPlanning = true;
    planning.changedPaths = left->changes.paths;
    {
        const std::lock_guard<std::mutex> lock (refreshMutex);
        planning.generation = latestRequestedGeneration;
    }

    const auto& given = *left->changes.planningTracks;
    const auto& changed = left->changed;
    const auto sortKey = left->sortKey;
    const auto descending = left->descending;

    // The planning tracks given, without the changed ones, keep their order; each changed track
    // that may be planned joins them where the order puts it. That is the order a full reload
    // gives when the given tracks stand in it, which the window's own do (planningOrder);
    // tracks in another order are ordered whole.
    const auto& order = planningOrder;
    const auto sameOwner = [] (const auto& weak, const auto& shared) { return ! weak.owner_before (shared) && ! shared.owner_before (weak); };
    const auto inOrder = order.has_value() && order->sortKey == sortKey && order->descending == descending
                         && sameOwner (order->tracks, left->changes.planningTracks);
    const auto earlierIndex = inOrder ? order->index.lock() : nullptr;

    std::vector<const Track*> sources;
    std::vector<std::uint32_t> earlierPlaces;   // per planned track: its place among the given ones, or none
    sources.reserve (given.size() + left->plannable.size());
    earlierPlaces.reserve (given.size() + left->plannable.size());

    for (size_t i = 0; i < given.size(); ++i)
    {
        const auto& row = given[i];

        if (! isLocalRow (row) || changed.count (row.path) == 0)
        {
            sources.push_back (&row);
            earlierPlaces.push_back ((std::uint32_t) i);
        }
    }

    const auto before = [sortKey, descending] (const Track* a, const Track* b) { return a->sortsBefore (*b, sortKey, descending); };

    if (inOrder)
    {
        std::vector<const Track*> joining;

        for (const auto& row : left->plannable)
            joining.push_back (&row);

        std::stable_sort (joining.begin(), joining.end(), before);

        // From the last, so that each place found stays where it was for the ones before it.
        for (auto k = joining.size(); k-- > 0;)
        {
            const auto at = (size_t) (std::upper_bound (sources.begin(), sources.end(), joining[k], before) - sources.begin());
            sources.insert (sources.begin() + (std::ptrdiff_t) at, joining[k]);
            earlierPlaces.insert (earlierPlaces.begin() + (std::ptrdiff_t) at, SolvaranLibrary::ListingIndex::noPlace);
        }
    }
    else
    {
        for (const auto& row : left->plannable)
        {
            sources.push_back (&row);
            earlierPlaces.push_back (SolvaranLibrary::ListingIndex::noPlace);
        }
    }

    std::vector<Track> tracks;
    SolvaranLibrary::reserveRecords (tracks, sources.size());
    tracks.resize (sources.size());
    SolvaranLibrary::visitInStretches (sources.size(), rowsPerThread, [&] (size_t j)
    {
        tracks[j] = *sources[j];
        return true;
    });

    if (inOrder && earlierIndex != nullptr && earlierIndex->trackCount() == given.size())
    {
        planning.planningIndex = SolvaranLibrary::ListingIndex::remake (*earlierIndex, tracks, earlierPlaces,
                                                                        SolvaranLibrary::ListingIndex::Use::planning);
    }
    else
    {
        if (! inOrder)
            SolvaranLibrary::applyOrder (tracks, SolvaranLibrary::listingOrder (tracks, sortKey, descending));

        planning.planningIndex = SolvaranLibrary::ListingIndex::make (tracks, {}, SolvaranLibrary::ListingIndex::Use::planning);
    }

    planning.planningTracks = std::make_shared<const std::vector<Track>> (std::move (tracks));
    planning.planningBase = std::move (left->changes.planningTracks);
    notePlanningOrder (planning.planningTracks, planning.planningIndex, sortKey, descending);
    releaseLeft();
    const std::lock_guard<std::mutex> lock (refreshMutex);

    if (! refreshStop)
        refreshResults.push_back (std::move (planning));
    else
        SolvaranBackgroundRelease::release (std::move (planning));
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

    if (request.listsOnlyChanges && ! tracksChanged)
    {
        result.cancelled = true;
        return nullptr;
    }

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

    // Every change told before the reading begins is stored by then, and read.
    std::uint64_t changesRead = 0;
    {
        const std::lock_guard<std::mutex> lock (owner.refreshMutex);
        changesRead = owner.changeNotes;
    }

    // Read before the tracks, so that a collection stored meanwhile is told by the next comparison.
    auto collections = SolvaranLibrary::readSharedCollectionsOutline (whole);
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
    held.changesShown = changesRead;
    held.sharedCollections = std::move (collections);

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
        facts.forgetOrder();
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

bool SolvaranLibraryCoordinator::RefreshPass::orderFromHeldRows (const std::vector<Track>& rows, std::vector<size_t>& chosen,
                                                                 const SolvaranLibrary::Query& ordering)
{
    auto& facts = owner.heldFacts;
    const auto sort = std::make_pair (ordering.sortKey, ordering.descending);

    // Only the library's own held rows stay from one request to the next.
    if (facts.rows != &rows || ! owner.heldListing.has_value() || &owner.heldListing->tracks != &rows)
        return false;

    if (facts.orderedBy != sort)
    {
        // Ordering every held row costs about what ordering most of them does; a few are ordered
        // alone.
        if (chosen.size() * 2 < rows.size())
            return false;

        facts.order = SolvaranLibrary::listingOrder (rows, ordering.sortKey, ordering.descending);
        facts.orderedBy = sort;
    }

    // A stable order of every row, read over some of them, is the stable order of those rows.
    if (facts.order.empty())
        return true;

    std::vector<char> isChosen (rows.size(), 0);

    for (const auto i : chosen)
        isChosen[i] = 1;

    size_t at = 0;

    for (const auto i : facts.order)
        if (isChosen[i] != 0)
            chosen[at++] = i;

    return true;
}

SolvaranLibrary::QueryResult SolvaranLibraryCoordinator::RefreshPass::loadLibrary (const SolvaranLibrary::Query& query,
                                                                                   const juce::StringArray& folders,
                                                                                   juce::StringArray* folderList,
                                                                                   std::vector<size_t>* positions,
                                                                                   const ViewChoice* viewChoice)
{
    const auto filter = SolvaranLibrary::parseBpmFilter (query.searchText.trim());
    SolvaranLibrary::QueryResult result;
    auto* source = rowsToSelectFrom (query, result);

    if (source == nullptr)
        return result;

    auto& rows = *source;
    const auto cancelledResult = [&result]
    {
        releaseLeftover (result.tracks);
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
    // When nothing narrows the listing, every row is chosen without a look at any.
    // A row the words do not find has its cached tags looked up beside the matching (the cache
    // is only read there): most rows have none, and only the others are looked at further below.
    enum : char { inFoldersAndGroups = 1, found = 2, tagsToLookAt = 4 };
    const auto localWithKey = [&] (size_t i) { return snapshot == nullptr && facts.pathKeys[i].isNotEmpty(); };
    const bool tagsMayMatch = snapshot == nullptr && filter.text.isNotEmpty() && filter.valid;
    const auto choosesAll = folders.isEmpty() && query.groupIds.isEmpty() && filter.valid && ! filter.hasBpmRange && filter.text.isEmpty();
    std::vector<char> choice (rows.size(), choosesAll ? (char) (inFoldersAndGroups | found) : (char) 0);
    const auto decided = choosesAll || SolvaranLibrary::visitInStretches (rows.size(), rowsPerThread, [&] (size_t i)
    {
        if (i % pollInterval == 0 && cancelled())
            return false;

        const auto& row = rows[i];
        choice[i] = (char) ((row.isInAnyFolder (folders) && row.matchesGroupFilter (query.groupIds) ? inFoldersAndGroups : 0)
                            | (filter.matches (row) ? found : 0));

        if ((choice[i] & found) == 0 && tagsMayMatch && localWithKey (i))
        {
            const auto cached = owner.finderTagCache.find (facts.pathKeys[i]);

            if (cached == owner.finderTagCache.end() || ! cached->second.empty())
                choice[i] |= tagsToLookAt;
        }

        return true;
    });

    if (! decided)
        return cancelledResult();

    size_t keptCount = 0;

    for (size_t i = 0; i < rows.size(); ++i)
    {
        if (i % pollInterval == 0 && cancelled())
            return cancelledResult();

        if ((choice[i] & tagsToLookAt) != 0)
        {
            choice[i] &= (char) ~tagsToLookAt;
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

    // A view leaves rows out before the rest are ordered and copied: a view of a tenth of the
    // library copies a tenth of it. Paged listings page first and leave the view to the caller.
    const auto matched = chosen.size();
    const auto choosesView = viewChoice != nullptr && query.limit <= 0 && query.offset <= 0;

    if (choosesView && ! (*viewChoice) (rows, chosen))
        return cancelledResult();

    // The Key column's order is the keys the rows show, made below: the listing's own key order
    // would be undone at once.
    const auto byShownKey = request.keyOrderAsShown && query.sortKey == SolvaranLibrary::SortKey::key && query.limit <= 0 && query.offset <= 0;
    auto ordering = query;

    if (byShownKey)
        ordering.sortKey = SolvaranLibrary::SortKey::name;

    const auto orderedBeforeCopying = choosesView && orderFromHeldRows (rows, chosen, ordering);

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

    if (! orderedBeforeCopying)
    {
        if (positions == nullptr && ! choosesView)
            SolvaranLibrary::orderAndPage (result, ordering);
        else
            SolvaranLibrary::orderAndPage (result, ordering, chosen);
    }

    if (choosesView)
        result.trackCount = (int) matched;

    if (byShownKey)
    {
        // The table's Key column orders by the keys its rows show; a row whose keys wait for its
        // stored evidence is read for them here, as showing it would.
        const auto read = SolvaranLibrary::visitInStretches (result.tracks.size(), rowsPerThread, [&] (size_t j)
        {
            if (j % pollInterval == 0 && cancelled())
                return false;

            readWhatViewsDecideOn (result.tracks[j]);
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

    releaseLeftover (candidates);

    // Stopped by a newer request after the whole library was read for this reload: the next
    // refresh, which takes the reload over, answers from this reading instead of making another.
    if (result.canceled && request.fullReload && evidenceRead && ! evidenceRows.empty() && owner.heldListing.has_value()
        && owner.heldListing->reloadGeneration == request.reloadGeneration)
    {
        SolvaranBackgroundRelease::release (std::exchange (owner.spareEvidence,
                                                           SpareEvidence { request.reloadGeneration, std::move (evidenceRows) }));
    }

    releaseLeftover (evidenceRows);

    // Changes put off for the request, or for the reload's reading, wait for the next refresh.
    if (leftForLater.has_value())
    {
        {
            // Those noted meanwhile are the later ones.
            const std::lock_guard<std::mutex> lock (owner.refreshMutex);

            if (owner.trackChanges.has_value())
                leftForLater->merge (*owner.trackChanges);

            std::swap (owner.trackChanges, leftForLater);
        }

        SolvaranBackgroundRelease::release (std::exchange (leftForLater, std::nullopt));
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

    // A full reload tests every file again, and so does the first listing after a check of them.
    bool availabilityOutdated = false;

    {
        const std::lock_guard<std::mutex> lock (owner.refreshMutex);
        availabilityOutdated = std::exchange (owner.fileAvailabilityOutdated, false);
    }

    if (fullReload || availabilityOutdated)
        owner.fileAvailability.clear();

    // A snapshot's availabilities are worked out once for as long as it is held; each request
    // finds its rows' by their places among the snapshot's.
    if (snapshot != nullptr)
    {
        if (! prepareSnapshotFacts())
            return canceledResult();

        unavailablePaths = owner.heldFacts.unavailablePaths;
    }

    // A full reload of the whole snapshot takes both the rows listed and the planning tracks from
    // its rows. The planner needs the key evidence; a listing that was not asked for it lists the
    // rows without, and the planning tracks share the evidence of the snapshot's rows. (The
    // database's reading does so whatever the filters, see addPlanning.)
    const auto& asked = request.query;
    const bool planningFromListing = snapshot != nullptr && fullReload && listsEverything();
    const bool evidenceOnlyForPlanning = planningFromListing && ! asked.includeKeyEvidence;
    const auto& query = asked;

    const auto filter = request.viewFilter;
    const bool needsAvailability = filter == ViewFilter::readyToMix || filter == ViewFilter::needsAttention
                                   || filter == ViewFilter::unavailableFiles;
    const bool filtered = (int) filter >= (int) ViewFilter::readyToMix && (int) filter <= (int) ViewFilter::favourites;

    std::unordered_set<juce::String> excluded;

    for (const auto& key : request.excludedPathKeys)
        excluded.insert (key);

    // A local listing without a page leaves out what its view does not show before the rest is
    // ordered and copied, deciding on the held rows (loadLibrary's view choice); the availability
    // it decided on is kept for each held row.
    const bool viewChosenInListing = snapshot == nullptr && query.limit <= 0 && query.offset <= 0;
    std::vector<Availability> heldAvailability;

    const ViewChoice chooseView = [&] (std::vector<Track>& held, std::vector<size_t>& chosen)
    {
        if (! filtered)
            return true;

        const auto& facts = owner.heldFacts;

        if (needsAvailability)
        {
            // Every selected file: a missing one the view leaves out is still one to look for again.
            std::vector<size_t> files;

            for (const auto i : chosen)
                if (! held[i].isSharedCollectionTrack())
                    files.push_back (i);

            std::vector<Availability> found;

            if (! lookupPaths (files.size(), [&] (size_t k) -> const juce::String& { return facts.pathKeys[files[k]]; },
                               [&] (size_t k) -> const juce::String& { return held[files[k]].path; }, found))
                return false;

            heldAvailability.assign (held.size(), Availability::available);

            for (size_t k = 0; k < files.size(); ++k)
                heldAvailability[files[k]] = found[k];
        }

        // Rows whose keys wait for their stored evidence are read side by side first (keys read so
        // may order the rows otherwise); the view then decides on each row on this thread.
        std::vector<size_t> unread;

        for (const auto i : chosen)
            if (held[i].deferredKeyEvidenceJson.isNotEmpty())
                unread.push_back (i);

        if (! unread.empty())
        {
            owner.heldFacts.forgetOrder();
            const auto read = SolvaranLibrary::visitInStretches (unread.size(), 256, [&] (size_t k)
            {
                if (k % 64 == 0 && cancelled())
                    return false;

                readWhatViewsDecideOn (held[unread[k]]);
                return true;
            });

            if (! read)
                return false;
        }

        size_t kept = 0;

        for (size_t j = 0; j < chosen.size(); ++j)
        {
            if (j % pollInterval == 0 && cancelled())
                return false;

            const auto i = chosen[j];
            const auto& row = held[i];
            const auto availability = needsAvailability              ? heldAvailability[i]
                                      : row.isSharedCollectionTrack() ? Availability::available
                                                                      : Availability::unknown;
            const auto leftOut = ! excluded.empty()
                                 && excluded.count (facts.pathKeys[i].isNotEmpty() ? facts.pathKeys[i]
                                                                                   : SolvaranLibrary::pathKey (row.referenceKey())) != 0;

            if (matchesViewFilter (row, availability, leftOut, filter))
                chosen[kept++] = i;
        }

        chosen.resize (kept);
        return true;
    };

    juce::StringArray folderList;
    std::vector<size_t> positions;
    RefreshResult listed, working;
    std::vector<PendingCheck> checks;
    auto listing = loadLibrary (query, request.folders, &folderList, snapshot != nullptr || viewChosenInListing ? &positions : nullptr,
                                viewChosenInListing ? &chooseView : nullptr);
    const juce::ScopeGuard leftoversReleased { [&]
    {
        releaseLeftover (listing.tracks);
        releaseLeftover (listed);
        releaseLeftover (working);
        releaseLeftover (checks);
    } };

    if (listing.cancelled || cancelled())
        return canceledResult();

    listed = baseResult();
    listed.hasListing = true;
    listed.folders = folderList;
    listed.error = listing.error;
    listed.totalCount = listing.trackCount;
    listed.changesShown = snapshot == nullptr && owner.heldListing.has_value() ? owner.heldListing->changesShown : 0;

    if (listing.error.isEmpty())
    {
        const auto& facts = owner.heldFacts;
        // With a snapshot or a view chosen in the listing, each row's place among the held rows
        // (loadLibrary's positions).
        const auto snapshotRow = [&] (size_t at) { return positions[at]; };
        jassert ((snapshot == nullptr && ! viewChosenInListing) || positions.size() == listing.tracks.size());
        listed.availability.reserve (listing.tracks.size());
        checks.reserve (needsAvailability ? 0 : listing.tracks.size());
        // Room for every row as a planning candidate, instead of moving the candidates' records
        // each time the list grows; pages of room never used are never touched.
        candidates.reserve (planningFromListing && ! evidenceOnlyForPlanning ? listing.tracks.size() : 0);
        candidatePlaces.reserve (evidenceOnlyForPlanning ? listing.tracks.size() : 0);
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

        // A view chosen in the listing lists each row with what is kept of its file, and tests
        // later only the files nothing is kept of: after the first listing, none.
        std::vector<Availability> keptAvailability;

        if (viewChosenInListing && ! needsAvailability)
        {
            keptAvailability.assign (rows.size(), Availability::unknown);
            const auto& kept = owner.fileAvailability;

            for (size_t at = 0; at < rows.size(); ++at)
            {
                if (at % pollInterval == 0 && cancelled())
                    return canceledResult();

                if (rows[at].isSharedCollectionTrack())
                    continue;

                const auto& key = facts.pathKeys[snapshotRow (at)];

                if (const auto entry = kept.find (key); entry != kept.end())
                    keptAvailability[at] = entry->second;

                if (keptAvailability[at] == Availability::unavailable)
                    noteUnavailable (key, rows[at].path);
            }
        }

        // Which rows the view keeps, decided side by side when no row waits on this thread's own
        // file tests (availability not needed, or the snapshot's) and no planning copies are made
        // from the rows; a view chosen in the listing has left out its rows already.
        std::vector<char> inView;

        if (filtered && ! fullReload && ! viewChosenInListing && (! needsAvailability || snapshot != nullptr))
        {
            inView.assign (rows.size(), 0);

            const auto decided = SolvaranLibrary::visitInStretches (rows.size(), rowsPerThread, [&] (size_t at)
            {
                if (at % pollInterval == 0 && cancelled())
                    return false;

                auto& row = rows[at];
                const auto availability = row.isSharedCollectionTrack() ? Availability::available
                                          : ! needsAvailability         ? Availability::unknown
                                                                        : facts.rowAvailability[snapshotRow (at)];
                readWhatViewsDecideOn (row);
                inView[at] = matchesViewFilter (row, availability, isLeftOut (at), filter) ? 1 : 0;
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
                continue;

            const auto looked = snapshot != nullptr ? facts.rowAvailability[snapshotRow (at)] : Availability::unknown;
            auto availability = row.isSharedCollectionTrack() ? Availability::available
                                : ! keptAvailability.empty()  ? keptAvailability[at]
                                : ! needsAvailability         ? Availability::unknown
                                : snapshot != nullptr         ? looked
                                : viewChosenInListing         ? heldAvailability[snapshotRow (at)]
                                                              : lookup (row);
            const bool eligible = planningFromListing && row.isEligible (availability, false);

            if (filtered && inView.empty() && ! viewChosenInListing)
            {
                readWhatViewsDecideOn (row);

                if (! matchesViewFilter (row, availability, isLeftOut (at), filter))
                {
                    // Not listed: the planning copy is the only one.
                    if (eligible && evidenceOnlyForPlanning)
                        candidatePlaces.push_back (snapshotRow (at));
                    else if (eligible)
                        candidates.push_back (std::move (row));

                    continue;
                }
            }

            if (snapshot == nullptr && availability == Availability::available && isLocalRow (row))
                row.finderTags = viewChosenInListing ? cachedFinderTags (row.path, facts.pathKeys[snapshotRow (at)])
                                                     : cachedFinderTags (row.path);

            if (availability == Availability::unknown)
                checks.push_back ({ (std::uint64_t) kept, row.path, row.finderTags, looked });

            if (eligible && evidenceOnlyForPlanning)
                candidatePlaces.push_back (snapshotRow (at));
            else if (eligible)
            {
                candidates.push_back (row);
            }

            if (kept != at)
            {
                rows[kept] = std::move (row);

                if (! positions.empty())
                    positions[kept] = positions[at];
            }

            ++kept;
            listed.availability.push_back (availability);
        }

        rows.erase (rows.begin() + (std::ptrdiff_t) kept, rows.end());
        listed.tracks = std::move (rows);

        if (! positions.empty())
            positions.resize (kept);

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
        else if (viewChosenInListing && facts.listingIndex != nullptr && facts.indexedPlaces == positions)
        {
            // The same rows in the same order as the last listing (every track again after a
            // view of some): its index is theirs.
            listed.listingIndex = facts.listingIndex;
        }
        else if (viewChosenInListing)
        {
            // The held rows' path keys, shared: a local row's reference is its path.
            std::vector<juce::String> keys;
            keys.reserve (kept);

            for (size_t at = 0; at < kept; ++at)
            {
                const auto& key = facts.pathKeys[positions[at]];
                keys.push_back (key.isNotEmpty() ? key : SolvaranLibrary::pathKey (listed.tracks[at].referenceKey()));
            }

            listed.listingIndex = SolvaranLibrary::ListingIndex::makeWithKeys (listed.tracks, std::move (keys),
                                                                               [this] { return cancelled(); });

            // Kept for a listing of every held row, the one that costs most to index (the Key
            // column's own order reads the listed rows' keys, not the held rows').
            if (listed.listingIndex != nullptr && kept == facts.pathKeys.size() && owner.heldListing.has_value()
                && facts.rows == &owner.heldListing->tracks && ! (request.keyOrderAsShown && query.sortKey == SolvaranLibrary::SortKey::key))
            {
                auto& held = owner.heldFacts;
                held.indexedPlaces = positions;
                held.listingIndex = listed.listingIndex;
            }
        }
        else
        {
            listed.listingIndex = SolvaranLibrary::ListingIndex::make (listed.tracks, [this] { return cancelled(); });
        }

        if (listed.listingIndex == nullptr)
            return canceledResult();
    }

    listed.isFinal = checks.empty();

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
            updates.availabilityUpdates.reserve (checks.size());
            // The listing's files, by the held rows' path keys, side by side.
            const auto& facts = owner.heldFacts;
            const auto keyOf = [&] (size_t i) -> const juce::String& { return facts.pathKeys[positions[checks[i].index]]; };
            std::vector<Availability> found;

            if (snapshot == nullptr && viewChosenInListing
                && ! lookupPaths (checks.size(), keyOf, [&] (size_t i) -> const juce::String& { return checks[i].path; }, found))
                return canceledResult();

            for (size_t i = 0; i < checks.size(); ++i)
            {
                if ((found.empty() || i % pollInterval == 0) && cancelled())
                    return canceledResult();

                auto& check = checks[i];
                const auto availability = snapshot != nullptr ? check.fromSnapshot
                                          : found.empty()     ? lookupPath (check.path)
                                                              : found[i];

                if (snapshot == nullptr && availability == Availability::available)
                    check.finderTags = found.empty() ? cachedFinderTags (check.path) : cachedFinderTags (check.path, keyOf (i));

                updates.availabilityUpdates.push_back ({ check.index, availability, std::move (check.finderTags) });
            }

            if (! fullReload)
                working = std::move (updates);
            else if (! owner.publishIfCurrent (std::move (updates)))
                return canceledResult();
        }
    }

    if (fullReload && ! addPlanning (working, listing.error, planningFromListing))
        return canceledResult();

    working.unavailablePaths = unavailablePaths;
    working.hasRecheck = true;
    return std::exchange (working, {});
}

bool SolvaranLibraryCoordinator::RefreshPass::copySnapshotCandidates()
{
    if (candidatePlaces.empty())
        return true;

    // The listing is published: once the window has taken it, the rows it showed before are let
    // go while these copies are made, instead of a whole library's listing and planning tracks
    // being made beside the ones the window still holds.
    owner.waitForListingTaken (generation);

    if (cancelled())
        return false;

    const auto& tracks = snapshot->library.tracks;
    SolvaranLibrary::reserveRecords (candidates, candidatePlaces.size());
    candidates.resize (candidatePlaces.size());

    // Each a copy of the snapshot's row, as listed, with its key evidence (shared, not copied).
    return SolvaranLibrary::visitInStretches (candidatePlaces.size(), rowsPerThread, [&] (size_t k)
    {
        if (k % pollInterval == 0 && cancelled())
            return false;

        candidates[k] = tracks[candidatePlaces[k]];
        return true;
    });
}

bool SolvaranLibraryCoordinator::RefreshPass::addPlanning (RefreshResult& working, const juce::String& listingError, bool fromListing)
{
    if (snapshot != nullptr)
    {
        working.savedGemsError = snapshot->library.gemsError;

        // The application's Gems as they are now, whatever was read here before.
        working.savedGemsReading = ++owner.gemReadings;

        if (working.savedGemsError.isEmpty())
            working.savedGems = snapshot->library.savedGems;
    }
    else
    {
        auto gems = readSavedGems();
        working.savedGemsError = gems.listing.error;
        working.savedGemsReading = gems.number;

        if (gems.listing.error.isEmpty())
        {
            owner.takeListedGems (gems);
            working.savedGems = std::move (gems.listing.gems);
        }
    }

    if (cancelled())
        return false;

    SolvaranLibrary::QueryResult source;
    std::vector<Track> planned;
    const juce::ScopeGuard leftoversReleased { [&] { releaseLeftover (source.tracks); } };

    // A reading stopped here by a newer request (a view chosen, a search typed once the listing
    // is shown) is given back whole, in the order read, for the refresh that takes the reload over
    // (run): the planning tracks are made of the reading's own records, and at a large library
    // reading it again takes minutes.
    std::vector<size_t> readOrder;     // the planning order the reading was put in; empty for none
    std::vector<size_t> plannedFrom;   // per planned track, its place in the reading
    bool planningFromReading = false;
    const juce::ScopeGuard readingGivenBack { [&]
    {
        if (! planningFromReading || working.planningTracks != nullptr)
            return;

        for (size_t k = 0; k < plannedFrom.size() && k < planned.size(); ++k)
            source.tracks[plannedFrom[k]] = std::move (planned[k]);

        std::vector<size_t> readBack (readOrder.size());

        for (size_t i = 0; i < readOrder.size(); ++i)
            readBack[readOrder[i]] = i;

        SolvaranLibrary::applyOrder (source.tracks, std::move (readBack));
        evidenceRows = std::move (source.tracks);
    } };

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
            readOrder = SolvaranLibrary::listingOrder (evidenceRows, sortKey, inListingOrder && request.query.descending);
            SolvaranLibrary::applyOrder (evidenceRows, readOrder);
            source.tracks = std::move (evidenceRows);
            planningFromReading = true;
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
    // Planned from the snapshot's rows without the listing's evidence: the candidates are their
    // places among those rows until they are copied (list).
    const bool byPlace = fromListing && snapshot != nullptr && ! request.query.includeKeyEvidence;

    if (source.error.isEmpty() && byPlace)
    {
        const auto& tracks = snapshot->library.tracks;
        size_t kept = 0;

        for (size_t i = 0; i < candidatePlaces.size(); ++i)
        {
            if (i % pollInterval == 0 && cancelled())
                return false;

            const auto& track = tracks[candidatePlaces[i]];

            if (track.isEligible (lookup (track), false))
                candidatePlaces[kept++] = candidatePlaces[i];
        }

        candidatePlaces.resize (kept);
    }
    else if (source.error.isEmpty() && fromListing)
    {
        size_t kept = 0;

        for (size_t i = 0; i < candidates.size(); ++i)
        {
            if (cancelled())
                return false;

            if (! candidates[i].isEligible (lookup (candidates[i]), false))
                continue;

            if (kept != i)
            {
                candidates[kept] = std::move (candidates[i]);

                if (! candidatePlaces.empty())
                    candidatePlaces[kept] = candidatePlaces[i];
            }

            ++kept;
        }

        candidates.resize (kept);
        candidatePlaces.resize (std::min (kept, candidatePlaces.size()));
    }
    else if (source.error.isEmpty())
    {
        planned.reserve (source.tracks.size());
        plannedFrom.reserve (planningFromReading ? source.tracks.size() : 0);

        // The tracks are moved: the list is not used again, unless the reading is given back.
        for (size_t i = 0; i < source.tracks.size(); ++i)
        {
            if (cancelled())
                return false;

            if (auto& row = source.tracks[i]; row.isEligible (lookup (row), false))
            {
                planned.push_back (std::move (row));

                if (planningFromReading)
                    plannedFrom.push_back (i);
            }
        }
    }

    if (byPlace && owner.snapshotPlanning.has_value())
    {
        const auto& earlier = *owner.snapshotPlanning;
        auto same = candidatePlaces.size() == earlier.planningTracks->size() && earlier.planningIndex != nullptr;

        for (size_t k = 0; k < candidatePlaces.size() && same; ++k)
            same = earlier.placeOfRow[candidatePlaces[k]] == (std::uint32_t) k;

        if (same)
        {
            // The same rows of the same snapshot in the same order: the planning tracks made before.
            working.hasPlanning = true;
            working.planningTracks = earlier.planningTracks;
            working.planningIndex = earlier.planningIndex;
            SolvaranBackgroundRelease::release (std::exchange (candidates, {}));
            candidatePlaces.clear();
            return true;
        }
    }

    if (byPlace && ! copySnapshotCandidates())
        return false;

    auto& tracks = fromListing ? candidates : planned;

    // The Mix page finds its tracks and the earlier paths of moved ones here; working out a whole
    // library's path keys on the message thread held the host's thread at every listing.
    working.planningIndex = SolvaranLibrary::ListingIndex::make (tracks, [this] { return cancelled(); },
                                                                 SolvaranLibrary::ListingIndex::Use::planning);

    if (working.planningIndex == nullptr)
        return false;

    working.hasPlanning = true;
    working.planningTracks = std::make_shared<const std::vector<Track>> (std::move (tracks));

    // The reading's order: changed tracks are later taken into these planning tracks by place.
    if (planningFromReading)
    {
        const auto inListingOrder = listsEverything();
        owner.notePlanningOrder (working.planningTracks, working.planningIndex,
                                 inListingOrder ? request.query.sortKey : SolvaranLibrary::SortKey::name,
                                 inListingOrder && request.query.descending);
    }

    if (byPlace)
        holdSnapshotPlanning (working.planningTracks, working.planningIndex);

    return true;
}

void SolvaranLibraryCoordinator::RefreshPass::holdSnapshotPlanning (std::shared_ptr<const std::vector<Track>> planning,
                                                                   std::shared_ptr<const SolvaranLibrary::ListingIndex> index)
{
    // Kept for as long as the snapshot is held, so that the same planning again hands these over.
    SnapshotPlanning held;
    held.placeOfRow.assign (snapshot->library.tracks.size(), SnapshotPlanning::none);

    for (size_t k = 0; k < candidatePlaces.size(); ++k)
        held.placeOfRow[candidatePlaces[k]] = (std::uint32_t) k;

    held.planningTracks = std::move (planning);
    held.planningIndex = std::move (index);
    candidatePlaces.clear();
    SolvaranBackgroundRelease::release (std::exchange (owner.snapshotPlanning, std::move (held)));
}
