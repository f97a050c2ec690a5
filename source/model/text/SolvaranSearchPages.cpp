/*
 * Builds web search addresses for a track: each public function hands its base address to one
 * helper, which adds the search text as a query parameter.
 */
#include "model/text/SolvaranSearchPages.h"

namespace
{
    juce::String searchUrl (const char* base, const TrackIdentity& identity, const juce::String& path)
    {
        // Passing true keeps the parameter in the address text.
        return juce::URL (base).withParameter ("q", identitySearchText (identity, path)).toString (true);
    }
}

juce::String makeBeatportSearchUrl (const TrackIdentity& identity, const juce::String& path)
{
    return searchUrl (beatportSearchBaseUrl, identity, path);
}

juce::String makeSoundCloudSearchUrl (const TrackIdentity& identity, const juce::String& path)
{
    return searchUrl (soundCloudSearchBaseUrl, identity, path);
}
