#include "selftest/planner/PlannerTestSupport.h"

using namespace plannerSelfTest;

void SolvaranTest::runTransitionBPMPolicyTest()
{
    SolvaranMixPlanner::Strategy strategy;
    strategy.transitionProfile = SolvaranTransitionProfile::fromRuleKind (SolvaranRelationRuleKind::steadyHarmony);

    auto outgoing = makeTestTrack ("from.wav", "Gm aeolian", "C ionian", 128.2);
    auto incoming = makeTestTrack ("to.wav", "C aeolian", {}, 128.4);
    const auto evaluateAt = [&strategy] (const SolvaranLibrary::Track& from, const SolvaranLibrary::Track& to, double mixBpm)
    {
        return evaluateTransition (from, to, strategy, SolvaranMixPlanner::TransitionKind::normal, {}, mixBpm);
    };

    PluginTests::expect (roundMixBpm (BpmStrategy::none, 120.4) == 120.4 && roundMixBpm (BpmStrategy::roundedMatch, 120.4) == 120.0
                             && roundMixBpm (BpmStrategy::pitchShift, 120.4) == 120.0 && roundMixBpm (BpmStrategy::keylock, 120.4) == 120.0,
                         "expected only rounded BPM strategies to replace the detected decimal with their integer assumption");

    incoming.startKey = "C ionian";
    outgoing.endKey = "C ionian";
    outgoing.bpm = 120.49;
    incoming.bpm = 120.51;
    PluginTests::expect (! evaluateAt (outgoing, incoming, SolvaranMixPlanner::roundedBpm (outgoing.effectiveBpm())).compatible,
                         "expected rounded BPM matching to split values on opposite sides of the nearest-integer boundary");

    outgoing.bpm = 120.5;
    incoming.bpm = 121.49;
    PluginTests::expect (evaluateAtRoundedBpm (outgoing, incoming, strategy).compatible,
                         "expected rounded BPM matching to round a positive half value upward");

    outgoing.bpm = 128.2;
    incoming.bpm = 129.1;
    PluginTests::expect (! evaluateAtRoundedBpm (outgoing, incoming, strategy).compatible,
                         "expected rounded BPM mismatch to reject a transition");

    strategy.bpmStrategy = BpmStrategy::pitchShift;
    strategy.pitchShiftMaximumSemitones = 2;
    strategy.pitchShiftToleranceCents = 5.0;
    incoming.startKey = "D ionian";
    incoming.bpm = outgoing.bpm * 1.122462048309373;
    const auto twoUp = evaluateAtRoundedBpm (outgoing, incoming, strategy);
    PluginTests::expect (twoUp.compatible && twoUp.pitchShiftSemitones == -2,
                         "expected a track two semitone steps above the Mix BPM to play and match two semitones lower");

    strategy.pitchShiftMaximumSemitones = 8;
    incoming.startKey = "D# ionian";
    incoming.bpm = outgoing.bpm * 1.189207115002721;
    PluginTests::expect (! evaluateAtRoundedBpm (outgoing, incoming, strategy).compatible,
                         "expected the pitch-shift strategy to enforce its two-semitone hard ceiling");

    strategy.pitchShiftMaximumSemitones = 1;
    outgoing.bpm = 120.4;
    // Copies of the outgoing track keep its file name and path.
    const auto copyOfOutgoing = [&outgoing] (const juce::String& key, double bpm)
    {
        auto copy = outgoing;
        copy.startKey = copy.key = copy.endKey = key;
        copy.bpm = bpm;
        return copy;
    };
    const auto shifted = copyOfOutgoing ("C# ionian", 127.4);
    const auto far = copyOfOutgoing ("D ionian", 135.4);

    const auto shiftedFit = admitTrackBpm (strategy, 127.4, 120.4);
    PluginTests::expect (shiftedFit.fitted && std::abs (shiftedFit.playbackRatio - 0.9448818897637795) <= 1e-12
                             && shiftedFit.pitchShiftSemitones == -1,
                         "expected pitch-shift matching and playback to use the rounded source and Mix BPM values");
    PluginTests::expect (evaluateAt (outgoing, shifted, 120.4).compatible,
                         "expected a one-semitone rounded track to match the fixed Mix BPM using its shifted key");
    PluginTests::expect (! evaluateAt (shifted, far, 120.4).compatible,
                         "expected every rounded track to remain within the fixed Mix BPM range instead of accumulating valid pairwise steps");

    strategy.pitchShiftToleranceCents = 1.0;
    outgoing.bpm = 132.0;
    const auto native = copyOfOutgoing ("C ionian", 132.4);
    const auto adjacent = copyOfOutgoing ("C ionian", 133.0);

    const auto nativeFit = admitTrackBpm (strategy, 132.4, 132.0);
    const auto nativeEvaluation = evaluateAt (outgoing, native, 132.0);
    PluginTests::expect (nativeFit.fitted && nativeFit.playbackRatio == 1.0 && nativeEvaluation.compatible
                             && nativeFit.pitchShiftSemitones == 0 && nativeEvaluation.pitchShiftSemitones == 0
                             && nativeEvaluation.explanation.contains ("native"),
                         "expected pitch-shift mode to include and identify every rounded Mix-BPM match without changing its playback rate or key");

    strategy.pitchShiftToleranceCents = 15.0;
    const auto adjacentFit = admitTrackBpm (strategy, 133.0, 132.0);
    PluginTests::expect (! adjacentFit.fitted && adjacentFit.playbackRatio == 1.0 && adjacentFit.pitchShiftSemitones == 0
                             && ! evaluateAt (outgoing, adjacent, 132.0).compatible,
                         "expected adjacent BPMs to remain native and ineligible instead of becoming a fractional or zero-semitone "
                         "pitch step when a rule exceeds the persisted tolerance ceiling");

    strategy.bpmStrategy = BpmStrategy::none;
    outgoing.bpm = 0.0;
    incoming.startKey = "C ionian";
    incoming.bpm = 0.0;
    const auto ignored = evaluateAt (outgoing, incoming, SolvaranMixPlanner::roundedBpm (outgoing.effectiveBpm()));
    PluginTests::expect (ignored.compatible && ignored.explanation.contains ("BPM ignored"),
                         "expected Ignore BPM to accept and explain a transition with no detected tempo");

    const auto none = parseBpmStrategy ("none");
    PluginTests::expect (none.has_value() && *none == BpmStrategy::none
                             && juce::String (bpmStrategyInfo ((int) BpmStrategy::none).id) == "none",
                         "expected the disabled BPM strategy to round trip through its stable ID");

    PluginTests::expect (SolvaranMixPlanner::Strategy {}.keyMatchingScope == KeyMatchingScope::splitTrack
                             && parseKeyMatchingScope ("whole-track") == std::optional<KeyMatchingScope> (KeyMatchingScope::wholeTrack),
                         "expected start/end matching to remain the default and both matching scopes to have stable IDs");

    struct PolicyRow { const char* id; std::optional<KeyChangePolicy> policy; };
    const PolicyRow policies[] {
        { "require-stable", KeyChangePolicy::requireStable },
        { "prefer-stable", KeyChangePolicy::preferStable },
        { "allow-equally", KeyChangePolicy::allowEqually },
        { "prefer-changing", KeyChangePolicy::preferChanging },
        { "require-changing", KeyChangePolicy::requireChanging },
        { "exclude", std::nullopt },
    };
    for (const auto& row : policies)
        PluginTests::expect (parseKeyChangePolicy (row.id) == row.policy,
                             "expected every key-change policy to round trip through its stable ID");
}
