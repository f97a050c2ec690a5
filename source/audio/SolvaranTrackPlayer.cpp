#include "audio/SolvaranTrackPlayer.h"

#include <cmath>

namespace
{
    const char* const fileMissingError = "Audio file does not exist";
    const char* const streamMissingError = "Audio stream is unavailable";
    const char* const unreadableError = "Unsupported or unreadable audio file";
    const char* const badRateError = "Playback rate must be positive";

    constexpr int prefillTimeoutMilliseconds = 500;
    constexpr int fadeOutSamples = 256;
    constexpr double prefillSeconds = 0.25;
}

//==============================================================================
SolvaranLoadedTrack::SolvaranLoadedTrack() = default;
SolvaranLoadedTrack::SolvaranLoadedTrack (SolvaranLoadedTrack&&) noexcept = default;
SolvaranLoadedTrack& SolvaranLoadedTrack::operator= (SolvaranLoadedTrack&&) noexcept = default;
SolvaranLoadedTrack::~SolvaranLoadedTrack() = default;

SolvaranLoadedTrack::Chain::~Chain()
{
    readAhead.reset();
    resampler.reset();
    readerSource.reset();
}

juce::PositionableAudioSource& SolvaranLoadedTrack::Chain::output() noexcept
{
    if (readAhead != nullptr)
        return *readAhead;

    return *resampler;
}

namespace
{
    // Formats are tried in this order: the one the path's extension names, then every other one,
    // the MP3 reader last. The MP3 reader takes almost any bytes for frames (an Ogg Opus stream
    // among them) and would turn them into noise.
    std::unique_ptr<juce::AudioFormatReader> createReaderFor (const juce::String& path,
                                                              std::unique_ptr<juce::InputStream> stream)
    {
        juce::AudioFormatManager formats;
        registerPluginAudioFormats (formats);

        juce::Array<juce::AudioFormat*> order;
        const auto name = path.fromLastOccurrenceOf ("/", false, false);
        if (name.containsChar ('.'))
            if (auto* named = formats.findFormatForFileExtension (name.fromLastOccurrenceOf (".", true, false)))
                order.add (named);

        for (auto* format : formats)
            if (dynamic_cast<juce::MP3AudioFormat*> (format) == nullptr)
                order.addIfNotAlreadyThere (format);

        for (auto* format : formats)
            order.addIfNotAlreadyThere (format);

        const auto origin = stream->getPosition();

        for (auto* format : order)
        {
            stream->setPosition (origin);

            if (auto* reader = format->createReaderFor (stream.get(), false))
            {
                stream.release();   // the reader owns it now
                return std::unique_ptr<juce::AudioFormatReader> (reader);
            }
        }

        return {};
    }
}

SolvaranLoadedTrack openAudioFileReader (const juce::File& file)
{
    if (! file.existsAsFile())
    {
        SolvaranLoadedTrack track;
        track.path = file.getFullPathName();
        track.error = fileMissingError;
        return track;
    }

    return openAudioStreamReader (file.getFullPathName(), file.createInputStream());
}

SolvaranLoadedTrack openAudioStreamReader (const juce::String& path, std::unique_ptr<juce::InputStream> stream)
{
    SolvaranLoadedTrack track;
    track.path = path;

    if (stream == nullptr)
    {
        track.error = streamMissingError;
        return track;
    }

    track.reader = createReaderFor (path, std::move (stream));

    if (track.reader == nullptr)
        track.error = unreadableError;
    else
        track.sampleRate = track.reader->sampleRate;

    return track;
}

//==============================================================================
SolvaranTrackPlayer::ReadAheadSource::ReadAheadSource (juce::PositionableAudioSource& s, int channelCount,
                                                       int waitMs, double seconds, std::function<void()> interrupt,
                                                       std::function<juce::String()> failure)
    : juce::Thread ("Solvaran track read-ahead"),
      source (s),
      numChannels (juce::jmax (1, channelCount)),
      readAheadSeconds (juce::jmax (0.0, seconds)),
      waitMilliseconds (juce::jmax (1, waitMs)),
      interruptReads (std::move (interrupt)),
      readFailure (std::move (failure)),
      totalLength (s.getTotalLength()),
      playPosition (s.getNextReadPosition())
{
}

SolvaranTrackPlayer::ReadAheadSource::~ReadAheadSource()
{
    // Nothing will play from it any more: a read that waits need not finish.
    stopReader();
}

