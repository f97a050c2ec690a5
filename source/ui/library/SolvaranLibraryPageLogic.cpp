/*
 * Keeps the rows behind the Library table and turns the user's search, filters and sort into
 * listing requests. The setters store a choice and call refreshLibraryView, which builds a request
 * and posts it through the host; applyRefreshResult later swaps in the answer. The listing index
 * speaks in positions of the listing as it arrived, so once rows are dropped in place every
 * look-up has to go through rowOfPosition. Ratings and removals applied in place are held on to
 * until a listing is new enough to show them. The rest derives texts and states from those rows,
 * and with an agent it also follows files that went missing.
 */
#include "ui/library/SolvaranLibraryPageLogic.h"

#include "library/database/SolvaranTrackRow.h"
#include "library/search/SolvaranBpmTermText.h"
#include "library/search/SolvaranTrackFilter.h"
#include "model/mix/SolvaranMixTrackKeys.h"
#include "model/records/SolvaranBackgroundRelease.h"
#include "model/text/SolvaranLibraryPaths.h"
#include "ui/shared/SolvaranRatingGeometry.h"
#include "ui/shared/SolvaranRowSets.h"

#include <algorithm>
#include <iterator>
#include <unordered_set>

namespace
{
    // isPending compares a track's status with these texts exactly, case included, so a status
    // spelled differently counts as not pending and changes the row's tone, its cell text and its
    // "Not detected" texts.
    constexpr const char* pendingStatuses[] = { "Queued", "Analyzing" };
    constexpr const char* ungroupedText = "Ungrouped";
    constexpr const char* loadingText = "Loading...";
    // Compared with the host's status text in postRequest: the loading message replaces this text
    // only, so the two spellings have to stay the same.
    constexpr const char* readyText = "Ready";
    constexpr const char* loadingLibraryText = "Loading library...";
    constexpr const char* sharedCollectionsHeading = "Shared Collections";
    constexpr const char* unreadableHeading = "The library could not be read.";

    juce::String oneDecimal (double value) { return juce::String (value, 1); }

    juce::String percentSuffix (int percent) { return juce::String (percent) + "% confidence"; }

    bool hasBpm (const SolvaranLibrary::Track& track) { return track.effectiveBpm() > 0.0; }

    /** No detection result is expected yet, or none can come: the "Not detected" texts stay away. */
    bool detectionStillOpen (const SolvaranLibrary::Track& track, SolvaranLibrary::Track::Availability availability)
    {
        return SolvaranLibraryPageLogic::isPending (track) || availability == SolvaranLibrary::Track::Availability::unavailable
               || track.error.isNotEmpty();
    }

    // One of the four fields is enough. A track with nothing but a start keycode counts as having
    // a key, so keySecondText shows its confidence or nothing, but not "Not detected".
    bool trackHasKey (const SolvaranLibrary::Track& track)
    {
        return track.key.isNotEmpty() || track.keycode.isNotEmpty() || track.startKey.isNotEmpty() || track.startKeycode.isNotEmpty();
    }
}

SolvaranLibraryPageLogic::SolvaranLibraryPageLogic (Host& h, juce::String databasePath)
    : host (h), libraryDatabasePath (std::move (databasePath))
{
}

SolvaranLibraryPageLogic::~SolvaranLibraryPageLogic()
{
    // The page goes with the window, on the message thread: its listing is freed elsewhere.
    SolvaranBackgroundRelease::release (std::move (rows));
    SolvaranBackgroundRelease::release (std::move (listingIndex));
    SolvaranBackgroundRelease::release (std::move (availabilityRecheck.paths));
}

//==============================================================================
SolvaranLibrary::SortKey SolvaranLibraryPageLogic::sortKeyForColumn (int columnId)
{
    using SortKey = SolvaranLibrary::SortKey;

    // A column without a case of its own sorts by name, so a new sortable column needs a line here
    // or its header will order the table by track name.
    switch (columnId)
    {
        case Column::rating:   return SortKey::rating;
        case Column::key:      return SortKey::key;
        case Column::bpm:      return SortKey::bpm;
        case Column::duration: return SortKey::duration;
        case Column::location: return SortKey::location;
        default:               return SortKey::name;
    }
}

// Turns the page's present choices into a request without posting it or changing any state. Key
// model and profile come from the active Mix, so the same filters give a different request once
// the Mix's key settings change. The database path is left out here; refreshLibraryView adds it
// when the library is read directly rather than through the agent.
SolvaranLibraryPageLogic::RefreshRequest SolvaranLibraryPageLogic::buildRequest (bool recheckAvailability) const
{
    const auto& mix = host.activeMix();
    RefreshRequest request;
    auto& query = request.query;
    query.keyModel = mix.settings.keyModel;
    query.keyProfile = mix.settings.keyProfile;
    query.searchText = searchText.trim();
    query.sortKey = sortKeyForColumn (sortColumnId);
    query.descending = ! sortForwards;
    query.includeKeyEvidence = false;   // the table never shows it; only the planning tracks keep it
    request.keyOrderAsShown = true;

    // An empty filter means all groups and adds no id. The ungrouped choice travels the same way
    // as a real group, as the id ungroupedFilter.
    if (groupFilter.isNotEmpty())
        query.groupIds.add (groupFilter);

    request.folders = folderFilter;
    request.viewFilter = (ViewFilter) viewFilterId;

    request.excludedPathKeys = excludedPathKeys (mix);
    // recheckAvailability reaches the coordinator only as a full reload; the filter and sort
    // setters pass false.
    request.fullReload = recheckAvailability;
    return request;
}

juce::StringArray SolvaranLibraryPageLogic::excludedPathKeys (const SolvaranMixDocument& mix)
{
    // Whole-Mix exclusions and per-slot ones alike leave a track out of the Mix.
    juce::StringArray keys;
    // Duplicates are found by path key, not by path: a track excluded for the whole Mix and again
    // in two slots gives one key. The keys keep the order in which they were first met, so callers
    // that compare lists sort them first.
    std::unordered_set<juce::String> seen;
    const auto take = [&] (const juce::String& path)
    {
        if (auto key = SolvaranLibrary::pathKey (path); seen.insert (key).second)
            keys.add (std::move (key));
    };

    for (const auto& path : mix.excludedPaths)
        take (path);

    for (const auto& slot : mix.slots)
        for (const auto& path : slot.excludedPaths)
            take (path);

    return keys;
}

