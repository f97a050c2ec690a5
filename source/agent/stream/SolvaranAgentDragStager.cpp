/*
 * Copies the tracks of a drag on a worker thread and lets the drag wait a short time for the
 * result. begin and take hand a job to post, run moves it from pending to running and then to
 * finished, and take waits for the outcome with its job's generation. The mutex guards these three
 * slots but is released during the copy. A finished outcome is kept, so a later drag of the same
 * tracks can use its files.
 */
#include "agent/stream/SolvaranAgentDragStager.h"

#include <chrono>

const char* const SolvaranAgentDragStager::notAnsweringText
    = "ZOV Solvaran DJ does not answer, so the track audio could not be prepared for the host";
const char* const SolvaranAgentDragStager::stillCopyingText
    = "The track audio is still being copied from ZOV Solvaran DJ; drag the track again in a moment";

SolvaranAgentDragStager::SolvaranAgentDragStager (SolvaranLibraryAgentClient* c, SolvaranAgentDragStaging::TrackLookup findAgentTrack)
    : client (c), staging (c, std::move (findAgentTrack))
{
    // Without a client no thread is started, and the destructor's joinable test then skips the
    // join.
    if (client != nullptr)
        thread = std::thread ([this] { run(); });
}

SolvaranAgentDragStager::~SolvaranAgentDragStager()
{
    {
        const std::lock_guard<std::mutex> lock (mutex);
        stopping = true;
        pending.reset();

        // Raised under the mutex, where run sets and clears the pointer, so it cannot vanish in
        // between. A job is either not yet taken, and then never starts, or has its interrupt
        // here.
        if (runningInterrupt != nullptr)
            runningInterrupt->raise();
    }

    changed.notify_all();

    if (thread.joinable())
        thread.join();
}

// Keeps order and duplicates, so the same tracks dragged in another order count as a different
// job.
juce::StringArray SolvaranAgentDragStager::trackIdsOf (const std::vector<SolvaranAgentTrackEntry>& entries)
{
    juce::StringArray ids;

    for (const auto& entry : entries)
        ids.add (entry.trackId);

    return ids;
}

// With A running as generation 1, posting B queues it as 2, and posting C replaces it as 3, so B
// is never copied. Posting A again meanwhile returns 1 and queues nothing.
std::uint64_t SolvaranAgentDragStager::post (std::vector<SolvaranAgentTrackEntry> entries)
{
    const auto ids = trackIdsOf (entries);

    if (running.has_value() && trackIdsOf (running->entries) == ids)
        return running->generation;

    if (! pending.has_value() || trackIdsOf (pending->entries) != ids)
    {
        // Only the newest drag is wanted: one that was never started gives way.
        pending = Job { ++nextGeneration, std::move (entries) };
        changed.notify_all();
    }

    return pending->generation;
}

void SolvaranAgentDragStager::begin (const juce::var& description)
{
    std::vector<SolvaranAgentTrackEntry> entries;

    // An error is dropped silently here because take looks the tracks up again and returns it.
    if (client == nullptr || staging.findDragTracks (description, entries).isNotEmpty())
        return;

    const std::lock_guard<std::mutex> lock (mutex);

    if (finished.has_value() && finished->error.isEmpty() && finished->trackIds == trackIdsOf (entries))
        return;

    post (std::move (entries));
}

juce::String SolvaranAgentDragStager::take (const juce::var& description, juce::StringArray& files)
{
    files.clear();

    if (client == nullptr)
        return staging.stageAgentTracksForDrag (description, files);

    std::vector<SolvaranAgentTrackEntry> entries;

    if (const auto error = staging.findDragTracks (description, entries); error.isNotEmpty())
        return error;

    // Taken before post moves the entries away.
    const auto ids = trackIdsOf (entries);
    const auto allExist = [] (const juce::StringArray& paths)
    {
        for (const auto& path : paths)
            if (! juce::File (path).existsAsFile())
                return false;

        return true;
    };

    const auto waitStart = juce::Time::getMillisecondCounterHiRes();
    std::unique_lock<std::mutex> lock (mutex);

    // Staged before (by this drag's start, or an earlier drag of the same tracks) and still there.
    if (finished.has_value() && finished->error.isEmpty() && finished->trackIds == ids && allExist (finished->files))
    {
        files = finished->files;
        return {};
    }

    // Anything else (a failure, files gone) is tried again; a copy under way is waited for.
    const auto generation = post (std::move (entries));
    // Matching the generation keeps an older outcome, such as the failure that led to this retry,
    // from being taken for the new one.
    const auto done = [&] { return finished.has_value() && finished->generation == generation; };

    if (changed.wait_for (lock, std::chrono::milliseconds (dragWaitMs), done))
    {
        if (finished->error.isNotEmpty())
            return finished->error;

        files = finished->files;
        return {};
    }

    // Anything heard since the wait began means the copy is alive: with a start of 5000, last
    // heard at 4900 gives the first text and 5200 the second.
    return client->getLastHeardTime() < waitStart ? juce::String (notAnsweringText) : juce::String (stillCopyingText);
}

void SolvaranAgentDragStager::run()
{
    std::unique_lock<std::mutex> lock (mutex);

    for (;;)
    {
        changed.wait (lock, [this] { return stopping || pending.has_value(); });

        if (stopping)
            return;

        running = std::move (pending);
        // Moving from an optional leaves it engaged, so without this reset the loop would take an
        // emptied job next.
        pending.reset();
        auto interrupt = std::make_shared<SolvaranLibraryAgentClient::TrackInterrupt> (*client);
        runningInterrupt = interrupt;
        // A copy to work from without the lock, while running stays set so that post can recognise
        // the same tracks.
        const auto job = *running;
        lock.unlock();

        Outcome outcome;
        outcome.generation = job.generation;
        outcome.trackIds = trackIdsOf (job.entries);
        outcome.error = staging.stageTracks (job.entries, outcome.files, interrupt);

        lock.lock();
        // Cleared and replaced by finished under one lock, so no caller finds the job in neither
        // place and queues it again.
        running.reset();
        runningInterrupt.reset();
        finished = std::move (outcome);
        changed.notify_all();
    }
}
