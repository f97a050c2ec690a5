#include "library/catalog/SolvaranLibrarySnapshot.h"

#include "library/catalog/SolvaranCatalogListing.h"
#include "library/catalog/SolvaranCatalogQuery.h"
#include "library/search/SolvaranTrackFilter.h"
#include "library/stores/SolvaranSavedGems.h"
#include "library/stores/SolvaranSharedCollections.h"

#include <atomic>
#include <sys/stat.h>
#include <system_error>
#include <thread>

namespace SolvaranLibrary
{
    namespace
    {
        // The file checks of a large library spread over a few threads: each check is one stat
        // call, mostly spent walking the path in the kernel, which runs side by side. Below this
        // many tracks per thread one thread is quicker than starting more.
        constexpr size_t minimumChecksPerThread = 4096;
        constexpr size_t maximumCheckThreads = 8;

        /** Fills the snapshot's availability, one check per track; stops when the request is
            superseded (the snapshot is then marked, and its availability left short). */
        void checkAvailabilities (LibrarySnapshot& snapshot, const std::function<bool()>& superseded)
        {
            const auto count = snapshot.tracks.size();
            const auto cores = (size_t) juce::jmax (1u, std::thread::hardware_concurrency());
            const auto threadCount = juce::jlimit ((size_t) 1, juce::jmin (cores, maximumCheckThreads),
                                                   count / minimumChecksPerThread);
            const auto width = count / threadCount + 1;
            std::atomic<bool> stopped { false };

            snapshot.availability.assign (count, Track::Availability::unknown);

            const auto checkRange = [&] (size_t first)
            {
                const auto end = juce::jmin (count, first + width);

                for (auto i = first; i < end; ++i)
                {
                    if (stopped.load (std::memory_order_relaxed) || superseded())
                    {
                        stopped = true;
                        return;
                    }

                    snapshot.availability[i] = checkTrackAvailability (snapshot.tracks[i]);
                }
            };

            std::vector<std::thread> threads;
            std::vector<size_t> onThisThread { 0 };

            for (size_t t = 1; t < threadCount; ++t)
            {
                // A range whose thread cannot be started is checked here, after the first.
                try
                {
                    threads.emplace_back (checkRange, t * width);
                }
                catch (const std::system_error&)
                {
                    onThisThread.push_back (t);
                }
            }

            for (const auto t : onThisThread)
                checkRange (t * width);

            for (auto& thread : threads)
                thread.join();

            if (stopped)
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
        struct stat info {};

        // Only a regular file can be served: a pipe or a device at a track's path would hold the
        // reading connection, and a folder has no audio.
        if (::stat (file.getFullPathName().toRawUTF8(), &info) != 0 || ! S_ISREG (info.st_mode))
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

        if (! snapshot.superseded)
            checkAvailabilities (snapshot, superseded);

        return snapshot;
    }
}
