/*
 * Finds peaks between samples by running each input frame through a set of short filters, one per
 * upsampled phase. The constructor splits one windowed sinc among them; process() keeps recent
 * input in a ring per channel, and all rings share one write position that carries over between
 * calls.
 */
#include "TruePeakInterpolator.h"

#include <algorithm>
#include <cmath>

namespace
{
    constexpr int taps = 49;
    constexpr double pi = 3.14159265358979323846;
}

TruePeakInterpolator::TruePeakInterpolator (int f, int numChannels)
    : factor (f), channels (numChannels), delay ((taps + f - 1) / f), filters ((std::size_t) f)
{
    for (int t = 0; t < taps; ++t)
    {
        const auto m = (double) (t - taps / 2);
        auto w = std::abs (m) <= 1e-6 ? 1.0 : std::sin (m * pi / factor) / (m * pi / factor);
        w *= 0.5 * (1.0 - std::cos (2.0 * pi * t / (taps - 1)));

        // Sinc zeros and window ends are dropped. With factor 4, phase 0 keeps only tap 24, so it
        // passes the input through 6 frames late.
        if (std::abs (w) > 1e-6)
        {
            auto& sub = filters[(std::size_t) (t % factor)];
            sub.delayIndex.push_back (t / factor);
            sub.coefficient.push_back (w);
        }
    }

    lines.assign ((std::size_t) (channels * delay), 0.0f);
}

void TruePeakInterpolator::process (const float* in, std::size_t frames, double* peaks) noexcept
{
    for (std::size_t frame = 0; frame < frames; ++frame)
    {
        for (int c = 0; c < channels; ++c)
        {
            auto* line = lines.data() + (std::size_t) (c * delay);
            line[position] = in[frame * (std::size_t) channels + (std::size_t) c];
            // Starts from the caller's value, so peaks must be initialised and can accumulate over
            // several calls.
            auto peak = peaks[c];

            for (const auto& sub : filters)
            {
                float acc = 0.0f;
                for (std::size_t k = 0, n = sub.delayIndex.size(); k < n; ++k)
                {
                    auto i = position - sub.delayIndex[k];
                    // Wraps to older samples: position 2, delay index 5 and 13 slots give slot 10.
                    if (i < 0)
                        i += delay;
                    acc += (float) (line[i] * sub.coefficient[k]);
                }
                peak = std::max (peak, (double) std::abs (acc));
            }

            peaks[c] = peak;
        }

        if (++position == delay)
            position = 0;
    }
}
