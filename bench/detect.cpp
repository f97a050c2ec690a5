// Speed of a whole per-file detection (tags, key pass with level analysis, tempo pass) on a
// 60-second stereo 44.1 kHz file in each format, one file at a time and three files on three
// threads, and of the content hash. Prints seconds of audio per wall-clock second (higher is
// faster).

#include "analysis/detect/FileContentHash.h"
#include "analysis/detect/SolvaranDetector.h"
#include "support/TestSupport.h"

#include <chrono>
#include <cstdio>
#include <thread>

using namespace solvaran::test;

namespace
{
    constexpr double sampleRate = 44100.0;
    constexpr double seconds = 60.0;
    // Sets both the number of files written per format and the number of threads, one thread to a
    // file.
    constexpr int parallelFiles = 3;

    // The steady clock's starting point is arbitrary, so only the difference between two calls
    // means anything. It never jumps when the system time is changed.
    double wallSeconds()
    {
        return std::chrono::duration<double> (std::chrono::steady_clock::now().time_since_epoch()).count();
    }

    juce::AudioBuffer<float> makeMusic()
    {
        // The partials are the notes A, C and E, an A minor chord for the key pass; the clicks at
        // 124 BPM, one about every 0.484 s, give the tempo pass its beat.
        auto buffer = makePartials ({ { 220.0, 0.2f }, { 261.63, 0.15f }, { 329.63, 0.15f } }, sampleRate, seconds);
        const auto clicks = makeClickTrack (124.0, sampleRate, seconds);

        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            buffer.addFrom (ch, 0, clicks, ch, 0, buffer.getNumSamples(), 0.5f);

        return buffer;
    }
}

int main()
{
    TempFolder folder;
    const auto music = makeMusic();

    std::printf ("detection of %.0f s stereo 44.1 kHz files (seconds of audio per second)\n", seconds);
    std::printf ("%-6s %10s %14s %10s\n", "format", "one file", "3 on 3 threads", "hash MB/s");

    for (const auto format : allFixtureFormats())
    {
        // The files hold the same music under different names, so each thread opens a file of its
        // own and all have equal work.
        std::vector<juce::File> files;

        for (int i = 0; i < parallelFiles; ++i)
        {
            juce::String error;
            files.push_back (folder.file ("bench" + juce::String (i) + extensionOf (format)));

            if (! writeAudioFixture (files.back(), format, music, sampleRate, error))
            {
                std::printf ("cannot write fixture: %s\n", error.toRawUTF8());
                return 1;
            }
        }

        auto start = wallSeconds();
        const auto single = SolvaranDetector::detect (files[0], {});
        const auto singleSeconds = wallSeconds() - start;

        start = wallSeconds();
        std::vector<std::thread> threads;

        // The lambda refers to the element inside the files vector, which outlives the threads
        // because they are joined below. The detection results are dropped; only the time matters.
        for (const auto& file : files)
            threads.emplace_back ([&file] { SolvaranDetector::detect (file, {}); });

        // Joining comes before the clock is read, so the time is that of the slowest thread, with
        // starting the threads included.
        for (auto& thread : threads)
            thread.join();

        const auto parallelSeconds = wallSeconds() - start;

        start = wallSeconds();
        const auto hash = fileContentHash (files[0]);
        const auto hashSeconds = wallSeconds() - start;

        // If the three files take 2 s together, the second figure is 3 * 60 / 2 = 90; perfect
        // scaling would make it three times the first. The 1e-9 floor prevents a division by zero
        // when the hash takes no measurable time. The temporary strings live until the call ends,
        // so their raw pointers stay valid.
        std::printf ("%-6s %10.1f %14.1f %10.1f   (%s, %.1f BPM, %s)\n", extensionOf (format).substring (1).toRawUTF8(),
                     seconds / singleSeconds, parallelFiles * seconds / parallelSeconds,
                     (double) files[0].getSize() / 1.0e6 / juce::jmax (hashSeconds, 1e-9),
                     single.message.toRawUTF8(), single.bpm, hash.substring (0, 8).toRawUTF8());
    }

    return 0;
}
