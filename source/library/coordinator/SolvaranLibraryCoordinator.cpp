/*
 * Keeps slow library work off the calling thread with two workers: one answers refresh requests
 * and looks again at missing files, the other carries out operations and is started just when
 * there is a scan queue. Callers leave work in a pending slot under a mutex and wake the worker;
 * results wait until the owner takes them. A refresh carries a generation number, by which a newer
 * request cancels the running pass and a stale listing is marked as not to be applied. Operations
 * run one at a time, and the next can start once the last result has been taken.
 */
#include "library/coordinator/SolvaranLibraryCoordinator.h"

#include "library/coordinator/SolvaranLibraryRefreshPass.h"
#include "library/scan/SolvaranScanQueue.h"
#include "model/records/SolvaranBackgroundRelease.h"
#include "model/records/SolvaranWorkerPriority.h"
#include "model/text/SolvaranUserPath.h"

#include <algorithm>
#include <chrono>
#include <iterator>

namespace
{
    // Picked by the number of the ViewFilter value, so the entries must stay in the order of that
    // enum. A number outside the array falls back to the first entry.
    constexpr const char* viewFilterLabels[] = {
        "All tracks", "All tracks", "Ready to mix", "Excluded from mix", "Needs attention", "Unavailable files",
        "Favorites (4-5 stars)"
    };

    // Picked by the number of the LibraryOperationType value: a type inserted in the middle of the
    // enum needs its label at the same place here, or the labels after it shift by one.
    constexpr const char* operationLabels[] = {
        "Importing collection from Mix link", "Importing shared collection", "Exporting collection",
        "Removing shared collection", "Importing metadata", "Exporting metadata", "Checking file availability",
        "Removing tracks", "Renaming file", "Moving tracks to a group", "Updating personal ratings",
        "Updating corrected BPM", "Saving gem", "Updating gem rank", "Removing saved gem", "Clearing saved Gems"
    };
}

const char* viewFilterLabel (ViewFilter filter)
{
    const auto code = (int) filter;
    return code >= 0 && code < (int) std::size (viewFilterLabels) ? viewFilterLabels[code] : viewFilterLabels[0];
}

const char* operationLabel (LibraryOperationType type)
{
    const auto code = (int) type;
    return code >= 0 && code < (int) std::size (operationLabels) ? operationLabels[code] : "Updating library";
}

bool existsAsRegularFile (const juce::String& path)
{
    if (path.isEmpty())
        return false;

    // One look, by the rule the library agent applies: a pipe or a device is no track's file.
    return isRegularFile (resolveUserPath (path));
}

//==============================================================================
SolvaranLibraryCoordinator::SolvaranLibraryCoordinator (SolvaranScanQueue* queue, Services s)
    : scanQueue (queue), services (std::move (s))
{
    // Started in the body, once the members have been built, because the loop uses the mutex, the
    // condition and the pending slots at once.
    refreshThread = std::thread ([this] { refreshLoop(); });

    if (scanQueue != nullptr)
        operationThread = std::thread ([this] { operationLoop(); });
}

SolvaranLibraryCoordinator::~SolvaranLibraryCoordinator()
{
    // Both joins come before the releases below, which read the results without refreshMutex: that
    // is allowed just because no worker is left to touch them.
    stopRefreshThread();
    stopOperationThread();
    // Both threads have been joined above; a thread still running here would be a program error.
    jassert (! refreshThread.joinable() && ! operationThread.joinable());

    // Results nobody took hold a whole library's records too.
    SolvaranBackgroundRelease::release (std::move (refreshResults));
    SolvaranBackgroundRelease::release (std::move (pendingServedTracks));
}

