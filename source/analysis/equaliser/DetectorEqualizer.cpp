/*
 * Shapes one channel's block at a time with trim, high-pass, mid band and low-pass in series, and
 * answers the signal at a chosen point or a blend. setParameters limits the settings, orders the
 * two cut-offs and has redesign write the same coefficients into each channel's sections when
 * something moved. processBlock keeps the trimmed input in one buffer and filters a copy in
 * another; renderMonitor picks from or combines the two. Those buffers are shared by the channels,
 * while the filter states are kept per channel. magnitudeResponseDb multiplies the responses of
 * the same sections, so it follows the path processBlock takes.
 */
#include "analysis/equaliser/DetectorEqualizer.h"

#include <zov_common/zov_common.h>

#include <cmath>
#include <complex>
#include <limits>

namespace
{
    constexpr float floatTolerance = 1.0e-6f;
    constexpr float silentMidBandGainDb = 1.0e-4f;
    // The cut-off and centre frequencies stay below this share of the Nyquist frequency, where the
    // bilinear designs still behave.
    constexpr float nyquistShare = 0.98f;
    constexpr int maxBiquadsPerCut = 4;

    // A NaN fails every ordered comparison, so without the isnan test a setting that turns into
    // NaN, or back, would go unnoticed.
    bool differs (float a, float b) noexcept
    {
        const auto d = std::abs (a - b);
        return std::isnan (d) || d > floatTolerance;
    }

    float decibelsToGain (float db) noexcept { return std::pow (10.0f, db / 20.0f); }

    std::complex<double> sectionResponse (const FloatBiquadSection& s, std::complex<double> z1)
    {
        const auto z2 = z1 * z1;
        const auto numerator = (double) s.b0 + (double) s.b1 * z1 + (double) s.b2 * z2;
        const auto denominator = 1.0 + (double) s.a1 * z1 + (double) s.a2 * z2;
        return denominator == 0.0 ? std::complex<double> {} : numerator / denominator;
    }
}

void DetectorEqualizer::prepare (int numChannels, int blockSamples, double rate)
{
    channels = std::max (0, numChannels);
    maxBlockSamples = std::max (0, blockSamples);
    sampleRate = rate;
    channelSections.assign ((size_t) channels, ChannelSections {});
    preBuffer.assign ((size_t) maxBlockSamples, 0.0f);
    postBuffer.assign ((size_t) maxBlockSamples, 0.0f);
    mixBuffer.assign ((size_t) maxBlockSamples, 0.0f);
    // Forces a design on the next setParameters even when the settings are unchanged, since the
    // sections have just gone back to identity.
    redesignPending = true;
}

void DetectorEqualizer::ensureBlockCapacity (int samples)
{
    // The three buffers always have the same size, so testing one is enough. Growing them can move
    // their storage, which ends the life of pointers returned earlier.
    if (samples <= 0 || (size_t) samples <= preBuffer.size())
        return;

    preBuffer.resize ((size_t) samples);
    postBuffer.resize ((size_t) samples);
    mixBuffer.resize ((size_t) samples);
}

void DetectorEqualizer::resetState()
{
    for (auto& channel : channelSections)
        for (auto& section : channel.sections)
            section.resetState();
}

void DetectorEqualizer::setParameters (const Parameters& p)
{
    parameters = p;
    // The stored copy holds the limited mix and Q but the frequencies as requested; their limited
    // values go to the effective members.
    parameters.mix = clampValue (p.mix, 0.0f, 1.0f);
    parameters.midBandQ = clampValue (p.midBandQ, 0.2f, 20.0f);

    if (sampleRate > 0.0)
    {
        const auto hi = (float) (sampleRate / 2.0) * nyquistShare;
        const auto lo = std::min (20.0f, hi);
        const auto highPass = clampValue (p.highPassFrequency, lo, hi);
        const auto lowPass = clampValue (p.lowPassFrequency, lo, hi);
        effectiveMidBandFrequency = clampValue (p.midBandFrequency, lo, hi);
        // The high-pass always takes the lower cut-off, so crossed settings still pass a band.
        effectiveHighPassFrequency = std::min (highPass, lowPass);
        effectiveLowPassFrequency = std::max (highPass, lowPass);
    }
    else
    {
        effectiveHighPassFrequency = p.highPassFrequency;
        effectiveLowPassFrequency = p.lowPassFrequency;
        effectiveMidBandFrequency = p.midBandFrequency;
    }

    // Comparing the limited copies means a mix moving from 1.5 to 2 is no change, as both are
    // stored as 1.
    const auto& a = parameters;
    const auto& b = previousParameters;

    if (a.lowPassEnabled != b.lowPassEnabled || a.midBandEnabled != b.midBandEnabled
        || a.highPassEnabled != b.highPassEnabled || a.lowPassSlope != b.lowPassSlope
        || a.highPassSlope != b.highPassSlope || a.midBandShape != b.midBandShape
        || differs (a.lowPassFrequency, b.lowPassFrequency) || differs (a.midBandFrequency, b.midBandFrequency)
        || differs (a.highPassFrequency, b.highPassFrequency) || differs (a.midBandGainDb, b.midBandGainDb)
        || differs (a.midBandQ, b.midBandQ) || differs (a.trimDb, b.trimDb) || differs (a.mix, b.mix))
        redesignPending = true;

    previousParameters = parameters;

    if (redesignPending)
        redesign();
}

