// Cost of the per-file detection pass set by pass set, against decoding the same files.
//
// Generates a set of music-like files (chords over a drum pattern and a noise bed, three lengths,
// one of them at 48 kHz) in each of the six formats, then measures on one core, best of a few
// runs: decoding alone with the detection's own readers, the whole detection, key and level, key
// only and tempo only. Prints seconds of audio per CPU second for each, and each pass set's CPU
// time as a multiple of decoding alone (the detection reads every file once for all its passes, so
// 1.0 would be a detection that costs nothing beyond the decoding).
#include "analysis/detect/CheckedAudioReader.h"
#include "analysis/detect/SolvaranDetector.h"
#include "support/TestSupport.h"

#include <cstdio>
#include <limits>

using namespace solvaran::test;

namespace
{
    constexpr int runs = 3;
    constexpr double wholeTarget = 3.0;
    constexpr double tempoTarget = 1.5;

    struct Piece
    {
        double seconds;
        double sampleRate;
        double bpm;
        unsigned seed;
    };

    constexpr Piece pieces[] = {
        { 100.0, 44100.0, 124.0, 1 },
        { 180.0, 48000.0, 96.0, 2 },
        { 270.0, 44100.0, 140.0, 3 },
    };

    juce::AudioBuffer<float> makeMusic (const Piece& piece)
    {
        // Four chords in turn, eight seconds each, so the key and level passes see changes.
        const std::vector<std::pair<double, float>> chords[] = {
            { { 220.0, 0.12f }, { 261.63, 0.1f }, { 329.63, 0.1f }, { 110.0, 0.1f } },
            { { 174.61, 0.12f }, { 220.0, 0.1f }, { 261.63, 0.1f }, { 87.31, 0.1f } },
            { { 196.0, 0.12f }, { 246.94, 0.1f }, { 293.66, 0.1f }, { 98.0, 0.1f } },
            { { 164.81, 0.12f }, { 196.0, 0.1f }, { 246.94, 0.1f }, { 82.41, 0.1f } },
        };
        constexpr double chordSeconds = 8.0;

        const auto rate = piece.sampleRate;
        auto music = makeClickTrack (piece.bpm, rate, piece.seconds, 2, piece.seed);
        music.applyGain (0.5f);
        const auto bed = makePinkNoise (rate, piece.seconds, 0.03f, 2, piece.seed + 10);
        const auto chordSamples = (int) (chordSeconds * rate);
        int chordIndex = 0;

        for (int start = 0; start < music.getNumSamples(); start += chordSamples, ++chordIndex)
        {
            const auto chord = makePartials (chords[chordIndex % 4], rate, chordSeconds);
            const auto count = juce::jmin (chordSamples, music.getNumSamples() - start);

            for (int ch = 0; ch < 2; ++ch)
                music.addFrom (ch, start, chord, ch, 0, count);
        }

        for (int ch = 0; ch < 2; ++ch)
            music.addFrom (ch, 0, bed, ch, 0, music.getNumSamples());

        return music;
    }

    // Decoding as the detection does it: its readers, block by block into one reused buffer.
    void decodeOnly (const juce::File& file, int blockSize)
    {
        juce::AudioFormatManager formats;
        registerPluginAudioFormats (formats);
        const auto reader = CheckedAudioReader::open (formats, file);

        if (reader == nullptr)
            return;

        juce::AudioBuffer<float> buffer ((int) reader->numChannels, blockSize);

        for (juce::int64 position = 0; position < reader->lengthInSamples; position += blockSize)
        {
            const auto count = (int) juce::jmin<juce::int64> (blockSize, reader->lengthInSamples - position);
            reader->read (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), position, count);
        }
    }

    template <typename Work>
    double bestCpuSeconds (Work&& work)
    {
        auto best = std::numeric_limits<double>::max();

        for (int run = 0; run < runs; ++run)
        {
            const auto start = processCpuSeconds();
            work();
            best = juce::jmin (best, processCpuSeconds() - start);
        }

        return best;
    }

    struct PassSet
    {
        const char* name;
        SolvaranDetector::Options options;
    };

    std::vector<PassSet> passSets()
    {
        SolvaranDetector::Options whole;
        auto keyLevel = whole;
        keyLevel.bpmAnalysisEnabled = false;
        auto keyOnly = keyLevel;
        keyOnly.levelAnalysisEnabled = false;
        auto tempoOnly = whole;
        tempoOnly.keyAnalysisEnabled = tempoOnly.levelAnalysisEnabled = false;
        return { { "whole", whole }, { "key+level", keyLevel }, { "key only", keyOnly }, { "tempo only", tempoOnly } };
    }
}

int main()
{
    juce::ScopedJuceInitialiser_GUI framework;
    TempFolder folder;
    const auto sets = passSets();

    std::vector<juce::AudioBuffer<float>> music;
    double audioSeconds = 0.0;

    for (const auto& piece : pieces)
    {
        music.push_back (makeMusic (piece));
        audioSeconds += piece.seconds;
    }

    std::printf ("%zu files per format, %.0f s of audio; CPU time on one core, best of %d runs\n", std::size (pieces),
                 audioSeconds, runs);
    std::printf ("figures: seconds of audio per CPU second, and (in brackets) CPU time over decoding alone\n\n");
    std::printf ("%-7s %10s", "format", "decoding");

    for (const auto& set : sets)
        std::printf (" %18s", set.name);

    std::printf ("\n");

    std::vector<double> totals (sets.size() + 1, 0.0);

    for (const auto format : allFixtureFormats())
    {
        std::vector<juce::File> files;

        for (size_t i = 0; i < std::size (pieces); ++i)
        {
            juce::String error;
            files.push_back (folder.file ("piece" + juce::String ((int) i) + extensionOf (format)));

            if (! writeAudioFixture (files.back(), format, music[i], pieces[i].sampleRate, error))
            {
                std::printf ("cannot write fixture: %s\n", error.toRawUTF8());
                return 1;
            }
        }

        const auto blockSize = (int) SolvaranDetector::Options().keyBlockSize;
        const auto decoding = bestCpuSeconds ([&] { for (const auto& file : files) decodeOnly (file, blockSize); });
        totals[0] += decoding;
        std::printf ("%-7s %10.0f", extensionOf (format).substring (1).toRawUTF8(), audioSeconds / decoding);

        for (size_t s = 0; s < sets.size(); ++s)
        {
            bool allOk = true;
            const auto cpu = bestCpuSeconds ([&] {
                for (const auto& file : files)
                    allOk = SolvaranDetector::detect (file, sets[s].options).status == DetectionStatus::ok && allOk;
            });
            totals[s + 1] += cpu;
            std::printf (" %8.0f (%5.2fx)%s", audioSeconds / cpu, cpu / decoding, allOk ? " " : "!");
        }

        std::printf ("\n");
        std::fflush (stdout);
    }

    const auto formats = (double) allFixtureFormats().size();
    std::printf ("%-7s %10.0f", "all", formats * audioSeconds / totals[0]);

    for (size_t s = 0; s < sets.size(); ++s)
        std::printf (" %8.0f (%5.2fx) ", formats * audioSeconds / totals[s + 1], totals[s + 1] / totals[0]);

    std::printf ("\n\ntargets over decoding alone, all formats: whole at most %.1fx (%s), tempo only at most %.1fx (%s)\n",
                 wholeTarget, totals[1] / totals[0] <= wholeTarget ? "met" : "missed", tempoTarget,
                 totals[4] / totals[0] <= tempoTarget ? "met" : "missed");
    std::printf ("(\"!\" marks a pass set in which a file did not end ok)\n");
    return 0;
}
