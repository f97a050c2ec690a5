#pragma once

#include "agent/server/SolvaranLibrarySnapshotSource.h"

/**
    The application's snapshot source: the library database's catalog, groups and saved Gems for
    one key context, as the library's snapshot builds them (SolvaranLibrary::buildLibrarySnapshot),
    with the availability of every track's audio found while listing. Local groups and the
    shared-collection selectors both travel as the link's group entries.

    Stateless; called on the agent's worker thread only.
*/
class SolvaranCatalogSnapshotSource final : public SolvaranLibrarySnapshotSource
{
public:
    Listing listLibrary (const juce::File& databaseFile, KeyModel keyModel, const KeyProfile& keyProfile,
                         const std::function<bool()>& shouldCancel) override;
};
