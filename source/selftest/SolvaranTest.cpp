/*
 * Holds the table of product tests, turns its rows into queued jobs, and builds and checks the
 * optional planner benchmark. Queueing puts the shared tests first, then one job per table row,
 * then the benchmark if a library size was given. Each row's job creates its own test object,
 * calls the member function through the stored pointer and rethrows a standard exception with a
 * note about an unwritable working folder where that applies. The benchmark works purely in
 * memory: a synthetic library goes into a request, the request into the planner, and the result is
 * checked for completeness, length and how the search ended.
 */
#include "selftest/SolvaranTest.h"

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <unistd.h>

// The table is a function-local static, built once on the first call, so the returned reference
// and the rows' text pointers stay valid for the rest of the run. Each row takes the address of a
// member function, which therefore needs a definition for the program to link; a declaration in
// the header is not enough.
const std::vector<SolvaranTest::Entry>& SolvaranTest::productTests()
{
    // The run queues the rows in this order. A test joins the run when its body is built: until
    // then its row stays commented out.
    static const std::vector<Entry> entries {
        { "Solvaran Product", "appearance migration", &SolvaranTest::runAppearanceMigrationTest },
        { "Solvaran Playlist", "file interchange", &SolvaranTest::runFileInterchangeTest },
        { "Solvaran Playlist", "persistent candidate pool", &SolvaranTest::runPersistentCandidatePoolTest },
        { "Solvaran Playlist", "reuse Library analysis", &SolvaranTest::runReuseLibraryAnalysisTest },
        { "Solvaran Detection", "native M4A format registration", &SolvaranTest::runNativeM4AFormatRegistrationTest },
        { "Solvaran Detection", "KV7 unit fixture", &SolvaranTest::runKV7UnitFixtureTest },
        { "Solvaran Detection", "BPM sample-rate conversion", &SolvaranTest::runBPMSampleRateConversionTest },
        { "Solvaran Detection", "contour key profiles", &SolvaranTest::runContourKeyProfilesTest },
        { "Solvaran Detection", "first and second half evidence", &SolvaranTest::runFirstAndSecondHalfEvidenceTest },
        { "Solvaran Detection", "cooperative cancellation", &SolvaranTest::runCooperativeCancellationTest },
        { "Solvaran Scanner", "SQLite unit fixture", &SolvaranTest::runScannerFixtureTest },
        { "Solvaran Scanner", "cancellation", &SolvaranTest::runScannerCancellationTest },
        { "Solvaran Scanner", "discovery cancellation", &SolvaranTest::runScannerDiscoveryCancellationTest },
        { "Solvaran Scanner", "directory discovery", &SolvaranTest::runDirectoryDiscoveryTest },
        { "Solvaran Scanner", "drag and drop", &SolvaranTest::runDragAndDropTest },
        { "Solvaran Scanner", "live queue", &SolvaranTest::runScanQueueTest },
        { "Solvaran Scanner", "existing import groups", &SolvaranTest::runExistingImportGroupsTest },
        { "Solvaran Scanner", "batched queue discovery", &SolvaranTest::runScanQueueBatchDiscoveryTest },
        { "Solvaran Scanner", "active queue cancellation", &SolvaranTest::runScanQueueActiveCancellationTest },
        { "Solvaran Scanner", "durable queue recovery", &SolvaranTest::runScanQueuePersistenceTest },
        { "Solvaran Library Agent", "lockstep binary protocol", &SolvaranTest::runLockstepBinaryProtocolTest },
        { "Solvaran Library Agent", "multiple client lifetime", &SolvaranTest::runLibraryAgentTest },
        { "Solvaran Library", "TagLib identity metadata", &SolvaranTest::runTagLibIdentityMetadataTest },
        { "Solvaran Library", "folders and Finder tags", &SolvaranTest::runFoldersAndFinderTagsTest },
        { "Solvaran Library", "BPM search", &SolvaranTest::runBPMSearchTest },
        { "Solvaran Library", "batch BPM corrections", &SolvaranTest::runBatchBpmOverrideTest },
        { "Solvaran Library", "BPM range fitting", &SolvaranTest::runBPMRangeFittingTest },
        { "Solvaran Library", "SQLite query fixture", &SolvaranTest::runLibraryFixtureTest },
        { "Solvaran Library", "advanced key sort", &SolvaranTest::runAdvancedKeySortTest },
        { "Solvaran Library", "large selection lookup", &SolvaranTest::runLargeSelectionLookupTest },
        { "Solvaran Library", "attention descriptions", &SolvaranTest::runAttentionDescriptionsTest },
        { "Solvaran Library", "asynchronous availability refresh", &SolvaranTest::runAsynchronousAvailabilityRefreshTest },
        { "Solvaran Library", "availability recheck schedule", &SolvaranTest::runAvailabilityRecheckScheduleTest },
        { "Solvaran Library", "groups", &SolvaranTest::runGroupsTest },
        { "Solvaran Library", "gem transitions", &SolvaranTest::runGemTransitionsTest },
        { "Solvaran Library", "personal track ratings", &SolvaranTest::runPersonalTrackRatingsTest },
        { "Solvaran Library", "manual BPM corrections", &SolvaranTest::runManualBPMCorrectionsTest },
        { "Solvaran Library", "moved-track relinking", &SolvaranTest::runMovedTrackRelinkingTest },
        { "Solvaran Library", "file rename", &SolvaranTest::runTrackFileRenameTest },
        { "Solvaran Library", "remove and prune", &SolvaranTest::runLibraryMutationTest },
        { "Solvaran Library", "metadata transfer", &SolvaranTest::runLibraryTransferTest },
        { "Solvaran Library", "portable named collections", &SolvaranTest::runCollectionTransferTest },
        { "Solvaran Strategy", "factorized modal relations", &SolvaranTest::runFactorizedModalRelationsTest },
        { "Solvaran Mix", "transition profiles", &SolvaranTest::runTransitionProfilesTest },
        { "Solvaran Mix", "transition rules", &SolvaranTest::runTransitionRulesTest },
        { "Solvaran Mix", "transition provenance", &SolvaranTest::runTransitionProvenanceTest },
        { "Solvaran Mix", "transition BPM policy", &SolvaranTest::runTransitionBPMPolicyTest },
        { "Solvaran Mix", "explicit BPM limits", &SolvaranTest::runExplicitBPMLimitsTest },
        { "Solvaran Mix", "BPM limit persistence", &SolvaranTest::runBPMLimitPersistenceTest },
        { "Solvaran Mix", "keylock BPM planning and native audition", &SolvaranTest::runKeylockBPMPlanningAndNativeAuditionTest },
        { "Solvaran Mix", "keylock BPM persistence and provenance", &SolvaranTest::runKeylockBPMPersistenceAndProvenanceTest },
        { "Solvaran Mix", "transition alternatives", &SolvaranTest::runTransitionAlternativesTest },
        { "Solvaran Mix", "transition evidence", &SolvaranTest::runTransitionEvidenceTest },
        { "Solvaran Mix", "transition approvals", &SolvaranTest::runTransitionApprovalsTest },
        { "Solvaran Mix", "transition selection", &SolvaranTest::runTransitionSelectionTest },
        { "Solvaran Mix", "segment boundaries", &SolvaranTest::runSegmentBoundariesTest },
        { "Solvaran Mix", "generation key filters", &SolvaranTest::runGenerationKeyFiltersTest },
        { "Solvaran Mix", "locked path generation", &SolvaranTest::runMixGenerationRouteTest },
        { "Solvaran Mix", "generation locked relocation", &SolvaranTest::runMixGenerationRelocationTest },
        { "Solvaran Mix", "generation candidate selection", &SolvaranTest::runGenerationCandidateSelectionTest },
        { "Solvaran Mix", "generation BPM policy", &SolvaranTest::runGenerationBPMPolicyTest },
        { "Solvaran Mix", "generation search breadth", &SolvaranTest::runMixGenerationSearchTest },
        { "Solvaran Mix", "generation variation", &SolvaranTest::runGenerationVariationTest },
        { "Solvaran Mix", "document round trip", &SolvaranTest::runDocumentRoundTripTest },
        { "Solvaran Mix", "processor-owned session state", &SolvaranTest::runProcessorOwnedSessionStateTest },
        { "Solvaran Mix", "concurrent project state recall", &SolvaranTest::runMixSessionThreadingTest },
        { "Solvaran Mix", "share snapshot", &SolvaranTest::runShareSnapshotTest },
        { "Solvaran Mix", "publication service compatibility", &SolvaranTest::runPublicationServiceCompatibilityTest },
        { "Solvaran Library", "collection import from Mix link", &SolvaranTest::runCollectionImportFromMixLinkTest },
        { "Solvaran Mix", "named mix repository", &SolvaranTest::runNamedMixRepositoryTest },
        { "Solvaran Mix", "mix settings preset snapshots", &SolvaranTest::runMixSettingsPresetSnapshotsTest },
        { "Solvaran Mix", "mix settings preset catalog", &SolvaranTest::runMixSettingsPresetCatalogTest },
        { "Solvaran Mix", "mix settings preset validation", &SolvaranTest::runMixSettingsPresetValidationTest },
        { "Solvaran Mix", "mix settings preset creation", &SolvaranTest::runMixSettingsPresetCreationTest },
        { "Solvaran Mix", "persistent undo history", &SolvaranTest::runPersistentUndoHistoryTest },
        { "Solvaran Mix", "scan-integrated gain staging", &SolvaranTest::runMixLevelAnalysisTest },
        { "Solvaran Playback", "standalone audio topology", &SolvaranTest::runStandaloneAudioTopologyTest },
        { "Solvaran Playback", "host BPM context", &SolvaranTest::runHostBPMContextTest },
        { "Solvaran Playback", "streaming transport", &SolvaranTest::runTrackPlayerTest },
        { "Solvaran Playback", "audition gain stage", &SolvaranTest::runAuditionGainStageTest },
        { "Solvaran Playback", "timer-independent read-ahead", &SolvaranTest::runTimerIndependentReadAheadTest },
        { "Solvaran Playback", "native AAC and ALAC M4A", &SolvaranTest::runNativeAACAndALACM4ATest },
    };
    return entries;
}

