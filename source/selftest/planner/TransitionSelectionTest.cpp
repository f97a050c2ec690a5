/*
 * Checks how the planner chooses among tracks that the key rules accept: by key-change policy, by
 * ranking of whole routes and under search limits. The policy tests and the guided search draw on
 * one base request, policyRequest, which holds the library, the profile and a locked source slot.
 * The helpers either set a policy on the request they are given or build a two-track library that
 * leaves no alternative. A prefer policy may reorder choices but not remove them, whereas a
 * require policy filters automatic picks and leaves locked tracks alone.
 */
#include "selftest/planner/PlannerTestSupport.h"

using namespace plannerSelfTest;
using SolvaranMixPlanner::Request;
using SolvaranMixPlanner::Result;

// Writes the policy into the caller's request, where it stays after the call. Slot 0 is the locked
// source, so the planner's own pick is slot 1; the size is checked before that slot is read.
void SolvaranTest::checkKeyChangePolicySelection (SolvaranMixPlanner::Request& request, KeyChangePolicy policy,
                                                  const juce::String& expectedPath, const juce::String& message)
{
    request.keyChangePolicy = policy;
    const auto result = SolvaranMixPlanner::generate (request);
    PluginTests::expect (Result::succeeded (result) && result.slots.size() == 2 && result.slots[1].path == expectedPath, message);
}

// The library holds just source and track, and the copied slots lock source, so a two-track mix
// needs track to be accepted. A preference that acted as a filter would make generate fail.
void SolvaranTest::checkNeededTrackStaysEligible (const SolvaranLibrary::Track& source, const SolvaranMixPlanner::Request& policyRequest,
                                                  const SolvaranLibrary::Track& track, KeyChangePolicy policy, const juce::String& message)
{
    Request request (libraryOf ({ source, track }));
    request.strategy = policyRequest.strategy;
    request.slots = policyRequest.slots;
    request.targetTrackCount = 2;
    request.keyChangePolicy = policy;
    PluginTests::expect (Result::succeeded (SolvaranMixPlanner::generate (request)), message);
}

// Locks both tracks and asks for two, leaving the planner nothing to choose. It then has to
// validate a pair in which track breaks the require policy.
void SolvaranTest::checkLockedTrackStaysValid (const SolvaranLibrary::Track& source, const SolvaranMixPlanner::Request& policyRequest,
                                               const SolvaranLibrary::Track& track, KeyChangePolicy policy, const juce::String& message)
{
    Request request (libraryOf ({ source, track }));
    request.strategy = policyRequest.strategy;
    request.slots = { makeLockedSlot (source.path), makeLockedSlot (track.path) };
    request.targetTrackCount = 2;
    request.keyChangePolicy = policy;
    PluginTests::expect (Result::succeeded (SolvaranMixPlanner::generate (request)), message);
}

// Sets the policy on the caller's request and checks how many candidates come back and which one
// leads. An empty expectedFirstPath skips the order check and its front() call. trackIndex is a
// position in request.tracks(), not in the candidate list.
void SolvaranTest::queryGemFinderCandidates (SolvaranMixPlanner::Request& request, const KeyChord& guide, KeyChangePolicy policy,
                                             int expectedCount, const juce::String& expectedFirstPath, const juce::String& message)
{
    request.keyChangePolicy = policy;
    const auto candidates = SolvaranMixPlanner::findGuidedCandidates (request, 0, guide, 200);
    const auto& tracks = request.tracks();
    PluginTests::expect ((int) candidates.size() == expectedCount
                             && (expectedFirstPath.isEmpty()
                                 || tracks[(size_t) candidates.front().trackIndex].path == expectedFirstPath),
                         message);
}

