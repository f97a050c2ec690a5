// CPU cost of the audition engine per 512-sample stereo block at 44.1 and 96 kHz: the gain stage,
// the chord preview with all twelve voices, the track player reading a FLAC and an Opus file
// through its read-ahead, and the whole processor (plug-in, track playing, chord sounding); then
// the audio thread's worst block over 10,000 blocks of the whole processor, paced at 8 times real
// time. Times are microseconds; "audio thread" is the CPU time of the calling thread, "with
// decoding" adds the read-ahead thread's decoding and rate conversion (process CPU time).

#include "plugin/processor/SolvaranAudioProcessor.h"
#include "support/TestSupport.h"
#include "support/AudioEngineTestSupport.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <functional>
#include <thread>
#include <vector>

using namespace solvaran::test;

namespace
{
    constexpr int blockSize = 512;
    constexpr int measuredBlocks = 4000;

    double cpuSeconds (clockid_t clock)
    {
        timespec t {};
        clock_gettime (clock, &t);
        return (double) t.tv_sec + (double) t.tv_nsec * 1.0e-9;
    }

    struct Cost { double audioThread = 0.0, process = 0.0; };

    /** Runs `block` measuredBlocks times; `between` runs outside the audio thread's time (pacing). */
    Cost measure (const std::function<void()>& block, const std::function<void()>& between = {})
    {
        double thread = 0.0;
        const auto processStart = cpuSeconds (CLOCK_PROCESS_CPUTIME_ID);
        double waited = 0.0;

        for (int i = 0; i < measuredBlocks; ++i)
        {
            if (between)
            {
                const auto w = cpuSeconds (CLOCK_THREAD_CPUTIME_ID);
                between();
                waited += cpuSeconds (CLOCK_THREAD_CPUTIME_ID) - w;
            }

            const auto start = cpuSeconds (CLOCK_THREAD_CPUTIME_ID);
            block();
            thread += cpuSeconds (CLOCK_THREAD_CPUTIME_ID) - start;
        }

        const auto process = cpuSeconds (CLOCK_PROCESS_CPUTIME_ID) - processStart - waited;
        return { thread / measuredBlocks * 1.0e6, process / measuredBlocks * 1.0e6 };
    }

    juce::File writeTrack (const TempFolder& folder, FixtureFormat format, double seconds)
    {
        const auto file = folder.file ("bench" + extensionOf (format));
        juce::String error;
        if (! writeAudioFixture (file, format, makePinkNoise (44100.0, seconds, 0.15f, 2, 5), 44100.0, error))
            std::fprintf (stderr, "fixture failed: %s\n", error.toRawUTF8());
        return file;
    }

    /** The track player alone, reading through its read-ahead; each block waits (outside the
        measurement) until the reader has had the time a real device would give it. */
    Cost playerCost (const juce::File& file, double rate)
    {
        SolvaranTrackPlayer player;
        player.prepareToPlay (blockSize, 2, rate);
        player.load (openAudioFileReader (file), 1.0);
        player.play();
        juce::AudioBuffer<float> buffer (2, blockSize);

        const auto cost = measure ([&] { player.renderNextBlock (buffer); },
                                   [&] { std::this_thread::sleep_for (std::chrono::microseconds ((int) (blockSize / rate * 1.0e6 / 8))); });
        stopWhileRendering (player);
        return cost;
    }
}

