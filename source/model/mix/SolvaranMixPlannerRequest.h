#pragma once

#include "model/records/SolvaranLibraryQuery.h"
#include "model/mix/SolvaranMixPlannerTypes.h"

#include <functional>
#include <optional>
#include <vector>

namespace SolvaranMixPlanner
{
    /** The kind of a directed transition into a position. */
    enum class TransitionKind : std::int32_t { normal = 0, lockedPair = 1, guidedHarmony = 2, savedGem = 3 };

    /** A transition kind with the saved Gem's rank (0 when none) and whether a special kind applies. */
    struct TransitionKindRecord
    {
        TransitionKind kind = TransitionKind::normal;
        std::int32_t gemRank = 0;
        bool special = false;
    };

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

        /** The kind of the pair at a position from the slots alone: for 0 < position < slot count,
            an approval of the incoming slot for exactly this predecessor (guided-harmony or
            saved-gem), else two locked neighbours holding the pair (locked-pair), else normal. */
        TransitionKindRecord transitionKind (int position, const juce::String& outgoingPath,
                                             const juce::String& incomingPath) const;

        /** A saved Gem holding the pair (paths compared by path key) gives kind saved-gem with
            its rank (at least 0); otherwise transitionKind(). */
        TransitionKindRecord savedGemCount (int position, const juce::String& outgoingPath,
                                            const juce::String& incomingPath) const;
    };
}
