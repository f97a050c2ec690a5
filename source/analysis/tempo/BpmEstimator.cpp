/*
 * Estimates a tempo from samples that arrive in blocks. processBlock() cuts them into hops, runs
 * each hop through a bank of band filters and appends one log energy per band to the envelopes. A
 * full window turns each envelope into onsets, and scoreOnsets() adds their spectrum's scores to
 * the one tempo curve that all bands and windows share. finish() smooths that curve, picks a peak
 * with a weighted model and refines it between curve points. Call prepare() first, then
 * processBlock() in signal order, then finish(). Transforms and envelope memory pass between
 * estimators through two mutex-guarded pools.
 */
#include "analysis/tempo/BpmEstimator.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>

#if defined (__SSE2__)
 #include <emmintrin.h>
#endif

namespace
{
    // Serves two purposes: prepare() rescales the hop option from this rate to the analysis rate,
    // and designBandFilters() accepts this rate alone.
    constexpr double filterDesignRate = 44100.0;
    constexpr double onsetThresholdDeviations = 1.5;
    constexpr int onsetsPerCancelPoll = 1024;
    constexpr int binsPerCancelPoll = 64;
    constexpr int candidatePeakCount = 10;
    // Floor under a score before its logarithm is taken, so that a zero score gives a finite value
    // instead of minus infinity.
    constexpr double smallestLogScore = 1.0e-300;
    // refinePeak() divides by the curvature, so values nearer to zero than this, and positive
    // ones, leave the peak where it is.
    constexpr double flatPeakCurvature = -1.0e-18;
    constexpr double lowestAccuracy = 0.01;

    struct BandCoefficients
    {
        double a[7]; // input side
        double b[7]; // output side (added)
    };

    // One row per band; designedBandFilters() reads a row for every band, so the rows must number
    // bandCount. The values hold for filterDesignRate only.
    constexpr BandCoefficients bandCoefficients[] = {
        { { 1, -5.9824, 14.9136, -19.8306, 14.834, -5.9186, 0.9841 },
          { 0.0099, -0.0596, 0.1488, -0.1983, 0.1488, -0.0596, 0.0099 } },
        { { 1, -5.9777, 14.8941, -19.7994, 14.8107, -5.9109, 0.9833 },
          { 0.0008, -0.0031, 0.0039, 0, -0.0039, 0.0031, -0.0008 } },
        { { 1, -5.9445, 14.7453, -19.536, 14.5807, -5.8125, 0.9669 },
          { 0.0016, -0.0062, 0.0077, 0, -0.0077, 0.0062, -0.0016 } },
        { { 1, -5.8459, 14.3244, -18.8305, 14.0062, -5.5891, 0.9349 },
          { 0.0031, -0.012, 0.0147, 0, -0.0147, 0.012, -0.0031 } },
        { { 1, -5.5249, 13.0378, -16.8004, 12.4644, -5.0499, 0.874 },
          { 0.0062, -0.0222, 0.0257, 0, -0.0257, 0.0222, -0.0062 } },
        { { 1, -4.3595, 8.5011, -9.3963, 6.2685, -2.428, 0.4444 },
          { 0.3918, -2.2137, 5.3423, -7.0405, 5.3423, -2.2137, 0.3918 } },
    };

    // Candidate model: weight of the peak's own relative score and of the curve at related tempos.
    constexpr double ownScoreLogWeight = 21.67584737151914;
    constexpr double ownScoreLinearWeight = -0.22199579937053773;

    // How the curve's height at ratio times a candidate's tempo changes the candidate's value.
    // With s the height relative to the curve's maximum, the term is linearWeight * s + logWeight
    // * normalizedLog (s), which is 0 for s = 0.
    struct RelatedTempo
    {
        double ratio;
        double linearWeight;
        double logWeight;
    };

    // For a 120 BPM candidate these read the curve at 60, 80, 90, 160, 180 and 240 BPM. At s = 1
    // both factors are 1 and the weights simply add: a full-height curve at 3/4 of the tempo costs
    // about 6.13, one at twice the tempo gains about 1.36.
    constexpr RelatedTempo relatedTempos[] = {
        { 1.0 / 2.0, 1.0599566765504067, -0.4437606991064468 },
        { 2.0 / 3.0, 1.2936515665067974, -4.545342743089489 },
        { 3.0 / 4.0, 3.8589569876917342, -9.99041423503795 },
        { 4.0 / 3.0, -6.861726788164473, 2.9752060667097227 },
        { 3.0 / 2.0, 1.4234730922070895, -2.142800852267022 },
        { 2.0, 9.084817877673748, -7.722538440252586 },
    };

    // Tempo prior at 40, 50, ... 240 BPM.
    constexpr double priorLowestBpm = 40.0;
    constexpr double priorHighestBpm = 240.0;
    constexpr double priorStep = 10.0;
    // One value per priorStep from priorLowestBpm to priorHighestBpm, 21 in all. A changed range
    // or step needs a table of matching length, since tempoPrior() computes its index from those
    // constants.
    constexpr double tempoPriorTable[] = {
        -11.253692675096659, -9.971349423740941, 0.3459769908454401, 3.767381627482381,
        3.5844966238197884, 3.6256569946625756, 5.443692212597456, 3.5592464993245883,
        3.453132970054846, 5.025036101676952, 4.25860463057153, 4.288734165157389,
        0.8846889440147021, 2.2734272686753427, 1.0778220924505364, -2.7776565721789708,
        -1.022480414886207, -4.030811999874211, -3.55594971246887, -4.238905681744145,
        -4.7370506413436875,
    };
    constexpr int tempoPriorCount = (int) (sizeof (tempoPriorTable) / sizeof (tempoPriorTable[0]));
    // Natural logarithm of 101, the divisor that makes normalizedLog (1) equal 1.
    constexpr double lnOf101 = 4.61512051684126;

