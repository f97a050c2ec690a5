#pragma once

#include "mix/planner/SolvaranRouteSearch.h"
#include "model/keys/KeyChord.h"

/*
    Questions about one slot of the current Mix, answered from one pass over the library without a
    route search: which tracks could follow the slot's track (the Rev Azodev, ranked towards a
    guide key and chord) and which tracks could replace it without changing its keys or breaking
    its two transitions. Pure functions of the request; any thread (the Mix editor calls them on
    the message thread).
*/
namespace SolvaranMixPlanner
{
    struct GuidedCandidate
    {
        juce::int64 trackIndex = 0;
        Kv7Key key;                         // the start key after the candidate's pitch shift
        TransitionEvaluation evaluation;    // from the slot's track, as a Rev Azodev transition
        std::int32_t relationRank = -1;
        double guideMatch = 0.0;            // share of pitch-class energy on the guide's tones
        double score = 0.0;
    };

    /** Tracks that could follow slot `slotIndex`, best first, at most `limit` (all for limit < 1). */
    std::vector<GuidedCandidate> findGuidedCandidates (const Request& request, int slotIndex, const KeyChord& guide, int limit);

    /** Library indices of tracks that could stand at the slot instead of its track (the track
        itself included), best first. */
    std::vector<juce::int64> sameKeyAlternatives (const Request& request, int slotIndex);

    /** The path key of each library track's reference, made once for questions about several
        slots of one request. */
    struct TrackPathKeys
    {
        std::vector<juce::String> keys;                         // in library order
        std::vector<size_t> hashes;                             // std::hash of each key
        std::unordered_map<juce::String, size_t> firstTrack;    // each key's first track
    };

    TrackPathKeys trackPathKeys (const Request& request);

    /** sameKeyAlternatives() with the request's trackPathKeys() made beforehand. */
    std::vector<juce::int64> sameKeyAlternatives (const Request& request, int slotIndex, const TrackPathKeys& trackKeys);
}
