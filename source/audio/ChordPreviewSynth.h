#pragma once

#include <zov_common/zov_common.h>

#include "model/keys/Kv7Key.h"

#include <array>
#include <atomic>
#include <cstdint>

/**
    The chord preview: twelve fixed voices, one per pitch class (counted from A as in Kv7Key),
    each a sine with two overtones under a one-pole envelope (12 ms attack, 80 ms release). The
    chord is added to every channel of the buffer, the same on all, so it sits in the middle.

    The window asks for a chord through three atomics: the chord word (setChord), the linear level
    and the gate. Switching the gate off keeps the word, so the voices release with their pitches.
    The root sounds between C4 and B4; the other tones within the octave above it.

    Chord word: bits 0-11 the pitch-class mask, bits 12-15 the root code (0 no chord, 1-12 root
    pitch class + 1), the rest 0.

    Threads: setChord, level and gate from any thread (relaxed atomic stores; each is read once
    per block); prepare() and reset() while no audio runs; render() on the audio thread. Nothing
    is ever allocated and no lock is taken.
*/
class ChordPreviewSynth
{
public:
    static constexpr int numVoices = 12;
    static constexpr float defaultLevel = 0.125f;

    struct Voice
    {
        double phase = 0.0;       // radians, 0 to below 2 pi
        double frequency = 0.0;   // kept when the voice goes inactive, so the tail keeps its pitch
        float envelope = 0.0f;
        bool active = false;
    };

    /** The word for the pitch classes that sound and the root: a negative root means no chord,
        a root of 12 or more is taken as 11. */
    static std::uint32_t encodeChord (const std::array<bool, numVoices>& pitchClasses, int rootPitchClass) noexcept;

    /** Requests a chord (see encodeChord). */
    void setChord (const std::array<bool, numVoices>& pitchClasses, int rootPitchClass) noexcept;

    /** Resets every voice and stores the sample rate. The requested word, level and gate stay,
        so a sounding chord comes back after the processor is prepared again. */
    void prepare (double newSampleRate) noexcept;

    /** Resets every voice; the sample rate stays. */
    void reset() noexcept;

    /** Adds the chord to every channel of the buffer. Needs prepare(). */
    void render (juce::AudioBuffer<float>& buffer) noexcept;

    /** render() only when prepared and the buffer has a channel and a sample. */
    void renderIfPrepared (juce::AudioBuffer<float>& buffer) noexcept;

    double getSampleRate() const noexcept               { return sampleRate; }
    const Voice& getVoice (int pitchClass) const         { return voices[(size_t) pitchClass]; }

    /** The MIDI note of a pitch class in a chord with the given root code (1 to 12). */
    static int noteFor (int pitchClass, int rootCode) noexcept;

    std::atomic<std::uint32_t> chordWord { 0 };
    std::atomic<float> level { defaultLevel };
    std::atomic<bool> gate { false };

private:
    void applyChordWord (std::uint32_t word) noexcept;

    std::array<Voice, numVoices> voices {};
    std::uint32_t appliedChordWord = 0;
    double sampleRate = 0.0;
};

/** True for the minor-type modes (aeolian, dorian, phrygian, locrian); false for the major-type
    ones and for a mode index outside the mode table. */
bool isMinorTypeMode (Kv7Key key) noexcept;
