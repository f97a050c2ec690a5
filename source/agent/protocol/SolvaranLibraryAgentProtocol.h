#pragma once

#include "model/records/SolvaranLibraryQuery.h"
#include "model/records/SolvaranLibraryTrack.h"

#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <vector>

/**
    Everything that travels on the library agent link between the application (the agent) and
    plug-in instances (the clients): message bodies, value encodings, the library snapshot record
    and the checks a reader applies.

    A message body is a 12-byte header (codec version, product version, message type; all
    little-endian uint32) followed by the payload of its type. Both sides use the encoders and the
    decoder below; the framing around each body (magic number and length) is the link's
    (agent/link/SolvaranAgentSocketConnection.h).

    Nothing here holds shared state: any thread may call any function at any time.
*/
namespace SolvaranLibraryAgentProtocol
{
    constexpr std::uint32_t magicNumber = 0x53444A41;
    constexpr std::uint32_t codecVersion = 2;
    constexpr std::uint32_t productVersion = 0x00010306;   // release 1.3.6
    constexpr int defaultPort = 49847;
    constexpr const char* listenAddress = "127.0.0.1";

    /** How many of a snapshot's tracks a reader reads between two asks of its stop check: few
        enough that a stop is seen within milliseconds, enough that asking costs nothing beside
        the reading. */
    constexpr std::uint32_t tracksReadBetweenStopChecks = 64;

    /** The most track bytes one read may ask for and one data message may carry. */
    constexpr std::uint32_t maxTrackChunkBytes = 262144;

    /** The largest string, block or list count a writer accepts. */
    constexpr std::uint64_t maxEncodedLength = 2147483647;

    /** The decoder's texts, shown to the user as they are. */
    extern const char* const dataErrorText;
    extern const char* const versionErrorText;
    extern const char* const invalidRequestIdText;
    extern const char* const inconsistentSnapshotText;
    /** The text of a decoding stopped on request; never shown: only a decoder being destroyed asks. */
    extern const char* const decodingStoppedText;

    enum class MessageType : std::uint32_t
    {
        hello = 1,
        helloReply = 2,
        showLibrary = 3,
        snapshotRequest = 4,
        snapshot = 5,
        libraryChanged = 6,
        trackOpen = 7,
        trackOpened = 8,
        trackRead = 9,
        trackData = 10,
        trackClose = 11,
        error = 12
    };

    /** A snapshot request: the key context the client wants its library listed for. */
    struct Query
    {
        std::uint64_t requestId = 0;
        KeyModel keyModel = KeyModel::zovModal;
        KeyProfile keyProfile {};
    };

    /** One entry of the shared-collection group list: a collection, one of its groups, or its
        ungrouped tracks ("__ungrouped__" as group id). */
    struct SharedGroup
    {
        juce::String id;
        juce::String label;
        std::int32_t order = 0;
        std::int32_t trackCount = 0;
        juce::String collectionId;
        juce::String groupId;
    };

    using Availability = SolvaranLibrary::Track::Availability;

    /** The library listing the agent sends one client for one key context. Never carries the
        location of the library database. */
    struct Snapshot
    {
        std::uint64_t requestId = 0;
        KeyModel keyModel = KeyModel::zovModal;
        KeyProfile keyProfile {};
        std::uint64_t revision = 0;
        std::int32_t trackCount = 0;
        juce::String libraryError;
        juce::String groupsError;
        juce::String gemsError;
        std::vector<SolvaranLibrary::Track> tracks;
        std::vector<Availability> availability;     // one per track
        std::vector<SharedGroup> groups;             // only when groupsError is empty
        std::vector<SolvaranLibrary::SavedGem> gems; // only when gemsError is empty
    };

    /** A decoded message; the fields its type does not use keep their defaults. */
    struct Message
    {
        MessageType type = MessageType::hello;
        std::uint64_t requestId = 0;
        std::uint64_t revision = 0;
        std::uint64_t sessionId = 0;
        juce::int64 position = 0;
        juce::int64 length = 0;
        std::uint32_t readSize = 0;
        juce::String text;
        juce::String trackId;
        juce::MemoryBlock data;
        Query query;
        Snapshot snapshot;
    };

    /**
        Reads or writes values in the link's encodings. One routine per value serves both
        directions: when writing it writes the referenced value, when reading it fills it. Every
        routine does nothing and fails once the codec has failed; a reader fails when fewer bytes
        are left than it needs, and both directions fail on a value the encoding refuses.

        A reader never reserves room for more elements than the bytes left could hold.
    */
    class Codec
    {
    public:
        /** A reader over the given bytes (not copied; they must outlive the codec). */
        Codec (const void* data, size_t size) noexcept;
        /** A writer appending to the block. The block may be larger than what was written while
            the codec works; once the codec is destroyed it holds exactly the bytes written. */
        explicit Codec (juce::MemoryBlock& destination) noexcept;
        /** A writer as above that hands a large snapshot's tracks over in pieces instead of
            copying them into the block: the block's bytes so far, then the pieces, are appended
            to `handedOver`, and the block then holds only what follows them. */
        Codec (juce::MemoryBlock& destination, std::vector<juce::MemoryBlock>& handedOver) noexcept;
        ~Codec();

