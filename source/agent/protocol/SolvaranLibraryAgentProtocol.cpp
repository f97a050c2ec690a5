/*
 * Turns messages into little-endian binary bodies and back, with a Codec whose serialize methods
 * either read or write depending on the constructor used. A failure clears the shared good flag,
 * after which later calls leave values and output alone, so callers can run a row of fields and
 * check once at the end. The encoders go through encodeMessage, which puts a header of three
 * 32-bit numbers before the payload; the decode functions go through decodeBody, which checks that
 * header, lets readPayload read the fields and then refuses leftover bytes. The field order in an
 * encoder and in its readPayload case must stay the same.
 */
#include "agent/protocol/SolvaranLibraryAgentProtocol.h"

#include <zov_common/utilities/PluginJsonText.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>

namespace SolvaranLibraryAgentProtocol
{
    // decodeBody gives this text for a body that is cut short, has an unknown type, breaks a value
    // rule or has bytes left over.
    const char* const dataErrorText = "The Solvaran DJ application and plug-in could not exchange valid Library data";
    const char* const versionErrorText = "The ZOV Solvaran DJ application and plug-in are different versions. "
                                         "Reinstall or update ZOV Solvaran DJ so they are synchronized.";
    const char* const invalidRequestIdText = "Solvaran DJ Library snapshot request has an invalid request identifier";
    const char* const inconsistentSnapshotText = "Solvaran DJ Library snapshot is inconsistent";
    // Kept apart from the data error so that a caller who asked for the stop can tell it from a
    // damaged message.
    const char* const decodingStoppedText = "The decoding of the Solvaran DJ Library snapshot was stopped";

    namespace
    {
        // Without this floor the doubling would start from nothing: the first 4-byte write into an
        // empty block makes room for 256 bytes, not 4.
        constexpr size_t minimumReservedBytes = 256;
        // Shared texts a reader keeps at most: a library's folders, groups, artists and key names
        // fit many times over, and a message of texts that never repeat costs no more than this.
        constexpr size_t sharedTextLimit = 65536;

        // The wire is little-endian and its float64 is IEEE 754 binary64; on a machine that keeps
        // both the same way in memory, values can be copied to and from the wire as they are.
        static_assert (std::numeric_limits<double>::is_iec559 && sizeof (double) == sizeof (std::uint64_t));
       #if JUCE_LITTLE_ENDIAN
        // Lets serializeDoubles move a whole list with one copy; where it is false, each value
        // goes through serializeDouble.
        constexpr bool nativeOrderIsWireOrder = true;
       #else
        constexpr bool nativeOrderIsWireOrder = false;
       #endif

        /** Well-formed UTF-8 (RFC 3629: no overlong forms, no surrogates, nothing above U+10FFFF),
            every sequence complete within the given bytes. */
        bool isWellFormedUtf8 (const std::uint8_t* bytes, size_t count) noexcept
        {
            // Each round of the loop starts on a lead byte and ends just past a complete sequence,
            // so i never lands inside one.
            size_t i = 0;

            while (i < count)
            {
                const auto lead = bytes[i];

                if (lead < 0x80) { ++i; continue; }

                size_t extra = 0;
                std::uint32_t minimum = 0, code = 0;

                // The mask tells the sequence's length, and the lead's remaining low bits start
                // the code point. A continuation byte (0x80 to 0xBF) in the lead's place matches
                // none of the patterns and is refused.
                if ((lead & 0xE0) == 0xC0)      { extra = 1; minimum = 0x80;    code = lead & 0x1Fu; }
                else if ((lead & 0xF0) == 0xE0) { extra = 2; minimum = 0x800;   code = lead & 0x0Fu; }
                else if ((lead & 0xF8) == 0xF0) { extra = 3; minimum = 0x10000; code = lead & 0x07u; }
                else return false;

                // The lead needs extra more bytes after itself. With 2 bytes left and a three-byte
                // lead, 2 <= 2 refuses, so the loop below cannot read past the end.
                if (count - i <= extra)
                    return false;

                for (size_t k = 1; k <= extra; ++k)
                {
                    const auto next = bytes[i + k];

                    if ((next & 0xC0) != 0x80)
                        return false;

                    // Each continuation byte adds six bits: E2 82 AC starts with 0x2, becomes 0x82
                    // and ends as 0x20AC.
                    code = (code << 6) | (next & 0x3Fu);
                }

                // The bit patterns alone let some bad sequences through. C0 80 gives 0, below the
                // two-byte minimum of 0x80; ED A0 80 gives the surrogate 0xD800; F4 90 80 80 gives
                // 0x110000, above the last code point.
                if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
                    return false;

                i += extra + 1;
            }

            return true;
        }
    }

