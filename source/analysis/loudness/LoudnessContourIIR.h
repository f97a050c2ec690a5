#pragma once

#include "analysis/loudness/LoudnessFilterDesign.h"
#include "analysis/loudness/WeightingFilterLoops.h"

#include <algorithm>
#include <type_traits>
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

    /** Two channels at once (one vector lane each): the same results as processChannel() on
        each, about twice as fast. */
    template <typename In>
    void processChannelPair (int firstChannel, const In* inputA, const In* inputB, double* outputA, double* outputB,
                             int count, double scale) noexcept;

    /** How many groups of sections the pair path runs side by side in one wide vector: 4 with
        AVX-512, 2 with AVX, 1 (the plain two-lane path) otherwise. Every setting gives the same
        bits; a filter starts with the widest this processor has. */
    static int widestLaneGroups() noexcept;
    int laneGroups = widestLaneGroups();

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
    static constexpr int wavefrontWidth = 7;

    // Two channels side by side, one per lane; the lanes' arithmetic is exactly the scalar one.
    using Pair = double __attribute__ ((vector_size (16)));

    struct PairSection
    {
        Pair b0, b1, b2, a1, a2;
    };

    struct PairState
    {
        Pair s1, s2;
    };

    template <typename Value, typename Coefficients, typename Memory>
    static inline Value sectionStep (const Coefficients& s, Memory& z, Value u) noexcept
    {
        const Value w = u - s.a1 * z.s1 - s.a2 * z.s2;
        const Value y = s.b0 * w + s.b1 * z.s1 + s.b2 * z.s2;
        z.s2 = z.s1;
        z.s1 = w;
        return y;
    }

    /** Runs `width` consecutive sections over the block in place, section j lagging j samples. */
    template <int width = wavefrontWidth, typename Value = double, typename Coefficients = Section, typename Memory = State>
    static void processWavefront (const Coefficients* s, Memory* z, Value* x, int count) noexcept
    {
        Coefficients sec[width];
        Memory state[width];
        Value carry[width] {}; // carry[j]: section j's latest output, waiting for section j + 1

        for (int j = 0; j < width; ++j)
        {
            sec[j] = s[j];
            state[j] = z[j];
        }

        const auto step = [&] (int j, int i) noexcept
        {
            const auto in = j == 0 ? x[i] : carry[j - 1];
            const auto y = sectionStep (sec[j], state[j], in);

            if (j == width - 1)
                x[i] = y;
            else
                carry[j] = y;
        };

        const auto last = count + width - 1; // steps t = 0 .. last - 1; section j handles sample t - j

        for (int t = 0; t < last; ++t)
        {
            if (t >= width - 1 && t < count)
            {
                // Steady state: every section has a sample. Descending j, so each section takes
                // its input before the section below overwrites it.
                for (int j = width - 1; j >= 0; --j)
                    step (j, t - j);
            }
            else
            {
                for (int j = width - 1; j >= 0; --j)
                    if (const auto i = t - j; i >= 0 && i < count)
                        step (j, i);
            }
        }

        for (int j = 0; j < width; ++j)
            z[j] = state[j];
    }

    /** The last sections that do not fill a whole wavefront, as one narrower wavefront. */
    template <int width = wavefrontWidth - 1, typename Value = double, typename Coefficients = Section, typename Memory = State>
    static void processRemainder (const Coefficients* s, Memory* z, int remaining, Value* x, int count) noexcept
    {
        if constexpr (width > 0)
        {
            if (remaining == width)
                processWavefront<width> (s, z, x, count);
            else
                processRemainder<width - 1> (s, z, remaining, x, count);
        }
    }

    /** Runs the first laneGroups x width sections of the cascade over a block of the pair path,
        each group of `width` consecutive sections in its own lanes; returns how many sections it
        ran (0 when it does not apply), the rest being left to the two-lane wavefronts. */
    static int processPairWide (int groups, const PairSection* s, PairState* z, int numSections, Pair* x, int count) noexcept;

    /** Sections at most; more (no design has nearly as many) fall back to one channel at a time. */
    static constexpr int maxPairSections = 64;
    /** Frames per pass of the pair path, so its working buffer fits on the stack. */
    static constexpr int pairChunk = 1024;

    double tick (std::vector<State>& channelState, double u) const noexcept
    {
        auto* st = channelState.data();
        for (std::size_t k = 0, n = sections.size(); k < n; ++k)
        {
            u = sectionStep (sections[k], st[k], u);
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

    if constexpr (std::is_same_v<Out, double>)
    {
        // The block is filtered in place, wavefrontWidth sections at a time, as a wavefront: while
        // section j works on sample i, section j + 1 works on sample i - 1. Those recursions are
        // then independent of each other within a step, so the processor overlaps them instead of
        // waiting on one long chain. Every section still sees its samples in order and does the
        // same arithmetic as tick(), so the output is identical.
        for (int i = 0; i < count; ++i)
            output[i] = (double) input[i] / scale;

        const auto n = sections.size();
        std::size_t k = 0;

        for (; k + wavefrontWidth <= n; k += wavefrontWidth)
            processWavefront (sections.data() + k, st.data() + k, output, count);

        processRemainder (sections.data() + k, st.data() + k, (int) (n - k), output, count);
    }
    else
    {
        weighting_loops::processChannel (channels, channel, input, output, count, scale,
                                         [this] (int c, double u) { return tick (states[(std::size_t) c], u); });
    }
}

template <typename In>
void LoudnessContourIIR::processChannelPair (int firstChannel, const In* inputA, const In* inputB, double* outputA,
                                             double* outputB, int count, double scale) noexcept
{
    const auto n = sections.size();

    if (firstChannel < 0 || firstChannel + 1 >= channels || n > (std::size_t) maxPairSections)
    {
        processChannel (firstChannel, inputA, outputA, count, scale);
        processChannel (firstChannel + 1, inputB, outputB, count, scale);
        return;
    }

    if (inputA == nullptr || inputB == nullptr || outputA == nullptr || outputB == nullptr || count <= 0 || scale == 0.0)
        return;

    PairSection pairSections[maxPairSections];
    PairState pairStates[maxPairSections];
    auto& stateA = states[(std::size_t) firstChannel];
    auto& stateB = states[(std::size_t) firstChannel + 1];

    for (std::size_t k = 0; k < n; ++k)
    {
        const auto& c = sections[k];
        pairSections[k] = { Pair { c.b0, c.b0 }, Pair { c.b1, c.b1 }, Pair { c.b2, c.b2 },
                            Pair { c.a1, c.a1 }, Pair { c.a2, c.a2 } };
        pairStates[k] = { Pair { stateA[k].s1, stateB[k].s1 }, Pair { stateA[k].s2, stateB[k].s2 } };
    }

    Pair block[pairChunk];

    for (int start = 0; start < count; start += pairChunk)
    {
        const auto frames = std::min (pairChunk, count - start);

        for (int i = 0; i < frames; ++i)
            block[i] = Pair { (double) inputA[start + i] / scale, (double) inputB[start + i] / scale };

        auto k = (std::size_t) processPairWide (laneGroups, pairSections, pairStates, (int) n, block, frames);

        for (; k + wavefrontWidth <= n; k += wavefrontWidth)
            processWavefront (pairSections + k, pairStates + k, block, frames);

        processRemainder (pairSections + k, pairStates + k, (int) (n - k), block, frames);

        for (int i = 0; i < frames; ++i)
        {
            outputA[start + i] = block[i][0];
            outputB[start + i] = block[i][1];
        }
    }

    for (std::size_t k = 0; k < n; ++k)
    {
        stateA[k] = { pairStates[k].s1[0], pairStates[k].s2[0] };
        stateB[k] = { pairStates[k].s1[1], pairStates[k].s2[1] };
    }
}

template <typename In, typename Out>
void LoudnessContourIIR::processInterleaved (const In* input, Out* output, int frames, double scale) noexcept
{
    weighting_loops::processInterleaved (channels, input, output, frames, scale,
                                         [this] (int c, double u) { return tick (states[(std::size_t) c], u); });
}
