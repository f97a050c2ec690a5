#include "PluginDecodingSupport.h"

#include <FLAC/stream_decoder.h>
#include <climits>
#include <cmath>

namespace
{
    class FlacReader : public PluginDecodingReader
    {
    public:
        explicit FlacReader (juce::InputStream* in)
            : PluginDecodingReader (in, "FLAC file")
        {
            decoder = FLAC__stream_decoder_new();

            if (decoder == nullptr)
                return;

            FLAC__stream_decoder_set_md5_checking (decoder, false);

            if (FLAC__stream_decoder_init_stream (decoder, readCallback, seekCallback, tellCallback, lengthCallback,
                                                  eofCallback, writeCallback, metadataCallback, errorCallback, this)
                != FLAC__STREAM_DECODER_INIT_STATUS_OK)
                return;

            if (! FLAC__stream_decoder_process_until_end_of_metadata (decoder) || ! haveStreamInfo || failed)
                return;

            if (streamChannels < 1 || streamChannels > FLAC__MAX_CHANNELS || streamRate <= 0
                || streamBits < FLAC__MIN_BITS_PER_SAMPLE || streamBits > 32)
                return;

            if (statedLength == 0 && ! countSamples())
                return;

            sampleRate = (double) streamRate;
            numChannels = (unsigned int) streamChannels;
            bitsPerSample = (unsigned int) streamBits;
            usesFloatingPointData = true;
            lengthInSamples = (juce::int64) statedLength;
            valid = lengthInSamples > 0;
        }

        ~FlacReader() override
        {
            if (decoder != nullptr)
            {
                FLAC__stream_decoder_finish (decoder);
                FLAC__stream_decoder_delete (decoder);
            }
        }

        bool readSamples (int* const* destSamples, int numDestChannels, int startOffsetInDestBuffer,
                          juce::int64 startSampleInFile, int numSamples) override
        {
            int done = 0;

            const auto finish = [&] (bool ok)
            {
                return finishBlock (destSamples, numDestChannels, startOffsetInDestBuffer, done, numSamples, ok);
            };

            const auto wanted = plugin_decoding::samplesWithinLength (*this, startSampleInFile, numSamples);

            if (failed)
                return finish (false);

            if (wanted <= 0)
                return finish (startSampleInFile >= 0);

            // Decoded samples waiting in `pending` start at pendingStart.
            const auto pendingEnd = pendingStart + pendingFrames();

            if (startSampleInFile < pendingStart || startSampleInFile > pendingEnd)
            {
                clearPending();

                if (! FLAC__stream_decoder_seek_absolute (decoder, (FLAC__uint64) startSampleInFile))
                {
                    FLAC__stream_decoder_flush (decoder);
                    return finish (false);
                }

                // The seek decoded the frame holding the target, trimmed to start there.
                pendingStart = startSampleInFile;
            }
            else
            {
                dropPending ((int) (startSampleInFile - pendingStart));
            }

            while (done < wanted && ! failed)
            {
                if (pendingFrames() == 0)
                {
                    if (FLAC__stream_decoder_get_state (decoder) == FLAC__STREAM_DECODER_END_OF_STREAM
                        || ! FLAC__stream_decoder_process_single (decoder)
                        || (pendingFrames() == 0 && FLAC__stream_decoder_get_state (decoder) == FLAC__STREAM_DECODER_END_OF_STREAM))
                        break;

                    continue;
                }

                const auto count = juce::jmin (wanted - done, pendingFrames());

                for (int ch = 0; ch < numDestChannels; ++ch)
                {
                    if (destSamples[ch] == nullptr)
                        continue;

                    auto* dest = reinterpret_cast<float*> (destSamples[ch]) + startOffsetInDestBuffer + done;
                    const auto& source = pending[(size_t) juce::jmin (ch, streamChannels - 1)];
                    std::copy (source.begin() + pendingOffset, source.begin() + pendingOffset + count, dest);
                }

                done += count;
                dropPending (count);
            }

            return finish (done == wanted && ! failed);
        }

    private:
        FLAC__StreamDecoder* decoder = nullptr;
        bool failed = false, haveStreamInfo = false, counting = false;
        int streamChannels = 0, streamRate = 0, streamBits = 0;
        FLAC__uint64 statedLength = 0, countedLength = 0;

        // Decoded float samples per channel; the first pendingOffset of them are used up.
        std::vector<std::vector<float>> pending;
        int pendingOffset = 0;
        juce::int64 pendingStart = 0;

        int pendingFrames() const noexcept
        {
            return pending.empty() ? 0 : (int) pending.front().size() - pendingOffset;
        }

        void dropPending (int frames) noexcept
        {
            pendingOffset += frames;
            pendingStart += frames;
        }

