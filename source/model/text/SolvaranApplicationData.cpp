#include "model/text/SolvaranApplicationData.h"
#include "model/text/SolvaranUserPath.h"

juce::File applicationDataFolderFor (const juce::StringArray& commandLine)
{
    if (isCaptureCommandLine (commandLine))
    {
        const auto state = juce::ArgumentList ("solvaran", commandLine).getValueForOption ("--captureState").trim();

        // No folder named: the capture run refuses to start rather than fill the user's own data.
        if (state.isEmpty())
            return {};

        // A leading "~" is the home folder; a relative path is taken from the working folder.
        return resolveUserPath (state);
    }

    return getUserConfigurationFolder().getChildFile (solvaranDataFolderName);
}
