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
}
