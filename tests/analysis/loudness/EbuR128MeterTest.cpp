/*
 * Checks the EbuR128Meter loudness meter in two ways: against the ebur128 library on the same
 * signals, and against values that can be worked out by hand. The helpers turn a JUCE buffer into
 * interleaved frames, feed them to either meter and collect integrated loudness, loudness range
 * and true peak in a Readings. The remaining tests create meters directly to cover gating,
 * histogram bins, channel positions, weighting filters, peak modes and the status codes of refused
 * calls. In each case a meter is created with its modes first, then fed, then read.
 */
#include "analysis/loudness/EbuR128Meter.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <ebur128.h>

#include <cmath>

using namespace solvaran::test;

namespace
{
    // Stores sample c of frame i at i * channels + c, the frame order both meters take. Sizes
    // passed to the meters are frames, so callers divide the length of this vector by the channel
    // count.
    std::vector<float> interleave (const juce::AudioBuffer<float>& b)
    {
        std::vector<float> out ((size_t) b.getNumSamples() * (size_t) b.getNumChannels());
        for (int i = 0; i < b.getNumSamples(); ++i)
            for (int c = 0; c < b.getNumChannels(); ++c)
                out[(size_t) i * (size_t) b.getNumChannels() + (size_t) c] = b.getSample (c, i);
        return out;
    }

    /** Our meter's and the reference meter's readings of the same signal and modes. */
    struct Readings
    {
        double integrated = 0, range = 0, truePeak = 0;
    };

    // Feeds the audio in pieces of chunk frames, which must be above zero for the loop to advance.
    // The last piece is cut to what is left: 480000 frames in chunks of 4096 make 117 full calls
    // and one of 768. Status codes are not checked here, so callers should compare only readings
    // whose mode they asked for.
    Readings measureOurs (const std::vector<float>& audio, unsigned channels, unsigned rate, int mode, size_t chunk)
    {
        auto m = EbuR128Meter::create (channels, rate, mode);
        EXPECT_NE (m, nullptr);
        const auto frames = audio.size() / channels;
        for (size_t done = 0; done < frames; done += chunk)
            m->addFramesFloat (audio.data() + done * channels, std::min (chunk, frames - done));

        Readings r;
        m->gatedLoudness (r.integrated);
        m->loudnessRange (r.range);
        // True peak is read per channel; the largest one stands for the whole signal.
        for (unsigned c = 0; c < channels; ++c)
        {
            double p = 0;
            m->truePeak (c, p);
            r.truePeak = std::max (r.truePeak, p);
        }
        return r;
    }

    // Takes the whole signal in one call. The library state is a plain C allocation, so it has to
    // be released with ebur128_destroy once the readings are copied out.
    Readings measureReference (const std::vector<float>& audio, unsigned channels, unsigned rate, int mode)
    {
        auto* st = ebur128_init (channels, rate, mode);
        ebur128_add_frames_float (st, audio.data(), audio.size() / channels);
        Readings r;
        ebur128_loudness_global (st, &r.integrated);
        ebur128_loudness_range (st, &r.range);
        for (unsigned c = 0; c < channels; ++c)
        {
            double p = 0;
            ebur128_true_peak (st, c, &p);
            r.truePeak = std::max (r.truePeak, p);
        }
        ebur128_destroy (&st);
        return r;
    }

    double toDb (double linear) { return 20.0 * std::log10 (linear); }

    juce::AudioBuffer<float> withSilentGaps (double rate)
    {
        // Loud and quiet passages between digital silence: the absolute gate drops the silence
        // and the relative gate the quiet passages.
        auto loud = makePinkNoise (rate, 6.0, 0.2f, 2, 3);
        auto quiet = makeSine (440.0, rate, 4.0, 0.002f, 2);
        const auto n = loud.getNumSamples(), q = quiet.getNumSamples(), gap = (int) (2.0 * rate);

        juce::AudioBuffer<float> out (2, 2 * n + q + 3 * gap);
        // JUCE does not clear a new buffer, and the gaps are simply the parts nothing is copied
        // into.
        out.clear();
        int at = gap;
        for (auto* part : { &loud, &quiet, &loud })
        {
            for (int c = 0; c < 2; ++c)
                out.copyFrom (c, at, *part, c, 0, part->getNumSamples());
            at += part->getNumSamples() + gap;
            // Takes back the gap just added, so the second loud part follows the quiet one
            // directly and the third gap stays at the end. In seconds: 2 silent, 6 loud, 2 silent,
            // 4 quiet, 6 loud, 2 silent, 22 in all.
            if (part == &quiet) at -= gap;
        }
        return out;
    }
}

