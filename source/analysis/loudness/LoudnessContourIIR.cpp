#include "analysis/loudness/LoudnessContourIIR.h"
#include "analysis/loudness/LoudnessFilterTables.h"
#include "model/levels/LoudnessContours.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
 #define SOLVARAN_X86_WIDE_FILTERS 1
#endif

namespace
{
    int nearestDesignRateIndex (double rate) noexcept
    {
        int best = 0;
        for (int i = 1; i < loudness_filter_tables::numDesignRates; ++i)
            if (std::abs (rate - loudness_filter_tables::designRates[i]) < std::abs (rate - loudness_filter_tables::designRates[best]))
                best = i;
        return best;
    }

    /** The table a rate without its own is derived from: the lowest design rate at or above it,
        whose sections cover the whole band the rate needs (the highest table above 192 kHz). */
    int derivationSourceIndex (double rate) noexcept
    {
        for (int i = 0; i < loudness_filter_tables::numDesignRates; ++i)
            if (loudness_filter_tables::designRates[i] >= rate)
                return i;
        return loudness_filter_tables::numDesignRates - 1;
    }

    std::vector<LoudnessContourIIR::Section> ecma418TableSections (int index)
    {
        std::vector<LoudnessContourIIR::Section> out;
        for (const auto& c : loudness_filter_tables::ecma418Coefficients[index])
            out.push_back ({ c[0], c[1], c[2], c[3], c[4] });
        return out;
    }

    std::array<double, 10> itu468TablePrototype (int index)
    {
        std::array<double, 10> p {};
        std::copy (std::begin (loudness_filter_tables::itu468Prototypes[index]),
                   std::end (loudness_filter_tables::itu468Prototypes[index]), p.begin());
        return p;
    }

    double ecma418CurveDb (double f)
    {
        return (double) contourResponseAt (LoudnessContourType::ecma418, (float) f, 83.0f);
    }

    double itu468CurveDb (double f)
    {
        return (double) contourResponseAt (LoudnessContourType::itu468, (float) f, 83.0f);
    }

}

double nearestDesignRate (double rate) noexcept
{
    return loudness_filter_tables::designRates[nearestDesignRateIndex (rate)];
}

std::vector<LoudnessContourIIR::Section> LoudnessContourIIR::ecma418Sections (double rate)
{
    const auto nearest = nearestDesignRateIndex (rate);

    if (rate == loudness_filter_tables::designRates[nearest])
        return ecma418TableSections (nearest);

    // Move the source table to this rate, then re-fit the peaking gains to the stored curve so
    // that the warping difference between the two rates does not show in the response.
    const auto index = derivationSourceIndex (rate);
    const auto designRate = loudness_filter_tables::designRates[index];
    auto sections = loudness_design::transferCascade (ecma418TableSections (index), designRate, rate);

    // The band the tables follow the curve in: from 25 Hz, below the lowest key-analysis bin.
    const auto lower = 25.0, upper = std::min (16000.0, 0.36 * rate);
    std::vector<double> frequencies;
    for (int i = 0; i <= 96; ++i)
        frequencies.push_back (lower * std::pow (upper / lower, i / 96.0));

    loudness_design::refinePeakingGains (sections, 1, 20, rate, frequencies, &ecma418CurveDb, 6);
    return sections;
}

