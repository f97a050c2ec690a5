#pragma once

#include <cstddef>

/**
    The sample loops the weighting filters share. `tick (channel, u)` runs one input sample
    (already divided by the scale) through the channel's memories and returns the output; each
    loop checks its arguments and does nothing when they are unusable.
*/
namespace weighting_loops
{
    template <typename In, typename Out, typename Tick>
    void processChannel (int channels, int channel, const In* input, Out* output, int count, double scale,
                         Tick&& tick) noexcept
    {
        if (channel < 0 || channel >= channels || input == nullptr || output == nullptr || count <= 0 || scale == 0.0)
            return;

        for (int i = 0; i < count; ++i)
            output[i] = (Out) tick (channel, (double) input[i] / scale);
    }

    template <typename In, typename Out, typename Tick>
    void processInterleaved (int channels, const In* input, Out* output, int frames, double scale, Tick&& tick) noexcept
    {
        if (channels <= 0 || input == nullptr || output == nullptr || frames <= 0 || scale == 0.0)
            return;

        for (int f = 0; f < frames; ++f)
            for (int c = 0; c < channels; ++c)
            {
                const auto index = (std::size_t) f * (std::size_t) channels + (std::size_t) c;
                output[index] = (Out) tick (c, (double) input[index] / scale);
            }
    }
}
