// Damaged audio through the detector. Seeds of every format the scanner reads, at several rates,
// sample sizes and channel counts, with tags, cover pictures and chained streams, are damaged
// where the readers take their decisions, and each damaged file is detected in a child process.
// The seeds are music of several seconds (chords in a key over a drum pattern), each detected
// undamaged first. The damage:
//   - light damage in one place of the audio (one flipped bit, or a run of 16 to 256 bytes of
//     noise, zeros or ones), as a worn disk or an interrupted copy leaves it; in an Ogg file in
//     one link's audio pages, or inside one page's packets when its checksum is made valid again.
//     While the frames or pages it reaches (with the packets a decoder loses beside a lost page)
//     hold at most a tenth of the audio, the file must still be "ok" with the undamaged seed's key
//     (a half's own key aside), tempo (within 2 %) and length (MP3: within two frames); beyond
//     that "audio read failed" is right too, and the only right answer when the Ogg pages a
//     decoder no longer finds inside a link hold more than a tenth. A link's first or last Ogg
//     page says where it starts or ends: lost or changed, it may read the link shorter by that
//     page. Any other answer is a light-damage failure;
//   - header fields written with 0, 1, their largest and sign-boundary values, one off, doubled,
//     halved or random, 1, 2, 4 or 8 bytes wide in either byte order: WAV and AIFF chunk sizes and
//     format fields, the AIFF rate, FLAC stream information and metadata blocks, Ogg page fields
//     with their 8-byte granule positions, Vorbis identification, comment and setup header fields,
//     Opus head fields and its output gain, MP3 frame headers, Info/Xing and LAME fields and ID3
//     sizes;
//   - FLAC and MP3 frame headers changed in place (a FLAC header's CRC-8, and now and then its
//     frame's CRC-16, made valid again so the change reaches the decoder);
//   - bits, bytes and fields of a Vorbis codec setup;
//   - most of a file's audio destroyed: overwritten, removed, cut off, or (Ogg) its pages dropped
//     while the last page still states the whole length;
//   - blind damage anywhere: flipped bits, byte runs, cuts, removed and repeated runs.
// Ogg pages get valid checksums again after the damage (nine times in ten), so it reaches the
// decoders instead of their page check.
//
// A sanitizer report or a signal is a crash, a detection that outlives the time limit (the child
// is killed) a hang, and an allocation refused (by the sanitizer, or by the address-space limit in
// a build without one) a refused allocation. An "ok" answer for a file with more than a tenth of
// its audio destroyed (the share of its frames, of its bytes for WAV and AIFF, and of an Ogg file
// the share of the length its damaged stream states that lies in pages a decoder no longer
// finds) breaks the README's rule and is counted apart. Every crash, hang, refused allocation,
// such "ok" and light-damage failure is kept in the output folder with the child's report beside
// it. Meant for the sanitizer build (scripts/sanitize.sh), runs in any.
//
// Usage: bench_fuzz_damaged_audio [--formats=wav,aiff,flac,ogg,opus,mp3] [--seconds=600 per format]
//                                 [--seconds-<format>=N for one format] [--timeout=30] [--seed=1]
//                                 [--keep=folder] [--memory-limit-mb=4000 without a sanitizer]
#include "support/TestSupport.h"
#include "analysis/detect/SolvaranDetector.h"
#include "fixtures/ModalFixtures.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <iterator>
#include <limits>
#include <map>
#include <random>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace solvaran::test;

// In the sanitizer build: stop at the first report, refuse allocations beyond 3 GB, and let a
// detection's own cleanup finish quickly (no leak check of a child that ends with _exit).
extern "C" const char* __asan_default_options()
{
    return "abort_on_error=1:detect_leaks=0:allocator_may_return_null=0:max_allocation_size_mb=3072:"
           "rss_limit_mb=6144:detect_stack_use_after_return=0";
}

extern "C" const char* __ubsan_default_options()
{
    return "print_stacktrace=1:halt_on_error=1";
}

namespace
{
    using Clock = std::chrono::steady_clock;
    using Bytes = std::vector<juce::uint8>;

#if defined (__SANITIZE_ADDRESS__)
    constexpr bool addressSanitizer = true;
#elif defined (__has_feature)
  #if __has_feature (address_sanitizer)
    constexpr bool addressSanitizer = true;
  #else
    constexpr bool addressSanitizer = false;
  #endif
#else
    constexpr bool addressSanitizer = false;
#endif

    /** Above this share of its audio destroyed, a file is "audio read failed" (the README's rule). */
    constexpr double mostlyDestroyed = PluginDecodingReader::maxMissingShare;

    /** A tempo within this share of the undamaged seed's is the same tempo. */
    constexpr double tempoTolerance = 0.02;

    juce::String argumentValue (int argc, char** argv, const juce::String& name, const juce::String& fallback)
    {
        for (int i = 1; i < argc; ++i)
            if (juce::String (argv[i]).startsWith ("--" + name + "="))
                return juce::String (argv[i]).fromFirstOccurrenceOf ("=", false, false);

        return fallback;
    }

    //==========================================================================
    // Checksums the formats check, so that a change can be made to pass them.

    juce::uint8 flacCrc8 (const juce::uint8* data, size_t size)
    {
        juce::uint8 crc = 0;

        for (size_t i = 0; i < size; ++i)
        {
            crc ^= data[i];

            for (int b = 0; b < 8; ++b)
                crc = (juce::uint8) ((crc & 0x80) != 0 ? (crc << 1) ^ 0x07 : crc << 1);
        }

        return crc;
    }

    juce::uint16 flacCrc16 (const juce::uint8* data, size_t size)
    {
        juce::uint16 crc = 0;

        for (size_t i = 0; i < size; ++i)
        {
            crc ^= (juce::uint16) (data[i] << 8);

            for (int b = 0; b < 8; ++b)
                crc = (juce::uint16) ((crc & 0x8000) != 0 ? (crc << 1) ^ 0x8005 : crc << 1);
        }

        return crc;
    }

    //==========================================================================
    // What a seed is made of.

    struct Range
    {
        size_t begin = 0, end = 0;
        size_t size() const noexcept { return end > begin ? end - begin : 0; }
    };

    /** A field the readers decide by: where, how wide, in which byte order. */
    struct Field
    {
        size_t offset;
        int width;        // 1 to 8 bytes
        bool bigEndian;
    };

    /** An Ogg page of a seed as the decoders count it: the link of a chain it belongs to and the
        audio it ends (none for a header page). A link's start is read from its first audio page
        and its length from its last, so a page lost there moves the link's start or end instead
        of leaving silence in its place. */
    struct OggPage
    {
        size_t begin = 0, body = 0, end = 0;   // its header from `begin`, its packets from `body`
        juce::uint32 serial = 0, sequence = 0;
        juce::int64 granule = 0;
        int link = 0;
        double seconds = 0.0;
        bool audio = false;
        bool edge = false;                     // its link's first audio page or its last page
    };

    struct Seed
    {
        juce::String label;
        Bytes bytes;
        bool pcm = false;             // any byte values are audio: overwritten audio is still audio
        bool ogg = false;
        Range audio;                  // where the coded audio lies
        std::vector<Field> fields;    // header fields
        std::vector<size_t> frames;   // FLAC and MP3 frame headers, Ogg pages
        std::vector<Range> setups;    // Vorbis codec setups
        size_t audioFrames = 0;       // of `frames`, those inside the audio
        std::vector<OggPage> pages;   // an Ogg seed's pages
        double oggSeconds = 0.0;      // the audio its pages end, all told
        double packetSeconds = 0.0;   // its longest decoded packet

        bool checkable = false;        // the undamaged seed was "ok" with a key and a tempo
        juce::String clean;            // its answer (see Answer)
        juce::int64 lengthTolerance = 0;
    };

    /** What the child process answers: the status, the length and rate, the key and the tempo. */
    struct Answer
    {
        juce::String message, key;
        juce::int64 length = 0;
        double rate = 0.0, bpm = 0.0;

        static Answer parse (const juce::String& text)
        {
            const auto lines = juce::StringArray::fromLines (text);
            return { lines[0].trim(), lines[3].trim(), lines[1].getLargeIntValue(), lines[2].getDoubleValue(), lines[4].getDoubleValue() };
        }

        juce::String describe() const
        {
            return (message.isEmpty() ? "?" : message) + " (" + juce::String (length) + " samples at " + juce::String (rate)
                 + " Hz, key " + (key.isEmpty() ? "none" : key) + ", " + juce::String (bpm, 2) + " BPM)";
        }
    };

    juce::uint64 readField (const Bytes& data, const Field& field)
    {
        juce::uint64 value = 0;

        for (int i = 0; i < field.width; ++i)
        {
            const auto byte = (juce::uint64) data[field.offset + (size_t) (field.bigEndian ? i : field.width - 1 - i)];
            value = (value << 8) | byte;
        }

        return value;
    }

    void writeField (Bytes& data, const Field& field, juce::uint64 value)
    {
        for (int i = 0; i < field.width; ++i)
        {
            const auto shift = 8 * (field.bigEndian ? field.width - 1 - i : i);
            data[field.offset + (size_t) i] = (juce::uint8) (value >> shift);
        }
    }

    juce::uint32 bigEndian32 (const Bytes& d, size_t at) { return (juce::uint32) readField (d, { at, 4, true }); }
    juce::uint32 littleEndian32 (const Bytes& d, size_t at) { return (juce::uint32) readField (d, { at, 4, false }); }

