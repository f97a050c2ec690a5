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
    struct SubFilter
    {
        std::vector<int> delayIndex;
        std::vector<double> coefficient;
    };

    int factor, channels, delay;
    std::vector<SubFilter> filters;
    std::vector<float> lines;    // channels x delay
    int position = 0;
};