        bool isReading() const noexcept   { return reading; }
        bool ok() const noexcept          { return good; }
        void fail() noexcept              { good = false; }
        size_t bytesLeft() const noexcept { return reading ? size - offset : 0; }

        /** Fails unless at least this many bytes are left (always true for a writer). */
        bool requireBytes (size_t count) noexcept;
        /** A writer makes room for a message of this many bytes in all (a reader ignores it). */
        void reserve (size_t totalBytes);
        /** Bytes written so far (0 for a reader). */
        size_t bytesWritten() const noexcept { return reading ? 0 : written; }

        void serializeU32 (std::uint32_t& value);
        void serializeU64 (std::uint64_t& value);
        void serializeI32 (std::int32_t& value);
        void serializeI64 (juce::int64& value);
        void serializeDouble (double& value);
        void serializeString (juce::String& value);
        /** A text that many records of a snapshot repeat (a folder, a group, an artist, a key's
            name): written as serializeString writes it; a reader gives the records one shared copy
            of each such text instead of one each, so a library's texts are held about once. */
        void serializeSharedString (juce::String& value);
        void serializeBlock (juce::MemoryBlock& value);
        /** A list count; a reader refuses more elements than (bytes left) / minimumElementSize. */
        void serializeCount (std::uint32_t& count, size_t minimumElementSize);
        void serializeStringArray (juce::StringArray& values);
        void serializeDoubles (std::vector<double>& values);
        /** The same encoding; a reader hands out lists equal ones share: the pool's when one is
            given (shareListsThrough), else the codec's own, so a snapshot's equal lists (the bin
            frequencies of every track) are held once. */
        void serializeDoubles (SolvaranSharedDoubles& values);
        /** A reader takes its lists of numbers from the pool, which must outlive the codec:
            lists equal to ones an earlier reading made and something still holds are shared. */
        void shareListsThrough (SolvaranSharedDoublesPool& pool) noexcept { listPool = &pool; }
        /** A key profile: contour, then reference level; only canonical profiles pass. */
        void serializeKeyContext (KeyProfile& profile);
        void serializeKeyModel (KeyModel& model);
        /** The three header values; false when any is missing (the flag is then cleared). */
        bool readHeader (std::uint32_t& codec, std::uint32_t& product, std::uint32_t& type);

        /** A reader asks the check before a snapshot's first track and then every
            tracksReadBetweenStopChecks tracks, and fails once it answers true (wasStopped() then
            says so): a whole library takes seconds to read, and its reader may be wanted no more.
            The check must outlive the codec. */
        void stopWhen (const std::function<bool()>& check) noexcept { stopCheck = &check; }
        bool wasStopped() const noexcept { return stopped; }
        /** A reader of a body still arriving: before it reads past the bytes there, it asks the
            function to wait until the bytes before the given end are in, and fails when the
            count it answers is still short (the body was cut). The function must outlive the codec. */
        void waitForBytesWith (const std::function<size_t (size_t)>& wait, size_t arrivedSoFar) noexcept
        {
            arrivalWait = &wait;
            arrived = arrivedSoFar;
        }
        /** A reader tells the function how many bytes it has read, at the same moments it asks
            the stop check. The function must outlive the codec. */
        void reportBytesRead (const std::function<void (size_t)>& report) noexcept { readReport = &report; }

        // Snapshot records.
        void serializeSnapshot (Snapshot& snapshot);
        void serializeTrack (SolvaranLibrary::Track& track);
        void serializeSharedGroup (SharedGroup& group);
        void serializeSavedGem (SolvaranLibrary::SavedGem& gem);
        void serializeIdentity (TrackIdentity& identity);
        void serializeKeyResult (KeyResult& result);
        void serializeKeyProfileResult (KeyProfileResult& result);
        void serializeKeyAnalysis (SolvaranKeyAnalysis& analysis);
        void serializeLevelAnalysis (WeightedLevelAnalysis& analysis);

    private:
        bool readBytes (void* destination, size_t count) noexcept;
        void writeBytes (const void* source, size_t count);
        /** The bytes of a string or block (advanced past), or null when the prefix is refused. */
        const std::uint8_t* readLengthPrefixed (size_t& length);
        void writeLengthPrefixed (const void* bytes, size_t length);
        template <typename Integer> void serializeLittleEndian (Integer& value);
        void serializeScope (SolvaranKeyAnalysis::Scope& scope);
        /** Writes the tracks from `first` to before `end`, each followed by its availability. */
        void writeTracks (Snapshot& snapshot, size_t first, size_t end);
        /** Writes all the snapshot's tracks as writeTracks would, in pieces on several threads. */
        void writeTracksInPieces (Snapshot& snapshot);

