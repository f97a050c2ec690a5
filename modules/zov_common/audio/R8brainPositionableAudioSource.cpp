/*
 * Serves audio at the caller's rate by pulling blocks from a wrapped source at its own rate and
 * converting them one channel at a time. getNextAudioBlock() alternates between
 * takePendingOutput(), which hands out converted samples, and pullAndResample(), which runs once
 * those are used up. The channels move in lockstep, so the first one's counts speak for them all.
 * The private helpers expect the caller to hold the mutex, which is not recursive. prepareToPlay()
 * has to run before audio flows; an empty resampler list then means that the rates match and
 * blocks pass straight through.
 */
namespace
{
    constexpr int smallestSourceBlock = 2048;
    // Keeps the scaled block size within int range before the cast in sourceBlockSizeFor().
    constexpr double largestSourceBlock = 1 << 24;
}

R8brainPositionableAudioSource::R8brainPositionableAudioSource (juce::PositionableAudioSource& wrapped, int channels,
                                                                double rate)
    : sourceSampleRate (rate),
      numChannels (std::max (1, channels)),
      source (wrapped),
      position (wrapped.getNextReadPosition()),
      looping (wrapped.isLooping())
{
}

R8brainPositionableAudioSource::~R8brainPositionableAudioSource() = default;

bool R8brainPositionableAudioSource::ratesDiffer() const noexcept
{
    // Unequal, or either not a number.
    return ! (targetSampleRate == sourceSampleRate);
}

// Scales by the ratio of the rates and rounds to the nearest sample: output position 48000 at
// 48000 Hz is source position 44100 at 44100 Hz. Until a positive target rate is known, positions
// pass through unscaled.
juce::int64 R8brainPositionableAudioSource::toSourcePosition (juce::int64 outputPosition) const noexcept
{
    if (targetSampleRate > 0.0 && ratesDiffer())
        return (juce::int64) std::llround ((double) outputPosition * sourceSampleRate / targetSampleRate);

    return outputPosition;
}

juce::int64 R8brainPositionableAudioSource::toOutputPosition (juce::int64 sourcePosition) const noexcept
{
    if (targetSampleRate > 0.0 && ratesDiffer())
        return (juce::int64) std::llround ((double) sourcePosition * targetSampleRate / sourceSampleRate);

    return sourcePosition;
}

// Sizes the source block so that it covers the caller's block once converted. A request for 512 is
// raised to 2048; from 96000 to 48000 Hz that doubles to 4096, while from 44100 to 48000 Hz the
// scaled 1882 is raised back to 2048.
int R8brainPositionableAudioSource::sourceBlockSizeFor (int samplesPerBlockExpected) const noexcept
{
    const auto base = std::max (samplesPerBlockExpected, smallestSourceBlock);

    if (targetSampleRate > 0.0)
        return std::max (smallestSourceBlock,
                         (int) std::min (largestSourceBlock, std::ceil ((double) base * sourceSampleRate / targetSampleRate)));

    return base;
}

void R8brainPositionableAudioSource::prepareToPlay (int samplesPerBlockExpected, double sampleRate)
{
    std::lock_guard<std::mutex> guard (lock);

    // Set first, because sourceBlockSizeFor(), ratesDiffer() and resetStream() all read it.
    targetSampleRate = sampleRate;
    sourceBlockSize = sourceBlockSizeFor (samplesPerBlockExpected);
    source.prepareToPlay (sourceBlockSize, sourceSampleRate);
    resamplers.clear();

    if (ratesDiffer())
    {
        for (int ch = 0; ch < numChannels; ++ch)
        {
            auto& state = resamplers.emplace_back();
            state.resampler = std::make_unique<PluginResampler> (sourceSampleRate, targetSampleRate, sourceBlockSize);
        }

        inputBuffer.setSize (numChannels, sourceBlockSize, false, false, true);
        resampleBuffer.setSize (numChannels, sourceBlockSize, false, false, true);
    }
    else
    {
        inputBuffer.setSize (0, 0);
        resampleBuffer.setSize (0, 0);
    }

    prepared = true;
    resetStream();
}

