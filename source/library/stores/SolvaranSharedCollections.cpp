/*
 * Reads the stored shared collections, turns them into group selectors, removes a collection, and
 * keeps a lasting id for each export name. The two list functions hand their reader to
 * readFromFile, which supplies the connection; the readers can also run on a connection the caller
 * already holds. readSharedCollectionGroups builds on readGroups and readRemoteCollections and
 * appends its selectors to the local groups. A failure in either reader leaves an error and no
 * entries. Only recordLocalCollectionExport opens the database together with its schema, since it
 * must be able to store a first export.
 */
#include "library/stores/SolvaranSharedCollections.h"

#include "library/database/SolvaranLibrarySchema.h"
#include "library/database/SolvaranListingSideLoads.h"
#include "model/records/SolvaranLibraryTrack.h"

#include <sqlite3.h>

namespace
{
    const char* const missingIdMessage = "No Solvaran DJ collection identifier was provided.";

    /** A listing of the file by its reader on a connection of its own; empty for a missing library. */
    template <typename Listing>
    Listing readFromFile (const juce::File& databaseFile, void (*read) (PluginSQLiteDatabase&, Listing&))
    {
        // The file is resolved and stored here because the readers only see a connection and never
        // set it.
        Listing listing;
        listing.databaseFile = SolvaranLibrary::resolveDatabaseFile (databaseFile);
        PluginSQLiteDatabase db;

        // With a missing library the reader is skipped, and the listing returns with count 0 and
        // no entries.
        if (SolvaranLibrary::openForReading (db, listing.databaseFile, listing.error) == SolvaranLibrary::ReadableDatabase::open)
            read (db, listing);

        return listing;
    }
}

namespace SolvaranLibrary
{
    RemoteCollectionListing listRemoteCollections (const juce::File& databaseFile)
    {
        return readFromFile<RemoteCollectionListing> (databaseFile, readRemoteCollections);
    }

    void readRemoteCollections (PluginSQLiteDatabase& db, RemoteCollectionListing& listing)
    {
        {
            // The left join keeps collections without tracks, and counting t.track_id skips the
            // null that such a row carries: a collection with three tracks gives 3, an empty one 0
            // where count(*) would give 1. The enclosing block ends the statement before the group
            // queries below use the same connection.
            PluginSQLiteStatement statement (db,
                "select c.id,c.name,c.format_version,c.exported_time_ms,c.imported_time_ms,count(t.track_id) "
                "from remote_collections c left join remote_collection_tracks t on t.collection_id=c.id "
                "group by c.id,c.name,c.format_version,c.exported_time_ms,c.imported_time_ms order by c.name collate nocase,c.id",
                listing.error);

            if (statement.statement == nullptr)
                return;

            int step = SQLITE_ROW;

            while ((step = statement.step()) == SQLITE_ROW)
            {
                RemoteCollection collection;
                collection.id = statement.columnText (0);
                collection.name = statement.columnText (1);
                collection.formatVersion = statement.columnInt (2);
                collection.exportedTimeMs = statement.columnInt64 (3);
                collection.importedTimeMs = statement.columnInt64 (4);
                collection.trackCount = statement.columnInt (5);
                listing.collections.push_back (collection);
            }

            // Anything but SQLITE_DONE means the read broke off, so the collections read so far
            // are discarded.
            if (step != SQLITE_DONE)
            {
                listing.error = db.lastError();
                listing.collections.clear();
                return;
            }
        }

        // The select above fills neither the groups nor the ungrouped count, both of which
        // readSharedCollectionGroups needs. One collection that fails to load empties the whole
        // listing, and count is set only after all have succeeded.
        for (auto& collection : listing.collections)
        {
            if (! loadRemoteCollectionGroups (db, collection, listing.error))
            {
                listing.collections.clear();
                return;
            }
        }

        listing.count = (int) listing.collections.size();
    }

    GroupListing listSharedCollectionGroups (const juce::File& databaseFile)
    {
        return readFromFile<GroupListing> (databaseFile, readSharedCollectionGroups);
    }

