#include "PluginDecodingSupport.h"

#define OV_EXCLUDE_STATIC_CALLBACKS
#include <ogg/ogg.h>
#include <vorbis/vorbisfile.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <vector>

namespace
{
    // libvorbisfile pulls bytes through these callbacks from the framework's stream.
    size_t vorbisRead (void* buffer, size_t size, size_t count, void* stream)
    {
        const auto bytes = juce::jmin (size * count, (size_t) std::numeric_limits<int>::max());
        const auto got = static_cast<juce::InputStream*> (stream)->read (buffer, (int) bytes);
        return size == 0 ? 0 : (size_t) juce::jmax (0, got) / size;
    }

    int vorbisSeek (void* stream, ogg_int64_t offset, int whence)
    {
        return plugin_decoding::seekInput (*static_cast<juce::InputStream*> (stream), offset, whence) ? 0 : -1;
    }

    long vorbisTell (void* stream)
    {
        return (long) static_cast<juce::InputStream*> (stream)->getPosition();
    }

    // Reads a Vorbis packet's fields: least significant bit first, as the format packs them. A
    // read past the packet's end sets `overrun` and gives 0.
    class PacketBits
    {
    public:
        PacketBits (const unsigned char* packet, long size) : data (packet), bits ((juce::int64) juce::jmax (0L, size) * 8) {}

        juce::uint32 read (int count)
        {
            if (count == 0)
                return 0;

            if (position + count > bits)
            {
                overrun = true;
                position = bits;
                return 0;
            }

            juce::uint32 value = 0;

            for (int i = 0; i < count; ++i, ++position)
                if ((data[position >> 3] >> (position & 7)) & 1)
                    value |= (juce::uint32) 1 << i;

            return value;
        }

        void skip (juce::int64 count)
        {
            if (count < 0 || position + count > bits)
            {
                overrun = true;
                position = bits;
                return;
            }

            position += count;
        }

        juce::int64 bitsLeft() const noexcept { return bits - position; }

        bool overrun = false;

    private:
        const unsigned char* data;
        juce::int64 bits;
        juce::int64 position = 0;
    };

    // The number of bits needed to write `value` (0 for 0).
    int bitsFor (juce::uint32 value)
    {
        int count = 0;

        for (; value != 0; value >>= 1)
            ++count;

        return count;
    }

    // The largest r with r^dimensions <= entries: the value count of a lookup of type 1.
    juce::int64 latticeValues (juce::int64 entries, juce::int64 dimensions)
    {
        const auto power = [dimensions] (juce::int64 r)
        {
            juce::int64 product = 1;

            for (juce::int64 d = 0; d < dimensions; ++d)
            {
                product *= r;

                if (product > (1 << 24))
                    return product;
            }

            return product;
        };

        auto r = (juce::int64) std::floor (std::pow ((double) entries, 1.0 / (double) dimensions));

        while (r > 0 && power (r) > entries)
            --r;

        while (power (r + 1) <= entries)
            ++r;

        return r;
    }

    bool hasVorbisSignature (const ogg_packet& packet, unsigned char type)
    {
        return packet.bytes >= 7 && packet.packet[0] == type && std::memcmp (packet.packet + 1, "vorbis", 6) == 0;
    }

    // The identification header's channel count, or 0 when the header is no usable one.
    int identificationChannels (const ogg_packet& packet)
    {
        if (! hasVorbisSignature (packet, 1) || packet.bytes < 30)
            return 0;

        PacketBits bits (packet.packet + 7, packet.bytes - 7);
        const auto version = bits.read (32);
        const auto channels = bits.read (8);
        const auto rate = bits.read (32);
        bits.skip (96);
        const auto shortBlock = 1 << bits.read (4);
        const auto longBlock = 1 << bits.read (4);
        const auto framing = bits.read (1);

        if (bits.overrun || version != 0 || channels < 1 || rate < 1 || framing != 1
            || shortBlock < 64 || longBlock > 8192 || shortBlock > longBlock)
            return 0;

        return (int) channels;
    }

