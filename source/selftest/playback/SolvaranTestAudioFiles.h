#pragma once

#include <zov_common/zov_common.h>

namespace SolvaranTestAudio
{
    /** Writes the buffer as a WAV file of 32-bit float samples at the rate, through the framework's
        WAV writer over a file stream with a 16384-byte buffer, replacing any old file. Fails the
        running test with openMessage when the writer cannot be made, with writeMessage when the
        samples cannot be written. */
    void writeFloatWav (const juce::File& file, double sampleRate, const juce::AudioBuffer<float>& samples,
                        const juce::String& openMessage, const juce::String& writeMessage);

    /** The largest absolute sample of every channel over [start, end); 0 for a buffer marked clear. */
    float magnitude (const juce::AudioBuffer<float>& buffer, int start, int end);

    /** Upward zero crossings of channel 0 over the first n samples, times 48000 / n. */
    double pitchEstimate (const juce::AudioBuffer<float>& buffer, int n);
}
