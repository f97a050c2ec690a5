#include "analysis/detect/FileContentHash.h"

namespace
{
    // The hash reads small pieces at a time; a buffer keeps that from becoming one system call each.
    constexpr int hashReadBufferBytes = 1 << 16;
}

juce::String fileContentHash (const juce::File& file)
{
    // A pipe or a device would block or never end.
    if (! isRegularFile (file))
        return {};

    juce::FileInputStream input (file);

    if (! input.openedOk())
        return {};

    juce::BufferedInputStream buffered (input, hashReadBufferBytes);
    const juce::SHA256 hash (buffered);

    if (input.getStatus().failed())
        return {};

    return hash.toHexString();
}
