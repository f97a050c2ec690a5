/*
 * Reads a library track's keys and tempo in the form the planner works with. Keys are parsed from
 * the track, transposed and tested against the strategy's root and mode masks. Tempos are rounded
 * to whole numbers unless the strategy is "none", fitted to the Mix BPM, and then admitted or
 * refused by the allowances. Unusable input travels as plain values, an invalid key or a BPM of 0,
 * which the later tests refuse, so callers need no separate error path. Nothing here keeps state.
 */
#include "model/mix/SolvaranMixTrackKeys.h"

#include <cmath>

namespace
{
    bool isValidPlanningKey (Kv7Key key)
    {
        return key.root >= 0 && key.root <= 11 && key.mode >= 0 && key.mode <= 5;
    }

    bool isUsable (double value)
    {
        // NaN, infinity, zero and negative values all count as "no BPM".
        return std::isfinite (value) && value > 0.0;
    }

    SolvaranMixPlanner::BpmFit failedFit()
    {
        return {};
    }
}

Kv7Key trackStartKey (const SolvaranLibrary::Track& track)
{
    // A start-key text that is set decides alone: if it cannot be parsed, the other sources are
    // not tried.
    if (track.startKey.isNotEmpty())
        return parseKeyText (track.startKey);

    if (track.keyRootValue >= 0 && track.keyMode.isNotEmpty())
        return { track.keyRootValue, parseModeName (track.keyMode) };

    return parseKeyText (track.key);
}

Kv7Key trackEndKey (const SolvaranLibrary::Track& track)
{
    if (track.endKey.isNotEmpty())
        return parseKeyText (track.endKey);

    // A track without an end key gets equal keys at both ends, so it counts as stable when its
    // start key is valid.
    return trackStartKey (track);
}

bool trackHasStableKey (const SolvaranLibrary::Track& track)
{
    return keysAreStable (trackStartKey (track), trackEndKey (track));
}

bool trackHasChangingKey (const SolvaranLibrary::Track& track)
{
    return keysAreChanging (trackStartKey (track), trackEndKey (track));
}

bool keysAreStable (Kv7Key start, Kv7Key end)
{
    return isValidPlanningKey (start) && isValidPlanningKey (end) && start == end;
}

bool keysAreChanging (Kv7Key start, Kv7Key end)
{
    // Not the opposite of keysAreStable(): with an invalid key at either end both return false.
    return isValidPlanningKey (start) && isValidPlanningKey (end) && start != end;
}

Kv7Key normalizedKey (Kv7Key key)
{
    return isValidPlanningKey (key) ? key : Kv7Key {};
}

Kv7Key parseTrackKeyText (const juce::String& text)
{
    return parseKeyText (text);
}

Kv7Key transposeKey (Kv7Key key, int semitones)
{
    if (! isValidPlanningKey (key))
        return key;

    // Root 11 moved up by 2 wraps to root 1; the mode stays.
    return { wrapPitchClass (key.root + semitones), key.mode };
}

bool keyAllowedByStrategy (Kv7Key key, const SolvaranMixPlanner::Strategy& strategy)
{
    // Guards the shifts below, which are undefined for a negative root or mode.
    if (! isValidPlanningKey (key))
        return false;

    return (strategy.allowedRoots & (1u << key.root)) != 0 && (strategy.allowedModes & (1u << key.mode)) != 0;
}

bool trackKeysAllowed (const SolvaranLibrary::Track& track, int semitones, const SolvaranMixPlanner::Strategy& strategy)
{
    return keyAllowedByStrategy (transposeKey (trackStartKey (track), semitones), strategy)
        && keyAllowedByStrategy (transposeKey (trackEndKey (track), semitones), strategy);
}

bool keysAllowed (Kv7Key start, Kv7Key end, int semitones, const SolvaranMixPlanner::Strategy& strategy)
{
    return keyAllowedByStrategy (transposeKey (start, semitones), strategy)
        && keyAllowedByStrategy (transposeKey (end, semitones), strategy);
}

double wholeBpm (double bpm)
{
    return std::round (bpm);
}

juce::String wholeBpmText (double bpm)
{
    const auto whole = wholeBpm (bpm);
    // The magnitude limit keeps the cast within the range of int64; NaN and infinity fail the
    // first test.
    return std::isfinite (whole) && std::abs (whole) < 1.0e15 ? juce::String ((juce::int64) whole) : juce::String ("0");
}

