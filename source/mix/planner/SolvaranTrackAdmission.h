#pragma once

#include "model/mix/SolvaranMixPlannerTypes.h"
#include "model/records/SolvaranLibraryTrack.h"

/*
    Whether a library track may enter a Mix under a planning strategy: its keys against the allowed
    roots and modes, and its tempo at the Mix BPM. The keys are parsed on every call; tracks keep
    no cache. Pure functions; any thread.
*/
namespace SolvaranMixPlanner
{
    /** Both planning keys of the track, transposed by the shift, are allowed by the strategy's roots
        and modes. */
    bool matchesKeyFilter (const SolvaranLibrary::Track& track, const Strategy& strategy, int semitoneShift);

    /** The track's effective tempo is admitted at the Mix BPM, and both planning keys, transposed by
        the shift the admission applies, are allowed. */
    bool admitsAtMixBpm (const SolvaranLibrary::Track& track, const Strategy& strategy, double mixBpm);
}
