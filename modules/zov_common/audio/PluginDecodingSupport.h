#pragma once

#include <cstdio>

/*
    What the common module's own decoders (FLAC, Ogg Vorbis, Opus, MP3) share beyond
    PluginDecodingReader; included by their sources only.
*/
namespace plugin_decoding
{
    /** Moves the stream as a C library's seek callback asks (whence SEEK_SET, SEEK_CUR or
        SEEK_END); false for a target before the start or one the stream refuses. */
    inline bool seekInput (juce::InputStream& stream, juce::int64 offset, int whence)
    {
        auto target = offset;

        if (whence == SEEK_CUR)
            target += stream.getPosition();
        else if (whence == SEEK_END)
            target += stream.getTotalLength();

        return target >= 0 && stream.setPosition (target);
    }

    /** How many of `numSamples` from `startSampleInFile` on lie within the reader's stated length
        (0 when none). */
    inline int samplesWithinLength (const juce::AudioFormatReader& reader, juce::int64 startSampleInFile, int numSamples)
    {
        return (int) juce::jlimit ((juce::int64) 0, (juce::int64) numSamples, reader.lengthInSamples - startSampleInFile);
    }
}