    // Whether the codeword lengths (0 for an unused entry) make a code the decoder can build, by
    // the decoder's own assignment of codewords in entry order: the tree may be neither
    // overpopulated nor, unless it is the one-entry code, underpopulated. The decoder gives up on
    // a book it cannot build, but asked to decode again it goes on with that book emptied, and a
    // book of no dimensions makes it divide by zero.
    bool buildsACode (const std::vector<juce::uint8>& lengths)
    {
        juce::uint32 marker[33] {};
        int used = 0;

        for (const auto length : lengths)
        {
            if (length == 0)
                continue;

            auto entry = marker[length];

            if (length < 32 && (entry >> length) != 0)
                return false; // overpopulated

            ++used;

            for (int j = length; j > 0; --j)
            {
                if ((marker[j] & 1) != 0)
                {
                    if (j == 1)
                        ++marker[1];
                    else
                        marker[j] = marker[j - 1] << 1;

                    break;
                }

                ++marker[j];
            }

            for (int j = length + 1; j < 33; ++j)
            {
                if ((marker[j] >> 1) != entry)
                    break;

                entry = marker[j];
                marker[j] = marker[j - 1] << 1;
            }
        }

        if (used == 0 || (used == 1 && marker[2] == 2))
            return true;

        for (int i = 1; i < 33; ++i)
            if ((marker[i] & (0xffffffffu >> (32 - i))) != 0)
                return false; // underpopulated

        return true;
    }

    bool readCodebook (PacketBits& bits)
    {
        if (bits.read (24) != 0x564342)
            return false;

        const auto dimensions = (juce::int64) bits.read (16);
        const auto entries = (juce::int64) bits.read (24);

        // A book of no dimensions makes the decoder divide by zero; one without entries decodes
        // nothing.
        if (dimensions < 1 || entries < 1)
            return false;

        std::vector<juce::uint8> lengths;

        if (bits.read (1) == 0) // lengths entry by entry
        {
            const auto sparse = bits.read (1) != 0;

            // Every entry takes at least a bit: more entries than bits left is damage, found
            // before their lengths are allocated.
            if (entries > bits.bitsLeft())
                return false;

            lengths.resize ((size_t) entries);

            for (auto& length : lengths)
                if (! sparse || bits.read (1) != 0)
                    length = (juce::uint8) (bits.read (5) + 1);
        }
        else // lengths in runs
        {
            lengths.resize ((size_t) entries);
            auto length = (int) bits.read (5) + 1;

            for (juce::int64 entry = 0; entry < entries && ! bits.overrun; ++length)
            {
                if (length > 32)
                    return false;

                const auto run = (juce::int64) bits.read (bitsFor ((juce::uint32) (entries - entry)));

                if (entry + run > entries)
                    return false;

                std::fill_n (lengths.begin() + (std::ptrdiff_t) entry, run, (juce::uint8) length);
                entry += run;
            }
        }

        if (bits.overrun || ! buildsACode (lengths))
            return false;

        const auto lookup = bits.read (4);

        if (lookup == 1 || lookup == 2)
        {
            bits.skip (64); // minimum and delta
            const auto valueBits = (juce::int64) bits.read (4) + 1;
            bits.read (1);
            const auto values = lookup == 1 ? latticeValues (entries, dimensions) : entries * dimensions;
            bits.skip (values * valueBits);
        }
        else if (lookup != 0)
        {
            return false;
        }

        return ! bits.overrun;
    }

