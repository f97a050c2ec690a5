/*
 * Checks that BpmPass, fed with audio that someone else reads, gives exactly the result that
 * SolvaranDetector::analyzeBpm gets from its own reads. tempoReadAlong plays the feeding side:
 * prepare, then wantsAudio before each add, then finish, which is also called when prepare refuses
 * or add fails. expectIdentical compares tempo, accuracy and curve without tolerance. Further
 * tests cover refused input, cancellation and damaged samples.
 */
#include <gtest/gtest.h>
#include <support/TestSupport.h>

#include "analysis/tempo/BpmPass.h"

namespace
{
    using namespace solvaran::test;

    // A drum pattern over a quiet noise bed, in stereo.
    juce::AudioBuffer<float> makeMaterial (double sampleRate, double seconds)
    {
        auto audio = makeClickTrack (126.0, sampleRate, seconds, 2, 7);
        const auto bed = makePinkNoise (sampleRate, seconds, 0.03f, 2, 8);

        for (int ch = 0; ch < 2; ++ch)
            audio.addFrom (ch, 0, bed, ch, 0, audio.getNumSamples());

        return audio;
    }

    // The pass fed in stretches of `stretch` samples, as another pass's reads would feed it;
    // `stoppedEarly` tells whether it declined the audio before the end.
    SolvaranDetector::BpmResult tempoReadAlong (const juce::AudioBuffer<float>& audio, double sampleRate, int stretch,
                                                const SolvaranDetector::Options& options, bool& stoppedEarly)
    {
        BpmPass pass;
        stoppedEarly = false;

        // finish is valid after a refused prepare too and then yields the empty result, so callers
        // need no separate path.
        if (! pass.prepare (audio.getNumChannels(), sampleRate, audio.getNumSamples(), options))
            return pass.finish();

        std::vector<const float*> channels ((size_t) audio.getNumChannels());

        for (int start = 0; start < audio.getNumSamples(); start += stretch)
        {
            // Declining audio is the normal early end and sets the flag; add returning false below
            // ends the feeding without it, so the two stay distinguishable.
            if (! pass.wantsAudio())
            {
                stoppedEarly = true;
                break;
            }

            for (int ch = 0; ch < audio.getNumChannels(); ++ch)
                channels[(size_t) ch] = audio.getReadPointer (ch, start);

            // The final stretch is cut to what is left, so the pass never gets a count beyond the
            // buffer.
            if (! pass.add (channels.data(), std::min (stretch, audio.getNumSamples() - start)))
                break;
        }

        return pass.finish();
    }

    void expectIdentical (const SolvaranDetector::BpmResult& actual, const SolvaranDetector::BpmResult& expected)
    {
        EXPECT_EQ (actual.bpm, expected.bpm);
        EXPECT_EQ (actual.bpmAccuracyPercent, expected.bpmAccuracyPercent);
        // A failed ASSERT returns from this helper only, before the loop can index past the
        // shorter curve; the calling test goes on.
        ASSERT_EQ (actual.bpmAnalysis.size(), expected.bpmAnalysis.size());

        for (size_t i = 0; i < expected.bpmAnalysis.size(); ++i)
        {
            ASSERT_EQ (actual.bpmAnalysis[i].bpm, expected.bpmAnalysis[i].bpm) << i;
            ASSERT_EQ (actual.bpmAnalysis[i].score, expected.bpmAnalysis[i].score) << i;
        }
    }
}

TEST (BpmPass, TempoReadAlongAnyBlockSizesIsTheTempoOfItsOwnReads)
{
    // With 10 s windows, 55 s at 44.1 kHz are five windows of 11 s, and the early stop after four
    // agreeing ones ignores the rest; 48 kHz goes through the rate converter; the last read block
    // is short in every case.
    const struct
    {
        double sampleRate;
        double seconds;
        int windowSeconds;
        int readBlockSize;
        bool earlyStop;
    } signals[] = {
        { 44100.0, 55.0, 10, 8192, true },
        { 48000.0, 20.0, 60, 8192, false },
        { 44100.0, 20.0, 60, 5000, false },
    };
    // One stretch equals the usual read block, one is a single sample longer, and the others split
    // or span blocks unevenly. None matches the block of 5000, so there the pass has to regroup
    // the samples in every round.
    const int stretches[] = { 8192, 3000, 10000, 8193, 331 };

    for (const auto& signal : signals)
    {
        const auto audio = makeMaterial (signal.sampleRate, signal.seconds);
        SolvaranDetector::Options options;
        options.keepBpmAnalysis = true;
        options.bpmReadBlockSize = signal.readBlockSize;
        options.bpmWindowSeconds = signal.windowSeconds;

        BufferAudioReader reader (audio, signal.sampleRate);
        const auto own = SolvaranDetector::analyzeBpm (reader, options);
        // Guards the comparison: two empty results would also be identical.
        ASSERT_NEAR (own.bpm, 126.0, 3.0);

        for (const auto stretch : stretches)
        {
            SCOPED_TRACE (juce::String (signal.sampleRate) + " Hz, " + juce::String (signal.seconds) + " s, stretches of "
                          + juce::String (stretch));
            bool stoppedEarly = false;
            expectIdentical (tempoReadAlong (audio, signal.sampleRate, stretch, options, stoppedEarly), own);
            // At 55 s four windows of 11 s end at 44 s, so the last 11 s are declined. The 20 s
            // signals are shorter than their 60 s window and never collect four windows, so they
            // are read to the end.
            EXPECT_EQ (stoppedEarly, signal.earlyStop);
        }
    }
}

