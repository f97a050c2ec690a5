#include "analysis/loudness/SlidingWindowMaximum.h"

#include <stdexcept>

void SlidingWindowMaximum::reset (std::uint64_t lookAheadBlocks)
{
    rings.clear();

    const auto capacity = lookAheadBlocks + 1;
    if (lookAheadBlocks == std::numeric_limits<std::uint64_t>::max()
        || capacity > (std::uint64_t) boost::circular_buffer<Entry>().max_size())
        throw std::length_error ("circular_buffer");

    rings.push_back (std::make_unique<Ring> ((size_t) capacity));
    window = capacity;
    resetGainSmoother (*this);
}

void resetGainSmoother (SlidingWindowMaximum& w) noexcept
{
    w.gainSlot = 0;
    w.slopeLimit = std::numeric_limits<float>::infinity();
}