    bool readFloor (PacketBits& bits, juce::uint32 books)
    {
        const auto type = bits.read (16);

        if (type == 0)
        {
            bits.skip (8 + 16 + 16 + 6 + 8);
            const auto count = bits.read (4) + 1;

            for (juce::uint32 i = 0; i < count; ++i)
                if (bits.read (8) >= books)
                    return false;

            return ! bits.overrun;
        }

        if (type != 1)
            return false;

        const auto partitions = bits.read (5);
        juce::uint32 classOf[32] {};
        juce::uint32 classes = 0;

        for (juce::uint32 i = 0; i < partitions; ++i)
        {
            classOf[i] = bits.read (4);
            classes = juce::jmax (classes, classOf[i] + 1);
        }

        juce::uint32 dimensionsOf[16] {};

        for (juce::uint32 c = 0; c < classes; ++c)
        {
            dimensionsOf[c] = bits.read (3) + 1;
            const auto subclasses = bits.read (2);

            if (subclasses != 0 && bits.read (8) >= books)
                return false;

            for (juce::uint32 s = 0; s < (1u << subclasses); ++s)
                if (bits.read (8) > books) // stored plus one; 0 means none
                    return false;
        }

        bits.read (2);
        const auto rangeBits = (int) bits.read (4);

        for (juce::uint32 i = 0; i < partitions; ++i)
            bits.skip ((juce::int64) dimensionsOf[classOf[i]] * rangeBits);

        return ! bits.overrun;
    }

    bool readResidue (PacketBits& bits, juce::uint32 books)
    {
        if (bits.read (16) > 2)
            return false;

        bits.skip (24 + 24 + 24);
        const auto classifications = bits.read (6) + 1;

        if (bits.read (8) >= books)
            return false;

        std::vector<juce::uint32> cascade (classifications);

        for (auto& stages : cascade)
        {
            stages = bits.read (3);

            if (bits.read (1) != 0)
                stages |= bits.read (5) << 3;
        }

        for (auto stages : cascade)
            for (int stage = 0; stage < 8; ++stage)
                if ((stages >> stage) & 1)
                    if (bits.read (8) >= books)
                        return false;

        return ! bits.overrun;
    }

    bool readMapping (PacketBits& bits, int channels, juce::uint32 floors, juce::uint32 residues)
    {
        if (bits.read (16) != 0)
            return false;

        const auto submaps = bits.read (1) != 0 ? bits.read (4) + 1 : 1u;

        if (bits.read (1) != 0)
        {
            const auto steps = bits.read (8) + 1;
            const auto channelBits = bitsFor ((juce::uint32) channels - 1);

            for (juce::uint32 i = 0; i < steps; ++i)
            {
                const auto magnitude = bits.read (channelBits);
                const auto angle = bits.read (channelBits);

                if (magnitude == angle || magnitude >= (juce::uint32) channels || angle >= (juce::uint32) channels)
                    return false;
            }
        }

        if (bits.read (2) != 0)
            return false;

        if (submaps > 1)
            for (int ch = 0; ch < channels; ++ch)
                if (bits.read (4) >= submaps)
                    return false;

        for (juce::uint32 i = 0; i < submaps; ++i)
        {
            bits.read (8);

            if (bits.read (8) >= floors || bits.read (8) >= residues)
                return false;
        }

        return ! bits.overrun;
    }

    // Walks the whole setup header: every part must be there, well-formed and refer only to parts
    // that exist.
    bool isUsableSetup (const ogg_packet& packet, int channels)
    {
        if (! hasVorbisSignature (packet, 5))
            return false;

        PacketBits bits (packet.packet + 7, packet.bytes - 7);
        const auto books = bits.read (8) + 1;

        for (juce::uint32 i = 0; i < books; ++i)
            if (! readCodebook (bits))
                return false;

        const auto timeCount = bits.read (6) + 1;

        for (juce::uint32 i = 0; i < timeCount; ++i)
            if (bits.read (16) != 0)
                return false;

        const auto floors = bits.read (6) + 1;

        for (juce::uint32 i = 0; i < floors; ++i)
            if (! readFloor (bits, books))
                return false;

        const auto residues = bits.read (6) + 1;

        for (juce::uint32 i = 0; i < residues; ++i)
            if (! readResidue (bits, books))
                return false;

        const auto mappings = bits.read (6) + 1;

        for (juce::uint32 i = 0; i < mappings; ++i)
            if (! readMapping (bits, channels, floors, residues))
                return false;

        const auto modes = bits.read (6) + 1;

        for (juce::uint32 i = 0; i < modes; ++i)
        {
            bits.read (1);

            if (bits.read (16) != 0 || bits.read (16) != 0 || bits.read (8) >= mappings)
                return false;
        }

        return bits.read (1) == 1 && ! bits.overrun;
    }