TEST (EbuR128Meter, AgreesWithTheReferenceMeterOnGeneratedSignals)
{
    struct Case
    {
        const char* name;
        juce::AudioBuffer<float> audio;
        unsigned rate;
    };

    const double amplitude = std::pow (10.0, -20.0 / 20.0);
    Case cases[] = {
        { "997 Hz sine at -20 dBFS", makeSine (997.0, 48000.0, 10.0, (float) amplitude, 2), 48000 },
        { "pink noise", makePinkNoise (44100.0, 20.0, 0.1f, 2, 7), 44100 },
        { "silent gaps", withSilentGaps (44100.0), 44100 },
        { "96 kHz pink noise", makePinkNoise (96000.0, 12.0, 0.15f, 2, 9), 96000 },
    };

    // The two meters have separate flag sets; a mode added to one must be added to the other, or
    // the readings no longer match.
    const auto mode = modeIntegrated | modeLoudnessRange | modeTruePeak;
    const auto refMode = EBUR128_MODE_I | EBUR128_MODE_LRA | EBUR128_MODE_TRUE_PEAK;

    for (auto& c : cases)
    {
        const auto audio = interleave (c.audio);
        const auto ours = measureOurs (audio, 2, c.rate, mode, 4096);
        const auto ref = measureReference (audio, 2, c.rate, refMode);

        EXPECT_NEAR (ours.integrated, ref.integrated, 0.05) << c.name;
        // Peaks are compared in decibels, so the tolerance is relative: 0.1 dB is about 1.2
        // percent of the amplitude.
        EXPECT_NEAR (toDb (ours.truePeak), toDb (ref.truePeak), 0.1) << c.name;
        // Short-term blocks every 100 ms instead of every second: the range may move a little.
        EXPECT_NEAR (ours.range, ref.range, 1.0) << c.name;

        // Histogram mode has to stay within the same tolerance, here with a different chunk size
        // as well.
        const auto histogram = measureOurs (audio, 2, c.rate, mode | modeHistogram, 1000);
        EXPECT_NEAR (histogram.integrated, ref.integrated, 0.05) << c.name << " (histogram)";
    }

    // An absolute check, since agreement alone would not show an error that both meters share.
    const auto sine = interleave (cases[0].audio);
    EXPECT_NEAR (measureOurs (sine, 2, 48000, mode, 4096).integrated, -20.0, 0.05);
}

TEST (EbuR128Meter, HalvingTheAmplitudeLowersTheLoudnessBySixDecibels)
{
    const auto full = interleave (makeSine (997.0, 48000.0, 5.0, 0.1f, 2));
    const auto half = interleave (makeSine (997.0, 48000.0, 5.0, 0.05f, 2));
    const auto a = measureOurs (full, 2, 48000, modeIntegrated | modeHistogram, 512);
    const auto b = measureOurs (half, 2, 48000, modeIntegrated | modeHistogram, 512);
    // Half the amplitude is 20 * log10 (2) = 6.02 dB less.
    EXPECT_NEAR (a.integrated - b.integrated, 6.02, 0.1);

    auto m = EbuR128Meter::create (2, 48000, modeIntegrated);
    m->addFramesFloat (full.data(), full.size() / 2);
    double momentary = 0;
    // modeIntegrated alone is enough to read momentary loudness. The assertion stops the test
    // before an unwritten value is compared.
    ASSERT_EQ (m->momentaryLoudness (momentary), ebuR128Success);
    EXPECT_NEAR (momentary, -20.0, 0.1);   // a sine of peak 0.1 on both channels reads -20 LUFS
}