    size_t find (const Bytes& data, const char* text, size_t from = 0)
    {
        const auto length = std::strlen (text);

        for (auto i = from; i + length <= data.size(); ++i)
            if (std::memcmp (data.data() + i, text, length) == 0)
                return i;

        return std::string::npos;
    }

    void addField (Seed& seed, size_t offset, int width, bool bigEndian)
    {
        if (offset + (size_t) width <= seed.bytes.size())
            seed.fields.push_back ({ offset, width, bigEndian });
    }

    //==========================================================================
    // Where each format keeps what its reader decides by.

    /** Walks the chunks of a RIFF (little-endian) or IFF (big-endian) file from byte 12, the
        file's and each chunk's size being fields, and calls `chunk` with each chunk's start and
        stated size. */
    template <typename ChunkFunction>
    void walkChunks (Seed& seed, bool bigEndian, ChunkFunction&& chunk)
    {
        const auto& d = seed.bytes;
        addField (seed, 4, 4, bigEndian);

        for (size_t at = 12; at + 8 <= d.size();)
        {
            const auto size = (size_t) readField (d, { at + 4, 4, bigEndian });
            addField (seed, at + 4, 4, bigEndian);
            chunk (at, size);
            at += 8 + size + (size & 1);
        }
    }

    void mapWav (Seed& seed)
    {
        walkChunks (seed, false, [&seed] (size_t at, size_t size)
        {
            const auto& d = seed.bytes;

            if (std::memcmp (d.data() + at, "fmt ", 4) == 0)
            {
                for (const auto [offset, width] : { std::pair { 0, 2 }, { 2, 2 }, { 4, 4 }, { 8, 4 }, { 12, 2 }, { 14, 2 }, { 16, 2 },
                                                    { 18, 2 }, { 20, 4 }, { 24, 2 } })
                    if ((size_t) (offset + width) <= size)
                        addField (seed, at + 8 + (size_t) offset, width, false);
            }
            else if (std::memcmp (d.data() + at, "data", 4) == 0)
            {
                seed.audio = { at + 8, juce::jmin (d.size(), at + 8 + size) };
            }
        });
    }

    void mapAiff (Seed& seed)
    {
        walkChunks (seed, true, [&seed] (size_t at, size_t size)
        {
            const auto& d = seed.bytes;

            if (std::memcmp (d.data() + at, "COMM", 4) == 0)
            {
                addField (seed, at + 8, 2, true);    // channels
                addField (seed, at + 10, 4, true);   // frames
                addField (seed, at + 14, 2, true);   // sample size
                addField (seed, at + 16, 2, true);   // rate: exponent
                addField (seed, at + 18, 8, true);   // rate: mantissa
                if (size >= 22)
                    addField (seed, at + 26, 4, true); // AIFC compression type
            }
            else if (std::memcmp (d.data() + at, "SSND", 4) == 0)
            {
                addField (seed, at + 8, 4, true);    // offset
                addField (seed, at + 12, 4, true);   // block size
                seed.audio = { at + 16, juce::jmin (d.size(), at + 8 + size) };
            }
        });
    }

    /** Where the CRC-8 of a FLAC frame header starting at `at` lies, as its codes read: after the
        frame or sample number (1 to 7 bytes) and the block size and rate its codes put at the end. */
    size_t flacHeaderCrcAt (const Bytes& d, size_t at)
    {
        const auto first = d[at + 4];
        const auto numberBytes = first < 0x80 ? 1 : first >= 0xfe ? 7 : first >= 0xfc ? 6 : first >= 0xf8 ? 5 : first >= 0xf0 ? 4 : first >= 0xe0 ? 3 : 2;
        const auto blockCode = d[at + 2] >> 4;
        const auto rateCode = d[at + 2] & 0x0f;
        return at + 4 + (size_t) numberBytes + (size_t) (blockCode == 6 ? 1 : blockCode == 7 ? 2 : 0)
             + (size_t) (rateCode == 12 ? 1 : (rateCode == 13 || rateCode == 14) ? 2 : 0);
    }

    /** The length of a FLAC frame header starting at `at` (with its CRC-8), 0 when it is none. */
    size_t flacFrameHeaderLength (const Bytes& d, size_t at)
    {
        if (at + 6 > d.size() || d[at] != 0xff || (d[at + 1] & 0xfe) != 0xf8)
            return 0;

        const auto crcAt = flacHeaderCrcAt (d, at);

        if (crcAt >= d.size() || flacCrc8 (d.data() + at, crcAt - at) != d[crcAt])
            return 0;

        return crcAt + 1 - at;
    }

    void mapFlac (Seed& seed)
    {
        const auto& d = seed.bytes;
        auto at = find (d, "fLaC");

        if (at == std::string::npos)
            return;

        for (at += 4; at + 4 <= d.size();)
        {
            const auto type = d[at] & 0x7f;
            const auto last = (d[at] & 0x80) != 0;
            const auto length = (size_t) readField (d, { at + 1, 3, true });
            addField (seed, at, 1, true);
            addField (seed, at + 1, 3, true);
            const auto body = at + 4;

            if (type == 0)
            {
                for (const auto [offset, width] : { std::pair { 0, 2 }, { 2, 2 }, { 4, 3 }, { 7, 3 }, { 10, 8 }, { 10, 3 }, { 12, 2 },
                                                    { 13, 1 }, { 14, 4 }, { 18, 8 } })
                    addField (seed, body + (size_t) offset, width, true);
            }
            else if (type == 3)
            {
                addField (seed, body, 8, true);       // a seek point's sample
                addField (seed, body + 8, 8, true);   // its offset
                addField (seed, body + 16, 2, true);
            }
            else if (type == 4)
            {
                addField (seed, body, 4, false);      // vendor length
                if (body + 4 < d.size())
                {
                    const auto vendor = (size_t) littleEndian32 (d, body);
                    addField (seed, body + 4 + vendor, 4, false);      // comment count
                    addField (seed, body + 8 + vendor, 4, false);      // first comment's length
                }
            }
            else if (type == 6)
            {
                addField (seed, body, 4, true);       // picture type
                addField (seed, body + 4, 4, true);   // MIME length
                if (body + 8 < d.size())
                {
                    const auto mime = (size_t) bigEndian32 (d, body + 4);
                    const auto described = body + 8 + mime;
                    addField (seed, described, 4, true);
                    if (described + 4 < d.size())
                    {
                        const auto fieldsAt = described + 4 + (size_t) bigEndian32 (d, described);
                        for (size_t f = 0; f < 5; ++f)
                            addField (seed, fieldsAt + 4 * f, 4, true);   // width, height, depth, colours, data length
                    }
                }
            }

            at = body + length;

            if (last)
                break;
        }

        seed.audio = { juce::jmin (at, d.size()), d.size() };

        for (auto p = seed.audio.begin; p + 6 < d.size(); ++p)
            if (const auto headerLength = flacFrameHeaderLength (d, p); headerLength > 0)
            {
                seed.frames.push_back (p);
                p += headerLength;
            }
    }

    void mapOgg (Seed& seed)
    {
        const auto& d = seed.bytes;
        auto audioStart = std::string::npos;

        for (auto at = find (d, "OggS"); at != std::string::npos && at + 27 <= d.size(); at = find (d, "OggS", at + 1))
        {
            seed.frames.push_back (at);
            addField (seed, at + 5, 1, false);   // header type: continued, first, last
            addField (seed, at + 6, 8, false);   // granule position
            addField (seed, at + 14, 4, false);  // serial number
            addField (seed, at + 18, 4, false);  // page sequence
            addField (seed, at + 26, 1, false);  // segment count
            addField (seed, at + 27, 1, false);  // first lacing value

            if (audioStart == std::string::npos && readField (d, { at + 6, 8, false }) != 0 && seed.frames.size() > 1)
                audioStart = at;
        }

        seed.audio = { audioStart == std::string::npos ? d.size() : audioStart, d.size() };

        for (auto at = find (d, "\x01vorbis"); at != std::string::npos; at = find (d, "\x01vorbis", at + 1))
            for (const auto [offset, width] : { std::pair { 11, 1 }, { 12, 4 }, { 16, 4 }, { 20, 4 }, { 24, 4 }, { 28, 1 }, { 29, 1 } })
                addField (seed, at + (size_t) offset, width, false);

        for (auto at = find (d, "\x03vorbis"); at != std::string::npos; at = find (d, "\x03vorbis", at + 1))
        {
            addField (seed, at + 7, 4, false);
            if (at + 11 < d.size())
            {
                const auto vendor = (size_t) littleEndian32 (d, at + 7);
                addField (seed, at + 11 + vendor, 4, false);
                addField (seed, at + 15 + vendor, 4, false);
            }
        }

        for (auto at = find (d, "\x05vorbis"); at != std::string::npos; at = find (d, "\x05vorbis", at + 1))
        {
            addField (seed, at + 7, 1, false);   // codebook count less one
            addField (seed, at + 11, 2, false);  // first codebook's dimensions
            addField (seed, at + 13, 3, false);  // and entries
            const auto next = find (d, "OggS", at);
            const auto nextAudio = std::find_if (seed.frames.begin(), seed.frames.end(),
                                                 [&] (size_t page) { return page > at && readField (d, { page + 6, 8, false }) != 0; });
            seed.setups.push_back ({ at, nextAudio != seed.frames.end() ? *nextAudio : (next == std::string::npos ? d.size() : next) });
        }

        for (auto at = find (d, "OpusHead"); at != std::string::npos; at = find (d, "OpusHead", at + 1))
            for (const auto [offset, width] : { std::pair { 8, 1 }, { 9, 1 }, { 10, 2 }, { 12, 4 }, { 16, 2 }, { 18, 1 }, { 19, 1 }, { 20, 1 } })
                addField (seed, at + (size_t) offset, width, false);

        for (auto at = find (d, "OpusTags"); at != std::string::npos; at = find (d, "OpusTags", at + 1))
            addField (seed, at + 8, 4, false);
    }

