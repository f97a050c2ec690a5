/*
 * Measures how strongly each semitone of each octave sounds in a block of audio and feeds the
 * result, folded to twelve pitch classes, to the key profile states. A bank is designed first: its
 * tables hold windowed cosine and sine kernels for several window positions per octave, plus small
 * matrices that turn a cosine and sine sum into an amplitude. A block is then converted to
 * doubles, projected onto the kernels, turned into bin amplitudes and added to the states, with
 * cancellation polled along the way. The projection routine and a short list of recent designs are
 * shared by the whole process, while measuring reads a bank without changing it.
 */
#include "analysis/key/ChromaFilterBank.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <mutex>

#if defined(__x86_64__) || defined(__i386__)
 #include <immintrin.h>
 #define SOLVARAN_X86_PROJECTIONS 1
#endif

namespace
{
    /** Samples projected per step: the kernel rows of one step (24 KB) stay in the first-level
        cache while every block of the batch is run over them. */
    constexpr int projectionChunk = 128;
    // In samples, and a multiple of projectionChunk: chunks begin at 0, 128, 256 and so on, so
    // every second one polls.
    constexpr int cancelPollInterval = 256;
    // Twelve cosine values followed by twelve sine values. The vector versions below spell out 24
    // doubles as six registers of four or three of eight, so this length cannot change without
    // them.
    constexpr int row = ChromaFilterBank::rowLength;

    /** Adds inputs[b][k] x kernel row k to acc[b x 24 ..] for k in [begin, end). */
    using ProjectionFunction = void (*) (const double* kernel, const double* const* inputs, int numBlocks,
                                         int begin, int end, double* acc);

    // One block after another, with no special instructions needed. The vector versions fuse each
    // multiply and add into one rounding, so the last bits of the sums can differ between kinds.
    void projectScalar (const double* kernel, const double* const* inputs, int numBlocks, int begin, int end, double* acc)
    {
        for (int b = 0; b < numBlocks; ++b)
        {
            // A local copy cannot overlap the kernel or the inputs, so the compiler is free to
            // keep the sums in registers throughout the loop.
            double sums[row];
            for (int j = 0; j < row; ++j)
                sums[j] = acc[b * row + j];

            const double* x = inputs[b];
            for (int k = begin; k < end; ++k)
            {
                const double* r = kernel + (size_t) k * row;
                const double v = x[k];
                for (int j = 0; j < row; ++j)
                    sums[j] += v * r[j];
            }

            for (int j = 0; j < row; ++j)
                acc[b * row + j] = sums[j];
        }
    }