    //==========================================================================
    Codec::Codec (const void* data, size_t byteCount) noexcept
        : reading (true), input (static_cast<const std::uint8_t*> (data)), size (data != nullptr ? byteCount : 0)
    {
    }

    // Writing starts behind whatever the block already holds, so existing bytes are kept. The
    // block must outlive the codec, whose destructor still resizes it.
    Codec::Codec (juce::MemoryBlock& destination) noexcept
        : reading (false), output (&destination), written (destination.getSize())
    {
    }

    // Writes like the constructor above, but also remembers a list that can receive finished parts
    // of the body. That list is held by address and must outlive the codec.
    Codec::Codec (juce::MemoryBlock& destination, std::vector<juce::MemoryBlock>& pieces) noexcept
        : Codec (destination)
    {
        handedOver = &pieces;
    }

    Codec::~Codec()
    {
        // The room made ahead goes; the block keeps exactly what was written.
        if (! reading)
            output->setSize (written, false);
    }

    // Checks that count bytes can be read at offset, waiting for them if they are still arriving.
    // The subtraction comes first because offset never passes size, while offset + count could
    // wrap for a huge count; once the first test has passed, the sum is within size. For a writer
    // it only reports the state.
    bool Codec::requireBytes (size_t count) noexcept
    {
        if (good && reading && (size - offset < count || ! hasArrived (offset + count)))
            good = false;

        return good;
    }

    // Tells whether the input is filled up to end, counted from the start of the body. With no
    // wait function set, anything beyond arrived counts as a failure.
    bool Codec::hasArrived (size_t end) noexcept
    {
        if (end <= arrived)
            return true;

        if (arrivalWait == nullptr)
            return false;

        try
        {
            // The function gets the position needed and returns how far the bytes have come. It
            // may report more than was asked for, which spares later reads the call; a result
            // below end means the bytes will not come.
            arrived = (*arrivalWait) (end);
        }
        catch (...)
        {
            // An exception must not leave this noexcept function, as that would end the process,
            // so it counts as bytes that did not arrive.
            return false;
        }

        return end <= arrived;
    }

    bool Codec::readBytes (void* destination, size_t count) noexcept
    {
        if (! requireBytes (count))
            return false;

        // An empty read may come with a null destination, such as the data of an empty vector,
        // which memcpy must not be given.
        if (count > 0)
            std::memcpy (destination, input + offset, count);

        offset += count;
        return true;
    }

    // Appends bytes at written, which never exceeds the block's size, so the free room is the
    // difference of the two. When 256 of 256 bytes are used and 12 more come, the block grows to
    // the largest of 268, 512 and 256, that is 512.
    void Codec::writeBytes (const void* source, size_t count)
    {
        if (! good || count == 0)
            return;

        // The block grows by doubling, so a library's message of hundreds of megabytes is moved
        // a few times at most while it is written.
        if (count > output->getSize() - written)
            reserve (juce::jmax (written + count, output->getSize() * 2, minimumReservedBytes));

        std::memcpy (static_cast<std::uint8_t*> (output->getData()) + written, source, count);
        written += count;
    }

    // Only ever grows the block and does not clear the new bytes. The size is then larger than the
    // content until the destructor trims it, so written and not the block's size marks the end of
    // the message.
    void Codec::reserve (size_t totalBytes)
    {
        if (! reading && totalBytes > output->getSize())
            output->setSize (totalBytes, false);
    }

