#pragma once

/**
    Reads Ogg Opus files (".opus") through libopusfile. Opus always decodes at 48 kHz; the reader
    reports the stream's channel count and its length in samples after the pre-skip.
    Writing is not supported: createWriterFor returns nullptr.
*/
class PluginOpusAudioFormat : public juce::AudioFormat
{
public:
    PluginOpusAudioFormat();
    ~PluginOpusAudioFormat() override;

    juce::Array<int> getPossibleSampleRates() override     { return { 48000 }; }
    juce::Array<int> getPossibleBitDepths() override       { return { 32 }; }
    bool canDoStereo() override                            { return true; }
    bool canDoMono() override                              { return true; }
    bool isCompressed() override                           { return true; }

    juce::AudioFormatReader* createReaderFor (juce::InputStream* sourceStream,
                                              bool deleteStreamIfOpeningFails) override;

    juce::AudioFormatWriter* createWriterFor (juce::OutputStream*, double, unsigned int, int,
                                              const juce::StringPairArray&, int) override;
    using juce::AudioFormat::createWriterFor;
};
