#include "library/coordinator/CoordinatorTestSupport.h"

#include "library/catalog/CatalogFixtures.h"
#include "library/catalog/SolvaranCatalogListing.h"
#include "fixtures/ModalFixtures.h"
#include "library/database/SolvaranTrackRow.h"
#include "library/stores/SolvaranLibraryGroups.h"
#include "library/stores/SolvaranSavedGems.h"
#include "library/stores/SolvaranTrackRatings.h"
#include "model/mix/SolvaranMixTrackKeys.h"
#include "model/text/SolvaranLibraryPaths.h"

#include <atomic>
#include <sys/stat.h>

using namespace solvaran::test;

namespace
{
    std::vector<int> availabilityCodes (const std::vector<Availability>& values)
    {
        std::vector<int> codes;
        for (auto value : values)
            codes.push_back ((int) value);
        return codes;
    }

    std::vector<std::pair<std::uint64_t, int>> updatesOf (const Coordinator::RefreshResult& result)
    {
        std::vector<std::pair<std::uint64_t, int>> updates;
        for (const auto& update : result.availabilityUpdates)
            updates.emplace_back (update.index, (int) update.availability);
        return updates;
    }

    /** Services whose catalog listing first passes the gate (so a test can hold the refresh thread
        inside a listing), then lists the database as the product does. */
    Coordinator::Services gatedListing (Gate& gate)
    {
        Coordinator::Services services;
        services.listCatalog = [&gate] (const SolvaranLibrary::Query& query) {
            gate.pass();
            return SolvaranLibrary::queryCatalog (query);
        };
        return services;
    }

    /** A coordinator whose first refresh (generation 1, one track) is held inside its listing. */
    struct HeldRefresh
    {
        HeldRefresh()
        {
            library.add ({ "a" }, {});
            coordinator.postRefreshRequest (library.request());
            EXPECT_TRUE (gate.waitForEntered (1));
        }

        ~HeldRefresh() { gate.release(); }

        SmallLibrary library;
        Gate gate;
        Coordinator coordinator { nullptr, gatedListing (gate) };
    };

    Coordinator::AgentSnapshot agentSnapshot (const juce::StringArray& paths, const std::vector<Availability>& availability)
    {
        Coordinator::AgentSnapshot snapshot;

        for (const auto& path : paths)
            snapshot.library.tracks.push_back (makeLibraryTrack (path));

        snapshot.library.availability = availability;
        SolvaranLibrary::SavedGem gem;
        gem.sourcePath = paths[0];
        gem.destinationPath = paths[1];
        snapshot.library.savedGems.push_back (gem);
        return snapshot;
    }
}

TEST (LibraryRefresh, LocalListingPublishesRowsBeforeTheirAvailability)
{
    SmallLibrary library;
    library.add ({ "a", "b", "c" }, { "a", "b" });
    Coordinator coordinator (nullptr);

    coordinator.postRefreshRequest (library.request());
    const auto results = collectGeneration (coordinator, 1);
    ASSERT_EQ (results.size(), 2u);

    const auto& rows = results[0];
    EXPECT_TRUE (rows.hasListing && rows.applyListing);
    EXPECT_FALSE (rows.isFinal);
    EXPECT_EQ (fileNamesOf (rows.tracks), texts ({ "a.wav", "b.wav", "c.wav" }));
    EXPECT_EQ (availabilityCodes (rows.availability), (std::vector<int> { 0, 0, 0 }));
    EXPECT_EQ (rows.folders, texts ({ library.music.getFullPathName() }));
    EXPECT_EQ (rows.totalCount, 3);

    const auto& updates = results[1];
    EXPECT_TRUE (updates.hasAvailabilityUpdates && updates.applyListing && updates.isFinal && updates.hasRecheck);
    EXPECT_FALSE (updates.hasListing);
    EXPECT_EQ (updatesOf (updates), (std::vector<std::pair<std::uint64_t, int>> { { 0, 1 }, { 1, 1 }, { 2, 2 } }));
    EXPECT_EQ (updates.unavailablePaths, texts ({ library.pathOf ("c") }));
}

TEST (LibraryRefresh, EveryRowOfALargeLibraryGetsTheAvailabilityOfItsOwnFile)
{
    // Enough rows for the files to be tested on several threads: each row's answer must still be
    // its own file's, and the missing files come in the listing's order.
    SmallLibrary library;
    juce::StringArray names, present;
    std::vector<std::pair<std::uint64_t, int>> expected;
    juce::StringArray missing;

    for (int i = 0; i < 5000; ++i)
    {
        const auto name = "t" + juce::String (i).paddedLeft ('0', 4);
        names.add (name);
        const bool there = i % 7 != 3 && i != 4999;

        if (there)
            present.add (name);
        else
            missing.add (library.pathOf (name));

        expected.emplace_back ((std::uint64_t) i, there ? 1 : 2);
    }

    library.add (names, present);
    // A folder where a file was is no file.
    ASSERT_TRUE (juce::File (library.pathOf ("t4999")).createDirectory());

    Coordinator coordinator (nullptr);
    coordinator.postRefreshRequest (library.request());
    const auto results = collectGeneration (coordinator, 1);
    ASSERT_EQ (results.size(), 2u);
    ASSERT_EQ (results[0].tracks.size(), 5000u);
    EXPECT_EQ (results[0].tracks[4999].fileName, "t4999.wav");
    EXPECT_EQ (updatesOf (results[1]), expected);
    EXPECT_EQ (results[1].unavailablePaths, missing);

    // The views that choose rows by their files test them in the listing itself: the same answer
    // for every row, whichever thread tested it.
    std::uint64_t generation = 1;

    for (const auto filter : { ViewFilter::unavailableFiles, ViewFilter::readyToMix })
    {
        SCOPED_TRACE ((int) filter);
        coordinator.postRefreshRequest (library.request (filter));
        const auto viewed = collectGeneration (coordinator, ++generation);
        ASSERT_EQ (viewed.size(), 1u);
        const auto wanted = filter == ViewFilter::unavailableFiles ? Availability::unavailable : Availability::available;
        juce::StringArray listed;

        for (size_t i = 0; i < viewed[0].tracks.size(); ++i)
        {
            listed.add (viewed[0].tracks[i].path);
            EXPECT_EQ (viewed[0].availability[i], wanted) << viewed[0].tracks[i].path;
        }

        EXPECT_EQ (listed.size(), filter == ViewFilter::unavailableFiles ? missing.size() : 5000 - missing.size());
        EXPECT_EQ (viewed[0].unavailablePaths, missing);   // looked for again, listed or not

        if (filter == ViewFilter::unavailableFiles)
            EXPECT_EQ (listed, missing);
        else
            for (const auto& path : missing)
                EXPECT_FALSE (listed.contains (path)) << path;
    }
}

TEST (LibraryRefresh, OnlyARegularFileMakesATrackAvailable)
{
    // As the library agent decides: a folder, a pipe or nothing at the path is no file of a track.
    SmallLibrary library;
    library.add ({ "a", "b", "c", "d" }, { "a" });
    ASSERT_TRUE (juce::File (library.pathOf ("b")).createDirectory());
    ASSERT_EQ (::mkfifo (library.pathOf ("c").toRawUTF8(), 0600), 0);

    Coordinator coordinator (nullptr);
    coordinator.postRefreshRequest (library.request());
    const auto results = collectGeneration (coordinator, 1);
    ASSERT_EQ (results.size(), 2u);
    EXPECT_EQ (updatesOf (results[1]), (std::vector<std::pair<std::uint64_t, int>> { { 0, 1 }, { 1, 2 }, { 2, 2 }, { 3, 2 } }));
}

TEST (LibraryRefresh, ViewFiltersChooseRowsAndWhetherFilesAreTestedFirst)
{
    SmallLibrary library;
    library.add ({ "a", "b", "c" }, { "a", "b" });
    ASSERT_TRUE (SolvaranLibrary::setRatings (library.database, { library.pathOf ("b") }, 4).succeeded());

    struct Case { int filter; std::vector<const char*> names; bool testedInListing; };
    const Case cases[] = {
        { 0, { "a.wav", "b.wav", "c.wav" }, false },
        { 1, { "a.wav", "b.wav", "c.wav" }, false },
        { 7, { "a.wav", "b.wav", "c.wav" }, false },
        { 2, { "a.wav", "b.wav" }, true },   // the missing file's status is "File unavailable"
        { 3, { "a.wav" }, false },           // a is excluded from the Mix
        { 4, { "c.wav" }, true },
        { 5, { "c.wav" }, true },
        { 6, { "b.wav" }, false },           // rated 4 stars
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.filter);
        Coordinator coordinator (nullptr);
        auto request = library.request (static_cast<ViewFilter> (c.filter));
        request.excludedPathKeys.add (SolvaranLibrary::pathKey (library.pathOf ("a")));
        coordinator.postRefreshRequest (request);
        const auto results = collectGeneration (coordinator, 1);
        ASSERT_FALSE (results.empty());

        juce::StringArray expected;
        for (auto* name : c.names)
            expected.add (name);

        EXPECT_EQ (fileNamesOf (results[0].tracks), expected);
        EXPECT_EQ (results.size(), c.testedInListing ? 1u : 2u);
        EXPECT_TRUE (results.back().isFinal && results.back().hasRecheck);

        for (auto value : results[0].availability)
        {
            if (c.testedInListing)
                EXPECT_NE (value, Availability::unknown);
            else
                EXPECT_EQ (value, Availability::unknown);
        }
    }
}

