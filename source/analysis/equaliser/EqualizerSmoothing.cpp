/*
 * Moves equaliser settings towards their targets once per block, so that changes glide. smoothStep
 * does the moving for one value and keeps its slope in a step the caller owns; the smoothers hold
 * one such step for each gliding value. When dither is active, a random offset drawn once per
 * token first replaces some targets by nearby quantised goals, which smoothStep then approaches.
 * Switches and other choices are copied at once, since there is nothing between them. The two
 * smoother classes take their first target as it is, and do so again after reset.
 */
#include "analysis/equaliser/EqualizerSmoothing.h"

#include <zov_common/zov_common.h>

#include <cmath>

namespace
{
    // Shared by values of different units: 0.001 is an amount in Hz, dB or Q, but about 0.7 Hz at
    // 1000 Hz where smoothFrequency works in octaves.
    constexpr float settledDifference = 0.001f;
    constexpr float ditherQuantumPerStrength = 0.25f;
    constexpr std::uint32_t fallbackSeed = 0xA5A5A5A5u;
    // Equals spreadSeed (0), which is 0x9E3779B9 ^ 0xA5A5A5A5.
    constexpr std::uint32_t detectorSeed = 0x3B92DC1Cu;
    constexpr float lowestOctaveInput = 1.0e-6f;

    // Zero maps to zero and no other value does, so a nonzero seed never gets stuck.
    std::uint32_t xorshift32 (std::uint32_t x) noexcept
    {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        return x;
    }

    // The seed of the five-value and eight-band smoothers: the caller's seed spread by the golden
    // ratio, so neighbouring seeds start far apart.
    std::uint32_t spreadSeed (std::int32_t seed) noexcept
    {
        const auto s = (((std::uint32_t) seed + 1u) * 0x9E3779B9u) ^ fallbackSeed;
        // Seed -1 makes the product 0 and yields fallbackSeed itself; a result of 0 must be
        // replaced because seedAndDraw reads a zero state as unseeded.
        return s == 0 ? fallbackSeed : s;
    }

    void seedAndDraw (DitherState& dither, std::uintptr_t token, std::uint32_t seedState, float width) noexcept
    {
        // The seed is used only while the state is zero; after that the sequence carries on from
        // the stored state.
        if (dither.state == 0)
            dither.state = seedState;

        // A repeated token keeps the offset, so successive calls with the same token and state
        // share one draw.
        if (token == dither.token)
            return;

        dither.token = token;
        const auto x1 = xorshift32 (dither.state);
        const auto x2 = xorshift32 (x1);
        dither.state = x2;
        // The difference of two uniform draws is triangular over (-1, 1).
        constexpr float scale = 1.0f / 4294967296.0f;
        // With a width of 0.25 the offset stays within 0.125 either side of zero, half a
        // quantisation step.
        dither.value = ((float) x1 * scale - (float) x2 * scale) * (0.5f * width);
    }

    float ditherQuantum (float strength) noexcept { return ditherQuantumPerStrength * strength; }

    float frequencyCeiling (double sampleRate) noexcept { return (float) (sampleRate / 2.0) * 0.98f; }

    float clampFrequency (float f, double sampleRate) noexcept
    {
        if (sampleRate <= 0.0)
            return f;

        const auto hi = frequencyCeiling (sampleRate);
        return clampValue (f, std::min (20.0f, hi), hi);
    }

    float clampQ (float q) noexcept { return clampValue (q, 0.2f, 20.0f); }

    // A frequency moved on the octave scale; an octave value that does not move (or lands on the
    // target) gives back the exact frequency, so repeated calls never drift by rounding.
    float smoothFrequency (float& step, const SmoothingSettings& settings, float current, float target) noexcept
    {
        const auto from = octavesFromFrequency (current), to = octavesFromFrequency (target);
        const auto moved = smoothStep (step, settings, from, to);

        if (moved == from)
            return current;

        return moved == to ? target : frequencyFromOctaves (moved);
    }
}

// Each call covers blockSamples / n of the distance left. With 10 to go, n = 1000 and blocks of
// 100, the first call moves 1 and the next 0.9, a curve that flattens out. Inertial settings keep
// the steeper earlier slope instead, so the value moves 1 per call until it arrives.
float smoothStep (float& step, const SmoothingSettings& settings, float current, float target) noexcept
{
    const auto d = target - current;

    // Within the threshold the value stays where it is rather than snapping to the target.
    // Clearing the step stops an inertial slope from leaking into the next move.
    if (d == 0.0f || std::abs (d) < settledDifference)
    {
        step = 0.0f;
        return current;
    }

    const auto n = d > 0.0f ? settings.riseSamples : settings.fallSamples;

    if (n < 1 || settings.blockSamples < 1)
    {
        step = 0.0f;
        return target;
    }

    auto s = d / (float) n;

    // A step left from the opposite direction has the other sign, so max or min drops it in favour
    // of s.
    if (settings.isInertial())
        s = d > 0.0f ? std::max (step, s) : std::min (step, s);

    const auto v = current + (float) settings.blockSamples * s;
    step = s;
    // Without this limit a block longer than n samples would overshoot.
    return d > 0.0f ? std::min (v, target) : std::max (v, target);
}

