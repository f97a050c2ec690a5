#pragma once

#include <boost/circular_buffer.hpp>

#include <cstdint>
#include <limits>

/**
    Maximum of the block peaks pushed over the last `window` samples, kept as a monotonic queue of
    candidates (non-increasing values from oldest to newest), plus the last value and the largest
    value ever pushed. One owner thread; a push allocates only when the ring has to grow.
*/
class PeakHoldWindow
{
public:
    struct Entry
    {
        float value;
        std::int64_t position;
    };

    /** Adds the peak of a block of blockLength samples; nothing for blockLength < 1. */
    void push (int blockLength, float value);

    /** Changes the window (at least 1 sample) and drops what falls out of it. */
    void setWindow (int samples);

    /** The largest value pushed within the last max(span, 1) samples; minus infinity for none. */
    float maximumOver (int span) const noexcept;

    float last = -std::numeric_limits<float>::infinity();
    float maxEver = -std::numeric_limits<float>::infinity();
    std::int64_t position = 0;
    int window = 1;
    int block = 0;
    boost::circular_buffer<Entry> ring;

private:
    void fitCapacity();
    void dropExpired();
};
