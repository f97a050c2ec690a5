#pragma once

#include <zov_common/zov_common.h>

/*
    Where the product's self-tests find their media list ("test/solvaran-dj/kv7-unit.json") and
    the generated media it names.
*/
namespace solvaran::selftest
{
    /** The media folder: the working folder when it holds the list, so media prepared by hand
        win; otherwise a private temporary folder (owner-only, in $TMPDIR or /tmp) into which the
        first caller writes the generated media, removed when the process ends. Decided once per
        process; fails through PluginTests::expect when the media could not be written. Safe on any
        thread (callers wait while the first one writes). */
    juce::File mediaFolder();

    /** The media list of the media folder, read as SolvaranTest::openFixtureJson reads a file
        (its messages name the list's full path). */
    juce::var openMediaList();

    /** A folder of one test's own for its temporary files (made with owner-only access, a name no
        other process or test holds), removed with the object. The folders lie in a private folder
        of the run, itself removed when the process ends, also when a quit cuts the run short, so
        that runs side by side never share (or lock) a temporary folder. Fails through
        PluginTests::expect, naming the folder, when it cannot be made. */
    class TemporaryFolder
    {
    public:
        TemporaryFolder();
        ~TemporaryFolder();

        TemporaryFolder (const TemporaryFolder&) = delete;
        TemporaryFolder& operator= (const TemporaryFolder&) = delete;

        /** A file of that name in the folder (not created). */
        juce::File file (const juce::String& name) const { return folder.getChildFile (name); }

        const juce::File folder;
    };
}
