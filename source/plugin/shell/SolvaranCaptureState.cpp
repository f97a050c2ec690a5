#include "plugin/shell/SolvaranCaptureState.h"
#include "library/database/SolvaranDataFolder.h"
#include "plugin/shell/SolvaranCaptureFixtures.h"
#include "model/text/SolvaranApplicationData.h"

bool overlapsUserDataFolder (const juce::File& state, const juce::File& userDataFolder)
{
    const auto real = state.getLinkedTarget();
    const auto user = userDataFolder.getLinkedTarget();
    return real == user || real.isAChildOf (user) || user.isAChildOf (real);
}

juce::String captureStateProblemOf (const juce::File& state, const juce::File& userDataFolder)
{
    if (state == juce::File() || ! state.isDirectory())
        return "Capture state directory does not exist: " + state.getFullPathName();

    if (overlapsUserDataFolder (state, userDataFolder))
        return "Capture state directory must not be the user's data folder: " + state.getFullPathName();

    if (state.getNumberOfChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles) > 0
        || ! state.findChildFiles (juce::File::findFilesAndDirectories, false, ".*").isEmpty())
        return "Capture state directory must be empty: " + state.getFullPathName();

    return {};
}

juce::String captureStateProblem()
{
    static const juce::String problem = []
    {
        if (auto folderProblem = captureStateProblemOf (getApplicationDataFolder(),
                                                        getUserConfigurationFolder().getChildFile (solvaranDataFolderName));
            folderProblem.isNotEmpty())
            return folderProblem;

        juce::String error;

        if (prepareCaptureState (error))
            return juce::String();

        return error.isNotEmpty() ? error : juce::String ("the demonstration state could not be written");
    }();

    return problem;
}
