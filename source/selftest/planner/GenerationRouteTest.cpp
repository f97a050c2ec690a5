/*
 * Runs generation on small libraries where the possible routes can be worked out by hand. The
 * first request locks both ends of a four-track route and is then reused with movement allowed,
 * with a needed track excluded and with cancellation. A second request asks for one track more
 * than the chain can supply, first strictly and then with shorter routes accepted. The others
 * cover exclusions for the whole mix, an empty candidate pool and the rules by which a bare result
 * counts as a success.
 */
#include "selftest/planner/PlannerTestSupport.h"

using namespace plannerSelfTest;
using SolvaranMixPlanner::Request;
using SolvaranMixPlanner::Result;

namespace
{
    // The ends are compared exactly, so the planner must report 0.0 first and 1.0 last. The empty
    // test comes first because front and back need at least one element.
    bool progressCoversTheSearch (const std::vector<double>& progress)
    {
        return ! progress.empty() && progress.front() == 0.0 && progress.back() == 1.0;
    }

    // Equal neighbours are accepted, so a repeated value does not fail, and neither does an empty
    // list. That is why coverage is checked separately.
    bool progressIsMonotonic (const std::vector<double>& progress)
    {
        return std::is_sorted (progress.begin(), progress.end());
    }
}

void SolvaranTest::runMixGenerationRouteTest()
{
    const auto profile = unitTestTransitionProfile();
    // Each end key is the minor of the root on which the next track starts: Am leads to A, Cm to C
    // and Em to E. With first and last locked, second and third fit between them in one order
    // only.
    const auto first = makeTestTrackVariant ("first.wav", "G ionian", "Am aeolian");
    const auto second = makeTestTrackVariant ("second.wav", "A ionian", "Cm aeolian");
    const auto third = makeTestTrackVariant ("third.wav", "C ionian", "Em aeolian");
    const auto last = makeTestTrackVariant ("last.wav", "E ionian", "Gm aeolian");
    // Nothing in the chain starts or ends on Db, so this track offers a candidate that must not be
    // picked.
    const auto distractor = makeTestTrackVariant ("distractor.wav", "Db lydian", "Db lydian");

    std::vector<double> progress;
    const std::vector<SolvaranLibrary::Track> routeTracks { distractor, third, first, last, second };
    auto route = makeTestPlannerRequest (routeTracks, 4, profile);
    route.slots.resize (4);
    route.slots[0] = makeLockedSlot (first.path);
    route.slots[3] = makeLockedSlot (last.path);
    route.onProgress = [&progress] (double value) { progress.push_back (value); };

    const auto r1 = SolvaranMixPlanner::generate (route);
    PluginTests::expect (Result::succeeded (r1), "expected an immutable library snapshot to produce a route between locked tracks: " + r1.message);
    PluginTests::expect (progressCoversTheSearch (progress), "expected mix generation progress to cover the complete search");
    PluginTests::expect (progressIsMonotonic (progress), "expected mix generation progress to be monotonic");
    PluginTests::expect (std::all_of (progress.begin(), progress.end(), [] (double v) { return v >= 0.0 && v <= 1.0; }),
                         "expected normalized mix generation progress");
    // The request is copied and reused below, and later runs should not add to the recorded
    // progress.
    route.onProgress = nullptr;

    // The checks inside index slots 0 to 3, so they run only if that many came back. Four slots
    // have three transitions between them.
    if (r1.slots.size() == 4)
    {
        PluginTests::expect (holdsPath (r1, 0, first) && holdsPath (r1, 1, second) && holdsPath (r1, 2, third) && holdsPath (r1, 3, last),
                             "expected the highest-ranked directed path between locked tracks");
        PluginTests::expect (r1.transitions.size() == 3, "expected one explanation for every generated transition");
        PluginTests::expect (std::all_of (r1.transitions.begin(), r1.transitions.end(), [] (const auto& t) { return t.compatible; }),
                             "expected every generated transition to satisfy its constraints");
    }

    {
        // Permission to move is not a reason to move: the locked positions already work, so the
        // slots must equal those of the first run and no move may be reported.
        auto mayMove = route;
        mayMove.lockedSequencesMayMove = true;
        const auto r2 = SolvaranMixPlanner::generate (mayMove);
        PluginTests::expect (Result::succeeded (r2) && r2.movedLockedSequences.empty() && mixSlotsEqual (r2.slots, r1.slots),
                             "expected full generation to retain current locked positions whenever they already admit a complete route");
    }

    Result empty;
    PluginTests::expect (! Result::succeeded (empty), "expected an uninitialized empty result to be rejected");
    // Two slots with one transition between them is a consistent shape, so the refusal has to come
    // from the default transition, which is not marked compatible.
    empty.slots.resize (2);
    empty.transitions.push_back ({});
    PluginTests::expect (! Result::succeeded (empty), "expected a result with a failed transition to be rejected");

    // No other track starts on A, so nothing else can follow first. The exclusion stays on this
    // request until it is cleared for the cancellation check.
    route.slots[1].excludedPaths.add (second.path);
    PluginTests::expect (! Result::succeeded (SolvaranMixPlanner::generate (route)),
                         "expected a position exclusion to make the only locked route unavailable");

    // The chain offers four usable tracks. Last ends on Gm and leads back to first on G, so a
    // fifth chain track would have to be a repeat, and the eight added tracks are there to be
    // refused.
    std::vector<SolvaranLibrary::Track> countTracks { first, second, third, last };
    for (int i = 0; i < 8; ++i)
        countTracks.push_back (makeTestTrackVariant ("incompatible-" + juce::String (i) + ".wav", "Db lydian", "Db lydian"));

    auto count = makeTestPlannerRequest (countTracks, 5, profile);
    const auto r4 = SolvaranMixPlanner::generate (count);
    PluginTests::expect (! Result::succeeded (r4) && r4.slots.empty(),
                         "expected an unattainable exact track count not to return a shorter replacement mix");

    // With a locked start and shorter routes accepted, the same count of five now yields the
    // four-track chain. The result must still report five as the requested count and mark itself
    // as shortened.
    auto intro = makeLockedSlot (first.path);
    intro.intro = true;
    count.slots = { intro };
    count.lockedSequencesMayMove = true;
    count.keepShorterRoute = true;
    const auto r5 = SolvaranMixPlanner::generate (count);
    PluginTests::expect (Result::succeeded (r5) && r5.shortened && r5.requestedTrackCount == 5 && r5.slots.size() == 4,
                         "expected an unattainable requested count to keep the longest compatible progress from a locked Intro: " + r5.message);
    PluginTests::expect (holdsPath (r5, 0, first) && r5.slots[0].locked && r5.slots[0].intro && holdsPath (r5, 3, last),
                         "expected partial generation to retain the locked Intro and the complete productive route found after it");

    // Only the count changes. Shorter routes are still accepted, but a target met in full must not
    // be marked as shortened.
    count.targetTrackCount = 4;
    const auto r6 = SolvaranMixPlanner::generate (count);
    PluginTests::expect (Result::succeeded (r6) && ! r6.shortened && r6.requestedTrackCount == 4 && r6.slots.size() == 4,
                         "expected generation to return exactly the requested reachable track count: " + r6.message);

    // This exclusion is set on the request rather than on a slot, so it applies to both positions.
    // Without second, pairs such as third to last remain, so two tracks can still be reached.
    Request regeneration (libraryOf (countTracks));
    regeneration.strategy.transitionProfile = profile;
    regeneration.targetTrackCount = 2;
    regeneration.excludedPaths.add (second.path);
    const auto r7 = SolvaranMixPlanner::generate (regeneration);
    PluginTests::expect (Result::succeeded (r7) && r7.slots.size() == 2,
                         "expected whole-mix regeneration to honor the exact track count after an exclusion: " + r7.message);
    // Both paths go through the library's own path key instead of being compared as plain strings.
    PluginTests::expect (std::none_of (r7.slots.begin(), r7.slots.end(),
                                       [&] (const auto& slot) { return SolvaranLibrary::pathKey (slot.path) == SolvaranLibrary::pathKey (second.path); }),
                         "expected whole-mix regeneration to omit a globally excluded track");

    // A single track needs no transition, so the failure can only come from having no candidate
    // left.
    auto emptyPool = makeTestPlannerRequest (countTracks, 1, profile);
    for (const auto& track : countTracks)
        emptyPool.excludedPaths.add (track.path);
    const auto r8 = SolvaranMixPlanner::generate (emptyPool);
    PluginTests::expect (! Result::succeeded (r8) && r8.slots.empty(), "expected an empty candidate pool not to replace the current mix");

    // Lifting the exclusion makes the route possible again, so cancellation is the only reason
    // left for this run to stop.
    route.slots[1].excludedPaths.clear();
    route.isCancelled = [] { return true; };
    const auto cancelled = SolvaranMixPlanner::generate (route);
    PluginTests::expect (cancelled.cancelled && cancelled.message.isEmpty(),
                         "expected cancellation to stop generation without reporting a planning error");
}
