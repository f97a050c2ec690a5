#include "library/database/SolvaranLibraryFileCheck.h"

#include "library/database/SolvaranLibrarySchema.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <sqlite3.h>
#include <sys/stat.h>
#include <vector>

namespace SolvaranLibrary
{
    const char* const foreignDatabaseMessage =
        "The file is an SQLite database of another program, not a Solvaran DJ library; it was left unchanged. "
        "Choose another library file.";

    juce::String incompatibleVersionMessage (juce::int64 version)
    {
        return "Solvaran DJ library schema " + juce::String (version) + " is incompatible with schema "
             + juce::String (schemaVersion);
    }
}

namespace
{
    using Facts = SolvaranLibrary::LibraryFileFacts;

    constexpr size_t headerSize = 100;
    constexpr size_t userVersionOffset = 60;
    constexpr size_t pageSizeOffset = 16;
    constexpr size_t logHeaderSize = 32;
    constexpr size_t frameHeaderSize = 24;
    constexpr std::uint32_t logMagic = 0x377f0682; // the low bit says the checksums are big-endian
    constexpr const char* databaseMagic = "SQLite format 3";

    std::uint32_t bigEndian32 (const std::uint8_t* bytes)
    {
        return ((std::uint32_t) bytes[0] << 24) | ((std::uint32_t) bytes[1] << 16) | ((std::uint32_t) bytes[2] << 8) | bytes[3];
    }

    std::uint32_t littleEndian32 (const std::uint8_t* bytes)
    {
        return ((std::uint32_t) bytes[3] << 24) | ((std::uint32_t) bytes[2] << 16) | ((std::uint32_t) bytes[1] << 8) | bytes[0];
    }

    /** The log's running checksum over 8-byte pieces, as SQLite computes it. */
    void addChecksum (std::uint32_t sums[2], const std::uint8_t* bytes, size_t size, bool bigEndian)
    {
        for (size_t i = 0; i + 8 <= size; i += 8)
        {
            const auto a = bigEndian ? bigEndian32 (bytes + i) : littleEndian32 (bytes + i);
            const auto b = bigEndian ? bigEndian32 (bytes + i + 4) : littleEndian32 (bytes + i + 4);
            sums[0] += a + sums[1];
            sums[1] += b + sums[0];
        }
    }

    size_t pageSizeOf (std::uint32_t stored)
    {
        return stored == 1 ? 65536 : (size_t) stored;
    }

    bool isValidPageSize (size_t size)
    {
        return size >= 512 && size <= 65536 && (size & (size - 1)) == 0;
    }

    /** The first page of the newest transaction committed to the log, or empty when the log holds
        none (no log, a log of another generation, or only frames that were never committed).
        Frames count only while their salts match the header and the running checksum holds,
        which is how SQLite itself decides what a log contains. The log is read with a descriptor
        of its own: SQLite takes no locks on it (they are on the "-shm" file), so closing it
        takes nothing from this process's connections. */
    juce::MemoryBlock committedFirstPage (const juce::File& log)
    {
        juce::FileInputStream in (log);

        if (! in.openedOk())
            return {};

        std::array<std::uint8_t, logHeaderSize> header {};

        if (in.read (header.data(), (int) header.size()) != (int) header.size())
            return {};

        const auto magic = bigEndian32 (header.data());

        if ((magic & ~1u) != logMagic)
            return {};

        const bool bigEndian = (magic & 1u) != 0;
        const auto pageSize = pageSizeOf (bigEndian32 (header.data() + 8));

        if (! isValidPageSize (pageSize))
            return {};

        std::uint32_t sums[2] = { 0, 0 };
        addChecksum (sums, header.data(), 24, bigEndian);

        if (sums[0] != bigEndian32 (header.data() + 24) || sums[1] != bigEndian32 (header.data() + 28))
            return {};

        juce::MemoryBlock frame (frameHeaderSize + pageSize), pending, committed;
        auto* bytes = static_cast<std::uint8_t*> (frame.getData());

        while (in.read (bytes, (int) frame.getSize()) == (int) frame.getSize())
        {
            if (std::memcmp (bytes + 8, header.data() + 16, 8) != 0)
                break;

            addChecksum (sums, bytes, 8, bigEndian);
            addChecksum (sums, bytes + frameHeaderSize, pageSize, bigEndian);

            if (sums[0] != bigEndian32 (bytes + 16) || sums[1] != bigEndian32 (bytes + 20))
                break;

            if (bigEndian32 (bytes) == 1)
                pending.replaceAll (bytes + frameHeaderSize, pageSize);

            // A frame with a database size ends a transaction; what it wrote is now committed.
            if (bigEndian32 (bytes + 4) != 0 && ! pending.isEmpty())
                committed = pending;
        }

        return committed;
    }

    /** Version and schema from a first page (the database header, then the schema table's root). */
    void readFirstPage (const std::uint8_t* page, size_t size, Facts& facts)
    {
        facts.schemaVersion = (juce::int64) (std::int32_t) bigEndian32 (page + userVersionOffset);

        if (size <= headerSize + 4)
            return;

        // The schema table's root page: a leaf with its cell count, or an interior page (which
        // only a schema of many entries needs).
        const auto type = page[headerSize];
        const auto cells = ((unsigned) page[headerSize + 3] << 8) | page[headerSize + 4];
        facts.hasSchemaObjects = type == 0x05 || (type == 0x0d && cells > 0);
    }

