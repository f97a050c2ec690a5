/*
 * Carries out one library request and gathers everything its caller needs in a single result.
 * performOperation copies the request's identifying fields, dispatches on the type, and lets the
 * small take helpers reduce differing outcomes to a count, a cancel flag and an error. Saved Gems
 * are then read again if they may have changed, and the scan queue is woken with the changed
 * tracks, or with none named when they are not known. What the refresh passes must learn (ratings,
 * newer Gems, outdated file tests) is left in members guarded by refreshMutex, which the next pass
 * picks up.
 */
#include "library/coordinator/SolvaranLibraryCoordinator.h"

#include "library/catalog/SolvaranCatalogListing.h"
#include "library/catalog/SolvaranCatalogQuery.h"
#include "library/exchange/SolvaranCollectionImport.h"
#include "library/exchange/SolvaranLibraryTransfer.h"
#include "library/scan/SolvaranScanQueue.h"
#include "library/stores/SolvaranLibraryGroups.h"
#include "library/stores/SolvaranTrackRatings.h"
#include "library/stores/SolvaranTrackRelink.h"
#include "library/stores/SolvaranTrackRemoval.h"
#include "model/text/SolvaranUserPath.h"

#include <algorithm>
#include <string>
#include <unordered_set>

// The library operations of the coordinator's operation thread: one request at a time, each with
// the cancel and progress callbacks of its id, on the scan queue's library database.

namespace
{
    using Type = LibraryOperationType;
    using Result = SolvaranLibraryCoordinator::OperationResult;

    /** An import from a Mix link where the application handed in no publication client. */
    constexpr const char* mixLinksUnavailableText = "Mix links cannot be opened here";

    juce::File fileForPath (const juce::String& path)
    {
        return resolveUserPath (path);
    }

    // Overwrites all three fields. A count may stand beside an error or a cancel, and
    // performOperation relies on that to notice work done before a stop.
    void takeOutcome (Result& result, int count, bool canceled, const juce::String& error)
    {
        result.count = count;
        result.canceled = canceled;
        result.error = error;
    }

    void takeOutcome (Result& result, const SolvaranLibrary::MutationResult& outcome)
    {
        takeOutcome (result, outcome.count, outcome.canceled, outcome.error);
    }

    // Replaces the whole collection, including the id and name performOperation took from the
    // request, and reports the collection's track count as the operation's count.
    void takeCollection (Result& result, const SolvaranLibrary::CollectionFile& outcome)
    {
        result.collection = outcome.collection;
        takeOutcome (result, outcome.collection.trackCount, outcome.canceled, outcome.error);
    }

    void takeMetadata (Result& result, const SolvaranLibrary::MetadataFile& outcome)
    {
        takeOutcome (result, outcome.trackCount, outcome.canceled, outcome.error);
    }

    /** Operations that may have changed what the scan queue's listeners show. */
    bool changesLibrary (Type type)
    {
        // Removing tracks and renaming a file fall to the default: they are handed the scan queue
        // itself rather than its database file, and performOperation does not wake the queue for
        // them.
        switch (type)
        {
            case Type::importPublishedCollection: case Type::importCollection: case Type::removeSharedCollection:
            case Type::importMetadata: case Type::moveToGroup: case Type::setRatings: case Type::setBpmOverrides:
            case Type::saveGem: case Type::setGemRank: case Type::deleteGem: case Type::clearGems:
                return true;
            default:
                return false;
        }
    }

    /** Operations after which the saved Gems are not what the window shows. */
    bool changesSavedGems (Type type)
    {
        // A Gem names its two tracks by path, so renaming a file counts here although it is not in
        // changesLibrary. A new rank does not cause another reading.
        return type == Type::saveGem || type == Type::deleteGem || type == Type::clearGems || type == Type::renameFile;
    }

