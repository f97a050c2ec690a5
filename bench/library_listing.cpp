// Listing a 100,000-track library from the command line: the application's "--solvaran-library"
// mode, run as its own process, with its wall time and its peak memory (the largest resident set
// the system saw), for the whole library on standard output and into a report file, and for pages
// of 10 with and without a "bpm:" term.
//
// Targets: peak memory under 300 MiB for the whole listing; a page of 10 with a "bpm:" term in
// under 1 s.
//
// Usage: bench_library_listing [tracks]   (default 100000). Needs the built application.

#include "BenchChildProcess.h"
#include "LibraryBenchFixtures.h"
#include "support/TestSupport.h"

#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <vector>

namespace
{
    struct Run
    {
        double seconds = 0.0;
        double peakMiB = 0.0;
        int exitCode = -1;
        juce::int64 outputBytes = 0;
    };

    /** Runs the application with its standard output in `output`. */
    Run runListing (const juce::StringArray& arguments, const juce::File& output)
    {
        std::vector<std::string> texts { solvaran::test::applicationBinary().getFullPathName().toStdString() };

        for (const auto& argument : arguments)
            texts.push_back (argument.toStdString());

        const auto child = solvaran::bench::runChild (texts, output);
        return { child.seconds, child.peakMiB, child.exitCode, output.getSize() };
    }

    void printRun (const char* label, const Run& run, const juce::File& report)
    {
        std::printf ("  %-46s %8.2f s  %8.1f MiB peak  exit %d  %8.1f MiB report\n", label, run.seconds, run.peakMiB,
                     run.exitCode, (double) std::max (run.outputBytes, report.getSize()) / (1024.0 * 1024.0));
    }
}

int main (int argc, char** argv)
{
    // Started as the launcher of a measured program: only that.
    if (const auto launched = solvaran::bench::runAsLauncher (argc, argv); launched != -2)
        return launched;

    const int trackCount = argc > 1 ? std::max (1, std::atoi (argv[1])) : 100000;

    // Run from the build folder's bench/ as built, the application lies in that build folder.
    if (std::getenv ("SOLVARAN_TEST_BUILD_DIR") == nullptr)
        ::setenv ("SOLVARAN_TEST_BUILD_DIR", juce::File::getSpecialLocation (juce::File::currentExecutableFile)
                                                 .getParentDirectory().getParentDirectory().getFullPathName().toRawUTF8(), 1);

    if (! solvaran::test::applicationBinary().existsAsFile())
    {
        std::printf ("the application is not built: %s\n", solvaran::test::applicationBinary().getFullPathName().toRawUTF8());
        return 1;
    }

    solvaran::test::TempFolder folder;
    const auto database = folder.file ("solvaran-dj.sqlite");
    std::printf ("command-line library listing: %d tracks\n", trackCount);

    const auto buildStart = std::chrono::steady_clock::now();

    if (! solvaran::bench::writeBenchmarkTracks (database, trackCount))
        return 1;

    std::printf ("  library built in %.1f s (%.1f MiB)\n",
                 std::chrono::duration<double> (std::chrono::steady_clock::now() - buildStart).count(),
                 (double) database.getSize() / (1024.0 * 1024.0));

    const auto db = "--solvaran-library-db=" + database.getFullPathName();
    const auto stdoutFile = folder.file ("stdout.json");
    const auto reportFile = folder.file ("report.json");

    struct Case
    {
        const char* label;
        juce::StringArray arguments;
    };

    const Case cases[] = {
        { "whole library to standard output", { "--solvaran-library", db } },
        { "whole library to a report file", { "--solvaran-library", db, "--solvaran-library-output=" + reportFile.getFullPathName() } },
        { "whole library by BPM, descending", { "--solvaran-library", db, "--solvaran-library-sort=bpm", "--solvaran-library-desc" } },
        { "page of 10, \"bpm:120-128\"", { "--solvaran-library", db, "--solvaran-library-search=bpm:120-128",
                                           "--solvaran-library-limit=10" } },
        { "page of 10, \"artist 4 bpm:>=150\", by key", { "--solvaran-library", db, "--solvaran-library-search=artist 4 bpm:>=150",
                                                          "--solvaran-library-sort=key", "--solvaran-library-limit=10" } },
        { "page of 10 at offset 50,000", { "--solvaran-library", db, "--solvaran-library-limit=10",
                                           "--solvaran-library-offset=50000" } },
    };

    for (const auto& c : cases)
    {
        reportFile.deleteFile();
        printRun (c.label, runListing (c.arguments, stdoutFile), reportFile);
    }

    std::printf ("  targets: peak under 300 MiB for the whole library; a page of 10 with a \"bpm:\" term under 1 s\n");
    return 0;
}