//==============================================================================
void SolvaranLibraryCoordinator::requestRefresh (RefreshRequest request, bool newGeneration,
                                                 std::optional<AgentSnapshot> snapshot)
{
    const std::lock_guard<std::mutex> lock (refreshMutex);
    // Read before the pending request is overwritten further down. There is one slot, so a newer
    // request replaces a waiting one, and the reload that one stood for would be lost if it were
    // not carried over.
    const bool pendingFull = pendingRefresh.has_value() && pendingRefresh->fullReload;
    const bool askedFull = request.fullReload;
    // The reload a request takes over: the pending one's, else the running one's.
    std::uint64_t reloadTakenOver = 0;

    if (newGeneration)
    {
        request.generation = ++generationCounter;
        latestRequestedGeneration = request.generation;

        if (pendingFull)
            reloadTakenOver = pendingRefresh->reloadGeneration;
        else if (runningGeneration != 0 && runningFullReload)
            reloadTakenOver = runningReloadGeneration;

        // The running pass is told to stop and is not waited for; it finds the flag through
        // isRefreshCancelled or when it tries to publish.
        if (runningGeneration != 0)
            runningCancelRequested = true;
    }
    else
    {
        // Without a new generation the running pass goes on and its results stay current. Its
        // reload is therefore not taken over, as it will still finish; a reload that was merely
        // waiting is, since this request replaces it.
        request.generation = generationCounter;
        latestRequestedGeneration = generationCounter;

        if (pendingFull)
            reloadTakenOver = pendingRefresh->reloadGeneration;
    }

    request.fullReload = askedFull || reloadTakenOver != 0;
    // A reload asked for gets a number of its own, a reload taken over keeps its old one. If
    // reload 3 is running and a search comes in, the search becomes a full reload still numbered
    // 3, which tells isReadAbandoned that the reading under way will do for it.
    request.reloadGeneration = askedFull ? ++reloadCounter : reloadTakenOver;

    // A full reload asked for answers a change of the library (or the first listing).
    if (askedFull)
        ++changeNotes;

    if (request.fullReload)
        latestFullGeneration = request.generation;

    // A request without a snapshot leaves a waiting one in place, so a search typed right after a
    // snapshot arrived does not lose it.
    if (snapshot.has_value())
        pendingSnapshot = std::move (snapshot);

    pendingRefresh = std::move (request);
    refreshCondition.notify_one();
}

void SolvaranLibraryCoordinator::postRefreshRequest (RefreshRequest request, std::optional<AgentSnapshot> snapshot)
{
    requestRefresh (std::move (request), true, std::move (snapshot));
}

void SolvaranLibraryCoordinator::setRefreshPaths (const juce::StringArray& paths)
{
    const std::lock_guard<std::mutex> lock (refreshMutex);
    // Replaces the paths still waiting and does not add to them. The loop turns to them when no
    // refresh request is pending.
    pendingRecheckPaths = paths;
    refreshCondition.notify_one();
}

void SolvaranLibraryCoordinator::noteTracksChanged (const juce::StringArray& paths,
                                                    std::shared_ptr<const std::vector<SolvaranLibrary::Track>> planningTracks)
{
    noteChanges (paths, false, std::move (planningTracks));
}

void SolvaranLibraryCoordinator::noteChangesElsewhere (std::shared_ptr<const std::vector<SolvaranLibrary::Track>> planningTracks)
{
    noteChanges ({}, true, std::move (planningTracks));
}

void SolvaranLibraryCoordinator::noteChanges (const juce::StringArray& paths, bool elsewhere,
                                              std::shared_ptr<const std::vector<SolvaranLibrary::Track>> planningTracks)
{
    TrackChanges noted { paths, elsewhere, std::move (planningTracks), 0 };

    {
        const std::lock_guard<std::mutex> lock (refreshMutex);
        noted.notedGeneration = generationCounter;
        noted.changeNumber = ++changeNotes;

        if (! trackChanges.has_value())
            trackChanges.emplace();

        // The merge swaps the planning tracks, so afterwards `noted` may hold the older ones. They
        // are released below, outside the lock, so that giving up a whole library's records does
        // not hold up others who need the mutex.
        trackChanges->merge (noted);
    }

    // The planning tracks given before may be held nowhere else any longer.
    SolvaranBackgroundRelease::release (std::move (noted));
}

