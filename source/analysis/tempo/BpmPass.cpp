#include "analysis/tempo/BpmPass.h"

#include <algorithm>
#include <cmath>

namespace
{
    constexpr double bpmAnalysisRate = 44100.0;
}

BpmPass::BpmPass() = default;
BpmPass::~BpmPass() = default;

bool BpmPass::prepare (int numChannels, double sampleRate, juce::int64 lengthInSamples,
                       const SolvaranDetector::Options& options)
{
    prepared = false;
    blockSize = options.bpmReadBlockSize;

    if (blockSize < 1 || numChannels < 1 || ! (sampleRate > 0.0) || lengthInSamples < 1)
        return false;

    estimator.prepare (bpmAnalysisRate, options.bpmMinimum, options.bpmMaximum,
                       (double) lengthInSamples / sampleRate, options);

    if (! estimator.isReady())
        return false;

    if (sampleRate != bpmAnalysisRate)
    {
        resampler = std::make_unique<PluginResampler> (sampleRate, bpmAnalysisRate, blockSize);

        if (! resampler->isValid())
            return false;
    }

    pending.setSize (numChannels, blockSize);
    channelPointers.resize ((size_t) numChannels);
    mono.assign ((size_t) blockSize, 0.0);
    pendingCount = 0;
    failed = false;
    prepared = true;
    return true;
}

bool BpmPass::wantsAudio() const noexcept
{
    return prepared && ! failed && ! estimator.isDone() && ! estimator.isCanceled();
}

bool BpmPass::add (const float* const* channels, int count)
{
    const auto numChannels = pending.getNumChannels();

    for (int used = 0; used < count && wantsAudio();)
    {
        // Whole blocks straight from the caller's audio; the rest is gathered until a block is full.
        if (pendingCount == 0 && count - used >= blockSize)
        {
            for (int ch = 0; ch < numChannels; ++ch)
                channelPointers[(size_t) ch] = channels[ch] + used;

            used += blockSize;

            if (! analyseBlock (channelPointers.data()))
                failed = true;

            continue;
        }

        const auto taken = std::min (blockSize - pendingCount, count - used);

        for (int ch = 0; ch < numChannels; ++ch)
            pending.copyFrom (ch, pendingCount, channels[ch] + used, taken);

        pendingCount += taken;
        used += taken;

        if (pendingCount == blockSize)
        {
            pendingCount = 0;

            if (! analyseBlock (pending.getArrayOfReadPointers()))
                failed = true;
        }
    }

    return prepared && ! failed && ! estimator.isCanceled();
}

bool BpmPass::analyseBlock (const float* const* channels)
{
    // A plain sum of the channels, not their mean, starting from 0 (so the first channel's -0
    // becomes 0, as in any sum).
    auto* sum = mono.data();

    for (int ch = 0; ch < pending.getNumChannels(); ++ch)
    {
        const auto* samples = channels[ch];

        // A NaN or infinite sample (a damaged float file) would poison the filters' memories for
        // the rest of the file; it counts as silence. (x - x is 0 exactly for finite x and NaN
        // otherwise: a test that runs in vectors.)
        const auto finiteOrZero = [] (float v) { return v - v == 0.0f ? (double) v : 0.0; };

        if (ch == 0)
            for (int i = 0; i < blockSize; ++i)
                sum[i] = 0.0 + finiteOrZero (samples[i]);
        else
            for (int i = 0; i < blockSize; ++i)
                sum[i] += finiteOrZero (samples[i]);
    }

    if (resampler == nullptr)
        return estimator.processBlock (mono.data(), blockSize);

    double* converted = nullptr;
    const auto produced = resampler->process (mono.data(), blockSize, converted);
    return produced <= 0 || estimator.processBlock (converted, produced);
}

SolvaranDetector::BpmResult BpmPass::finish()
{
    if (! prepared || failed || estimator.isCanceled())
        return {};

    return estimator.finish();
}
