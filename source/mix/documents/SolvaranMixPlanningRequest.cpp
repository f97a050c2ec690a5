/*
 * Copies a Mix's settings and slots into a planner request, for the whole Mix or for one segment.
 * The segment changes come last because they override the copied target count and lock slots in
 * the request's own copy.
 */
#include "mix/documents/SolvaranMixPlanningRequest.h"

SolvaranMixPlanner::Request makePlannerRequest (const SolvaranMixPlanningSource& source, bool segment)
{
    const auto& document = source.document;
    const auto& settings = document.settings;
    SolvaranMixPlanner::Request request (source.library);

    request.slots = document.slots;
    request.excludedPaths = document.excludedPaths;

    // The playlist pool, when used, replaces the group filter.
    if (settings.useSourcePlaylist && ! document.sourcePlaylistPaths.isEmpty())
        request.sourcePlaylistPaths = document.sourcePlaylistPaths;
    else
        request.groupIds = settings.groupIds;

    request.strategy = settings.strategy;
    request.hasMixBpm = source.hasMixBpm;
    request.mixBpm = source.mixBpm;
    request.savedGems = source.savedGems;
    request.keyChangePolicy = settings.keyChangePolicy;
    request.searchMode = settings.searchMode;
    request.targetTrackCount = document.targetTrackCount;
    request.lockedSequencesMayMove = ! segment;
    request.keepShorterRoute = ! segment;

    // A segment request without slots keeps the document's target count, since a count of 0 would
    // ask for nothing.
    if (segment && ! request.slots.empty())
    {
        request.targetTrackCount = (std::int32_t) request.slots.size();

        for (size_t i = 0; i < request.slots.size(); ++i)
        {
            auto& slot = request.slots[i];
            // With 8 slots and the selection [2, 5), filled slots 0, 1, 5, 6 and 7 are locked.
            // Empty slots outside stay unlocked, and slots inside keep the lock state they had.
            const auto inside = (int) i >= source.selectionFirst && (int) i < source.selectionEnd;

            if (! inside && slot.path.isNotEmpty())
                slot.locked = true;
        }
    }

    return request;
}
