/*
 * Tests tempo before keys: the tempo fit yields the semitone shift at which the keys are checked,
 * so a track whose tempo does not fit is refused without a look at its keys.
 */
#include "mix/planner/SolvaranTrackAdmission.h"

#include "model/mix/SolvaranMixTrackKeys.h"

namespace SolvaranMixPlanner
{
    bool matchesKeyFilter (const SolvaranLibrary::Track& track, const Strategy& strategy, int semitoneShift)
    {
        return trackKeysAllowed (track, semitoneShift, strategy);
    }

    bool admitsAtMixBpm (const SolvaranLibrary::Track& track, const Strategy& strategy, double mixBpm)
    {
        const auto admission = admitTrackBpm (strategy, track.effectiveBpm(), mixBpm);

        if (! admission.fitted)
            return false;

        return matchesKeyFilter (track, strategy, admission.pitchShiftSemitones);
    }
}