TEST (EbuR128Meter, DigitalSilenceHasNoLoudnessAndTheFloorThreshold)
{
    std::vector<float> silence (2 * 48000 * 3, 0.0f);
    auto m = EbuR128Meter::create (2, 48000, modeIntegrated | modeLoudnessRange);
    m->addFramesFloat (silence.data(), silence.size() / 2);

    // range starts at 1 so that the 0.0 expected below proves the call wrote it.
    double loudness = 0, threshold = 0, range = 1;
    EXPECT_EQ (m->gatedLoudness (loudness), ebuR128Success);
    EXPECT_EQ (loudness, -std::numeric_limits<double>::infinity());
    EXPECT_EQ (m->relativeThreshold (threshold), ebuR128Success);
    // With no block above the absolute gate, the relative threshold falls back to that gate, -70
    // LUFS. The calls still report success: silence is a valid result, not an error.
    EXPECT_EQ (threshold, -70.0);
    EXPECT_EQ (m->gatingBlockChangeCount(), 0u);
    EXPECT_EQ (m->loudnessRange (range), ebuR128Success);
    EXPECT_EQ (range, 0.0);
}

// Valid ranges are 1 to 64 channels and 16 to 2822400 Hz. Both ends are tested, and a refused set
// of parameters gives a null pointer.
TEST (EbuR128Meter, CreationRejectsBadParameters)
{
    EXPECT_EQ (EbuR128Meter::create (0, 48000, modeIntegrated), nullptr);
    EXPECT_EQ (EbuR128Meter::create (65, 48000, modeIntegrated), nullptr);
    EXPECT_EQ (EbuR128Meter::create (2, 15, modeIntegrated), nullptr);
    EXPECT_EQ (EbuR128Meter::create (2, 2822401, modeIntegrated), nullptr);
    // A mode without the modeMomentary bits is refused, even when peaks are all that is wanted.
    EXPECT_EQ (EbuR128Meter::create (2, 48000, modeSamplePeak & ~modeMomentary), nullptr);
    EXPECT_NE (EbuR128Meter::create (64, 2822400, modeMomentary), nullptr);
    EXPECT_NE (EbuR128Meter::createMono (16, modeMomentary), nullptr);
}

TEST (EbuR128Meter, GatingBlocksCloseEvery100MillisecondsAfterTheFirst400)
{
    const auto loud = interleave (makeSine (997.0, 48000.0, 0.5, 0.5f, 2));
    // At 48 kHz the first block needs 19200 frames and each further one 4800 more. So 19152
    // frames, 1 ms short, close none, 19200 close one and 24000 close two. The signal lasts 0.5 s,
    // exactly 24000 frames, so a larger case needs a longer sine.
    const std::pair<size_t, std::uint64_t> cases[] = { { 19152, 0 }, { 19200, 1 }, { 24000, 2 } };

    for (const auto& [frames, blocks] : cases)
    {
        auto m = EbuR128Meter::create (2, 48000, modeIntegrated | modeHistogram);
        m->addFramesFloat (loud.data(), frames);
        EXPECT_EQ (m->gatingBlockChangeCount(), blocks) << frames;
    }
}