    // One logical stream's header check while the pages go by.
    struct HeaderCheck
    {
        ogg_stream_state stream {};
        int packets = 0;
        int channels = 0;
        bool vorbis = true;
    };

    /** Converts one link of a chained stream to the first link's rate, from the link's start on,
        one channel of the file per converter. The converter holds back the last part of what it
        was given; finish() draws it out with silence after the link. */
    class LinkResampler
    {
    public:
        LinkResampler (double linkRate, double fileRate, int channels, int maxFrames)
            : ratio (fileRate / linkRate), input ((size_t) maxFrames), planes ((size_t) channels),
              outputPlanes ((size_t) channels)
        {
            for (int ch = 0; ch < channels; ++ch)
            {
                converters.push_back (std::make_unique<PluginResampler> (linkRate, fileRate, maxFrames));
                usable = usable && converters.back()->isValid();
            }
        }

        bool isUsable() const noexcept { return usable; }

        /** Converts `frames` (at most maxFrames) frames of the link, one pointer per channel of the
            file; returns the frames produced, which output() holds until the next call. */
        int process (const float* const* source, int frames)
        {
            taken += frames;
            const auto produced = convert (source, frames, 0);
            made += produced;
            return produced;
        }

        /** The rest of the link: as many frames as its own length at the file's rate still lacks,
            in output(). */
        int finish()
        {
            const auto target = (juce::int64) std::llround ((double) taken * ratio);
            auto produced = 0;

            // The converter holds far less than this; the bound only keeps the loop finite.
            constexpr juce::int64 maxDrawnOut = 1 << 20;

            for (juce::int64 fed = 0; made + produced < target && fed < maxDrawnOut; fed += (juce::int64) input.size())
                produced += convert (nullptr, (int) input.size(), produced);

            const auto kept = (int) juce::jlimit ((juce::int64) 0, (juce::int64) produced, target - made);
            made += kept;
            return kept;
        }

        const float* const* output() const noexcept { return outputPlanes.data(); }

    private:
        double ratio;
        std::vector<double> input;
        std::vector<std::vector<float>> planes;
        std::vector<const float*> outputPlanes;
        std::vector<std::unique_ptr<PluginResampler>> converters;
        juce::int64 taken = 0, made = 0;
        bool usable = true;

        // Converts each channel of `source` (silence when null) into the output planes from frame
        // `offset` on; returns the frames produced.
        int convert (const float* const* source, int frames, int offset)
        {
            auto produced = 0;

            for (size_t ch = 0; ch < converters.size(); ++ch)
            {
                if (source != nullptr)
                    std::copy (source[ch], source[ch] + frames, input.begin());
                else
                    std::fill (input.begin(), input.begin() + frames, 0.0);

                double* converted = nullptr;
                produced = converters[ch]->process (input.data(), frames, converted);
                planes[ch].resize ((size_t) (offset + produced));
                std::copy (converted, converted + produced, planes[ch].begin() + offset);
                outputPlanes[ch] = planes[ch].data();
            }

            return produced;
        }
    };

    class VorbisReader : public plugin_decoding::ForwardDecodingReader
    {
    public:
        explicit VorbisReader (juce::InputStream* in)
            : ForwardDecodingReader (in, "Ogg-Vorbis file")
        {
            const auto start = input->getPosition();

            if (! PluginVorbisAudioFormat::hasUsableHeaders (*input) || ! input->setPosition (start))
                return;

            ov_callbacks callbacks { vorbisRead, vorbisSeek, nullptr, vorbisTell };

            if (ov_open_callbacks (input, &file, nullptr, 0, callbacks) != 0)
                return;

            opened = true;
            const auto* info = ov_info (&file, 0);

            if (info == nullptr || info->channels < 1 || info->rate < 1 || ! measureLinks (info->rate))
                return;

            sampleRate = (double) info->rate;
            numChannels = (unsigned int) info->channels;
            bitsPerSample = 32;
            usesFloatingPointData = true;
            valid = true;
        }

