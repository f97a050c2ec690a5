/*
 * Checks how the planner applies two separate tempo limits: one between a track's effective BPM
 * and the Mix BPM, the other between the effective BPMs of neighbouring tracks. One Strategy
 * object is edited step by step and judged at three levels: single fits, evaluated pairs, and
 * whole generated routes with their guided candidates and replacements. Since that object carries
 * over from check to check, each block depends on the settings left by the blocks before it, and
 * the order matters. The first test method covers rounding, invalid tempos and half/double time,
 * then passes the same strategy by reference to the second, which covers pitch-shifted tempos and
 * complete routes.
 */
#include "selftest/planner/PlannerTestSupport.h"

using namespace plannerSelfTest;
using SolvaranMixPlanner::Result;
using SolvaranMixPlanner::TransitionKind;

namespace
{
    // Compares doubles with exact equality, so it suits only results that come out exact, such as
    // 60 * 2 = 120 with a ratio of 1.0. Shifted ratios like 127 / 120 are checked with a tolerance
    // instead.
    bool fitIs (const SolvaranMixPlanner::BpmFit& fit, double effectiveBpm, double multiplier, double ratio, int steps)
    {
        return fit.fitted && fit.effectiveBpm == effectiveBpm && fit.comparisonMultiplier == multiplier
            && fit.playbackRatio == ratio && fit.pitchShiftSemitones == steps;
    }

    /** Generates in Auto and then in Optimal with the exact search's threshold at 0. */
    template <typename Check>
    void generateInBothSearchModes (SolvaranMixPlanner::Request& request, Check&& check)
    {
        // Both settings are written into the caller's request and stay there. After the call the
        // request still has a threshold of 0 and is in Optimal mode, which applies to every later
        // use of it.
        request.nodeAllowance = 0;
        for (const auto mode : { SearchMode::automatic, SearchMode::optimal })
        {
            request.searchMode = mode;
            check (SolvaranMixPlanner::generate (request));
        }
    }

    // Looks for a library position, not a slot number: index 3 means the fourth track handed to
    // libraryOf. The order of the results is not checked.
    bool containsIndex (const std::vector<juce::int64>& indices, juce::int64 index)
    {
        return std::find (indices.begin(), indices.end(), index) != indices.end();
    }

    // Sets the path alone and leaves every other field at its default, so the slot holds a track
    // without being marked locked, intro or closer.
    SolvaranMixPlanner::Slot openSlotHolding (const juce::String& path)
    {
        SolvaranMixPlanner::Slot slot;
        slot.path = path;
        return slot;
    }
}