    /** Walks an Ogg seed's pages by their sizes, with the audio each ends: a Vorbis link's first
        audio page what its granule position says, an Opus link's that less the pre-skip, and
        every later page what its position adds. The longest packet is half a Vorbis long block,
        or what a page's packets hold each (an Opus stream's frames are all of one length). */
    void mapOggPages (Seed& seed)
    {
        const auto& d = seed.bytes;
        auto link = -1;
        auto rate = 0.0;
        juce::int64 previous = 0, preSkip = 0;
        auto firstAudio = false;

        for (auto at = find (d, "OggS"); at != std::string::npos && at + 27 <= d.size();)
        {
            const auto segments = (size_t) d[at + 26];
            OggPage page { at, at + 27 + segments, at + 27 + segments };
            size_t packets = 0;

            if (page.body > d.size())
                break;

            for (size_t i = 0; i < segments; ++i)
            {
                page.end += d[at + 27 + i];
                packets += d[at + 27 + i] < 255 ? 1 : 0;
            }

            if (page.end > d.size())
                break;

            const auto flags = d[at + 5];
            const auto granule = (juce::int64) readField (d, { at + 6, 8, false });
            page.serial = littleEndian32 (d, at + 14);
            page.sequence = littleEndian32 (d, at + 18);
            page.granule = granule;

            if ((flags & 2) != 0) // a link begins: its rate, and for Opus its pre-skip
            {
                ++link;
                previous = 0;
                firstAudio = true;

                if (page.body + 30 <= page.end && std::memcmp (d.data() + page.body, "\x01vorbis", 7) == 0)
                {
                    rate = (double) littleEndian32 (d, page.body + 12);
                    preSkip = 0;
                    if (rate > 0.0)
                        seed.packetSeconds = juce::jmax (seed.packetSeconds, (double) (1 << (d[page.body + 28] >> 4)) / 2.0 / rate);
                }
                else if (page.body + 12 <= page.end && std::memcmp (d.data() + page.body, "OpusHead", 8) == 0)
                {
                    rate = 48000.0;
                    preSkip = (juce::int64) readField (d, { page.body + 10, 2, false });
                }
            }

            page.link = juce::jmax (0, link);
            page.audio = (flags & 2) == 0 && granule != 0 && rate > 0.0;

            if (page.audio && granule > 0) // -1: no packet ends on the page
            {
                page.seconds = (double) juce::jmax ((juce::int64) 0, granule - (firstAudio ? preSkip : previous)) / rate;
                previous = granule;

                if (packets > 0)
                    seed.packetSeconds = juce::jmax (seed.packetSeconds, page.seconds / (double) packets);
            }

            page.edge = page.audio && (firstAudio || (flags & 4) != 0);
            firstAudio = firstAudio && ! page.audio;
            seed.oggSeconds += page.seconds;
            seed.pages.push_back (page);
            at = page.end;
        }
    }

    /** Which of an Ogg seed's pages a decoder still finds in `data`, found as libogg finds pages:
        at a capture pattern, taken when its checksum holds, else passed by one byte; a page that
        claims to run past the end of the data ends the search (the decoder waits for the rest of
        it, so the pages after it are never read). A page is the seed's when it is of the same
        stream (the decoder drops another stream's page) and has its sequence number, its packets
        (a chain's links may hold the same packets, under the same sequence numbers) or its place
        and size; a page whose packets a larger page of its stream took in (its segment count or
        lacing changed and made valid) is the decoder's to judge, like any packet in a page with a
        valid checksum. */
    std::vector<bool> oggPagesFound (const Seed& seed, const Bytes& data, std::vector<bool>* lying = nullptr)
    {
        std::vector<bool> found (seed.pages.size(), false);

        if (lying != nullptr)
            lying->assign (seed.pages.size(), false);

        std::vector<std::pair<juce::uint32, Range>> bodies;   // of the pages found, with their streams
        Bytes page;

        for (size_t at = 0; at + 27 <= data.size();)
        {
            if (std::memcmp (data.data() + at, "OggS", 4) != 0 || data[at + 4] != 0)
            {
                ++at;
                continue;
            }

            const auto body = at + 27 + data[at + 26];
            auto end = body;

            for (auto i = at + 27; i < body && i < data.size(); ++i)
                end += data[i];

            if (body > data.size() || end > data.size())
                break;

            page.assign (data.begin() + (std::ptrdiff_t) at, data.begin() + (std::ptrdiff_t) end);
            fixOggPageChecksums (page.data(), page.size());

            if (! std::equal (page.begin(), page.end(), data.begin() + (std::ptrdiff_t) at))
            {
                ++at;
                continue;
            }

            const auto serial = littleEndian32 (data, at + 14), sequence = littleEndian32 (data, at + 18);

            for (size_t i = 0; i < seed.pages.size(); ++i)
            {
                const auto& mine = seed.pages[i];
                const auto wasFound = found[i];
                found[i] = found[i]
                        || (mine.serial == serial
                            && (mine.sequence == sequence || (mine.begin == at && mine.end == end)
                                || (mine.end - mine.body == end - body
                                    && std::equal (data.begin() + (std::ptrdiff_t) body, data.begin() + (std::ptrdiff_t) end,
                                                   seed.bytes.begin() + (std::ptrdiff_t) mine.body))));

                if (lying != nullptr && found[i] && ! wasFound)
                    (*lying)[i] = (juce::int64) readField (data, { at + 6, 8, false }) != mine.granule;
            }

            bodies.push_back ({ serial, { body, end } });
            at = end;
        }

        for (size_t i = 0; i < seed.pages.size(); ++i)
        {
            const auto& mine = seed.pages[i];
            const auto packets = seed.bytes.begin() + (std::ptrdiff_t) mine.body;

            for (const auto& [serial, body] : bodies)
                found[i] = found[i] || (serial == mine.serial && body.size() > mine.end - mine.body && mine.end > mine.body
                                        && std::search (data.begin() + (std::ptrdiff_t) body.begin, data.begin() + (std::ptrdiff_t) body.end,
                                                        packets, packets + (std::ptrdiff_t) (mine.end - mine.body))
                                               != data.begin() + (std::ptrdiff_t) body.end);
        }

        return found;
    }

    /** What damage did to an Ogg seed's audio, as a decoder finds its pages (oggPagesFound). A link
        starts at its first audio page found and ends at its last, so pages lost before or after
        them are outside the length the stream then states, not missing from it. */
    struct OggDamage
    {
        double lostInside = 0.0;   // seconds of the pages lost between a link's first and last page found
        double reached = 0.0;      // seconds of the pages lost or changed
        double stated = 0.0;       // seconds from each link's first page found to its last
        bool edge = false;         // a link's start or end moved, or its first or last page changed
        bool audioFound = false;   // any audio page found at all

        OggDamage (const Seed& seed, const Bytes& data)
        {
            std::vector<bool> lying;
            const auto found = oggPagesFound (seed, data, &lying);
            const auto& pages = seed.pages;

            for (size_t begin = 0; begin < pages.size();)
            {
                auto end = begin;

                while (end < pages.size() && pages[end].link == pages[begin].link)
                    ++end;

                // The link's audio pages are [begin, end); its first and last found.
                auto first = end, last = end;

                for (auto i = begin; i < end; ++i)
                    if (pages[i].audio && found[i])
                    {
                        first = juce::jmin (first, i);
                        last = i;
                    }

                // A link whose first or last page found states another position than the seed's
                // states a length no count of pages foresees: it is left out of what is stated.
                const auto foreseen = first < end && ! lying[first] && ! lying[last];
                audioFound = audioFound || first < end;

                for (auto i = begin; i < end; ++i)
                {
                    if (! pages[i].audio)
                        continue;

                    const auto inside = foreseen && i >= first && i <= last;
                    const auto changed = ! std::equal (seed.bytes.begin() + (std::ptrdiff_t) pages[i].begin,
                                                       seed.bytes.begin() + (std::ptrdiff_t) pages[i].end,
                                                       data.begin() + (std::ptrdiff_t) juce::jmin (pages[i].begin, data.size()),
                                                       data.begin() + (std::ptrdiff_t) juce::jmin (pages[i].end, data.size()));
                    stated += inside ? pages[i].seconds : 0.0;
                    lostInside += inside && ! found[i] ? pages[i].seconds : 0.0;
                    reached += ! found[i] || changed ? pages[i].seconds : 0.0;
                    edge = edge || (! found[i] && ! inside) || (changed && pages[i].edge);
                }

                begin = end;
            }
        }
    };

    /** The length of an MPEG audio layer III frame starting at `at`, 0 when it is none. */
    size_t mp3FrameLength (const Bytes& d, size_t at)
    {
        if (at + 4 > d.size() || d[at] != 0xff || (d[at + 1] & 0xe0) != 0xe0)
            return 0;

        static constexpr int bitrates[2][16] = { { 0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0 },
                                                 { 0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0 } };
        static constexpr int rates[4][3] = { { 11025, 12000, 8000 }, { 0, 0, 0 }, { 22050, 24000, 16000 }, { 44100, 48000, 32000 } };
        const auto version = (d[at + 1] >> 3) & 3;
        const auto layer = (d[at + 1] >> 1) & 3;
        const auto bitrateIndex = d[at + 2] >> 4;
        const auto rateIndex = (d[at + 2] >> 2) & 3;

        if (version == 1 || layer != 1 || bitrateIndex == 0 || bitrateIndex == 15 || rateIndex == 3)
            return 0;

        const auto mpeg1 = version == 3;
        const auto bitrate = bitrates[mpeg1 ? 0 : 1][bitrateIndex] * 1000;
        const auto rate = rates[version][rateIndex];
        return (size_t) ((mpeg1 ? 144 : 72) * bitrate / rate + ((d[at + 2] >> 1) & 1));
    }

