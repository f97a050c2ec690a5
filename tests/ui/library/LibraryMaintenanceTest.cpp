/*
 * Drives the window's library operations against SQLite databases and files in temporary folders,
 * and checks both what the window is told and what the library holds afterwards. A request passes
 * the gate in the operations object, runs through the coordinator, and stays there as a result
 * until a test takes it; only then is the next request accepted. Playlist imports and scans also
 * use a queue whose analysis the test can hold and release. The texts, row menu and BPM arithmetic
 * are static functions, tested without a library.
 */
#include "library/coordinator/CoordinatorTestSupport.h"
#include "library/scan/ScanTestSupport.h"
#include "mix/sharing/PublicationFixtures.h"
#include "library/exchange/SolvaranLibraryTransfer.h"
#include "library/exchange/SolvaranPlaylistImport.h"
#include "library/stores/SolvaranLibraryGroups.h"
#include "library/stores/SolvaranSharedCollections.h"
#include "library/scan/SolvaranScanTracks.h"
#include "library/stores/SolvaranTrackRatings.h"
#include "ui/library/SolvaranLibraryOperations.h"
#include "ui/window/SolvaranWindowTexts.h"

#include <gtest/gtest.h>

using namespace solvaran::test;

namespace
{
    using Ops = SolvaranLibraryOperations;
    using Type = LibraryOperationType;
    using Availability = SolvaranLibrary::Track::Availability;

    // Stands in for the window and keeps what it is told. Messages are appended, not replaced, so
    // tests can check their order and that a text was shown just once.
    struct RecordingHost : Ops::Host
    {
        void showStatusMessage (const juce::String& text) override { messages.add (text); }
        void setCancelButtonState (bool visible, bool enabled) override { cancelVisible = visible; cancelEnabled = enabled; }
        // Only calls asking for a new generation are counted, so refreshes == 0 means the library
        // was not listed anew, even if a plain refresh took place.
        void refreshLibrary (bool newGeneration) override { refreshes += newGeneration ? 1 : 0; }
        // Paths from successive calls are appended, so a track reported twice would show up twice.
        void refreshChangedTracks (const juce::StringArray& paths) override { changedTracks.addArray (paths); }
        void notifyLibraryChanged() override { ++changes; }
        void showItemList (const juce::String& title, const juce::StringArray& items) override { lists.add (title + ": " + items.joinIntoString ("|")); }

        juce::StringArray messages, lists;
        bool cancelVisible = false, cancelEnabled = false;
        int refreshes = 0, changes = 0;
        juce::StringArray changedTracks;
    };

    /** The application's side: a library database, a scan queue the test steers, a coordinator
        with a Mix link service, and the window's operations over them. */
    struct LocalLibrary
    {
        explicit LocalLibrary (Coordinator::Services services = {}) : coordinator (&queue, std::move (services)) {}

        // Members are built in this order and destroyed in reverse, whatever the initialiser list
        // says. The queue has to exist before the coordinator and operations that point to it, and
        // the folder has to outlive everything that works on files in it.
        TempFolder folder;
        juce::File database = folder.file ("library.sqlite");
        juce::File music = folder.file ("music");
        SteeredAnalysis analysis;
        SolvaranScanQueue queue { queueOptions (database, 1, analysis) };
        // The queue restores on its own thread: done before a test sets the library up.
        const bool queueStarted = queue.waitUntilIdle (20000);
        Coordinator coordinator;
        RecordingHost host;
        Ops operations { host, &coordinator, &queue, database };

        /** An analysed track whose file exists as stored (so it counts as unchanged). */
        juce::File addAnalysed (const juce::String& name, char hashDigit)
        {
            const auto file = music.getChildFile (name);
            touchFile (file, name);
            auto track = makeLibraryTrack (file.getFullPathName(), hashOf (hashDigit));
            // Size and time are read from the file after it was written. If the stored values
            // differed from those on disk, the track would no longer count as unchanged and an
            // import would not reuse it.
            track.fileSize = file.getSize();
            track.modifiedTimeMs = file.getLastModificationTime().toMilliseconds();
            // EXPECT rather than ASSERT, because a failing ASSERT returns without a value and so
            // does not compile in a function that returns one.
            EXPECT_TRUE (SolvaranLibrary::upsertTracks (database, { track }).succeeded());
            return file;
        }

        // Asks the coordinator for a listing as the window does and reads results until the final
        // one, keeping the last that carries tracks. The request names its database, so one
        // library's coordinator can also list another file.
        std::vector<SolvaranLibrary::Track> listed (const juce::File& db)
        {
            Coordinator::RefreshRequest request;
            request.query.databasePath = db.getFullPathName();
            coordinator.postRefreshRequest (request);
            std::vector<SolvaranLibrary::Track> tracks;

            for (auto& result : collectUntil (coordinator, [] (const auto& r) { return r.isFinal; }))
                if (result.hasListing)
                    tracks = std::move (result.tracks);

            return tracks;
        }

        std::vector<SolvaranLibrary::Track> listed() { return listed (database); }

