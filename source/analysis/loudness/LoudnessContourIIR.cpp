#include "analysis/loudness/LoudnessContourIIR.h"
#include "analysis/loudness/LoudnessFilterTables.h"
#include "model/levels/LoudnessContours.h"

#include <algorithm>
#include <array>
#include <cmath>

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

    const auto upper = std::min (16000.0, 0.36 * rate);
    std::vector<double> frequencies;
    for (int i = 0; i <= 96; ++i)
        frequencies.push_back (31.5 * std::pow (upper / 31.5, i / 96.0));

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
