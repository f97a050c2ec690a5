#pragma once

/**
    Reads Ogg Vorbis files (".ogg") through libvorbisfile.

    The decoder trusts a stream's codec setup: a setup header that states a codebook of no
    dimensions, or one that refers to books, floors or mappings it does not hold, makes it divide by
    zero or run out of bounds while decoding. Before the decoder sees the file, the reader walks
    every page and checks the identification and setup header of each Vorbis stream in it; a file
    with a damaged setup opens no reader.

    The length is the one the last page states; audio the stream stated but did not give is a
    failed read, so a last page that claims more than the file holds never makes a caller read
    past the audio that is there.
*/
class PluginVorbisAudioFormat : public PluginReadOnlyAudioFormat
{
public:
    PluginVorbisAudioFormat();
    ~PluginVorbisAudioFormat() override;

    juce::Array<int> getPossibleSampleRates() override { return { 8000, 11025, 16000, 22050, 32000, 44100, 48000, 88200, 96000, 192000 }; }
    juce::Array<int> getPossibleBitDepths() override   { return { 32 }; }

    /** True when every Vorbis stream in the data has identification and setup headers the decoder
        can use safely. Reads the stream from its current position to its end. */
    static bool hasUsableHeaders (juce::InputStream& stream);

protected:
    std::unique_ptr<PluginDecodingReader> makeReader (juce::InputStream* sourceStream) override;
};