bool isDitherActive (std::uint32_t ballistics, float ditherStrength) noexcept
{
    // Requiring a positive strength also keeps the quantum above zero, which quantizeTowards
    // divides by.
    return isDitheredBallistics ((int) ballistics) && ditherStrength > 0.0f;
}

void drawDither (DitherState& dither, std::uintptr_t token, std::int32_t seed, float width) noexcept
{
    // The seed is taken unspread, and a zero seed is swapped because a zero state means unseeded.
    // With no width the state and token stay untouched.
    if (width > 0.0f)
        seedAndDraw (dither, token, seed == 0 ? fallbackSeed : (std::uint32_t) seed, width);
}

// Rounds the distance to whole quanta counted from current, not from a fixed grid. With 0.1 to go
// and a quantum of 0.25, an offset of 0 gives 0.4 quanta and no move, while 0.05 gives 0.6 and a
// full quantum.
float quantizeTowards (float current, float target, float quantum, float offset) noexcept
{
    if (! std::isfinite (current) || ! std::isfinite (target))
        return target;

    return current + quantum * std::round ((target - current + offset) / quantum);
}

float octavesFromFrequency (float frequency) noexcept
{
    // Zero, negative and NaN inputs become the floor value, which keeps their logarithm finite.
    return std::log2 (frequency > lowestOctaveInput ? frequency : lowestOctaveInput);
}

float frequencyFromOctaves (float octaves) noexcept { return std::exp2 (octaves); }

//==============================================================================
bool FiveValueParameters::nearlyEqual (const FiveValueParameters& a, const FiveValueParameters& b) noexcept
{
    // The exact comparison comes first so that two equal infinities match; their difference would
    // be NaN and fail the threshold. NaN never matches.
    for (size_t i = 0; i < a.values.size(); ++i)
        if (a.values[i] != b.values[i] && ! (std::abs (a.values[i] - b.values[i]) < settledDifference))
            return false;

    return true;
}

void FiveValueParameters::smoothTowards (FiveValueParameters& current, const FiveValueParameters& target,
                                         FiveValueSmoothingState& state, const SmoothingSettings& settings,
                                         std::uintptr_t token, std::int32_t seed, float ditherStrength,
                                         DitherState* shared) noexcept
{
    // An infinite first value marks a state with nothing to glide from, so it takes the target
    // whole.
    if (std::isinf (current.values[0]))
        current = target;

    auto goal = target.values;

    if (isDitherActive (settings.ballistics, ditherStrength))
    {
        auto& dither = shared != nullptr ? *shared : state.dither;
        const auto q = ditherQuantum (ditherStrength);
        seedAndDraw (dither, token, spreadSeed (seed), q);

        // Index 1 is left out of the quantising and glides to its exact target.
        for (size_t i : { 0, 2, 3, 4 })
            goal[i] = quantizeTowards (current.values[i], goal[i], q, dither.value);
    }

    for (size_t i = 0; i < goal.size(); ++i)
        current.values[i] = smoothStep (state.steps[i], settings, current.values[i], goal[i]);
}

//==============================================================================
void EqualizerParameterSmoother::reset() noexcept
{
    current = {};
    headerSteps = {};
    frequencySteps = {};
    gainSteps = {};
    qSteps = {};
    dither.reset();
    initialised = false;
}

