#pragma once

#include "library/database/SolvaranLibraryResults.h"
#include "model/records/SolvaranLibraryQuery.h"

#include <vector>

/**
    What a listing row cannot carry: every key-profile row of the listed tracks, their earlier
    paths, the ratings of a combined list, and a stored collection's groups. Each load reads its
    table once and hands the rows out through a lookup built in memory.

    loadKeyProfiles and loadPathAliases run on the listing's open connection and poll the query's
    cancel predicate before every step (a cancelled load returns false with an empty error);
    loadRatings runs on the listing's connection or opens its own; loadRemoteCollectionGroups runs
    on its caller's. A listing that shows one state runs them inside its read transaction.
    Records filled before a failure keep what they got; callers discard the listing.
*/
namespace SolvaranLibrary
{
    /** Appends to each track's `keyProfiles` the stored rows of its path, in profile-id order.
        Fails with "Solvaran DJ library contains an invalid key profile" for a listed track's row
        whose profile id does not parse. */
    bool loadKeyProfiles (PluginSQLiteDatabase& db, std::vector<Track>& tracks, juce::String& error, const Query& query);

    /** Adds to each track's `pathAliases` the aliases of its portable id, oldest first, once each. */
    bool loadPathAliases (PluginSQLiteDatabase& db, std::vector<Track>& tracks, juce::String& error, const Query& query);

    /** Every track's rating by the path key of its reference key; all unrated (and nothing created)
        when the file is missing. */
    bool loadRatings (const juce::File& databaseFile, std::vector<Track>& tracks, juce::String& error);

    /** As above, on the listing's open connection. */
    bool loadRatings (PluginSQLiteDatabase& db, std::vector<Track>& tracks, juce::String& error);

    /** A group from four columns from `column` on: id, name, sort order, track count. */
    Group readGroupColumns (const PluginSQLiteStatement& statement, int column = 0);

    /** The collection's groups in their order and its number of ungrouped tracks (never negative). */
    bool loadRemoteCollectionGroups (PluginSQLiteDatabase& db, RemoteCollection& collection, juce::String& error);
}
