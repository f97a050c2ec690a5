#pragma once

#include <zov_common/zov_common.h>

/**
    What a library file is, read from its bytes alone before any SQLite connection opens it.

    A connection that can write changes a file merely by opening and closing it: the last one to
    close a write-ahead file copies the log into the file and deletes the "-wal" and "-shm" files
    beside it. So whether a file is ours to open (a library, or nothing yet) is decided here, from
    the database header and the newest committed copy of its first page in the log, and a file
    of another program, a newer library or something that is no database is refused without any
    connection touching it.

    Free functions of the file system; no state; any thread.
*/
namespace SolvaranLibrary
{
    struct LibraryFileFacts
    {
        enum class Kind
        {
            missing,      // nothing at the path: a library not created yet
            notAFile,     // a folder, a device, a pipe, a link that leads nowhere, or unreachable
            empty,        // a file of 0 bytes: a library not created yet
            notDatabase,  // bytes that are not an SQLite database
            database      // an SQLite database; version and schema below
        };

        Kind kind = Kind::missing;
        juce::int64 schemaVersion = 0;  // the user version, as SQLite reads it (signed 32 bits)
        bool hasSchemaObjects = false;  // at least one table, index, view or trigger
        bool hasLog = false;            // a "-wal" file lies beside it
        juce::String problem;           // for notAFile: what the path names instead
    };

    LibraryFileFacts inspectLibraryFile (const juce::File& databaseFile);

    /** Whether a connection may open the file; a failure says why not: a folder or another
        non-file, bytes that are no database ("file is not a database", SQLite's own words), a
        database of another program, or a library of a newer schema. */
    juce::Result checkLibraryFile (const LibraryFileFacts& facts, const juce::File& databaseFile);

    /** The message for a file of another program. */
    extern const char* const foreignDatabaseMessage;

    /** The message for a schema version this program cannot use. */
    juce::String incompatibleVersionMessage (juce::int64 version);
}
