#pragma once

#include "agent/client/SolvaranLibraryAgentClient.h"
#include "audio/SolvaranTrackPlayer.h"

#include <condition_variable>
#include <cstdint>
#include <optional>
#include <thread>

/**
    Opens tracks for audition on a thread of its own, so the message thread never waits for a
    slow disk or for the companion application. Only the newest request counts: a newer request or
    a cancel makes every older result disappear (a superseded open still runs to its end, and its
    decoder is destroyed on the loader's thread).

    With a track player in the request the loader also builds and pre-fills the track's read-ahead
    (SolvaranTrackPlayer::prepareTrack), so handing the result to SolvaranTrackPlayer::load on the
    message thread costs nothing.

    Threads: requestLoad, cancel, takeResult, currentPath and shutdown on the message thread; the
    loop on the loader's thread. Every member is guarded by `mutex`; opening runs without it.
    shutdown() must run before the loader is destroyed (the destructor runs it too) and before the
    request's player and agent client go; it interrupts an open in progress that waits for the
    companion application (the open fails) and waits for it to end.

    A track opened through the agent carries its stream's interrupt (LoadedTrack::interruptReads),
    so the player can end a read that waits for the application when it has to stop the track.
*/
class SolvaranPlaybackLoader
{
public:
    using LoadedTrack = SolvaranLoadedTrack;

    struct Request
    {
        std::uint64_t generation = 0;                        // stamped by requestLoad
        juce::String path;                                   // also the path reported back
        juce::String trackReference;                         // the agent's track id, or empty
        SolvaranLibraryAgentClient* agentClient = nullptr;   // null: open `path` as a local file
        double playbackRate = 1.0;                           // carried through unchanged
        const SolvaranTrackPlayer* player = nullptr;         // prepares the track when given
    };

    struct Result
    {
        double playbackRate = 1.0;
        LoadedTrack track;
    };

    struct Status
    {
        juce::String path;
        double playbackRate = 1.0;
        bool loading = false;
    };

    SolvaranPlaybackLoader();
    ~SolvaranPlaybackLoader();

    /** Replaces any pending request and drops a result not yet taken. */
    void requestLoad (Request request);
    /** Drops the pending request and the result; an open in progress is dropped when it ends. */
    void cancel();
    /** The newest request's result, once; nothing while it is still opening. */
    std::optional<Result> takeResult();
    /** The request in progress: its path and rate, and whether its result is still to be taken. */
    Status currentPath() const;
    /** Ends the thread: drops what is pending and joins it. */
    void shutdown();

private:
    void runLoop();
    static Result open (const Request& request, std::shared_ptr<SolvaranLibraryAgentClient::TrackInterrupt> interrupt);

    mutable std::mutex mutex;
    std::condition_variable_any wakeUp;
    std::optional<Request> pending;
    std::optional<Result> finished;
    std::uint64_t generationCounter = 0;
    juce::String currentRequestPath;
    double currentRate = 1.0;
    bool loading = false;
    bool stopRequested = false;
    std::shared_ptr<SolvaranLibraryAgentClient::TrackInterrupt> openInterrupt;   // of the open in progress
    std::thread thread;

    JUCE_DECLARE_NON_COPYABLE (SolvaranPlaybackLoader)
};