std::vector<LoudnessContourIIR::Section> LoudnessContourIIR::itu468Sections (double rate)
{
    const auto nearest = nearestDesignRateIndex (rate);

    if (rate == loudness_filter_tables::designRates[nearest])
        return loudness_design::itu468Sections (itu468TablePrototype (nearest), rate);

    // A row for this rate: between two design rates, start from every pole coordinate
    // interpolated geometrically in the rate (outside the table, from the end row).
    const auto upper = derivationSourceIndex (rate);
    auto prototype = itu468TablePrototype (upper);

    if (upper > 0 && rate < loudness_filter_tables::designRates[upper])
    {
        const auto lower = itu468TablePrototype (upper - 1);
        const auto rLo = loudness_filter_tables::designRates[upper - 1], rHi = loudness_filter_tables::designRates[upper];
        const auto t = std::log (rate / rLo) / std::log (rHi / rLo);

        for (size_t k = 0; k < prototype.size(); ++k)
        {
            const auto a = std::abs (lower[k]), b = std::abs (prototype[k]);
            const auto sign = prototype[k] < 0.0 ? -1.0 : 1.0;
            prototype[k] = sign * std::exp (std::log (std::max (a, 1e-9)) + t * (std::log (std::max (b, 1e-9)) - std::log (std::max (a, 1e-9))));
        }
    }

    // Then settle the row on this rate's own response.
    prototype = loudness_design::fitItu468Prototype (prototype, rate, &itu468CurveDb, 40);
    return loudness_design::itu468Sections (prototype, rate);
}

void LoudnessContourIIR::configure (int numChannels, std::vector<Section> newSections, double rate)
{
    clear();

    if (numChannels <= 0 || rate <= 0.0)
        return;

    channels = numChannels;
    sampleRate = rate;
    sections = std::move (newSections);
    states.assign ((size_t) numChannels, std::vector<State> (sections.size()));
}

void LoudnessContourIIR::designForRate (int numChannels, double rate)
{
    if (numChannels < 1 || rate <= 0.0)
        return clear();

    configure (numChannels, ecma418Sections (rate), rate);
}

void LoudnessContourIIR::designItu468 (int numChannels, double rate)
{
    if (numChannels < 1 || rate <= 0.0)
        return clear();

    configure (numChannels, itu468Sections (rate), rate);
}

void LoudnessContourIIR::designAWeighting (int numChannels, double rate)
{
    if (numChannels < 1 || rate <= 0.0)
        return clear();

    configure (numChannels, loudness_design::aWeightingSections (rate), rate);
}

void LoudnessContourIIR::designCWeighting (int numChannels, double rate)
{
    if (numChannels < 1 || rate <= 0.0)
        return clear();

    configure (numChannels, loudness_design::cWeightingSections (rate), rate);
}

void LoudnessContourIIR::clear()
{
    channels = 0;
    sampleRate = 0.0;
    sections.clear();
    sections.shrink_to_fit();
    states.clear();
    states.shrink_to_fit();
}

void LoudnessContourIIR::resetState()
{
    for (auto& st : states)
        std::fill (st.begin(), st.end(), State{});
}

double LoudnessContourIIR::response (double frequencyHz) const
{
    return loudness_design::cascadeMagnitude (sections, frequencyHz, sampleRate);
}

// The wide pair path. The cascade's first groups x width sections are split into `groups` runs of
// `width` consecutive sections; vector j holds section g * width + j of both channels in lanes
// 2g and 2g + 1. All vectors step together as one wavefront: at step t, group g of vector j works
// on sample t - j - g * width, so vector j + 1 takes vector j's previous output unchanged, and
// vector 0 takes the new sample in its first group and the last vector's previous output, moved up
// one group, in the others. Each lane does exactly the scalar arithmetic of its section (the
// wide functions are built without FMA, so nothing is fused), so the bits do not change.
#if SOLVARAN_X86_WIDE_FILTERS
#pragma GCC push_options
#pragma GCC optimize ("fp-contract=off") // the AVX-512 unit has fused multiply-adds; they round once, not twice
namespace
{
    using Avx = double __attribute__ ((vector_size (32)));
    using Avx512 = double __attribute__ ((vector_size (64)));

