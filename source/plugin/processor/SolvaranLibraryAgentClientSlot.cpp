#include "plugin/processor/SolvaranLibraryAgentClientSlot.h"

namespace
{
    const char* const linkUnavailableError = "The library agent link is not available";
}

void SolvaranLibraryAgentClientDeleter::operator() (SolvaranLibraryAgentClient* client) const noexcept
{
    // Nothing makes a client yet (see the header), so there is never one to delete.
    jassert (client == nullptr);
    juce::ignoreUnused (client);
}

std::unique_ptr<juce::InputStream> openAgentTrackStream (SolvaranLibraryAgentClient&, const juce::String&,
                                                         juce::String& error)
{
    error = linkUnavailableError;
    return {};
}