        /** A playlist import whose outcome is taken in as the window's timer takes it: whether
            the tracks were imported, or nothing when no answer came within 20 s. */
        std::optional<bool> importPlaylist (const juce::StringArray& paths, std::optional<juce::String> group)
        {
            // Three states: empty until the callback runs, then true or false. The tests compare
            // with true or false, so an answer that never came fails either way.
            std::optional<bool> imported;
            operations.importPlaylistIntoLibrary (paths, std::move (group), [&] (bool answer) { imported = answer; });
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (20);

            // The answer is handed over while finished work is being taken in, so the loop calls
            // takeFinishedWork again and again and does not merely sleep. The steady clock keeps
            // the limit at 20 s even if the system time is changed.
            while (! imported.has_value() && std::chrono::steady_clock::now() < deadline)
            {
                operations.takeFinishedWork();
                std::this_thread::sleep_for (std::chrono::milliseconds (2));
            }

            return imported;
        }

        /** Runs one operation through the gate and hands back its result. */
        Coordinator::OperationResult run (const std::function<bool()>& start)
        {
            // start returns whether the gate accepted the request. Waiting for the result also
            // takes it from the coordinator, which is what lets a test call run several times in a
            // row.
            EXPECT_TRUE (start());
            auto result = waitForOperation (coordinator);
            // When no result arrives, an empty one is returned. Callers therefore check a count,
            // the paths or the stored data at some point, and do not rely on an empty error alone.
            return result.value_or (Coordinator::OperationResult {});
        }
    };

    // Looks up by file name, not by path, and returns null when there is no match. The pointer
    // refers into the given vector and is valid only as long as that vector is.
    const SolvaranLibrary::Track* trackNamed (const std::vector<SolvaranLibrary::Track>& tracks, const juce::String& name)
    {
        for (const auto& track : tracks)
            if (track.fileName == name)
                return &track;

        return nullptr;
    }
}

//==============================================================================
// The gate and the running texts.

TEST (LibraryMaintenance, TheGateRefusesOutsideALocalLibraryAndWhileAnotherOperationRuns)
{
    // The plug-in's case: no scan queue and no database path. The request is refused with one
    // message before anything is started.
    RecordingHost plugInHost;
    Coordinator plugInCoordinator { nullptr };
    Ops plugIn (plugInHost, &plugInCoordinator, nullptr, {});
    EXPECT_FALSE (plugIn.submitLibraryOperation (Type::checkAvailability, {}, {}));
    EXPECT_EQ (plugInHost.messages, juce::StringArray (Ops::notManagedText));

    LocalLibrary library;

    // Requests without content are dropped without a word.
    EXPECT_FALSE (library.operations.submitLibraryOperation (Type::removeTracks, {}, {}));
    // A link made only of spaces is trimmed to nothing and so counts as empty.
    EXPECT_FALSE (library.operations.submitMixLinkImport ("   "));
    EXPECT_FALSE (library.operations.submitRatingChange ({}, 3));
    EXPECT_FALSE (library.operations.submitBpmCorrections ({}, "x", {}));
    EXPECT_TRUE (library.host.messages.isEmpty());

    // No paths are needed here, unlike for removeTracks above: an availability check without paths
    // covers the whole library.
    ASSERT_TRUE (library.operations.submitLibraryOperation (Type::checkAvailability, {}, {}));
    EXPECT_EQ (library.host.messages.getReference (0), "Checking file availability...");
    EXPECT_TRUE (library.host.cancelVisible && library.host.cancelEnabled);

    // The first result is untaken, so the coordinator is still busy with it.
    EXPECT_FALSE (library.operations.submitLibraryOperation (Type::checkAvailability, {}, {}));
    EXPECT_EQ (library.host.messages.getReference (1), "Another library operation is already running");
    // Takes the result of the accepted check, so that it has finished before the library and its
    // folder are destroyed.
    ASSERT_TRUE (waitForOperation (library.coordinator).has_value());
}

