#pragma once

/**
    Reads Ogg Opus files (".opus") through libopusfile. Opus always decodes at 48 kHz; the reader
    reports the stream's channel count and its length in samples after the pre-skip, as the last
    page states it. A damaged page costs its own samples, silence in their place; once more than a
    tenth of the stated audio is missing, reads fail (see plugin_decoding::ForwardDecodingReader).
*/
class PluginOpusAudioFormat : public PluginReadOnlyAudioFormat
{
public:
    PluginOpusAudioFormat();
    ~PluginOpusAudioFormat() override;

    juce::Array<int> getPossibleSampleRates() override { return { 48000 }; }
    juce::Array<int> getPossibleBitDepths() override   { return { 32 }; }

protected:
    std::unique_ptr<PluginDecodingReader> makeReader (juce::InputStream* sourceStream) override;
};
