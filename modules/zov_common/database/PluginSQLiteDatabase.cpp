/*
 * Wraps an SQLite connection and its prepared statements, reporting most failures as false plus a
 * readable message. A statement borrows the connection's raw handle, so the database object must
 * be open before a statement is built and must outlive it. The usual path is to bind, step or
 * execute, read columns while a row is current, then reset before binding again. Messages come
 * from the connection's most recent error, so they have to be fetched before another call replaces
 * it.
 */
#include "../utilities/PluginJsonText.h"

#include <sqlite3.h>
#include <cstring>

namespace
{
    const char* const noHandleMessage = "database handle is unavailable";

    juce::String messageOf (sqlite3* db)
    {
        if (db == nullptr)
            return noHandleMessage;

        // The message may quote bytes of a damaged database.
        const auto* message = sqlite3_errmsg (db);
        return textFromUntrustedUtf8 (message, message != nullptr ? std::strlen (message) : 0);
    }
}

// Statements must be gone by now: sqlite3_close() refuses with SQLITE_BUSY while one is
// unfinalized, and the connection would stay open.
PluginSQLiteDatabase::~PluginSQLiteDatabase()
{
    if (handle != nullptr)
        sqlite3_close (handle);
}

bool PluginSQLiteDatabase::open (const juce::File& databaseFile, juce::String& error)
{
    return openWithFlags (databaseFile, defaultOpenFlags, true, error);
}

bool PluginSQLiteDatabase::openWithFlags (const juce::File& databaseFile, int flags, bool createParentFolder,
                                          juce::String& error)
{
    if (handle != nullptr)
    {
        error = "SQLite database is already open";
        return false;
    }

    if (createParentFolder)
        databaseFile.getParentDirectory().createDirectory(); // a failure shows when SQLite opens

    sqlite3* db = nullptr;
    const auto rc = sqlite3_open_v2 (databaseFile.getFullPathName().toRawUTF8(), &db, flags, nullptr);

    if (rc == SQLITE_OK && db != nullptr)
    {
        handle = db;
        // A locked database is retried for up to this many milliseconds before a call gives up
        // with SQLITE_BUSY.
        sqlite3_busy_timeout (handle, busyTimeoutMs);
        return true;
    }

    // SQLite's message ("unable to open database file") does not say which file: the path does.
    error = "Failed to open SQLite database: " + messageOf (db) + " (" + databaseFile.getFullPathName() + ")";

    // SQLite usually hands back a handle even when opening fails. It holds the error text, so it
    // is closed only after the message has been read.
    if (db != nullptr)
        sqlite3_close (db);

    return false;
}

// Runs every statement in the text in turn and stops at the first failure. Earlier ones keep their
// effect unless the SQL itself opened a transaction.
bool PluginSQLiteDatabase::exec (const juce::String& sql, juce::String& error)
{
    if (handle == nullptr)
    {
        error = noHandleMessage;
        return false;
    }

    char* message = nullptr;
    const auto rc = sqlite3_exec (handle, sql.toRawUTF8(), nullptr, nullptr, &message);

    if (rc == SQLITE_OK)
    {
        sqlite3_free (message);
        return true;
    }

    error = message != nullptr ? textFromUntrustedUtf8 (message, std::strlen (message)) : messageOf (handle);
    // SQLite allocated this text, so it is freed here, after being copied into the error; freeing
    // null does nothing.
    sqlite3_free (message);
    return false;
}

juce::String PluginSQLiteDatabase::lastError() const
{
    return messageOf (handle);
}

// Only SQLITE_OK passes; SQLITE_ROW and SQLITE_DONE count as failures here. Call it straight after
// the operation, as the text comes from the connection rather than from the code.
bool PluginSQLiteDatabase::check (int resultCode, juce::String& error) const
{
    if (resultCode == SQLITE_OK)
        return true;

    error = messageOf (handle);
    return false;
}

//==============================================================================
PluginSQLiteStatement::PluginSQLiteStatement (const PluginSQLiteDatabase& db, const juce::String& sql,
                                              juce::String& error)
    : database (db.handle)
{
    if (database == nullptr)
    {
        error = noHandleMessage;
        return;
    }

    // Only the first statement in the text is compiled, since the tail pointer is not asked for.
    // On failure the statement stays null and the error is filled in, which the caller has to
    // check.
    if (sqlite3_prepare_v2 (database, sql.toRawUTF8(), -1, &statement, nullptr) != SQLITE_OK)
    {
        error = messageOf (database);

        if (statement != nullptr)
        {
            sqlite3_finalize (statement);
            statement = nullptr;
        }
    }
}

