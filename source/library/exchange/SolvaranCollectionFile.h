#pragma once

#include "library/database/SolvaranLibraryResults.h"
#include "library/exchange/SolvaranCollectionRecords.h"

/**
    The portable collection file ".sdjcollection", "zov-solvaran-dj-collection" version 1: a named
    selection of the local library that one DJ gives another. For each track: its display file
    name, identity, active key profile, analysis and sender group, and nothing private. Paths,
    folders, ratings, content hashes, file sizes and times, scan status, Finder tags and the fact
    that a tempo was corrected by hand never leave the machine, and a reader refuses a track that
    carries any of them.

    Document members in writing order: "format", "version", "collectionId", "name",
    "exportedTimeMs", "trackCount", "groups" (objects "id", "name", "sortOrder", "trackCount"),
    "ungroupedTrackCount", "tracks". Track members: "id", "fileName", "extension", "groupId" (only
    when grouped), "activeKeyProfile", "identity", then the analysis members, with a manual tempo
    correction written as "bpm" and no "bpmAccuracyPercent".

    Pure functions over caller-owned values; they run on the caller's thread.
*/
namespace SolvaranLibrary
{
    constexpr const char* collectionFormat = "zov-solvaran-dj-collection";

    /** The result of exporting or importing a collection file. Success: empty error, not canceled. */
    struct CollectionFile
    {
        juce::File databaseFile;
        juce::File file;
        RemoteCollection collection;
        bool canceled = false;
        juce::String error;
    };

    /** The text after the last "/", the whole text when it has none. A backslash is part of a name,
        except in a Windows path (a drive letter and a separator, or a network share "\\server\share"),
        where it separates folders as "/" does. */
    juce::String portableFileName (const juce::String& pathOrFileName);

    /** The whole document from the header and the tracks; "trackCount" is the number of tracks
        given and "version" is always 1. Progress (0, n) and (i + 1, n). False only when canceled. */
    bool collectionToJson (const RemoteCollection& collection, const std::vector<CollectionTrack>& tracks,
                           juce::var& document, const Operation& operation);

    /** One track's object under the given id. */
    juce::var collectionTrackToJson (const Track& track, const juce::String& trackId);
    juce::var collectionTrackToJson (const CollectionTrack& track);

    /** Reads a parsed document: the header (imported now), its groups sorted by sort order, and
        the tracks, each with its sender group's name. Every count in the file must agree with its
        tracks. Refused: false with the message; canceled: false with an empty error; either way
        no tracks. */
    bool readCollectionFile (const juce::var& document, RemoteCollection& collection,
                             std::vector<CollectionTrack>& tracks, juce::String& error, const Operation& operation);

    /** Reads one entry of "tracks" (index from 0; messages say "Solvaran DJ collection track
        <index + 1>"). The track keeps an empty path and no personal data. */
    bool collectionTrackFromJson (const juce::var& object, int trackIndex, CollectionTrack& track, juce::String& error);
}
