#include "PluginDecodingSupport.h"

#include <algorithm>
#include <climits>
#include <iterator>
#include <optional>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mpg123.h>

namespace
{
    // libmpg123 pulls bytes through these callbacks from the framework's stream.
    mpg123_ssize_t mp3Read (void* stream, void* buffer, size_t bytes)
    {
        return static_cast<juce::InputStream*> (stream)->read (buffer, (int) std::min (bytes, (size_t) INT_MAX));
    }

    off_t mp3Seek (void* stream, off_t offset, int whence)
    {
        auto* in = static_cast<juce::InputStream*> (stream);
        return plugin_decoding::seekInput (*in, offset, whence) ? (off_t) in->getPosition() : -1;
    }

    bool initialiseLibrary()
    {
        static const bool initialised = mpg123_init() == MPG123_OK; // thread-safe once
        return initialised;
    }

    class Mp3Reader : public plugin_decoding::ForwardDecodingReader
    {
    public:
        explicit Mp3Reader (juce::InputStream* in)
            : ForwardDecodingReader (in, "MP3 file")
        {
            if (! initialiseLibrary())
                return;

            handle = mpg123_new (nullptr, nullptr);

            if (handle == nullptr)
                return;

            // Files joined end to end (each with its own Info frame) are read through: the decoder
            // would otherwise stop where the first file's Info frame says its audio ends.
            mpg123_param (handle, MPG123_ADD_FLAGS, MPG123_QUIET | MPG123_GAPLESS, 0.0);
            mpg123_param (handle, MPG123_REMOVE_FLAGS, MPG123_IGNORE_INFOFRAME, 0.0);

            if (mpg123_replace_reader_handle (handle, mp3Read, mp3Seek, nullptr) != MPG123_OK
                || mpg123_format_none (handle) != MPG123_OK)
                return;

            const long* rates = nullptr;
            size_t rateCount = 0;
            mpg123_rates (&rates, &rateCount);

            for (size_t i = 0; i < rateCount; ++i)
                mpg123_format (handle, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_FLOAT_32);

            if (mpg123_open_handle (handle, input) != MPG123_OK)
                return;

            long rate = 0;
            int channels = 0, encoding = 0;

            if (mpg123_getformat (handle, &rate, &channels, &encoding) != MPG123_OK
                || rate <= 0 || channels < 1 || channels > 2 || encoding != MPG123_ENC_FLOAT_32)
                return;

            // The format stays as it started: a later frame in another channel count or at another
            // rate (files joined end to end) is converted by the decoder.
            mpg123_format_none (handle);
            mpg123_format (handle, rate, channels, MPG123_ENC_FLOAT_32);

            // Past the first frame, the decoder looks for the next good frame header as far as the
            // file goes: a damaged stretch (a block of zeros, a sector of noise) costs the frames
            // it hides, where the decoder's default gave up after 1 KiB and ended the stream.
            // Each search moves forward through the file, so it ends at the file's end at the latest.
            mpg123_param (handle, MPG123_RESYNC_LIMIT, -1, 0.0);

            // An Info frame with the encoder's delay (as LAME and FFmpeg write it) states its file's
            // exact length, so a file cut short reads as missing audio. It speaks for its own file
            // only: files joined end to end hold more, and a damaged one may claim a frame or two.
            // Every frame header is therefore scanned once at open as well, and the longer of the
            // two lengths is the file's (without an Info frame the decoder would only guess from
            // the file size). The scan counts only the frames it finds: without an Info frame, the
            // frames a damaged stretch hid count too, as the reads will place them (else the
            // last of the audio would fall past the length).
            long encoderDelay = -1;
            mpg123_getstate (handle, MPG123_ENC_DELAY, &encoderDelay, nullptr);
            const auto stated = encoderDelay >= 0 ? (juce::int64) mpg123_length (handle) : (juce::int64) -1;

            if (mpg123_scan (handle) != MPG123_OK)
                return;

            const auto scanned = (juce::int64) mpg123_length (handle);

            if (scanned < 0)
                return;

            const auto walked = walkFrameHeaders (rate, stated < 0);

            if (! walked.has_value())
                return;

            const auto length = juce::jmax (stated, scanned + *walked);

            sampleRate = (double) rate;
            numChannels = (unsigned int) channels;
            bitsPerSample = 32;
            usesFloatingPointData = true;
            lengthInSamples = length;
            valid = true;
        }

