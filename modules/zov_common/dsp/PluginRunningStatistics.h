#pragma once

#include <boost/circular_buffer.hpp>
#include <algorithm>
#include <cstdint>
#include <vector>

/**
    Per-channel moving-window sum and mean of the last W values, plus the sum, count and mean of
    everything pushed since the last reset.

    prepare() (and setWindowLength()) allocate the rings; push, pushFinite and the readers never
    allocate and cost constant time. Channel indices are not checked. One owner thread at a time.
*/
class PluginRunningStatistics
{
public:
    struct Channel
    {
        boost::circular_buffer<double> values;
        double windowSum = 0.0;
        double total = 0.0;
        double count = 0.0;
        int warmUp = 0;
    };

    /** Fresh channels with empty rings of capacity W. Throws std::length_error ("circular_buffer")
        when W is beyond what the ring can hold. */
    void prepare (std::uint64_t windowLength, int numChannels);
    void reset();

    void push (int channel, double x);
    /** As push(), but infinite values stay out of the sums (they are still held and counted). */
    void pushFinite (int channel, double x);

    /** Changes W, keeping the newest values that still fit. */
    void setWindowLength (std::uint64_t newWindowLength);
    /** Restarts window and run statistics from the newest n values. */
    void limitWindows (std::uint64_t n);

    double windowSum (int channel) const    { return channels[(size_t) channel].windowSum; }
    double windowMean (int channel) const   { return channels[(size_t) channel].windowSum / (double) windowLength; }
    double runningMean (int channel) const  { return channels[(size_t) channel].total / channels[(size_t) channel].count; }

    std::uint64_t getWindowLength() const   { return windowLength; }
    int getNumChannels() const              { return (int) channels.size(); }
    const Channel& getChannel (int channel) const { return channels[(size_t) channel]; }

private:
    void pushImpl (Channel&, double x, bool skipInfinite);

    std::uint64_t windowLength = 0;
    std::vector<Channel> channels;
};

/**
    Maximum (or minimum) over the last W samples per channel in amortised constant time, plus the
    extreme of the whole run. The owner sizes the rings and sets firstValidIndex when it restarts
    a measurement.
*/
template <bool isMaximum>
class PluginSlidingExtreme
{
public:
    struct Candidate
    {
        float value;
        std::uint64_t index;
    };

    struct Channel
    {
        boost::circular_buffer<Candidate> candidates;
        std::uint64_t sampleCounter = 0;
        std::uint64_t firstValidIndex = 0;
        float runExtreme = isMaximum ? -std::numeric_limits<float>::infinity()
                                     : std::numeric_limits<float>::infinity();
    };

    /** Sets W and makes channels whose rings hold ringCapacity candidates (at least W). */
    void prepare (std::uint64_t newWindowLength, int numChannels, size_t ringCapacity)
    {
        windowLength = newWindowLength;
        channels.clear();
        channels.resize ((size_t) std::max (0, numChannels));

        for (auto& c : channels)
            c.candidates.set_capacity (ringCapacity);
    }

    void push (int channel, float x)
    {
        auto& c = channels[(size_t) channel];
        const auto i = ++c.sampleCounter;

        if (beats (x, c.runExtreme))
            c.runExtreme = x;

        while (! c.candidates.empty() && beats (x, c.candidates.back().value))
            c.candidates.pop_back();

        c.candidates.push_back ({ x, i });

        while (! c.candidates.empty())
        {
            const auto& front = c.candidates.front();

            if (front.index >= c.firstValidIndex && i - front.index < windowLength)
                break;

            c.candidates.pop_front();
        }
    }

    /** The extreme of the current window (the front candidate); the run's extreme while the
        window holds no candidate (a window of 0, or a restart past the samples pushed so far). */
    float windowExtreme (int channel) const
    {
        const auto& c = channels[(size_t) channel];
        return c.candidates.empty() ? c.runExtreme : c.candidates.front().value;
    }
    float runExtreme (int channel) const        { return channels[(size_t) channel].runExtreme; }

    /** Changes W for every channel. A shorter window first drops the candidates that are W or
        more samples behind the newest, so the extreme is at once that of the shorter window;
        a longer one keeps every candidate (samples already dropped do not come back). Each
        ring is resized to hold W candidates. Allocates; not for the audio thread. */
    void setWindowLength (std::uint64_t newWindowLength)
    {
        if (newWindowLength == windowLength)
            return;

        for (auto& c : channels)
        {
            while (! c.candidates.empty() && c.sampleCounter - c.candidates.front().index >= newWindowLength)
                c.candidates.pop_front();

            c.candidates.set_capacity (std::max (c.candidates.size(), (size_t) newWindowLength));
        }

        windowLength = newWindowLength;
    }

    /** Starts a new run on every channel: no candidates, counters at 0, the run's extreme back
        to its infinity. Keeps W and the rings' capacity. */
    void reset()
    {
        for (auto& c : channels)
        {
            c.candidates.clear();
            c.sampleCounter = 0;
            c.firstValidIndex = 0;
            c.runExtreme = Channel().runExtreme;
        }
    }

    std::uint64_t windowLength = 0;
    std::vector<Channel> channels;

private:
    static bool beats (float x, float other) { return isMaximum ? x >= other : x <= other; }
};

using PluginSlidingMaximum = PluginSlidingExtreme<true>;
using PluginSlidingMinimum = PluginSlidingExtreme<false>;
