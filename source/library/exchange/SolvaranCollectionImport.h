#pragma once

#include "library/exchange/SolvaranCollectionFile.h"
#include "library/stores/SolvaranSharedCollections.h"
#include "model/text/SolvaranLibraryPaths.h"

/**
    Shared collections: portable collections received from other DJs, stored apart from the local
    tracks in remote_collections, remote_collection_groups and remote_collection_tracks. Their
    tracks have no path; each is referred to by its collection reference "sdjcollection:1:..."
    (Track::referenceKey), under which ratings, Gems and Mix slots name it. Importing never adds,
    changes or removes local tracks.

    Importing and storing run on the library coordinator's operation thread; loading runs on the
    thread that builds a listing. Each call opens its own connection, except readRemoteCollection,
    which reads on the listing's. A store is one write
    transaction: a failed or canceled store leaves the earlier version of the collection whole,
    and a listing sees the collection either before or after it.
*/
namespace SolvaranLibrary
{
    /** The result of loading a stored collection. Success: empty error, not canceled. */
    struct LoadedCollection
    {
        juce::File databaseFile;
        RemoteCollection collection;
        bool canceled = false;
        juce::String error;
        std::vector<CollectionTrack> tracks;
    };

    /** Loads, reads and stores a collection file; an earlier import under the same collection id
        is replaced. Progress: reading reports (0..n, n), storing continues as (n + done, n + total). */
    CollectionFile importCollection (const juce::File& databaseFile, const juce::File& collectionFile,
                                     const Operation& operation);

    /** Checks the collection and its tracks for consistency, then replaces the stored collection of
        that id in one transaction. The name is trimmed in place and a missing import time is set
        to now. `count` is 1 when committed. */
    CollectionResult storeRemoteCollection (const juce::File& databaseFile, RemoteCollection& collection,
                                            const std::vector<CollectionTrack>& tracks, const Operation& operation);

    /** A stored collection with its groups and tracks, each track showing its key under the given
        key profile (or no key when it has no result for it). Only `shouldCancel` is used. */
    LoadedCollection loadRemoteCollection (const juce::File& databaseFile, const juce::String& collectionId,
                                           const KeyProfile& keyProfile, const Operation& operation);

    /** The load of loadRemoteCollection on an open connection (inside the caller's read
        transaction): the collection named by `result.collection.id` (trimmed, not empty) is read
        into the result. */
    void readRemoteCollection (PluginSQLiteDatabase& db, const KeyProfile& keyProfile, const Operation& operation,
                               LoadedCollection& result);

    /** Sets the rating on every track whose reference is in the set (local and shared-collection
        tracks alike). Returns whether any track changed. Changes only the given list; the callers
        run it on the message thread. */
    bool applyPersonalRating (std::vector<Track>& tracks, const PathKeySet& references, int rating);
}