    // Moves an integer byte by byte, lowest byte first, so the result does not depend on the
    // machine's own order: 0x01020304 travels as 04 03 02 01. The work is done in the unsigned
    // type because shifting negative values would not be dependable. A failed read leaves value as
    // it was.
    template <typename Integer>
    void Codec::serializeLittleEndian (Integer& value)
    {
        using Unsigned = std::make_unsigned_t<Integer>;
        std::uint8_t bytes[sizeof (Integer)];

        if (! good)
            return;

        if (reading)
        {
            if (! readBytes (bytes, sizeof (bytes)))
                return;

            Unsigned result = 0;

            for (size_t i = 0; i < sizeof (bytes); ++i)
                result |= (Unsigned) ((Unsigned) bytes[i] << (8 * i));

            value = (Integer) result;
        }
        else
        {
            const auto raw = (Unsigned) value;

            for (size_t i = 0; i < sizeof (bytes); ++i)
                bytes[i] = (std::uint8_t) (raw >> (8 * i));

            writeBytes (bytes, sizeof (bytes));
        }
    }

    void Codec::serializeU32 (std::uint32_t& value)   { serializeLittleEndian (value); }
    void Codec::serializeU64 (std::uint64_t& value)   { serializeLittleEndian (value); }
    void Codec::serializeI32 (std::int32_t& value)    { serializeLittleEndian (value); }
    void Codec::serializeI64 (juce::int64& value)    { serializeLittleEndian (value); }

    // Sends the double's bit pattern as a 64-bit integer, so NaNs and negative zero travel
    // unchanged and the byte order is handled in one place. The copy through memcpy avoids reading
    // the value through a pointer of another type.
    void Codec::serializeDouble (double& value)
    {
        std::uint64_t bits = 0;
        static_assert (sizeof (bits) == sizeof (value));

        if (! reading)
            std::memcpy (&bits, &value, sizeof (bits));

        serializeU64 (bits);

        if (reading && good)
            std::memcpy (&value, &bits, sizeof (bits));
    }

    // Returns a pointer into the input itself, without copying, so it is valid only as long as the
    // received body. An empty value still gives a non-null pointer with length 0; null means
    // failure, and length is then not set.
    const std::uint8_t* Codec::readLengthPrefixed (size_t& length)
    {
        std::uint32_t prefix = 0;
        serializeU32 (prefix);

        // A prefix with its top bit set would be negative as a signed 32-bit length and is
        // refused. requireBytes also makes sure the whole value has arrived before its address is
        // handed out.
        if (! good || (std::int32_t) prefix < 0 || ! requireBytes (prefix))
        {
            fail();
            return nullptr;
        }

        const auto* bytes = input + offset;
        offset += prefix;
        length = prefix;
        return bytes;
    }

    void Codec::writeLengthPrefixed (const void* bytes, size_t length)
    {
        // Tested on the full length before the cast below, which would otherwise cut a longer
        // value's length down to 32 bits and write a prefix that does not match the bytes.
        if ((std::uint64_t) length > maxEncodedLength)
            return fail();

        auto prefix = (std::uint32_t) length;
        serializeU32 (prefix);
        writeBytes (bytes, length);
    }

    void Codec::serializeString (juce::String& value)
    {
        if (! good)
            return;

        // The text is kept as UTF-8 already: its bytes go out as they are, and their length is
        // that of the kept bytes (the framework's own count decodes every character again). A
        // text that is not UTF-8 would make the reader refuse the whole message, so it goes out
        // repaired (repairSnapshotForEncoding repairs a snapshot's track texts first, with notes).
        if (! reading)
        {
            const auto* bytes = value.toRawUTF8();
            const auto length = std::strlen (bytes);

            if (isWellFormedUtf8 (reinterpret_cast<const std::uint8_t*> (bytes), length))
                return writeLengthPrefixed (bytes, length);

            const auto repaired = repairedUtf8Text (value);
            return writeLengthPrefixed (repaired.toRawUTF8(), repaired.getNumBytesAsUTF8());
        }

        size_t length = 0;

        if (const auto* bytes = readLengthPrefixed (length))
        {
            // Checked before the text is built, so a string made here holds well-formed UTF-8;
            // serializeSharedString depends on this when it reuses kept texts.
            if (! isWellFormedUtf8 (bytes, length))
                return fail();

            value = juce::String::fromUTF8 (reinterpret_cast<const char*> (bytes), (int) length);
        }
    }