// Compares with the exclusions of the latest refreshLibraryView call, not with the rows on screen.
// A change that is already asked for therefore does not count as outdated while its listing is on
// the way. In the other views exclusions do not make the listing outdated.
bool SolvaranLibraryPageLogic::listsOutdatedExclusions() const
{
    if (viewFilterId != (int) ViewFilter::excludedFromMix)
        return false;

    // The same tracks in another order are the same view.
    auto keys = excludedPathKeys (host.activeMix());
    keys.sort (false);
    return keys != requestedExclusions;
}

// Asks for a listing that fits the present choices. Without an agent the request is posted
// straight away, provided there is a database path. With one it is posted only when the link is
// ready and the held snapshot was made for the Mix's key model and profile; otherwise a fitting
// snapshot may be requested, and the view is marked as not current. A snapshot passed in becomes
// the held one before that test.
void SolvaranLibraryPageLogic::refreshLibraryView (bool recheckAvailability, bool newGeneration, std::optional<AgentSnapshot> snapshot)
{
    // A selection waiting to be restored belongs to the earlier choices, so a new generation drops
    // it; a plain refresh of the same view keeps it.
    if (newGeneration)
        pendingSelection.clear();

    auto request = buildRequest (recheckAvailability);
    // Stored sorted because listsOutdatedExclusions sorts its own list before comparing. Left
    // unsorted, the same exclusions in another order would look like a change.
    requestedExclusions = request.excludedPathKeys;
    requestedExclusions.sort (false);

    if (! host.usesAgent())
    {
        if (libraryDatabasePath.isEmpty())
            return;

        request.query.databasePath = libraryDatabasePath;
        postRequest (request, newGeneration, {});
        return;
    }

    if (snapshot.has_value())
    {
        // A library just sent tells what is available now: a look that waits is not wanted.
        recheckAwaitsListing = false;
        // Each snapshot handed in gets the next request id, and the key settings stored with it
        // are the ones it was made for, which may differ from the Mix's by the time it arrives.
        heldSnapshotContext = { heldSnapshotContext.requestId + 1, snapshot->keyModel, snapshot->keyProfile };
        hasHeldSnapshot = true;
    }

    // Both profiles are normalized first, so two ways of writing the same profile do not lead to a
    // needless new snapshot.
    const auto matches = hasHeldSnapshot && heldSnapshotContext.keyModel == request.query.keyModel
                         && keyProfilesEqual (normalizeKeyProfile (heldSnapshotContext.keyProfile),
                                              normalizeKeyProfile (request.query.keyProfile));
    const auto state = host.agentState();

    if (state.status == SolvaranLibraryAgentClient::Status::connected && ! state.loading && ! state.snapshotReady)
    {
        if (matches)
        {
            request.fromAgentSnapshot = true;
            const auto carriesSnapshot = snapshot.has_value();
            postRequest (request, newGeneration, std::move (snapshot));

            if (carriesSnapshot)
            {
                // Done after postRequest, which has just raised postedRequests:
                // snapshotPostedNumber is then the number of the very request that carried the
                // snapshot. With 11 requests posted before, it becomes 12, and applyRefreshResult
                // takes listings numbered 12 or higher as showing this library.
                ++snapshotsHanded;
                snapshotPostedNumber = postedRequests;
            }

            return;
        }

        // The held snapshot was made with other key settings, or there is none. No listing is
        // posted now; it has to be asked for again when the requested snapshot arrives.
        host.requestAgentSnapshot (request.query.keyModel, request.query.keyProfile, true);
    }

    // Reached when no listing could be posted. The request is not queued, so refreshLibraryView
    // has to be called again later. Until then an empty table reads as loading rather than as an
    // empty library.
    viewCurrent = false;
}

void SolvaranLibraryPageLogic::postRequest (const RefreshRequest& request, bool newGeneration, std::optional<AgentSnapshot> snapshot)
{
    // The rows stay on screen but no longer answer the present choices. applyRefreshResult sets
    // this back once a listing is applied, and syncAgentLibraryIfDue holds its look back until
    // then.
    viewCurrent = false;

    if (rows.empty() && host.statusText() == readyText)
        host.showStatusMessage (loadingLibraryText);

    // Numbered, so a listing tells whether it was asked for after a rating changed in place.
    auto numbered = request;
    // The number goes up before the request leaves, so a rating change made after this call
    // remembers this request as one that may have read the old rating.
    numbered.postedNumber = ++postedRequests;
    host.postRefresh (numbered, newGeneration, std::move (snapshot));
}

//==============================================================================
void SolvaranLibraryPageLogic::setSearchText (const juce::String& text)
{
    if (text == searchText)
        return;

    searchText = text;
    refreshLibraryView (false, true);
}

void SolvaranLibraryPageLogic::setViewFilter (int viewFilterIdToUse)
{
    viewFilterId = viewFilterIdToUse;
    refreshLibraryView (false, true);
}

void SolvaranLibraryPageLogic::setSort (int columnId, bool forwards)
{
    // The header also reports the sort it was built with: that asks for nothing new.
    if (columnId == sortColumnId && forwards == sortForwards)
        return;

    sortColumnId = columnId;
    sortForwards = forwards;

    // The coordinator orders the rows it holds on its own thread (reading nothing again); ordering
    // a whole library here held the host's thread for a second. Until the listing comes the rows
    // stay as they are.
    refreshLibraryView (false, true);
}

void SolvaranLibraryPageLogic::setFolderFilter (const juce::StringArray& folders)
{
    folderFilter = folders;
    refreshLibraryView (false, true);
}

