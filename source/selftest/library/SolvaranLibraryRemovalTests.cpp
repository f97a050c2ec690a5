/*
 * Checks how the library database reacts to a canceled write, an explicit removal and a prune of
 * tracks whose files are gone. Three synthetic tracks go through these steps in a fixed order, and
 * only one of them has a file on disk. Each step works on the state left by the one before, and a
 * listing at the end shows which track survived.
 */
#include "selftest/SolvaranTest.h"

#include "library/catalog/SolvaranCatalogQuery.h"
#include "library/database/SolvaranTrackWriter.h"
#include "library/stores/SolvaranTrackRemoval.h"
#include "selftest/library/SolvaranLibraryTestSupport.h"

void SolvaranTest::runLibraryMutationTest()
{
    const auto folder = juce::File::getCurrentWorkingDirectory();
    const auto database = folder.getChildFile ("unit-tests-solvaran-library-mutation.sqlite");
    const auto existing = folder.getChildFile ("unit-tests-solvaran-library-existing.wav");
    const auto removed = folder.getChildFile ("unit-tests-solvaran-library-removed.wav");
    const auto pruned = folder.getChildFile ("unit-tests-solvaran-library-pruned.wav");

    deleteTestDatabase (database);

    // Leftovers of an earlier run would change the counts: a file still present at the pruned path
    // would no longer be missing on disk.
    for (const auto& file : { existing, removed, pruned })
        file.deleteFile();

    PluginTests::expect (existing.replaceWithText ("Solvaran DJ library test placeholder", false, false, "\r\n"),
                         "expected mutation test audio placeholder to be created");

    const std::vector<SolvaranLibrary::Track> tracks { makeSyntheticTrack (existing, 120.0), makeSyntheticTrack (removed, 120.0),
                                                       makeSyntheticTrack (pruned, 120.0) };

    // The shared flag outlives this call's temporary because both callbacks hold a copy of the
    // pointer. It goes up once one item is reported done, so a write of three tracks has to undo
    // its work and report a count of 0.
    auto write = SolvaranLibrary::upsertTracks (database, tracks, makeCancelAfterFirstItem (std::make_shared<bool> (false)));
    PluginTests::expect (write.canceled && write.error.isEmpty() && write.count == 0,
                         "expected a canceled library write to roll back without reporting an infrastructure error");

    const auto query = makeLibraryTestQuery (database);
    auto listing = SolvaranLibrary::queryTracks (query);
    PluginTests::expect (librarySucceeded (listing) && listing.tracks.empty(),
                         "expected a canceled library write to leave no partially committed tracks");

    write = SolvaranLibrary::upsertTracks (database, tracks);
    PluginTests::expect (write.succeeded(), "library mutation setup failed: " + write.error);

    // This must come before the prune. The removed track has no file either, so pruning first
    // would take out two tracks instead of the expected one.
    write = SolvaranLibrary::deleteTrack (database, { removed.getFullPathName() });
    PluginTests::expect (write.succeeded(), "library remove failed: " + write.error);
    PluginTests::expect (write.count == 1, "expected one explicitly removed library track");

    write = SolvaranLibrary::removeMissingTracks (database);
    PluginTests::expect (write.succeeded(), "library prune failed: " + write.error);
    PluginTests::expect (write.count == 1, "expected one missing library track to be pruned");

    listing = SolvaranLibrary::queryTracks (query);
    PluginTests::expect (librarySucceeded (listing), "library mutation query failed: " + listing.error);
    PluginTests::expect (listing.tracks.size() == 1, "expected only the available track to remain after remove and prune");

    // Calling front() on an empty vector is undefined, so the path is compared only when a track
    // came back.
    if (! listing.tracks.empty())
        PluginTests::expect (listing.tracks.front().path == existing.getFullPathName(),
                             "expected mutation test to preserve the available track");

    existing.deleteFile();
    deleteTestDatabase (database);
}
