/*
 * Checks that a request's root and mode filters bind in each place a track could slip past them.
 * The predicate is tried first on single tracks that break one rule each, then the same tracks
 * form a library for full generation, a locked slot and a transition authorised as a saved Gem.
 * The shared filter is copied before it is loosened, so each check varies one thing. The last
 * request allows no root at all and must be refused with a message about it.
 */
#include "selftest/planner/PlannerTestSupport.h"

#include "mix/planner/SolvaranTrackAdmission.h"

using namespace plannerSelfTest;
using SolvaranMixPlanner::Request;
using SolvaranMixPlanner::Result;

void SolvaranTest::runGenerationKeyFiltersTest()
{
    // Each track up to endMode differs from this one in a single root or mode of a single half, so
    // a refusal can be traced to one cause. For example, endRoot keeps Eb ionian at the start and
    // changes only the end, to D dorian.
    const auto allowed = makeTestTrackVariant ("allowed-key.wav", "Eb ionian", "Eb dorian");
    const auto startRoot = makeTestTrackVariant ("disabled-start-root.wav", "D ionian", "Eb dorian");
    const auto endRoot = makeTestTrackVariant ("disabled-end-root.wav", "Eb ionian", "D dorian");
    const auto startMode = makeTestTrackVariant ("disabled-start-mode.wav", "Eb lydian", "Eb dorian");
    const auto endMode = makeTestTrackVariant ("disabled-end-mode.wav", "Eb ionian", "Eb aeolian");
    auto combined = makeTestTrackVariant ("combined-key.wav", "Eb ionian", "Eb dorian");
    // Emptying both halves after the helper has filled them leaves the key text as the only key
    // information on this track.
    combined.startKey = {};
    combined.endKey = {};
    combined.key = "Eb ionian -> D dorian";

    SolvaranMixPlanner::Strategy filter;
    filter.transitionProfile = SolvaranTransitionProfile::makeGeneralPurpose();
    // Both values are bit masks. 64 has a single bit set and is expected to admit Eb but not D; 17
    // has two bits set and is expected to admit ionian and dorian but not lydian or aeolian.
    filter.allowedRoots = 64;
    filter.allowedModes = 17;
    auto rootOnly = filter;
    // 63 has its six lowest bits set, so lydian passes and only the root can refuse a track. The
    // 4095 below opens twelve root bits in the same way.
    rootOnly.allowedModes = 63;
    auto modeOnly = filter;
    modeOnly.allowedRoots = 4095;

    const auto passes = [] (const SolvaranLibrary::Track& track, const SolvaranMixPlanner::Strategy& strategy)
    {
        return SolvaranMixPlanner::matchesKeyFilter (track, strategy, 0);
    };

    PluginTests::expect (passes (allowed, filter), "expected independently enabled root and mode filters to admit a matching track");
    PluginTests::expect (! passes (startRoot, filter) && ! passes (endRoot, filter), "expected the root filter to apply to both track halves");
    PluginTests::expect (! passes (startMode, filter) && ! passes (endMode, filter), "expected the mode filter to apply to both track halves");
    PluginTests::expect (! passes (combined, filter), "expected combined key text without the current start/end fields to be rejected");
    PluginTests::expect (passes (startMode, rootOnly) && ! passes (startRoot, rootOnly), "expected root filtering to be independent of mode filtering");
    PluginTests::expect (passes (startRoot, modeOnly) && ! passes (startMode, modeOnly), "expected mode filtering to be independent of root filtering");

    // The one admissible track comes last, so taking the first library entry would fail the check.
    const auto library = libraryOf ({ startRoot, endRoot, startMode, endMode, allowed });
    Request request (library);
    request.strategy = filter;
    request.targetTrackCount = 1;
    const auto r1 = SolvaranMixPlanner::generate (request);
    PluginTests::expect (Result::succeeded (r1) && r1.slots.size() == 1 && holdsPath (r1, 0, allowed),
                         "expected generation to search only tracks whose start and end keys pass both global filters: " + r1.message);

    // The request keeps its filter and count of one, so the only change is that the slot now
    // demands a track whose end mode is refused.
    request.slots = { makeLockedSlot (endMode.path) };
    const auto r2 = SolvaranMixPlanner::generate (request);
    PluginTests::expect (! Result::succeeded (r2) && r2.message.contains ("disabled root or mode"),
                         "expected a locked track not to bypass the global key filters");

    // The source passes the filter and the destination passes in its start half, so the refusal
    // has to come from the D dorian end of the destination.
    const auto gem = evaluateTransition (allowed, endRoot, filter, SolvaranMixPlanner::TransitionKind::savedGem,
                                         authorised (SolvaranMixPlanner::TransitionKind::savedGem),
                                         SolvaranMixPlanner::roundedBpm (allowed.effectiveBpm()));
    PluginTests::expect (! gem.compatible, "expected explicit saved-Gem authorization not to bypass the global key filters");

    // A new request is used because the earlier one still holds the locked slot, which would fail
    // for its own reason.
    Request noRoots (library);
    noRoots.strategy = filter;
    noRoots.strategy.allowedRoots = 0;
    noRoots.targetTrackCount = 1;
    PluginTests::expect (SolvaranMixPlanner::generate (noRoots).message.contains ("one valid root"),
                         "expected the planner to reject an empty allowed-root filter");
}