   #if SOLVARAN_X86_PROJECTIONS
    __attribute__ ((target ("avx2,fma")))
    void projectAvx2 (const double* kernel, const double* const* inputs, int numBlocks, int begin, int end, double* acc)
    {
        // Blocks go in pairs so that each kernel row is loaded once for two of them. Twelve sums,
        // two broadcast samples and one piece of the row take 15 of the 16 AVX registers; a third
        // block would spill to memory.
        int b = 0;
        for (; b + 1 < numBlocks; b += 2)
        {
            double* p = acc + b * row;
            double* q = p + row;
            // The sums continue from acc instead of starting at zero, because measureBlocks calls
            // this once per chunk of the same kernel.
            __m256d a0 = _mm256_loadu_pd (p),      a1 = _mm256_loadu_pd (p + 4),  a2 = _mm256_loadu_pd (p + 8);
            __m256d a3 = _mm256_loadu_pd (p + 12), a4 = _mm256_loadu_pd (p + 16), a5 = _mm256_loadu_pd (p + 20);
            __m256d c0 = _mm256_loadu_pd (q),      c1 = _mm256_loadu_pd (q + 4),  c2 = _mm256_loadu_pd (q + 8);
            __m256d c3 = _mm256_loadu_pd (q + 12), c4 = _mm256_loadu_pd (q + 16), c5 = _mm256_loadu_pd (q + 20);
            const double* x = inputs[b];
            const double* y = inputs[b + 1];

            for (int k = begin; k < end; ++k)
            {
                const double* r = kernel + (size_t) k * row;
                const __m256d vx = _mm256_broadcast_sd (x + k);
                const __m256d vy = _mm256_broadcast_sd (y + k);
                __m256d r0 = _mm256_loadu_pd (r);
                a0 = _mm256_fmadd_pd (vx, r0, a0); c0 = _mm256_fmadd_pd (vy, r0, c0);
                __m256d r1 = _mm256_loadu_pd (r + 4);
                a1 = _mm256_fmadd_pd (vx, r1, a1); c1 = _mm256_fmadd_pd (vy, r1, c1);
                __m256d r2 = _mm256_loadu_pd (r + 8);
                a2 = _mm256_fmadd_pd (vx, r2, a2); c2 = _mm256_fmadd_pd (vy, r2, c2);
                __m256d r3 = _mm256_loadu_pd (r + 12);
                a3 = _mm256_fmadd_pd (vx, r3, a3); c3 = _mm256_fmadd_pd (vy, r3, c3);
                __m256d r4 = _mm256_loadu_pd (r + 16);
                a4 = _mm256_fmadd_pd (vx, r4, a4); c4 = _mm256_fmadd_pd (vy, r4, c4);
                __m256d r5 = _mm256_loadu_pd (r + 20);
                a5 = _mm256_fmadd_pd (vx, r5, a5); c5 = _mm256_fmadd_pd (vy, r5, c5);
            }

            _mm256_storeu_pd (p, a0);      _mm256_storeu_pd (p + 4, a1);  _mm256_storeu_pd (p + 8, a2);
            _mm256_storeu_pd (p + 12, a3); _mm256_storeu_pd (p + 16, a4); _mm256_storeu_pd (p + 20, a5);
            _mm256_storeu_pd (q, c0);      _mm256_storeu_pd (q + 4, c1);  _mm256_storeu_pd (q + 8, c2);
            _mm256_storeu_pd (q + 12, c3); _mm256_storeu_pd (q + 16, c4); _mm256_storeu_pd (q + 20, c5);
        }

        // Runs at most once, for the last block of an odd count: with 5 blocks the pairs cover 0
        // to 3 and block 4 comes here.
        for (; b < numBlocks; ++b)
        {
            double* p = acc + b * row;
            __m256d a0 = _mm256_loadu_pd (p),      a1 = _mm256_loadu_pd (p + 4),  a2 = _mm256_loadu_pd (p + 8);
            __m256d a3 = _mm256_loadu_pd (p + 12), a4 = _mm256_loadu_pd (p + 16), a5 = _mm256_loadu_pd (p + 20);
            const double* x = inputs[b];

            for (int k = begin; k < end; ++k)
            {
                const double* r = kernel + (size_t) k * row;
                const __m256d vx = _mm256_broadcast_sd (x + k);
                a0 = _mm256_fmadd_pd (vx, _mm256_loadu_pd (r), a0);
                a1 = _mm256_fmadd_pd (vx, _mm256_loadu_pd (r + 4), a1);
                a2 = _mm256_fmadd_pd (vx, _mm256_loadu_pd (r + 8), a2);
                a3 = _mm256_fmadd_pd (vx, _mm256_loadu_pd (r + 12), a3);
                a4 = _mm256_fmadd_pd (vx, _mm256_loadu_pd (r + 16), a4);
                a5 = _mm256_fmadd_pd (vx, _mm256_loadu_pd (r + 20), a5);
            }

            _mm256_storeu_pd (p, a0);      _mm256_storeu_pd (p + 4, a1);  _mm256_storeu_pd (p + 8, a2);
            _mm256_storeu_pd (p + 12, a3); _mm256_storeu_pd (p + 16, a4); _mm256_storeu_pd (p + 20, a5);
        }
    }