TEST (LibraryMaintenance, ProgressAndCompletionTexts)
{
    using Status = Coordinator::OperationStatus;
    // The count appears only when a total is known: 64 of 200 is shown, 0 of 0 is left out. The
    // last flag, set on cancelling, overrides both, and an operation type without a text of its
    // own falls back to "Updating library...".
    EXPECT_EQ (Ops::operationProgressText (Status { Type::removeTracks, 64, 200, true, false }), "Removing tracks 64 of 200...");
    EXPECT_EQ (Ops::operationProgressText (Status { Type::checkAvailability, 0, 0, true, false }), "Checking file availability...");
    EXPECT_EQ (Ops::operationProgressText (Status { Type::removeTracks, 64, 200, true, true }), "Stopping library operation...");
    EXPECT_EQ (Ops::operationProgressText (Status { (Type) 40, 0, 0, true, false }), "Updating library...");

    // The middle dot is built from its code point, so the expected text does not depend on how the
    // compiler reads the source file's encoding.
    const auto dot = juce::String::charToString ((juce::juce_wchar) 0x00b7);
    // Running analyses come before a cancel: with 3 canceled and 2 still analyzing the text is
    // "Analyzing 2...", and only with none left does it say that it is stopping. A queue of 0 is
    // not mentioned, while 0 analyzing is still shown when 5 wait. Discovery has its own text only
    // when nothing else is going on.
    const struct
    {
        int queued, analyzing, canceled;
        bool discovering;
        juce::String text;
    } busy[] = {
        { 0, 0, 3, false, "Stopping active analyses..." },
        { 0, 2, 3, false, "Analyzing 2..." },
        { 120, 4, 0, true, "Analyzing 4, 120 queued " + dot + " finding more audio..." },
        { 5, 0, 0, false, "Analyzing 0, 5 queued..." },
        { 0, 0, 0, true, "Finding supported audio..." },
    };

    for (const auto& c : busy)
    {
        SolvaranScanQueue::Summary summary;
        summary.busy = true;
        summary.queued = c.queued;
        summary.analyzing = c.analyzing;
        summary.canceled = c.canceled;
        summary.discovering = c.discovering;
        EXPECT_EQ (Ops::scanProgressText (summary), c.text);
    }

    // The cases show which text wins. An error comes before everything, even with 10 of 10
    // completed; a total of 0 means that nothing was found; then removed and failed tracks are
    // named. The plain text counts the completed tracks and has a singular form for 1.
    const struct
    {
        int total, completed, failed, canceled;
        juce::String error, text;
    } done[] = {
        { 10, 10, 0, 0, "disk full", "Queue failed: disk full" },
        { 0, 0, 0, 0, {}, "No supported audio files found" },
        { 10, 4, 0, 6, {}, "4 completed, 6 removed" },
        { 13, 10, 3, 0, {}, "10 scanned, 3 failed" },
        { 1, 1, 0, 0, {}, "1 track scanned" },
        { 7, 7, 0, 0, {}, "7 tracks scanned" },
    };

    for (const auto& c : done)
    {
        SolvaranScanQueue::Summary summary;
        summary.total = c.total;
        summary.completed = c.completed;
        summary.failed = c.failed;
        summary.canceled = c.canceled;
        summary.lastError = c.error;
        EXPECT_EQ (Ops::scanCompletionText (summary), c.text);
    }

    // How many the listing skipped follows the outcome; the list names each one the summary
    // names, and counts the rest.
    SolvaranScanQueue::Summary skipping;
    skipping.total = skipping.completed = 2;
    // More files are skipped than are named: 15 in all with 2 paths kept, so the last line has to
    // count the other 15 - 2 = 13.
    skipping.skipped = 15;
    skipping.skippedPaths = { { "/m/a.wav", "it is not a regular file" }, { "/m/b", "the folder cannot be read: permission denied" } };
    EXPECT_EQ (Ops::scanCompletionText (skipping), "2 tracks scanned | 15 files skipped");
    EXPECT_EQ (Ops::skippedFilesTitle (skipping), "15 files were not added to the library");
    EXPECT_EQ (Ops::skippedFileLines (skipping),
               juce::StringArray ("/m/a.wav: it is not a regular file", "/m/b: the folder cannot be read: permission denied",
                                  "... and 13 more files"));
}

TEST (LibraryMaintenance, AScanRunShowsItsCompletionOnceAndTheCancelButtonFollowsTheQueue)
{
    LocalLibrary library;
    // Holding the analysis keeps the new file in progress, so the first progressStep is sure to
    // meet a running scan and not one that is already over.
    library.analysis.hold();
    // This track is in the library but not in the run, so the completion must still say "1 track
    // scanned": it counts the queue's work, not the library.
    library.addAnalysed ("old.wav", 'a');
    const auto file = library.music.getChildFile ("new.wav");
    touchFile (file, "new");
    library.queue.enqueue ({ file.getFullPathName() });
    ASSERT_TRUE (library.analysis.waitForStarted (1));

    library.operations.progressStep();
    EXPECT_TRUE (library.host.cancelVisible && library.host.cancelEnabled);
    EXPECT_TRUE (library.host.messages.strings.getLast().startsWith ("Analyzing 1")) << "discovery may still be listing";

    library.analysis.release();
    ASSERT_TRUE (library.queue.waitUntilIdle (10000));
    // Two steps after the queue went idle: the first reports the completion and the second must
    // add nothing. With the one "Analyzing" message from before, that makes the 2 messages checked
    // below.
    library.operations.progressStep();
    library.operations.progressStep();
    EXPECT_FALSE (library.host.cancelVisible);
    EXPECT_EQ (library.host.messages.strings.getLast(), "1 track scanned");
    EXPECT_EQ (library.host.messages.size(), 2) << "the completion shows once";
}

//==============================================================================
// Playlist import: analysed tracks are reused and put in the group, the rest is queued.

