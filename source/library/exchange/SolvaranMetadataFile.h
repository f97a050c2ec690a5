#pragma once

#include "library/database/SolvaranLibraryResults.h"
#include "library/exchange/SolvaranCollectionRecords.h"

/**
    The library metadata file "zov-solvaran-dj-library" version 1: a private backup of the local
    library without audio. Every local track with its path, file facts, personal rating, content
    hash, manual BPM correction, group name, identity and analysis, plus the names of every library
    group (also empty ones). Tracks are matched by path when the file is imported.

    Document members in writing order: "format", "version", "exportedTimeMs", "groups" (names),
    "tracks". Track members: "portableId", "path", "fileName", "parentPath", "extension", "group",
    "personalRating", "fileSize", "modifiedTimeMs", "contentHash", "scannedTimeMs", "status",
    "error", "identity", "bpmOverride" (only when set), then the analysis members.

    The functions here build and read the document; they keep no state and run on the caller's
    thread (the library coordinator's operation thread).
*/
namespace SolvaranLibrary
{
    constexpr const char* metadataFormat = "zov-solvaran-dj-library";

    /** The result of exporting or importing a metadata file. Success: empty error, not canceled. */
    struct MetadataFile
    {
        juce::File databaseFile;
        juce::File file;
        int trackCount = 0;
        bool canceled = false;
        juce::String error;
    };

    /** The whole document; progress (0, n) and (i + 1, n) per track. False only when canceled. */
    bool metadataToJson (const std::vector<Track>& tracks, const std::vector<Group>& groups,
                         juce::var& document, const Operation& operation);

    /** One track's object, in the member order above. The identity is completed from the file name. */
    juce::var metadataTrackToJson (const Track& track);

    /** Reads a parsed document into tracks and the group names it needs (the "groups" array, then
        any group a track names that the array lacks). Tracks without a group get the group id
        "__ungrouped__". Any refused member rejects the whole document with its message; canceled,
        returns false with an empty error and no tracks. */
    bool readMetadataFile (const juce::var& document, std::vector<Track>& tracks, juce::StringArray& groupNames,
                           juce::String& error, const Operation& operation);

    /** Reads one entry of "tracks" (index from 0; messages say "Solvaran DJ metadata track <index + 1>").
        The path must be an absolute local path: a shared-collection reference or a relative path
        would be stored as a track key that names no file. */
    bool metadataTrackFromJson (const juce::var& object, int trackIndex, Track& track, juce::String& error);
}
