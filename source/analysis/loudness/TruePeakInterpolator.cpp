/*
 * Estimates peaks between samples by computing several interpolated outputs per input frame. The
 * constructor spreads one Hann-windowed sinc over the phases, and run() applies them to each
 * channel's delay line. All channels share one write position, and the lines persist between
 * process() calls, so consecutive blocks join seamlessly.
 */
#include "analysis/loudness/TruePeakInterpolator.h"

#include <algorithm>
#include <cmath>

namespace
{
    constexpr int taps = 49;
    constexpr double pi = 3.14159265358979323846;
}

// The delay is 49 / f rounded up: 13 samples for factor 4, 25 for factor 2.
TruePeakInterpolator::TruePeakInterpolator (int f, int numChannels)
    : factor (f), channels (numChannels), delay ((taps + f - 1) / f)
{
    coefficients.assign ((std::size_t) (factor * delay), 0.0);

    for (int t = 0; t < taps; ++t)
    {
        const auto m = (double) (t - taps / 2);
        // The centre tap takes the sinc's limit of 1, avoiding 0 / 0.
        auto w = std::abs (m) <= 1e-6 ? 1.0 : std::sin (m * pi / factor) / (m * pi / factor);
        w *= 0.5 * (1.0 - std::cos (2.0 * pi * t / (taps - 1)));

        // Tap 6 at factor 4 lands in row 1, phase 2. Sinc zeros stay exactly 0, so phase 0 holds
        // only the centre tap and returns the delayed input itself.
        if (std::abs (w) > 1e-6)
            coefficients[(std::size_t) ((t / factor) * factor + t % factor)] = w;
    }

    lines.assign ((std::size_t) (channels * 2 * delay), 0.0f);
}

void TruePeakInterpolator::process (const float* in, std::size_t frames, double* peaks) noexcept
{
    if (factor == 4)
        run<4> (in, frames, peaks);
    else
        run<2> (in, frames, peaks);
}

template <int phases>
void TruePeakInterpolator::run (const float* in, std::size_t frames, double* peaks) noexcept
{
    const auto* coeff = coefficients.data();

    for (std::size_t frame = 0; frame < frames; ++frame)
    {
        for (int c = 0; c < channels; ++c)
        {
            auto* line = lines.data() + (std::size_t) (c * 2 * delay);
            const auto x = in[frame * (std::size_t) channels + (std::size_t) c];
            // With delay 13 and position 3, slots 3 and 16 are written, and reading back from 16
            // ends at slot 4.
            line[position] = x;
            line[position + delay] = x;

            // newest[-j] is the sample j steps back; all phases run side by side.
            const auto* newest = line + position + delay;
            double acc[phases] = {};

            for (int j = 0; j < delay; ++j)
            {
                const auto v = (double) newest[-j];
                const auto* w = coeff + j * phases;
                for (int phase = 0; phase < phases; ++phase)
                    acc[phase] += v * w[phase];
            }

            auto peak = peaks[c];
            // A NaN output fails the comparison inside std::max, so the peak keeps its earlier
            // value.
            for (int phase = 0; phase < phases; ++phase)
                peak = std::max (peak, (double) std::abs ((float) acc[phase]));
            peaks[c] = peak;
        }

        // Advances only after every channel has stored its sample for this frame.
        if (++position == delay)
            position = 0;
    }
}
