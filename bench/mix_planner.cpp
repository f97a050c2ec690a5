// The large-library planner run: a 12-track route over a synthetic library of N tracks (12 that
// chain in any order under Steady Harmony, the rest chains between other keys that can never join
// them), in both search modes. Prints the time of candidate pooling and of the whole generation,
// the search nodes, whether the route is proven, and the peak memory of the process. The library
// and request are those of the application's "large-library planner benchmark" self-test.
//
// Usage: bench_mix_planner [N ...] [--optimal-limit N] [--profile N]
//   default sizes 1000 10000 50000; Optimal runs only up to the optimal limit (default 10000),
//   since it has no budget; --profile N also times the steps of one Auto generation at size N.

#include "mix/planner/SolvaranMixPlanner.h"
#include "selftest/SolvaranTest.h"
#include "ui/window/SolvaranPluginEntry.h"

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>

namespace
{
    using namespace SolvaranMixPlanner;

    double now()
    {
        return std::chrono::duration<double> (std::chrono::steady_clock::now().time_since_epoch()).count();
    }

    /** The resident-set high-water mark of this process in MiB (Linux), or -1. */
    double peakMemoryMiB()
    {
        std::ifstream status ("/proc/self/status");
        std::string line;

        while (std::getline (status, line))
            if (line.rfind ("VmHWM:", 0) == 0)
                return std::stod (line.substr (6)) / 1024.0;

        return -1.0;
    }

    LibrarySnapshot makeLibrary (int size)
    {
        return SolvaranTest::makePlannerBenchmarkLibrary (size);
    }

    Request makeRequest (const LibrarySnapshot& library, SearchMode mode)
    {
        auto request = SolvaranTest::makePlannerBenchmarkRequest (library);
        request.searchMode = mode;
        return request;
    }

    void runOne (const LibrarySnapshot& library, SearchMode mode)
    {
        const auto request = makeRequest (library, mode);

        const auto poolStart = now();
        std::vector<CandidateRow> rows;
        buildCandidateRows (request, rows);
        const auto poolSeconds = now() - poolStart;

        const auto start = now();
        const auto result = generate (request);
        const auto seconds = now() - start;

        std::printf ("%7d %-8s %9.3f %9.3f %10llu %-6s %-6s %3d %9.1f  %s\n", (int) library->size(),
                     mode == SearchMode::automatic ? "auto" : "optimal", poolSeconds, seconds,
                     (unsigned long long) result.searchNodes, result.provenOptimal ? "yes" : "no",
                     result.stoppedBySearchBudget ? "yes" : "no", (int) result.slots.size(), peakMemoryMiB(),
                     Result::succeeded (result) ? "complete" : result.message.toRawUTF8());
        std::fflush (stdout);
    }

    /** Where the time of one Auto generation goes, step by step. */
    void profile (const LibrarySnapshot& library)
    {
        auto request = makeRequest (library, SearchMode::automatic);
        double mark = now();
        const auto lap = [&mark] { const auto t = now(); const auto d = t - mark; mark = t; return d; };

        std::vector<CandidateRow> rows;
        buildCandidateRows (request, rows);
        const auto rowsTime = lap();
        const auto tables = buildSavedGemTables (request, rows);
        SearchContext context (request, rows, tables, 12, 1);
        RouteResult result;
        buildPositionCandidates (context, result);
        collectBpmOptions (context);
        computeStrengthBounds (context);
        const auto poolsTime = lap();

        const auto width = juce::jlimit (16, 2048, (int) request.beamWidth);
        const auto forward = runBeam ({ &context, 0 }, 0.0, 1.0, width);
        const auto forwardTime = lap();
        const auto backward = runBeam ({ &context, 1 }, 0.0, 1.0, width);
        const auto backwardTime = lap();

        RouteResult incumbent = forward.complete ? forward : backward;
        SearchControl control;
        const auto proved = runExactSearch (context, { &context, 0 }, incumbent, control);
        const auto exactTime = lap();

        std::printf ("\nprofile of one Auto generation at %d tracks (seconds)\n", (int) library->size());
        std::printf ("  candidate rows (keys, tempo, chroma evidence)  %8.3f  (%d rows)\n", rowsTime, (int) rows.size());
        std::printf ("  per-position pools, options, bounds           %8.3f\n", poolsTime);
        std::printf ("  beam pass forward                             %8.3f  (%s)\n", forwardTime, forward.complete ? "complete" : "partial");
        std::printf ("  beam pass backward                            %8.3f  (%s)\n", backwardTime, backward.complete ? "complete" : "partial");
        std::printf ("  exact search forward alone                    %8.3f  (%llu nodes, %s)\n", exactTime,
                     (unsigned long long) incumbent.evaluatedNodes, proved ? "finished" : "budget");
    }
}

int main (int argc, char** argv)
{
    // As the application does at start-up: the window code this program links meets the product.
    registerWindowedSolvaranProduct();

    std::vector<int> sizes;
    int optimalLimit = 10000;
    int profileSize = 0;

    for (int i = 1; i < argc; ++i)
    {
        const std::string argument = argv[i];

        if (argument == "--optimal-limit" && i + 1 < argc)
            optimalLimit = std::atoi (argv[++i]);
        else if (argument == "--profile" && i + 1 < argc)
            profileSize = std::atoi (argv[++i]);
        else
            sizes.push_back (std::max (1, std::atoi (argv[i])));
    }

    if (sizes.empty())
        sizes = { 1000, 10000, 50000 };

    std::printf ("12-track route, Steady Harmony only, rounded-match at 128 BPM, beam 256, Auto budget 3000 ms after 250000 nodes\n");
    std::printf ("%7s %-8s %9s %9s %10s %-6s %-6s %3s %9s  %s\n", "tracks", "mode", "pools s", "total s", "nodes",
                 "proven", "budget", "len", "peak MiB", "result");

    for (auto size : sizes)
    {
        const auto library = makeLibrary (size);
        runOne (library, SearchMode::automatic);

        if (size <= optimalLimit)
            runOne (library, SearchMode::optimal);
    }

    if (profileSize > 0)
        profile (makeLibrary (profileSize));

    return 0;
}
