#pragma once

#include "analysis/equaliser/BiquadDesign.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

/**
    A small multichannel equaliser for a level detector's side chain: a high-pass (low cut) and a
    low-pass (high cut) Butterworth filter of 6 to 48 dB per octave, one mid band that is a bell, a
    low shelf, a high shelf or a band-pass, an input trim and a dry/wet mix. It answers the signal
    before or after the equaliser, their mix or their difference, and its own magnitude response in
    dB for drawing.

    Calling order: prepare() -> setParameters() (which designs) -> processBlock() or renderMonitor()
    per block and channel; setParameters() again whenever a setting changes, typically once per
    block with smoothed settings (see EqualizerSmoothing.h). Coefficients are designed in double
    precision and only when a setting moved by more than 1e-6; a redesign keeps the filter states,
    so settings glide without a restart. prepare() and resetState() start the states from zero.
    Until the first setParameters() after prepare() every section is the identity.

    Returned pointers point at the caller's input or into buffers shared by all channels: they stay
    valid until the next processing call on the module.

    Threads: one thread at a time (the owner's audio thread); no locks. Processing allocates only
    for a block longer than any before it (ensureBlockCapacity() grows the buffers ahead of time).
    The channel index must lie in [0, channels); any other index answers the input unfiltered.
*/
class DetectorEqualizer
{
public:
    enum class MidBandShape : std::uint32_t { bell = 0, lowShelf = 1, highShelf = 2, bandPass = 3 };

    enum class MonitorMode : std::uint32_t
    {
        off = 0,        ///< the mixed signal, as the detector hears it
        detector = 1,   ///< the same mixed signal
        preEqualizer = 2,
        postEqualizer = 3,
        delta = 4       ///< after minus before
    };

    /** The settings. Slopes are indices 0 to 5 (6, 12, 18, 24, 36 and 48 dB per octave); any
        other slope acts as 6 dB per octave and any other shape as a bell. For the shelves midBandQ
        is the shelf slope. */
    struct Parameters
    {
        bool lowPassEnabled = false;
        bool midBandEnabled = false;
        bool highPassEnabled = false;
        float lowPassFrequency = 20000.0f;
        float midBandFrequency = 1000.0f;
        float highPassFrequency = 90.0f;
        std::uint32_t lowPassSlope = 1;
        std::uint32_t highPassSlope = 1;
        std::uint32_t midBandShape = 0;
        float midBandGainDb = 0.0f;
        float midBandQ = 0.707f;
        float trimDb = 0.0f;
        float mix = 1.0f; ///< share of the filtered signal, 0 to 1
    };

    /** The sections of one channel: 0 the high-pass first-order slot, 1 to 4 its biquads, 5 the
        low-pass first-order slot, 6 to 9 its biquads, 10 the mid band. */
    struct ChannelSections
    {
        static constexpr int highPassFirst = 0, lowPassFirst = 5, midBand = 10, count = 11;
        std::array<FloatBiquadSection, count> sections {};
    };

    void prepare (int channels, int maxBlockSamples, double sampleRate);
    void ensureBlockCapacity (int samples);
    void setParameters (const Parameters& p);
    void resetState();

    /** Filters one channel's block; answers (before, after) the equaliser. A count <= 0 answers
        the input twice, a null input two null pointers; with nothing enabled and no trim both are
        the input. */
    std::pair<const float*, const float*> processBlock (int channel, const float* input, int count);

    /** Filters one channel's block and answers the samples of the monitor mode; any unknown mode
        answers the signal before the equaliser. */
    const float* renderMonitor (int channel, const float* input, int count, MonitorMode mode);

    /** The response of trim, equaliser and mix at a frequency (clamped to [1, 0.49 fs]) as the
        channel-0 coefficients stand; 0 without channels or a sample rate, minus infinity for
        silence. */
    float magnitudeResponseDb (double frequencyHz) const;

    const Parameters& getParameters() const noexcept { return parameters; }
    const ChannelSections& getChannelSections (int channel) const { return channelSections[(std::size_t) channel]; }
    float getEffectiveHighPassFrequency() const noexcept { return effectiveHighPassFrequency; }
    float getEffectiveLowPassFrequency() const noexcept  { return effectiveLowPassFrequency; }
    float getEffectiveMidBandFrequency() const noexcept  { return effectiveMidBandFrequency; }
    /** How many times the coefficients were designed since construction. */
    int getDesignCount() const noexcept { return designCount; }

private:
    bool isMidBandActive() const noexcept;
    bool isBypassed() const noexcept;
    void redesign();

    int channels = 0;
    double sampleRate = 0.0;
    int maxBlockSamples = 0;
    Parameters parameters, previousParameters;
    bool redesignPending = false;
    float effectiveHighPassFrequency = 90.0f, effectiveLowPassFrequency = 20000.0f, effectiveMidBandFrequency = 1000.0f;
    int highPassOrder = 0, lowPassOrder = 0;
    ButterworthPlan highPassPlan, lowPassPlan;
    std::vector<ChannelSections> channelSections;
    std::vector<float> preBuffer, postBuffer, mixBuffer;
    int designCount = 0;
};
