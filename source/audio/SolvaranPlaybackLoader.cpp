/*
 * Runs one worker thread that turns the newest load request into an opened, optionally pre-filled
 * track. A request waits in `pending`, is moved out by runLoop, opened with the mutex released,
 * and its result is parked in `finished` until takeResult collects it. Each request or cancel
 * raises `generationCounter`, and a result is kept only if its request still carries the current
 * number. Path, rate and `loading` describe the newest request and return to their defaults when
 * it is taken or cancelled.
 */
#include "audio/SolvaranPlaybackLoader.h"

SolvaranPlaybackLoader::SolvaranPlaybackLoader()
    : thread ([this] { runLoop(); })
{
}

SolvaranPlaybackLoader::~SolvaranPlaybackLoader()
{
    shutdown();
}

void SolvaranPlaybackLoader::requestLoad (Request request)
{
    // Declared outside the locked scope, so the old result is destroyed only after the mutex is
    // released.
    std::optional<Result> dropped;
    {
        const std::lock_guard<std::mutex> lock (mutex);
        request.generation = ++generationCounter;
        dropped.swap (finished);
        // The path is copied before the request is moved into `pending` below.
        currentRequestPath = request.path;
        currentRate = request.playbackRate;
        loading = true;
        pending = std::move (request);
    }

    wakeUp.notify_one();
}

void SolvaranPlaybackLoader::cancel()
{
    std::optional<Result> dropped;
    std::optional<Request> droppedRequest;
    {
        const std::lock_guard<std::mutex> lock (mutex);
        // Makes an open in progress stale even though no new request follows.
        ++generationCounter;
        dropped.swap (finished);
        droppedRequest.swap (pending);
        currentRequestPath.clear();
        loading = false;
        currentRate = 1.0;
    }
}

std::optional<SolvaranPlaybackLoader::Result> SolvaranPlaybackLoader::takeResult()
{
    const std::lock_guard<std::mutex> lock (mutex);

    if (! finished.has_value())
        return std::nullopt;

    std::optional<Result> result;
    // Swapping leaves `finished` empty; moving from it would leave it engaged, and the next call
    // would return a hollow result.
    result.swap (finished);
    currentRequestPath.clear();
    loading = false;
    currentRate = 1.0;
    return result;
}

SolvaranPlaybackLoader::Status SolvaranPlaybackLoader::currentPath() const
{
    const std::lock_guard<std::mutex> lock (mutex);
    return { currentRequestPath, currentRate, loading };
}

void SolvaranPlaybackLoader::shutdown()
{
    std::optional<Result> dropped;
    std::shared_ptr<SolvaranLibraryAgentClient::TrackInterrupt> interrupt;
    {
        const std::lock_guard<std::mutex> lock (mutex);
        stopRequested = true;
        pending.reset();
        dropped.swap (finished);
        // The copy keeps the interrupt alive after runLoop resets its own; it is null when no
        // agent open is in progress.
        interrupt = openInterrupt;
    }

    wakeUp.notify_all();

    if (interrupt != nullptr)
        interrupt->raise();

    // A second call, such as the destructor's after an explicit shutdown, finds the thread already
    // joined.
    if (thread.joinable())
        thread.join();
}

SolvaranPlaybackLoader::Result SolvaranPlaybackLoader::open (const Request& request,
                                                             std::shared_ptr<SolvaranLibraryAgentClient::TrackInterrupt> interrupt)
{
    Result result;
    result.playbackRate = request.playbackRate;

    if (request.agentClient == nullptr)
    {
        result.track = openAudioFileReader (juce::File (request.path));
    }
    else
    {
        juce::String error;
        auto stream = request.agentClient->openTrackStream (request.trackReference, error, interrupt);

        if (stream != nullptr)
        {
            result.track = openAudioStreamReader (request.path, std::move (stream));
            result.track.interruptReads = [interrupt] { interrupt->raise(); };
            result.track.readFailure = [interrupt] { return interrupt->getFailure(); };

            // A header read that got no answer is the link's failure, not a damaged file: the
            // stream has kept why its read failed.
            if (result.track.reader == nullptr && interrupt != nullptr && interrupt->getFailure().isNotEmpty())
                result.track.error = interrupt->getFailure();
        }
        else
        {
            result.track.path = request.path;
            result.track.error = error;
        }
    }

    // Building and pre-filling the read-ahead here keeps that work off the message thread. A
    // failure leaves the decoder in the track, and SolvaranTrackPlayer::load reports the error.
    if (request.player != nullptr && result.track.reader != nullptr && result.track.error.isEmpty())
        request.player->prepareTrack (result.track, request.playbackRate);

    return result;
}

void SolvaranPlaybackLoader::runLoop()
{
    // Results that are dropped are destroyed outside the lock: a prepared track stops its
    // read-ahead thread on the way out.
    for (;;)
    {
        std::unique_lock<std::mutex> lock (mutex);

        while (! stopRequested && ! pending.has_value())
            wakeUp.wait (lock);

        if (stopRequested)
            return;

        const auto request = std::move (*pending);
        // A moved-from optional still has a value, so without this the loop would open an emptied
        // request again.
        pending.reset();

        // Set under the same lock as the stop check, so shutdown either prevents this open or
        // finds its interrupt.
        if (request.agentClient != nullptr)
            openInterrupt = std::make_shared<SolvaranLibraryAgentClient::TrackInterrupt> (*request.agentClient);

        const auto interrupt = openInterrupt;
        lock.unlock();

        std::optional<Result> result (open (request, interrupt));

        lock.lock();
        openInterrupt.reset();
        const auto stop = stopRequested;

        // If request 1 is still opening when request 2 arrives, the counter is 2 and result 1
        // stays in the local, to be destroyed below.
        if (! stop && request.generation == generationCounter)
            result.swap (finished);   // the one replaced, if any, is dropped below

        lock.unlock();
        result.reset();

        if (stop)
            return;
    }
}