void SolvaranTrackPlayer::ReadAheadSource::signalStop()
{
    retired = true;
    signalThreadShouldExit();
    notify();
}

void SolvaranTrackPlayer::ReadAheadSource::stopReader()
{
    signalThreadShouldExit();
    notify();

    if (isThreadRunning() && interruptReads)
        interruptReads();

    stopThread (-1);
}

bool SolvaranTrackPlayer::ReadAheadSource::requestSetup (const Setup& setup)
{
    {
        const std::lock_guard<std::mutex> lock (setupMutex);

        if (wanted == setup)
            return false;

        wanted = setup;
        setupPending = true;
    }

    // A local read ends soon and is waited for. A read through another process may wait for an
    // application that does not answer: the thread makes the change once that read has ended,
    // and the caller, a host's thread, goes on at once.
    std::unique_lock<std::mutex> sourceLock (sourceMutex, std::defer_lock);

    if (readsThroughAnotherProcess())
        (void) sourceLock.try_lock();
    else
        sourceLock.lock();

    if (sourceLock.owns_lock())
        applyWantedSetup();

    notify();
    return true;
}

void SolvaranTrackPlayer::ReadAheadSource::applyWantedSetup()
{
    Setup target;

    {
        const std::lock_guard<std::mutex> lock (setupMutex);
        target = wanted;
        setupPending = false;
    }

    // Released and prepared again for the same output while a read was under way: the ring still
    // holds the right audio, and the track plays on from it.
    if (target == applied)
        return;

    applied = target;

    if (! target.prepared)
    {
        source.releaseResources();
        const std::lock_guard<std::mutex> lock (ringMutex);
        fifo.setTotalSize (1);

        if (ring.getNumSamples() > 0)
            ring.setSize (0, 0);

        return;
    }

    const auto readAheadFrames = (int) std::ceil (target.sampleRate * readAheadSeconds);
    source.prepareToPlay (maxReadFrames, target.sampleRate);
    totalLength = source.getTotalLength();

    const auto capacity = juce::jmax (4 * target.blockSize, readAheadFrames, minCapacity);
    {
        const std::lock_guard<std::mutex> lock (ringMutex);

        if (ring.getNumChannels() != numChannels || ring.getNumSamples() != capacity + 1)
            ring.setSize (numChannels, capacity + 1);

        fifo.setTotalSize (capacity + 1);
    }

    // Refill from where playback stands unless a seek asks for another place.
    auto none = (juce::int64) -1;
    pendingSeek.compare_exchange_strong (none, playPosition.load());

    if (const auto seek = pendingSeek.load(); seek >= 0)
        applyPendingSeek (seek);

    prefillFrames = (int) juce::jmin ((juce::int64) capacity, (juce::int64) (target.sampleRate * prefillSeconds),
                                      juce::jmax ((juce::int64) 0, totalLength.load() - fillPosition));
}

void SolvaranTrackPlayer::ReadAheadSource::prepareToPlay (int samplesPerBlockExpected, double sampleRate)
{
    if (retired || ! requestSetup ({ true, samplesPerBlockExpected, sampleRate }))
        return;

    if (! isThreadRunning())
        startThread (juce::Thread::Priority::high);

    if (! readsThroughAnotherProcess())
        waitForPrefill();
}

void SolvaranTrackPlayer::ReadAheadSource::waitForPrefill()
{
    const auto started = juce::Time::getMillisecondCounter();

    while (fifo.getNumReady() < prefillFrames.load() && pendingSeek.load() < 0 && ! sourceFailed.load()
           && juce::Time::getMillisecondCounter() - started < (juce::uint32) prefillTimeoutMilliseconds)
        juce::Thread::sleep (1);
}

void SolvaranTrackPlayer::ReadAheadSource::releaseResources()
{
    // A retired source is released by the transport as it lets go of it; its destruction (away
    // from the caller) stops the thread and frees the ring.
    if (retired)
        return;

    requestSetup ({});
}