TEST (LibraryRefresh, FullReloadEndsWithPlanningTracksAndSavedGems)
{
    SmallLibrary library;
    library.add ({ "a", "b", "c" }, { "a", "b" });
    SolvaranLibrary::SavedGem gem;
    gem.sourcePath = library.pathOf ("a");
    gem.destinationPath = library.pathOf ("b");
    ASSERT_TRUE (SolvaranLibrary::saveGem (library.database, gem).succeeded());

    Coordinator coordinator (nullptr);
    coordinator.postRefreshRequest (library.request (ViewFilter::allTracks, true));
    const auto results = collectGeneration (coordinator, 1);
    ASSERT_EQ (results.size(), 3u);

    EXPECT_TRUE (results[0].hasListing && ! results[0].hasPlanning);
    EXPECT_TRUE (results[1].hasAvailabilityUpdates && ! results[1].hasPlanning);

    const auto& planning = results[2];
    EXPECT_TRUE (planning.hasPlanning && planning.applyPlanning && planning.hasRecheck);
    EXPECT_FALSE (planning.hasListing || planning.applyListing);
    EXPECT_EQ (fileNamesOf (planning.planningTracks), texts ({ "a.wav", "b.wav" }));   // c's file is gone
    ASSERT_NE (planning.planningIndex, nullptr);
    EXPECT_EQ (planning.planningIndex->firstPositionWithKey (SolvaranLibrary::pathKey (library.pathOf ("b"))), std::optional<size_t> (1));
    EXPECT_EQ (planning.planningIndex->positionsStandingFor (SolvaranLibrary::pathKey (library.pathOf ("c"))), std::vector<size_t>());
    ASSERT_EQ (planning.savedGems.size(), 1u);
    EXPECT_EQ (planning.savedGems[0].destinationPath, gem.destinationPath);
    EXPECT_TRUE (planning.error.isEmpty() && planning.planningError.isEmpty() && planning.savedGemsError.isEmpty());
}

// Tracks a scan changed are read alone: each held row of one takes its new reading, a track no
// longer stored leaves, a new one joins, and the planning tracks given take the same changes,
// while the library is read whole only for the first listing.
TEST (LibraryRefresh, ChangedTracksAreReadAloneIntoTheHeldRowsAndThePlanningTracks)
{
    SmallLibrary library;
    library.add ({ "a", "b", "c", "d" }, { "a", "b", "c" });
    std::atomic<int> reads { 0 };
    Coordinator coordinator (nullptr, countedWholeReads (reads));

    auto request = library.request (ViewFilter::allTracks, true);
    request.query.includeKeyEvidence = false;   // as the window asks
    coordinator.postRefreshRequest (request);
    auto first = collectGeneration (coordinator, 1);
    ASSERT_FALSE (first.empty());
    const auto planning = first.back().planningTracks;
    ASSERT_NE (planning, nullptr);
    ASSERT_EQ (fileNamesOf (*planning), texts ({ "a.wav", "b.wav", "c.wav" }));   // d's file is gone

    // b analysed anew, c's file gone and its track removed, e stored; d's change is not told.
    auto b = makeLibraryTrack (library.pathOf ("b"));
    b.bpm = 100.0;
    auto d = makeLibraryTrack (library.pathOf ("d"));
    d.bpm = 90.0;
    ASSERT_TRUE (SolvaranLibrary::upsertTracks (library.database, { b, d, makeLibraryTrack (library.pathOf ("e")) }).succeeded());
    ASSERT_TRUE (juce::File (library.pathOf ("e")).replaceWithText ("audio"));
    execSql (library.database, "delete from tracks where path='" + library.pathOf ("c") + "'");

    coordinator.noteTracksChanged (texts ({ library.pathOf ("b"), library.pathOf ("c"), library.pathOf ("e") }), planning);
    request.fullReload = false;
    coordinator.requestRefresh (request, false);
    const auto results = collectUntil (coordinator, [] (const Coordinator::RefreshResult& r) { return r.hasPlanning; });
    ASSERT_GE (results.size(), 2u);

    // The rows show the change first; the planning tracks follow.
    const auto& planned = results.back();
    ASSERT_TRUE (planned.hasPlanning && planned.applyPlanning && ! planned.fullReload && ! planned.hasListing);
    EXPECT_EQ (planned.planningBase, planning);
    EXPECT_EQ (planned.changedPaths, texts ({ library.pathOf ("b"), library.pathOf ("c"), library.pathOf ("e") }));
    EXPECT_EQ (fileNamesOf (planned.planningTracks), texts ({ "a.wav", "b.wav", "e.wav" }));
    ASSERT_EQ (planned.planningTracks->size(), 3u);
    EXPECT_EQ ((*planned.planningTracks)[1].bpm, 100.0);
    ASSERT_NE (planned.planningIndex, nullptr);
    EXPECT_EQ (planned.planningIndex->firstPositionWithKey (SolvaranLibrary::pathKey (library.pathOf ("e"))), std::optional<size_t> (2));

    const auto& listed = results.front();
    ASSERT_TRUE (listed.hasListing);
    EXPECT_EQ (fileNamesOf (listed.tracks), texts ({ "a.wav", "b.wav", "d.wav", "e.wav" }));
    ASSERT_EQ (listed.tracks.size(), 4u);
    EXPECT_EQ (listed.tracks[1].bpm, 100.0);
    EXPECT_EQ (listed.tracks[2].bpm, 124.0) << "a track not told as changed was read again";
    EXPECT_EQ (reads.load(), 1);
}

namespace
{
    /** What a row shows that another program can change, one line per track. */
    juce::StringArray shownRows (const std::vector<SolvaranLibrary::Track>& tracks)
    {
        juce::StringArray rows;

        for (const auto& track : tracks)
            rows.add (track.fileName + "|" + track.groupId + "|" + track.group + "|" + juce::String (track.personalRating) + "|"
                      + juce::String (track.scannedTimeMs) + "|" + track.status + "|" + juce::String (track.bpm));

        return rows;
    }

    /** The library a-f (files for a-e) with a rated, a in the group "Peak time", c in "Deep",
        listed whole once as the window lists it; the planning tracks that listing gave. */
    struct ListedElsewhereLibrary
    {
        SmallLibrary library;
        std::atomic<int> reads { 0 };
        Coordinator coordinator { nullptr, countedWholeReads (reads) };
        Coordinator::RefreshRequest request;
        std::shared_ptr<const std::vector<SolvaranLibrary::Track>> planning;

        ListedElsewhereLibrary()
        {
            library.add ({ "a", "b", "c", "d", "e", "f" }, { "a", "b", "c", "d", "e" });
            EXPECT_TRUE (SolvaranLibrary::replaceGroups (library.database, { { "peak", "Peak time", 0, 0, {}, {} },
                                                                             { "deep", "Deep", 1, 0, {}, {} } }).succeeded());
            EXPECT_TRUE (SolvaranLibrary::setGroupMembership (library.database, texts ({ library.pathOf ("a") }), "peak").succeeded());
            EXPECT_TRUE (SolvaranLibrary::setGroupMembership (library.database, texts ({ library.pathOf ("c") }), "deep").succeeded());
            EXPECT_TRUE (SolvaranLibrary::setRatings (library.database, texts ({ library.pathOf ("a") }), 3).succeeded());

            request = library.request (ViewFilter::allTracks, true);
            request.query.includeKeyEvidence = false;   // as the window asks
            coordinator.postRefreshRequest (request);
            auto first = collectGeneration (coordinator, 1);
            EXPECT_FALSE (first.empty());

            if (! first.empty())
                planning = first.back().planningTracks;

            request.fullReload = false;
        }

        /** The results of the request answered after another program's change, up to its listing
            (with `planned`, up to its planning tracks too, which follow the listing). */
        std::vector<Coordinator::RefreshResult> relistChangesElsewhere (bool planned = false)
        {
            coordinator.noteChangesElsewhere (planning);
            coordinator.requestRefresh (request, false);
            bool listed = false, planningSeen = false;
            return collectUntil (coordinator, [&] (const Coordinator::RefreshResult& r)
            {
                listed = listed || r.hasListing;
                planningSeen = planningSeen || r.hasPlanning;
                return listed && (planningSeen || ! planned);
            });
        }

        /** A fresh listing of the whole library, as a full reload lists it. */
        SolvaranLibrary::QueryResult freshListing() const
        {
            auto query = request.query;
            query.includeKeyEvidence = false;
            return SolvaranLibrary::queryCatalog (query);
        }
    };
}

namespace
{
    /** A library of tracks a-h in "music" at different tempos and z alone in "crate", every file
        there, listed whole by tempo as the window lists it: a full reload, then a listing from
        the held rows (which orders them). */
    struct EditedLibrary
    {
        SmallLibrary library;
        Coordinator coordinator { nullptr };
        Coordinator::RefreshRequest request;
        std::shared_ptr<const std::vector<SolvaranLibrary::Track>> planning;

        juce::String crateFile (const juce::String& name) const { return library.folder.file ("crate").getChildFile (name + ".wav").getFullPathName(); }

        static SolvaranLibrary::Track trackAt (const juce::String& path, double bpm)
        {
            auto track = makeLibraryTrack (path);
            track.bpm = bpm;
            return track;
        }

        void store (const std::vector<SolvaranLibrary::Track>& tracks)
        {
            for (const auto& track : tracks)
            {
                juce::File (track.path).getParentDirectory().createDirectory();
                EXPECT_TRUE (juce::File (track.path).replaceWithText ("audio"));
            }

            EXPECT_TRUE (SolvaranLibrary::upsertTracks (library.database, tracks).succeeded());
        }

        EditedLibrary()
        {
            const std::pair<const char*, double> tempos[] = { { "a", 128 }, { "b", 121 }, { "c", 126 }, { "d", 123 },
                                                              { "e", 125 }, { "f", 122 }, { "g", 127 }, { "h", 124 } };
            std::vector<SolvaranLibrary::Track> tracks;

            for (const auto& [name, bpm] : tempos)
                tracks.push_back (trackAt (library.pathOf (name), bpm));

            tracks.push_back (trackAt (crateFile ("z"), 130));
            store (tracks);

            request = library.request (ViewFilter::allTracks, true);
            request.query.includeKeyEvidence = false;   // as the window asks
            request.query.sortKey = SolvaranLibrary::SortKey::bpm;
            coordinator.postRefreshRequest (request);
            const auto first = collectGeneration (coordinator, 1);
            EXPECT_FALSE (first.empty());

            if (! first.empty())
                planning = first.back().planningTracks;

            request.fullReload = false;
            coordinator.requestRefresh (request, false);
            collectUntil (coordinator, [] (const Coordinator::RefreshResult& r) { return r.hasListing && r.isFinal; });
        }