        ~VorbisReader() override
        {
            if (opened)
                ov_clear (&file);
        }

    private:
        static constexpr int maxFrames = 4096;

        // Where each link starts in the decoder's own count of samples and at the file's rate.
        struct Link
        {
            long rate = 0;
            juce::int64 decoderStart = 0, start = 0;
        };

        OggVorbis_File file {};
        bool opened = false;
        std::vector<Link> links;
        bool oneRate = true;
        int currentLink = -1;
        std::unique_ptr<LinkResampler> resampler;
        std::vector<const float*> linkPlanes;

        // The length at the file's rate: a link at another rate counts as long as it is once
        // converted. False for a link the decoder describes as no audio.
        bool measureLinks (long fileRate)
        {
            juce::int64 decoderStart = 0, start = 0;

            for (int i = 0; i < (int) ov_streams (&file); ++i)
            {
                const auto* info = ov_info (&file, i);
                const auto total = ov_pcm_total (&file, i);

                if (info == nullptr || info->channels < 1 || info->rate < 1 || total < 0)
                    return false;

                links.push_back ({ info->rate, decoderStart, start });
                oneRate = oneRate && info->rate == fileRate;
                decoderStart = addWithoutOverflow (decoderStart, total);

                // A stated length near the largest count (a damaged last page) stays below it when
                // converted.
                const auto converted = info->rate == fileRate
                                     ? total
                                     : (juce::int64) juce::jmin (std::round ((double) total * (double) fileRate / (double) info->rate), 0x1p62);
                start = addWithoutOverflow (start, converted);
            }

            lengthInSamples = start;

            // libvorbisfile begins a chain whose first link is short at the second link; a seek to
            // the start reads the first one.
            return ! links.empty() && (links.size() == 1 || ov_pcm_seek (&file, 0) == 0);
        }

        static juce::int64 addWithoutOverflow (juce::int64 a, juce::int64 b)
        {
            return b > std::numeric_limits<juce::int64>::max() - a ? std::numeric_limits<juce::int64>::max() : a + b;
        }

        bool seekTo (juce::int64 sample) override
        {
            resampler.reset();
            currentLink = -1;

            if (oneRate)
                return ov_pcm_seek (&file, sample) == 0;

            // In a chain of several rates the target is found in its link and taken to the link's rate.
            auto link = links.size() - 1;

            while (link > 0 && links[link].start > sample)
                --link;

            const auto& found = links[link];
            const auto within = (double) (sample - found.start) * (double) found.rate / sampleRate;
            return ov_pcm_seek (&file, found.decoderStart + (juce::int64) within) == 0;
        }

        juce::int64 bytePosition() override
        {
            return (juce::int64) ov_raw_tell (&file);
        }

        // A damaged page (a hole in the stream) is skipped; the position the decoder gives the
        // audio after it places that audio where it belongs (a position ahead with no hole before
        // it is a page that lies, and the audio follows on). In a chain of several rates those
        // positions count samples at different rates, so there the audio simply follows on. Any
        // other decoding error, and the end of the stream, end the decoding.
        bool decodeNext() override
        {
            float** pcm = nullptr;
            int link = 0;
            const auto got = ov_read_float (&file, &pcm, maxFrames, &link);

            if (got == OV_HOLE)
            {
                noteSkipped();
                return true;
            }

            if (got <= 0 || link != currentLink)
                finishLink();

            if (got <= 0)
                return false; // the end of the stream, or a decoder error

            const auto* info = ov_info (&file, link);

            if (info == nullptr || link < 0 || link >= (int) links.size())
                return false;

            if (link != currentLink)
            {
                currentLink = link;

                if (info->rate != (long) sampleRate)
                {
                    resampler = std::make_unique<LinkResampler> ((double) info->rate, sampleRate, (int) numChannels, maxFrames);

                    if (! resampler->isUsable())
                        return false;
                }
            }

            // Each channel of the file takes the link's own, the last one where the link has fewer.
            const auto linkChannels = juce::jmax (1, info->channels);
            linkPlanes.resize (numChannels);

            for (size_t ch = 0; ch < numChannels; ++ch)
                linkPlanes[ch] = pcm[juce::jmin ((int) ch, linkChannels - 1)];

            if (resampler != nullptr)
                appendPlanar (resampler->output(), (int) numChannels, resampler->process (linkPlanes.data(), (int) got), -1);
            else
                appendPlanar (linkPlanes.data(), (int) numChannels, (int) got,
                              oneRate ? plugin_decoding::startOfBlockEndingAt (ov_pcm_tell (&file), (int) got) : -1);

            return true;
        }

