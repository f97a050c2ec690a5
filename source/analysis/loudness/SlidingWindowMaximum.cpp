/*
 * Finds the maximum over a count of recent pushes with a queue whose front is the largest live
 * value. reset() builds the ring, beginPass() restarts it without allocating, and push() keeps it
 * ordered so that maximum() only reads the front.
 */
#include "analysis/loudness/SlidingWindowMaximum.h"

#include <stdexcept>

void SlidingWindowMaximum::reset (std::uint64_t lookAheadBlocks)
{
    rings.clear();

    const auto capacity = lookAheadBlocks + 1;
    // The largest 64-bit count would wrap the capacity to 0 and slip past the size test, so it is
    // checked by itself.
    if (lookAheadBlocks == std::numeric_limits<std::uint64_t>::max()
        || capacity > (std::uint64_t) boost::circular_buffer<Entry>().max_size())
        throw std::length_error ("circular_buffer");

    rings.push_back (std::make_unique<Ring> ((size_t) capacity));
    window = capacity;
    resetGainSmoother (*this);
}

void SlidingWindowMaximum::beginPass (float startGainDb, std::uint64_t windowLength) noexcept
{
    auto& ring = *rings.front();
    // The ring's maxEver is left alone, so it carries over from pass to pass until reset().
    ring.entries.clear();
    ring.pushes = 0;
    ring.validFrom = 0;
    window = windowLength;
    gainDb = startGainDb;
    immediateCut = 0.0f;
    slopeLimit = std::numeric_limits<float>::infinity();
}

void SlidingWindowMaximum::push (float value) noexcept
{
    auto& ring = *rings.front();
    auto& entries = ring.entries;
    const auto position = ++ring.pushes;

    // Equal values leave too, since the newer one stays in the window longer.
    while (! entries.empty() && entries.back().value <= value)
        entries.pop_back();

    entries.push_back ({ value, position });   // a full ring drops its front

    // With a window of 3, push 5 drops the entry from push 2 (age 3) and keeps 3 to 5.
    while (! entries.empty()
           && (entries.front().position < ring.validFrom
               || (std::uint64_t) (position - entries.front().position) >= window))
        entries.pop_front();

    if (value > ring.maxEver)
        ring.maxEver = value;
}

float SlidingWindowMaximum::maximum() const noexcept
{
    const auto& entries = rings.front()->entries;
    return entries.empty() ? -std::numeric_limits<float>::infinity() : entries.front().value;
}

void resetGainSmoother (SlidingWindowMaximum& w) noexcept
{
    w.gainSlot = 0;
    w.immediateCut = 0.0f;
    w.slopeLimit = std::numeric_limits<float>::infinity();
}
