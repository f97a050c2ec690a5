#include "selftest/planner/PlannerTestSupport.h"

using namespace plannerSelfTest;
using SolvaranMixPlanner::Request;
using SolvaranMixPlanner::Result;
using SolvaranMixPlanner::TransitionKind;

void SolvaranTest::runTransitionApprovalsTest()
{
    const auto source = makeTestTrack ("approved-source.wav", "C ionian", "C ionian", 128.0);
    const auto destination = makeTestTrack ("approved-destination.wav", "F# phrygian", "F# phrygian", 128.0);
    const auto continuation = makeTestTrack ("approved-continuation.wav", "F# phrygian", "F# phrygian", 128.0);

    SolvaranMixPlanner::Strategy steadyHarmony;
    steadyHarmony.transitionProfile = SolvaranTransitionProfile::fromRuleKind (SolvaranRelationRuleKind::steadyHarmony);
    const auto requestOver = [&steadyHarmony] (const std::vector<SolvaranLibrary::Track>& tracks, int count)
    {
        Request request (libraryOf (tracks));
        request.strategy = steadyHarmony;
        request.targetTrackCount = count;
        return request;
    };

    // A locked sequence keeps its own edge; the rest follows the profile.
    {
        auto request = requestOver ({ source, destination, continuation }, 3);
        request.slots = { makeLockedSlot (source.path), makeLockedSlot (destination.path), {} };
        const auto r1 = SolvaranMixPlanner::generate (request);
        PluginTests::expect (Result::succeeded (r1),
                             "expected an incompatible locked sequence to remain feasible while generation continues from it: " + r1.message);
        PluginTests::expect (holdsPath (r1, 2, continuation), "expected generation to choose a profile-compatible track after the locked sequence");
        PluginTests::expect (r1.transitions.size() == 2 && r1.transitions[0].kind == TransitionKind::lockedPair
                                 && r1.transitions[0].explanation.startsWith (juce::String::fromUTF8 ("Outside profile \xc2\xb7 kept because locked")),
                             "expected the incompatible internal edge to identify the locked sequence as its authorization source");
        PluginTests::expect (r1.transitions[1].kind == TransitionKind::normal,
                             "expected generation outward from the locked sequence to keep following the transition profile");
    }

    // A saved Gem authorises its own direction only.
    auto gemRequest = requestOver ({ source, destination }, 2);
    gemRequest.slots = { makeLockedSlot (source.path), makeLockedSlot (destination.path) };
    SolvaranLibrary::SavedGem gem;
    gem.sourcePath = source.path;
    gem.destinationPath = destination.path;
    gem.rank = 4;
    gemRequest.savedGems = { gem };
    {
        const auto r2 = SolvaranMixPlanner::generate (gemRequest);
        PluginTests::expect (Result::succeeded (r2), "expected a saved directed Gem to be discovered and made feasible automatically: " + r2.message);
        PluginTests::expect (r2.transitions.size() == 1 && r2.transitions[0].special && r2.transitions[0].kind == TransitionKind::savedGem,
                             "expected the Gem to be the edge's solvaran authorization source");
        PluginTests::expect (r2.transitions[0].gemRank == 4 && r2.transitions[0].strength > 0.0,
                             "expected personal Gem rank to remain visible and reward this known-good edge");
        PluginTests::expect (r2.transitions[0].explanation.contains ("Saved gem 4"), "expected the transition explanation to identify the ranked Gem");
        PluginTests::expect (r2.slots[1].approvedIncomingPath.isEmpty(),
                             "expected automatic Gem discovery not to create a redundant slot-local approval");
    }
    {
        auto reverse = gemRequest;
        reverse.slots = { makeLockedSlot (destination.path), {} };
        PluginTests::expect (! Result::succeeded (SolvaranMixPlanner::generate (reverse)),
                             "expected approval of one direction not to authorize the reverse transition");
    }

    // No authorisation lifts the BPM policy.
    {
        auto wrongBpm = destination;
        wrongBpm.path = "approved-destination-wrong-bpm.wav";
        wrongBpm.bpm = 129.0;
        const auto mixBpm = SolvaranMixPlanner::roundedBpm (source.effectiveBpm());
        const auto asGem = evaluateTransition (source, wrongBpm, gemRequest.strategy, TransitionKind::savedGem,
                                               authorised (TransitionKind::savedGem), mixBpm);
        PluginTests::expect (! asGem.compatible && asGem.special,
                             "expected Gem approval to replace only solvaran acceptance, never the BPM feasibility policy");
        const auto asLocked = evaluateTransition (source, wrongBpm, gemRequest.strategy, TransitionKind::lockedPair,
                                                  authorised (TransitionKind::lockedPair), mixBpm);
        PluginTests::expect (! asLocked.compatible && asLocked.special,
                             "expected a locked sequence to replace only solvaran acceptance, never the BPM feasibility policy");
    }

    // A slot's own approval counts only when it is typed.
    {
        auto request = requestOver ({ source, destination }, 2);
        request.strategy = gemRequest.strategy;
        SolvaranMixPlanner::Slot approved;
        approved.path = destination.path;
        approved.approvedIncomingPath = source.path;
        approved.approval = SlotApproval::none;
        request.slots = { makeLockedSlot (source.path), approved };
        PluginTests::expect (! Result::succeeded (SolvaranMixPlanner::generate (request)),
                             "expected an untyped incoming path not to authorize an otherwise incompatible edge");

        request.slots[1].approval = SlotApproval::guidedHarmony;
        const auto r4 = SolvaranMixPlanner::generate (request);
        PluginTests::expect (Result::succeeded (r4), "expected a user-auditioned directed edge to be feasible: " + r4.message);
        PluginTests::expect (r4.transitions.size() == 1 && r4.transitions[0].kind == TransitionKind::guidedHarmony
                                 && r4.transitions[0].explanation.contains ("Rev Azodev"),
                             "expected the local edge authorization to remain distinguishable from a saved Gem");
    }

    // Guided exploration.
    const auto guidedSource = makeTestTrack ("guided-source.wav", "C ionian", "C ionian", 128.2);
    auto dorian = makeTestTrack ("guided-dorian.wav", "D dorian", "D dorian", 128.4);
    dorian.personalRating = 1;
    auto favorite = makeTestTrack ("guided-dorian-favorite.wav", "D dorian", "D dorian", 128.4);
    favorite.personalRating = 5;
    const auto aeolian = makeTestTrack ("guided-aeolian.wav", "D aeolian", "D aeolian", 128.4);
    const auto wrongRoot = makeTestTrack ("guided-wrong-root.wav", "F ionian", "F ionian", 128.4);
    const auto wrongBpm = makeTestTrack ("guided-wrong-bpm.wav", "D dorian", "D dorian", 129.4);

    auto guided = requestOver ({ guidedSource, dorian, favorite, aeolian, wrongRoot, wrongBpm }, 0);
    SolvaranMixPlanner::Slot first;
    first.path = guidedSource.path;
    guided.slots = { first };
    guided.groupIds = { "different-mix-group" };
    guided.excludedPaths = { dorian.path };

    const auto& tracks = guided.tracks();
    const auto pathOf = [&tracks] (const SolvaranMixPlanner::GuidedCandidate& candidate) { return tracks[(size_t) candidate.trackIndex].path; };
    const auto noneIs = [&pathOf] (const std::vector<SolvaranMixPlanner::GuidedCandidate>& candidates, const SolvaranLibrary::Track& track)
    {
        return std::none_of (candidates.begin(), candidates.end(), [&] (const auto& c) { return pathOf (c) == track.path; });
    };

    const auto guide = exactGuide ("D dorian");
    const auto candidates = SolvaranMixPlanner::findGuidedCandidates (guided, 0, guide, 200);
    PluginTests::expect (candidates.size() == 2, "expected solvaran exploration to apply BPM policy while leaving Mix group and exclusion filters out");
    PluginTests::expect (pathOf (candidates.front()) == favorite.path && pathOf (candidates.back()) == dorian.path
                             && candidates.front().evaluation.compatible,
                         "expected an otherwise-equal five-star Rev Azodev candidate to precede a one-star candidate");
    PluginTests::expect (candidates.front().relationRank == -1 && candidates.front().evaluation.kind == TransitionKind::guidedHarmony,
                         "expected an intentional out-of-strategy candidate to remain available and identified as guided");
    PluginTests::expect (noneIs (candidates, wrongBpm), "expected a BPM-policy mismatch to be filtered from Rev Azodev");

    {
        const auto mixBpm = SolvaranMixPlanner::roundedBpm (guidedSource.effectiveBpm());
        const auto vetoed = evaluateAtRoundedBpm (guidedSource, dorian, guided.strategy);
        const auto lifted = evaluateTransition (guidedSource, dorian, guided.strategy, TransitionKind::guidedHarmony,
                                                authorised (TransitionKind::guidedHarmony), mixBpm);
        PluginTests::expect (! vetoed.compatible && lifted.compatible, "expected guided harmony to replace the local key-strategy veto");
        PluginTests::expect (! evaluateTransition (guidedSource, wrongBpm, guided.strategy, TransitionKind::guidedHarmony,
                                                   authorised (TransitionKind::guidedHarmony), mixBpm).compatible,
                             "expected guided harmony never to replace the BPM policy");
    }

    auto dyad = guide;
    dyad.tones[(size_t) parsePitchClass ("A")] = false;
    dyad.tones[(size_t) parsePitchClass ("C")] = false;
    dyad.exact = false;
    const auto relaxed = SolvaranMixPlanner::findGuidedCandidates (guided, 0, dyad, 200);
    PluginTests::expect (relaxed.size() == 3,
                         "expected a D-F dyad to find the BPM-compatible Dorian and Aeolian tracks among the detector-supported modes");
    PluginTests::expect (std::all_of (relaxed.begin(), relaxed.end(), [&dyad] (const auto& c) { return KeyChord::fitsKey (dyad, c.key); }),
                         "expected every relaxed candidate to satisfy the required pitch set");
    PluginTests::expect (noneIs (relaxed, wrongRoot),
                         "expected Rev Azodev to reject a different-root key even when its collection contains every required pitch");
}