    /** Reads the start of a database file through SQLite's own file layer. This process's
        connections to the file hold POSIX locks on it, and closing any other descriptor of the
        file would drop them all; SQLite keeps such a descriptor open until its locks go. Returns
        the bytes read (up to `size`), or -1 when the file cannot be opened or read. */
    int readDatabaseStart (const juce::File& file, std::uint8_t* buffer, int size)
    {
        auto* vfs = sqlite3_vfs_find (nullptr);

        if (vfs == nullptr)
            return -1;

        sqlite3_filename name = sqlite3_create_filename (file.getFullPathName().toRawUTF8(), "", "", 0, nullptr);
        std::vector<std::uint8_t> storage ((size_t) vfs->szOsFile);
        auto* handle = reinterpret_cast<sqlite3_file*> (storage.data());
        int openedFlags = 0;
        int read = -1;

        if (vfs->xOpen (vfs, name, handle, SQLITE_OPEN_MAIN_DB | SQLITE_OPEN_READONLY, &openedFlags) == SQLITE_OK)
        {
            sqlite3_int64 fileSize = 0;

            if (handle->pMethods->xFileSize (handle, &fileSize) == SQLITE_OK)
            {
                const auto wanted = (int) std::min<sqlite3_int64> (fileSize, size);
                const auto rc = handle->pMethods->xRead (handle, buffer, wanted, 0);
                read = rc == SQLITE_OK ? wanted : -1;
            }

            handle->pMethods->xClose (handle);
        }

        sqlite3_free_filename (name);
        return read;
    }

    juce::String describeNonFile (const char* path)
    {
        struct stat linkInfo {}, info {};

        if (::lstat (path, &linkInfo) != 0)
            return "cannot be reached (" + juce::String (std::strerror (errno)) + ")";

        if (::stat (path, &info) != 0)
            return S_ISLNK (linkInfo.st_mode) ? "is a link that leads to no file" : "cannot be reached";

        if (S_ISDIR (info.st_mode))
            return "is a folder, not a file";

        return "is not a regular file";
    }
}

namespace SolvaranLibrary
{
    LibraryFileFacts inspectLibraryFile (const juce::File& databaseFile)
    {
        LibraryFileFacts facts;
        const auto path = databaseFile.getFullPathName();
        struct stat linkInfo {}, info {};

        if (::lstat (path.toRawUTF8(), &linkInfo) != 0 && errno == ENOENT)
            return facts; // nothing there: missing

        if (::stat (path.toRawUTF8(), &info) != 0 || ! S_ISREG (info.st_mode))
        {
            facts.kind = LibraryFileFacts::Kind::notAFile;
            facts.problem = describeNonFile (path.toRawUTF8());
            return facts;
        }

        facts.hasLog = databaseFile.getSiblingFile (databaseFile.getFileName() + "-wal").existsAsFile();

        if (info.st_size == 0)
        {
            facts.kind = LibraryFileFacts::Kind::empty;
            return facts;
        }

        std::array<std::uint8_t, 4096> first {};
        const auto read = readDatabaseStart (databaseFile, first.data(), (int) first.size());

        if (read < 0)
        {
            facts.kind = LibraryFileFacts::Kind::notAFile;
            facts.problem = "cannot be read";
            return facts;
        }

        if ((size_t) read < headerSize || std::memcmp (first.data(), databaseMagic, 16) != 0)
        {
            facts.kind = LibraryFileFacts::Kind::notDatabase;
            return facts;
        }

        facts.kind = LibraryFileFacts::Kind::database;
        const auto pageSize = pageSizeOf (((std::uint32_t) first[pageSizeOffset] << 8) | first[pageSizeOffset + 1]);
        readFirstPage (first.data(), std::min ((size_t) read, pageSize), facts);

        // A library stays one: only a file that is not one yet by its own header (version 0) is
        // looked for in its log, where another program's tables may wait to be copied in. That
        // keeps the check of a library in use (whose log is always there) to one small read.
        if (facts.hasLog && facts.schemaVersion == 0)
        {
            const auto logged = committedFirstPage (databaseFile.getSiblingFile (databaseFile.getFileName() + "-wal"));

            if (logged.getSize() > headerSize)
                readFirstPage (static_cast<const std::uint8_t*> (logged.getData()), logged.getSize(), facts);
        }

        return facts;
    }

    juce::Result checkLibraryFile (const LibraryFileFacts& facts, const juce::File& databaseFile)
    {
        switch (facts.kind)
        {
            case LibraryFileFacts::Kind::notAFile:
                return juce::Result::fail ("The library database " + databaseFile.getFullPathName() + " " + facts.problem + ".");
            case LibraryFileFacts::Kind::notDatabase:
                return juce::Result::fail ("file is not a database");
            case LibraryFileFacts::Kind::database:
                if (facts.schemaVersion == 0 && facts.hasSchemaObjects)
                    return juce::Result::fail (foreignDatabaseMessage);

                if (facts.schemaVersion < 0 || facts.schemaVersion > schemaVersion)
                    return juce::Result::fail (incompatibleVersionMessage (facts.schemaVersion));

                return juce::Result::ok();
            case LibraryFileFacts::Kind::missing:
            case LibraryFileFacts::Kind::empty:
            default:
                return juce::Result::ok();
        }
    }
}
