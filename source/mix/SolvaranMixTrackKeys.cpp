/*
 * Works out the keys a track starts and ends in, whether a strategy admits them, and how a track's
 * tempo can meet the mix tempo. trackKeysAllowed shifts both ends by the same semitones and tests
 * each against the strategy's bit masks. admitTrackBpm lets fitTrackBpm pick the closest candidate
 * tempo and then applies the strategy's limit. A tempo that is not finite and above zero counts as
 * unknown, and a failed fit is a default BpmFit.
 */
#include "SolvaranMixTrackKeys.h"

#include <cmath>

namespace
{
    // Guards the bit shifts in keyAllowedByStrategy, where a negative or too large root or mode
    // would be undefined behaviour.
    bool isValidPlanningKey (Kv7Key key)
    {
        return key.root >= 0 && key.root <= 11 && key.mode >= 0 && key.mode <= 5;
    }

    bool isUsable (double value)
    {
        return std::isfinite (value) && value > 0.0;
    }

    // Halves away from zero.
    double roundHalfAway (double value)
    {
        return std::round (value);
    }

    SolvaranMixPlanner::BpmFit failedFit()
    {
        return {};
    }
}

Kv7Key trackStartKey (const SolvaranLibrary::Track& track)
{
    // The first filled source decides: a startKey that cannot be parsed does not fall back to the
    // root and mode or to the key text.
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

    return trackStartKey (track);
}

Kv7Key transposeKey (Kv7Key key, int semitones)
{
    // An invalid key goes back unchanged, so that wrapping cannot turn its root into a valid one.
    if (! isValidPlanningKey (key))
        return key;

    return { wrapPitchClass (key.root + semitones), key.mode };
}

bool keyAllowedByStrategy (Kv7Key key, const SolvaranMixPlanner::Strategy& strategy)
{
    if (! isValidPlanningKey (key))
        return false;

    // Bit n stands for root or mode n: root 9 in mode 0 needs 512 set in allowedRoots and 1 set in
    // allowedModes.
    return (strategy.allowedRoots & (1u << key.root)) != 0 && (strategy.allowedModes & (1u << key.mode)) != 0;
}

bool trackKeysAllowed (const SolvaranLibrary::Track& track, int semitones, const SolvaranMixPlanner::Strategy& strategy)
{
    return keyAllowedByStrategy (transposeKey (trackStartKey (track), semitones), strategy)
        && keyAllowedByStrategy (transposeKey (trackEndKey (track), semitones), strategy);
}

double roundMixBpm (BpmStrategy strategy, double bpm)
{
    const auto value = (int) strategy;

    if (! isUsable (bpm) || value < 0 || value > 3)
        return 0.0;

    return strategy == BpmStrategy::none ? bpm : roundHalfAway (bpm);
}

SolvaranMixPlanner::BpmFit fitTrackBpm (const SolvaranMixPlanner::Strategy& strategy, double trackBpm, double mixBpm)
{
    SolvaranMixPlanner::BpmFit fit;

    // Without a tempo strategy every track fits, even one of unknown tempo, which then carries an
    // effective tempo of 0.
    if (strategy.bpmStrategy == BpmStrategy::none)
    {
        fit.fitted = true;
        fit.effectiveBpm = isUsable (trackBpm) ? trackBpm : 0.0;
        return fit;
    }

    const auto value = (int) strategy.bpmStrategy;

    if (value < 0 || value > 3)
        return failedFit();

    const auto base = isUsable (trackBpm) ? roundHalfAway (trackBpm) : 0.0;
    const auto target = isUsable (mixBpm) ? roundHalfAway (mixBpm) : 0.0;

    if (base == 0.0 || target == 0.0)
        return failedFit();

    const auto range = strategy.bpmStrategy == BpmStrategy::pitchShift
                           ? juce::jlimit (0, 2, (int) strategy.pitchShiftMaximumSemitones) : 0;
    const auto tolerance = juce::jlimit (0.0, 5.0, strategy.pitchShiftToleranceCents);

    std::vector<double> multipliers { 1.0 };

    if (strategy.includeHalfDoubleTime)
    {
        multipliers.push_back (2.0);
        multipliers.push_back (0.5);
    }

    bool found = false;
    double bestDistance = 0.0;

    for (auto multiplier : multipliers)
    {
        // Rounded again after multiplying: 87 halved is 43.5 and becomes 44.
        const auto multiplied = roundHalfAway (base * multiplier);

        if (multiplied <= 0.0)
            continue;

        for (int shift = -range; shift <= range; ++shift)
        {
            // Whole tempos miss exact semitones slightly. From 120, one semitone up is 127.14,
            // rounded to 127, which is about 0.98 semitones: an error near 1.9 cents, accepted at
            // a tolerance of 5 and refused at 1. Shift 0 has no error.
            const auto candidate = roundHalfAway (std::pow (2.0, shift / 12.0) * multiplied);
            const auto ratio = candidate / multiplied;
            const auto semitones = 12.0 * std::log2 (ratio);
            const auto centsError = std::abs (semitones - shift) * 100.0;

            if (centsError > tolerance)
                continue;

            const auto distance = std::abs (candidate - target);

            // On equal distance the smaller shift wins; if that is equal too, the earlier
            // candidate stays, so normal time goes before double and half time.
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

    if (strategy.bpmStrategy == BpmStrategy::none)
        return fit;

    const auto rounded = roundMixBpm (strategy.bpmStrategy, mixBpm);

    if (! fit.fitted || strategy.maximumBpmAdjustment < 0 || ! isUsable (fit.effectiveBpm) || ! isUsable (rounded))
        return failedFit();

    // The limit is inclusive: an effective 126 against a mix at 128 passes with a maximum of 2 and
    // fails with 1.
    if (std::abs (fit.effectiveBpm - rounded) > strategy.maximumBpmAdjustment)
        return failedFit();

    return fit;
}