    /** While a wavefront fills or drains, the lanes of groups without a sample (group g of the
        vector works on sample first - g x width) get back the memories they had before the step. */
    template <typename Vec>
    [[gnu::always_inline]] inline void keepMemoriesWithoutSample (Vec& s1, Vec& s2, const Vec& old1, const Vec& old2,
                                                                int groups, int width, int first, int count) noexcept
    {
        for (int g = 0; g < groups; ++g)
        {
            const auto i = first - g * width;

            if (i < 0 || i >= count)
                for (int lane = 2 * g; lane < 2 * g + 2; ++lane)
                {
                    s1[lane] = old1[lane];
                    s2[lane] = old2[lane];
                }
        }
    }

    template <typename Vec, typename Section, typename Memory, typename Pair>
    [[gnu::always_inline]] inline int runWideWavefront (const Section* s, Memory* z, int numSections, Pair* x, int count) noexcept
    {
        constexpr int lanes = (int) (sizeof (Vec) / sizeof (double));
        constexpr int groups = lanes / 2;
        constexpr int maxWidth = 32; // at least two groups of at most maxPairSections sections
        const auto width = numSections / groups;

        if (width < 1 || width > maxWidth || count <= 0)
            return 0;

        struct WideSection
        {
            Vec b0, b1, b2, a1, a2;
        };

        WideSection sec[maxWidth];
        Vec s1[maxWidth], s2[maxWidth], carry[maxWidth];

        for (int j = 0; j < width; ++j)
        {
            carry[j] = Vec {};

            for (int g = 0; g < groups; ++g)
            {
                const auto& c = s[g * width + j];
                const auto& m = z[g * width + j];

                for (int l = 0; l < 2; ++l)
                {
                    const auto lane = 2 * g + l;
                    sec[j].b0[lane] = c.b0[l];
                    sec[j].b1[lane] = c.b1[l];
                    sec[j].b2[lane] = c.b2[l];
                    sec[j].a1[lane] = c.a1[l];
                    sec[j].a2[lane] = c.a2[l];
                    s1[j][lane] = m.s1[l];
                    s2[j][lane] = m.s2[l];
                }
            }
        }

        const auto span = groups * width;           // sections run here
        const auto last = count + span - 1;         // steps; the last section finishes sample t - span + 1

        const auto firstInput = [&] (int t, const Vec& previousLast, Vec& in) noexcept __attribute__ ((always_inline))
        {
            const auto sample = t < count ? x[t] : Pair {};
            in[0] = sample[0];
            in[1] = sample[1];

            for (int lane = 2; lane < lanes; ++lane)
                in[lane] = previousLast[lane - 2];
        };

        const auto step = [&] (int j, const Vec& u) noexcept __attribute__ ((always_inline))
        {
            const Vec w = u - sec[j].a1 * s1[j] - sec[j].a2 * s2[j];
            const Vec y = sec[j].b0 * w + sec[j].b1 * s1[j] + sec[j].b2 * s2[j];
            s2[j] = s1[j];
            s1[j] = w;
            carry[j] = y;
        };

        for (int t = 0; t < last; ++t)
        {
            const auto previousLast = carry[width - 1];

            if (t >= span - 1 && t < count)
            {
                // Steady state: every lane has a sample. Descending j, so each vector takes its
                // input before the vector below overwrites it.
                for (int j = width - 1; j > 0; --j)
                    step (j, carry[j - 1]);

                Vec in;
                firstInput (t, previousLast, in);
                step (0, in);
            }
            else
            {
                // Filling or draining: lanes without a sample keep their memories.
                for (int j = width - 1; j >= 0; --j)
                {
                    const auto old1 = s1[j], old2 = s2[j];
                    Vec in = j > 0 ? carry[j - 1] : Vec {};

                    if (j == 0)
                        firstInput (t, previousLast, in);

                    step (j, in);
                    keepMemoriesWithoutSample (s1[j], s2[j], old1, old2, groups, width, t - j, count);
                }
            }

            if (const auto i = t - span + 1; i >= 0)
                x[i] = Pair { carry[width - 1][lanes - 2], carry[width - 1][lanes - 1] };
        }

        for (int j = 0; j < width; ++j)
        {
            for (int g = 0; g < groups; ++g)
            {
                auto& m = z[g * width + j];

                for (int l = 0; l < 2; ++l)
                {
                    m.s1[l] = s1[j][2 * g + l];
                    m.s2[l] = s2[j][2 * g + l];
                }
            }
        }

        return span;
    }