TEST (LibraryMaintenance, APlaylistReusesAnalysedTracksAndQueuesTheRestIntoTheChosenGroup)
{
    LocalLibrary library;
    // The group has to be stored before the import, because an import into a group that does not
    // exist is stopped.
    ASSERT_TRUE (SolvaranLibrary::replaceGroups (library.database, { { "g-house", "House", 0, 0, {}, {} } }).succeeded());
    const auto analysed = library.addAnalysed ("known.wav", 'a');
    const auto fresh = library.music.getChildFile ("fresh.wav");
    touchFile (fresh, "fresh");

    const auto playlist = library.folder.file ("set.m3u");
    // One entry for each outcome: a track with a stored analysis, a file the library does not know
    // yet, and a path with no file behind it.
    ASSERT_TRUE (playlist.replaceWithText ("#EXTM3U\n" + analysed.getFullPathName() + "\n" + fresh.getFullPathName() + "\n"
                                           + library.music.getChildFile ("gone.wav").getFullPathName() + "\n"));
    const auto parsed = parsePlaylistFile (playlist);
    ASSERT_EQ (parsed.error, "");
    EXPECT_EQ (parsed.paths, texts ({ analysed.getFullPathName(), fresh.getFullPathName() }));
    ASSERT_EQ (parsed.problems.size(), 1) << "the missing entry is skipped";
    EXPECT_TRUE (SolvaranPlaylistImport::summary (parsed).startsWith ("2 local audio files ready to import.\n\n1 skipped entries"));

    // Both readable files are passed on together. The import itself tells them apart, which gives
    // 1 reused and 1 queued in the message.
    ASSERT_EQ (library.importPlaylist (parsed.paths, juce::String ("g-house")), true);
    EXPECT_EQ (library.host.messages.strings.getLast(), "Imported playlist | reused 1 analyzed tracks | queued 1 for analysis");
    EXPECT_EQ (library.operations.lastImportGroup, "g-house");
    EXPECT_EQ (library.host.changes, 1) << "the reused track changed group";
    EXPECT_EQ (library.host.changedTracks, juce::StringArray (analysed.getFullPathName())) << "the reused track is listed anew";
    EXPECT_EQ (library.host.refreshes, 0) << "the whole library is listed anew for one track";

    // The new file joins the library only once its analysis is done, so the listing below has to
    // wait for the queue.
    ASSERT_TRUE (library.queue.waitUntilIdle (10000));
    EXPECT_EQ (library.analysis.startedPaths(), juce::StringArray (fresh.getFullPathName())) << "only the new file is analysed";

    const auto tracks = library.listed();
    ASSERT_EQ (tracks.size(), 2u);

    for (const auto& track : tracks)
        EXPECT_EQ (track.groupId, "g-house") << track.fileName;
}

TEST (LibraryMaintenance, APlaylistOfAnalysedTracksQueuesNothingAndAnUnknownGroupStopsTheImport)
{
    LocalLibrary library;
    const auto a = library.addAnalysed ("a.wav", 'a');
    const auto b = library.addAnalysed ("b.wav", 'b');

    // The track itself is analysed and usable; only the group id is unknown. The import answers
    // false and does not go on without the group.
    EXPECT_EQ (library.importPlaylist ({ a.getFullPathName() }, juce::String ("no-such-group")), false);
    EXPECT_EQ (library.host.messages.strings.getLast(),
               "Could not assign playlist tracks to the selected group: The selected library group no longer exists");

    // Without a group choice (the Mix page's import) nothing changes group.
    ASSERT_EQ (library.importPlaylist ({ a.getFullPathName(), b.getFullPathName() }, std::nullopt), true);
    EXPECT_EQ (library.host.messages.strings.getLast(), "Imported playlist | reused 2 analyzed tracks | queued 0 for analysis");
    // Waits first, so that a track queued by mistake would have been started and would show up in
    // startedPaths.
    ASSERT_TRUE (library.queue.waitUntilIdle (10000));
    EXPECT_TRUE (library.analysis.startedPaths().isEmpty());
    EXPECT_EQ (library.host.refreshes, 0) << "an import that changed no track lists the library anew";
    EXPECT_TRUE (library.host.changedTracks.isEmpty());
}

//==============================================================================
// Metadata, availability, collections.