        // The rest of a converted link, before the next link or the end.
        void finishLink()
        {
            if (resampler != nullptr)
                appendPlanar (resampler->output(), (int) numChannels, resampler->finish(), -1);

            resampler.reset();
        }
    };
}

bool PluginVorbisAudioFormat::hasUsableHeaders (juce::InputStream& in)
{
    ogg_sync_state sync;
    ogg_sync_init (&sync);
    std::map<int, HeaderCheck> streams;
    auto usable = true;
    auto sawVorbis = false;

    const auto check = [&] (const ogg_page& page)
    {
        const auto serial = ogg_page_serialno (&page);

        // A beginning page starts a stream's headers, also where a chained link reuses a serial.
        if (ogg_page_bos (&page))
        {
            if (const auto earlier = streams.find (serial); earlier != streams.end())
            {
                ogg_stream_clear (&earlier->second.stream);
                streams.erase (earlier);
            }

            ogg_stream_init (&streams[serial].stream, serial);
        }

        const auto found = streams.find (serial);

        if (found == streams.end() || ! found->second.vorbis || found->second.packets >= 3)
            return;

        auto& stream = found->second;
        ogg_stream_pagein (&stream.stream, const_cast<ogg_page*> (&page));
        ogg_packet packet;

        while (stream.packets < 3)
        {
            const auto result = ogg_stream_packetout (&stream.stream, &packet);

            if (result == 0)
                break;

            if (result < 0)
            {
                usable = false; // a gap inside the headers
                return;
            }

            if (stream.packets == 0)
            {
                if (! hasVorbisSignature (packet, 1))
                {
                    stream.vorbis = false; // another codec's stream beside the audio
                    return;
                }

                sawVorbis = true;
                stream.channels = identificationChannels (packet);
                usable = usable && stream.channels > 0;
            }
            else if (stream.packets == 2)
            {
                usable = usable && isUsableSetup (packet, stream.channels);
            }

            ++stream.packets;
        }
    };

    constexpr int chunk = 65536;

    while (usable)
    {
        auto* buffer = ogg_sync_buffer (&sync, chunk);
        const auto got = in.read (buffer, chunk);

        if (got <= 0)
            break;

        ogg_sync_wrote (&sync, got);
        ogg_page page;

        for (int result; usable && (result = ogg_sync_pageout (&sync, &page)) != 0;)
            if (result > 0)
                check (page);
    }

    for (auto& [serial, stream] : streams)
    {
        juce::ignoreUnused (serial);
        ogg_stream_clear (&stream.stream);
    }

    ogg_sync_clear (&sync);
    return usable && sawVorbis;
}

PluginVorbisAudioFormat::PluginVorbisAudioFormat()
    : PluginReadOnlyAudioFormat ("Ogg-Vorbis file", juce::StringArray (".ogg"))
{
}

PluginVorbisAudioFormat::~PluginVorbisAudioFormat() = default;

std::unique_ptr<PluginDecodingReader> PluginVorbisAudioFormat::makeReader (juce::InputStream* in)
{
    return std::make_unique<VorbisReader> (in);
}
