#include "PluginDecodingSupport.h"

#define OV_EXCLUDE_STATIC_CALLBACKS
#include <ogg/ogg.h>
#include <vorbis/vorbisfile.h>

#include <cmath>
#include <cstdio>
#include <map>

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
            const auto total = ov_pcm_total (&file, -1);

            if (info == nullptr || info->channels < 1 || info->rate < 1 || total < 0)
                return;

            sampleRate = (double) info->rate;
            numChannels = (unsigned int) info->channels;
            bitsPerSample = 32;
            usesFloatingPointData = true;
            lengthInSamples = total;
            valid = true;
        }

        ~VorbisReader() override
        {
            if (opened)
                ov_clear (&file);
        }

    private:
        bool seekTo (juce::int64 sample) override
        {
            return ov_pcm_seek (&file, sample) == 0;
        }

        Stretch decodeStretch (int* const* destSamples, int numDestChannels, int startOffsetInDestBuffer,
                               int done, int wanted) override
        {
            float** planes = nullptr;
            int link = 0;
            const auto got = ov_read_float (&file, &planes, wanted - done, &link);

            if (got == OV_HOLE)
                return {}; // a damaged stretch the decoder skipped

            if (got <= 0)
                return { 0, false }; // the end of the stream, or a decoder error

            const auto* info = ov_info (&file, link);
            const auto readChannels = info != nullptr ? juce::jmax (1, info->channels) : 1;
            const auto frames = juce::jmin ((int) got, wanted - done);

            for (int ch = 0; ch < numDestChannels; ++ch)
                if (destSamples[ch] != nullptr)
                    juce::FloatVectorOperations::copy (reinterpret_cast<float*> (destSamples[ch]) + startOffsetInDestBuffer + done,
                                                       planes[juce::jmin (ch, readChannels - 1)], frames);

            return { frames, true };
        }

        OggVorbis_File file {};
        bool opened = false;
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
