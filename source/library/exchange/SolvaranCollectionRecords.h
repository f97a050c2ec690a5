#pragma once

#include "model/records/SolvaranLibraryTrack.h"

#include <vector>

namespace SolvaranLibrary
{
    /** The id of the Ungrouped selector; never the id of a stored group. */
    constexpr const char* ungroupedGroupId = "__ungrouped__";

    /** One library group, or one sender group of a shared collection. */
    struct Group
    {
        juce::String id;
        juce::String name;
        int sortOrder = 0;
        int trackCount = 0;
        juce::String collectionId;
        juce::String collectionGroupId;
    };

    /** The header of a shared collection being exported, read or stored. */
    struct RemoteCollection
    {
        juce::String id;
        juce::String name;
        std::vector<Group> groups;           ///< the sender's groups: id, name, sortOrder, trackCount
        int formatVersion = 0;
        juce::int64 exportedTimeMs = 0;
        juce::int64 importedTimeMs = 0;
        int trackCount = 0;
        int ungroupedTrackCount = 0;

        /** Whether a listing's group filter selects this collection: an empty filter, the whole
            collection's key "sdj-shared-collection:<id>", one of its sender groups'
            "sdj-shared-group:<id>:<group id>", or, when it has tracks without a group,
            "sdj-shared-group:<id>:__ungrouped__". Keys are compared exactly. */
        bool matchesGroupFilter (const juce::StringArray& groupFilter) const;
    };

    /** One track of a shared collection: the sender's portable id and the track. */
    struct CollectionTrack
    {
        juce::String id;
        Track track;
    };
}
