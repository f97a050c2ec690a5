// Speed of the per-file detection on compressed files, pass by pass.
//
// Generates 3-minute MP3 and Ogg Vorbis files (a chord over a drum pulse), then measures on one
// core: decoding alone, the key pass, the level analysis, the tempo pass and the whole detection.
// Figures are seconds of audio per CPU second; the detection decodes each file once for all its
// passes, so the decoding share is the decoding time over the whole detection's time.
#include "support/TestSupport.h"
#include "analysis/detect/SolvaranDetector.h"
#include "analysis/loudness/WeightedLevelAnalyzer.h"

#include <iostream>

using namespace solvaran::test;

namespace
{
    // Takes the difference of the process's CPU time around the work, so waiting for the disk is
    // not counted. The work returns nothing through here: callers keep results in variables their
    // lambdas capture.
    template <typename Work>
    double timeCpu (Work&& work)
    {
        const auto start = processCpuSeconds();
        work();
        return processCpuSeconds() - start;
    }

    std::unique_ptr<juce::AudioFormatReader> openReader (const juce::File& file)
    {
        static juce::AudioFormatManager manager;
        // Initialising this static runs the registration exactly once, on the first call;
        // repeating it would add the same formats to the shared manager again.
        static const bool registered = [] { registerPluginAudioFormats (manager); return true; }();
        juce::ignoreUnused (registered);
        return std::unique_ptr<juce::AudioFormatReader> (manager.createReaderFor (file));
    }

    // Holds the whole file in memory, with sample positions narrowed to int. Three minutes at 44.1
    // kHz are 7,938,000 samples, well within int and about 32 MB per channel.
    juce::AudioBuffer<float> decodeAll (juce::AudioFormatReader& reader)
    {
        juce::AudioBuffer<float> buffer ((int) reader.numChannels, (int) reader.lengthInSamples);
        constexpr int block = 8192;

        for (juce::int64 pos = 0; pos < reader.lengthInSamples; pos += block)
        {
            // The last block is shortened to what is left: 7,938,000 samples make 968 full blocks
            // and one of 8,144.
            const auto count = (int) juce::jmin<juce::int64> (block, reader.lengthInSamples - pos);
            reader.read (&buffer, (int) pos, count, pos, true, true);
        }

        return buffer;
    }

    // Decoding as the passes do it: block by block into one reused buffer.
    void decodeBlocks (juce::AudioFormatReader& reader)
    {
        constexpr int block = 8192;
        juce::AudioBuffer<float> buffer ((int) reader.numChannels, block);

        // The destination offset stays 0, so each block overwrites the one before and memory use
        // does not grow with the file's length.
        for (juce::int64 pos = 0; pos < reader.lengthInSamples; pos += block)
            reader.read (&buffer, 0, (int) juce::jmin<juce::int64> (block, reader.lengthInSamples - pos), pos, true, true);
    }

    // Higher is faster: 180 s of audio in 1.5 CPU seconds prints 120.0.
    void report (const char* what, double audioSeconds, double cpu)
    {
        std::cout << "  " << what << ": " << juce::String (audioSeconds / cpu, 1) << " s of audio per CPU second ("
                  << juce::String (cpu, 3) << " CPU s)" << std::endl;
    }
}

int main()
{
    juce::ScopedJuceInitialiser_GUI framework;
    // createTempFile only picks an unused name in the temporary folder and creates nothing, so the
    // directory has to be made before fixtures are written into it.
    const auto folder = juce::File::createTempFile ("solvaran-detect-bench");
    folder.createDirectory();

    constexpr double rate = 44100.0;
    constexpr double seconds = 180.0;
    auto music = makePartials ({ { 220.0, 0.2f }, { 261.63, 0.15f }, { 329.63, 0.15f }, { 440.0, 0.1f } }, rate, seconds);
    const auto pulse = makeClickTrack (124.0, rate, seconds);
    for (int ch = 0; ch < music.getNumChannels(); ++ch)
        music.addFrom (ch, 0, pulse, ch, 0, music.getNumSamples(), 0.5f);

    const SolvaranDetector::Options options;

    for (auto format : { FixtureFormat::mp3, FixtureFormat::ogg })
    {
        const auto file = folder.getChildFile ("music" + extensionOf (format));
        juce::String error;

        if (! writeAudioFixture (file, format, music, rate, error))
        {
            std::cerr << "cannot make the fixture: " << error << std::endl;
            return 1;
        }

        auto reader = openReader (file);
        // The length is taken from the written file and not from the 180 s asked for, because
        // lossy encoding can change the number of samples.
        const auto audioSeconds = (double) reader->lengthInSamples / reader->sampleRate;
        std::cout << extensionOf (format) << " file, " << juce::String (audioSeconds, 1) << " s of audio" << std::endl;

        // A new reader is opened inside the timed work, as for the key and tempo passes below, so
        // the cost of opening the file is in all three figures. The temporary reader lives until
        // the call using it returns.
        const auto decode = timeCpu ([&] { decodeBlocks (*openReader (file)); });
        const auto decoded = decodeAll (*openReader (file)); // for the level analysis alone, untimed

        SolvaranDetector::Result keyOnly;
        const auto key = timeCpu ([&] { SolvaranDetector::analyzeKey (*openReader (file), options, keyOnly); });

        WeightedLevelAnalyzer analyzer;
        // The analyzer is prepared with the file's own rate and channel count, fed in order in
        // blocks of the size used for decoding, then finished. All three steps are timed, but the
        // audio is already in memory, so this figure holds no decoding.
        const auto level = timeCpu ([&] {
            analyzer.prepare (decoded.getNumChannels(), WeightedLevelAnalyzer::Settings(), reader->sampleRate);
            constexpr int block = 8192;
            for (int pos = 0; pos < decoded.getNumSamples(); pos += block)
                analyzer.process (decoded, pos, juce::jmin (block, decoded.getNumSamples() - pos));
            analyzer.finish();
        });

        SolvaranDetector::BpmResult bpm;
        const auto tempo = timeCpu ([&] { bpm = SolvaranDetector::analyzeBpm (*openReader (file), options); });

        SolvaranDetector::Result whole;
        const auto all = timeCpu ([&] { whole = SolvaranDetector::detect (file, options); });

        // These rows do not add up to the whole detection: the key and tempo figures each include
        // a decoding of their own.
        report ("decoding alone", audioSeconds, decode);
        report ("key pass (with its decoding)", audioSeconds, key);
        report ("level analysis (decoded audio)", audioSeconds, level);
        report ("tempo pass (with its decoding)", audioSeconds, tempo);
        report ("whole detection", audioSeconds, all);
        // Both ratios come from the separate decoding run, not from a measurement inside the
        // detection. With 0.5 CPU s of decoding and 1.25 for the whole, the share is 40.0 % and
        // the cost 2.50x; the 3x target is the same as a share of at least a third.
        std::cout << "  share of the detection spent decoding: " << juce::String (100.0 * decode / all, 1) << " %"
                  << std::endl
                  << "  detection cost over decoding alone: " << juce::String (all / decode, 2) << "x (target at most 3x)"
                  << std::endl
                  << "  result: " << whole.message << ", key " << whole.keyResult.key << ", "
                  << juce::String (whole.bpm, 1) << " BPM" << std::endl;
    }

    folder.deleteRecursively();
    return 0;
}
