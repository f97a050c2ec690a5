/*
 * Exercises how generation moves a run of locked tracks when its current position admits no
 * complete route. One base request is copied and varied: without permission to move, with it, with
 * no search budget, and with an Intro or Closer role pinning the run. What belongs to a track must
 * travel with it, while exclusions stay with their position. A separate request with many locked
 * segments checks that placements far down the list are reached, and a last one covers the search
 * that works back from a locked closer.
 */
#include "selftest/planner/PlannerTestSupport.h"

using namespace plannerSelfTest;
using SolvaranMixPlanner::Request;
using SolvaranMixPlanner::Result;

namespace
{
    // Ends are exclusive: a run in slots 0 and 1 is the range 0 to 2, and one slot later it is 1
    // to 3.
    bool isMove (const SolvaranMixPlanner::MovedLockedSequence& move, int fromStart, int fromEnd, int toStart, int toEnd)
    {
        return move.oldFirst == fromStart && move.oldEnd == fromEnd && move.newFirst == toStart && move.newEnd == toEnd;
    }

    // The tracks are passed as pointers so that the list does not copy them. The size is compared
    // first, so a shorter or longer result fails before any slot is looked up.
    bool holdsPathsInOrder (const Result& result, std::initializer_list<const SolvaranLibrary::Track*> tracks)
    {
        if (result.slots.size() != tracks.size())
            return false;

        int i = 0;
        for (const auto* track : tracks)
            if (! holdsPath (result, i++, *track))
                return false;

        return true;
    }
}

