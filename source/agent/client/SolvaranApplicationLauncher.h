#pragma once

#include <zov_common/zov_common.h>

/**
    Starts a program as a new process of its own with one argument, detached from the caller: it
    does not become the host's child (no zombie when it ends, no signal ties) and inherits no
    open file of the host. The program and the argument go to the system as they are, never
    through a shell.

    Returns true when the program was started; false when it is not an executable file or could
    not be run. Any thread; blocks only until the new program has been handed to the system.
*/
bool launchDetachedProcess (const juce::File& program, const juce::String& argument);
