#pragma once

#include "agent/stream/SolvaranAgentDragStager.h"
#include "library/coordinator/SolvaranListingIndex.h"
#include "model/records/SolvaranLibraryTrack.h"

#include <memory>
#include <optional>
#include <vector>

/**
    The window's index of the tracks the companion application serves to the plug-in, and the
    staging of those tracks as files for drags out of the window.

    In the plug-in (a client is given) the index of each agent snapshot replaces the last: each
    local track's path key, and the keys of its alias paths, lead to the agent's track id and file
    name. The library coordinator makes that index when the snapshot reaches it, away from the
    message thread (makeServedTrackIndex); the store only takes it. In the application (no
    client) the index stays empty and a track is available when its file exists.

    Lifecycle: construction with a client removes the staging folders that ended processes left
    behind; the destructor deletes this window's staging folder with its contents, and hands the
    index to SolvaranBackgroundRelease. The playback loader must be shut down before the store
    goes (it reads through the same client).

    Threads: the message thread; the copies for drags are made on the stager's thread.
*/
class SolvaranAgentTrackStore
{
public:
    explicit SolvaranAgentTrackStore (SolvaranLibraryAgentClient* client);
    ~SolvaranAgentTrackStore();

    SolvaranAgentTrackStore (const SolvaranAgentTrackStore&) = delete;
    SolvaranAgentTrackStore& operator= (const SolvaranAgentTrackStore&) = delete;

    SolvaranLibraryAgentClient* getClient() const noexcept { return client; }

    /** Replaces the index with one made from a snapshot's tracks (without a client: keeps none).
        The index it replaces is freed away from the calling thread. */
    void adopt (std::shared_ptr<const SolvaranLibrary::ServedTrackIndex> index);

    /** adopt of the index of these tracks, made on the calling thread. */
    void rebuild (const std::vector<SolvaranLibrary::Track>& tracks);

    /** The agent track behind a path or reference, or none. */
    std::optional<SolvaranAgentTrackEntry> findTrackId (const juce::String& reference) const;

    /** With a client: connected and indexed. Without: the reference names an existing file. */
    bool isTrackAvailable (const juce::String& reference) const;

    /** With a client: connected. Without one always true (local files need no link). */
    bool isClientConnected() const;

    /** A drag of these tracks has started: their copies for another program are made meanwhile,
        away from the message thread. */
    void beginTrackDrag (const juce::var& description);

    /** The files to hand to another program for a drag description (agent tracks copied into the
        staging folder). Waits at most SolvaranAgentDragStager::dragWaitMs for copies on their way.
        Empty text on success, else the error. */
    juce::String stageTracksForDrag (const juce::var& description, juce::StringArray& files);

    size_t size() const noexcept { return trackIndex != nullptr ? trackIndex->size() : 0; }

private:
    SolvaranLibraryAgentClient* const client;
    std::shared_ptr<const SolvaranLibrary::ServedTrackIndex> trackIndex;
    SolvaranAgentDragStager stager;   // last: its thread ends before the index goes
};
