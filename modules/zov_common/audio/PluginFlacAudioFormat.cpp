#include "PluginDecodingSupport.h"

#include <FLAC/stream_decoder.h>
#include <climits>
#include <cmath>

namespace
{
    class FlacReader : public plugin_decoding::ForwardDecodingReader
    {
    public:
        explicit FlacReader (juce::InputStream* in)
            : ForwardDecodingReader (in, "FLAC file")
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
            opened = valid;
        }

        ~FlacReader() override
        {
            if (decoder != nullptr)
            {
                FLAC__stream_decoder_finish (decoder);
                FLAC__stream_decoder_delete (decoder);
            }
        }

    private:
        FLAC__StreamDecoder* decoder = nullptr;
        bool failed = false, haveStreamInfo = false, counting = false, opened = false;
        int streamChannels = 0, streamRate = 0, streamBits = 0;
        FLAC__uint64 statedLength = 0, countedLength = 0;

        // Set by the decoder's error report: after a frame whose checksum fails the decoder writes
        // that frame as silence, and after frames it lost it may write a silent stand-in for each
        // of them, all in the same step, before it writes the next good frame. A checksum mark is
        // taken by the next frame; a lost mark holds through the silent frames that follow and
        // ends with the first frame holding sound or with the step (a step that ends holding a
        // mark wrote nothing for it).
        enum class Damage { none, checksum, lost };
        Damage damage = Damage::none;

        // Frames cut out of the stream cleanly (every header and checksum of the rest intact)
        // bring no error report at all: the decoder finds the next frame's number too far on and
        // writes silent stand-ins for the missing frames, and for the frame it found, in one
        // step. A step writes one frame otherwise, so the silent frames of a step that writes
        // more than one are stand-ins; they wait here (their start and length, the samples being
        // zeros) until the step shows which they are.
        int stepFrames = 0;
        juce::int64 silentStart = -1, silentFrames = 0;
        juce::int64 nextSample = 0; // where the frame after the last one written starts
        juce::int64 failedStepAt = -1; // the stream position at the last step that failed
        int failedStepsInPlace = 0;

        // The target frame is written by the seek itself, trimmed to start there.
        bool seekTo (juce::int64 sample) override
        {
            stepFrames = 0;
            const auto sought = FLAC__stream_decoder_seek_absolute (decoder, (FLAC__uint64) sample);
            finishStep();

            if (sought)
                return true;

            FLAC__stream_decoder_flush (decoder);
            return false;
        }

        // Past the last frame the decoder has read.
        juce::int64 bytePosition() override
        {
            FLAC__uint64 at = 0;
            return FLAC__stream_decoder_get_decode_position (decoder, &at) ? (juce::int64) at : -1;
        }

        bool decodeNext() override
        {
            stepFrames = 0;
            auto decoded = false;

            if (FLAC__stream_decoder_get_state (decoder) != FLAC__STREAM_DECODER_END_OF_STREAM)
            {
                const auto stepped = FLAC__stream_decoder_process_single (decoder);
                const auto state = FLAC__stream_decoder_get_state (decoder);

                // A frame whose body cannot be parsed (a run of zeros or noise in its residual)
                // makes the decoder give up on it with false, yet go back to looking for the next
                // frame: damage it reads past, as long as the stream moves.
                decoded = stepped ? state != FLAC__STREAM_DECODER_ABORTED
                                  : state == FLAC__STREAM_DECODER_SEARCH_FOR_FRAME_SYNC && movesOnAfterFailedStep();
            }

            damage = Damage::none;
            finishStep();

            return decoded;
        }

        // Every failed step consumes at least the frame sync code it started from, so a run of
        // them moves through the decoder's buffered input and then the stream; this bounds the
        // failed steps at one place of the stream all the same.
        bool movesOnAfterFailedStep()
        {
            static constexpr int maxFailedStepsInPlace = 1 << 20;
            const auto at = input->getPosition();
            failedStepsInPlace = at == failedStepAt ? failedStepsInPlace + 1 : 0;
            failedStepAt = at;
            return failedStepsInPlace < maxFailedStepsInPlace;
        }

        // A silent frame that was the step's only one is audio; silent frames among several are
        // the decoder's stand-ins for frames it never found, dropped so that their span counts
        // as missing.
        void finishStep()
        {
            if (silentFrames > 0 && stepFrames == 1)
            {
                auto* const* planes = appendDecoded ((int) silentFrames, silentStart);

                for (unsigned int ch = 0; ch < numChannels; ++ch)
                    std::fill_n (planes[ch], silentFrames, 0.0f);
            }
            else if (silentFrames > 0)
            {
                noteSkipped();
            }

            silentStart = -1;
            silentFrames = 0;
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

            const auto damage = reader.damage;

            if (damage == Damage::checksum)
                reader.damage = Damage::none;

            // A frame that does not match the stream's own description is damage; while the length
            // is counted any damage fails the file, since there is no stated length to judge how
            // much of it is missing.
            if ((int) header.channels != reader.streamChannels || (int) header.sample_rate != reader.streamRate
                || header.bits_per_sample < FLAC__MIN_BITS_PER_SAMPLE || header.bits_per_sample > 32)
            {
                if (! reader.opened)
                {
                    reader.failed = true;
                    return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
                }

                return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
            }

            if (reader.counting)
            {
                reader.countedLength += header.blocksize;
                return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
            }

            // The silence the decoder writes for a damaged frame is dropped, so that the span is
            // counted as missing like any other the decoder skipped. A frame after lost ones is the
            // decoder's stand-in only when it is silent (the decoder may also have found the next
            // good frame directly); a run of lost frames has a stand-in each.
            const auto silent = [&]
            {
                for (unsigned ch = 0; ch < header.channels; ++ch)
                    for (unsigned i = 0; i < header.blocksize; ++i)
                        if (buffer[ch][i] != 0)
                            return false;

                return true;
            };

            ++reader.stepFrames;

            // Frames the stream lacks before this one (their headers intact around the gap).
            if (header.number.sample_number != reader.nextSample)
                reader.noteSkipped();

            reader.nextSample = header.number.sample_number + header.blocksize;

            if (damage == Damage::checksum || (damage == Damage::lost && silent()))
                return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;

            if (silent())
            {
                if (reader.silentFrames == 0)
                    reader.silentStart = (juce::int64) header.number.sample_number;

                reader.silentFrames += header.blocksize;
                return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
            }

            // Silent frames before sound in the same step were stand-ins.
            if (reader.silentFrames > 0)
            {
                reader.noteSkipped();
                reader.silentStart = -1;
                reader.silentFrames = 0;
            }

            reader.damage = Damage::none;

            // Scaled in floating point: shifting negative values is undefined.
            const auto scale = (float) std::ldexp (1.0, -((int) header.bits_per_sample - 1));
            auto* const* planes = reader.appendDecoded ((int) header.blocksize, (juce::int64) header.number.sample_number);

            for (int ch = 0; ch < reader.streamChannels; ++ch)
                for (unsigned i = 0; i < header.blocksize; ++i)
                    planes[ch][i] = (float) buffer[ch][i] * scale;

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

        // Damage before the audio (in the metadata, or while the length is counted) fails the file;
        // in the audio the decoder goes on at the next good frame.
        static void errorCallback (const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus status, void* client)
        {
            auto& reader = self (client);

            if (! reader.opened || reader.counting)
            {
                reader.failed = true;
            }
            else
            {
                reader.damage = status == FLAC__STREAM_DECODER_ERROR_STATUS_FRAME_CRC_MISMATCH ? Damage::checksum : Damage::lost;
                reader.noteSkipped();
            }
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
