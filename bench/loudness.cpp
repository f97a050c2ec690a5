// Speed of the loudness meter against the reference libebur128 meter, and of the whole weighted
// level analyzer, on the same 5-minute stereo 44.1 kHz signal. Prints seconds of audio measured
// per CPU second on one core (higher is faster).

#include "analysis/loudness/EbuR128Meter.h"
#include "analysis/loudness/WeightedLevelAnalyzer.h"
#include "support/TestSupport.h"

#include <ebur128.h>

#include <cstdio>
#include <functional>

namespace
{
    // At 44.1 kHz, 300 s is 13,230,000 frames, or 3229 full blocks of 4096 and a last one of 4016.
    // The feeding loops below therefore need their min.
    constexpr double sampleRate = 44100.0;
    constexpr double seconds = 300.0;
    constexpr int blockFrames = 4096;
    constexpr int repeats = 3;

    /** Best of a few runs, as seconds of audio per CPU second. */
    double speed (const std::function<double()>& run, double& result)
    {
        // Larger than any real run, so the first repeat always replaces it.
        double best = 1e30;
        for (int i = 0; i < repeats; ++i)
        {
            const auto start = solvaran::test::processCpuSeconds();
            // Storing the loudness gives the caller a value to print beside the speed; the last
            // repeat's value is the one that remains.
            result = run();
            // The shortest run is kept because interference from the rest of the machine only adds
            // time.
            best = std::min (best, solvaran::test::processCpuSeconds() - start);
        }
        // 300 s of audio measured in 1.5 CPU seconds gives 200.
        return seconds / best;
    }
}

int main()
{
    const auto audio = solvaran::test::makePinkNoise (sampleRate, seconds, 0.1f, 2, 42);
    const auto frames = (size_t) audio.getNumSamples();

    // Both meters take interleaved frames, while the audio buffer keeps channels apart: the right
    // sample of frame 3 goes to index 7. Converting once, outside the timed runs, keeps that cost
    // out of the comparison.
    std::vector<float> interleaved (frames * 2);
    for (size_t i = 0; i < frames; ++i)
        for (int c = 0; c < 2; ++c)
            interleaved[i * 2 + (size_t) c] = audio.getSample (c, (int) i);

    auto ours = [&] (int extraMode)
    {
        // extraMode and frames are copied because the returned lambda outlives this call, and a
        // reference to the parameter would dangle. The samples are captured by reference, as they
        // live until main ends.
        return [&interleaved, frames, extraMode]
        {
            // Created inside the timed run, so each repeat starts with an empty meter and setup
            // counts, just as in the reference.
            auto m = EbuR128Meter::create (2, (std::uint64_t) sampleRate, modeIntegrated | modeLoudnessRange | modeTruePeak | extraMode);
            for (size_t done = 0; done < frames; done += blockFrames)
                m->addFramesFloat (interleaved.data() + done * 2, std::min ((size_t) blockFrames, frames - done));
            // Range and peak are queried so that their cost is included, though only the loudness
            // is returned.
            double loudness = 0, range = 0, peak = 0;
            m->gatedLoudness (loudness);
            m->loudnessRange (range);
            m->truePeak (0, peak);
            return loudness;
        };
    };

    // Mirrors the steps above with the same blocks, modes and queries; keep the two in step, or
    // the ratios printed at the end stop being a like-for-like comparison.
    auto reference = [&] (int extraMode)
    {
        return [&interleaved, frames, extraMode]
        {
            auto* st = ebur128_init (2, (unsigned long) sampleRate, EBUR128_MODE_I | EBUR128_MODE_LRA | EBUR128_MODE_TRUE_PEAK | extraMode);
            for (size_t done = 0; done < frames; done += blockFrames)
                ebur128_add_frames_float (st, interleaved.data() + done * 2, std::min ((size_t) blockFrames, frames - done));
            double loudness = 0, range = 0, peak = 0;
            ebur128_loudness_global (st, &loudness);
            ebur128_loudness_range (st, &range);
            ebur128_true_peak (st, 0, &peak);
            // libebur128 allocates a state for each init, so without this the six reference runs
            // would each leave one behind.
            ebur128_destroy (&st);
            return loudness;
        };
    };

    // Reads the unconverted audio buffer by start offset, so it needs no interleaved copy. It is a
    // different workload from the two meters and is left out of the ratios.
    auto analyzer = [&]
    {
        WeightedLevelAnalyzer a;
        a.prepare (2, {}, sampleRate);
        for (int start = 0; start < audio.getNumSamples(); start += blockFrames)
            a.process (audio, start, std::min (blockFrames, audio.getNumSamples() - start));
        return a.finish().integratedLufs;
    };

    std::printf ("Loudness measurement of %.0f s of stereo pink noise at %.0f Hz, blocks of %d frames,\n"
                 "integrated + range + true peak; seconds of audio per CPU second (best of %d):\n\n",
                 seconds, sampleRate, blockFrames, repeats);

    double r1 = 0, r2 = 0, r3 = 0, r4 = 0, r5 = 0;
    const auto oursList = speed (ours (0), r1);
    const auto refList = speed (reference (0), r2);
    const auto oursHistogram = speed (ours (modeHistogram), r3);
    const auto refHistogram = speed (reference (EBUR128_MODE_HISTOGRAM), r4);
    const auto whole = speed (analyzer, r5);

    // The LUFS column shows whether the meters agree on the signal; a speed gain means little if
    // the loudness differs.
    std::printf ("  %-44s %9.1f x real time   (%.3f LUFS)\n", "EbuR128Meter, list mode", oursList, r1);
    std::printf ("  %-44s %9.1f x real time   (%.3f LUFS)\n", "libebur128, list mode", refList, r2);
    std::printf ("  %-44s %9.1f x real time   (%.3f LUFS)\n", "EbuR128Meter, histogram mode", oursHistogram, r3);
    std::printf ("  %-44s %9.1f x real time   (%.3f LUFS)\n", "libebur128, histogram mode", refHistogram, r4);
    std::printf ("  %-44s %9.1f x real time   (%.3f LUFS)\n", "WeightedLevelAnalyzer (ECMA-418 + K meter)", whole, r5);
    // Above 1 means EbuR128Meter is faster: 400 against 200 times real time prints 2.00.
    std::printf ("\n  ours / reference: list %.2f, histogram %.2f\n", oursList / refList, oursHistogram / refHistogram);
    return 0;
}