    // Doubles p while the result still fits, so 5179 gives 4096. Comparing with n / 2 rather than
    // doubling first keeps p from overflowing. Any n below 2 gives 1.
    int largestPowerOfTwoNotAbove (int n)
    {
        int p = 1;

        while (p <= n / 2)
            p *= 2;

        return p;
    }
}

//==============================================================================
/** One transform size with its work buffers, kept for the estimator's lifetime. */
struct BpmEstimator::SpectrumAnalyser
{
    PluginFftAnalyzer fft;
    double* input = nullptr;
    double* transformed = nullptr;
    std::vector<float> magnitudes;

    ~SpectrumAnalyser()
    {
        PluginRealFft::release (input);
        PluginRealFft::release (transformed);
    }
};

//==============================================================================
void BpmEstimator::BandFilterBank::process (double x, double* outputs) noexcept
{
    // The inputs shift before the sums and the outputs after them. While y is formed, input0 is
    // therefore the current sample and input1 the one before, whereas output0 is the previous
    // output and output1 the one before that.
    for (int k = 0; k < lanes; ++k)
    {
        input1[k] = input0[k];
        input0[k] = x;
    }

    alignas (16) double y[lanes];

    // Starting from 0.0 turns a product of -0 into +0; the vector versions begin with the same
    // addition.
    for (int k = 0; k < lanes; ++k)
        y[k] = 0.0 + a[0][k] * input0[k];

    for (int slot = 1; slot < 7; ++slot)
        for (int k = 0; k < lanes; ++k)
            y[k] += a[slot][k] * input1[k];

    for (int k = 0; k < lanes; ++k)
        y[k] += b[0][k] * output0[k];

    for (int slot = 1; slot < 7; ++slot)
        for (int k = 0; k < lanes; ++k)
            y[k] += b[slot][k] * output1[k];

    for (int k = 0; k < lanes; ++k)
    {
        output1[k] = output0[k];
        output0[k] = y[k];
        outputs[k] = y[k];
    }
}

#if defined (__x86_64__) && defined (__SSE2__)
 #define SOLVARAN_WIDE_BAND_FILTERS 1
#endif

#if SOLVARAN_WIDE_BAND_FILTERS
// All the bands in one AVX-512 vector (the unused lanes have zero coefficients and stay zero). The
// arithmetic per lane is that of process(), with contraction off so that nothing is fused.
#pragma GCC push_options
#pragma GCC optimize ("fp-contract=off")
namespace
{
    using BandVector = double __attribute__ ((vector_size (64)));
    using BandMask = long long __attribute__ ((vector_size (64)));

    // The target attribute lets this one function use AVX-512 while the rest of the program is
    // built without it. It may run only after hasAvx512() has returned true, as accumulate()
    // checks.
    __attribute__ ((target ("avx512f")))
    void accumulateAvx512 (BpmEstimator::BandFilterBank& bank, const double* samples, int count, double* energies) noexcept
    {
        constexpr int lanes = BpmEstimator::BandFilterBank::lanes;
        static_assert (lanes == 8, "one vector holds every band");

        // Copies n values and zeroes the other lanes. The energies have only bandCount entries,
        // fewer than the vector's lanes, so a full-width load would read past their end.
        const auto load = [] (BandVector& v, const double* from, int n) noexcept __attribute__ ((always_inline))
        {
            v = BandVector {};
            for (int k = 0; k < n; ++k)
                v[k] = from[k];
        };

        BandVector a[7], b[7], in0, in1, out0, out1, energy;
        for (int slot = 0; slot < 7; ++slot)
        {
            load (a[slot], bank.a[slot], lanes);
            load (b[slot], bank.b[slot], lanes);
        }

        load (in0, bank.input0, lanes);
        load (in1, bank.input1, lanes);
        load (out0, bank.output0, lanes);
        load (out1, bank.output1, lanes);
        load (energy, energies, BpmEstimator::bandCount);
        const BandVector zero {};

        for (int i = 0; i < count; ++i)
        {
            in1 = in0;
            // Adding a scalar to a zero vector spreads the sample over all lanes.
            in0 = BandVector {} + samples[i];

            auto y = zero + a[0] * in0;

            for (int slot = 1; slot < 7; ++slot)
                y = y + a[slot] * in1;

            y = y + b[0] * out0;

            for (int slot = 1; slot < 7; ++slot)
                y = y + b[slot] * out1;

            out1 = out0;
            out0 = y;

            // Adding +0 for a negative (or NaN) output leaves the energy unchanged.
            energy = energy + (BandVector) ((BandMask) (y * y) & (BandMask) (y >= zero));
        }

        // The filter memories go back to the bank so that the next call carries on from here; a
        // hop may be split over two calls.
        for (int k = 0; k < lanes; ++k)
        {
            bank.input0[k] = in0[k];
            bank.input1[k] = in1[k];
            bank.output0[k] = out0[k];
            bank.output1[k] = out1[k];
        }

        for (int k = 0; k < BpmEstimator::bandCount; ++k)
            energies[k] = energy[k];
    }

