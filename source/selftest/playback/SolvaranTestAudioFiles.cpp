/*
 * Helpers for the playback tests: one writes a fixture file, the others measure the peak and pitch
 * of rendered audio.
 */
#include "selftest/playback/SolvaranTestAudioFiles.h"

void SolvaranTestAudio::writeFloatWav (const juce::File& file, double sampleRate, const juce::AudioBuffer<float>& samples,
                                       const juce::String& openMessage, const juce::String& writeMessage)
{
    // A file output stream appends to an existing file, so the old one has to go first.
    file.deleteFile();
    auto stream = std::make_unique<juce::FileOutputStream> (file, 16384);
    std::unique_ptr<juce::AudioFormatWriter> writer;

    if (stream->openedOk())
    {
        // The WAV writer stores 32-bit samples as floating point; it owns the stream once made.
        juce::WavAudioFormat wav;
        writer.reset (wav.createWriterFor (stream.get(), sampleRate, (unsigned int) samples.getNumChannels(), 32, {}, 0));

        if (writer != nullptr)
            stream.release();
    }

    PluginTests::expect (writer != nullptr, openMessage);
    const auto written = writer->writeFromAudioSampleBuffer (samples, 0, samples.getNumSamples());
    // Destroying the writer completes the header and closes the file, even when the next check
    // fails.
    writer.reset();
    PluginTests::expect (written, writeMessage);
}

float SolvaranTestAudio::magnitude (const juce::AudioBuffer<float>& buffer, int start, int end)
{
    if (buffer.hasBeenCleared())
        return 0.0f;

    float peak = 0.0f;

    for (int c = 0; c < buffer.getNumChannels(); ++c)
        for (int i = start; i < end; ++i)
            peak = std::max (peak, std::abs (buffer.getSample (c, i)));

    return peak;
}

double SolvaranTestAudio::pitchEstimate (const juce::AudioBuffer<float>& buffer, int n)
{
    // A sample of exactly zero counts as below, so a crossing through it counts once. For example,
    // 440 Hz over 9600 samples gives 88 crossings, and each is worth 5 Hz.
    int crossings = 0;

    for (int i = 1; i < n; ++i)
        if (buffer.getSample (0, i - 1) <= 0.0f && buffer.getSample (0, i) > 0.0f)
            ++crossings;

    return crossings * 48000.0 / n;
}