bool SolvaranLibraryCoordinator::noteChangesAfterReload (const juce::StringArray& paths)
{
    const std::lock_guard<std::mutex> lock (refreshMutex);
    const auto reloading = (pendingRefresh.has_value() && pendingRefresh->fullReload) || (runningGeneration != 0 && runningFullReload);

    // False tells the caller that no reload is waiting or running to pair the change with, or that
    // the thread is stopping; nothing has been noted then.
    if (refreshStop || ! reloading)
        return false;

    // Compared whole with what the reload read, whatever the change: a track the reading missed
    // differs from its row. A reload that has not begun reading takes the change with its reading.
    if (! trackChanges.has_value())
        trackChanges.emplace();

    TrackChanges noted { paths, true, nullptr, generationCounter, ++changeNotes };
    trackChanges->merge (noted);
    return true;
}

std::uint64_t SolvaranLibraryCoordinator::changesNoted()
{
    const std::lock_guard<std::mutex> lock (refreshMutex);
    return changeNotes;
}

void SolvaranLibraryCoordinator::TrackChanges::merge (TrackChanges& later)
{
    // Paths are appended as they come, so a track changed twice is listed twice. The flag and the
    // two numbers can just grow, which keeps the merged note as new as its newest part.
    paths.addArray (later.paths);
    elsewhere = elsewhere || later.elsewhere;
    notedGeneration = std::max (notedGeneration, later.notedGeneration);
    changeNumber = std::max (changeNumber, later.changeNumber);

    // Swapped, not assigned: the older tracks end up in `later`, whose owner can free them away
    // from the lock. A note without planning tracks leaves the ones held here alone.
    if (later.planningTracks != nullptr)
        std::swap (planningTracks, later.planningTracks);
}

void SolvaranLibraryCoordinator::followUpChanges (const RefreshRequest& finished,
                                                  const std::shared_ptr<const std::vector<SolvaranLibrary::Track>>& reloadPlanning)
{
    // The caller holds refreshMutex, as the pending slot and the noted changes are both used here.
    if (! trackChanges.has_value() || finished.fromAgentSnapshot)
        return;

    // The window's Mix page takes the reload's planning tracks: the changes go into those.
    if (reloadPlanning != nullptr)
        SolvaranBackgroundRelease::release (std::exchange (trackChanges->planningTracks, reloadPlanning));

    // A request already waiting keeps its place, and no follow-up is queued over it. This test
    // comes after the exchange above so that the reload's planning tracks are taken over in either
    // case.
    if (pendingRefresh.has_value())
        return;

    auto next = finished;
    // The counter is used as it stands, without counting up: the follow-up belongs to the newest
    // generation asked for and does not make its listing stale. The reload fields are cleared, or
    // a finished reload would be run again for the sake of a few changed tracks.
    next.generation = generationCounter;
    next.fullReload = false;
    next.reloadGeneration = 0;
    next.listsOnlyChanges = true;
    trackChanges->notedGeneration = generationCounter;
    pendingRefresh = std::move (next);
}

std::vector<SolvaranLibraryCoordinator::RefreshResult> SolvaranLibraryCoordinator::takeRefreshResults()
{
    std::vector<RefreshResult> taken;
    const std::lock_guard<std::mutex> lock (refreshMutex);
    taken.reserve (refreshResults.size());

    for (auto& result : refreshResults)
    {
        // Judged when taken, not when published, since a newer request may have come in between.
        // With results of generations 5 and 6 waiting and 6 the latest asked for, both are handed
        // over but just the listing of 6 is marked to be applied.
        result.applyListing = (result.hasListing || result.hasAvailabilityUpdates)
                              && result.generation == latestRequestedGeneration;
        // Planning tracks with changed tracks taken in are applied whatever the listing became:
        // nothing else brings those changes to the window.
        result.applyPlanning = result.hasPlanning && (! result.fullReload || result.generation == latestFullGeneration);
        taken.push_back (std::move (result));
    }

    refreshResults.clear();

    // A refresh may wait for its listing to be taken (waitForListingTaken).
    if (! taken.empty())
        refreshCondition.notify_all();

    return taken;
}

