#pragma once

#include "mix/planner/SolvaranRouteSearch.h"

#include <optional>

namespace SolvaranMixPlanner
{
    struct MovedLockedSequence
    {
        std::int32_t oldFirst = 0;
        std::int32_t oldEnd = 0;
        std::int32_t newFirst = 0;
        std::int32_t newEnd = 0;
    };

    /** What a planning run gives: a tracklist whose every transition is accepted, or a message.
        A cancelled result is empty with `cancelled` set and no message. */
    struct Result
    {
        std::vector<Slot> slots;
        std::vector<TransitionEvaluation> transitions;
        std::vector<MovedLockedSequence> movedLockedSequences;
        double weakestTransitionStrength = 0.0;
        double mixBpm = 0.0;
        juce::uint64 searchNodes = 0;
        std::int32_t requestedTrackCount = 0;
        bool provenOptimal = false;
        bool stoppedBySearchBudget = false;
        bool cancelled = false;
        bool shortened = false;
        juce::String message;

        /** At least one slot, one transition fewer than slots, every transition compatible. */
        static bool isFullyCompatible (const Result& result);
        /** Not cancelled, no message, and fully compatible. */
        static bool succeeded (const Result& result);
    };

    /**
        Plans a tracklist for the request: validation and candidate table, locked sequences (fixed,
        or moved in order of least displacement when the request allows it), the route search and
        the final tracklist with every transition evaluated again. A pure function of the request
        apart from its callbacks; runs on the calling thread and polls `isCancelled` throughout.
    */
    Result generate (const Request& request);

    /** A run of neighbouring positions with the same lock state. */
    struct LockSegment
    {
        std::int32_t first = 0;
        std::int32_t end = 0;
        std::int32_t number = 0;
        bool locked = false;
    };

    std::optional<LockSegment> lockedRunAt (const std::vector<Slot>& slots, int position);

    /** The number of runs of equal lock state: 0 for no slots. */
    int countLockRuns (const std::vector<Slot>& slots);

    // The steps of generate(), exposed for their own checks.
    std::vector<Slot> workingSlots (const Request& request, int count);
    std::vector<Slot> sliceSlots (const std::vector<Slot>& slots, int start, int length);
    std::vector<LockedSequence> lockedSequences (const Request& request);

    struct Placement
    {
        std::vector<int> offsets;
        int cost = 0;
        bool valid = false;
    };

    Placement initialPlacement (const std::vector<LockedSequence>& sequences, int count);
    std::vector<Slot> placementSlots (const Request& request, const std::vector<LockedSequence>& sequences,
                                      const std::vector<int>& offsets, int count);
}