    void mapMp3 (Seed& seed)
    {
        const auto& d = seed.bytes;
        size_t at = 0;

        if (find (d, "ID3") == 0 && d.size() > 10)
        {
            addField (seed, 3, 2, true);   // version
            addField (seed, 5, 1, true);   // flags
            addField (seed, 6, 4, true);   // size, seven bits a byte
            const auto size = (size_t) ((d[6] & 0x7f) << 21 | (d[7] & 0x7f) << 14 | (d[8] & 0x7f) << 7 | (d[9] & 0x7f));

            for (size_t frame = 10; frame + 10 <= juce::jmin (d.size(), 10 + size) && d[frame] != 0;)
            {
                addField (seed, frame + 4, 4, true);   // a frame's size
                addField (seed, frame + 8, 2, true);   // its flags
                const auto frameSize = (size_t) bigEndian32 (d, frame + 4);
                frame += 10 + (d[3] == 4 ? (size_t) ((frameSize >> 24 & 0x7f) << 21 | (frameSize >> 16 & 0x7f) << 14
                                                     | (frameSize >> 8 & 0x7f) << 7 | (frameSize & 0x7f))
                                         : frameSize);
            }

            at = 10 + size + ((d[5] & 0x10) != 0 ? 10 : 0);
        }

        while (at + 4 < d.size() && mp3FrameLength (d, at) == 0)
            ++at;

        const auto audioEnd = d.size() >= 128 && std::memcmp (d.data() + d.size() - 128, "TAG", 3) == 0 ? d.size() - 128 : d.size();

        if (audioEnd < d.size())
            addField (seed, audioEnd + 3, 8, true);   // ID3v1 title

        // Every frame, also those of a second stream chained after the first (past its tags).
        for (auto frame = at; frame < audioEnd;)
        {
            const auto length = mp3FrameLength (d, frame);

            if (length == 0)
            {
                ++frame;
                continue;
            }

            seed.frames.push_back (frame);
            frame += length;
        }

        seed.audio = { at, audioEnd };

        if (const auto info = juce::jmin (find (d, "Info", at), find (d, "Xing", at)); info != std::string::npos && info < at + 200)
        {
            for (size_t f = 0; f < 3; ++f)
                addField (seed, info + 4 + 4 * f, 4, true);   // flags, frames, bytes
            addField (seed, info + 16, 8, true);              // the table of contents
            seed.audio.begin = at + mp3FrameLength (d, at);   // the Info frame holds no audio

            if (const auto lame = find (d, "LAME", info); lame != std::string::npos && lame < info + 200)
            {
                addField (seed, lame + 21, 3, true);   // encoder delay and padding
                addField (seed, lame + 28, 4, true);   // music length
                addField (seed, lame + 32, 2, true);   // music CRC
            }
        }

        for (size_t i = 0; i < seed.frames.size() && i < 8; ++i)
            addField (seed, seed.frames[i], 4, true);
    }

    //==========================================================================
    // The seeds.

    /** Music with one key and one tempo: the triads of a key (root counted from A, a mode of the
        detector's) changing every two beats (tonic, fourth, fifth, tonic: both halves of a seed
        hear the same) with the chord's root in the bass on every beat, over a kick on every beat, a snare on two and four and a hi-hat
        on every eighth at `bpm`. */
    juce::AudioBuffer<float> music (double rate, double seconds, int channels, double bpm, int root, int mode)
    {
        const auto total = (int) (rate * seconds);
        const auto beat = 60.0 / bpm;
        const auto* scale = modalScale (mode);
        std::vector<float> mono ((size_t) total, 0.0f);
        std::mt19937 noise ((unsigned) root + 1);
        std::uniform_real_distribution<float> unit (-1.0f, 1.0f);

        // A tone from `start` (seconds) for `length` seconds: harmonics falling off, decaying.
        const auto addTone = [&] (double frequency, double start, double length, double amplitude, int harmonics, double decay)
        {
            const auto first = (int) (start * rate);

            for (int n = 0; n < (int) (length * rate) && first + n < total; ++n)
            {
                const auto t = n / rate;
                auto value = 0.0;

                for (int h = 1; h <= harmonics; ++h)
                    if (frequency * h < rate * 0.45)
                        value += std::sin (2.0 * juce::MathConstants<double>::pi * frequency * h * t) / h;

                mono[(size_t) (first + n)] += (float) (amplitude * juce::jmin (1.0, t / 0.005) * std::exp (-t / decay) * value);
            }
        };

        const auto addNoise = [&] (double start, double amplitude, double decay, bool bright)
        {
            const auto first = (int) (start * rate);
            auto previous = 0.0f;

            for (int n = 0; n < (int) (decay * 6.0 * rate) && first + n < total; ++n)
            {
                const auto white = unit (noise);
                mono[(size_t) (first + n)] += (float) (amplitude * std::exp (-(n / rate) / decay)) * (bright ? white - previous : white);
                previous = white;
            }
        };

        const auto semitoneHz = [] (int semitonesAboveA2) { return 110.0 * std::pow (2.0, semitonesAboveA2 / 12.0); };
        const int progression[] = { 0, 3, 4, 0 };

        for (int b = 0; b * beat < seconds; ++b)
        {
            const auto at = b * beat;
            const auto degree = progression[(b / 2) % 4];

            if (b % 2 == 0)
                for (const auto step : { 0, 2, 4 })
                {
                    const auto index = degree + step;
                    addTone (semitoneHz (root + scale[index % 7] + 12 * (index / 7) + 12), at, 2.0 * beat, 0.08, 4, 1.0);
                }

            addTone (semitoneHz (root + scale[degree] - 12), at, beat, 0.2, 3, 0.25);   // bass
            addTone (50.0, at, 0.3, 0.5, 1, 0.08);                                       // kick

            if (b % 2 == 1)
                addNoise (at, 0.25, 0.06, false);                                         // snare

            addNoise (at, 0.06, 0.015, true);                                             // hi-hat
            addNoise (at + beat / 2.0, 0.06, 0.015, true);
        }

        auto peak = 0.0f;
        for (const auto v : mono)
            peak = juce::jmax (peak, std::abs (v));

        juce::AudioBuffer<float> buffer (channels, total);

        for (int ch = 0; ch < channels; ++ch)
            for (int n = 0; n < total; ++n)
                buffer.setSample (ch, n, peak > 0.0f ? 0.8f * mono[(size_t) n] / peak : 0.0f);

        return buffer;
    }

    /** WAV or AIFF with 32-bit integer samples, which the framework writes only as floats. */
    Bytes rawInt32Pcm (bool aiff, const juce::AudioBuffer<float>& audio, int rate)
    {
        juce::MemoryOutputStream out;
        const auto channels = audio.getNumChannels();
        const auto dataBytes = audio.getNumSamples() * channels * 4;
        const auto put32 = [&] (juce::uint32 v) { aiff ? out.writeIntBigEndian ((int) v) : out.writeInt ((int) v); };

        if (aiff)
        {
            out.write ("FORM", 4);
            put32 ((juce::uint32) (4 + 26 + 16 + dataBytes));
            out.write ("AIFFCOMM", 8);
            put32 (18);
            out.writeShortBigEndian ((short) channels);
            put32 ((juce::uint32) audio.getNumSamples());
            out.writeShortBigEndian (32);
            // The rate as an 80-bit extended number: exponent, then the mantissa from its top bit.
            int shift = 0;
            while (((juce::uint32) rate << shift & 0x80000000u) == 0)
                ++shift;
            out.writeShortBigEndian ((short) (16383 + 31 - shift));
            put32 ((juce::uint32) rate << shift);
            put32 (0);
            out.write ("SSND", 4);
            put32 ((juce::uint32) (8 + dataBytes));
            put32 (0);
            put32 (0);
        }
        else
        {
            out.write ("RIFF", 4);
            put32 ((juce::uint32) (36 + dataBytes));
            out.write ("WAVEfmt ", 8);
            put32 (16);
            out.writeShort (1);
            out.writeShort ((short) channels);
            put32 ((juce::uint32) rate);
            put32 ((juce::uint32) (rate * channels * 4));
            out.writeShort ((short) (channels * 4));
            out.writeShort (32);
            out.write ("data", 4);
            put32 ((juce::uint32) dataBytes);
        }

        for (int i = 0; i < audio.getNumSamples(); ++i)
            for (int ch = 0; ch < channels; ++ch)
                put32 ((juce::uint32) (juce::int32) (audio.getSample (ch, i) * 2147483000.0f));

        const auto* data = static_cast<const juce::uint8*> (out.getData());
        return Bytes (data, data + out.getDataSize());
    }

    Bytes bytesOf (const juce::File& file)
    {
        juce::MemoryBlock block;
        file.loadFileAsData (block);
        const auto* data = static_cast<const juce::uint8*> (block.getData());
        return Bytes (data, data + block.getSize());
    }

    /** One seed to make: its rate, channels and sample size, whether it carries tags and a picture,
        the rate of a second stream chained after it (0: none), and an Opus output gain (dB). */
    struct SeedShape
    {
        int rate;
        int channels;
        int bits;
        bool tagged = false;
        int chainedRate = 0;
        double opusGainDb = 0.0;
    };