        JUCE_DECLARE_NON_COPYABLE (Codec)

        bool reading;
        bool good = true;
        bool stopped = false;
        const std::function<bool()>* stopCheck = nullptr;
        const std::function<void (size_t)>* readReport = nullptr;
        const std::function<size_t (size_t)>* arrivalWait = nullptr;
        size_t arrived = std::numeric_limits<size_t>::max();   // of a body still arriving: the bytes there
        /** The bytes before `end` are there (waited for when the body still arrives). */
        bool hasArrived (size_t end) noexcept;
        const std::uint8_t* input = nullptr;
        size_t size = 0;
        size_t offset = 0;
        juce::MemoryBlock* output = nullptr;
        size_t written = 0;   // bytes of the output block in use; the rest is room made ahead
        std::vector<juce::MemoryBlock>* handedOver = nullptr;
        // A reader's shared texts by their bytes (each key views the bytes of its own text).
        std::unordered_map<std::string_view, juce::String> sharedTexts;
        std::vector<double> listRead;   // a reader's list of numbers, before the pool takes it
        SolvaranSharedDoublesPool ownListPool;
        SolvaranSharedDoublesPool* listPool = &ownListPool;
    };

    /** True for the message types 1 to 12. */
    bool isValidMessageType (std::uint32_t type) noexcept;

    /** A body's header: codec, product and type, each a little-endian uint32. */
    constexpr size_t headerBytes = 12;

    /** The type a body's header names, when the header is complete, of this link's versions and
        of a valid type; none otherwise. Reads the header only. */
    std::optional<MessageType> headerMessageType (const void* body, size_t size) noexcept;

    // Encoders: each returns the complete message body, or an empty block when a value could not
    // be encoded. Senders pass an empty block on unchecked; it carries no message.
    juce::MemoryBlock encodeHeaderOnly (MessageType type);
    juce::MemoryBlock encodeSnapshotRequest (const Query& query);
    juce::MemoryBlock encodeSnapshot (const Snapshot& snapshot);
    /** The body of encodeSnapshot in pieces that, one after another, are its bytes: a large
        library's tracks are written side by side and sent as they are, never joined into one
        block. Empty when a value could not be encoded. */
    std::vector<juce::MemoryBlock> encodeSnapshotPieces (const Snapshot& snapshot);
    juce::MemoryBlock encodeLibraryChanged (std::uint64_t revision);
    juce::MemoryBlock encodeTrackOpen (std::uint64_t requestId, const juce::String& trackId);
    juce::MemoryBlock encodeTrackOpened (std::uint64_t requestId, std::uint64_t sessionId, juce::int64 length);
    juce::MemoryBlock encodeTrackRead (std::uint64_t requestId, std::uint64_t sessionId, juce::int64 position,
                                       std::uint32_t readSize);
    juce::MemoryBlock encodeTrackData (std::uint64_t requestId, std::uint64_t sessionId, juce::int64 position,
                                       const juce::MemoryBlock& data);
    juce::MemoryBlock encodeTrackClose (std::uint64_t sessionId);
    juce::MemoryBlock encodeError (std::uint64_t requestId, const juce::String& text);

    /** Decodes one message body. True (error cleared) for a valid message; otherwise false with
        the error text set and the message not to be used. */
    bool decode (const juce::MemoryBlock& body, Message& message, juce::String& error);
    bool decode (const void* body, size_t size, Message& message, juce::String& error);
    /** As decode, for a body that may take seconds to decode (a whole library's snapshot): the
        check is asked as Codec::stopWhen says, and once it answers true the decoding ends there,
        false with the error text decodingStoppedText. With `bytesRead`, it is told as
        Codec::reportBytesRead says how far the reading has come. With `lists`, the snapshot's
        lists of numbers come from that pool (Codec::shareListsThrough). */
    bool decode (const juce::MemoryBlock& body, Message& message, juce::String& error,
                 const std::function<bool()>& stopRequested, const std::function<void (size_t)>& bytesRead = {},
                 SolvaranSharedDoublesPool* lists = nullptr);
    /** As the decode above, for a body whose bytes may still be arriving (`arrivedSoFar` of its
        `size` are there): Codec::waitForBytesWith says how `awaitBytes` is used. A body cut short
        fails as a damaged one does. */
    bool decodeArriving (const void* body, size_t size, size_t arrivedSoFar, const std::function<size_t (size_t)>& awaitBytes,
                         Message& message, juce::String& error, const std::function<bool()>& stopRequested,
                         const std::function<void (size_t)>& bytesRead, SolvaranSharedDoublesPool* lists);

    /**
        Makes a snapshot encodable instead of letting one bad record empty the whole message:
        out-of-range ratings, tempo overrides, tag colours, key contexts and contours are clamped or
        dropped, track texts that are not UTF-8 repaired, and tracks, groups and Gems that cannot be
        written at all are left out (the track count follows). One line per change, for the log.
    */
    juce::StringArray repairSnapshotForEncoding (Snapshot& snapshot);
}