PluginSQLiteStatement::~PluginSQLiteStatement()
{
    if (statement != nullptr)
        sqlite3_finalize (statement);
}

bool PluginSQLiteStatement::result (int code, juce::String& error) const
{
    if (code == SQLITE_OK)
        return true;

    error = messageOf (database);
    return false;
}

// Parameter indexes start at 1, here and in the other bind methods.
bool PluginSQLiteStatement::bindNull (int index, juce::String& error)
{
    return result (sqlite3_bind_null (statement, index), error);
}

bool PluginSQLiteStatement::bindText (int index, const juce::String& text, juce::String& error)
{
    // SQLITE_TRANSIENT makes SQLite copy the bytes, because the string may be gone before the
    // statement runs. The length of -1 reads up to the first zero byte.
    return result (sqlite3_bind_text (statement, index, text.toRawUTF8(), -1, SQLITE_TRANSIENT), error);
}

bool PluginSQLiteStatement::bindInt (int index, int value, juce::String& error)
{
    return result (sqlite3_bind_int (statement, index, value), error);
}

bool PluginSQLiteStatement::bindInt64 (int index, juce::int64 value, juce::String& error)
{
    return result (sqlite3_bind_int64 (statement, index, (sqlite3_int64) value), error);
}

bool PluginSQLiteStatement::bindDouble (int index, double value, juce::String& error)
{
    return result (sqlite3_bind_double (statement, index, value), error);
}

// Meant for statements that return no rows: SQLITE_ROW gives false. Call reset() before binding
// new values for another run.
bool PluginSQLiteStatement::execute (juce::String& error)
{
    const auto rc = sqlite3_step (statement);

    if (rc == SQLITE_DONE || rc == SQLITE_OK)
        return true;

    error = messageOf (database);
    return false;
}

// Returns SQLite's own code: SQLITE_ROW means the columns can be read, SQLITE_DONE that no rows
// are left.
int PluginSQLiteStatement::step()
{
    return sqlite3_step (statement);
}

int PluginSQLiteStatement::reset()
{
    // sqlite3_reset() repeats the error of the last step, so its code is dropped. Clearing the
    // bindings makes unbound parameters NULL instead of keeping values from the previous run.
    sqlite3_reset (statement);
    return sqlite3_clear_bindings (statement);
}

juce::String PluginSQLiteStatement::lastError() const
{
    return messageOf (database);
}

// Columns count from 0, unlike bind parameters. Ask before reading the value, as SQLite leaves the
// type undefined after a conversion.
bool PluginSQLiteStatement::isNull (int column) const
{
    return sqlite3_column_type (statement, column) == SQLITE_NULL;
}

juce::String PluginSQLiteStatement::columnText (int column) const
{
    if (isNull (column))
        return {};

    // A column holds whatever bytes were stored (a foreign or damaged library among them), so
    // they are checked as UTF-8 before they become text. Imports of earlier versions stored a
    // character beyond U+FFFF as its two surrogate halves, each encoded on its own: such a pair
    // reads as the character again, and any other byte that is not UTF-8 as U+FFFD.
    const auto* text = sqlite3_column_text (statement, column);

    if (text == nullptr)
        return {};

    // The byte count is taken after sqlite3_column_text(), so it measures the UTF-8 form that call
    // produced.
    return repairedUtf8Text (reinterpret_cast<const char*> (text), (size_t) sqlite3_column_bytes (statement, column));
}

// NULL reads as -1 here but as 0 in the 64-bit and double readers; use isNull() where a stored
// value could be the same.
int PluginSQLiteStatement::columnInt (int column) const
{
    return isNull (column) ? -1 : sqlite3_column_int (statement, column);
}

juce::int64 PluginSQLiteStatement::columnInt64 (int column) const
{
    return isNull (column) ? 0 : (juce::int64) sqlite3_column_int64 (statement, column);
}

double PluginSQLiteStatement::columnDouble (int column) const
{
    return isNull (column) ? 0.0 : sqlite3_column_double (statement, column);
}
