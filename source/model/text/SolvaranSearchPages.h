#pragma once

#include "model/keys/TrackIdentity.h"

/** Base address of the music store's search page. */
constexpr const char* beatportSearchBaseUrl = "https://www.beatport.com/search";

/** Base address of the sound-sharing service's search of sounds. */
constexpr const char* soundCloudSearchBaseUrl = "https://soundcloud.com/search/sounds";

/** The store's search page for a track, with "q" = identitySearchText (percent-encoded). */
juce::String makeBeatportSearchUrl (const TrackIdentity& identity, const juce::String& path);

/** The sound-sharing service's search of sounds for a track, with "q" = identitySearchText. */
juce::String makeSoundCloudSearchUrl (const TrackIdentity& identity, const juce::String& path);
