// Removing a plug-in instance's library client, as a host removes the instance, in two situations;
// the time each destruction takes is printed with the target beside it:
//
//   - facing a stopped application: the port listens (the stopped program still holds it) but no
//     connection is ever taken. The client is destroyed at several moments after it started, as a
//     host removes a fresh instance. Target: under 50 ms each.
//   - while a snapshot is being decoded: a library agent in this process serves a generated
//     library (the library benchmarks' tracks); the client takes the whole snapshot and is
//     destroyed at several moments of its decoding, the first as the decoding starts. A client
//     left to decode the snapshot whole is timed first, for the decoding's length. Targets: under
//     100 ms at 100,000 tracks, under 250 ms at 400,000 (as for every step of the host's thread).
//
// Usage: bench_agent_removal [port [tracks ...]]   (port: the stopped application's, default one
// the system chooses; tracks default 100000 400000). The agent listens on the port in
// ZOV_SOLVARAN_DJ_AGENT_PORT when that is set, else on one the system chooses.

#include "BenchLoopbackListener.h"
#include "LibraryBenchFixtures.h"
#include "agent/client/SolvaranLibraryAgentClient.h"
#include "agent/server/SolvaranLibraryAgent.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <thread>
#include <vector>

namespace
{
    using Clock = std::chrono::steady_clock;

    double millisecondsSince (Clock::time_point start) { return std::chrono::duration<double, std::milli> (Clock::now() - start).count(); }

    double loadAverage()
    {
        double load[1] = { 0.0 };
        return ::getloadavg (load, 1) == 1 ? load[0] : -1.0;
    }

    bool removalFacingAStoppedApplication (int port)
    {
        constexpr int removals = 9;
        constexpr double targetMs = 50.0;

        // The stopped application: it listens, and never accepts.
        const auto listener = solvaran::bench::listenOnLoopback (port, 128);

        if (listener < 0)
        {
            std::cerr << "could not listen on the port" << std::endl;
            return false;
        }

        std::cout << "removal facing a stopped application" << std::endl;
        std::vector<double> times;

        for (int i = 0; i < removals; ++i)
        {
            SolvaranLibraryAgentClient::Options options;
            options.port = port;
            options.launchAllowed = false;

            auto client = std::make_unique<SolvaranLibraryAgentClient> (options);
            client->requestLibrary (KeyModel::zovModal, {}, false);

            // Spread over the client's first second and a half: connecting, waiting to be taken, retrying.
            std::this_thread::sleep_for (std::chrono::milliseconds (60 + i * 170));

            const auto start = Clock::now();
            client.reset();
            const auto ms = millisecondsSince (start);
            times.push_back (ms);
            std::cout << "  removal " << (i + 1) << " after " << (60 + i * 170) << " ms: " << ms << " ms" << std::endl;
        }

        close (listener);
        std::sort (times.begin(), times.end());
        std::cout << "  median " << times[times.size() / 2] << " ms, longest " << times.back() << " ms (target: under "
                  << targetMs << " ms each)" << std::endl;
        return true;
    }

    //==========================================================================================
    /** The application's library: the same generated tracks for every key context. */
    class GeneratedLibrary final : public SolvaranLibrarySnapshotSource
    {
    public:
        explicit GeneratedLibrary (int trackCount)
        {
            const auto evidence = solvaran::bench::benchmarkKeyEvidence();
            const auto level = solvaran::test::makeLevelAnalysis (-20.0);
            tracks.reserve ((size_t) trackCount);

            for (int i = 0; i < trackCount; ++i)
                tracks.push_back (solvaran::bench::makeTrack (i, evidence, level));
        }

        Listing listLibrary (const juce::File&, KeyModel, const KeyProfile&, const std::function<bool()>&) override
        {
            Listing listing;
            listing.trackCount = (std::int32_t) tracks.size();
            listing.tracks = tracks;
            listing.availability.assign (tracks.size(), SolvaranLibrary::Track::Availability::available);
            return listing;
        }

    private:
        std::vector<SolvaranLibrary::Track> tracks;
    };

    /** A client that asks for the library at once and notes when its decoding begins. */
    struct DecodingClient
    {
        explicit DecodingClient (int port)
        {
            SolvaranLibraryAgentClient::Options options;
            options.port = port;
            options.launchAllowed = false;
            options.beforeSnapshotDecoding = [this]
            {
                const std::lock_guard<std::mutex> lock (mutex);
                decodingStarted = Clock::now();
                started = true;
                changed.notify_all();
            };

            client = std::make_unique<SolvaranLibraryAgentClient> (options);
            client->requestLibrary (KeyModel::zovModal, {}, false);
        }

