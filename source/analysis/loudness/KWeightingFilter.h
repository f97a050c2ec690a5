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
    weighting_loops::processInterleaved (channels, input, output, frames, scale,
                                         [this] (int c, double u) { return tick (states[(std::size_t) c], u); });
}