void SolvaranLibraryCoordinator::waitForListingTaken (std::uint64_t generation)
{
    std::unique_lock<std::mutex> lock (refreshMutex);
    // Gives the owner a bounded time to pick up this generation's listing. The wait also ends on
    // stopping, on a cancel or when another generation runs, so a window that does not poll delays
    // the pass by listingTakenWaitMs at most, apart from the time to get the mutex back.
    refreshCondition.wait_for (lock, std::chrono::milliseconds (listingTakenWaitMs), [&]
    {
        return refreshStop || generation != runningGeneration || runningCancelRequested
            || std::none_of (refreshResults.begin(), refreshResults.end(), [generation] (const RefreshResult& r)
                             { return r.generation == generation && r.hasListing; });
    });
}

bool SolvaranLibraryCoordinator::matchesViewFilter (const SolvaranLibrary::Track& track,
                                                    SolvaranLibrary::Track::Availability availability,
                                                    bool isExcluded, ViewFilter filter)
{
    switch (filter)
    {
        // Ready and needing attention are exact opposites, both decided by the status text.
        // Exclusion plays no part in either, so an excluded track with an empty status text still
        // counts as ready.
        case ViewFilter::readyToMix:       return track.statusText (availability).isEmpty();
        case ViewFilter::excludedFromMix:  return isExcluded;
        case ViewFilter::needsAttention:   return track.statusText (availability).isNotEmpty();
        case ViewFilter::unavailableFiles: return availability == SolvaranLibrary::Track::Availability::unavailable;
        case ViewFilter::favourites:       return track.personalRating > 3;
        case ViewFilter::allTracks:
        default:                           return true;
    }
}

//==============================================================================
void SolvaranLibraryCoordinator::refreshLoop()
{
    SolvaranWorkerPriority::lowerThisThread();

    for (;;)
    {
        RefreshRequest request;
        std::optional<AgentSnapshot> snapshot;
        juce::StringArray recheck;

        std::unique_lock<std::mutex> lock (refreshMutex);

        if (refreshStop)
            return;

        // Changed tracks left for the planning tracks are taken in once the rows are published
        // and no request waits: a search typed meanwhile is answered first.
        if (planningChanges.has_value() && ! pendingRefresh.has_value())
        {
            // Unlocked for the work, so requests can be posted meanwhile. The loop then starts
            // over and comes back here for as long as changes are left and no request waits.
            lock.unlock();
            publishPlanningChanges();
            continue;
        }

        refreshCondition.wait (lock, [this] {
            return refreshStop || pendingRefresh.has_value() || ! pendingRecheckPaths.isEmpty();
        });

        if (refreshStop)
            return;

        // Reached with paths to look at again and no request; when both wait, the request goes
        // first and the paths stay for a later round.
        if (! pendingRefresh.has_value())
        {
            std::swap (recheck, pendingRecheckPaths);
            lock.unlock();
            auto result = recheckPaths (recheck);
            lock.lock();

            if (refreshStop)
                return;

            // Given way to a request: the same look follows it, unless newer paths came meanwhile.
            if (! result.has_value())
            {
                // Newer paths win over the ones taken out above, because setRefreshPaths means its
                // list to replace the earlier one.
                if (pendingRecheckPaths.isEmpty())
                    std::swap (pendingRecheckPaths, recheck);

                continue;
            }

            refreshResults.push_back (std::move (*result));
            continue;
        }

        request = std::move (*pendingRefresh);
        pendingRefresh.reset();

        if (pendingSnapshot.has_value())
        {
            snapshot = std::move (pendingSnapshot);
            pendingSnapshot.reset();
        }

        // Set under the same lock that emptied the pending slot. requestRefresh and
        // noteChangesAfterReload thus find a reload either pending or running, with no moment in
        // between at which it seems to be gone.
        runningGeneration = request.generation;
        runningCancelRequested = false;
        runningFullReload = request.fullReload;
        runningReloadGeneration = request.reloadGeneration;
        lock.unlock();

        if (snapshot.has_value())
        {
            // The tracks the window previews and drags through the agent; the previous
            // snapshot's records go without holding this thread either.
            SolvaranBackgroundRelease::release (std::exchange (lastSnapshot, std::move (snapshot)));
            // What was derived from the previous snapshot goes with it, before the new pass could
            // mix the two.
            SolvaranBackgroundRelease::release (std::exchange (snapshotPlanning, std::nullopt));
            heldFacts = {};
            auto served = SolvaranLibrary::makeServedTrackIndex (lastSnapshot->library.tracks, [this]
            {
                const std::lock_guard<std::mutex> stopLock (refreshMutex);
                return refreshStop;
            });

            // Kept in a member and not in this round's result: if the pass is cancelled before it
            // publishes, the index stays here and travels with a later result.
            if (served != nullptr)
                pendingServedTracks = std::move (served);
        }

        auto result = RefreshPass (*this, request).run();

        lock.lock();
        bool cancelWasRequested = false;

        // Generation 0 stands for no running pass. The cancel flag is saved first, since a request
        // may have come after the pass last looked at it, and that result must not be published
        // either.
        if (runningGeneration == request.generation)
        {
            cancelWasRequested = runningCancelRequested;
            runningGeneration = 0;
            runningCancelRequested = false;
            runningFullReload = false;
            runningReloadGeneration = 0;
        }

        // A result nobody takes is freed elsewhere: the window's closing waits for this thread.
        if (refreshStop || result.canceled || cancelWasRequested)
        {
            SolvaranBackgroundRelease::release (std::move (result));

            if (refreshStop)
                return;

            // A cancelled pass gives no planning tracks to build on, but changes noted meanwhile
            // still need a pass of their own if no request is waiting.
            followUpChanges (request, nullptr);
            continue;
        }

        if (pendingServedTracks != nullptr)
            result.servedTracks = std::move (pendingServedTracks);

        // Must come before the result is moved into the list below, as it shares the result's
        // planning tracks.
        followUpChanges (request, request.fullReload && result.hasPlanning ? result.planningTracks : nullptr);

        // A full reload's planning tracks hold every change read before it.
        if (request.fullReload && result.hasPlanning)
            SolvaranBackgroundRelease::release (std::exchange (planningChanges, std::nullopt));

        if (result.hasListing)
            listedGeneration = std::max (listedGeneration, result.generation);

        refreshResults.push_back (std::move (result));
    }
}

