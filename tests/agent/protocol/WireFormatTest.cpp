/*
 * Pins the agent protocol's byte layout and its decoder's verdicts. Some tests compare encoder
 * output with hex written out by hand, so that an encoder and decoder sharing the same mistake
 * can't pass; others send bodies through encode and decode, or feed damaged bodies to decode and
 * compare the error text. The helpers in the unnamed namespace build bodies from a fixed header
 * and reduce a decode to one string. The last tests drive Codec directly, where the same serialize
 * call writes or reads depending on how the Codec was constructed.
 */
#include "agent/support/AgentTestLibrary.h"

#include <cmath>
#include <cstring>
#include <sys/mman.h>

using namespace SolvaranLibraryAgentProtocol;
using namespace solvaran::test;

namespace
{
    // The first eight of the twelve header bytes: two little-endian 32-bit fields, the codec
    // version (2) and the release. The message type follows as a third, which withHeader adds.
    const juce::String header = "02 00 00 00 06 03 01 00 ";

    // The type is written as one byte followed by three zeros, so it must stay below 256: 12
    // becomes "0c 00 00 00". An empty payloadHex leaves the bare header.
    juce::MemoryBlock withHeader (int type, const juce::String& payloadHex)
    {
        return bytesFromHex (header + juce::String::toHexString (type).paddedLeft ('0', 2) + " 00 00 00 " + payloadHex);
    }

    // Gives an empty string when the body is accepted and the decoder's text otherwise. A decoder
    // that refused without setting the error would return "unchanged", which matches no expected
    // text.
    juce::String decodeError (const juce::MemoryBlock& body)
    {
        Message message;
        juce::String error = "unchanged";
        return decode (body, message, error) ? juce::String() : error;
    }

    // Works on its own copy, so the caller's body stays whole. The body must hold at least one
    // byte, because the size is unsigned and 0 - 1 would wrap.
    juce::MemoryBlock dropLastByte (juce::MemoryBlock body)
    {
        body.setSize (body.getSize() - 1);
        return body;
    }

    juce::MemoryBlock withExtraByte (juce::MemoryBlock body)
    {
        // The explicit length of 1 is what gets the zero byte appended; it isn't treated as the
        // end of a string.
        body.append ("\0", 1);
        return body;
    }
}

TEST (AgentWireFormat, HelloBodyIsTheTwelveHeaderBytes)
{
    EXPECT_EQ (hexBytes (encodeHeaderOnly (MessageType::hello)), "02 00 00 00 06 03 01 00 01 00 00 00");
    // The four arguments land in order as request id, session id, position and size, low byte
    // first: 262144 is 0x40000, hence "00 00 04 00". Distinct digits in the first id would expose
    // swapped bytes.
    EXPECT_EQ (hexBytes (encodeTrackRead (0x0102030405060708ULL, 0xFFFFFFFFFFFFFFFFULL, 0x1122, 262144)),
               "02 00 00 00 06 03 01 00 09 00 00 00 08 07 06 05 04 03 02 01 ff ff ff ff ff ff ff ff "
               "22 11 00 00 00 00 00 00 00 00 04 00");
    // The length in front of the text counts UTF-8 bytes, not characters: the single é is sent as
    // 2, then c3 a9.
    EXPECT_EQ (hexBytes (encodeError (0, utf8 ("\xc3\xa9"))), header + "0c 00 00 00 00 00 00 00 00 00 00 00 02 00 00 00 c3 a9");
}

