#include "model/records/SolvaranLibraryTrack.h"

#include "model/mix/SolvaranMixTrackKeys.h"

namespace SolvaranLibrary
{
    bool Track::matchesKeyFilter (const SolvaranMixPlanner::Strategy& strategy, int semitoneShift) const
    {
        // The keys are parsed on every call; tracks keep no cache.
        return trackKeysAllowed (*this, semitoneShift, strategy);
    }

    bool Track::admitsAtMixBpm (const SolvaranMixPlanner::Strategy& strategy, double mixBpm) const
    {
        const auto admission = admitTrackBpm (strategy, effectiveBpm(), mixBpm);

        if (! admission.fitted)
            return false;

        return matchesKeyFilter (strategy, admission.pitchShiftSemitones);
    }
}

void setTrackKeyProfileResult (SolvaranLibrary::Track& track, const KeyProfileResult& result)
{
    track.activeKeyProfile = normalizeKeyProfile (result.profile);
    track.key = result.keyResult.key;
    track.keycode = result.keyResult.keycode;
    track.keyRoot = result.keyResult.root;
    track.keyMode = result.keyResult.mode;
    track.keyRootValue = result.keyResult.rootValue;
    track.keyAccuracyPercent = result.keyResult.accuracyPercent;
    track.startKey = result.keyStartResult.key;
    track.startKeycode = result.keyStartResult.keycode;
    track.endKey = result.keyEndResult.key;
    track.endKeycode = result.keyEndResult.keycode;
}

KeyProfileResult activeProfileKeyResult (const SolvaranLibrary::Track& track)
{
    KeyProfileResult result;
    result.profile = normalizeKeyProfile (track.activeKeyProfile);
    result.keyResult.key = track.key;
    result.keyResult.keycode = track.keycode;
    result.keyResult.root = track.keyRoot;
    result.keyResult.mode = track.keyMode;
    result.keyResult.rootValue = track.keyRootValue;
    result.keyResult.accuracyPercent = track.keyAccuracyPercent;
    result.keyStartResult.key = track.startKey;
    result.keyStartResult.keycode = track.startKeycode;
    result.keyEndResult.key = track.endKey;
    result.keyEndResult.keycode = track.endKeycode;
    return result;
}
