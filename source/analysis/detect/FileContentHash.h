#pragma once

#include <zov_common/zov_common.h>

/** The SHA-256 of the whole file content as 64 lower-case hexadecimal digits, read as a stream.
    An empty text when the path is not a regular file (a pipe or device is never opened), the
    file cannot be opened or a read fails part-way (a partial hash would
    look like a valid one); an empty file gives the hash of no bytes. Safe on any thread. */
juce::String fileContentHash (const juce::File& file);