TEST (EbuR128Meter, BlockSizesDoNotChangeTheHistogram)
{
    const auto audio = interleave (makePinkNoise (44100.0, 8.0, 0.1f, 2, 11));
    auto whole = EbuR128Meter::create (2, 44100, modeIntegrated | modeLoudnessRange | modeHistogram);
    auto pieces = EbuR128Meter::create (2, 44100, modeIntegrated | modeLoudnessRange | modeHistogram);

    whole->addFramesFloat (audio.data(), audio.size() / 2);
    const auto frames = audio.size() / 2;
    // The pieces grow by one frame per call: 839 calls cover 352380 of the 352800 frames and the
    // next is cut to 420. done must advance by the step just fed before step changes, otherwise
    // frames would be skipped or fed twice.
    for (size_t done = 0, step = 1; done < frames; done += step, step = step % 997 + 1)
        pieces->addFramesFloat (audio.data() + 2 * done, std::min (step, frames - done));

    // Bin counts are integers, so they must match exactly, unlike the list mode results further
    // down.
    EXPECT_EQ (whole->getBlockHistogram(), pieces->getBlockHistogram());
    EXPECT_EQ (whole->getShortTermBlockCount(), pieces->getShortTermBlockCount());

    // List mode keeps every block energy: those agree to rounding too.
    auto wholeList = EbuR128Meter::create (2, 44100, modeIntegrated | modeLoudnessRange);
    auto piecesList = EbuR128Meter::create (2, 44100, modeIntegrated | modeLoudnessRange);
    wholeList->addFramesFloat (audio.data(), frames);
    for (size_t done = 0, step = 1; done < frames; done += step, step = step % 4999 + 1)
        piecesList->addFramesFloat (audio.data() + 2 * done, std::min (step, frames - done));

    double a = 0, b = 0, ra = 0, rb = 0;
    wholeList->gatedLoudness (a);
    piecesList->gatedLoudness (b);
    wholeList->loudnessRange (ra);
    piecesList->loudnessRange (rb);
    EXPECT_NEAR (a, b, 1e-9);
    EXPECT_NEAR (ra, rb, 1e-9);
}

TEST (EbuR128Meter, ChannelPositionsWeightTheBlocks)
{
    // Content only on the fourth channel of six (not measured by default).
    juce::AudioBuffer<float> six (6, 48000);
    six.clear();
    const auto sine = makeSine (997.0, 48000.0, 1.0, 0.5f, 1);
    six.copyFrom (3, 0, sine, 0, 0, 48000);
    auto m6 = EbuR128Meter::create (6, 48000, modeIntegrated);
    const auto audio6 = interleave (six);
    m6->addFramesFloat (audio6.data(), 48000);
    double loudness = 0;
    m6->gatedLoudness (loudness);
    EXPECT_EQ (loudness, -std::numeric_limits<double>::infinity());

    // Dual mono counts a mono channel twice.
    const auto mono = interleave (sine);
    auto left = EbuR128Meter::createMono (48000, modeIntegrated);
    auto dual = EbuR128Meter::createMono (48000, modeIntegrated);
    // Counting the channel twice doubles the energy: 10 * log10 (2) = 3.01 dB.
    EXPECT_EQ (dual->setChannel (0, channelDualMono), ebuR128Success);
    left->addFramesFloat (mono.data(), 48000);
    dual->addFramesFloat (mono.data(), 48000);
    double a = 0, b = 0;
    left->gatedLoudness (a);
    dual->gatedLoudness (b);
    EXPECT_NEAR (b - a, 3.01, 0.02);

    auto stereo = EbuR128Meter::create (2, 48000, modeIntegrated);
    // Dual mono is accepted on a one-channel meter but refused here, and index 2 is past the last
    // channel of a stereo meter.
    EXPECT_EQ (stereo->setChannel (0, channelDualMono), ebuR128InvalidChannelIndex);
    EXPECT_EQ (stereo->setChannel (2, channelLeft), ebuR128InvalidChannelIndex);
    int position = -1;
    EXPECT_EQ (stereo->channel (1, position), ebuR128Success);
    EXPECT_EQ (position, channelRight);
    EXPECT_EQ (stereo->channel (2, position), ebuR128InvalidChannelIndex);
}

TEST (EbuR128Meter, ActiveFilterAndBypassChooseTheWeighting)
{
    // A 997 Hz sine of peak 0.1 on two channels: K-weighting adds about +0.69 dB there, the A
    // weighting and no weighting add nothing.
    const auto sine = interleave (makeSine (997.0, 48000.0, 3.0, 0.1f, 2));
    // Filter -1 stands for bypass here. A sine of peak 0.1 has a mean square of 0.005, so two
    // channels sum to 0.01, or -20 dB. The loudness formula subtracts 0.691, giving -20.691, and
    // the gain of the K-weighting (filter 0) brings it back to -20.0.
    const std::pair<int, double> cases[] = { { -1, -20.691 }, { 0, -20.0 }, { 3, -20.691 } };

    for (const auto& [filter, expected] : cases)
    {
        auto m = EbuR128Meter::create (2, 48000, modeIntegrated);
        if (filter < 0)
            m->setBypassWeighting (true);
        else
            m->setActiveFilter (filter);
        // Bypass leaves the active filter at its default, 0.
        EXPECT_EQ (m->getActiveFilter(), std::max (filter, 0));

        m->addFramesFloat (sine.data(), sine.size() / 2);
        double loudness = 0;
        m->gatedLoudness (loudness);
        EXPECT_NEAR (loudness, expected, 0.05) << filter;
    }
}

