/*
 * Renders a requested chord as a sum of enveloped voices into an audio buffer. A request is packed
 * into one atomic word; render() compares it with the word applied last and recomputes voice
 * states and pitches only when it differs. The envelopes then move a step per sample towards the
 * gate and voice states, so chord changes and gate switches need no other signal.
 */
#include "audio/ChordPreviewSynth.h"

#include <cmath>

namespace
{
    constexpr double twoPi = juce::MathConstants<double>::twoPi;
    constexpr double attackSeconds = 0.012;
    constexpr double releaseSeconds = 0.08;
    constexpr float silentEnvelope = 0.00001f;
    constexpr std::uint32_t maskBits = 0xfff;
    constexpr int rootShift = 12;

    // Share of the remaining distance an envelope covers per sample; after `seconds` about 37 %
    // (1/e) is left. At 48000 Hz the attack has 576 samples and a coefficient of about 0.0017. A
    // release from 1 needs about 0.92 s to fall to silentEnvelope.
    double envelopeCoefficient (double seconds, double sampleRate) noexcept
    {
        return 1.0 - std::exp (-1.0 / (seconds * sampleRate));
    }
}

std::uint32_t ChordPreviewSynth::encodeChord (const std::array<bool, numVoices>& pitchClasses, int rootPitchClass) noexcept
{
    std::uint32_t word = 0;

    for (int i = 0; i < numVoices; ++i)
        if (pitchClasses[(size_t) i])
            word |= 1u << i;

    // C major counted from A is classes 3, 7 and 10, mask 0x488; root 3 becomes code 4, so the
    // word is 0x4488.
    const auto rootCode = rootPitchClass < 0 ? 0u : (std::uint32_t) juce::jmin (rootPitchClass, numVoices - 1) + 1;
    return word | (rootCode << rootShift);
}

void ChordPreviewSynth::setChord (const std::array<bool, numVoices>& pitchClasses, int rootPitchClass) noexcept
{
    // Mask and root travel in one store, so render() can't pair the mask of one chord with the
    // root of another.
    chordWord.store (encodeChord (pitchClasses, rootPitchClass), std::memory_order_relaxed);
}

void ChordPreviewSynth::prepare (double newSampleRate) noexcept
{
    // This also zeroes appliedChordWord, so the next render() sees a requested chord as new and
    // applies it again.
    reset();
    sampleRate = newSampleRate;
}

void ChordPreviewSynth::reset() noexcept
{
    voices.fill (Voice {});
    appliedChordWord = 0;
}

int ChordPreviewSynth::noteFor (int pitchClass, int rootCode) noexcept
{
    // Roots A, Bb and B (codes 1 to 3) sit at notes 69 to 71, C to Ab (4 to 12) at 60 to 68.
    const auto base = rootCode < 4 ? rootCode + 68 : rootCode + 56;
    // rootCode - 1 is the root's pitch class. The second modulo is needed because % keeps the
    // sign: A over a C root gives 0 - 4 + 1 = -3, then 9, so note 69.
    return base + ((pitchClass - rootCode + 1) % numVoices + numVoices) % numVoices;
}

void ChordPreviewSynth::applyChordWord (std::uint32_t word) noexcept
{
    const auto rootCode = (int) ((word >> rootShift) & 0xf);
    const auto mask = word & maskBits;

    for (int i = 0; i < numVoices; ++i)
    {
        auto& voice = voices[(size_t) i];

        // Code 0 and the unused codes 13 to 15 switch every voice off, whatever the mask says.
        if (rootCode < 1 || rootCode > numVoices)
        {
            voice.active = false;
            continue;
        }

        voice.active = (mask >> i) & 1u;

        // Phase and envelope carry on: a tone that stays continues, a new one rises from where
        // its envelope is, a removed one releases.
        if (voice.active)
            voice.frequency = 440.0 * std::pow (2.0, (noteFor (i, rootCode) - 69) / 12.0);
    }
}

void ChordPreviewSynth::render (juce::AudioBuffer<float>& buffer) noexcept
{
    const auto word = chordWord.load (std::memory_order_relaxed);
    if (word != appliedChordWord)
    {
        appliedChordWord = word;
        applyChordWord (word);
    }

    int activeVoices = 0;
    for (const auto& voice : voices)
        activeVoices += voice.active ? 1 : 0;

    const auto gateOn = gate.load (std::memory_order_relaxed);
    // Three voices at level 0.125 get 0.072 each. With no active voice the gain is 0 at once, so a
    // fade-out needs the gate closed while the word still holds the chord.
    const auto voiceGain = activeVoices > 0 ? level.load (std::memory_order_relaxed) / std::sqrt ((float) activeVoices) : 0.0f;
    const auto attack = (float) envelopeCoefficient (attackSeconds, sampleRate);
    const auto release = (float) envelopeCoefficient (releaseSeconds, sampleRate);
    const auto numChannels = buffer.getNumChannels();

    for (int n = 0; n < buffer.getNumSamples(); ++n)
    {
        float sum = 0.0f;

        for (auto& voice : voices)
        {
            const auto target = gateOn && voice.active ? 1.0f : 0.0f;
            voice.envelope += (target - voice.envelope) * (voice.envelope < target ? attack : release);

            // A faded voice skips its sines and its phase stands still; a voice that is rising
            // from 0 has target 1 and is not skipped.
            if (target == 0.0f && voice.envelope <= silentEnvelope)
                continue;

            // 0.78 sin p + 0.17 sin 2p + 0.05 sin 3p, with the overtones from sin p and cos p
            // (sin 2p = 2 sin p cos p, sin 3p = sin p (3 - 4 sin^2 p)): two sines instead of three.
            const auto s1 = std::sin (voice.phase);
            const auto c1 = std::cos (voice.phase);
            const auto mixture = s1 * (0.78 + 0.34 * c1 + 0.05 * (3.0 - 4.0 * s1 * s1));
            sum += (float) mixture * voice.envelope * voiceGain;

            voice.phase += twoPi * voice.frequency / sampleRate;
            // One subtraction is enough: the highest note is 82, about 932 Hz, so a step is far
            // below a full turn at audio rates.
            if (voice.phase >= twoPi)
                voice.phase -= twoPi;
        }

        for (int ch = 0; ch < numChannels; ++ch)
            buffer.getWritePointer (ch)[n] += sum;
    }
}

void ChordPreviewSynth::renderIfPrepared (juce::AudioBuffer<float>& buffer) noexcept
{
    // The rate is 0 until prepare() has run, and the phase step divides by it.
    if (sampleRate > 0.0 && buffer.getNumChannels() > 0 && buffer.getNumSamples() > 0)
        render (buffer);
}

bool isMinorTypeMode (Kv7Key key) noexcept
{
    const auto* info = keyModeInfo (key.mode);
    return info != nullptr && info->minorType;
}