    /** G blocks at a time: each kernel row is loaded once into three registers and used for all G. */
    template <int G>
    __attribute__ ((target ("avx512f"), always_inline))
    inline void projectAvx512Group (const double* kernel, const double* const* inputs, int begin, int end, double* acc)
    {
        // With G = 8 this makes 24 sums, which together with three row registers and one broadcast
        // sample fill 28 of the 32 AVX-512 registers. A larger G would no longer fit.
        __m512d a[G][3];
        for (int i = 0; i < G; ++i)
            for (int j = 0; j < 3; ++j)
                a[i][j] = _mm512_loadu_pd (acc + i * row + 8 * j);

        for (int k = begin; k < end; ++k)
        {
            const double* r = kernel + (size_t) k * row;
            const __m512d r0 = _mm512_loadu_pd (r), r1 = _mm512_loadu_pd (r + 8), r2 = _mm512_loadu_pd (r + 16);
            for (int i = 0; i < G; ++i)
            {
                const __m512d v = _mm512_set1_pd (inputs[i][k]);
                a[i][0] = _mm512_fmadd_pd (v, r0, a[i][0]);
                a[i][1] = _mm512_fmadd_pd (v, r1, a[i][1]);
                a[i][2] = _mm512_fmadd_pd (v, r2, a[i][2]);
            }
        }

        for (int i = 0; i < G; ++i)
            for (int j = 0; j < 3; ++j)
                _mm512_storeu_pd (acc + i * row + 8 * j, a[i][j]);
    }

    __attribute__ ((target ("avx512f")))
    void projectAvx512 (const double* kernel, const double* const* inputs, int numBlocks, int begin, int end, double* acc)
    {
        // The largest group goes first, as it shares each row load among the most blocks: 13
        // blocks run as 8, then 4, then 1. Both pointers advance by block, so each group sees its
        // own inputs and sums.
        int b = 0;
        for (; b + 8 <= numBlocks; b += 8)
            projectAvx512Group<8> (kernel, inputs + b, begin, end, acc + b * row);
        for (; b + 4 <= numBlocks; b += 4)
            projectAvx512Group<4> (kernel, inputs + b, begin, end, acc + b * row);
        for (; b < numBlocks; ++b)
            projectAvx512Group<1> (kernel, inputs + b, begin, end, acc + b * row);
    }
   #endif

    struct Projection
    {
        // The kind is a string literal, so its pointer stays valid after the list that carried it
        // is gone.
        ProjectionFunction function;
        const char* kind;
    };

    /** The projections this machine can run, fastest first; the scalar one is always there. */
    std::vector<Projection> availableProjections()
    {
        std::vector<Projection> list;
       #if SOLVARAN_X86_PROJECTIONS
        // Needed before the feature queries when this runs ahead of the static constructors;
        // otherwise it does no harm.
        __builtin_cpu_init();
        if (__builtin_cpu_supports ("avx512f"))
            list.push_back ({ projectAvx512, "avx512" });
        // Both features are required because projectAvx2 is compiled for both; on a processor
        // lacking either it would stop at an illegal instruction.
        if (__builtin_cpu_supports ("avx2") && __builtin_cpu_supports ("fma"))
            list.push_back ({ projectAvx2, "avx2-fma" });
       #endif
        // Added without a condition, so the list is never empty and projection() may take its
        // front.
        list.push_back ({ projectScalar, "scalar" });
        return list;
    }

    // Null until the first use or the first successful useProjection. The kind is stored before
    // the function, and the function with release order, so a thread that loads a function here
    // also finds a kind set.
    std::atomic<ProjectionFunction> currentProjection { nullptr };
    std::atomic<const char*> currentKind { nullptr };

    // Chooses on first use without a lock: threads arriving together detect the same machine and
    // store the same answer.
    ProjectionFunction projection()
    {
        if (auto* function = currentProjection.load (std::memory_order_acquire))
            return function;

        auto best = availableProjections().front();
        currentKind.store (best.kind);
        currentProjection.store (best.function, std::memory_order_release);
        return best.function;
    }
}

