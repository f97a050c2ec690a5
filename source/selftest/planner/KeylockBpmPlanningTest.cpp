/*
 * Exercises keylock tempo rules from single-track admission up to whole-Mix generation, guided
 * candidates and same-key replacement. Two separate limits apply throughout: a track's distance
 * from the Mix target, and the gap between neighbouring tracks, both measured on original BPMs
 * rounded to whole numbers. One strategy object is changed step by step and read by reference in
 * the helper lambdas, so each check depends on the values set just before it. The planner request
 * receives its own copy of that strategy once the limits are back at 3.
 */
#include "selftest/planner/PlannerTestSupport.h"

using namespace plannerSelfTest;
using SolvaranMixPlanner::Result;
using SolvaranMixPlanner::TransitionKind;

void SolvaranTest::runKeylockBPMPlanningAndNativeAuditionTest()
{
    SolvaranMixPlanner::Strategy s;
    s.transitionProfile = SolvaranTransitionProfile::fromRuleKind (SolvaranRelationRuleKind::steadyHarmony);
    // The allowed roots are a bit mask indexed by pitch class, and here just the bit for C is set.
    s.allowedRoots = (std::uint16_t) (1 << parsePitchClass ("C"));
    s.bpmStrategy = BpmStrategy::keylock;
    s.maximumBpmAdjustment = 3;
    s.maximumBpmDifference = 3;
    s.useChromaDetailRanking = false;

    // Capturing s by reference lets later edits to the limits or mode take effect without
    // rebuilding the lambda. Every kind other than normal is given an authorising record, so a
    // rejection is not caused by a missing approval.
    const auto evaluate = [&s] (const SolvaranLibrary::Track& from, const SolvaranLibrary::Track& to, double mixBpm,
                                TransitionKind kind = TransitionKind::normal)
    {
        const auto record = kind == TransitionKind::normal ? SolvaranMixPlanner::TransitionKindRecord {} : authorised (kind);
        return evaluateTransition (from, to, s, kind, record, mixBpm);
    };
    const auto admittedAt128 = [&s] (std::initializer_list<double> bpms, bool admitted)
    {
        // Every listed tempo has to give the same outcome, so one call can cover both ends of a
        // range.
        return std::all_of (bpms.begin(), bpms.end(), [&] (double bpm) { return admitTrackBpmAt128 (s, bpm).fitted == admitted; });
    };

    const auto slow = makeTestTrack ("keylock-slow.wav", "C ionian", "C ionian", 125.4);
    const auto native = makeTestTrack ("keylock-native.wav", "C ionian", "C ionian", 128.4);

    // 125.4 rounds to 125 and the 128.4 target to 128, which is a distance of exactly 3 and so
    // still fits. The effective BPM stays at 125 with a ratio of 1.0 because keylock admission
    // leaves playback at the native speed.
    const auto k = admitTrackBpm (s, 125.4, 128.4);
    PluginTests::expect (k.fitted && k.effectiveBpm == 125.0 && k.playbackRatio == 1.0 && k.pitchShiftSemitones == 0 && k.semitones == 0.0,
                         "expected original rounded BPM for keylock allowances with native audition and untransposed keys");

    const auto e = evaluate (slow, native, 128.4);
    PluginTests::expect (e.compatible && e.explanation.contains ("128 BPM, keylock") && describeBpmAllowanceFailure (s, 125.4, 128.4, 128.4).isEmpty(),
                         "expected original tempo bounds to pass while the transition names the planned keylock target");
    // Rounding comes before the comparison: 124.5 becomes 125 and 131.49 becomes 131, each 3 from
    // 128, although the raw distances are about 3.5.
    PluginTests::expect (admittedAt128 ({ 124.5, 131.49 }, true), "expected inclusive original rounded BPM boundaries around the Mix target");
    // 124.49 rounds down to 124 and 131.5 rounds up to 132, each 4 away and over the allowance of
    // 3.
    PluginTests::expect (admittedAt128 ({ 124.49, 131.5 }, false), "expected keylock to reject original tempos outside the Mix allowance");

    // Each invalid value is tried first as the track's tempo and then as the Mix target.
    for (const auto bpm : { 0.0, -1.0, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity() })
        PluginTests::expect (! admitTrackBpmAt128 (s, bpm).fitted && ! admitTrackBpm (s, 128.0, bpm).fitted,
                             "expected keylock planning to require valid original and target BPM");

    // A copy keeps s in keylock mode while the two modes are compared on tempos well outside, just
    // outside and just inside the range.
    auto s2 = s;
    s2.bpmStrategy = BpmStrategy::roundedMatch;
    for (const auto bpm : { 60.0, 100.0, 124.49, 124.5, 128.49, 131.49, 131.5, 200.0 })
    {
        const auto a = admitTrackBpmAt128 (s, bpm);
        const auto b = admitTrackBpmAt128 (s2, bpm);
        PluginTests::expect (a.fitted == b.fitted && a.effectiveBpm == b.effectiveBpm, "expected keylock and Same Mix BPM to select the same original tempos");
    }

    // With no allowance 125.4 fails as 125, while 128.4 passes because it rounds to 128 despite
    // the raw difference of 0.4.
    s.maximumBpmAdjustment = 0;
    PluginTests::expect (admittedAt128 ({ 125.4 }, false) && admittedAt128 ({ 128.4 }, true), "expected zero Mix allowance to require original rounded matches");

    // The Mix allowance goes back to 3 so that both tracks are admitted on their own, leaving the
    // neighbour gap of 128 - 125 = 3 as the reason for rejection.
    s.maximumBpmAdjustment = 3;
    s.maximumBpmDifference = 0;
    PluginTests::expect (! evaluate (slow, native, 128.0).compatible && ! evaluate (slow, native, 128.0, TransitionKind::guidedHarmony).compatible
                             && ! evaluate (slow, native, 128.0, TransitionKind::savedGem).compatible
                             && ! evaluate (slow, native, 128.0, TransitionKind::lockedPair).compatible,
                         "expected zero between tracks to reject different original BPMs even for approved or locked transitions");

    s.maximumBpmDifference = 2;
    PluginTests::expect (! evaluate (slow, native, 128.0).compatible && ! evaluate (native, slow, 128.0).compatible,
                         "expected the original neighbor gap to apply in both directions");
    s.maximumBpmDifference = 3;
    PluginTests::expect (evaluate (slow, native, 128.0).compatible && evaluate (native, slow, 128.0).compatible,
                         "expected the original neighbor boundary to be inclusive");

    auto slowCopy = slow;
    slowCopy.bpm = 120.0;
    auto nativeCopy = native;
    nativeCopy.bpm = 127.0;
    // An allowance of 8 admits both 120 and 127 against 128, so the neighbour gap of 7 against a
    // limit of 3 has to do the rejecting.
    s.maximumBpmAdjustment = 8;
    PluginTests::expect (! evaluate (slowCopy, nativeCopy, 128.0).compatible,
                         "expected a three BPM neighbor allowance to reject 120 to 127 even though keylock could bring both to 128");
    // The gap is now 2, and the tracks lie 7 and 5 from the 127 target, so both limits hold.
    nativeCopy.bpm = 122.0;
    PluginTests::expect (evaluate (slowCopy, nativeCopy, 127.0).compatible, "expected keylock to retain original C keys for nearby source tempos");

    // The pair that keylock has just accepted must fail here with unchanged limits, because
    // changing the playback ratio also moves the pitch.
    s.bpmStrategy = BpmStrategy::pitchShift;
    PluginTests::expect (! evaluate (slowCopy, nativeCopy, 127.0).compatible && admitTrackBpm (s, 120.0, 127.0).playbackRatio != 1.0,
                         "expected pitch-shift mode to retain its audible transposition and different effective key");

    // Restores the mode and Mix allowance, since s is copied into the planner request below. The
    // neighbour limit is already 3.
    s.bpmStrategy = BpmStrategy::keylock;
    s.maximumBpmAdjustment = 3;
    const auto fast = makeTestTrack ("keylock-fast.wav", "C ionian", "C ionian", 131.0);
    // Positions in this list are used as track indices further down. Between slow at 125 and fast
    // at 131 just a track at 128 is within 3 of both, and here that is native. The 132.5 track
    // breaks the Mix allowance, and the last one has the wrong root and lies 5 from fast.
    const std::vector<SolvaranLibrary::Track> tracks { slow, native, fast, makeTestTrack ("keylock-too-fast.wav", "C ionian", "C ionian", 132.5),
                                                       makeTestTrack ("keylock-wrong-key.wav", "C# ionian", "C# ionian", 126.0) };
    auto qk = makeTestPlannerRequest (tracks, 3, s.transitionProfile);
    qk.strategy = s;
    qk.mixBpm = 128.0;
    qk.hasMixBpm = true;
    qk.nodeAllowance = 0;
    auto intro = makeLockedSlot (slow.path);
    intro.intro = true;
    auto closer = makeLockedSlot (fast.path);
    closer.closer = true;
    // Both ends are locked and the middle is left empty, so the planner has a single slot to
    // choose.
    qk.slots = { intro, {}, closer };
    for (const auto mode : { SearchMode::automatic, SearchMode::optimal })
    {
        qk.searchMode = mode;
        const auto r = SolvaranMixPlanner::generate (qk);
        PluginTests::expect (Result::succeeded (r) && r.slots.size() == 3 && holdsPath (r, 1, native),
                             "expected keylock generation to respect original keys and both original-tempo bounds: " + r.message);
    }

    // The library and locked ends are the ones that just succeeded, and the search mode stays at
    // optimal from the loop. Only the fixed target is taken away.
    qk.hasMixBpm = false;
    qk.mixBpm = 0.0;
    PluginTests::expect (! Result::succeeded (SolvaranMixPlanner::generate (qk)),
                         "expected automatic Mix BPM to keep one target instead of accumulating keylocked tempo changes");
    qk.hasMixBpm = true;
    qk.mixBpm = 128.0;

    SolvaranMixPlanner::Slot current;
    current.path = slow.path;
    qk.slots = { current };
    // From slow at 125, fast at 131 is within the Mix allowance but 6 away as a neighbour. The C#
    // track fits by tempo but not by key, which leaves index 1.
    const auto candidates = SolvaranMixPlanner::findGuidedCandidates (qk, 0, exactGuide ("C ionian"), 200);
    PluginTests::expect (candidates.size() == 1 && candidates.front().trackIndex == 1,
                         "expected Rev Azodev to enforce the original neighbor gap as well as the Mix allowance and original key");

    auto withAlternatives = tracks;
    // Appending keeps the earlier indices valid and gives this track index 5. It rounds to 128,
    // the one whole BPM within 3 of both neighbours.
    withAlternatives.push_back (makeTestTrack ("keylock-alternative.wav", "C ionian", "C ionian", 128.49));
    qk.library = libraryOf (withAlternatives);
    qk.slots = { current, current, current };
    qk.slots[1].path = native.path;
    qk.slots[2].path = fast.path;
    // Two results are expected because native, already in the slot, also rounds to 128 and is
    // counted along with index 5.
    const auto alternatives = SolvaranMixPlanner::sameKeyAlternatives (qk, 1);
    PluginTests::expect (alternatives.size() == 2 && std::find (alternatives.begin(), alternatives.end(), 5) != alternatives.end(),
                         "expected same-key replacement to use original keys and tempos");

    // These become indices 6 and 7. Both are within 3 of the 128 target, but 127 is 4 below fast
    // at 131 and 129 is 4 above slow at 125, so each fails against one neighbour.
    withAlternatives.push_back (makeTestTrack ("keylock-below-neighbors.wav", "C ionian", "C ionian", 127.0));
    withAlternatives.push_back (makeTestTrack ("keylock-above-neighbors.wav", "C ionian", "C ionian", 129.0));
    qk.library = libraryOf (withAlternatives);
    const auto outside = SolvaranMixPlanner::sameKeyAlternatives (qk, 1);
    PluginTests::expect (std::find (outside.begin(), outside.end(), 6) == outside.end() && std::find (outside.begin(), outside.end(), 7) == outside.end(),
                         "expected replacements inside the Mix range to fail either original-tempo neighbor boundary");
}