    // Reads like serializeString, but gives repeated texts one shared storage. It first peeks at
    // the next text without moving offset; on a hit it takes the kept text and skips the bytes,
    // and otherwise serializeString reads the same bytes from the start. Writing is the same as
    // serializeString, so the wire form does not differ.
    void Codec::serializeSharedString (juce::String& value)
    {
        if (! reading || ! good)
            return serializeString (value);

        // Looked up by the received bytes: a text kept here was read from the same bytes.
        if (bytesLeft() >= sizeof (std::uint32_t) && hasArrived (offset + sizeof (std::uint32_t)))
        {
            const auto* prefix = input + offset;
            const auto length = (size_t) prefix[0] | ((size_t) prefix[1] << 8) | ((size_t) prefix[2] << 16) | ((size_t) prefix[3] << 24);

            // A length that is zero, too large or not arrived is not refused here. It falls
            // through to serializeString, which applies the rules and sets the failure. The
            // subtraction cannot wrap, as at least four bytes were found left above.
            if (length > 0 && length <= bytesLeft() - sizeof (std::uint32_t)
                 && hasArrived (offset + sizeof (std::uint32_t) + length))
            {
                const std::string_view bytes (reinterpret_cast<const char*> (prefix + sizeof (std::uint32_t)), length);

                if (const auto found = sharedTexts.find (bytes); found != sharedTexts.end())
                {
                    // Copying a juce::String shares its counted storage, so a hit costs no
                    // allocation. The UTF-8 check can be skipped because the same bytes passed it
                    // when the text was first read.
                    value = found->second;
                    offset += sizeof (std::uint32_t) + length;
                    return;
                }
            }
        }

        const auto start = offset;
        serializeString (value);
        // After a successful read offset has moved past the prefix and the text, so this is the
        // received byte count. After a failure the number means nothing, which is why good is
        // tested before it is used.
        const auto length = offset - start - sizeof (std::uint32_t);

        if (good && value.isNotEmpty() && sharedTexts.size() < sharedTextLimit)
        {
            // The key views the kept text's own bytes, which live as long as the entry.
            const std::string_view key (value.toRawUTF8(), value.getNumBytesAsUTF8());

            // A text with a zero byte inside counts as shorter than the bytes received. Its key
            // would then stand for other bytes than those it was read from, so such a text is not
            // kept.
            if (key.size() == (size_t) length)
                sharedTexts.emplace (key, value);
        }
    }

    void Codec::serializeBlock (juce::MemoryBlock& value)
    {
        if (! good)
            return;

        if (! reading)
            return writeLengthPrefixed (value.getData(), value.getSize());

        size_t length = 0;

        if (const auto* bytes = readLengthPrefixed (length))
            value.replaceAll (bytes, length);
    }

    // Moves the number of elements that follow. A reader refuses a count that the remaining bytes
    // cannot hold, before the caller sizes anything by it: with 40 bytes left and at least 8 per
    // element, 5 passes and 6 fails. The minimum must not exceed an element's real smallest size,
    // or valid lists would be refused.
    void Codec::serializeCount (std::uint32_t& count, size_t minimumElementSize)
    {
        if (! good)
            return;

        if (! reading && (std::uint64_t) count > maxEncodedLength)
            return fail();

        serializeU32 (count);

        if (reading && good && ((std::int32_t) count < 0 || count > bytesLeft() / juce::jmax ((size_t) 1, minimumElementSize)))
            fail();
    }

    void Codec::serializeStringArray (juce::StringArray& values)
    {
        auto count = (std::uint32_t) juce::jmax (0, values.size());
        // Four bytes is the smallest a string can take, namely its length prefix with no text.
        serializeCount (count, 4);

        if (! good)
            return;

        if (reading)
        {
            values.clear();

            for (std::uint32_t i = 0; i < count && good; ++i)
            {
                juce::String text;
                serializeString (text);
                values.add (text);
            }
        }
        else
        {
            for (auto& text : values)
                serializeString (text);
        }
    }

