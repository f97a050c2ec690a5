/*
 * Designs the K-weighting section and manages its coefficients and channel memories; design()
 * begins with clear(), so a rejected channel count or rate never leaves the previous coefficients
 * in use.
 */
#include "analysis/loudness/KWeightingFilter.h"

void KWeightingFilter::design (int numChannels, double rate)
{
    clear();

    if (numChannels < 1 || rate <= 0.0)
        return;

    const auto s = loudness_design::designKWeighting (rate);
    b = s.b;
    a = s.a;
    channels = numChannels;
    sampleRate = rate;
    states.assign ((std::size_t) numChannels, std::array<double, 5> {});
}

void KWeightingFilter::clear()
{
    channels = 0;
    sampleRate = 0.0;
    b = {};
    a = {};
    states.clear();
    states.shrink_to_fit();
}

void KWeightingFilter::resetState()
{
    // The coefficients stay, so filtering can restart from silence without another design().
    for (auto& q : states)
        q = {};
}

double KWeightingFilter::response (double frequencyHz) const
{
    loudness_design::FourthOrder s;
    s.b = b;
    s.a = a;
    return loudness_design::fourthOrderMagnitude (s, frequencyHz, sampleRate);
}
