// The LIBRARY page over a 100,000-track library: the time from opening the page to its complete
// listing painted (the listing comes through the library coordinator as in the window, collected
// every 10 ms instead of by the window's 10 Hz timer), the time to paint one screen of rows while
// scrolling through the table, and the process's peak memory.
//
// Targets: the complete listing painted within 2 s; a screen of rows painted within 8 ms.
//
// Usage: bench_library_page [tracks] [--snapshots=<folder>] [--database=<file>]   (default 100000
// tracks). Run it under Xvfb (xvfb-run) or on a desktop; without a display the page paints into an
// image all the same. With --database the library is kept in that file: built there when it does
// not exist, listed as it is when it does (to measure again without building it again).
// With --snapshots the page is also written as PNG images at 1152x648 and 1440x900, light and dark.

#include "LibraryBenchFixtures.h"
#include "LibraryPageBenchHost.h"
#include "library/catalog/SolvaranCatalogListing.h"
#include "support/TestSupport.h"
#include "model/keys/Kv7Key.h"
#include "ui/library/SolvaranLibraryPage.h"
#include "ui/window/SolvaranPluginEntry.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <sys/resource.h>
#include <ctime>

namespace
{
    using Clock = std::chrono::steady_clock;

    double secondsSince (Clock::time_point start) { return std::chrono::duration<double> (Clock::now() - start).count(); }

    /** CPU time of the calling thread, in seconds: unlike wall time, not stretched by a busy machine. */
    double threadCpuSeconds()
    {
        timespec now {};
        ::clock_gettime (CLOCK_THREAD_CPUTIME_ID, &now);
        return (double) now.tv_sec + (double) now.tv_nsec * 1.0e-9;
    }

    double peakMiB()
    {
        struct rusage usage {};
        ::getrusage (RUSAGE_SELF, &usage);
        return (double) usage.ru_maxrss / 1024.0;
    }
}

