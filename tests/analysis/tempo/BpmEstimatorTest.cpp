/*
 * Checks the tempo estimate on synthetic audio at two depths. The end-to-end tests turn a buffer
 * into an in-memory WAV through tempoOf and hand its reader to SolvaranDetector::analyzeBpm. The
 * others drive BpmEstimator directly, with prepare first, then blocks of mono samples, then
 * finish, or probe its band filters and tempo prior alone. Several tests compare exact values or
 * bits, so even a reordered floating-point sum can fail them while the tempo stays the same.
 */
#include <gtest/gtest.h>
#include <support/TestSupport.h>

#include "analysis/tempo/BpmEstimator.h"

#include <cstring>
#include <random>

namespace
{
    using solvaran::test::makeClickTrack;

    /** A 32-bit float WAV image in memory, read back through the framework's reader as the
        detection does. */
    std::unique_ptr<juce::AudioFormatReader> readerFor (const juce::AudioBuffer<float>& audio, double sampleRate)
    {
        // The block outlives the inner scope on purpose: the writer completes the WAV header and
        // the stream trims the block to its final size when they are destroyed, so reading may
        // start only after that brace.
        juce::MemoryBlock block;
        {
            juce::WavAudioFormat wav;
            std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (new juce::MemoryOutputStream (block, false),
                                                                                  sampleRate, (unsigned) audio.getNumChannels(),
                                                                                  32, {}, 0));
            writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
        }

        juce::WavAudioFormat wav;
        // Moving the block into the stream lets the returned reader own its data after this
        // function ends; the final true deletes the stream if the reader cannot be created.
        return std::unique_ptr<juce::AudioFormatReader> (wav.createReaderFor (new juce::MemoryInputStream (std::move (block)), true));
    }

    SolvaranDetector::BpmResult tempoOf (const juce::AudioBuffer<float>& audio, double sampleRate,
                                         const SolvaranDetector::Options& options = {})
    {
        auto reader = readerFor (audio, sampleRate);
        return SolvaranDetector::analyzeBpm (*reader, options);
    }

    SolvaranDetector::Options rangeOptions (double low, double high, int windowSeconds = 60)
    {
        SolvaranDetector::Options options;
        options.bpmMinimum = low;
        options.bpmMaximum = high;
        options.bpmWindowSeconds = windowSeconds;
        return options;
    }

    /** A reader whose every read fails. */
    class FailingReader : public juce::AudioFormatReader
    {
    public:
        FailingReader() : juce::AudioFormatReader (nullptr, "failing")
        {
            // A plausible header, 441000 samples at 44.1 kHz or 10 s, so that the empty result
            // comes from the failing reads and not from a rejected rate or length.
            sampleRate = 44100.0;
            numChannels = 2;
            lengthInSamples = 441000;
            bitsPerSample = 16;
        }

        bool readSamples (int* const*, int, int, juce::int64, int) override { return false; }
    };

    // No tempo means 0 BPM, accuracy -1 and no curve together. Silence is a different outcome: it
    // is analysed and gets accuracy 1.
    bool isEmptyResult (const SolvaranDetector::BpmResult& r)
    {
        return r.bpm == 0.0 && r.bpmAccuracyPercent == -1 && r.bpmAnalysis.empty();
    }
}

