// Throughput of the persistent scan queue and of the command-line scan mode.
//
// Queue: scans generated files (a mix of the six formats) into a fresh library with 1, 2, 4 and all
// hardware threads as workers, and prints files per second, seconds of audio per wall-clock second
// and the speed-up over one worker. The share of worker time spent outside the analysis (claiming,
// hashing, the database routines and waiting for the database lock, plus the idle tail of the
// run) bounds how much the database holds the workers up; the queue alone, with an analysis that
// returns at once, shows how many files per second its database writes can take.
//
// The analysis's own wall and CPU time per file tell a machine that is short of cores (wall grows,
// CPU stays) from analyses that slow each other down (CPU grows too).
//
// Command line: runs the built application's "--solvaran-scan" over generated MP3 and Ogg files at
// 1 worker and at the automatic count, and prints seconds of audio per wall-clock second and the
// peak resident memory of the process.
//
// Usage: bench_scan_queue [queue files] [queue seconds] [command-line files] [command-line seconds]
// (defaults 100 x 20 s and 100 x 30 s, a few minutes in all; "100 60 100 180" takes about ten).
#include "support/TestSupport.h"
#include "library/scan/SolvaranScanQueue.h"
#include "library/scan/SolvaranScanTracks.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <iostream>

using namespace solvaran::test;

namespace
{
    using Clock = std::chrono::steady_clock;

    double secondsSince (Clock::time_point start)
    {
        return std::chrono::duration<double> (Clock::now() - start).count();
    }

    juce::AudioBuffer<float> makeSong (double rate, double seconds, double root)
    {
        auto music = makePartials ({ { root, 0.2f }, { root * 1.19, 0.15f }, { root * 1.5, 0.15f }, { root * 2.0, 0.1f } },
                                   rate, seconds);
        const auto pulse = makeClickTrack (124.0, rate, seconds);
        for (int ch = 0; ch < music.getNumChannels(); ++ch)
            music.addFrom (ch, 0, pulse, ch, 0, music.getNumSamples(), 0.5f);
        return music;
    }

    // `count` files cycling through the formats: one encoded file per format, copied (the queue
    // hashes each file it analyses, so copies cost what distinct files cost).
    bool makeFiles (const juce::File& folder, int count, double seconds, const std::vector<FixtureFormat>& formats)
    {
        constexpr double rate = 44100.0;
        std::vector<juce::File> originals;

        for (size_t i = 0; i < formats.size(); ++i)
        {
            const auto file = folder.getChildFile ("original" + juce::String ((int) i) + extensionOf (formats[i]));
            juce::String error;

            if (! writeAudioFixture (file, formats[i], makeSong (rate, seconds, 196.0 + 20.0 * (double) i), rate, error))
            {
                std::cerr << "cannot make the fixture: " << error << std::endl;
                return false;
            }

            originals.push_back (file);
        }

        for (int i = 0; i < count; ++i)
        {
            const auto& original = originals[(size_t) i % originals.size()];
            const auto copy = folder.getChildFile ("music").getChildFile (juce::String (i % 10))
                                  .getChildFile ("song" + juce::String (i) + original.getFileExtension());
            copy.getParentDirectory().createDirectory();

            if (! original.copyFileTo (copy))
                return false;
        }

        for (const auto& original : originals)
            original.deleteFile();

        return true;
    }

    double threadCpuSeconds()
    {
        timespec t {};
        clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
        return (double) t.tv_sec + (double) t.tv_nsec * 1.0e-9;
    }

    struct QueueRun
    {
        double wall = 0.0;
        double analysis = 0.0;    // wall time inside the analysis, summed over workers
        double analysisCpu = 0.0; // CPU time of the analysing threads inside the analysis
        int completed = 0;
    };

    QueueRun runQueue (const juce::File& folder, int threads, bool analyse)
    {
        const auto db = folder.getChildFile ("library-" + juce::String (threads) + (analyse ? "" : "-empty") + ".sqlite");
        std::atomic<long long> analysisNanos { 0 };
        std::atomic<long long> analysisCpuNanos { 0 };

        SolvaranScanQueue::Options options;
        options.databasePath = db.getFullPathName();
        options.threadCount = threads;
        options.detectOverride = [&] (const juce::File& file, const SolvaranDetector::Options& detector)
        {
            const auto start = Clock::now();
            const auto cpuStart = threadCpuSeconds();
            SolvaranScanner::FileResult result;

            if (analyse)
            {
                result = SolvaranScanner::detectFile (file, detector);
            }
            else
            {
                result.path = file.getFullPathName();
                result.result.status = DetectionStatus::ok;
                result.result.message = "ok";
            }

            analysisNanos += std::chrono::duration_cast<std::chrono::nanoseconds> (Clock::now() - start).count();
            analysisCpuNanos += (long long) ((threadCpuSeconds() - cpuStart) * 1.0e9);
            return result;
        };

        QueueRun run;
        const auto start = Clock::now();
        {
            SolvaranScanQueue queue (options);
            queue.enqueue ({ folder.getChildFile ("music").getFullPathName() });
            queue.waitUntilIdle (24 * 3600 * 1000);
            run.wall = secondsSince (start);
            run.completed = queue.getSummary().completed;
        }

        run.analysis = (double) analysisNanos.load() * 1.0e-9;
        run.analysisCpu = (double) analysisCpuNanos.load() * 1.0e-9;
        db.deleteFile();
        db.getSiblingFile (db.getFileName() + "-wal").deleteFile();
        db.getSiblingFile (db.getFileName() + "-shm").deleteFile();
        return run;
    }

