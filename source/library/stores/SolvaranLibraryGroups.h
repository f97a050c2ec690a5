#pragma once

#include "library/database/SolvaranLibraryResults.h"
#include "library/database/SolvaranWriteBatch.h"

#include <vector>

/**
    The user's library groups: named, ordered folders of local tracks, one group per track at most.
    Stateless functions on the caller's thread, one connection per call (empty file = the default
    library) unless a write joins the caller's open transaction. Listings never create the
    database; writes do.
*/
namespace SolvaranLibrary
{
    struct GroupListing
    {
        juce::File databaseFile;
        int count = 0;
        juce::String error;
        std::vector<Group> groups;
    };

    /** The stored groups in the user's order with their member counts. */
    GroupListing listGroups (const juce::File& databaseFile);

    /** The same read on an open connection (a caller's write transaction sees its own writes). */
    void readGroups (PluginSQLiteDatabase& db, GroupListing& listing);

    /** Puts the distinct paths into the group ("__ungrouped__" removes their membership) in one
        transaction. Fails with "The selected library group no longer exists" for an unknown group;
        a path that is no library track fails the whole batch. `count` = distinct paths written. */
    MutationResult setGroupMembership (const juce::File& databaseFile, const juce::StringArray& paths,
                                       const juce::String& groupId, const Operation& operation = {});
    MutationResult setGroupMembership (const WriteTarget& target, const juce::StringArray& paths,
                                       const juce::String& groupId, const Operation& operation = {});

    /** Makes the stored groups exactly the list (trimmed ids and names; the list order is the user
        order): renames keep ids and members, missing groups are deleted with their memberships.
        Names move between groups through temporary names, so swaps work; none survives. */
    MutationResult replaceGroups (const juce::File& databaseFile, const std::vector<Group>& groups);
    MutationResult replaceGroups (const WriteTarget& target, const std::vector<Group>& groups);

    /** Fills `groups` with the stored groups plus a new one (32-hex id) for each name that matches
        none ignoring case, and stores the new list when anything was added. */
    bool ensureNamedGroups (const juce::File& databaseFile, const juce::StringArray& names,
                            std::vector<Group>& groups, juce::String& error);
    bool ensureNamedGroups (const WriteTarget& target, const juce::StringArray& names,
                            std::vector<Group>& groups, juce::String& error);
}