TEST (BpmEstimator, ClickTracksReadTheirTempoAtBothRates)
{
    // The default range for most tempos; the slowest and fastest get a range around them, as the
    // candidate model prefers the octave nearer the middle of the default range.
    struct Case { double bpm, low, high; };

    for (auto c : { Case { 70, 55, 100 }, Case { 95, 40, 240 }, Case { 120, 40, 240 }, Case { 128, 40, 240 },
                    Case { 150, 40, 240 }, Case { 174, 40, 240 }, Case { 180, 140, 220 } })
    {
        SCOPED_TRACE (c.bpm);
        const auto options = rangeOptions (c.low, c.high);

        for (double rate : { 44100.0, 48000.0 })
        {
            // The 48 kHz round also covers the conversion to 44.1 kHz, the only rate the estimator
            // accepts.
            const auto result = tempoOf (makeClickTrack (c.bpm, rate, 12.0), rate, options);
            EXPECT_NEAR (result.bpm, c.bpm, 1.0) << rate;
            EXPECT_GE (result.bpmAccuracyPercent, 50) << rate;
            EXPECT_LE (result.bpmAccuracyPercent, 100) << rate;
            // keepBpmAnalysis was left at its default here, so this is the half of the contract
            // where nobody asked for the curve.
            EXPECT_TRUE (result.bpmAnalysis.empty());
        }
    }
}

TEST (BpmEstimator, PulseTrainAt120AgreesAcrossSampleRates)
{
    // Short analysis windows, so that several windows add into the curve.
    const auto options = rangeOptions (100, 140, 4);
    const auto at44 = tempoOf (makeClickTrack (120.0, 44100.0, 8.0), 44100.0, options);
    const auto at48 = tempoOf (makeClickTrack (120.0, 48000.0, 8.0), 48000.0, options);

    EXPECT_NEAR (at44.bpm, 120.0, 3.0);
    EXPECT_NEAR (at48.bpm, 120.0, 3.0);
    // The two rates may differ by 0.1 BPM; the extra 1e-9 absorbs the rounding of the subtraction,
    // which can land just above 0.1.
    EXPECT_NEAR (at44.bpm, at48.bpm, 0.1 + 1e-9);
}

TEST (BpmEstimator, CurveIsKeptOnlyWhenAskedAndAscendsInsideTheRange)
{
    auto options = rangeOptions (60, 200);
    options.keepBpmAnalysis = true;
    const auto result = tempoOf (makeClickTrack (120.0, 44100.0, 6.0), 44100.0, options);

    ASSERT_FALSE (result.bpmAnalysis.empty());
    // Checking just the two ends against the range is enough, because the loop below proves that
    // the points between them ascend.
    EXPECT_GE (result.bpmAnalysis.front().bpm, 60.0);
    EXPECT_LE (result.bpmAnalysis.back().bpm, 200.0);

    // The comparison is strict, so a repeated tempo fails as well as a descending one.
    for (size_t i = 1; i < result.bpmAnalysis.size(); ++i)
        ASSERT_GT (result.bpmAnalysis[i].bpm, result.bpmAnalysis[i - 1].bpm) << i;

    // The chosen tempo sits near the curve's strongest region.
    const auto best = std::max_element (result.bpmAnalysis.begin(), result.bpmAnalysis.end(),
                                        [] (auto& a, auto& b) { return a.score < b.score; });
    EXPECT_NEAR (best->bpm, 120.0, 3.0);
}

// An estimator takes over the transforms an earlier one left (of any signal); the curve of a signal
// is the same bits whatever ran before.
TEST (BpmEstimator, CurvesDoNotDependOnTheEstimatorsBefore)
{
    auto options = rangeOptions (60, 200, 4);
    options.keepBpmAnalysis = true;
    const auto clicks = makeClickTrack (120.0, 44100.0, 9.0);
    const auto first = tempoOf (clicks, 44100.0, options);
    // The result is dropped: this run matters for what it leaves behind. Its tempo and length
    // differ from the clicks, 13 s against 9 s, so leftovers that leaked into the next run would
    // show.
    tempoOf (makeClickTrack (97.0, 44100.0, 13.0, 2, 5), 44100.0, options);
    const auto again = tempoOf (clicks, 44100.0, options);

    ASSERT_FALSE (first.bpmAnalysis.empty());
    // Equal sizes must hold before the loop indexes both curves with one counter.
    ASSERT_EQ (again.bpmAnalysis.size(), first.bpmAnalysis.size());
    EXPECT_EQ (again.bpm, first.bpm);

    for (size_t i = 0; i < first.bpmAnalysis.size(); ++i)
    {
        ASSERT_EQ (again.bpmAnalysis[i].bpm, first.bpmAnalysis[i].bpm) << i;
        ASSERT_EQ (again.bpmAnalysis[i].score, first.bpmAnalysis[i].score) << i;
    }
}

