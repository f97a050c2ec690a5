/*
 * Checks the signal-processing helpers against plain calculations done beside them. The sliding
 * extreme and the running sum are compared after each pushed sample with a loop over the raw
 * values, the analysis windows with values worked out from block numbers, and the crossfade with
 * the ramp formula. The two statistics checks share one random generator, so the order of the
 * calls decides which data each of them sees. Each comparison goes through
 * PluginTests::expectTrue.
 */
#include "PluginTest.h"

namespace
{
    // Equality comes first because two equal infinities subtract to NaN, which is never below a
    // tolerance. The sliding extreme uses infinity for "no value", so that case must compare as
    // equal.
    template <typename Value>
    bool within (Value a, Value b, Value tolerance)
    {
        return a == b || std::abs (a - b) < tolerance;
    }

    constexpr int statisticsChannels = 3;
    // One value more than is pushed: the last one, at index 4410, never enters a window.
    constexpr int generatedValues = 4411;
    constexpr int pushedValues = 4410;
    constexpr std::uint64_t statisticsWindowLengths[] { 2, 4, 7, 441, 882 };

    template <typename Value>
    using DataSet = std::array<std::vector<Value>, statisticsChannels>;

    // Fills one channel completely before the next, so the channels hold different stretches of
    // the same random sequence. Both branches of the conditional give a double; a float widened to
    // double and narrowed again keeps its exact value.
    template <typename Value>
    DataSet<Value> generate (juce::Random& random)
    {
        DataSet<Value> data;

        for (auto& channel : data)
            for (int n = 0; n < generatedValues; ++n)
                channel.push_back ((Value) (std::is_same_v<Value, float> ? (double) random.nextFloat() : random.nextDouble()));

        return data;
    }

    /** The sliding extreme's checks against the extreme of the values themselves. */
    template <bool isMaximum>
    void checkSlidingExtreme (juce::Random& random)
    {
        using Extreme = PluginSlidingExtreme<isMaximum>;
        // The start value that any finite sample beats: negative infinity for a maximum, positive
        // infinity for a minimum.
        constexpr float none = isMaximum ? -std::numeric_limits<float>::infinity() : std::numeric_limits<float>::infinity();
        const auto better = [] (float a, float b) { return isMaximum ? std::max (a, b) : std::min (a, b); };

        // Both lambdas read the tracker's candidate ring directly: its back must be the sample
        // pushed last and its front the extreme of the window. An empty ring reads as `none`.
        const auto newest = [none] (const Extreme& e, int c) { const auto& ring = e.channels[(size_t) c].candidates; return ring.empty() ? none : ring.back().value; };
        const auto current = [none] (const Extreme& e, int c) { const auto& ring = e.channels[(size_t) c].candidates; return ring.empty() ? none : ring.front().value; };
        // Scans the values from first to last, both included. While the window is still filling,
        // first is negative and is raised to 0: with a window of 7 at n = 3 it would be -3, so
        // samples 0 to 3 are scanned.
        const auto direct = [&] (const std::vector<float>& values, int first, int last)
        {
            float extreme = none;

            for (int i = std::max (0, first); i <= last; ++i)
                extreme = better (extreme, values[(size_t) i]);

            return extreme;
        };

        // One tracker serves all window lengths, so each round also starts from what the previous
        // length left behind.
        Extreme tracker;
        tracker.prepare (16384, statisticsChannels, 16384);

        for (const auto w : statisticsWindowLengths)
        {
            const auto data = generate<float> (random);
            const int window = (int) w;

            // The second pass pushes the same data after a reset. A candidate surviving from the
            // first pass would show up at once, as at n = 0 the expected extreme is the first
            // sample alone.
            for (int pass = 0; pass < 2; ++pass)
            {
                tracker.setWindowLength (w);
                tracker.reset();

                for (int n = 0; n < pushedValues; ++n)
                    for (int c = 0; c < statisticsChannels; ++c)
                    {
                        tracker.push (c, data[(size_t) c][(size_t) n]);
                        // Exact equality is right here: the sample is stored, not calculated, and
                        // the newest one must stay a candidate even when it is not the extreme,
                        // since it may become so once older ones expire.
                        PluginTests::expectTrue (newest (tracker, c) == data[(size_t) c][(size_t) n],
                                                 "expected running extremum to retain its latest sample");
                        PluginTests::expectTrue (within (current (tracker, c), direct (data[(size_t) c], n - window + 1, n), 1.0e-5f),
                                                 "expected running extremum to match direct calculation");
                    }
            }

            // Shrinking must expire samples without a new push. For a window of 7 the half is 3,
            // so only samples 4407 to 4409 may still count; for a window of 2 only sample 4409 is
            // left.
            tracker.setWindowLength (w / 2);
            std::array<float, statisticsChannels> kept {};

            for (int c = 0; c < statisticsChannels; ++c)
            {
                PluginTests::expectTrue (within (current (tracker, c), direct (data[(size_t) c], pushedValues - window / 2, pushedValues - 1), 1.0e-5f),
                                         "expected shrinking a running extremum to expire old samples");
                kept[(size_t) c] = current (tracker, c);
            }

            // Growing back cannot recover expired samples, so the expected extreme is the one kept
            // from the half window, not that of the full window.
            tracker.setWindowLength (w);

            for (int c = 0; c < statisticsChannels; ++c)
                PluginTests::expectTrue (within (current (tracker, c), kept[(size_t) c], 1.0e-5f),
                                         "expected growing a running extremum to preserve retained samples");
        }
    }
}