const EqualizerParameters& EqualizerParameterSmoother::smooth (const EqualizerParameters& target,
                                                               const SmoothingSettings& settings,
                                                               std::uintptr_t token, std::int32_t seed,
                                                               double sampleRate, float ditherStrength) noexcept
{
    if (! initialised)
    {
        current = target;
        initialised = true;
        return current;
    }

    auto gainGoal = target.gainDb, splGoal = target.splDb;
    std::array<float, EqualizerParameters::bandCount> bandGainGoals {};

    for (int b = 0; b < EqualizerParameters::bandCount; ++b)
        bandGainGoals[(size_t) b] = target.bands[(size_t) b].gainDb;

    if (isDitherActive (settings.ballistics, ditherStrength))
    {
        const auto q = ditherQuantum (ditherStrength);
        seedAndDraw (dither, token, spreadSeed (seed), q);
        // One offset serves all the gains of this call, so they are rounded with the same bias.
        gainGoal = quantizeTowards (current.gainDb, gainGoal, q, dither.value);
        splGoal = quantizeTowards (current.splDb, splGoal, q, dither.value);

        for (int b = 0; b < EqualizerParameters::bandCount; ++b)
            bandGainGoals[(size_t) b] = quantizeTowards (current.bands[(size_t) b].gainDb, bandGainGoals[(size_t) b], q, dither.value);
    }

    current.options32 = target.options32;
    current.options16 = target.options16;
    current.options8 = target.options8;
    current.options64 = target.options64;

    auto* h = headerSteps.data();
    current.lowPassFrequency = smoothStep (h[0], settings, current.lowPassFrequency, target.lowPassFrequency);
    current.highPassFrequency = smoothStep (h[1], settings, current.highPassFrequency, target.highPassFrequency);
    current.lowPassQ = smoothStep (h[2], settings, current.lowPassQ, target.lowPassQ);
    current.highPassQ = smoothStep (h[3], settings, current.highPassQ, target.highPassQ);
    current.gainDb = smoothStep (h[4], settings, current.gainDb, gainGoal);
    current.splDb = smoothStep (h[5], settings, current.splDb, splGoal);
    current.weight = smoothStep (h[6], settings, current.weight, target.weight);
    current.extraValue = smoothStep (h[7], settings, current.extraValue, target.extraValue);

    // Limits are applied to the stored values, so the next call starts from inside the range; an
    // splDb target of 140 settles at 120.
    current.lowPassFrequency = clampFrequency (current.lowPassFrequency, sampleRate);
    current.highPassFrequency = clampFrequency (current.highPassFrequency, sampleRate);
    current.lowPassQ = clampQ (current.lowPassQ);
    current.highPassQ = clampQ (current.highPassQ);
    current.splDb = clampValue (current.splDb, 20.0f, 120.0f);

    for (size_t b = 0; b < (size_t) EqualizerParameters::bandCount; ++b)
    {
        auto& band = current.bands[b];
        const auto& goal = target.bands[b];
        band.enabled = goal.enabled;
        band.type = goal.type;
        band.frequency = clampFrequency (smoothStep (frequencySteps[b], settings, band.frequency, goal.frequency), sampleRate);
        // The dithered goal can lie past the target, so the limit comes after the step.
        band.gainDb = clampValue (smoothStep (gainSteps[b], settings, band.gainDb, bandGainGoals[b]), -15.0f, 15.0f);
        band.q = clampQ (smoothStep (qSteps[b], settings, band.q, goal.q));
    }

    return current;
}

//==============================================================================
void DetectorEqParameterSmoother::reset() noexcept
{
    current = lastTarget = {};
    dither.reset();
    steps = {};
    initialised = false;
}

const DetectorEqualizer::Parameters& DetectorEqParameterSmoother::smooth (const DetectorEqualizer::Parameters& target,
                                                                         const SmoothingSettings& settings,
                                                                         std::uintptr_t token, float ditherStrength) noexcept
{
    if (! initialised)
    {
        current = lastTarget = target;
        initialised = true;
        return current;
    }

    auto gainGoal = target.midBandGainDb, trimGoal = target.trimDb;

    if (isDitherActive (settings.ballistics, ditherStrength))
    {
        const auto q = ditherQuantum (ditherStrength);
        seedAndDraw (dither, token, detectorSeed, q);
        gainGoal = quantizeTowards (current.midBandGainDb, gainGoal, q, dither.value);
        trimGoal = quantizeTowards (current.trimDb, trimGoal, q, dither.value);
    }

    // Halfway from 1000 to 4000 Hz on this scale is 2000 Hz. No limits are applied here;
    // DetectorEqualizer::setParameters limits the mix, the Q and the frequencies it designs with.
    current.lowPassFrequency = smoothFrequency (steps[0], settings, current.lowPassFrequency, target.lowPassFrequency);
    current.midBandFrequency = smoothFrequency (steps[1], settings, current.midBandFrequency, target.midBandFrequency);
    current.highPassFrequency = smoothFrequency (steps[2], settings, current.highPassFrequency, target.highPassFrequency);
    current.midBandGainDb = smoothStep (steps[3], settings, current.midBandGainDb, gainGoal);
    current.midBandQ = smoothStep (steps[4], settings, current.midBandQ, target.midBandQ);
    current.trimDb = smoothStep (steps[5], settings, current.trimDb, trimGoal);
    current.mix = smoothStep (steps[6], settings, current.mix, target.mix);

    current.lowPassEnabled = target.lowPassEnabled;
    current.midBandEnabled = target.midBandEnabled;
    current.highPassEnabled = target.highPassEnabled;
    current.lowPassSlope = target.lowPassSlope;
    current.highPassSlope = target.highPassSlope;
    current.midBandShape = target.midBandShape;
    lastTarget = target;
    return current;
}