    // The processor is asked once; the initialisation of the function-local static is thread-safe,
    // so estimators on several threads can call this.
    bool hasAvx512() noexcept
    {
        static const bool available = []
        {
            __builtin_cpu_init();
            return __builtin_cpu_supports ("avx512f") != 0;
        }();
        return available;
    }
}
#pragma GCC pop_options
#endif

// Filters count samples and adds the square of each non-negative output to its band's energy;
// negative outputs add nothing. It adds to what energies already holds and keeps the filter
// memories, so splitting a run of samples over several calls gives the same sums. A count of 0
// changes nothing.
void BpmEstimator::BandFilterBank::accumulate (const double* samples, int count, double* energies) noexcept
{
#if SOLVARAN_WIDE_BAND_FILTERS
    if (useWideVectors && hasAvx512())
        return accumulateAvx512 (*this, samples, count, energies);
#endif

#if defined (__SSE2__)
    // Bands in pairs, one vector each. Every sum keeps process()'s order and rounding (no fused
    // multiply-add, no reassociation): the tempo must not change with the way it is computed.
    static_assert (bandCount % 2 == 0, "bands are processed in pairs");
    constexpr int pairs = bandCount / 2;
    const auto zero = _mm_setzero_pd();
    __m128d in0[pairs], in1[pairs], out0[pairs], out1[pairs], energy[pairs];

    // The aligned loads need the bank's arrays on 16-byte boundaries. The energies come from the
    // caller's plain array, hence the unaligned load and store for them.
    for (int p = 0; p < pairs; ++p)
    {
        in0[p] = _mm_load_pd (input0 + 2 * p);
        in1[p] = _mm_load_pd (input1 + 2 * p);
        out0[p] = _mm_load_pd (output0 + 2 * p);
        out1[p] = _mm_load_pd (output1 + 2 * p);
        energy[p] = _mm_loadu_pd (energies + 2 * p);
    }

    for (int i = 0; i < count; ++i)
    {
        const auto x = _mm_set1_pd (samples[i]);

        for (int p = 0; p < pairs; ++p)
        {
            in1[p] = in0[p];
            in0[p] = x;

            auto y = _mm_add_pd (zero, _mm_mul_pd (_mm_load_pd (a[0] + 2 * p), in0[p]));

            for (int slot = 1; slot < 7; ++slot)
                y = _mm_add_pd (y, _mm_mul_pd (_mm_load_pd (a[slot] + 2 * p), in1[p]));

            y = _mm_add_pd (y, _mm_mul_pd (_mm_load_pd (b[0] + 2 * p), out0[p]));

            for (int slot = 1; slot < 7; ++slot)
                y = _mm_add_pd (y, _mm_mul_pd (_mm_load_pd (b[slot] + 2 * p), out1[p]));

            out1[p] = out0[p];
            out0[p] = y;

            // Adding +0 for a negative (or NaN) output leaves the energy (at least 1) unchanged.
            energy[p] = _mm_add_pd (energy[p], _mm_and_pd (_mm_cmpge_pd (y, zero), _mm_mul_pd (y, y)));
        }
    }

    for (int p = 0; p < pairs; ++p)
    {
        _mm_store_pd (input0 + 2 * p, in0[p]);
        _mm_store_pd (input1 + 2 * p, in1[p]);
        _mm_store_pd (output0 + 2 * p, out0[p]);
        _mm_store_pd (output1 + 2 * p, out1[p]);
        _mm_storeu_pd (energies + 2 * p, energy[p]);
    }
#else
    double outputs[lanes];

    for (int i = 0; i < count; ++i)
    {
        process (samples[i], outputs);

        for (int band = 0; band < bandCount; ++band)
            if (outputs[band] >= 0.0)
                energies[band] += outputs[band] * outputs[band];
    }
#endif
}

// Turns the table, which is ordered by band, into rows ordered by coefficient slot, so that one
// vector load fetches the same coefficient for neighbouring bands.
BpmEstimator::BandFilterBank BpmEstimator::designedBandFilters()
{
    BandFilterBank bank;

    for (int band = 0; band < bandCount; ++band)
    {
        for (int slot = 0; slot < 7; ++slot)
        {
            bank.a[slot][band] = bandCoefficients[band].a[slot];
            bank.b[slot][band] = bandCoefficients[band].b[slot];
        }
    }

    return bank;
}

//==============================================================================
BpmEstimator::BpmEstimator() = default;
// Hands the transforms and the envelope memory to the pools, also after a cancelled run: their
// contents are never reused, only their memory and plans.
BpmEstimator::~BpmEstimator()
{
    keepIdleAnalysers (analysers);
    keepIdleEnvelopes (envelopes);
}