bool SolvaranLibraryPageLogic::chooseGroupFilterItem (int itemId)
{
    // Managing groups is an action, not a filter: the filter stays and no listing is asked for.
    // True tells the caller to open the group manager, which needs a local library. The other
    // items return false.
    if (itemId == GroupItem::manageGroupsItem)
        return hasLocalLibrary();

    if (itemId == GroupItem::allGroupsItem)
        groupFilter.clear();
    else if (itemId == GroupItem::ungroupedItem)
        groupFilter = ungroupedFilter;
    else if (const auto index = itemId - GroupItem::firstGroupItemId; index >= 0 && index < (int) libraryGroups.size())
        groupFilter = libraryGroups[(size_t) index].id;

    // Also reached for an id that fits no item: the filter then stays as it was and the same view
    // is listed again.
    refreshLibraryView (false, true);
    return false;
}

void SolvaranLibraryPageLogic::setSearchExpanded (bool expanded, bool onLibraryTab)
{
    // Only the bar's state changes here. The search text stays, so closing the bar does not by
    // itself bring the other tracks back.
    searchExpanded = onLibraryTab && expanded;
}

bool SolvaranLibraryPageLogic::setLibraryGroups (std::vector<SolvaranLibrary::Group> groups)
{
    libraryGroups = std::move (groups);

    // The ungrouped choice is not an entry in the group list. Without this exception the loop
    // below would not find it and would reset it at every update of the groups.
    if (groupFilter.isEmpty() || groupFilter == ungroupedFilter)
        return false;

    for (const auto& group : libraryGroups)
        if (group.id == groupFilter)
            return false;

    // The group (or shared collection) was deleted: the combo can only show "All Groups" now, and
    // the listing has to agree with it.
    groupFilter.clear();
    // No listing is posted from here: true obliges the caller to ask for one, or the table keeps
    // the rows of the deleted group under "All Groups".
    return true;
}

//==============================================================================
bool SolvaranLibraryPageLogic::applyRefreshResult (RefreshResult result)
{
    auto changed = false;

    if (result.hasListing && result.applyListing)
    {
        // Set on success too, where the error is empty, so a good listing clears the message of an
        // earlier failure.
        listingError = result.error;

        if (listingError.isNotEmpty())
        {
            // A failed listing leaves no rows that look current.
            host.showStatusMessage (result.error);
            changed = ! rows.empty();
            // A whole library's records take long to free: not on the message thread.
            SolvaranBackgroundRelease::release (std::exchange (rows, {}));
            SolvaranBackgroundRelease::release (std::exchange (listingIndex, {}));
            rowAvailability.clear();
        }
        else
        {
            // The new rows are in place before the index is built, because ListingIndex::make
            // reads the member rows. Swapping the two steps would index the old listing and send
            // look-ups to the wrong tracks.
            listedTotal = result.totalCount;
            SolvaranBackgroundRelease::release (std::exchange (rows, std::move (result.tracks)));
            // The coordinator indexes every listing it makes; a listing made elsewhere is indexed here.
            SolvaranBackgroundRelease::release (std::exchange (listingIndex, result.listingIndex != nullptr
                                                                                 ? std::move (result.listingIndex)
                                                                                 : SolvaranLibrary::ListingIndex::make (rows)));
            rowAvailability = std::move (result.availability);
            listedGeneration = result.generation;
            listedChangesShown = result.changesShown;
            // The dropped positions belonged to the previous listing. They have to be gone before
            // the ratings and removals below are looked up, or the new listing's positions would
            // be shifted by the old drops.
            droppedPositions.clear();
            keepRatingsChangedInPlace (result.postedNumber);

            // Rows removed in place stay away until a listing shows their removal itself.
            std::vector<juce::String> stillListed;

            for (auto it = removedInPlace.begin(); it != removedInPlace.end();)
            {
                // A removal is forgotten once the listing shows its change number or a later one.
                // For a removal numbered 12, a listing that shows changes up to 11 may still hold
                // the track, so its row is dropped again; one that shows 12 ends the matter.
                if (result.changesShown >= it->second)
                {
                    it = removedInPlace.erase (it);
                }
                else
                {
                    stillListed.push_back (it->first);
                    ++it;
                }
            }

            dropRowsWithKeys (stillListed);
            changed = true;
        }

        // Set after a failed listing too: the question has been answered, so emptyState can go
        // past "loading" and report the unreadable library.
        viewCurrent = true;
    }

    // A file found back brings a whole new listing, whose unavailable files go on with the
    // schedule: its empty list here would start the retries of the others over.
    // A look tests the missing paths alone (in the plug-in too: they are this machine's files),
    // so it goes on at the last delay's pace for as long as any is missing (a drive attached
    // later is found).
    if (result.hasRecheck && ! result.recheckFoundFile)
        availabilityRecheck.scheduleNext (result.unavailablePaths, host.nowMs(), RetrySchedule::AfterLastDelay::lookAtItsPace);

    // The unavailable files a listing of the agent's latest library brings are that library's.
    if (host.usesAgent() && result.hasRecheck && result.postedNumber != 0 && snapshotPostedNumber != 0
        && result.postedNumber >= snapshotPostedNumber)
    {
        // Every snapshot handed over so far now counts as listed. settleFoundHere runs after the
        // schedule above took the unavailable paths, because it decides by them which files are
        // still missing.
        snapshotsListed = snapshotsHanded;
        settleFoundHere();
    }

    // An update names its track by position alone, so it fits only the listing it was made for.
    // One from another generation would mark unrelated tracks and is ignored.
    if (result.hasAvailabilityUpdates && result.applyListing && result.generation == listedGeneration)
    {
        for (const auto& update : result.availabilityUpdates)
        {
            // The update's index is a position in the listing as it arrived. With position 2
            // removed in place since, an update for position 5 belongs to row 4, and one for
            // position 2 has no row left.
            const auto row = rowOfPosition ((size_t) update.index);

            if (row < 0 || row >= (int) rows.size())
                continue;

            const auto index = (size_t) row;

            if (rowAvailability.size() < rows.size())
                rowAvailability.resize (rows.size(), Availability::unknown);

            rowAvailability[index] = update.availability;
            rows[index].finderTags = update.finderTags;
            changed = true;
        }
    }

    return changed;
}

