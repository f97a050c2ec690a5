#pragma once

#include "model/records/SolvaranLibraryQuery.h"
#include "model/mix/SolvaranMixPlannerTypes.h"

#include <functional>
#include <memory>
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

    /** An immutable library snapshot. Requests and the runs they start share ownership of it, so a
        caller may replace its own snapshot at any time without a running or discarded generation
        reading freed memory. */
    using LibrarySnapshot = std::shared_ptr<const std::vector<SolvaranLibrary::Track>>;

    /**
        Everything one planning run needs. A value: copying it copies the slots, lists, strategy
        and both callbacks and shares the library snapshot. Built on the message thread and handed
        to the generator thread by value; `isCancelled` and `onProgress` are called on the thread
        that plans.
    */
    struct Request
    {
        /** A null snapshot plans over an empty library. */
        explicit Request (LibrarySnapshot snapshot);

        LibrarySnapshot library;
        std::vector<Slot> slots;
        std::vector<SolvaranLibrary::SavedGem> savedGems;
        juce::StringArray excludedPaths;
        juce::StringArray groupIds;
        juce::StringArray sourcePlaylistPaths;
        Strategy strategy;
        double mixBpm = 0.0;
        bool hasMixBpm = false;
        juce::uint64 nodeAllowance = 250000;
        juce::uint64 variationSeed = 0;
        std::int32_t targetTrackCount = 0;
        std::int32_t beamWidth = 256;               // the search clamps it into 16..2048
        std::int32_t autoBudgetMilliseconds = 3000; // negative counts as 0
        KeyChangePolicy keyChangePolicy = KeyChangePolicy::preferStable;
        SearchMode searchMode = SearchMode::automatic;
        bool lockedSequencesMayMove = false;
        bool keepShorterRoute = false;
        std::function<bool()> isCancelled;
        std::function<void (double)> onProgress;

        /** The library's tracks (an empty list for a null snapshot). */
        const std::vector<SolvaranLibrary::Track>& tracks() const;

        /** True when the cancel callback is set and answers true. */
        bool cancelRequested() const { return isCancelled && isCancelled(); }

        /** Calls onProgress (when set) with the fraction clamped into 0..1. */
        static void reportProgress (const Request& request, double fraction);

        /** The kind of the pair at a position from the slots alone: for 0 < position < slot count,
            an approval of the incoming slot for exactly this predecessor (guided-harmony or
            saved-gem), else two locked neighbours holding the pair (locked-pair), else normal. */
        TransitionKindRecord transitionKind (int position, const juce::String& outgoingPath,
                                             const juce::String& incomingPath) const;

        /** A saved Gem holding the pair (paths compared by path key) gives kind saved-gem with
            its rank (at least 0); otherwise transitionKind(). */
        TransitionKindRecord savedGemCount (int position, const juce::String& outgoingPath,
                                            const juce::String& incomingPath) const;

        /** Both neighbouring slots locked and holding exactly this pair. */
        bool isLockedPairAt (int position, const juce::String& outgoingPath, const juce::String& incomingPath) const;
    };
}