    // The AVX-512 path for a whole cascade of 4 x (width - 1) + 1 to 4 x width sections: groups 0
    // to 2 hold `width` sections each, group 3 the rest (its spare lanes compute values nobody
    // reads). The width is known when compiling, so every vector's memories stay in registers,
    // and no section is left over for the two-lane path, whose few sections could not fill the
    // processor. Where a section's b1 equals its a1 (most of a peaking cascade) in every lane of a
    // vector, the product a1 x s1 serves both sums: the same bits, one multiplication fewer.
    template <int width, typename Section, typename Memory, typename Pair>
    __attribute__ ((target ("avx512f"))) int runAvx512Whole (const Section* s, Memory* z, int numSections, Pair* x,
                                                            int count) noexcept
    {
        using Vec = Avx512;
        constexpr int lanes = 8;
        constexpr int groups = 4;
        const auto lastSize = numSections - (groups - 1) * width; // sections of group 3, 1 .. width

        Vec b0[width], b1[width], b2[width], a1[width], a2[width], s1[width], s2[width], carry[width];
        bool shared[width];

        const auto real = [&] (int g, int j) noexcept { return g < groups - 1 || j < lastSize; };

        for (int j = 0; j < width; ++j)
        {
            carry[j] = Vec {};
            shared[j] = true;

            for (int g = 0; g < groups; ++g)
            {
                for (int l = 0; l < 2; ++l)
                {
                    const auto lane = 2 * g + l;

                    if (real (g, j))
                    {
                        const auto& c = s[g * width + j];
                        const auto& m = z[g * width + j];
                        b0[j][lane] = c.b0[l];
                        b1[j][lane] = c.b1[l];
                        b2[j][lane] = c.b2[l];
                        a1[j][lane] = c.a1[l];
                        a2[j][lane] = c.a2[l];
                        s1[j][lane] = m.s1[l];
                        s2[j][lane] = m.s2[l];
                        const double a = c.a1[l], b = c.b1[l];
                        shared[j] = shared[j] && std::memcmp (&a, &b, sizeof (double)) == 0;
                    }
                    else
                    {
                        b0[j][lane] = 1.0;
                        b1[j][lane] = b2[j][lane] = a1[j][lane] = a2[j][lane] = 0.0;
                        s1[j][lane] = s2[j][lane] = 0.0;
                    }
                }
            }
        }

        const auto latency = numSections - 1;   // the last section finishes sample t - latency
        const auto last = count + latency;
        const auto outputVector = lastSize - 1;

        const auto firstInput = [&] (int t, const Vec& previousLast) noexcept __attribute__ ((always_inline))
        {
            const auto sample = t < count ? x[t] : Pair {};
            const Vec fresh { sample[0], sample[1] };
            using Index = long long __attribute__ ((vector_size (64)));
            return __builtin_shuffle (previousLast, fresh, Index { 8, 9, 0, 1, 2, 3, 4, 5 });
        };

        const auto step = [&] (int j, const Vec& u) noexcept __attribute__ ((always_inline))
        {
            const Vec p = a1[j] * s1[j];
            const Vec w = u - p - a2[j] * s2[j];
            const Vec q = shared[j] ? p : b1[j] * s1[j];
            const Vec y = b0[j] * w + q + b2[j] * s2[j];
            s2[j] = s1[j];
            s1[j] = w;
            carry[j] = y;
        };

        const auto output = [&] (int t) noexcept __attribute__ ((always_inline))
        {
            if (const auto i = t - latency; i >= 0 && i < count)
                x[i] = Pair { carry[outputVector][lanes - 2], carry[outputVector][lanes - 1] };
        };

        // Filling and draining: lanes without a sample keep their memories.
        const auto edgeStep = [&] (int t) noexcept
        {
            const auto previousLast = carry[width - 1];

            for (int j = width - 1; j >= 0; --j)
            {
                const auto old1 = s1[j], old2 = s2[j];
                step (j, j > 0 ? carry[j - 1] : firstInput (t, previousLast));
                keepMemoriesWithoutSample (s1[j], s2[j], old1, old2, groups, width, t - j, count);
            }

            output (t);
        };

        int t = 0;

        for (; t < std::min (latency, last); ++t)
            edgeStep (t);

        // Steady state: every real lane has a sample. Descending j, so each vector takes its input
        // before the vector below overwrites it.
        for (; t < count; ++t)
        {
            const auto previousLast = carry[width - 1];

           #pragma GCC unroll 16
            for (int j = width - 1; j > 0; --j)
                step (j, carry[j - 1]);

            step (0, firstInput (t, previousLast));
            x[t - latency] = Pair { carry[outputVector][lanes - 2], carry[outputVector][lanes - 1] };
        }

        for (; t < last; ++t)
            edgeStep (t);

        for (int j = 0; j < width; ++j)
            for (int g = 0; g < groups; ++g)
                if (real (g, j))
                {
                    auto& m = z[g * width + j];

                    for (int l = 0; l < 2; ++l)
                    {
                        m.s1[l] = s1[j][2 * g + l];
                        m.s2[l] = s2[j][2 * g + l];
                    }
                }

        return numSections;
    }

