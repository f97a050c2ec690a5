#pragma once

#include "model/SolvaranLibraryQuery.h"
#include "model/SolvaranMixPlannerTypes.h"

#include <functional>
#include <optional>
#include <vector>

namespace SolvaranMixPlanner
{
    /**
        Everything one planning run needs. Built on the message thread and handed to the generator
        thread by value; `shouldCancel` and `reportProgress` are called on the generator thread.

        The request does not own the library snapshot behind `tracks`: the snapshot is immutable
        and must outlive the run.
    */
    struct Request
    {
        explicit Request (const std::vector<SolvaranLibrary::Track>* snapshot) : tracks (snapshot) {}

        const std::vector<SolvaranLibrary::Track>* tracks = nullptr;
        std::vector<Slot> slots;
        std::vector<SolvaranLibrary::SavedGem> savedGems;
        juce::StringArray excludedPaths;
        juce::StringArray groupIds;
        juce::StringArray sourcePlaylistPaths;
        Strategy strategy;
        std::optional<double> mixBpm;
        juce::int64 autoSearchNodeLimit = 250000;
        juce::uint64 variationSeed = 0;
        std::int32_t targetTrackCount = 0;
        std::int32_t beamWidth = 256;               // the planner clamps it into 16..2048
        std::int32_t autoSearchBudgetMs = 3000;     // negative counts as 0
        KeyChangePolicy keyChangePolicy = KeyChangePolicy::preferStable;
        SearchMode searchMode = SearchMode::automatic;
        bool lockedTracksMayMove = false;
        bool allowShorterMix = false;
        std::function<bool()> shouldCancel;
        std::function<void (double)> reportProgress;
    };
}