    std::vector<SeedShape> shapesFor (FixtureFormat format)
    {
        switch (format)
        {
            case FixtureFormat::wav:
                return { { 8000, 1, 8 }, { 22050, 2, 16 }, { 44100, 2, 24, true }, { 48000, 6, 16 }, { 96000, 2, 32 }, { 44100, 2, -32 } };
            case FixtureFormat::aiff:
                return { { 8000, 1, 8 }, { 22050, 2, 16 }, { 44100, 2, 24, true }, { 48000, 6, 16 }, { 96000, 2, -32 } };
            case FixtureFormat::flac:
                return { { 8000, 1, 16 }, { 22050, 2, 16 }, { 44100, 2, 24, true }, { 48000, 6, 16 }, { 96000, 2, 24 } };
            case FixtureFormat::ogg:
                return { { 8000, 1, 16 }, { 22050, 2, 16 }, { 44100, 2, 16, true }, { 48000, 6, 16 }, { 96000, 2, 16 },
                         { 22050, 2, 16, false, 44100 }, { 44100, 2, 16, true, 44100 }, { 8000, 1, 16, false, 22050 } };
            case FixtureFormat::opus:
                return { { 8000, 1, 16 }, { 16000, 2, 16 }, { 48000, 2, 16, true }, { 48000, 6, 16 }, { 44100, 2, 16, false, 0, -6.0 },
                         { 48000, 2, 16, true, 48000 } };
            case FixtureFormat::mp3:
                return { { 8000, 1, 16 }, { 22050, 2, 16 }, { 44100, 2, 16, true }, { 48000, 1, 16 },
                         { 44100, 2, 16, true, 44100 }, { 22050, 2, 16, false, 44100 } };
        }

        return {};
    }

    juce::String shapeLabel (const SeedShape& shape)
    {
        auto label = juce::String (shape.rate) + "Hz-" + juce::String (shape.channels) + "ch-"
                   + (shape.bits < 0 ? "int" + juce::String (-shape.bits) : juce::String (shape.bits) + "bit");

        if (shape.tagged)
            label << "-tagged";
        if (shape.chainedRate > 0)
            label << "-chain" << shape.chainedRate;
        if (shape.opusGainDb != 0.0)
            label << "-gain";

        return label;
    }

    bool writeStream (const juce::File& file, FixtureFormat format, const SeedShape& shape, int rate, double seconds, double bpm,
                      int root, juce::String& error)
    {
        const auto audio = music (rate, seconds, shape.channels, bpm, root, shape.channels % 2);

        if (shape.bits < 0)
        {
            const auto bytes = rawInt32Pcm (format == FixtureFormat::aiff, audio, rate);
            return file.replaceWithData (bytes.data(), bytes.size());
        }

        if (! writeAudioFixture (file, format, audio, rate, shape.bits, error))
            return false;

        if (! shape.tagged)
            return true;

        juce::MemoryBlock picture;
        juce::Random random ((juce::int64) rate);
        picture.append ("\xff\xd8\xff\xe0\0\x10JFIF\0", 11);
        for (int i = 0; i < 3000; ++i)
            picture.append (&i, 1);
        picture.append ("\xff\xd9", 2);

        return writeAudioTags (file, { { "TITLE", "Seed Title \xc3\xa9t\xc3\xa9" }, { "ARTIST", "Seed Artist" }, { "ALBUM", "Seeds" },
                                       { "COMMENT", juce::String::repeatedString ("a long comment ", 40) } }, error)
            && writeAudioPicture (file, picture, error);
    }

    /** The seed for a shape, with its structure mapped; empty bytes (and `error`) when the encoder
        refuses the shape. */
    Seed makeSeed (const TempFolder& folder, FixtureFormat format, const SeedShape& shape, juce::String& error)
    {
        Seed seed;
        seed.label = shapeLabel (shape);
        const auto file = folder.file ("seed" + extensionOf (format));

        // Long enough for a key and a tempo, and for a damaged frame or page and its neighbour
        // (an Opus page holds up to a second, a FLAC frame at 8 kHz half of one) to stay well
        // within the tenth of the audio that may be missing; a chain's links are shorter. Noise
        // written over PCM is samples like any other, as is what an MP3 frame holding noise
        // decodes to below the bound of damage, and at 8 kHz a burst of 20 to 70 ms of it
        // outweighs the beats of a 12 s file in the tempo analysis (as the same burst recorded
        // would): those seeds run a minute, as many samples as 12 s at 44.1 kHz stereo.
        const auto burstsAreAudio = format == FixtureFormat::wav || format == FixtureFormat::aiff || format == FixtureFormat::mp3;
        const auto seconds = shape.chainedRate > 0 ? 7.0 : shape.rate >= 88200 ? 8.0 : burstsAreAudio && shape.rate <= 8000 ? 60.0 : 12.0;
        const auto root = shape.rate % 12;

        if (! writeStream (file, format, shape, shape.rate, seconds, 120.0, root, error))
            return seed;

        seed.bytes = bytesOf (file);

        if (shape.chainedRate > 0)
        {
            auto second = shape;
            second.tagged = false;
            if (! writeStream (file, format, second, shape.chainedRate, seconds, 120.0, root, error))
                return {};

            const auto more = bytesOf (file);
            seed.bytes.insert (seed.bytes.end(), more.begin(), more.end());
        }

        switch (format)
        {
            case FixtureFormat::wav:  mapWav (seed); seed.pcm = true; break;
            case FixtureFormat::aiff: mapAiff (seed); seed.pcm = true; break;
            case FixtureFormat::flac: mapFlac (seed); break;
            case FixtureFormat::ogg:
            case FixtureFormat::opus: mapOgg (seed); seed.ogg = true; break;
            case FixtureFormat::mp3:  mapMp3 (seed); break;
        }

        if (shape.opusGainDb != 0.0)
            if (const auto head = find (seed.bytes, "OpusHead"); head != std::string::npos)
            {
                writeField (seed.bytes, { head + 16, 2, false }, (juce::uint64) (juce::int16) juce::roundToInt (shape.opusGainDb * 256.0));
                fixOggPageChecksums (seed.bytes.data(), seed.bytes.size());
            }

        if (seed.ogg)
            mapOggPages (seed);

        seed.audioFrames = (size_t) std::count_if (seed.frames.begin(), seed.frames.end(),
                                                   [&seed] (size_t frame) { return frame >= seed.audio.begin && frame < seed.audio.end; });
        // An MP3 frame header the damage hit may count a frame more or less, and a chain's
        // second Info frame is audio to the decoder.
        seed.lengthTolerance = format == FixtureFormat::mp3 ? 2 * 1152 : 0;
        return seed;
    }

    //==========================================================================
    // The damage.

    enum class Edit { field, frameHeader, oggPage, vorbisSetup, destroyAudio, blind, count };

    const char* editName (Edit edit)
    {
        switch (edit)
        {
            case Edit::field:        return "field";
            case Edit::frameHeader:  return "frame header";
            case Edit::oggPage:      return "ogg page";
            case Edit::vorbisSetup:  return "vorbis setup";
            case Edit::destroyAudio: return "audio destroyed";
            case Edit::blind:        return "blind";
            case Edit::count:        break;
        }

        return "?";
    }

    struct Damaged
    {
        Bytes bytes;
        double destroyedShare = 0.0;   // of the seed's audio
        juce::String edits;
        bool light = false;

        // What the edits destroyed, before it is summed up as a share: bytes of a seed without
        // frames or pages (WAV, AIFF), else the frames or pages each touched; removed apart from
        // overwritten, since a page overwritten and given a valid checksum again is the decoder's
        // to judge, like any PCM sample.
        double removedBytes = 0.0, overwrittenBytes = 0.0;
        std::vector<bool> removedFrames, overwrittenFrames;

        // Light damage's reach: the share of the audio in the frames or pages it touched (its
        // bytes in WAV and AIFF), and in the packets a decoder loses beside a lost page; of it,
        // the share in Ogg pages a decoder no longer finds inside a link, and whether it moved
        // an Ogg link's start or end (see OggDamage).
        double reach = 0.0, margin = 0.0, lostInside = 0.0;
        bool edge = false;
    };

    class Mutator
    {
    public:
        explicit Mutator (unsigned seed) : random (seed) {}

        /** One flipped bit, or a run of 16 to 256 bytes of noise, zeros or ones, somewhere in the
            audio: in an Ogg seed in the audio pages of one link (a later link's header pages are
            no audio), with its checksums now and then made valid again, and then inside one page's
            packets (a page header changed and made valid is a page that lies about itself, no
            light damage). */
        Damaged lightDamage (const Seed& seed)
        {
            Damaged damaged { seed.bytes, 0.0, {}, true };
            const auto checksumsMadeValid = seed.ogg && below (2) == 0;
            const auto place = lightDamagePlace (seed, checksumsMadeValid);

            if (place.size() < 16)
                return damaged;

            auto& data = damaged.bytes;
            size_t at = 0, length = 1;

            if (below (2) == 0)
            {
                at = place.begin + below (place.size());
                data[at] ^= (juce::uint8) (1u << below (8));
                damaged.edits << "light: one bit at " << (int) at;
            }
            else
            {
                length = juce::jmin (place.size(), 16 + below (241));
                at = place.begin + below (place.size() - length + 1);
                const auto kind = below (3);

                for (auto i = at; i < at + length; ++i)
                    data[i] = kind == 0 ? (juce::uint8) below (256) : kind == 1 ? 0 : 0xff;

                damaged.edits << "light: " << (int) length << (kind == 0 ? " bytes of noise" : kind == 1 ? " zero bytes" : " bytes of ones")
                              << " at " << (int) at;
            }

            if (checksumsMadeValid)
            {
                fixOggPageChecksums (data.data(), data.size());
                damaged.edits << ", checksums made valid";
            }

            measureReach (seed, damaged, at, at + length);
            damaged.edits << " (reaching " << juce::String (100.0 * damaged.reach, 1) << " % of the audio"
                          << (damaged.edge ? ", a link's first or last page)" : ")");
            return damaged;
        }

