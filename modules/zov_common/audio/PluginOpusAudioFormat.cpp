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

    class OpusReader : public PluginDecodingReader
    {
    public:
        explicit OpusReader (juce::InputStream* in)
            : PluginDecodingReader (in, "Opus file")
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

        bool readSamples (int* const* destSamples, int numDestChannels, int startOffsetInDestBuffer,
                          juce::int64 startSampleInFile, int numSamples) override
        {
            // Regions past the end read as silence. A damaged stretch (a hole in the stream) is
            // skipped as the decoder allows; any other decoding error, and the end of the stream
            // before the length its last page states, stop with false, leaving the rest of the
            // block silent rather than stale: a last page that claims more than the file holds
            // never makes a caller read on through silence.
            int done = 0;

            const auto finish = [&] (bool ok)
            {
                return finishBlock (destSamples, numDestChannels, startOffsetInDestBuffer, done, numSamples, ok);
            };

            const auto wanted = plugin_decoding::samplesWithinLength (*this, startSampleInFile, numSamples);

            if (wanted <= 0)
                return finish (startSampleInFile >= 0);

            if (startSampleInFile != position)
            {
                if (op_pcm_seek (file, startSampleInFile) != 0)
                    return finish (false);

                position = startSampleInFile;
            }

            while (done < wanted)
            {
                // Chained streams may change their channel count from one link to the next.
                const auto linkChannels = juce::jmax (1, op_channel_count (file, -1));
                const auto frames = juce::jmin (wanted - done, maxFrames);
                interleaved.resize ((size_t) (maxFrames * linkChannels));
                int link = 0;
                const auto got = op_read_float (file, interleaved.data(), frames * linkChannels, &link);

                if (got == OP_HOLE)
                    continue;

                if (got <= 0)
                    break; // the end of the stream, or a decoder error

                const auto copied = juce::jmin (got, frames);
                const auto readChannels = juce::jmax (1, op_channel_count (file, link));

                copyInterleaved (destSamples, numDestChannels, startOffsetInDestBuffer, done, interleaved.data(), readChannels, copied);

                done += copied;
                position += copied;
            }

            return finish (done == wanted);
        }

    private:
        static constexpr int maxFrames = 5760; // 120 ms at 48 kHz, the longest Opus frame
        OggOpusFile* file = nullptr;
        juce::int64 position = 0;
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