TEST (LibraryMaintenance, MetadataExportedFromOneLibraryIsImportedOntoACopy)
{
    LocalLibrary library;
    ASSERT_TRUE (SolvaranLibrary::replaceGroups (library.database, { { "g1", "Warmup", 0, 0, {}, {} } }).succeeded());
    const auto a = library.addAnalysed ("a.wav", 'a');
    library.addAnalysed ("b.wav", 'b');

    const auto copy = library.folder.file ("copy.sqlite");
    // Copied before the edits below, so the copy has the group and both tracks but no rating,
    // correction or group assignment.
    ASSERT_TRUE (library.database.copyFileTo (copy));

    auto& ops = library.operations;
    // The three edits go through run one after another, since the gate refuses a request while an
    // earlier result is still untaken.
    EXPECT_EQ (library.run ([&] { return ops.submitRatingChange ({ a.getFullPathName() }, 4); }).error, "");
    // A correction is addressed by the content hash, whereas ratings and group moves use the path.
    // The file name is passed only as the subject.
    EXPECT_EQ (library.run ([&] { return ops.submitBpmCorrections ({ { hashOf ('b'), 128.0 } }, "b.wav", {}); }).error, "");
    EXPECT_EQ (library.run ([&] { return ops.submitLibraryOperation (Type::moveToGroup, {}, { a.getFullPathName() }, "g1"); }).error, "");

    const auto metadata = library.folder.file ("backup.json");
    const auto exported = library.run ([&] { return ops.submitLibraryOperation (Type::exportMetadata, metadata.getFullPathName(), {}); });
    EXPECT_EQ (exported.error, "");
    // Both tracks are counted, although one carries a rating and a group and the other only a BPM
    // correction.
    EXPECT_EQ (exported.count, 2);

    // The copy is the library as it was before; the import makes it match.
    LocalLibrary other;
    // Replaces the new library's database with the copy. Its tracks keep the paths they had in the
    // first library.
    ASSERT_TRUE (copy.copyFileTo (other.database));
    const auto imported = other.run ([&] { return other.operations.submitLibraryOperation (Type::importMetadata, metadata.getFullPathName(), {}); });
    EXPECT_EQ (imported.error, "");
    EXPECT_EQ (imported.count, 2);

    const auto tracks = other.listed();
    const auto* ta = trackNamed (tracks, "a.wav");
    const auto* tb = trackNamed (tracks, "b.wav");
    // Both pointers are followed below, so the test has to stop here if either track was not
    // listed.
    ASSERT_TRUE (ta != nullptr && tb != nullptr);
    EXPECT_EQ (ta->personalRating, 4);
    EXPECT_EQ (ta->group, "Warmup");
    ASSERT_TRUE (tb->bpmOverride.has_value());
    EXPECT_DOUBLE_EQ (*tb->bpmOverride, 128.0);
}

TEST (LibraryMaintenance, ACanceledMetadataImportWritesNoTracksNorRatings)
{
    // A backup of many tracks with ratings, imported onto an empty library and stopped part-way.
    LocalLibrary source;
    std::vector<SolvaranLibrary::Track> tracks;
    juce::StringArray paths;

    // Only records are made, no audio files: exporting and importing metadata works on what the
    // database holds.
    for (int i = 0; i < 400; ++i)
    {
        tracks.push_back (makeLibraryTrack (source.music.getChildFile ("t" + juce::String (i) + ".wav").getFullPathName()));
        paths.add (tracks.back().path);
    }

    ASSERT_TRUE (SolvaranLibrary::upsertTracks (source.database, tracks).succeeded());
    ASSERT_TRUE (SolvaranLibrary::setRatings (source.database, paths, 5).succeeded());
    const auto metadata = source.folder.file ("backup.json");
    ASSERT_EQ (SolvaranLibrary::exportMetadata (source.database, metadata, {}).error, "");

    const auto target = source.folder.file ("target.sqlite");
    std::atomic<bool> stop { false };
    SolvaranLibrary::Operation operation;
    // Requests the stop from half-way on, so at 200 if the total is 400. The check for done > 0
    // keeps an opening report of 0 of 0 from stopping the import before it has begun.
    operation.progress = [&stop] (int done, int total) { if (done > 0 && done >= total / 2) stop = true; };
    operation.shouldCancel = [&stop] { return stop.load(); };

    // Calls the import directly and not through the coordinator, so the stopping point follows
    // from the progress reports and not from timing.
    const auto result = SolvaranLibrary::importMetadata (target, metadata, operation);
    EXPECT_TRUE (result.canceled);
    EXPECT_TRUE (stop.load()) << "the import got half-way before it was stopped";
    // Listed through the source library's coordinator, with the request naming the target
    // database. Tracks handled before the stop must not have been kept.
    EXPECT_TRUE (source.listed (target).empty());
}

TEST (LibraryMaintenance, TheWindowsCancelStopsAMetadataImportAllOrNothing)
{
    LocalLibrary source;
    std::vector<SolvaranLibrary::Track> tracks;

    // A large backup makes it likelier that the cancel arrives during the import. The test does
    // not depend on that and accepts either outcome.
    for (int i = 0; i < 3000; ++i)
        tracks.push_back (makeLibraryTrack (source.music.getChildFile ("t" + juce::String (i) + ".wav").getFullPathName()));

    ASSERT_TRUE (SolvaranLibrary::upsertTracks (source.database, tracks).succeeded());
    const auto metadata = source.folder.file ("backup.json");
    ASSERT_EQ (SolvaranLibrary::exportMetadata (source.database, metadata, {}).error, "");

    LocalLibrary library;
    ASSERT_TRUE (library.operations.submitLibraryOperation (Type::importMetadata, metadata.getFullPathName(), {}));
    // Follows the submission at once, so how far the import gets varies from run to run. The
    // message and the disabled button are checked before any result is awaited, since the window
    // shows them immediately.
    library.operations.cancelWork();
    EXPECT_EQ (library.host.messages.strings.getLast(), Ops::stoppingOperationText);
    EXPECT_FALSE (library.host.cancelEnabled) << "Cancel is pressed once";

    const auto result = waitForOperation (library.coordinator);
    ASSERT_TRUE (result.has_value());

    // However far it got, the library holds all of the backup or none of it.
    const auto listed = library.listed();

    // The result says which of the two holds: canceled goes with an empty library, anything else
    // with all 3000 tracks. A number in between would be a partial import.
    if (result->canceled)
        EXPECT_TRUE (listed.empty());
    else
        EXPECT_EQ (listed.size(), tracks.size());
}

