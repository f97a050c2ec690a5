#pragma once

#include <cstddef>
#include <vector>

/**
    Polyphase 49-tap windowed-sinc upsampler for true-peak detection: factor 4 below 96 kHz,
    2 below 192 kHz. Instead of writing the upsampled stream it reports, per channel, the largest
    magnitude of the outputs of each processed run. One owner thread; processing never allocates.
*/
class TruePeakInterpolator
{
public:
    /** factor 2 or 4; channels >= 1. */
    TruePeakInterpolator (int factor, int channels);

    /** Runs frames of interleaved samples (already divided by the meter's scale) through the
        interpolator and raises peaks[c] to the largest |output| of channel c. */
    void process (const float* interleaved, std::size_t frames, double* peaks) noexcept;

    int getFactor() const noexcept { return factor; }

private:
    int factor, channels, delay;

    template <int phases>
    void run (const float* interleaved, std::size_t frames, double* peaks) noexcept;

    // coefficients[j * factor + f] weighs the sample j steps back for output phase f (zeros where
    // the window leaves no tap), so all phases advance together over the delay line.
    std::vector<double> coefficients;

    // Per channel, the delay line twice over (2 x delay), so that the newest `delay` samples are
    // always contiguous without wrapping.
    std::vector<float> lines;
    int position = 0;
};