TEST (BpmEstimator, ChannelsAreSummedNotAveraged)
{
    // Two channels of half the level sum to exactly the mono signal, so the results are equal;
    // an average would halve the level and change the log-energy envelopes.
    auto mono = makeClickTrack (128.0, 44100.0, 6.0, 1);
    mono.applyGain (0.4f);
    juce::AudioBuffer<float> stereo (2, mono.getNumSamples());

    for (int ch = 0; ch < 2; ++ch)
    {
        stereo.copyFrom (ch, 0, mono, 0, 0, mono.getNumSamples());
        // Halving a float only lowers its exponent, so 0.5x + 0.5x gives x back exactly for
        // ordinary values. That is why the checks below can ask for equality instead of a
        // tolerance.
        stereo.applyGain (ch, 0, stereo.getNumSamples(), 0.5f);
    }

    auto options = rangeOptions (40, 240);
    options.keepBpmAnalysis = true;
    const auto fromMono = tempoOf (mono, 44100.0, options);
    const auto fromStereo = tempoOf (stereo, 44100.0, options);
    // The control: a mono signal at half level is what averaging the stereo pair in the wrong way
    // round would resemble, and its score must differ. Without it, the equalities would also pass
    // if level had no influence on the curve.
    juce::AudioBuffer<float> quiet (mono);
    quiet.applyGain (0.5f);
    const auto fromQuieter = tempoOf (quiet, 44100.0, options);

    EXPECT_EQ (fromMono.bpm, fromStereo.bpm);
    EXPECT_EQ (fromMono.bpmAccuracyPercent, fromStereo.bpmAccuracyPercent);
    ASSERT_EQ (fromMono.bpmAnalysis.size(), fromStereo.bpmAnalysis.size());
    EXPECT_EQ (fromMono.bpmAnalysis[10].score, fromStereo.bpmAnalysis[10].score);
    EXPECT_NE (fromMono.bpmAnalysis[10].score, fromQuieter.bpmAnalysis[10].score);
}

TEST (BpmEstimator, UnusableInputGivesNoTempo)
{
    FailingReader failing;
    EXPECT_TRUE (isEmptyResult (SolvaranDetector::analyzeBpm (failing, {})));

    // Zero samples give a duration of 0, which must end in the empty result as well.
    EXPECT_TRUE (isEmptyResult (tempoOf (juce::AudioBuffer<float> (2, 0), 44100.0)));
    // Shorter than 0.9375 s: the hop would be 0.
    EXPECT_TRUE (isEmptyResult (tempoOf (makeClickTrack (120.0, 44100.0, 0.9), 44100.0)));

    // The 3 s of audio are long enough for an analysis, so the block size of 0 is the one reason
    // for the empty result.
    SolvaranDetector::Options noBlock;
    noBlock.bpmReadBlockSize = 0;
    EXPECT_TRUE (isEmptyResult (tempoOf (makeClickTrack (120.0, 44100.0, 3.0), 44100.0, noBlock)));
}

TEST (BpmEstimator, SilenceGivesTheLowestAccuracy)
{
    juce::AudioBuffer<float> silence (1, 44100 * 3);
    // A new AudioBuffer does not initialise its samples, so the silence has to be written.
    silence.clear();
    const auto result = tempoOf (silence, 44100.0);
    // At 3 s the signal is long enough to be analysed, so the accuracy is the floor of 1 and not
    // the -1 of unusable input. The tempo itself is left unchecked.
    EXPECT_EQ (result.bpmAccuracyPercent, 1);
}