void R8brainPositionableAudioSource::releaseResources()
{
    std::lock_guard<std::mutex> guard (lock);

    source.releaseResources();
    resamplers.clear();
    inputBuffer.setSize (0, 0);
    resampleBuffer.setSize (0, 0);
    sourceBlockSize = 0;
    // Without this flag the empty resampler list would look like equal rates, and blocks would be
    // pulled from the released source. The target rate stays, so positions and lengths still
    // convert.
    prepared = false;
}

void R8brainPositionableAudioSource::dropPendingOutput()
{
    for (auto& state : resamplers)
    {
        if (state.resampler != nullptr)
            state.resampler->clear();

        state.pending = nullptr;
        state.pendingRead = state.pendingCount = 0;
    }

    // Both count from the start of a fresh stream, which is how pullAndResample() asks the
    // resampler for its needs, so they restart whenever the resamplers are cleared.
    inputFed = outputTaken = 0;
}

void R8brainPositionableAudioSource::resetStream()
{
    dropPendingOutput();
    source.setNextReadPosition (toSourcePosition (position));
}

void R8brainPositionableAudioSource::getNextAudioBlock (const juce::AudioSourceChannelInfo& info)
{
    if (info.buffer == nullptr || info.numSamples <= 0)
        return;

    std::lock_guard<std::mutex> guard (lock);
    auto& buffer = *info.buffer;

    if (! prepared)
    {
        info.clearActiveBufferRegion();
        // Time still moves on while unprepared; prepareToPlay() later seeks the source to wherever
        // this has arrived.
        position += info.numSamples;
        return;
    }

    if (resamplers.empty())
    {
        source.getNextAudioBlock (info);

        for (int ch = numChannels; ch < buffer.getNumChannels(); ++ch)
            buffer.clear (ch, info.startSample, info.numSamples);

        position += info.numSamples;
        return;
    }

    // Silence first: channels beyond numChannels and samples past the end of the source are not
    // written below.
    info.clearActiveBufferRegion();

    // A rate the converter cannot work with (zero, negative, not a number) gives silence rather
    // than a loop that waits forever for output.
    if (! resamplers.front().resampler->isValid())
    {
        position += info.numSamples;
        return;
    }

    auto wanted = info.numSamples;

    if (! looping)
    {
        // With 48000 output samples in total and the position at 47900, a request for 512 converts
        // 100 and leaves 412 silent. After a seek past the end the remainder is negative and
        // nothing is converted.
        const auto remaining = toOutputPosition (source.getTotalLength()) - position;
        wanted = remaining < 0 ? 0 : (int) std::min<juce::int64> (remaining, info.numSamples);
    }

    for (int produced = 0; produced < wanted;)
    {
        const auto taken = takePendingOutput (buffer, info.startSample + produced, wanted - produced);
        produced += taken;

        // One pull may yield no output while the resampler is still filling, so the loop simply
        // tries again.
        if (taken <= 0)
            pullAndResample (wanted - produced);
    }

    position += info.numSamples;
}

int R8brainPositionableAudioSource::takePendingOutput (juce::AudioBuffer<float>& buffer, int startSample, int asked)
{
    auto& first = resamplers.front();
    const auto n = std::min (asked, first.pendingCount - first.pendingRead);

    if (n <= 0)
        return 0;

    const auto channels = std::min (buffer.getNumChannels(), numChannels);

    for (int ch = 0; ch < channels; ++ch)
    {
        auto& state = resamplers[(size_t) ch];
        auto* out = buffer.getWritePointer (ch, startSample);
        const auto* in = state.pending + state.pendingRead;

        for (int i = 0; i < n; ++i)
            out[i] = (float) in[i];
    }

    // Channels that the caller's buffer has no room for are advanced too, or they would fall out
    // of step with the first.
    for (auto& state : resamplers)
    {
        state.pendingRead += n;

        if (state.pendingRead >= state.pendingCount)
        {
            state.pending = nullptr;
            state.pendingRead = state.pendingCount = 0;
        }
    }

    outputTaken += n;
    return n;
}

