/*
 * Exercises a streaming rate converter and a positionable audio source that reads another source
 * through it. The converter tests feed blocks directly and compare the counts of samples going in
 * and coming out. The source tests wrap a memory-backed source that records how it was prepared
 * and released, so one test can watch both ends: output blocks and positions in output samples,
 * and the wrapped source's position in its own samples. Sines and a ramp have results that can be
 * computed, which lets pitch, level, timing, looping and silence be checked by numbers.
 */
#include <gtest/gtest.h>
#include <zov_common/zov_common.h>
#include <support/TestSupport.h>

#include <random>

namespace
{
    /** A memory source that remembers how it was prepared. */
    class RecordingSource : public juce::PositionableAudioSource
    {
    public:
        // The first flag makes the memory source copy the samples, so a temporary buffer may be
        // passed in; the second starts it without looping.
        explicit RecordingSource (juce::AudioBuffer<float> audio) : memory (audio, true, false) {}

        void prepareToPlay (int block, double rate) override  { preparedBlock = block; preparedRate = rate; memory.prepareToPlay (block, rate); }
        void releaseResources() override                       { ++releases; memory.releaseResources(); }
        void getNextAudioBlock (const juce::AudioSourceChannelInfo& info) override { memory.getNextAudioBlock (info); }
        void setNextReadPosition (juce::int64 p) override      { memory.setNextReadPosition (p); }
        juce::int64 getNextReadPosition() const override       { return memory.getNextReadPosition(); }
        juce::int64 getTotalLength() const override            { return memory.getTotalLength(); }
        bool isLooping() const override                        { return memory.isLooping(); }
        void setLooping (bool b) override                      { memory.setLooping (b); }

        int preparedBlock = 0;
        double preparedRate = 0.0;
        int releases = 0;

    private:
        juce::MemoryAudioSource memory;
    };

    // Pulls the samples block by block from wherever the source stands, cutting the last block to
    // what is left. For 44100 samples in blocks of 512, 86 full blocks cover 44032 and the last
    // one asks for 68.
    juce::AudioBuffer<float> readAll (juce::PositionableAudioSource& source, int length, int block, int channels = 2)
    {
        juce::AudioBuffer<float> out (channels, length);
        out.clear();

        for (int start = 0; start < length; start += block)
            source.getNextAudioBlock (juce::AudioSourceChannelInfo (&out, start, std::min (block, length - start)));

        return out;
    }

    // Sample i is (i + 1) / length, so none is zero and the last has size 1. Channels after the
    // first are negated, which tells them apart from it.
    juce::AudioBuffer<float> ramp (int length, int channels = 2)
    {
        juce::AudioBuffer<float> buffer (channels, length);

        for (int ch = 0; ch < channels; ++ch)
            for (int i = 0; i < length; ++i)
                buffer.setSample (ch, i, (float) (i + 1) / (float) length * (ch == 0 ? 1.0f : -1.0f));

        return buffer;
    }
}