TEST (EbuR128Meter, VeryLoudBlocksLandInTheTopBin)
{
    // A constant 40.0 has a mean square of 1600, 3200 over both channels, which is about 34.4
    // LUFS. The weighting is bypassed because the high-pass in the K-weighting would remove a
    // constant signal.
    std::vector<float> loud (2 * 48000, 40.0f);
    auto m = EbuR128Meter::create (2, 48000, modeIntegrated | modeHistogram);
    m->setBypassWeighting (true);
    m->addFramesFloat (loud.data(), 48000);
    EXPECT_GT (m->getBlockHistogram()[999], 0u);
}

TEST (EbuR128Meter, TruePeakInterpolationDependsOnTheRate)
{
    const auto at96 = interleave (makeSine (10000.0, 96000.0, 0.5, 0.5f, 1));
    auto m96 = EbuR128Meter::createMono (96000, modeTruePeak);
    // With one channel the number of floats is also the number of frames.
    m96->addFramesFloat (at96.data(), at96.size());
    double peak = 0, sample = 0;
    m96->truePeak (0, peak);
    m96->samplePeak (0, sample);
    // Interpolation can only add to the peak found on the samples. modeTruePeak gives access to
    // the sample peak too.
    EXPECT_GE (peak, sample);
    EXPECT_NEAR (peak, 0.5, 0.02);

    const auto at192 = interleave (makeSine (10000.0, 192000.0, 0.5, 0.5f, 1));
    auto m192 = EbuR128Meter::createMono (192000, modeTruePeak);
    m192->addFramesFloat (at192.data(), at192.size());
    double prevTrue = -1, prevSample = -1, maxTrue = -1;
    m192->prevTruePeak (0, prevTrue);
    m192->prevSamplePeak (0, prevSample);
    m192->maxPrevTruePeak (maxTrue);
    EXPECT_EQ (prevTrue, prevSample);   // no interpolator: the true peak stays 0, the sample peak shows
    EXPECT_EQ (maxTrue, prevSample);

    // Peaks need their modes.
    auto plain = EbuR128Meter::createMono (48000, modeMomentary);
    // A refused call leaves its output alone, so this value has to survive all three calls below.
    double untouched = 7.0;
    EXPECT_EQ (plain->truePeak (0, untouched), ebuR128InvalidMode);
    EXPECT_EQ (plain->maxPrevSamplePeak (untouched), ebuR128InvalidMode);
    EXPECT_EQ (m96->samplePeak (1, untouched), ebuR128InvalidChannelIndex);
    EXPECT_EQ (untouched, 7.0);
}

TEST (EbuR128Meter, ShortTermBlocksForTheRangeFollowEvery100Milliseconds)
{
    const auto audio = interleave (makePinkNoise (48000.0, 10.0, 0.1f, 1, 5));
    auto m = EbuR128Meter::createMono (48000, modeLoudnessRange);
    m->addFramesFloat (audio.data(), audio.size());
    // The first 3 s block closes at 3.0 s, then one more every 0.1 s until 10 s: 70 + 1 = 71.
    EXPECT_EQ (m->getShortTermBlockCount(), 71u);
}

