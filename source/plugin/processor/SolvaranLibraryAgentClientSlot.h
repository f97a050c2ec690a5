#pragma once

#include <zov_common/zov_common.h>

#include <memory>

/**
    Where the processor keeps the plug-in's client of the companion application's library, and
    the one call the playback loader makes on it. The client itself belongs to the agent link; until
    it is linked in, no client is ever made, the slot stays empty and a track stream cannot be
    opened. Once it is, only SolvaranLibraryAgentClientSlot.cpp changes.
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