int main (int argc, char** argv)
{
    // As the application does at start-up: the window code this program links meets the product.
    registerWindowedSolvaranProduct();

    int trackCount = 100000;
    juce::File snapshots;
    juce::File keptDatabase;

    for (int i = 1; i < argc; ++i)
    {
        const juce::String argument (argv[i]);

        if (argument.startsWith ("--database="))
            keptDatabase = juce::File (argument.fromFirstOccurrenceOf ("=", false, false));
        else if (argument.startsWith ("--snapshots="))
            snapshots = juce::File (argument.fromFirstOccurrenceOf ("=", false, false));
        else
            trackCount = std::max (1, argument.getIntValue());
    }

    const juce::ScopedJuceInitialiser_GUI gui;

    solvaran::test::TempFolder folder;
    const auto database = keptDatabase != juce::File() ? keptDatabase : folder.file ("solvaran-dj.sqlite");
    std::printf ("LIBRARY page: %d tracks\n", trackCount);

    const auto buildStart = Clock::now();

    if (! database.existsAsFile() && ! solvaran::bench::writeBenchmarkTracks (database, trackCount))
        return 1;

    std::printf ("  library built in %.1f s; peak so far %.1f MiB\n", secondsSince (buildStart), peakMiB());

    PluginParams params;
    params.resetParams (true, true, true);
    PluginLookAndFeelManager manager;
    manager.setColourScheme (params, true);
    SolvaranGlobals settings (false);

    // The ZOV modal key model lists the stored keys; the benchmark models project each row's key
    // from its stored evidence, which the listing must then read.
    for (const auto model : { KeyModel::zovModal, KeyModel::benchmarkGuidedModal })
    {
        SolvaranLibraryCoordinator coordinator (nullptr);
        solvaran::bench::LibraryPageBenchHost host (coordinator);
        host.mix.settings.keyModel = model;
        std::printf (" key model %s:\n", keyModelId (model).toRawUTF8());

        const auto openStart = Clock::now();
        SolvaranLibraryPage page (manager, settings, host, database.getFullPathName());
        manager.applyLookAndFeel (&page);
        page.setSize (1440, 900);
        page.logic().refreshLibraryView (false, true);

        auto listed = false;
        double arrival = 0.0, applying = 0.0;
        int pollCount = 0;

        while (! listed && secondsSince (openStart) < 120.0)
        {
            juce::Thread::sleep (10);
            ++pollCount;

            for (auto& result : coordinator.takeRefreshResults())
            {
                const auto isListing = result.hasListing && result.applyListing;

                if (isListing && ! listed)
                    arrival = secondsSince (openStart);

                const auto applyStart = Clock::now();
                page.applyRefreshResult (std::move (result));

                if (isListing && ! listed)
                    applying = secondsSince (applyStart);

                listed = listed || isListing;
            }
        }

        if (! listed)
        {
            std::printf ("  the listing did not arrive\n");
            return 1;
        }

        const auto image = page.createComponentSnapshot (page.getLocalBounds());
        const auto openSeconds = secondsSince (openStart);
        std::printf ("  opening to the complete listing painted: %.3f s (%d rows, %d polls)   target under 2 s\n", openSeconds,
                     page.logic().getNumRows(), pollCount);
        std::printf ("    of which the listing's arrival from the coordinator %.3f s, applying it to the page %.3f s\n", arrival, applying);

        // Scrolling: one screen further each time, the table painted alone.
        auto& table = page.table();
        const auto rowsPerScreen = juce::jmax (1, (table.getHeight() - table.getHeaderHeight()) / table.getRowHeight());
        std::vector<double> paints;

        for (int screen = 1; screen <= 200; ++screen)
        {
            const auto row = (screen * rowsPerScreen * 37) % juce::jmax (1, page.logic().getNumRows());
            const auto start = Clock::now();
            table.scrollToEnsureRowIsOnscreen (row);
            juce::Image canvas (juce::Image::ARGB, table.getWidth(), table.getHeight(), true);
            juce::Graphics g (canvas);
            table.paintEntireComponent (g, true);
            paints.push_back (secondsSince (start) * 1000.0);
        }

        std::sort (paints.begin(), paints.end());
        const auto median = paints[paints.size() / 2];
        const auto p95 = paints[paints.size() * 95 / 100];
        std::printf ("  one screen of rows (%d rows, %dx%d) while scrolling: median %.2f ms, 95th percentile %.2f ms, worst %.2f ms"
                     "   target under 8 ms\n",
                     rowsPerScreen, table.getWidth(), table.getHeight(), median, p95, paints.back());
        juce::ignoreUnused (image);

        if (snapshots != juce::File() && model == KeyModel::zovModal)
        {
            snapshots.createDirectory();
            page.table().selectRow (2);

            for (const auto dark : { false, true })
            {
                manager.setColourScheme (params, dark);
                manager.applyLookAndFeel (&page);

                for (const auto size : { std::pair<int, int> { 1152, 648 }, std::pair<int, int> { 1440, 900 } })
                {
                    page.setSize (size.first, size.second);
                    page.table().scrollToEnsureRowIsOnscreen (0);
                    const auto file = snapshots.getChildFile (juce::String ("library-") + (dark ? "dark-" : "light-")
                                                              + juce::String (size.first) + "x" + juce::String (size.second) + ".png");
                    juce::FileOutputStream out (file);
                    out.setPosition (0);
                    out.truncate();
                    // The window paints the background under its pages.
                    juce::Image picture (juce::Image::ARGB, size.first, size.second, true);
                    {
                        juce::Graphics g (picture);
                        g.fillAll (manager.getBackgroundColour());
                        g.drawImageAt (page.createComponentSnapshot (page.getLocalBounds()), 0, 0);
                    }
                    juce::PNGImageFormat().writeImageToStream (picture, out);
                    std::printf ("  snapshot %s\n", file.getFullPathName().toRawUTF8());
                }
            }
        }
    }

    std::printf ("  peak memory: %.1f MiB\n", peakMiB());

    // The page's listing read alone on this thread, as the coordinator reads it, after the peak
    // memory is taken: a freed listing's memory stays with the process.
    for (const auto model : { KeyModel::zovModal, KeyModel::benchmarkGuidedModal })
    {
        SolvaranLibrary::Query query;
        query.databasePath = database.getFullPathName();
        query.keyModel = model;
        query.includeKeyEvidence = false;
        const auto cpuStart = threadCpuSeconds();
        const auto wallStart = Clock::now();
        const auto listing = SolvaranLibrary::queryCatalog (query);
        std::printf ("  the catalog listing alone, key model %s: %.3f s of this thread's CPU (%.3f s wall, %d tracks)\n",
                     keyModelId (model).toRawUTF8(), threadCpuSeconds() - cpuStart, secondsSince (wallStart), listing.trackCount);
    }

    return 0;
}
