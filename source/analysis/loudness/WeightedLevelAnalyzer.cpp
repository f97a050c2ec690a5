#include "analysis/loudness/WeightedLevelAnalyzer.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

namespace
{
    double channelWeight (int channel, int channels) noexcept
    {
        if (channels <= 3)
            return 1.0;
        if (channels == 4)
            return channel < 2 ? 1.0 : 1.41;
        if (channels == 5)
            return channel < 3 ? 1.0 : 1.41;

        constexpr double sixOrMore[] = { 1.0, 1.0, 1.0, 0.0, 1.41, 1.41 };
        return channel < 6 ? sixOrMore[channel] : 0.0;
    }

    /** The K-weighted integrated loudness meter of all channels (none beyond its limits of channels
        and rate, which then reads minus infinity). */
    std::unique_ptr<EbuR128Meter> makeLoudnessMeter (int channels, double rate)
    {
        return EbuR128Meter::create ((unsigned) channels, (std::uint64_t) std::trunc (rate), modeIntegrated | modeHistogram);
    }

    bool finiteFraction (double p) noexcept { return std::isfinite (p); }

    // Below this rate the weighting designs are no longer stable (the K-weighting's pre-warped
    // frequency passes half the sample rate at about 3.4 kHz); no real audio file is that slow.
    constexpr double minimumSampleRate = 8000.0;

    bool hasNonFiniteSamples (const juce::AudioBuffer<float>& buffer, int channels, int start, int count) noexcept
    {
        for (int ch = 0; ch < channels; ++ch)
        {
            const auto* x = buffer.getReadPointer (ch, start);
            std::uint32_t flags = 0;

            // A float is infinite or NaN when its exponent bits are all ones; adding one to the
            // exponent then carries into the sign bit. Integer steps only, so the loop vectorises.
            for (int i = 0; i < count; ++i)
            {
                std::uint32_t bits;
                std::memcpy (&bits, x + i, sizeof (bits));
                flags |= (bits & 0x7f800000u) + 0x00800000u;
            }

            if ((flags & 0x80000000u) != 0)
                return true;
        }

        return false;
    }
}

bool WeightedLevelAnalyzer::prepare (int numChannels, const Settings& newSettings, double rate)
{
    weighting.clear();
    loudness.reset();
    settings = newSettings;
    sampleRate = 0.0;
    channels = windowSamples = hopSamples = 0;
    sampleCounter = 0;
    momentaryLevels.clear();
    scratch.clear();
    scratch.shrink_to_fit();
    scratchChannels = scratchLength = 0;

    const auto& s = settings;
    constexpr double maxInt = 2147483647.0;

    if (numChannels <= 0 || ! std::isfinite (rate) || rate < minimumSampleRate
        || ! std::isfinite (s.windowSeconds) || s.windowSeconds <= 0.0
        || ! std::isfinite (s.hopSeconds) || s.hopSeconds <= 0.0
        || ! finiteFraction (s.lowerPercentile) || ! finiteFraction (s.upperPercentile)
        || ! (0.0 <= s.lowerPercentile && s.lowerPercentile <= s.upperPercentile && s.upperPercentile <= 1.0)
        || ! std::isfinite (s.absoluteGateDb)
        || s.windowSeconds * rate > maxInt || s.hopSeconds * rate > maxInt
        || ! fitsMemoryBudget (numChannels, rate))
        return false;

    channels = numChannels;
    sampleRate = rate;
    windowSamples = (int) std::round (s.windowSeconds * rate);
    hopSamples = (int) std::round (s.hopSeconds * rate);

    if (windowSamples <= 0 || hopSamples <= 0)
        return false;

    windowValues.assign ((size_t) windowSamples, 0.0);
    windowPosition = 0;
    windowSum = 0.0;
    nextLevelSample = windowSamples;

    if (! weighting.prepare (channels, (int) s.contour, rate))
        return false;

    loudness = makeLoudnessMeter (channels, rate);
    return true;
}

