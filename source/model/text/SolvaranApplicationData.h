#pragma once

#include <zov_common/zov_common.h>

/** The product's folder name inside the user's application-data folder. */
constexpr const char* solvaranDataFolderName = "ZOV Solvaran DJ";

/** The data folder for a command line: in capture mode ("--capture" or "--captureName") the folder
    given by "--captureState" (an empty path when none is given); otherwise the product's folder in
    the user's application-data folder. Only forms the path; never touches the disk. */
juce::File applicationDataFolderFor (const juce::StringArray& commandLine);

/** The data folder of this process: applicationDataFolderFor() of the process's command line,
    computed once on first use (thread-safe) and kept for the life of the process. */
juce::File getApplicationDataFolder();
