#include "selftest/SolvaranTest.h"

#include "model/text/SolvaranLibraryPaths.h"

SolvaranLibrary::Query SolvaranTest::makeLibraryTestQuery (const juce::File& databaseFile)
{
    SolvaranLibrary::Query query;
    query.databasePath = databaseFile.getFullPathName();
    return query;
}

const SolvaranLibrary::Track* SolvaranTest::findListedTrack (const SolvaranLibrary::QueryResult& listing, const juce::String& path)
{
    const auto wanted = SolvaranLibrary::pathKey (path);

    for (const auto& track : listing.tracks)
        if (SolvaranLibrary::pathKey (track.path) == wanted)
            return &track;

    return nullptr;
}

bool SolvaranTest::execOnDatabase (const juce::File& databaseFile, const juce::StringArray& statements, juce::String& error)
{
    PluginSQLiteDatabase database;

    if (! database.open (databaseFile, error))
        return false;

    for (const auto& sql : statements)
        if (! database.exec (sql, error))
            return false;

    return true;
}

int SolvaranTest::readDatabaseInteger (const juce::File& databaseFile, const juce::String& sql, juce::String& error)
{
    PluginSQLiteDatabase database;

    if (! database.open (databaseFile, error))
        return -1;

    PluginSQLiteStatement statement (database, sql, error);
    return statement.statement != nullptr && statement.step() == 100 ? statement.columnInt (0) : -1;
}
