#include "library/database/SolvaranLibraryChangeWatch.h"

#include "library/database/SolvaranLibrarySchema.h"

#include <sqlite3.h>

#include <algorithm>
#include <mutex>
#include <vector>

namespace
{
    /** Every watch of the process, with the mutex that keeps own commits and looks apart. */
    struct Watches
    {
        std::mutex lock;
        std::vector<SolvaranLibraryChangeWatch*> list;
    };

    Watches& allWatches()
    {
        static Watches all;
        return all;
    }
}

SolvaranLibraryChangeWatch::SolvaranLibraryChangeWatch (const juce::File& file)
    : databaseFile (SolvaranLibrary::resolveDatabaseFile (file))
{
    auto& all = allWatches();
    const std::lock_guard<std::mutex> lock (all.lock);
    all.list.push_back (this);
}

// Out of the list first, so no commit looks through it any more; the statement goes before the
// connection it was prepared on.
SolvaranLibraryChangeWatch::~SolvaranLibraryChangeWatch()
{
    auto& all = allWatches();
    const std::lock_guard<std::mutex> lock (all.lock);
    all.list.erase (std::remove (all.list.begin(), all.list.end(), this), all.list.end());
    versionStatement.reset();
}

juce::int64 SolvaranLibraryChangeWatch::readVersion()
{
    if (versionStatement == nullptr)
    {
        juce::String error;

        if (database.handle != nullptr || SolvaranLibrary::openForReading (database, databaseFile, error) != SolvaranLibrary::ReadableDatabase::open)
        {
            // Missing or refused: nothing stays open, and the next check looks again.
            sqlite3_close (database.handle);
            database.handle = nullptr;
            return -1;
        }

        versionStatement = std::make_unique<PluginSQLiteStatement> (database, "pragma data_version", error);

        if (versionStatement->statement == nullptr)
        {
            versionStatement.reset();
            sqlite3_close (database.handle);
            database.handle = nullptr;
            return -1;
        }
    }

    const auto version = versionStatement->step() == SQLITE_ROW ? versionStatement->columnInt64 (0) : -1;
    versionStatement->reset();
    return version;
}

bool SolvaranLibraryChangeWatch::changedElsewhere()
{
    std::unique_lock<std::mutex> lock (allWatches().lock, std::try_to_lock);

    if (! lock.owns_lock())
        return false;

    const auto version = readVersion();
    const auto changed = changeElsewhereSeen || (started && version >= 0 && version != lastVersion);

    started = true;
    changeElsewhereSeen = false;
    lastVersion = version;
    return changed;
}

void SolvaranLibraryChangeWatch::takeVersionAroundOwnCommit (bool beforeOwnCommit)
{
    // Before the first look there is nothing to compare with: that look takes the version as it is.
    if (! started)
        return;

    const auto version = readVersion();

    if (beforeOwnCommit && version >= 0 && version != lastVersion)
        changeElsewhereSeen = true;

    lastVersion = version;
}

bool SolvaranLibraryChangeWatch::watches (PluginSQLiteDatabase& connection)
{
    // SQLite's own name of each file (symbolic links resolved), once the watch has opened its
    // library; until then the path it was given.
    const auto name = [] (PluginSQLiteDatabase& db) -> juce::String
    {
        const auto* file = db.handle != nullptr ? sqlite3_db_filename (db.handle, "main") : nullptr;
        return file != nullptr ? juce::String::fromUTF8 (file) : juce::String();
    };

    const auto writing = name (connection);
    const auto watched = database.handle != nullptr ? name (database) : databaseFile.getFullPathName();
    return writing.isNotEmpty() && writing == watched;
}

bool SolvaranLibraryChangeWatch::commitOwnWrite (PluginSQLiteDatabase& connection, juce::String& error)
{
    auto& all = allWatches();
    const std::lock_guard<std::mutex> lock (all.lock);
    std::vector<SolvaranLibraryChangeWatch*> watching;

    for (auto* watch : all.list)
        if (watch->watches (connection))
            watching.push_back (watch);

    if (watching.empty())
        return connection.exec ("commit", error);

    // The writer holds the write lock, so nothing commits until this commit ends: whatever the
    // watches see changed now came from elsewhere.
    for (auto* watch : watching)
        watch->takeVersionAroundOwnCommit (true);

    const auto writerVersion = SolvaranLibrary::dataVersion (connection);

    if (! connection.exec ("commit", error))
        return false;

    // Another program may commit right after this commit, before the watches look again. The
    // watches look first and the writing connection, whose version changes for other connections'
    // commits only, afterwards: a commit before the watches' look is seen by the writer and told,
    // and one after it is left for the watches' next look, so none is taken for this one.
    for (auto* watch : watching)
        watch->takeVersionAroundOwnCommit (false);

    const auto committedElsewhere = SolvaranLibrary::dataVersion (connection) != writerVersion;

    for (auto* watch : watching)
        watch->changeElsewhereSeen = watch->changeElsewhereSeen || (watch->started && committedElsewhere);

    return true;
}
