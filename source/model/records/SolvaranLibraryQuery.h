#pragma once

#include "model/records/SolvaranLibraryTrack.h"

#include <functional>

namespace SolvaranLibrary
{
    /** A library listing request: the database, the search and group filters, the key context of the
        listed key fields, the order and the page. Passed by const reference; operations that change a
        field work on a copy. */
    struct Query
    {
        juce::String databasePath;          // empty = the data folder's library database
        juce::String searchText;            // free words; may hold "bpm:" terms
        juce::StringArray groupIds;         // "__ungrouped__" selects tracks without a group
        KeyModel keyModel = KeyModel::zovModal;
        KeyProfile keyProfile {};
        SortKey sortKey = SortKey::name;
        std::int32_t limit = 0;             // 0 or less = no limit
        std::int32_t offset = 0;            // leading tracks skipped; 0 or less = none
        bool descending = false;
        bool includeKeyProfiles = false;
        // false: the rows carry no key evidence (keyAnalysis stays empty; their key fields are the
        // key model's all the same), and a listing that needs no identity or level to filter or
        // sort its rows keeps those stored texts for resolveDeferredTrackFields instead of reading
        // them (that reading is much of a listing's time).
        bool includeKeyEvidence = true;
        std::function<bool()> shouldCancel; // polled while the query runs; may be empty
    };

    /** A listing. Callers treat a result with an error as failed and do not use its tracks; a
        cancelled listing has no tracks and no error. */
    struct QueryResult
    {
        juce::String databasePath;          // full path of the database file actually used
        std::int32_t trackCount = 0;        // listed tracks; in the combined listing, matches before paging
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