    /** The tracks an operation that changesLibrary changed, as the tracks table holds them; none
        when they are not known (an import, a rating, which the window shows in place), and the
        library's listeners then read it whole. */
    std::optional<juce::StringArray> tracksChangedBy (const SolvaranLibraryCoordinator::OperationRequest& request,
                                                      const juce::File& database)
    {
        // Three answers must be kept apart: a filled list names the tracks to read again, an empty
        // list says that no track row changed, and nullopt says that nobody knows.
        switch (request.type)
        {
            case Type::moveToGroup:
                return request.paths;
            case Type::setBpmOverrides:
            {
                // A correction applies to every copy of its audio.
                juce::String error;
                auto paths = SolvaranLibrary::pathsOfCorrectedTracks (database, request.bpmCorrections, error);
                // A failed lookup becomes nullopt rather than a partial list, so listeners read
                // too much instead of missing a corrected copy.
                return error.isEmpty() ? std::optional<juce::StringArray> (std::move (paths)) : std::nullopt;
            }
            case Type::saveGem: case Type::setGemRank: case Type::deleteGem: case Type::clearGems:
                return juce::StringArray();
            default:
                return std::nullopt;
        }
    }
}

// Failures come back in the result's error. The steps after the switch depend on its outcome: Gems
// are read again and the queue is woken only once the operation's own writes are done.
SolvaranLibraryCoordinator::OperationResult SolvaranLibraryCoordinator::performOperation (const OperationRequest& request)
{
    OperationResult result;
    result.id = request.id;
    result.type = request.type;
    result.references = request.references;
    result.subjectText = request.subjectText;
    result.detailText = request.detailText;
    result.gem = request.gem;
    result.rating = request.rating;
    // Set before the switch so that removing a shared collection, whose outcome carries no
    // collection, still reports which one it was. Imports and exports replace it.
    result.collection.id = request.collectionId;
    result.collection.name = request.collectionName;

    const auto database = scanQueue->getDatabaseFile();
    const auto id = request.id;
    SolvaranLibrary::Operation operation;
    // The id is captured by value, so the callbacks keep asking about this operation without
    // referring to the request.
    operation.shouldCancel = [this, id] { return isOperationCancelled (id); };
    operation.progress = [this, id] (int done, int total) { setOperationProgress (id, done, total); };

    switch (request.type)
    {
        case Type::importPublishedCollection:
            importPublishedCollection (database, operation, request, result);
            break;

        case Type::importCollection:
            takeCollection (result, SolvaranLibrary::importCollection (database, fileForPath (request.collectionFile), operation));
            break;

        case Type::exportCollection:
            takeCollection (result, SolvaranLibrary::exportCollection (database, fileForPath (request.collectionFile),
                                                                       request.collectionName, request.keyProfile,
                                                                       request.exportPaths, operation));
            break;

        case Type::removeSharedCollection:
        {
            const auto removed = SolvaranLibrary::removeRemoteCollection (database, request.collectionId);
            takeOutcome (result, removed.count, removed.canceled, removed.error);
            break;
        }

        case Type::importMetadata:
            takeMetadata (result, SolvaranLibrary::importMetadata (database, fileForPath (request.metadataFile), operation));
            break;

        case Type::exportMetadata:
            takeMetadata (result, SolvaranLibrary::exportMetadata (database, fileForPath (request.metadataFile), operation));
            break;

        case Type::checkAvailability:
            checkAvailability (database, operation, request, result);
            break;

        case Type::removeTracks:
            // The removal itself is passed in as a function; removeInBatches does the filtering,
            // the splitting and the adding up.
            removeInBatches (request.paths, request.onlyMissing, operation,
                             [this] (const juce::StringArray& batch) { return SolvaranLibrary::removeTracks (*scanQueue, batch); },
                             result);
            break;

        case Type::renameFile:
            // Entry 0 is the present path and entry 1 the new one. Both are reported whether or
            // not the rename succeeds.
            result.paths = request.paths;
            takeOutcome (result, SolvaranLibrary::renameTrack (*scanQueue, fileForPath (request.paths[0]),
                                                               fileForPath (request.paths[1])));
            break;

        case Type::moveToGroup:
            takeOutcome (result, SolvaranLibrary::setGroupMembership (database, request.paths, request.groupId, operation));
            break;

        case Type::setRatings:
            takeOutcome (result, SolvaranLibrary::setRatings (database, request.references, request.rating, operation));

            // The window shows a rating in place and lists nothing anew: the rows the refresh
            // thread holds take it too, before the next request is answered from them.
            if (result.error.isEmpty() && ! result.canceled)
            {
                // takeRatingChanges swaps the whole list out under this mutex and applies it in
                // order, so the later of two ratings for one track wins.
                const std::lock_guard<std::mutex> lock (refreshMutex);
                ratingChanges.push_back ({ request.references, request.rating });
            }

            break;

        case Type::setBpmOverrides:
        {
            const auto& corrections = request.bpmCorrections;
            // Needs at least one correction. Tempos 128 and 128 give a uniform 128; 128 and 64
            // give no uniform tempo and 0.0. The comparison is exact, and the answer is set even
            // if the write then fails.
            const auto first = corrections.front().bpm;
            result.hasUniformBpm = std::all_of (corrections.begin(), corrections.end(),
                                                [first] (const auto& c) { return c.bpm == first; });
            result.uniformBpm = result.hasUniformBpm ? first : 0.0;
            takeOutcome (result, SolvaranLibrary::setBpmOverrides (database, corrections, operation));
            break;
        }

        case Type::saveGem:
            takeOutcome (result, SolvaranLibrary::saveGem (database, request.gem));
            break;

        case Type::setGemRank:
            takeOutcome (result, SolvaranLibrary::setGemRank (database, request.gem.sourcePath,
                                                              request.gem.destinationPath, request.gem.rank));
            break;

        case Type::deleteGem:
            takeOutcome (result, SolvaranLibrary::deleteGem (database, request.gem.sourcePath, request.gem.destinationPath));
            break;

        case Type::clearGems:
            takeOutcome (result, SolvaranLibrary::clearGems (database));
            break;

        default:
            break;
    }

    // Decided before the Gems are read again, so a failure of that reading does not turn a
    // finished operation into a failed one.
    const bool succeeded = ! result.canceled && result.error.isEmpty();

    if (changesSavedGems (request.type) && succeeded)
    {
        auto reading = readSavedGems (database);
        result.savedGemsReading = reading.number;
        // Copied, not moved, because the reading may still be handed to operationGems below. A
        // listing error travels to the caller with it.
        result.savedGems = reading.listing;

        if (reading.listing.error.isEmpty())
        {
            const std::lock_guard<std::mutex> lock (refreshMutex);

            // Refresh passes number their readings from the same counter. With reading 5 held,
            // reading 6 replaces it and reading 4 is dropped, so older Gems cannot displace newer
            // ones.
            if (! operationGems.has_value() || operationGems->number < reading.number)
                operationGems = std::move (reading);
        }
    }

    // A stopped operation may have written part of its work: one cancelled after 300 of 1000
    // tracks reports a count of 300 and still wakes the queue.
    if (changesLibrary (request.type) && (succeeded || result.count > 0))
    {
        const auto changed = tracksChangedBy (request, database);
        result.libraryChange = changed.has_value() ? scanQueue->wake (*changed) : scanQueue->wake();
    }

    return result;
}

