#pragma once

/**
    Reads FLAC files (".flac") through libFLAC's stream decoder, as 32-bit float samples scaled by
    the stream's bit depth (4 to 32 bits).

    Unlike a reader that hides the decoder's complaints, every decode error (lost sync, a bad
    frame header, a frame whose checksum does not match, an unparseable stream) makes the read
    that met it, and every later read, return false. So does reaching the end of the stream
    before the length STREAMINFO states. A stream whose STREAMINFO leaves the length unknown is
    decoded once at open to count its samples. A failed read fills the rest of its block with
    silence.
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