        /** When the decoding began; false when it did not within the minutes given. */
        bool waitForDecoding (Clock::time_point& began)
        {
            std::unique_lock<std::mutex> lock (mutex);

            if (! changed.wait_for (lock, std::chrono::minutes (10), [this] { return started; }))
                return false;

            began = decodingStarted;
            return true;
        }

        std::mutex mutex;
        std::condition_variable changed;
        bool started = false;
        Clock::time_point decodingStarted;
        std::unique_ptr<SolvaranLibraryAgentClient> client;
    };

    bool removalWhileDecoding (const juce::File& root, int trackCount)
    {
        const auto targetMs = trackCount <= 100000 ? 100.0 : 250.0;
        std::printf ("removal while a snapshot is being decoded, %d tracks (load average %.1f on %u cores)\n", trackCount,
                     loadAverage(), std::thread::hardware_concurrency());
        std::fflush (stdout);

        const auto folder = root.getChildFile ("library-" + juce::String (trackCount));
        folder.createDirectory();

        SolvaranLibraryAgent::Options agentOptions;
        agentOptions.databaseFile = folder.getChildFile ("solvaran-dj.sqlite");
        agentOptions.source = std::make_shared<GeneratedLibrary> (trackCount);
        agentOptions.port = 0;

        if (const auto* port = std::getenv ("ZOV_SOLVARAN_DJ_AGENT_PORT"))
            agentOptions.port = juce::String (port).getIntValue();

        auto ok = true;

        {
            SolvaranLibraryAgent agent (std::move (agentOptions));
            const auto port = agent.getBoundPort();

            // The decoding's length: a client left to decode the snapshot whole.
            Clock::time_point began;
            double decodingMs = 0.0;
            DecodingClient whole (port);

            if (! whole.waitForDecoding (began))
            {
                std::printf ("  the snapshot never arrived\n");
                ok = false;
            }
            else
            {
                // Each wait gives up after four seconds.
                auto taken = whole.client->waitForSnapshot (0);

                while (! taken.has_value() && millisecondsSince (began) < 600000.0)
                    taken = whole.client->waitForSnapshot (0);

                decodingMs = millisecondsSince (began);

                if (! taken.has_value())
                {
                    std::printf ("  the snapshot was never decoded: %s\n", whole.client->getState().statusText.toRawUTF8());
                    ok = false;
                }
            }

            whole.client.reset();

            if (ok)
                std::printf ("  a whole decoding (until the library is taken): %.0f ms\n", decodingMs);

            std::vector<double> times;

            for (const auto fraction : { 0.0, 0.25, 0.5, 0.75 })
            {
                if (! ok)
                    break;

                DecodingClient removed (port);

                if (! removed.waitForDecoding (began))
                {
                    std::printf ("  the snapshot never arrived\n");
                    ok = false;
                    break;
                }

                std::this_thread::sleep_until (began + std::chrono::duration<double, std::milli> (decodingMs * fraction));
                const auto start = Clock::now();
                removed.client.reset();
                const auto ms = millisecondsSince (start);
                times.push_back (ms);
                std::printf ("  removal %3.0f%% into the decoding: %8.1f ms   target under %.0f ms%s\n", fraction * 100.0, ms,
                             targetMs, ms > targetMs ? "   MISSED" : "");
                std::fflush (stdout);
            }

            if (! times.empty())
                std::printf ("  longest %.1f ms (target: under %.0f ms each)\n", *std::max_element (times.begin(), times.end()), targetMs);
        }

        folder.deleteRecursively();
        return ok;
    }
}

int main (int argc, char** argv)
{
    const auto port = argc > 1 ? std::atoi (argv[1]) : 0;
    std::vector<int> sizes;

    for (int i = 2; i < argc; ++i)
        sizes.push_back (std::max (1, std::atoi (argv[i])));

    if (sizes.empty())
        sizes = { 100000, 400000 };

    // Whatever the agent and the clients read or write goes to a folder of this run.
    char pattern[] = "/tmp/solvaran-bench-removal-XXXXXX";
    const juce::File root (juce::String (mkdtemp (pattern)));

    for (const auto* variable : { "HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME" })
        setenv (variable, root.getChildFile (variable).getFullPathName().toRawUTF8(), 1);

    auto ok = removalFacingAStoppedApplication (port);

    for (const auto size : sizes)
        ok = removalWhileDecoding (root, size) && ok;

    root.deleteRecursively();
    return ok ? 0 : 1;
}