void SolvaranTest::runTransitionSelectionTest()
{
    const auto source = makeTestTrack ("key-change-source.wav", "C ionian", "C ionian", 128.0);
    // Both candidates start in C ionian at 128, so the link from source is equally strong for
    // either. They differ in the end key, which leaves the policy to decide.
    const auto changing = makeTestTrack ("key-changing.wav", "C ionian", "D dorian", 128.0);
    const auto stable = makeTestTrack ("stable-key.wav", "C ionian", "C ionian", 128.0);

    PluginTests::expect (! trackHasChangingKey (source) && trackHasChangingKey (changing),
                         "expected semantic start/end key comparison to identify key-changing tracks");

    Request policyRequest (libraryOf ({ source, changing, stable }));
    policyRequest.strategy.transitionProfile = SolvaranTransitionProfile::fromRuleKind (SolvaranRelationRuleKind::steadyHarmony);
    policyRequest.targetTrackCount = 2;
    policyRequest.slots = { makeLockedSlot (source.path) };

    struct SelectionRow { KeyChangePolicy policy; const SolvaranLibrary::Track& expected; const char* message; };
    const SelectionRow selections[] {
        { KeyChangePolicy::preferStable, stable, "expected the default policy to prefer an otherwise equivalent track with matching start/end keys" },
        { KeyChangePolicy::preferChanging, changing, "expected the changing-key preference to favor an otherwise equivalent track with different start/end keys" },
        { KeyChangePolicy::allowEqually, changing, "expected the neutral policy to remove the stable-key ranking advantage" },
        { KeyChangePolicy::requireStable, stable, "expected requiring matching start/end keys to exclude an otherwise compatible key-changing track from automatic selection" },
        { KeyChangePolicy::requireChanging, changing, "expected requiring different start/end keys to exclude an otherwise compatible stable-key track from automatic selection" },
    };
    // Read before the loop, because the helper overwrites the policy in policyRequest.
    const auto defaultPolicy = policyRequest.keyChangePolicy;
    PluginTests::expect (defaultPolicy == KeyChangePolicy::preferStable,
                         "expected the default policy to prefer an otherwise equivalent track with matching start/end keys");
    for (const auto& row : selections)
        checkKeyChangePolicySelection (policyRequest, row.policy, row.expected.path, row.message);

    checkNeededTrackStaysEligible (source, policyRequest, changing, KeyChangePolicy::preferStable,
                                   "expected preferring stable keys never to make a key-changing track ineligible when it is needed to complete the Mix");
    checkNeededTrackStaysEligible (source, policyRequest, stable, KeyChangePolicy::preferChanging,
                                   "expected preferring key changes never to make a stable-key track ineligible when it is needed to complete the Mix");

    // Weakest transition first.
    const auto rankingSource = makeTestTrack ("weakest-link-source.wav", "C ionian", "C ionian", 128.0);
    // Two routes compete. C to C, then G to D, uses the first rule and the last; C to F, then F to
    // Bb, uses the second rule twice. Ranked by its weakest link the second route wins, although
    // the first has the stronger opening and the key-changing bridge that preferChanging favours.
    const auto highAverageBridge = makeTestTrack ("high-average-bridge.wav", "C ionian", "G ionian", 128.0);
    const auto balancedBridge = makeTestTrack ("balanced-bridge.wav", "F ionian", "F ionian", 128.0);
    const auto weakDestination = makeTestTrack ("weak-destination.wav", "D ionian", "D ionian", 128.0);
    const auto balancedDestination = makeTestTrack ("balanced-destination.wav", "Bb ionian", "Bb ionian", 128.0);

    SolvaranTransitionProfile::Clause clockwise;
    clockwise.sourceMode.kind = SolvaranTransitionProfile::anyMode;
    clockwise.destinationMode.kind = SolvaranTransitionProfile::sameAsSource;
    // One clockwise step on the circle of fifths, such as G to D, with the mode unchanged.
    clockwise.tonicRelation = SolvaranTransitionProfile::circleMove;
    clockwise.tonicAmount = 1;

    Request ranking (libraryOf ({ rankingSource, highAverageBridge, balancedBridge, weakDestination, balancedDestination }));
    ranking.strategy.transitionProfile = SolvaranTransitionProfile::fromRuleKinds ({ SolvaranRelationRuleKind::steadyHarmony,
                                                                                    SolvaranRelationRuleKind::parallelIntervals });
    // Appended last, so it ranks below the two built-in rules, which makes G to D the weak link.
    ranking.strategy.transitionProfile.rules.emplace_back ("unit-test-clockwise-fifth", "Clockwise fifth",
                                                           std::vector<SolvaranTransitionProfile::Clause> { clockwise });
    ranking.strategy.transitionProfile.rebuildPairTable();
    // Keeps chroma detail out of the ranking, so the rule order settles the result.
    ranking.strategy.useChromaDetailRanking = false;
    ranking.targetTrackCount = 3;
    ranking.keyChangePolicy = KeyChangePolicy::preferChanging;
    ranking.searchMode = SearchMode::optimal;
    ranking.slots.resize (3);
    ranking.slots[0] = makeLockedSlot (rankingSource.path);
    ranking.slots[1].excludedPaths.add (weakDestination.path);
    // Without this exclusion, C to F and on to the C start of the other bridge would be a third
    // route, since F to C is also a clockwise fifth.
    ranking.slots[2].excludedPaths.add (highAverageBridge.path);

    const auto optimal = SolvaranMixPlanner::generate (ranking);
    PluginTests::expect (Result::succeeded (optimal) && optimal.provenOptimal && optimal.searchNodes != 0,
                         "expected Optimal search to exhaust the viable route space and report a proof");
    PluginTests::expect (optimal.slots.size() == 3 && holdsPath (optimal, 1, balancedBridge) && holdsPath (optimal, 2, balancedDestination),
                         "expected weakest-transition-first ranking to choose two balanced transitions over a higher-average route "
                         "with one weak transition, even when the weak route has the preferred key change");

    ranking.searchMode = SearchMode::automatic;
    // The time budget is zero, so the proof has to be finished within the node allowance, which is
    // far more than these few routes need.
    ranking.nodeAllowance = 100000;
    ranking.autoBudgetMilliseconds = 0;
    const auto proved = SolvaranMixPlanner::generate (ranking);
    PluginTests::expect (Result::succeeded (proved) && proved.provenOptimal && ! proved.stoppedBySearchBudget,
                         "expected Auto to prove optimality when the explored work stays below its exact-search threshold");

    // With no nodes allowed and the time budget still zero from the previous run, the search stops
    // early but must return the route it has, marked as unproven.
    ranking.nodeAllowance = 0;
    const auto bestFound = SolvaranMixPlanner::generate (ranking);
    PluginTests::expect (Result::succeeded (bestFound) && ! bestFound.provenOptimal && bestFound.stoppedBySearchBudget,
                         "expected Auto to return its incumbent as an explicitly non-optimal best-found route when its anytime budget expires");

    checkLockedTrackStaysValid (source, policyRequest, changing, KeyChangePolicy::requireStable,
                                "expected requiring matching start/end keys not to invalidate an explicitly locked key-changing track");
    checkLockedTrackStaysValid (source, policyRequest, stable, KeyChangePolicy::requireChanging,
                                "expected requiring different start/end keys not to invalidate an explicitly locked stable-key track");

    // The Rev Azodev follows the same policy.
    Request guided (policyRequest.library);
    // Reuses the library, profile and locked source of the generation tests, so both features are
    // judged on the same tracks.
    guided.strategy = policyRequest.strategy;
    guided.slots = policyRequest.slots;
    const auto guide = exactGuide ("C ionian");
    struct GuidedRow { KeyChangePolicy policy; int count; juce::String first; const char* message; };
    // Prefer policies keep both candidates and change the leader; require policies cut the list to
    // one. The source, locked in slot 0, isn't counted although its key is stable. The
    // allowEqually row leaves the path empty, so just the count is tested.
    const GuidedRow guidedRows[] {
        { KeyChangePolicy::preferStable, 2, stable.path, "expected Rev Azodev to apply the same stable-key preference as Mix generation" },
        { KeyChangePolicy::preferChanging, 2, changing.path, "expected Rev Azodev to apply the same changing-key preference as Mix generation" },
        { KeyChangePolicy::requireStable, 1, stable.path, "expected Rev Azodev to enforce matching start/end keys" },
        { KeyChangePolicy::requireChanging, 1, changing.path, "expected Rev Azodev to enforce different start/end keys" },
        { KeyChangePolicy::allowEqually, 2, {}, "expected Rev Azodev to restore key-changing candidates under the neutral policy" },
    };
    for (const auto& row : guidedRows)
        queryGemFinderCandidates (guided, guide, row.policy, row.count, row.first, row.message);
}
