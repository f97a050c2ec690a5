#pragma once

#include <boost/circular_buffer.hpp>

#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

/**
    The look-ahead window of the audio engine's loudness ramp: the maximum of the values pushed
    over the last `window` pushes, plus the ramp's per-pass gain stage. The ramp's owner pushes
    into it and reads it on the audio thread; reset() allocates and so runs outside processing,
    while beginPass(), push() and maximum() never allocate.
*/
class SlidingWindowMaximum
{
public:
    struct Entry
    {
        float value = 0.0f;
        std::int64_t position = 0;
    };

    struct Ring
    {
        explicit Ring (size_t capacity) : entries (capacity) {}

        boost::circular_buffer<Entry> entries;
        std::int64_t pushes = 0;
        std::int64_t validFrom = 0;
        float maxEver = -std::numeric_limits<float>::infinity();
    };

    /** One empty ring of capacity n + 1 and a window of n + 1 pushes; the gain stage restarts.
        Throws std::length_error ("circular_buffer") for a capacity beyond what a ring holds. */
    void reset (std::uint64_t lookAheadBlocks);

    /** Starts one look-ahead pass: the ring empties, its counters restart, the window covers
        `windowLength` pushes, and the pass starts from `startGainDb` with no cut and no slope
        limit. Needs a ring (reset() ran). */
    void beginPass (float startGainDb, std::uint64_t windowLength) noexcept;

    /** A monotonic queue step: entries the new value dominates leave from the back, the value
        joins (overwriting the oldest entry when the ring is full), and entries older than the
        window or than the start index leave from the front. Needs a ring (reset() ran). */
    void push (float value) noexcept;

    /** The largest value among the last `window` pushes; minus infinity when nothing is held. */
    float maximum() const noexcept;

    std::uint64_t window = 0;
    std::vector<std::unique_ptr<Ring>> rings;

    // The ramp's gain stage for one pass: the starting gain, the cut that applies at once and the
    // steepest rise (dB per sample) that keeps the blocks ahead under the ceiling. gainDb lives in
    // a 64-bit slot that a reset clears whole.
    union
    {
        float gainDb;
        std::uint64_t gainSlot = 0;
    };
    float immediateCut = 0.0f;
    float slopeLimit = std::numeric_limits<float>::infinity();
};

/** Restarts the ramp's gain stage (gain 0 dB, no cut, no slope limit); the rings and window stay. */
void resetGainSmoother (SlidingWindowMaximum& window) noexcept;