    void queueFigures (const juce::File& folder, int files, double seconds)
    {
        if (files < 1)
            return;

        std::cout << "Scan queue: " << files << " files of " << seconds << " s (six formats), "
                  << hardwareThreadCount() << " hardware threads" << std::endl;

        if (! makeFiles (folder, files, seconds, allFixtureFormats()))
            return;

        std::vector<int> counts { 1, 2, 4 };
        if (hardwareThreadCount() > 4)
            counts.push_back (hardwareThreadCount());

        double oneWorker = 0.0;

        for (auto threads : counts)
        {
            const auto run = runQueue (folder, threads, true);
            oneWorker = threads == 1 ? run.wall : oneWorker;
            const auto speedUp = oneWorker / run.wall;
            const auto outside = 1.0 - run.analysis / (run.wall * threads);

            std::cout << "  " << threads << " worker(s): " << juce::String (run.completed / run.wall, 2) << " files/s, "
                      << juce::String (run.completed * seconds / run.wall, 1) << " s of audio per s, speed-up "
                      << juce::String (speedUp, 2) << " (" << juce::String (speedUp / threads, 2)
                      << " x workers), worker time outside the analysis " << juce::String (100.0 * outside, 1) << " %, "
                      << "per file " << juce::String (juce::roundToInt (1000.0 * run.analysis / run.completed)) << " ms analysing ("
                      << juce::String (juce::roundToInt (1000.0 * run.analysisCpu / run.completed)) << " ms of it on a CPU)" << std::endl;
        }

        const auto bare = runQueue (folder, 1, false);
        std::cout << "  queue and database alone (analysis returns at once, 1 worker): "
                  << juce::String (bare.completed / bare.wall, 1) << " files/s" << std::endl;

        folder.getChildFile ("music").deleteRecursively();
    }

    void commandLineFigures (const juce::File& folder, int files, double seconds)
    {
        if (files < 1)
            return;

        std::cout << "Command-line scan: " << files << " files of " << seconds << " s (MP3 and Ogg)" << std::endl;

        if (! applicationBinary().existsAsFile())
        {
            std::cerr << "  the application is not built: " << applicationBinary().getFullPathName() << std::endl;
            return;
        }

        if (! makeFiles (folder, files, seconds, { FixtureFormat::mp3, FixtureFormat::ogg }))
            return;

        for (const juce::String threads : { "1", "auto" })
        {
            const auto db = folder.getChildFile ("cli-" + threads + ".sqlite");
            const auto stats = folder.getChildFile ("time.txt");
            juce::String output;
            const auto start = Clock::now();
            const auto code = runCommand ({ "/usr/bin/time", "-f", "%M", "-o", stats.getFullPathName(),
                                            applicationBinary().getFullPathName(), "--solvaran-scan",
                                            "--solvaran-scan-db=" + db.getFullPathName(),
                                            "--solvaran-scan-path=" + folder.getChildFile ("music").getFullPathName(),
                                            "--solvaran-scan-threads=" + threads, "--solvaran-scan-output=" + folder.getChildFile ("report.json").getFullPathName() },
                                          output, 24 * 3600 * 1000);
            const auto wall = secondsSince (start);
            const auto peakKb = stats.loadFileAsString().trim().getLargeIntValue();

            std::cout << "  threads " << threads << ": exit " << code << ", " << juce::String (files * seconds / wall, 1)
                      << " s of audio per s, " << juce::String (wall, 1) << " s wall, peak memory "
                      << juce::String ((double) peakKb / 1024.0, 1) << " MB per " << files << " files" << std::endl;
            db.deleteFile();
        }

        folder.getChildFile ("music").deleteRecursively();
    }
}

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI framework;

    if (juce::SystemStats::getEnvironmentVariable ("SOLVARAN_TEST_BUILD_DIR", {}).isEmpty())
    {
        const auto build = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getParentDirectory().getParentDirectory();
        setenv ("SOLVARAN_TEST_BUILD_DIR", build.getFullPathName().toRawUTF8(), 1);
    }

    const auto arg = [&] (int i, double fallback) { return argc > i ? std::atof (argv[i]) : fallback; };
    const auto folder = juce::File::createTempFile ("solvaran-scan-bench");
    folder.createDirectory();

    queueFigures (folder, (int) arg (1, 100), arg (2, 20.0));
    commandLineFigures (folder, (int) arg (3, 100), arg (4, 30.0));

    folder.deleteRecursively();
    return 0;
}