namespace
{
    /** A failure in a working folder that cannot be written, where the tests keep their
        databases and files: said with the failure, unless it names a file there already. */
    juce::String withWorkingFolderNote (const juce::String& failure)
    {
        // The folder is looked up when the failure is reported, not when the test was queued, so
        // the note describes the working folder as it is at that moment.
        const auto working = juce::File::getCurrentWorkingDirectory().getFullPathName();

        // Creating a file in a folder needs both write and search permission, hence the two flags
        // together. The text check comes first and skips the system call: with the working folder
        // /tmp/run, a failure that mentions /tmp/run/a.db already tells the reader where to look
        // and is returned unchanged. A result of 0 means the folder is usable, so the failure has
        // another cause.
        if (failure.contains (working) || ::access (working.toRawUTF8(), W_OK | X_OK) == 0)
            return failure;

        return failure + " (the working folder " + working + " cannot be written: " + juce::String (std::strerror (errno))
             + "; the self-tests keep their databases and files there)";
    }
}

void SolvaranTest::queueAllTests (PluginTests* runner)
{
    // The call is qualified with the base class because this static function has the same name and
    // hides it; without the qualifier it would call itself without end.
    PluginTest::queueAllTests (runner);

    // Rows are queued strictly in table order, even where a suite is split, as with the Library
    // row for the Mix link import that sits among the Mix rows. The lambda copies the member
    // pointer instead of referring to the loop variable, so it holds no reference to anything
    // local to this function when it runs later.
    for (const auto& entry : productTests())
        runner->queueTest (entry.suite, entry.name, [run = entry.run]
        {
            // Created inside the job, not captured by it, so a play head position set by one test
            // cannot carry over into another.
            SolvaranTest test;

            try
            {
                (test.*run)();
            }
            catch (const std::exception& failure)
            {
                // The new exception keeps only the message; the original exception type is lost
                // here. It has to be thrown on, since swallowing it would make a failed test look
                // like a passed one. Anything not derived from std::exception passes this handler
                // by and gets no note.
                throw std::runtime_error (withWorkingFolderNote (juce::String::fromUTF8 (failure.what())).toStdString());
            }
        }, false);

    // Zero or a negative size queues no benchmark. The job copies the count, and it has no
    // working-folder note around it because the benchmark creates no files and uses the folder
    // only to form path names.
    if (const auto trackCount = runner->getMixLibrarySize(); trackCount > 0)
        runner->queueTest ("Solvaran Mix", "large-library planner benchmark", [trackCount]
        {
            SolvaranTest test;
            test.runLargeLibraryPlannerBenchmark (trackCount);
        }, false);
}