        /** A full reload of the library as it is now by a coordinator of its own: its listing and
            its planning tracks. */
        std::pair<Coordinator::RefreshResult, Coordinator::RefreshResult> reloaded() const
        {
            Coordinator fresh (nullptr);
            auto full = request;
            full.fullReload = true;
            fresh.postRefreshRequest (full);
            auto results = collectGeneration (fresh, 1);
            std::pair<Coordinator::RefreshResult, Coordinator::RefreshResult> found;

            for (auto& result : results)
            {
                if (result.hasListing)
                    found.first = result;

                if (result.hasPlanning)
                    found.second = result;
            }

            return found;
        }
    };
}

// An edit of a few tracks: the rows show it before the planning tracks take it in, and both then
// show what a full reload would, in its order (here by tempo), with the folder list and the
// planning tracks' index; the tracks edited are taken in where the order puts them.
TEST (LibraryRefresh, AnEditsRowsComeBeforeItsPlanningTracksAndBothShowWhatAReloadShows)
{
    struct Case
    {
        const char* edit;
        std::function<juce::StringArray (EditedLibrary&)> make;   // the paths it changed
    };

    const Case cases[] = {
        { "a track removed", [] (EditedLibrary& l)
          {
              execSql (l.library.database, "delete from tracks where path='" + l.library.pathOf ("c") + "'");
              return texts ({ l.library.pathOf ("c") });
          } },
        { "the only track of a folder removed", [] (EditedLibrary& l)
          {
              execSql (l.library.database, "delete from tracks where path='" + l.crateFile ("z") + "'");
              return texts ({ l.crateFile ("z") });
          } },
        { "a tempo doubled", [] (EditedLibrary& l)
          {
              l.store ({ EditedLibrary::trackAt (l.library.pathOf ("b"), 242) });
              return texts ({ l.library.pathOf ("b") });
          } },
        { "a file renamed", [] (EditedLibrary& l)
          {
              execSql (l.library.database, "delete from tracks where path='" + l.library.pathOf ("a") + "'");
              l.store ({ EditedLibrary::trackAt (l.library.pathOf ("a2"), 128) });
              return texts ({ l.library.pathOf ("a"), l.library.pathOf ("a2") });
          } },
        { "tracks stored in a new folder and in the old", [] (EditedLibrary& l)
          {
              l.store ({ EditedLibrary::trackAt (l.library.folder.file ("new").getChildFile ("y.wav").getFullPathName(), 119),
                         EditedLibrary::trackAt (l.library.pathOf ("i"), 126) });
              return texts ({ l.library.folder.file ("new").getChildFile ("y.wav").getFullPathName(), l.library.pathOf ("i") });
          } },
        { "a track moved to a group", [] (EditedLibrary& l)
          {
              EXPECT_TRUE (SolvaranLibrary::replaceGroups (l.library.database, { { "peak", "Peak time", 0, 0, {}, {} } }).succeeded());
              EXPECT_TRUE (SolvaranLibrary::setGroupMembership (l.library.database, texts ({ l.library.pathOf ("d") }), "peak").succeeded());
              return texts ({ l.library.pathOf ("d") });
          } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.edit);
        EditedLibrary edited;
        ASSERT_NE (edited.planning, nullptr);
        const auto paths = c.make (edited);

        edited.coordinator.noteTracksChanged (paths, edited.planning);
        edited.coordinator.requestRefresh (edited.request, false);
        const auto results = collectUntil (edited.coordinator, [] (const Coordinator::RefreshResult& r) { return r.hasPlanning; });
        const auto listing = std::find_if (results.begin(), results.end(), [] (const auto& r) { return r.hasListing; });
        const auto planned = std::find_if (results.begin(), results.end(), [] (const auto& r) { return r.hasPlanning; });
        ASSERT_NE (listing, results.end());
        ASSERT_NE (planned, results.end());
        EXPECT_LT (listing, planned) << "the planning tracks were made before the rows showed the edit";
        ASSERT_TRUE (planned->applyPlanning && planned->planningTracks != nullptr && planned->planningIndex != nullptr);
        EXPECT_EQ (planned->planningBase, edited.planning);

        const auto [freshListing, freshPlanning] = edited.reloaded();
        ASSERT_NE (freshPlanning.planningTracks, nullptr);
        EXPECT_EQ (shownRows (listing->tracks), shownRows (freshListing.tracks));
        EXPECT_EQ (listing->folders, freshListing.folders);
        EXPECT_EQ (shownRows (*planned->planningTracks), shownRows (*freshPlanning.planningTracks));

        const auto& tracks = *planned->planningTracks;
        const auto& index = *planned->planningIndex;
        ASSERT_EQ (index.trackCount(), tracks.size());

        for (size_t i = 0; i < tracks.size(); ++i)
        {
            EXPECT_EQ (index.firstPositionWithKey (SolvaranLibrary::pathKey (tracks[i].path)), std::optional<size_t> (i)) << tracks[i].path;
            EXPECT_EQ (index.startKeyAt (i), trackStartKey (tracks[i])) << tracks[i].path;
        }

        for (const auto& gone : paths)
            if (std::none_of (tracks.begin(), tracks.end(), [&gone] (const auto& t) { return t.path == gone; }))
                EXPECT_FALSE (index.firstPositionWithKey (SolvaranLibrary::pathKey (gone)).has_value()) << gone;
    }
}

namespace
{
    /** A library a, b, c listed whole, then b analysed anew and noted as changed: the refresh that
        lists the edit is held where it reads b's tags again (after the edit's rows are listed). */
    struct EditHeldAtItsTags
    {
        Gate tagsRead;   // outlives the coordinator, whose refresh thread may wait in it
        std::atomic<bool> holdTags { false };
        SmallLibrary library;
        Coordinator coordinator { nullptr, heldTags() };
        Coordinator::RefreshRequest request;
        std::shared_ptr<const std::vector<SolvaranLibrary::Track>> planning;

        ~EditHeldAtItsTags() { tagsRead.release(); }

        Coordinator::Services heldTags()
        {
            Coordinator::Services services;
            services.readFinderTags = [this] (const juce::File&)
            {
                if (holdTags.load())
                    tagsRead.pass();

                return std::vector<SolvaranLibrary::FinderTag>();
            };
            return services;
        }

        bool editAndHold()
        {
            library.add ({ "a", "b", "c" }, { "a", "b", "c" });
            request = library.request (ViewFilter::allTracks, true);
            request.query.includeKeyEvidence = false;
            coordinator.postRefreshRequest (request);
            const auto first = collectGeneration (coordinator, 1);
            planning = first.empty() ? nullptr : first.back().planningTracks;

            auto b = makeLibraryTrack (library.pathOf ("b"));
            b.bpm = 100.0;

            if (planning == nullptr || ! SolvaranLibrary::upsertTracks (library.database, { b }).succeeded())
                return false;

            holdTags = true;
            coordinator.noteTracksChanged (texts ({ library.pathOf ("b") }), planning);
            request.fullReload = false;
            coordinator.requestRefresh (request, false);
            return tagsRead.waitForEntered (1);
        }
    };
}

// A search typed while an edit's rows are listed is answered before the edit's planning tracks
// are made: the user waits for the rows, never for the planning tracks.
TEST (LibraryRefresh, ASearchTypedWhileAnEditIsListedComesBeforeTheEditsPlanningTracks)
{
    EditHeldAtItsTags held;
    ASSERT_TRUE (held.editAndHold());
    auto& coordinator = held.coordinator;
    auto request = held.request;

    auto search = request;
    search.query.searchText = "c.wav";
    coordinator.postRefreshRequest (search);
    const auto early = coordinator.takeRefreshResults();
    held.tagsRead.release();
    EXPECT_TRUE (std::none_of (early.begin(), early.end(), [] (const auto& r) { return r.hasPlanning; }))
        << "the planning tracks were made before the edit's rows were listed";

    const auto results = collectUntil (coordinator, [] (const Coordinator::RefreshResult& r) { return r.hasPlanning; });
    const auto answer = std::find_if (results.begin(), results.end(), [] (const auto& r) { return r.hasListing && r.applyListing; });
    ASSERT_NE (answer, results.end()) << "the search was answered after the planning tracks";
    EXPECT_EQ (fileNamesOf (answer->tracks), texts ({ "c.wav" }));
    ASSERT_TRUE (! results.empty() && results.back().hasPlanning && results.back().applyPlanning);
    EXPECT_EQ (fileNamesOf (results.back().planningTracks), texts ({ "a.wav", "b.wav", "c.wav" }));
    ASSERT_EQ (fileNamesOf (results.back().planningTracks).size(), 3);
    EXPECT_EQ ((*results.back().planningTracks)[1].bpm, 100.0);
}

