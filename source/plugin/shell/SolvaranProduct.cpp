#include "plugin/shell/SolvaranProduct.h"

#include "analysis/detect/SolvaranDetectMode.h"
#include "library/catalog/SolvaranLibraryListingMode.h"
#include "library/scan/SolvaranScanMode.h"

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

void registerSolvaranProduct (PluginProcessorCreator createProcessor)
{
    registerPluginProductIdentity (solvaranProductIdentity());
    registerPluginFontData (&embeddedFile);
    registerCommandLineModes ({ &tryRunDetectMode, &tryRunScanMode, &tryRunLibraryMode });
    registerPluginProcessorCreator (createProcessor);
}