//==============================================================================
SolvaranMixPlanner::LibrarySnapshot SolvaranTest::makePlannerBenchmarkLibrary (int trackCount)
{
    // Twelve roots in semitone steps from A, and six modes. Because 12 is a multiple of 6, the
    // index modulo 12 fixes both root and mode, so the generated tracks cycle through just twelve
    // pairs of start and end key.
    static const char* const roots[] = { "A", "Bb", "B", "C", "Db", "D", "Eb", "E", "F", "Gb", "G", "Ab" };
    static const char* const modes[] = { "ionian", "dorian", "phrygian", "lydian", "mixolydian", "aeolian" };
    const auto folder = juce::File::getCurrentWorkingDirectory();

    auto tracks = std::make_shared<std::vector<SolvaranLibrary::Track>>();
    // The clamp matters for a negative count: cast straight to size_t it would become an enormous
    // reservation. The loop below then does not run, and the result is an empty library.
    tracks->reserve ((size_t) std::max (0, trackCount));

    for (int i = 0; i < trackCount; ++i)
    {
        SolvaranLibrary::Track track;
        // The index makes each file name, and so each path, unique within the library.
        track.fileName = "planner-benchmark-" + juce::String (i) + ".wav";
        track.path = folder.getChildFile (track.fileName).getFullPathName();
        track.status = "ok";
        // The first twelve tracks share one key. From 12 on the key comes from the tables: track
        // 12 starts in "A ionian", track 13 in "Bb dorian". "C ionian" cannot come up again, since
        // root C is at index 3 and index 3 always brings lydian.
        track.startKey = i < 12 ? juce::String ("C ionian") : juce::String (roots[i % 12]) + " " + modes[i % 6];
        track.key = track.startKey;
        // The end key lies three roots and one mode further on: track 12 ends in "C dorian", track
        // 13 in "Db phrygian". A track starting on that same root has the mode two places further
        // still, so no later track ends in a key in which another one starts. Changing either
        // offset can break this separation.
        track.endKey = i < 12 ? juce::String ("C ionian") : juce::String (roots[(i + 3) % 12]) + " " + modes[(i + 1) % 6];
        // One tempo for the whole library, so the tracks differ in key and key evidence but not in
        // BPM.
        track.bpm = 128.0;
        track.keyAccuracyPercent = 80;
        track.bpmAccuracyPercent = 90;
        track.durationSeconds = 300.0;

        // A reference into the track, so everything written below lands in the track itself. It
        // must not be used after the track is moved into the vector.
        auto& evidence = track.keyAnalysis;
        evidence.algorithm = "unit-test";
        evidence.featureExtractor = "calibrated-quadrature";
        evidence.scopeModel = SolvaranKeyAnalysis::scopeModelHalves;
        evidence.algorithmVersion = 1;
        evidence.version = 1;
        // Must match the bounds of the loops below, which append 8 × 12 = 96 entries to the
        // frequency list and to each half's values.
        evidence.octaveCount = 8;

        // Octaves on the outside and semitones on the inside keep the bins in rising order, from
        // 55 Hz (k = 0, m = 0) through 440 Hz (k = 3, m = 0) to about 13290 Hz (k = 7, m = 11).
        // The values are appended in the same step, so an index means the same bin in all three
        // lists.
        for (int k = 0; k < 8; ++k)
            for (int m = 0; m < 12; ++m)
            {
                evidence.binFrequencies.push_back (55.0 * std::pow (2.0, k + m / 12.0));
                // Gives whole numbers from 1 to 7 that shift by one step from track to track. For
                // track 12 at k = 0, m = 0 the remainder is 5, so the value is 6.
                evidence.firstHalf.octaveNoteValues.push_back (((i + k + m) % 7) + 1);
                // The mirror image of the first half: the two always add up to 8, so 6 becomes 2
                // and the range stays 1 to 7. Only a first-half value of 4 gives equal halves in a
                // bin.
                evidence.secondHalf.octaveNoteValues.push_back (8 - (((i + k + m) % 7) + 1));
            }

        // The two halves of 150 seconds add up to the track's duration of 300; change them
        // together.
        evidence.firstHalf.analyzedSeconds = 150.0;
        evidence.secondHalf.analyzedSeconds = 150.0;
        tracks->push_back (std::move (track));
    }

    return tracks;
}

