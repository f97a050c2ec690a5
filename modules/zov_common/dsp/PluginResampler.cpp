#include <soxr.h>
#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <mutex>
#include <tuple>

namespace
{
    constexpr double decibelsPerBit = 6.0206;
    constexpr double highestPrecisionBits = 33.0;
    // The measurement feeds silence in steps of this size before homing in one sample at a time.
    constexpr int coarseMeasurementStep = 256;
    constexpr long long measurementLimit = 1 << 22;
    constexpr int chunksMeasured = 3;
    // Rates further apart than this come only from damaged file headers (a WAV claiming 1 Hz);
    // refusing them keeps the output buffer and the one-time chunk measurement bounded.
    constexpr double maxConversionRatio = 64.0;

    soxr_t asConverter (void* p) { return static_cast<soxr_t> (p); }

    // The chunking depends only on the configuration, so it is measured once per process.
    struct Chunking
    {
        long long firstInput = 0;
        long long firstOutput = 0;
        long long input = 0;
    };

    using ChunkingKey = std::tuple<double, double, double, double>;

    std::mutex& chunkingLock()
    {
        static std::mutex lock;
        return lock;
    }

    std::map<ChunkingKey, Chunking>& measuredChunkings()
    {
        static std::map<ChunkingKey, Chunking> table;
        return table;
    }
}

PluginResampler::PluginResampler (double sourceRate, double destinationRate, int maxInputLength,
                                  double transitionBandPercent, double stopBandAttenuation)
{
    if (! (sourceRate > 0.0) || ! (destinationRate > 0.0) || ! std::isfinite (sourceRate / destinationRate))
        return;

    if (sourceRate / destinationRate > maxConversionRatio || destinationRate / sourceRate > maxConversionRatio)
        return;

    ratio = sourceRate / destinationRate;

    const auto io = soxr_io_spec (SOXR_FLOAT64_I, SOXR_FLOAT64_I);
    auto quality = soxr_quality_spec (SOXR_32_BITQ, SOXR_LINEAR_PHASE);
    quality.precision = std::min (highestPrecisionBits, stopBandAttenuation / decibelsPerBit);
    quality.passband_end = 1.0 - juce::jlimit (0.1, 45.0, transitionBandPercent) / 100.0;
    quality.stopband_begin = 1.0;
    const auto runtime = soxr_runtime_spec (1);

    soxr_error_t error = nullptr;
    auto* created = soxr_create (sourceRate, destinationRate, 1, &error, &io, &quality, &runtime);

    if (error != nullptr || created == nullptr)
    {
        if (created != nullptr)
            soxr_delete (created);

        return;
    }

    converter = created;

    const ChunkingKey key { sourceRate, destinationRate, quality.precision, quality.passband_end };
    std::lock_guard<std::mutex> guard (chunkingLock());
    auto& table = measuredChunkings();
    const auto known = table.find (key);

    if (known != table.end())
    {
        firstChunkInput = known->second.firstInput;
        firstChunkOutput = known->second.firstOutput;
        chunkInput = known->second.input;
    }
    else
    {
        measureChunking();
        table[key] = { firstChunkInput, firstChunkOutput, chunkInput };
    }

    const auto longest = (double) std::max (1, maxInputLength) + (double) (firstChunkInput + chunkInput);
    outputBuffer.resize ((size_t) std::ceil (longest / ratio) + 64);
}

PluginResampler::~PluginResampler()
{
    if (converter != nullptr)
        soxr_delete (asConverter (converter));
}

void PluginResampler::measureChunking()
{
    // The converter's chunking depends only on the rates and the filter, so a silent stream shows
    // it. Find where each of the first chunks appears, roughly first, then to the sample.
    std::vector<double> silence ((size_t) coarseMeasurementStep, 0.0);
    std::vector<double> sink (1 << 16);
    auto* s = asConverter (converter);

    auto feed = [&] (long long count) -> long long
    {
        long long produced = 0;

        while (count > 0)
        {
            const auto n = (size_t) std::min<long long> (count, coarseMeasurementStep);
            size_t used = 0, made = 0;
            soxr_process (s, silence.data(), n, &used, sink.data(), sink.size(), &made);
            produced += (long long) made;

            // Drain whatever did not fit.
            while (made == sink.size())
            {
                soxr_process (s, silence.data(), 0, &used, sink.data(), sink.size(), &made);
                produced += (long long) made;
            }

            count -= (long long) n;
        }

        return produced;
    };

    std::vector<long long> roughStarts;
    long long fed = 0;

    while ((int) roughStarts.size() < chunksMeasured && fed < measurementLimit)
    {
        if (feed (coarseMeasurementStep) > 0)
            roughStarts.push_back (fed);

        fed += coarseMeasurementStep;
    }

    soxr_clear (s);

    if ((int) roughStarts.size() < chunksMeasured)
    {
        // Not chunked in a way we can see: assume output within a generous filter length.
        firstChunkInput = coarseMeasurementStep * 64;
        firstChunkOutput = 0;
        chunkInput = 1;
        return;
    }

    std::vector<long long> starts, outputs;
    long long produced = 0;
    fed = 0;

    for (auto rough : roughStarts)
    {
        produced += feed (rough - fed);
        fed = rough;

        for (;;)
        {
            const auto made = feed (1);
            ++fed;
            produced += made;

            if (made > 0)
                break;
        }

        starts.push_back (fed);
        outputs.push_back (produced);
    }

    soxr_clear (s);

    firstChunkInput = starts[0];
    firstChunkOutput = outputs[0];
    chunkInput = 1;

    for (size_t i = 1; i < starts.size(); ++i)
        chunkInput = std::max (chunkInput, starts[i] - starts[i - 1]);
}

int PluginResampler::process (const double* input, int length, double*& output)
{
    output = outputBuffer.data();

    if (converter == nullptr)
        return 0;

    static const double nothing = 0.0;
    auto* s = asConverter (converter);
    size_t consumed = 0, produced = 0;
    const auto total = input != nullptr ? (size_t) std::max (0, length) : (size_t) 0;

    for (;;)
    {
        size_t used = 0, made = 0;
        // A null input would mean the end of the stream, so an empty block points at a dummy.
        const double* in = consumed < total ? input + consumed : &nothing;
        soxr_process (s, in, total - consumed, &used, outputBuffer.data() + produced,
                      outputBuffer.size() - produced, &made);
        consumed += used;
        produced += made;

        if (produced == outputBuffer.size())
        {
            outputBuffer.resize (outputBuffer.size() * 2);
            continue;
        }

        if (consumed >= total || (used == 0 && made == 0))
            break;
    }

    output = outputBuffer.data();
    return (int) produced;
}

int PluginResampler::getInLenBeforeOutPos (int outputPosition) const noexcept
{
    const auto p = (long long) std::max (0, outputPosition);

    if (p < firstChunkOutput)
        return (int) firstChunkInput;

    // Each further chunk brings at least chunkInput / ratio - 1 new output samples (the split of
    // a fractional ratio moves by at most one sample); the spare sample keeps this an upper bound.
    const auto chunks = (long long) std::ceil ((double) (p + 2 - firstChunkOutput) * ratio / (double) chunkInput);
    const auto needed = firstChunkInput + std::max (0LL, chunks) * chunkInput;
    return (int) std::min<long long> (needed, std::numeric_limits<int>::max());
}

void PluginResampler::clear()
{
    if (converter != nullptr)
        soxr_clear (asConverter (converter));
}
