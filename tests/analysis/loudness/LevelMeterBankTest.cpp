/*
 * Drives a bank of level meters through its public calls: a test prepares it with a channel count,
 * a metric selection and a rate, feeds audio one channel at a time and reads results back by
 * channel and metric number. An integrated reading needs the same stretch of samples from each
 * channel before a block counts as complete, so the feeding order matters. The file also replaces
 * the global new and delete, which lets its last test count heap allocations made on the calling
 * thread while a meter and an analyzer run.
 */
#include "analysis/loudness/LevelMeterBank.h"
#include "analysis/loudness/WeightedLevelAnalyzer.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <new>

using namespace solvaran::test;

//==============================================================================
// Counting allocations of the calling thread while a test asks for it.
namespace
{
    // The replaced operators serve the whole test program, so flag and count are kept per thread;
    // allocations made by another thread do not disturb a running count.
    thread_local bool countingAllocations = false;
    thread_local long allocationCount = 0;

    // Counts for as long as it lives. Two of them must not overlap on one thread: the inner one
    // would zero the outer count and, when it ends, stop the counting for both.
    struct AllocationCounter
    {
        AllocationCounter()  { allocationCount = 0; countingAllocations = true; }
        ~AllocationCounter() { countingAllocations = false; }
        long count() const   { return allocationCount; }
    };
}

// Every plain form is replaced together, so that whatever the standard library allocates with
// (std::stable_sort asks for its buffer with the nothrow form) is freed by the same allocator; a
// sanitizer's own forms mixed with these would report mismatched frees.
namespace
{
    // Returns null on failure and leaves it to the caller to throw or pass the null on. A request
    // is counted even if malloc then fails.
    void* countedAllocation (std::size_t size) noexcept
    {
        if (countingAllocations)
            ++allocationCount;
        // malloc (0) may return null, which the operators below would take for a failed
        // allocation, so an empty request asks for one byte.
        return std::malloc (size == 0 ? 1 : size);
    }
}

void* operator new (std::size_t size)
{
    if (auto* p = countedAllocation (size))
        return p;
    // The plain form must not return null, because callers use its result without checking it.
    throw std::bad_alloc();
}

void* operator new[] (std::size_t size)
{
    if (auto* p = countedAllocation (size))
        return p;
    throw std::bad_alloc();
}

void* operator new (std::size_t size, const std::nothrow_t&) noexcept   { return countedAllocation (size); }
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept { return countedAllocation (size); }

// free accepts null and needs no size, so the sized and nothrow forms can all do the same.
void operator delete (void* p) noexcept                             { std::free (p); }
void operator delete (void* p, std::size_t) noexcept                { std::free (p); }
void operator delete (void* p, const std::nothrow_t&) noexcept      { std::free (p); }
void operator delete[] (void* p) noexcept                           { std::free (p); }
void operator delete[] (void* p, std::size_t) noexcept              { std::free (p); }
void operator delete[] (void* p, const std::nothrow_t&) noexcept    { std::free (p); }

//==============================================================================
namespace
{
    // The metric number for loudness integrated over the whole signal. It also serves as the
    // selection passed to prepare when a test needs just this metric.
    constexpr int wholeIntegrated = 11;
    // What a reading holds while there is nothing measured. Tests compare with it exactly, since
    // infinity has no rounding error.
    constexpr float minusInfinity = -std::numeric_limits<float>::infinity();

    // Hands over the whole stretch channel by channel, so a block becomes complete during the call
    // for the last channel.
    void feed (LevelMeterBank& bank, const juce::AudioBuffer<float>& audio, int start, int count)
    {
        for (int c = 0; c < audio.getNumChannels(); ++c)
            bank.processChannel (c, audio.getReadPointer (c, start), count);
    }
}

// A gating block lasts 0.4 s, or 17640 samples at 44100 Hz: 13230 are fed first, then the missing
// 4410. Each sine has an amplitude of 0.1 and a mean square of 0.005; the two channels add up to
// 0.01, which is -20 dB.
TEST (LevelMeterBank, WholeSignalIntegratedLoudnessAppearsWithTheFirstGatingBlock)
{
    const auto sine = makeSine (997.0, 44100.0, 1.0, 0.1f, 2);
    LevelMeterBank bank;
    bank.setLoudnessRangeEnabled (false);
    bank.prepare (2, wholeIntegrated, 0, nullptr, nullptr, 44100.0);

    feed (bank, sine, 0, 13230);                       // 0.3 s
    EXPECT_EQ (bank.value (0, wholeIntegrated, false), minusInfinity);

    bank.processChannel (0, sine.getReadPointer (0, 13230), 4410);
    EXPECT_EQ (bank.value (0, wholeIntegrated, false), minusInfinity) << "channel 0 alone completes no block";
    bank.processChannel (1, sine.getReadPointer (1, 13230), 4410);
    EXPECT_NEAR (bank.value (0, wholeIntegrated, false), -20.0f, 0.1f);
}