void SolvaranTest::runExplicitBPMLimitsTest()
{
    SolvaranMixPlanner::Strategy s;
    s.transitionProfile = SolvaranTransitionProfile::fromRuleKind (SolvaranRelationRuleKind::steadyHarmony);
    s.bpmStrategy = BpmStrategy::roundedMatch;
    s.useChromaDetailRanking = false;
    // The adjustment limits the distance to the Mix BPM, the difference limits the distance
    // between neighbours. The values 2 and 3 fit the two tracks below exactly: at a Mix BPM of
    // 128, 130 is 2 away, and 127 and 130 are 3 apart.
    s.maximumBpmAdjustment = 2;
    s.maximumBpmDifference = 3;

    const auto slow = makeTestTrack ("bpm-limits-slow.wav", "C ionian", "C ionian", 127.0);
    const auto fast = makeTestTrack ("bpm-limits-fast.wav", "C ionian", "C ionian", 130.0);

    // Captures the strategy by reference, so every edit to s below changes what the next call
    // measures. Kinds other than normal are given a matching authorisation record, so a rejection
    // cannot be put down to a missing approval.
    const auto evaluate = [&s] (const SolvaranLibrary::Track& from, const SolvaranLibrary::Track& to, double mixBpm,
                                TransitionKind kind = TransitionKind::normal)
    {
        const auto record = kind == TransitionKind::normal ? SolvaranMixPlanner::TransitionKindRecord {} : authorised (kind);
        return evaluateTransition (from, to, s, kind, record, mixBpm);
    };

    PluginTests::expect (evaluate (slow, fast, 128.0).compatible && evaluate (fast, slow, 128.0).compatible,
                         "expected inclusive allowances in both tempo directions");
    PluginTests::expect (admitTrackBpmAt128 (s, 127.0).playbackRatio == 1.0,
                         "expected Same Mix BPM allowances to retain original playback and keys");
    // Rounding comes before the comparison: 125.5 becomes 126 and 130.49 becomes 130, each exactly
    // 2 away from 128.
    PluginTests::expect (admitTrackBpmAt128 (s, 125.5).fitted && admitTrackBpmAt128 (s, 130.49).fitted,
                         "expected rounded BPM at either allowance boundary to be admitted");
    // Just past the rounding points, 125.49 becomes 125 and 130.5 becomes 131, both 3 away and
    // over the limit of 2.
    PluginTests::expect (! admitTrackBpmAt128 (s, 125.49).fitted && ! admitTrackBpmAt128 (s, 130.5).fitted,
                         "expected rounded BPM beyond either allowance boundary to be rejected");

    // Both tracks still fit the Mix, at 1 and 2 away from 128, but their mutual gap of 3 now
    // exceeds 2. Only the neighbour limit can cause the rejections that follow.
    s.maximumBpmDifference = 2;
    PluginTests::expect (! evaluate (slow, fast, 128.0).compatible,
                         "expected target-relative eligibility not to bypass the allowance between tracks");
    PluginTests::expect (! evaluate (slow, fast, 128.0, TransitionKind::savedGem).compatible
                             && ! evaluate (slow, fast, 128.0, TransitionKind::guidedHarmony).compatible
                             && ! evaluate (slow, fast, 128.0, TransitionKind::lockedPair).compatible,
                         "expected saved Gems, guided approvals, and locked sequences to obey BPM allowances");

    // Pitch shifting has to give the same answers as rounded matching here, because these tempos
    // already lie at or next to the target and need no shift.
    for (const auto strategy : { BpmStrategy::roundedMatch, BpmStrategy::pitchShift })
    {
        s.bpmStrategy = strategy;
        s.maximumBpmAdjustment = 0;
        s.maximumBpmDifference = 0;
        // 128.1, 128.49 and the Mix BPM of 128.4 all round to 128, so both gaps are 0 even though
        // the raw values differ.
        const auto from = makeTestTrack ("limit-rounded-from.wav", "C ionian", "C ionian", 128.1);
        auto to = makeTestTrack ("limit-rounded-to.wav", "C ionian", "C ionian", 128.49);

        PluginTests::expect (evaluate (from, to, 128.4).compatible,
                             "expected zero allowances to compare rounded BPM rather than detected decimals");
        // 128.5 rounds up to 129, one step from both the rounded Mix BPM and the other track.
        // Widening one limit at a time then shows that each is enforced on its own.
        to.bpm = 128.5;
        PluginTests::expect (! admitTrackBpm (s, 128.5, 128.4).fitted, "expected zero from Mix BPM to require an exact rounded match");
        s.maximumBpmAdjustment = 1;
        PluginTests::expect (admitTrackBpm (s, 128.5, 128.4).fitted && ! evaluate (from, to, 128.4).compatible,
                             "expected zero between tracks to require equal effective tempos independently of the Mix allowance");
        s.maximumBpmDifference = 1;
        PluginTests::expect (evaluate (from, to, 128.4).compatible,
                             "expected widening both allowances to admit adjacent rounded BPMs in either matching mode");

        // Covers zero, negative and non-finite tempos. The source track keeps its valid 128.1 and
        // both limits are 1 by now, so the destination's tempo alone makes the pair fail.
        for (const auto bpm : { 0.0, -1.0, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity() })
        {
            PluginTests::expect (! admitTrackBpmAt128 (s, bpm).fitted, "expected BPM matching to require usable tempo evidence");
            to.bpm = bpm;
            PluginTests::expect (! evaluate (from, to, 128.0, TransitionKind::savedGem).compatible,
                                 "expected a saved Gem never to excuse missing BPM");
        }
    }

    // Half and double time.
    s.bpmStrategy = BpmStrategy::roundedMatch;
    // With both limits at zero, only an exact doubling or halving can reach the 120 BPM target.
    s.maximumBpmAdjustment = 0;
    s.maximumBpmDifference = 0;
    const auto half = makeTestTrack ("bpm-half-time.wav", "C ionian", "C ionian", 60.0);
    const auto native = makeTestTrack ("bpm-native-time.wav", "C ionian", "C ionian", 120.0);
    const auto doubled = makeTestTrack ("bpm-double-time.wav", "C ionian", "C ionian", 240.0);

    PluginTests::expect (! admitTrackBpmAt120 (s, 60.0).fitted && ! admitTrackBpmAt120 (s, 240.0).fitted,
                         "expected half/double-time candidates to remain excluded by default");

    // The multiplier is used for comparison only: 60 * 2 and 240 * 0.5 both give 120, while the
    // playback ratio stays 1.0 because the audio is not sped up or slowed down.
    s.includeHalfDoubleTime = true;
    const auto h = admitTrackBpmAt120 (s, 60.0);
    const auto n = admitTrackBpmAt120 (s, 120.0);
    const auto d = admitTrackBpmAt120 (s, 240.0);
    PluginTests::expect (fitIs (h, 120.0, 2.0, 1.0, 0),
                         "expected 60 BPM to compare as a native-playback half-time match for a 120 BPM Mix");
    PluginTests::expect (n.comparisonMultiplier == 1.0 && n.fitted, "expected an equally valid native BPM relationship to remain preferred");
    PluginTests::expect (fitIs (d, 120.0, 0.5, 1.0, 0),
                         "expected 240 BPM to compare as a native-playback double-time match for a 120 BPM Mix");
    PluginTests::expect (bpmRelationshipName (h.comparisonMultiplier) == "half-time" && bpmRelationshipName (d.comparisonMultiplier) == "double-time"
                             && bpmRelationshipName (n.comparisonMultiplier).isEmpty(),
                         "expected contextual half/double-time names without an intrinsic label for native matches");

    // The label belongs to the destination: 240 BPM halves to 120, so the transition is described
    // as double-time although the source is native.
    const auto nativeToDouble = evaluate (native, doubled, 120.0);
    PluginTests::expect (nativeToDouble.compatible && nativeToDouble.explanation.contains ("120 BPM equivalent, double-time"),
                         "expected transition presentation to surface the destination's target-relative BPM relationship");

    {
        SolvaranMixDocument::Settings settings;
        settings.strategy = s;
        const auto slotA = makeLockedSlot (half.path);
        auto slotB = makeLockedSlot (native.path);
        slotB.approvedIncomingPath = half.path;
        const auto authored = evaluate (half, native, 120.0);
        slotB.transitionProvenance = buildTransitionProvenance (half, native, settings, "General Purpose", TransitionOrigin::generated,
                                                                120.0, authored, 0);
        // The copy keeps its path, so it still matches the slot and the approved incoming path.
        // Only its BPM differs from what the provenance was built with: 120 now compares with
        // multiplier 1, where 60 needed 2. The effective tempo is 120 in both cases.
        auto reanalysed = half;
        reanalysed.bpm = 120.0;
        const auto explanation = describeIncomingTransition (reanalysed, native, slotA, slotB, settings, 120.0, "General Purpose", false);
        PluginTests::expect (explanation.changedSinceAuthored && explanation.details.contains ("BPM relationship native"),
                             "expected authored contextual BPM relationships to remain durable when the track's authoritative BPM later changes");
    }

    // 61 doubles to 122, which is 2 from the target. Measured before doubling, the gap would be 59
    // and no small allowance could admit it.
    s.maximumBpmAdjustment = 2;
    PluginTests::expect (admitTrackBpmAt120 (s, 61.0).fitted, "expected the Mix BPM allowance to apply after half-time normalization");
    s.maximumBpmAdjustment = 1;
    PluginTests::expect (! admitTrackBpmAt120 (s, 61.0).fitted, "expected normalized half-time BPM outside the Mix allowance to be rejected");

    s.maximumBpmAdjustment = 0;
    // All three tracks normalise to 120, so any order of them satisfies zero allowances.
    const std::vector<SolvaranLibrary::Track> l3 { half, native, doubled };
    auto q3 = makeTestPlannerRequest (l3, 3, s.transitionProfile);
    // The request takes its own copy of the strategy, so later edits to q3.strategy leave s alone
    // and edits to s do not reach q3.
    q3.strategy = s;
    q3.mixBpm = 120.0;
    q3.hasMixBpm = true;
    const auto r = SolvaranMixPlanner::generate (q3);
    PluginTests::expect (Result::succeeded (r) && r.slots.size() == 3,
                         "expected generation to include native, half-time, and double-time tracks when enabled: " + r.message);

    // With the native track in the slot, the half-time and double-time tracks are the two left to
    // offer.
    q3.slots = { openSlotHolding (native.path) };
    const auto guideOnC = exactGuide ("C ionian");
    PluginTests::expect (SolvaranMixPlanner::findGuidedCandidates (q3, 0, guideOnC, 200).size() == 2,
                         "expected Rev Azodev to surface both enabled target-relative BPM relationships");
    // Switched off in the request's copy only. In s the option stays on, which the pitch-shift,
    // keylock and Ignore BPM checks below need.
    q3.strategy.includeHalfDoubleTime = false;
    PluginTests::expect (SolvaranMixPlanner::findGuidedCandidates (q3, 0, guideOnC, 200).empty(),
                         "expected Rev Azodev to hide half/double-time candidates when the option is disabled");

    // The two adjustments are applied in sequence: 60 doubles to 120 for comparison, then one
    // semitone up gives about 127.14, which rounds to 127. The playback ratio is 127 / 120, about
    // 1.0583, and leaves the doubling out.
    s.bpmStrategy = BpmStrategy::pitchShift;
    s.pitchShiftMaximumSemitones = 1;
    const auto shiftedHalf = admitTrackBpm (s, 60.0, 127.0);
    PluginTests::expect (shiftedHalf.fitted && shiftedHalf.effectiveBpm == 127.0 && shiftedHalf.comparisonMultiplier == 2.0
                             && shiftedHalf.pitchShiftSemitones == 1 && std::abs (shiftedHalf.playbackRatio - 1.0583333333333333) <= 1e-12,
                         "expected pitch shifting to operate on the normalized comparison BPM without treating the half-time ratio as a playback change");

    s.bpmStrategy = BpmStrategy::keylock;
    PluginTests::expect (fitIs (admitTrackBpmAt120 (s, 240.0), 120.0, 0.5, 1.0, 0),
                         "expected keylock eligibility to normalize double-time BPM while retaining native SDJ audition and keys");

    // The half/double option is still on here, yet the tempo stays at 60 with multiplier 1 instead
    // of being doubled towards 120.
    s.bpmStrategy = BpmStrategy::none;
    const auto ignored = admitTrackBpmAt120 (s, 60.0);
    PluginTests::expect (ignored.fitted && ignored.effectiveBpm == 60.0 && ignored.comparisonMultiplier == 1.0 && ignored.playbackRatio == 1.0,
                         "expected Ignore BPM to ignore the half/double-time option as well as all BPM limits");

    // Passes s on as it stands. The callee sets its own BPM mode and limits but relies on the
    // transition profile and the one-semitone maximum already set here.
    checkShiftedBpmLimits (s, slow, fast);
}

