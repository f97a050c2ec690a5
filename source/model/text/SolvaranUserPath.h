#pragma once

#include <zov_common/zov_common.h>

/** A path as a user wrote it (on the command line, in a setting or a stored record): an absolute
    path or one starting with "~" as it is, anything else inside the process's working folder. The
    empty path gives no file. Never touches the disk. */
juce::File resolveUserPath (const juce::String& path);
