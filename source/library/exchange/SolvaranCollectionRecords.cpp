/*
 * Decides whether a collection shows under a group filter, going from the whole collection to its
 * groups.
 */
#include "library/exchange/SolvaranCollectionRecords.h"


namespace SolvaranLibrary
{
    bool RemoteCollection::matchesGroupFilter (const juce::StringArray& groupFilter) const
    {
        if (groupFilter.isEmpty() || groupFilter.contains ("sdj-shared-collection:" + id))
            return true;

        const auto groupKeyPrefix = "sdj-shared-group:" + id + ":";

        for (const auto& group : groups)
            if (groupFilter.contains (groupKeyPrefix + group.id))
                return true;

        // Ungrouped tracks match only when there are some.
        return ungroupedTrackCount > 0 && groupFilter.contains (groupKeyPrefix + ungroupedGroupKey);
    }
}
