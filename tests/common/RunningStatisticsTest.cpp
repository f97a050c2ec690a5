/*
 * Checks sums, means and extremes kept per channel over a sliding window and over the whole run.
 * Values are pushed one at a time; once the window is full, each push also drops the oldest held
 * value. Small hand-computed sequences show how this bookkeeping behaves while the window fills,
 * shrinks, is limited, or holds an infinite value.
 */
#include <gtest/gtest.h>
#include <zov_common/zov_common.h>

TEST (RunningStatistics, WindowSumDropsTheOldestValueOnceFull)
{
    PluginRunningStatistics stats;
    stats.prepare (3, 1);

    for (double x : { 1.0, 2.0, 3.0 })
        stats.push (0, x);

    EXPECT_DOUBLE_EQ (stats.windowSum (0), 6.0);
    EXPECT_DOUBLE_EQ (stats.windowMean (0), 2.0);

    // The fourth push drops the 1: 6 - 1 + 4 = 9. The run's total of 10 over 4 values is untouched
    // by the window.
    stats.push (0, 4.0);
    EXPECT_DOUBLE_EQ (stats.windowSum (0), 9.0);
    EXPECT_DOUBLE_EQ (stats.getChannel (0).total, 10.0);
    EXPECT_DOUBLE_EQ (stats.getChannel (0).count, 4.0);
    EXPECT_DOUBLE_EQ (stats.runningMean (0), 2.5);
}

TEST (RunningStatistics, MeanDividesByTheWindowLengthWhileFilling)
{
    PluginRunningStatistics stats;
    stats.prepare (4, 2);
    stats.push (1, 8.0);
    // One value of 8 in a window of 4 gives 8 / 4 = 2, so the mean is too low until the window is
    // full.
    EXPECT_DOUBLE_EQ (stats.windowMean (1), 2.0);
    EXPECT_DOUBLE_EQ (stats.windowSum (0), 0.0);

    // Reset keeps the shape: the next W pushes subtract nothing.
    stats.reset();
    EXPECT_EQ (stats.getNumChannels(), 2);
    for (double x : { 1.0, 1.0, 1.0, 1.0 })
        stats.push (1, x);
    EXPECT_DOUBLE_EQ (stats.windowSum (1), 4.0);
}

TEST (RunningStatistics, ShrinkingAndLimitingTheWindowKeepTheNewestValues)
{
    PluginRunningStatistics shrink;
    shrink.prepare (4, 1);
    for (double x : { 1.0, 2.0, 3.0, 4.0 })
        shrink.push (0, x);

    // The 3 and 4 remain; pushing 5 then drops the 3, giving 7 - 3 + 5 = 9.
    shrink.setWindowLength (2);
    EXPECT_DOUBLE_EQ (shrink.windowSum (0), 7.0);
    shrink.push (0, 5.0);
    EXPECT_DOUBLE_EQ (shrink.windowSum (0), 9.0);

    PluginRunningStatistics limit;
    limit.prepare (4, 1);
    for (double x : { 1.0, 2.0, 3.0, 4.0 })
        limit.push (0, x);

    // Unlike the plain window sum, total and count here cover the whole run, and they too are cut
    // down to the two values still held.
    limit.limitWindows (2);
    EXPECT_DOUBLE_EQ (limit.windowSum (0), 7.0);
    EXPECT_DOUBLE_EQ (limit.getChannel (0).total, 7.0);
    EXPECT_DOUBLE_EQ (limit.getChannel (0).count, 2.0);

    // The window grows back: two pushes without subtraction, then the oldest held value leaves.
    limit.push (0, 10.0);
    limit.push (0, 20.0);
    EXPECT_DOUBLE_EQ (limit.windowSum (0), 37.0);
    limit.push (0, 30.0);
    EXPECT_DOUBLE_EQ (limit.windowSum (0), 37.0 - 3.0 + 30.0);
}

TEST (RunningStatistics, InfiniteValuesStayOutOfTheFiniteSums)
{
    PluginRunningStatistics stats;
    stats.prepare (2, 1);
    stats.pushFinite (0, 1.0);
    // The infinity takes a place in the window and is counted, but adds nothing to either sum.
    stats.pushFinite (0, -std::numeric_limits<double>::infinity());
    EXPECT_DOUBLE_EQ (stats.windowSum (0), 1.0);
    EXPECT_DOUBLE_EQ (stats.getChannel (0).total, 1.0);
    EXPECT_DOUBLE_EQ (stats.getChannel (0).count, 2.0);

    // The infinite value leaving the window is not subtracted either.
    stats.pushFinite (0, 2.0);
    stats.pushFinite (0, 3.0);
    EXPECT_DOUBLE_EQ (stats.windowSum (0), 5.0);
}

TEST (SlidingExtremes, TrackTheWindowAndTheWholeRun)
{
    PluginSlidingMaximum maximum;
    maximum.prepare (3, 1, 4);
    std::vector<float> windowMaxima;

    for (float x : { 5.0f, 1.0f, 2.0f, 0.0f })
    {
        maximum.push (0, x);
        windowMaxima.push_back (maximum.windowExtreme (0));
    }

    // The fourth push moves the 5 out of the window, leaving 1, 2 and 0, so the maximum falls to 2
    // while the run keeps 5.
    EXPECT_EQ (windowMaxima, (std::vector<float> { 5.0f, 5.0f, 5.0f, 2.0f }));
    EXPECT_EQ (maximum.runExtreme (0), 5.0f);

    PluginSlidingMinimum minimum;
    minimum.prepare (2, 1, 4);
    std::vector<float> windowMinima;

    for (float x : { 3.0f, -1.0f, 4.0f, 6.0f })
    {
        minimum.push (0, x);
        windowMinima.push_back (minimum.windowExtreme (0));
    }

    EXPECT_EQ (windowMinima, (std::vector<float> { 3.0f, -1.0f, -1.0f, 4.0f }));
    EXPECT_EQ (minimum.runExtreme (0), -1.0f);
}