TEST (BpmEstimator, CancellationAtAnyPointGivesNoTempo)
{
    const auto audio = makeClickTrack (120.0, 48000.0, 6.0);

    // The numbers move the cancellation from the first poll to deep inside the analysis. The last
    // one also needs more than 3000 polls for 6 s of audio: with fewer, the run would complete and
    // return a tempo.
    for (int allowedPolls : { 0, 1, 5, 200, 3000 })
    {
        SCOPED_TRACE (allowedPolls);
        auto polls = 0;
        SolvaranDetector::Options options;
        // Polls up to allowedPolls answer no and each later one yes: with 5, the sixth poll
        // cancels. The answer stays yes, so a caller that asks again cannot resume.
        options.cancelRequested = [&] { return ++polls > allowedPolls; };
        EXPECT_TRUE (isEmptyResult (tempoOf (audio, 48000.0, options)));
    }
}

TEST (BpmEstimator, WindowsAndHopFollowTheDuration)
{
    struct Case { double seconds; bool ready; int hop; int frames; double window; };

    // The expected hops fit the analysed seconds divided by 0.9375, rounded down: 60 gives 64,
    // 200/3 gives 71 from 71.1, 30 gives 32 and 0.9 gives 0, hence not ready. Frames are the
    // window's samples over the hop: 60 * 44100 / 64 = 41343.75, so 41343. The 30 s file keeps the
    // 60 s window, so its frames are 60 * 44100 / 32 = 82687.5, cut to 82687. At 200 s, three
    // windows share the duration evenly.
    for (auto c : { Case { 60.0, true, 64, 41343, 60.0 }, Case { 200.0, true, 71, 41408, 200.0 / 3.0 },
                    Case { 30.0, true, 32, 82687, 60.0 }, Case { 0.9, false, 0, 0, 0.0 } })
    {
        SCOPED_TRACE (c.seconds);
        BpmEstimator estimator;
        estimator.prepare (44100.0, 40.0, 240.0, c.seconds, {});
        ASSERT_EQ (estimator.isReady(), c.ready);

        if (c.ready)
        {
            EXPECT_EQ (estimator.getHop(), c.hop);
            EXPECT_EQ (estimator.getFramesPerWindow(), c.frames);
            EXPECT_NEAR (estimator.getWindowSeconds(), c.window, 1e-9);
        }
    }

    // The band filters exist for 44.1 kHz only.
    BpmEstimator other;
    other.prepare (48000.0, 40.0, 240.0, 60.0, {});
    EXPECT_FALSE (other.isReady());
}

TEST (BpmEstimator, FourAgreeingWindowsEndTheReadingEarly)
{
    // Ten windows of 2 s fit into the 20 s, so stopping after four leaves plenty unread.
    auto options = rangeOptions (90, 160, 2);
    BpmEstimator estimator;
    const auto audio = makeClickTrack (120.0, 44100.0, 20.0, 1);
    estimator.prepare (44100.0, options.bpmMinimum, options.bpmMaximum, 20.0, options);
    ASSERT_TRUE (estimator.isReady());

    // processBlock takes doubles of one channel at the estimator's rate, so the float buffer is
    // widened here and no reader or converter takes part.
    std::vector<double> samples ((size_t) audio.getNumSamples());
    std::copy (audio.getReadPointer (0), audio.getReadPointer (0) + samples.size(), samples.begin());

    int fedBlocks = 0;

    // Only full blocks are fed: 882000 samples hold 107 of them and the last 5456 samples are left
    // out. isDone is asked before each block, so nothing is fed once the windows agree.
    for (size_t start = 0; start + 8192 <= samples.size() && ! estimator.isDone(); start += 8192, ++fedBlocks)
        ASSERT_TRUE (estimator.processBlock (samples.data() + start, 8192));

    EXPECT_TRUE (estimator.isDone());
    EXPECT_EQ (estimator.getAnalyzedWindowCount(), 4);
    // Four windows are 352800 samples, a little over 43 blocks, well below the 107 available.
    EXPECT_LT (fedBlocks, (int) (samples.size() / 8192));
    EXPECT_NEAR (estimator.finish().bpm, 120.0, 3.0);
}

