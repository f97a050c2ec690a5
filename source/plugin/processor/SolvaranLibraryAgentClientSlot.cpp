#include "plugin/processor/SolvaranLibraryAgentClientSlot.h"

#include "agent/client/SolvaranLibraryAgentClient.h"

void SolvaranLibraryAgentClientDeleter::operator() (SolvaranLibraryAgentClient* client) const noexcept
{
    delete client;
}

std::unique_ptr<juce::InputStream> openAgentTrackStream (SolvaranLibraryAgentClient& client, const juce::String& trackReference,
                                                         juce::String& error)
{
    return client.openTrackStream (trackReference, error);
}