TEST (PluginResampler, OutputIsReadyOnceTheAnnouncedInputHasBeenGiven)
{
    struct Case { double from, to; };

    for (auto c : { Case { 48000, 44100 }, Case { 44100, 48000 }, Case { 22050, 44100 }, Case { 96000, 44100 } })
    {
        SCOPED_TRACE (juce::String (c.from) + " -> " + juce::String (c.to));
        PluginResampler resampler (c.from, c.to, 4096);
        ASSERT_TRUE (resampler.isValid());

        // Whatever the block sizes, the output must be there once the announced input is in.
        std::mt19937 random (3);
        // Sizes end at 4096, the length of the input buffer, so no call reads past it.
        std::uniform_int_distribution<int> blockSize (1, 4096);
        std::vector<double> input (4096, 0.25);
        // Both counts run on across the ascending positions below. The stream is not restarted, so
        // each position only needs the input still missing.
        long long fed = 0, produced = 0;

        for (int p : { 0, 1, 999, 5000, 20000, 65432, 150000 })
        {
            const auto needed = resampler.getInLenBeforeOutPos (p);
            // Output p is the sample numbered p + 1, hence the + 1: for p = 0 from 48000 to 44100
            // that is 1.09, so at least 2 inputs.
            EXPECT_GE (needed, (long long) std::ceil ((p + 1) * c.from / c.to)) << p;

            while (fed < needed)
            {
                // Capped at what is missing, so exactly the announced count is fed and surplus
                // input cannot hide an announcement that is too low.
                const auto n = (int) std::min<long long> (blockSize (random), needed - fed);
                double* out = nullptr;
                produced += resampler.process (input.data(), n, out);
                fed += n;
            }

            EXPECT_GT (produced, p) << "output " << p << " after " << fed << " inputs";
            // Upper bound, but not wastefully so: within two of the converter's chunks.
            EXPECT_LT (needed - (p + 1) * c.from / c.to, 20000.0) << p;
        }
    }
}

TEST (PluginResampler, ClearStartsAFreshStream)
{
    PluginResampler resampler (48000, 44100, 8192);
    std::vector<double> input (8192, 1.0);
    double* out = nullptr;
    const auto first = resampler.process (input.data(), 8192, out);
    resampler.process (input.data(), 8192, out);
    // Two blocks have gone through by now. The same block must then give the count of the very
    // first call, so neither may still influence it.
    resampler.clear();
    EXPECT_EQ (resampler.process (input.data(), 8192, out), first);
}

TEST (ResamplingSource, SourceBlockSizeFollowsTheRateRatio)
{
    struct Case { int block; double from, to; int expected; };

    // The figures fit a block of at least 2048 scaled by from / to and rounded up: 4096 gives
    // 3763.2, so 3764, and 512 is treated as 2048, giving 2229.1, so 2230. The first case would
    // come to 1882 that way but stays at 2048.
    for (auto c : { Case { 512, 44100, 48000, 2048 }, Case { 4096, 44100, 48000, 3764 },
                    Case { 512, 48000, 44100, 2230 }, Case { 4096, 44100, 44100, 4096 } })
    {
        RecordingSource wrapped (ramp (1000));
        R8brainPositionableAudioSource source (wrapped, 2, c.from);
        source.prepareToPlay (c.block, c.to);
        EXPECT_EQ (wrapped.preparedBlock, c.expected) << c.block << " " << c.from << " -> " << c.to;
        // The wrapped source keeps running at its own rate; only the block size is adapted to the
        // output.
        EXPECT_EQ (wrapped.preparedRate, c.from);
    }
}

TEST (ResamplingSource, PositionsAndLengthsAreInOutputSamples)
{
    // The samples are left unset, as only lengths and positions are compared. One second of source
    // is 44100 output samples.
    RecordingSource wrapped (juce::AudioBuffer<float> (2, 48000));
    R8brainPositionableAudioSource source (wrapped, 2, 48000.0);
    source.prepareToPlay (512, 44100.0);

    EXPECT_EQ (source.getTotalLength(), 44100);

    // This setter takes source samples, while setNextReadPosition() takes output samples: 12000 *
    // 44100 / 48000 = 11025, and back again.
    source.setSourceReadPosition (12000);
    EXPECT_EQ (source.getNextReadPosition(), 11025);
    EXPECT_EQ (wrapped.getNextReadPosition(), 12000);

    source.setNextReadPosition (11025);
    EXPECT_EQ (wrapped.getNextReadPosition(), 12000);

    source.setNextReadPosition (-50);
    EXPECT_EQ (source.getNextReadPosition(), 0);
    EXPECT_EQ (wrapped.getNextReadPosition(), 0);

    RecordingSource longer (juce::AudioBuffer<float> (1, 441000));
    R8brainPositionableAudioSource up (longer, 1, 44100.0);
    up.prepareToPlay (512, 48000.0);
    EXPECT_EQ (up.getTotalLength(), 480000);
    up.setNextReadPosition (48000);
    EXPECT_EQ (longer.getNextReadPosition(), 44100);
    // At this ratio 100 outputs span only 91.875 source samples. More than 100 must be reported,
    // because the converter also needs input beyond that span.
    EXPECT_GT (up.getSourceSamplesNeeded (100), 100);
}