    // Reads a list into the reused listRead buffer and lets the pool supply the shared list from
    // it, so the buffer's memory serves one list after another. On failure values keeps what it
    // had.
    void Codec::serializeDoubles (SolvaranSharedDoubles& values)
    {
        if (! reading)
            return serializeDoubles (const_cast<std::vector<double>&> (values.values()));   // a writer only reads them

        if (! good)
            return;

        auto count = (std::uint32_t) 0;
        serializeCount (count, 8);

        // Waits for the whole list before the buffer is resized, so a message that breaks off
        // costs no memory for values that never come.
        if (! good || ! requireBytes ((size_t) count * sizeof (double)))
            return;

        listRead.resize (count);

        if constexpr (nativeOrderIsWireOrder)
            readBytes (listRead.data(), listRead.size() * sizeof (double));   // the bytes may lie at any alignment
        else
            for (auto& value : listRead)
                serializeDouble (value);

        if (good)
            values = listPool->take (listRead.data(), listRead.size());
    }

    void Codec::serializeDoubles (std::vector<double>& values)
    {
        // For a writer this is the number to send; for a reader it is only a starting value that
        // serializeCount replaces. The cap keeps the cast from wrapping, and a longer list is
        // refused just below.
        auto count = (std::uint32_t) juce::jmin (values.size(), (size_t) 0xFFFFFFFFu);

        if (! reading && values.size() > maxEncodedLength)
            return fail();

        serializeCount (count, 8);

        if (! good)
            return;

        // The wire's order is the memory order of a little-endian machine, so there a whole list
        // moves in one copy; elsewhere each value is turned around on its own.
        if constexpr (nativeOrderIsWireOrder)
        {
            const auto bytes = (size_t) count * sizeof (double);

            if (! reading)
                return writeBytes (values.data(), bytes);

            if (! requireBytes (bytes))
                return;

            values.resize (count);
            readBytes (values.data(), bytes);
        }
        else
        {
            if (reading)
                values.assign (count, 0.0);

            for (std::uint32_t i = 0; i < count && good; ++i)
                serializeDouble (values[i]);
        }
    }

    // Applies the same checks in both directions, so a profile that a reader would refuse makes
    // the encoding fail too. The values are written before they are checked, which does no harm
    // since encodeMessage drops the body of a failed codec.
    void Codec::serializeKeyContext (KeyProfile& profile)
    {
        auto contour = (std::uint32_t) profile.contour;
        auto level = profile.referenceSpl;
        serializeU32 (contour);
        serializeDouble (level);

        if (! good)
            return;

        if (contour > 3)
            return fail();

        // Built aside and assigned only at the end, so a refused contour or level leaves the
        // caller's profile untouched.
        const KeyProfile decoded { (KeyContourType) contour, level };

        if (! KeyProfile::isNormalized (decoded))
            return fail();

        if (reading)
            profile = decoded;
    }

    void Codec::serializeKeyModel (KeyModel& model)
    {
        auto value = (std::uint32_t) model;
        serializeU32 (value);

        // The number is checked before it is turned into the enum, so only 0, 1 and 2 can become a
        // KeyModel.
        if (good && value > 2)
            return fail();

        if (reading && good)
            model = (KeyModel) value;
    }

    // Moves the three header fields without judging them; true only means that they were all
    // there. Comparing the versions and the type is up to the caller.
    bool Codec::readHeader (std::uint32_t& codec, std::uint32_t& product, std::uint32_t& type)
    {
        serializeU32 (codec);
        serializeU32 (product);
        serializeU32 (type);
        return good;
    }

    // This range has to grow together with the cases in readPayload: decodeBody refuses a type
    // outside it before the payload is looked at.
    bool isValidMessageType (std::uint32_t type) noexcept
    {
        return type >= 1 && type <= 12;
    }

    // Looks at the first 12 bytes only, so a type returned here says nothing about whether the
    // payload is valid. Null data counts as size 0 and gives no type.
    std::optional<MessageType> headerMessageType (const void* body, size_t size) noexcept
    {
        std::uint32_t codec = 0, product = 0, type = 0;
        Codec header (body, size);

        if (! header.readHeader (codec, product, type) || codec != codecVersion || product != productVersion
             || ! isValidMessageType (type))
            return std::nullopt;

        return (MessageType) type;
    }