//==============================================================================
const char* ChromaFilterBank::projectionKind()
{
    // Called for its side effect: it makes the choice if none was made yet, so the kind loaded
    // next is not null.
    projection();
    return currentKind.load();
}

std::vector<const char*> ChromaFilterBank::availableProjectionKinds()
{
    std::vector<const char*> kinds;
    for (auto& p : availableProjections())
        kinds.push_back (p.kind);
    return kinds;
}

// Compares the text, so kind must be a valid string. An unknown name, or one this machine cannot
// run, returns false and leaves the current choice in place. A measureBlocks call already running
// keeps the function it loaded at its start.
bool ChromaFilterBank::useProjection (const char* kind)
{
    for (auto& p : availableProjections())
    {
        if (std::strcmp (p.kind, kind) == 0)
        {
            currentKind.store (p.kind);
            currentProjection.store (p.function, std::memory_order_release);
            return true;
        }
    }
    return false;
}

namespace
{
    /** What a bank's design depends on. */
    struct DesignKey
    {
        // Must hold every input that design() reads. If design() came to depend on another option
        // that is not here, the cache would hand out banks made for different settings.
        int blockSize, octaveCount, positions;
        double frequencyScale, bandwidth, sampleRate;

        // Exact comparison, without tolerance: banks for nearly equal rates are kept apart. A NaN
        // equals nothing, so a key containing one is never found and its bank is designed on every
        // request.
        bool operator== (const DesignKey& other) const noexcept
        {
            return blockSize == other.blockSize && octaveCount == other.octaveCount && positions == other.positions
                && frequencyScale == other.frequencyScale && bandwidth == other.bandwidth && sampleRate == other.sampleRate;
        }
    };

    /** The designs used last, most recent first. Designing a bank costs a million sines and cosines
        and touches all its memory; a library scan asks for one or two designs over and over. */
    struct DesignCache
    {
        // A third design pushes out the one used longest ago. Callers still holding that bank keep
        // it alive through their shared pointer.
        static constexpr size_t kept = 2;
        std::mutex lock;
        std::vector<std::pair<DesignKey, std::shared_ptr<const ChromaFilterBank>>> entries;
    };

    DesignCache& designCache()
    {
        static DesignCache cache;
        return cache;
    }
}

std::shared_ptr<const ChromaFilterBank> ChromaFilterBank::designed (const SolvaranDetector::Options& options, double sampleRate)
{
    // Counts are clamped as in design(), so -3 and 0 octaves, which give the same empty bank,
    // share one entry.
    const DesignKey key { std::max (0, options.keyBlockSize), std::max (0, options.keyOctaveCount),
                          std::max (0, options.keyKernelPositions), options.keyFrequencyScale, options.keyBandwidth,
                          sampleRate };
    auto& cache = designCache();

    {
        const std::lock_guard<std::mutex> hold (cache.lock);

        for (auto it = cache.entries.begin(); it != cache.entries.end(); ++it)
        {
            if (it->first == key)
            {
                // Copied before the rotation, which changes the entry the iterator points to: a
                // hit on B in [A, B] gives [B, A], and the iterator would then show A.
                auto bank = it->second;
                std::rotate (cache.entries.begin(), it, it + 1);
                return bank;
            }
        }
    }

    // Designed outside the lock: other passes go on meanwhile (two passes asking at once for a
    // new design may both design it; the banks are equal).
    auto bank = std::make_shared<ChromaFilterBank>();
    // Filled in while no other thread can see it. From the next line on the bank is handed out as
    // const, which is why passes can share it without a lock.
    bank->design (options, sampleRate);
    std::shared_ptr<const ChromaFilterBank> shared = std::move (bank);

    const std::lock_guard<std::mutex> hold (cache.lock);
    // Goes to the front, so the trimming below drops entries from the least recently used end.
    cache.entries.insert (cache.entries.begin(), { key, shared });

    if (cache.entries.size() > DesignCache::kept)
        cache.entries.resize (DesignCache::kept);

    return shared;
}

