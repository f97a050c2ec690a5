#pragma once

#include "../dsp/PluginResampler.h"

#include <deque>
#include <memory>
#include <mutex>

/**
    Plays a positionable source that runs at its file's sample rate at the rate the caller
    prepares it for, converting each channel with its own PluginResampler. Positions, lengths and
    looping are kept in output samples; with equal rates the wrapped source passes through.

    Every operation takes one mutex, getNextAudioBlock() included (it holds it while the wrapped
    source reads), so seeks, looping changes and preparation from another thread wait for a block
    in progress and vice versa. Meant for a read-ahead thread, not a real-time audio callback.
    getNextAudioBlock() never allocates.

    The wrapped source is not owned and must outlive this object; it is neither released nor
    deleted here except through releaseResources().
*/
class R8brainPositionableAudioSource : public juce::PositionableAudioSource
{
public:
    R8brainPositionableAudioSource (juce::PositionableAudioSource& source, int numChannels, double sourceSampleRate);
    ~R8brainPositionableAudioSource() override;

    void prepareToPlay (int samplesPerBlockExpected, double sampleRate) override;
    void releaseResources() override;
    void getNextAudioBlock (const juce::AudioSourceChannelInfo&) override;

    /** Output samples; negative positions are taken as 0. */
    void setNextReadPosition (juce::int64 newPosition) override;
    juce::int64 getNextReadPosition() const override;
    /** The wrapped source's length in output samples. */
    juce::int64 getTotalLength() const override;
    bool isLooping() const override;
    void setLooping (bool shouldLoop) override;

    /** Seeks by a position in source samples. */
    void setSourceReadPosition (juce::int64 sourcePosition);
    /** Source samples a fresh stream must read before it can give `outputSamples` samples. */
    int getSourceSamplesNeeded (int outputSamples);

private:
    struct ChannelState
    {
        std::unique_ptr<PluginResampler> resampler;
        double* pending = nullptr; // into the resampler's own output
        int pendingRead = 0;
        int pendingCount = 0;
    };

    bool ratesDiffer() const noexcept;
    juce::int64 toSourcePosition (juce::int64 outputPosition) const noexcept;
    juce::int64 toOutputPosition (juce::int64 sourcePosition) const noexcept;
    int sourceBlockSizeFor (int samplesPerBlockExpected) const noexcept;

    void resetStream();
    void dropPendingOutput();
    int takePendingOutput (juce::AudioBuffer<float>&, int startSample, int asked);
    int pullAndResample (int missing);

    const double sourceSampleRate;
    const int numChannels;
    mutable std::mutex lock;
    juce::PositionableAudioSource& source;
    std::deque<ChannelState> resamplers;
    juce::AudioBuffer<float> inputBuffer;
    juce::AudioBuffer<double> resampleBuffer;
    double targetSampleRate = 0.0;
    int sourceBlockSize = 0;
    int inputFed = 0;
    int outputTaken = 0;
    juce::int64 position = 0;
    bool looping = false;
    bool prepared = false;

    JUCE_DECLARE_NON_COPYABLE (R8brainPositionableAudioSource)
};