int R8brainPositionableAudioSource::pullAndResample (int missing)
{
    // Index, counted from the last reset, of the last output sample still missing: 1000 taken and
    // 512 missing give 1511. The sum is made in 64 bits so that it can be clamped before
    // narrowing.
    const auto targetIndex = std::max (0, (int) std::min<juce::int64> ((juce::int64) outputTaken + missing,
                                                                         std::numeric_limits<int>::max()) - 1);
    const auto need = resamplers.front().resampler->getInLenBeforeOutPos (targetIndex) + 1 - inputFed;
    // At least one sample, so that each pull makes progress, and at most what the buffers and
    // resamplers were sized for.
    const auto read = need < 1 ? 1 : std::min (sourceBlockSize, need);

    inputBuffer.clear();
    source.getNextAudioBlock (juce::AudioSourceChannelInfo (&inputBuffer, 0, read));

    for (int ch = 0; ch < numChannels; ++ch)
    {
        const auto* in = inputBuffer.getReadPointer (ch);
        auto* converted = resampleBuffer.getWritePointer (ch);

        for (int i = 0; i < read; ++i)
            converted[i] = (double) in[i];

        auto& state = resamplers[(size_t) ch];
        // The pending pointer leads into memory the resampler owns, so this may run only once the
        // previous output is used up.
        state.pendingCount = state.resampler->process (converted, read, state.pending);
        state.pendingRead = 0;
    }

    inputFed += read;
    return resamplers.front().pendingCount;
}

void R8brainPositionableAudioSource::setNextReadPosition (juce::int64 newPosition)
{
    std::lock_guard<std::mutex> guard (lock);
    position = std::max<juce::int64> (0, newPosition);
    resetStream();
}

juce::int64 R8brainPositionableAudioSource::getNextReadPosition() const
{
    std::lock_guard<std::mutex> guard (lock);
    return position;
}

juce::int64 R8brainPositionableAudioSource::getTotalLength() const
{
    std::lock_guard<std::mutex> guard (lock);
    return toOutputPosition (source.getTotalLength());
}

bool R8brainPositionableAudioSource::isLooping() const
{
    std::lock_guard<std::mutex> guard (lock);
    return looping;
}

void R8brainPositionableAudioSource::setLooping (bool shouldLoop)
{
    std::lock_guard<std::mutex> guard (lock);

    // Setting the same value again must not reach resetStream(), which would throw away converted
    // audio and seek the source.
    if (shouldLoop == looping)
        return;

    looping = shouldLoop;
    source.setLooping (shouldLoop);
    resetStream();
}

void R8brainPositionableAudioSource::setSourceReadPosition (juce::int64 sourcePosition)
{
    std::lock_guard<std::mutex> guard (lock);
    const auto s = std::max<juce::int64> (0, sourcePosition);
    position = toOutputPosition (s);
    dropPendingOutput();
    // Seeks to the exact sample instead of going through resetStream(), which would round twice:
    // from 96000 to 48000 Hz, source sample 3 becomes output 2, which maps back to 4.
    source.setNextReadPosition (s);
}

int R8brainPositionableAudioSource::getSourceSamplesNeeded (int outputSamples)
{
    std::lock_guard<std::mutex> guard (lock);

    if (resamplers.empty())
        return std::max (0, outputSamples);

    // The resampler is asked about the zero-based index of the last sample, and the answer, an
    // index too, becomes a count by adding one.
    if (outputSamples > 0)
        return resamplers.front().resampler->getInLenBeforeOutPos (outputSamples - 1) + 1;

    return 0;
}
