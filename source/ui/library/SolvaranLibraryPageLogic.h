#pragma once

#include "agent/client/SolvaranLibraryAgentClient.h"
#include "library/coordinator/SolvaranLibraryCoordinator.h"
#include "model/mix/SolvaranMixDocument.h"

#include <map>
#include <optional>
#include <unordered_set>
#include <vector>

/**
    What the LIBRARY page shows and asks for, without drawing anything: the current listing (rows
    and their availability), the search, view, folder and group filters, the sort, the listing
    requests built from them and the active Mix's key context, and the page's states (loading,
    empty, ready).

    The page never lists anything itself. It posts requests through Host::postRefresh (the window
    hands them to its library coordinator) and the window's timer hands the results back through
    applyRefreshResult, listings and availability updates alike. In the plug-in the listing comes
    from the agent's snapshot: Host::agentState and Host::requestAgentSnapshot reach the agent
    client, and a request is posted only when the snapshot held by the coordinator has the active
    Mix's key context.

    Threads: message thread only (or a test's thread); nothing here blocks.
*/
class SolvaranLibraryPageLogic
{
public:
    using Track = SolvaranLibrary::Track;
    using Availability = Track::Availability;
    using RefreshRequest = SolvaranLibraryCoordinator::RefreshRequest;
    using RefreshResult = SolvaranLibraryCoordinator::RefreshResult;
    using AgentSnapshot = SolvaranLibraryCoordinator::AgentSnapshot;

    static constexpr const char* ungroupedFilter = "__ungrouped__";

    /** Table column ids of the Library table. */
    enum Column : int { play = 1, track = 2, rating = 3, key = 4, bpm = 5, duration = 6, location = 7 };

    /** Ids of the group filter's fixed items; group i of libraryGroups has firstGroupItemId + i. */
    enum GroupItem : int { allGroupsItem = 1, ungroupedItem = 2, manageGroupsItem = 3, firstGroupItemId = 100 };

    enum class EmptyState { hidden, noMatches, loading, emptyLocalLibrary, emptyPluginLibrary, unreadableLibrary };

    /** Which colour a row's main text takes. */
    enum class RowTone { text, accent, attention, unavailable };

    /** The key context of the agent snapshot the coordinator holds. */
    struct SnapshotContext
    {
        std::uint64_t requestId = 0;
        KeyModel keyModel = KeyModel::zovModal;
        KeyProfile keyProfile {};
    };

    /** The window, as the page uses it. */
    struct Host
    {
        virtual ~Host() = default;
        /** The active Mix: key context, exclusions and BPM strategy. */
        virtual const SolvaranMixDocument& activeMix() = 0;
        /** Hands the request to the library coordinator. */
        virtual void postRefresh (const RefreshRequest& request, bool newGeneration, std::optional<AgentSnapshot> snapshot) = 0;
        /** Whether the listing comes from the agent (the plug-in) rather than a local database. */
        virtual bool usesAgent() = 0;
        virtual SolvaranLibraryAgentClient::State agentState() = 0;
        virtual bool requestAgentSnapshot (KeyModel keyModel, const KeyProfile& keyProfile, bool force) = 0;
        /** What the status line reads now (a message that has faded no longer counts), and a
            message shown there for a while. */
        virtual juce::String statusText() = 0;
        virtual void showStatusMessage (const juce::String& message) = 0;
        /** Hands still-unavailable paths to the coordinator's recheck (setRefreshPaths). */
        virtual void recheckPaths (const juce::StringArray& paths) = 0;
        /** The window's monotonic clock in milliseconds. */
        virtual double nowMs() { return juce::Time::getMillisecondCounterHiRes(); }
    };

    /** One item of the group filter: a heading has id 0, a separator an empty text. */
    struct GroupFilterItem
    {
        int id = 0;
        juce::String text;
        bool isHeading = false;
        bool isSeparator = false;
    };

    /** The search toggle button as it is shown. */
    struct SearchBar
    {
        juce::String glyphName;   // "<close>" or "<search>"
        juce::String buttonName;
        juce::String tooltip;
        bool expanded = false;
    };

    SolvaranLibraryPageLogic (Host& host, juce::String databasePath);
    ~SolvaranLibraryPageLogic();

    SolvaranLibraryPageLogic (const SolvaranLibraryPageLogic&) = delete;
    SolvaranLibraryPageLogic& operator= (const SolvaranLibraryPageLogic&) = delete;

    // Requests ==================================================================================