bool WeightedLevelAnalyzer::process (const juce::AudioBuffer<float>& buffer, int startSample, int numSamples)
{
    if (weighting.getNumChannels() <= 0 || weighting.getSampleRate() <= 0.0 || channels <= 0 || sampleRate <= 0.0
        || windowSamples <= 0 || hopSamples <= 0 || numSamples < 1 || startSample < 0
        || buffer.getNumChannels() < channels || buffer.getNumSamples() < startSample + numSamples)
        return false;

    if (scratchChannels != channels || numSamples > scratchLength)
    {
        scratch.assign ((size_t) channels * (size_t) numSamples, 0.0);
        scratchChannels = channels;
        scratchLength = numSamples;
    }

    // A NaN or infinite sample (a damaged float file) would poison the filters' memories and every
    // level after it; such samples are measured as silence instead.
    const auto* source = &buffer;
    auto sourceStart = startSample;

    if (hasNonFiniteSamples (buffer, channels, startSample, numSamples))
    {
        sanitized.setSize (channels, numSamples, false, false, true);

        for (int ch = 0; ch < channels; ++ch)
        {
            const auto* in = buffer.getReadPointer (ch, startSample);
            auto* out = sanitized.getWritePointer (ch);

            for (int i = 0; i < numSamples; ++i)
                out[i] = std::isfinite (in[i]) ? in[i] : 0.0f;
        }

        source = &sanitized;
        sourceStart = 0;
    }

    const auto input = [source, sourceStart] (int ch) { return source->getReadPointer (ch, sourceStart); };
    const auto output = [this] (int ch) { return scratch.data() + (size_t) ch * (size_t) scratchLength; };
    int c = 0;

    for (; c + 1 < channels; c += 2)
        weighting.processChannelPair (c, input (c), input (c + 1), output (c), output (c + 1), numSamples, 1.0);

    if (c < channels)
        weighting.processChannel (c, input (c), output (c), numSamples, 1.0);

    if (loudness != nullptr)
    {
        if (interleaved.size() < (size_t) channels * (size_t) numSamples)
            interleaved.resize ((size_t) channels * (size_t) numSamples);

        for (c = 0; c < channels; ++c)
        {
            const auto* x = input (c);

            for (int i = 0; i < numSamples; ++i)
                interleaved[(size_t) i * (size_t) channels + (size_t) c] = x[i];
        }

        loudness->addFramesFloat (interleaved.data(), (size_t) numSamples, 1.0);
    }

    constexpr int maxWeightedChannels = 64;
    double weights[maxWeightedChannels];
    const auto weightedChannels = juce::jmin (channels, maxWeightedChannels);

    for (int c = 0; c < weightedChannels; ++c)
        weights[c] = channelWeight (c, channels);

    // The weighted energy of every frame, into the first channel's scratch (its filter output is
    // not needed after this): channel by channel, so the loop runs in vectors, adding in the same
    // order per frame as a sum over the channels would.
    auto* energies = output (0);

    for (int i = 0; i < numSamples; ++i)
    {
        const auto y = energies[i];
        energies[i] = 0.0 + weights[0] * y * y;
    }

    for (int c = 1; c < weightedChannels; ++c)
    {
        const auto* y = output (c);
        const auto weight = weights[c];

        for (int i = 0; i < numSamples; ++i)
            energies[i] += weight * y[i] * y[i];
    }

    const auto ringSize = windowValues.size();

    for (int i = 0; i < numSamples;)
    {
        // A run of frames up to the ring's end, the next level, the window's first filling or the
        // block's end, so the loop inside checks nothing.
        auto run = (std::int64_t) std::min<std::size_t> ((std::size_t) (numSamples - i), ringSize - windowPosition);
        run = std::min (run, nextLevelSample - sampleCounter);

        if (sampleCounter < windowSamples)
            run = std::min (run, (std::int64_t) windowSamples - sampleCounter);

        auto* slots = windowValues.data() + windowPosition;
        const auto* e = energies + i;
        auto sum = windowSum;

        // Once the window is full, the value leaving it is subtracted before the new one is added.
        if (sampleCounter >= windowSamples)
        {
            for (std::int64_t k = 0; k < run; ++k)
            {
                sum -= slots[k];
                sum += e[k];
                slots[k] = e[k];
            }
        }
        else
        {
            for (std::int64_t k = 0; k < run; ++k)
            {
                sum += e[k];
                slots[k] = e[k];
            }
        }

        windowSum = sum;
        windowPosition += (std::size_t) run;

        if (windowPosition == ringSize)
            windowPosition = 0;

        sampleCounter += run;
        i += (int) run;

        // A level every hop once the first window is full (counted, not divided, per sample).
        if (sampleCounter == nextLevelSample)
        {
            nextLevelSample += hopSamples;

            const auto mean = windowSum / (double) windowSamples;
            if (mean > 0.0)
            {
                const auto level = 10.0 * std::log10 (mean) - 0.691;
                if (level >= settings.absoluteGateDb)
                    momentaryLevels.push_back (level);
            }
        }
    }

    return true;
}

WeightedLevelAnalysis WeightedLevelAnalyzer::finish() const
{
    WeightedLevelAnalysis r;
    r.contour = settings.contour;
    r.windowSeconds = settings.windowSeconds;
    r.hopSeconds = settings.hopSeconds;
    r.lowerPercentile = settings.lowerPercentile;
    r.upperPercentile = settings.upperPercentile;
    r.absoluteGateDb = settings.absoluteGateDb;
    // Read in single precision, as the level meters report it.
    double integrated = -std::numeric_limits<double>::infinity();
    const auto measured = loudness != nullptr && loudness->gatedLoudness (integrated) == ebuR128Success
                       && std::isfinite (integrated);
    r.integratedLufs = measured ? (double) (float) integrated : (double) -std::numeric_limits<float>::infinity();

    if (momentaryLevels.empty())
        return r;

    auto sorted = momentaryLevels;
    std::sort (sorted.begin(), sorted.end());
    const auto n = sorted.size();

    auto percentile = [&] (double p)
    {
        const auto position = std::clamp (p, 0.0, 1.0) * (double) (n - 1);
        const auto lo = (size_t) std::floor (position), hi = (size_t) std::ceil (position);
        return sorted[lo] + (sorted[hi] - sorted[lo]) * (position - (double) lo);
    };

    r.lowerPercentileLevelDb = percentile (settings.lowerPercentile);
    r.upperPercentileLevelDb = percentile (settings.upperPercentile);
    r.distributionLevelDb = (r.lowerPercentileLevelDb + r.upperPercentileLevelDb) / 2.0;
    r.momentaryMeasurementCount = (std::int32_t) n;
    return r;
}

void WeightedLevelAnalyzer::reset()
{
    weighting.resetState();
    loudness = channels > 0 && sampleRate > 0.0 ? makeLoudnessMeter (channels, sampleRate) : nullptr;
    std::fill (windowValues.begin(), windowValues.end(), 0.0);
    windowPosition = 0;
    windowSum = 0.0;
    momentaryLevels.clear();
    sampleCounter = 0;
    nextLevelSample = windowSamples;
}