TEST (LibraryMaintenance, MissingFilesFoundByTheCheckAreRemovedAndAvailableOnesKept)
{
    LocalLibrary library;
    const auto here = library.addAnalysed ("here.wav", 'a');
    const auto gone = library.addAnalysed ("gone.wav", 'b');
    const auto back = library.addAnalysed ("back.wav", 'c');
    // Deletes only the files. Their records stay in the library, and that is the state the check
    // has to find.
    ASSERT_TRUE (gone.deleteFile() && back.deleteFile());

    const auto check = library.run ([&] { return library.operations.submitLibraryOperation (Type::checkAvailability, {}, {}); });
    EXPECT_EQ (check.paths.size(), 2);
    // Only the first line of the question is compared; the text after the line break is left open.
    EXPECT_EQ (Ops::unavailableRemovalQuestion (check.paths.size()).upToFirstOccurrenceOf ("\n", false, false),
               "Remove 2 unavailable tracks from Solvaran DJ?");

    touchFile (back, "back");   // its storage came back before the user confirmed
    // The removal looks at the disk again and does not rely on the earlier check: of the 2 paths,
    // gone.wav is removed and back.wav, which exists again, is kept.
    const auto removal = library.run ([&] { return library.operations.removeUnavailableFiles (check.paths); });
    EXPECT_EQ (removal.count, 1);
    EXPECT_EQ (removal.keptCount, 1);
    EXPECT_EQ (fileNamesOf (library.listed()), texts ({ "back.wav", "here.wav" }));
    // The track that was available all along keeps its file as well as its record.
    EXPECT_TRUE (here.existsAsFile());
}

TEST (LibraryMaintenance, ACollectionIsImportedFromAMixLinkServedLocally)
{
    using namespace publicationFixtures;
    const auto body = publishedSundaySet();
    // The handler refers to body, so body has to be declared before the server and outlive it. The
    // same response is given to every request.
    LocalHttpServer server ([&body] (const juce::String&) { return ok (body); });
    const auto address = server.address();

    // The Mix link service gets its address from a function, which lets the test point it at the
    // local server.
    LocalLibrary library (Ops::coordinatorServices ([address] { return address; }));
    // The link is padded with spaces, as pasted text may be, and has to be trimmed before it is
    // used.
    const auto result = library.run ([&] { return library.operations.submitMixLinkImport ("  " + juce::String (mixLink (address)) + " "); });
    ASSERT_EQ (result.error, "");
    EXPECT_EQ (result.count, 2);
    EXPECT_EQ (result.collection.name, "Sunday Set");
    EXPECT_EQ (server.requests().size(), 1);

    // Reads the collection back from the database, so the import is shown to be stored and not
    // merely reported.
    const auto collections = SolvaranLibrary::listRemoteCollections (library.database);
    ASSERT_EQ (collections.collections.size(), 1u);
    EXPECT_EQ (collections.collections[0].trackCount, 2);
    EXPECT_EQ (SolvaranWindowTexts::operationResultMessage (result), "Imported collection \"Sunday Set\" from Mix link with 2 tracks");
}

//==============================================================================
// Row menu rules and the BPM commands' arithmetic.

namespace
{
    SolvaranLibrary::Track rowTrack (const juce::String& name, double bpm, char hashDigit)
    {
        // A hashDigit of 0, the number and not the character '0', gives a track without a content
        // hash.
        auto track = makeLibraryTrack ("/music/" + name, hashDigit != 0 ? hashOf (hashDigit) : juce::String());
        track.bpm = bpm;
        return track;
    }

    // Null means that the menu does not contain the entry at all, which the tests tell apart from
    // an entry that is there but disabled.
    const Ops::MenuEntry* entryWithId (const std::vector<Ops::MenuEntry>& entries, int id)
    {
        for (const auto& entry : entries)
            if (entry.id == id)
                return &entry;

        return nullptr;
    }
}

