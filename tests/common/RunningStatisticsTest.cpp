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

    stats.push (0, 4.0);
    EXPECT_DOUBLE_EQ (stats.windowSum (0), 9.0);
    EXPECT_DOUBLE_EQ (stats.getChannel (0).total, 10.0);
    EXPECT_DOUBLE_EQ (stats.getChannel (0).count, 4.0);
    EXPECT_DOUBLE_EQ (stats.runningMean (0), 2.5);
}
