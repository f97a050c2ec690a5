#include "support/TestSupport.h"
#include "audio/ChordPreviewSynth.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
    using Classes = std::array<bool, 12>;

    Classes classes (std::initializer_list<int> pitchClasses)
    {
        Classes flags {};
        for (auto pc : pitchClasses)
            flags[(size_t) pc] = true;
        return flags;
    }

    double noteFrequency (int note)  { return 440.0 * std::pow (2.0, (note - 69) / 12.0); }

    juce::AudioBuffer<float> render (ChordPreviewSynth& synth, int samples, int channels = 2)
    {
        juce::AudioBuffer<float> buffer (channels, samples);
        buffer.clear();
        synth.render (buffer);
        return buffer;
    }
}

// Pitch classes count from A; the root sounds between C4 and B4, the other tones in the octave above.
TEST (ChordPreviewSynth, ChordWordsGiveTheirNotes)
{
    struct Case { Classes mask; int root; std::vector<std::pair<int, int>> notes; };   // (pitch class, MIDI note)
    const Case cases[] = {
        { classes ({ 0, 4, 7 }), 0, { { 0, 69 }, { 4, 73 }, { 7, 76 } } },           // A major
        { classes ({ 3, 7, 10 }), 3, { { 3, 60 }, { 7, 64 }, { 10, 67 } } },         // C major
        { classes ({ 2, 5, 9 }), 2, { { 2, 71 }, { 5, 74 }, { 9, 78 } } },           // B minor
        { classes ({ 11, 3, 6 }), 11, { { 11, 68 }, { 3, 72 }, { 6, 75 } } },        // Ab major
        { classes ({ 11, 3 }), 40, { { 11, 68 }, { 3, 72 } } },                      // a root past Ab is Ab
        { classes ({ 1, 4, 8 }), 1, { { 1, 70 }, { 4, 73 }, { 8, 77 } } },           // Bb minor
    };

    for (const auto& c : cases)
    {
        ChordPreviewSynth synth;
        synth.prepare (48000.0);
        synth.setChord (c.mask, c.root);
        render (synth, 16);

        int active = 0;
        for (int pc = 0; pc < 12; ++pc)
            active += synth.getVoice (pc).active ? 1 : 0;
        EXPECT_EQ (active, (int) c.notes.size()) << "root " << c.root;

        for (const auto& [pc, note] : c.notes)
        {
            EXPECT_TRUE (synth.getVoice (pc).active) << pc;
            EXPECT_NEAR (synth.getVoice (pc).frequency, noteFrequency (note), 1.0e-9) << "pitch class " << pc;
        }
    }

    // Every root alone lands between C4 (60) and B4 (71).
    for (int root = 0; root < 12; ++root)
    {
        const auto note = ChordPreviewSynth::noteFor (root, root + 1);
        EXPECT_GE (note, 60) << root;
        EXPECT_LE (note, 71) << root;
    }

    // The word layout the window writes.
    EXPECT_EQ (ChordPreviewSynth::encodeChord (classes ({ 0, 4, 7 }), 0), 0x1091u);
    EXPECT_EQ (ChordPreviewSynth::encodeChord (classes ({ 3 }), -1), 0x0008u);
    EXPECT_EQ (ChordPreviewSynth::encodeChord (classes ({}), 15), 0xC000u);
}

// One settled voice is the sine with its two overtones at 0.78, 0.17 and 0.05 of the level.
TEST (ChordPreviewSynth, ASettledVoiceIsTheSineWithItsOvertones)
{
    const double rate = 44100.0;
    ChordPreviewSynth synth;
    synth.prepare (rate);
    synth.level = 0.5f;
    synth.gate = true;
    synth.setChord (classes ({ 0 }), 0);   // A4, 440 Hz

    const auto buffer = render (synth, (int) rate);   // the 12 ms attack has long settled at the end

    for (int n = (int) rate - 2000; n < (int) rate; ++n)
    {
        const auto phase = std::fmod (juce::MathConstants<double>::twoPi * 440.0 * n / rate, juce::MathConstants<double>::twoPi);
        const auto expected = 0.5 * (0.78 * std::sin (phase) + 0.17 * std::sin (2 * phase) + 0.05 * std::sin (3 * phase));
        ASSERT_NEAR (buffer.getSample (0, n), expected, 2.0e-4) << n;
    }
}