TEST (LibraryMaintenance, TheRowMenuOffersWhatTheSelectionAllows)
{
    // A shared track has no local path and is identified by its collection and track ids instead.
    auto shared = rowTrack ("shared.wav", 120.0, 0);
    shared.path.clear();
    shared.collectionId = "c1";
    shared.collectionTrackId = "t1";
    // The BPM passed here is replaced two lines further down: bpm holds the detected 80, while
    // bpmOverride holds the corrected 160 that the menu calculates with.
    auto corrected = rowTrack ("b.wav", 160.0, 'b');
    corrected.bpmOverride = 160.0;
    corrected.bpm = 80.0;
    corrected.personalRating = 3;
    auto pending = rowTrack ("p.wav", 128.0, 'c');
    pending.status = "Analyzing";
    // The menu is asked for by index: 0 is a plain track, 1 the corrected one, 2 the shared one, 3
    // the slow one, 4 the one being analysed and 5 the one without a hash.
    const std::vector<SolvaranLibrary::Track> rows { rowTrack ("a.wav", 128.0, 'a'), corrected, shared, rowTrack ("slow.wav", 70.0, 'd'),
                                                     pending, rowTrack ("nohash.wav", 128.0, 0) };
    // Runs parallel to rows, so both need the same length. Only row 3 is marked unavailable.
    std::vector<Availability> availability (rows.size(), Availability::available);
    availability[3] = Availability::unavailable;

    // Passing local as false asks for the menu the plug-in shows, where entries that change the
    // library are left out.
    const auto menu = [&] (juce::Array<int> selected, bool local = true)
    {
        return Ops::trackMenuEntries (rows, availability, selected, local, { "Add to End of Tracklist and Lock", false, false });
    };

    // One analysed local track: halving 128 gives 64.0, doubling 256.0; no reset without a correction.
    auto entries = menu ({ 0 });
    ASSERT_NE (entryWithId (entries, 9), nullptr);
    EXPECT_EQ (entryWithId (entries, 9)->text, "Halve BPM (64.0)");
    EXPECT_EQ (entryWithId (entries, 10)->text, "Double BPM (256.0)");
    EXPECT_EQ (entryWithId (entries, 9)->submenu, "BPM Correction");
    EXPECT_EQ (entryWithId (entries, 12), nullptr);
    EXPECT_TRUE (entryWithId (entries, 5)->enabled);
    EXPECT_EQ (entryWithId (entries, 13), nullptr) << "no web search for a local track";
    // Rating entries have the id 100 plus the rating: 100 is ticked for an unrated track and 103
    // for a rating of 3.
    EXPECT_TRUE (entryWithId (entries, 100)->ticked);

    // The corrected track: its rating ticked, the reset shows the detected BPM, doubling 160 is out.
    entries = menu ({ 1 });
    EXPECT_TRUE (entryWithId (entries, 103)->ticked);
    EXPECT_FALSE (entryWithId (entries, 100)->ticked);
    EXPECT_EQ (entryWithId (entries, 12)->text, "Reset to Detected BPM (80.0)");
    // Doubling starts from the corrected value, and 2 * 160 = 320 is too high. From the detected
    // 80 it would have been allowed.
    EXPECT_FALSE (entryWithId (entries, 10)->enabled);

    // Several: a track at 70 BPM disables halving, the submenu names the count; Show in Folder and
    // Rename follow availability and the pending state.
    entries = menu ({ 0, 3 });
    // With several tracks the text names no result, because it would differ from track to track.
    EXPECT_EQ (entryWithId (entries, 9)->text, "Halve BPM");
    // Halving 70 would give 35, below the lowest valid BPM. One such track disables the command
    // for the whole selection, although 128 could be halved.
    EXPECT_FALSE (entryWithId (entries, 9)->enabled);
    EXPECT_EQ (entryWithId (entries, 9)->submenu, "BPM Correction (2 tracks)");
    EXPECT_EQ (entryWithId (entries, 7)->text, "Remove Selected from Library...");
    EXPECT_FALSE (entryWithId (entries, 5)->enabled);
    EXPECT_FALSE (entryWithId (menu ({ 3 }), 5)->enabled) << "an unavailable file cannot be renamed";
    EXPECT_FALSE (entryWithId (menu ({ 4 }), 5)->enabled) << "nor one being analysed";
    EXPECT_FALSE (entryWithId (menu ({ 3 }), 6)->enabled) << "nor rescanned";

    // A track without a content hash cannot be corrected.
    entries = menu ({ 5 });
    // When no correction is possible, a single disabled entry takes the place of the submenu and
    // says what to select.
    EXPECT_EQ (entryWithId (entries, 8)->text, "BPM Correction (select analyzed local tracks)");
    EXPECT_FALSE (entryWithId (entries, 8)->enabled);

    // A shared track: web searches, no folder, no group move, no removal.
    entries = menu ({ 2 });
    EXPECT_EQ (entryWithId (entries, 13)->text, "Search MusicBrainz");
    EXPECT_FALSE (entryWithId (entries, 4)->enabled);
    EXPECT_FALSE (entryWithId (entries, 3)->enabled);
    EXPECT_FALSE (entryWithId (entries, 7)->enabled);

    // The plug-in offers no library change at all.
    for (const auto& entry : menu ({ 0 }, false))
        EXPECT_TRUE (entry.id == 0 || entry.id == 1 || entry.id == 4) << entry.text;
}

