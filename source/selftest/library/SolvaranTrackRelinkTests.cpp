/*
 * Checks that a library track keeps its identity when its file moves, and that a copy gets one of
 * its own. The test stores a group, two tracks, a rating and a Gem, moves one file and passes the
 * new path through scan request, job and start of analysis. It then queries the library to see
 * what followed the track. The moved and the copied file have the same bytes as their source; what
 * differs is whether the earlier path still exists.
 */
#include "selftest/SolvaranTest.h"

#include "library/catalog/SolvaranCatalogQuery.h"
#include "library/database/SolvaranTrackWriter.h"
#include "library/scan/SolvaranScanJobRows.h"
#include "library/scan/SolvaranScanQueueTables.h"
#include "library/scan/SolvaranScanTracks.h"
#include "library/stores/SolvaranLibraryGroups.h"
#include "library/stores/SolvaranSavedGems.h"
#include "library/stores/SolvaranTrackRatings.h"
#include "selftest/library/SolvaranLibraryTestSupport.h"

namespace
{
    /** The queue's hand-over of one file without running the queue: request, job, start of analysis. */
    struct ScanStart
    {
        SolvaranScanQueue::StoreResult request;
        SolvaranLibrary::ScanJobResult job;
        SolvaranLibrary::MutationResult started;
        // Zero means that the step returned no row, and so no id.
        juce::int64 requestId = 0;
        juce::int64 jobId = 0;
    };

    // Runs the three steps in order, the id from one feeding the next. It does not stop at an
    // error: a missing id goes on as 0 and the results are kept, so the caller has to check them.
    ScanStart startScanOf (const juce::File& database, const juce::File& file)
    {
        ScanStart scan;
        scan.request = insertScanRequest (database, { file.getFullPathName() }, {});
        scan.requestId = scan.request.requests.empty() ? 0 : scan.request.requests.front().id;
        scan.job = SolvaranLibrary::writeScanJob (database, scan.requestId, { makeTrackForFile (file, "Queued") });
        scan.jobId = scan.job.jobs.empty() ? 0 : scan.job.jobs.front().id;
        // By the time this step returns, the test expects a moved file to be linked to its old
        // track; no analysis result has been written yet.
        scan.started = SolvaranLibrary::startScanJob (database, scan.jobId, makeTrackForFileWithHash (file, "Analyzing"));
        return scan;
    }
}