void PluginTest::runRunningStatisticsTest()
{
    // The fixed seed gives the same values on every run, so a failure can be repeated.
    juce::Random random (5918550);
    checkSlidingExtreme<true> (random);
    checkSlidingExtreme<false> (random);

    for (const auto w : statisticsWindowLengths)
    {
        // Unlike the tracker above, the statistics object is new for each window length; only the
        // two passes share it.
        PluginRunningStatistics statistics;
        statistics.prepare (w, statisticsChannels);
        const auto data = generate<double> (random);

        for (int pass = 0; pass < 2; ++pass)
        {
            for (int n = 0; n < pushedValues; ++n)
                for (int c = 0; c < statisticsChannels; ++c)
                {
                    statistics.push (c, data[(size_t) c][(size_t) n]);

                    // The window restarts with each pass (after limitWindows (0)).
                    double sum = 0.0;

                    // Adds up the window afresh for every sample. With a window of 4 the sum at n
                    // = 10 covers samples 7 to 10, and at n = 2 only samples 0 to 2.
                    for (int i = std::max (0, n - (int) w + 1); i <= n; ++i)
                        sum += data[(size_t) c][(size_t) i];

                    PluginTests::expectTrue (within (statistics.windowSum (c), sum, 1.0e-5),
                                             "expected running sum to match direct calculation");
                }

            statistics.limitWindows (0);
        }
    }
}

