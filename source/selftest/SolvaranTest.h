#pragma once

#include "mix/planner/SolvaranMixPlanner.h"
#include "model/keys/KeyChord.h"

#include <zov_common/zov_common.h>

#include "mix/documents/SolvaranMixDocumentWorker.h"

#include <array>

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
    // Shared with the transition and planner tests. None touches a file or a database; only
    // waitForDocumentOperation checks anything (through PluginTests::expect).

    /** An analysed track that exists only in memory: path = the named child of the working folder
        (never created), status "ok", key and start key = the start key text, the end key text,
        300 seconds and the detected tempo. Every other field keeps its default. */
    static SolvaranLibrary::Track makeTestTrack (const juce::String& fileName, const juce::String& startKey,
                                                 const juce::String& endKey, double bpm);

    /** makeTestTrack at 120 BPM with key accuracy 80 % and tempo accuracy 90 %. */
    static SolvaranLibrary::Track makeTestTrackVariant (const juce::String& fileName, const juce::String& startKey,
                                                        const juce::String& endKey);

    /** A "set" selector of the listed modes (0 ionian .. 5 phrygian; other values add nothing). */
    static SolvaranTransitionProfile::ModeSelector makeModeSet (const std::vector<int>& modes);
    static SolvaranTransitionProfile::ModeSelector makeAllowedModes (const std::vector<int>& modes) { return makeModeSet (modes); }

    /** A locked position holding the path; every other field empty. */
    static SolvaranMixPlanner::Slot makeLockedSlot (const juce::String& path);

    /** Each slot's path in slot order. */
    static juce::StringArray slotPaths (const std::vector<SolvaranMixPlanner::Slot>& slots);
    static juce::StringArray variationSeedHelper (const SolvaranMixPlanner::Result& result) { return slotPaths (result.slots); }

    /** Waits up to 5 seconds for the worker's answer to the request with this sequence number (0 =
        its start-up answer) and returns the Mix it opened; fails the test when the answer carries an
        error or no opened Mix, or never comes. Answers to other requests taken meanwhile are
        dropped, so wait for requests in the order they were posted. */
    static SolvaranMixDocumentWorker::Opened waitForDocumentOperation (SolvaranMixDocumentWorker& worker, juce::int64 sequence);

    /** Key evidence of one octave (bins 440 Hz upwards in semitones) with the two halves' twelve
        values, 30 seconds each. */
    static SolvaranKeyAnalysis makeTestKeyAnalysis (const std::array<double, 12>& firstHalf,
                                                    const std::array<double, 12>& secondHalf);
    static SolvaranKeyAnalysis makeHalfKeyEvidence (const std::array<double, 12>& firstHalf,
                                                    const std::array<double, 12>& secondHalf)
    {
        return makeTestKeyAnalysis (firstHalf, secondHalf);
    }

    /** One rule, "unit-test-same-root-major-minor": exactly the same-root changes between a
        major-type mode (ionian, lydian, mixolydian) and a minor-type mode (aeolian, dorian,
        phrygian), both ways. */
    static SolvaranTransitionProfile unitTestTransitionProfile();

    /** A planning request over the tracks with every constructor default, the given profile and
        target count, and no slots. The request refers to the vector without copying it: the vector
        must outlive the request and every run of it (a temporary vector is refused). */
    static SolvaranMixPlanner::Request makeTestPlannerRequest (const std::vector<SolvaranLibrary::Track>& library,
                                                               int targetTrackCount,
                                                               const SolvaranTransitionProfile& profile);
    static SolvaranMixPlanner::Request makeTestPlannerRequest (std::vector<SolvaranLibrary::Track>&&, int,
                                                               const SolvaranTransitionProfile&) = delete;

    /** makeTestPlannerRequest with a target of two tracks. */
    static SolvaranMixPlanner::Request makeTestPlannerRequestForProfile (const std::vector<SolvaranLibrary::Track>& library,
                                                                         const SolvaranTransitionProfile& profile);
    static SolvaranMixPlanner::Request makeTestPlannerRequestForProfile (std::vector<SolvaranLibrary::Track>&&,
                                                                         const SolvaranTransitionProfile&) = delete;

    /** The built-in steady-harmony rule under a fresh id (32 lower-case hexadecimal digits), the
        name, an empty description, enabled. */
    static SolvaranTransitionProfile::RelationRule makeTestRelationRule (const juce::String& name);

    /** The document as project-state text: its JSON on one line with at most 15 decimal places. */
    static juce::String mixDocumentText (const SolvaranMixDocument& document);

    /** The document written as project-state text and loaded back under "Mix project state". */
    static SolvaranMixDocument::LoadResult roundTripMixDocument (const SolvaranMixDocument& document);

    /** Expects the position to lie in the numbered run of equal lock state [first, end). */
    static void checkSegmentBoundaries (const std::vector<SolvaranMixPlanner::Slot>& slots, int position,
                                        int number, int first, int end, bool locked);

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
