#pragma once

#include <zov_common/zov_common.h>

/**
    The folder that holds the user's library database, Mixes and presets, as the process uses it.
    The application decides it once at start-up from its command line (see
    applicationDataFolderFor) and sets it here before any library, Mix or agent work starts; the
    engine reads it only where an empty path stands for "the default file in the data folder".
    A process that sets nothing uses the folder of a plain start (no capture options).

    Thread rules: safe on every thread; setApplicationDataFolder belongs to start-up, before other
    threads read the folder.
*/

/** Makes `folder` the data folder of this process. */
void setApplicationDataFolder (const juce::File& folder);

/** The folder set at start-up; until one is set, applicationDataFolderFor() of an empty command
    line, decided on first use and kept. */
juce::File getApplicationDataFolder();

/** The given database path (a relative path from the working folder) when not empty, else
    "solvaran-dj.sqlite" in the data folder. */
juce::File resolveLibraryDatabaseFile (const juce::String& databasePath);
