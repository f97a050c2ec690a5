#include <gtest/gtest.h>

#include "model/mix/SolvaranMixTrackKeys.h"

TEST (TempoFit, RoundedMatchNeedsTheRoundedMixBpmWithinTheAllowance)
{
    SolvaranMixPlanner::Strategy strategy;
    const auto fit = fitTrackBpm (strategy, 125.4, 126.0);
    EXPECT_TRUE (fit.fitted);
    EXPECT_EQ (fit.effectiveBpm, 125.0);

    EXPECT_FALSE (admitTrackBpm (strategy, 125.4, 126.0).fitted);
    strategy.maximumBpmAdjustment = 1;
    EXPECT_TRUE (admitTrackBpm (strategy, 125.4, 126.0).fitted);

    EXPECT_FALSE (fitTrackBpm (strategy, 125.0, 0.0).fitted);
    EXPECT_FALSE (fitTrackBpm (strategy, 0.4, 120.0).fitted);
}

TEST (TempoFit, PitchShiftPicksTheNearestWholeSemitone)
{
    SolvaranMixPlanner::Strategy strategy;
    strategy.bpmStrategy = BpmStrategy::pitchShift;
    strategy.pitchShiftMaximumSemitones = 7;    // used as 2

    const auto up = fitTrackBpm (strategy, 120.0, 127.0);
    EXPECT_EQ (up.effectiveBpm, 127.0);
    EXPECT_EQ (up.pitchShiftSemitones, 1);

    const auto slow = fitTrackBpm (strategy, 60.0, 64.0);     // 64 is 11.73 cents off a semitone
    EXPECT_EQ (slow.effectiveBpm, 60.0);
    EXPECT_EQ (slow.pitchShiftSemitones, 0);
}

TEST (TempoFit, HalfAndDoubleTimeOnlyWhenAsked)
{
    SolvaranMixPlanner::Strategy strategy;
    EXPECT_EQ (fitTrackBpm (strategy, 64.0, 128.0).effectiveBpm, 64.0);

    strategy.includeHalfDoubleTime = true;
    const auto fit = admitTrackBpm (strategy, 64.0, 128.0);
    EXPECT_TRUE (fit.fitted);
    EXPECT_EQ (fit.effectiveBpm, 128.0);
    EXPECT_EQ (fit.comparisonMultiplier, 2.0);
}

TEST (TempoFit, StrategyNoneAdmitsAnyTrack)
{
    SolvaranMixPlanner::Strategy strategy;
    strategy.bpmStrategy = BpmStrategy::none;
    const auto fit = admitTrackBpm (strategy, 0.0, 128.0);
    EXPECT_TRUE (fit.fitted);
    EXPECT_EQ (fit.effectiveBpm, 0.0);
}