    void readSharedCollectionGroups (PluginSQLiteDatabase& db, GroupListing& listing)
    {
        // The local groups must come first: the selectors added later take their sort order from
        // the number of entries already present.
        readGroups (db, listing);

        if (listing.error.isNotEmpty())
            return;

        RemoteCollectionListing collections;
        readRemoteCollections (db, collections);

        // The local groups are already in the listing at this point, so they and their count are
        // taken out again; the caller gets either everything or an error.
        if (collections.error.isNotEmpty())
        {
            listing.error = collections.error;
            listing.groups.clear();
            listing.count = 0;
            return;
        }

        const auto add = [&listing] (const juce::String& id, const juce::String& name, int trackCount,
                                     const juce::String& collectionId, const juce::String& collectionGroupId)
        {
            Group selector;
            selector.id = id;
            selector.name = name;
            // The size before the push is the next free position: after four local groups, at
            // positions 0 to 3, the first selector gets 4.
            selector.sortOrder = (int) listing.groups.size();
            selector.trackCount = trackCount;
            selector.collectionId = collectionId;
            selector.collectionGroupId = collectionGroupId;
            listing.groups.push_back (selector);
        };

        for (const auto& c : collections.collections)
        {
            // Both prefixes carry the collection id, so equal group ids in two collections give
            // different selectors. Collection c1 with group g1 yields "sdj-shared-collection:c1"
            // and "sdj-shared-group:c1:g1". The whole-collection selector has an empty
            // collectionGroupId, which sets it apart from the group selectors.
            const auto groupPrefix = "sdj-shared-group:" + c.id + ":";
            add ("sdj-shared-collection:" + c.id, c.name, c.trackCount, c.id, {});

            for (const auto& g : c.groups)
                add (groupPrefix + g.id, c.name + " / " + g.name, g.trackCount, c.id, g.id);

            if (c.ungroupedTrackCount > 0)
                add (groupPrefix + ungroupedGroupKey, c.name + " / Ungrouped", c.ungroupedTrackCount, c.id, ungroupedGroupKey);
        }

        // Replaces the count left by readGroups, which covers the local groups alone.
        listing.count = (int) listing.groups.size();
    }

    CollectionResult removeRemoteCollection (const juce::File& databaseFile, const juce::String& collectionId)
    {
        CollectionResult result;
        result.databaseFile = resolveDatabaseFile (databaseFile);
        result.collectionId = collectionId.trim();

        // Checked after trimming, so an id of blanks is refused before any file is opened.
        if (result.collectionId.isEmpty())
        {
            result.error = missingIdMessage;
            return result;
        }

        PluginSQLiteDatabase db;

        // A missing library returns with an empty error and count 0, the same answer as for an id
        // that matches no row.
        if (openForReading (db, result.databaseFile, result.error) != ReadableDatabase::open)
            return result;

        PluginSQLiteStatement remove (db, "delete from remote_collections where id=?", result.error);

        if (remove.statement != nullptr && remove.bindText (1, result.collectionId, result.error) && remove.execute (result.error))
            result.count = changedRows (db);

        return result;
    }

    bool recordLocalCollectionExport (const juce::File& databaseFile, const juce::String& name,
                                      juce::String& collectionId, juce::String& error)
    {
        PluginSQLiteDatabase db;

        if (! db.open (resolveDatabaseFile (databaseFile), error) || ! ensureSchema (db, error))
            return false;

        // The key alone decides which exports share an id: "Party Mix" and " party mix " both give
        // "party mix". The name column takes the text as it was passed in.
        const auto nameKey = name.trim().toLowerCase();
        // A new id is offered on every call, but on a conflict only the name is updated, so the
        // row keeps its first id. If "Party Mix" was stored with id A, exporting "PARTY MIX"
        // offers B, drops it and leaves A.
        PluginSQLiteStatement record (db, "insert into local_collection_exports (id,name_key,name,created_time_ms) values (?,?,?,?) "
                                          "on conflict(name_key) do update set name=excluded.name", error);

        if (record.statement == nullptr || ! record.bindText (1, newPortableId(), error) || ! record.bindText (2, nameKey, error)
            || ! record.bindText (3, name, error) || ! record.bindInt64 (4, juce::Time::currentTimeMillis(), error)
            || ! record.execute (error))
            return false;

        // The id has to be read back by key, because after a conflict the one just generated is
        // not the stored one.
        PluginSQLiteStatement read (db, "select id from local_collection_exports where name_key=?", error);

        if (read.statement == nullptr || ! read.bindText (1, nameKey, error))
            return false;

        if (read.step() != SQLITE_ROW)
        {
            error = db.lastError();
            return false;
        }

        // The caller's id is assigned only here, so the earlier failures leave it as it was.
        collectionId = read.columnText (0);
        return collectionId.isNotEmpty();
    }
}