        ~Mp3Reader() override
        {
            if (handle != nullptr)
            {
                mpg123_close (handle);
                mpg123_delete (handle);
            }
        }

    private:
        // The decoder's scan counts each frame's samples at the frame's own rate, while it hands on
        // every frame converted to the first frame's: in files joined end to end at other rates (a
        // 22.05 kHz file followed by a 44.1 kHz one) the length would claim a third more than is
        // read, or less. The frame headers are walked once more from the start as the reads will
        // walk them (nothing is decoded; each step reads a frame on, and a frame that cannot be
        // read is passed only when the stream moved): those at another rate count as long as they
        // are once converted, and with `countHoles` the samples the damaged stretches between
        // frames hide count too, as the reads place them. What that adds to the scan's length;
        // nothing when the decoder cannot go back to the start.
        std::optional<juce::int64> walkFrameHeaders (long fileRate, bool countHoles)
        {
            auto change = 0.0;

            if (mpg123_seek (handle, 0, SEEK_SET) < 0)
                return std::nullopt;

            for (;;)
            {
                const auto streamBefore = mpg123_tell_stream (handle);
                const auto status = mpg123_framebyframe_next (handle);

                if (status == MPG123_DONE)
                    break;

                if (status != MPG123_OK && status != MPG123_NEW_FORMAT)
                {
                    if (mpg123_tell_stream (handle) > streamBefore)
                        continue;

                    break;
                }

                mpg123_frameinfo2 info {};

                if (mpg123_info2 (handle, &info) != MPG123_OK || info.framesize <= 0)
                    break;

                const auto conversion = info.rate > 0 ? (double) fileRate / (double) info.rate : 1.0;
                const auto decoded = (juce::int64) std::llround ((double) mpg123_spf (handle) * conversion);
                change += (double) decoded - (double) mpg123_spf (handle);

                const auto frameStart = (juce::int64) mpg123_framepos (handle);

                if (countHoles)
                    change += (double) juce::jmax ((juce::int64) 0, samplesLostBefore (frameStart, info.framesize, decoded));

                countFrame (frameStart, info.framesize, decoded);
            }

            expectedFrameStart = -1;
            frameBytes = frameCount = 0;

            if (mpg123_seek (handle, 0, SEEK_SET) < 0)
                return std::nullopt;

            return (juce::int64) std::llround (change);
        }

        // A stretch of the file the decoder skipped: at this position of the decoder's own count
        // (which closes such gaps up), this many samples were lost.
        struct Hole
        {
            juce::int64 decoderSample;
            juce::int64 lostSamples;
        };

        bool seekTo (juce::int64 sample) override
        {
            // The decoder counts without the holes read so far: its target lies that much earlier,
            // or at a hole's start when the sample lies inside the hole.
            lostBefore = 0;

            for (const auto& hole : holes)
            {
                if (hole.decoderSample + lostBefore > sample)
                    break;

                lostBefore += hole.lostSamples;

                if (hole.decoderSample + lostBefore > sample)
                {
                    sample = hole.decoderSample + lostBefore;
                    break;
                }
            }

            expectedFrameStart = -1;
            afterDamage = false;
            std::fill (std::begin (recentPeaks), std::end (recentPeaks), 0.0f);
            garbageInRow = 0;
            const auto reached = (juce::int64) mpg123_seek (handle, (off_t) (sample - lostBefore), SEEK_SET);

            if (reached < 0)
                return false;

            decoderSample = reached;
            return true;
        }

