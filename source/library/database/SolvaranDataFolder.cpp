/*
 * Holds one data folder for the whole process behind a mutex; the first read decides it if nothing
 * was set, and an empty database path resolves through it.
 */
#include "library/database/SolvaranDataFolder.h"

#include "model/text/SolvaranApplicationData.h"
#include "model/text/SolvaranUserPath.h"

#include <mutex>
#include <optional>

namespace
{
    struct DecidedFolder
    {
        std::mutex lock;
        std::optional<juce::File> folder;
    };

    DecidedFolder& decidedFolder()
    {
        static DecidedFolder decided;
        return decided;
    }
}

void setApplicationDataFolder (const juce::File& folder)
{
    auto& decided = decidedFolder();
    const std::lock_guard<std::mutex> hold (decided.lock);
    decided.folder = folder;
}

juce::File getApplicationDataFolder()
{
    auto& decided = decidedFolder();
    const std::lock_guard<std::mutex> hold (decided.lock);

    // Tested and filled under one lock, so two threads reading first get the same folder.
    if (! decided.folder.has_value())
        decided.folder = applicationDataFolderFor ({});

    // The copy is made before the lock is released.
    return *decided.folder;
}

juce::File resolveLibraryDatabaseFile (const juce::String& databasePath)
{
    if (databasePath.isNotEmpty())
        return resolveUserPath (databasePath);

    return getApplicationDataFolder().getChildFile (libraryDatabaseFileName);
}