    //==========================================================================
    namespace
    {
        /** Builds one body: the header, then whatever the payload writer adds; empty on failure.
            With `pieces`, the codec may hand parts of the body over to them (see Codec), and the
            body returned is what follows them. */
        template <typename PayloadWriter>
        juce::MemoryBlock encodeMessage (MessageType type, PayloadWriter&& writePayload,
                                         std::vector<juce::MemoryBlock>* pieces = nullptr)
        {
            juce::MemoryBlock body;

            {
                // The inner scope matters: the codec's destructor cuts the spare room off the
                // body, and this must happen before the body is returned below. Returned from
                // inside the scope, the body could still carry unused bytes at its end, which
                // decodeBody would refuse.
                Codec codec = pieces != nullptr ? Codec (body, *pieces) : Codec (body);
                auto codecValue = codecVersion;
                auto productValue = productVersion;
                auto typeValue = (std::uint32_t) type;
                codec.serializeU32 (codecValue);
                codec.serializeU32 (productValue);
                codec.serializeU32 (typeValue);
                writePayload (codec);

                if (! codec.ok())
                    return {};
            }

            return body;
        }
    }

    juce::MemoryBlock encodeHeaderOnly (MessageType type)
    {
        return encodeMessage (type, [] (Codec&) {});
    }

    juce::MemoryBlock encodeSnapshotRequest (const Query& query)
    {
        // The serialize methods take references that are not const because they also read, so the
        // lambda holds its own copy of the query and is mutable.
        return encodeMessage (MessageType::snapshotRequest, [query = Query (query)] (Codec& codec) mutable
        {
            codec.serializeU64 (query.requestId);
            codec.serializeKeyModel (query.keyModel);
            codec.serializeKeyContext (query.keyProfile);
        });
    }

    juce::MemoryBlock encodeSnapshot (const Snapshot& snapshot)
    {
        return encodeMessage (MessageType::snapshot, [&snapshot] (Codec& codec)
        {
            // A writing codec only reads the values it is given, so the whole library is not copied.
            codec.serializeSnapshot (const_cast<Snapshot&> (snapshot));
        });
    }

    // The message is the returned blocks joined in order, with the header at the front. They are
    // not messages of their own, so they must be sent one after another without a gap.
    std::vector<juce::MemoryBlock> encodeSnapshotPieces (const Snapshot& snapshot)
    {
        std::vector<juce::MemoryBlock> pieces;
        auto rest = encodeMessage (MessageType::snapshot, [&snapshot] (Codec& codec)
        {
            codec.serializeSnapshot (const_cast<Snapshot&> (snapshot));
        }, &pieces);

        // encodeMessage returns an empty body on failure. Parts handed over before that belong to
        // a broken message, so they are dropped as well.
        if (rest.isEmpty())
            return {};

        pieces.push_back (std::move (rest));
        return pieces;
    }

    juce::MemoryBlock encodeLibraryChanged (std::uint64_t revision)
    {
        return encodeMessage (MessageType::libraryChanged, [&] (Codec& codec) { codec.serializeU64 (revision); });
    }

    // Nothing is checked here: a request id of 0 or an empty track id is encoded without complaint
    // and refused by the reader in readPayload.
    juce::MemoryBlock encodeTrackOpen (std::uint64_t requestId, const juce::String& trackId)
    {
        return encodeMessage (MessageType::trackOpen, [requestId, trackId = juce::String (trackId)] (Codec& codec) mutable
        {
            codec.serializeU64 (requestId);
            codec.serializeString (trackId);
        });
    }

    juce::MemoryBlock encodeTrackOpened (std::uint64_t requestId, std::uint64_t sessionId, juce::int64 length)
    {
        return encodeMessage (MessageType::trackOpened, [&] (Codec& codec)
        {
            codec.serializeU64 (requestId);
            codec.serializeU64 (sessionId);
            codec.serializeI64 (length);
        });
    }

