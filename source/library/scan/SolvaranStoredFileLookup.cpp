#include "library/scan/SolvaranStoredFileLookup.h"

#include "library/database/SolvaranLibrarySchema.h"

#include <sqlite3.h>
#include <sys/stat.h>

SolvaranStoredFileLookup::SolvaranStoredFileLookup (juce::File databaseFile)
    : database (SolvaranLibrary::resolveDatabaseFile (databaseFile))
{
}

std::vector<juce::File> SolvaranStoredFileLookup::storedFiles (const std::vector<juce::File>& files)
{
    auto result = files;

    if (files.empty())
        return result;

    PluginSQLiteDatabase db;
    juce::String error;

    if (SolvaranLibrary::openForReading (db, database, error) != SolvaranLibrary::ReadableDatabase::open)
        return result;

    PluginSQLiteStatement stored (db, "select 1 from tracks where path=?", error);

    if (stored.statement == nullptr)
        return result;

    for (auto& file : result)
    {
        if (! stored.bindText (1, file.getFullPathName(), error))
            return files;

        const auto step = stored.step();
        stored.reset();

        if (step == SQLITE_ROW)
            continue;

        if (step != SQLITE_DONE || (! loaded && ! loadRows (db)))
            return files;

        if (const auto path = storedPathOf (file); path.isNotEmpty())
            file = juce::File (path);
    }

    return result;
}

bool SolvaranStoredFileLookup::loadRows (PluginSQLiteDatabase& db)
{
    juce::String error;
    PluginSQLiteStatement select (db, "select path,file_name,file_size from tracks", error);

    if (select.statement == nullptr)
        return false;

    int step = SQLITE_ROW;

    while ((step = select.step()) == SQLITE_ROW)
    {
        const auto index = (int) rows.size();
        rows.push_back ({ select.columnText (0) });
        rowsByName[select.columnText (1).hash()].push_back (index);
        rowsBySize[select.columnInt64 (2)].push_back (index);
    }

    if (step != SQLITE_DONE)
    {
        rows.clear();
        rowsByName.clear();
        rowsBySize.clear();
        return false;
    }

    loaded = true;
    return true;
}

const std::optional<SolvaranStoredFileLookup::Identity>& SolvaranStoredFileLookup::identityOfRow (int index)
{
    auto& row = rows[(size_t) index];

    if (! row.examined)
    {
        row.examined = true;
        struct stat info {};

        if (::stat (row.path.toRawUTF8(), &info) == 0 && S_ISREG (info.st_mode))
            row.identity = Identity { info.st_dev, info.st_ino };
    }

    return row.identity;
}

juce::String SolvaranStoredFileLookup::storedPathOf (const juce::File& file)
{
    const auto path = file.getFullPathName();
    struct stat info {};

    if (::stat (path.toRawUTF8(), &info) != 0)
        return {};

    const Identity identity { info.st_dev, info.st_ino };
    juce::String found;

    const auto compare = [&] (const std::vector<int>& candidates)
    {
        for (const auto index : candidates)
        {
            const auto& candidate = rows[(size_t) index].path;

            if (candidate != path && (found.isEmpty() || candidate < found) && identityOfRow (index) == identity)
                found = candidate;
        }
    };

    if (const auto byName = rowsByName.find (file.getFileName().hash()); byName != rowsByName.end())
        compare (byName->second);

    if (const auto bySize = rowsBySize.find ((juce::int64) info.st_size); bySize != rowsBySize.end())
        compare (bySize->second);

    return found;
}
