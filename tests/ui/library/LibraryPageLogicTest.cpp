#include <gtest/gtest.h>

#include "support/LibraryFixtures.h"
#include "ui/library/SolvaranLibraryPageLogic.h"

using namespace solvaran::test;
using Logic = SolvaranLibraryPageLogic;
using Availability = SolvaranLibrary::Track::Availability;

namespace
{
    /** The window as the page sees it: records what the page posts and asks for. */
    struct FakeHost : Logic::Host
    {
        const SolvaranMixDocument& activeMix() override { return mix; }

        void postRefresh (const Logic::RefreshRequest& request, bool newGeneration, std::optional<Logic::AgentSnapshot> snapshot) override
        {
            posted.push_back ({ request, newGeneration, snapshot.has_value() });
        }

        bool usesAgent() override { return agent; }
        SolvaranLibraryAgentClient::State agentState() override { return state; }

        bool requestAgentSnapshot (KeyModel model, const KeyProfile& profile, bool force) override
        {
            snapshotRequests.push_back ({ model, profile, force });
            return true;
        }

        juce::String statusText() override { return status; }
        void showStatusMessage (const juce::String& message) override { messages.add (message); }
        void recheckPaths (const juce::StringArray& paths) override { rechecked.push_back (paths); }
        double nowMs() override { return clock; }

        struct Posted
        {
            Logic::RefreshRequest request;
            bool newGeneration;
            bool withSnapshot;
        };

        struct SnapshotRequest
        {
            KeyModel model;
            KeyProfile profile;
            bool force;
        };

        SolvaranMixDocument mix;
        bool agent = false;
        SolvaranLibraryAgentClient::State state;
        juce::String status = "Ready";
        std::vector<Posted> posted;
        std::vector<SnapshotRequest> snapshotRequests;
        juce::StringArray messages;
        std::vector<juce::StringArray> rechecked;
        double clock = 0.0;
    };

    Logic::RefreshResult listing (std::vector<SolvaranLibrary::Track> tracks, std::uint64_t generation = 1)
    {
        Logic::RefreshResult result;
        result.generation = generation;
        result.totalCount = (int) tracks.size();
        result.tracks = std::move (tracks);
        result.hasListing = true;
        result.applyListing = true;
        return result;
    }

    SolvaranLibrary::Track sharedTrack()
    {
        auto track = makeLibraryTrack ("/music/remote.flac");
        track.path.clear();
        track.collectionId = "c1";
        track.collectionTrackId = "t1";
        track.collectionName = "Friends";
        track.group = "Warm up";
        return track;
    }

    Logic::AgentSnapshot snapshotFor (KeyModel model, KeyProfile profile)
    {
        Logic::AgentSnapshot snapshot;
        snapshot.keyModel = model;
        snapshot.keyProfile = profile;
        return snapshot;
    }
}

TEST (LibraryPageRequests, FiltersSortAndMixShapeTheRequest)
{
    FakeHost host;
    host.mix.settings.keyModel = KeyModel::benchmarkMajorMinor;
    host.mix.settings.keyProfile = { KeyContourType::iso226_2023, 80.0 };
    host.mix.excludedPaths.add ("/music/out.flac");
    SolvaranMixPlanner::Slot slot;
    slot.excludedPaths.add ("/music/slot.flac");
    host.mix.slots.push_back (slot);
    Logic logic (host, "/tmp/library.sqlite");

    logic.setSort (Logic::Column::bpm, false);
    logic.setSearchText ("  deep bpm:120-128 ");
    logic.setViewFilter (6);
    logic.setFolderFilter (texts ({ "/music/a" }));
    logic.setLibraryGroups ({ { "g1", "Peak", 0, 3, {}, {} } });
    EXPECT_FALSE (logic.chooseGroupFilterItem (Logic::firstGroupItemId));

    ASSERT_FALSE (host.posted.empty());
    const auto& last = host.posted.back();
    EXPECT_TRUE (last.newGeneration);
    EXPECT_FALSE (last.withSnapshot);
    EXPECT_EQ (last.request.query.databasePath, "/tmp/library.sqlite");
    EXPECT_EQ (last.request.query.searchText, "deep bpm:120-128");
    EXPECT_EQ (last.request.query.groupIds, texts ({ "g1" }));
    EXPECT_EQ (last.request.query.keyModel, KeyModel::benchmarkMajorMinor);
    EXPECT_EQ (last.request.query.keyProfile.contour, KeyContourType::iso226_2023);
    EXPECT_EQ (last.request.query.sortKey, SolvaranLibrary::SortKey::bpm);
    EXPECT_TRUE (last.request.query.descending);
    EXPECT_EQ (last.request.viewFilter, ViewFilter::favourites);
    EXPECT_EQ (last.request.folders, texts ({ "/music/a" }));
    EXPECT_EQ (last.request.excludedPathKeys.size(), 2);
    EXPECT_FALSE (logic.isViewCurrent());

    // "Ungrouped" and "All Groups" map to the special filter and to none.
    logic.chooseGroupFilterItem (Logic::ungroupedItem);
    EXPECT_EQ (host.posted.back().request.query.groupIds, texts ({ Logic::ungroupedFilter }));
    logic.chooseGroupFilterItem (Logic::allGroupsItem);
    EXPECT_TRUE (host.posted.back().request.query.groupIds.isEmpty());
}