// Replaces all tables. For each octave and window position it writes a Gaussian window times the
// cosine and sine of twelve semitones, notes which rows are not zero, and inverts one 2 x 2 matrix
// per semitone. The frequencies must be filled first, as the kernels are computed from them.
void ChromaFilterBank::design (const SolvaranDetector::Options& options, double sampleRate)
{
    // Negative counts from a damaged options record design an empty bank rather than a huge one.
    blockSize = std::max (0, options.keyBlockSize);
    octaveCount = std::max (0, options.keyOctaveCount);
    positions = std::max (0, options.keyKernelPositions);

    const double r = sampleRate;
    const double f = options.keyFrequencyScale;
    const double b = options.keyBandwidth;
    const int numBins = octaveCount * 12;

    frequencies.assign ((size_t) numBins, 0.0);
    for (int o = 0; o < octaveCount; ++o)
        for (int s = 0; s < 12; ++s)
            frequencies[(size_t) (o * 12 + s)] = 2.0 * f * baseFrequencies[s] * std::pow (2.0, (double) o);

    // Every value is written below, so the storage is not cleared first.
    kernels.reset (new double[(size_t) octaveCount * (size_t) positions * (size_t) blockSize * row]);
    // Value-initialised here and left so wherever the matrix turns out too close to singular to
    // invert.
    inverses.assign ((size_t) octaveCount * (size_t) positions * 12, {});
    nonZeroRows.assign ((size_t) octaveCount * (size_t) positions, { 0, 0 });

    const double epsilon = std::ldexp (1.0, -52);

    for (int o = 0; o < octaveCount; ++o)
    {
        // Doubles per octave, so the window halves in width as the pitch doubles. With r = 44100
        // and b = 0.5 the window has fallen to exp(-pi), about 0.04, at 11025 samples from its
        // centre for octave 0 and at 5512.5 for octave 1.
        const double widthScale = std::pow (2.0, (double) (o + 1)) / (r * b);
        // Grows by the square root of two per octave while the width halves, so a window that fits
        // in the block sums to about 2^(-o/2): 1 for octave 0 and 0.5 for octave 2.
        const double gain = (2.0 / (r * b)) * std::pow (2.0, (double) o / 2.0);

        for (int m = 0; m < positions; ++m)
        {
            // Position 0 is the middle of the block and each further one lies 0.3 blocks later:
            // 500 and 800 for a block of 1000. From position 2 on the centre is past the end and
            // the block holds just the window's rising side.
            const double centre = (0.3 * m + 0.5) * blockSize;
            auto* run = kernels.get() + (size_t) (o * positions + m) * (size_t) blockSize * row;
            // Window-weighted sums of cos x cos, cos x sin and sin x sin. They form the symmetric
            // matrix that says how far the two kernels of a semitone overlap within this block.
            double cc[12] = {}, cs[12] = {}, ss[12] = {};

            for (int k = 0; k < blockSize; ++k)
            {
                const double offset = k - centre;
                const double u = offset * widthScale;
                const double w = gain * std::exp (-juce::MathConstants<double>::pi * u * u);
                auto* rowValues = run + (size_t) k * row;

                for (int s = 0; s < 12; ++s)
                {
                    // The phase counts from the window's centre, so the cosine is even and the
                    // sine odd around it. For a window well inside the block cs is therefore close
                    // to 0; a window cut off by the block's edge makes it matter.
                    const double phase = 2.0 * juce::MathConstants<double>::pi * frequencies[(size_t) (o * 12 + s)] * offset / r;
                    const double c = std::cos (phase);
                    const double sn = std::sin (phase);
                    rowValues[s] = w * c;
                    rowValues[12 + s] = w * sn;
                    cc[s] += w * c * c;
                    cs[s] += w * c * sn;
                    ss[s] += w * sn * sn;
                }
            }

            auto& rows = nonZeroRows[(size_t) (o * positions + m)];
            // Far from the centre the exponential underflows to exactly 0, and narrow high-octave
            // windows can leave long runs of such rows at either end. The pair becomes a half-open
            // range [first, second). If every row is zero both ends reach blockSize, and the
            // second loop stops at first, so the range is empty, never reversed.
            const auto rowIsZero = [run] (int k)
            {
                const auto* values = run + (size_t) k * row;
                return std::all_of (values, values + row, [] (double v) { return v == 0.0; });
            };

            while (rows.first < blockSize && rowIsZero (rows.first))
                ++rows.first;

            rows.second = blockSize;

            while (rows.second > rows.first && rowIsZero (rows.second - 1))
                --rows.second;

            for (int s = 0; s < 12; ++s)
            {
                const double product = cc[s] * ss[s];
                const double det = product - cs[s] * cs[s];
                // The tolerance is relative for products above 1 and absolute below: 4 x 2^-52 for
                // a product of 4, but 2^-52 for 0.25. A smaller determinant is mostly rounding
                // error, and dividing by it would blow that up. A NaN determinant fails the test
                // too.
                const double threshold = std::abs (product) > 1.0 ? std::abs (product) * epsilon : epsilon;

                if (std::abs (det) > threshold)
                    inverses[(size_t) ((o * positions + m) * 12 + s)] = { ss[s] / det, -cs[s] / det, cc[s] / det };
            }
        }
    }
}

