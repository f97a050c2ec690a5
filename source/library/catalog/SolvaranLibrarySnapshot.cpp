#include "library/catalog/SolvaranLibrarySnapshot.h"

#include "library/catalog/SolvaranCatalogListing.h"
#include "library/catalog/SolvaranCatalogQuery.h"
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

        // The catalog, the group selectors and the Gems are read in one read transaction, so the
        // snapshot shows one state of the library.
        const auto path = resolveDatabaseFile (databaseFile).getFullPathName();
        juce::String error;
        const auto found = readInOneState (juce::File (path), 0, error, [&] (PluginSQLiteDatabase& db, int sliceCount)
        {
            snapshot = {};
            snapshot.databasePath = path;

            QueryResult catalog;
            const auto sliced = readCatalogWithin (db, query, sliceCount, catalog);
            snapshot.trackCount = catalog.trackCount;
            snapshot.listingError = catalog.error;
            snapshot.superseded = catalog.cancelled;

            if (! catalog.cancelled && catalog.error.isEmpty())
                snapshot.tracks = std::move (catalog.tracks);

            GroupListing groups;
            readSharedCollectionGroups (db, groups);
            snapshot.groupsError = groups.error;

            if (groups.error.isEmpty())
                snapshot.groups = std::move (groups.groups);

            SavedGemListing gems;
            readSavedGems (db, gems);
            snapshot.gemsError = gems.error;

            if (gems.error.isEmpty())
                snapshot.savedGems = std::move (gems.gems);

            return sliced;
        });

        snapshot.databasePath = path;

        // A library that cannot be opened fails every part, each with the same reason.
        if (found == ReadableDatabase::failed)
            snapshot.listingError = snapshot.groupsError = snapshot.gemsError = error;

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