// The envelope follows a one-pole curve: 63 % of the way in 12 ms on attack, 37 % left 80 ms after
// the gate closes; then the voice falls silent and stops costing work.
TEST (ChordPreviewSynth, EnvelopesRiseIn12MsAndReleaseIn80Ms)
{
    for (const double rate : { 44100.0, 48000.0, 96000.0 })
    {
        ChordPreviewSynth synth;
        synth.prepare (rate);
        synth.setChord (classes ({ 3, 7, 10 }), 3);
        synth.gate = true;

        render (synth, (int) std::round (0.012 * rate));
        EXPECT_NEAR (synth.getVoice (3).envelope, 1.0 - std::exp (-1.0), 0.002) << rate;

        render (synth, (int) rate);
        synth.gate = false;
        const auto tail = render (synth, (int) std::round (0.08 * rate));
        EXPECT_NEAR (synth.getVoice (7).envelope, std::exp (-1.0), 0.002) << rate;

        // The release is smooth: no step between neighbouring samples larger than the voices' slope.
        float largestStep = 0.0f;
        for (int n = 1; n < tail.getNumSamples(); ++n)
            largestStep = juce::jmax (largestStep, std::abs (tail.getSample (0, n) - tail.getSample (0, n - 1)));
        EXPECT_LT (largestStep, 0.125f * 3.0f / std::sqrt (3.0f) * 2.0f * juce::MathConstants<float>::pi * 1400.0f / (float) rate) << rate;

        render (synth, (int) rate);
        const auto phase = synth.getVoice (7).phase;
        const auto silent = render (synth, 512);
        EXPECT_EQ (silent.getMagnitude (0, 512), 0.0f) << rate;
        EXPECT_EQ (synth.getVoice (7).phase, phase) << "a silent voice's phase stands still";
        EXPECT_LE (synth.getVoice (7).envelope, 0.00001f);
    }
}

TEST (ChordPreviewSynth, TheChordIsAddedEquallyToEveryChannelWithinItsLevel)
{
    ChordPreviewSynth synth;
    synth.prepare (48000.0);
    synth.gate = true;
    synth.setChord (classes ({ 3, 7, 10 }), 3);

    juce::AudioBuffer<float> buffer (3, 48000);
    for (int ch = 0; ch < 3; ++ch)
        juce::FloatVectorOperations::fill (buffer.getWritePointer (ch), 0.1f * (float) ch, 48000);
    synth.render (buffer);

    float peak = 0.0f;
    for (int n = 0; n < 48000; ++n)
    {
        const auto chord = buffer.getSample (0, n);
        ASSERT_FLOAT_EQ (buffer.getSample (1, n), chord + 0.1f);
        ASSERT_FLOAT_EQ (buffer.getSample (2, n), chord + 0.2f);
        peak = juce::jmax (peak, std::abs (chord));
    }

    EXPECT_LE (peak, 0.125f * 3.0f / std::sqrt (3.0f));
    EXPECT_GT (peak, 0.1f);
}

TEST (ChordPreviewSynth, NoChordUnpreparedOrRootlessAddsNothing)
{
    ChordPreviewSynth unprepared;
    unprepared.gate = true;
    unprepared.setChord (classes ({ 0, 4, 7 }), 0);
    juce::AudioBuffer<float> buffer (2, 256);
    buffer.clear();
    unprepared.renderIfPrepared (buffer);
    EXPECT_EQ (buffer.getMagnitude (0, 256), 0.0f);
    EXPECT_TRUE (buffer.hasBeenCleared());

    // A word without a root releases every voice, whatever its mask says.
    ChordPreviewSynth synth;
    synth.prepare (48000.0);
    synth.gate = true;
    synth.setChord (classes ({ 0, 4, 7 }), 0);
    render (synth, 4800);
    synth.setChord (classes ({ 0, 4, 7 }), -1);
    render (synth, 48000);
    EXPECT_EQ (render (synth, 256).getMagnitude (0, 256), 0.0f);

    // Preparing again resets the voices but keeps what the window asked for: the chord returns.
    synth.setChord (classes ({ 0, 4, 7 }), 0);
    synth.prepare (44100.0);
    EXPECT_EQ (synth.getVoice (0).envelope, 0.0f);
    EXPECT_GT (render (synth, 4410).getMagnitude (0, 4410), 0.05f);
}

TEST (ChordPreviewSynth, MinorTypeModesAreTheOnesWithAMinorThird)
{
    const std::pair<int, bool> modes[] = { { 0, false }, { 1, true }, { 2, false }, { 3, false }, { 4, true },
                                           { 5, true }, { 6, true }, { 7, false }, { -1, false } };
    for (const auto& [mode, minor] : modes)
        EXPECT_EQ (isMinorTypeMode (Kv7Key { 0, mode }), minor) << mode;
}
