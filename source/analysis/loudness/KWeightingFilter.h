#pragma once

#include "analysis/loudness/LoudnessFilterDesign.h"
#include "analysis/loudness/WeightingFilterLoops.h"

#include <array>
#include <cstddef>
#include <vector>

/**
    The ITU-R BS.1770 K-weighting as one 4th-order section, designed for any sample rate and run
    per channel in double precision.

    Lifecycle: cleared -> design() -> process calls (which change only the channel states) ->
    clear() or design() again, which starts from zero states. A filter is used by one thread at a
    time; it has no locks. Processing never allocates.
*/
class KWeightingFilter
{
public:
    /** Coefficients and zeroed states; with channels < 1 or a rate <= 0 the filter stays cleared. */
    void design (int numChannels, double sampleRate);
    void clear();
    void resetState();

    /** Filters count samples of one channel; does nothing for a bad channel, a null pointer,
        count <= 0 or scale 0. Every input sample is divided by scale first. */
    template <typename In, typename Out>
    void processChannel (int channel, const In* input, Out* output, int count, double scale) noexcept;

    /** Filters frames of interleaved samples, every channel with its own state. */
    template <typename In, typename Out>
    void processInterleaved (const In* input, Out* output, int frames, double scale) noexcept;

    /** The magnitude response at f (clamped to [0, fs/2]); 1 when not designed. */
    double response (double frequencyHz) const;

    int channels = 0;
    double sampleRate = 0.0;
    std::array<double, 5> b {}, a {};
    std::vector<std::array<double, 5>> states;

private:
    // Two channels side by side, one per lane; the lanes' arithmetic is exactly tick()'s.
    using Pair = double __attribute__ ((vector_size (16)));

    template <typename In, typename Out>
    void processStereoInterleaved (const In* input, Out* output, int frames, double scale) noexcept;

    double tick (std::array<double, 5>& q, double u) const noexcept
    {
        const auto w = u - a[1] * q[1] - a[2] * q[2] - a[3] * q[3] - a[4] * q[4];
        const auto y = b[0] * w + b[1] * q[1] + b[2] * q[2] + b[3] * q[3] + b[4] * q[4];
        q[4] = q[3];
        q[3] = q[2];
        q[2] = q[1];
        q[1] = w;
        q[0] = w;
        return y;
    }
};

template <typename In, typename Out>
void KWeightingFilter::processChannel (int channel, const In* input, Out* output, int count, double scale) noexcept
{
    weighting_loops::processChannel (channels, channel, input, output, count, scale,
                                     [this] (int c, double u) { return tick (states[(std::size_t) c], u); });
}

template <typename In, typename Out>
void KWeightingFilter::processInterleaved (const In* input, Out* output, int frames, double scale) noexcept
{
    if (channels == 2 && input != nullptr && output != nullptr && frames > 0 && scale != 0.0)
        return processStereoInterleaved (input, output, frames, scale);

    weighting_loops::processInterleaved (channels, input, output, frames, scale,
                                         [this] (int c, double u) { return tick (states[(std::size_t) c], u); });
}

template <typename In, typename Out>
void KWeightingFilter::processStereoInterleaved (const In* input, Out* output, int frames, double scale) noexcept
{
    // The memories stay in registers for the whole block instead of going through the states.
    auto& left = states[0];
    auto& right = states[1];
    Pair q1 { left[1], right[1] }, q2 { left[2], right[2] }, q3 { left[3], right[3] }, q4 { left[4], right[4] };
    const Pair a1 { a[1], a[1] }, a2 { a[2], a[2] }, a3 { a[3], a[3] }, a4 { a[4], a[4] };
    const Pair b0 { b[0], b[0] }, b1 { b[1], b[1] }, b2 { b[2], b[2] }, b3 { b[3], b[3] }, b4 { b[4], b[4] };

    for (int f = 0; f < frames; ++f)
    {
        const Pair u { (double) input[2 * f] / scale, (double) input[2 * f + 1] / scale };
        const Pair w = u - a1 * q1 - a2 * q2 - a3 * q3 - a4 * q4;
        const Pair y = b0 * w + b1 * q1 + b2 * q2 + b3 * q3 + b4 * q4;
        q4 = q3;
        q3 = q2;
        q2 = q1;
        q1 = w;
        output[2 * f] = (Out) y[0];
        output[2 * f + 1] = (Out) y[1];
    }

    left = { q1[0], q1[0], q2[0], q3[0], q4[0] };
    right = { q1[1], q1[1], q2[1], q3[1], q4[1] };
}
