/*
 * Maps a text path to a juce::File, asking for the working folder anew at each relative path.
 */
#include "model/text/SolvaranUserPath.h"

juce::File resolveUserPath (const juce::String& path)
{
    if (path.isEmpty())
        return {};

    return juce::File::isAbsolutePath (path) ? juce::File (path)
                                             : juce::File::getCurrentWorkingDirectory().getChildFile (path);
}
