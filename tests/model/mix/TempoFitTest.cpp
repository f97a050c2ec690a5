/*
 * Checks how a track's tempo and key are judged against a mix strategy. fitTrackBpm works out the
 * effective tempo and admitTrackBpm additionally holds it to the strategy's allowance, while
 * describeBpmAllowanceFailure puts a failed limit into words. The remaining tests cover the
 * exact-match id parsers and the helpers that classify, normalize and transpose track keys.
 */
#include <gtest/gtest.h>

#include "model/mix/SolvaranMixTrackKeys.h"

TEST (TempoFit, RoundedMatchNeedsTheRoundedMixBpmWithinTheAllowance)
{
    SolvaranMixPlanner::Strategy strategy;
    // 125.4 is rounded to 125 before anything is compared. The fit succeeds although 125 is 1 BPM
    // away from the mix, because the allowance is not applied at this stage.
    const auto fit = fitTrackBpm (strategy, 125.4, 126.0);
    EXPECT_TRUE (fit.fitted);
    EXPECT_EQ (fit.effectiveBpm, 125.0);

    // The default allowance is too small for the 1 BPM between 125 and 126; raising it to 1 admits
    // the track, so the limit is inclusive.
    EXPECT_FALSE (admitTrackBpm (strategy, 125.4, 126.0).fitted);
    strategy.maximumBpmAdjustment = 1;
    EXPECT_TRUE (admitTrackBpm (strategy, 125.4, 126.0).fitted);

    // A mix BPM of zero cannot be fitted, and neither can a track whose tempo rounds to zero, as
    // 0.4 does.
    EXPECT_FALSE (fitTrackBpm (strategy, 125.0, 0.0).fitted);
    EXPECT_FALSE (fitTrackBpm (strategy, 0.4, 120.0).fitted);
}

TEST (TempoFit, PitchShiftPicksTheNearestWholeSemitone)
{
    SolvaranMixPlanner::Strategy strategy;
    strategy.bpmStrategy = BpmStrategy::pitchShift;
    strategy.pitchShiftMaximumSemitones = 7;    // used as 2

    // 12 * log2(127 / 120) is about 0.98, so one semitone lands within 2 cents and the track takes
    // on the mix tempo.
    const auto up = fitTrackBpm (strategy, 120.0, 127.0);
    EXPECT_EQ (up.effectiveBpm, 127.0);
    EXPECT_EQ (up.pitchShiftSemitones, 1);

    // Without an acceptable semitone the result keeps the track's own tempo and a shift of 0.
    const auto slow = fitTrackBpm (strategy, 60.0, 64.0);     // 64 is 11.73 cents off a semitone
    EXPECT_EQ (slow.effectiveBpm, 60.0);
    EXPECT_EQ (slow.pitchShiftSemitones, 0);
}

TEST (TempoFit, HalfAndDoubleTimeOnlyWhenAsked)
{
    SolvaranMixPlanner::Strategy strategy;
    EXPECT_EQ (fitTrackBpm (strategy, 64.0, 128.0).effectiveBpm, 64.0);

    strategy.includeHalfDoubleTime = true;
    // 64 * 2 equals the mix tempo exactly, so the default allowance suffices. The factor is
    // reported in comparisonMultiplier.
    const auto fit = admitTrackBpm (strategy, 64.0, 128.0);
    EXPECT_TRUE (fit.fitted);
    EXPECT_EQ (fit.effectiveBpm, 128.0);
    EXPECT_EQ (fit.comparisonMultiplier, 2.0);
}

TEST (TempoFit, StrategyNoneAdmitsAnyTrack)
{
    SolvaranMixPlanner::Strategy strategy;
    strategy.bpmStrategy = BpmStrategy::none;
    // With no BPM strategy even an undetected tempo is admitted, and effectiveBpm stays 0. Code
    // that divides by it cannot rely on fitted alone.
    const auto fit = admitTrackBpm (strategy, 0.0, 128.0);
    EXPECT_TRUE (fit.fitted);
    EXPECT_EQ (fit.effectiveBpm, 0.0);
}