// No index is checked. The first half of a row holds the cosines, the second half the sines.
double ChromaFilterBank::cosineKernel (int octave, int position, int sample, int semitone) const
{
    return kernelRun (octave, position)[(size_t) sample * row + (size_t) semitone];
}

double ChromaFilterBank::sineKernel (int octave, int position, int sample, int semitone) const
{
    return kernelRun (octave, position)[(size_t) sample * row + 12 + (size_t) semitone];
}

// Solves for the a and b of a x cos + b x sin that would give these two sums, then returns the
// length of (a, b). A block that is exactly 3 cos + 4 sin at this frequency gives 5, whatever the
// window's shape or cut-off. The matrix is symmetric, so g01 serves both rows.
double ChromaFilterBank::binAmplitude (int octave, int position, int semitone, double c, double s) const
{
    auto& g = inverses[(size_t) ((octave * positions + position) * 12 + semitone)];
    return std::hypot (g.g00 * c + g.g01 * s, g.g01 * c + g.g11 * s);
}

// Each input must hold at least blockSize samples, and blockValues and a non-null chromas must
// have numBlocks elements. After a false return they hold partial sums and should not be used.
bool ChromaFilterBank::measureBlocks (const SolvaranDetector::Options& options, const double* const* inputs, int numBlocks,
                                      std::vector<double>* blockValues, Chroma* chromas) const
{
    const bool compatibility = options.keyFeatureExtractor == KeyFeatureExtractor::legacyKv7 && chromas != nullptr;
    // Loaded once, so all blocks and octaves of a call use the same routine.
    const auto project = projection();

    for (int b = 0; b < numBlocks; ++b)
    {
        blockValues[b].assign ((size_t) getBinCount(), 0.0);
        if (chromas != nullptr)
            chromas[b].fill (0.0);
    }

    std::vector<double> sums ((size_t) numBlocks * row);

    // A row of zeros adds exactly nothing to a finite input's sums (a sum never becomes -0 here,
    // and adding +-0 leaves any other value as it is), so such rows are skipped; an infinite or
    // NaN sample of an unscaled input must still turn its sums into NaN, so those run every row.
    bool finiteInputs = true;
    // x - x is 0 for a finite x and NaN for an infinite or NaN one, which fails the comparison.
    // One such sample in one block makes the whole batch run every row, because its blocks share
    // the projection calls.
    for (int b = 0; b < numBlocks && finiteInputs; ++b)
        for (int k = 0; k < blockSize && finiteInputs; ++k)
            finiteInputs = inputs[b][k] - inputs[b][k] == 0.0;

    for (int o = 0; o < octaveCount; ++o)
    {
        if (isCancelRequested (options))
            return false;

        for (int m = 0; m < positions; ++m)
        {
            // Cleared for each position because amplitudes, not raw sums, are added across
            // positions; sums of opposite sign would otherwise cancel.
            std::fill (sums.begin(), sums.end(), 0.0);
            const double* run = kernelRun (o, m);
            const auto rows = finiteInputs ? nonZeroRows[(size_t) (o * positions + m)] : std::pair<int, int> { 0, blockSize };

            for (int begin = 0; begin < blockSize; begin += projectionChunk)
            {
                if (begin % cancelPollInterval == 0 && isCancelRequested (options))
                    return false;

                // Cuts the chunk to the rows that are not zero. For rows [300, 700) in a block of
                // 1000, the chunk at 256 runs 300 to 384, the one at 640 runs 640 to 700, and
                // those at 0, 128, 768 and 896 are skipped.
                const auto first = std::max (begin, rows.first);
                const auto end = std::min ({ blockSize, begin + projectionChunk, rows.second });

                if (first < end)
                    project (run, inputs, numBlocks, first, end, sums.data());
            }

            for (int b = 0; b < numBlocks; ++b)
            {
                const double* projections = sums.data() + (size_t) b * row;
                for (int s = 0; s < 12; ++s)
                {
                    blockValues[b][(size_t) (o * 12 + s)] += binAmplitude (o, m, s, projections[s], projections[12 + s]);
                    // This chroma takes the size of the cosine sum alone, without the sine or the
                    // matrix, so unlike the bin amplitude it changes with the phase of the tone.
                    if (compatibility)
                        chromas[b][(size_t) s] += std::abs (projections[s]);
                }
            }
        }
    }
    // A cancel that arrives after the last poll still gives false, so a caller does not use the
    // block.
    return ! isCancelRequested (options);
}

