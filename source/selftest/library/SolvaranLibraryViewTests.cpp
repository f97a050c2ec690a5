/*
 * Checks how Library rows are matched against folders, search text and Finder tags, and how a
 * SolvaranLibraryCoordinator turns refresh requests into published results. The first test builds
 * tracks in memory and feeds them to the coordinator as an application snapshot. The second stores
 * rows in a SQLite file and compares them with files that do or do not exist on disk. Requests are
 * posted and their results collected by polling, so a step takes its results before the next
 * request goes out. The second test is one long sequence in which the database, the files and the
 * posted snapshot carry over, so its steps cannot be reordered freely.
 */
#include "selftest/SolvaranTest.h"
#include "selftest/library/SolvaranLibraryTestFiles.h"

#include "library/coordinator/SolvaranLibraryCoordinator.h"
#include "library/database/SolvaranTrackWriter.h"
#include "library/scan/SolvaranScanQueue.h"
#include "library/search/SolvaranTrackFilter.h"

using namespace solvaran::selftest;

namespace
{
    /** Takes published refresh results until at least `wanted` arrived or 5000 ms passed, polling
        every 5 ms; whatever arrived in the last take beyond `wanted` is kept too. */
    std::vector<SolvaranLibraryCoordinator::RefreshResult> waitForRefreshResults (SolvaranLibraryCoordinator& coordinator,
                                                                                  size_t wanted)
    {
        std::vector<SolvaranLibraryCoordinator::RefreshResult> results;
        const auto startMs = juce::Time::getMillisecondCounterHiRes();

        for (;;)
        {
            // Takes are appended rather than replacing one another, because one refresh may
            // publish its parts across several polls. Callers index the vector by arrival order,
            // so that order has to survive here.
            for (auto& result : coordinator.takeRefreshResults())
                results.push_back (std::move (result));

            // The check follows a take, so even a wait that has run out of time returns what the
            // last take delivered. On a timeout the vector can be shorter than `wanted`, which is
            // why callers test its size first.
            if (results.size() >= wanted || juce::Time::getMillisecondCounterHiRes() - startMs >= 5000.0)
                return results;

            juce::Thread::sleep (5);
        }
    }

    // Despite the name parseBpmFilter, the parsed filter is also expected to match plain words.
    // The texts passed through here hold no BPM term and must hit folder names, paths, tag names
    // or tag colours.
    bool matchesSearch (const juce::String& text, const SolvaranLibrary::Track& track)
    {
        return SolvaranLibrary::parseBpmFilter (text).matches (track);
    }
}

