#pragma once

#include "model/records/SolvaranPlaylistParseResult.h"

/**
    Reading M3U and M3U8 playlists into local audio files. Only local files are accepted: remote
    addresses, shared-collection references, paths of another computer and files that are missing
    or not audio are reported line by line, never guessed.

    Plain functions without shared state; any thread.
*/

namespace SolvaranPlaylistImport
{
    /** The largest playlist file read, in bytes. The reader holds the file and its decoded text at once. */
    constexpr juce::int64 maximumPlaylistBytes = 8 * 1024 * 1024;

    /** The file one playlist line names: a plain or double-quoted path, absolute ("/" or "~") or
        relative to the playlist's folder, or a local "file://" address with percent escapes ("+"
        stays "+"). Backslashes are read as slashes only in a path written the Windows way (a
        drive letter, a leading backslash, or a relative path without a slash); in any other path
        they are part of a name. On a refusal returns an empty file and sets
        `problem` to "invalid file URL", "only local audio file references are supported", "path
        requires relocation on this computer" or "invalid file path". */
    juce::File parseFileUrl (const juce::String& line, const juce::File& playlistFile, juce::String& problem);

    /** The most skipped entries the summary lists one by one. */
    constexpr int summaryListedProblems = 12;

    /** What an import found, lines separated by "\n": "<n> local audio file(s) ready to import.",
        then, when entries were skipped, an empty line, "<n> skipped entries (the first occurrence
        of each file is kept):" and the first summaryListedProblems of them, ending with
        "... and <n> more." when there are more. */
    juce::String summary (const PlaylistParseResult& result);
}

/** Reads a ".m3u" or ".m3u8" file of at most maximumPlaylistBytes of UTF-8 text without NUL bytes.
    Whole-file failures fill `error` and leave `paths` and `problems` empty; unusable lines are
    listed in `problems`, and a playlist without any accepted file also gets an `error`. */
PlaylistParseResult parsePlaylistFile (const juce::File& playlistFile);
