#pragma once

#include "agent/stream/SolvaranAgentDragStaging.h"

#include <condition_variable>
#include <mutex>
#include <thread>

/**
    Stages the agent tracks of a drag out of the plug-in window on a thread of its own, so that
    the drag never holds the window's thread (a host's) while track audio is copied or while the
    companion application keeps it waiting.

    The window starts the staging as the drag starts (begin), and takes the files as the pointer
    leaves the window (take), which waits at most dragWaitMs. Tracks that are ready then go to the
    host. Otherwise the drag is refused at once with its reason: notAnsweringText when the
    application has sent nothing, not even part of a message, during that wait (it hangs, or was
    stopped), stillCopyingText when its audio is still arriving; the copy goes on meanwhile, and a
    later drag of the same tracks takes its files. Failures of the staging itself (no connection, an invalid drag, a
    track that cannot be opened) come back as SolvaranAgentDragStaging says them.

    Without a client (the application) there is nothing to copy: take hands over the local files
    the description names, and begin does nothing.

    Lifecycle: the client must outlive the stager. Destruction ends a copy that waits for the
    application at once (its track interrupt), waits for the thread, then deletes the staging
    folder with the staged files.

    Threads: begin and take on the message thread (they look tracks up through the window's
    index); the copying on the stager's own thread, one drag's tracks at a time.
*/
class SolvaranAgentDragStager
{
public:
    /** The longest a drag's take waits for its files. */
    static constexpr int dragWaitMs = 400;

    static const char* const notAnsweringText;
    static const char* const stillCopyingText;

    SolvaranAgentDragStager (SolvaranLibraryAgentClient* client, SolvaranAgentDragStaging::TrackLookup findAgentTrack);
    ~SolvaranAgentDragStager();

    SolvaranAgentDragStager (const SolvaranAgentDragStager&) = delete;
    SolvaranAgentDragStager& operator= (const SolvaranAgentDragStager&) = delete;

    /** Starts copying the tracks of a drag description, unless they are staged or on their way. */
    void begin (const juce::var& description);

    /** The files of a drag description: empty text on success, else why not (and an empty list). */
    juce::String take (const juce::var& description, juce::StringArray& files);

private:
    struct Job
    {
        std::uint64_t generation = 0;
        std::vector<SolvaranAgentTrackEntry> entries;
    };

    struct Outcome
    {
        std::uint64_t generation = 0;
        juce::StringArray trackIds;
        juce::StringArray files;
        juce::String error;
    };

    static juce::StringArray trackIdsOf (const std::vector<SolvaranAgentTrackEntry>& entries);

    /** Queues the tracks unless the same ones are being copied or queued; the generation of the
        job that stages them. Under `mutex`. */
    std::uint64_t post (std::vector<SolvaranAgentTrackEntry> entries);
    void run();

    SolvaranLibraryAgentClient* const client;
    SolvaranAgentDragStaging staging;   // the stager's thread's, once it runs

    std::mutex mutex;
    std::condition_variable changed;
    std::optional<Job> pending;
    std::optional<Job> running;
    std::optional<Outcome> finished;   // the last job's
    std::shared_ptr<SolvaranLibraryAgentClient::TrackInterrupt> runningInterrupt;
    std::uint64_t nextGeneration = 0;
    bool stopping = false;

    std::thread thread;   // last: starts once the members above exist
};