// Shared by the operation thread and the refresh passes. Call it without holding refreshMutex,
// which is not recursive and which the callback below locks.
SolvaranLibraryCoordinator::GemReading SolvaranLibraryCoordinator::readSavedGems (const juce::File& database)
{
    // Numbered before the reading begins: a higher number saw every write finished before it.
    GemReading reading;
    reading.number = ++gemReadings;
    reading.listing = services.listSavedGems != nullptr ? services.listSavedGems (database) : SolvaranLibrary::listSavedGems (database);
    SolvaranLibrary::passReadingHold (SolvaranLibrary::LibraryReading::savedGems, [this]
    {
        const std::lock_guard<std::mutex> lock (refreshMutex);
        return refreshStop;
    });
    return reading;
}

// Fetches completely before storing, so a failed or cancelled fetch leaves the database untouched.
void SolvaranLibraryCoordinator::importPublishedCollection (const juce::File& database, const SolvaranLibrary::Operation& operation,
                                                            const OperationRequest& request, OperationResult& result)
{
    if (services.fetchPublished == nullptr)
    {
        result.error = mixLinksUnavailableText;
        return;
    }

    // Takes the cancel callback alone; the full operation, progress included, goes to the storing
    // step.
    auto fetched = services.fetchPublished (request.mixLink, operation.shouldCancel);
    result.collection = fetched.collection;
    takeOutcome (result, (int) fetched.tracks.size(), fetched.canceled, fetched.error);

    if (fetched.canceled || fetched.error.isNotEmpty())
        return;

    const auto stored = SolvaranLibrary::storeRemoteCollection (database, fetched.collection, fetched.tracks, operation);
    // Copied again after the store call, so that any change made to the collection there reaches
    // the result. The count stays the number of tracks fetched.
    result.collection = fetched.collection;
    result.canceled = stored.canceled;
    result.error = stored.error;
}