// Direct checks on single tracks come first, then the same tracks go through a coordinator. t1, t3
// and the two selected folders serve both halves, so a change to them affects the view counts near
// the end.
void SolvaranTest::runFoldersAndFinderTagsTest()
{
    // Each entry is a tag name, a line feed and a colour digit. Of the six, the repeated "Peak
    // time" is dropped, as are the empty entry and "\n3", which has a colour but no name, leaving
    // three. Digit 6 reads as Red, 4 as Blue and 0 as no colour. The legacy label 2 adds nothing,
    // because coloured tags are already present.
    const auto peakTime = parseFinderTags ({ "Peak time\n6", "Warm up\n4", "Uncoloured\n0", "Peak time\n6", "", "\n3" }, 2);
    PluginTests::expect (peakTime.size() == 3 && formatFinderTags (peakTime) == "Peak time (Red), Warm up (Blue), Uncoloured",
                         "expected multiple Finder colours, uncoloured tags, and duplicate removal without inventing a stale legacy tag");

    // Here the single named tag has no colour of its own, so the legacy label 6 becomes its colour
    // instead of a second tag.
    const auto important = parseFinderTags ({ "Important" }, 6);
    PluginTests::expect (important.size() == 1 && important.front().colour == 6,
                         "expected a legacy Finder label to colour one otherwise uncoloured named tag");
    // Without named tags the legacy label stands alone and is shown by its colour name. The labels
    // tried are 7, which gives Orange, and 8, which is out of range and gives no tag; 0 is tried
    // at the end of this test and also gives none.
    PluginTests::expect (formatFinderTags (parseFinderTags ({}, 7)) == "Orange",
                         "expected legacy Finder labels to remain visible when no named tags exist");
    PluginTests::expect (parseFinderTags ({}, 8).empty(), "expected invalid legacy colours to be ignored");

    // These paths are only composed, and the test creates no audio under them, so folder and
    // search matching has to work on the path text alone. "Album Extras" is chosen because its
    // full path starts with the full path of "Album".
    const auto album = juce::File::getCurrentWorkingDirectory().getChildFile ("Music/Artist/Album");
    const auto albumPath = album.getFullPathName();
    const auto extras = album.getSiblingFile ("Album Extras");

    SolvaranLibrary::Track t1;
    t1.path = album.getChildFile ("first.wav").getFullPathName();
    t1.parentPath = albumPath;
    t1.fileName = "first.wav";
    t1.finderTags = peakTime;

    // t2 keeps the local path, parent folder and tags copied from t1. Only the two collection ids
    // differ, so whatever it hides later is hidden because of them and not because the data is
    // absent.
    auto t2 = t1;
    t2.collectionId = "collection";
    t2.collectionTrackId = "shared";

    auto t3 = t1;
    t3.path = extras.getChildFile ("second.wav").getFullPathName();
    t3.parentPath = extras.getFullPathName();

    // A drive-letter path written with forward slashes, so that a search typed with backslashes
    // has something to be matched against on every platform.
    auto t4 = t1;
    t4.path = "M:/Tracks/Album/first.wav";
    t4.parentPath = "M:/Tracks/Album";

    PluginTests::expect (t1.folderPath() == albumPath, "expected Library presentation to preserve the original album folder path");
    // Both the track's own folder and the folder above it must match, so selecting an artist also
    // brings in the albums below.
    PluginTests::expect (t1.isInFolder (albumPath) && t1.isInFolder (album.getParentDirectory().getFullPathName()),
                         "expected a folder selection to include direct tracks and subfolders");
    // A bare text prefix test would accept ".../Album Extras" for ".../Album". The match has to
    // end at a folder boundary.
    PluginTests::expect (! t3.isInFolder (albumPath), "expected folder selection not to match a sibling with the same name prefix");

    // The selected folders combine as alternatives: t1 lies in the first, t3 in the second and t4
    // in neither. The same list is reused as the folder filter of the refresh request below.
    const juce::StringArray selectedFolders { t1.folderPath(), t3.folderPath() };
    PluginTests::expect (t1.isInAnyFolder (selectedFolders) && t3.isInAnyFolder (selectedFolders) && ! t4.isInAnyFolder (selectedFolders),
                         "expected multiple selected folders to combine as one Library filter");

    PluginTests::expect (matchesSearch ("artist", t1) && matchesSearch (albumPath, t1),
                         "expected catalog search to match folder names and complete paths");
    PluginTests::expect (matchesSearch ("M:\\Tracks", t4) && matchesSearch ("M:/Tracks", t4),
                         "expected catalog search to accept either Windows path separator style");
    PluginTests::expect (matchesSearch ("peak TIME", t1) && matchesSearch ("blue", t1),
                         "expected catalog search to match Finder tag names and colours without case sensitivity");
    // A shared track reports an empty folder path, so it belongs to the empty folder but not to
    // the album, although its path field still points there. Searches by that path or by its tag
    // must also miss, or local details would show up on shared rows.
    PluginTests::expect (t2.folderPath().isEmpty() && t2.isInFolder ({}) && ! t2.isInFolder (albumPath)
                             && ! matchesSearch (albumPath, t2) && ! matchesSearch ("Peak time", t2),
                         "expected shared metadata not to expose local folders or Finder tags");

    // t5 sits in a subfolder of the album but has no tags, so it passes the folder filter and
    // fails the tag search.
    auto t5 = t1;
    t5.path = album.getChildFile ("Disc 2/second.wav").getFullPathName();
    t5.parentPath = album.getChildFile ("Disc 2").getFullPathName();
    t5.fileName = "second.wav";
    t5.finderTags.clear();

    // t6 is the reverse case: it keeps the "Peak time" tag from t1 but lies outside both selected
    // folders.
    auto t6 = t1;
    const auto otherArtist = album.getParentDirectory().getSiblingFile ("Other Artist");
    t6.path = otherArtist.getChildFile ("outside.wav").getFullPathName();
    t6.parentPath = otherArtist.getFullPathName();

    SolvaranLibraryCoordinator::AgentSnapshot snapshot;
    snapshot.library.trackCount = 4;

    // The loop goes over pointers so that key and BPM are also set on the named tracks, and the
    // snapshot then receives copies. Tracks and availability are parallel lists, so both must grow
    // together. The four rows get the same key, BPM and availability, so none of these sets one
    // apart under the readyToMix filter.
    for (auto* track : { &t1, &t5, &t3, &t6 })
    {
        track->key = "C ionian";
        track->bpm = 128.0;
        snapshot.library.tracks.push_back (*track);
        snapshot.library.availability.push_back (SolvaranLibrary::Track::Availability::available);
    }

    // The request names no database, since its rows come from the snapshot. The full reload is
    // what makes the result carry the Mix candidates as well as the visible rows.
    SolvaranLibraryCoordinator::RefreshRequest request;
    request.query.searchText = "Peak time";
    request.folders = selectedFolders;
    request.viewFilter = ViewFilter::readyToMix;
    request.fullReload = true;
    request.fromAgentSnapshot = true;

    SolvaranLibraryCoordinator coordinator (nullptr);
    // The snapshot is moved away and must not be read after this. The checks below compare against
    // t1, t3 and t6, which are separate copies.
    coordinator.postRefreshRequest (request, std::move (snapshot));
    const auto results = waitForRefreshResults (coordinator, 1);
    PluginTests::expect (results.size() == 1, "expected one completed folder and tag projection from the application snapshot");

    const auto& view = results.front();
    // Rows are looked up by path, which differs between the four tracks, so the check does not
    // depend on the order of the view.
    const auto lists = [&view] (const SolvaranLibrary::Track& track)
    {
        return std::any_of (view.tracks.begin(), view.tracks.end(), [&track] (const SolvaranLibrary::Track& row) { return row.path == track.path; });
    };

    // Of the four rows, t5 drops out for its missing tag and t6 for its folder, which leaves t1
    // and t3. Either filter alone would have let three rows through.
    PluginTests::expect (view.tracks.size() == 2 && lists (t1) && lists (t3),
                         "expected multiple folder checks and Finder tag filters to combine in the Library view");
    // The four folders are Album, its Disc 2, Album Extras and Other Artist. The list is taken
    // before filtering, because a selector built from the visible rows would lose the folders a
    // user may want to add.
    PluginTests::expect (view.folders.size() == 4 && view.folders.contains (t6.folderPath()),
                         "expected the folder selector to retain every folder while the view is filtered");
    PluginTests::expect (view.planningTracks != nullptr && view.planningTracks->size() == 4, "expected browsing selected folders to preserve the complete Mix candidate pool");

    // getNonexistentChildFile only picks an unused name and creates nothing, so the tags are read
    // from a path that has no file behind it.
    const auto missing = juce::File::getCurrentWorkingDirectory().getNonexistentChildFile ("unit-tests-solvaran-finder-tags", ".wav", false);
    PluginTests::expect (readFinderTags (missing).empty() && parseFinderTags ({}, 0).empty(),
                         "expected missing files to have no readable Finder tags");
}