TEST (LevelMeterBank, UnusableChannelCountsAndRatesLeaveReadingsEmpty)
{
    juce::AudioBuffer<float> seventy (70, 44100);
    seventy.clear();
    for (int c = 0; c < 70; ++c)
        seventy.copyFrom (c, 0, makeSine (997.0, 44100.0, 1.0, 0.1f, 1), 0, 0, 44100);

    LevelMeterBank bank;
    // With 70 channels the integrated reading stays empty although all of them carry signal, while
    // a metric belonging to a single channel still gives a finite value.
    bank.prepare (70, LevelMeterBank::allMetrics, 0, nullptr, nullptr, 44100.0);
    feed (bank, seventy, 0, 44100);
    EXPECT_EQ (bank.value (0, wholeIntegrated, false), minusInfinity);
    EXPECT_TRUE (std::isfinite (bank.value (5, 10, false)));          // per-channel meters still work

    LevelMeterBank slow;
    // A rate of 8 Hz leaves all twelve metrics empty, even though 64 samples are 8 s of signal at
    // that rate.
    slow.prepare (1, LevelMeterBank::allMetrics, 0, nullptr, nullptr, 8.0);
    std::vector<float> samples (64, 0.5f);
    slow.processChannel (0, samples.data(), 64);
    for (int metric = 0; metric < 12; ++metric)
        EXPECT_EQ (slow.value (0, metric, false), minusInfinity) << metric;

    // The bank was prepared for one channel, so asking for channel 3 throws instead of returning
    // an empty reading.
    EXPECT_THROW (slow.value (3, 0, false), std::out_of_range);
}

// The last argument of value chooses between the latest reading (false) and the figure gathered
// over the blocks (true), which is an average for metric 2 and a maximum for metric 4.
TEST (LevelMeterBank, ReadingsAverageAndPeaksKeepTheirMaximum)
{
    const auto loud = makeSine (997.0, 48000.0, 0.5, 0.5f, 1);
    const auto quiet = makeSine (997.0, 48000.0, 0.5, 0.05f, 1);

    LevelMeterBank bank;
    bank.prepare (1, LevelMeterBank::allMetrics, 0, nullptr, nullptr, 48000.0);
    EXPECT_EQ (bank.value (0, 2, true), minusInfinity);

    bank.processChannel (0, loud.getReadPointer (0), 24000);
    const auto firstRms = bank.value (0, 2, false), firstPeak = bank.value (0, 4, false);
    bank.processChannel (0, quiet.getReadPointer (0), 24000);
    const auto secondRms = bank.value (0, 2, false);

    EXPECT_NEAR (firstPeak, 20.0f * std::log10 (0.5f), 0.01f);
    // The decibel figures are averaged, not the energies. The blocks lie 20 dB apart, so the
    // result is 10 dB below the loud one; an energy average would be only about 3 dB below it.
    EXPECT_NEAR (bank.value (0, 2, true), (firstRms + secondRms) / 2.0f, 1e-4f);
    EXPECT_EQ (bank.value (0, 4, true), firstPeak);
    EXPECT_EQ (bank.readingCount (0, 2), 2.0f);
    EXPECT_EQ (bank.blockLevel (0, 2), minusInfinity);
    EXPECT_NEAR (bank.heldValue (0, 4, 3), firstPeak, 1e-6f);
    EXPECT_TRUE (bank.isChannelMeasured (0));
}

// enableMetric replaces the selection instead of adding to it. 12 sets all twelve bits (4095);
// then metric 1 with mode 1 leaves bits 1 and 3, and metric 6 with mode 2 leaves bits 6 and 9.
TEST (LevelMeterBank, MetricSelectionSetsTheMask)
{
    LevelMeterBank bank;
    bank.enableMetric (12, 0);
    EXPECT_EQ (bank.getMetricMask(), 4095);
    bank.enableMetric (1, 1);
    EXPECT_EQ (bank.getMetricMask(), (1 << 1) | (1 << 3));
    bank.enableMetric (6, 2);
    EXPECT_EQ (bank.getMetricMask(), (1 << 6) | (1 << 9));
    bank.addMetric (11);
    EXPECT_TRUE (bank.hasMetric (11));
    bank.clearMetrics();
    EXPECT_EQ (bank.getMetricMask(), 0);
}