// Goes through one database in stages: setup, move, finished reanalysis, then copy. Later stages
// build on the rows of the earlier ones, so their order matters.
void SolvaranTest::runMovedTrackRelinkingTest()
{
    const auto cwd = juce::File::getCurrentWorkingDirectory();
    const auto database = cwd.getChildFile ("unit-tests-solvaran-library-moved.sqlite");
    const auto folder = cwd.getChildFile ("unit-tests-solvaran-library-moved");
    const auto original = folder.getChildFile ("original.wav");
    const auto companion = folder.getChildFile ("companion.wav");
    const auto moved = folder.getChildFile ("relocated").getChildFile ("moved.wav");
    const auto copied = folder.getChildFile ("copied.wav");

    deleteTestDatabase (database);
    folder.deleteRecursively (false);

    PluginTests::expect (folder.createDirectory().wasOk() && moved.getParentDirectory().createDirectory().wasOk(),
                         "expected moved-track test directories to be created");
    PluginTests::expect (original.replaceWithText ("byte-identical Solvaran DJ moved-track fixture", false, false, "\r\n"),
                         "expected the original moved-track fixture to be created");
    // The text differs from the original's, so the companion cannot be matched by content to the
    // moved file.
    PluginTests::expect (companion.replaceWithText ("different Solvaran DJ companion fixture", false, false, "\r\n"),
                         "expected the moved-track companion fixture to be created");

    SolvaranLibrary::Group group;
    group.id = "moved-track-group";
    group.name = "Moved Tracks";
    // Stored before the tracks, because the original track refers to this group's id.
    auto write = SolvaranLibrary::replaceGroups (database, { group });
    PluginTests::expect (write.error.isEmpty(), "moved-track group setup failed: " + write.error);

    const auto originalTrack = makeAnalysedTestTrack (original, "moved-track-group", "C ionian", "08B");
    const auto companionTrack = makeAnalysedTestTrack (companion, "", "G ionian", "09B");
    write = SolvaranLibrary::upsertTracks (database, { originalTrack, companionTrack });
    PluginTests::expect (write.succeeded(), "moved-track setup failed: " + write.error);

    const auto query = makeLibraryTestQuery (database);
    auto listing = SolvaranLibrary::queryTracks (query);
    const auto* found = findListedTrack (listing, original.getFullPathName());
    // Copied out of the listing, since they are compared again after listing has been replaced by
    // later queries. A track that was not found gives empty texts, which the check below rejects.
    const auto portableId = found != nullptr ? found->portableId : juce::String();
    const auto contentHash = found != nullptr ? found->contentHash : juce::String();
    PluginTests::expect (librarySucceeded (listing) && found != nullptr, "moved-track setup query failed: " + listing.error);
    PluginTests::expect (portableId.isNotEmpty() && contentHash.length() == 64,
                         "expected the original track to have stable and content identities");

    // The rating is 5 and the Gem's rank 4, so a mix-up of the two values would show.
    const auto rated = SolvaranLibrary::setRatings (database, { originalTrack.path }, 5);
    const auto saved = SolvaranLibrary::saveGem (database, makeTestGem (originalTrack, companionTrack, 4));
    PluginTests::expect (rated.succeeded() && saved.error.isEmpty(), "expected moved-track rating and Gem fixtures to be saved");

    // Nothing tells the library about the move. The old path no longer exists when the new one is
    // scanned, which sets this case apart from the copy further down.
    PluginTests::expect (original.moveFileTo (moved), "expected the fixture file to move while the Library database was closed");

    const auto movedScan = startScanOf (database, moved);
    PluginTests::expect (movedScan.requestId > 0 && movedScan.request.error.isEmpty(),
                         "moved-track scan request failed: " + movedScan.request.error);
    PluginTests::expect (movedScan.job.error.isEmpty() && movedScan.job.jobs.size() == 1,
                         "moved-track scan job failed: " + movedScan.job.error);
    PluginTests::expect (movedScan.started.succeeded() && movedScan.started.count == 1,
                         "moved-track scan preparation failed: " + movedScan.started.error);

    listing = SolvaranLibrary::queryTracks (query);
    // Looked up anew after each query, because assigning to listing replaces the tracks that an
    // earlier result came from.
    found = findListedTrack (listing, moved.getFullPathName());
    // Two tracks, moved and companion: the new path has to take over the old row and not add a
    // third.
    PluginTests::expect (librarySucceeded (listing) && listing.tracks.size() == 2 && found != nullptr,
                         "moved-track relink query failed: " + listing.error);
    PluginTests::expect (found->portableId == portableId && found->contentHash == contentHash,
                         "expected the moved path to preserve stable and content identities");
    PluginTests::expect (found->groupId == "moved-track-group" && found->personalRating == 5,
                         "expected a moved track to preserve its Library group and personal rating");
    PluginTests::expect (found->pathAliases.contains (original.getFullPathName()),
                         "expected the old path to remain available as a moved-track alias");
    // Analysis has only been started, so key and tempo must still be the values from the setup.
    PluginTests::expect (found->keycode == "08B" && std::abs (found->bpm - 128.0) < 0.001,
                         "expected queued reanalysis to preserve the earlier analysis until completion");

    const auto gems = SolvaranLibrary::listSavedGems (database);
    // The Gem was saved with the original path as its source. That end must now show the new path,
    // while the companion's end and the rank stay as they were.
    PluginTests::expect (gems.error.isEmpty() && gems.gems.size() == 1 && gems.gems.front().sourcePath == moved.getFullPathName()
                             && gems.gems.front().destinationPath == companionTrack.path && gems.gems.front().rank == 4,
                         "expected directed Gem paths and ratings to follow a moved track");

    // Built afresh from the file, without copying in the portable id or alias. Key and tempo
    // differ from the setup (10D against 08B, 129 against 128), so the listing shows which
    // analysis is stored.
    auto completed = makeTrackForFileWithHash (moved, "ok");
    completed.key = "D dorian";
    completed.keycode = "10D";
    completed.bpm = 129.0;
    // Uses the job id from the scan start above, which ties the result to the job that is under
    // way.
    write = SolvaranLibrary::writeAnalysedTrack (database, movedScan.jobId, completed);
    PluginTests::expect (write.succeeded(), "moved-track analysis completion failed: " + write.error);

    listing = SolvaranLibrary::queryTracks (query);
    found = findListedTrack (listing, moved.getFullPathName());
    // Finishing the analysis may replace the key but must not reset the identity or drop the old
    // path.
    PluginTests::expect (found != nullptr && found->portableId == portableId && found->pathAliases.contains (original.getFullPathName())
                             && found->keycode == "10D",
                         "expected completed reanalysis to retain the relinked identity and old-path alias");

    // This time the source stays in place, so two existing paths hold the same bytes.
    PluginTests::expect (moved.copyFileTo (copied), "expected a byte-identical copy fixture to be created");

    const auto copyScan = startScanOf (database, copied);
    listing = SolvaranLibrary::queryTracks (query);
    found = findListedTrack (listing, copied.getFullPathName());
    // Three tracks are expected now: moved, companion and copy.
    PluginTests::expect (copyScan.job.error.isEmpty() && copyScan.started.succeeded() && found != nullptr && listing.tracks.size() == 3,
                         "expected a byte-identical file at a second live path to remain a separate Library track");
    // Equal content alone must not hand over the identity: the copy needs its own portable id and
    // starts without aliases.
    PluginTests::expect (found->portableId != portableId && found->pathAliases.isEmpty(),
                         "expected an intentional copy not to inherit the original track identity or aliases");

    folder.deleteRecursively (false);
    deleteTestDatabase (database);
}
