#pragma once

#include <zov_common/zov_common.h>

/** The product's folder name inside the user's application-data folder. */
constexpr const char* solvaranDataFolderName = "ZOV Solvaran DJ";

/** The library database's file name inside the data folder. */
constexpr const char* libraryDatabaseFileName = "solvaran-dj.sqlite";

/** The data folder for a command line: in capture mode ("--capture" or "--captureName") the folder
    given by "--captureState=<path>", trimmed (an empty path when none is given); otherwise
    "ZOV Solvaran DJ" in the user's configuration folder (getUserConfigurationFolder(), the same
    rule as the global settings file). Only forms the path; never touches the disk.

    The folder holds the library database "solvaran-dj.sqlite" with its journal files,
    "active-mix.json", "mixes.json" and the folder "mixes", the folder "mix-history",
    "transition-presets.json" and "mix-settings-presets.json". */
juce::File applicationDataFolderFor (const juce::StringArray& commandLine);