TEST (LibraryMaintenance, FittingIntoARangeHalvesOrDoublesAndReportsTracksWithoutAnOctave)
{
    // In 70 to 140, 128 already fits and yields no change, 200 is halved to 100 and 60 is doubled
    // to 120. The subject is then recounted from "3 tracks" to the 2 that change.
    const Ops::BpmEntries three { { hashOf ('a'), 128.0 }, { hashOf ('b'), 200.0 }, { hashOf ('c'), 60.0 } };
    auto outcome = Ops::fitBpmToRange (three, "3 tracks", 70.0, 140.0);
    ASSERT_EQ (outcome.changes.size(), 2u);
    EXPECT_DOUBLE_EQ (outcome.changes[0].bpm, 100.0);
    EXPECT_DOUBLE_EQ (outcome.changes[1].bpm, 120.0);
    EXPECT_EQ (outcome.subject, "2 tracks");
    EXPECT_EQ (outcome.detail, "");

    // 90 becomes 180 or 45, and neither lies within 100 to 110. With nothing to change, the
    // outcome carries a status text instead.
    outcome = Ops::fitBpmToRange ({ { hashOf ('a'), 90.0 } }, "a.wav", 100.0, 110.0);
    EXPECT_TRUE (outcome.changes.empty());
    EXPECT_EQ (outcome.statusText, "a.wav has no octave within 100-110 BPM; nothing changed");

    outcome = Ops::fitBpmToRange ({ { hashOf ('a'), 128.0 }, { hashOf ('b'), 130.0 } }, "2 tracks", 70.0, 140.0);
    EXPECT_EQ (outcome.statusText, "Selected tracks are already within 70-140 BPM");

    // 210 is halved to 105 and fits. 90 has no fitting octave, and a BPM of 0 stays 0 however
    // often it is doubled, so the detail counts 2 tracks.
    outcome = Ops::fitBpmToRange ({ { hashOf ('a'), 210.0 }, { hashOf ('b'), 90.0 }, { hashOf ('c'), 0.0 } }, "3 tracks", 100.5, 110.0);
    ASSERT_EQ (outcome.changes.size(), 1u);
    EXPECT_EQ (outcome.detail, " | 2 tracks have no octave within 100.5-110 BPM");

    // Text that is not one number reads as 0, so "1.2.3" is not cut to 1.2. 39.9 is read as it
    // stands although it is no valid BPM: the range is the business of isValidBpm.
    const struct { const char* text; double value; } fields[] = {
        { "128.5", 128.5 }, { " 120 ", 120.0 }, { "", 0.0 }, { ".", 0.0 }, { "1.2.3", 0.0 }, { "39.9", 39.9 },
    };

    for (const auto& f : fields)
        EXPECT_DOUBLE_EQ (Ops::readNumberField (f.text), f.value) << f.text;

    EXPECT_EQ (Ops::shortNumberText (128.5), "128.5");
    EXPECT_EQ (Ops::shortNumberText (120.0), "120");
    EXPECT_FALSE (Ops::isValidBpm (39.9));
    EXPECT_TRUE (Ops::isValidBpm (300.0));
}

TEST (LibraryMaintenance, AMovedFolderAddedAgainTakesOverItsTracksWithTheirRatings)
{
    LocalLibrary library;
    std::vector<SolvaranLibrary::Track> tracks;

    for (const auto* name : { "one.wav", "two.wav" })
    {
        const auto file = library.music.getChildFile (name);
        touchFile (file, name);
        // The hash comes from the file itself and not from made-up digits as in addAnalysed, since
        // it has to agree with what the scan finds at the new path.
        auto track = makeLibraryTrack (file.getFullPathName(), makeTrackForFileWithHash (file, "ok").contentHash);
        tracks.push_back (track);
    }

    ASSERT_TRUE (SolvaranLibrary::upsertTracks (library.database, tracks).succeeded());
    ASSERT_TRUE (SolvaranLibrary::setRatings (library.database, { tracks[0].path }, 4).succeeded());
    // The listing is a temporary that lasts until the end of this statement, so the id is copied
    // out here and the pointer is not kept.
    const auto portableId = trackNamed (library.listed(), "one.wav")->portableId;

    const auto moved = library.folder.file ("moved");
    // Moving the whole folder leaves nothing at the old paths, so the stored records point to
    // files that are gone when the scan begins.
    ASSERT_TRUE (library.music.moveFileTo (moved));

    // Only the new folder is queued; the queue finds the two files in it by itself.
    library.queue.enqueue ({ moved.getFullPathName() });
    ASSERT_TRUE (library.queue.waitUntilIdle (10000));

    const auto listed = library.listed();
    ASSERT_EQ (listed.size(), 2u) << "the old records moved, none were added";

    const auto* one = trackNamed (listed, "one.wav");
    ASSERT_NE (one, nullptr);
    EXPECT_EQ (one->path, moved.getChildFile ("one.wav").getFullPathName());
    // The unchanged id shows that this is the old record with a new path, not a fresh one that was
    // given the old rating.
    EXPECT_EQ (one->portableId, portableId);
    EXPECT_EQ (one->personalRating, 4);
}