    /** Builds the request from the filters and the active Mix and posts it (see the class notes);
        with newGeneration the pending selection is dropped. */
    void refreshLibraryView (bool recheckAvailability, bool newGeneration, std::optional<AgentSnapshot> snapshot = {});

    /** The request the current filters ask for (database path not set). */
    RefreshRequest buildRequest (bool recheckAvailability) const;

    /** The path keys of every track the Mix leaves out, whole-Mix and per-position alike, each once. */
    static juce::StringArray excludedPathKeys (const SolvaranMixDocument& mix);

    /** True while "Excluded from mix" is the view and the active Mix now leaves out other tracks
        than the ones the last request asked about: the rows shown are out of date. */
    bool listsOutdatedExclusions() const;

    /** The listing's sort key for a table column. */
    static SolvaranLibrary::SortKey sortKeyForColumn (int columnId);

    // The user's changes; each posts a new request when it changes what is listed.
    void setSearchText (const juce::String& text);
    void setViewFilter (int viewFilterId);
    /** A new sort asks for a listing in its order (new generation); the rows held stay as they
        are until it comes. */
    void setSort (int columnId, bool forwards);
    /** The sort the table starts with (the one stored with its layout); asks for nothing, as the
        window's first listing uses it. */
    void setInitialSort (int columnId, bool forwards) { sortColumnId = columnId; sortForwards = forwards; }
    void setFolderFilter (const juce::StringArray& folders);
    /** A group filter choice; returns true when it asked for group management (the window opens
        the group dialog), in which case the selection stays as it was. */
    bool chooseGroupFilterItem (int itemId);
    void setSearchExpanded (bool expanded, bool onLibraryTab);

    // Results ===================================================================================

    /** Applies one result handed over by the window's timer: a listing for the newest request
        replaces the rows, availability updates fill in availabilities. Returns true when the rows
        or their availabilities changed. */
    bool applyRefreshResult (RefreshResult result);

    /** Local groups, then the shared collections' groups. A group filter naming a group that is
        gone falls back to all groups, so the next listing is not filtered by it; returns true
        when it did. */
    bool setLibraryGroups (std::vector<SolvaranLibrary::Group> groups);

    void setPendingSelection (const juce::String& reference) { pendingSelection = reference; }

    /** Replaces the Finder tags of a row with the tags of the entries (a name, a line feed and a
        colour digit 0..7 each); a row outside the listing is ignored. */
    void setRowFinderTags (int row, const juce::StringArray& entries);

    /** For the window's timer: when the recheck of unavailable files is due, hands their paths
        to the coordinator's recheck, which looks at those files alone away from this thread. In
        the plug-in the files are this machine's too; a path found here that the application's
        library went on listing unavailable after it was asked again is not looked at again. */
    void syncAgentLibraryIfDue();

    /** Plug-in: the file at `path`, which the application's library lists unavailable, is there
        (a look, or a row's play button, found it): the application is asked for its library
        again, the one thing that has it serve the file. */
    void askLibraryAgainFor (const juce::String& path);
    /** For a path given to askLibraryAgainFor: none until a library asked for since then has been
        listed; then whether it lists the file available. */
    std::optional<bool> fileListedBack (const juce::String& path) const;

    /** The rating a plain click at x in a row's rating cell sets: the star under the pointer, or 0
        when that is the track's rating already. -1 (nothing to set) for a row that does not exist,
        and in the plug-in, which reports that ratings are changed in the application. */
    int ratingForClick (int row, int cellWidth, float x);

    /** Asks the agent client for a snapshot in the active Mix's key context; false without one. */
    bool requestAgentLibrary (bool force);

    const RetrySchedule& recheckSchedule() const noexcept { return availabilityRecheck; }

    // What the page shows =======================================================================

    int getNumRows() const noexcept { return (int) rows.size(); }
    /** The row with its stored JSON read (once, on the first call for the row); nullptr outside. */
    const Track* trackAt (int row) const;
    /** Unknown beyond the availability list. */
    Availability availabilityAt (int row) const noexcept;
    /** Shows every row of the file at `path` unavailable (a play found it missing) until a
        listing tells otherwise. */
    void markFileUnavailable (const juce::String& path);
    /** Shows every row of the file at `path` available (a play found it back) until a listing
        tells otherwise. */
    void markFileAvailable (const juce::String& path);
    /** The rows as listed: a row not yet asked for through trackAt may still hold its identity,
        key evidence and level as stored JSON, and its keys as stored. */
    const std::vector<Track>& getRows() const noexcept { return rows; }

