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
        return reader.release();

    if (! deleteStreamIfOpeningFails)
        reader->input = nullptr;

    return nullptr;
}