// Sets the hop, the window and the filters for one signal. Call it once, before the first block:
// it does not clear the tempo curve, the pending samples or the canceled and finished flags. When
// it returns early, ready stays false, processBlock() ignores its samples and finish() returns an
// empty result.
void BpmEstimator::prepare (double newAnalysisRate, double newMinimum, double newMaximum, double durationSeconds,
                            const SolvaranDetector::Options& options)
{
    analysisRate = newAnalysisRate;
    hop = options.bpmHopSize;
    windowSeconds = (double) options.bpmWindowSeconds;
    bpmMinimum = newMinimum;
    bpmMaximum = newMaximum;
    keepCurve = options.keepBpmAnalysis;
    agreeingWindows = 4;
    firstBin = -1;
    cancelRequested = options.cancelRequested;
    ready = false;

    // Written as negated comparisons so that NaN is rejected too.
    if (! (analysisRate > 0.0) || ! (durationSeconds > 0.0) || ! (windowSeconds > 0.0) || hop <= 0)
        return;

    const auto ratio = durationSeconds / windowSeconds;

    // Longer signals are cut into whole windows, each stretched (with the hop) so that every
    // window holds about the same number of frames; shorter ones get a proportionally smaller hop.
    if (durationSeconds > windowSeconds)
    {
        const auto windows = std::floor (ratio);

        if (windows <= 0.0)
            return;

        // Spreads the remainder over the whole windows. For 70 s and 30 s windows, ratio is 2.33
        // and windows 2, so factor is 0.333 / 2 + 1 = 1.167: two windows of 35 s, and at 44.1 kHz
        // a hop of 256 becomes 298.
        const auto factor = (ratio - windows) / windows + 1.0;
        windowSeconds *= factor;
        hop = (int) std::floor ((double) hop * factor * analysisRate / filterDesignRate);
    }
    else
    {
        // For 15 s and a 30 s window at 44.1 kHz, a hop of 256 becomes 128. The signal then yields
        // about 5168 frames, as many as a full window has at hop 256. framesPerWindow is about
        // 10335 here, so the window never fills and smoothCurve() analyses it at the end.
        hop = (int) std::floor ((double) hop * (analysisRate / filterDesignRate) * ratio);
    }

    if (hop <= 0)
        return;

    // Taken from the hop after rounding down, because scoreOnsets() converts bins to BPM with it;
    // the unrounded hop would shift every tempo.
    frameRate = analysisRate / (double) hop;
    framesPerWindow = (int) (frameRate * windowSeconds);

    if (framesPerWindow <= 1)
        return;

    if (envelopes[0].capacity() == 0)
        takeIdleEnvelopes (envelopes);

    // Reserves a whole window up front. analyzeWindow() empties the envelopes once they reach
    // framesPerWindow, so appending frames does not reallocate.
    for (auto& envelope : envelopes)
        envelope.reserve ((size_t) framesPerWindow);

    designBandFilters();
}

void BpmEstimator::designBandFilters()
{
    // The coefficient lists were fitted at 44.1 kHz only.
    if (analysisRate != filterDesignRate)
        return;

    filters = designedBandFilters();
    ready = true;
}

// Cancellation is sticky: once the callback has said yes it is not asked again and every later
// step stops. This is why loops may leave half-written envelopes or a half-added curve behind;
// finish() returns an empty result then. Without a callback nothing is cancelled.
bool BpmEstimator::pollCancel()
{
    if (! canceled && cancelRequested)
        canceled = cancelRequested();

    return canceled;
}

void BpmEstimator::makeFrame (const double* samples, int count, double* energies) noexcept
{
    filters.accumulate (samples, count, energies);
}

// Returns false when cancelled or when a window could not be analysed. An estimator that is not
// ready returns true and drops the samples, so the caller can go on reading.
bool BpmEstimator::processBlock (const double* samples, int count)
{
    if (! ready)
        return true;

    if (canceled || pollCancel())
        return false;

    // A block shorter than a hop is only stored; its samples are used by a later call that brings
    // at least a hop.
    if (count < hop)
    {
        pendingSamples.insert (pendingSamples.end(), samples, samples + std::max (0, count));
        return ! pollCancel();
    }

    size_t pendingUsed = 0;
    int used = 0;

    while ((int) (pendingSamples.size() - pendingUsed) + (count - used) >= hop)
    {
        if (pollCancel())
            return false;

        // Energies start at 1 so that the logarithm is never below 0: a silent hop gives log (1) =
        // 0 instead of minus infinity.
        double energies[bandCount] = { 1.0, 1.0, 1.0, 1.0, 1.0, 1.0 };

        // Pending samples first, then this call's.
        const auto fromPending = (int) std::min<size_t> ((size_t) hop, pendingSamples.size() - pendingUsed);
        makeFrame (pendingSamples.data() + pendingUsed, fromPending, energies);
        pendingUsed += (size_t) fromPending;
        makeFrame (samples + used, hop - fromPending, energies);
        used += hop - fromPending;

        for (int band = 0; band < bandCount; ++band)
            envelopes[(size_t) band].push_back (std::log (energies[band]));

        // The envelopes grow together, so the first one's length stands for all of them.
        // analyzeWindow() leaves them empty for the next window.
        if ((int) envelopes[0].size() >= framesPerWindow && ! analyzeWindow())
            return false;
    }

    // Only the samples of finished hops are removed; the rest of this block goes behind what is
    // left, which keeps signal order.
    pendingSamples.erase (pendingSamples.begin(), pendingSamples.begin() + (std::ptrdiff_t) pendingUsed);
    pendingSamples.insert (pendingSamples.end(), samples + used, samples + count);
    return ! pollCancel();
}

// Adds every band of the current window to the curve, then notes the best tempo of the whole curve
// so far, not of this window alone. Agreement therefore means that further windows have stopped
// moving the maximum.
bool BpmEstimator::analyzeWindow()
{
    if (canceled || pollCancel())
        return false;

    for (int band = 0; band < bandCount; ++band)
        if (! scoreBand (band))
            return false;

    const auto best = bestCurveBpm();
    windowBests.push_back (best);

    // Stop reading once the last few windows agree exactly on the best tempo.
    if (best != 0.0 && (int) windowBests.size() >= agreeingWindows)
    {
        const auto last = windowBests.end() - agreeingWindows;

        if (std::all_of (last, windowBests.end(), [best] (double b) { return b == best; }))
            done = true;
    }

    return true;
}

