#pragma once

#include "agent/protocol/SolvaranLibraryAgentProtocol.h"

#include <functional>

/**
    Where the library agent takes the library it lists for a client: the tracks of the library
    database for one key context, the shared-collection group entries and the saved Gems, each
    with its own error text. The application's source reads the library database; tests give
    generated libraries.

    Called only on the agent's worker thread, one call at a time, for as long as the agent lives.
    A listing polls `shouldCancel` and may stop early when it returns true; whatever it returned
    then is dropped. Never throws.
*/
class SolvaranLibrarySnapshotSource
{
public:
    struct Listing
    {
        std::int32_t trackCount = 0;                              // tracks the listing matched
        juce::String libraryError;                                // empty when the listing worked
        std::vector<SolvaranLibrary::Track> tracks;
        // One per track, in the same order, as SolvaranLibrary::checkTrackAvailability found it
        // while listing (with the tracks' Finder tags set to match). The agent sends and serves by
        // these values without looking at the files again; it checks only the tracks a source
        // leaves without a value.
        std::vector<SolvaranLibrary::Track::Availability> availability;
        juce::String groupsError;
        std::vector<SolvaranLibraryAgentProtocol::SharedGroup> groups;
        juce::String gemsError;
        std::vector<SolvaranLibrary::SavedGem> gems;
    };

    virtual ~SolvaranLibrarySnapshotSource() = default;

    virtual Listing listLibrary (const juce::File& databaseFile, KeyModel keyModel, const KeyProfile& keyProfile,
                                 const std::function<bool()>& shouldCancel) = 0;
};
