#pragma once

#include <zov_common/zov_common.h>

#include <memory>

/**
    Where the processor keeps the plug-in's client of the companion application's library, and
    the one call the playback loader makes on it. The window creates the client once per processor
    and puts it here; the processor deletes it. Until a window has made one, the slot is empty.
*/
class SolvaranLibraryAgentClient;

struct SolvaranLibraryAgentClientDeleter
{
    void operator() (SolvaranLibraryAgentClient* client) const noexcept;
};

using SolvaranLibraryAgentClientSlot = std::unique_ptr<SolvaranLibraryAgentClient, SolvaranLibraryAgentClientDeleter>;

/** Asks the client for a stream over the track's audio (waiting for the application's answer);
    no stream and the error text filled on failure. Called on the playback loader's thread. */
std::unique_ptr<juce::InputStream> openAgentTrackStream (SolvaranLibraryAgentClient& client,
                                                         const juce::String& trackReference,
                                                         juce::String& error);
