#pragma once

#include "agent/protocol/SolvaranLibraryAgentProtocol.h"
#include "library/scan/SolvaranBatchScanner.h"
#include "mix/documents/SolvaranMixDocumentWorker.h"
#include "mix/documents/SolvaranMixSession.h"
#include "mix/planner/SolvaranMixPlanner.h"
#include "model/keys/KeyChord.h"

#include <zov_common/zov_common.h>

#include <array>
#include <atomic>
#include <functional>
#include <optional>

class SolvaranLibraryAgentClient;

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
    /** Deletes the database file and its "-shm" and "-wal" siblings; missing files are skipped and
        nothing is reported. */
    static void deleteTestDatabase (const juce::File& database);
    /** The JSON object of a fixture file given relative to the working folder. Fails with the
        path as given followed by " does not exist" (no regular file), " is not valid JSON" or
        " must contain a JSON object" (also for an empty file and a top-level array). */
    static juce::var openFixtureJson (const juce::String& relativePath);
    /** The entry's string property; fails with "<context>: expected fixture string property <name>". */
    static juce::String expectFixtureString (const juce::var& entry, const juce::Identifier& property,
                                             const juce::String& context);
    /** The entry's number property as an int (a fraction is truncated toward zero); strings,
        booleans and other values fail with "<context>: expected fixture integer property <name>". */
    static int expectFixtureInteger (const juce::var& entry, const juce::Identifier& property,
                                     const juce::String& context);
    /** Exact, case-sensitive comparison; fails with "<context>: expected <label> [<expected>], got [<actual>]". */
    static void expectTextEquals (const juce::String& actual, const juce::String& expected, const juce::String& label,
                                  const juce::String& context);
    /** Passes when the two differ by at most one; fails with "<context>: expected <label> <expected>, got <actual>". */
    static void expectIntegerWithinOne (int actual, int expected, const juce::String& label, const juce::String& context);
    /** A library track for a file that need not exist: path, name, folder and extension from the
        file, status "ok", key "C ionian", keycode "08B" and the BPM; everything else default. */
    static SolvaranLibrary::Track makeSyntheticTrack (const juce::File& file, double bpm);
    /** One synchronous scan of every medium of the fixture object (names as written, in document
        order) into the database with the analysis defaults, recursion on, no cancel check. */
    static SolvaranScanner::Result runScannerOnFixture (const juce::var& fixture, const juce::File& database,
                                                        int threadCount, std::function<void (int, int)> onProgress);
    /** A track of the key sort fixture: "<album>/<file name>" with the key text, root value and
        mode; the album is "z-album" for "a-ionian.wav", "m-album" for "unknown.wav", else "a-album". */
    static SolvaranLibrary::Track makeAlbumTrack (const juce::String& fileName, const juce::String& key, int rootValue,
                                                  const juce::String& mode);

    // Fixtures and helpers of the library and scanner tests: groups, ratings, edits and collections
    /** A listing of the database with every other field at the library's defaults. */
    static SolvaranLibrary::Query makeLibraryTestQuery (const juce::File& databaseFile);

    /** The first listed track whose path has the same path key as `path`, or null. */
    static const SolvaranLibrary::Track* findListedTrack (const SolvaranLibrary::QueryResult& listing, const juce::String& path);

    /** A listing succeeded: not cancelled and without error. */
    static bool librarySucceeded (const SolvaranLibrary::QueryResult& listing) { return ! listing.cancelled && listing.error.isEmpty(); }

    /** Opens the database directly and runs the statements in order, stopping at the first
        failure; false with SQLite's message in `error`. For fixtures that damage a layout. */
    static bool execOnDatabase (const juce::File& databaseFile, const juce::StringArray& statements, juce::String& error);

    /** Column 0 of the first row of the statement, read through a connection of its own; -1 (with
        the error, when there is one) when the database cannot be opened or no row comes back. */
    static int readDatabaseInteger (const juce::File& databaseFile, const juce::String& sql, juce::String& error);

    /** The publication service's public reply for a Mix link: status "published", the canonical
        link and the share snapshot of "Imported Night Drive" by "Fixture DJ" under the key
        profile's display name, with "Shifted Track" (Dm dorian, 110 BPM, shifted up 2 semitones)
        and "Changing Track" (F ionian to G mixolydian, 124 BPM), in the other order when reversed. */
    static juce::var makePublishedMixFixture (const KeyProfile& keyProfile, const juce::String& canonicalUrl, bool reversed);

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

    /** Counts a Mix session's notifications and remembers whether the latest came on the message
        thread; each one signals `changed`. Written on the notifying thread, read by a test after it
        waited on `changed`. */
    struct SessionListener : SolvaranMixSession::Listener
    {
        void mixSessionChanged() override;

        std::atomic<int> count { 0 };
        std::atomic<bool> onMessageThread { false };
        juce::WaitableEvent changed;
    };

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

    /** Runs a copy of fn on the message thread and returns when it has run; runs it at once when
        called there. Exceptions of fn reach the caller (see callOnMessageThreadAndWait). */
    static void runOnMessageThreadAndWait (const std::function<void()>& fn);

    /** Waits up to 200 × 20 ms for a ready snapshot of the client with at least the revision and
        takes it; none when the wait runs out. */
    static std::optional<SolvaranLibraryAgentProtocol::Snapshot> waitForAgentSnapshot (SolvaranLibraryAgentClient& client,
                                                                                     std::uint64_t minimumRevision);

    /** Detects one medium of the media list (its name relative to the working folder) with the
        compatibility extractor and compares the key results with the entry's expectations. */
    static void checkKv7FixtureEntry (const juce::String& name, const juce::var& entry);

    /** The level fixture: 4 seconds of a 1000 Hz sine of the amplitude on both channels, written as
        a 48 kHz WAV of float samples. */
    static void writeLevelFixture (const juce::File& file, float amplitude);

    /** A source of known samples for the read-ahead test: position p plays (p mod 2^24) on channel
        0 and its negation on the other channels, silence from the total length on. While `stall`
        is set a block request signals `stallEntered` and then waits, without limit, for
        `stallRelease`. Position and stall flag may be used from any thread. */
    class PatternSource : public juce::PositionableAudioSource
    {
    public:
        static constexpr juce::int64 patternPeriod = 16777216;

        static float valueAt (juce::int64 position, int channel) noexcept;

        void prepareToPlay (int, double) override {}
        void releaseResources() override {}
        void getNextAudioBlock (const juce::AudioSourceChannelInfo& info) override;
        void setNextReadPosition (juce::int64 newPosition) override { readPosition.store (newPosition); }
        juce::int64 getNextReadPosition() const override            { return readPosition.load(); }
        juce::int64 getTotalLength() const override                 { return totalLength; }
        bool isLooping() const override                             { return false; }
        void setLooping (bool) override {}

        juce::int64 totalLength = 0;
        std::atomic<juce::int64> readPosition { 0 };
        std::atomic<bool> stall { false };
        juce::WaitableEvent stallEntered;
        juce::WaitableEvent stallRelease;
    };

    //==========================================================================
    juce::Optional<juce::AudioPlayHead::PositionInfo> position;
};
