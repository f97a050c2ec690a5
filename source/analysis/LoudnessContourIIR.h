#pragma once

#include "LoudnessFilterDesign.h"

#include <vector>

/**
    A cascade of biquads that realises one of the ECMA-418, ITU-R 468, A or C weightings at a
    sample rate, run per channel in double precision.

    Lifecycle: cleared -> one of the design functions (or configure) -> process calls, which
    change only the states -> clear() or a new design, which starts from zero states. A filter is
    used by one thread at a time; processing never allocates.

    The ECMA-418 and ITU-R 468 designs come from tables fitted offline for the design rates
    22.05, 32, 44.1, 48, 88.2, 96, 176.4 and 192 kHz. Any other rate gets coefficients derived
    for that rate from the nearest table (reusing a table unchanged at another rate would shift
    the whole curve in frequency).
*/
class LoudnessContourIIR
{
public:
    using Section = loudness_design::Biquad;

    struct State
    {
        double s1 = 0.0, s2 = 0.0;
    };

    /** Stores the sections and zeroed states when channels > 0 and the rate > 0; else cleared. */
    void configure (int numChannels, std::vector<Section> newSections, double rate);

    void designForRate (int numChannels, double rate);        // ECMA-418
    void designItu468 (int numChannels, double rate);
    void designAWeighting (int numChannels, double rate);
    void designCWeighting (int numChannels, double rate);

    void clear();
    void resetState();

    template <typename In, typename Out>
    void processChannel (int channel, const In* input, Out* output, int count, double scale) noexcept;

    template <typename In, typename Out>
    void processInterleaved (const In* input, Out* output, int frames, double scale) noexcept;

    /** The magnitude response at f (clamped to [0, fs/2]); 1 when the rate is not positive. */
    double response (double frequencyHz) const;

    /** The sections of each design for a rate, without configuring a filter. */
    static std::vector<Section> ecma418Sections (double rate);
    static std::vector<Section> itu468Sections (double rate);

    int channels = 0;
    double sampleRate = 0.0;
    std::vector<Section> sections;
    std::vector<std::vector<State>> states;

private:
    double tick (std::vector<State>& channelState, double u) const noexcept
    {
        auto* st = channelState.data();
        for (std::size_t k = 0, n = sections.size(); k < n; ++k)
        {
            const auto& s = sections[k];
            auto& z = st[k];
            const auto w = u - s.a1 * z.s1 - s.a2 * z.s2;
            u = s.b0 * w + s.b1 * z.s1 + s.b2 * z.s2;
            z.s2 = z.s1;
            z.s1 = w;
        }
        return u;
    }
};

/** The design rate whose tables serve a rate: the nearest, ties going to the lower one. */
double nearestDesignRate (double rate) noexcept;

template <typename In, typename Out>
void LoudnessContourIIR::processChannel (int channel, const In* input, Out* output, int count, double scale) noexcept
{
    if (channel < 0 || channel >= channels || input == nullptr || output == nullptr || count <= 0 || scale == 0.0)
        return;

    auto& st = states[(std::size_t) channel];
    for (int i = 0; i < count; ++i)
        output[i] = (Out) tick (st, (double) input[i] / scale);
}

template <typename In, typename Out>
void LoudnessContourIIR::processInterleaved (const In* input, Out* output, int frames, double scale) noexcept
{
    if (channels <= 0 || input == nullptr || output == nullptr || frames <= 0 || scale == 0.0)
        return;

    for (int f = 0; f < frames; ++f)
        for (int c = 0; c < channels; ++c)
        {
            const auto index = (std::size_t) f * (std::size_t) channels + (std::size_t) c;
            output[index] = (Out) tick (states[(std::size_t) c], (double) input[index] / scale);
        }
}