// Asks the host to test the missing files again when the schedule says so. A look that falls due
// while an agent listing is awaited is only remembered, and is made at the first call after that
// listing came in.
void SolvaranLibraryPageLogic::syncAgentLibraryIfDue()
{
    // A listing still awaited (a sort, a search) comes first. Asked for meanwhile, the whole
    // library sent again would be held beside that listing's new rows (at 400,000 tracks some
    // 2.9 GB in the host at once) and the listing would wait seconds for it. The look falls due
    // all the same and is taken once the listing is in, which schedules the next one.
    if (host.usesAgent() && ! viewCurrent)
    {
        // The flag stays set once a look has fallen due, however many calls pass before the
        // listing arrives; a later call that finds nothing due does not clear it.
        recheckAwaitsListing = availabilityRecheck.isDue (host.nowMs()) || recheckAwaitsListing;
        return;
    }

    if (std::exchange (recheckAwaitsListing, false))
    {
        // The listing re-armed the schedule; the look made now stands for that time too (a second
        // one falling due while this one's library still comes would drop it). A listing that
        // found every file leaves nothing to look at.
        if (availabilityRecheck.paths.isEmpty())
            return;

        availabilityRecheck.nextTimeMs = std::numeric_limits<double>::infinity();
    }
    else if (! availabilityRecheck.isDue (host.nowMs()))
    {
        return;
    }

    if (seenOnlyHere.empty())
    {
        host.recheckPaths (availabilityRecheck.paths);
        return;
    }

    // Files found on this machine that the application still lists as missing are left out:
    // finding them here again would only fetch the same library again. When no other path is left,
    // no look is made.
    juce::StringArray paths;

    for (const auto& path : availabilityRecheck.paths)
        if (seenOnlyHere.count (SolvaranLibrary::pathKey (path)) == 0)
            paths.add (path);

    if (! paths.isEmpty())
        host.recheckPaths (paths);
}

// Called for a file found here while the library still lists it as missing. It notes how many
// snapshots had been handed over by then and forces a new one, so that fileListedBack can tell an
// answer given before the find from one given after it.
void SolvaranLibraryPageLogic::askLibraryAgainFor (const juce::String& path)
{
    if (! host.usesAgent())
        return;

    foundHere.push_back ({ path, snapshotsHanded });
    requestAgentLibrary (true);
}

// Gives no value while the answer is open, true when the path is not listed as unavailable, and
// false when it still is. For a file noted after 3 snapshots the answer stays open until
// snapshotsListed reaches 4, as the first three were made before it was found.
std::optional<bool> SolvaranLibraryPageLogic::fileListedBack (const juce::String& path) const
{
    // Awaited while a library asked for since it was found is still to be listed.
    for (const auto& found : foundHere)
        if (found.path == path && found.handedBefore >= snapshotsListed)
            return std::nullopt;

    return ! isListedUnavailable (path);
}

void SolvaranLibraryPageLogic::settleFoundHere()
{
    // A file seen only here that the application lists available again, or no longer lists, is
    // looked for again should it go missing once more.
    if (! seenOnlyHere.empty())
    {
        // Rebuilt from the paths that are still missing, so a file that came back or left the
        // library drops out and is included in the next looks again.
        std::unordered_set<juce::String> still;

        for (const auto& path : availabilityRecheck.paths)
            if (const auto key = SolvaranLibrary::pathKey (path); seenOnlyHere.count (key) != 0)
                still.insert (key);

        seenOnlyHere = std::move (still);
    }

    const auto settled = [this] (const FoundHere& found) { return found.handedBefore < snapshotsListed; };

    // The newer library has been listed and still calls the file missing: only this machine sees
    // it. Its key is kept so that syncAgentLibraryIfDue stops asking about it. This has to come
    // before the erase below, which removes the same entries.
    for (const auto& found : foundHere)
        if (settled (found) && isListedUnavailable (found.path))
            seenOnlyHere.insert (SolvaranLibrary::pathKey (found.path));

    foundHere.erase (std::remove_if (foundHere.begin(), foundHere.end(), settled), foundHere.end());
}

bool SolvaranLibraryPageLogic::isListedUnavailable (const juce::String& path) const
{
    // Compares the path as written, while seenOnlyHere works with path keys; a path spelled
    // differently from the listed one is not found here.
    return availabilityRecheck.paths.contains (path);
}

// Returns the rating to store, with 0 to clear it and -1 for no change. Clicking the star of the
// present rating clears it: on a track rated 4, the fourth star gives 0 and the second gives 2.
// Nothing is stored here; the caller does that.
int SolvaranLibraryPageLogic::ratingForClick (int row, int cellWidth, float x)
{
    const auto* track = trackAt (row);

    if (track == nullptr)
        return -1;

    if (! hasLocalLibrary())
    {
        host.showStatusMessage ("Open the ZOV Solvaran DJ application to update personal ratings");
        return -1;
    }

    const auto rating = ratingAtPosition (cellWidth, x);
    return rating == track->personalRating ? 0 : rating;
}

bool SolvaranLibraryPageLogic::requestAgentLibrary (bool force)
{
    return host.usesAgent() && host.requestAgentSnapshot (activeKeyModel(), activeKeyProfile(), force);
}

//==============================================================================
void SolvaranLibraryPageLogic::setRowFinderTags (int row, const juce::StringArray& entries)
{
    if (row >= 0 && row < (int) rows.size())
        rows[(size_t) row].finderTags = parseFinderTags (entries, 0);
}

// Null for a row outside the table. Deferred fields are worked out when a row is asked for, so
// code that reads rows directly can meet a track without them. The pointer leads into rows and
// holds only until the next listing or removal changes them.
const SolvaranLibrary::Track* SolvaranLibraryPageLogic::trackAt (int row) const
{
    if (row < 0 || row >= (int) rows.size())
        return nullptr;

    auto& track = rows[(size_t) row];
    resolveDeferredTrackFields (track);
    return &track;
}