// Turns one band's envelope into onsets: the rises between neighbouring frames, with falls set to
// 0 and small rises removed. It empties the envelope afterwards. Fewer than two frames hold no
// difference and add nothing.
bool BpmEstimator::scoreBand (int band)
{
    // The onsets replace the envelope where it lies: value m needs only envelope values m and
    // m + 1, and the next window starts from an empty envelope anyway.
    auto& values = envelopes[(size_t) band];
    const auto n = (int) values.size();

    if (n < 2)
    {
        values.clear();
        return scoreOnsets (values.data(), 0);
    }

    auto* v = values.data();
    double sum = 0.0;

    for (int m = 0; m < n - 1; ++m)
    {
        if (m % onsetsPerCancelPoll == 0 && pollCancel())
            return false;

        v[m] = std::max (0.0, v[m + 1] - v[m]);
        sum += v[m];
    }

    const auto count = n - 1;
    const auto mean = sum / (double) count;
    double squares = 0.0;

    for (int m = 0; m < count; ++m)
        squares += (v[m] - mean) * (v[m] - mean);

    // The limit is measured from zero, not from the mean. For onsets 0, 1, 0, 4 the mean is 1.25
    // and the deviation 1.64, so the limit is 2.46: the 1 is cleared and the 4 stays.
    const auto threshold = onsetThresholdDeviations * std::sqrt (squares / (double) count);

    for (int m = 0; m < count; ++m)
        if (std::abs (v[m]) < threshold)
            v[m] = 0.0;

    const auto scored = scoreOnsets (v, count);
    values.clear();
    return scored;
}

// Looks in this estimator's own map, then in the shared pool, and only then builds a new
// transform. It returns null when setup or allocation fails; the map then keeps a null entry, so
// the next request tries again and keepIdleAnalysers() skips it.
BpmEstimator::SpectrumAnalyser* BpmEstimator::spectrumAnalyser (int size)
{
    auto& slot = analysers[size];

    if (slot == nullptr)
        slot = takeIdleAnalyser (size);

    if (slot == nullptr)
    {
        auto created = std::make_unique<SpectrumAnalyser>();

        if (! created->fft.setup (size, PluginFftAnalyzer::noWindow, 6.0))
            return nullptr;

        const auto aligned = (size_t) created->fft.alignedSize;
        created->input = PluginRealFft::allocate (aligned);
        created->transformed = PluginRealFft::allocate (aligned);
        created->magnitudes.assign (aligned, 0.0f);

        if (created->input == nullptr || created->transformed == nullptr)
            return nullptr;

        slot = std::move (created);
    }

    return slot.get();
}

// Transforms are set up once per size and kept for the next estimator: their plans and buffers
// cost more to make than a whole window's transforms, and a scan runs one estimator per file.
// Every transform writes its whole input and reads only what it wrote, so a kept transform gives
// the same results.
namespace
{
    // Counts transforms of all sizes together. The same size may be present more than once, left
    // by estimators that ran at the same time.
    constexpr size_t maxIdleAnalysers = 4;
    std::mutex idleAnalysersLock;
}

std::vector<std::pair<int, std::unique_ptr<BpmEstimator::SpectrumAnalyser>>>& BpmEstimator::idleAnalysers()
{
    // Never destroyed, so an estimator that ends during the program's exit still finds it.
    static auto& idle = *new std::vector<std::pair<int, std::unique_ptr<SpectrumAnalyser>>>();
    return idle;
}

// Removes the transform from the pool and passes on its ownership, so two estimators can never
// work in the same buffers. Null means that no transform of this size is idle.
std::unique_ptr<BpmEstimator::SpectrumAnalyser> BpmEstimator::takeIdleAnalyser (int size)
{
    auto& idle = idleAnalysers();
    const std::lock_guard<std::mutex> hold (idleAnalysersLock);

    for (auto it = idle.begin(); it != idle.end(); ++it)
    {
        if (it->first == size)
        {
            auto analyser = std::move (it->second);
            idle.erase (it);
            return analyser;
        }
    }

    return nullptr;
}

void BpmEstimator::keepIdleAnalysers (std::map<int, std::unique_ptr<SpectrumAnalyser>>& analysers)
{
    auto& idle = idleAnalysers();
    const std::lock_guard<std::mutex> hold (idleAnalysersLock);

    for (auto& [size, analyser] : analysers)
    {
        if (analyser == nullptr)
            continue;

        // The newest first; the oldest go when there are too many.
        idle.insert (idle.begin(), { size, std::move (analyser) });

        if (idle.size() > maxIdleAnalysers)
            idle.pop_back();
    }

    analysers.clear();
}

// The envelopes' memory (about 2 MB for a full window) is kept for the next estimator too: fresh
// pages cost a fault each on first touch, which is a noticeable part of a file's tempo. Every
// envelope starts empty, so nothing carries over.
namespace
{
    constexpr size_t maxIdleEnvelopeSets = 4;
    std::mutex idleEnvelopesLock;

