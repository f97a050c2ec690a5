#pragma once

/**
    Reads FLAC files (".flac") through libFLAC's stream decoder, as 32-bit float samples scaled by
    the stream's bit depth (4 to 32 bits).

    A damaged frame (lost sync, a bad frame header, a frame whose checksum does not match) costs
    its own samples: they read as silence in its place, and decoding goes on at the next good
    frame, placed by the sample number its header states. Once more than a tenth of the length
    STREAMINFO states is missing (damaged frames, and the end of the stream before that length),
    the read that found it, and every later read, return false (see
    plugin_decoding::ForwardDecodingReader). A stream whose STREAMINFO leaves the length unknown is
    decoded once at open to count its samples, and any damage then fails it. A failed read fills
    the rest of its block with silence.
*/
class PluginFlacAudioFormat : public PluginReadOnlyAudioFormat
{
public:
    PluginFlacAudioFormat();
    ~PluginFlacAudioFormat() override;

    juce::Array<int> getPossibleSampleRates() override { return {}; }
    juce::Array<int> getPossibleBitDepths() override   { return { 16, 24, 32 }; }

protected:
    std::unique_ptr<PluginDecodingReader> makeReader (juce::InputStream* sourceStream) override;
};