SolvaranLibraryPageLogic::Availability SolvaranLibraryPageLogic::availabilityAt (int row) const noexcept
{
    // The availability list may be shorter than the rows; a row beyond its end is unknown, not
    // unavailable.
    return row >= 0 && row < (int) rowAvailability.size() ? rowAvailability[(size_t) row] : Availability::unknown;
}

// The order of the tests decides the text. Loading comes before the error, so a retry after a
// failure reads as loading, and the error comes before the filters, so an unreadable library is
// not reported as a search without matches. The last line is reached only with view 1, no folders
// and a blank search.
SolvaranLibraryPageLogic::EmptyState SolvaranLibraryPageLogic::emptyState (bool onLibraryTab) const
{
    if (! rows.empty() || ! onLibraryTab)
        return EmptyState::hidden;

    if (! viewCurrent)
        return EmptyState::loading;

    // A library that could not be read is not an empty one: the user would add it all again.
    if (listingError.isNotEmpty())
        return EmptyState::unreadableLibrary;

    if (viewFilterId != 1 || ! folderFilter.isEmpty())
        return EmptyState::noMatches;

    if (searchText.trim().isNotEmpty())
        return EmptyState::noMatches;

    return hasLocalLibrary() ? EmptyState::emptyLocalLibrary : EmptyState::emptyPluginLibrary;
}

juce::String SolvaranLibraryPageLogic::emptyStateText (EmptyState state)
{
    switch (state)
    {
        case EmptyState::noMatches:          return "No matching tracks.\nTry a different search or library filter.";
        case EmptyState::loading:            return "Loading library...\nYour tracks will appear when loading is complete.";
        case EmptyState::emptyLocalLibrary:  return "Add audio to your library.\nDrop audio here, or choose files or a folder to analyze in parallel.";
        case EmptyState::emptyPluginLibrary: return "The Library is empty.\nOpen the ZOV Solvaran DJ application to add and analyze audio.";
        case EmptyState::unreadableLibrary:  return unreadableHeading;
        case EmptyState::hidden:             break;
    }

    return {};
}

juce::String SolvaranLibraryPageLogic::emptyViewText (EmptyState state) const
{
    // A BPM term that cannot be parsed is named together with the accepted forms, so that an empty
    // table is not taken for a library without such tracks.
    if (state == EmptyState::noMatches)
        if (const auto term = SolvaranLibrary::unreadableBpmTerm (searchText); term.isNotEmpty())
            return "No matching tracks.\nThe search term " + term.quoted() + " cannot be read. " + SolvaranLibrary::bpmTermForms;

    if (state == EmptyState::unreadableLibrary)
        return juce::String (unreadableHeading) + "\n" + listingError + "\n"
             + (hasLocalLibrary() ? "Nothing was changed in it. Once the cause is put right, choose Refresh Library in the Library menu to read it again."
                                  : "Nothing was changed in it. Once the cause is put right, choose Refresh Library in the Library menu of the ZOV Solvaran DJ application.");

    return emptyStateText (state);
}

juce::String SolvaranLibraryPageLogic::unreadableLibraryStatus() const
{
    return listingError.isEmpty() ? juce::String() : "The library could not be read: " + listingError;
}

juce::String SolvaranLibraryPageLogic::trackCountText() const
{
    // Rows still on screen keep their count while a new listing is awaited; only an empty table
    // shows the loading text, and with a failed link it shows nothing.
    if (rows.empty() && ! viewCurrent)
        return linkFailed ? juce::String() : juce::String (loadingText);

    if (listingError.isNotEmpty())
        return {};

    return rowCountText ((int) rows.size(), listedTotal);
}

// The total is named only when it differs from the rows shown, and it decides the plural: 3 of 12
// gives "3 of 12 tracks", 12 of 12 gives "12 tracks", and 1 of 1 gives "1 track". A negative total
// means it is not known, and the rows shown stand in for it.
juce::String SolvaranLibraryPageLogic::rowCountText (int rows, int total)
{
    if (total < 0)
        total = rows;

    juce::String text (rows);

    if (rows != total)
        text << " of " << total;

    return text + (total == 1 ? " track" : " tracks");
}

juce::String SolvaranLibraryPageLogic::longestRowCountText() const
{
    // A view shows at most one row fewer than the total when it names the total.
    const auto total = juce::jmax (listedTotal, (int) rows.size());
    // With a total of 1000 this gives "999 of 1000 tracks", the widest text a view of that library
    // can need. An empty library measures "0 of 1 track", so there is still a width to work with.
    return total > 0 ? rowCountText (total - 1, total) : rowCountText (0, 1);
}

SolvaranLibraryPageLogic::SearchBar SolvaranLibraryPageLogic::searchBar() const
{
    SearchBar bar;
    bar.expanded = searchExpanded;
    bar.glyphName = searchExpanded ? "<close>" : "<search>";
    bar.buttonName = searchExpanded ? "Cancel Search" : "Search";

    if (! searchExpanded)
        bar.tooltip = "Search the Library";
    else if (const auto trimmed = searchText.trim(); trimmed.isNotEmpty())
        bar.tooltip = "Clear search: " + trimmed + "\nShow folders";
    else
        bar.tooltip = "Cancel search and show folders";

    return bar;
}

std::vector<SolvaranLibraryPageLogic::GroupFilterItem> SolvaranLibraryPageLogic::groupFilterItems() const
{
    std::vector<GroupFilterItem> items { { GroupItem::allGroupsItem, "All Groups" }, { GroupItem::ungroupedItem, ungroupedText } };
    auto headingAdded = false;

    // The heading goes in once, ahead of the first group with a collection id, so a local group
    // listed after a shared one would appear under it. Item ids count the groups, not the lines of
    // the box: the heading shifts no id, and chooseGroupFilterItem can take the index straight
    // back from the id.
    for (size_t i = 0; i < libraryGroups.size(); ++i)
    {
        if (libraryGroups[i].collectionId.isNotEmpty() && ! headingAdded)
        {
            items.push_back ({ 0, sharedCollectionsHeading, true, false });
            headingAdded = true;
        }

        items.push_back ({ GroupItem::firstGroupItemId + (int) i, libraryGroups[i].name });
    }

    if (hasLocalLibrary())
    {
        items.push_back ({ 0, {}, false, true });
        items.push_back ({ GroupItem::manageGroupsItem, "Manage Groups..." });
    }

    return items;
}