TEST (BpmPass, UnusableFilesAndCancellationGiveNoTempo)
{
    const auto audio = makeMaterial (44100.0, 5.0);
    const SolvaranDetector::Options defaults;
    SolvaranDetector::Options canceled;
    canceled.cancelRequested = [] { return true; };
    // These options are named locals because the case table below holds references to them.
    SolvaranDetector::Options noBlock;
    noBlock.bpmReadBlockSize = 0;

    const struct
    {
        const char* name;
        int channels;
        double sampleRate;
        juce::int64 length;
        const SolvaranDetector::Options& options;
        bool prepares;
    } cases[] = {
        { "no channels", 0, 44100.0, 44100 * 5, defaults, false },
        { "no rate", 2, 0.0, 44100 * 5, defaults, false },
        { "too short", 2, 44100.0, 40000, defaults, false },
        { "no block size", 2, 44100.0, 44100 * 5, noBlock, false },
        { "canceled", 2, 44100.0, 44100 * 5, canceled, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        BpmPass pass;
        // Cancellation does not make prepare fail; it shows at the first add, after which the pass
        // wants no more audio.
        EXPECT_EQ (pass.prepare (c.channels, c.sampleRate, c.length, c.options), c.prepares);

        if (c.prepares)
        {
            EXPECT_FALSE (pass.add (audio.getArrayOfReadPointers(), audio.getNumSamples()));
            EXPECT_FALSE (pass.wantsAudio());
        }

        // Run for every case, so finish is also covered right after a refused prepare.
        const auto result = pass.finish();
        EXPECT_EQ (result.bpm, 0.0);
        EXPECT_EQ (result.bpmAccuracyPercent, -1);
    }
}

TEST (BpmPass, NonFiniteSamplesCountAsSilenceToTheLastBit)
{
    // Damaged samples at the edges of blocks and vector lanes, in every channel; extreme finite
    // values (the largest float, a denormal, negative zero) stay as they are in both copies.
    const int damagedAt[] = { 0, 1, 7, 8, 15, 16, 17, 8190, 8191, 8192, 12345, 300001 };
    // Both signs of NaN and infinity are listed, plus a signaling NaN, so a test for one bit
    // pattern alone would not be enough.
    const float nonFinite[] = { std::numeric_limits<float>::quiet_NaN(), -std::numeric_limits<float>::quiet_NaN(),
                                std::numeric_limits<float>::signaling_NaN(), std::numeric_limits<float>::infinity(),
                                -std::numeric_limits<float>::infinity() };
    const int extremeAt[] = { 2, 9, 8193, 200000 };
    const float extremes[] = { std::numeric_limits<float>::max(), std::numeric_limits<float>::denorm_min(), -0.0f,
                               -std::numeric_limits<float>::max() };

    for (const auto channels : { 1, 2, 3 })
    {
        SCOPED_TRACE (juce::String (channels) + " channels");
        const auto material = makeMaterial (44100.0, 25.0);
        juce::AudioBuffer<float> damaged (channels, material.getNumSamples());

        // The material is stereo, so ch % 2 gives the third channel a copy of the first.
        for (int ch = 0; ch < channels; ++ch)
            damaged.copyFrom (ch, 0, material, ch % 2, 0, material.getNumSamples());

        // The shift by ch puts the channels' largest floats on different samples; on the same one,
        // their sum would overflow to infinity.
        for (int ch = 0; ch < channels; ++ch)
            for (size_t k = 0; k < std::size (extremeAt); ++k)
                damaged.setSample (ch, extremeAt[k] + ch, extremes[k]);

        // Copied after the extremes and before the damage, so the two buffers differ only at the
        // damaged positions.
        auto silenced = damaged;

        for (int ch = 0; ch < channels; ++ch)
        {
            for (size_t k = 0; k < std::size (damagedAt); ++k)
            {
                // Adding ch rotates the list, so each channel starts with a different kind: the
                // first with NaN, the second with negative NaN. Twelve positions take each channel
                // through all five kinds. The extreme values are untouched, as the two position
                // lists share no entry and are shifted alike.
                damaged.setSample (ch, damagedAt[k] + ch, nonFinite[(k + (size_t) ch) % std::size (nonFinite)]);
                silenced.setSample (ch, damagedAt[k] + ch, 0.0f);
            }
        }

        SolvaranDetector::Options options;
        options.keepBpmAnalysis = true;
        options.bpmWindowSeconds = 10;
        bool stoppedEarly = false;
        const auto expected = tempoReadAlong (silenced, 44100.0, 8192, options, stoppedEarly);
        // A positive tempo shows that the reference run really analysed the audio, so the
        // comparison is not between two empty results.
        ASSERT_GT (expected.bpm, 0.0);
        expectIdentical (tempoReadAlong (damaged, 44100.0, 8192, options, stoppedEarly), expected);
    }
}