void SolvaranTrackPlayer::ReadAheadSource::getNextAudioBlock (const juce::AudioSourceChannelInfo& info)
{
    std::unique_lock<std::mutex> lock (ringMutex, std::try_to_lock);

    if (! lock.owns_lock() || pendingSeek.load() >= 0)
    {
        info.clearActiveBufferRegion();
        return;
    }

    const auto count = info.numSamples;
    int start1 = 0, size1 = 0, start2 = 0, size2 = 0;
    fifo.prepareToRead (count, start1, size1, start2, size2);
    const auto got = size1 + size2;

    auto& buffer = *info.buffer;
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
    {
        if (ch >= numChannels)
        {
            buffer.clear (ch, info.startSample, count);
            continue;
        }

        if (size1 > 0)
            buffer.copyFrom (ch, info.startSample, ring, ch, start1, size1);
        if (size2 > 0)
            buffer.copyFrom (ch, info.startSample + size1, ring, ch, start2, size2);
        if (got < count)
            buffer.clear (ch, info.startSample + got, count - got);
    }

    fifo.finishedRead (got);

    // The playhead stops exactly at the end with the last frame played. A block asked for after
    // that counts whole, so the position passes the end and the transport sees the stream finish
    // (it stops only past the length). Before the end, an underrun advances only by what was played.
    const auto position = playPosition.load();
    const auto advance = got == 0 && position >= totalLength ? count : got;
    playPosition.store (position + advance);
}

void SolvaranTrackPlayer::ReadAheadSource::setNextReadPosition (juce::int64 newPosition)
{
    newPosition = juce::jmax ((juce::int64) 0, newPosition);

    if (pendingSeek.load() < 0 && newPosition == playPosition.load())
        return;

    pendingSeek.store (newPosition);
    notify();
}

juce::int64 SolvaranTrackPlayer::ReadAheadSource::getNextReadPosition() const
{
    const auto seek = pendingSeek.load();
    return seek >= 0 ? seek : playPosition.load (std::memory_order_relaxed);
}

juce::int64 SolvaranTrackPlayer::ReadAheadSource::getTotalLength() const
{
    return totalLength;
}

void SolvaranTrackPlayer::ReadAheadSource::run()
{
    while (! threadShouldExit())
    {
        bool prepared = false;

        {
            const std::lock_guard<std::mutex> lock (sourceMutex);
            applyWantedSetup();
            prepared = applied.prepared;

            if (prepared)
            {
                if (const auto seek = pendingSeek.load(); seek >= 0)
                    applyPendingSeek (seek);

                fillRing();
            }
        }

        // Released: nothing to read until the next prepareToPlay wakes the thread.
        wait (prepared ? waitMilliseconds : -1);
    }
}

void SolvaranTrackPlayer::ReadAheadSource::applyPendingSeek (juce::int64 position)
{
    {
        const std::lock_guard<std::mutex> lock (ringMutex);
        fifo.reset();
        playPosition.store (position);

        // A newer seek that arrived meanwhile stays pending and is applied next.
        auto expected = position;
        pendingSeek.compare_exchange_strong (expected, -1);
    }

    fillPosition = position;
    source.setNextReadPosition (position);
}

void SolvaranTrackPlayer::ReadAheadSource::fillRing()
{
    // A new output that is wanted goes before further reads.
    while (! threadShouldExit() && pendingSeek.load() < 0 && ! sourceFailed.load() && ! setupPending.load())
    {
        const auto count = (int) juce::jmin (totalLength.load() - fillPosition, (juce::int64) fifo.getFreeSpace(),
                                             (juce::int64) maxReadFrames);
        if (count < 1)
            return;

        int start1 = 0, size1 = 0, start2 = 0, size2 = 0;
        fifo.prepareToWrite (count, start1, size1, start2, size2);
        readIntoRing (start1, size1);
        readIntoRing (start2, size2);

        // The frames read belong to the old position.
        if (pendingSeek.load() >= 0)
            return;

        // What a failed read delivered is the decoder's silence for audio it never got: it is
        // not the track, so it is not played.
        if (readFailure != nullptr && readFailure().isNotEmpty())
        {
            sourceFailed = true;
            return;
        }

        fifo.finishedWrite (size1 + size2);
        fillPosition += size1 + size2;
    }
}

void SolvaranTrackPlayer::ReadAheadSource::readIntoRing (int start, int count)
{
    if (count > 0)
        source.getNextAudioBlock (juce::AudioSourceChannelInfo (&ring, start, count));
}

//==============================================================================
/** Destroys chains handed to it on a thread of its own, in order; its destructor waits for all. */
class SolvaranTrackPlayer::ChainDisposal
{
public:
    ChainDisposal() : thread ([this] { run(); }) {}

