#include "PluginDecodingSupport.h"

#include <opus/opusfile.h>

namespace
{
    // opusfile pulls bytes through these callbacks from the framework's stream.
    int opusRead (void* stream, unsigned char* buffer, int bytes)
    {
        return static_cast<juce::InputStream*> (stream)->read (buffer, bytes);
    }

    int opusSeek (void* stream, opus_int64 offset, int whence)
    {
        return plugin_decoding::seekInput (*static_cast<juce::InputStream*> (stream), offset, whence) ? 0 : -1;
    }

    opus_int64 opusTell (void* stream)
    {
        return static_cast<juce::InputStream*> (stream)->getPosition();
    }

    class OpusReader : public plugin_decoding::ForwardDecodingReader
    {
    public:
        explicit OpusReader (juce::InputStream* in)
            : ForwardDecodingReader (in, "Opus file")
        {
            OpusFileCallbacks callbacks { opusRead, opusSeek, opusTell, nullptr };
            int error = 0;
            file = op_open_callbacks (input, &callbacks, nullptr, 0, &error);

            if (file == nullptr)
                return;

            const auto total = op_pcm_total (file, -1);
            const auto channels = op_channel_count (file, -1);

            if (total < 0 || channels <= 0)
                return;

            sampleRate = 48000.0;
            bitsPerSample = 32;
            usesFloatingPointData = true;
            numChannels = (unsigned int) channels;
            lengthInSamples = total;
            valid = true;
        }

        ~OpusReader() override
        {
            if (file != nullptr)
                op_free (file);
        }

    private:
        bool seekTo (juce::int64 sample) override
        {
            return op_pcm_seek (file, sample) == 0;
        }

        juce::int64 bytePosition() override
        {
            return (juce::int64) op_raw_tell (file);
        }

        // A damaged page (a hole in the stream) is skipped, and so is a packet the decoder cannot
        // decode (a page whose checksum was made valid again over damage): the decoder has taken
        // the packet and goes on with the next, so the read always moves on. The position the
        // decoder gives the audio after it places that audio where it belongs (a position ahead
        // with nothing skipped before it is a page that lies, and the audio follows on). Any other
        // decoding error, and the end of the stream, end the decoding.
        bool decodeNext() override
        {
            // Chained streams may change their channel count from one link to the next.
            const auto linkChannels = juce::jmax (1, op_channel_count (file, -1));
            interleaved.resize ((size_t) (maxFrames * linkChannels));
            int link = 0;
            const auto got = op_read_float (file, interleaved.data(), maxFrames * linkChannels, &link);

            if (got == OP_HOLE || got == OP_EBADPACKET)
            {
                noteSkipped();
                return true;
            }

            if (got <= 0)
                return false; // the end of the stream, or a decoder error

            const auto readChannels = juce::jmax (1, op_channel_count (file, link));
            appendInterleaved (interleaved.data(), readChannels, got, plugin_decoding::startOfBlockEndingAt (op_pcm_tell (file), got));
            return true;
        }

        static constexpr int maxFrames = 5760; // 120 ms at 48 kHz, the longest Opus frame
        OggOpusFile* file = nullptr;
        std::vector<float> interleaved;
    };
}

PluginOpusAudioFormat::PluginOpusAudioFormat()
    : PluginReadOnlyAudioFormat ("Opus file", juce::StringArray (".opus"))
{
}

PluginOpusAudioFormat::~PluginOpusAudioFormat() = default;

std::unique_ptr<PluginDecodingReader> PluginOpusAudioFormat::makeReader (juce::InputStream* in)
{
    return std::make_unique<OpusReader> (in);
}