TEST (EbuR128Meter, LessUsedOperationsFollowTheirRules)
{
    int major = 0, minor = 0, patch = 0;
    EbuR128Meter::version (major, minor, patch);
    EXPECT_EQ (major * 10000 + minor * 100 + patch, 10206);

    auto m = EbuR128Meter::create (2, 48000, modeLoudnessRange);
    EXPECT_EQ (m->setMaxHistory (1000), ebuR128Success);
    // The range needs 3 s short-term blocks, so a shorter history is raised to 3000 ms. Asking for
    // 3000 afterwards therefore changes nothing.
    EXPECT_EQ (m->getMaxHistory(), 3000u);
    EXPECT_EQ (m->setMaxHistory (3000), ebuR128NoChange);

    double out = 3.0;
    // A window one frame longer than the stored audio is refused, and out keeps its 3.0.
    EXPECT_EQ (m->momentaryLoudness (out, m->getAudioDataFrames() + 1), ebuR128InvalidMode);
    EXPECT_EQ (m->recentLoudness (m->getAudioDataFrames() + 1, EbuR128Meter::RecentSource::ring, out), ebuR128InvalidMode);
    EXPECT_EQ (out, 3.0);

    auto noIntegrated = EbuR128Meter::create (2, 48000, modeMomentary);
    EXPECT_EQ (noIntegrated->relativeThreshold (out), ebuR128InvalidMode);
    EXPECT_EQ (noIntegrated->gatedLoudness (out), ebuR128InvalidMode);
    // One meter without the range mode makes the whole combined reading fail.
    EXPECT_EQ (EbuR128Meter::loudnessRange ({ (const EbuR128Meter*) m.get(), (const EbuR128Meter*) noIntegrated.get() }, out), ebuR128InvalidMode);
    // An empty list of meters reads as silence, not as an error.
    EXPECT_EQ (EbuR128Meter::gatedLoudness ({}, out), ebuR128Success);
    EXPECT_EQ (out, -std::numeric_limits<double>::infinity());

    // Zero channels are reported as ebuR128OutOfMemory, and unchanged parameters as
    // ebuR128NoChange.
    EXPECT_EQ (m->changeParameters (0, 48000), ebuR128OutOfMemory);
    EXPECT_EQ (m->changeParameters (2, 48000), ebuR128NoChange);
    EXPECT_EQ (m->changeParameters (6, 44100), ebuR128Success);
    EXPECT_EQ (m->channels, 6u);
    EXPECT_EQ (m->getSamplesIn100ms(), 4410u);
    int position = -1;
    m->channel (3, position);
    // The new layout gets default positions, and the fourth of six channels is not measured.
    EXPECT_EQ (position, channelUnused);

    // Running sums give the same momentary loudness as the ring.
    const auto audio = interleave (makePinkNoise (48000.0, 2.0, 0.1f, 2, 13));
    // The last argument turns on running sums with a history of 2400 values, 50 ms at 48 kHz; the
    // second meter has none and works from its ring.
    auto withSums = EbuR128Meter::create (2, 48000, modeShortTerm | modeHistogram, 2400);
    auto withoutSums = EbuR128Meter::create (2, 48000, modeShortTerm | modeHistogram);
    withSums->addFramesFloat (audio.data(), audio.size() / 2);
    withoutSums->addFramesFloat (audio.data(), audio.size() / 2);
    double a = 0, b = 0;
    withSums->momentaryLoudness (a);
    withoutSums->momentaryLoudness (b);
    EXPECT_NEAR (a, b, 1e-6);
    withSums->shortTermLoudness (a, 4800);
    withoutSums->shortTermLoudness (b, 4800);
    EXPECT_NEAR (a, b, 1e-6);
    // The sources are crossed on purpose: a meter created without running sums must still answer a
    // momentarySums request, with the value the ring gives.
    withSums->recentLoudness (2400, EbuR128Meter::RecentSource::ring, a);
    withoutSums->recentLoudness (2400, EbuR128Meter::RecentSource::momentarySums, b);
    EXPECT_NEAR (a, b, 1e-9);
    // A restart keeps the newest runningSumHistory values in every window sum.
    withSums->resetRunningSums();
    // The window is as long as the history kept, so the restarted sums cover it fully and b still
    // applies.
    withSums->recentLoudness (2400, EbuR128Meter::RecentSource::momentarySums, a);
    EXPECT_NEAR (a, b, 1e-6);
}