int main()
{
    juce::ScopedJuceInitialiser_GUI framework;
    TempFolder folder;
    const auto flac = writeTrack (folder, FixtureFormat::flac, 60.0);
    const auto opus = writeTrack (folder, FixtureFormat::opus, 60.0);

    std::printf ("Audition engine, microseconds of CPU per %d-sample stereo block\n", blockSize);
    std::printf ("%-44s %12s %12s\n", "", "44.1 kHz", "96 kHz");

    const double rates[] = { 44100.0, 96000.0 };
    const auto row = [&] (const char* name, const std::function<double (double)>& figure)
    {
        std::printf ("%-44s %12.2f %12.2f\n", name, figure (rates[0]), figure (rates[1]));
    };

    row ("gain stage (target moving)", [] (double rate)
    {
        LoudnessRampProcessor stage;
        stage.prepare (2, rate);
        auto audio = makePinkNoise (rate, 1.0, 0.3f, 2, 7);
        juce::AudioBuffer<float> buffer (2, blockSize);
        int n = 0;
        return measure ([&]
        {
            const auto start = (n * blockSize) % (audio.getNumSamples() - blockSize);
            for (int ch = 0; ch < 2; ++ch)
                buffer.copyFrom (ch, 0, audio, ch, start, blockSize);
            stage.processBlocks (buffer, (n++ / 100) % 2 == 0 ? 6.0f : -6.0f);
        }).audioThread;
    });

    row ("chord preview, 12 voices", [] (double rate)
    {
        ChordPreviewSynth synth;
        synth.prepare (rate);
        std::array<bool, 12> all;
        all.fill (true);
        synth.setChord (all, 3);
        synth.gate = true;
        juce::AudioBuffer<float> buffer (2, blockSize);
        buffer.clear();
        return measure ([&] { synth.render (buffer); }).audioThread;
    });

    Cost flacCosts[2], opusCosts[2];
    for (int i = 0; i < 2; ++i)
    {
        flacCosts[i] = playerCost (flac, rates[i]);
        opusCosts[i] = playerCost (opus, rates[i]);
    }

    std::printf ("%-44s %12.2f %12.2f\n", "player, FLAC: audio thread", flacCosts[0].audioThread, flacCosts[1].audioThread);
    std::printf ("%-44s %12.2f %12.2f\n", "player, FLAC: with decoding", flacCosts[0].process, flacCosts[1].process);
    std::printf ("%-44s %12.2f %12.2f\n", "player, Opus: audio thread", opusCosts[0].audioThread, opusCosts[1].audioThread);
    std::printf ("%-44s %12.2f %12.2f\n", "player, Opus: with decoding", opusCosts[0].process, opusCosts[1].process);

    // The whole processor as a host drives it: FLAC track playing, chord sounding.
    struct Whole { Cost cost; double worst = 0.0, p999 = 0.0; };
    Whole whole[2];

    for (int i = 0; i < 2; ++i)
    {
        const auto rate = rates[i];
        std::unique_ptr<juce::AudioProcessor> created (createPluginFilter());
        auto& processor = dynamic_cast<SolvaranAudioProcessor&> (*created);
        processor.prepareToPlay (rate, blockSize);
        processor.getTrackPlayer().load (openAudioFileReader (flac), 1.05);
        processor.getTrackPlayer().play();
        processor.getChordPreview().setChord ({ true, false, false, true, false, false, false, true, false, false, false, false }, 0);
        processor.getChordPreview().gate = true;

        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;
        const auto pace = std::chrono::microseconds ((int) (blockSize / rate * 1.0e6 / 8));

        whole[i].cost = measure ([&] { processor.processBlock (buffer, midi); }, [&] { std::this_thread::sleep_for (pace); });

        std::vector<double> times;
        times.reserve (10000);
        auto next = std::chrono::steady_clock::now();

        for (int b = 0; b < 10000; ++b)
        {
            next += pace;
            std::this_thread::sleep_until (next);

            if (! processor.getTrackPlayer().isPlaying())
                processor.getTrackPlayer().play();   // the track ended: start it again

            const auto start = std::chrono::steady_clock::now();
            processor.processBlock (buffer, midi);
            times.push_back (std::chrono::duration<double, std::micro> (std::chrono::steady_clock::now() - start).count());
        }

        std::sort (times.begin(), times.end());
        whole[i].worst = times.back();
        whole[i].p999 = times[(size_t) (times.size() * 0.999)];

        stopWhileRendering (processor.getTrackPlayer(), [&] { processor.processBlock (buffer, midi); });
    }

    std::printf ("%-44s %12.2f %12.2f\n", "whole processor: audio thread", whole[0].cost.audioThread, whole[1].cost.audioThread);
    std::printf ("%-44s %12.2f %12.2f\n", "whole processor: with decoding", whole[0].cost.process, whole[1].cost.process);
    std::printf ("%-44s %12.2f %12.2f\n", "worst block of 10,000 (wall clock)", whole[0].worst, whole[1].worst);
    std::printf ("%-44s %12.2f %12.2f\n", "99.9th percentile block (wall clock)", whole[0].p999, whole[1].p999);
    std::printf ("%-44s %12.2f %12.2f\n", "block period (real-time budget)", blockSize / rates[0] * 1.0e6, blockSize / rates[1] * 1.0e6);
    return 0;
}