        // Past the frame being handed on.
        juce::int64 bytePosition() override
        {
            return expectedFrameStart;
        }

        bool decodeNext() override
        {
            const auto streamBefore = mpg123_tell_stream (handle);
            off_t frameNumber = 0;
            unsigned char* audio = nullptr;
            size_t bytes = 0;
            const auto status = mpg123_decode_frame (handle, &frameNumber, &audio, &bytes);

            if (status == MPG123_NEW_FORMAT)
                return true;

            if (status == MPG123_DONE)
                return false;

            // A frame the decoder could not read: go on at the next one only when the stream
            // moved on, so that no read goes round in one place.
            if (status != MPG123_OK)
                return mpg123_tell_stream (handle) > streamBefore;

            mpg123_frameinfo2 info {};

            if (mpg123_info2 (handle, &info) != MPG123_OK || info.framesize <= 0)
                return false;

            const auto channels = (int) numChannels;
            const auto got = (int) (bytes / (sizeof (float) * (size_t) channels));
            const auto frameStart = (juce::int64) mpg123_framepos (handle);
            const auto output = (juce::int64) std::llround ((double) mpg123_spf (handle) * (info.rate > 0 ? sampleRate / (double) info.rate : 1.0));
            auto missing = noteSkippedFrames (frameStart, info.framesize, got);

            // The frame after one found past damage is missing too: half of each frame's audio
            // comes out with the next one (the transform's overlap), and its data may begin in
            // the frame before it, so the next frame carries the garbage on.
            if (missing)
            {
                afterDamage = true;
            }
            else if (afterDamage)
            {
                afterDamage = false;
                missing = true;
                noteSkipped();
            }

            countFrame (frameStart, info.framesize, output);

            const auto* samples = reinterpret_cast<const float*> (audio);

            if (! missing && louderThanAudio (samples, got * channels))
            {
                missing = true;
                noteSkipped();
            }

            if (got > 0 && ! missing)
                appendInterleaved (samples, channels, got, decoderSample + lostBefore);

            decoderSample += got;
            return true;
        }

        // Damage inside a frame's data leaves its header intact, yet that frame, and those that
        // take data or half their audio from it, decode to garbage: above full scale and far louder
        // than the music before (peaks of 7 after 0.27, which moved a tempo from 120 to 180 BPM).
        // A frame whose peak passes both full scale and 8 times the loudest of the last frames
        // handed on is garbage, read as silence and counted missing; at most three in a row, since
        // a sound that loud that goes on is the music, whose level then stands.
        bool louderThanAudio (const float* samples, int count)
        {
            auto peak = 0.0f;

            for (int i = 0; i < count; ++i)
                peak = std::max (peak, std::abs (samples[i]));

            const auto recent = *std::max_element (std::begin (recentPeaks), std::end (recentPeaks));

            if (peak > std::max (1.0f, 8.0f * recent) && garbageInRow < 3)
            {
                ++garbageInRow;
                return true;
            }

            garbageInRow = 0;
            recentPeaks[nextPeak] = peak;
            nextPeak = (nextPeak + 1) % std::size (recentPeaks);
            return false;
        }

        // Bytes between where the last frame ended and where this one starts, other than a tag
        // (files joined end to end carry each one's), were frames the decoder could not find. The
        // frame it found past them is no audio either: its header may be one the search made of
        // the damage (a header that passes, in a run of noise, with a frame of garbage behind it
        // that decoded four times louder than the music), and a real one takes part of its data
        // from the frames before it, which are lost. That frame and the skipped bytes are missing,
        // as many frames as they would hold at the frames' mean size (at least that frame), each
        // giving as many samples as the last frame before the damage gave at the file's rate (the
        // header found may be one the damage made, claiming another rate); the frame's own decoded
        // samples (`decoded`) are not handed on. The audio after them keeps its time. True when
        // this frame was found past damage.
        bool noteSkippedFrames (juce::int64 frameStart, int frameSize, int decoded)
        {
            const auto lost = samplesLostBefore (frameStart, frameSize, decoded);

            if (lost < 0)
                return false;

            lostBefore += lost;
            noteSkipped();

            if (lost > 0 && (holes.empty() || holes.back().decoderSample < decoderSample))
                holes.push_back ({ decoderSample, lost });

            return true;
        }

