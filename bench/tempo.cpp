// Speed of the tempo pass on a five-minute file, beside `aubio tempo` on the same file.
// Prints seconds of audio analysed per CPU second (one core) for each.

#include <support/TestSupport.h>

#include "analysis/tempo/BpmEstimator.h"

#include <ctime>
#include <iostream>

namespace
{
    constexpr double fileSeconds = 300.0;
    constexpr double fileTempo = 124.0;

    double threadCpuSeconds()
    {
        // This clock advances only while the calling thread runs on a core, so time spent blocked
        // on the disk is left out, and so is work done on any other thread. Only the difference
        // between two readings taken on the same thread means anything.
        timespec t {};
        clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
        return (double) t.tv_sec + (double) t.tv_nsec * 1.0e-9;
    }

    /** A drum pattern over a quiet noise bed, so the filters and onsets see some texture. */
    juce::AudioBuffer<float> makeMaterial (double sampleRate)
    {
        auto audio = solvaran::test::makeClickTrack (fileTempo, sampleRate, fileSeconds, 2, 3);
        const auto bed = solvaran::test::makePinkNoise (sampleRate, fileSeconds, 0.03f, 2, 4);

        // The mix takes as many samples from the bed as the pattern holds, so both must be made
        // with the same rate and length.
        for (int ch = 0; ch < 2; ++ch)
            audio.addFrom (ch, 0, bed, ch, 0, audio.getNumSamples());

        return audio;
    }

    struct Figures
    {
        // Zero means there is no tempo to show, and print() then leaves the BPM out.
        double bpm = 0.0;
        double cpuSeconds = 0.0;
    };

    Figures runOurs (const juce::File& file)
    {
        juce::AudioFormatManager formats;
        registerPluginAudioFormats (formats);
        std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));

        if (reader == nullptr)
            return {};

        // Timing starts once the reader is open, so registering the formats and opening the file
        // stay out of the figure.
        const auto start = threadCpuSeconds();
        const auto result = SolvaranDetector::analyzeBpm (*reader, {});
        return { result.bpm, threadCpuSeconds() - start };
    }

    /** The estimator alone over every sample, without the early stop after agreeing windows. */
    Figures runEstimatorWholeFile (const juce::AudioBuffer<float>& audio)
    {
        // The channels are summed onto zeros, not averaged, and before the clock starts, so the
        // mixdown costs the estimator nothing.
        std::vector<double> mono ((size_t) audio.getNumSamples());

        for (int ch = 0; ch < audio.getNumChannels(); ++ch)
            for (size_t i = 0; i < mono.size(); ++i)
                mono[i] += audio.getSample (ch, (int) i);

        const auto start = threadCpuSeconds();
        BpmEstimator estimator;
        // The rate is fixed here, so the buffer passed in must be at 44100 Hz.
        estimator.prepare (44100.0, 40.0, 240.0, fileSeconds, {});

        // Only whole blocks are fed, which keeps the read inside the vector: 13,230,000 samples
        // (300 s) make 1,614 blocks, and the last 8,112 samples are left out.
        for (size_t at = 0; at + 8192 <= mono.size(); at += 8192)
            estimator.processBlock (mono.data() + at, 8192);

        const auto result = estimator.finish();
        return { result.bpm, threadCpuSeconds() - start };
    }

    /** `aubio tempo` as a child process; its user + system time from the shell's timer. */
    Figures runAubio (const juce::File& file)
    {
        juce::String output;
        // TIMEFORMAT and the time keyword belong to bash. The keyword reports on the shell's own
        // stderr, so the redirect discards aubio's beat list but not the timing.
        const auto script = "TIMEFORMAT='cpu %U %S'; time aubio tempo -i '" + file.getFullPathName() + "' > /dev/null";

        if (solvaran::test::runCommand ({ "bash", "-c", script }, output, 600000) != 0)
        {
            std::cerr << "aubio tempo failed: " << output << "\n";
            return {};
        }

        // The timing is printed last, after anything aubio wrote itself. For example, "cpu 1.204
        // 0.031" splits into two numbers that add up to 1.235 s.
        auto line = output.fromLastOccurrenceOf ("cpu ", false, false).trim();
        auto parts = juce::StringArray::fromTokens (line, " ", "");

        if (parts.size() < 2)
            return {};

        return { 0.0, parts[0].getDoubleValue() + parts[1].getDoubleValue() };
    }

    void print (const char* name, const Figures& f, double audioSeconds)
    {
        // The floor on the CPU time avoids a division by zero. 300 s of audio in 1.5 CPU s prints
        // as 200.0.
        std::cout << "  " << name << ": " << juce::String (f.cpuSeconds, 3) << " CPU s, "
                  << juce::String (audioSeconds / juce::jmax (1.0e-9, f.cpuSeconds), 1) << " s of audio per CPU s";

        if (f.bpm > 0.0)
            std::cout << ", " << f.bpm << " BPM";

        std::cout << "\n";
    }
}

int main()
{
    solvaran::test::TempFolder folder;
    std::cout << "Tempo pass on " << fileSeconds << " s of a " << fileTempo << " BPM drum pattern (stereo WAV)\n";

    for (double rate : { 44100.0, 48000.0 })
    {
        const auto audio = makeMaterial (rate);
        const auto file = folder.file ("pattern-" + juce::String ((int) rate) + ".wav");
        juce::String error;

        if (! solvaran::test::writeAudioFixture (file, solvaran::test::FixtureFormat::wav, audio, rate, error))
        {
            std::cerr << error << "\n";
            return 1;
        }

        std::cout << (int) rate << " Hz:\n";
        print ("ours (analyzeBpm, file read included)", runOurs (file), fileSeconds);

        if (rate == 44100.0)
            print ("ours (estimator only, every window, no early stop)", runEstimatorWholeFile (audio), fileSeconds);

        print ("aubio tempo (referee, whole process)", runAubio (file), fileSeconds);
    }

    return 0;
}
