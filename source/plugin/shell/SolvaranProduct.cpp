#include "plugin/shell/SolvaranProduct.h"

#include "analysis/detect/SolvaranDetectMode.h"
#include "library/catalog/SolvaranLibraryListingMode.h"
#include "library/database/SolvaranDataFolder.h"
#include "library/scan/SolvaranScanMode.h"
#include "model/text/SolvaranApplicationData.h"
#include "model/text/SolvaranCommandLineNumbers.h"

#include <zov_common/utilities/PluginCommandLine.h>
#include <zov_common/utilities/PluginCommandLineModes.h>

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

    /** A self-test or capture run takes none of the product's own command-line options: one given
        to it (a scan's option, a misspelt one) is refused by name, exit code 1, before the run opens
        a window or writes anything, rather than ignored. Tried after every mode, so that a mode
        named on the same command line runs as it did. */
    bool refuseProductOptionsOfOtherRuns (const juce::ArgumentList& args, int& exitCode)
    {
        juce::StringArray texts;

        for (const auto& argument : args.arguments)
            texts.add (argument.text);

        const auto run = commandLineHasOption (texts, "--unit-tests") ? juce::String ("--unit-tests")
                       : isCaptureCommandLine (texts)                 ? juce::String ("--capture")
                                                                      : juce::String();

        if (run.isEmpty())
            return false;

        for (const auto& text : texts)
        {
            if (text.startsWith (solvaranOptionPrefix))
            {
                writeConsole ("Unknown option " + text + "; " + run + " takes no option beginning with " + solvaranOptionPrefix + ".\n",
                              true);
                exitCode = 1;
                return true;
            }
        }

        return false;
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
    modes.push_back (&refuseProductOptionsOfOtherRuns);
    registerCommandLineModes (std::move (modes));
    registerPluginProcessorCreator (createProcessor);

    // The one place the process's data folder is decided: the capture options of this command
    // line, else the user's folder. The framework trusts the bytes of the arguments it reads, so
    // they are checked as UTF-8 first; the application reports the ones that were not.
    replaceMalformedProcessArguments();
    setApplicationDataFolder (applicationDataFolderFor (juce::JUCEApplicationBase::getCommandLineParameterArray()));
}