    ~ChainDisposal()
    {
        {
            std::lock_guard<std::mutex> lock (mutex);
            ending = true;
        }

        wake.notify_all();
        thread.join();
    }

    void dispose (std::unique_ptr<SolvaranLoadedTrack::Chain> chain)
    {
        {
            std::lock_guard<std::mutex> lock (mutex);
            chains.push_back (std::move (chain));
        }

        wake.notify_all();
    }

private:
    void run()
    {
        std::unique_lock<std::mutex> lock (mutex);

        for (;;)
        {
            wake.wait (lock, [this] { return ending || ! chains.empty(); });

            if (chains.empty())
                return;

            auto chain = std::move (chains.front());
            chains.pop_front();
            lock.unlock();
            chain.reset();
            lock.lock();
        }
    }

    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::unique_ptr<SolvaranLoadedTrack::Chain>> chains;
    bool ending = false;
    std::thread thread;   // last: starts once the members above exist
};

SolvaranTrackPlayer::SolvaranTrackPlayer() = default;

SolvaranTrackPlayer::~SolvaranTrackPlayer()
{
    unload();
    disposal.reset();
}

juce::String SolvaranTrackPlayer::buildChain (SolvaranLoadedTrack& track, double rate) const
{
    if (track.reader == nullptr)
        return track.error.isNotEmpty() ? track.error : juce::String (unreadableError);

    if (track.error.isNotEmpty())
        return track.error;

    if (! std::isfinite (rate) || rate <= 0.0)
        return badRateError;

    auto built = std::make_unique<SolvaranLoadedTrack::Chain>();

    // The converter knows its length only once prepared for an output rate; the file knows it now.
    if (track.sampleRate > 0.0)
        built->lengthSeconds = (double) track.reader->lengthInSamples / (track.sampleRate * rate);

    built->readerSource = std::make_unique<juce::AudioFormatReaderSource> (track.reader.release(), true);
    built->resampler = std::make_unique<R8brainPositionableAudioSource> (*built->readerSource, channels,
                                                                         track.sampleRate * rate);
    if (readAheadSeconds > 0.0)
        built->readAhead = std::make_unique<ReadAheadSource> (*built->resampler, channels,
                                                              readAheadWaitMilliseconds, readAheadSeconds,
                                                              track.interruptReads, track.readFailure);

    track.prepared = std::move (built);
    track.preparedRate = rate;
    return {};
}

juce::String SolvaranTrackPlayer::prepareTrack (SolvaranLoadedTrack& track, double rate) const
{
    if (track.prepared != nullptr)
        return {};

    if (auto error = buildChain (track, rate); error.isNotEmpty())
        return error;

    const auto sampleRate = outputSampleRate.load();
    const auto blockSize = outputBlockSize.load();

    if (sampleRate > 0.0 && blockSize > 0)
    {
        track.prepared->output().prepareToPlay (blockSize, sampleRate);

        // On the loader's thread the first audio may be waited for, also from the application.
        if (track.prepared->readAhead != nullptr)
            track.prepared->readAhead->waitForPrefill();
    }

    return {};
}

juce::String SolvaranTrackPlayer::load (SolvaranLoadedTrack&& loaded, double rate)
{
    unload();

    auto track = std::move (loaded);

    // A track the loader prepared plays at the rate it was prepared for.
    if (track.prepared != nullptr)
        rate = track.preparedRate;
    else if (auto error = buildChain (track, rate); error.isNotEmpty())
        return error;

    chain = std::move (track.prepared);

    {
        // The transport prepares the source when it has been prepared itself; a chain the loader
        // prepared for the same settings returns from that at once.
        const std::lock_guard<std::mutex> lock (transportMutex);
        transport.setSource (&chain->output(), 0, nullptr, 0.0, channels);
    }

    rampResetPending = true;
    currentPath = track.path;
    playbackRate = rate;
    return {};
}

void SolvaranTrackPlayer::prepareToPlay (int samplesPerBlock, int numChannels, double sampleRate)
{
    {
        const std::lock_guard<std::mutex> lock (transportMutex);
        transport.prepareToPlay (samplesPerBlock, sampleRate);
    }

    gainStage.prepare (numChannels, sampleRate);
    outputBlockSize = samplesPerBlock;
    outputSampleRate = sampleRate;
    rampResetPending = true;
}

