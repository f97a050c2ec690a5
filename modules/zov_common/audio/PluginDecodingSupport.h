#pragma once

#include "PluginReadOnlyAudioFormat.h"

#include <algorithm>
#include <cstdio>
#include <vector>

/*
    What the common module's own decoders (FLAC, Ogg Vorbis, Opus, MP3) share beyond
    PluginDecodingReader; included by their sources only.
*/
namespace plugin_decoding
{
    /** Where a block of `frames` that a decoder says ends at `told` starts; -1 (the block follows
        on) when the decoder gives no such position: an error, or a position a damaged page made
        so far below zero that the subtraction would leave the number's range. */
    inline juce::int64 startOfBlockEndingAt (juce::int64 told, int frames)
    {
        return told >= (juce::int64) frames ? told - frames : -1;
    }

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

    /** A reader whose decoder runs forward from where its last block ended (FLAC, Ogg Vorbis, Opus,
        MP3); the stream is moved only when a block starts elsewhere. Samples past the stated length
        read as silence.

        Damage costs only the audio it hides. A stretch the decoder could not read (a damaged FLAC
        frame, an Ogg page whose checksum fails) is skipped by the decoder, which goes on at the
        next good one; where the decoder says at which position that next stretch starts, the
        span in between reads as silence at its own place. Silence rather than closing the gap up:
        the audio after it stays at its true time, so the tempo curve and the beat grid keep their
        phase and the key's start and end windows their places, while a short silence costs the key
        and level evidence no more than the missing frame itself would (the level gate drops it).
        Audio the stream stated but did not give at its end is missing in the same way, and so is
        a decoded stretch holding a sample no recording holds (isPlausibleSample): what a decoder
        made of a garbage frame reads as silence in its place.
        Missing audio is counted once per stretch of the stream; when it exceeds a tenth of the
        stated length, the file is taken as mostly damaged: that block and every later one read
        false, so a length that claims more than the file holds never makes a caller read on
        through silence. The whole missing tail is counted the moment the stream ends, before any
        of it is handed on.

        A position is only the stream's word. An Ogg page states its own (its checksum made
        valid again, it can say 10^12 samples in a file of seconds), and believed it would have
        the caller read silence for days without the decoder moving on in the file. So a skipped
        span is silence only when the decoder said on the way that it skipped something
        (noteSkipped(): a hole in the pages, a damaged or lost frame); a position past where the
        audio goes on without that is a lie, and the audio follows on where it is. Even after a
        hole, a position is believed only as far as the bytes the decoder went through since its
        last audio could hold at the stream's own rate so far (framesTheBytesCouldHold): a page
        that lies after a damaged one would otherwise still have the caller read hours of
        silence. A jump beyond that is a lie as well. */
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
                return finish (startSampleInFile >= 0 && ! mostlyMissing);

            if (mostlyMissing)
                return finish (false);

            if (! moveTo (startSampleInFile))
                return finish (false);

            while (done < wanted)
            {
                if (waitingFrames() > 0)
                {
                    const auto next = waitingStart + waitingOffset;

                    if (next > position) // a span the decoder skipped
                    {
                        const auto silent = (int) juce::jmin (next - position, (juce::int64) (wanted - done));
                        clearFrames (destSamples, numDestChannels, startOffsetInDestBuffer, done, silent);
                        done += silent;
                        position += silent;
                    }
                    else if (next < position) // audio placed before where reading already is
                    {
                        dropWaiting ((int) juce::jmin (position - next, (juce::int64) waitingFrames()));
                    }
                    else
                    {
                        const auto count = juce::jmin (wanted - done, waitingFrames());
                        copyWaiting (destSamples, numDestChannels, startOffsetInDestBuffer, done, count);
                        done += count;
                        position += count;
                    }

                    continue;
                }

                if (ended)
                {
                    // The rest of the stated length is missing: silence when little is missing
                    // all told.
                    countMissing (position, lengthInSamples);

                    if (mostlyMissing)
                        return finish (false);

                    position += wanted - done;
                    return finish (true); // the rest of the block cleared

                }

                clearWaiting();

                if (byteMark < 0)
                    byteMark = bytePosition();

                ended = ! decodeNext();

                if (waitingFrames() > 0)
                {
                    countMissing (position, waitingStart);
                    silenceIfGarbage();
                }

                if (mostlyMissing)
                    return finish (false);
            }