void ChromaFilterBank::feedProfileStates (const SolvaranDetector::Options& options, std::vector<KeyProfileState>& states,
                                          const std::vector<double>& blockValues, const Chroma& compatibilityChroma,
                                          double blockSeconds) const
{
    // This extractor feeds the first state alone and ignores both the bin values and the contour
    // weights; further states stay as they are.
    if (options.keyFeatureExtractor == KeyFeatureExtractor::legacyKv7)
    {
        if (! states.empty())
            states.front().segment.add (compatibilityChroma, blockSeconds);
        return;
    }

    for (auto& state : states)
    {
        Chroma chroma {};
        // The shorter length wins, so bins without a weight are left out. Bins are stored as
        // octave x 12 + semitone, so i % 12 drops the octave: bin 27 is semitone 3 of octave 2 and
        // goes to chroma[3].
        const auto count = std::min (blockValues.size(), state.contourWeights.size());
        for (size_t i = 0; i < count; ++i)
            chroma[i % 12] += blockValues[i] * state.contourWeights[i];

        state.segment.add (chroma, blockSeconds);
    }
}

// The batch of one. The input must hold at least blockSize samples, as its size is not checked. A
// cancelled measurement returns before any state is touched.
bool ChromaFilterBank::analyzeBlock (const SolvaranDetector::Options& options, std::vector<KeyProfileState>& states,
                                     const std::vector<double>& input, std::vector<double>& blockValues, double sampleRate) const
{
    const double* inputs[1] = { input.data() };
    Chroma chroma {};

    if (! measureBlocks (options, inputs, 1, &blockValues, &chroma))
        return false;

    // The weight is the block's length in seconds, for example 4410 / 44100 = 0.1, taken from the
    // design's block size and not from the input's length.
    feedProfileStates (options, states, blockValues, chroma, blockSize / sampleRate);
    return true;
}

