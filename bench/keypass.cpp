// The key pass's speed on one core: a 5-minute 44.1 kHz stereo file analysed with the default
// options (all 14 key profiles), against the machine's peak for a plain fused multiply-add loop.

#include "analysis/key/ChromaFilterBank.h"
#include "support/TestSupport.h"

#include <cstdio>
#include <ctime>

#if defined(__x86_64__) || defined(__i386__)
 #include <immintrin.h>
 // Compiles the two vector loops and their calls in main. Where it is not defined, #if reads it as
 // 0 and the scalar loop alone sets the peak.
 #define BENCH_X86 1
#endif

namespace
{
    // CPU time of the calling thread only: time spent waiting or descheduled is not counted, and
    // neither is work done on another thread.
    double threadCpuSeconds()
    {
        timespec t {};
        clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
        return (double) t.tv_sec + (double) t.tv_nsec * 1e-9;
    }

    constexpr long peakIterations = 200'000'000;

    /** Independent multiply-add chains, enough to hide the latency: lanes x chains per iteration. */
    double scalarPeak()
    {
        double a[8] = { 1, 1, 1, 1, 1, 1, 1, 1 };
        // Each step maps x to x * m + c, whose fixed point is c / (1 - m) = 1e-9 / 1e-9 = 1.
        // Starting from 1, the values stay there, so the loop never slows down on denormals or
        // runs off to infinity.
        const double m = 0.999999999, c = 1e-9;
        // 25 million passes over 8 chains make 200 million multiply-adds.
        const long iterations = peakIterations / 8;
        auto start = threadCpuSeconds();
        for (long i = 0; i < iterations; ++i)
            for (auto& x : a)
            {
                x = x * m + c;
                asm volatile ("" : "+x" (x));   // keeps every chain alive and scalar
            }
        auto seconds = threadCpuSeconds() - start;
        // The volatile store gives the sums a use, so the results of the loop count as needed.
        volatile double sink = a[0] + a[1] + a[2] + a[3] + a[4] + a[5] + a[6] + a[7];
        (void) sink;
        return (double) iterations * 8 / seconds;
    }

   #if BENCH_X86
    // The target attribute lets this one function use AVX2 and FMA while the rest of the file is
    // built for the baseline processor. Call it only after the processor check in main, or it may
    // stop on an illegal instruction.
    __attribute__ ((target ("avx2,fma"))) double avx2Peak()
    {
        // Twelve accumulators and the two constants fit in the 16 AVX registers, so the loop needs
        // no spills to memory.
        __m256d acc[12];
        for (auto& a : acc)
            a = _mm256_set1_pd (1.0);
        const __m256d m = _mm256_set1_pd (0.999999999), c = _mm256_set1_pd (1e-9);
        auto start = threadCpuSeconds();
        for (long i = 0; i < peakIterations / 4; ++i)
            for (auto& a : acc)
            {
                a = _mm256_fmadd_pd (a, m, c);
                asm volatile ("" : "+x" (a));
            }
        auto seconds = threadCpuSeconds() - start;
        __m256d sum = acc[0];
        for (int i = 1; i < 12; ++i)
            sum = _mm256_add_pd (sum, acc[i]);
        double out[4];
        _mm256_storeu_pd (out, sum);
        volatile double sink = out[0] + out[1] + out[2] + out[3];
        (void) sink;
        // 50 million passes x 12 chains x 4 doubles are 2.4 billion multiply-adds; a fused one
        // counts once, as in scalarPeak.
        return (double) (peakIterations / 4) * 12 * 4 / seconds;
    }

    // The same loop with 8 doubles per register and 16 chains: 25 million passes make 3.2 billion
    // multiply-adds. It too needs the processor check first.
    __attribute__ ((target ("avx512f"))) double avx512Peak()
    {
        __m512d acc[16];
        for (auto& a : acc)
            a = _mm512_set1_pd (1.0);
        const __m512d m = _mm512_set1_pd (0.999999999), c = _mm512_set1_pd (1e-9);
        auto start = threadCpuSeconds();
        for (long i = 0; i < peakIterations / 8; ++i)
            for (auto& a : acc)
            {
                a = _mm512_fmadd_pd (a, m, c);
                // "+v" allows all 32 AVX-512 registers, where "+x" allows only the first 16. The
                // 16 accumulators and two constants need 18.
                asm volatile ("" : "+v" (a));
            }
        auto seconds = threadCpuSeconds() - start;
        __m512d sum = acc[0];
        for (int i = 1; i < 16; ++i)
            sum = _mm512_add_pd (sum, acc[i]);
        double out[8];
        _mm512_storeu_pd (out, sum);
        volatile double sink = out[0] + out[7];
        (void) sink;
        return (double) (peakIterations / 8) * 16 * 8 / seconds;
    }
   #endif
}