    std::vector<BpmEstimator::Envelopes>& idleEnvelopeSets()
    {
        static auto& idle = *new std::vector<BpmEstimator::Envelopes>();
        return idle;
    }
}

// Takes the set returned last, if there is one. clear() drops the old values but keeps the
// capacity, which is the point of the pool.
void BpmEstimator::takeIdleEnvelopes (Envelopes& into)
{
    const std::lock_guard<std::mutex> hold (idleEnvelopesLock);
    auto& idle = idleEnvelopeSets();

    if (! idle.empty())
    {
        into = std::move (idle.back());
        idle.pop_back();
    }

    for (auto& envelope : into)
        envelope.clear();
}

// A set without capacity has no memory worth keeping and would only fill a place. When the pool is
// full, the set stays with the caller and is freed with it.
void BpmEstimator::keepIdleEnvelopes (Envelopes& from)
{
    if (from[0].capacity() == 0)
        return;

    const std::lock_guard<std::mutex> hold (idleEnvelopesLock);
    auto& idle = idleEnvelopeSets();

    if (idle.size() < maxIdleEnvelopeSets)
        idle.push_back (std::move (from));
}

// Returns amplitudes for the first binsRead bins only; higher entries may hold values from an
// earlier transform, so binsRead must cover every bin the caller reads. The pointer belongs to the
// analyser and its contents last until the next transform of that size. count must not exceed
// transformLength.
const float* BpmEstimator::magnitudeSpectrum (const double* values, int count, int transformLength, int binsRead)
{
    auto* analyser = spectrumAnalyser (transformLength);

    if (analyser == nullptr)
        return nullptr;

    // The onsets sit in the middle of the frame, in single precision, with zeros around them.
    // Every input value is written here and the transform writes all its output, so a kept
    // analyser needs no clearing.
    auto* input = analyser->input;
    const auto offset = (transformLength - count) / 2;
    std::fill (input, input + offset, 0.0);

    for (int i = 0; i < count; ++i)
        input[offset + i] = (double) (float) values[i];

    std::fill (input + offset + count, input + analyser->fft.alignedSize, 0.0);
    analyser->fft.transform (input, analyser->transformed);

    // Amplitudes of the bins the scoring reads, from the transform's own order (real part of bin
    // k at k, imaginary part at N - k), scaled as a one-sided spectrum of an unwindowed frame.
    const auto* spectrum = analyser->transformed;
    const auto half = transformLength / 2;
    // Bin 0 and bin N / 2 have a single real coefficient and no mirrored partner, so they are
    // scaled by 1 / windowSum; the bins between them count twice.
    const auto edgeScale = 1.0 / analyser->fft.windowSum;
    const auto binScale = 2.0 / analyser->fft.windowSum;
    auto* amplitudes = analyser->magnitudes.data();
    const auto last = std::min (binsRead, half + 1);

    if (last > 0)
        amplitudes[0] = (float) (std::abs (spectrum[0]) * edgeScale);

    for (int k = 1; k < std::min (last, half); ++k)
        amplitudes[k] = (float) (std::sqrt (spectrum[k] * spectrum[k] + spectrum[transformLength - k] * spectrum[transformLength - k]) * binScale);

    if (last > half)
        amplitudes[half] = (float) (std::abs (spectrum[half]) * edgeScale);

    return amplitudes;
}

// Scores every tempo in range by the mean magnitude at its bin and at related bins, and adds the
// scores to the shared curve. The first call creates the curve and later ones add to it by bin
// number. That works because all bands of a window, and all full windows, have the same number of
// onsets and so the same transform length.
bool BpmEstimator::scoreOnsets (const double* values, int n)
{
    if (n < 1)
        return true;

    // For 5179 onsets this is 4 * 4096 = 16384. The transform is more than twice as long as the
    // onsets, and the zero padding gives finer tempo steps.
    const auto transformLength = 4 * largestPowerOfTwoNotAbove (n);
    const auto bins = transformLength / 2;
    const auto half = bins / 2;

    // The bins whose tempo lies in range, and the highest bin their scores read (the bin itself,
    // a half and a quarter of it, and twice and four times it below `half`).
    auto& scoredBins = binTempos;
    scoredBins.clear();
    int binsRead = 1;

    for (int i = 1; i < bins; ++i)
    {
        // Single precision on purpose; the bin stands for twice its own beat frequency.
        const float bpm = (float) i / (float) bins * (float) frameRate * 60.0f;

        // Tempo rises with the bin, so the loop can end here, and the accepted bins form one
        // unbroken run. The index i - firstBin below relies on that.
        if (bpm > bpmMaximum)
            break;

        if (bpm < bpmMinimum)
            continue;

        scoredBins.push_back ({ i, bpm });
        binsRead = std::max (binsRead, i + 2);

        if (2 * i < half)
            binsRead = std::max (binsRead, (4 * i < half ? 4 * i : 2 * i) + 1);
    }

    const auto* spectrum = magnitudeSpectrum (values, n, transformLength, binsRead);

    if (spectrum == nullptr)
        return false;

    const auto creating = tempoCurve.empty();

    // The magnitude at a fractional bin, interpolated between its two neighbours.
    auto valueAt = [spectrum] (int numerator, int denominator)
    {
        const auto low = numerator / denominator;
        const auto fraction = (double) (numerator % denominator) / (double) denominator;
        auto v = (1.0 - fraction) * std::abs ((double) spectrum[low]);

        if (fraction > 0.0)
            v += fraction * std::abs ((double) spectrum[low + 1]);

        return v;
    };

    for (const auto& [i, bpm] : scoredBins)
    {
        if (i % binsPerCancelPoll == 0 && pollCancel())
            return false;

        double sum = std::abs ((double) spectrum[i]);
        int terms = 1;

        if (i >= 2)
        {
            sum += valueAt (i, 2);
            ++terms;
        }

        if (i >= 4)
        {
            sum += valueAt (i, 4);
            ++terms;
        }

        if (2 * i < half)
        {
            sum += std::abs ((double) spectrum[2 * i]);
            ++terms;

            if (4 * i < half)
            {
                sum += std::abs ((double) spectrum[4 * i]);
                ++terms;
            }
        }

        // Dividing by the number of terms keeps bins comparable when some related bins are left
        // out. With half = 4096, bin 100 averages bins 100, 50, 25, 200 and 400.
        const auto score = sum / (double) terms;

        if (creating)
        {
            if (tempoCurve.empty())
                firstBin = i;

            tempoCurve.push_back ({ score, (double) bpm });
        }
        else
        {
            const auto index = i - firstBin;

            if (index >= 0 && index < (int) tempoCurve.size())
                tempoCurve[(size_t) index].score += score;
        }
    }

    return ! pollCancel();
}