// Another program's change is found by comparing the held rows with the library: the tracks whose
// rows changed (a rating, a group moved to or renamed, a rescan, a track removed or stored anew)
// are read alone into the held rows and the planning tracks, which then show what a full reload
// shows; the other tracks are not read again, nor is the library read whole. Saved Gems changed
// meanwhile come with them.
TEST (LibraryRefresh, AnotherProgramsChangeIsFoundByComparingAndOnlyItsTracksAreRead)
{
    ListedElsewhereLibrary listed;
    auto& library = listed.library;
    ASSERT_NE (listed.planning, nullptr);
    ASSERT_EQ (listed.reads.load(), 1);

    // Another program: b rated, c moved into a's group, that group renamed, d rescanned, e removed,
    // g stored; f untouched. A Gem saved.
    auto d = makeLibraryTrack (library.pathOf ("d"));
    d.scannedTimeMs += 60000;
    d.bpm = 100.0;
    ASSERT_TRUE (SolvaranLibrary::upsertTracks (library.database, { d, makeLibraryTrack (library.pathOf ("g")) }).succeeded());
    ASSERT_TRUE (juce::File (library.pathOf ("g")).replaceWithText ("audio"));
    execSql (library.database, "insert into track_ratings (reference_key,reference,rating,updated_time_ms) values ('" + library.pathOf ("b")
                                   + "','" + library.pathOf ("b") + "',5,1)");
    execSql (library.database, "update track_group_membership set group_id='peak' where path='" + library.pathOf ("c") + "'");
    execSql (library.database, "update library_groups set name='Peak hour' where id='peak'");
    execSql (library.database, "delete from tracks where path='" + library.pathOf ("e") + "'");
    SolvaranLibrary::SavedGem gem;
    gem.sourcePath = library.pathOf ("a");
    gem.destinationPath = library.pathOf ("f");
    ASSERT_TRUE (SolvaranLibrary::saveGem (library.database, gem).succeeded());

    const auto results = listed.relistChangesElsewhere (true);
    ASSERT_FALSE (results.empty());
    const auto fresh = listed.freshListing();
    ASSERT_TRUE (fresh.error.isEmpty()) << fresh.error;

    const auto gems = std::find_if (results.begin(), results.end(), [] (const auto& r) { return r.hasSavedGems; });
    ASSERT_NE (gems, results.end());
    ASSERT_EQ (gems->savedGems.size(), 1u);
    EXPECT_EQ (gems->savedGems[0].destinationPath, gem.destinationPath);

    const auto planned = std::find_if (results.begin(), results.end(), [] (const auto& r) { return r.hasPlanning; });
    ASSERT_NE (planned, results.end());
    EXPECT_TRUE (planned->applyPlanning && ! planned->fullReload);
    EXPECT_EQ (planned->planningBase, listed.planning);
    auto changed = planned->changedPaths;
    changed.sort (false);
    EXPECT_EQ (changed, texts ({ library.pathOf ("a"), library.pathOf ("b"), library.pathOf ("c"), library.pathOf ("d"),
                                 library.pathOf ("e"), library.pathOf ("g") }));

    // The planning tracks: those of the fresh listing whose files are there (f's is not).
    std::vector<SolvaranLibrary::Track> plannable;

    for (const auto& track : fresh.tracks)
        if (track.fileName != "f.wav")
            plannable.push_back (track);

    auto plannedRows = shownRows (*planned->planningTracks);
    plannedRows.sort (false);
    EXPECT_EQ (plannedRows.joinIntoString ("\n"), shownRows (plannable).joinIntoString ("\n"));

    const auto listing = std::find_if (results.begin(), results.end(), [] (const auto& r) { return r.hasListing; });
    ASSERT_NE (listing, results.end());
    EXPECT_LT (listing, planned) << "the planning tracks came before the rows that show the change";
    EXPECT_EQ (shownRows (listing->tracks).joinIntoString ("\n"), shownRows (fresh.tracks).joinIntoString ("\n"));
    EXPECT_EQ (listed.reads.load(), 1) << "the library was read whole for a change of a few tracks";
}

// A search typed while the refresh thread is busy waits in line; another program's change told
// before the search's turn comes does not put its comparison of the whole library before the
// search: the search is answered from the rows held, and the change is taken after it.
TEST (LibraryRefresh, ASearchWaitingWhenAnotherProgramsChangeIsToldIsAnsweredBeforeTheComparison)
{
    EditHeldAtItsTags held;
    ASSERT_TRUE (held.editAndHold());
    auto& coordinator = held.coordinator;
    auto request = held.request;
    auto& library = held.library;
    const auto planning = held.planning;

    // The search typed; then another program rates c, and the window, told, lists anew.
    auto search = request;
    search.query.searchText = "c.wav";
    coordinator.postRefreshRequest (search);
    ASSERT_TRUE (SolvaranLibrary::setRatings (library.database, texts ({ library.pathOf ("c") }), 5).succeeded());
    coordinator.noteChangesElsewhere (planning);
    coordinator.requestRefresh (search, false);
    held.tagsRead.release();

    const auto results = collectUntil (coordinator, [] (const Coordinator::RefreshResult& r)
    {
        return r.hasListing && r.applyListing && ! r.tracks.empty() && r.tracks[0].personalRating == 5;
    });
    std::vector<int> ratingsListed;

    for (const auto& result : results)
        if (result.hasListing && result.applyListing && result.tracks.size() == 1)
            ratingsListed.push_back (result.tracks[0].personalRating);

    ASSERT_FALSE (ratingsListed.empty());
    EXPECT_EQ (ratingsListed.front(), 0) << "the search waited for the comparison of the whole library";
    EXPECT_EQ (ratingsListed.back(), 5) << "the change was not taken after the search";
}

// Where comparing cannot answer, or answers that the library is better read whole, the planning
// result comes without its base (the window then reads the library whole); a change no row shows
// asks for nothing.
TEST (LibraryRefresh, AnotherProgramsChangeThatComparingCannotTakeInAsksForAWholeReading)
{
    struct Case
    {
        const char* change;
        std::function<void (ListedElsewhereLibrary&)> make;
        bool wholeReading;
    };

    const Case cases[] = {
        { "a shared collection stored", [] (ListedElsewhereLibrary& l)
          {
              execSql (l.library.database, "insert into remote_collections (id,name,format_version,exported_time_ms,imported_time_ms) "
                                            "values ('c1','Shared',1,0,0)");
          }, true },
        { "more tracks stored than are read alone", [] (ListedElsewhereLibrary& l)
          {
              execSql (l.library.database, "with recursive n(i) as (select 1 union all select i+1 from n where i<"
                                               + juce::String (Coordinator::mostChangedTracksReadAlone + 1) + ") "
                                               "insert into tracks (path,portable_id,file_name,parent_path,extension,file_size,"
                                               "modified_time_ms,scanned_time_ms,status,identity_json) select '/elsewhere/'||i||'.wav',"
                                               "'elsewhere'||i,i||'.wav','/elsewhere','.wav',1,0,0,'ok','{}' from n");
          }, true },
        { "another key context asked", [] (ListedElsewhereLibrary& l)
          {
              l.request.query.keyProfile.contour = KeyContourType::none;
          }, true },
        { "only a scan request stored", [] (ListedElsewhereLibrary& l)
          {
              execSql (l.library.database, "insert into scan_requests (group_id,created_time_ms) values (null,0)");
          }, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.change);
        ListedElsewhereLibrary listed;
        ASSERT_NE (listed.planning, nullptr);
        c.make (listed);

        const auto results = listed.relistChangesElsewhere();
        ASSERT_FALSE (results.empty());
        const auto planned = std::find_if (results.begin(), results.end(), [] (const auto& r) { return r.hasPlanning; });

        if (c.wholeReading)
        {
            ASSERT_NE (planned, results.end());
            EXPECT_TRUE (planned->applyPlanning && ! planned->fullReload);
            EXPECT_EQ (planned->planningBase, nullptr);
        }
        else
        {
            EXPECT_EQ (planned, results.end());
            EXPECT_EQ (shownRows (results.back().tracks), shownRows (listed.freshListing().tracks));
            EXPECT_EQ (listed.reads.load(), 1);
        }
    }
}

TEST (LibraryRefresh, AFullReloadPlansWithKeyEvidenceThatItsListedRowsDoNotKeep)
{
    // A full reload reads the whole library once, whatever narrows its listing, and plans from that
    // read. The planning tracks carry the key evidence and, unless the listing asked for it, the
    // listed rows carry none of its values.
    SmallLibrary library;
    std::vector<SolvaranLibrary::Track> tracks;

    for (const auto* name : { "a", "b" })
    {
        auto track = makeLibraryTrack (library.pathOf (name));
        std::array<double, 12> chroma {};
        chroma.fill (0.01);
        chroma[0] = chroma[4] = chroma[7] = 0.3;
        track.keyAnalysis = makeChromaEvidence (chroma, chroma);
        tracks.push_back (std::move (track));
    }

    ASSERT_TRUE (SolvaranLibrary::upsertTracks (library.database, tracks).succeeded());
    library.music.createDirectory();

    for (const auto* present : { "a", "b" })
        ASSERT_TRUE (juce::File (library.pathOf (present)).replaceWithText ("audio"));

    struct Case { juce::String search; bool listingAsksForEvidence; std::vector<bool> readsWithEvidence; juce::StringArray listed; };

    for (const auto& c : { Case { {}, false, { true }, texts ({ "a.wav", "b.wav" }) },
                           Case { {}, true, { true }, texts ({ "a.wav", "b.wav" }) },
                           Case { "b.wav", false, { true }, texts ({ "b.wav" }) } })
    {
        const auto where = "search '" + c.search + "', evidence asked " + juce::String ((int) c.listingAsksForEvidence);
        std::mutex mutex;
        std::vector<bool> evidenceAsked;
        Coordinator::Services services;
        services.listCatalog = [&] (const SolvaranLibrary::Query& query)
        {
            {
                const std::lock_guard<std::mutex> lock (mutex);
                evidenceAsked.push_back (query.includeKeyEvidence);
            }

            return SolvaranLibrary::queryCatalog (query);
        };

        Coordinator coordinator (nullptr, services);
        auto request = library.request (ViewFilter::allTracks, true);
        request.query.searchText = c.search;
        request.query.includeKeyEvidence = c.listingAsksForEvidence;
        coordinator.postRefreshRequest (request);
        const auto results = collectGeneration (coordinator, 1);

        ASSERT_FALSE (results.empty()) << where;
        EXPECT_TRUE (results.front().hasListing) << where;
        EXPECT_EQ (fileNamesOf (results.front().tracks), c.listed) << where;

        for (const auto& row : results.front().tracks)
        {
            EXPECT_EQ (SolvaranKeyAnalysis::hasCompleteEvidence (row.keyAnalysis), c.listingAsksForEvidence) << where;

            if (c.search.isEmpty())   // read with the evidence: the record's description stays
            {
                EXPECT_EQ (row.keyAnalysis.algorithm, tracks.front().keyAnalysis.algorithm) << where;
            }
        }

        const auto& planning = results.back().planningTracks;
        ASSERT_NE (planning, nullptr) << where;
        EXPECT_EQ (fileNamesOf (planning), texts ({ "a.wav", "b.wav" })) << where;

        for (const auto& track : *planning)
            EXPECT_TRUE (SolvaranKeyAnalysis::hasCompleteEvidence (track.keyAnalysis)) << where;

        const std::lock_guard<std::mutex> lock (mutex);
        EXPECT_EQ (evidenceAsked, c.readsWithEvidence) << where;
    }
}

