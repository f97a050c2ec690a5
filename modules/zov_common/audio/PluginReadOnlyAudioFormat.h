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
