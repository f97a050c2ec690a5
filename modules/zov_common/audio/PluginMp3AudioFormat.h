#pragma once

/**
    Reads MPEG audio files (".mp3": MPEG-1, 2 and 2.5, layers I to III, every sample rate from
    8 to 48 kHz) through libmpg123, as 32-bit float samples.

    Every frame header is scanned once at open to count the samples that are there. When the
    stream has an Info frame with the encoder's delay (as LAME and FFmpeg write it; the decoder then
    drops the delay and padding), the length is the longer of its stated one and the counted one:
    a file cut short reads as missing audio, and files joined end to end are read through to their
    last frame rather than to where the first one's Info frame says its audio ends. Damaged frames
    are skipped as the decoder resynchronises. Audio missing at the end of the stream (it ended
    before the stated length, or the decoder cannot continue) reads as silence while it is at
    most a tenth of the stated length; beyond that reads fail (see
    plugin_decoding::ForwardDecodingReader).
*/
class PluginMp3AudioFormat : public PluginReadOnlyAudioFormat
{
public:
    PluginMp3AudioFormat();
    ~PluginMp3AudioFormat() override;

    juce::Array<int> getPossibleSampleRates() override { return { 8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000 }; }
    juce::Array<int> getPossibleBitDepths() override   { return { 32 }; }

protected:
    std::unique_ptr<PluginDecodingReader> makeReader (juce::InputStream* sourceStream) override;
};
