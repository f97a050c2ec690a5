#include "plugin/shell/SolvaranCaptureState.h"
#include "library/database/SolvaranDataFolder.h"
#include "plugin/shell/SolvaranCaptureFixtures.h"
#include "model/text/SolvaranApplicationData.h"

#include <zov_common/utilities/PluginCapture.h>

#include <climits>
#include <cstdlib>

namespace
{
    /** The path with every link, "." and ".." resolved, in any component, not only the last: a
        state folder reached through a linked parent must still be recognised as lying inside the
        user's data folder. A path whose end does not exist yet (the user's data folder before the
        first run) keeps its missing components below the deepest folder that does exist. */
    juce::File withLinksResolved (const juce::File& file)
    {
        juce::StringArray missing;

        for (auto existing = file;; existing = existing.getParentDirectory())
        {
            char resolved[PATH_MAX];

            if (realpath (existing.getFullPathName().toRawUTF8(), resolved) != nullptr)
            {
                auto result = juce::File (juce::CharPointer_UTF8 (resolved));

                for (int i = missing.size(); --i >= 0;)
                    result = result.getChildFile (missing[i]);

                return result;
            }

            if (existing.getParentDirectory() == existing)
                return file;

            missing.add (existing.getFileName());
        }
    }
}

bool overlapsUserDataFolder (const juce::File& state, const juce::File& userDataFolder)
{
    const auto real = withLinksResolved (state);
    const auto user = withLinksResolved (userDataFolder);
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

juce::String captureOptionsProblem()
{
    return captureArgumentRefusals (juce::JUCEApplicationBase::getCommandLineParameterArray()).joinIntoString ("\n");
}

juce::String captureStateFolderProblem (const juce::File& state, const juce::File& userDataFolder)
{
    if (state == juce::File())
        return "no folder was given (--captureState=<an empty folder>)";

    if (! state.exists())
        return state.getFullPathName() + " does not exist";

    if (! state.isDirectory())
        return state.getFullPathName() + " is not a folder";

    if (overlapsUserDataFolder (state, userDataFolder))
        return state.getFullPathName() + " is the user's data folder, or lies inside or above it";

    return {};
}
