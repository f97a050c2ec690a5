/*
 * Tracks recent block peaks on a running sample count, each stamped with its block's end position.
 * Every push resizes the ring if needed, queues the value and then expires old entries.
 */
#include "analysis/loudness/PeakHoldWindow.h"

#include <cmath>

void PeakHoldWindow::push (int blockLength, float value)
{
    if (blockLength < 1)
        return;

    position += blockLength;
    last = value;
    if (block == 0 || blockLength < block)
        block = blockLength;

    fitCapacity();

    // A non-finite value still advances time and becomes `last`, but never enters the queue or
    // maxEver.
    if (std::isfinite (value))
    {
        while (! ring.empty() && ring.back().value <= value)
            ring.pop_back();

        ring.push_back ({ value, position });     // a full ring loses its oldest entry
        maxEver = std::max (maxEver, value);
    }

    dropExpired();
}

void PeakHoldWindow::setWindow (int samples)
{
    window = std::max (samples, 1);
    dropExpired();
    if (block != 0)
        fitCapacity();
}

float PeakHoldWindow::maximumOver (int span) const noexcept
{
    const auto from = position - std::max (span, 1);
    // Values never increase from front to back, so the first entry inside the span is its maximum.
    for (const auto& e : ring)
        if (e.position > from)
            return e.value;
    return -std::numeric_limits<float>::infinity();
}

void PeakHoldWindow::fitCapacity()
{
    // Rounds up, plus one slot because a push precedes expiry: window 1000 and block 256 give 4 +
    // 1 = 5.
    const auto capacity = (std::size_t) ((window + block - 1) / block) + 1;
    if (capacity == ring.capacity())
        return;

    // When the ring shrinks, the oldest entries stay.
    while (ring.size() > capacity)
        ring.pop_back();
    ring.set_capacity (capacity);
}

void PeakHoldWindow::dropExpired()
{
    while (! ring.empty() && ring.front().position <= position - window)
        ring.pop_front();
}
