#include "analysis/tempo/BpmEstimator.h"
#include <cmath>

namespace
{
    constexpr double bpmAnalysisRate = 44100.0;

    bool stopRequested (const SolvaranDetector::Options& options)
    {
        return options.cancelRequested && options.cancelRequested();
    }
}

SolvaranDetector::BpmResult SolvaranDetector::analyzeBpm (juce::AudioFormatReader& reader, const Options& options)
{
    const auto block = options.bpmReadBlockSize;
    const auto channels = (int) reader.numChannels;
    const auto sampleRate = reader.sampleRate;
    const auto length = reader.lengthInSamples;

    if (block < 1 || channels < 1 || ! (sampleRate > 0.0) || length < 1)
        return {};

    if (stopRequested (options))
        return {};

    BpmEstimator estimator;
    estimator.prepare (bpmAnalysisRate, options.bpmMinimum, options.bpmMaximum, (double) length / sampleRate, options);

    if (! estimator.isReady())
        return {};

    std::unique_ptr<PluginResampler> resampler;

    if (sampleRate != bpmAnalysisRate)
    {
        resampler = std::make_unique<PluginResampler> (sampleRate, bpmAnalysisRate, block);

        if (! resampler->isValid())
            return {};
    }

    juce::AudioBuffer<float> buffer (channels, block);
    std::vector<double> mono ((size_t) block);

    for (juce::int64 position = 0;;)
    {
        if (stopRequested (options))
            return {};

        const auto n = (int) std::min<juce::int64> (block, length - position);

        if (n < 1)
            break;

        if (! reader.read (buffer.getArrayOfWritePointers(), channels, position, n))
            return {};

        if (stopRequested (options))
            return {};

        position += n;

        // Only whole blocks are analysed; a shorter last block ends the pass.
        if (n < block)
            break;

        // A plain sum of the channels, not their mean.
        std::fill (mono.begin(), mono.end(), 0.0);

        for (int ch = 0; ch < channels; ++ch)
        {
            const auto* samples = buffer.getReadPointer (ch);

            // A NaN or infinite sample (a damaged float file) would poison the filters' memories
            // for the rest of the file; it counts as silence.
            for (int i = 0; i < n; ++i)
                mono[(size_t) i] += std::isfinite (samples[i]) ? (double) samples[i] : 0.0;
        }

        auto fed = true;

        if (resampler == nullptr)
        {
            fed = estimator.processBlock (mono.data(), n);
        }
        else
        {
            double* converted = nullptr;
            const auto produced = resampler->process (mono.data(), n, converted);

            if (produced > 0)
                fed = estimator.processBlock (converted, produced);
        }

        if (! fed)
            return {};

        if (estimator.isDone())
            break;
    }

    if (stopRequested (options) || estimator.isCanceled())
        return {};

    return estimator.finish();
}