        /** Now and then a file with light damage instead. */
        bool lightTurn() { return below (4) == 0; }

        Damaged mutate (const Seed& seed)
        {
            Damaged damaged { seed.bytes, 0.0, {} };
            const auto rounds = 1 + (int) below (3);

            for (int round = 0; round < rounds && ! damaged.bytes.empty(); ++round)
            {
                auto edit = (Edit) below ((size_t) Edit::count);

                if (edit == Edit::frameHeader && seed.ogg)
                    edit = Edit::oggPage;

                if ((edit == Edit::frameHeader && seed.frames.empty()) || (edit == Edit::oggPage && ! seed.ogg)
                    || (edit == Edit::vorbisSetup && seed.setups.empty()) || (edit == Edit::field && seed.fields.empty()))
                    edit = Edit::blind;

                damaged.edits << (damaged.edits.isEmpty() ? "" : ", ") << editName (edit);
                apply (edit, seed, damaged);
            }

            const auto checksumsMadeValid = seed.ogg && below (10) != 0; // now and then a checksum left wrong

            if (checksumsMadeValid)
                fixOggPageChecksums (damaged.bytes.data(), damaged.bytes.size());

            // Overwritten PCM samples are still samples, and an Ogg page with a valid checksum
            // is read: what it holds is the decoder's to judge.
            const auto overwrittenCounts = ! seed.pcm && ! checksumsMadeValid;
            auto frames = 0;

            for (size_t i = 0; i < damaged.removedFrames.size() || i < damaged.overwrittenFrames.size(); ++i)
                if ((i < damaged.removedFrames.size() && damaged.removedFrames[i])
                    || (overwrittenCounts && i < damaged.overwrittenFrames.size() && damaged.overwrittenFrames[i]))
                    ++frames;

            const auto bytes = damaged.removedBytes + (overwrittenCounts ? damaged.overwrittenBytes : 0.0);
            const auto share = seed.ogg && seed.oggSeconds > 0.0 ? oggMissingShare (seed, damaged.bytes)
                             : seed.audioFrames > 1 ? (double) frames / (double) seed.audioFrames
                                                    : bytes / (double) juce::jmax ((size_t) 1, seed.audio.size());
            damaged.destroyedShare = juce::jmin (1.0, share);
            return damaged;
        }

    private:
        std::mt19937_64 random;

        /** Where light damage goes: the audio; in an Ogg seed one link's audio pages (picked by
            their bytes), or one page's packets. */
        Range lightDamagePlace (const Seed& seed, bool insideOnePage)
        {
            const auto& pages = seed.pages;
            size_t audioBytes = 0;

            for (const auto& page : pages)
                audioBytes += page.audio ? page.end - page.begin : 0;

            if (! seed.ogg || audioBytes == 0)
                return { seed.audio.begin, juce::jmin (seed.audio.end, seed.bytes.size()) };

            auto pick = below (audioBytes);

            for (size_t i = 0; i < pages.size(); ++i)
            {
                if (! pages[i].audio)
                    continue;

                if (pick >= pages[i].end - pages[i].begin)
                {
                    pick -= pages[i].end - pages[i].begin;
                    continue;
                }

                if (insideOnePage)
                    return { pages[i].body, pages[i].end };

                const auto sameLink = [&] (size_t j) { return pages[j].audio && pages[j].link == pages[i].link; };
                auto first = i, last = i;

                while (first > 0 && sameLink (first - 1))
                    --first;

                while (last + 1 < pages.size() && sameLink (last + 1))
                    ++last;

                return { pages[first].begin, pages[last].end };
            }

            return {};
        }

        /** The share of an Ogg seed's audio missing from the length the damaged stream states; all
            of it when no audio page is left. */
        static double oggMissingShare (const Seed& seed, const Bytes& data)
        {
            const OggDamage damage (seed, data);
            return damage.stated > 0.0 ? damage.lostInside / damage.stated : (damage.audioFound ? 0.0 : 1.0);
        }

        /** What the light damage from `begin` to `end` can cost (see Damaged). */
        static void measureReach (const Seed& seed, Damaged& damaged, size_t begin, size_t end)
        {
            if (seed.ogg && seed.oggSeconds > 0.0)
            {
                const OggDamage damage (seed, damaged.bytes);
                damaged.reach = damage.reached / seed.oggSeconds;
                damaged.lostInside = damage.lostInside / seed.oggSeconds;
                damaged.edge = damage.edge;

                // The packet a lost page cuts off on the page before, the one it continues onto the
                // page after, and the first one after the hole, which only primes the decoder.
                damaged.margin = 3.0 * seed.packetSeconds / seed.oggSeconds;
                return;
            }

            Damaged touched;
            destroyed (seed, touched, begin, end, true);
            damaged.reach = seed.audioFrames > 1
                          ? (double) std::count (touched.overwrittenFrames.begin(), touched.overwrittenFrames.end(), true) / (double) seed.audioFrames
                          : touched.overwrittenBytes / (double) juce::jmax ((size_t) 1, seed.audio.size());
        }

        size_t below (size_t n) { return n == 0 ? 0 : std::uniform_int_distribution<size_t> (0, n - 1) (random); }
        juce::uint64 any64() { return random(); }

        /** Counts the seed's audio between `begin` and `end` (offsets in the seed) as removed or
            overwritten: every frame or page it touches, or its bytes in a seed without them. The
            last Ogg page counts like any other: the audio it held is gone whatever length the
            stream then seems to have. */
        static void destroyed (const Seed& seed, Damaged& damaged, size_t begin, size_t end, bool overwritten = false)
        {
            const auto from = juce::jmax (seed.audio.begin, begin);
            const auto to = juce::jmin (seed.audio.end, end);

            if (to <= from)
                return;

            if (seed.audioFrames <= 1)
            {
                (overwritten ? damaged.overwrittenBytes : damaged.removedBytes) += (double) (to - from);
                return;
            }

            auto& marks = overwritten ? damaged.overwrittenFrames : damaged.removedFrames;
            marks.resize (seed.frames.size());

            for (size_t i = 0; i < seed.frames.size(); ++i)
            {
                const auto frameEnd = i + 1 < seed.frames.size() ? seed.frames[i + 1] : seed.audio.end;

                if (seed.frames[i] >= seed.audio.begin && seed.frames[i] < to && frameEnd > from)
                    marks[i] = true;
            }
        }

        /** A value for a field: the edges of its width, one off, doubled, halved or random. */
        juce::uint64 fieldValue (const Bytes& data, const Field& field)
        {
            const auto bits = 8 * field.width;
            const auto all = bits >= 64 ? ~(juce::uint64) 0 : (((juce::uint64) 1 << bits) - 1);
            const auto current = readField (data, field);

            switch (below (12))
            {
                case 0:  return 0;
                case 1:  return 1;
                case 2:  return all;
                case 3:  return all >> 1;                            // the largest signed value
                case 4:  return (all >> 1) + 1;                      // the smallest signed value
                case 5:  return current + 1;
                case 6:  return current - 1;
                case 7:  return current * 2;
                case 8:  return current / 2;
                case 9:  return current ^ ((juce::uint64) 1 << below ((size_t) bits));
                case 10: return (juce::uint64) data.size() + below (3);
                default: return any64() & all;
            }
        }

        void writeFieldValue (Bytes& data, Field field)
        {
            if (below (5) == 0)   // another width at the same place
                field.width = 1 << below (4);

            if (below (10) == 0)
                field.bigEndian = ! field.bigEndian;

            if (field.offset + (size_t) field.width <= data.size())
                writeField (data, field, fieldValue (data, field));
        }

        void apply (Edit edit, const Seed& seed, Damaged& damaged)
        {
            auto& data = damaged.bytes;

            switch (edit)
            {
                case Edit::field:
                    writeFieldValue (data, seed.fields[below (seed.fields.size())]);
                    break;

                case Edit::frameHeader:
                    damageFrameHeader (seed, data);
                    break;

                case Edit::oggPage:
                    damageOggPage (seed, data);
                    break;

                case Edit::vorbisSetup:
                {
                    const auto& setup = seed.setups[below (seed.setups.size())];
                    const auto end = juce::jmin (setup.end, data.size());

                    if (end <= setup.begin + 8)
                        break;

                    for (auto n = 1 + below (3); n > 0; --n)
                    {
                        const auto at = setup.begin + 7 + below (end - setup.begin - 7);

                        switch (below (3))
                        {
                            case 0:  data[at] ^= (juce::uint8) (1u << below (8)); break;
                            case 1:  data[at] = (juce::uint8) below (256); break;
                            default: writeFieldValue (data, { at, 1 << (int) below (4), false }); break;
                        }
                    }
                    break;
                }

                case Edit::destroyAudio:
                    destroyAudio (seed, damaged);
                    break;

                case Edit::blind:
                case Edit::count:
                    blind (seed, damaged);
                    break;
            }
        }

