#pragma once

#include "analysis/equaliser/DetectorEqualizer.h"

#include <array>
#include <cstdint>

/**
    Block-rate smoothing of equaliser settings: each call moves every setting a little toward its
    target, once per block. One smoothing step serves all settings, with natural ballistics (an
    exponential approach that closes blockSamples / n of the remaining distance per call) or
    inertial ones (a movement keeps at least the speed of its first call and reaches an unmoving
    target after n samples). Dithered ballistics first quantise the targets of decibel values to a
    quantum q = 0.25 x dither strength, with a triangular random offset drawn once per block, so a
    dithered value moves from where it is in whole multiples of q.

    A smoother is reset, takes its first target as it comes and from then on moves one step per
    call. The token is any value that changes once per block: the dither offset is redrawn only
    when it changes. The dither sequence depends only on the seed and the number of token changes.

    Threads: a smoother belongs to one owner and is called from one thread; no locks. Nothing here
    allocates.
*/

enum class SmoothingBallistics : std::uint32_t
{
    naturalDithered = 0, naturalDirect = 1, inertialDithered = 2, inertialDirect = 3
};

struct SmoothingSettings
{
    std::int32_t blockSamples = 0;  ///< samples one call covers
    std::int32_t fallSamples = 0;   ///< smoothing time while a value falls
    std::int32_t riseSamples = 0;   ///< smoothing time while a value rises
    std::uint32_t ballistics = 0;   ///< a SmoothingBallistics; any value but 1 and 3 is dithered

    bool isInertial() const noexcept { return ballistics == 2 || ballistics == 3; }
};

/** The dither of one owner: the token of the block that drew the current offset (all bits set
    after a reset), the xorshift state (0 until seeded) and the offset itself. */
struct DitherState
{
    std::uintptr_t token = ~std::uintptr_t (0);
    std::uint32_t state = 0;
    float value = 0.0f;

    void reset() noexcept { *this = {}; }
};

/** One call's move of current toward target; step carries the speed between calls. A remaining
    difference under 0.001 is left as it is; a smoothing time below one sample jumps. */
float smoothStep (float& step, const SmoothingSettings& settings, float current, float target) noexcept;

/** Dithered ballistics with a positive strength. */
bool isDitherActive (std::uint32_t ballistics, float ditherStrength) noexcept;

/** Seeds the state from the seed when it is unseeded (seed 0 becomes 0xA5A5A5A5), then for a new
    token draws a triangular offset within (-width/2, width/2). Nothing for a width <= 0. */
void drawDither (DitherState& dither, std::uintptr_t token, std::int32_t seed, float width) noexcept;

/** current + quantum x k, with k the nearest integer (halves away from zero) to
    (target - current + offset) / quantum; the target itself unless both values are finite. */
float quantizeTowards (float current, float target, float quantum, float offset) noexcept;

/** Base-2 logarithm, with values not above 1e-6 taken as 1e-6. */
float octavesFromFrequency (float frequency) noexcept;
float frequencyFromOctaves (float octaves) noexcept;

//==============================================================================
struct FiveValueSmoothingState
{
    std::array<float, 5> steps {};
    DitherState dither;

    void reset() noexcept { *this = {}; }
};

/** Five values smoothed together; values 0, 2, 3 and 4 take dithered targets, value 1 does not. */
struct FiveValueParameters
{
    std::array<float, 5> values {};

    /** Every pair equal or closer than 0.001. */
    static bool nearlyEqual (const FiveValueParameters& a, const FiveValueParameters& b) noexcept;

    /** Moves current one step toward target. A current record whose first value is infinite is
        unset and takes the target at once. The dither comes from `shared` when given, so several
        records of one owner can share one offset per block. */
    static void smoothTowards (FiveValueParameters& current, const FiveValueParameters& target,
                               FiveValueSmoothingState& state, const SmoothingSettings& settings,
                               std::uintptr_t token, std::int32_t seed, float ditherStrength,
                               DitherState* shared = nullptr) noexcept;
};

//==============================================================================
/** The settings of an eight-band equaliser with utility low-pass and high-pass filters. The option
    words, the band types and the enable flags are passed through unchanged. */
struct EqualizerParameters
{
    struct Band
    {
        bool enabled = true;
        std::uint32_t type = 0;
        float frequency = 1000.0f;
        float gainDb = 0.0f;   ///< dithered, kept within [-15, 15]
        float q = 0.707f;
    };

    static constexpr int bandCount = 8;

    std::uint32_t options32 = 3;
    std::uint16_t options16 = 0;
    std::uint8_t options8 = 1;
    std::uint64_t options64 = 0;
    float lowPassFrequency = 20000.0f;
    float highPassFrequency = 20.0f;
    float lowPassQ = 0.707f;
    float highPassQ = 0.707f;
    float gainDb = 0.0f;    ///< dithered
    float splDb = 83.0f;    ///< dithered, kept within [20, 120]
    float weight = 1.0f;
    float extraValue = 0.0f;
    std::array<Band, bandCount> bands {};
};

class EqualizerParameterSmoother
{
public:
    EqualizerParameterSmoother() { reset(); }

    void reset() noexcept;

    /** One block's step toward target. The first call after a reset answers the target unchanged;
        later answers keep frequencies within [min (20, fMax), fMax] with fMax = 0.98 x the Nyquist
        frequency (only with a sample rate > 0) and every Q within [0.2, 20]. */
    const EqualizerParameters& smooth (const EqualizerParameters& target, const SmoothingSettings& settings,
                                       std::uintptr_t token, std::int32_t seed, double sampleRate,
                                       float ditherStrength) noexcept;

private:
    static constexpr int headerValues = 8;

    EqualizerParameters current;
    std::array<float, headerValues> headerSteps {};
    std::array<float, EqualizerParameters::bandCount> frequencySteps {}, gainSteps {}, qSteps {};
    DitherState dither;
    bool initialised = false;
};

//==============================================================================
/** Smooths the settings of a DetectorEqualizer: frequencies glide on an octave scale, gain, Q,
    trim and mix linearly; the trim and mid-band gain take dithered targets; enable flags, slopes
    and shape follow the target at once. */
class DetectorEqParameterSmoother
{
public:
    DetectorEqParameterSmoother() { reset(); }

    void reset() noexcept;

    /** One block's step toward target; the first call after a reset answers the target. */
    const DetectorEqualizer::Parameters& smooth (const DetectorEqualizer::Parameters& target,
                                                 const SmoothingSettings& settings, std::uintptr_t token,
                                                 float ditherStrength) noexcept;

private:
    DetectorEqualizer::Parameters current, lastTarget;
    DitherState dither;
    std::array<float, 7> steps {}; // low-pass, mid-band, high-pass octaves; gain, Q, trim, mix
    bool initialised = false;
};
