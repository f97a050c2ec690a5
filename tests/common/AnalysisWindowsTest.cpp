#include <gtest/gtest.h>
#include <zov_common/zov_common.h>

namespace
{
    std::vector<float> frameOf (PluginAnalysisWindows& windows, int channel)
    {
        const auto* block = windows.getWindow (channel, true);
        return block != nullptr ? std::vector<float> (block, block + windows.getWindowSize()) : std::vector<float>();
    }
}

TEST (AnalysisWindows, PushSlidesTheFrameOrKeepsTheNewestSamples)
{
    PluginAnalysisWindows windows;
    windows.configure (4, 2, 8, 1);
    EXPECT_EQ (windows.getStride(), 32);

    const float abcd[] { 1, 2, 3, 4 };
    windows.push (0, abcd, 4);
    const float three[] { 5, 6, 7 };
    windows.push (0, three, 3);
    EXPECT_EQ (frameOf (windows, 0), (std::vector<float> { 4, 5, 6, 7 }));

    const double six[] { 10, 11, 12, 13, 14, 15 };
    windows.pushDoubles (0, six, 6);
    EXPECT_EQ (frameOf (windows, 0), (std::vector<float> { 12, 13, 14, 15 }));

    windows.push (0, nullptr, 4);
    EXPECT_EQ (frameOf (windows, 0), (std::vector<float> { 0, 0, 0, 0 }));

    windows.push (3, abcd, 4); // no such channel: ignored
}

TEST (AnalysisWindows, SnapshotsStayPutUntilThePoolRunsOutAndResetFreesIt)
{
    PluginAnalysisWindows windows;
    windows.configure (3, 1, 2, 2);

    const float first[] { 1, 2, 3 }, second[] { 4, 5, 6 };
    windows.push (1, first, 3);
    const auto* a = windows.getWindow (1, true);
    windows.push (1, second, 3);
    const auto* b = windows.getWindow (1, true);

    ASSERT_NE (a, nullptr);
    ASSERT_NE (b, nullptr);
    EXPECT_EQ (reinterpret_cast<std::uintptr_t> (a) % 64, 0u);
    EXPECT_EQ (std::vector<float> (a, a + 3), (std::vector<float> { 1, 2, 3 }));
    EXPECT_EQ (std::vector<float> (b, b + 3), (std::vector<float> { 4, 5, 6 }));
    EXPECT_EQ (windows.getWindow (1, false), b);

    EXPECT_EQ (windows.getWindow (1, true), nullptr);
    EXPECT_EQ (windows.getWindow (1, false), nullptr);
    EXPECT_NE (windows.getWindow (0, true), nullptr); // channels have their own pools

    // Configuring with the same values only resets.
    windows.configure (3, 1, 2, 2);
    EXPECT_EQ (frameOf (windows, 1), (std::vector<float> { 0, 0, 0 }));
    EXPECT_NE (windows.getWindow (1, true), nullptr);
    EXPECT_EQ (windows.getWindow (1, true), nullptr);
}

TEST (AnalysisWindows, AReleasedSnapshotIsHandedOutAgainAndForeignPointersAreIgnored)
{
    PluginAnalysisWindows windows;
    windows.configure (3, 1, 2, 2);

    const float samples[] { 7, 8, 9 };
    windows.push (0, samples, 3);
    const auto* a = windows.getWindow (0, true);
    const auto* b = windows.getWindow (0, true);
    const auto* otherChannel = windows.getWindow (1, true);
    ASSERT_NE (a, nullptr);
    ASSERT_NE (b, nullptr);
    ASSERT_EQ (windows.getWindow (0, true), nullptr);   // the pool is out

    // Pointers channel 0 never handed out change nothing: another channel's block, one inside a
    // block, one outside the pool.
    const float stranger = 0.0f;
    for (const auto* foreign : { otherChannel, a + 1, &stranger, static_cast<const float*> (nullptr) })
    {
        windows.releaseWindow (0, foreign);
        EXPECT_EQ (windows.getWindow (0, true), nullptr);
    }

    // Given back, a block is handed out again, holding the frame of that moment, while the other
    // snapshot keeps its own.
    windows.releaseWindow (0, a);
    const float later[] { 1, 2, 3 };
    windows.push (0, later, 3);
    const auto* again = windows.getWindow (0, true);
    EXPECT_EQ (again, a);
    EXPECT_EQ (std::vector<float> (again, again + 3), (std::vector<float> { 1, 2, 3 }));
    EXPECT_EQ (std::vector<float> (b, b + 3), (std::vector<float> { 7, 8, 9 }));

    // Only the block handed out last, given back, stops being the channel's last one.
    windows.releaseWindow (0, b);
    EXPECT_EQ (windows.getWindow (0, false), again);
    windows.releaseWindow (0, again);
    EXPECT_EQ (windows.getWindow (0, false), nullptr);

    // Given back twice, a block is still handed out once only.
    windows.releaseWindow (0, b);
    EXPECT_NE (windows.getWindow (0, true), nullptr);
    EXPECT_NE (windows.getWindow (0, true), nullptr);
    EXPECT_EQ (windows.getWindow (0, true), nullptr);
    windows.releaseWindow (5, b);   // no such channel: ignored
}
