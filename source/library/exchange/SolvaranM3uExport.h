#pragma once

#include <zov_common/zov_common.h>

namespace SolvaranLibrary
{
    /**
        Writes an M3U playlist of local audio files: UTF-8 without a byte-order mark, every line
        ending in CR LF: "#EXTM3U", "#EXTENC:UTF-8", "#PLAYLIST:" + title (line breaks and other
        control characters become spaces), then one absolute path per track. Every path must be an
        absolute path (not a shared-collection reference) of an existing file with a supported
        audio extension, otherwise nothing is written.

        The target is replaced through a temporary file, so it is either the whole new playlist
        or unchanged; its missing folders are created first. Returns an empty text when written,
        else the message, which names the file and the system's reason. Any thread.
    */
    juce::String writeM3uPlaylist (const juce::File& target, const juce::String& title, const juce::StringArray& trackPaths);
}
