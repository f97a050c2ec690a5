#pragma once

#include "analysis/tempo/BpmEstimator.h"

#include <memory>

/**
    The tempo pass of one file, fed with the file's audio in the order it is read, so that the pass
    can share the reads of another pass instead of decoding the file again.

    It takes blocks of any size and regroups them into blocks of options.bpmReadBlockSize samples;
    each whole block has its channels summed to mono (not averaged; a NaN or infinite sample counts
    as silence), is converted to 44100 Hz when the file has another rate, and goes to the tempo
    estimator. A last block shorter than the block size is never analysed, and once the estimator
    is done the remaining audio is ignored. So whatever block sizes the reads use, the estimator
    sees exactly what a pass reading the file on its own in blocks of bpmReadBlockSize would give
    it, and the tempo is the same to the last bit.

    Order of calls: prepare() once (false: the file gets no tempo, nothing else need be called),
    then add() with consecutive stretches of the file from its start, as long as wantsAudio() says
    so, then finish() once. The options' cancel callback is polled by the estimator; a canceled or
    failed pass ignores further audio and finishes with the empty result. One thread; the object
    keeps a copy of the options' callback, not the options.
*/
class BpmPass
{
public:
    BpmPass();
    ~BpmPass();
    BpmPass (const BpmPass&) = delete;
    BpmPass& operator= (const BpmPass&) = delete;

    /** Sizes the pass for a file of the given facts. False when the file cannot have a tempo
        (invalid facts or block size, too short, no converter for its rate). */
    bool prepare (int numChannels, double sampleRate, juce::int64 lengthInSamples,
                  const SolvaranDetector::Options& options);

    /** The next `count` samples of every channel (`numChannels` pointers, as prepared). False when
        the pass failed or was canceled. */
    bool add (const float* const* channels, int count);

    /** False once the estimator is done, or the pass failed or was canceled: later audio changes
        nothing. */
    bool wantsAudio() const noexcept;

    /** The tempo; the empty result when the pass was not prepared, failed or was canceled. */
    SolvaranDetector::BpmResult finish();

private:
    bool analyseBlock (const float* const* channels);

    BpmEstimator estimator;
    std::unique_ptr<PluginResampler> resampler;
    juce::AudioBuffer<float> pending; // audio of the block being gathered
    std::vector<const float*> channelPointers;
    std::vector<double> mono;
    int blockSize = 0;
    int pendingCount = 0;
    bool prepared = false;
    bool failed = false;
};