void PluginTest::runWindowPoolTest()
{
    for (const int interval : { 128, 256 })
        for (const int blockSize : { 1, 2, 3, 7 })
            for (const int windowCount : { 5, 10, 16 })
                for (const int channelCount : { 1, 2, 3 })
                {
                    const auto label = "interval=" + juce::String (interval) + ", blockSize=" + juce::String (blockSize)
                                     + ", windowCount=" + juce::String (windowCount) + ", channelCount=" + juce::String (channelCount);

                    // Frames of `interval` samples, fed in blocks of `blockSize`.
                    PluginAnalysisWindows windows;
                    windows.configure (interval, blockSize, windowCount, channelCount);
                    std::vector<float> block ((size_t) blockSize);
                    // Indexed by window, then by channel; the pointers are held until all windows
                    // have been taken.
                    std::vector<std::vector<const float*>> taken ((size_t) windowCount);

                    for (int w = 0; w < windowCount; ++w)
                    {
                        // Every sample carries the number of its block, so a value found later in
                        // a window tells which push it came from.
                        std::fill (block.begin(), block.end(), (float) w);

                        for (int c = 0; c < channelCount; ++c)
                        {
                            windows.push (c, block.data(), blockSize);
                            // No window is released inside this loop, so by its end each channel
                            // has windowCount windows out at the same time.
                            taken[(size_t) w].push_back (windows.getWindow (c, true));
                        }
                    }

                    // The contents are checked only after the last push, so a later push that
                    // wrote into a window already handed out would be noticed.
                    for (int w = 0; w < windowCount; ++w)
                    {
                        // Samples pushed per channel by the time window w was taken. The largest
                        // total is 7 * 16 = 112, below the shorter interval of 128, so every
                        // window still begins with zeros.
                        const int count = blockSize * (w + 1);

                        for (int c = 0; c < channelCount; ++c)
                        {
                            const auto* window = taken[(size_t) w][(size_t) c];
                            PluginTests::expectTrue (window != nullptr, "expected window allocation: " + label);
                            PluginTests::expectTrue (reinterpret_cast<std::uintptr_t> (window) % 32 == 0,
                                                     "expected aligned window allocation: " + label);

                            for (int p = 0; p < interval; ++p)
                            {
                                // The window ends at the newest sample. With interval 128,
                                // blockSize 3 and w = 15, count is 48: p = 127 is sample 47 from
                                // block 15, p = 80 is sample 0, and p = 79 is sample -1, which
                                // must read as zero.
                                const int sample = count - interval + p;
                                const float expected = sample >= 0 ? (float) (sample / blockSize) : 0.0f;
                                PluginTests::expectTrue (window[p] == expected, "expected isolated window samples: " + label);
                            }

                            windows.releaseWindow (c, window);
                        }
                    }

                    // Every window went back to its pool: each channel hands all of them out again.
                    for (int c = 0; c < channelCount; ++c)
                        for (int w = 0; w < windowCount; ++w)
                            PluginTests::expectTrue (windows.getWindow (c, true) != nullptr,
                                                     "expected released windows to be handed out again: " + label);
                }
}

void PluginTest::runRampCrossfadeTest()
{
    PluginRampCrossfade crossfade;

    for (const int n : { 44, 32, 16384 })
    {
        // Fading from all zeros to all ones makes each output sample equal to the ratio applied to
        // it, so the output can be compared with the ratio itself.
        const std::vector<float> from ((size_t) n, 0.0f), to ((size_t) n, 1.0f);
        std::vector<float> out ((size_t) n, 0.0f);

        for (const float ratio : { 0.0f, 0.5f, 1.0f })
        {
            crossfade.process (from.data(), to.data(), out.data(), n, ratio);
            PluginTests::expectTrue (crossfade.getRatio() == ratio, "expected constant crossfade ratio");
            PluginTests::expectTrue (std::all_of (out.begin(), out.end(), [ratio] (float x) { return x == ratio; }),
                                     "expected constant crossfade samples");
        }

        // The step that crosses the whole range from 0 to 1 in exactly n samples. The steps below
        // also cover a ramp that arrives halfway through the block and one that ends at 0.5.
        const float unit = 1.0f / (float) n;

        for (const float step : { unit, unit + unit, 0.5f * unit, -unit, -(unit + unit) })
        {
            // A ramp is expected to start at the end it moves away from, whatever ratio the call
            // before it left: the first one follows a constant ratio of 1 and must still rise from
            // 0.
            const float start = step >= 0.0f ? 0.0f : 1.0f;
            const float target = std::clamp (start + (float) n * step, 0.0f, 1.0f);
            const auto expectedRatio = [&] (float ramped)
            {
                // Holds the ramp at its target once reached. For n = 32 and a step of 2/32, sample
                // 16 arrives at 1 and samples 17 to 32 stay there.
                return std::clamp (step > 0.0f ? std::min (ramped, target) : std::max (ramped, target), 0.0f, 1.0f);
            };

            crossfade.processRamp (from.data(), to.data(), out.data(), n, step);
            PluginTests::expectTrue (within (crossfade.getRatio(), target, 1.0e-6f), "expected crossfade to reach its target ratio");

            // Counting starts at 1 because the first output sample is already one step into the
            // ramp, which puts the last one on the target.
            for (int i = 1; i <= n; ++i)
                PluginTests::expectTrue (within (out[(size_t) i - 1], expectedRatio ((float) i * step + start), 1.0e-6f),
                                         "expected crossfade samples to follow the requested ramp");
        }
    }
}
