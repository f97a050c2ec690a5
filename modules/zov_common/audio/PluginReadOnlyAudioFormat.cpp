bool PluginDecodingReader::finishBlock (int* const* destSamples, int numDestChannels, int startOffsetInDestBuffer,
                                        int done, int numSamples, bool ok)
{
    clearFrames (destSamples, numDestChannels, startOffsetInDestBuffer, done, numSamples - done);
    return ok;
}

void PluginDecodingReader::clearFrames (int* const* destSamples, int numDestChannels, int startOffsetInDestBuffer,
                                        int done, int count)
{
    for (int ch = 0; ch < numDestChannels; ++ch)
        if (destSamples[ch] != nullptr && count > 0)
            juce::zeromem (destSamples[ch] + startOffsetInDestBuffer + done, sizeof (int) * (size_t) count);
}

namespace
{
    // The most frames one byte of a stream can carry in any of these formats (an Opus packet of
    // one byte and its lacing value for 120 ms, a FLAC frame of a few bytes for 65535 samples, a
    // Vorbis packet of a byte for half its longest block): a stated length beyond this many per
    // byte of the file is a header that lies.
    constexpr juce::int64 maxFramesPerByte = 8192;
}

juce::AudioFormatReader* PluginReadOnlyAudioFormat::createReaderFor (juce::InputStream* in, bool deleteStreamIfOpeningFails)
{
    auto reader = makeReader (in);

    if (reader == nullptr)
    {
        if (deleteStreamIfOpeningFails)
            delete in;

        return nullptr;
    }

    if (reader->isValid())
    {
        // What the file could hold caps the stated length; the missing audio past what it really
        // gives then fails the read at the stream's end, as for any cut file.
        if (const auto bytes = in->getTotalLength(); bytes > 0 && bytes < std::numeric_limits<juce::int64>::max() / maxFramesPerByte)
            reader->lengthInSamples = juce::jmin (reader->lengthInSamples, bytes * maxFramesPerByte);

        return reader.release();
    }

    if (! deleteStreamIfOpeningFails)
        reader->input = nullptr;

    return nullptr;
}