    /** The whole-cascade AVX-512 path when the cascade's length suits it; 0 (nothing run) otherwise. */
    template <typename Section, typename Memory, typename Pair>
    int runAvx512Whole (const Section* s, Memory* z, int numSections, Pair* x, int count) noexcept
    {
        const auto width = (numSections + 3) / 4;

        if (count <= 0 || numSections <= 3 * width)
            return 0;

        switch (width)
        {
            case 5: return runAvx512Whole<5> (s, z, numSections, x, count);
            case 6: return runAvx512Whole<6> (s, z, numSections, x, count);
            case 7: return runAvx512Whole<7> (s, z, numSections, x, count);
            default: return 0;
        }
    }

    template <typename Section, typename Memory, typename Pair>
    __attribute__ ((target ("avx"))) int runAvx (const Section* s, Memory* z, int numSections, Pair* x, int count) noexcept
    {
        return runWideWavefront<Avx> (s, z, numSections, x, count);
    }

    template <typename Section, typename Memory, typename Pair>
    __attribute__ ((target ("avx512f"))) int runAvx512 (const Section* s, Memory* z, int numSections, Pair* x, int count) noexcept
    {
        return runWideWavefront<Avx512> (s, z, numSections, x, count);
    }
}
#pragma GCC pop_options
#endif

int LoudnessContourIIR::widestLaneGroups() noexcept
{
   #if SOLVARAN_X86_WIDE_FILTERS
    static const int widest = []
    {
        __builtin_cpu_init();
        if (__builtin_cpu_supports ("avx512f"))
            return 4;
        return __builtin_cpu_supports ("avx") ? 2 : 1;
    }();
    return widest;
   #else
    return 1;
   #endif
}

int LoudnessContourIIR::processPairWide (int groups, const PairSection* s, PairState* z, int numSections, Pair* x,
                                         int count) noexcept
{
   #if SOLVARAN_X86_WIDE_FILTERS
    if (groups >= 4 && widestLaneGroups() >= 4)
    {
        if (const auto done = runAvx512Whole (s, z, numSections, x, count); done > 0)
            return done;

        return runAvx512 (s, z, numSections, x, count);
    }
    if (groups >= 2 && widestLaneGroups() >= 2)
        return runAvx (s, z, numSections, x, count);
   #endif
    (void) groups; (void) s; (void) z; (void) numSections; (void) x; (void) count;
    return 0;
}