// On equal scores the lower tempo wins, since the curve rises in BPM and only a greater score
// replaces the best. An empty or all-zero curve gives 0.
double BpmEstimator::bestCurveBpm() const
{
    double bestScore = 0.0, bestBpm = 0.0;

    for (const auto& entry : tempoCurve)
    {
        if (entry.score > bestScore)
        {
            bestScore = entry.score;
            bestBpm = entry.bpm;
        }
    }

    return bestBpm;
}

// Adds half of each neighbour to every score, treating the curve as a ring: the first entry's left
// neighbour is the last one. Scores 2, 6, 4 become 7, 9, 8. The finished flag keeps a second call
// from smoothing again.
bool BpmEstimator::smoothCurve()
{
    if (finished)
        return true;

    // A signal that never filled a window is analysed here; once windows were analysed, the
    // frames of an unfilled last window are left out.
    if (tempoCurve.empty() && ! analyzeWindow())
        return false;

    // Smoothing reads from a copy; in place, each entry would see its left neighbour already
    // smoothed.
    const auto raw = tempoCurve;
    const auto n = raw.size();

    for (size_t e = 0; e < n; ++e)
    {
        const auto previous = raw[(e + n - 1) % n].score;
        const auto next = raw[(e + 1) % n].score;
        tempoCurve[e].score = 0.5 * previous + raw[e].score + 0.5 * next;
    }

    finished = true;
    return true;
}

// Returns an empty result when not ready, cancelled, or without any tempo in range. The accuracy
// describes the curve's highest point, while the tempo comes from the peak that estimate()
// chooses, which may be another one.
SolvaranDetector::BpmResult BpmEstimator::finish()
{
    if (! ready || canceled || pollCancel())
        return {};

    if (! smoothCurve())
        return {};

    if (tempoCurve.empty())
        return {};

    auto minimum = tempoCurve[0].score, maximum = tempoCurve[0].score, sum = 0.0;
    int maximumIndex = 0;

    for (size_t e = 0; e < tempoCurve.size(); ++e)
    {
        const auto s = tempoCurve[e].score;
        sum += s;
        minimum = std::min (minimum, s);

        if (s > maximum)
        {
            maximum = s;
            maximumIndex = (int) e;
        }
    }

    const auto chosen = estimate (maximumIndex);

    if (chosen < 0)
        return {};

    SolvaranDetector::BpmResult result;
    result.bpm = refinePeak (chosen);

    const auto mean = sum / (double) tempoCurve.size();
    auto accuracy = lowestAccuracy;

    if (maximum - minimum > 0.0)
    {
        // How far the maximum stands above the mean, as a share of the curve's full range. Scores
        // 7, 9, 8 give (9 - 8) / (9 - 7) = 0.5, reported as 50. A flat curve keeps the lowest
        // accuracy, reported as 1.
        const auto spread = (maximum - mean) / (maximum - minimum);

        if (std::isfinite (spread))
            accuracy = std::max (spread, lowestAccuracy);
    }

    result.bpmAccuracyPercent = (int) (accuracy * 100.0);

    if (keepCurve)
        for (const auto& entry : tempoCurve)
            result.bpmAnalysis.push_back ({ entry.bpm, entry.score });

    return result;
}

