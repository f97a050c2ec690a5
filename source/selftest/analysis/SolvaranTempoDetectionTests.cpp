/*
 * Checks that tempo detection gives the same answer for the same pulses at two sample rates. One
 * generator renders the signal at 44.1 and 48 kHz, both files are detected with identical options,
 * and the results are compared first with the true tempo and then with each other.
 */
#include "selftest/SolvaranTest.h"
#include "selftest/playback/SolvaranTestAudioFiles.h"

#include "analysis/detect/SolvaranDetector.h"

namespace
{
    /** A pulse every half second (120 BPM): a decaying 70 Hz burst with a 4 ms click on top. */
    juce::AudioBuffer<float> makePulseTrain (double sampleRate, int samples)
    {
        juce::AudioBuffer<float> buffer (1, samples);

        for (int n = 0; n < samples; ++n)
        {
            // Time within the current pulse, in seconds. Working in seconds keeps the pulses
            // aligned across rates: a period is 22050 samples at 44.1 kHz and 24000 at 48 kHz.
            const auto t = std::fmod (n / sampleRate, 0.5);
            // By the end of a period the envelope has fallen to exp(-15), so pulses do not run
            // into each other.
            auto value = 0.75 * std::exp (-30.0 * t) * std::sin (juce::MathConstants<double>::twoPi * 70.0 * t);

            // The click falls linearly from 0.2 to zero, adding 0.1 at 2 ms. With the burst below
            // 0.75, the sum stays under full scale.
            if (t / 0.004 < 1.0)
                value += 0.2 * (1.0 - t / 0.004);

            buffer.setSample (0, n, (float) value);
        }

        return buffer;
    }
}

void SolvaranTest::runBPMSampleRateConversionTest()
{
    const auto folder = juce::File::getCurrentWorkingDirectory();
    const auto native = folder.getChildFile ("unit-tests-solvaran-bpm-44100.wav");
    const auto converted = folder.getChildFile ("unit-tests-solvaran-bpm-48000.wav");

    for (const auto& [file, rate] : { std::pair { native, 44100.0 }, std::pair { converted, 48000.0 } })
        SolvaranTestAudio::writeFloatWav (file, rate, makePulseTrain (rate, (int) (16 * rate)),
                                          "expected the BPM sample-rate fixture writer to open",
                                          "expected the BPM sample-rate fixture to be written");

    SolvaranDetector::Options options;
    options.keyAnalysisEnabled = false;
    options.levelAnalysisEnabled = false;
    // This range leaves out 60 and 240, so half-time and double-time readings of 120 cannot be
    // reported.
    options.bpmMinimum = 100.0;
    options.bpmMaximum = 140.0;
    options.bpmWindowSeconds = 4;

    const auto atNative = SolvaranDetector::detect (native, options);
    const auto atConverted = SolvaranDetector::detect (converted, options);
    native.deleteFile();
    converted.deleteFile();

    PluginTests::expect (atNative.bpm > 0.0, "expected the native 44.1 kHz fixture to produce a BPM");
    PluginTests::expect (atConverted.bpm > 0.0, "expected the 48 kHz fixture to produce a BPM through r8brain");
    PluginTests::expect (atConverted.sampleRate == 48000.0, "expected BPM resampling to preserve the source sample-rate metadata");
    PluginTests::expect (std::abs (atNative.bpm - 120.0) <= 3.0, "expected the native fixture BPM to match its pulse rate");
    PluginTests::expect (std::abs (atConverted.bpm - 120.0) <= 3.0, "expected the resampled fixture BPM to match its pulse rate");
    // Tighter than the two checks above, which alone would let the results lie up to 6 BPM apart.
    PluginTests::expect (std::abs (atNative.bpm - atConverted.bpm) <= 0.1, "expected native and resampled BPM detection to agree");
}
