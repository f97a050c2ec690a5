#pragma once

#include "library/catalog/SolvaranCatalogListing.h"
#include "library/coordinator/SolvaranLibraryCoordinator.h"
#include "library/database/SolvaranTrackWriter.h"
#include "support/LibraryFixtures.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace solvaran::test
{
    using Coordinator = SolvaranLibraryCoordinator;
    using Availability = SolvaranLibrary::Track::Availability;

    /** Holds the threads that pass through it until released, counting them; lets a test stop a
        coordinator thread at a known point. */
    class Gate
    {
    public:
        void pass()
        {
            std::unique_lock<std::mutex> lock (mutex);
            ++entered;
            condition.notify_all();
            condition.wait (lock, [this] { return open; });
        }

        void release()
        {
            const std::lock_guard<std::mutex> lock (mutex);
            open = true;
            condition.notify_all();
        }

        void close()
        {
            const std::lock_guard<std::mutex> lock (mutex);
            open = false;
        }

        /** Waits until `count` threads have arrived in total; false after 10 s. */
        bool waitForEntered (int count)
        {
            std::unique_lock<std::mutex> lock (mutex);
            return condition.wait_for (lock, std::chrono::seconds (10), [&] { return entered >= count; });
        }

    private:
        std::mutex mutex;
        std::condition_variable condition;
        int entered = 0;
        bool open = false;
    };

    /** Collects refresh results until one satisfies `done` (or 10 s pass); returns them in order. */
    inline std::vector<Coordinator::RefreshResult> collectUntil (Coordinator& coordinator,
                                                                 const std::function<bool (const Coordinator::RefreshResult&)>& done)
    {
        std::vector<Coordinator::RefreshResult> all;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (10);

        while (std::chrono::steady_clock::now() < deadline)
        {
            for (auto& result : coordinator.takeRefreshResults())
            {
                all.push_back (std::move (result));

                if (done (all.back()))
                    return all;
            }

            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }

        ADD_FAILURE() << "no refresh result arrived in time";
        return all;
    }

    /** Results until the final one of the generation. */
    inline std::vector<Coordinator::RefreshResult> collectGeneration (Coordinator& coordinator, std::uint64_t generation)
    {
        return collectUntil (coordinator, [generation] (const Coordinator::RefreshResult& r) {
            return r.generation == generation && r.isFinal && (r.hasPlanning || ! r.fullReload);
        });
    }

    /** The operation's result once it is there (10 s at most). */
    inline std::optional<Coordinator::OperationResult> waitForOperation (Coordinator& coordinator)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (10);

        while (std::chrono::steady_clock::now() < deadline)
        {
            if (auto result = coordinator.takeOperationResult())
                return result;

            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }

        ADD_FAILURE() << "the operation did not finish in time";
        return std::nullopt;
    }

    /** A library of keyed local tracks "<name>.wav" under "music"; the listed names get a file on
        disk, the others are missing. */
    struct SmallLibrary
    {
        TempFolder folder;
        juce::File database = folder.file ("library.sqlite");
        juce::File music = folder.file ("music");

        juce::String pathOf (const juce::String& name) const { return music.getChildFile (name + ".wav").getFullPathName(); }

        void add (const juce::StringArray& names, const juce::StringArray& present)
        {
            std::vector<SolvaranLibrary::Track> tracks;

            for (const auto& name : names)
            {
                tracks.push_back (makeLibraryTrack (pathOf (name)));

                if (present.contains (name))
                {
                    music.createDirectory();
                    EXPECT_TRUE (juce::File (pathOf (name)).replaceWithText ("audio"));
                }
            }

            EXPECT_TRUE (SolvaranLibrary::upsertTracks (database, tracks).succeeded());
        }

        Coordinator::RefreshRequest request (ViewFilter filter = ViewFilter::allTracks, bool fullReload = false) const
        {
            Coordinator::RefreshRequest request;
            request.query.databasePath = database.getFullPathName();
            request.viewFilter = filter;
            request.fullReload = fullReload;
            return request;
        }
    };

    /** Services that list the whole library as the product does, counting each reading. */
    inline Coordinator::Services countedWholeReads (std::atomic<int>& reads)
    {
        Coordinator::Services services;
        services.listCatalog = [&reads] (const SolvaranLibrary::Query& query)
        {
            ++reads;
            return SolvaranLibrary::listWholeCatalog (query);
        };
        return services;
    }

    inline juce::StringArray fileNamesOf (const std::vector<SolvaranLibrary::Track>& tracks)
    {
        juce::StringArray names;

        for (const auto& track : tracks)
            names.add (track.fileName);

        return names;
    }

    /** The file names of planning tracks; none for none. */
    inline juce::StringArray fileNamesOf (const std::shared_ptr<const std::vector<SolvaranLibrary::Track>>& tracks)
    {
        return tracks != nullptr ? fileNamesOf (*tracks) : juce::StringArray();
    }
}
