#pragma once

#include "PluginReadOnlyAudioFormat.h"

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

    /** A reader whose decoder runs forward from where its last block ended (Ogg Vorbis, Opus,
        MP3). Samples past the stated length read as silence; the stream is moved only when a block
        starts elsewhere. Audio the stream stated but did not give is missing, not silence: such a
        block reads false, its unfilled rest silent, so a length that claims more than the file
        holds never makes a caller read on through silence. */
    class ForwardDecodingReader : public PluginDecodingReader
    {
    public:
        using PluginDecodingReader::PluginDecodingReader;

        bool readSamples (int* const* destSamples, int numDestChannels, int startOffsetInDestBuffer,
                          juce::int64 startSampleInFile, int numSamples) final
        {
            int done = 0;

            const auto finish = [&] (bool ok)
            {
                return finishBlock (destSamples, numDestChannels, startOffsetInDestBuffer, done, numSamples, ok);
            };

            const auto wanted = samplesWithinLength (*this, startSampleInFile, numSamples);

            if (wanted <= 0)
                return finish (startSampleInFile >= 0);

            if (startSampleInFile != position)
            {
                if (! seekTo (startSampleInFile))
                    return finish (false);

                position = startSampleInFile;
            }

            while (done < wanted)
            {
                const auto stretch = decodeStretch (destSamples, numDestChannels, startOffsetInDestBuffer, done, wanted);
                done += stretch.frames;
                position += stretch.frames;

                if (! stretch.more)
                    break;
            }

            return finish (done == wanted);
        }

    protected:
        /** What one decoding step gave: the frames it wrote to the block, and false in `more` at
            the end of the stream or at an error it cannot read past. */
        struct Stretch
        {
            int frames = 0;
            bool more = true;
        };

        /** Moves the decoder to `sample`; false when the stream refuses. */
        virtual bool seekTo (juce::int64 sample) = 0;

        /** Decodes the next stretch into the float destinations from sample `done` on, at most
            `wanted - done` frames. */
        virtual Stretch decodeStretch (int* const* destSamples, int numDestChannels, int startOffsetInDestBuffer,
                                       int done, int wanted) = 0;

    private:
        juce::int64 position = 0;
    };
}