TEST (LibraryRefresh, NewGenerationStopsTheRunningRefreshAndOutdatesWhatItPublished)
{
    SmallLibrary library;
    library.add ({ "a", "b" }, { "a" });
    Gate gate;
    Coordinator::Services services;
    services.listSavedGems = [&gate] (const juce::File& database) {
        gate.pass();
        return SolvaranLibrary::listSavedGems (database);
    };
    Coordinator coordinator (nullptr, services);

    // The first refresh publishes its rows and updates, then waits in the saved Gems.
    coordinator.postRefreshRequest (library.request (ViewFilter::allTracks, true));
    EXPECT_TRUE (gate.waitForEntered (1));
    coordinator.postRefreshRequest (library.request (ViewFilter::allTracks, false));
    gate.release();

    const auto results = collectGeneration (coordinator, 2);
    int firstGenerationResults = 0;

    for (const auto& result : results)
    {
        if (result.generation == 1)
        {
            ++firstGenerationResults;
            EXPECT_FALSE (result.applyListing || result.applyPlanning || result.hasPlanning);
        }
        else
        {
            EXPECT_EQ (result.generation, 2u);
            EXPECT_TRUE (result.applyListing || result.applyPlanning);
        }
    }

    EXPECT_EQ (firstGenerationResults, 2);
    // The lighter request inherited the running full reload.
    EXPECT_TRUE (results.back().hasPlanning && results.back().applyPlanning);
}

