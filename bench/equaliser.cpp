// CPU time of the detector equaliser per 512-sample stereo block at 48 kHz, with every stage on:
// 48 dB per octave high-pass and low-pass, a bell mid band, trim and a 70 % mix. Printed for fixed
// settings, and for settings that a smoother moves every block (one redesign per block).

#include "analysis/equaliser/DetectorEqualizer.h"
#include "analysis/equaliser/EqualizerSmoothing.h"
#include "support/TestSupport.h"

#include <cstdio>
#include <functional>

namespace
{
    constexpr double sampleRate = 48000.0;
    constexpr int blockSamples = 512;
    constexpr int channels = 2;
    constexpr double seconds = 60.0;
    constexpr int repeats = 5;

    DetectorEqualizer::Parameters everyStage()
    {
        DetectorEqualizer::Parameters p;
        p.highPassEnabled = p.lowPassEnabled = p.midBandEnabled = true;
        p.highPassFrequency = 80.0f;
        p.lowPassFrequency = 12000.0f;
        p.highPassSlope = p.lowPassSlope = 5;
        p.midBandFrequency = 2500.0f;
        p.midBandGainDb = 4.0f;
        p.midBandQ = 1.2f;
        p.trimDb = -3.0f;
        p.mix = 0.7f;
        return p;
    }
}

int main()
{
    const auto audio = solvaran::test::makePinkNoise (sampleRate, seconds, 0.1f, channels, 7);
    const auto blocks = audio.getNumSamples() / blockSamples;
    float sink = 0.0f;

    // Best of a few runs, in microseconds per stereo block.
    const auto measure = [&] (const std::function<void (DetectorEqualizer&, int)>& perBlock)
    {
        double best = 1e30;

        for (int r = 0; r < repeats; ++r)
        {
            DetectorEqualizer eq;
            eq.prepare (channels, blockSamples, sampleRate);
            eq.setParameters (everyStage());
            const auto start = solvaran::test::processCpuSeconds();

            for (int b = 0; b < blocks; ++b)
            {
                perBlock (eq, b);

                for (int c = 0; c < channels; ++c)
                    sink += eq.renderMonitor (c, audio.getReadPointer (c, b * blockSamples), blockSamples,
                                              DetectorEqualizer::MonitorMode::off)[blockSamples - 1];
            }

            best = std::min (best, solvaran::test::processCpuSeconds() - start);
        }

        return best / blocks * 1e6;
    };

    const auto fixed = measure ([] (DetectorEqualizer&, int) {});

    DetectorEqParameterSmoother smoother;
    const SmoothingSettings settings { blockSamples, 24000, 24000, (std::uint32_t) SmoothingBallistics::naturalDirect };
    const auto moving = measure ([&] (DetectorEqualizer& eq, int b)
    {
        auto target = everyStage();
        // A slow sweep of the mid band and the cut-offs keeps every block redesigning.
        target.midBandFrequency = (b / 200) % 2 == 0 ? 500.0f : 5000.0f;
        target.highPassFrequency = (b / 300) % 2 == 0 ? 40.0f : 300.0f;
        eq.setParameters (smoother.smooth (target, settings, (std::uintptr_t) b, 0.04f));
    });

    const auto budget = blockSamples / sampleRate * 1e6;
    std::printf ("Detector equaliser, %d-sample stereo blocks at %.0f Hz, every stage on (%d blocks, best of %d)\n",
                 blockSamples, sampleRate, blocks, repeats);
    std::printf ("  fixed settings:          %7.2f us per block  (%.3f %% of the block's real time)\n",
                 fixed, 100.0 * fixed / budget);
    std::printf ("  smoothed, redesigning:   %7.2f us per block  (%.3f %% of the block's real time)\n",
                 moving, 100.0 * moving / budget);
    std::printf ("  (checksum %g)\n", (double) sink);
    return 0;
}