// Changes the caller's strategy in place and does not restore it. It never sets
// pitchShiftMaximumSemitones, so the caller must have set it to 1 beforehand, or the single-step
// shifts expected below would not be available.
void SolvaranTest::checkShiftedBpmLimits (SolvaranMixPlanner::Strategy& s, const SolvaranLibrary::Track& slow,
                                          const SolvaranLibrary::Track& fast)
{
    const auto evaluate = [&s] (const SolvaranLibrary::Track& from, const SolvaranLibrary::Track& to, double mixBpm)
    {
        return evaluateTransition (from, to, s, TransitionKind::normal, {}, mixBpm);
    };

    // Shifted effective BPM.
    s.includeHalfDoubleTime = false;
    s.bpmStrategy = BpmStrategy::pitchShift;
    s.maximumBpmAdjustment = 0;
    s.maximumBpmDifference = 0;
    // Raised by one semitone, C ionian becomes C# ionian, so the shift has to line up both tempo
    // and key with the second track.
    const auto shifted = makeTestTrack ("limit-shifted.wav", "C ionian", "C ionian", 120.4);
    const auto native = makeTestTrack ("limit-native.wav", "C# ionian", "C# ionian", 127.4);

    // The ratio starts from the rounded tempo: 120.4 becomes 120, one semitone up is about 127.14,
    // rounded to 127, and 127 / 120 is about 1.0583. Dividing by the raw 120.4 would give about
    // 1.0548 and fail the tolerance.
    const auto f = admitTrackBpm (s, 120.4, 127.0);
    PluginTests::expect (f.fitted && f.effectiveBpm == 127.0 && f.pitchShiftSemitones == 1
                             && std::abs (f.playbackRatio - 1.0583333333333333) <= 1e-12,
                         "expected pitch playback, effective BPM, and key transposition to describe the same adjustment");
    PluginTests::expect (evaluate (shifted, native, 127.0).compatible && evaluate (native, shifted, 127.0).compatible
                             && describeBpmAllowanceFailure (s, 120.4, 127.4, 127.0).isEmpty(),
                         "expected 120 shifted to 127 beside native 127 to pass both zero allowances in either direction");

    // With a target of 130, one semitone still lands on 127, exactly 3 away. The ratio therefore
    // has to equal the earlier one and is not stretched to reach 130.
    s.maximumBpmAdjustment = 3;
    s.maximumBpmDifference = 3;
    const auto g = admitTrackBpm (s, 120.4, 130.0);
    PluginTests::expect (g.fitted && g.effectiveBpm == 127.0 && g.pitchShiftSemitones == 1 && g.playbackRatio == f.playbackRatio,
                         "expected an allowed semitone shift to land near the Mix target without forcing a fractional pitch change to hit it");
    s.maximumBpmAdjustment = 2;
    PluginTests::expect (! admitTrackBpm (s, 120.4, 130.0).fitted,
                         "expected the Mix allowance to reject an excessive effective BPM deviation after shifting");

    // Copying keeps the C# ionian key. The path must be replaced because tracks are identified by
    // path, and a shared one would make this the same track as native.
    auto adjacent = native;
    adjacent.path = juce::File::getCurrentWorkingDirectory().getChildFile ("limit-adjacent.wav").getFullPathName();
    adjacent.fileName = "limit-adjacent.wav";
    adjacent.bpm = 128.0;
    // An allowance of 1 admits 128 against the Mix BPM of 127, which leaves the neighbour gap of
    // 128 - 127 = 1 as the only reason for rejection.
    s.maximumBpmAdjustment = 1;
    s.maximumBpmDifference = 0;
    PluginTests::expect (! evaluate (shifted, adjacent, 127.0).compatible,
                         "expected the neighbor allowance to measure the remaining effective difference after shifting");
    s.maximumBpmDifference = 1;
    PluginTests::expect (evaluate (shifted, adjacent, 127.0).compatible,
                         "expected a one BPM effective transition to pass even with an eight BPM original difference");

    // The effective tempos in this order are 127, 127 and 128, so both limits of 1 are met at
    // every step.
    const std::vector<SolvaranLibrary::Track> shiftedTracks { shifted, native, adjacent };
    auto qe = makeTestPlannerRequest (shiftedTracks, 3, s.transitionProfile);
    qe.strategy = s;
    qe.mixBpm = 127.0;
    qe.hasMixBpm = true;
    qe.slots.resize (3);
    // The outer slots are locked and the middle one stays empty. The native track is the only one
    // not yet placed, so it has to fill the gap.
    qe.slots[0] = makeLockedSlot (shifted.path);
    qe.slots[0].intro = true;
    qe.slots[2] = makeLockedSlot (adjacent.path);
    qe.slots[2].closer = true;
    generateInBothSearchModes (qe, [&] (const Result& r)
    {
        PluginTests::expect (Result::succeeded (r) && r.slots.size() == 3 && holdsPath (r, 1, native),
                             "expected each search to plan with effective BPM and transposed keys: " + r.message);
    });

    // Ignore BPM.
    s.bpmStrategy = BpmStrategy::none;
    // Zero limits together with a target of 10 BPM would reject both tracks in any active mode, so
    // a pass shows that neither limit was consulted.
    s.maximumBpmAdjustment = 0;
    s.maximumBpmDifference = 0;
    PluginTests::expect (evaluate (slow, fast, 10.0).compatible && describeBpmAllowanceFailure (s, 127.0, 130.0, 10.0).isEmpty(),
                         "expected Ignore BPM to bypass both stored allowances");
    const auto beatless = makeTestTrack ("bpm-limit-beatless.wav", "C ionian", "C ionian", 0.0);
    const std::vector<SolvaranLibrary::Track> beatlessTracks { beatless };
    auto qb = makeTestPlannerRequest (beatlessTracks, 1, s.transitionProfile);
    qb.strategy = s;
    PluginTests::expect (Result::succeeded (SolvaranMixPlanner::generate (qb)),
                         "expected Ignore BPM to allow beatless generation with zero allowances stored");

    // Routes through every legal step between a locked intro and closer.
    std::vector<SolvaranLibrary::Track> route;
    // Gives tempos of 124, 126, 128, 130, 132 and 134, all in the same key, so tempo alone decides
    // which neighbours are legal.
    for (int i = 0; i < 6; ++i)
        route.push_back (makeTestTrack ("bpm-route-" + juce::String (i) + ".wav", "C ionian", "C ionian", 124.0 + 2.0 * i));

    auto qr = makeTestPlannerRequest (route, 5, s.transitionProfile);
    qr.strategy = s;
    // Changes the request's copy; s itself stays on Ignore BPM. A limit of 4 around 128 admits 124
    // to 132 and leaves out 134, and the neighbour limit allows a single 2 BPM step.
    qr.strategy.bpmStrategy = BpmStrategy::roundedMatch;
    qr.strategy.maximumBpmAdjustment = 4;
    qr.strategy.maximumBpmDifference = 2;
    qr.mixBpm = 128.0;
    qr.hasMixBpm = true;
    qr.slots.resize (5);
    // From 124 to 132 is 8 BPM over four transitions of at most 2 each, so the route must take
    // every track in turn and only one answer is possible.
    qr.slots[0] = makeLockedSlot (route[0].path);
    qr.slots[0].intro = true;
    qr.slots[4] = makeLockedSlot (route[4].path);
    qr.slots[4].closer = true;
    generateInBothSearchModes (qr, [&] (const Result& r)
    {
        PluginTests::expect (Result::succeeded (r) && r.slots.size() == 5, "expected a complete route through every legal BPM step: " + r.message);
        for (int i = 0; i < 5; ++i)
            PluginTests::expect (holdsPath (r, i, route[(size_t) i]),
                                 "expected each generated boundary to obey both allowances, including intro and closer");
    });

    // Without a set Mix BPM, the target comes from the first track's rounded tempo, here 124. The
    // locked closer at 132 is then 8 away, beyond the limit of 4, even though each single step is
    // legal.
    qr.hasMixBpm = false;
    qr.mixBpm = 0.0;
    PluginTests::expect (! Result::succeeded (SolvaranMixPlanner::generate (qr)),
                         "expected Auto Mix BPM to enforce one fixed range instead of accumulating legal pairwise steps");
    // Restores the fixed target, which the locked request and the candidate checks below read from
    // qr.
    qr.hasMixBpm = true;
    qr.mixBpm = 128.0;

    // At 127 and 130, both tracks are within 4 of the Mix BPM, but their gap of 3 exceeds the
    // neighbour limit of 2. With both slots locked there is no other track to turn to.
    SolvaranMixPlanner::Request q2 (libraryOf ({ slow, fast }));
    q2.strategy = qr.strategy;
    q2.mixBpm = qr.mixBpm;
    q2.hasMixBpm = true;
    q2.targetTrackCount = 2;
    q2.slots = { makeLockedSlot (slow.path), makeLockedSlot (fast.path) };
    PluginTests::expect (! Result::succeeded (SolvaranMixPlanner::generate (q2)),
                         "expected an impossible fully locked route to fail instead of bypassing allowances");

    // Rev Azodev and replacements.
    qr.slots = { openSlotHolding (route[0].path) };
    const auto routeCandidates = SolvaranMixPlanner::findGuidedCandidates (qr, 0, exactGuide ("C ionian"), 200);
    PluginTests::expect (routeCandidates.size() == 1 && routeCandidates.front().trackIndex == 1,
                         "expected Rev Azodev to offer only candidates within both BPM allowances");

    // The guide names C# because the held track sounds in that key once shifted. The other two
    // tracks are native C# at 127 and 128, both within 1 of its effective 127.
    qe.slots = { openSlotHolding (shifted.path) };
    PluginTests::expect (SolvaranMixPlanner::findGuidedCandidates (qe, 0, exactGuide ("C# ionian"), 200).size() == 2,
                         "expected Rev Azodev to compare shifted effective tempos and keys");

    // Indices 3 to 5 are the alternatives under test, with effective tempos of 127 (120 shifted),
    // 126 (native) and 129 (122 shifted, about 129.26 before rounding).
    qe.library = libraryOf ({ shifted, native, adjacent,
                              makeTestTrack ("limit-shifted-alternative.wav", "C ionian", "C ionian", 120.2),
                              makeTestTrack ("limit-low-alternative.wav", "C# ionian", "C# ionian", 126.0),
                              makeTestTrack ("limit-high-alternative.wav", "C ionian", "C ionian", 122.0) });
    // Raising the limit to 2 lets 126 and 129 pass against the Mix BPM of 127, which leaves the
    // neighbours to decide. Slot 1 sits between 127 and 128 with a limit of 1, so 126 is too far
    // from 128 and 129 too far from 127.
    qe.strategy.maximumBpmAdjustment = 2;
    qe.slots = { openSlotHolding (shifted.path), openSlotHolding (native.path), openSlotHolding (adjacent.path) };
    const auto shiftedAlternatives = SolvaranMixPlanner::sameKeyAlternatives (qe, 1);
    PluginTests::expect (shiftedAlternatives.size() == 2 && containsIndex (shiftedAlternatives, 3),
                         "expected same-key alternatives to check both effective BPM boundaries after pitch shifting");

    // The route fills indices 0 to 5, so the added tracks become 6, 7 and 8. Between neighbours at
    // 124 and 128 with a limit of 2, only 126 works: 124.1 rounds to 124 and is 4 from the next
    // track, 127.9 rounds to 128 and is 4 from the previous one.
    auto withReplacements = route;
    withReplacements.push_back (makeTestTrack ("bpm-replacement-good.wav", "C ionian", "C ionian", 126.0));
    withReplacements.push_back (makeTestTrack ("bpm-replacement-low.wav", "C ionian", "C ionian", 124.1));
    withReplacements.push_back (makeTestTrack ("bpm-replacement-high.wav", "C ionian", "C ionian", 127.9));
    qr.library = libraryOf (withReplacements);
    qr.slots = { openSlotHolding (route[0].path), openSlotHolding (route[1].path), openSlotHolding (route[2].path) };
    const auto replacements = SolvaranMixPlanner::sameKeyAlternatives (qr, 1);
    PluginTests::expect (containsIndex (replacements, 6) && ! containsIndex (replacements, 7) && ! containsIndex (replacements, 8),
                         "expected replacements to satisfy both incoming and outgoing BPM differences");
    // The track now in the slot runs at 134, over the limit to the Mix and to both neighbours.
    // Candidates must be judged against the neighbours and not against the track they replace.
    qr.slots[1].path = route[5].path;
    PluginTests::expect (containsIndex (SolvaranMixPlanner::sameKeyAlternatives (qr, 1), 6),
                         "expected a track made incompatible by new allowances to remain replaceable by a legal candidate");

    // An authored explanation under tightened allowances.
    SolvaranMixDocument::Settings settings;
    settings.strategy = qr.strategy;
    // The 3 BPM gap between the tracks is legal at this setting, so the transition is authored as
    // compatible. The provenance has to be built before the limit drops to 2 below, otherwise
    // there would be no change to detect.
    settings.strategy.maximumBpmDifference = 3;
    const auto slotA = makeLockedSlot (slow.path);
    auto slotB = makeLockedSlot (fast.path);
    slotB.approvedIncomingPath = slow.path;
    const auto authored = evaluateTransition (slow, fast, settings.strategy, TransitionKind::guidedHarmony,
                                              authorised (TransitionKind::guidedHarmony), 128.0);
    slotB.transitionProvenance = buildTransitionProvenance (slow, fast, settings, "General Purpose", TransitionOrigin::guidedTarget,
                                                            128.0, authored, 0);
    settings.strategy.maximumBpmDifference = 2;
    const auto x = describeIncomingTransition (slow, fast, slotA, slotB, settings, 128.0, "General Purpose", true);
    PluginTests::expect (x.changedSinceAuthored && ! x.incoming.compatible && x.summary == authored.explanation
                             && x.details.contains ("allowance between tracks"),
                         "expected authored explanations to survive while current effective BPM failures are flagged");
}
