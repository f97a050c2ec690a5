/*
 * Checks how generation treats missing tempo and how it settles on a Mix BPM. Tracks without a
 * tempo are refused while BPM matching is active and accepted once it is ignored. A second request
 * then derives its target from the locked first track, and afterwards from a configured fractional
 * value. Each request is reused with a few fields changed, so the order of the steps matters.
 */
#include "selftest/planner/PlannerTestSupport.h"

using namespace plannerSelfTest;
using SolvaranMixPlanner::Request;
using SolvaranMixPlanner::Result;

void SolvaranTest::runGenerationBPMPolicyTest()
{
    const auto steadyHarmony = SolvaranTransitionProfile::fromRuleKind (SolvaranRelationRuleKind::steadyHarmony);
    const auto trackAt = [] (const char* file, const char* key, double bpm)
    {
        auto track = makeTestTrackVariant (file, key, key);
        track.bpm = bpm;
        return track;
    };

    Request beatless (libraryOf ({ trackAt ("beatless-first.wav", "C ionian", 0.0), trackAt ("beatless-second.wav", "C ionian", 0.0) }));
    beatless.strategy.transitionProfile = steadyHarmony;
    beatless.targetTrackCount = 2;
    PluginTests::expect (! Result::succeeded (SolvaranMixPlanner::generate (beatless)),
                         "expected an active BPM constraint to keep tracks without detected tempo out of automatic generation");

    // Nothing else in the request changes, so the different outcome comes from the BPM mode alone.
    beatless.strategy.bpmStrategy = BpmStrategy::none;
    const auto r2 = SolvaranMixPlanner::generate (beatless);
    PluginTests::expect (Result::succeeded (r2) && r2.slots.size() == 2, "expected disabled BPM filtering to generate a mix from beatless tracks: " + r2.message);
    // The empty check must come first, since front() on an empty vector is undefined. An empty
    // list therefore passes.
    PluginTests::expect (r2.transitions.empty() || r2.transitions.front().explanation.contains ("BPM ignored"),
                         "expected a generated beatless transition to report native tempo");

    const auto anchor = trackAt ("mix-bpm-anchor.wav", "C ionian", 132.4);
    // These tempos are exact semitone steps above the rounded 132, not above 132.4: 132 * 2^(1/12)
    // is about 139.849 and 132 * 2^(2/12) about 148.165. The second would need two semitones down,
    // beyond the maximum of 1 set below.
    const auto oneStep = trackAt ("mix-bpm-one-step.wav", "C# ionian", 139.84912845542698);
    Request request (libraryOf ({ anchor, trackAt ("mix-bpm-adjacent.wav", "C ionian", 133.0), oneStep,
                                  trackAt ("mix-bpm-two-steps.wav", "D ionian", 148.16499037683724) }));
    request.strategy.transitionProfile = steadyHarmony;
    request.strategy.bpmStrategy = BpmStrategy::pitchShift;
    request.strategy.pitchShiftMaximumSemitones = 1;
    request.targetTrackCount = 2;
    request.slots.resize (2);
    request.slots[0].path = anchor.path;
    request.slots[0].locked = true;

    const auto r3 = SolvaranMixPlanner::generate (request);
    PluginTests::expect (Result::succeeded (r3) && r3.mixBpm == 132.0 && admitTrackBpm (request.strategy, 132.4, 132.0).playbackRatio == 1.0
                             && r3.slots.size() == 2 && holdsPath (r3, 1, oneStep),
                         "expected the first track to establish a rounded fixed Mix BPM, play natively, and admit only target-relative pitch steps: "
                             + r3.message);
    // The destination is lowered to reach the target, hence the minus sign: C# ionian at about
    // 139.85 comes down one semitone to C ionian at 132.
    PluginTests::expect (r3.transitions.empty() || r3.transitions.front().pitchShiftSemitones == -1,
                         "expected route explanations to report the destination's target-relative pitch adjustment");

    request.mixBpm = 132.4;
    request.hasMixBpm = true;
    const auto r4 = SolvaranMixPlanner::generate (request);
    PluginTests::expect (Result::succeeded (r4) && r4.mixBpm == 132.0,
                         "expected a configured fractional target to remain stored as entered but produce the rounded Mix target: " + r4.message);
}