// "Excluded from mix" is out of date only when the Mix leaves out another set of tracks than the
// one its request named: any other edit of the Mix, or the same tracks in another order or scope,
// must not list the library again.
TEST (LibraryPageRequests, TheExcludedViewIsOutdatedOnlyByAnotherSetOfLeftOutTracks)
{
    using Mix = SolvaranMixDocument;
    const struct
    {
        const char* name;
        std::function<void (Mix&)> edit;
        bool outdated;
    } cases[] = {
        { "renamed", [] (Mix& m) { m.name = "Sunday"; }, false },
        { "new target", [] (Mix& m) { m.settings.targetLufs = -9.0; }, false },
        { "a track added", [] (Mix& m) { m.slots.push_back ({}); m.slots.back().path = "/music/new.flac"; }, false },
        { "same tracks, other order and scope",
          [] (Mix& m) { m.excludedPaths = texts ({ "/music/slot.flac", "/music/out.flac" }); m.slots[0].excludedPaths.clear(); }, false },
        { "a second scope for a listed track", [] (Mix& m) { m.slots[0].excludedPaths.add ("/music/out.flac"); }, false },
        { "left out at a position", [] (Mix& m) { m.slots[0].excludedPaths.add ("/music/third.flac"); }, true },
        { "taken back", [] (Mix& m) { m.excludedPaths.clear(); }, true },
        { "relinked to a new name", [] (Mix& m) { m.excludedPaths = texts ({ "/music/renamed.flac" }); }, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        FakeHost host;
        host.mix.excludedPaths.add ("/music/out.flac");
        host.mix.slots.push_back ({});
        host.mix.slots[0].path = "/music/in.flac";
        host.mix.slots[0].excludedPaths.add ("/music/slot.flac");
        Logic logic (host, "/tmp/library.sqlite");

        logic.setViewFilter ((int) ViewFilter::excludedFromMix);
        EXPECT_FALSE (logic.listsOutdatedExclusions());
        c.edit (host.mix);
        EXPECT_EQ (logic.listsOutdatedExclusions(), c.outdated);

        // Another view does not show the exclusions; a new request names the Mix's own.
        logic.setViewFilter ((int) ViewFilter::allTracks);
        EXPECT_FALSE (logic.listsOutdatedExclusions());
        logic.setViewFilter ((int) ViewFilter::excludedFromMix);
        EXPECT_FALSE (logic.listsOutdatedExclusions());
    }
}

TEST (LibraryPageRequests, EachColumnSortsByItsOwnKey)
{
    using SortKey = SolvaranLibrary::SortKey;
    const std::pair<int, SortKey> cases[] = {
        { Logic::Column::track, SortKey::name }, { Logic::Column::rating, SortKey::rating }, { Logic::Column::key, SortKey::key },
        { Logic::Column::bpm, SortKey::bpm },     { Logic::Column::duration, SortKey::duration },
        { Logic::Column::location, SortKey::location }, { Logic::Column::play, SortKey::name },
    };

    for (const auto& [column, key] : cases)
        EXPECT_EQ (Logic::sortKeyForColumn (column), key) << column;
}

TEST (LibraryPageRequests, ApplicationWithoutDatabasePostsNothing)
{
    FakeHost host;
    Logic logic (host, {});
    logic.setSearchText ("x");
    EXPECT_TRUE (host.posted.empty());
}

TEST (LibraryPageRequests, PluginWaitsForAConnectedClientAndAMatchingSnapshot)
{
    FakeHost host;
    host.agent = true;
    host.mix.settings.keyModel = KeyModel::zovModal;
    host.mix.settings.keyProfile = { KeyContourType::ecma418, 83.0 };
    Logic logic (host, {});

    // Disconnected: nothing posted, the overlay stays while there are no rows.
    host.state.status = SolvaranLibraryAgentClient::Status::unavailable;
    logic.setSearchText ("deep");
    EXPECT_TRUE (host.posted.empty());
    EXPECT_TRUE (host.snapshotRequests.empty());
    EXPECT_TRUE (logic.showsLoadingOverlay (false));

    // Connected but no snapshot held: a forced snapshot request, still nothing posted.
    host.state.status = SolvaranLibraryAgentClient::Status::connected;
    logic.refreshLibraryView (false, true);
    EXPECT_TRUE (host.posted.empty());
    ASSERT_EQ (host.snapshotRequests.size(), 1u);
    EXPECT_TRUE (host.snapshotRequests[0].force);

    // The snapshot arrives with the Mix's context: the listing is requested from it.
    logic.refreshLibraryView (false, false, snapshotFor (KeyModel::zovModal, { KeyContourType::ecma418, 83.0 }));
    ASSERT_EQ (host.posted.size(), 1u);
    EXPECT_TRUE (host.posted[0].request.fromAgentSnapshot);
    EXPECT_TRUE (host.posted[0].withSnapshot);

    // The Mix moves to another contour: first a new snapshot, no listing.
    host.mix.settings.keyProfile = { KeyContourType::iso226_2003, 83.0 };
    logic.refreshLibraryView (true, true);
    EXPECT_EQ (host.posted.size(), 1u);
    ASSERT_EQ (host.snapshotRequests.size(), 2u);
    EXPECT_EQ (host.snapshotRequests[1].profile.contour, KeyContourType::iso226_2003);

    // A snapshot waiting to be taken holds the request back too.
    host.mix.settings.keyProfile = { KeyContourType::ecma418, 83.0 };
    host.state.snapshotReady = true;
    logic.refreshLibraryView (false, true);
    EXPECT_EQ (host.posted.size(), 1u);
}

TEST (LibraryPageStates, EmptyTextFollowsFiltersAndLoading)
{
    struct Case
    {
        const char* what;
        bool agent;
        int viewFilter;
        const char* search;
        bool applied;
        Logic::EmptyState expected;
        const char* listingError = "";
    };

    const Case cases[] = {
        { "favourites before the result", false, 6, "", false, Logic::EmptyState::loading },
        { "favourites after the result", false, 6, "", true, Logic::EmptyState::noMatches },
        { "search without matches", false, 1, "zzz", true, Logic::EmptyState::noMatches },
        { "empty local library", false, 1, "", true, Logic::EmptyState::emptyLocalLibrary },
        { "empty plug-in library", true, 1, "", true, Logic::EmptyState::emptyPluginLibrary },
        { "still loading", false, 1, "", false, Logic::EmptyState::loading },
        // A library that could not be read is never shown as an empty one, whatever the filters.
        { "unreadable local library", false, 1, "", true, Logic::EmptyState::unreadableLibrary, "disk I/O error" },
        { "unreadable plug-in library", true, 1, "", true, Logic::EmptyState::unreadableLibrary, "disk I/O error" },
        { "unreadable library, favourites", false, 6, "zzz", true, Logic::EmptyState::unreadableLibrary, "disk I/O error" },
    };

    for (const auto& c : cases)
    {
        FakeHost host;
        host.agent = c.agent;
        host.state.status = SolvaranLibraryAgentClient::Status::connected;
        Logic logic (host, "/tmp/library.sqlite");
        logic.setViewFilter (c.viewFilter);
        logic.setSearchText (c.search);

        // A group filter alone does not count as a filter.
        logic.setLibraryGroups ({ { "g1", "Peak", 0, 0, {}, {} } });
        logic.chooseGroupFilterItem (Logic::firstGroupItemId);

        if (c.applied)
        {
            auto result = listing ({});
            result.error = c.listingError;
            logic.applyRefreshResult (std::move (result));
        }

        EXPECT_EQ (logic.emptyState (true), c.expected) << c.what;
        EXPECT_EQ (logic.unreadableLibraryStatus().isNotEmpty(), juce::String (c.listingError).isNotEmpty()) << c.what;

        if (c.expected == Logic::EmptyState::unreadableLibrary)
        {
            const auto text = logic.emptyViewText (c.expected);
            EXPECT_TRUE (text.startsWith ("The library could not be read.\ndisk I/O error\n")) << text;
            EXPECT_TRUE (text.contains (c.agent ? "Library menu of the ZOV Solvaran DJ application" : "Refresh Library in the Library menu"))
                << text;
        }

        EXPECT_EQ (logic.emptyState (false), Logic::EmptyState::hidden) << c.what;
        EXPECT_EQ (logic.showsLoadingOverlay (false), ! c.applied) << c.what;
    }

    EXPECT_EQ (Logic::emptyStateText (Logic::EmptyState::noMatches), "No matching tracks.\nTry a different search or library filter.");
}

TEST (LibraryPageStates, ListingsReplaceRowsAndAvailabilityFollows)
{
    FakeHost host;
    Logic logic (host, "/tmp/library.sqlite");
    logic.refreshLibraryView (false, true);
    EXPECT_EQ (host.messages, texts ({ "Loading library..." }));
    EXPECT_EQ (logic.trackCountText(), "Loading...");

    logic.applyRefreshResult (listing ({ makeLibraryTrack ("/music/a.flac"), makeLibraryTrack ("/music/b.flac") }, 4));
    EXPECT_EQ (logic.getNumRows(), 2);
    EXPECT_EQ (logic.trackCountText(), "2 tracks");
    EXPECT_TRUE (logic.isViewCurrent());
    EXPECT_EQ (logic.availabilityAt (1), Availability::unknown);   // beyond the availability list
    EXPECT_EQ (logic.trackAt (2), nullptr);

    Logic::RefreshResult updates;
    updates.generation = 4;
    updates.hasAvailabilityUpdates = true;
    updates.applyListing = true;
    updates.availabilityUpdates.push_back ({ 1, Availability::unavailable, { { "Peak", 6 } } });
    updates.availabilityUpdates.push_back ({ 9, Availability::unavailable, {} });   // no such row
    EXPECT_TRUE (logic.applyRefreshResult (updates));
    EXPECT_EQ (logic.availabilityAt (1), Availability::unavailable);
    EXPECT_EQ (logic.trackAt (1)->finderTags.size(), 1u);

    // A listing that failed drops the rows and their availability and reports its error.
    auto failed = listing ({}, 5);
    failed.error = "Library is locked";
    EXPECT_TRUE (logic.applyRefreshResult (failed));
    EXPECT_EQ (logic.getNumRows(), 0);
    EXPECT_EQ (logic.trackAt (0), nullptr);
    EXPECT_EQ (logic.availabilityAt (1), Availability::unknown);
    EXPECT_EQ (host.messages[host.messages.size() - 1], "Library is locked");
    EXPECT_EQ (logic.trackCountText(), "");

    logic.applyRefreshResult (listing ({ makeLibraryTrack ("/music/c.flac") }, 6));
    EXPECT_EQ (logic.trackCountText(), "1 track");

    // A filtered view counts against the whole library.
    auto filtered = listing ({ makeLibraryTrack ("/music/c.flac"), makeLibraryTrack ("/music/d.flac") }, 7);
    filtered.totalCount = 340;
    logic.applyRefreshResult (filtered);
    EXPECT_EQ (logic.trackCountText(), "2 of 340 tracks");
}

// A removal takes its rows away before a listing shows it. The listing's index and its later
// availability updates name the listing's places: each still finds its own row once rows before
// it have left (two rows of one file among them), and a listing that does not show the removal
// yet (read before it) has the rows leave again, until one shows it.
TEST (LibraryPageStates, RemovedRowsLeaveAtOnceAndStayAwayUntilAListingShowsTheRemoval)
{
    FakeHost host;
    Logic logic (host, "/tmp/library.sqlite");
    const auto names = [&]
    {
        juce::StringArray listed;

        for (int row = 0; row < logic.getNumRows(); ++row)
            listed.add (logic.trackAt (row)->fileName + (logic.availabilityAt (row) == Availability::unavailable ? "!" : ""));

        return listed.joinIntoString ("|");
    };
    const auto tracksOf = [] (std::initializer_list<const char*> paths)
    {
        std::vector<SolvaranLibrary::Track> tracks;

        for (const auto* path : paths)
            tracks.push_back (makeLibraryTrack (path));

        return tracks;
    };
    const auto shown = [&] (std::vector<SolvaranLibrary::Track> tracks, std::uint64_t generation, std::uint64_t changesShown)
    {
        auto result = listing (std::move (tracks), generation);
        result.changesShown = changesShown;
        result.availability.assign (result.tracks.size(), Availability::unknown);
        return logic.applyRefreshResult (std::move (result));
    };

    // b.flac is listed twice (two copies of one path in the rows, as a shared path key lists them).
    shown (tracksOf ({ "/music/a.flac", "/music/b.flac", "/music/c.flac", "/music/b.flac", "/music/d.flac", "/music/e.flac" }), 3, 7);
    EXPECT_EQ (logic.trackCountText(), "6 tracks");

    EXPECT_TRUE (logic.dropRemovedRows ({ "/music/b.flac", "/music/d.flac" }, 8));
    EXPECT_EQ (names(), "a.flac|c.flac|e.flac");
    EXPECT_EQ (logic.trackCountText(), "3 tracks");
    EXPECT_EQ (logic.findRowByReference ("/music/e.flac"), 2);
    EXPECT_EQ (logic.findRowByReference ("/music/c.flac"), 1);
    EXPECT_EQ (logic.findRowByReference ("/music/b.flac"), -1);
    EXPECT_EQ (logic.rowsStandingFor ({ "/music/a.flac", "/music/e.flac", "/music/d.flac" }).size(), 2);
    EXPECT_FALSE (logic.dropRemovedRows ({ "/music/b.flac" }, 8)) << "a row left twice";

    // The listing's availability arrives by its places: c.flac at 2, d.flac (gone) at 4, e.flac at 5.
    Logic::RefreshResult updates;
    updates.generation = 3;
    updates.hasAvailabilityUpdates = true;
    updates.applyListing = true;
    updates.availabilityUpdates.push_back ({ 2, Availability::unavailable, {} });
    updates.availabilityUpdates.push_back ({ 4, Availability::unavailable, {} });
    updates.availabilityUpdates.push_back ({ 5, Availability::unavailable, {} });
    EXPECT_TRUE (logic.applyRefreshResult (updates));
    EXPECT_EQ (names(), "a.flac|c.flac!|e.flac!");

    // A rating changed in place finds its row among the rows that moved.
    EXPECT_TRUE (logic.applyRatingChange ({ "/music/e.flac" }, 4));
    EXPECT_EQ (logic.trackAt (2)->personalRating, 4);

    const struct
    {
        const char* listing;
        std::vector<SolvaranLibrary::Track> tracks;
        std::uint64_t changesShown;
        const char* rows;
    } listings[] = {
        { "read before the removal", tracksOf ({ "/music/b.flac", "/music/d.flac", "/music/f.flac", "/music/b.flac" }), 7, "f.flac" },
        { "showing it", tracksOf ({ "/music/a.flac", "/music/f.flac" }), 8, "a.flac|f.flac" },
        // The files came back later, through another change: they are listed again.
        { "after a later change", tracksOf ({ "/music/b.flac", "/music/d.flac" }), 9, "b.flac|d.flac" },
    };

    std::uint64_t generation = 4;

    for (const auto& entry : listings)
    {
        SCOPED_TRACE (entry.listing);
        shown (entry.tracks, generation++, entry.changesShown);
        EXPECT_EQ (names(), entry.rows);
        EXPECT_EQ (logic.trackCountText(), Logic::rowCountText (logic.getNumRows(), logic.getNumRows()));
        EXPECT_EQ (logic.changesShown(), entry.changesShown);

        for (int row = 0; row < logic.getNumRows(); ++row)
            EXPECT_EQ (logic.findRowByReference (logic.trackAt (row)->path), row) << row;
    }
}

TEST (LibraryPageStates, TrackCountsSayWhenAFilterHidesTracks)
{
    EXPECT_EQ (Logic::rowCountText (340, 340), "340 tracks");
    EXPECT_EQ (Logic::rowCountText (1, 1), "1 track");
    EXPECT_EQ (Logic::rowCountText (1, 340), "1 of 340 tracks");
    EXPECT_EQ (Logic::rowCountText (0, 1), "0 of 1 track");
    EXPECT_EQ (Logic::rowCountText (0, 0), "0 tracks");
    EXPECT_EQ (Logic::rowCountText (3, -1), "3 tracks");
}

TEST (LibraryPageStates, SearchBarAndGroupFilterTexts)
{
    FakeHost host;
    Logic logic (host, "/tmp/library.sqlite");
    EXPECT_EQ (logic.searchBar().tooltip, "Search the Library");
    EXPECT_EQ (logic.searchBar().glyphName, "<search>");

    logic.setSearchExpanded (true, false);   // only on the LIBRARY tab
    EXPECT_FALSE (logic.isSearchExpanded());
    logic.setSearchExpanded (true, true);
    EXPECT_EQ (logic.searchBar().tooltip, "Cancel search and show folders");
    EXPECT_EQ (logic.searchBar().buttonName, "Cancel Search");
    logic.setSearchText (" house ");
    EXPECT_EQ (logic.searchBar().tooltip, "Clear search: house\nShow folders");

    logic.setLibraryGroups ({ { "g1", "Peak", 0, 0, {}, {} }, { "s1", "Friends", 1, 0, "c1", {} } });
    juce::StringArray shown;

    for (const auto& item : logic.groupFilterItems())
        shown.add (juce::String (item.id) + ":" + (item.isSeparator ? "---" : item.text));

    EXPECT_EQ (shown, texts ({ "1:All Groups", "2:Ungrouped", "100:Peak", "0:Shared Collections", "101:Friends", "0:---",
                               "3:Manage Groups..." }));

    // Managing groups asks the window and leaves the filter alone.
    logic.chooseGroupFilterItem (101);
    const auto posted = host.posted.size();
    EXPECT_TRUE (logic.chooseGroupFilterItem (Logic::manageGroupsItem));
    EXPECT_EQ (logic.selectedGroupItemId(), 101);
    EXPECT_EQ (host.posted.size(), posted);

    EXPECT_EQ (logic.folderSelectorTooltip(), "Filter the Library by the original folder containing each audio file");
    logic.setFolderFilter (texts ({ "/a", "/b" }));
    EXPECT_EQ (logic.folderSelectorTooltip(), "/a\n/b\nEach selection includes its subfolders");
}

TEST (LibraryRowTexts, CellTextsFollowTheTrackState)
{
    auto plain = makeLibraryTrack ("/music/set/a.flac");
    plain.group = "Peak";
    EXPECT_EQ (Logic::trackCellText (plain, Availability::available), juce::String ("Peak") + Logic::separator() + "/music/set");

    auto queued = plain;
    queued.status = "Queued";
    EXPECT_TRUE (juce::String (Logic::trackCellText (queued, Availability::unknown)).startsWith (juce::String ("Queued") + Logic::separator()));
    EXPECT_EQ (Logic::rowTone (queued, Availability::unknown), Logic::RowTone::accent);
    EXPECT_EQ (Logic::rowTone (queued, Availability::unavailable), Logic::RowTone::unavailable);
    EXPECT_EQ (Logic::rowTone (plain, Availability::available), Logic::RowTone::text);
    EXPECT_TRUE (Logic::trackCellText (plain, Availability::unavailable).startsWith ("File unavailable"));

    auto shared = sharedTrack();
    EXPECT_EQ (Logic::trackCellText (shared, Availability::unknown),
               juce::String ("Shared collection") + Logic::separator() + "Friends / Warm up");
    EXPECT_FALSE (Logic::playButtonEnabled (shared));
    EXPECT_TRUE (Logic::playButtonEnabled (plain));

    struct BpmCase
    {
        double bpm;
        std::optional<double> correction;
        BpmStrategy strategy;
        const char* status;
        const char* first;
        const char* second;
    };

    const BpmCase bpmCases[] = {
        { 127.96, {}, BpmStrategy::none, "ok", "128.0", "90% confidence" },
        { 127.96, {}, BpmStrategy::roundedMatch, "ok", "128", "90% confidence" },
        { 120.0, 121.0, BpmStrategy::none, "ok", "121.0", "Manual correction" },
        { 0.0, {}, BpmStrategy::none, "ok", "-", "Not detected" },
        { 0.0, {}, BpmStrategy::none, "Analyzing", "-", "" },
    };

    for (const auto& c : bpmCases)
    {
        auto track = plain;
        track.bpm = c.bpm;
        track.bpmOverride = c.correction;
        track.status = c.status;
        const auto [first, second] = Logic::bpmTexts (track, Availability::available, c.strategy);
        EXPECT_EQ (first, c.first) << c.bpm;
        EXPECT_EQ (second, c.second) << c.bpm;
    }

    auto unkeyed = plain;
    unkeyed.key = unkeyed.keycode = {};
    EXPECT_EQ (Logic::keySecondText (plain, Availability::available), "80% confidence");
    EXPECT_EQ (Logic::keySecondText (unkeyed, Availability::available), "Not detected");
    EXPECT_EQ (Logic::keySecondText (unkeyed, Availability::unavailable), "");
}

TEST (LibraryRowTexts, TooltipListsWhatTheRowKnows)
{
    auto shared = sharedTrack();
    shared.personalRating = 1;
    const auto sharedTip = juce::StringArray::fromLines (Logic::rowTooltip (shared, Availability::unknown, Logic::Column::rating, false,
                                                                            BpmStrategy::none));
    EXPECT_EQ (sharedTip[0], "remote.flac");
    EXPECT_EQ (sharedTip[3], "Audio: Not in local library");
    EXPECT_EQ (sharedTip[4], "Personal rating: 1 star");
    EXPECT_EQ (sharedTip[5], "Open the ZOV Solvaran DJ application to change personal ratings.");

    auto local = makeLibraryTrack ("/music/a.flac");
    local.identity.artist = "Artist";
    local.bpmOverride = 125.0;
    local.finderTags = { { "Peak", 6 } };
    const auto tip = Logic::rowTooltip (local, Availability::unavailable, Logic::Column::bpm, true, BpmStrategy::roundedMatch);
    const auto lines = juce::StringArray::fromLines (tip);
    EXPECT_EQ (lines[0], "File: /music/a.flac");
    EXPECT_EQ (lines[1], "Group: Ungrouped");
    EXPECT_TRUE (lines[2].startsWith ("Finder tags: Peak"));
    EXPECT_EQ (lines[3], "Personal rating: Unrated");
    EXPECT_EQ (lines[4], "Artist: Artist");
    EXPECT_TRUE (lines[5].startsWith ("Key: ") && lines[5].endsWith (" (80% confidence)"));
    EXPECT_EQ (lines[6], "Used BPM: 125.0 (manual correction)");
    EXPECT_EQ (lines[7], "Detected BPM: 124.0 (90% confidence)");
    EXPECT_EQ (lines[8], "Assumed BPM: 125");
    EXPECT_EQ (lines[9], "Double-click or use the track menu to correct BPM.");
    EXPECT_EQ (lines[10], "Needs attention: File unavailable");
}

TEST (LibraryRowTexts, RowsAreFoundByReferenceOrAlias)
{
    FakeHost host;
    Logic logic (host, "/tmp/library.sqlite");
    auto aliased = makeLibraryTrack ("/music/b.flac");
    aliased.pathAliases.add ("/old/b.flac");
    logic.applyRefreshResult (listing ({ makeLibraryTrack ("/music/a.flac"), aliased, sharedTrack() }));

    EXPECT_EQ (logic.findRowByReference ("/music/b.flac"), 1);
    EXPECT_EQ (logic.findRowByReference ("/old/b.flac"), 1);
    EXPECT_EQ (logic.findRowByReference (sharedTrack().referenceKey()), 2);
    EXPECT_EQ (logic.findRowByReference ("/music/none.flac"), -1);
}

// A finished rating change reaches the rows in place, as many as it names, shared tracks by their
// own reference; the rows keep their places.
TEST (LibraryPageStates, ARatingChangeRatesTheNamedRowsInPlace)
{
    FakeHost host;
    Logic logic (host, "/tmp/library.sqlite");
    auto rated = makeLibraryTrack ("/music/b.flac");
    rated.personalRating = 4;
    logic.applyRefreshResult (listing ({ makeLibraryTrack ("/music/a.flac"), rated, makeLibraryTrack ("/music/c.flac"), sharedTrack() }));

    const auto ratings = [&logic]
    {
        std::vector<int> found;
        for (const auto& track : logic.getRows())
            found.push_back (track.personalRating);
        return found;
    };

    EXPECT_TRUE (logic.applyRatingChange ({ "/music/a.flac", sharedTrack().referenceKey(), "/music/none.flac" }, 3));
    EXPECT_EQ (ratings(), (std::vector<int> { 3, 4, 0, 3 }));
    EXPECT_EQ (logic.getRows()[0].path, "/music/a.flac");

    EXPECT_FALSE (logic.applyRatingChange ({ "/music/b.flac" }, 4)) << "already so";
    EXPECT_FALSE (logic.applyRatingChange ({ "/music/none.flac" }, 5));
    EXPECT_TRUE (logic.applyRatingChange ({ "/music/b.flac", "/music/c.flac" }, 0));
    EXPECT_EQ (ratings(), (std::vector<int> { 3, 0, 0, 3 }));
}

// A listing read before a rating change and handed in after it keeps the new rating on its row;
// once a listing shows the rating by itself, later listings are shown as they come.
TEST (LibraryPageStates, AListingUnderWayWhenARatingChangesKeepsTheNewRating)
{
    FakeHost host;
    Logic logic (host, "/tmp/library.sqlite");
    const auto withRating = [] (const juce::String& path, int rating)
    {
        auto track = makeLibraryTrack (path);
        track.personalRating = rating;
        return track;
    };
    const auto ratings = [&logic]
    {
        std::vector<int> found;
        for (const auto& track : logic.getRows())
            found.push_back (track.personalRating);
        return found;
    };

    // The listings answer requests the page posted: one before the change was stored, the others after.
    const auto postedListing = [&] (std::vector<SolvaranLibrary::Track> tracks)
    {
        logic.refreshLibraryView (false, false);
        auto result = listing (std::move (tracks));
        result.postedNumber = host.posted.back().request.postedNumber;
        return result;
    };

    logic.applyRefreshResult (postedListing ({ withRating ("/music/a.flac", 0), withRating ("/music/b.flac", 2) }));
    auto underWay = postedListing ({ withRating ("/music/a.flac", 0), withRating ("/music/b.flac", 2) });
    EXPECT_TRUE (logic.applyRatingChange ({ "/music/a.flac" }, 5));

    // Read before the change: the change stays on its row.
    logic.applyRefreshResult (underWay);
    EXPECT_EQ (ratings(), (std::vector<int> { 5, 2 }));

    // Asked for after it: what the library holds, the change or any later one (another program's,
    // an import).
    const struct
    {
        const char* listed;
        std::vector<SolvaranLibrary::Track> tracks;
        std::vector<int> shown;
    } listings[] {
        { "read after it", { withRating ("/music/a.flac", 5), withRating ("/music/b.flac", 2) }, { 5, 2 } },
        { "changed since", { withRating ("/music/a.flac", 1), withRating ("/music/b.flac", 3) }, { 1, 3 } },
    };

    for (const auto& next : listings)
    {
        logic.applyRefreshResult (postedListing (next.tracks));
        EXPECT_EQ (ratings(), next.shown) << next.listed;
    }
}

namespace
{
    /** A listing at 1000 ms that found /music/gone.flac missing, so a look is armed. */
    Logic::RefreshResult listingWithAFileGone()
    {
        auto result = listing ({ makeLibraryTrack ("/music/gone.flac") });
        result.hasRecheck = true;
        result.unavailablePaths.add ("/music/gone.flac");
        return result;
    }
}

TEST (LibraryPageStates, UnavailableFilesAreRecheckedOnTheirSchedule)
{
    for (const auto agent : { false, true })
    {
        FakeHost host;
        host.agent = agent;
        Logic logic (host, "/tmp/library.sqlite");

        host.clock = 1000.0;
        logic.applyRefreshResult (listingWithAFileGone());

        host.clock = 2999.0;
        logic.syncAgentLibraryIfDue();
        EXPECT_TRUE (host.rechecked.empty() && host.snapshotRequests.empty()) << agent;

        host.clock = 3000.0;
        logic.syncAgentLibraryIfDue();
        logic.syncAgentLibraryIfDue();   // once per scheduled time

        // The plug-in's files are this machine's too: it looks at the missing ones alone, and
        // does not have the application send its whole library for a look.
        ASSERT_EQ (host.rechecked.size(), 1u) << agent;
        EXPECT_EQ (host.rechecked[0], texts ({ "/music/gone.flac" }));
        EXPECT_TRUE (host.snapshotRequests.empty()) << agent;
    }
}

// A file still missing after the last delay is looked for every minute, a look testing the
// missing paths alone, in the application and in the plug-in: a drive attached minutes later is
// found without a refresh.
TEST (LibraryPageStates, MissingFilesAreLookedForEveryMinuteAfterTheDelays)
{
    constexpr double start = 1000.0, tenMinutes = 600000.0;

    for (const auto agent : { false, true })
    {
        SCOPED_TRACE (agent ? "plug-in" : "application");
        FakeHost host;
        host.agent = agent;
        Logic logic (host, "/tmp/library.sqlite");
        host.clock = start;
        logic.applyRefreshResult (listingWithAFileGone());

        std::vector<double> looks;

        for (double now = start; now <= start + tenMinutes; now += 500.0)
        {
            host.clock = now;
            const auto asked = host.rechecked.size();
            logic.syncAgentLibraryIfDue();

            if (host.rechecked.size() == asked)
                continue;

            looks.push_back (now - start);

            // The look finds the file still gone.
            Logic::RefreshResult recheck;
            recheck.hasRecheck = true;
            recheck.unavailablePaths.add ("/music/gone.flac");
            logic.applyRefreshResult (recheck);
        }

        std::vector<double> expected { 2000.0, 7000.0, 22000.0, 52000.0, 112000.0 };

        for (auto next = 172000.0; next <= tenMinutes; next += 60000.0)
            expected.push_back (next);

        EXPECT_EQ (looks, expected);
        EXPECT_TRUE (host.snapshotRequests.empty());
    }
}

// In the plug-in a look that finds a file asks the application for its library again, once:
// only a library that lists the file available has it served. When that library still lists it
// unavailable (the application sees the files otherwise), the file is not looked at again, or
// every look would have the whole library sent; the other missing files still are.
TEST (LibraryPageStates, APlugInLookThatFindsAFileAsksTheApplicationOnce)
{
    FakeHost host;
    host.agent = true;
    host.state.status = SolvaranLibraryAgentClient::Status::connected;
    Logic logic (host, "/tmp/library.sqlite");
    const auto gone = texts ({ "/music/a.flac", "/music/b.flac" });
    const auto library = [&] (const juce::StringArray& unavailable)
    {
        const auto posted = host.posted.size();
        logic.refreshLibraryView (true, true, snapshotFor (host.mix.settings.keyModel, host.mix.settings.keyProfile));
        EXPECT_EQ (host.posted.size(), posted + 1);
        auto listed = listing ({ makeLibraryTrack ("/music/a.flac"), makeLibraryTrack ("/music/b.flac") });
        listed.postedNumber = host.posted.size();
        listed.hasRecheck = true;
        listed.unavailablePaths = unavailable;
        logic.applyRefreshResult (listed);
    };

    host.clock = 1000.0;
    library (gone);
    host.clock = 3000.0;
    logic.syncAgentLibraryIfDue();
    ASSERT_EQ (host.rechecked.size(), 1u);
    EXPECT_EQ (host.rechecked.back(), gone);

    // The look finds a.flac here: the library is asked for again, and until it is listed the
    // file is awaited.
    Logic::RefreshResult found;
    found.hasRecheck = true;
    found.recheckFoundFile = true;
    found.foundPath = "/music/a.flac";
    logic.applyRefreshResult (found);
    logic.askLibraryAgainFor (found.foundPath);
    ASSERT_EQ (host.snapshotRequests.size(), 1u);
    EXPECT_TRUE (host.snapshotRequests[0].force);
    EXPECT_FALSE (logic.fileListedBack ("/music/a.flac").has_value());

    // The library sent again still lists a.flac unavailable: it is looked at no more.
    library (gone);
    EXPECT_EQ (logic.fileListedBack ("/music/a.flac"), std::optional<bool> (false));
    host.clock = 20000.0;
    logic.syncAgentLibraryIfDue();
    ASSERT_EQ (host.rechecked.size(), 2u);
    EXPECT_EQ (host.rechecked.back(), texts ({ "/music/b.flac" }));

    // b.flac found here and listed available by the library sent again.
    logic.askLibraryAgainFor ("/music/b.flac");
    EXPECT_EQ (host.snapshotRequests.size(), 2u);
    EXPECT_FALSE (logic.fileListedBack ("/music/b.flac").has_value());
    library (texts ({ "/music/a.flac" }));
    EXPECT_EQ (logic.fileListedBack ("/music/b.flac"), std::optional<bool> (true));
    EXPECT_EQ (host.snapshotRequests.size(), 2u);

    // Once the application lists a.flac available, it is looked for here again when it goes
    // missing once more.
    library ({});
    library (texts ({ "/music/a.flac" }));
    host.clock = 200000.0;
    logic.syncAgentLibraryIfDue();
    EXPECT_EQ (host.rechecked.back(), texts ({ "/music/a.flac" }));
}

// A file found back brings a new listing of the files still missing: their retries go on at the
// next delay of the running count, not from the first again.
TEST (LibraryPageStates, AFileFoundBackLeavesTheOthersOnTheirRunningSchedule)
{
    FakeHost host;
    Logic logic (host, "/tmp/library.sqlite");
    const auto recheck = [] (juce::StringArray unavailable, bool foundFile)
    {
        Logic::RefreshResult result;
        result.hasRecheck = true;
        result.recheckFoundFile = foundFile;
        result.unavailablePaths = unavailable;
        return result;
    };
    const auto rechecksAt = [&] (double ms)
    {
        host.clock = ms;
        host.rechecked.clear();
        logic.syncAgentLibraryIfDue();
        return host.rechecked.size();
    };

    host.clock = 1000.0;
    auto first = listing ({ makeLibraryTrack ("/music/a.flac"), makeLibraryTrack ("/music/b.flac") });
    first.hasRecheck = true;
    first.unavailablePaths = texts ({ "/music/a.flac", "/music/b.flac" });
    logic.applyRefreshResult (first);
    ASSERT_EQ (rechecksAt (3000.0), 1u);
    logic.applyRefreshResult (recheck (texts ({ "/music/a.flac", "/music/b.flac" }), false));
    ASSERT_EQ (rechecksAt (8000.0), 1u);
    logic.applyRefreshResult (recheck ({}, true));

    host.clock = 9000.0;
    auto relisted = listing ({ makeLibraryTrack ("/music/a.flac"), makeLibraryTrack ("/music/b.flac") }, 2);
    relisted.hasRecheck = true;
    relisted.unavailablePaths = texts ({ "/music/b.flac" });
    logic.applyRefreshResult (relisted);

    EXPECT_EQ (rechecksAt (11000.0), 0u) << "the retries started over at the first delay";
    EXPECT_EQ (rechecksAt (24000.0), 1u);
}

// In the plug-in a look at unavailable files that finds one has the whole library sent again:
// one that falls due while a listing the user asked for (a header sort) is still awaited waits
// for that listing.
TEST (LibraryPageStates, ARecheckDueWhileASortIsAwaitedWaitsForTheSortedListing)
{
    FakeHost host;
    host.agent = true;
    Logic logic (host, "/tmp/library.sqlite");

    host.clock = 1000.0;
    logic.applyRefreshResult (listingWithAFileGone());
    ASSERT_TRUE (logic.isViewCurrent());

    logic.setSort (Logic::Column::duration, true);
    logic.refreshLibraryView (false, false);
    ASSERT_FALSE (logic.isViewCurrent());
    host.snapshotRequests.clear();

    host.clock = 60000.0;
    logic.syncAgentLibraryIfDue();
    EXPECT_TRUE (host.rechecked.empty()) << "the files were looked at while the sorted listing was awaited";

    // The sorted listing reports the same unavailable file, which arms the schedule again: the
    // look that fell due is not put off by it.
    auto sorted = listing ({ makeLibraryTrack ("/music/here.flac"), makeLibraryTrack ("/music/gone.flac") });
    sorted.hasRecheck = true;
    sorted.unavailablePaths.add ("/music/gone.flac");
    logic.applyRefreshResult (sorted);
    ASSERT_TRUE (logic.isViewCurrent());
    logic.syncAgentLibraryIfDue();
    logic.syncAgentLibraryIfDue();
    ASSERT_EQ (host.rechecked.size(), 1u);
    EXPECT_EQ (host.rechecked[0], texts ({ "/music/gone.flac" }));

    // The time the listing armed is taken by that look: none falls due while it is made.
    host.clock = 70000.0;
    logic.syncAgentLibraryIfDue();
    EXPECT_EQ (host.rechecked.size(), 1u) << "a second look fell due at the time the first stood for";
    EXPECT_TRUE (host.snapshotRequests.empty());
}

// A look that fell due while a listing was awaited is not taken when the listing leaves nothing
// to look at: every file found, or a library just sent (it tells what is available now).
TEST (LibraryPageStates, ARecheckThatWaitedIsDroppedWhenTheListingLeavesNothingToLookAt)
{
    for (const bool newLibrary : { false, true })
    {
        FakeHost host;
        host.agent = true;
        Logic logic (host, "/tmp/library.sqlite");

        host.clock = 1000.0;
        logic.applyRefreshResult (listingWithAFileGone());

        logic.setSort (Logic::Column::duration, true);
        logic.refreshLibraryView (false, false);
        host.clock = 60000.0;
        logic.syncAgentLibraryIfDue();

        auto next = listing ({ makeLibraryTrack ("/music/gone.flac") });
        next.hasRecheck = true;

        if (newLibrary)
        {
            next.unavailablePaths.add ("/music/gone.flac");
            logic.refreshLibraryView (true, true, Logic::AgentSnapshot {});
        }

        logic.applyRefreshResult (next);
        host.rechecked.clear();
        logic.syncAgentLibraryIfDue();
        EXPECT_TRUE (host.rechecked.empty()) << newLibrary;
    }
}

TEST (LibraryPageStates, RatingClicksNeedTheApplicationsLibrary)
{
    for (const auto agent : { false, true })
    {
        FakeHost host;
        host.agent = agent;
        Logic logic (host, "/tmp/library.sqlite");
        auto rated = makeLibraryTrack ("/music/a.flac");
        rated.personalRating = 3;
        logic.applyRefreshResult (listing ({ rated }));
        host.messages.clear();

        // Cell 132 wide: stars at 24, 45, 66, 87, 108.
        EXPECT_EQ (logic.ratingForClick (0, 132, 108.0f), agent ? -1 : 5) << agent;
        EXPECT_EQ (logic.ratingForClick (0, 132, 66.0f), agent ? -1 : 0) << agent;   // its own rating clears
        EXPECT_EQ (logic.ratingForClick (1, 132, 66.0f), -1) << agent;

        if (agent)
            EXPECT_EQ (host.messages, texts ({ "Open the ZOV Solvaran DJ application to update personal ratings",
                                               "Open the ZOV Solvaran DJ application to update personal ratings" }));
        else
            EXPECT_TRUE (host.messages.isEmpty());
    }
}

// A new order is the coordinator's to make: the page asks for a listing in it and leaves its rows
// as they are until it comes.
TEST (LibraryPageRequests, ASortAsksForAListingInItsOrder)
{
    FakeHost host;
    Logic logic (host, "/tmp/library.sqlite");
    logic.applyRefreshResult (listing ({ makeLibraryTrack ("/music/b.flac"), makeLibraryTrack ("/music/a.flac") }));
    logic.setSort (Logic::Column::track, true);   // the header's initial sort
    EXPECT_TRUE (host.posted.empty());

    logic.setSort (Logic::Column::bpm, false);
    ASSERT_EQ (host.posted.size(), 1u);
    EXPECT_TRUE (host.posted.back().newGeneration);
    EXPECT_EQ (host.posted.back().request.query.sortKey, SolvaranLibrary::SortKey::bpm);
    EXPECT_TRUE (host.posted.back().request.query.descending);
    EXPECT_FALSE (host.posted.back().request.fullReload);
    EXPECT_FALSE (logic.isViewCurrent());
    EXPECT_EQ (logic.getRows()[0].path, "/music/b.flac");

    // The Key column asks for the order of the keys its rows show.
    logic.setSort (Logic::Column::key, true);
    EXPECT_EQ (host.posted.back().request.query.sortKey, SolvaranLibrary::SortKey::key);
    EXPECT_TRUE (host.posted.back().request.keyOrderAsShown);
}

TEST (LibraryRowTexts, ASelectionIsRememberedByItsTracksAndFoundAgainInAnotherListing)
{
    FakeHost host;
    Logic logic (host, "/tmp/library.sqlite");
    logic.applyRefreshResult (listing ({ makeLibraryTrack ("/music/a.flac"), makeLibraryTrack ("/music/b.flac"),
                                         makeLibraryTrack ("/music/c.flac"), sharedTrack() }));

    juce::SparseSet<int> selected;
    selected.addRange ({ 1, 2 });
    selected.addRange ({ 3, 4 });
    selected.addRange ({ 9, 10 });   // beyond the rows: nothing
    const auto remembered = logic.referencesOfRows (selected);
    EXPECT_EQ (remembered, texts ({ "/music/b.flac", sharedTrack().referenceKey() }));

    // The next listing, by name backwards, reorders the rows, and b.flac was moved on disk (its old
    // path is an alias).
    logic.setSort (Logic::Column::track, false);
    auto moved = makeLibraryTrack ("/music/new/b.flac");
    moved.pathAliases.add ("/music/b.flac");
    logic.applyRefreshResult (listing ({ sharedTrack(), makeLibraryTrack ("/music/c.flac"), moved, makeLibraryTrack ("/music/a.flac") }, 2));

    const auto found = logic.rowsStandingFor (remembered);
    EXPECT_EQ (found.size(), 2);
    EXPECT_TRUE (found.contains (0));
    EXPECT_TRUE (found.contains (2));
    EXPECT_TRUE (logic.rowsStandingFor ({}).isEmpty());
    EXPECT_TRUE (logic.rowsStandingFor (texts ({ "/music/gone.flac" })).isEmpty());
}

TEST (LibraryPageStates, AGroupFilterWhoseGroupIsGoneFallsBackToAllGroups)
{
    const std::vector<SolvaranLibrary::Group> before { { "g1", "Peak", 0, 3, {}, {} },
                                                       { "sdj-shared-collection:c1", "Friends", 1, 2, "c1", {} } };
    const std::vector<SolvaranLibrary::Group> onlyPeak { before[0] };
    const std::vector<SolvaranLibrary::Group> onlyFriends { before[1] };

    const struct
    {
        int chosenItem;
        std::vector<SolvaranLibrary::Group> after;
        juce::String filterAfter;
        bool fellBack;
    } cases[] = {
        { Logic::firstGroupItemId, onlyPeak, "g1", false },
        { Logic::firstGroupItemId, onlyFriends, "", true },                          // the group was deleted
        { Logic::firstGroupItemId + 1, onlyPeak, "", true },                         // the shared collection was removed
        { Logic::firstGroupItemId + 1, onlyFriends, "sdj-shared-collection:c1", false },
        { Logic::ungroupedItem, {}, Logic::ungroupedFilter, false },
        { Logic::allGroupsItem, {}, "", false },
    };

    for (const auto& entry : cases)
    {
        FakeHost host;
        Logic logic (host, "/tmp/library.sqlite");
        logic.setLibraryGroups (before);
        logic.chooseGroupFilterItem (entry.chosenItem);

        EXPECT_EQ (logic.setLibraryGroups (entry.after), entry.fellBack) << entry.chosenItem;
        EXPECT_EQ (logic.getGroupFilter(), entry.filterAfter) << entry.chosenItem;

        // What the combo shows and what the next listing asks for agree.
        const auto request = logic.buildRequest (false);
        EXPECT_EQ (request.query.groupIds.isEmpty(), entry.filterAfter.isEmpty()) << entry.chosenItem;

        if (entry.filterAfter.isEmpty())
            EXPECT_EQ (logic.selectedGroupItemId(), (int) Logic::allGroupsItem) << entry.chosenItem;
    }
}
