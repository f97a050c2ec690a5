#pragma once

#include <zov_common/zov_common.h>

#include <functional>
#include <vector>

/**
    The records every library write and long library operation shares: the write result, the
    cancel and progress callbacks, and the group and shared-collection headers that listings,
    exports and snapshots carry. Plain values, copied freely, no I/O.
*/
namespace SolvaranLibrary
{
    /** The result of a library write. Success is an empty error and no cancellation; a cancelled
        write has `canceled` set and an empty error. What `count` counts is said per operation. */
    struct MutationResult
    {
        juce::File databaseFile;   // the database file actually used
        int count = 0;
        bool canceled = false;
        juce::String error;

        bool succeeded() const noexcept { return error.isEmpty() && ! canceled; }
    };

    /** Callbacks of a long library operation. An empty function is not called. Progress is
        reported as (0, n) before the first item and (i, n) after item i. */
    struct Operation
    {
        std::function<bool()> shouldCancel;
        std::function<void (int done, int total)> progress;

        bool cancelled() const { return shouldCancel != nullptr && shouldCancel(); }

        void report (int done, int total) const
        {
            if (progress != nullptr)
                progress (done, total);
        }
    };

    /** One group entry. Local groups leave both collection fields empty; the selectors of a shared
        collection carry the collection's id and the sender's group id (or "__ungrouped__"). */
    struct Group
    {
        juce::String id;
        juce::String name;
        int sortOrder = 0;
        int trackCount = 0;
        juce::String collectionId;
        juce::String collectionGroupId;
    };

    /** The header of a stored, exported or imported shared collection. */
    struct RemoteCollection
    {
        juce::String id;
        juce::String name;
        std::vector<Group> groups;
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
}
