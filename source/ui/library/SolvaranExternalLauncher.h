#pragma once

#include <zov_common/zov_common.h>

/**
    Opening things outside the program (web pages, folders in the file manager) without a shell:
    the program is started directly with an argument list, so a target holding quotes, "$(...)",
    back-quotes or semicolons reaches the program as one plain argument and runs nothing. (The
    framework's own browser and reveal helpers hand a command line to /bin/sh on this platform.)

    The child is started in its own session with no inherited standard input; a helper thread
    reaps it when it ends, so no zombie is left behind.

    Threads: any thread.
*/
namespace SolvaranExternalLauncher
{
    /** The desktop's opener, found on PATH. */
    constexpr const char* desktopOpener = "xdg-open";

    /** Starts `arguments[0]` (searched on PATH when it holds no slash) with the remaining
        arguments, and does not wait for it. Fails when the list is empty or the program cannot
        be started. */
    juce::Result launch (const juce::StringArray& arguments);

    /** Starts the program and waits for its exit; the exit code, or -1 when it could not start.
        For tests and one-shot tools. */
    int runAndWait (const juce::StringArray& arguments);

    /** The desktop opener with the address or path as its only argument. */
    juce::Result openWithDesktop (const juce::String& target);

    /** Opens the folder that holds the file (or the folder itself) in the file manager. */
    juce::Result showInFolder (const juce::File& file);
}