TEST (BpmEstimator, BandFiltersAreTheTwoTapRecurrenceOfTheirUnshiftedHistories)
{
    // Every older history slot holds a copy of the newest value, and the output side is added:
    // each band is y[n] = A0 x[n] + (A1..A6) x[n-1] + B0 y[n-1] + (B1..B6) y[n-2] and stays
    // bounded. (Read as an ordinary direct-form filter, several bands would diverge.)
    auto bank = BpmEstimator::designedBandFilters();
    constexpr int bands = BpmEstimator::bandCount;
    // As the older slots all hold one value, their six coefficients act as a single one, their
    // sum. x1, y1 and y2 start at zero like a filter that has heard nothing.
    double sumA[bands] {}, sumB[bands] {}, x1 = 0.0, y1[bands] {}, y2[bands] {};

    for (int band = 0; band < bands; ++band)
    {
        EXPECT_EQ (bank.a[0][band], 1.0);

        for (int slot = 1; slot < 7; ++slot)
        {
            sumA[band] += bank.a[slot][band];
            sumB[band] += bank.b[slot][band];
        }
    }

    std::mt19937 random (11);
    std::uniform_real_distribution<double> noise (-1.0, 1.0);
    // process writes a full set of lanes, so the array is sized by lanes; the checks read just the
    // first bandCount entries.
    double outputs[BpmEstimator::BandFilterBank::lanes];

    for (int n = 0; n < 44100; ++n)
    {
        const auto x = noise (random);
        bank.process (x, outputs);

        for (int band = 0; band < bands; ++band)
        {
            // The history terms use the bank's own earlier outputs, not earlier expected values,
            // so each sample tests one step and rounding differences do not pile up over the 44100
            // samples.
            const auto expected = bank.a[0][band] * x + sumA[band] * x1 + bank.b[0][band] * y1[band] + sumB[band] * y2[band];
            ASSERT_NEAR (outputs[band], expected, 1e-9) << "band " << band << " sample " << n;
            ASSERT_LT (std::abs (outputs[band]), 10.0) << "band " << band << " sample " << n;
            // y2 has to take the old y1 before y1 is overwritten.
            y2[band] = y1[band];
            y1[band] = outputs[band];
        }

        // The previous input is shared by the bands, so it moves on only after the band loop.
        x1 = x;
    }
}

