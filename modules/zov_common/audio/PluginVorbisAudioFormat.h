#pragma once

/**
    Reads Ogg Vorbis files (".ogg") through libvorbisfile.

    The decoder trusts a stream's codec setup: a setup header that states a codebook of no
    dimensions, or one that refers to books, floors or mappings it does not hold, makes it divide by
    zero or run out of bounds while decoding. Before the decoder sees the file, the reader walks
    every page and checks the identification and setup header of each Vorbis stream in it; a file
    with a damaged setup opens no reader.

    The length is the one the last page states. A damaged page costs its own samples, silence in
    their place; once more than a tenth of the stated audio is missing, reads fail (see
    plugin_decoding::ForwardDecodingReader), so a last page that claims more than the file holds
    never makes a caller read past the audio that is there.

    A chained file (streams one after another) is read link by link at the first link's rate and
    channel count: a link at another rate is converted, and counts as long as it is once converted;
    each channel takes the link's own, the last one where the link has fewer.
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