SolvaranMixPlanner::Request SolvaranTest::makePlannerBenchmarkRequest (const SolvaranMixPlanner::LibrarySnapshot& library)
{
    SolvaranMixPlanner::Request request (library);
    // Equal to the number of tracks given the shared key, so a route made of those alone has to
    // use all of them. This number, the limit of 12 in the library builder and routeLength in the
    // benchmark belong together.
    request.targetTrackCount = 12;
    request.strategy.transitionProfile = SolvaranTransitionProfile::fromRuleKind (SolvaranRelationRuleKind::steadyHarmony);
    return request;
}

void SolvaranTest::runLargeLibraryPlannerBenchmark (int trackCount)
{
    using SolvaranMixPlanner::Result;
    constexpr int routeLength = 12;

    // The temporary library and request live until this whole expression ends, so both outlast the
    // planner's run.
    const auto result = SolvaranMixPlanner::generate (makePlannerBenchmarkRequest (makePlannerBenchmarkLibrary (trackCount)));

    // The planner's own message is added to the failure text, since an empty route alone would not
    // show whether the run was cancelled, refused or incomplete.
    PluginTests::expect (! result.cancelled && result.message.isEmpty() && Result::isFullyCompatible (result),
                         "expected a " + juce::String (trackCount) + "-track library to produce a route: " + result.message);
    PluginTests::expect ((int) result.slots.size() == routeLength,
                         "expected the benchmark route to contain exactly " + juce::String (routeLength) + " tracks; got "
                             + juce::String ((int) result.slots.size()) + ", error=" + result.message);
    // A large library may use up the search budget before the best route is proven, and that is an
    // accepted outcome. What fails here is a result with neither flag set, which would leave the
    // quality of the route unstated.
    PluginTests::expect (result.provenOptimal || result.stoppedBySearchBudget,
                         "expected Auto to label a scaling result as either proven optimal or best found within its search budget");
}