// A bell or shelf at 0 dB passes the signal unchanged and can be left out, but a band-pass still
// filters at 0 dB. redesign, processBlock and magnitudeResponseDb share this test so that they
// agree on whether the band takes part.
bool DetectorEqualizer::isMidBandActive() const noexcept
{
    return parameters.midBandEnabled
        && (parameters.midBandShape == (std::uint32_t) MidBandShape::bandPass
            || std::abs (parameters.midBandGainDb) > silentMidBandGainDb);
}

// The mix plays no part: with no filter and no trim, both sides of the blend are the input.
bool DetectorEqualizer::isBypassed() const noexcept
{
    return ! parameters.lowPassEnabled && ! parameters.midBandEnabled && ! parameters.highPassEnabled
        && std::abs (parameters.trimDb) <= floatTolerance;
}

void DetectorEqualizer::redesign()
{
    // Cleared even if the return below is taken; prepare raises it again when it sets the channels
    // and the rate.
    redesignPending = false;

    if (channels <= 0 || sampleRate <= 0.0 || channelSections.empty())
        return;

    ++designCount;
    highPassOrder = filterOrderForSlope ((int) parameters.highPassSlope);
    lowPassOrder = filterOrderForSlope ((int) parameters.lowPassSlope);
    highPassPlan = butterworthSections (highPassOrder);
    lowPassPlan = butterworthSections (lowPassOrder);

    const auto& p = parameters;
    const auto midBandActive = isMidBandActive();

    for (auto& channel : channelSections)
    {
        auto* s = channel.sections.data();

        // A lower order uses fewer slots, so the ones left from a steeper slope have to go back to
        // identity. Only coefficients change, and the states carry on.
        for (int i = 0; i < ChannelSections::midBand; ++i)
            s[i].setIdentity();

        if (p.highPassEnabled)
        {
            if (highPassPlan.firstOrder)
                s[ChannelSections::highPassFirst].setFirstOrderHighPass (sampleRate, effectiveHighPassFrequency);

            // The first slot belongs to the first-order section, so biquad k sits one slot
            // further: order 3 fills slots 0 and 1, order 4 slots 1 and 2.
            for (int k = 0; k < highPassPlan.biquads; ++k)
                s[ChannelSections::highPassFirst + 1 + k].setHighPass (sampleRate, effectiveHighPassFrequency, highPassPlan.q[k]);
        }

        if (p.lowPassEnabled)
        {
            if (lowPassPlan.firstOrder)
                s[ChannelSections::lowPassFirst].setFirstOrderLowPass (sampleRate, effectiveLowPassFrequency);

            for (int k = 0; k < lowPassPlan.biquads; ++k)
                s[ChannelSections::lowPassFirst + 1 + k].setLowPass (sampleRate, effectiveLowPassFrequency, lowPassPlan.q[k]);
        }

        auto& mid = s[ChannelSections::midBand];
        mid.setIdentity();

        if (midBandActive)
        {
            const auto f = effectiveMidBandFrequency;

            switch ((MidBandShape) p.midBandShape)
            {
                case MidBandShape::lowShelf:  mid.setLowShelf (sampleRate, f, p.midBandQ, p.midBandGainDb); break;
                case MidBandShape::highShelf: mid.setHighShelf (sampleRate, f, p.midBandQ, p.midBandGainDb); break;
                // The band-pass design has no gain, so processBlock and magnitudeResponseDb apply
                // midBandGainDb afterwards.
                case MidBandShape::bandPass:  mid.setBandPass (sampleRate, f, p.midBandQ); break;
                case MidBandShape::bell:
                default:                      mid.setPeak (sampleRate, f, p.midBandQ, p.midBandGainDb); break;
            }
        }
    }
}

