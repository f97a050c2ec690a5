#pragma once

#include "analysis/detect/SolvaranDetector.h"
#include "model/keys/KeyResult.h"

#include <zov_common/zov_common.h>

#include <array>
#include <cmath>
#include <random>

/*
    Labelled tonal fixtures for the key models: short synthesised pieces in a known root and mode,
    and the key pass run over a buffer. Header-only so that tests, benchmarks and the offline
    fitting tools share one definition.
*/
namespace solvaran::test
{
    /** Scale intervals of the six detector modes, by mode index (ionian, aeolian, lydian,
        mixolydian, dorian, phrygian). */
    inline const int* modalScale (int mode)
    {
        static constexpr int scales[6][7] = {
            { 0, 2, 4, 5, 7, 9, 11 }, { 0, 2, 3, 5, 7, 8, 10 }, { 0, 2, 4, 6, 7, 9, 11 },
            { 0, 2, 4, 5, 7, 9, 10 }, { 0, 2, 3, 5, 7, 9, 10 }, { 0, 1, 3, 5, 7, 8, 10 },
        };
        return scales[juce::jlimit (0, 5, mode)];
    }

    /** A piece in a root (pitch class counted from A) and mode: a chord progression of the mode's
        diatonic triads that starts and ends on the tonic and returns to it often, with a bass line
        and a melody of scale tones; every note has a few harmonics and a soft envelope. */
    inline juce::AudioBuffer<float> makeModalPiece (int root, int mode, double sampleRate, double seconds,
                                                    unsigned seed, int channels = 1)
    {
        std::mt19937 random (seed);
        std::uniform_real_distribution<double> unit (0.0, 1.0);
        const auto* scale = modalScale (mode);
        const auto total = (int) (sampleRate * seconds);
        std::vector<float> mono ((size_t) total, 0.0f);

        auto frequencyOf = [] (int semitonesAboveA1) { return 55.0 * std::pow (2.0, semitonesAboveA1 / 12.0); };

        auto addNote = [&] (int semitones, int start, int length, double amplitude, int harmonics)
        {
            const auto f = frequencyOf (semitones);
            const auto attack = juce::jmin (length / 4, (int) (0.02 * sampleRate));

            for (int n = 0; n < length && start + n < total; ++n)
            {
                const auto t = n / sampleRate;
                const auto envelope = (n < attack ? (double) n / juce::jmax (1, attack) : 1.0)
                                    * std::exp (-1.5 * t) * (1.0 - (double) n / length);
                double value = 0.0;

                for (int h = 1; h <= harmonics; ++h)
                    if (f * h < sampleRate * 0.45)
                        value += std::sin (2.0 * juce::MathConstants<double>::pi * f * h * t) / h;

                mono[(size_t) (start + n)] += (float) (amplitude * envelope * value);
            }
        };

        const auto chordSeconds = 0.5 + 0.5 * unit (random);
        const auto chordLength = (int) (chordSeconds * sampleRate);
        const auto chordCount = juce::jmax (1, total / chordLength);
        const double degreeWeights[7] = { 0.34, 0.09, 0.11, 0.12, 0.14, 0.11, 0.09 };
        std::discrete_distribution<int> pickDegree (std::begin (degreeWeights), std::end (degreeWeights));
        const auto registerShift = (int) (unit (random) * 3.0) * 12; // places the music one of three octaves up

        for (int c = 0; c < chordCount; ++c)
        {
            const auto degree = (c == 0 || c == chordCount - 1 || c % 4 == 0) ? 0 : pickDegree (random);
            const auto start = c * chordLength;

            // The triad on the degree: scale steps 0, 2 and 4 above it.
            for (int step : { 0, 2, 4 })
            {
                const auto index = degree + step;
                const auto semitone = root + scale[index % 7] + 12 * (index / 7);
                addNote (semitone + 24 + registerShift, start, chordLength, 0.12, 5);
            }

            addNote (root + scale[degree] + 12, start, chordLength, 0.18, 6);   // bass

            const auto notes = 2 + (int) (unit (random) * 3.0);
            for (int m = 0; m < notes; ++m)
            {
                const auto index = unit (random) < 0.3 ? 0 : (int) (unit (random) * 7.0);
                addNote (root + scale[index] + 36 + registerShift, start + m * chordLength / notes,
                         chordLength / notes, 0.1, 4);
            }
        }

        float peak = 0.0f;
        for (auto v : mono)
            peak = juce::jmax (peak, std::abs (v));

        juce::AudioBuffer<float> buffer (channels, total);
        for (int ch = 0; ch < channels; ++ch)
            for (int n = 0; n < total; ++n)
                buffer.setSample (ch, n, peak > 0.0f ? 0.7f * mono[(size_t) n] / peak : 0.0f);

        return buffer;
    }

    /** Complete key evidence (eight octaves by default) whose every octave carries the same
        pitch-class weights, per half; bins at 27.5 Hz x 2^(octave + pitch class / 12). */
    inline SolvaranDetector::KeyAnalysis makeChromaEvidence (const std::array<double, 12>& first,
                                                             const std::array<double, 12>& second,
                                                             int octaves = 8, double firstSeconds = 10.0,
                                                             double secondSeconds = 10.0)
    {
        SolvaranDetector::KeyAnalysis e;
        e.algorithm = "kv7-calibrated-quadrature";
        e.featureExtractor = "calibrated-quadrature";
        e.scopeModel = "kv7-first-second-half";
        e.algorithmVersion = 1;
        e.version = 1;
        e.octaveCount = octaves;

        for (int o = 0; o < octaves; ++o)
            for (int pc = 0; pc < 12; ++pc)
            {
                e.binFrequencies.push_back (27.5 * std::pow (2.0, o + pc / 12.0));
                e.firstHalf.octaveNoteValues.push_back (first[(size_t) pc]);
                e.secondHalf.octaveNoteValues.push_back (second[(size_t) pc]);
            }

        e.firstHalf.analyzedSeconds = firstSeconds;
        e.secondHalf.analyzedSeconds = secondSeconds;
        return e;
    }

    /** Everything the key pass produces for one buffer. */
    struct KeyPassOutcome
    {
        KeyResult keyResult, keyStartResult, keyEndResult;
        KeyProfile activeKeyProfile;
        std::vector<KeyProfileResult> keyProfiles;
        SolvaranDetector::KeyAnalysis keyAnalysis;
    };

    /** Runs the detector's key pass over the buffer (as a 16-bit WAV held in memory). */
    inline bool analyseKeyOfBuffer (const juce::AudioBuffer<float>& buffer, double sampleRate,
                                    const SolvaranDetector::Options& options, KeyPassOutcome& outcome)
    {
        auto block = std::make_unique<juce::MemoryOutputStream>();
        auto* raw = block.get();
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (block.release(), sampleRate, (unsigned) buffer.getNumChannels(), 16, {}, 0));

        if (writer == nullptr || ! writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples()))
            return false;

        writer->flush();
        const juce::MemoryBlock data (raw->getData(), raw->getDataSize());
        writer.reset();

        std::unique_ptr<juce::AudioFormatReader> reader (
            wav.createReaderFor (new juce::MemoryInputStream (data, false), true));

        if (reader == nullptr)
            return false;

        SolvaranDetector::analyzeKey (*reader, options, outcome);
        return true;
    }
}