bool SolvaranLibraryCoordinator::isRefreshCancelled (std::uint64_t generation)
{
    const std::lock_guard<std::mutex> lock (refreshMutex);

    // Any generation but the running one counts as cancelled, so work that has outlived its pass
    // stops too.
    if (refreshStop || generation != runningGeneration)
        return true;

    return runningCancelRequested;
}

bool SolvaranLibraryCoordinator::isReadAbandoned (std::uint64_t generation, const SolvaranLibrary::Query& read,
                                                  std::uint64_t reloadGeneration)
{
    const std::lock_guard<std::mutex> lock (refreshMutex);

    if (refreshStop)
        return true;

    // Beyond this point the pass has been overtaken, and the question is whether its reading can
    // still serve the request that did so. With no request waiting, or one that brings its own
    // snapshot, it cannot.
    if (generation == runningGeneration && ! runningCancelRequested)
        return false;

    if (! pendingRefresh.has_value() || pendingRefresh->fromAgentSnapshot)
        return true;

    const auto& next = pendingRefresh->query;
    HeldListing wouldHold;
    wouldHold.databasePath = read.databasePath;
    wouldHold.keyModel = read.keyModel;
    wouldHold.keyProfile = read.keyProfile;
    wouldHold.includeKeyProfiles = read.includeKeyProfiles;

    // The reading goes on if a listing held from it would answer the next request. It may hold key
    // evidence the request does not need, but not lack evidence it does. A pending reload 3
    // accepts the reading of reload 3, while a pending reload 4 was asked for later and needs a
    // fresh one.
    return ! wouldHold.answers (next) || (next.includeKeyEvidence && ! read.includeKeyEvidence)
           || (pendingRefresh->fullReload && pendingRefresh->reloadGeneration > reloadGeneration);
}