        // The samples lost before a frame starting at `frameStart` beyond the `decoded` ones the
        // decoder counts for it, as noteSkippedFrames counts them; -1 when the frame follows on.
        juce::int64 samplesLostBefore (juce::int64 frameStart, int frameSize, juce::int64 decoded)
        {
            if (expectedFrameStart < 0 || frameStart <= expectedFrameStart || frameCount == 0)
                return -1;

            const auto skipped = frameStart - expectedFrameStart - tagBytesAt (expectedFrameStart, frameStart);

            if (skipped <= 0)
                return -1;

            const auto meanFrameBytes = (double) frameBytes / (double) frameCount;
            const auto frames = juce::jmax (1.0, std::round ((double) (skipped + frameSize) / meanFrameBytes));
            const auto missing = juce::jmax (decoded, (juce::int64) std::llround (frames * (double) lastFrameOutput));
            return missing - decoded;
        }

        // A frame handed on (or walked) that gives `output` samples at the file's rate.
        void countFrame (juce::int64 frameStart, int frameSize, juce::int64 output)
        {
            lastFrameOutput = output;
            expectedFrameStart = frameStart + frameSize;
            frameBytes += frameSize;
            ++frameCount;
        }

        // The bytes of the tags (ID3v2, ID3v1, APE) one after the other from `at`, up to `end`.
        juce::int64 tagBytesAt (juce::int64 at, juce::int64 end)
        {
            const auto resume = input->getPosition();
            auto position = at;

            for (;;)
            {
                unsigned char head[32] {};

                if (! input->setPosition (position) || input->read (head, (int) sizeof (head)) < 10)
                    break;

                juce::int64 size = 0;

                if (std::memcmp (head, "ID3", 3) == 0)
                    size = 10 + ((juce::int64) (head[6] & 0x7f) << 21 | (head[7] & 0x7f) << 14 | (head[8] & 0x7f) << 7 | (head[9] & 0x7f))
                         + ((head[5] & 0x10) != 0 ? 10 : 0);
                else if (std::memcmp (head, "TAG", 3) == 0)
                    size = 128;
                else if (std::memcmp (head, "APETAGEX", 8) == 0)
                    size = 32 + (juce::int64) juce::ByteOrder::littleEndianInt (head + 12);

                if (size <= 0 || position + size > end)
                    break;

                position += size;
            }

            input->setPosition (resume);
            return position - at;
        }

        mpg123_handle* handle = nullptr;
        juce::int64 expectedFrameStart = -1; // the byte where the next frame should start; -1 unknown
        juce::int64 frameBytes = 0, frameCount = 0;
        juce::int64 decoderSample = 0; // where the decoder's next output starts, in its own count
        juce::int64 lostBefore = 0;    // samples lost in holes before it
        juce::int64 lastFrameOutput = 0; // samples the last frame counted gave at the file's rate
        bool afterDamage = false;      // the last frame was found past damage
        float recentPeaks[8] {};       // of the last frames handed on
        size_t nextPeak = 0;
        int garbageInRow = 0;
        std::vector<Hole> holes;
    };
}

PluginMp3AudioFormat::PluginMp3AudioFormat()
    : PluginReadOnlyAudioFormat ("MP3 file", juce::StringArray (".mp3"))
{
}

PluginMp3AudioFormat::~PluginMp3AudioFormat() = default;

std::unique_ptr<PluginDecodingReader> PluginMp3AudioFormat::makeReader (juce::InputStream* in)
{
    return std::make_unique<Mp3Reader> (in);
}