void SolvaranTest::runMixGenerationRelocationTest()
{
    // The five tracks form one chain, because each ends on the minor of the root on which the next
    // one starts: prefix ends on Gm and first starts on G, first ends on Am and second starts on
    // A, and so on to last. Nothing starts on F#, so no track can follow last.
    const auto prefix = makeTestTrackVariant ("relocation-prefix.wav", "B ionian", "Gm aeolian");
    const auto first = makeTestTrackVariant ("relocation-first.wav", "G ionian", "Am aeolian");
    const auto second = makeTestTrackVariant ("relocation-second.wav", "A ionian", "Cm aeolian");
    const auto third = makeTestTrackVariant ("relocation-third.wav", "C ionian", "Em aeolian");
    const auto last = makeTestTrackVariant ("relocation-last.wav", "E ionian", "F#m aeolian");

    // These values need only be distinctive, since the record is later compared as a whole with
    // the one in the moved slot. The destination must be third, the track in the slot that carries
    // it.
    TransitionProvenance authored;
    authored.origin = TransitionOrigin::savedGem;
    authored.summary = "Saved gem 3 | authored relocation";
    authored.transitionProfileName = "General Purpose";
    authored.destinationPath = third.path;
    authored.keyModel = KeyModel::benchmarkGuidedModal;
    authored.keyProfile = KeyProfile {};
    authored.keyMatchingScope = KeyMatchingScope::splitTrack;
    authored.bpmStrategy = BpmStrategy::roundedMatch;
    authored.gemRank = 3;

    // The library order differs from the chain order, so a correct route cannot come from reading
    // the tracks in sequence.
    const std::vector<SolvaranLibrary::Track> relocationTracks { last, third, first, prefix, second };
    auto relocation = makeTestPlannerRequest (relocationTracks, 4, unitTestTransitionProfile());
    relocation.slots.resize (4);
    relocation.slots[0] = makeLockedSlot (second.path);
    // The excluded names match no track in the library. They therefore rule out no candidate and
    // serve only as markers for slots 0, 1 and 2.
    relocation.slots[0].excludedPaths.add ("position-zero.wav");
    relocation.slots[1] = makeLockedSlot (third.path);
    // The approval names second, the locked track just before it, so it stays meaningful only if
    // both tracks move together.
    relocation.slots[1].approvedIncomingPath = second.path;
    relocation.slots[1].approval = SlotApproval::savedGem;
    relocation.slots[1].transitionProvenance = authored;
    relocation.slots[1].excludedPaths.add ("position-one.wav");
    relocation.slots[2].excludedPaths.add ("position-two.wav");

    // With second and third held in slots 0 and 1, last fits slot 2 but nothing can follow it in
    // slot 3, so four tracks cannot be reached.
    PluginTests::expect (! Result::succeeded (SolvaranMixPlanner::generate (relocation)),
                         "expected local regeneration semantics to keep a locked sequence at its current positions");

    std::vector<double> progress;
    auto full = relocation;
    full.lockedSequencesMayMove = true;
    full.onProgress = [&progress] (double value) { progress.push_back (value); };
    const auto r2 = SolvaranMixPlanner::generate (full);
    // The callback writes to a local vector, and this request is copied for the cases below.
    // Clearing it keeps their progress out of the recorded sequence.
    full.onProgress = nullptr;
    PluginTests::expect (Result::succeeded (r2) && r2.slots.size() == 4,
                         "expected full generation to relocate an otherwise blocked locked sequence: " + r2.message);
    PluginTests::expect (! progress.empty() && progress.front() == 0.0 && progress.back() == 1.0
                             && std::is_sorted (progress.begin(), progress.end()),
                         "expected relocation attempts to retain monotonic generation progress");
    // Two moves would give a complete route: one slot on, with first before and last after, or two
    // slots on, with prefix and first before. The shorter move must win, so the range 0 to 2
    // becomes 1 to 3.
    PluginTests::expect (r2.movedLockedSequences.size() == 1 && isMove (r2.movedLockedSequences[0], 0, 2, 1, 3),
                         "expected the planner to report the least-displacement locked-sequence move");

    PluginTests::expect (holdsPathsInOrder (r2, { &first, &second, &third, &last }),
                         "expected relocation to preserve the locked track order within the strongest complete route");
    // The run moved by one, yet each marker must still be found at the index where it was set. The
    // two checks after this one look for the approval and its provenance in slot 2, where third
    // now stands.
    PluginTests::expect (r2.slots[0].excludedPaths.contains ("position-zero.wav", false) && r2.slots[1].excludedPaths.contains ("position-one.wav", false)
                             && r2.slots[2].excludedPaths.contains ("position-two.wav", false),
                         "expected position exclusions to stay at their absolute Mix positions when a locked sequence moves");
    PluginTests::expect (r2.slots[2].approvedIncomingPath == second.path && r2.slots[2].approval == SlotApproval::savedGem,
                         "expected an approval inside a locked sequence to move with its destination track");
    PluginTests::expect (r2.slots[2].transitionProvenance.has_value() && *r2.slots[2].transitionProvenance == authored,
                         "expected a locked sequence relocation to preserve the exact authored transition provenance with its destination track");

    {
        // The same request succeeded above only after a move of one slot. With no nodes and no
        // time allowed, it has to stop before that placement and report the budget as the cause.
        auto noBudget = full;
        noBudget.nodeAllowance = 0;
        noBudget.autoBudgetMilliseconds = 0;
        const auto r3 = SolvaranMixPlanner::generate (noBudget);
        PluginTests::expect (! Result::succeeded (r3) && r3.stoppedBySearchBudget,
                             "expected a zero Auto budget to examine the closest placement without starting an arbitrarily capped series of relocation probes");
    }

    {
        // The clause accepts a pair only if tonic and mode are both unchanged. The rules are
        // assigned directly, so the pair table is rebuilt before the profile is used.
        SolvaranTransitionProfile::Clause sameKey;
        sameKey.sourceMode.kind = SolvaranTransitionProfile::anyMode;
        sameKey.destinationMode.kind = SolvaranTransitionProfile::sameAsSource;
        sameKey.tonicRelation = SolvaranTransitionProfile::sameTonic;
        SolvaranTransitionProfile exactKey;
        exactKey.rules = { { "unit-test-exact-key", "Unit-test exact key", { sameKey } } };
        exactKey.rebuildPairTable();

        const auto repeated = makeTestTrackVariant ("repeated-locked.wav", "C ionian", "C ionian");
        // This track can follow the repeated one, since both meet on C ionian, but it ends on D
        // dorian and neither track starts there. It can therefore only stand last.
        const auto finalUnlocked = makeTestTrackVariant ("final-unlocked.wav", "C ionian", "D dorian");
        const std::vector<SolvaranLibrary::Track> placementTracks { repeated, finalUnlocked };
        auto placement = makeTestPlannerRequest (placementTracks, 65, exactKey);
        // Locking the even indexes from 0 to 126 gives 64 separate locked segments, with a gap
        // between neighbours. A target of 65 leaves room for one unlocked track, which could stand
        // in any of 65 positions, and only the last of them is compatible.
        placement.slots.resize (127);
        for (size_t i = 0; i < placement.slots.size(); i += 2)
        {
            placement.slots[i].path = repeated.path;
            placement.slots[i].locked = true;
        }
        placement.lockedSequencesMayMove = true;

        const auto r4 = SolvaranMixPlanner::generate (placement);
        PluginTests::expect (Result::succeeded (r4) && r4.slots.size() == 65 && holdsPath (r4, 64, finalUnlocked),
                             "expected Auto search to reach the 65th legal placement without an arbitrary probe-count cutoff: " + r4.message);
        PluginTests::expect (std::all_of (r4.slots.begin(), r4.slots.end() - 1,
                                          [&] (const auto& slot) { return slot.path == repeated.path && slot.locked; }),
                             "expected ordered duplicate locked segments to occupy every position before the only compatible unlocked track");
    }

    {
        // The role holds the run at slot 0, the position already shown to have no route, so
        // permission to move must not help.
        auto pinnedAtStart = full;
        pinnedAtStart.slots[0].intro = true;
        PluginTests::expect (! Result::succeeded (SolvaranMixPlanner::generate (pinnedAtStart)),
                             "expected an Intro role to pin its locked sequence at the start rather than relocate it");

        // The role sits on third, the second track of the run, so the run must fill slots 2 and 3.
        // Prefix and first then take the slots before it, and the reported range goes from 0 to 2
        // to 2 to 4.
        auto pinnedAtEnd = full;
        pinnedAtEnd.slots[1].closer = true;
        const auto r6 = SolvaranMixPlanner::generate (pinnedAtEnd);
        PluginTests::expect (Result::succeeded (r6) && holdsPathsInOrder (r6, { &prefix, &first, &second, &third }) && r6.slots[3].closer,
                             "expected a Closer role to pin its complete locked sequence at the end: " + r6.message);
        PluginTests::expect (r6.movedLockedSequences.size() == 1 && isMove (r6.movedLockedSequences[0], 0, 2, 2, 4),
                             "expected endpoint-pinned relocation to report the complete sequence move");
    }

    // Only the backward beam finds the predecessor that a saved Gem joins to the closer.
    auto predecessor = makeTestTrackVariant ("backward-only-predecessor.wav", "C ionian", "C ionian");
    predecessor.keyAccuracyPercent = 0;
    predecessor.bpmAccuracyPercent = 0;
    const auto closer = makeTestTrackVariant ("backward-locked-closer.wav", "F# phrygian", "F# phrygian");
    std::vector<SolvaranLibrary::Track> backwardTracks { predecessor, closer };
    // With the predecessor, 33 tracks share the same keys, about twice the beam width of 16 set
    // below. The decoys have full accuracy and the predecessor none, so it ranks behind them when
    // candidates are chosen from the front.
    for (int i = 0; i < 32; ++i)
    {
        auto decoy = makeTestTrackVariant ("backward-decoy-" + juce::String (i) + ".wav", "C ionian", "C ionian");
        decoy.keyAccuracyPercent = 100;
        decoy.bpmAccuracyPercent = 100;
        backwardTracks.push_back (decoy);
    }

    auto backward = makeTestPlannerRequest (backwardTracks, 2,
                                            SolvaranTransitionProfile::fromRuleKind (SolvaranRelationRuleKind::steadyHarmony));
    backward.strategy.useChromaDetailRanking = false;
    SolvaranLibrary::SavedGem gem;
    gem.sourcePath = predecessor.path;
    gem.destinationPath = closer.path;
    gem.rank = 1;
    backward.savedGems = { gem };
    // With both budgets at zero, the request is expected to end with the budget flag set and still
    // return a complete route.
    backward.nodeAllowance = 0;
    backward.beamWidth = 16;
    backward.autoBudgetMilliseconds = 0;
    auto lockedCloser = makeLockedSlot (closer.path);
    lockedCloser.closer = true;
    // The first slot is open and the closer is fixed, so the whole search comes down to finding
    // which track may precede it.
    backward.slots = { SolvaranMixPlanner::Slot {}, lockedCloser };

    const auto r7 = SolvaranMixPlanner::generate (backward);
    PluginTests::expect (Result::succeeded (r7) && r7.stoppedBySearchBudget && holdsPathsInOrder (r7, { &predecessor, &closer }),
                         "expected the bounded backward beam to prepend the only compatible predecessor after the forward beam discarded it: " + r7.message);

    // Everything else in the request stays as it was, zero budgets included, and the result must
    // now also be proven optimal.
    backward.searchMode = SearchMode::optimal;
    const auto r8 = SolvaranMixPlanner::generate (backward);
    PluginTests::expect (Result::succeeded (r8) && r8.provenOptimal && holdsPathsInOrder (r8, { &predecessor, &closer }),
                         "expected either alternating exact-search direction to prove the same best prepended route: " + r8.message);
    // The library holds 34 tracks, so the limit is 68 states. The message includes the count
    // reached, to show by how much a failure missed it.
    PluginTests::expect (r8.searchNodes <= 2 * backwardTracks.size(),
                         "expected bounded alternation to finish when the backward proof completes instead of exhausting the forward route space; explored "
                             + juce::String (r8.searchNodes) + " states");
}