TEST (LibraryRefresh, PendingRequestsCoalesceAndKeepTheirFullReload)
{
    struct Case { const char* name; std::vector<std::pair<bool, bool>> posts; };
    // Each post: (new generation, full reload), all made while the first refresh is held.
    const Case cases[] = {
        { "two new generations: only the last runs", { { true, false }, { true, false } } },
        { "a lighter request inherits a pending full reload", { { true, true }, { true, false } } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        HeldRefresh held;
        auto& coordinator = held.coordinator;
        bool anyFull = false;
        for (const auto& [newGeneration, full] : c.posts)
        {
            coordinator.requestRefresh (held.library.request (ViewFilter::allTracks, full), newGeneration);
            anyFull = anyFull || full;
        }

        held.gate.release();
        const std::uint64_t last = 1 + c.posts.size();
        const auto results = collectGeneration (coordinator, last);

        for (const auto& result : results)
            EXPECT_EQ (result.generation, last) << "the held refresh and the replaced request publish nothing";

        EXPECT_EQ (results.back().hasPlanning, anyFull);
        EXPECT_EQ (results.back().applyPlanning, anyFull);
    }
}

TEST (LibraryRefresh, RequestWithoutNewGenerationLetsTheRunningRefreshFinish)
{
    HeldRefresh held;
    auto& coordinator = held.coordinator;
    coordinator.requestRefresh (held.library.request(), false);
    held.gate.release();

    int listings = 0;
    const auto results = collectUntil (coordinator, [&listings] (const Coordinator::RefreshResult& r) {
        listings += r.hasListing ? 1 : 0;
        return listings == 2 && r.isFinal;
    });

    for (const auto& result : results)
    {
        EXPECT_EQ (result.generation, 1u);
        EXPECT_TRUE (result.applyListing);
    }

    EXPECT_EQ (listings, 2);
}

TEST (LibraryRefresh, AgentSnapshotListings)
{
    const juce::StringArray paths { "/agent/a.wav", "/agent/b.wav", "/agent/c.wav" };

    {
        SCOPED_TRACE ("before any snapshot");
        Coordinator coordinator (nullptr);
        Coordinator::RefreshRequest request;
        request.fromAgentSnapshot = true;
        request.fullReload = true;
        coordinator.postRefreshRequest (request);
        const auto results = collectGeneration (coordinator, 1);
        ASSERT_EQ (results.size(), 1u);
        EXPECT_EQ (results[0].error, "The Solvaran DJ Library snapshot is not available");
        EXPECT_EQ (results[0].planningError, results[0].error);
        EXPECT_TRUE (results[0].hasListing && results[0].hasPlanning && results[0].isFinal);
    }

    {
        SCOPED_TRACE ("availability, planning and Gems come from the snapshot");
        Coordinator coordinator (nullptr);
        Coordinator::RefreshRequest request;
        request.fromAgentSnapshot = true;
        request.fullReload = true;
        coordinator.postRefreshRequest (request, agentSnapshot (paths, { Availability::available, Availability::unavailable,
                                                                         Availability::available }));
        const auto results = collectGeneration (coordinator, 1);
        ASSERT_EQ (results.size(), 3u);
        EXPECT_EQ (fileNamesOf (results[0].tracks), texts ({ "a.wav", "b.wav", "c.wav" }));
        EXPECT_EQ (updatesOf (results[1]), (std::vector<std::pair<std::uint64_t, int>> { { 0, 1 }, { 1, 2 }, { 2, 1 } }));
        EXPECT_EQ (fileNamesOf (results[2].planningTracks), texts ({ "a.wav", "c.wav" }));
        EXPECT_EQ (results[2].savedGems.size(), 1u);
        EXPECT_EQ (results[2].unavailablePaths, texts ({ "/agent/b.wav" }));
    }

    {
        SCOPED_TRACE ("requests answered from the held snapshot, then a new snapshot");
        // Each row shows its own file's availability however the rows are ordered, filtered or
        // paged, and a new snapshot's availabilities replace the held one's.
        using A = Availability;
        const juce::StringArray held { "/agent/d.wav", "/agent/b.wav", "/agent/e.wav", "/agent/a.wav", "/agent/c.wav" };
        const std::vector<A> first { A::available, A::unavailable, A::available, A::unavailable, A::available };
        const std::vector<A> second { A::unavailable, A::available, A::unavailable, A::available, A::available };
        Coordinator coordinator (nullptr);
        std::uint64_t generation = 0;

        // "name availability" of every row shown once the refresh has ended, in order.
        const auto shown = [&] (ViewFilter filter, bool descending, int limit, int offset, std::optional<Coordinator::AgentSnapshot> snapshot)
        {
            Coordinator::RefreshRequest request;
            request.fromAgentSnapshot = true;
            request.viewFilter = filter;
            request.query.descending = descending;
            request.query.limit = limit;
            request.query.offset = offset;
            coordinator.postRefreshRequest (request, std::move (snapshot));
            std::vector<SolvaranLibrary::Track> rows;
            std::vector<A> availability;

            for (const auto& result : collectGeneration (coordinator, ++generation))
            {
                if (result.hasListing)
                {
                    rows = result.tracks;
                    availability = result.availability;
                }

                for (const auto& update : result.availabilityUpdates)
                    if (update.index < availability.size())
                        availability[update.index] = update.availability;
            }

            juce::StringArray shownRows;

            for (size_t i = 0; i < rows.size() && i < availability.size(); ++i)
                shownRows.add (rows[i].fileName + " " + juce::String ((int) availability[i]));

            return shownRows.joinIntoString (", ").toStdString();
        };

        EXPECT_EQ (shown (ViewFilter::allTracks, false, 0, 0, agentSnapshot (held, first)), "a.wav 2, b.wav 2, c.wav 1, d.wav 1, e.wav 1");
        EXPECT_EQ (shown (ViewFilter::allTracks, true, 2, 1, {}), "d.wav 1, c.wav 1");
        EXPECT_EQ (shown (ViewFilter::unavailableFiles, true, 0, 0, {}), "b.wav 2, a.wav 2");
        EXPECT_EQ (shown (ViewFilter::readyToMix, false, 0, 0, {}), "c.wav 1, d.wav 1, e.wav 1");
        EXPECT_EQ (shown (ViewFilter::unavailableFiles, false, 0, 0, agentSnapshot (held, second)), "d.wav 2, e.wav 2");
        EXPECT_EQ (shown (ViewFilter::allTracks, false, 0, 0, {}), "a.wav 1, b.wav 1, c.wav 1, d.wav 2, e.wav 2");
    }

    {
        SCOPED_TRACE ("a snapshot for another key model");
        Coordinator coordinator (nullptr);
        auto snapshot = agentSnapshot (paths, {});
        snapshot.keyModel = KeyModel::benchmarkMajorMinor;
        Coordinator::RefreshRequest request;
        request.fromAgentSnapshot = true;
        request.fullReload = true;
        coordinator.postRefreshRequest (request, snapshot);
        const auto results = collectGeneration (coordinator, 1);
        ASSERT_FALSE (results.empty());
        EXPECT_EQ (results[0].error, "The Solvaran DJ application returned a Library snapshot for a different key context");
        EXPECT_TRUE (results[0].tracks.empty());
        EXPECT_EQ (results.back().planningError, results[0].error);
    }
}

TEST (LibraryRefresh, ListingsFromAHeldSnapshotLeaveItsKeyEvidenceToPlanning)
{
    // The plug-in lists from the snapshot it holds, again and again: the listings that do not ask
    // for the key evidence go without it. The first planning takes the snapshot's evidence over (a
    // library's evidence is held once); what follows from the same snapshot still finds all of it:
    // the same planning again, one in another order or of a search, a listing that asks for the
    // evidence, and plannings overtaken by newer ones.
    const juce::StringArray paths { "/agent/a.wav", "/agent/b.wav", "/agent/c.wav" };
    auto snapshot = agentSnapshot (paths, { Availability::available, Availability::unavailable, Availability::available });
    std::array<double, 12> chroma {};
    chroma.fill (0.01);
    chroma[0] = chroma[4] = chroma[7] = 0.3;

    for (auto& track : snapshot.library.tracks)
        track.keyAnalysis = makeChromaEvidence (chroma, chroma);

    Coordinator coordinator (nullptr);
    std::optional<Coordinator::AgentSnapshot> handedOver (std::move (snapshot));
    const auto requestOf = [] (bool fullReload, const juce::String& search, bool evidence, bool descending)
    {
        Coordinator::RefreshRequest request;
        request.fromAgentSnapshot = true;
        request.fullReload = fullReload;
        request.query.searchText = search;
        request.query.includeKeyEvidence = evidence;
        request.query.descending = descending;
        return request;
    };
    const auto withEvidence = [] (const std::vector<SolvaranLibrary::Track>& tracks)
    {
        juce::StringArray names;

        for (const auto& track : tracks)
            if (SolvaranKeyAnalysis::hasCompleteEvidence (track.keyAnalysis))
                names.add (track.fileName);

        return names;
    };

    struct Step
    {
        const char* what;
        bool fullReload;
        juce::String search;
        bool evidence;
        bool descending;
        int overtaken;                    // full reloads posted just before, each overtaken by the next
        juce::StringArray listedWithEvidence;
        juce::StringArray planned;        // each with its evidence; none without a full reload
    };

    const juce::StringArray none;
    std::uint64_t generation = 0;

    for (const auto& step : { Step { "the first planning", true, {}, false, false, 0, none, texts ({ "a.wav", "c.wav" }) },
                              Step { "a listing without it", false, {}, false, false, 0, none, none },
                              Step { "a planning again", true, {}, false, false, 0, none, texts ({ "a.wav", "c.wav" }) },
                              Step { "a planning again, in the other order", true, {}, false, true, 0, none, texts ({ "c.wav", "a.wav" }) },
                              Step { "a planning of a search", true, "a.wav", false, false, 0, none, texts ({ "a.wav", "c.wav" }) },
                              Step { "a listing that asks for the evidence", false, {}, true, false, 0, texts ({ "a.wav", "b.wav", "c.wav" }), none },
                              Step { "a planning whose listing asks for it", true, {}, true, false, 0, texts ({ "a.wav", "b.wav", "c.wav" }),
                                     texts ({ "a.wav", "c.wav" }) },
                              Step { "plannings overtaken by newer ones", true, {}, false, false, 3, none, texts ({ "a.wav", "c.wav" }) },
                              Step { "a listing that asks for the evidence after them", false, {}, true, true, 0, texts ({ "c.wav", "b.wav", "a.wav" }),
                                     none } })
    {
        SCOPED_TRACE (step.what);

        for (int i = 0; i < step.overtaken; ++i, ++generation)
            coordinator.postRefreshRequest (requestOf (true, {}, false, i % 2 == 1));

        coordinator.postRefreshRequest (requestOf (step.fullReload, step.search, step.evidence, step.descending), std::exchange (handedOver, std::nullopt));
        const auto results = collectGeneration (coordinator, ++generation);
        ASSERT_FALSE (results.empty());
        const auto listing = std::find_if (results.begin(), results.end(), [] (const auto& r) { return r.hasListing; });
        ASSERT_NE (listing, results.end());
        EXPECT_EQ (listing->error, juce::String());
        EXPECT_EQ (withEvidence (listing->tracks).joinIntoString (", "), step.listedWithEvidence.joinIntoString (", "));

        if (step.fullReload)
        {
            ASSERT_TRUE (results.back().hasPlanning);
            ASSERT_NE (results.back().planningTracks, nullptr);
            EXPECT_EQ (fileNamesOf (results.back().planningTracks).joinIntoString (", "), step.planned.joinIntoString (", "));
            EXPECT_EQ (withEvidence (*results.back().planningTracks).joinIntoString (", "), step.planned.joinIntoString (", "));
        }
    }
}

TEST (LibraryRefresh, SnapshotOfAReplacedRequestIsStillUsed)
{
    HeldRefresh held;
    auto& coordinator = held.coordinator;
    Coordinator::RefreshRequest agentRequest;
    agentRequest.fromAgentSnapshot = true;
    coordinator.postRefreshRequest (agentRequest, agentSnapshot ({ "/agent/x.wav", "/agent/y.wav" }, {}));
    coordinator.postRefreshRequest (agentRequest);
    held.gate.release();

    const auto results = collectGeneration (coordinator, 3);
    ASSERT_FALSE (results.empty());
    EXPECT_TRUE (results[0].error.isEmpty());
    EXPECT_EQ (fileNamesOf (results[0].tracks), texts ({ "x.wav", "y.wav" }));
}

TEST (LibraryRefresh, RecheckStopsAtTheFirstFileThatIsBack)
{
    TempFolder folder;
    const auto present = folder.file ("present.wav");
    ASSERT_TRUE (present.replaceWithText ("audio"));
    const auto missing1 = folder.file ("gone1.wav").getFullPathName();
    const auto missing2 = folder.file ("gone2.wav").getFullPathName();

    struct Case { juce::StringArray paths; bool found; juce::StringArray unavailable; juce::String foundPath; };
    const Case cases[] = {
        { texts ({ missing1, present.getFullPathName(), missing2 }), true, {}, present.getFullPathName() },
        { texts ({ missing1, missing2 }), false, texts ({ missing1, missing2 }), {} },
    };

    for (const auto& c : cases)
    {
        Coordinator coordinator (nullptr);
        coordinator.setRefreshPaths (c.paths);
        const auto results = collectUntil (coordinator, [] (const Coordinator::RefreshResult& r) { return r.hasRecheck; });
        ASSERT_EQ (results.size(), 1u);
        EXPECT_EQ (results[0].generation, 0u);
        EXPECT_EQ (results[0].recheckFoundFile, c.found);
        EXPECT_EQ (results[0].unavailablePaths, c.unavailable);
        EXPECT_EQ (results[0].foundPath, c.foundPath);
        EXPECT_FALSE (results[0].applyListing || results[0].applyPlanning);
    }
}

// A look at many missing files (or at a slow drive) gives way to a listing asked for while it
// runs: the listing comes first, and the look, made again after it, still names every file.
TEST (LibraryRefresh, ARecheckGivesWayToARequestPostedWhileItRuns)
{
    TempFolder folder;
    juce::StringArray missing;

    for (int i = 0; i < 4; ++i)
        missing.add (folder.file ("gone" + juce::String (i) + ".wav").getFullPathName());

    Coordinator coordinator (nullptr);
    Coordinator::RefreshRequest search;
    search.fromAgentSnapshot = true;
    search.query.searchText = "x";
    std::atomic<int> looks { 0 };
    coordinator.beforeRecheckLook = [&] (const juce::String&)
    {
        // The user types while the second file is looked at.
        if (++looks == 2)
            coordinator.postRefreshRequest (search, agentSnapshot ({ "/agent/x.wav", "/agent/y.wav" }, {}));
    };
    coordinator.setRefreshPaths (missing);

    const auto results = collectUntil (coordinator, [] (const Coordinator::RefreshResult& r) { return r.hasRecheck && r.generation == 0; });
    ASSERT_GE (results.size(), 2u);
    EXPECT_EQ (results.front().generation, 1u);
    EXPECT_TRUE (results.front().hasListing);
    EXPECT_EQ (fileNamesOf (results.front().tracks), texts ({ "x.wav" }));
    EXPECT_EQ (results.back().unavailablePaths, missing);
    EXPECT_GE (looks.load(), 2 + missing.size());
}

namespace
{
    /** The coordinator's Finder-tag reader, answering with `answer` and noting which files it read
        (from any thread). */
    class TagReads
    {
    public:
        using Answer = std::function<std::vector<SolvaranLibrary::FinderTag> (const juce::File&)>;

        explicit TagReads (Answer a) : answer (std::move (a)) {}

        Coordinator::Services services()
        {
            Coordinator::Services result;
            result.readFinderTags = [this] (const juce::File& file)
            {
                const std::lock_guard<std::mutex> lock (mutex);
                read.add (file.getFileName());
                return answer (file);
            };
            return result;
        }

        /** The file names read since the last call. */
        juce::StringArray taken()
        {
            const std::lock_guard<std::mutex> lock (mutex);
            auto names = read;
            read.clear();
            return names;
        }

    private:
        Answer answer;
        std::mutex mutex;
        juce::StringArray read;
    };
}

TEST (LibraryRefresh, SearchReadsFinderTagsOnlyWhereTheyCanStillDecide)
{
    TempFolder folder;
    const auto database = folder.file ("library.sqlite");
    auto deep = makeLibraryTrack ("/music/deep one.wav");
    auto other = makeLibraryTrack ("/music/other.wav");
    auto slow = makeLibraryTrack ("/music/slow.wav");
    slow.bpm = 90.0;
    ASSERT_TRUE (SolvaranLibrary::upsertTracks (database, { deep, other, slow }).succeeded());

    TagReads tags ([] (const juce::File&) { return std::vector<SolvaranLibrary::FinderTag> { { "Deep", 4 } }; });
    Coordinator coordinator (nullptr, tags.services());

    Coordinator::RefreshRequest request;
    request.query.databasePath = database.getFullPathName();
    request.query.searchText = "bpm:120-130 deep";
    coordinator.postRefreshRequest (request);
    const auto results = collectGeneration (coordinator, 1);
    ASSERT_FALSE (results.empty());

    // "other" matches only through its tag; "slow" lies outside the tempo window; "deep one"
    // matches on its name. None of the files exist, so no later pass reads tags.
    EXPECT_EQ (fileNamesOf (results[0].tracks), texts ({ "deep one.wav", "other.wav" }));
    EXPECT_EQ (tags.taken(), texts ({ "other.wav" }));
}

TEST (LibraryRefresh, AViewOfFoundFilesShowsTheirFinderTagsWhetherReadBeforeOrNot)
{
    SmallLibrary library;
    library.add ({ "a", "b", "c" }, { "a", "b" });
    TagReads tags ([] (const juce::File& file) {
        return std::vector<SolvaranLibrary::FinderTag> { { file.getFileNameWithoutExtension().toUpperCase(), 2 } };
    });

    for (const bool listedBefore : { false, true })
    {
        SCOPED_TRACE (listedBefore ? "every track listed first" : "the view first");
        Coordinator coordinator (nullptr, tags.services());
        std::uint64_t generation = 0;

        if (listedBefore)
        {
            coordinator.postRefreshRequest (library.request());
            collectGeneration (coordinator, ++generation);
        }

        coordinator.postRefreshRequest (library.request (ViewFilter::readyToMix));
        const auto results = collectGeneration (coordinator, ++generation);
        ASSERT_EQ (results.size(), 1u);
        ASSERT_EQ (fileNamesOf (results[0].tracks), texts ({ "a.wav", "b.wav" }));

        for (const auto& track : results[0].tracks)
        {
            ASSERT_EQ (track.finderTags.size(), 1u) << track.fileName;
            EXPECT_EQ (track.finderTags[0].name, track.fileName.upToFirstOccurrenceOf (".", false, false).toUpperCase());
        }

        // Each found file's tags are read once, by whichever listing came first.
        EXPECT_EQ (tags.taken(), texts ({ "a.wav", "b.wav" }));
    }
}

// The looks at unavailable files: the delays grow to a minute, then go on every minute for as
// long as files are missing (a drive attached minutes later is found), or, where a look is
// costly, stop until more files are missing.
TEST (RetrySchedule, DelaysGrowThenGoOnAtTheLastPaceOrStopUntilTheListGrows)
{
    using AfterLast = RetrySchedule::AfterLastDelay;
    const auto two = texts ({ "/x/a.wav", "/x/b.wav" });
    const auto three = texts ({ "/x/a.wav", "/x/b.wav", "/x/c.wav" });
    const auto never = std::numeric_limits<double>::infinity();

    struct Step { juce::StringArray paths; double now; double goingOn; double stopping; };
    const Step steps[] = {
        { two, 0.0, 2000.0, 2000.0 },
        { two, 2000.0, 7000.0, 7000.0 },
        { two, 7000.0, 22000.0, 22000.0 },
        { two, 22000.0, 52000.0, 52000.0 },
        { two, 52000.0, 112000.0, 112000.0 },
        { two, 112000.0, 172000.0, never },
        { two, 172000.0, 232000.0, never },
        { two, 3600000.0, 3660000.0, never },   // an hour on, still every minute
        { three, 3700000.0, 3702000.0, 3702000.0 },   // a longer list starts over
        { two, 3702000.0, 3707000.0, 3707000.0 },     // a shorter one does not
        { {}, 3710000.0, never, never },
        { two, 3720000.0, 3722000.0, 3722000.0 },     // files missing again after none
    };

    for (const auto afterLast : { AfterLast::lookAtItsPace, AfterLast::stop })
    {
        RetrySchedule schedule;
        EXPECT_EQ (schedule.nextTimeMs, never);

        for (const auto& step : steps)
        {
            schedule.scheduleNext (step.paths, step.now, afterLast);
            EXPECT_EQ (schedule.nextTimeMs, afterLast == AfterLast::stop ? step.stopping : step.goingOn)
                << "at " << step.now << (afterLast == AfterLast::stop ? ", stopping" : ", going on");
            EXPECT_EQ (schedule.paths, step.paths);
        }
    }
}

TEST (RetrySchedule, FiresOncePerScheduledTime)
{
    RetrySchedule schedule;
    EXPECT_FALSE (schedule.isDue (1.0e12));
    schedule.scheduleNext (texts ({ "/x/a.wav" }), 1000.0);
    EXPECT_FALSE (schedule.isDue (2999.0));
    EXPECT_TRUE (schedule.isDue (3000.0));
    EXPECT_FALSE (schedule.isDue (3001.0));
    EXPECT_FALSE (schedule.isDue (1.0e12));
}

// The page's listings leave the stored JSON of rows for later; the view filters and search words
// that look at keys must still see the keys the key model works out, so the rows come out as in a
// listing that read everything.
TEST (LibraryRefresh, ListingsThatDeferStoredJsonFilterAndSearchAsFullOnes)
{
    SmallLibrary library;
    std::vector<SolvaranLibrary::Track> tracks;

    for (const auto& [name, root, third] : { std::tuple { "a", 0, 4 }, std::tuple { "b", 9, 0 }, std::tuple { "c", 2, 6 },
                                             std::tuple { "d", 7, 11 } })
    {
        auto track = makeLibraryTrack (library.pathOf (name));
        std::array<double, 12> chroma {};
        chroma.fill (0.01);
        chroma[(size_t) root] = chroma[(size_t) third] = chroma[(size_t) (root + 7) % 12] = 0.3;
        track.keyAnalysis = makeChromaEvidence (chroma, chroma);
        track.identity.artist = juce::String ("Artist ") + name;
        tracks.push_back (std::move (track));
    }

    ASSERT_TRUE (SolvaranLibrary::upsertTracks (library.database, tracks).succeeded());
    library.music.createDirectory();

    for (const auto* present : { "a", "b", "c" })
        ASSERT_TRUE (juce::File (library.pathOf (present)).replaceWithText ("audio"));

    // The first listing's keys under the model, to search by.
    Coordinator probe (nullptr);
    auto probeRequest = library.request();
    probeRequest.query.keyModel = KeyModel::benchmarkGuidedModal;
    probe.postRefreshRequest (probeRequest);
    const auto probed = collectGeneration (probe, 1);
    ASSERT_FALSE (probed.empty());
    ASSERT_EQ (probed.front().tracks.size(), 4u);
    const auto projectedKey = probed.front().tracks[1].key;
    ASSERT_NE (projectedKey, tracks[1].key) << "the fixture must make the model's key differ from the stored one";

    struct Case { ViewFilter filter; juce::String search; };

    for (const auto& c : { Case { ViewFilter::allTracks, {} }, Case { ViewFilter::readyToMix, {} },
                           Case { ViewFilter::needsAttention, {} }, Case { ViewFilter::allTracks, "Artist c" },
                           Case { ViewFilter::allTracks, projectedKey }, Case { ViewFilter::readyToMix, "bpm:120-130" } })
    {
        const auto listingOf = [&] (bool includeKeyEvidence)
        {
            Coordinator coordinator (nullptr);
            auto request = library.request (c.filter);
            request.query.keyModel = KeyModel::benchmarkGuidedModal;
            request.query.searchText = c.search;
            request.query.includeKeyEvidence = includeKeyEvidence;
            coordinator.postRefreshRequest (request);
            const auto results = collectGeneration (coordinator, 1);
            EXPECT_FALSE (results.empty());
            return results.empty() ? std::vector<SolvaranLibrary::Track>() : results.front().tracks;
        };

        const auto full = listingOf (true);
        auto lean = listingOf (false);
        const auto where = juce::String ((int) c.filter) + " '" + c.search + "'";

        EXPECT_EQ (fileNamesOf (lean), fileNamesOf (full)) << where;

        for (size_t i = 0; i < lean.size() && i < full.size(); ++i)
        {
            resolveDeferredTrackFields (lean[i]);
            EXPECT_EQ (lean[i].keyText (true), full[i].keyText (true)) << where;
            EXPECT_EQ (lean[i].identity.artist, full[i].identity.artist) << where;
        }
    }
}

// A search, a group filter, an order or a page of the library the refresh thread holds is answered
// from the rows it holds: exactly the rows, order and count the catalog listing gives for the same
// query, with the library read once. A full reload (the window's answer to a changed library)
// reads it again, and so does another key context.
TEST (LibraryRefresh, RequestsThatOnlyFilterAreAnsweredFromTheHeldLibraryAsTheCatalogAnswersThem)
{
    VariedLibrary library;
    storeCollection (library.file, "col", "Shared", { sharedTrack ("shared one.wav", 124.0, "sg"),
                                                      sharedTrack ("Alpha shared.wav", 131.0, {}) });
    std::atomic<int> reads { 0 };
    Coordinator coordinator (nullptr, countedWholeReads (reads));

    const auto listed = [&] (const SolvaranLibrary::Query& query, bool fullReload)
    {
        Coordinator::RefreshRequest request;
        request.query = query;
        request.query.includeKeyEvidence = false;
        request.fullReload = fullReload;
        coordinator.postRefreshRequest (request);
        const auto results = collectUntil (coordinator, [] (const Coordinator::RefreshResult& r) { return r.hasListing; });
        return results.empty() ? Coordinator::RefreshResult() : results.back();
    };

    ASSERT_EQ (listed (library.query(), false).tracks.size(), 12u);
    ASSERT_EQ (reads.load(), 1);

    struct Case
    {
        const char* search;
        juce::StringArray groups;
        SolvaranLibrary::SortKey sortKey;
        bool descending;
        int limit, offset;
    };

    using Key = SolvaranLibrary::SortKey;
    const Case cases[] = {
        { "alpha", {}, Key::name, false, 0, 0 },
        { "ALPHA", {}, Key::bpm, true, 0, 0 },
        { "bpm:124", {}, Key::rating, false, 0, 0 },
        { "bpm:120-130 a", {}, Key::key, true, 0, 0 },
        { "Night Driver", {}, Key::name, false, 0, 0 },
        { "beatport", {}, Key::name, false, 0, 0 },
        { "warm up", {}, Key::duration, false, 0, 0 },
        { "/music/b", {}, Key::location, true, 0, 0 },
        { "bpm:fast", {}, Key::name, false, 0, 0 },
        { "", texts ({ "g1" }), Key::name, false, 0, 0 },
        { "", texts ({ SolvaranLibrary::ungroupedGroupKey }), Key::keycode, false, 0, 0 },
        { "", texts ({ "sdj-shared-collection:col" }), Key::name, false, 0, 0 },
        { "", texts ({ "sdj-shared-group:col:sg", "g1" }), Key::scanned, true, 0, 0 },
        { "a", {}, Key::name, false, 3, 2 },
        { "", {}, Key::bpm, false, 0, 0 },
    };

    for (const auto& c : cases)
    {
        auto query = library.query();
        query.searchText = c.search;
        query.groupIds = c.groups;
        query.sortKey = c.sortKey;
        query.descending = c.descending;
        query.limit = c.limit;
        query.offset = c.offset;
        const auto where = juce::String ("'") + c.search + "' " + c.groups.joinIntoString (",") + " sort " + juce::String ((int) c.sortKey);

        const auto answer = listed (query, false);
        auto direct = query;
        direct.includeKeyEvidence = false;
        const auto catalog = SolvaranLibrary::queryCatalog (direct);
        ASSERT_TRUE (catalog.error.isEmpty()) << catalog.error;
        EXPECT_TRUE (answer.error.isEmpty()) << where;
        EXPECT_EQ (pathsOf (answer.tracks), pathsOf (catalog.tracks)) << where;
        EXPECT_EQ (answer.totalCount, catalog.trackCount) << where;

        for (size_t i = 0; i < answer.tracks.size() && i < catalog.tracks.size(); ++i)
            EXPECT_EQ (answer.tracks[i].personalRating, catalog.tracks[i].personalRating) << where;
    }

    EXPECT_EQ (reads.load(), 1) << "a filter read the library again";

    // The library changes and the window asks for a full reload: it is read again and shows it.
    ASSERT_TRUE (SolvaranLibrary::setRatings (library.file, { library.tracks[1].path }, 5).succeeded());
    auto favourites = library.query();
    favourites.sortKey = SolvaranLibrary::SortKey::rating;
    favourites.descending = true;
    const auto reloaded = listed (favourites, true);
    EXPECT_EQ (reads.load(), 2);
    ASSERT_FALSE (reloaded.tracks.empty());
    EXPECT_EQ (reloaded.tracks.front().path, library.tracks[1].path);

    // Another key context is another listing.
    auto otherContext = library.query();
    otherContext.keyModel = KeyModel::benchmarkGuidedModal;
    listed (otherContext, false);
    EXPECT_EQ (reads.load(), 3);
}

// Each view of the held library, one after another as a user chooses them, lists exactly the rows
// of the catalog listing that the view shows, in the catalog's order, and counts what the search
// selected; under every sort, with and without a search.
TEST (LibraryRefresh, EachViewOfTheHeldLibraryListsTheCatalogsRowsItShowsInTheCatalogsOrder)
{
    TempFolder folder;
    const auto database = folder.file ("library.sqlite");
    const auto music = folder.file ("music");
    ASSERT_TRUE (music.createDirectory());
    const auto at = [&] (const char* name) { return music.getChildFile (name).getFullPathName(); };

    std::vector<SolvaranLibrary::Track> tracks {
        keyedTrack (at ("Gamma.wav"), 0, "minor", "8A", 124.0, 300.0),    keyedTrack (at ("alpha.wav"), 0, "major", "11B", 128.0, 200.0),
        keyedTrack (at ("Delta.wav"), 0, "weird", "", 118.0, 410.0),      keyedTrack (at ("beta.wav"), 3, "Aeolian", "5A", 140.0, 180.5),
        keyedTrack (at ("epsilon.wav"), 3, "locrian", "2A", 90.0, 250.0), keyedTrack (at ("Zeta.wav"), 7, "Major", "9B", 124.0, 260.0),
        keyedTrack (at ("eta.wav"), -1, "", "", 0.0, 0.0),                keyedTrack (at ("theta.wav"), -1, "", "", 126.0, 320.0),
        keyedTrack (at ("iota.wav"), 11, "ionian", "1B", 124.0, 300.0),   keyedTrack (at ("kappa.wav"), 5, "minor", "4A", 124.0, 100.0),
    };
    ASSERT_TRUE (SolvaranLibrary::upsertTracks (database, tracks).succeeded());
    ASSERT_TRUE (SolvaranLibrary::setRatings (database, { tracks[0].path, tracks[4].path, tracks[8].path }, 4).succeeded());
    ASSERT_TRUE (SolvaranLibrary::setRatings (database, { tracks[5].path }, 5).succeeded());
    ASSERT_TRUE (SolvaranLibrary::setRatings (database, { tracks[1].path }, 2).succeeded());

    // Delta, theta and iota have no file.
    for (const auto& track : tracks)
        if (! juce::StringArray { "Delta.wav", "theta.wav", "iota.wav" }.contains (track.fileName))
            ASSERT_TRUE (juce::File (track.path).replaceWithText ("audio"));

    const juce::StringArray excluded { SolvaranLibrary::pathKey (tracks[1].path), SolvaranLibrary::pathKey (tracks[2].path) };
    Coordinator coordinator (nullptr);
    std::uint64_t generation = 0;

    using Key = SolvaranLibrary::SortKey;
    struct Order { Key key; bool descending; const char* search; };
    const Order orders[] = {
        { Key::name, false, "" }, { Key::bpm, false, "" }, { Key::rating, true, "" }, { Key::name, true, "" },
        { Key::key, false, "" }, { Key::duration, true, "a" }, { Key::name, false, "bpm:124" },
    };

    for (const auto& order : orders)
    {
        for (const int view : { 1, 2, 3, 4, 5, 6, 1 })
        {
            const auto where = "view " + juce::String (view) + ", sort " + juce::String ((int) order.key) + (order.descending ? " down" : " up")
                               + ", search '" + order.search + "'";
            Coordinator::RefreshRequest request;
            request.query.databasePath = database.getFullPathName();
            request.query.includeKeyEvidence = false;   // as the window asks
            request.query.sortKey = order.key;
            request.query.descending = order.descending;
            request.query.searchText = order.search;
            request.viewFilter = static_cast<ViewFilter> (view);
            request.excludedPathKeys = excluded;
            coordinator.postRefreshRequest (request);
            const auto results = collectGeneration (coordinator, ++generation);
            ASSERT_FALSE (results.empty()) << where;
            const auto& listed = results.front();

            auto direct = request.query;
            const auto catalog = SolvaranLibrary::queryCatalog (direct);
            ASSERT_TRUE (catalog.error.isEmpty()) << catalog.error;
            juce::StringArray expected;
            std::vector<Availability> expectedAvailability;

            for (const auto& track : catalog.tracks)
            {
                const auto availability = juce::File (track.path).existsAsFile() ? Availability::available : Availability::unavailable;

                if (Coordinator::matchesViewFilter (track, availability, excluded.contains (SolvaranLibrary::pathKey (track.path)),
                                                    static_cast<ViewFilter> (view)))
                {
                    expected.add (track.path);
                    expectedAvailability.push_back (availability);
                }
            }

            EXPECT_EQ (pathsOf (listed.tracks), expected) << where;
            EXPECT_EQ (listed.totalCount, catalog.trackCount) << where;

            if (view == 2 || view == 4 || view == 5)
                EXPECT_EQ (availabilityCodes (listed.availability), availabilityCodes (expectedAvailability)) << where;
        }
    }
}

// A file is tested once and its answer kept for the listings after it, as long as the window asks
// for no new look: a full reload (its answer to a change of the library) tests every file again,
// and a recheck that finds a file back has the next listing test them all.
TEST (LibraryRefresh, FilesAreTestedAgainOnAReloadAndAfterAFileCameBack)
{
    SmallLibrary library;
    library.add ({ "a", "b", "c" }, { "a", "b" });
    Coordinator coordinator (nullptr);
    std::uint64_t generation = 0;

    const auto unavailableView = [&] (bool fullReload)
    {
        coordinator.postRefreshRequest (library.request (ViewFilter::unavailableFiles, fullReload));
        const auto results = collectGeneration (coordinator, ++generation);
        EXPECT_FALSE (results.empty());
        return results.empty() ? Coordinator::RefreshResult() : results.front();
    };

    EXPECT_EQ (fileNamesOf (unavailableView (false).tracks), texts ({ "c.wav" }));

    // b goes; a view asks for no new look.
    ASSERT_TRUE (juce::File (library.pathOf ("b")).deleteFile());
    EXPECT_EQ (fileNamesOf (unavailableView (false).tracks), texts ({ "c.wav" }));

    // The window's reload looks again.
    const auto reloaded = unavailableView (true);
    EXPECT_EQ (fileNamesOf (reloaded.tracks), texts ({ "b.wav", "c.wav" }));
    EXPECT_EQ (reloaded.unavailablePaths, texts ({ library.pathOf ("b"), library.pathOf ("c") }));

    // c comes back: found by the recheck of the missing files, it is listed as there.
    ASSERT_TRUE (juce::File (library.pathOf ("c")).replaceWithText ("audio"));
    coordinator.setRefreshPaths (reloaded.unavailablePaths);
    const auto rechecked = collectUntil (coordinator, [] (const Coordinator::RefreshResult& r) { return r.hasRecheck && r.generation == 0; });
    ASSERT_FALSE (rechecked.empty());
    EXPECT_TRUE (rechecked.back().recheckFoundFile);

    const auto after = unavailableView (false);
    EXPECT_EQ (fileNamesOf (after.tracks), texts ({ "b.wav" }));
    EXPECT_EQ (after.unavailablePaths, texts ({ library.pathOf ("b") }));
}