// Three pushes of 4 cover the window of 10, so 5 is the maximum. After two empty pushes the 5 ends
// 12 back and drops out, while the 2 spans 8 to 12 back, still partly inside, and wins. maxEver
// ignores the window.
TEST (LevelMeterBank, PeakHoldWindowForgetsOldPeaks)
{
    PeakHoldWindow hold;
    hold.setWindow (10);
    hold.push (4, 3.0f);
    hold.push (4, 5.0f);
    hold.push (4, 2.0f);
    EXPECT_EQ (hold.maximumOver (10), 5.0f);
    hold.push (4, minusInfinity);
    hold.push (4, minusInfinity);
    EXPECT_EQ (hold.maximumOver (10), 2.0f);
    EXPECT_EQ (hold.maxEver, 5.0f);
}

// The position of a top front channel depends on its company: 30 degrees when the layout has
// surround channels, 45 when it has none. Preparing the same bank again must replace the earlier
// layout.
TEST (LevelMeterBank, LayoutsChooseMeterPositions)
{
    LevelMeterBank bank;
    juce::AudioChannelSet surround;
    surround.addChannel (juce::AudioChannelSet::left);
    surround.addChannel (juce::AudioChannelSet::right);
    surround.addChannel (juce::AudioChannelSet::leftSurround);
    surround.addChannel (juce::AudioChannelSet::rightSurround);
    surround.addChannel (juce::AudioChannelSet::topFrontLeft);
    bank.prepare (5, 11, 0, &surround, nullptr, 48000.0);
    EXPECT_EQ (bank.meterPositionForType (juce::AudioChannelSet::topFrontLeft), channelUp030);
    EXPECT_EQ (bank.meterPositionForType (juce::AudioChannelSet::LFE), channelUnused);

    juce::AudioChannelSet noSurround;
    noSurround.addChannel (juce::AudioChannelSet::left);
    noSurround.addChannel (juce::AudioChannelSet::topFrontLeft);
    bank.prepare (2, 11, 0, &noSurround, nullptr, 48000.0);
    EXPECT_EQ (bank.meterPositionForType (juce::AudioChannelSet::topFrontLeft), channelUp045);
}

TEST (LevelMeterBank, ChannelTypesForTwoChannelsMeasureEachAsDualMono)
{
    const auto sine = makeSine (997.0, 48000.0, 1.0, 0.1f, 2);
    const juce::Array<juce::AudioChannelSet::ChannelType> types { juce::AudioChannelSet::left, juce::AudioChannelSet::right };

    LevelMeterBank plain, typed;
    plain.prepare (2, 10, 0, nullptr, nullptr, 48000.0);
    typed.prepare (2, 10, 0, nullptr, &types, 48000.0);
    feed (plain, sine, 0, 48000);
    feed (typed, sine, 0, 48000);

    // Dual mono counts a channel's energy twice, and 10 * log10 (2) is 3.01 dB.
    EXPECT_NEAR (typed.value (0, 10, false) - plain.value (0, 10, false), 3.01f, 0.1f);   // 0.1 LU bins
}

TEST (LevelMeterBank, HistogramMetersAndTheAnalyzerDoNotAllocatePerBlock)
{
    const auto audio = makePinkNoise (44100.0, 6.0, 0.1f, 2, 31);
    std::vector<float> interleaved ((size_t) audio.getNumSamples() * 2);
    for (int i = 0; i < audio.getNumSamples(); ++i)
        for (int c = 0; c < 2; ++c)
            interleaved[(size_t) i * 2 + (size_t) c] = audio.getSample (c, i);

    auto meter = EbuR128Meter::create (2, 44100, modeIntegrated | modeLoudnessRange | modeTruePeak | modeHistogram);
    // The first block runs before counting starts, so memory the meter obtains on first use is not
    // held against it.
    meter->addFramesFloat (interleaved.data(), 4096);
    {
        AllocationCounter counter;
        // done counts frames, hence the halved size and the doubled offset. A tail shorter than
        // 4096 frames is left out.
        for (size_t done = 4096; done + 4096 <= interleaved.size() / 2; done += 4096)
            meter->addFramesFloat (interleaved.data() + done * 2, 4096);
        double loudness = 0;
        meter->gatedLoudness (loudness);
        EXPECT_EQ (counter.count(), 0);
    }

    WeightedLevelAnalyzer analyzer;
    ASSERT_TRUE (analyzer.prepare (2, {}, 44100.0));
    analyzer.process (audio, 0, 1024);
    // Kept outside the scope so that the figure outlives the counter and the message is built
    // after counting has stopped.
    long allocations = 0;
    int blocks = 0;
    {
        AllocationCounter counter;
        for (int start = 1024; start + 1024 <= audio.getNumSamples(); start += 1024, ++blocks)
            analyzer.process (audio, start, 1024);
        allocations = counter.count();
    }
    // Only the list of momentary levels grows now and then (amortised doubling).
    EXPECT_LT (allocations, 12) << "over " << blocks << " blocks";
}