    EmptyState emptyState (bool onLibraryTab) const;
    static juce::String emptyStateText (EmptyState state);
    /** The empty view's text for the current search: with no matches because a "bpm:" term could
        not be read, its second line names the term and how one is written; for a library that
        could not be read, why and how to read it again. */
    juce::String emptyViewText (EmptyState state) const;
    /** Why the last listing failed: the library could not be read. Empty once a listing succeeded. */
    const juce::String& listingErrorText() const noexcept { return listingError; }
    /** What the status line says instead of "Ready" while the library cannot be read; empty when
        it can. */
    juce::String unreadableLibraryStatus() const;
    /** The loading overlay over the table: forced, or no rows while a request is outstanding. */
    bool showsLoadingOverlay (bool forcedLoadingView) const { return forcedLoadingView || (rows.empty() && ! viewCurrent); }
    /** "Loading..." while the first listing is outstanding (empty instead while the link to the
        application has failed), empty after a failed listing, else the row count. */
    juce::String trackCountText() const;
    /** The plug-in's link to the application has failed (or is working again): no listing is on
        its way until it works. */
    void setLinkFailed (bool failed) noexcept { linkFailed = failed; }
    /** "12 of 340 tracks", "1 track", "0 of 1 track"; a negative total counts as all rows listed. */
    static juce::String rowCountText (int rows, int total);
    /** The longest row count text a view of the library listed now can show: the count label is
        made wide enough for it, so no search or filter cuts the count short. */
    juce::String longestRowCountText() const;
    SearchBar searchBar() const;
    std::vector<GroupFilterItem> groupFilterItems() const;
    int selectedGroupItemId() const;
    /** Row index of the first row standing for the reference (path keys, alias paths too); -1 none. */
    int findRowByReference (const juce::String& reference) const;
    /** The rows whose track's own reference has the path key, first to last: looked up in the
        listing's index, so no row's key is worked out here. */
    std::vector<int> rowsWithPathKey (const juce::String& key) const;
    /** The key texts of the listed rows whose keys are known, each once (from the listing's index). */
    const juce::StringArray& listedKeyTexts() const;
    /** The reference keys of the given rows in their order, each track once: what a selection is
        remembered by while a listing replaces the rows. */
    juce::StringArray referencesOfRows (const juce::SparseSet<int>& rowSet) const;
    /** Every row whose track, or one of its earlier paths, stands for one of the references. */
    juce::SparseSet<int> rowsStandingFor (const juce::StringArray& references) const;
    /** A finished rating change: the rows of the referenced tracks take the rating in place, with
        no new listing. A listing read before the change and handed in after it shows the change
        too, until a listing shows it by itself. True when a row changed. */
    bool applyRatingChange (const juce::StringArray& references, int rating);
    /** A finished removal: the rows of the removed tracks leave at once, before a listing shows
        it. A listing that does not show the change yet (its changesShown below changeNumber, the
        coordinator's number for the change) has them leave as well. True when a row left. */
    bool dropRemovedRows (const juce::StringArray& paths, std::uint64_t changeNumber);
    /** How many of the changes told to the coordinator the rows show (the last listing's
        changesShown, RefreshResult). */
    std::uint64_t changesShown() const noexcept { return listedChangesShown; }
    /** The tooltip of the folder selector for the chosen folders. */
    juce::String folderSelectorTooltip() const;

    const juce::String& getSearchText() const noexcept { return searchText; }
    int getViewFilter() const noexcept { return viewFilterId; }
    const juce::StringArray& getFolderFilter() const noexcept { return folderFilter; }
    const juce::String& getGroupFilter() const noexcept { return groupFilter; }
    bool isSearchExpanded() const noexcept { return searchExpanded; }
    bool isViewCurrent() const noexcept { return viewCurrent; }
    bool hasLocalLibrary() const noexcept { return ! host.usesAgent(); }
    const SnapshotContext& heldSnapshot() const noexcept { return heldSnapshotContext; }
    bool holdsSnapshot() const noexcept { return hasHeldSnapshot; }
    const juce::String& getPendingSelection() const noexcept { return pendingSelection; }
    BpmStrategy bpmStrategy() const { return host.activeMix().settings.strategy.bpmStrategy; }
    KeyModel activeKeyModel() const { return host.activeMix().settings.keyModel; }
    KeyProfile activeKeyProfile() const { return host.activeMix().settings.keyProfile; }

    // Row texts (shared with the table's painting and tests) ====================================