void SolvaranLibraryCoordinator::checkAvailability (const juce::File& database, const SolvaranLibrary::Operation& operation,
                                                    const OperationRequest& request, OperationResult& result)
{
    SolvaranLibrary::Query query;
    query.databasePath = database.getFullPathName();
    query.shouldCancel = operation.shouldCancel;
    const auto listing = SolvaranLibrary::queryTracks (query);

    // The second test catches a cancel that arrived after the listing had finished.
    if (listing.cancelled || isOperationCancelled (request.id))
    {
        result.canceled = true;
        return;
    }

    if (listing.error.isNotEmpty())
    {
        result.error = listing.error;
        return;
    }

    collectMissingFiles (listing.tracks, operation, result);

    if (! result.canceled)
    {
        // What the check found is what the next listing shows, not what an earlier one kept.
        const std::lock_guard<std::mutex> lock (refreshMutex);
        // The kept file tests are used by refresh passes without a lock, so they are not cleared
        // from here. The next pass takes this flag and clears them itself. A cancelled check
        // leaves them as they are.
        fileAvailabilityOutdated = true;
    }
}

// Gathers the missing paths in the result without changing the library: 500 tracks with 3 files
// gone give three paths and a count of 3.
void SolvaranLibraryCoordinator::collectMissingFiles (const std::vector<SolvaranLibrary::Track>& tracks,
                                                      const SolvaranLibrary::Operation& operation, OperationResult& result)
{
    const auto total = (int) tracks.size();
    operation.report (0, total);

    for (int i = 0; i < total; ++i)
    {
        if (operation.cancelled())
        {
            // A partial list would read like a complete answer, so a cancelled check reports no
            // paths.
            result.paths.clear();
            result.canceled = true;
            return;
        }

        const auto& path = tracks[(size_t) i].path;

        if (! existsAsRegularFile (path))
            result.paths.add (path);

        operation.report (i + 1, total);
    }

    result.count = result.paths.size();
}

// Works in two passes: the first settles which paths to remove, the second removes them in
// batches. A cancel during the first pass therefore removes nothing.
void SolvaranLibraryCoordinator::removeInBatches (const juce::StringArray& paths, bool onlyMissing,
                                                  const SolvaranLibrary::Operation& operation,
                                                  const std::function<SolvaranLibrary::MutationResult (const juce::StringArray&)>& removeBatch,
                                                  OperationResult& result)
{
    const bool ignoreCase = ! juce::File::areFileNamesCaseSensitive();
    juce::StringArray toRemove;
    std::unordered_set<std::string> listed;

    for (const auto& entry : paths)
    {
        if (operation.cancelled())
        {
            result.canceled = true;
            return;
        }

        if (entry.isEmpty())
            continue;

        // Looked at again now, because a file missing when the request was made may be back. Such
        // a track stays in the library and is counted as kept.
        if (onlyMissing && existsAsRegularFile (entry))
        {
            ++result.keptCount;
            continue;
        }

        const auto fullPath = fileForPath (entry).getFullPathName();

        // Lower case serves the comparison alone. Where case does not matter, /Music/A.wav and
        // /music/a.wav count as one file, and the first spelling is the one removed.
        if (listed.insert ((ignoreCase ? fullPath.toLowerCase() : fullPath).toStdString()).second)
            toRemove.add (fullPath);
    }

    const auto total = toRemove.size();
    operation.report (0, total);

    for (int start = 0; start < total; start += removalBatchSize)
    {
        if (operation.cancelled())
        {
            result.canceled = true;
            return;
        }

        // The last batch may be shorter: 250 paths in batches of 100 would end at 100, 200 and
        // 250.
        const auto end = std::min (total, start + removalBatchSize);
        juce::StringArray batch;

        for (int i = start; i < end; ++i)
            batch.add (toRemove[i]);

        const auto removed = removeBatch (batch);

        // Earlier batches stay removed and keep their paths and count in the result; the stopped
        // batch adds neither. An error takes precedence over a cancel, so the two are not reported
        // together.
        if (removed.error.isNotEmpty() || removed.canceled)
        {
            result.error = removed.error;
            result.canceled = removed.canceled && removed.error.isEmpty();
            return;
        }

        // Lists the paths asked for, while the count is what the removal reported, so the two need
        // not agree.
        result.paths.addArray (batch);
        result.count += removed.count;
        operation.report (end, total);
    }
}