int SolvaranLibraryPageLogic::selectedGroupItemId() const
{
    if (groupFilter == ungroupedFilter)
        return GroupItem::ungroupedItem;

    // A filter that matches no known group shows as "All Groups", the state setLibraryGroups
    // brings the filter itself to.
    for (size_t i = 0; i < libraryGroups.size(); ++i)
        if (groupFilter.isNotEmpty() && libraryGroups[i].id == groupFilter)
            return GroupItem::firstGroupItemId + (int) i;

    return GroupItem::allGroupsItem;
}

// Several rows can stand for one reference. rowsOfPositions sorts them, so the first entry is the
// topmost row in the table; -1 means that none does, or that there is no listing.
int SolvaranLibraryPageLogic::findRowByReference (const juce::String& reference) const
{
    const auto found = rowsOfPositions (listingIndex != nullptr ? listingIndex->positionsStandingFor (SolvaranLibrary::pathKey (reference))
                                                                : std::vector<size_t>());
    return found.empty() ? -1 : found.front();
}

void SolvaranLibraryPageLogic::markFileUnavailable (const juce::String& path)
{
    setFileAvailability (path, Availability::unavailable);
}

void SolvaranLibraryPageLogic::markFileAvailable (const juce::String& path)
{
    setFileAvailability (path, Availability::available);
}

void SolvaranLibraryPageLogic::setFileAvailability (const juce::String& path, Availability availability)
{
    for (const auto row : rowsWithPathKey (SolvaranLibrary::pathKey (path)))
    {
        // The key only narrows the search: a row that shares the key but has a different path
        // keeps its availability.
        if (rows[(size_t) row].path != path)
            continue;

        if (rowAvailability.size() < rows.size())
            rowAvailability.resize (rows.size(), Availability::unknown);

        rowAvailability[(size_t) row] = availability;
    }
}

std::vector<int> SolvaranLibraryPageLogic::rowsWithPathKey (const juce::String& key) const
{
    return rowsOfPositions (listingIndex != nullptr ? listingIndex->positionsWithKey (key) : std::vector<size_t>());
}

// Turns a position of the listing as it arrived into the present row, or -1 when that row was
// dropped. With positions 2 and 5 dropped, position 7 is row 5, position 3 is row 2 and position 5
// gives -1. droppedPositions has to stay sorted and free of duplicates for the binary search and
// the count. The result is not checked against the number of rows; callers do that.
int SolvaranLibraryPageLogic::rowOfPosition (size_t position) const
{
    // Each row dropped before the position moved it up by one.
    const auto dropped = std::lower_bound (droppedPositions.begin(), droppedPositions.end(), position);

    if (dropped != droppedPositions.end() && *dropped == position)
        return -1;

    return (int) (position - (size_t) (dropped - droppedPositions.begin()));
}

std::vector<int> SolvaranLibraryPageLogic::rowsOfPositions (const std::vector<size_t>& positions) const
{
    std::vector<int> found;

    for (const auto position : positions)
    {
        if (const auto row = rowOfPosition (position); row >= 0 && (size_t) row < rows.size())
            found.push_back (row);
    }

    std::sort (found.begin(), found.end());
    return found;
}

const juce::StringArray& SolvaranLibraryPageLogic::listedKeyTexts() const
{
    // Static, so the reference returned without a listing stays valid. Otherwise it leads into the
    // index and lasts only as long as that listing does.
    static const juce::StringArray none;
    return listingIndex != nullptr ? listingIndex->keyTexts() : none;
}

juce::StringArray SolvaranLibraryPageLogic::referencesOfRows (const juce::SparseSet<int>& rowSet) const
{
    juce::StringArray references;
    SolvaranLibrary::PathKeySet seen;

    SolvaranRowSets::forEachRow (rowSet, [&] (int index)
    {
        if (index < 0 || index >= (int) rows.size())
            return;

        const auto reference = rows[(size_t) index].referenceKey();

        // Rows that share a reference give it once, at the place of the first of them, and rows
        // without one are skipped. The result can therefore be shorter than the selection.
        if (reference.isNotEmpty() && ! seen.contains (reference))
        {
            seen.add (reference);
            references.add (reference);
        }
    });

    return references;
}

juce::SparseSet<int> SolvaranLibraryPageLogic::rowsStandingFor (const juce::StringArray& references) const
{
    if (references.isEmpty() || listingIndex == nullptr)
        return {};

    // Through the listing's index: a selection is restored without working out every row's keys.
    std::vector<int> found;

    for (const auto& reference : references)
        if (reference.isNotEmpty())
            for (const auto row : rowsOfPositions (listingIndex->positionsStandingFor (SolvaranLibrary::pathKey (reference))))
                found.push_back (row);

    return SolvaranRowSets::setOf (std::move (found));
}

// Noted by key for every reference before any row is touched, including tracks not shown now: a
// listing asked for earlier may bring them in with the old rating. Returns true only when a shown
// row really changed, so the caller can skip a repaint.
bool SolvaranLibraryPageLogic::applyRatingChange (const juce::StringArray& references, int rating)
{
    auto changed = false;

    // The change is stored by now. A listing asked for before may have been read before it and
    // would bring the old rating back; one asked for from now on reads it (or a later change).
    for (const auto& reference : references)
        if (reference.isNotEmpty())
            ratingsChangedInPlace[SolvaranLibrary::pathKey (reference)] = { rating, postedRequests };

    for (const auto& reference : references)
    {
        for (const auto row : rowsWithPathKey (reference.isNotEmpty() ? SolvaranLibrary::pathKey (reference) : juce::String()))
        {
            auto& track = rows[(size_t) row];

            if (track.personalRating != rating)
            {
                track.personalRating = rating;
                changed = true;
            }
        }
    }

    return changed;
}