TEST (ResamplingSource, SineKeepsItsPitchLevelAndTiming)
{
    struct Case { double from, to; };

    for (auto c : { Case { 48000, 44100 }, Case { 44100, 48000 } })
    {
        SCOPED_TRACE (juce::String (c.from) + " -> " + juce::String (c.to));
        // One second is read below; the extra 0.2 seconds leave room for the input the converter
        // takes ahead.
        RecordingSource wrapped (solvaran::test::makeSine (1000.0, c.from, 1.2, 0.5f, 2));
        R8brainPositionableAudioSource source (wrapped, 2, c.from);
        source.prepareToPlay (512, c.to);

        const auto length = (int) c.to;
        const auto out = readAll (source, length, 512);
        EXPECT_EQ (source.getNextReadPosition(), length);

        // Away from the abrupt start, the output is the same sine sampled at the new rate:
        // no pitch change, no level change and no delay.
        double worst = 0.0;
        int crossings = 0;

        for (int i = length / 10; i < length; ++i)
        {
            const auto ideal = 0.5 * std::sin (juce::MathConstants<double>::twoPi * 1000.0 * i / c.to);
            worst = std::max (worst, std::abs (out.getSample (1, i) - ideal));

            if (out.getSample (0, i - 1) < 0.0f && out.getSample (0, i) >= 0.0f)
                ++crossings;
        }

        // The limit is tight enough to catch a shift: one sample of delay at 44100 Hz would
        // already give an error of about 0.07 on this sine.
        EXPECT_LT (worst, 1e-4);
        // The loop covers 0.9 seconds of 1000 Hz, so 900 upward crossings, give or take one at the
        // edges.
        EXPECT_NEAR (crossings, 900, 1);
    }
}

TEST (ResamplingSource, EqualRatesPassTheSourceThroughAndSilenceExtraChannels)
{
    const auto audio = ramp (3000, 1);
    RecordingSource wrapped (audio);
    R8brainPositionableAudioSource source (wrapped, 1, 44100.0);
    source.prepareToPlay (256, 44100.0);

    juce::AudioBuffer<float> out (2, 1000);
    out.clear();
    // A lone non-zero sample in the channel the mono source does not have: it must be overwritten
    // with silence, not left standing.
    out.setSample (1, 10, 1.0f);
    source.getNextAudioBlock (juce::AudioSourceChannelInfo (out));

    for (int i = 0; i < 1000; ++i)
        ASSERT_EQ (out.getSample (0, i), audio.getSample (0, i)) << i;

    EXPECT_EQ (out.getMagnitude (1, 0, 1000), 0.0f);
    EXPECT_EQ (source.getNextReadPosition(), 1000);
}

TEST (ResamplingSource, EndOfANonLoopingSourceIsSilentAndPositionKeepsMoving)
{
    RecordingSource wrapped (solvaran::test::makeSine (500.0, 48000.0, 0.5, 0.5f, 2));
    R8brainPositionableAudioSource source (wrapped, 2, 48000.0);
    source.prepareToPlay (512, 44100.0);
    const auto length = source.getTotalLength();
    ASSERT_EQ (length, 22050);

    // A block straddling the end: filled up to the end, silent after it.
    source.setNextReadPosition (length - 300);
    // The buffer is not cleared first, so the silence after the end has to be written by the
    // source itself.
    juce::AudioBuffer<float> out (2, 1000);
    source.getNextAudioBlock (juce::AudioSourceChannelInfo (out));
    EXPECT_GT (out.getMagnitude (0, 0, 300), 0.3f);
    EXPECT_EQ (out.getMagnitude (0, 300, 700), 0.0f);
    // The block began at 21750 and moved on by its full 1000 samples to 22750, although only 300
    // of them were audible.
    EXPECT_EQ (source.getNextReadPosition(), length + 700);

    // Past the end entirely.
    source.getNextAudioBlock (juce::AudioSourceChannelInfo (out));
    EXPECT_EQ (out.getMagnitude (0, 1000), 0.0f);
    EXPECT_EQ (source.getNextReadPosition(), length + 1700);
}

