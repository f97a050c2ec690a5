/*
    Writes the media of the application's built-in self-tests ("test/solvaran-dj/kv7-unit.json"
    and the audio it lists) into a folder, so that the self-tests can be run by hand from there.
    Usage: tool_write_self_test_media [folder]   (default: the current folder)
*/

#include "fixtures/SelfTestMedia.h"

#include <cstdio>

int main (int argc, char** argv)
{
    const auto folder = argc > 1 ? juce::File::getCurrentWorkingDirectory().getChildFile (argv[1])
                                 : juce::File::getCurrentWorkingDirectory();
    const auto result = solvaran::fixtures::writeSelfTestMedia (folder);

    if (result.failed())
    {
        std::fprintf (stderr, "%s\n", result.getErrorMessage().toRawUTF8());
        return 1;
    }

    std::printf ("%s\n", folder.getChildFile (solvaran::fixtures::selfTestMediaListPath).getFullPathName().toRawUTF8());
    return 0;
}
