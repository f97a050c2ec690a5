#pragma once

#include "library/stores/SolvaranLibraryGroups.h"

#include <vector>

/**
    The stored shared collections besides their import: listing them with their track counts and
    sender groups, the group selectors by which the window filters them, removing one, and the
    persistent collection id of each name the user exports under. Stateless, one connection per
    call, on the caller's thread; listings never create the database. The read... variants run on
    the caller's open connection, so that a listing can read them inside its one read transaction.
*/
namespace SolvaranLibrary
{
    struct RemoteCollectionListing
    {
        juce::File databaseFile;
        int count = 0;
        juce::String error;
        std::vector<RemoteCollection> collections;
    };

    /** The result of removing (or storing) a collection. */
    struct CollectionResult
    {
        juce::File databaseFile;
        juce::String collectionId;
        juce::String error;
        int count = 0;
        bool canceled = false;
    };

    /** By name ignoring case, then id; each with its track count, groups and ungrouped count. */
    RemoteCollectionListing listRemoteCollections (const juce::File& databaseFile);

    /** The listing of listRemoteCollections on an open connection (inside the caller's read
        transaction); the listing's file is left as the caller set it. */
    void readRemoteCollections (PluginSQLiteDatabase& db, RemoteCollectionListing& listing);

    /** The local groups, then per collection its whole-collection selector, one selector per sender
        group and, when some tracks are in no sender group, its Ungrouped selector, numbered on from
        the local groups. */
    GroupListing listSharedCollectionGroups (const juce::File& databaseFile);

    /** The listing of listSharedCollectionGroups on an open connection. */
    void readSharedCollectionGroups (PluginSQLiteDatabase& db, GroupListing& listing);

    /** Deletes the collection with its groups and tracks; `count` = collections deleted (0 or 1). */
    CollectionResult removeRemoteCollection (const juce::File& databaseFile, const juce::String& collectionId);

    /** The persistent id of an export name (trimmed, case ignored): made on the first export,
        reused by every later one, which only refreshes the stored name. */
    bool recordLocalCollectionExport (const juce::File& databaseFile, const juce::String& name,
                                      juce::String& collectionId, juce::String& error);
}
