#include "library/catalog/SolvaranLibrarySnapshot.h"

#include "library/catalog/SolvaranCatalogListing.h"
#include "library/search/SolvaranTrackFilter.h"
#include "library/stores/SolvaranSavedGems.h"
#include "library/stores/SolvaranSharedCollections.h"

#include <filesystem>

namespace SolvaranLibrary
{
    namespace
    {
        bool isRegularFile (const juce::String& path)
        {
            std::error_code error;
            return path.isNotEmpty() && std::filesystem::is_regular_file (std::filesystem::path (path.toStdString()), error);
        }
    }

    LibrarySnapshot buildLibrarySnapshot (const juce::File& databaseFile, KeyModel keyModel, const KeyProfile& keyProfile,
                                          const std::function<bool()>& isSuperseded)
    {
        LibrarySnapshot snapshot;
        const auto superseded = [&isSuperseded] { return isSuperseded != nullptr && isSuperseded(); };

        Query query;
        query.databasePath = databaseFile.getFullPathName();
        query.keyModel = keyModel;
        query.keyProfile = keyProfile;
        query.sortKey = SortKey::name;
        query.shouldCancel = superseded;

        auto catalog = queryCatalog (query);
        snapshot.databasePath = catalog.databasePath;
        snapshot.trackCount = catalog.trackCount;
        snapshot.listingError = catalog.error;
        snapshot.superseded = catalog.cancelled;

        if (! catalog.cancelled && catalog.error.isEmpty())
            snapshot.tracks = std::move (catalog.tracks);

        const auto resolved = juce::File (catalog.databasePath);
        auto groups = listSharedCollectionGroups (resolved);
        snapshot.groupsError = groups.error;

        if (groups.error.isEmpty())
            snapshot.groups = std::move (groups.groups);

        auto gems = listSavedGems (resolved);
        snapshot.gemsError = gems.error;

        if (gems.error.isEmpty())
            snapshot.savedGems = std::move (gems.gems);

        snapshot.availability.reserve (snapshot.tracks.size());

        for (auto& track : snapshot.tracks)
        {
            if (superseded())
            {
                snapshot.superseded = true;
                break;
            }

            if (track.isSharedCollectionTrack())
            {
                snapshot.availability.push_back (Track::Availability::available);
            }
            else if (isRegularFile (track.path))
            {
                snapshot.availability.push_back (Track::Availability::available);
                track.finderTags = readFinderTags (juce::File (track.path));
            }
            else
            {
                snapshot.availability.push_back (Track::Availability::unavailable);
            }
        }

        return snapshot;
    }
}