    juce::MemoryBlock encodeTrackRead (std::uint64_t requestId, std::uint64_t sessionId, juce::int64 position,
                                       std::uint32_t readSize)
    {
        return encodeMessage (MessageType::trackRead, [&] (Codec& codec)
        {
            codec.serializeU64 (requestId);
            codec.serializeU64 (sessionId);
            codec.serializeI64 (position);
            codec.serializeU32 (readSize);
        });
    }

    juce::MemoryBlock encodeTrackData (std::uint64_t requestId, std::uint64_t sessionId, juce::int64 position,
                                       const juce::MemoryBlock& data)
    {
        return encodeMessage (MessageType::trackData, [&] (Codec& codec)
        {
            codec.serializeU64 (requestId);
            codec.serializeU64 (sessionId);
            codec.serializeI64 (position);
            // The cast is only to fit the shared signature; a writing codec takes the block's
            // address and size and does not change it.
            codec.serializeBlock (const_cast<juce::MemoryBlock&> (data));
        });
    }

    juce::MemoryBlock encodeTrackClose (std::uint64_t sessionId)
    {
        return encodeMessage (MessageType::trackClose, [&] (Codec& codec) { codec.serializeU64 (sessionId); });
    }

    juce::MemoryBlock encodeError (std::uint64_t requestId, const juce::String& text)
    {
        return encodeMessage (MessageType::error, [requestId, text = juce::String (text)] (Codec& codec) mutable
        {
            codec.serializeU64 (requestId);
            codec.serializeString (text);
        });
    }

    //==========================================================================
    namespace
    {
        /** Reads the payload of the message's type and applies the checks that give the data text. */
        bool readPayload (Codec& codec, Message& m)
        {
            const auto chunkLimit = (juce::int64) maxTrackChunkBytes;

            switch (m.type)
            {
                case MessageType::hello:
                case MessageType::helloReply:
                case MessageType::showLibrary:
                    return true;

                case MessageType::snapshotRequest:
                    codec.serializeU64 (m.query.requestId);
                    codec.serializeKeyModel (m.query.keyModel);
                    codec.serializeKeyContext (m.query.keyProfile);
                    m.requestId = m.query.requestId;
                    // An id of 0 is let through here so that decodeBody can refuse it with its own
                    // text instead of the general data error.
                    return codec.ok();

                case MessageType::snapshot:
                    codec.serializeSnapshot (m.snapshot);
                    m.requestId = m.snapshot.requestId;
                    m.revision = m.snapshot.revision;
                    return codec.ok();

                case MessageType::libraryChanged:
                    codec.serializeU64 (m.revision);
                    return codec.ok();

                case MessageType::trackOpen:
                    codec.serializeU64 (m.requestId);
                    codec.serializeString (m.trackId);
                    return codec.ok() && m.requestId != 0 && m.trackId.isNotEmpty();

                case MessageType::trackOpened:
                    codec.serializeU64 (m.requestId);
                    codec.serializeU64 (m.sessionId);
                    codec.serializeI64 (m.length);
                    return codec.ok() && m.requestId != 0 && m.sessionId != 0 && m.length >= 0;

                case MessageType::trackRead:
                    codec.serializeU64 (m.requestId);
                    codec.serializeU64 (m.sessionId);
                    codec.serializeI64 (m.position);
                    codec.serializeU32 (m.readSize);
                    // Both ends of the range count: 1 and maxTrackChunkBytes are accepted. A read
                    // of 0 bytes is refused, while a trackData answer may be empty.
                    return codec.ok() && m.requestId != 0 && m.sessionId != 0 && m.position >= 0
                        && m.readSize >= 1 && m.readSize <= maxTrackChunkBytes;

                case MessageType::trackData:
                    codec.serializeU64 (m.requestId);
                    codec.serializeU64 (m.sessionId);
                    codec.serializeI64 (m.position);
                    codec.serializeBlock (m.data);
                    return codec.ok() && m.requestId != 0 && m.sessionId != 0 && m.position >= 0
                        && (juce::int64) m.data.getSize() <= chunkLimit;

                case MessageType::trackClose:
                    codec.serializeU64 (m.sessionId);
                    return codec.ok() && m.sessionId != 0;

                case MessageType::error:
                    codec.serializeU64 (m.requestId);
                    codec.serializeString (m.text);
                    return codec.ok() && m.text.isNotEmpty();
            }

            return false;
        }

