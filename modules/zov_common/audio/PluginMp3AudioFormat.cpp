#include "PluginDecodingSupport.h"

#include <climits>
#include <cstdio>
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

            // The format stays as it started: a later frame in another channel count is converted
            // by the decoder, one at another rate ends the stream.
            mpg123_format_none (handle);
            mpg123_format (handle, rate, channels, MPG123_ENC_FLOAT_32);

            // An Info frame with the encoder's delay (as LAME and FFmpeg write it) states its file's
            // exact length, so a file cut short reads as missing audio. It speaks for its own file
            // only: files joined end to end hold more, and a damaged one may claim a frame or two.
            // Every frame header is therefore scanned once at open as well, and the longer of the
            // two lengths is the file's (without an Info frame the decoder would only guess from
            // the file size).
            long encoderDelay = -1;
            mpg123_getstate (handle, MPG123_ENC_DELAY, &encoderDelay, nullptr);
            const auto stated = encoderDelay >= 0 ? (juce::int64) mpg123_length (handle) : (juce::int64) -1;

            if (mpg123_scan (handle) != MPG123_OK)
                return;

            const auto length = juce::jmax (stated, (juce::int64) mpg123_length (handle));

            if (length < 0)
                return;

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
        bool seekTo (juce::int64 sample) override
        {
            return mpg123_seek (handle, (off_t) sample, SEEK_SET) >= 0;
        }

        bool decodeNext() override
        {
            const auto channels = (int) numChannels;
            interleaved.resize ((size_t) (maxFrames * channels));
            size_t bytes = 0;
            const auto status = mpg123_read (handle, interleaved.data(), interleaved.size() * sizeof (float), &bytes);
            const auto got = (int) (bytes / (sizeof (float) * (size_t) channels));

            if (got > 0)
                appendInterleaved (interleaved.data(), channels, got, -1);

            if (status == MPG123_NEW_FORMAT)
                return true;

            // Anything else but a full read is the end of the stream, or a decoder error.
            return status == MPG123_OK && got > 0;
        }

        static constexpr int maxFrames = 8192;
        mpg123_handle* handle = nullptr;
        std::vector<float> interleaved;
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
