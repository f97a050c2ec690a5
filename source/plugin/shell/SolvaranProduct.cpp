#include "plugin/shell/SolvaranProduct.h"

#include "analysis/detect/SolvaranDetectMode.h"
#include "library/catalog/SolvaranLibraryListingMode.h"
#include "library/database/SolvaranDataFolder.h"
#include "library/scan/SolvaranScanMode.h"
#include "model/text/SolvaranApplicationData.h"

#include <BinaryData.h>

namespace
{
    /** The embedded resource that was the file of that name, or nullptr. */
    const char* embeddedFile (const char* fileName, int& size)
    {
        for (int i = 0; i < SolvaranBinaryData::namedResourceListSize; ++i)
            if (juce::String (SolvaranBinaryData::originalFilenames[i]) == fileName)
                return SolvaranBinaryData::getNamedResource (SolvaranBinaryData::namedResourceList[i], size);

        size = 0;
        return nullptr;
    }
}

PluginProductIdentity solvaranProductIdentity()
{
    return { "ZOVSolvaranDJ", JucePlugin_Name, JucePlugin_VersionString, "Solvaran DJ" };
}

void registerSolvaranProduct (PluginProcessorCreator createProcessor,
                              std::vector<PluginCommandLineModeRegistry::Handler> windowModes)
{
    registerPluginProductIdentity (solvaranProductIdentity());
    registerPluginFontData (&embeddedFile);

    std::vector<PluginCommandLineModeRegistry::Handler> modes { &tryRunDetectMode, &tryRunScanMode, &tryRunLibraryMode };
    modes.insert (modes.end(), windowModes.begin(), windowModes.end());
    registerCommandLineModes (std::move (modes));
    registerPluginProcessorCreator (createProcessor);

    // The one place the process's data folder is decided: the capture options of this command
    // line, else the user's folder. The framework trusts the bytes of the arguments it reads, so
    // they are checked as UTF-8 first; the application reports the ones that were not.
    replaceMalformedProcessArguments();
    setApplicationDataFolder (applicationDataFolderFor (juce::JUCEApplicationBase::getCommandLineParameterArray()));
}
