#pragma once

#include "mix/planner/SolvaranMixPlanner.h"
#include "model/keys/KeyChord.h"

#include <zov_common/zov_common.h>

/**
    The product's self-test class and its test registry. Every product test is a member function
    with no arguments that fails by throwing through PluginTests::expect; it runs on a pool worker
    on a fresh SolvaranTest of its own, destroyed when the function returns or throws.

    The object is also a play head: a test that drives an audio processor can hand the object to
    it and set `position`.
*/
class SolvaranTest : public PluginTest,
                     public juce::AudioPlayHead
{
public:
    using Member = void (SolvaranTest::*)();

    /** One product test: its suite, its name and its body. */
    struct Entry
    {
        const char* suite;
        const char* name;
        Member run;
    };

    ~SolvaranTest() override = default;

    juce::Optional<juce::AudioPlayHead::PositionInfo> getPosition() const override { return position; }

    /** The queue function of the self-test window: the common groups first, then the product's
        tests in the order of productTests(), each posted (so the run's name filter applies). */
    static void queueAllTests (PluginTests* runner);

    /** The product's tests in queueing order. */
    static const std::vector<Entry>& productTests();

    //==========================================================================
    /** The optional "large-library planner benchmark": a 12-track Auto route over a synthetic
        library of that many tracks (at least 1) must be complete, exactly 12 long, and either
        proven optimal or marked as stopped by its search budget. Queued only when the run has
        "--test-mix-library-size"; the harness's elapsed time is its figure. */
    void runLargeLibraryPlannerBenchmark (int trackCount);

    /** The benchmark's library: the first 12 tracks go from "C ionian" to "C ionian" and chain in
        any order under Steady Harmony; every later track joins two other keys and can never join
        them. Paths name files in the current folder; no file is made. Shared with the planner
        benchmark program. */
    static SolvaranMixPlanner::LibrarySnapshot makePlannerBenchmarkLibrary (int trackCount);

    /** The benchmark's request over that library: 12 tracks, Steady Harmony alone, Auto search,
        every other setting at its default. */
    static SolvaranMixPlanner::Request makePlannerBenchmarkRequest (const SolvaranMixPlanner::LibrarySnapshot& library);

    //==========================================================================
    // Library and scanner tests
    void runFileInterchangeTest();
    void runReuseLibraryAnalysisTest();
    void runScannerFixtureTest();
    void runScannerCancellationTest();
    void runScannerDiscoveryCancellationTest();
    void runDirectoryDiscoveryTest();
    void runDragAndDropTest();
    void runScanQueueTest();
    void runExistingImportGroupsTest();
    void runScanQueueBatchDiscoveryTest();
    void runScanQueueActiveCancellationTest();
    void runScanQueuePersistenceTest();
    void runTagLibIdentityMetadataTest();
    void runFoldersAndFinderTagsTest();
    void runBPMSearchTest();
    void runBatchBpmOverrideTest();
    void runBPMRangeFittingTest();
    void runLibraryFixtureTest();
    void runAdvancedKeySortTest();
    void runLargeSelectionLookupTest();
    void runAttentionDescriptionsTest();
    void runAsynchronousAvailabilityRefreshTest();
    void runAvailabilityRecheckScheduleTest();
    void runGroupsTest();
    void runGemTransitionsTest();
    void runPersonalTrackRatingsTest();
    void runManualBPMCorrectionsTest();
    void runMovedTrackRelinkingTest();
    void runTrackFileRenameTest();
    void runLibraryMutationTest();
    void runLibraryTransferTest();
    void runCollectionTransferTest();
    void runCollectionImportFromMixLinkTest();

    // Fixtures and helpers of the library and scanner tests: scanner, scan queue, playlists and queries

    // Fixtures and helpers of the library and scanner tests: groups, ratings, edits and collections

    //==========================================================================
    // Mix document, session and sharing tests
    void runTransitionProfilesTest();
    void runBPMLimitPersistenceTest();
    void runTransitionAlternativesTest();
    void runSegmentBoundariesTest();
    void runDocumentRoundTripTest();
    void runProcessorOwnedSessionStateTest();
    void runMixSessionThreadingTest();
    void runShareSnapshotTest();
    void runPublicationServiceCompatibilityTest();

    // Fixtures and helpers of the mix document, session and sharing tests

    //==========================================================================
    // Transition and planner tests
    void runPersistentCandidatePoolTest();
    void runTransitionRulesTest();
    void runTransitionProvenanceTest();
    void runTransitionBPMPolicyTest();
    void runExplicitBPMLimitsTest();
    void runKeylockBPMPlanningAndNativeAuditionTest();
    void runKeylockBPMPersistenceAndProvenanceTest();
    void runTransitionEvidenceTest();
    void runTransitionApprovalsTest();
    void runTransitionSelectionTest();
    void runGenerationKeyFiltersTest();
    void runMixGenerationRouteTest();
    void runMixGenerationRelocationTest();
    void runGenerationCandidateSelectionTest();
    void runGenerationBPMPolicyTest();
    void runMixGenerationSearchTest();
    void runGenerationVariationTest();
    void runNamedMixRepositoryTest();
    void runMixSettingsPresetSnapshotsTest();
    void runMixSettingsPresetCatalogTest();
    void runMixSettingsPresetValidationTest();
    void runMixSettingsPresetCreationTest();
    void runPersistentUndoHistoryTest();

    // Fixtures and helpers of the transition and planner tests
    /** The directed transition outgoing -> incoming as an ordinary transition at the outgoing
        track's effective BPM rounded (0 when that is not a usable tempo). */
    static TransitionEvaluation evaluateAtRoundedBpm (const SolvaranLibrary::Track& outgoing,
                                                      const SolvaranLibrary::Track& incoming,
                                                      const SolvaranMixPlanner::Strategy& strategy);
    /** The preset's profile accepts its own rule; General Purpose accepts it as expected, also
        with its four tritone rules removed. Leaves the strategy at the defaults. */
    void checkGeneralPurposeRelation (SolvaranMixPlanner::Strategy& strategy, SolvaranLibrary::Track& incoming,
                                      const SolvaranLibrary::Track& outgoing, SolvaranFactoryTransitionPreset preset,
                                      SolvaranRelationRuleKind rule, const juce::String& destinationKey,
                                      bool expectedInGeneralPurpose);
    /** Six stable-key tracks in brightness order form exactly one complete Mix under the preset. */
    void checkModalBrightnessMix (SolvaranFactoryTransitionPreset preset, const std::array<const char*, 6>& keys);
    /** The second half of the explicit BPM limits test: shifted tempos, routes and replacements. */
    void checkShiftedBpmLimits (SolvaranMixPlanner::Strategy& strategy, const SolvaranLibrary::Track& slow,
                                const SolvaranLibrary::Track& fast);
    /** Generates under the policy: two slots, the second holding the expected path. */
    void checkKeyChangePolicySelection (SolvaranMixPlanner::Request& request, KeyChangePolicy policy,
                                        const juce::String& expectedPath, const juce::String& message);
    /** A Mix of the source and the track alone completes under the policy. */
    void checkNeededTrackStaysEligible (const SolvaranLibrary::Track& source, const SolvaranMixPlanner::Request& policyRequest,
                                        const SolvaranLibrary::Track& track, KeyChangePolicy policy, const juce::String& message);
    /** The source and the track, both locked, stay a valid Mix under the policy. */
    void checkLockedTrackStaysValid (const SolvaranLibrary::Track& source, const SolvaranMixPlanner::Request& policyRequest,
                                     const SolvaranLibrary::Track& track, KeyChangePolicy policy, const juce::String& message);
    /** The Rev Azodev after slot 0 under the policy: the count and, when given, the first path. */
    void queryGemFinderCandidates (SolvaranMixPlanner::Request& request, const KeyChord& guide, KeyChangePolicy policy,
                                   int expectedCount, const juce::String& expectedFirstPath, const juce::String& message);

    //==========================================================================
    // Key, audio, agent and detection tests
    void runAppearanceMigrationTest();
    void runNativeM4AFormatRegistrationTest();
    void runKV7UnitFixtureTest();
    void runBPMSampleRateConversionTest();
    void runContourKeyProfilesTest();
    void runFirstAndSecondHalfEvidenceTest();
    void runCooperativeCancellationTest();
    void runLockstepBinaryProtocolTest();
    void runLibraryAgentTest();
    void runFactorizedModalRelationsTest();
    void runMixLevelAnalysisTest();
    void runStandaloneAudioTopologyTest();
    void runHostBPMContextTest();
    void runTrackPlayerTest();
    void runAuditionGainStageTest();
    void runTimerIndependentReadAheadTest();
    void runNativeAACAndALACM4ATest();

    // Fixtures and helpers of the key, audio, agent and detection tests

    //==========================================================================
    juce::Optional<juce::AudioPlayHead::PositionInfo> position;
};
