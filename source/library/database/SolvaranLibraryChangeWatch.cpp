#include "library/database/SolvaranLibraryChangeWatch.h"

#include "library/database/SolvaranLibrarySchema.h"

#include <sqlite3.h>

SolvaranLibraryChangeWatch::SolvaranLibraryChangeWatch (const juce::File& file)
    : databaseFile (SolvaranLibrary::resolveDatabaseFile (file))
{
}

// The statement goes before the connection it was prepared on.
SolvaranLibraryChangeWatch::~SolvaranLibraryChangeWatch()
{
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

bool SolvaranLibraryChangeWatch::changedElsewhere (const std::function<OwnWork()>& ownWork)
{
    // Own work is asked before and after the version. An own change that became visible since
    // the last look was made after that look's first question, and its writer counts it before it
    // stops: by the second question it is counted, or its writer is still at work.
    const auto before = ownWork();
    const auto version = readVersion();
    const auto after = ownWork();

    const auto ownWorkRan = after.active || after.changeCounter != lastCounter;
    const auto changed = started && version >= 0 && version != lastVersion;

    started = true;
    lastVersion = version;
    lastCounter = before.changeCounter;
    return changed && ! ownWorkRan;
}
