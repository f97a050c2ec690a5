#pragma once

/**
    What the common module's own decoders (FLAC, Ogg Vorbis, Opus, MP3) share: a reader that says whether its
    stream opened, block helpers that leave no destination sample unwritten, and a read-only
    format that hands out such readers.
*/
class PluginDecodingReader : public juce::AudioFormatReader
{
public:
    using juce::AudioFormatReader::AudioFormatReader;

    /** True when the stream opened and describes audio the reader can decode. */
    bool isValid() const noexcept { return valid; }

    /** The share of the stated length that may be missing or damaged before reads fail. */
    static constexpr double maxMissingShare = 0.1;

    /** The largest sample magnitude real audio holds. Float audio may pass full scale: intersample
        overs, hot masters and a lossy decoding of a clipped master reach a few dB above it, and a
        mix bounced without a limiter rarely more than +12 dB; 8 (+18 dBFS) is well above all of
        them. A sample beyond it (or not a number, or infinite) is damage: a float sample
        overwritten, or what a decoder made of a garbage frame. */
    static constexpr float maxSampleMagnitude = 8.0f;

    /** False for a sample no recording holds: beyond maxSampleMagnitude, infinite or not a number. */
    static bool isPlausibleSample (float sample) noexcept { return std::abs (sample) <= maxSampleMagnitude; }

protected:
    bool valid = false;

    /** Clears the samples from `done` to `numSamples` of every destination channel (the part a
        read did not fill) and returns `ok`. */
    static bool finishBlock (int* const* destSamples, int numDestChannels, int startOffsetInDestBuffer,
                             int done, int numSamples, bool ok);

    /** Clears `count` samples from `done` on of every destination channel. */
    static void clearFrames (int* const* destSamples, int numDestChannels, int startOffsetInDestBuffer, int done, int count);
};

/** A compressed format that reads through a PluginDecodingReader and never writes
    (createWriterFor returns nullptr). */
class PluginReadOnlyAudioFormat : public juce::AudioFormat
{
public:
    using juce::AudioFormat::AudioFormat;

    bool canDoStereo() override   { return true; }
    bool canDoMono() override     { return true; }
    bool isCompressed() override  { return true; }

    juce::AudioFormatReader* createReaderFor (juce::InputStream* sourceStream, bool deleteStreamIfOpeningFails) override;

    juce::AudioFormatWriter* createWriterFor (juce::OutputStream*, double, unsigned int, int,
                                              const juce::StringPairArray&, int) override { return nullptr; }
    using juce::AudioFormat::createWriterFor;

protected:
    /** A reader over the stream, which it owns from then on. */
    virtual std::unique_ptr<PluginDecodingReader> makeReader (juce::InputStream* sourceStream) = 0;
};