TEST (BpmEstimator, BandFiltersGiveTheSameBitsOverRunsAsSampleBySample)
{
    // The frame filter runs many samples with its histories in registers; its outputs must be
    // the per-sample step's to the last bit, whatever the run lengths and levels (silence keeps
    // signed zeros, loud noise grows the energies far above 1, negative outputs add nothing).
    const struct
    {
        const char* name;
        double level;
        int run;
    } cases[] = {
        { "noise in single samples", 1.0, 1 },
        { "noise in frames", 1.0, 64 },
        { "loud noise in odd runs", 3.0e4, 37 },
        { "silence", 0.0, 100 },
    };

    // Both loops: the two-lane one and, where the processor has it, the AVX-512 one.
    for (const bool wide : { false, true })
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.name << (wide ? ", wide vectors" : ", two lanes"));
        // Seeding inside the loop gives both vector widths the same samples, so a failure in one
        // of them can be compared with the other.
        std::mt19937 random (3);
        std::uniform_real_distribution<double> noise (-c.level, c.level);
        std::vector<double> samples (20000);

        for (auto& s : samples)
            s = c.level > 0.0 ? noise (random) : -0.0;

        auto stepped = BpmEstimator::designedBandFilters();
        // Both banks start from the same coefficients and histories; from here one advances by
        // single samples and the other by whole runs.
        auto run = stepped;
        run.useWideVectors = wide;

        for (size_t start = 0; start < samples.size(); start += (size_t) c.run)
        {
            // The last run may be shorter: with runs of 37, 540 runs cover 19980 samples and 20
            // remain.
            const auto count = std::min ((size_t) c.run, samples.size() - start);
            // Starting from 1.0 instead of 0 shows that accumulate adds to the energies it is
            // given and does not overwrite them.
            double expected[BpmEstimator::bandCount] = { 1.0, 1.0, 1.0, 1.0, 1.0, 1.0 };
            double actual[BpmEstimator::bandCount] = { 1.0, 1.0, 1.0, 1.0, 1.0, 1.0 };
            double outputs[BpmEstimator::BandFilterBank::lanes];

            for (size_t i = start; i < start + count; ++i)
            {
                stepped.process (samples[i], outputs);

                for (int band = 0; band < BpmEstimator::bandCount; ++band)
                    if (outputs[band] >= 0.0)
                        expected[band] += outputs[band] * outputs[band];
            }

            run.accumulate (samples.data() + start, (int) count, actual);
            // memcmp tells 0.0 from -0.0, which == would treat as equal.
            ASSERT_EQ (0, std::memcmp (expected, actual, sizeof (expected))) << "run at " << start;
        }

        for (int band = 0; band < BpmEstimator::bandCount; ++band)
        {
            // The energies skip negative outputs, so a wrong history could hide there for a while;
            // comparing the histories themselves closes that gap.
            EXPECT_EQ (0, std::memcmp (&run.output0[band], &stepped.output0[band], sizeof (double))) << band;
            EXPECT_EQ (0, std::memcmp (&run.output1[band], &stepped.output1[band], sizeof (double))) << band;
            EXPECT_EQ (run.input1[band], stepped.input1[band]) << band;
        }
    }
}

TEST (BpmEstimator, LoudNoiseKeepsEveryBandFinite)
{
    // All six coefficient lists must stay stable under their recurrence.
    juce::AudioBuffer<float> noise (1, 44100 * 5);
    std::mt19937 random (5);
    std::uniform_real_distribution<float> white (-1.0f, 1.0f);

    for (int i = 0; i < noise.getNumSamples(); ++i)
        noise.setSample (0, i, white (random));

    auto options = rangeOptions (40, 240);
    options.keepBpmAnalysis = true;
    // White noise excites the bands far more evenly than clicks do, and 5 s give an unstable
    // recurrence 220500 samples in which to grow.
    const auto result = tempoOf (noise, 44100.0, options);
    ASSERT_FALSE (result.bpmAnalysis.empty());

    for (const auto& point : result.bpmAnalysis)
        ASSERT_TRUE (std::isfinite (point.score));

    // This also fails for a NaN tempo, since comparisons with NaN are false.
    EXPECT_GT (result.bpm, 0.0);
}

TEST (BpmEstimator, TempoPriorInterpolatesAndHoldsItsEnds)
{
    EXPECT_DOUBLE_EQ (BpmEstimator::tempoPrior (20.0), -11.253692675096659);
    EXPECT_DOUBLE_EQ (BpmEstimator::tempoPrior (300.0), -4.7370506413436875);
    EXPECT_DOUBLE_EQ (BpmEstimator::tempoPrior (100.0), 5.443692212597456);
    // 125 lies midway between two table points, so the interpolated value is the plain mean of its
    // neighbours.
    EXPECT_NEAR (BpmEstimator::tempoPrior (125.0), 0.5 * (3.453132970054846 + 5.025036101676952), 1e-12);
    // A negative argument has no logarithm; the result is pinned to exactly 0 instead of becoming
    // NaN.
    EXPECT_DOUBLE_EQ (BpmEstimator::normalizedLog (-3.0), 0.0);
    EXPECT_NEAR (BpmEstimator::normalizedLog (1.0), 1.0, 1e-12);
}