bool SolvaranLibraryPageLogic::dropRemovedRows (const juce::StringArray& paths, std::uint64_t changeNumber)
{
    std::vector<juce::String> keys;

    for (const auto& path : paths)
    {
        if (path.isEmpty())
            continue;

        auto key = SolvaranLibrary::pathKey (path);
        // A track removed twice keeps the higher change number. After removals 8 and 12, a listing
        // that shows changes up to 10 must not bring the row back. Paths without a row now are
        // noted as well, since a listing on its way may still hold them.
        auto& number = removedInPlace[key];
        number = std::max (number, changeNumber);
        keys.push_back (std::move (key));
    }

    return dropRowsWithKeys (keys);
}

// Takes the rows with these keys out of the table and returns whether there were any. Example:
// five rows are left of a listing of six after position 1 was dropped, and position 3 leaves now.
// It is row 2, so rows 3 and 4 move up to 2 and 3, and the dropped positions become 1 and 3.
bool SolvaranLibraryPageLogic::dropRowsWithKeys (const std::vector<juce::String>& keys)
{
    if (keys.empty() || listingIndex == nullptr)
        return false;

    // Found through the listing's index: the rows that leave cost their own look-ups, and the
    // rest only move up.
    std::vector<size_t> leaving;   // listing positions

    for (const auto& key : keys)
        for (const auto position : listingIndex->positionsWithKey (key))
            if (const auto row = rowOfPosition (position); row >= 0 && (size_t) row < rows.size())
                leaving.push_back (position);

    if (leaving.empty())
        return false;

    // Two keys may lead to the same position. Without removing the repeats it would be counted
    // twice in the total and entered twice in droppedPositions, and the rows below it would be off
    // by one.
    std::sort (leaving.begin(), leaving.end());
    leaving.erase (std::unique (leaving.begin(), leaving.end()), leaving.end());
    std::vector<char> leaves (rows.size(), 0);

    // The rows to leave are marked while droppedPositions still describes the present table.
    // Recording the new drops first would make rowOfPosition give -1 for the very rows wanted
    // here.
    for (const auto position : leaving)
        leaves[(size_t) rowOfPosition (position)] = 1;

    // The availability list is packed in the same pass but with its own end, since it may be
    // shorter than the rows. What is there stays lined up with its row.
    const auto availabilityCount = rowAvailability.size();
    size_t kept = 0, availabilityKept = 0;

    for (size_t i = 0; i < rows.size(); ++i)
    {
        if (leaves[i] != 0)
            continue;

        if (kept != i)
            rows[kept] = std::move (rows[i]);

        if (i < availabilityCount)
            rowAvailability[availabilityKept++] = rowAvailability[i];

        ++kept;
    }

    rows.erase (rows.begin() + (std::ptrdiff_t) kept, rows.end());
    rowAvailability.resize (availabilityKept);

    std::vector<size_t> dropped;
    dropped.reserve (droppedPositions.size() + leaving.size());
    // Both lists are sorted, and they share no position because those already dropped were skipped
    // above. The merge therefore keeps the order rowOfPosition depends on.
    std::merge (droppedPositions.begin(), droppedPositions.end(), leaving.begin(), leaving.end(), std::back_inserter (dropped));
    droppedPositions = std::move (dropped);

    // A total that is not positive is left alone, so an unknown one stays unknown and rowCountText
    // goes on using the number of rows.
    if (listedTotal > 0)
        listedTotal = std::max (0, listedTotal - (int) leaving.size());

    return true;
}

// Puts ratings changed in place back over a new listing that may have been read before them. A
// change made after request 7 is laid over listing 7 and earlier ones; listing 8 was asked for
// later, so it ends the change and its own rating stands.
void SolvaranLibraryPageLogic::keepRatingsChangedInPlace (std::uint64_t listingPostedNumber)
{
    // A listing asked for after the changes shows what the library holds, whoever changed it since.
    for (auto it = ratingsChangedInPlace.begin(); it != ratingsChangedInPlace.end();)
        it = listingPostedNumber > it->second.lastRequestBefore ? ratingsChangedInPlace.erase (it) : std::next (it);

    if (ratingsChangedInPlace.empty())
        return;

    for (const auto& [key, changed] : ratingsChangedInPlace)
        for (const auto row : rowsWithPathKey (key))
            rows[(size_t) row].personalRating = changed.rating;
}

juce::String SolvaranLibraryPageLogic::folderSelectorTooltip() const
{
    if (folderFilter.isEmpty())
        return "Filter the Library by the original folder containing each audio file";

    return folderFilter.joinIntoString ("\n") + "\nEach selection includes its subfolders";
}

//==============================================================================
bool SolvaranLibraryPageLogic::isPending (const Track& track)
{
    for (const auto* status : pendingStatuses)
        if (track.status == status)
            return true;

    return false;
}

// The first match wins: a missing file shows as unavailable even while its analysis waits, and a
// pending track takes the accent tone before a status text could turn it to attention.
SolvaranLibraryPageLogic::RowTone SolvaranLibraryPageLogic::rowTone (const Track& track, Availability availability)
{
    if (availability == Availability::unavailable)
        return RowTone::unavailable;

    if (isPending (track))
        return RowTone::accent;

    return track.statusText (availability).isNotEmpty() ? RowTone::attention : RowTone::text;
}

// Puts the state, if there is one, before the place. A queued track in group "House" with parent
// path "/Music" reads "Queued", "House", "/Music", joined by the separator; without a group the
// middle part is "Ungrouped". A pending status takes precedence over the status text for the
// file's availability.
juce::String SolvaranLibraryPageLogic::trackCellText (const Track& track, Availability availability)
{
    juce::String place;

    if (track.isSharedCollectionTrack())
    {
        place = "Shared collection" + separator() + track.collectionName;

        if (track.group.isNotEmpty())
            place << " / " << track.group;
    }
    else
    {
        place = track.group.isNotEmpty() ? track.group : juce::String (ungroupedText);

        if (track.parentPath.isNotEmpty())
            place << separator() << track.parentPath;
    }

    if (isPending (track))
        return track.status + separator() + place;

    if (const auto status = track.statusText (availability); status.isNotEmpty())
        return status + separator() + place;

    return place;
}

