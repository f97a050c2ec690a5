#pragma once

struct sqlite3;
struct sqlite3_stmt;

/**
    The one access layer for SQLite: a connection owner and a prepared-statement owner.

    Every fallible call returns true on success and, on failure, replaces the caller's error text.
    A successful call never clears the error text. Nothing throws and nothing is logged here;
    schema, SQL, transactions and pragmas are the callers'.

    Lifetime: a statement copies the connection handle at construction and must be destroyed
    before the database object it came from (declare the database first, statements after it).

    Threads: no lock of its own. Connections are opened in SQLite's serialized mode, and every
    connection waits up to 5 s for a lock another connection holds.
*/
class PluginSQLiteDatabase
{
public:
    PluginSQLiteDatabase() = default;
    ~PluginSQLiteDatabase();

    PluginSQLiteDatabase (const PluginSQLiteDatabase&) = delete;
    PluginSQLiteDatabase& operator= (const PluginSQLiteDatabase&) = delete;

    /** Opens (creating when missing) the file read-write in serialized mode; creates the parent
        folder chain first. Fails on an object that is already open. */
    bool open (const juce::File& databaseFile, juce::String& error);

    /** As open(), with the caller's sqlite3_open_v2 flags; the parent folder only on request. */
    bool openWithFlags (const juce::File& databaseFile, int flags, bool createParentFolder, juce::String& error);

    /** Runs one or more statements without a row callback. */
    bool exec (const juce::String& sql, juce::String& error);

    /** The connection's current message, or "database handle is unavailable". */
    juce::String lastError() const;

    /** True for SQLITE_OK; otherwise sets the error to the connection's message. */
    bool check (int resultCode, juce::String& error) const;

    /** The connection, null while none is open. Owners use it for sqlite3_changes,
        sqlite3_last_insert_rowid and sqlite3_progress_handler. */
    sqlite3* handle = nullptr;

    static constexpr int defaultOpenFlags = 0x10006; // READWRITE | CREATE | FULLMUTEX
    static constexpr int busyTimeoutMs = 5000;
};

/**
    One prepared statement. Test `statement` for null straight after construction: null means
    preparation failed (or no connection was open) and the error text says why.

    Columns: a NULL reads as -1 from columnInt, 0 from columnInt64 and columnDouble, and as empty
    text from columnText. Texts (columns and SQLite's messages) are read up to their first NUL
    byte, with every byte that is not valid UTF-8 replaced by U+FFFD.
*/
class PluginSQLiteStatement
{
public:
    PluginSQLiteStatement (const PluginSQLiteDatabase& db, const juce::String& sql, juce::String& error);
    ~PluginSQLiteStatement();

    PluginSQLiteStatement (const PluginSQLiteStatement&) = delete;
    PluginSQLiteStatement& operator= (const PluginSQLiteStatement&) = delete;

    bool bindNull (int index, juce::String& error);
    bool bindText (int index, const juce::String& text, juce::String& error);
    bool bindInt (int index, int value, juce::String& error);
    bool bindInt64 (int index, juce::int64 value, juce::String& error);
    bool bindDouble (int index, double value, juce::String& error);

    /** One step of a statement that returns no rows: true on DONE or OK, false otherwise
        (a row counts as a failure). */
    bool execute (juce::String& error);

    /** One step; SQLite's result code unchanged (100 row, 101 done, others errors). */
    int step();

    /** Resets the statement and clears every binding, ready for fresh values. */
    int reset();

    /** The connection's current message (checked as columns are), or "database handle is
        unavailable". */
    juce::String lastError() const;

    juce::String columnText (int column) const;
    int columnInt (int column) const;
    juce::int64 columnInt64 (int column) const;
    double columnDouble (int column) const;

    sqlite3* database = nullptr;
    sqlite3_stmt* statement = nullptr;

private:
    bool result (int code, juce::String& error) const;
    bool isNull (int column) const;
};