void SolvaranTrackPlayer::releaseResources()
{
    {
        const std::lock_guard<std::mutex> lock (transportMutex);
        transport.releaseResources();
    }

    outputSampleRate = 0.0;
}

void SolvaranTrackPlayer::stopTransport()
{
    // The transport's own stop would wait (up to a second) for the audio thread to fade a block
    // out, and a host may have stopped calling its audio thread altogether. So the transport is
    // left running and simply no longer rendered: the next block that comes, if one does, fades
    // the track out, and the player stays active until then so the processor renders that block.
    // The fade is flagged before playback ends, so the audio thread always finds one of the two.
    if (playing.load())
    {
        fadeOutPending = true;
        playing = false;
    }
}

void SolvaranTrackPlayer::unload()
{
    stopTransport();
    fadeOutPending = false;   // nothing left to fade once the source is gone
    rewound = false;

    // Retired before the transport lets go of it, so its release does not wait for the thread.
    if (chain != nullptr && chain->readAhead != nullptr)
        chain->readAhead->signalStop();

    {
        const std::lock_guard<std::mutex> lock (transportMutex);
        transport.setSource (nullptr);
    }

    if (chain != nullptr)
    {
        if (disposal == nullptr)
            disposal = std::make_unique<ChainDisposal>();

        disposal->dispose (std::move (chain));
    }

    currentPath.clear();
    playbackRate = 1.0;
}

void SolvaranTrackPlayer::play()
{
    if (chain == nullptr)
        return;

    const std::lock_guard<std::mutex> lock (transportMutex);

    if (rewound || transport.hasStreamFinished())
        transport.setPosition (0.0);

    rewound = false;
    fadeOutPending = false;
    transport.start();   // nothing to do when only paused: the transport never stopped
    playing = true;
    rampResetPending = true;
}

void SolvaranTrackPlayer::pause()
{
    stopTransport();
}

void SolvaranTrackPlayer::stop()
{
    // The return to the start is made when playback starts again, so that a fade-out still to
    // come fades the audio that was playing rather than a seek's silence.
    stopTransport();
    rewound = true;
}

bool SolvaranTrackPlayer::hasFinished()
{
    const std::lock_guard<std::mutex> lock (transportMutex);
    return chain != nullptr && ! rewound && transport.hasStreamFinished();
}

double SolvaranTrackPlayer::getPositionSeconds()
{
    if (rewound)
        return 0.0;

    const std::lock_guard<std::mutex> lock (transportMutex);
    return transport.getCurrentPosition();
}

juce::String SolvaranTrackPlayer::getFailure() const
{
    if (chain == nullptr || chain->readAhead == nullptr)
        return {};

    return chain->readAhead->getSourceFailure();
}

double SolvaranTrackPlayer::getLengthSeconds()
{
    return chain != nullptr ? chain->lengthSeconds : 0.0;
}

void SolvaranTrackPlayer::setPositionSeconds (double seconds)
{
    const std::lock_guard<std::mutex> lock (transportMutex);

    // A seek lands inside the track: before its start is its start, past its end its end.
    rewound = false;
    const auto length = juce::jmax (0.0, transport.getLengthInSeconds());
    transport.setPosition (std::isfinite (seconds) ? juce::jlimit (0.0, length, seconds) : 0.0);
}

void SolvaranTrackPlayer::renderNextBlock (juce::AudioBuffer<float>& buffer) noexcept
{
    buffer.clear();   // does nothing when already marked clear

    {
        std::unique_lock<std::mutex> lock (transportMutex, std::try_to_lock);

        if (lock.owns_lock())
        {
            if (playing.load())
            {
                transport.getNextAudioBlock (juce::AudioSourceChannelInfo (buffer));
            }
            else if (fadeOutPending.exchange (false))
            {
                // The block after a pause or stop: the track fades out over its first samples.
                transport.getNextAudioBlock (juce::AudioSourceChannelInfo (buffer));
                const auto fade = juce::jmin (fadeOutSamples, buffer.getNumSamples());

                for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
                    buffer.applyGainRamp (ch, 0, fade, 1.0f, 0.0f);

                if (buffer.getNumSamples() > fade)
                    buffer.clear (fade, buffer.getNumSamples() - fade);
            }
        }
    }

    const auto target = rampTarget.load();

    if (rampResetPending.exchange (false))
        gainStage.reset (target);

    gainStage.processBlocks (buffer, target);
}