        bool decodeBody (const void* body, size_t bodySize, Message& message, juce::String& error,
                         const std::function<bool()>* stopRequested, const std::function<void (size_t)>* bytesRead = nullptr,
                         SolvaranSharedDoublesPool* lists = nullptr, const std::function<size_t (size_t)>* awaitBytes = nullptr,
                         size_t arrivedSoFar = 0)
        {
            // Cleared first so that nothing from an earlier message remains. After a refusal the
            // message may be partly filled, so callers must go by the result.
            message = Message();
            Codec codec (body, bodySize);

            // Set up before the header is read, since even the first bytes may not be there yet.
            if (awaitBytes != nullptr)
                codec.waitForBytesWith (*awaitBytes, arrivedSoFar);

            if (lists != nullptr)
                codec.shareListsThrough (*lists);

            if (stopRequested != nullptr)
                codec.stopWhen (*stopRequested);

            if (bytesRead != nullptr)
                codec.reportBytesRead (*bytesRead);

            const auto refuse = [&] (const char* text)
            {
                error = text;
                return false;
            };

            std::uint32_t codecValue = 0, productValue = 0, typeValue = 0;

            // The version is compared before the type is checked, so a peer with another version
            // gets the version text even if its type number is unknown here. A header that is cut
            // short skips this and gets the data text.
            if (codec.readHeader (codecValue, productValue, typeValue)
                 && (codecValue != codecVersion || productValue != productVersion))
                return refuse (versionErrorText);

            if (! codec.ok() || ! isValidMessageType (typeValue))
                return refuse (dataErrorText);

            message.type = (MessageType) typeValue;

            // Leftover bytes are an error even when all fields were read, as they show that the
            // two ends disagree about the layout.
            if (! readPayload (codec, message) || codec.bytesLeft() != 0)
                return refuse (codec.wasStopped() ? decodingStoppedText : dataErrorText);

            if (message.type == MessageType::snapshotRequest && message.requestId == 0)
                return refuse (invalidRequestIdText);

            if (message.type == MessageType::snapshot)
            {
                const auto& s = message.snapshot;

                // A snapshot that carries a library error may have a track count that differs from
                // its list; without one the two must match. The test for a negative count comes
                // first, because the cast to size_t would turn -1 into a huge number.
                if (s.requestId == 0 || s.trackCount < 0
                     || (s.libraryError.isEmpty() && (size_t) s.trackCount != s.tracks.size()))
                    return refuse (inconsistentSnapshotText);
            }

            error.clear();
            return true;
        }
    }

    bool decode (const juce::MemoryBlock& body, Message& message, juce::String& error)
    {
        return decodeBody (body.getData(), body.getSize(), message, error, nullptr);
    }

    bool decode (const void* body, size_t bodySize, Message& message, juce::String& error)
    {
        return decodeBody (body, bodySize, message, error, nullptr);
    }

    bool decode (const juce::MemoryBlock& body, Message& message, juce::String& error,
                 const std::function<bool()>& stopRequested, const std::function<void (size_t)>& bytesRead,
                 SolvaranSharedDoublesPool* lists)
    {
        // An empty function is passed on as null, so decodeBody does not install a callback that
        // would throw when called.
        return decodeBody (body.getData(), body.getSize(), message, error, stopRequested ? &stopRequested : nullptr,
                           bytesRead ? &bytesRead : nullptr, lists);
    }

    // Decodes while the body is still being received. The size is that of the complete body, and
    // its memory must stay in place meanwhile, because the codec reads through one fixed pointer
    // and calls awaitBytes when it needs bytes beyond those that have arrived.
    bool decodeArriving (const void* body, size_t size, size_t arrivedSoFar, const std::function<size_t (size_t)>& awaitBytes,
                         Message& message, juce::String& error, const std::function<bool()>& stopRequested,
                         const std::function<void (size_t)>& bytesRead, SolvaranSharedDoublesPool* lists)
    {
        return decodeBody (body, size, message, error, stopRequested ? &stopRequested : nullptr,
                           bytesRead ? &bytesRead : nullptr, lists, &awaitBytes, arrivedSoFar);
    }
}