            return finish (true);
        }

    protected:
        /** Moves the decoder to `sample`; false when the stream refuses. */
        virtual bool seekTo (juce::int64 sample) = 0;

        /** Decodes the next stretch of the stream and hands it on through appendDecoded(); false at
            the end of the stream or at an error it cannot read past (what it appended before
            saying so still counts). */
        virtual bool decodeNext() = 0;

        /** Says that the decoder skipped part of the stream since it last handed on audio (a hole
            in the pages, a damaged or lost frame): the next position past the expected one is
            believed once, and the span up to it is silence. */
        void noteSkipped() noexcept { skipped = true; }

        /** How far into the file the decoder has taken its input, in bytes, as it stands while
            it hands audio on (the end of the page or frame it came from); -1 when it cannot say. */
        virtual juce::int64 bytePosition() = 0;

        /** Room for `frames` more decoded frames of every channel (the reader's channel count),
            after those appended since decodeNext() was called. `start` is the stream position of
            the first of them when the decoder knows it (a position past the expected one leaves a
            skipped span when noteSkipped() came first, else the frames follow on); -1, or any
            frames after the first stretch of a call, follow on. Returns the planes to fill. */
        float* const* appendDecoded (int frames, juce::int64 start)
        {
            const auto byte = bytePosition();
            const auto bytesSinceAudio = byte >= 0 && byteMark >= 0 ? byte - byteMark : (juce::int64) -1;

            if (waitingFrames() == 0)
            {
                const auto expected = seeking ? seekTarget : position;

                if (start > expected && skipped && start - expected <= framesTheBytesCouldHold (bytesSinceAudio))
                    skipped = false;
                else if (start < 0 || start > expected)
                    start = expected;

                waitingStart = start;
            }

            // The stream's own rate: every frame it gave against the bytes it took for them.
            if (bytesSinceAudio > 0)
                bytesDecoded += bytesSinceAudio;

            framesDecoded += frames;
            byteMark = byte;

            const auto end = waitingFrames();
            waiting.resize ((size_t) juce::jmax (1, (int) numChannels));
            planes.resize (waiting.size());

            for (size_t ch = 0; ch < waiting.size(); ++ch)
            {
                waiting[ch].resize ((size_t) (end + frames));
                planes[ch] = waiting[ch].data() + end;
            }

            return planes.data();
        }

        /** Appends `frames` frames of `channels` planar or interleaved channels; a channel of the
            reader past the source's last takes the last. */
        void appendPlanar (const float* const* source, int channels, int frames, juce::int64 start)
        {
            auto* const* dest = appendDecoded (frames, start);

            for (int ch = 0; ch < (int) numChannels; ++ch)
                std::copy (source[juce::jmin (ch, channels - 1)], source[juce::jmin (ch, channels - 1)] + frames, dest[ch]);
        }

        void appendInterleaved (const float* source, int channels, int frames, juce::int64 start)
        {
            auto* const* dest = appendDecoded (frames, start);

            for (int ch = 0; ch < (int) numChannels; ++ch)
            {
                const auto from = juce::jmin (ch, channels - 1);

                for (int i = 0; i < frames; ++i)
                    dest[ch][i] = source[(size_t) (i * channels + from)];
            }
        }

    private:
        juce::int64 position = 0;       // where the caller's next block is expected
        juce::int64 countedTo = 0;      // missing audio before this position is counted
        juce::int64 missing = 0;
        bool ended = false, mostlyMissing = false;
        bool skipped = false;             // the decoder skipped part of the stream (noteSkipped)
        bool seeking = false;             // inside seekTo(), whose audio starts at seekTarget
        juce::int64 seekTarget = 0;

        // The decoder's byte position when it last handed audio on (or began decoding); -1 unknown.
        juce::int64 byteMark = -1;
        juce::int64 framesDecoded = 0, bytesDecoded = 0;

        // The most frames `bytes` of this stream can hold: its mean rate so far with a wide margin
        // (a quiet passage takes far fewer bytes than the mean), or, before the stream has given a
        // rate, several times what a byte of music takes in any of these formats at the lowest
        // usual bitrates. None for bytes the decoder cannot account for.
        juce::int64 framesTheBytesCouldHold (juce::int64 bytes) const noexcept
        {
            constexpr double margin = 16.0, framesPerByteUnknownRate = 64.0;

            if (bytes <= 0)
                return 0;

            const auto framesPerByte = framesDecoded > 0 && bytesDecoded > 0
                                     ? margin * (double) framesDecoded / (double) bytesDecoded
                                     : framesPerByteUnknownRate;

            return (juce::int64) juce::jmin ((double) bytes * framesPerByte, 0x1p62);
        }

        // Decoded frames not yet handed on, per channel; waitingOffset of them are used up, and
        // frame 0 stands at stream position waitingStart.
        std::vector<std::vector<float>> waiting;
        std::vector<float*> planes;
        int waitingOffset = 0;
        juce::int64 waitingStart = 0;

        int waitingFrames() const noexcept
        {
            return waiting.empty() ? 0 : (int) waiting.front().size() - waitingOffset;
        }

        void dropWaiting (int frames) noexcept { waitingOffset += frames; }

        void clearWaiting()
        {
            for (auto& channel : waiting)
                channel.clear();

            waitingOffset = 0;
        }

        void copyWaiting (int* const* destSamples, int numDestChannels, int startOffsetInDestBuffer, int done, int count)
        {
            for (int ch = 0; ch < numDestChannels; ++ch)
            {
                if (destSamples[ch] == nullptr)
                    continue;

                const auto& source = waiting[(size_t) juce::jmin (ch, (int) waiting.size() - 1)];
                std::copy (source.begin() + waitingOffset, source.begin() + waitingOffset + count,
                           reinterpret_cast<float*> (destSamples[ch]) + startOffsetInDestBuffer + done);
            }

            dropWaiting (count);
        }

        // Counts the stated audio from `from` to `to` as missing, once.
        void countMissing (juce::int64 from, juce::int64 to)
        {
            from = juce::jmax (from, countedTo);
            to = juce::jmin (to, lengthInSamples);

            if (to <= from)
                return;

            missing += to - from;
            countedTo = to;
            mostlyMissing = mostlyMissing || (double) missing > maxMissingShare * (double) lengthInSamples;
        }

        // A decoded stretch with a sample no recording holds is garbage: silence, counted missing.
        void silenceIfGarbage()
        {
            const auto garbage = std::any_of (waiting.begin(), waiting.end(), [] (const std::vector<float>& channel)
            {
                return ! std::all_of (channel.begin(), channel.end(), isPlausibleSample);
            });

            if (! garbage)
                return;

            for (auto& channel : waiting)
                std::fill (channel.begin(), channel.end(), 0.0f);

            countMissing (juce::jmax (position, waitingStart), waitingStart + waitingFrames());
        }

        // Readies the decoder for a block from `sample` on: what waits is skipped up to it, or
        // the stream is moved there.
        bool moveTo (juce::int64 sample)
        {
            if (sample == position)
                return true;

            if (sample > position && sample <= waitingStart + waitingOffset + waitingFrames())
            {
                const auto next = waitingStart + waitingOffset;

                if (sample > next)
                    dropWaiting ((int) (sample - next));

                position = sample;
                return true;
            }

            clearWaiting();
            ended = false;
            byteMark = -1;
            seeking = true;
            seekTarget = sample;
            const auto moved = seekTo (sample);
            seeking = false;
            skipped = false; // what the decoder skipped before the target is not this read's

            if (! moved)
                return false;

            position = sample;
            return true;
        }
    };
}

