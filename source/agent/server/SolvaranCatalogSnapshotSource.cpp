/*
 * Runs one library listing and reshapes its result into the agent's Listing: tracks, availability
 * and Gems are moved across whole, while groups are rebuilt one by one as protocol entries.
 */
#include "agent/server/SolvaranCatalogSnapshotSource.h"

#include "library/catalog/SolvaranLibrarySnapshot.h"

SolvaranLibrarySnapshotSource::Listing SolvaranCatalogSnapshotSource::listLibrary (const juce::File& databaseFile,
                                                                                  KeyModel keyModel,
                                                                                  const KeyProfile& keyProfile,
                                                                                  const std::function<bool()>& shouldCancel)
{
    auto snapshot = SolvaranLibrary::buildLibrarySnapshot (databaseFile, keyModel, keyProfile, shouldCancel);

    Listing listing;

    // A superseded listing is dropped by the agent; nothing of it is worth copying.
    if (snapshot.superseded)
        return listing;

    listing.trackCount = snapshot.trackCount;
    // Each error travels beside its own part because the agent drops only that part: with
    // groupsError set, tracks and Gems still go out.
    listing.libraryError = snapshot.listingError;
    listing.tracks = std::move (snapshot.tracks);
    // Paired with tracks by index, so both must keep the same order; the agent checks tracks left
    // without an entry.
    listing.availability = std::move (snapshot.availability);
    listing.groupsError = snapshot.groupsError;
    listing.gemsError = snapshot.gemsError;
    listing.gems = std::move (snapshot.savedGems);

    listing.groups.reserve (snapshot.groups.size());

    for (const auto& group : snapshot.groups)
    {
        SolvaranLibraryAgentProtocol::SharedGroup entry;
        entry.id = group.id;
        entry.label = group.name;
        entry.order = group.sortOrder;
        entry.trackCount = group.trackCount;
        entry.collectionId = group.collectionId;
        // Filled from collectionGroupId, not from group.id, which already went into entry.id.
        entry.groupId = group.collectionGroupId;
        listing.groups.push_back (std::move (entry));
    }

    return listing;
}