//==============================================================================
namespace
{
    // Clamping to +-1 before scaling gives exactly +-32767 outside the range; the float product is
    // truncated toward zero. A damaged (NaN) sample must not reach the integer conversion: it is
    // first made 0, which converts to 0 as well.
    inline double sixteenBitSample (float v) noexcept
    {
        const float number = v == v ? v : 0.0f;
        const float low = number < -1.0f ? -1.0f : number;
        const float clamped = low > 1.0f ? 1.0f : low;
        // Truncation makes both signs symmetric: 0.5 gives 16383.5 and becomes 16383, -0.5 becomes
        // -16383, and 2.0 is clamped to 32767.
        return (double) (std::int32_t) (clamped * 32767.0f);
    }

    using EightFloats = float __attribute__ ((vector_size (32)));
    using EightInts = std::int32_t __attribute__ ((vector_size (32)));
    using EightDoubles = double __attribute__ ((vector_size (64)));

    // The same steps eight samples at a time (the compiler does not turn the branches above into
    // vector selects by itself); compares, selects, one float product and exact conversions, so
    // every vector width gives the same bits. The wide clone is chosen at load time.
   #if defined (__x86_64__) && defined (__GNUC__) && ! defined (__clang__)
    __attribute__ ((target_clones ("avx512f", "avx2", "default")))
   #endif
    void truncateToSixteenBitScale (const float* samples, int n, double* out) noexcept
    {
        const EightFloats zero {};
        const EightFloats minusOne = zero - 1.0f;
        const EightFloats one = zero + 1.0f;
        int i = 0;

        // Whole groups of eight only; the scalar loop finishes the rest. With n = 19 the vectors
        // cover 0 to 15 and the scalar loop 16 to 18.
        for (; i + 8 <= n; i += 8)
        {
            EightFloats v;
            // Copied instead of read through a vector pointer, since the samples need not be
            // aligned to 32 bytes.
            std::memcpy (&v, samples + i, sizeof v);
            const auto number = v == v ? v : zero;
            const auto low = number < minusOne ? minusOne : number;
            const auto clamped = low > one ? one : low;
            const auto whole = __builtin_convertvector (clamped * 32767.0f, EightInts);
            const auto converted = __builtin_convertvector (whole, EightDoubles);
            std::memcpy (out + i, &converted, sizeof converted);
        }

        for (; i < n; ++i)
            out[i] = sixteenBitSample (samples[i]);
    }
}

//==============================================================================
void keyInputSamples (const juce::AudioBuffer<float>& buffer, const SolvaranDetector::Options& options, std::vector<double>& signal)
{
    const int n = buffer.getNumSamples();
    signal.resize ((size_t) n);

    // A buffer without channels has no sample pointer to read, so it counts as silence of the same
    // length.
    if (buffer.getNumChannels() < 1)
    {
        std::fill (signal.begin(), signal.end(), 0.0);
        return;
    }

    const float* samples = buffer.getReadPointer (0);

    // These samples pass through at their own scale, without clamping or NaN replacement, so
    // infinite and NaN values can reach measureBlocks, which checks for them.
    if (options.scaledKeyInput)
    {
        for (int i = 0; i < n; ++i)
            signal[(size_t) i] = samples[i];
        return;
    }

    truncateToSixteenBitScale (samples, n, signal.data());
}

// The whole path for one block. The buffer must hold at least the bank's block size in samples.
// signal and blockValues are working storage that is overwritten, so passing the same vectors
// again reuses their memory. False means cancelled, with the states unchanged.
bool analyzeKeyBlock (const juce::AudioBuffer<float>& buffer, const ChromaFilterBank& bank, const SolvaranDetector::Options& options,
                      std::vector<KeyProfileState>& states, std::vector<double>& signal, double sampleRate,
                      std::vector<double>& blockValues)
{
    if (isCancelRequested (options))
        return false;

    keyInputSamples (buffer, options, signal);

    if (isCancelRequested (options))
        return false;

    return bank.analyzeBlock (options, states, signal, blockValues, sampleRate);
}