        void damageFrameHeader (const Seed& seed, Bytes& data)
        {
            const auto frame = below (seed.frames.size());
            const auto at = seed.frames[frame];

            if (seed.ogg || at + 12 > data.size())
                return;

            // Bytes 1 to 3 hold the block size, rate, channel, sample size (FLAC) or bitrate,
            // rate, padding and mode (MP3) codes.
            const auto byte = at + 1 + below (3);
            data[byte] = below (2) == 0 ? (juce::uint8) (data[byte] ^ (1u << below (8))) : (juce::uint8) below (256);

            if (const auto flac = seed.bytes.size() > 4 && std::memcmp (seed.bytes.data(), "fLaC", 4) == 0; ! flac || below (4) == 0)
                return;

            // A FLAC header's CRC-8 made valid again, so the decoder takes the change; now and then
            // the frame's CRC-16 as well.
            const auto p = flacHeaderCrcAt (data, at);

            if (p >= data.size())
                return;

            data[p] = flacCrc8 (data.data() + at, p - at);

            const auto next = frame + 1 < seed.frames.size() ? seed.frames[frame + 1] : data.size();

            if (below (2) == 0 && next <= data.size() && next >= p + 3)
            {
                const auto crc = flacCrc16 (data.data() + at, next - 2 - at);
                data[next - 2] = (juce::uint8) (crc >> 8);
                data[next - 1] = (juce::uint8) crc;
            }
        }

        void damageOggPage (const Seed& seed, Bytes& data)
        {
            const auto page = below (seed.frames.size());
            const auto at = seed.frames[page];

            if (at + 27 > data.size())
                return;

            if (below (3) != 0)
            {
                // The granule position, 8 bytes: the stream's length is taken from the last one.
                const Field granule { at + 6, 8, false };
                const auto previous = page > 0 && seed.frames[page - 1] + 14 <= data.size()
                                    ? readField (data, { seed.frames[page - 1] + 6, 8, false }) : 0;
                const juce::uint64 values[] = { 0, 1, ~(juce::uint64) 0, (juce::uint64) std::numeric_limits<juce::int64>::max(),
                                                (juce::uint64) std::numeric_limits<juce::int64>::min(), 1000000000000ull,
                                                previous, previous - 1, readField (data, granule) * 2, readField (data, granule) + 48000,
                                                any64() };
                writeField (data, granule, values[below (std::size (values))]);
                return;
            }

            // Or the page's other fields: its flags, serial, sequence, segment count or lacing.
            const Field fields[] = { { at + 5, 1, false }, { at + 14, 4, false }, { at + 18, 4, false }, { at + 26, 1, false },
                                     { at + 27 + below (juce::jmax<size_t> (1, data[at + 26])), 1, false } };
            writeFieldValue (data, fields[below (std::size (fields))]);
        }

        /** Most of the audio gone: overwritten, removed, cut off, or (Ogg) its pages dropped
            while the last one still states the whole length. */
        void destroyAudio (const Seed& seed, Damaged& damaged)
        {
            auto& data = damaged.bytes;
            const auto audio = Range { seed.audio.begin, juce::jmin (seed.audio.end, data.size()) };

            if (audio.size() < 16)
                return;

            const auto share = 0.55 + 0.45 * (double) below (1000) / 1000.0;
            const auto length = (size_t) ((double) audio.size() * share);
            const auto begin = audio.begin + below (audio.size() - length + 1);

            switch (below (seed.ogg ? 4 : 3))
            {
                case 0: // overwritten: noise, zeros or ones
                {
                    const auto kind = below (3);
                    for (auto i = begin; i < begin + length; ++i)
                        data[i] = kind == 0 ? (juce::uint8) below (256) : kind == 1 ? 0 : 0xff;

                    destroyed (seed, damaged, begin, begin + length, true);
                    break;
                }

                case 1: // removed
                    data.erase (data.begin() + (std::ptrdiff_t) begin, data.begin() + (std::ptrdiff_t) (begin + length));
                    destroyed (seed, damaged, begin, begin + length);
                    break;

                case 2: // cut off
                    data.resize (audio.end - length);
                    destroyed (seed, damaged, audio.end - length, seed.audio.end);
                    break;

                default: // whole pages dropped, the last page kept
                {
                    std::vector<size_t> pages;
                    for (const auto page : seed.frames)
                        if (page >= audio.begin && page < audio.end)
                            pages.push_back (page);

                    if (pages.size() < 3)
                        break;

                    const auto first = 1 + below (juce::jmax<size_t> (1, pages.size() / 3));
                    const auto last = juce::jmin (pages.size() - 1, first + (size_t) ((double) pages.size() * share));
                    destroyed (seed, damaged, pages[first], pages[last]);
                    data.erase (data.begin() + (std::ptrdiff_t) pages[first], data.begin() + (std::ptrdiff_t) pages[last]);
                    break;
                }
            }
        }

        // Damage anywhere, most of it where a value decides how the rest is read.
        size_t offset (const Bytes& data)
        {
            return below (3) != 0 ? below (juce::jmin ((size_t) 4096, data.size())) : below (data.size());
        }

        void blind (const Seed& seed, Damaged& damaged)
        {
            auto& data = damaged.bytes;

            if (data.empty())
                return;

            switch (below (8))
            {
                case 0:
                case 1: // flipped bits
                    for (auto n = 1 + below (8); n > 0; --n)
                        data[offset (data)] ^= (juce::uint8) (1u << below (8));
                    break;

                case 2: // a byte run overwritten with noise, zeros or ones
                {
                    const auto at = offset (data);
                    const auto length = juce::jmin (data.size() - at, 1 + below (64));
                    const auto kind = below (3);

                    for (size_t i = 0; i < length; ++i)
                        data[at + i] = kind == 0 ? (juce::uint8) below (256) : (kind == 1 ? 0 : 0xff);

                    destroyed (seed, damaged, at, at + length, true);
                    break;
                }

                case 3: // a field of 1, 2, 4 or 8 bytes anywhere
                    writeFieldValue (data, { offset (data), 1 << (int) below (4), below (2) == 0 });
                    break;

                case 4: // cut
                {
                    const auto at = below (data.size());
                    destroyed (seed, damaged, at, data.size());
                    data.resize (at);
                    break;
                }

                case 5: // a run removed
                {
                    const auto at = offset (data);
                    const auto length = juce::jmin (data.size() - at, 1 + below (256));
                    destroyed (seed, damaged, at, at + length);
                    data.erase (data.begin() + (std::ptrdiff_t) at, data.begin() + (std::ptrdiff_t) (at + length));
                    break;
                }

                case 6: // a run repeated
                {
                    const auto at = offset (data);
                    const auto length = juce::jmin (data.size() - at, 1 + below (512));
                    Bytes copy (data.begin() + (std::ptrdiff_t) at, data.begin() + (std::ptrdiff_t) (at + length));
                    data.insert (data.begin() + (std::ptrdiff_t) offset (data), copy.begin(), copy.end());
                    break;
                }

                default: // one byte set to a random value
                    data[offset (data)] = (juce::uint8) below (256);
                    break;
            }
        }
    };

    //==========================================================================
    // Running a detection.

    enum class Outcome { finished, crash, hang, memory };

    const char* outcomeName (Outcome outcome)
    {
        switch (outcome)
        {
            case Outcome::finished: return "finished";
            case Outcome::crash:    return "crash";
            case Outcome::hang:     return "hang";
            case Outcome::memory:   return "memory";
        }

        return "?";
    }

