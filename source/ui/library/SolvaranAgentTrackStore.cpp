#include "ui/library/SolvaranAgentTrackStore.h"

#include "model/text/SolvaranLibraryPaths.h"

SolvaranAgentTrackStore::SolvaranAgentTrackStore (SolvaranLibraryAgentClient* c)
    : client (c),
      stager (c, [this] (const juce::String& reference) { return findTrackId (reference); })
{
}

void SolvaranAgentTrackStore::rebuild (const std::vector<SolvaranLibrary::Track>& tracks)
{
    trackIndex.clear();

    if (client == nullptr)
        return;

    for (const auto& track : tracks)
    {
        if (track.isSharedCollectionTrack() || track.path.isEmpty() || track.portableId.isEmpty())
            continue;

        const SolvaranAgentTrackEntry entry { track.portableId, track.fileName };
        trackIndex[SolvaranLibrary::pathKey (track.path)] = entry;

        for (const auto& alias : track.pathAliases)
            if (alias.isNotEmpty())
                trackIndex.emplace (SolvaranLibrary::pathKey (alias), entry);
    }
}

std::optional<SolvaranAgentTrackEntry> SolvaranAgentTrackStore::findTrackId (const juce::String& reference) const
{
    if (reference.isEmpty())
        return std::nullopt;

    const auto found = trackIndex.find (SolvaranLibrary::pathKey (reference));
    return found != trackIndex.end() ? std::optional<SolvaranAgentTrackEntry> (found->second) : std::nullopt;
}

bool SolvaranAgentTrackStore::isClientConnected() const
{
    return client == nullptr || client->getState().status == SolvaranLibraryAgentClient::Status::connected;
}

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