// Gives the cell's main text and the smaller one below it. With no strategy, an effective BPM of
// 127.6 and 91 percent accuracy, they are "127.6" and "91% confidence"; the rounding strategies
// show a whole number instead. A BPM of zero or less shows a dash.
std::pair<juce::String, juce::String> SolvaranLibraryPageLogic::bpmTexts (const Track& track, Availability availability,
                                                                          BpmStrategy strategy)
{
    const auto bpm = track.effectiveBpm();
    juce::String first = "-", second;

    if (bpm > 0.0)
    {
        switch (strategy)
        {
            case BpmStrategy::none:         first = oneDecimal (bpm); break;
            case BpmStrategy::roundedMatch:
            case BpmStrategy::pitchShift:
            case BpmStrategy::keylock:      first = wholeBpmText (bpm); break;
            default:                        first = "0"; break;
        }
    }

    // A correction by hand is tested first because the confidence belongs to the detected value,
    // not to the one shown. A negative accuracy means there is no figure, and the line stays
    // empty.
    if (track.hasBpmOverride())
        second = "Manual correction";
    else if (bpm > 0.0)
        second = track.bpmAccuracyPercent >= 0 ? percentSuffix (track.bpmAccuracyPercent) : juce::String();
    else if (! detectionStillOpen (track, availability))
        second = "Not detected";

    return { first, second };
}

juce::String SolvaranLibraryPageLogic::keySecondText (const Track& track, Availability availability)
{
    // A known key without an accuracy figure leaves the line empty. "Not detected" appears only
    // when there is no key, the analysis is over, no error was reported and the file is not
    // unavailable.
    if (trackHasKey (track))
        return track.keyAccuracyPercent >= 0 ? percentSuffix (track.keyAccuracyPercent) : juce::String();

    return detectionStillOpen (track, availability) ? juce::String() : juce::String ("Not detected");
}

juce::String SolvaranLibraryPageLogic::durationText (const Track& track)
{
    return SolvaranLibrary::formatDuration (track.durationSeconds, "-");
}

bool SolvaranLibraryPageLogic::playButtonEnabled (const Track& track)
{
    // A shared collection's track has no audio in the local library, so it cannot be played from
    // here even when it carries a path.
    return ! track.isSharedCollectionTrack() && track.path.isNotEmpty();
}

// Builds the tooltip one line at a time and leaves out lines that have nothing to say. The column
// adds only the hints on how to change a rating or a BPM, and these depend on whether the library
// is local; the remaining lines are the same across the row.
juce::String SolvaranLibraryPageLogic::rowTooltip (const Track& track, Availability availability, int columnId, bool localLibrary,
                                                   BpmStrategy strategy)
{
    juce::StringArray lines;

    if (track.isSharedCollectionTrack())
    {
        lines.add (track.fileName);
        lines.add ("Shared collection: " + track.collectionName);

        if (track.group.isNotEmpty())
            lines.add ("Collection group: " + track.group);

        lines.add ("Audio: Not in local library");
    }
    else
    {
        lines.add ("File: " + track.path);
        lines.add ("Group: " + (track.group.isNotEmpty() ? track.group : juce::String (ungroupedText)));

        if (! track.finderTags.empty())
            lines.add ("Finder tags: " + formatFinderTags (track.finderTags));
    }

    const auto rating = track.personalRating;
    lines.add ("Personal rating: " + (rating <= 0 ? juce::String ("Unrated") : juce::String (rating) + (rating == 1 ? " star" : " stars")));

    if (columnId == Column::rating)
        lines.add (localLibrary ? "Click a star to rate this track; click the current rating again to clear it. Favorites are 4-5 stars."
                                : "Open the ZOV Solvaran DJ application to change personal ratings.");

    const auto& identity = track.identity;
    // The table points at the track's own strings instead of copying them, which is fine as it is
    // used only within this call. Its order is the order of the lines.
    const std::pair<const char*, const juce::String*> identityLines[] = {
        { "Artist: ", &identity.artist }, { "Title: ", &identity.title }, { "Version: ", &identity.trackVersion }, { "ISRC: ", &identity.isrc },
    };

    for (const auto& [label, value] : identityLines)
        if (value->isNotEmpty())
            lines.add (label + *value);

    auto keyLine = "Key: " + track.keyText (true);

    if (track.keyAccuracyPercent >= 0)
        keyLine << " (" << track.keyAccuracyPercent << "% confidence)";

    lines.add (keyLine);

    // The BPM in use and the detected one get separate lines, so a correction does not hide what
    // the analysis found. The override is read only after hasBpmOverride says there is one, and a
    // value of zero or less shows as a dash.
    if (track.hasBpmOverride())
        lines.add ("Used BPM: " + (*track.bpmOverride > 0.0 ? oneDecimal (*track.bpmOverride) : juce::String ("-")) + " (manual correction)");

    auto detectedLine = "Detected BPM: " + (track.bpm > 0.0 ? oneDecimal (track.bpm) : juce::String ("-"));

    if (track.bpmAccuracyPercent >= 0)
        detectedLine << " (" << track.bpmAccuracyPercent << "% confidence)";

    lines.add (detectedLine);

    // The tempo after the Mix's rounding, worked out from the effective BPM and so from a manual
    // correction when there is one. Without a strategy nothing is rounded, and the line is left
    // out.
    if (strategy != BpmStrategy::none && hasBpm (track))
        lines.add ("Assumed BPM: " + wholeBpmText (roundMixBpm (strategy, track.effectiveBpm())));

    if (columnId == Column::bpm)
        lines.add (localLibrary ? "Double-click or use the track menu to correct BPM." : "Open the ZOV Solvaran DJ application to correct BPM.");

    if (isPending (track))
        lines.add ("Analysis: " + track.status);
    else if (const auto status = track.statusText (availability); status.isNotEmpty())
        lines.add ("Needs attention: " + status);

    return lines.joinIntoString ("\n");
}