        void clearPending()
        {
            for (auto& channel : pending)
                channel.clear();

            pendingOffset = 0;
        }

        // Decodes the whole stream once to find a length STREAMINFO does not state.
        bool countSamples()
        {
            counting = true;
            const auto decoded = FLAC__stream_decoder_process_until_end_of_stream (decoder);
            counting = false;

            if (! decoded || failed || countedLength == 0 || ! FLAC__stream_decoder_reset (decoder))
                return false;

            statedLength = countedLength;
            return FLAC__stream_decoder_process_until_end_of_metadata (decoder) && ! failed;
        }

        static FlacReader& self (void* client) { return *static_cast<FlacReader*> (client); }

        static FLAC__StreamDecoderReadStatus readCallback (const FLAC__StreamDecoder*, FLAC__byte buffer[], size_t* bytes, void* client)
        {
            auto* in = self (client).input;
            const auto got = in->read (buffer, (int) std::min (*bytes, (size_t) INT_MAX));

            if (got < 0)
                return FLAC__STREAM_DECODER_READ_STATUS_ABORT;

            *bytes = (size_t) got;
            return got == 0 ? FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM : FLAC__STREAM_DECODER_READ_STATUS_CONTINUE;
        }

        static FLAC__StreamDecoderSeekStatus seekCallback (const FLAC__StreamDecoder*, FLAC__uint64 offset, void* client)
        {
            return self (client).input->setPosition ((juce::int64) offset) ? FLAC__STREAM_DECODER_SEEK_STATUS_OK
                                                                          : FLAC__STREAM_DECODER_SEEK_STATUS_ERROR;
        }

        static FLAC__StreamDecoderTellStatus tellCallback (const FLAC__StreamDecoder*, FLAC__uint64* offset, void* client)
        {
            *offset = (FLAC__uint64) self (client).input->getPosition();
            return FLAC__STREAM_DECODER_TELL_STATUS_OK;
        }

        static FLAC__StreamDecoderLengthStatus lengthCallback (const FLAC__StreamDecoder*, FLAC__uint64* length, void* client)
        {
            const auto total = self (client).input->getTotalLength();

            if (total < 0)
                return FLAC__STREAM_DECODER_LENGTH_STATUS_UNSUPPORTED;

            *length = (FLAC__uint64) total;
            return FLAC__STREAM_DECODER_LENGTH_STATUS_OK;
        }

        static FLAC__bool eofCallback (const FLAC__StreamDecoder*, void* client)
        {
            return self (client).input->isExhausted();
        }

        static FLAC__StreamDecoderWriteStatus writeCallback (const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                                             const FLAC__int32* const buffer[], void* client)
        {
            auto& reader = self (client);
            const auto& header = frame->header;

            // A frame that does not match the stream's own description is damage.
            if ((int) header.channels != reader.streamChannels || (int) header.sample_rate != reader.streamRate
                || header.bits_per_sample < FLAC__MIN_BITS_PER_SAMPLE || header.bits_per_sample > 32)
            {
                reader.failed = true;
                return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
            }

            if (reader.counting)
            {
                reader.countedLength += header.blocksize;
                return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
            }

            // Scaled in floating point: shifting negative values is undefined.
            const auto scale = (float) std::ldexp (1.0, -((int) header.bits_per_sample - 1));
            reader.pending.resize ((size_t) reader.streamChannels);

            for (int ch = 0; ch < reader.streamChannels; ++ch)
            {
                auto& channel = reader.pending[(size_t) ch];
                channel.erase (channel.begin(), channel.begin() + reader.pendingOffset);

                for (unsigned i = 0; i < header.blocksize; ++i)
                    channel.push_back ((float) buffer[ch][i] * scale);
            }

            reader.pendingOffset = 0;
            return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
        }

        static void metadataCallback (const FLAC__StreamDecoder*, const FLAC__StreamMetadata* metadata, void* client)
        {
            auto& reader = self (client);

            if (metadata->type != FLAC__METADATA_TYPE_STREAMINFO)
                return;

            const auto& info = metadata->data.stream_info;
            reader.haveStreamInfo = true;
            reader.streamChannels = (int) info.channels;
            reader.streamRate = (int) info.sample_rate;
            reader.streamBits = (int) info.bits_per_sample;
            reader.statedLength = info.total_samples;
        }

        static void errorCallback (const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void* client)
        {
            self (client).failed = true;
        }
    };
}

PluginFlacAudioFormat::PluginFlacAudioFormat()
    : PluginReadOnlyAudioFormat ("FLAC file", juce::StringArray (".flac"))
{
}

PluginFlacAudioFormat::~PluginFlacAudioFormat() = default;

std::unique_ptr<PluginDecodingReader> PluginFlacAudioFormat::makeReader (juce::InputStream* in)
{
    return std::make_unique<FlacReader> (in);
}