    // Detects the file in a child process; its report goes to `report`, its status line to `status`.
    Outcome detectInChild (const juce::File& file, const juce::File& report, const juce::File& status, double timeoutSeconds,
                           rlim_t addressSpaceLimit)
    {
        const auto child = fork();

        if (child == 0)
        {
            const auto fd = ::open (report.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            ::dup2 (fd, 2);

            if (addressSpaceLimit > 0)
            {
                const rlimit limit { addressSpaceLimit, addressSpaceLimit };
                ::setrlimit (RLIMIT_AS, &limit);
            }

            const auto result = SolvaranDetector::detect (file, SolvaranDetector::Options());
            status.replaceWithText (result.message + "\n" + juce::String (result.lengthInSamples) + "\n" + juce::String (result.sampleRate)
                                    + "\n" + result.keyResult.key + "\n" + juce::String (result.bpm, 3) + "\n");
            _exit (0);
        }

        const auto deadline = Clock::now() + std::chrono::milliseconds ((int) (timeoutSeconds * 1000.0));
        int waitStatus = 0;

        for (;;)
        {
            const auto done = waitpid (child, &waitStatus, WNOHANG);

            if (done == child)
                break;

            if (Clock::now() > deadline)
            {
                kill (child, SIGKILL);
                waitpid (child, &waitStatus, 0);
                return Outcome::hang;
            }

            std::this_thread::sleep_for (std::chrono::milliseconds (2));
        }

        if (WIFEXITED (waitStatus) && WEXITSTATUS (waitStatus) == 0)
            return Outcome::finished;

        const auto text = report.loadFileAsString();

        if (text.contains ("allocation-size-too-big") || text.contains ("out-of-memory") || text.contains ("rss-limit-exceeded")
            || text.contains ("bad_alloc") || text.contains ("allocator is out of memory"))
            return Outcome::memory;

        return Outcome::crash;
    }

    /** A key is held to the undamaged seed's unless light damage moved more than this share of
        the audio (a link's first or last page lost: the audio after it comes earlier). */
    constexpr double keyMovedShare = 0.05;

    /** What is wrong with the answer for a lightly damaged file; empty when nothing. Damage whose
        frames or pages, with the packets a decoder loses beside them, stay within the tenth of
        the audio that may be missing leaves the undamaged seed's answer: "ok", its key (a half's
        own aside), its tempo (within 2 %) and its length. Beyond that tenth "audio read failed" is
        right too, and the only right answer where the pages a decoder no longer finds inside a
        link hold more than a tenth. A link's first audio page and its last say where it starts
        and ends: lost or changed, the link reads shorter by them (and the packets beside them),
        and the key is held only while that moved little of the audio. */
    juce::String lightDamageProblems (const Seed& seed, const Damaged& damaged, const Answer& answer)
    {
        const auto clean = Answer::parse (seed.clean);
        const auto withinTenth = damaged.reach + damaged.margin <= mostlyDestroyed;
        juce::StringArray problems;

        if (answer.message != "ok")
        {
            if (withinTenth || answer.message != "audio read failed")
                problems.add ("the status");
        }
        else if (damaged.lostInside > mostlyDestroyed)
        {
            problems.add ("the status (\"ok\" with more than a tenth of the audio lost)");
        }
        else
        {
            // The track's key; a short half's own key (after "->") may move with a lost frame.
            if (answer.key.upToFirstOccurrenceOf ("->", false, false) != clean.key.upToFirstOccurrenceOf ("->", false, false)
                && ! (damaged.edge && damaged.reach > keyMovedShare))
                problems.add ("the key");
            if (std::abs (answer.bpm - clean.bpm) > tempoTolerance * clean.bpm)
                problems.add ("the tempo");

            const auto shorter = damaged.edge ? (juce::int64) std::ceil ((damaged.reach + damaged.margin) * (double) clean.length) : 0;

            if (answer.length > clean.length + seed.lengthTolerance || answer.length < clean.length - shorter - seed.lengthTolerance)
                problems.add ("the length");
        }

        return problems.isEmpty() ? juce::String() : problems.joinIntoString (", ") + " wrong: undamaged " + clean.describe();
    }

    struct Tally
    {
        int files = 0;
        int ok = 0;
        int failed = 0;
        int okButDestroyed = 0;
        int lightChecked = 0;
        int lightWithinTenth = 0;   // of them, held to the undamaged seed's answer
        int lightFailed = 0;
        std::map<Outcome, int> outcomes;
        std::map<juce::String, int> statuses;
    };
}

int main (int argc, char** argv)
{
    const auto formatNames = juce::StringArray::fromTokens (argumentValue (argc, argv, "formats", "wav,aiff,flac,ogg,opus,mp3"), ",", "");
    const auto secondsPerFormat = argumentValue (argc, argv, "seconds", "600").getDoubleValue();
    const auto timeout = argumentValue (argc, argv, "timeout", "30").getDoubleValue();
    const auto seed = (unsigned) argumentValue (argc, argv, "seed", "1").getIntValue();
    const auto memoryLimitMb = argumentValue (argc, argv, "memory-limit-mb", "4000").getLargeIntValue();
    const juce::File keep (juce::File::getCurrentWorkingDirectory().getChildFile (argumentValue (argc, argv, "keep", "fuzz-findings")));
    keep.createDirectory();

    // A sanitizer reserves far more address space than it uses and limits allocations itself.
    const auto addressSpaceLimit = addressSanitizer || memoryLimitMb <= 0 ? (rlim_t) 0 : (rlim_t) memoryLimitMb * 1000000;

    const std::map<juce::String, FixtureFormat> formats { { "wav", FixtureFormat::wav }, { "aiff", FixtureFormat::aiff },
                                                          { "flac", FixtureFormat::flac }, { "ogg", FixtureFormat::ogg },
                                                          { "opus", FixtureFormat::opus }, { "mp3", FixtureFormat::mp3 } };
    TempFolder folder;
    Mutator mutator (seed);
    std::vector<std::pair<juce::String, Tally>> tallies;

    for (const auto& name : formatNames)
    {
        const auto found = formats.find (name.trim());

        if (found == formats.end())
        {
            std::fprintf (stderr, "unknown format %s\n", name.toRawUTF8());
            return 1;
        }

        std::vector<Seed> seeds;

        for (const auto& shape : shapesFor (found->second))
        {
            juce::String error;
            auto made = makeSeed (folder, found->second, shape, error);

            if (made.bytes.empty())
            {
                std::printf ("  %s seed %s not made: %s\n", name.toRawUTF8(), shapeLabel (shape).toRawUTF8(), error.toRawUTF8());
                continue;
            }

            // The undamaged seed's answer, which light damage must keep.
            const auto target = folder.file ("seed-check" + extensionOf (found->second));
            const auto status = folder.file ("status.txt");
            target.replaceWithData (made.bytes.data(), made.bytes.size());
            status.deleteFile();
            const auto outcome = detectInChild (target, folder.file ("report.txt"), status, timeout, addressSpaceLimit);
            const auto clean = Answer::parse (outcome == Outcome::finished ? status.loadFileAsString() : juce::String (outcomeName (outcome)));
            made.clean = status.loadFileAsString();
            made.checkable = outcome == Outcome::finished && clean.message == "ok" && clean.key.isNotEmpty() && clean.bpm > 0.0;

            std::printf ("  %s seed %-32s %8zu bytes, %3zu fields, %4zu frames or pages: %s%s\n", name.toRawUTF8(), made.label.toRawUTF8(),
                         made.bytes.size(), made.fields.size(), made.frames.size(), clean.describe().toRawUTF8(),
                         made.checkable ? "" : " (no light-damage check)");
            seeds.push_back (std::move (made));
        }

        if (seeds.empty())
        {
            std::fprintf (stderr, "no %s seed could be made\n", name.toRawUTF8());
            return 1;
        }

        std::fflush (stdout);
        const auto seconds = argumentValue (argc, argv, "seconds-" + name.trim(), juce::String (secondsPerFormat)).getDoubleValue();
        const auto target = folder.file ("case" + extensionOf (found->second));
        const auto report = folder.file ("report.txt");
        const auto status = folder.file ("status.txt");
        Tally tally;
        const auto start = Clock::now();

        while (std::chrono::duration<double> (Clock::now() - start).count() < seconds)
        {
            const auto& from = seeds[(size_t) tally.files % seeds.size()];
            const auto damaged = from.checkable && mutator.lightTurn() ? mutator.lightDamage (from) : mutator.mutate (from);
            target.replaceWithData (damaged.bytes.data(), damaged.bytes.size());
            status.deleteFile();

            const auto outcome = detectInChild (target, report, status, timeout, addressSpaceLimit);
            ++tally.files;
            ++tally.outcomes[outcome];
            juce::String finding;

            if (outcome == Outcome::finished)
            {
                const auto answer = Answer::parse (status.loadFileAsString());
                ++tally.statuses[answer.message];
                ++(answer.message == "ok" ? tally.ok : tally.failed);

                if (damaged.light)
                {
                    ++tally.lightChecked;
                    tally.lightWithinTenth += damaged.reach + damaged.margin <= mostlyDestroyed ? 1 : 0;
                    const auto problems = lightDamageProblems (from, damaged, answer);

                    if (problems.isEmpty())
                        continue;

                    ++tally.lightFailed;
                    finding = "light";
                    report.replaceWithText (answer.describe() + " after light damage; " + problems + "\n");
                }
                else
                {
                    if (answer.message != "ok" || damaged.destroyedShare <= mostlyDestroyed)
                        continue;

                    ++tally.okButDestroyed;
                    finding = "ok-destroyed";
                    report.replaceWithText (answer.describe() + " with " + juce::String (juce::roundToInt (damaged.destroyedShare * 100.0))
                                            + "% of the audio destroyed\n");
                }
            }
            else
            {
                finding = outcomeName (outcome);
            }

            const auto kept = keep.getChildFile (name + "-" + finding + "-" + juce::String (tally.files) + extensionOf (found->second));
            target.copyFileTo (kept);
            report.appendText ("seed " + from.label + "; edits: " + damaged.edits + "\n");
            report.copyFileTo (kept.withFileExtension (".txt"));
            std::printf ("  %s: %s (seed %s; %s)\n", finding.toRawUTF8(), kept.getFullPathName().toRawUTF8(), from.label.toRawUTF8(),
                         damaged.edits.toRawUTF8());
            std::fflush (stdout);
        }

        const auto elapsed = std::chrono::duration<double> (Clock::now() - start).count();
        juce::String statuses;

        for (const auto& [text, count] : tally.statuses)
            statuses << (statuses.isEmpty() ? "" : ", ") << (text.isEmpty() ? "?" : text) << " " << count;

        std::printf ("%s: %d files in %.0f s (%.3f s each); statuses: %s; light damage within the tenth %d of %d\n", name.toRawUTF8(),
                     tally.files, elapsed, elapsed / juce::jmax (1, tally.files), statuses.toRawUTF8(), tally.lightWithinTenth,
                     tally.lightChecked);
        std::fflush (stdout);
        tallies.emplace_back (name.trim(), tally);
    }

    std::printf ("\n%-6s %8s %8s %8s %8s %8s %8s %14s %8s %12s\n", "format", "files", "ok", "failed", "crashes", "hangs", "refused",
                 "ok-destroyed", "light", "light-failed");

    for (auto& [name, tally] : tallies)
        std::printf ("%-6s %8d %8d %8d %8d %8d %8d %14d %8d %12d\n", name.toRawUTF8(), tally.files, tally.ok, tally.failed,
                     tally.outcomes[Outcome::crash], tally.outcomes[Outcome::hang], tally.outcomes[Outcome::memory],
                     tally.okButDestroyed, tally.lightChecked, tally.lightFailed);

    return 0;
}