TEST (TempoFit, AllowanceFailuresNameTheirSubject)
{
    struct Case { BpmStrategy strategy; bool halfDouble; int adjustment, difference; double a, b; const char* text; };
    // Tempos are judged against a mix BPM of 125. In the first row both limits are exceeded, and
    // the distance from the mix is reported first. With an adjustment of 1, 124 and 126 pass that
    // check but still lie 2 apart, so the limit between tracks decides. Reaching a limit exactly
    // gives an empty string, and so does strategy none, even with a missing BPM.
    const Case cases[] = {
        { BpmStrategy::roundedMatch, false, 0, 0, 124.0, 126.0, "Effective BPM exceeds the 0 BPM allowance from Mix BPM" },
        { BpmStrategy::roundedMatch, false, 1, 1, 124.0, 126.0, "Effective BPM exceeds the 1 BPM allowance between tracks" },
        { BpmStrategy::keylock, true, 0, 0, 124.0, 126.0, "Normalized original BPM exceeds the 0 BPM allowance from Mix BPM" },
        { BpmStrategy::roundedMatch, false, 1, 2, 124.0, 126.0, "" },
        { BpmStrategy::roundedMatch, false, 1, 2, 0.0, 126.0, "BPM limits require detected BPM for every track" },
        { BpmStrategy::none, false, 0, 0, 0.0, 126.0, "" },
    };

    for (const auto& c : cases)
    {
        SolvaranMixPlanner::Strategy strategy;
        strategy.bpmStrategy = c.strategy;
        strategy.includeHalfDoubleTime = c.halfDouble;
        strategy.maximumBpmAdjustment = c.adjustment;
        strategy.maximumBpmDifference = c.difference;
        EXPECT_EQ (describeBpmAllowanceFailure (strategy, c.a, c.b, 125.0), c.text);
    }

    SolvaranMixPlanner::Strategy strategy;
    EXPECT_TRUE (admitTrackBpmAt128 (strategy, 128.2).fitted);
    EXPECT_FALSE (admitTrackBpmAt120 (strategy, 128.2).fitted);
}

TEST (TempoFit, ExactIdParsersRefuseEveryOtherSpelling)
{
    EXPECT_EQ (parseBpmStrategy (juce::String ("keylock")), BpmStrategy::keylock);
    EXPECT_EQ (parseKeyChangePolicy (juce::String ("require-changing")), KeyChangePolicy::requireChanging);
    EXPECT_EQ (parseKeyMatchingScope (juce::String ("whole-track")), KeyMatchingScope::wholeTrack);
    EXPECT_EQ (parseSearchMode (juce::String ("optimal")), SearchMode::optimal);
    EXPECT_EQ (parseTransitionApproval (juce::String ("saved-gem")), TransitionApproval::savedGem);
    EXPECT_EQ (parseTransitionOrigin (juce::String ("guided-target")), TransitionOrigin::guidedTarget);

    // Parsing neither trims nor folds case, so stored ids must match to the letter.
    for (const char* text : { "Keylock", " keylock", "keylock ", "key_lock", "" })
        EXPECT_FALSE (parseBpmStrategy (juce::String (text)).has_value()) << text;

    EXPECT_FALSE (parseSearchMode (juce::String ("Optimal")).has_value());
    EXPECT_EQ (transitionApprovalId (TransitionApproval::guidedHarmony), "guided-harmony");
    // A value outside the known origins yields an empty id.
    EXPECT_EQ (transitionOriginId ((TransitionOrigin) 4), "");
}

TEST (TempoFit, TrackKeysStabilityAndTransposition)
{
    SolvaranLibrary::Track minor;
    minor.keyRootValue = 3;
    minor.keyMode = "minor";
    // "minor" maps to mode 1, the same index as aeolian.
    EXPECT_EQ (trackStartKey (minor), (Kv7Key { 3, 1 }));
    EXPECT_TRUE (trackHasStableKey (minor));
    EXPECT_FALSE (trackHasChangingKey (minor));

    SolvaranLibrary::Track changing = minor;
    changing.endKey = "C ionian";
    EXPECT_TRUE (trackHasChangingKey (changing));
    EXPECT_FALSE (trackHasStableKey (changing));

    SolvaranLibrary::Track locrian;
    locrian.key = "C locrian";
    // Stable and changing are not opposites: a locrian or missing key is neither, so one cannot be
    // computed by negating the other.
    EXPECT_FALSE (trackHasStableKey (locrian));
    EXPECT_FALSE (trackHasChangingKey (locrian));
    EXPECT_FALSE (keyAllowedByStrategy (trackStartKey (locrian), SolvaranMixPlanner::Strategy {}));
    EXPECT_FALSE (trackHasStableKey (SolvaranLibrary::Track {}));

    // 1 - 3 is -2, which wraps to root 10; the mode is untouched.
    EXPECT_EQ (transposeKey ({ 1, 0 }, -3), (Kv7Key { 10, 0 }));
    // Mode 5 is the last one kept. Mode 6 resets the whole key, root included, to the default.
    EXPECT_EQ (normalizedKey ({ 3, 6 }), Kv7Key {});
    EXPECT_EQ (normalizedKey ({ 3, 5 }), (Kv7Key { 3, 5 }));
    EXPECT_EQ (parseTrackKeyText ("C ionian"), parseKeyText ("C ionian"));
}
