// The command-line scan of folders whose files all fail to analyse (empty ".wav" files): every file
// is found, analysed, stored with its failure status and shares one content hash with the rest,
// which once made the store's moved-file check look at every earlier track. The time per file
// must stay flat as the folder grows.
//
// Usage: bench_scan_failing_files [file count ...] (default 1000 10000 50000).
#include "support/TestSupport.h"
#include "library/scan/SolvaranBatchScanner.h"

#include <chrono>
#include <cstdio>
#include <iostream>

using namespace solvaran::test;

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    std::vector<int> counts;

    for (int i = 1; i < argc; ++i)
        counts.push_back (std::atoi (argv[i]));

    if (counts.empty())
        counts = { 1000, 10000, 50000 };

    std::printf ("%8s %10s %12s %10s %10s\n", "files", "seconds", "ms per file", "stored", "errors");

    for (const auto count : counts)
    {
        TempFolder folder;
        const auto music = folder.file ("music");

        for (int i = 0; i < count; ++i)
        {
            const auto file = music.getChildFile (juce::String (i % 100)).getChildFile ("empty" + juce::String (i) + ".wav");
            file.getParentDirectory().createDirectory();
            file.create();
        }

        SolvaranScanner::Options options;
        options.databasePath = folder.file ("library.sqlite").getFullPathName();
        options.inputPaths = { music.getFullPathName() };

        const auto start = std::chrono::steady_clock::now();
        const auto result = SolvaranScanner::scan (options);
        const auto seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();

        std::printf ("%8d %10.2f %12.3f %10d %10d\n", count, seconds, 1000.0 * seconds / juce::jmax (1, count),
                     (int) result.tracks.size(), result.errorCount);

        if (result.error.isNotEmpty())
            std::cout << "  run error: " << result.error << std::endl;
    }

    return 0;
}