// Every message type comes back from the decoder with the values it was encoded with, ids across
// their full 64-bit range.
TEST (AgentWireFormat, EveryMessageTypeRoundTrips)
{
    constexpr auto maxId = std::numeric_limits<std::uint64_t>::max();
    juce::MemoryBlock chunk (1000);
    // Since 7 is odd, the pattern runs through all 256 byte values before repeating, so zeros and
    // bytes above 0x7f are part of the data that must survive.
    for (size_t i = 0; i < chunk.getSize(); ++i)
        chunk[i] = (char) (i * 7);

    Query query { maxId, KeyModel::benchmarkMajorMinor, { KeyContourType::iso226_2003, 68.0 } };

    Snapshot snapshot;
    snapshot.requestId = maxId;
    // Differs from the request id so that a decoder mixing up the two fields would fail; the
    // trackOpened case uses maxId - 2 for the same reason.
    snapshot.revision = maxId - 1;

    struct Case
    {
        juce::MemoryBlock body;
        MessageType type;
        // Left empty for the types that consist of the header alone, which have no fields to
        // compare.
        std::function<void (const Message&)> check;
    };

    const Case cases[] = {
        { encodeHeaderOnly (MessageType::hello), MessageType::hello, {} },
        { encodeHeaderOnly (MessageType::helloReply), MessageType::helloReply, {} },
        { encodeHeaderOnly (MessageType::showLibrary), MessageType::showLibrary, {} },
        { encodeSnapshotRequest (query), MessageType::snapshotRequest, [&] (const Message& m)
          {
              EXPECT_EQ (m.requestId, maxId);
              EXPECT_EQ (m.query.requestId, maxId);
              EXPECT_EQ (m.query.keyModel, KeyModel::benchmarkMajorMinor);
              EXPECT_EQ (m.query.keyProfile.contour, KeyContourType::iso226_2003);
              EXPECT_EQ (m.query.keyProfile.referenceSpl, 68.0);
          } },
        { encodeSnapshot (snapshot), MessageType::snapshot, [&] (const Message& m)
          {
              EXPECT_EQ (m.requestId, maxId);
              EXPECT_EQ (m.revision, maxId - 1);
          } },
        { encodeLibraryChanged (maxId), MessageType::libraryChanged, [&] (const Message& m) { EXPECT_EQ (m.revision, maxId); } },
        { encodeTrackOpen (maxId, utf8 ("portable \xe2\x99\xaa")), MessageType::trackOpen, [&] (const Message& m)
          {
              EXPECT_EQ (m.requestId, maxId);
              EXPECT_EQ (m.trackId, utf8 ("portable \xe2\x99\xaa"));
          } },
        { encodeTrackOpened (maxId, maxId - 2, 600000), MessageType::trackOpened, [&] (const Message& m)
          {
              EXPECT_EQ (m.requestId, maxId);
              EXPECT_EQ (m.sessionId, maxId - 2);
              EXPECT_EQ (m.length, 600000);
          } },
        { encodeTrackRead (3, maxId, std::numeric_limits<std::int64_t>::max(), 1), MessageType::trackRead, [&] (const Message& m)
          {
              EXPECT_EQ (m.requestId, 3u);
              EXPECT_EQ (m.sessionId, maxId);
              EXPECT_EQ (m.position, std::numeric_limits<std::int64_t>::max());
              EXPECT_EQ (m.readSize, 1u);
          } },
        { encodeTrackData (4, 5, 262144, chunk), MessageType::trackData, [&] (const Message& m)
          {
              EXPECT_EQ (m.requestId, 4u);
              EXPECT_EQ (m.sessionId, 5u);
              EXPECT_EQ (m.position, 262144);
              EXPECT_EQ (m.data, chunk);
          } },
        { encodeTrackClose (maxId), MessageType::trackClose, [&] (const Message& m) { EXPECT_EQ (m.sessionId, maxId); } },
        { encodeError (maxId, "Something went wrong"), MessageType::error, [&] (const Message& m)
          {
              EXPECT_EQ (m.requestId, maxId);
              EXPECT_EQ (m.text, "Something went wrong");
          } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE ((int) c.type);
        Message message;
        // Starts out non-empty to prove that a successful decode clears the caller's error text.
        juce::String error = "stale";
        ASSERT_TRUE (decode (c.body, message, error)) << error;
        EXPECT_TRUE (error.isEmpty());
        EXPECT_EQ (message.type, c.type);

        // Calling an empty std::function throws, so the header-only cases must skip this.
        if (c.check)
            c.check (message);
    }
}

// The decoder's order: versions first, then the header and payload shape, leftovers, and only
// then the two texts of its own for requests and snapshots.
TEST (AgentWireFormat, DecoderRefusesWithTheTextOfTheFirstFailedCheck)
{
    const juce::String data = dataErrorText;
    const juce::String version = versionErrorText;
    const auto zero8 = juce::String ("00 00 00 00 00 00 00 00 ");
    const auto one8 = juce::String ("01 00 00 00 00 00 00 00 ");

    // Writes the request by hand because encodeSnapshotRequest refuses bad models and levels
    // itself, and these cases need such values to reach the decoder. The defaulted id lets a case
    // set 0 without touching the rest.
    const auto request = [] (std::uint32_t model, std::uint32_t contour, double level, std::uint64_t id = 1)
    {
        juce::MemoryBlock body = withHeader (4, {});
        // The true makes the stream append after the twelve header bytes instead of overwriting
        // them. JUCE's writeInt, writeInt64 and writeDouble are little-endian, as the protocol
        // needs.
        juce::MemoryOutputStream out (body, true);
        out.writeInt64 ((juce::int64) id);
        out.writeInt ((int) model);
        out.writeInt ((int) contour);
        out.writeDouble (level);
        // The stream may have grown the block beyond what was written; flushing trims it. It has
        // to happen before the return, or the body could carry spare bytes and be refused as
        // having leftovers.
        out.flush();
        return body;
    };

    // Everything but the size is valid, so the size alone decides the result.
    const auto read = [] (std::uint32_t size) { return encodeTrackRead (1, 2, 0, size); };

    // An empty expected string means the body must be accepted.
    struct Case { const char* name; juce::MemoryBlock body; juce::String expected; };
    // Cases with two faults fix the order of the checks: another release wins over the unknown
    // type 0x63, and a trailing byte wins over request id 0. Others sit on both sides of a limit.
    // Levels may differ from an allowed one by 0.001, so 83.0005 passes for the flat contour and
    // 83.01 fails; 262144 bytes pass and 262145 fail. Zero isn't refused everywhere: empty track
    // data, revision 0 and an error with request id 0 are all valid.
    const Case cases[] = {
        { "codec version 3", bytesFromHex ("03 00 00 00 06 03 01 00 01 00 00 00"), version },
        { "other release", bytesFromHex ("02 00 00 00 07 03 01 00 01 00 00 00"), version },
        { "other release, unknown type", bytesFromHex ("02 00 00 00 07 03 01 00 63 00 00 00 ff"), version },
        { "type 0", withHeader (0, {}), data },
        { "type 13", withHeader (13, {}), data },
        { "header cut short", bytesFromHex ("02 00 00 00 06 03 01 00 01 00 00"), data },
        { "empty body", juce::MemoryBlock(), data },
        { "hello with a trailing byte", withExtraByte (encodeHeaderOnly (MessageType::hello)), data },
        { "error cut short", dropLastByte (encodeError (1, "text")), data },
        { "snapshot request id 0", request (2, 1, 83.0, 0), invalidRequestIdText },
        { "request id 0 and trailing byte", withExtraByte (request (2, 1, 83.0, 0)), data },
        { "key model 3", request (3, 1, 83.0), data },
        { "contour 4", request (2, 4, 83.0), data },
        { "flat contour within 0.001", request (2, 1, 83.0005), {} },
        { "flat contour off by 0.01", request (2, 1, 83.01), data },
        { "ISO 2003 preset 79", request (0, 2, 79.0), {} },
        { "ISO 2023 preset 92 within 0.001", request (1, 3, 91.9991), {} },
        { "ISO 2003 between presets", request (2, 2, 80.0), data },
        { "level not a number", request (2, 0, std::nan ("")), data },
        { "read size 0", read (0), data },
        { "read size 1", read (1), {} },
        { "read size 262144", read (262144), {} },
        { "read size 262145", read (262145), data },
        { "read with session 0", encodeTrackRead (1, 0, 0, 10), data },
        { "read at a negative position", encodeTrackRead (1, 2, -1, 10), data },
        { "data of 262144 bytes", encodeTrackData (1, 2, 0, juce::MemoryBlock (262144)), {} },
        { "data of 262145 bytes", encodeTrackData (1, 2, 0, juce::MemoryBlock (262145)), data },
        { "empty data", encodeTrackData (1, 2, 0, {}), {} },
        { "data with request id 0", encodeTrackData (0, 2, 0, {}), data },
        { "open with request id 0", encodeTrackOpen (0, "id"), data },
        { "open without a track id", encodeTrackOpen (1, {}), data },
        { "opened with session 0", encodeTrackOpened (1, 0, 10), data },
        { "opened with a negative length", encodeTrackOpened (1, 2, -1), data },
        { "close of session 0", encodeTrackClose (0), data },
        { "error without text", encodeError (5, {}), data },
        { "error of the whole connection", encodeError (0, "text"), {} },
        { "string longer than the body", withHeader (12, one8 + "05 00 00 00 61 62"), data },
        { "string that is not UTF-8", withHeader (12, one8 + "02 00 00 00 c3 28"), data },
        { "string ending inside a character", withHeader (12, one8 + "02 00 00 00 61 e2"), data },
        { "library changed", withHeader (6, zero8), {} },
    };

    for (const auto& c : cases)
        EXPECT_EQ (decodeError (c.body), c.expected) << c.name;
}

// A reader must refuse a length that is negative as an int32 before it looks at the bytes; the body
// here really is that long (untouched zero pages of a reserved mapping, so no memory is used).
TEST (AgentWireFormat, StringLengthOfTwoToThe31IsRefusedEvenWhenTheBytesFollow)
{
    // One more than the largest int32, 2147483647; read as a signed value it is -2147483648.
    const size_t length = 0x80000000u;
    // Header, request id, length field and text add up exactly, so the refusal can't come from a
    // body that is too short or has bytes left over.
    const size_t size = 12 + 8 + 4 + length;
    void* mapping = mmap (nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    // Has to stop the test here, since the copy below would otherwise write through MAP_FAILED.
    ASSERT_NE (mapping, MAP_FAILED);

    // Request id 1, then the length 0x80000000 with its low byte first: 24 bytes in all.
    const auto prefix = withHeader (12, "01 00 00 00 00 00 00 00 00 00 00 80");
    std::memcpy (mapping, prefix.getData(), prefix.getSize());
    // Gives the text a plausible ASCII start. Together with the prefix only the first 40 bytes are
    // written, so the rest of the mapping stays untouched.
    std::memset (static_cast<char*> (mapping) + prefix.getSize(), 'a', 16);

    Message message;
    juce::String error;
    // These checks are EXPECT rather than ASSERT so that a failure still reaches munmap.
    EXPECT_FALSE (decode (mapping, size, message, error));
    EXPECT_EQ (error, dataErrorText);
    munmap (mapping, size);

    // Writers stop at the same boundary for counts.
    for (auto [count, passes] : { std::pair { 0x7FFFFFFFu, true }, { 0x80000000u, false } })
    {
        juce::MemoryBlock out;
        // A new Codec for each count, so that ok() speaks for that count alone.
        Codec codec (out);
        auto value = count;
        codec.serializeCount (value, 4);
        EXPECT_EQ (codec.ok(), passes) << count;
    }
}

// A list of float64 is its count, then each value's IEEE 754 bits, little-endian, exactly as
// written, whatever the value (not-a-number payloads, infinities and negative zero included), and
// a reader takes back the same bits. A list cut short is refused before anything is read into it.
TEST (AgentWireFormat, NumberListsTravelAsTheirCountThenEachValuesBitsLittleEndian)
{
    constexpr auto inf = std::numeric_limits<double>::infinity();
    // Built from its bits through memcpy, because the test needs a NaN with a known payload that a
    // codec normalising NaNs would lose.
    const auto payloadNaN = [] { double d; const std::uint64_t bits = 0x7FF8000000C0FFEEULL; std::memcpy (&d, &bits, 8); return d; }();

    std::vector<double> many;
    // Spreads the values over exponents and signs: i = 0 gives -2^-20, i = 1 gives (1 + 1/7) *
    // 2^-19, and each third value is negative.
    for (int i = 0; i < 300; ++i)
        many.push_back (std::ldexp (1.0 + i / 7.0, i % 40 - 20) * (i % 3 == 0 ? -1.0 : 1.0));
    // Nine special values bring the list to 309, so the count (0x135, sent as "35 01 00 00") needs
    // more than its lowest byte.
    many.insert (many.end(), { std::nan (""), payloadNaN, inf, -inf, -0.0, 0.0, std::numeric_limits<double>::denorm_min(),
                               std::numeric_limits<double>::max(), std::numeric_limits<double>::lowest() });

    // The bytes built value by value, apart from the codec.
    const auto wireBytes = [] (const std::vector<double>& values)
    {
        juce::MemoryBlock bytes;
        const auto append = [&bytes] (std::uint64_t value, int size)
        {
            for (int i = 0; i < size; ++i)
            {
                // Shifting picks the low byte first whatever the host's byte order, so the
                // expected bytes don't depend on the machine running the test.
                const auto byte = (std::uint8_t) (value >> (8 * i));
                bytes.append (&byte, 1);
            }
        };

        append (values.size(), 4);

        for (const auto value : values)
        {
            std::uint64_t bits;
            std::memcpy (&bits, &value, 8);
            append (bits, 8);
        }

        return bytes;
    };

    // Lists are compared as bits because a NaN is unequal to itself and -0.0 equals 0.0, so
    // comparing doubles would fail on good data and miss a lost sign.
    const auto bitsOf = [] (const std::vector<double>& values)
    {
        std::vector<std::uint64_t> bits (values.size());

        if (! values.empty())   // an empty list's data may be null
            std::memcpy (bits.data(), values.data(), values.size() * 8);

        return bits;
    };

    // Checks the helper itself against literal bytes before it serves as the yardstick: count 2,
    // then 0x3FF0000000000000 and 0x8000000000000000.
    EXPECT_EQ (hexBytes (wireBytes ({ 1.0, -0.0 })), "02 00 00 00 00 00 00 00 00 00 f0 3f 00 00 00 00 00 00 00 80");

    const std::vector<double> cases[] = { {}, { 1.0 }, { -0.0 }, { payloadNaN }, many };

    for (const auto& values : cases)
    {
        SCOPED_TRACE (values.size());
        juce::MemoryBlock written;
        {
            Codec writer (written);
            // serializeDoubles is also the reading call and takes a list it can change, while the
            // case is const.
            auto copy = values;
            writer.serializeDoubles (copy);
            ASSERT_TRUE (writer.ok());
        }

        EXPECT_EQ (hexBytes (written), hexBytes (wireBytes (values)));

        Codec reader (written.getData(), written.getSize());
        // Starts with a value that must be gone afterwards; for the empty list this shows that
        // reading replaces the contents rather than appending.
        std::vector<double> read { 42.0 };
        reader.serializeDoubles (read);
        EXPECT_TRUE (reader.ok());
        EXPECT_EQ (reader.bytesLeft(), 0u);
        EXPECT_EQ (bitsOf (read), bitsOf (values));

        // An empty list is only its 4-byte count, so there is no value to cut into.
        if (written.getSize() > 4)
        {
            // Losing one byte spoils the last value only: the longest list still has 308 whole
            // values behind its count of 309. The list must stay empty even so, which means the
            // count is checked against the bytes left first.
            Codec cutShort (written.getData(), written.getSize() - 1);
            std::vector<double> partial;
            cutShort.serializeDoubles (partial);
            EXPECT_FALSE (cutShort.ok());
            EXPECT_TRUE (partial.empty());
        }
    }
}

// A refusing encoder returns an empty block instead of a body. The last two requests differ only
// in level, 80.0 against 85.0, so the refusal of the first is down to its level not being a preset
// of that contour.
TEST (AgentWireFormat, EncodersRefuseValuesTheDecoderWouldRefuse)
{
    EXPECT_EQ (encodeSnapshotRequest ({ 1, (KeyModel) 3, {} }).getSize(), 0u);
    EXPECT_EQ (encodeSnapshotRequest ({ 1, KeyModel::zovModal, { KeyContourType::iso226_2003, 80.0 } }).getSize(), 0u);
    EXPECT_GT (encodeSnapshotRequest ({ 1, KeyModel::zovModal, { KeyContourType::iso226_2003, 85.0 } }).getSize(), 0u);
}
