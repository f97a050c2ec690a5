#include "analysis/tempo/BpmPass.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace
{
    constexpr double bpmAnalysisRate = 44100.0;

    // A plain sum of the channels, not their mean, starting from 0 (so the first channel's -0
    // becomes 0, as in any sum). A NaN or infinite sample (a damaged float file) would poison the
    // filters' memories for the rest of the file; it counts as silence. The test is made on the
    // bits (all exponent bits set), so that the loops run in vectors; conversions and additions
    // give the same bits at every vector width, and the wide clone is chosen at load time.
    inline double finiteOrZero (float v) noexcept
    {
        std::uint32_t bits;
        std::memcpy (&bits, &v, sizeof bits);
        bits &= (bits & 0x7f800000u) == 0x7f800000u ? 0u : ~0u;
        float kept;
        std::memcpy (&kept, &bits, sizeof kept);
        return (double) kept;
    }

   #if defined (__x86_64__) && defined (__GNUC__) && ! defined (__clang__)
    __attribute__ ((target_clones ("avx512f", "avx2", "default")))
   #endif
    void sumChannels (const float* const* channels, int numChannels, int count, double* sum) noexcept
    {
        for (int ch = 0; ch < numChannels; ++ch)
        {
            const auto* samples = channels[ch];

            if (ch == 0)
                for (int i = 0; i < count; ++i)
                    sum[i] = 0.0 + finiteOrZero (samples[i]);
            else
                for (int i = 0; i < count; ++i)
                    sum[i] += finiteOrZero (samples[i]);
        }
    }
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
    sumChannels (channels, pending.getNumChannels(), blockSize, mono.data());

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