// Uses one database and one coordinator throughout. It goes from local refreshes to
// snapshot-backed ones, then re-checks single paths and finally removes rows. `unavailable` has no
// file until the re-check section creates it, so the earlier expectations hold only before that
// point.
void SolvaranTest::runAsynchronousAvailabilityRefreshTest()
{
    using Availability = SolvaranLibrary::Track::Availability;
    using RefreshResults = std::vector<SolvaranLibraryCoordinator::RefreshResult>;

    const auto root = juce::File::getCurrentWorkingDirectory().getNonexistentChildFile ("unit-tests-solvaran-refresh", {}, true);
    const auto database = root.getChildFile ("library.sqlite");
    const auto available = root.getChildFile ("available.wav");
    const auto unavailable = root.getChildFile ("unavailable.wav");
    const auto neverCreated = root.getChildFile ("never-created.wav");
    const auto stillMissing = root.getChildFile ("still-missing.wav");

    // Only available.wav gets a file. unavailable.wav is stored as a row without one,
    // never-created.wav gets neither row nor file, and still-missing.wav is added as a row just
    // before the removal.
    PluginTests::expect (root.createDirectory().wasOk() && available.create().wasOk(),
                         "expected the asynchronous refresh fixture to be created");

    const auto storedTrack = [] (const juce::File& file)
    {
        auto track = makeSyntheticTrack (file, 128.0);
        track.durationSeconds = 300.0;
        return track;
    };

    const auto stored = SolvaranLibrary::upsertTracks (database, { storedTrack (available), storedTrack (unavailable) });
    PluginTests::expect (stored.succeeded(), "asynchronous refresh setup failed: " + stored.error);

    SolvaranScanQueue::Options queueOptions;
    queueOptions.databasePath = database.getFullPathName();
    queueOptions.threadCount = 1;
    auto queue = std::make_unique<SolvaranScanQueue> (queueOptions);
    // The coordinator receives a bare pointer while the queue stays owned by this test, so the
    // queue has to outlive it. The resets at the end follow that order.
    auto coordinator = std::make_unique<SolvaranLibraryCoordinator> (queue.get());

    const auto isFile = [] (const juce::String& path, const juce::File& file) { return isSamePathKey (path, file.getFullPathName()); };
    // Gives the position of a file's row in a listing, or -1 when it is not listed. Callers check
    // for a non-negative row before they pass it to updateOf.
    const auto rowOf = [&isFile] (const SolvaranLibraryCoordinator::RefreshResult& result, const juce::File& file) -> int
    {
        for (size_t i = 0; i < result.tracks.size(); ++i)
            if (isFile (result.tracks[i].path, file))
                return (int) i;

        return -1;
    };
    // An availability update names its row by index into the listing published before it and
    // carries no path. Unknown is returned when the row has no update, which cannot be mistaken
    // for either checked state.
    const auto updateOf = [] (const SolvaranLibraryCoordinator::RefreshResult& result, int row)
    {
        for (const auto& update : result.availabilityUpdates)
            if ((int) update.index == row)
                return update.availability;

        return Availability::unknown;
    };

    SolvaranLibraryCoordinator::RefreshRequest localView;
    localView.query.databasePath = database.getFullPathName();
    localView.viewFilter = ViewFilter::allTracks;

    // The listing first, every local row unchecked; then the availability of every row.
    coordinator->postRefreshRequest (localView);
    // Two results are awaited because the rows are published before the disk has been checked. The
    // first is not final and the second completes it.
    auto results = waitForRefreshResults (*coordinator, 2);
    PluginTests::expect (results.size() == 2, "expected an unfiltered refresh to publish metadata before its availability update");
    const auto& listing = results[0];
    const auto& update = results[1];
    PluginTests::expect (listing.hasListing && ! listing.isFinal && listing.tracks.size() == 2 && listing.availability.size() == 2,
                         "expected the first refresh result to contain a checking-state metadata snapshot");
    PluginTests::expect (std::all_of (listing.availability.begin(), listing.availability.end(), [] (Availability a) { return a == Availability::unknown; }),
                         "expected local tracks to remain unchecked in the initial snapshot");
    PluginTests::expect (update.hasAvailabilityUpdates && update.isFinal && update.availabilityUpdates.size() == 2,
                         "expected the second refresh result to finalize each visible path");
    // The row number comes from the listing and the state from the update, so this also proves
    // that the indices of the two results refer to the same rows.
    PluginTests::expect (rowOf (listing, available) >= 0 && updateOf (update, rowOf (listing, available)) == Availability::available,
                         "expected the existing path to become available in the follow-up result");
    PluginTests::expect (rowOf (listing, unavailable) >= 0 && updateOf (update, rowOf (listing, unavailable)) == Availability::unavailable,
                         "expected the absent path on mounted storage to become file-unavailable");
    // hasRecheck marks the result that ends a check. The listing must not carry it, or an empty
    // list of unavailable paths could be read as "nothing is missing" before any file was looked
    // at.
    PluginTests::expect (! listing.hasRecheck && update.hasRecheck && update.unavailablePaths.size() == 1
                             && isFile (update.unavailablePaths[0], unavailable),
                         "expected the availability update to complete the check and report the absent file");

    // A full reload adds the Mix candidates once availability is known.
    auto mixView = localView;
    // The full reload adds a third result with the Mix candidates. They come last because absent
    // files are left out of them, which needs the finished availability check.
    mixView.fullReload = true;
    coordinator->postRefreshRequest (mixView);
    results = waitForRefreshResults (*coordinator, 3);
    PluginTests::expect (results.size() == 3, "expected a Mix refresh to publish metadata, availability, and finalized Mix results in order");
    PluginTests::expect (results[0].hasListing && ! results[0].hasPlanning, "expected the Mix refresh to publish its Library snapshot first");
    PluginTests::expect (results[1].hasAvailabilityUpdates && ! results[1].hasPlanning, "expected the Mix refresh to finalize visible availability second");
    PluginTests::expect (results[2].hasPlanning && ! results[2].hasListing && results[2].planningTracks != nullptr && results[2].planningTracks->size() == 1,
                         "expected Mix tracks to publish only after availability is known");
    PluginTests::expect (isFile ((*results[2].planningTracks)[0].path, available), "expected the finalized Mix catalog to exclude the absent file");
    // The end of the check moves to the last result: in the plain refresh it came with the
    // availability update, here with the Mix candidates.
    PluginTests::expect (! results[1].hasRecheck && results[2].hasRecheck && results[2].unavailablePaths.size() == 1,
                         "expected only the finalized Mix result to complete the check");

    // A view filtered by availability waits for the check and publishes once.
    auto unavailableView = localView;
    // An unchecked listing could not say which rows belong in this view. The refresh therefore
    // publishes a single final result with the states already filled in, and no separate update
    // follows.
    unavailableView.viewFilter = ViewFilter::unavailableFiles;
    coordinator->postRefreshRequest (unavailableView);
    results = waitForRefreshResults (*coordinator, 1);
    PluginTests::expect (results.size() == 1 && results[0].hasListing && results[0].isFinal && ! results[0].hasAvailabilityUpdates,
                         "expected an availability-dependent filter to publish one exact snapshot");
    PluginTests::expect (results[0].tracks.size() == 1 && isFile (results[0].tracks[0].path, unavailable)
                             && results[0].availability.size() == 1 && results[0].availability[0] == Availability::unavailable,
                         "expected the unavailable filter to contain only the absent file after probing");
    PluginTests::expect (results[0].hasRecheck && results[0].unavailablePaths.size() == 1,
                         "expected the exact filtered snapshot to complete the check");

    // Views answered from the application's snapshot, which says the opposite of the local files.
    auto alpha = storedTrack (available);
    alpha.fileName = "alpha-proxy.wav";
    alpha.groupId = "proxy-group";
    auto beta = storedTrack (unavailable);
    beta.fileName = "beta-proxy.wav";
    beta.groupId = "other-group";
    // The tag is given to beta alone, and the later search for "peak time" relies on it to tell
    // the two rows apart.
    beta.finderTags = parseFinderTags ({ "Peak time\n6" }, 0);

    SolvaranLibrary::SavedGem gem;
    gem.sourcePath = alpha.path;
    gem.destinationPath = beta.path;
    gem.rank = 1;

    SolvaranLibraryCoordinator::AgentSnapshot snapshot;
    snapshot.library.trackCount = 2;
    snapshot.library.tracks = { alpha, beta };
    // The states line up with the tracks by position: alpha first, beta second.
    snapshot.library.availability = { Availability::unavailable, Availability::available };
    snapshot.library.savedGems = { gem };

    // Search text, group and availability filter all point to alpha, while the full reload asks
    // for the Mix candidates, from which alpha must be missing.
    SolvaranLibraryCoordinator::RefreshRequest proxiedView;
    proxiedView.query.searchText = "alpha-proxy";
    proxiedView.query.groupIds = { "proxy-group" };
    proxiedView.viewFilter = ViewFilter::unavailableFiles;
    proxiedView.fullReload = true;
    proxiedView.fromAgentSnapshot = true;
    coordinator->postRefreshRequest (proxiedView, snapshot);
    results = waitForRefreshResults (*coordinator, 1);
    // With the states supplied by the snapshot there is no disk check to wait for, so view and Mix
    // candidates arrive in one result instead of three.
    PluginTests::expect (results.size() == 1 && results[0].hasListing && results[0].hasPlanning,
                         "expected a proxied Library refresh to publish its filtered view and Mix projection together");
    PluginTests::expect (results[0].totalCount == 1 && results[0].tracks.size() == 1 && results[0].tracks[0].fileName == "alpha-proxy.wav"
                             && results[0].availability.size() == 1 && results[0].availability[0] == Availability::unavailable,
                         "expected proxied search, group, and availability filters to use application-owned snapshot data");
    // The Mix candidates ignore the view's filters and keep only rows marked available. That
    // leaves beta, which the view itself does not show.
    PluginTests::expect (results[0].planningTracks != nullptr && results[0].planningTracks->size() == 1 && (*results[0].planningTracks)[0].fileName == "beta-proxy.wav",
                         "expected proxied Mix availability to remain application-owned even when the local filesystem reports the opposite state");
    // The saved gem arrives even though its source, alpha, is not among the Mix candidates.
    PluginTests::expect (results[0].savedGems.size() == 1 && results[0].savedGems[0].sourcePath == gem.sourcePath
                             && results[0].savedGems[0].destinationPath == gem.destinationPath,
                         "expected proxied Gems to reach the Mix projection");

    SolvaranLibraryCoordinator::RefreshRequest proxiedSearch;
    proxiedSearch.query.searchText = "peak time bpm:128";
    proxiedSearch.viewFilter = ViewFilter::readyToMix;
    proxiedSearch.fromAgentSnapshot = true;
    // No snapshot is passed this time, so the coordinator has to answer from the one it kept from
    // the previous request. Both rows have 128 BPM, so the BPM term alone does not decide; the
    // tag, and alpha's unavailable state under readyToMix, leave beta.
    coordinator->postRefreshRequest (proxiedSearch);
    results = waitForRefreshResults (*coordinator, 1);
    PluginTests::expect (results.size() == 1 && results[0].tracks.size() == 1 && results[0].tracks[0].fileName == "beta-proxy.wav",
                         "expected the refresh worker to combine BPM and Finder tag search in its value-owned agent snapshot");

    // Re-checks of explicit paths.
    coordinator->setRefreshPaths ({ unavailable.getFullPathName() });
    results = waitForRefreshResults (*coordinator, 1);
    PluginTests::expect (results.size() == 1 && results[0].hasRecheck && results[0].unavailablePaths.size() == 1 && ! results[0].recheckFoundFile,
                         "expected a re-check of a still-absent file to report it again");

    // From here on the file named unavailable.wav exists. The refresh and the removal below both
    // depend on it.
    PluginTests::expect (unavailable.create().wasOk(), "expected the absent file to be restored");
    // One of the two paths now has a file and the other never does. A single find is enough to set
    // recheckFoundFile.
    coordinator->setRefreshPaths ({ unavailable.getFullPathName(), neverCreated.getFullPathName() });
    results = waitForRefreshResults (*coordinator, 1);
    PluginTests::expect (results.size() == 1 && results[0].hasRecheck && results[0].recheckFoundFile,
                         "expected a re-check to report the restored file as recovered");

    coordinator->postRefreshRequest (localView);
    results = waitForRefreshResults (*coordinator, 2);
    PluginTests::expect (results.size() == 2 && results[1].hasRecheck && results[1].unavailablePaths.isEmpty(),
                         "expected a refresh after the file returns to report no unavailable tracks");

    // Removing unavailable tracks keeps the one whose file came back.
    const auto added = SolvaranLibrary::upsertTracks (database, { storedTrack (stillMissing) });
    PluginTests::expect (added.succeeded(), "expected the still-missing track to be added");

    // Both rows are requested, but onlyMissing makes the operation look at the disk again and
    // spare a track whose file is back. So unavailable.wav is kept and still-missing.wav is
    // removed, giving one of each.
    SolvaranLibraryCoordinator::OperationRequest removal;
    removal.type = LibraryOperationType::removeTracks;
    removal.paths = { unavailable.getFullPathName(), stillMissing.getFullPathName() };
    removal.onlyMissing = true;
    PluginTests::expect (coordinator->startOperation (removal), "expected the unavailable-track removal to start");

    std::optional<SolvaranLibraryCoordinator::OperationResult> removed;
    const auto startMs = juce::Time::getMillisecondCounterHiRes();

    // The assignment inside the condition is intended: each pass tries to take the result and
    // stops once there is one. The clock is read only after a failed take, and after five seconds
    // `removed` stays empty and the check below fails.
    while (! (removed = coordinator->takeOperationResult()).has_value() && juce::Time::getMillisecondCounterHiRes() - startMs < 5000.0)
        juce::Thread::sleep (5);

    // The returned paths name the removed tracks, not the kept ones, so a caller can drop exactly
    // these rows.
    PluginTests::expect (removed.has_value() && removed->count == 1 && removed->keptCount == 1 && removed->paths.size() == 1
                             && isFile (removed->paths[0], stillMissing),
                         "expected the removal to keep the track whose file returned and remove only the still-missing one");

    // The coordinator goes first because it holds a pointer to the queue, and the folder goes last
    // because both worked on the database inside it.
    coordinator.reset();
    queue.reset();
    root.deleteRecursively (false);
}