double roundMixBpm (BpmStrategy strategy, double bpm)
{
    const auto value = (int) strategy;

    if (! isUsable (bpm) || value < 0 || value > 3)
        return 0.0;

    return strategy == BpmStrategy::none ? bpm : wholeBpm (bpm);
}

SolvaranMixPlanner::BpmFit fitTrackBpm (const SolvaranMixPlanner::Strategy& strategy, double trackBpm, double mixBpm)
{
    SolvaranMixPlanner::BpmFit fit;

    if (strategy.bpmStrategy == BpmStrategy::none)
    {
        // Under "none" every track fits, even one without a usable BPM, which then has an
        // effective BPM of 0.
        fit.fitted = true;
        fit.effectiveBpm = isUsable (trackBpm) ? trackBpm : 0.0;
        return fit;
    }

    const auto value = (int) strategy.bpmStrategy;

    if (value < 0 || value > 3)
        return failedFit();

    const auto base = isUsable (trackBpm) ? wholeBpm (trackBpm) : 0.0;
    const auto target = isUsable (mixBpm) ? wholeBpm (mixBpm) : 0.0;

    // Also catches a usable tempo below 0.5, which rounds to 0 and would make the ratio below
    // meaningless.
    if (base == 0.0 || target == 0.0)
        return failedFit();

    // Outside pitchShift the range is 0, so the inner loop runs once with shift 0.
    const auto range = strategy.bpmStrategy == BpmStrategy::pitchShift
                           ? juce::jlimit (0, 2, (int) strategy.pitchShiftMaximumSemitones) : 0;
    const auto tolerance = juce::jlimit (0.0, 5.0, strategy.pitchShiftToleranceCents);

    // Tried in this order; the planner fits millions of pairs, so no list is built per call.
    constexpr double multipliers[] = { 1.0, 2.0, 0.5 };
    const auto multiplierCount = strategy.includeHalfDoubleTime ? 3 : 1;

    bool found = false;
    double bestDistance = 0.0;

    for (int m = 0; m < multiplierCount; ++m)
    {
        const auto multiplier = multipliers[m];
        const auto multiplied = wholeBpm (base * multiplier);

        if (multiplied <= 0.0)
            continue;

        for (int shift = -range; shift <= range; ++shift)
        {
            // The shifted tempo is rounded, and the ratio is taken back from the rounded value to
            // see how far it strays from a true semitone. For 120 and shift 1, 127.14 becomes 127,
            // the ratio 1.0583 is 0.9815 semitones, and the error is about 1.85 cents. The ratio
            // is relative to the multiplied tempo, so counting in half or double time alone does
            // not change playback speed.
            const auto candidate = wholeBpm (std::pow (2.0, shift / 12.0) * multiplied);
            const auto ratio = candidate / multiplied;
            const auto semitones = 12.0 * std::log2 (ratio);
            const auto centsError = std::abs (semitones - shift) * 100.0;

            // Shift 0 has ratio 1 and error 0, so it passes even at tolerance 0.
            if (centsError > tolerance)
                continue;

            const auto distance = std::abs (candidate - target);

            // Nearest to the target wins, then the smaller shift. On a full tie the earlier
            // candidate stays, which favours multiplier 1 and, between -1 and 1, the downward
            // shift. For 120 against 128 with range 1, shift 1 gives 127 at distance 1 and beats
            // the unshifted 120 at distance 8.
            if (! found || distance < bestDistance
                || (distance == bestDistance && std::abs (shift) < std::abs (fit.pitchShiftSemitones)))
            {
                found = true;
                bestDistance = distance;
                fit.fitted = true;
                fit.effectiveBpm = candidate;
                fit.playbackRatio = ratio;
                fit.comparisonMultiplier = multiplier;
                fit.semitones = semitones;
                fit.pitchShiftSemitones = shift;
            }
        }
    }

    return found ? fit : failedFit();
}