// Chooses among the ten highest peaks by candidateScore(), so a lower peak can win when its tempo
// and its related tempos suit the model better. index must be the curve's maximum, which scales
// all scores. Without a positive maximum, index is returned as it is.
int BpmEstimator::estimate (int index) const
{
    if (index < 0)
        return -1;

    const auto maximum = tempoCurve[(size_t) index].score;

    if (maximum <= 0.0)
        return index;

    const auto n = (int) tempoCurve.size();
    const auto minusInfinity = -std::numeric_limits<double>::infinity();
    std::vector<int> peaks;

    for (int p = 0; p < n; ++p)
    {
        const auto s = tempoCurve[(size_t) p].score;
        const auto previous = p > 0 ? tempoCurve[(size_t) p - 1].score : minusInfinity;
        const auto next = p < n - 1 ? tempoCurve[(size_t) p + 1].score : minusInfinity;

        // A peak must rise above at least one neighbour, so the inside of a plateau is skipped but
        // its ends count. Beyond the curve's ends the score is taken as minus infinity, which lets
        // the first and last entries be peaks.
        if (s >= previous && s >= next && (s > previous || s > next))
            peaks.push_back (p);
    }

    if (peaks.empty())
        return index;

    // Highest score first and the lower tempo first among equals. Because only a greater value
    // replaces the choice below, this order also settles ties in the model.
    std::stable_sort (peaks.begin(), peaks.end(), [this] (int x, int y)
    {
        const auto& a = tempoCurve[(size_t) x];
        const auto& b = tempoCurve[(size_t) y];
        return a.score != b.score ? a.score > b.score : a.bpm < b.bpm;
    });

    if ((int) peaks.size() > candidatePeakCount)
        peaks.resize ((size_t) candidatePeakCount);

    auto chosen = peaks[0];
    auto bestValue = candidateScore (peaks[0], maximum);

    for (size_t k = 1; k < peaks.size(); ++k)
    {
        const auto value = candidateScore (peaks[k], maximum);

        if (value > bestValue)
        {
            bestValue = value;
            chosen = peaks[k];
        }
    }

    return chosen;
}

// Maps 0 to 0 and 1 to 1 and lifts small values: 0.1 becomes ln 11 / ln 101, about 0.52. Negative
// input counts as 0.
double BpmEstimator::normalizedLog (double x) noexcept
{
    return std::log1p (100.0 * std::max (0.0, x)) / lnOf101;
}

// Sums the tempo prior, the peak's own height and the related tempos. The own height of a full
// peak adds 21.68 - 0.22 = 21.45 and that of a peak a tenth as high about 11.24, a gap the prior,
// between -11.25 and 5.44, can outweigh. maximum must be positive.
double BpmEstimator::candidateScore (int peak, double maximum) const
{
    const auto r = tempoCurve[(size_t) peak].score / maximum;
    const auto bpm = tempoCurve[(size_t) peak].bpm;
    auto value = tempoPrior (bpm);

    if (r >= 0.0)
        value += ownScoreLogWeight * normalizedLog (r) + ownScoreLinearWeight * r;

    for (const auto& related : relatedTempos)
    {
        const auto s = curveScoreAt (bpm * related.ratio) / maximum;

        if (s >= 0.0)
            value += related.linearWeight * s + related.logWeight * normalizedLog (s);
    }

    return value;
}

// Interpolates linearly between the two curve entries around bpm, which relies on the curve being
// ordered by tempo. Outside the curve it returns 0, so a related tempo out of range adds nothing
// to a candidate.
double BpmEstimator::curveScoreAt (double bpm) const
{
    if (tempoCurve.empty() || bpm < tempoCurve.front().bpm || bpm > tempoCurve.back().bpm)
        return 0.0;

    const auto found = std::find_if (tempoCurve.begin(), tempoCurve.end(),
                                     [bpm] (const CurveEntry& e) { return e.bpm >= bpm; });

    if (found == tempoCurve.begin())
        return found->score;

    const auto& previous = *(found - 1);

    // Two entries with the same tempo would make the division below divide by zero.
    if (! (found->bpm > previous.bpm))
        return previous.score;

    const auto t = (bpm - previous.bpm) / (found->bpm - previous.bpm);
    return previous.score + t * (found->score - previous.score);
}

double BpmEstimator::tempoPrior (double bpm) noexcept
{
    if (bpm <= priorLowestBpm)
        return tempoPriorTable[0];

    if (bpm >= priorHighestBpm)
        return tempoPriorTable[tempoPriorCount - 1];

    // For 125 BPM, u is 8.5, so the result lies halfway between entries 8 and 9: (3.453 + 5.025) /
    // 2 = 4.239. The two returns above keep k + 1 inside the table.
    const auto u = (bpm - priorLowestBpm) / priorStep;
    const auto k = (int) std::floor (u);
    const auto fraction = u - k;
    return (1.0 - fraction) * tempoPriorTable[k] + fraction * tempoPriorTable[k + 1];
}

// Fits a parabola through the logarithms of the peak and its two neighbours and moves the tempo to
// its top, then rounds to a tenth of a BPM. The first and last entries lack a neighbour and are
// only rounded.
double BpmEstimator::refinePeak (int peak) const
{
    auto bpm = tempoCurve[(size_t) peak].bpm;

    if (peak > 0 && peak + 1 < (int) tempoCurve.size())
    {
        const auto lp = std::log (std::max (tempoCurve[(size_t) peak - 1].score, smallestLogScore));
        const auto lc = std::log (std::max (tempoCurve[(size_t) peak].score, smallestLogScore));
        const auto lq = std::log (std::max (tempoCurve[(size_t) peak + 1].score, smallestLogScore));
        const auto curvature = lp - 2.0 * lc + lq;

        if (curvature < flatPeakCurvature)
        {
            // With scores 2, 8, 4 at 118.8, 120 and 121.2 BPM, curvature is -2.08 and delta 0.167,
            // so the tempo moves by 1.2 * 0.167 to 120.2. The clamp limits the move to one curve
            // step.
            const auto delta = std::clamp (0.5 * (lp - lq) / curvature, -1.0, 1.0);
            bpm += 0.5 * (tempoCurve[(size_t) peak + 1].bpm - tempoCurve[(size_t) peak - 1].bpm) * delta;
        }
    }

    return std::round (10.0 * bpm) / 10.0;
}
