#include "model/text/SolvaranApplicationData.h"

juce::File applicationDataFolderFor (const juce::StringArray& commandLine)
{
    const juce::ArgumentList args ("solvaran", commandLine);

    if (args.containsOption ("--capture") || args.containsOption ("--captureName"))
    {
        const auto state = args.getValueForOption ("--captureState");

        if (state.isEmpty())
            return {};

        return juce::File::isAbsolutePath (state) ? juce::File (state)
                                                  : juce::File::getCurrentWorkingDirectory().getChildFile (state);
    }

    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
        .getChildFile (solvaranDataFolderName);
}

juce::File getApplicationDataFolder()
{
    static const juce::File folder = applicationDataFolderFor (juce::JUCEApplicationBase::getCommandLineParameterArray());
    return folder;
}
