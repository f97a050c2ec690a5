#pragma once

#include "model/records/SolvaranLibraryTrack.h"
#include "model/mix/SolvaranMixPlannerTypes.h"

#include <array>

/**
    The planner's reading of a library track's keys and tempo. Pure functions of their arguments,
    safe on every thread. For planning a key is valid only with root 0..11 and mode 0..5.
*/

/** The start-key text when set; else the root value with the mode parsed from the mode name;
    else the whole-track key text. */
Kv7Key trackStartKey (const SolvaranLibrary::Track& track);

/** The end-key text when set, else the start key. */
Kv7Key trackEndKey (const SolvaranLibrary::Track& track);

/** Both keys valid and equal. */
bool trackHasStableKey (const SolvaranLibrary::Track& track);
/** Both keys valid and different in root or mode. */
bool trackHasChangingKey (const SolvaranLibrary::Track& track);

/** The key itself for root 0..11 and mode 0..5, else the no-key value. */
Kv7Key normalizedKey (Kv7Key key);

/** The key-text parser of the key model, unchanged. */
Kv7Key parseTrackKeyText (const juce::String& text);

/** A valid key moved by the semitones (root kept in 0..11); any other key unchanged. */
Kv7Key transposeKey (Kv7Key key, int semitones);

/** A valid key whose root bit and mode bit are both set in the strategy's masks. */
bool keyAllowedByStrategy (Kv7Key key, const SolvaranMixPlanner::Strategy& strategy);

/** The start key and, only when that is allowed, the end key, each transposed, are allowed. */
bool trackKeysAllowed (const SolvaranLibrary::Track& track, int semitones, const SolvaranMixPlanner::Strategy& strategy);
/** trackKeysAllowed of a track whose start and end keys were read already. */
bool keysAllowed (Kv7Key start, Kv7Key end, int semitones, const SolvaranMixPlanner::Strategy& strategy);

/** trackHasStableKey and trackHasChangingKey of keys read already. */
bool keysAreStable (Kv7Key start, Kv7Key end);
bool keysAreChanging (Kv7Key start, Kv7Key end);

namespace SolvaranMixPlanner
{
    /** The outcome of a tempo fit. A failed fit has fitted false, effective BPM 0, ratio 1,
        multiplier 1 and no shift. */
    struct BpmFit
    {
        bool fitted = false;
        double effectiveBpm = 0.0;
        double playbackRatio = 1.0;
        double comparisonMultiplier = 1.0;
        double semitones = 0.0;
        std::int32_t pitchShiftSemitones = 0;
    };
}

/** A BPM as a whole number, halves away from zero (132.5 is 133): the one rounding of every
    tempo that is planned with or shown without decimals, so a row never shows a BPM the planner
    does not use. */
double wholeBpm (double bpm);

/** wholeBpm as text without decimals ("133"); "0" for a value that is not finite. */
juce::String wholeBpmText (double bpm);

/** 0 for an unusable BPM or unknown strategy; the BPM itself under "none"; else wholeBpm. */
double roundMixBpm (BpmStrategy strategy, double bpm);

/** The BPM a track counts with against the Mix BPM under the strategy (see the planner's rules:
    multipliers 1, 2, 0.5; whole-semitone shifts within the tolerance; nearest the rounded Mix BPM). */
SolvaranMixPlanner::BpmFit fitTrackBpm (const SolvaranMixPlanner::Strategy& strategy, double trackBpm, double mixBpm);

/** The fit, kept only when its effective BPM lies within the adjustment allowance of the rounded
    Mix BPM (always under "none"). */
SolvaranMixPlanner::BpmFit admitTrackBpm (const SolvaranMixPlanner::Strategy& strategy, double trackBpm, double mixBpm);

/** admitTrackBpm() at a Mix BPM of 128 and of 120. */
SolvaranMixPlanner::BpmFit admitTrackBpmAt128 (const SolvaranMixPlanner::Strategy& strategy, double trackBpm);
SolvaranMixPlanner::BpmFit admitTrackBpmAt120 (const SolvaranMixPlanner::Strategy& strategy, double trackBpm);

/** True when the allowance is at least 0, both BPMs are usable and they differ by at most it. */
bool withinBpmAllowance (int allowance, double a, double b);

/** Why two tracks break the strategy's BPM allowances against the Mix BPM; empty when they do not. */
juce::String describeBpmAllowanceFailure (const SolvaranMixPlanner::Strategy& strategy, double outgoingBpm,
                                          double incomingBpm, double mixBpm);

/** "half-time" for a comparison multiplier of 2, "double-time" for 0.5, else empty. */
juce::String bpmRelationshipName (double comparisonMultiplier);

/** A track's two key-state distributions (72 values, mode x 12 + root) for chroma detail ranking. */
struct KeyDistributionPair
{
    bool valid = false;     // first, beside the start of `first`: a search tests it for every pair
    std::array<double, 72> first {};
    std::array<double, 72> second {};
};

/** Both arrays rotated by the semitones (valid pairs and a non-zero shift only). */
KeyDistributionPair transposeKeyDistributions (const KeyDistributionPair& pair, int semitones);
std::array<double, 72> transposeKeyDistribution (const std::array<double, 72>& distribution, int semitones);
