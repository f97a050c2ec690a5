#include "library/catalog/SolvaranLibrarySnapshot.h"

#include "library/catalog/SolvaranCatalogListing.h"
#include "library/catalog/SolvaranCatalogQuery.h"
#include "library/catalog/SolvaranStretches.h"
#include "library/search/SolvaranTrackFilter.h"
#include "library/stores/SolvaranSavedGems.h"
#include "library/stores/SolvaranSharedCollections.h"

namespace SolvaranLibrary
{
    namespace
    {
        // Below this many tracks per thread one thread is quicker than starting more.
        constexpr size_t minimumChecksPerThread = 4096;

        /** Fills the snapshot's availability, one check per track; stops when the request is
            superseded (the snapshot is then marked, and its availability emptied). */
        void checkAvailabilities (LibrarySnapshot& snapshot, const std::function<bool()>& superseded)
        {
            snapshot.availability.assign (snapshot.tracks.size(), Track::Availability::unknown);

            const auto checked = visitInStretches (snapshot.tracks.size(), minimumChecksPerThread, [&] (size_t i)
            {
                if (superseded())
                    return false;

                snapshot.availability[i] = checkTrackAvailability (snapshot.tracks[i]);
                return true;
            });

            if (! checked)
            {
                snapshot.superseded = true;
                snapshot.availability.clear();
            }
        }
    }

    Track::Availability checkTrackAvailability (Track& track)
    {
        if (track.isSharedCollectionTrack())
            return Track::Availability::available;

        // The path as the rest of the product opens it (a leading "~" is the home folder); a
        // relative path names no file of the library.
        if (track.path.isEmpty() || ! juce::File::isAbsolutePath (track.path))
            return Track::Availability::unavailable;

        const juce::File file (track.path);

        // Only a regular file can be served: a pipe or a device at a track's path would hold the
        // reading connection, and a folder has no audio.
        if (! isRegularFile (file))
            return Track::Availability::unavailable;

        track.finderTags = readFinderTags (file);
        return Track::Availability::available;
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
            if (readCatalogWithin (db, query, sliceCount, catalog))
                return true;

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

            return false;
        });

        snapshot.databasePath = path;

        // A library that cannot be opened fails every part, each with the same reason.
        if (found == ReadableDatabase::failed)
            snapshot.listingError = snapshot.groupsError = snapshot.gemsError = error;

        if (! snapshot.superseded)
            checkAvailabilities (snapshot, superseded);

        return snapshot;
    }
}
