/*
 * Answers whether a track reference can be used and passes drags on to the stager. With a client,
 * references are looked up in a shared index that rebuild or adopt replaces as a whole; without
 * one, no index is kept and the file system decides.
 */
#include "ui/library/SolvaranAgentTrackStore.h"

#include "model/records/SolvaranBackgroundRelease.h"
#include "model/text/SolvaranLibraryPaths.h"

// The lookup runs through this object whenever the stager calls it, so it sees the index of that
// moment; the store must not change its address.
SolvaranAgentTrackStore::SolvaranAgentTrackStore (SolvaranLibraryAgentClient* c)
    : client (c),
      stager (c, [this] (const juce::String& reference) { return findTrackId (reference); })
{
}

SolvaranAgentTrackStore::~SolvaranAgentTrackStore()
{
    SolvaranBackgroundRelease::release (std::move (trackIndex));
}

void SolvaranAgentTrackStore::adopt (std::shared_ptr<const SolvaranLibrary::ServedTrackIndex> index)
{
    // The new index is in place before the old one is handed over for release.
    SolvaranBackgroundRelease::release (std::exchange (trackIndex, client != nullptr ? std::move (index) : nullptr));
}

void SolvaranAgentTrackStore::rebuild (const std::vector<SolvaranLibrary::Track>& tracks)
{
    adopt (client != nullptr ? SolvaranLibrary::makeServedTrackIndex (tracks) : nullptr);
}

std::optional<SolvaranAgentTrackEntry> SolvaranAgentTrackStore::findTrackId (const juce::String& reference) const
{
    if (reference.isEmpty() || trackIndex == nullptr)
        return std::nullopt;

    const auto found = trackIndex->find (SolvaranLibrary::pathKey (reference));

    if (found == trackIndex->end())
        return std::nullopt;

    return SolvaranAgentTrackEntry { found->second.trackId, found->second.fileName };
}

bool SolvaranAgentTrackStore::isClientConnected() const
{
    return client == nullptr || client->getState().status == SolvaranLibraryAgentClient::Status::connected;
}

// With a client, a track needs both a live connection and an index entry. Without one, the
// absolute path test comes first because juce::File expects a full path.
bool SolvaranAgentTrackStore::isTrackAvailable (const juce::String& reference) const
{
    if (client != nullptr)
        return isClientConnected() && findTrackId (reference).has_value();

    return juce::File::isAbsolutePath (reference) && juce::File (reference).existsAsFile();
}

void SolvaranAgentTrackStore::beginTrackDrag (const juce::var& description)
{
    stager.begin (description);
}

juce::String SolvaranAgentTrackStore::stageTracksForDrag (const juce::var& description, juce::StringArray& files)
{
    return stager.take (description, files);
}
