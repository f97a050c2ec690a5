// Removing a plug-in instance while its library client faces a stopped application: the port
// listens (the stopped program still holds it) but no connection is ever taken. The client is
// destroyed at several moments after it started, as a host removes a fresh instance, and the
// time each destruction takes is printed with the target beside it.
//
// Usage: bench_agent_removal [port]   (default: a port the system chooses)

#include "BenchLoopbackListener.h"
#include "agent/client/SolvaranLibraryAgentClient.h"

#include <algorithm>
#include <chrono>
#include <iostream>
#include <thread>
#include <vector>

int main (int argc, char** argv)
{
    constexpr int removals = 9;
    constexpr double targetMs = 50.0;

    // The stopped application: it listens, and never accepts.
    int port = argc > 1 ? std::atoi (argv[1]) : 0;
    const auto listener = solvaran::bench::listenOnLoopback (port, 128);

    if (listener < 0)
    {
        std::cerr << "could not listen on the port" << std::endl;
        return 1;
    }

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

        const auto start = std::chrono::steady_clock::now();
        client.reset();
        const auto ms = std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count();
        times.push_back (ms);
        std::cout << "removal " << (i + 1) << " after " << (60 + i * 170) << " ms: " << ms << " ms" << std::endl;
    }

    close (listener);
    std::sort (times.begin(), times.end());
    std::cout << "median " << times[times.size() / 2] << " ms, longest " << times.back() << " ms (target: under "
              << targetMs << " ms each)" << std::endl;
    return 0;
}
