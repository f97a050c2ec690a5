#include "analysis/loudness/LoudnessContourIIR.h"

#include <gtest/gtest.h>
#include <cstring>
#include <random>

namespace
{
    // The reference: one sample at a time through every section (the interleaved path).
    std::vector<double> filterSampleBySample (LoudnessContourIIR filter, const std::vector<float>& a,
                                              const std::vector<float>& b)
    {
        std::vector<float> interleaved (a.size() * 2);
        for (size_t i = 0; i < a.size(); ++i)
        {
            interleaved[2 * i] = a[i];
            interleaved[2 * i + 1] = b[i];
        }

        std::vector<double> out (interleaved.size());
        filter.processInterleaved (interleaved.data(), out.data(), (int) a.size(), 1.0);
        return out;
    }
}

// The block paths reorder the work across sections and channels for speed; they must not change a
// single bit of the output, and must carry the filter memories across calls of any size.
TEST (ContourFilterPaths, BlockAndPairPathsMatchSampleBySampleFilteringExactly)
{
    std::mt19937 random (3);
    std::uniform_real_distribution<float> noise (-1.0f, 1.0f);
    const int length = 6000;
    std::vector<float> a (length), b (length);
    for (int i = 0; i < length; ++i)
    {
        a[(size_t) i] = noise (random);
        b[(size_t) i] = 0.5f * noise (random);
    }

    // The pair path at every vector width this processor has (1: two lanes; 2: AVX; 4: AVX-512).
    std::vector<int> laneGroups;
    for (const auto groups : { 1, 2, 4 })
        if (groups <= LoudnessContourIIR::widestLaneGroups())
            laneGroups.push_back (groups);

    for (const auto& design : { &LoudnessContourIIR::designForRate, &LoudnessContourIIR::designItu468,
                                &LoudnessContourIIR::designAWeighting, &LoudnessContourIIR::designCWeighting })
    for (const auto rate : { 44100.0, 22050.0, 37800.0 })
    for (const auto groups : laneGroups)
        {
            SCOPED_TRACE (testing::Message() << "rate " << rate << ", lane groups " << groups);
            LoudnessContourIIR fresh;
            (fresh.*design) (2, rate);
            fresh.laneGroups = groups;
            ASSERT_GT (fresh.sections.size(), 0u);
            const auto reference = filterSampleBySample (fresh, a, b);

            auto single = fresh;
            auto pair = fresh;
            std::vector<double> outA (length), outB (length), pairA (length), pairB (length);
            const int blocks[] = { 1, 7, 513, 1000, 2048, length };
            int start = 0;

            for (int k = 0; start < length; ++k)
            {
                const auto count = std::min (blocks[k % 6], length - start);
                single.processChannel (0, a.data() + start, outA.data() + start, count, 1.0);
                single.processChannel (1, b.data() + start, outB.data() + start, count, 1.0);
                pair.processChannelPair (0, a.data() + start, b.data() + start, pairA.data() + start,
                                         pairB.data() + start, count, 1.0);
                start += count;
            }

            for (int i = 0; i < length; ++i)
            {
                ASSERT_EQ (outA[(size_t) i], reference[(size_t) (2 * i)]) << "sample " << i << " at " << rate;
                ASSERT_EQ (outB[(size_t) i], reference[(size_t) (2 * i + 1)]) << "sample " << i << " at " << rate;
                ASSERT_EQ (pairA[(size_t) i], reference[(size_t) (2 * i)]) << "sample " << i << " at " << rate;
                ASSERT_EQ (pairB[(size_t) i], reference[(size_t) (2 * i + 1)]) << "sample " << i << " at " << rate;
            }

            // The memories carried to the next block are the same bits too.
            for (size_t ch = 0; ch < 2; ++ch)
                for (size_t k = 0; k < fresh.sections.size(); ++k)
                {
                    ASSERT_EQ (std::memcmp (&pair.states[ch][k], &single.states[ch][k], sizeof (LoudnessContourIIR::State)), 0)
                        << "channel " << ch << ", section " << k;
                }
        }
}
