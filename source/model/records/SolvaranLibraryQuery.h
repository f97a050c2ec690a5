#pragma once

#include "model/records/SolvaranLibraryTrack.h"

#include <functional>

namespace SolvaranLibrary
{
    /** A library listing request. */
    struct Query
    {
        juce::String databasePath;          // empty = the data folder's library database
        juce::String searchText;            // trimmed; may hold the "bpm:" filter
        juce::StringArray groupIds;         // "__ungrouped__" selects tracks without a group
        KeyModel keyModel = KeyModel::zovModal;
        KeyProfile keyProfile {};
        std::int32_t sortColumn = 0;        // 0 file name, 1 path, 2 key, 3 keycode, 4 effective BPM,
                                            // 5 rating, 6 duration, 7 scan time
        std::int32_t limit = 0;             // 0 = no limit
        std::int32_t offset = 0;
        bool descending = false;
        bool includeKeyProfiles = false;
        std::function<bool()> shouldCancel; // polled while the query runs; may be empty
    };

    struct QueryResult
    {
        juce::String databasePath;
        std::int32_t trackCount = 0;
        bool cancelled = false;
        juce::String error;
        std::vector<Track> tracks;
    };

    /** One saved Gem pair of the library. */
    struct SavedGem
    {
        juce::String sourcePath;
        juce::String destinationPath;
        juce::String sourceFileName;
        juce::String destinationFileName;
        juce::String keyProfileId;
        juce::String transitionSummary;
        juce::String contextJson;
        std::int32_t rank = 0;
        juce::int64 createdTimeMs = 0;
        juce::int64 updatedTimeMs = 0;
    };
}