bool SolvaranLibraryCoordinator::publishIfCurrent (RefreshResult result)
{
    // Taken by value and moved in: a listing is never copied, least of all under the mutex the
    // window's timer takes.
    const std::lock_guard<std::mutex> lock (refreshMutex);

    // Tested under the same lock as the push, so no newer request can slip in between. False means
    // the result was dropped and the pass has been overtaken.
    if (refreshStop || result.generation != runningGeneration || runningCancelRequested)
        return false;

    if (pendingServedTracks != nullptr)
        result.servedTracks = std::move (pendingServedTracks);

    if (result.hasListing)
        listedGeneration = std::max (listedGeneration, result.generation);

    refreshResults.push_back (std::move (result));
    return true;
}

std::optional<SolvaranLibraryCoordinator::RefreshResult> SolvaranLibraryCoordinator::recheckPaths (const juce::StringArray& paths)
{
    RefreshResult result;
    result.isFinal = true;
    result.hasRecheck = true;

    for (const auto& path : paths)
    {
        {
            const std::lock_guard<std::mutex> lock (refreshMutex);

            // The partial result returned here is thrown away: the loop tests refreshStop again
            // before it publishes. An empty optional, in contrast, means the look gave way and is
            // to be repeated.
            if (refreshStop)
                return result;

            // Many missing files, or a slow drive, take a while to look at: a listing the user
            // waits for (a search) comes first.
            if (pendingRefresh.has_value())
                return std::nullopt;
        }

        if (beforeRecheckLook != nullptr)
            beforeRecheckLook (path);

        if (existsAsRegularFile (path))
        {
            // A file back is often a drive back: every file is tested again.
            fileAvailability.clear();
            // The first file found ends the look, and the missing ones gathered so far are
            // forgotten. If the first path is missing and the second is there, the result names
            // just the second as found and the third is not looked at.
            result.unavailablePaths.clear();
            result.recheckFoundFile = true;
            result.foundPath = path;
            return result;
        }

        result.unavailablePaths.add (path);
    }

    return result;
}

void SolvaranLibraryCoordinator::stopRefreshThread()
{
    {
        const std::lock_guard<std::mutex> lock (refreshMutex);
        // Set under the mutex so that the worker cannot miss it between testing its condition and
        // going to sleep. The block ends before the join, because the worker needs the mutex to
        // notice the flag and leave.
        refreshStop = true;
        pendingRefresh.reset();
        SolvaranBackgroundRelease::release (std::exchange (pendingSnapshot, std::nullopt));
        runningCancelRequested = true;
        refreshCondition.notify_all();
    }

    if (refreshThread.joinable())
        refreshThread.join();

    // The window closes on the message thread: the whole library held here is freed elsewhere.
    SolvaranBackgroundRelease::release (std::exchange (lastSnapshot, std::nullopt));
    SolvaranBackgroundRelease::release (std::exchange (snapshotPlanning, std::nullopt));
    SolvaranBackgroundRelease::release (std::exchange (heldListing, std::nullopt));
    SolvaranBackgroundRelease::release (std::exchange (spareEvidence, std::nullopt));
    SolvaranBackgroundRelease::release (std::exchange (heldFacts, {}));
}

//==============================================================================
bool SolvaranLibraryCoordinator::startOperation (OperationRequest request)
{
    if (scanQueue == nullptr)
        return false;

    const std::lock_guard<std::mutex> lock (operationMutex);

    // Stays set after the work is done, until takeOperationResult has collected the result, so a
    // second operation cannot overwrite a result nobody has seen.
    if (operationActive)
        return false;

    using Type = LibraryOperationType;
    const auto type = request.type;

    // Requests that lack what their type needs are refused before an id is given out, so a refusal
    // leaves the status and progress of the last operation untouched. Renaming takes exactly two
    // paths, and ratings run from 0 to 5.
    if ((type == Type::removeTracks || type == Type::moveToGroup) && request.paths.isEmpty())
        return false;
    if (type == Type::importPublishedCollection && request.mixLink.trim().isEmpty())
        return false;
    if (type == Type::removeSharedCollection && request.collectionId.isEmpty())
        return false;
    if (type == Type::renameFile && request.paths.size() != 2)
        return false;
    if (type == Type::setRatings && (request.references.isEmpty() || request.rating < 0 || request.rating > 5))
        return false;
    if (type == Type::setBpmOverrides && request.bpmCorrections.empty())
        return false;

    request.id = ++lastOperationId;
    progressDone = 0;
    progressTotal = 0;
    cancelRequested = false;
    operationActive = true;
    pendingOperation = std::move (request);
    operationCondition.notify_one();
    return true;
}

