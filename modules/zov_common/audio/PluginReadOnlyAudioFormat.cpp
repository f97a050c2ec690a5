bool PluginDecodingReader::finishBlock (int* const* destSamples, int numDestChannels, int startOffsetInDestBuffer,
                                        int done, int numSamples, bool ok)
{
    for (int ch = 0; ch < numDestChannels; ++ch)
        if (destSamples[ch] != nullptr && done < numSamples)
            juce::zeromem (destSamples[ch] + startOffsetInDestBuffer + done, sizeof (int) * (size_t) (numSamples - done));

    return ok;
}

void PluginDecodingReader::copyInterleaved (int* const* destSamples, int numDestChannels, int startOffsetInDestBuffer,
                                            int done, const float* interleaved, int channels, int frames)
{
    for (int ch = 0; ch < numDestChannels; ++ch)
    {
        if (destSamples[ch] == nullptr)
            continue;

        auto* dest = reinterpret_cast<float*> (destSamples[ch]) + startOffsetInDestBuffer + done;
        const auto source = juce::jmin (ch, channels - 1);

        for (int i = 0; i < frames; ++i)
            dest[i] = interleaved[(size_t) (i * channels + source)];
    }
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