int main()
{
    constexpr double rate = 44100.0;
    constexpr double seconds = 300.0;

    std::printf ("Generating %.0f s of %.1f kHz stereo audio...\n", seconds, rate / 1000.0);
    auto audio = solvaran::test::makePartials ({ { 220.0, 0.2f }, { 277.18, 0.15f }, { 329.63, 0.15f }, { 440.0, 0.1f } },
                                              rate, seconds, 2);

    SolvaranDetector::Options options;
    // The multiply-adds credited to one block, worked out from the options rather than counted
    // while running; the G/s figures below all rest on it.
    const double macsPerBlock = (double) options.keyOctaveCount * options.keyKernelPositions * options.keyBlockSize * 24;
    // The cast keeps the fraction, and rounding up counts a partly filled last block as a whole
    // one.
    const double blocks = std::ceil (audio.getNumSamples() / (double) options.keyBlockSize);

    // Receives what analyzeKey finds. One object serves all the runs, so the key printed below is
    // that of the fifth run.
    struct Output
    {
        KeyResult keyResult, keyStartResult, keyEndResult;
        KeyProfile activeKeyProfile;
        std::vector<KeyProfileResult> keyProfiles;
        SolvaranDetector::KeyAnalysis keyAnalysis;
    } output;

    // The lowest of five times is the one least disturbed by other work on the machine. The start
    // value is above any real time, so the first run replaces it.
    double best = 1e30;
    for (int run = 0; run < 5; ++run)
    {
        // A new reader for each run starts at the beginning of the audio, and is built before the
        // clock is read.
        solvaran::test::BufferAudioReader reader (audio, rate);
        auto start = threadCpuSeconds();
        SolvaranDetector::analyzeKey (reader, options, output);
        best = std::min (best, threadCpuSeconds() - start);
    }

    // Times the kernel design alone, with a fresh bank each time. The pass above includes this
    // work, so the figure is a share of best and not an addition to it.
    double designSeconds = 1e30;
    for (int run = 0; run < 3; ++run)
    {
        ChromaFilterBank bank;
        auto start = threadCpuSeconds();
        bank.design (options, rate);
        designSeconds = std::min (designSeconds, threadCpuSeconds() - start);
    }

    const double macsPerSecond = blocks * macsPerBlock / best;
    std::printf ("projection code:         %s\n", ChromaFilterBank::projectionKind());
    std::printf ("key decided:             %s (%d%%)\n", output.keyResult.key.toRawUTF8(), output.keyResult.accuracyPercent);
    std::printf ("key pass CPU time:       %.3f s for %.0f s of audio (best of 5, whole pass incl. kernel design)\n", best, seconds);
    std::printf ("key pass speed:          %.1f s of audio per CPU second (one core)\n", seconds / best);
    std::printf ("achieved multiply-adds:  %.2f G/s (%.0f blocks x %.0f over the whole pass)\n", macsPerSecond / 1e9, blocks, macsPerBlock);
    std::printf ("of which kernel design:  %.3f s (once per file)\n", designSeconds);

    // useProjection changes the code used by later passes, so the default is copied here and put
    // back after the loop.
    const std::string defaultKind = ChromaFilterBank::projectionKind();
    for (auto* kind : ChromaFilterBank::availableProjectionKinds())
    {
        ChromaFilterBank::useProjection (kind);
        solvaran::test::BufferAudioReader reader (audio, rate);
        auto start = threadCpuSeconds();
        // One run per kind, not the best of several, so these times vary more than the key pass
        // time above.
        SolvaranDetector::analyzeKey (reader, options, output);
        auto cpu = threadCpuSeconds() - start;
        std::printf ("  with %-9s projection: %.3f s, %.1f s of audio per CPU second, %.2f G multiply-adds/s\n",
                     kind, cpu, seconds / cpu, blocks * macsPerBlock / cpu / 1e9);
    }
    ChromaFilterBank::useProjection (defaultKind.c_str());

    double peak = scalarPeak();
    std::printf ("peak, scalar mul-add:    %.2f G/s\n", peak / 1e9);
   #if BENCH_X86
    // Fills in the processor data that __builtin_cpu_supports reads.
    __builtin_cpu_init();
    if (__builtin_cpu_supports ("avx2") && __builtin_cpu_supports ("fma"))
    {
        auto p = avx2Peak();
        std::printf ("peak, AVX2 FMA loop:     %.2f G/s\n", p / 1e9);
        // Keeps the highest rate of the loops this processor can run, so the final percentage is
        // taken against its best and not against the scalar loop.
        peak = std::max (peak, p);
    }
    if (__builtin_cpu_supports ("avx512f"))
    {
        auto p = avx512Peak();
        std::printf ("peak, AVX-512 FMA loop:  %.2f G/s\n", p / 1e9);
        peak = std::max (peak, p);
    }
   #endif
    std::printf ("machine peak (best):     %.2f G/s\n", peak / 1e9);
    std::printf ("key pass / peak:         %.0f %% (target: at least 50 %%)\n", 100.0 * macsPerSecond / peak);
    return 0;
}