SolvaranLibraryCoordinator::OperationStatus SolvaranLibraryCoordinator::getOperationStatus()
{
    const std::lock_guard<std::mutex> lock (operationMutex);
    OperationStatus status;

    // Follows an operation through its stages: waiting, finished but not taken, else running. Once
    // the result is taken the last type is still reported, with `active` false.
    if (pendingOperation.has_value())
        status.type = pendingOperation->type;
    else if (finishedOperation.has_value())
        status.type = finishedOperation->type;
    else if (lastOperationId != 0)
        status.type = runningType;

    status.done = progressDone;
    status.total = progressTotal;
    status.active = operationActive;
    status.cancelRequested = cancelRequested;
    return status;
}

void SolvaranLibraryCoordinator::cancelOperation()
{
    const std::lock_guard<std::mutex> lock (operationMutex);

    // Just raises a flag that the work has to ask for through isOperationCancelled. An operation
    // not yet begun is still handed to performOperation, and a result has to be taken before the
    // next can start.
    if (operationActive)
        cancelRequested = true;
}

std::optional<SolvaranLibraryCoordinator::OperationResult> SolvaranLibraryCoordinator::takeOperationResult()
{
    const std::lock_guard<std::mutex> lock (operationMutex);

    if (! finishedOperation.has_value())
        return std::nullopt;

    auto result = std::move (finishedOperation);
    // Moving out of an optional leaves it holding a moved-from value, so without the reset the
    // next call would hand out an emptied result.
    finishedOperation.reset();

    if (result->id == lastOperationId)
    {
        progressDone = 0;
        progressTotal = 0;
        cancelRequested = false;
        operationActive = false;
    }

    return result;
}

void SolvaranLibraryCoordinator::operationLoop()
{
    SolvaranWorkerPriority::lowerThisThread();

    for (;;)
    {
        OperationRequest request;
        std::unique_lock<std::mutex> lock (operationMutex);

        if (operationStop)
            return;

        operationCondition.wait (lock, [this] { return operationStop || pendingOperation.has_value(); });

        if (operationStop)
            return;

        request = std::move (*pendingOperation);
        pendingOperation.reset();
        // Set before the lock is let go, so getOperationStatus finds the right type as soon as the
        // pending request is gone.
        runningType = request.type;
        lock.unlock();

        auto result = performOperation (request);

        if (beforeResultPublished)
            beforeResultPublished();

        lock.lock();

        // While stopping, the result is dropped and not stored, as the owner is no longer going to
        // take it.
        if (operationStop)
            return;

        finishedOperation = std::move (result);
    }
}

bool SolvaranLibraryCoordinator::isOperationCancelled (std::uint64_t id)
{
    const std::lock_guard<std::mutex> lock (operationMutex);

    if (operationStop)
        return true;

    // An id other than the latest is reported as cancelled, so leftover work of an earlier
    // operation ends and does not read the flag meant for the new one.
    return id == lastOperationId ? cancelRequested : true;
}

void SolvaranLibraryCoordinator::setOperationProgress (std::uint64_t id, int done, int total)
{
    const std::lock_guard<std::mutex> lock (operationMutex);

    if (id == lastOperationId)
    {
        progressDone = done;
        progressTotal = total;
    }
}

void SolvaranLibraryCoordinator::stopOperationThread()
{
    {
        const std::lock_guard<std::mutex> lock (operationMutex);
        operationStop = true;
        // An operation not yet begun is dropped, while one under way is asked to cancel. The join
        // below lasts until it returns, so long work has to ask isOperationCancelled often.
        pendingOperation.reset();
        cancelRequested = true;
        operationCondition.notify_all();
    }

    if (operationThread.joinable())
        operationThread.join();
}