    static bool isPending (const Track& track);
    static RowTone rowTone (const Track& track, Availability availability);
    /** The line under the file name: status or analysis state, then the group or collection and folder. */
    static juce::String trackCellText (const Track& track, Availability availability);
    /** The BPM cell's two lines. */
    static std::pair<juce::String, juce::String> bpmTexts (const Track& track, Availability availability, BpmStrategy strategy);
    /** The key cell's second line: confidence, "Not detected", or empty. */
    static juce::String keySecondText (const Track& track, Availability availability);
    static juce::String durationText (const Track& track);
    /** A row's play button takes clicks for a local track with a path, also when its file is
        unavailable (the click says so); never for a shared-collection track. */
    static bool playButtonEnabled (const Track& track);
    static juce::String rowTooltip (const Track& track, Availability availability, int columnId, bool localLibrary,
                                    BpmStrategy strategy);

    /** " · ": between the parts of a row's detail line. */
    static juce::String separator() { return juce::String::fromUTF8 (" \xc2\xb7 "); }

private:
    void postRequest (const RefreshRequest& request, bool newGeneration, std::optional<AgentSnapshot> snapshot);
    /** Gives the rows the ratings changed in place that their listing may not have seen: a
        listing asked for before the change. A later one shows what the library holds. */
    void keepRatingsChangedInPlace (std::uint64_t listingPostedNumber);
    /** Gives every row of the file at `path` the availability. */
    void setFileAvailability (const juce::String& path, Availability availability);
    /** The rows now at these listing positions, first to last. */
    std::vector<int> rowsOfPositions (const std::vector<size_t>& positions) const;
    /** The row now at the listing position (rows dropped since the listing came are left out of
        the listing's places), or -1 when it was dropped. */
    int rowOfPosition (size_t position) const;
    /** Drops the rows whose own reference has one of the path keys; true when any left. */
    bool dropRowsWithKeys (const std::vector<juce::String>& keys);

    /** A rating the window stored and shows, with the last request posted before it was stored. */
    struct RatingChangedInPlace
    {
        int rating = 0;
        std::uint64_t lastRequestBefore = 0;
    };

    Host& host;
    const juce::String libraryDatabasePath;

    // A row's stored JSON is read the first time the row is asked for (trackAt), so rows are
    // completed while the listing itself stays as it was handed in.
    mutable std::vector<Track> rows;
    std::vector<Availability> rowAvailability;
    std::uint64_t listedGeneration = 0;
    std::shared_ptr<const SolvaranLibrary::ListingIndex> listingIndex;   // the listing's tracks by path key
    std::map<juce::String, RatingChangedInPlace> ratingsChangedInPlace;   // path key -> rating, until a later listing
    std::uint64_t postedRequests = 0;   // listing requests posted, the newest's number
    std::map<juce::String, std::uint64_t> removedInPlace;   // path key -> the removal's change number, until a listing shows it
    std::vector<size_t> droppedPositions;   // listing positions of the rows dropped since the listing came, sorted
    std::uint64_t listedChangesShown = 0;
    bool viewCurrent = false;
    bool recheckAwaitsListing = false;   // the look at unavailable files fell due while a listing was awaited
    juce::String listingError;   // why the last listing failed; empty when it succeeded
    bool linkFailed = false;
    int listedTotal = -1;   // the listed view's size before the search and filters; -1 before the first listing
    juce::String pendingSelection;
    juce::StringArray requestedExclusions;   // the path keys the newest request left out, sorted

    juce::String searchText;
    int viewFilterId = 1;
    int sortColumnId = Column::track;
    bool sortForwards = true;
    juce::StringArray folderFilter;
    juce::String groupFilter;
    std::vector<SolvaranLibrary::Group> libraryGroups;
    bool searchExpanded = false;

    RetrySchedule availabilityRecheck;
    SnapshotContext heldSnapshotContext;
    bool hasHeldSnapshot = false;

    // Plug-in: the agent's libraries handed to the coordinator, counted; the number of the request
    // that carried the last one; and the number of the last one whose listing (with its unavailable
    // files) has been applied.
    std::uint64_t snapshotsHanded = 0;
    std::uint64_t snapshotPostedNumber = 0;
    std::uint64_t snapshotsListed = 0;
    // A file found here that the application's library listed unavailable: its path and the
    // libraries handed before the application was asked again. Paths the library asked for still
    // listed unavailable are seen only here (another view of the files): looks leave them out.
    struct FoundHere
    {
        juce::String path;
        std::uint64_t handedBefore = 0;
    };
    std::vector<FoundHere> foundHere;
    std::unordered_set<juce::String> seenOnlyHere;   // path keys
    /** Takes the libraries listed since files were found here: a file still listed unavailable
        is seen only here. */
    void settleFoundHere();
    bool isListedUnavailable (const juce::String& path) const;
};
