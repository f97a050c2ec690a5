#pragma once

#include <zov_common/zov_common.h>

/**
    The library database's schema, its upgrade and the write-transaction guard.

    Every library operation opens its own connection, calls ensureSchema right after opening (the
    reading operations too), works and closes the connection; connections are never shared between
    operations or threads. All functions run on the caller's thread and keep no state.

    Version 0 is a new file and is created in one immediate transaction; version 1 gains the tempo
    correction table in one immediate transaction; version 2 is verified on every open; anything
    else, a file SQLite cannot read, and a version-0 file that already holds tables (another
    program's database) are refused with the file left as it was.
*/
namespace SolvaranLibrary
{
    constexpr int schemaVersion = 2;

    /** Busy timeout and foreign keys for the connection, then the file brought to version 2.
        False with the error filled when the file is refused or a statement fails. */
    bool ensureSchema (PluginSQLiteDatabase& db, juce::String& error);

    /** "pragma user_version", or -1 with the error filled. */
    int readSchemaVersion (PluginSQLiteDatabase& db, juce::String& error);

    /** Prepares, never steps, a zero-row probe naming the tables and columns that mark a complete
        version-2 file; on failure the error is the incomplete-or-incompatible message. */
    bool verifySchema (PluginSQLiteDatabase& db, juce::String& error);

    /** Upgrades a version-1 file in one immediate transaction; the version is raised only after
        the probe succeeded. Any other from-version is refused. */
    bool migrateSchema (PluginSQLiteDatabase& db, int fromVersion, juce::String& error);

    /** The statements of a complete schema, in execution order: 16 tables then 15 indexes. */
    juce::StringArray schemaStatements();

    /** True for an error that says another connection held the database (SQLite's busy and
        locked messages, alone or after a prefix of ours): a write that failed so may be tried
        again, unlike one the database refused. */
    bool isBusyError (const juce::String& error);

    /** Rows changed by the connection's last statement. */
    int changedRows (const PluginSQLiteDatabase& db);

    /** A random UUID as 32 lower-case hexadecimal digits. */
    juce::String newPortableId();

    /** The given file, or the data folder's "solvaran-dj.sqlite" when its path is empty. */
    juce::File resolveDatabaseFile (const juce::File& databaseFile);

    /** How a reading operation found its database. */
    enum class ReadableDatabase
    {
        missing,   // no regular file: an empty library; nothing was created
        open,      // open, schema ensured
        failed     // refused or failed; the error says why
    };

    /** Opens an existing library for a reading operation, which never creates, upgrades or
        otherwise changes a file, and leaves no "-wal" or "-shm" file behind that was not there
        before. The file's bytes decide first (SolvaranLibraryFileCheck): nothing there, 0 bytes
        or a database without tables read as `missing`; a folder, a link to nothing, another
        program's database or a newer library fail with their message before any connection
        opens. A version-1 library is read as it is (without tempo corrections). */
    ReadableDatabase openForReading (PluginSQLiteDatabase& db, const juce::File& databaseFile, juce::String& error);

    /**
        The read guard of a listing: from construction until destruction every statement on the
        connection sees the one state of the library that was current when the guard began,
        whatever other connections commit meanwhile (see beginReadAgainUnchanged for how other
        connections are brought into that state). The guard never owns the connection: declare
        the database object first, the guard after it. Used on one thread at a time.
    */
    class ReadTransaction
    {
    public:
        /** Begins on an open connection and takes its state at once; inactive, with the error
            filled, when that fails. */
        ReadTransaction (PluginSQLiteDatabase& db, juce::String& error);
        ~ReadTransaction();

        ReadTransaction (const ReadTransaction&) = delete;
        ReadTransaction& operator= (const ReadTransaction&) = delete;

        bool isActive() const noexcept { return active; }

    private:
        PluginSQLiteDatabase& database;
        bool active = false;
    };

    /** Inside a read transaction (a ReadTransaction's): ends it and begins another at once. True
        when no other connection committed in between, so that the new transaction shows the state
        the ended one showed, and so does every transaction another connection began meanwhile.
        False when one did or the new transaction could not begin. */
    bool beginReadAgainUnchanged (PluginSQLiteDatabase& db);

    /** The connection's data version ("pragma data_version"): it changes whenever another
        connection commits. Inside a read transaction, the version of the transaction's state.
        -1 when it cannot be read. */
    juce::int64 dataVersion (PluginSQLiteDatabase& db);

    /**
        The write-transaction guard. The constructor refuses what SolvaranLibraryFileCheck refuses
        without opening anything, then opens the file on the given closed database object
        (creating it when missing), ensures the schema and runs "begin immediate
        transaction"; the guard is active exactly when all three succeeded, otherwise the error
        holds the first failure. The guard never owns the connection: declare the database object
        first, the guard after it, and let the guard go before the database closes.

        Destruction while active rolls back, so every early return of a writer undoes the whole
        transaction. A guard is never re-begun.
    */
    class Transaction
    {
    public:
        Transaction (PluginSQLiteDatabase& db, const juce::File& databaseFile, juce::String& error);
        ~Transaction();

        Transaction (const Transaction&) = delete;
        Transaction& operator= (const Transaction&) = delete;

        bool isActive() const noexcept { return active; }

        /** False without touching the database when inactive (the error is left alone). On a
            failed commit the guard stays active and the destructor rolls back. */
        bool commit (juce::String& error);

        /** Runs "rollback" and drops its message; never changes the caller's error. */
        void rollback();

    private:
        PluginSQLiteDatabase& database;
        bool active = false;
    };
}