std::pair<const float*, const float*> DetectorEqualizer::processBlock (int channel, const float* input, int count)
{
    if (input == nullptr)
        return { nullptr, nullptr };

    if (count <= 0 || channel < 0 || channel >= (int) channelSections.size())
        return { input, input };

    // Done before the bypass test because renderMonitor may write count samples to mixBuffer even
    // when nothing is filtered.
    ensureBlockCapacity (count);

    if (isBypassed())
        return { input, input };

    auto* pre = preBuffer.data();
    auto* post = postBuffer.data();
    // The trim is already in pre, so before and after differ by the filters alone.
    juce::FloatVectorOperations::copyWithMultiply (pre, input, decibelsToGain (parameters.trimDb), count);
    juce::FloatVectorOperations::copy (post, pre, count);

    auto* s = channelSections[(size_t) channel].sections.data();
    const auto& p = parameters;

    // The loop includes slot 0, which is the identity when the order is even, and the cap keeps it
    // inside the five slots of this cut.
    if (p.highPassEnabled)
        for (int i = 0; i <= std::min (highPassPlan.biquads, maxBiquadsPerCut); ++i)
            s[ChannelSections::highPassFirst + i].process (post, count);

    if (isMidBandActive())
    {
        s[ChannelSections::midBand].process (post, count);

        if (p.midBandShape == (std::uint32_t) MidBandShape::bandPass)
            juce::FloatVectorOperations::multiply (post, decibelsToGain (p.midBandGainDb), count);
    }

    if (p.lowPassEnabled)
        for (int i = 0; i <= std::min (lowPassPlan.biquads, maxBiquadsPerCut); ++i)
            s[ChannelSections::lowPassFirst + i].process (post, count);

    return { pre, post };
}

const float* DetectorEqualizer::renderMonitor (int channel, const float* input, int count, MonitorMode mode)
{
    if (count <= 0 || input == nullptr)
        return input;

    const auto [pre, post] = processBlock (channel, input, count);
    const auto m = clampValue (parameters.mix, 0.0f, 1.0f);
    // Taken after processBlock, which may have reallocated the buffer.
    auto* mixed = mixBuffer.data();

    switch (mode)
    {
        case MonitorMode::postEqualizer: return post;
        case MonitorMode::preEqualizer:  return pre;

        case MonitorMode::off:
        case MonitorMode::detector:
            if (std::abs (m - 1.0f) <= floatTolerance)
                return post;
            if (std::abs (m) <= floatTolerance || pre == post)
                return pre;
            // A mix of 0.25 gives 0.75 pre + 0.25 post; the first call overwrites the old
            // contents, so it must come before the add.
            juce::FloatVectorOperations::copyWithMultiply (mixed, pre, 1.0f - m, count);
            juce::FloatVectorOperations::addWithMultiply (mixed, post, m, count);
            return mixed;

        case MonitorMode::delta:
            juce::FloatVectorOperations::subtract (mixed, post, pre, count);
            return mixed;

        default:
            return pre;
    }
}

float DetectorEqualizer::magnitudeResponseDb (double frequencyHz) const
{
    if (sampleRate <= 0.0 || channels <= 0 || channelSections.empty())
        return 0.0f;

    const auto f = std::clamp (frequencyHz, 1.0, 0.49 * sampleRate);
    const auto w = 2.0 * juce::MathConstants<double>::pi * f / sampleRate;
    const auto z1 = std::polar (1.0, -w);
    // Channel 0 stands for all, as redesign gives each channel the same coefficients.
    const auto* s = channelSections.front().sections.data();
    const auto& p = parameters;
    std::complex<double> h (1.0, 0.0);

    if (p.highPassEnabled)
        for (int i = 0; i <= highPassPlan.biquads; ++i)
            h *= sectionResponse (s[ChannelSections::highPassFirst + i], z1);

    if (isMidBandActive())
    {
        h *= sectionResponse (s[ChannelSections::midBand], z1);

        if (p.midBandShape == (std::uint32_t) MidBandShape::bandPass)
            h *= std::pow (10.0, (double) p.midBandGainDb / 20.0);
    }

    if (p.lowPassEnabled)
        for (int i = 0; i <= lowPassPlan.biquads; ++i)
            h *= sectionResponse (s[ChannelSections::lowPassFirst + i], z1);

    // The dry share adds to the complex response, so phase matters: a mix of 0.5 with h = -1
    // cancels to zero.
    const auto m = (double) clampValue (p.mix, 0.0f, 1.0f);
    const auto total = std::abs (((1.0 - m) + m * h) * std::pow (10.0, (double) p.trimDb / 20.0));

    if (total <= 0.0)
        return -std::numeric_limits<float>::infinity();

    return (float) (20.0 * std::log10 (total));
}
