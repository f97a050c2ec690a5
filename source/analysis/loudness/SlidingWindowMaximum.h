#pragma once

#include <boost/circular_buffer.hpp>

#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

/**
    The look-ahead window of the audio engine's loudness ramp: the maximum of the values pushed
    over the last `window` pushes, plus the ramp's per-block gain stage. The ramp's owner pushes
    into it and reads it on the audio thread; reset() allocates and so runs outside processing.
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

    std::uint64_t window = 0;
    std::vector<std::unique_ptr<Ring>> rings;

    // The ramp's gain stage. gainDb lives in a 64-bit slot that a reset clears whole.
    union
    {
        float gainDb;
        std::uint64_t gainSlot = 0;
    };
    float slopeLimit = std::numeric_limits<float>::infinity();
};

/** Restarts the ramp's gain stage (gain 0 dB, no slope limit); the rings and window stay. */
void resetGainSmoother (SlidingWindowMaximum& window) noexcept;