TEST (ResamplingSource, UnpreparedOrReleasedSourceIsSilent)
{
    RecordingSource wrapped (solvaran::test::makeSine (500.0, 48000.0, 0.5, 0.5f, 2));
    R8brainPositionableAudioSource source (wrapped, 2, 48000.0);
    juce::AudioBuffer<float> out (2, 512);

    // Fills the block with ones beforehand, so only a source that really writes zeros passes, and
    // checks that the position advances even though nothing is played.
    auto silentBlockAdvances = [&] (juce::int64 expectedPosition)
    {
        for (int ch = 0; ch < 2; ++ch)
            juce::FloatVectorOperations::fill (out.getWritePointer (ch), 1.0f, 512);

        source.getNextAudioBlock (juce::AudioSourceChannelInfo (out));
        EXPECT_EQ (out.getMagnitude (0, 512), 0.0f);
        EXPECT_EQ (source.getNextReadPosition(), expectedPosition);
    };

    silentBlockAdvances (512);
    source.prepareToPlay (512, 44100.0);
    // The silent block moved the position to 512. After this rewind the audible block ends at 512
    // and the one after the release at 1024.
    source.setNextReadPosition (0);
    source.getNextAudioBlock (juce::AudioSourceChannelInfo (out));
    EXPECT_GT (out.getMagnitude (0, 512), 0.1f);
    source.releaseResources();
    EXPECT_EQ (wrapped.releases, 1);
    silentBlockAdvances (1024);

    // A target rate the converter cannot use gives silence instead of hanging.
    source.prepareToPlay (512, 0.0);
    source.setNextReadPosition (0);
    silentBlockAdvances (512);
}

TEST (ResamplingSource, OnlyARealLoopingChangeRestartsTheStream)
{
    RecordingSource wrapped (solvaran::test::makeSine (500.0, 48000.0, 1.0, 0.5f, 2));
    R8brainPositionableAudioSource source (wrapped, 2, 48000.0);
    source.prepareToPlay (512, 44100.0);
    readAll (source, 4410, 441);

    // Reading 4410 outputs uses 4800 source samples, but the wrapped source may stand further on
    // because input is taken ahead. A restart would put it back at 4800, as the real change below
    // does.
    const auto sourceAhead = wrapped.getNextReadPosition();
    source.setLooping (false);
    EXPECT_EQ (wrapped.getNextReadPosition(), sourceAhead);

    source.setLooping (true);
    EXPECT_TRUE (source.isLooping());
    EXPECT_TRUE (wrapped.isLooping());
    EXPECT_EQ (wrapped.getNextReadPosition(), 4800);
    EXPECT_EQ (source.getNextReadPosition(), 4410);
}

TEST (ResamplingSource, LoopingSourcePlaysOnPastItsEnd)
{
    // A quarter second of 480 Hz is 120 whole cycles, so the end joins the start without a jump.
    // It makes 11025 outputs; three such lengths are read and the last third must still be near
    // full level.
    RecordingSource wrapped (solvaran::test::makeSine (480.0, 48000.0, 0.25, 0.5f, 2));
    R8brainPositionableAudioSource source (wrapped, 2, 48000.0);
    source.setLooping (true);
    source.prepareToPlay (512, 44100.0);

    const auto out = readAll (source, 3 * 11025, 512);
    EXPECT_GT (out.getMagnitude (0, 2 * 11025, 11025), 0.45f);
}