SolvaranMixPlanner::BpmFit admitTrackBpm (const SolvaranMixPlanner::Strategy& strategy, double trackBpm, double mixBpm)
{
    const auto fit = fitTrackBpm (strategy, trackBpm, mixBpm);

    // Returns before the allowance test, so "none" admits tracks at any distance from the Mix BPM.
    if (strategy.bpmStrategy == BpmStrategy::none)
        return fit;

    const auto rounded = roundMixBpm (strategy.bpmStrategy, mixBpm);

    if (! fit.fitted || strategy.maximumBpmAdjustment < 0 || ! isUsable (fit.effectiveBpm) || ! isUsable (rounded))
        return failedFit();

    // The Mix BPM is rounded first: 128.4 counts as 128, so an effective 126 is admitted with an
    // allowance of 2 and refused with 1. An allowance of 0 demands equality.
    if (std::abs (fit.effectiveBpm - rounded) > strategy.maximumBpmAdjustment)
        return failedFit();

    return fit;
}

SolvaranMixPlanner::BpmFit admitTrackBpmAt128 (const SolvaranMixPlanner::Strategy& strategy, double trackBpm)
{
    return admitTrackBpm (strategy, trackBpm, 128.0);
}

SolvaranMixPlanner::BpmFit admitTrackBpmAt120 (const SolvaranMixPlanner::Strategy& strategy, double trackBpm)
{
    return admitTrackBpm (strategy, trackBpm, 120.0);
}

bool withinBpmAllowance (int allowance, double a, double b)
{
    // The usable tests matter for failed fits: two of them both have BPM 0 and would otherwise
    // count as equal.
    return allowance >= 0 && isUsable (a) && isUsable (b) && std::abs (a - b) <= allowance;
}

juce::String describeBpmAllowanceFailure (const SolvaranMixPlanner::Strategy& strategy, double outgoingBpm,
                                          double incomingBpm, double mixBpm)
{
    if (strategy.bpmStrategy == BpmStrategy::none)
        return {};

    if (! isUsable (outgoingBpm) || ! isUsable (incomingBpm))
        return "BPM limits require detected BPM for every track";

    // Uses the plain fit and not admitTrackBpm(), which would turn a tempo outside the allowance
    // into 0 and hide which of the two limits was broken.
    const auto a = fitTrackBpm (strategy, outgoingBpm, mixBpm).effectiveBpm;
    const auto b = fitTrackBpm (strategy, incomingBpm, mixBpm).effectiveBpm;
    const auto mix = roundMixBpm (strategy.bpmStrategy, mixBpm);

    const auto keylock = strategy.bpmStrategy == BpmStrategy::keylock;
    const juce::String subject = strategy.includeHalfDoubleTime
                                     ? (keylock ? "Normalized original BPM" : "Normalized effective BPM")
                                     : (keylock ? "Original BPM" : "Effective BPM");

    // Tested first, so it is the message given when both limits are broken. An unusable Mix BPM
    // also ends here, as the fits and the rounded value are then 0.
    if (! (withinBpmAllowance (strategy.maximumBpmAdjustment, a, mix) && withinBpmAllowance (strategy.maximumBpmAdjustment, b, mix)))
        return subject + " exceeds the " + juce::String (strategy.maximumBpmAdjustment) + " BPM allowance from Mix BPM";

    if (! withinBpmAllowance (strategy.maximumBpmDifference, a, b))
        return subject + " exceeds the " + juce::String (strategy.maximumBpmDifference) + " BPM allowance between tracks";

    return {};
}

juce::String bpmRelationshipName (double comparisonMultiplier)
{
    // Exact comparison works because fitTrackBpm() copies the multiplier from literals. A track at
    // 64 BPM is doubled to meet 128, hence "half-time" for 2.
    if (comparisonMultiplier == 2.0)
        return "half-time";

    if (comparisonMultiplier == 0.5)
        return "double-time";

    return {};
}

std::array<double, 72> transposeKeyDistribution (const std::array<double, 72>& distribution, int semitones)
{
    std::array<double, 72> rotated {};

    for (int mode = 0; mode < 6; ++mode)
        for (int root = 0; root < 12; ++root)
            rotated[(size_t) (mode * 12 + wrapPitchClass (root + semitones))] = distribution[(size_t) (mode * 12 + root)];

    return rotated;
}

KeyDistributionPair transposeKeyDistributions (const KeyDistributionPair& pair, int semitones)
{
    // An invalid pair is returned as it came and stays invalid, so its arrays are never rotated.
    if (! pair.valid || semitones == 0)
        return pair;

    KeyDistributionPair shifted;
    shifted.first = transposeKeyDistribution (pair.first, semitones);
    shifted.second = transposeKeyDistribution (pair.second, semitones);
    shifted.valid = true;
    return shifted;
}
