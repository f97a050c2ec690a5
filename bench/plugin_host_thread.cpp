// The host's message thread while the plug-in shows a large library: the plug-in's real window
// and agent client, the real library agent in a process of its own serving a generated library
// of a user's shape (tracks with key evidence, a level analysis, an identity and a key-profile row
// each, as the library benchmarks write them, spread over 10,000 folders, rated, most of them in
// one of a few dozen groups, and one file in ten missing). A 10 ms timer on the message thread
// stands for the host's own timers; the longest gap between two of its ticks is printed for each
// step a user takes:
//
//   - the first listing: from the window's opening (after its constructor) until the library is
//     listed on every page, and a second after;
//   - a refresh: the application's library changes (one track more), until the window lists it;
//   - a refresh with a preview playing and another row selected, a host's audio thread asking for
//     blocks meanwhile (how long the preview fell silent is printed too);
//   - preview ticks with another row selected: 3 s;
//   - a header sort per column: a column's title chosen, until the rows are in its order;
//   - removal: the window and then the plug-in instance deleted, as a host removes it.
//
// Then the host's peak memory (this process's resident peak, the agent's being apart) through the
// first listing and the refreshes, and through the whole run.
//
// Targets: no gap over 100 ms at 100,000 tracks, nor over 250 ms at 400,000 (eight cores); the
// host's peak at most 2.5 GB at 400,000 tracks.
//
// With --scripts the tracks' names are written in scripts the window's embedded faces lack
// (Chinese, Japanese, Korean, Greek, emoji), whose faces come from the user's installed fonts.
//
// Usage: bench_plugin_host_thread [--scripts] [tracks ...]   (default 100000 400000). It uses the display in
// DISPLAY when one is set, else starts a private Xvfb server. The agent listens on the port in
// ZOV_SOLVARAN_DJ_AGENT_PORT when that is set, else on one the system chooses.
// (Run with --serve=<tracks> [--scripts] the program is the agent's process; the benchmark starts
// it so.)

#include "LibraryBenchFixtures.h"
#include "agent/server/SolvaranLibraryAgent.h"
#include "support/AudioEngineTestSupport.h"
#include "support/TestSupport.h"
#include "ui/window/SolvaranAudioProcessorEditor.h"
#include "ui/window/SolvaranPluginEntry.h"

// Xlib's macros come last, after every header they could clash with.
#include "support/PrivateXServer.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <mutex>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

using namespace solvaran::test;

namespace
{
    using Clock = std::chrono::steady_clock;

    double millisecondsSince (Clock::time_point start) { return std::chrono::duration<double, std::milli> (Clock::now() - start).count(); }

    //==========================================================================================
    // The agent's process.

    constexpr int folderCount = 10000;
    constexpr int groupCount = 40;

    /** Whether the served tracks' names are written in other scripts (--scripts). */
    bool namesInOtherScripts = false;

    /** One track in ten has lost its file. */
    bool isMissing (int i) { return i % 10 == 7; }

    /** The application's library: the same tracks for every key context; a change adds one. */
    class GeneratedLibrary final : public SolvaranLibrarySnapshotSource
    {
    public:
        explicit GeneratedLibrary (std::vector<SolvaranLibrary::Track> t) : tracks (std::move (t)) {}

        Listing listLibrary (const juce::File&, KeyModel, const KeyProfile&, const std::function<bool()>&) override
        {
            const std::lock_guard<std::mutex> lock (mutex);
            Listing listing;
            listing.trackCount = (std::int32_t) tracks.size();
            listing.tracks = tracks;
            listing.availability.reserve (tracks.size());

            for (size_t i = 0; i < tracks.size(); ++i)
                listing.availability.push_back (isMissing ((int) i) ? SolvaranLibrary::Track::Availability::unavailable
                                                                    : SolvaranLibrary::Track::Availability::available);

            std::vector<int> counts (groupCount, 0);

            for (const auto& track : tracks)
                if (const auto g = track.groupId.fromLastOccurrenceOf ("-", false, false).getIntValue(); track.groupId.isNotEmpty() && g >= 0 && g < groupCount)
                    ++counts[(size_t) g];

            for (int g = 0; g < groupCount; ++g)
                listing.groups.push_back ({ "group-" + juce::String (g), "Crates " + juce::String (g), g, counts[(size_t) g], {}, {} });

            return listing;
        }

        void addTrack (SolvaranLibrary::Track track)
        {
            const std::lock_guard<std::mutex> lock (mutex);
            tracks.push_back (std::move (track));
        }

    private:
        std::mutex mutex;
        std::vector<SolvaranLibrary::Track> tracks;
    };

    SolvaranLibrary::Track servedTrack (int i, const SolvaranDetector::KeyAnalysis& evidence, const WeightedLevelAnalysis& level)
    {
        auto track = solvaran::bench::makeTrack (i, evidence, level);
        track.portableId = "bench-track-" + juce::String (i);

        // A user's shape: 10,000 folders under a hundred labels, ratings, groups for four tracks in five.
        const auto folder = i % folderCount;
        track.parentPath = "/music/Label " + juce::String (folder / 100) + "/Crate " + juce::String (folder);
        track.path = track.parentPath + "/" + track.fileName;
        track.personalRating = (i * 7) % 6;

        if (namesInOtherScripts)
            solvaran::bench::nameInAnotherScript (track, i);

        if (i % 5 != 0)
        {
            track.groupId = "group-" + juce::String (i % groupCount);
            track.group = "Crates " + juce::String (i % groupCount);
        }

        return track;
    }

    /** Serves the library until standard input ends; "change" on a line adds a track and tells the
        clients. Writes its port on the first line of standard output. */
    int serve (int trackCount)
    {
        const juce::ScopedJuceInitialiser_GUI framework;
        char pattern[] = "/tmp/solvaran-bench-agent-XXXXXX";
        const juce::File folder (juce::String (mkdtemp (pattern)));

        const auto evidence = solvaran::bench::benchmarkKeyEvidence();
        const auto level = solvaran::test::makeLevelAnalysis (-20.0);
        std::vector<SolvaranLibrary::Track> tracks;
        tracks.reserve ((size_t) trackCount);

        for (int i = 0; i < trackCount; ++i)
            tracks.push_back (servedTrack (i, evidence, level));

        // The first track's audio exists, so that it can be previewed through the link.
        const auto audio = folder.getChildFile ("first.wav");
        juce::String error;

        if (! writeAudioFixture (audio, FixtureFormat::wav, makeSine (440.0, 44100.0, 60.0, 0.5f, 2), 44100.0, error))
        {
            std::fprintf (stderr, "the first track's audio could not be written: %s\n", error.toRawUTF8());
            return 1;
        }

        tracks.front().path = audio.getFullPathName();
        tracks.front().fileName = audio.getFileName();
        tracks.front().parentPath = folder.getFullPathName();

        auto library = std::make_shared<GeneratedLibrary> (std::move (tracks));
        SolvaranLibraryAgent::Options options;
        options.databaseFile = folder.getChildFile ("solvaran-dj.sqlite");
        options.source = library;
        options.port = 0;

        if (const auto* port = std::getenv ("ZOV_SOLVARAN_DJ_AGENT_PORT"))
            options.port = juce::String (port).getIntValue();

        {
            SolvaranLibraryAgent agent (std::move (options));
            std::printf ("%d\n", agent.getBoundPort());
            std::fflush (stdout);

            for (auto next = trackCount; ; ++next)
            {
                char line[64];

                if (std::fgets (line, sizeof (line), stdin) == nullptr)
                    break;

                if (juce::String (line).trim() == "change")
                {
                    library->addTrack (servedTrack (next, evidence, level));
                    agent.notifyLibraryChanged();
                }
            }
        }

        folder.deleteRecursively();
        return 0;
    }

    /** The agent's process, started from this program with --serve. */
    struct AgentProcess
    {
        AgentProcess (const char* program, int trackCount)
        {
            int input[2], output[2];

            if (::pipe2 (input, O_CLOEXEC) != 0 || ::pipe2 (output, O_CLOEXEC) != 0)
                return;

            posix_spawn_file_actions_t actions;
            posix_spawn_file_actions_init (&actions);
            posix_spawn_file_actions_adddup2 (&actions, input[0], 0);
            posix_spawn_file_actions_adddup2 (&actions, output[1], 1);
            std::string self (program), argument ("--serve=" + std::to_string (trackCount)), scripts ("--scripts");
            char* argv[] = { self.data(), argument.data(), namesInOtherScripts ? scripts.data() : nullptr, nullptr };
            const auto spawned = posix_spawn (&pid, self.c_str(), &actions, nullptr, argv, environ) == 0;
            posix_spawn_file_actions_destroy (&actions);
            ::close (input[0]);
            ::close (output[1]);
            commands = input[1];

            if (! spawned)
            {
                pid = -1;
                ::close (output[0]);
                return;
            }

            // Its port, once its library is made and it listens.
            std::string text;
            char c = 0;

            while (::read (output[0], &c, 1) == 1 && c != '\n')
                text += c;

            ::close (output[0]);
            port = std::atoi (text.c_str());
        }

        ~AgentProcess()
        {
            if (commands >= 0)
                ::close (commands);

            if (pid > 0)
                ::waitpid (pid, nullptr, 0);
        }

        void changeLibrary() const
        {
            const char line[] = "change\n";
            (void) ! ::write (commands, line, sizeof (line) - 1);
        }

        pid_t pid = -1;
        int commands = -1;
        int port = 0;
    };

    //==========================================================================================
    // The host.

    /** A 10 ms timer on the message thread, as a host's own; keeps the longest gap between ticks. */
    struct HostTimer final : juce::Timer
    {
        HostTimer() { startTimer (10); }
        ~HostTimer() override { stopTimer(); }

        void timerCallback() override
        {
            const auto now = juce::Time::getMillisecondCounterHiRes();

            if (last > 0.0)
                longest = std::max (longest, now - last);

            last = now;
        }

        void restart() { last = juce::Time::getMillisecondCounterHiRes(); longest = 0.0; }

        double longestGap() const { return std::max (longest, juce::Time::getMillisecondCounterHiRes() - last); }

        double last = 0.0, longest = 0.0;
    };

    /** The host's audio thread: a block of 512 frames every 11.6 ms, as a device asks for them,
        through the plug-in's processBlock. The preview's track is a sine, never silent for a
        block, so a silent block while it plays is a gap in the preview (its read-ahead ran dry). */
    struct HostAudioThread
    {
        explicit HostAudioThread (juce::AudioProcessor& p) : processor (p)
        {
            thread = std::thread ([this] { run(); });
        }

        ~HostAudioThread()
        {
            stop = true;
            thread.join();
        }

        void run()
        {
            constexpr int frames = 512;
            const auto blockMs = frames * 1000.0 / 44100.0;
            juce::AudioBuffer<float> buffer (std::max (2, processor.getTotalNumOutputChannels()), frames);
            juce::MidiBuffer midi;
            auto next = std::chrono::steady_clock::now();
            double silentRunMs = 0.0;

            while (! stop)
            {
                next += std::chrono::microseconds ((int) (blockMs * 1000.0));
                std::this_thread::sleep_until (next);
                buffer.clear();
                processor.processBlock (buffer, midi);

                if (buffer.getMagnitude (0, frames) < 1.0e-4f)
                {
                    silentRunMs += blockMs;
                    silentMs = silentMs + blockMs;
                    longestSilenceMs = std::max (longestSilenceMs.load(), silentRunMs);
                }
                else
                {
                    silentRunMs = 0.0;
                }
            }
        }

        juce::AudioProcessor& processor;
        std::atomic<bool> stop { false };
        std::atomic<double> silentMs { 0.0 }, longestSilenceMs { 0.0 };
        std::thread thread;
    };

    void dispatchFor (double milliseconds)
    {
        const auto end = juce::Time::getMillisecondCounterHiRes() + milliseconds;

        while (juce::Time::getMillisecondCounterHiRes() < end)
            if (dispatchPendingMessages() == 0)
                juce::Thread::sleep (1);
    }

    double loadAverage()
    {
        double load[1] = { 0.0 };
        return ::getloadavg (load, 1) == 1 ? load[0] : -1.0;
    }

    void report (const char* step, double gapMs, double targetMs)
    {
        std::printf ("  %-46s longest gap %8.1f ms   target under %.0f ms%s\n", step, gapMs, targetMs, gapMs > targetMs ? "   MISSED" : "");
        std::fflush (stdout);
    }

    /** A process's resident peak in bytes (VmHWM), or -1. */
    double residentPeak (pid_t pid)
    {
        std::ifstream status ("/proc/" + (pid > 0 ? std::to_string (pid) : std::string ("self")) + "/status");
        std::string line;

        while (std::getline (status, line))
            if (line.rfind ("VmHWM:", 0) == 0)
                return std::atof (line.c_str() + 6) * 1024.0;

        return -1.0;
    }

    /** This process's resident peak starts again from what it holds now. */
    void restartResidentPeak()
    {
        std::ofstream ("/proc/self/clear_refs") << "5";
    }

    void reportMemory (const char* what, double bytes, int trackCount)
    {
        const auto gb = bytes / 1.0e9;

        if (trackCount >= 400000)
            std::printf ("  %-46s peak %8.2f GB   target at most 2.5 GB%s\n", what, gb, gb > 2.5 ? "   MISSED" : "");
        else
            std::printf ("  %-46s peak %8.2f GB   (the target is set at 400,000 tracks)\n", what, gb);

        std::fflush (stdout);
    }

    /** One library size through every step; false when a step never completed. */
    bool measure (const char* program, int trackCount)
    {
        const auto target = trackCount <= 100000 ? 100.0 : 250.0;
        std::printf ("%d tracks over %d folders, %d groups, one file in ten missing%s (load average %.1f on %u cores)\n", trackCount,
                     folderCount, groupCount, namesInOtherScripts ? ", names in CJK, Greek and emoji" : "", loadAverage(),
                     std::thread::hardware_concurrency());
        std::fflush (stdout);

        const auto agentStart = Clock::now();
        AgentProcess agent (program, trackCount);

        if (agent.port <= 0)
        {
            std::printf ("  the agent did not start\n");
            return false;
        }

        std::printf ("  the agent's library made in %.1f s\n", millisecondsSince (agentStart) / 1000.0);
        std::fflush (stdout);

        SolvaranLibraryAgentClient::Options options;
        options.port = agent.port;
        options.launchAllowed = false;

        restartResidentPeak();
        auto processor = makeProcessor();
        // As a host does before it plays: without it the preview has no output to start on.
        processor->prepareToPlay (44100.0, 512);
        processor->setLibraryAgentClient (SolvaranLibraryAgentClientSlot (new SolvaranLibraryAgentClient (options)));
        HostTimer timer;

        // Opening the window: its constructor's time does not depend on the library.
        auto opened = Clock::now();
        std::unique_ptr<SolvaranAudioProcessorEditor> editor (dynamic_cast<SolvaranAudioProcessorEditor*> (processor->createEditor()));
        editor->addToDesktop (0);
        editor->setVisible (true);
        std::printf ("  the window's constructor: %.1f ms\n", millisecondsSince (opened));
        std::fflush (stdout);

        auto& page = editor->getLibraryPage();
        auto& mix = editor->getMixPage().getLogic();
        const auto planned = [&] { return mix.isLibraryListingReady() ? mix.getLibrarySnapshot()->size() : (size_t) 0; };
        // Listed on the Library page, and the Mix page has planning tracks other than before.
        const auto listedWith = [&] (int rows, size_t plannedBefore)
        {
            const auto plannedNow = planned();
            return editor->isLibraryShown() && page.logic().getNumRows() == rows && page.logic().isViewCurrent()
                && plannedNow > 0 && plannedNow != plannedBefore;
        };

        timer.restart();
        opened = Clock::now();

        if (! dispatchUntil ([&] { return listedWith (trackCount, 0); }, 600000))
        {
            std::printf ("  the first listing did not arrive (%d rows, status \"%s\")\n", page.logic().getNumRows(),
                         editor->getStatusText().toRawUTF8());
            return false;
        }

        const auto firstSeconds = millisecondsSince (opened) / 1000.0;
        dispatchFor (1000.0);
        report ("first listing", timer.longestGap(), target);
        std::printf ("    (listed after %.1f s; the host's peak meanwhile %.2f GB)\n", firstSeconds, residentPeak (0) / 1.0e9);
        auto overallPeak = residentPeak (0);

        // Each step's own peak is printed beside it; the peak of them all is the figure.
        const auto stepPeak = [&]
        {
            const auto peak = residentPeak (0);
            overallPeak = std::max (overallPeak, peak);
            restartResidentPeak();
            return peak / 1.0e9;
        };
        auto listed = trackCount;

        // The application's library changes; false when the window never listed the change.
        const auto refresh = [&] (const char* step)
        {
            stepPeak();
            timer.restart();
            const auto changed = Clock::now();
            const auto plannedBefore = planned();
            agent.changeLibrary();
            ++listed;

            if (! dispatchUntil ([&] { return listedWith (listed, plannedBefore); }, 600000))
            {
                std::printf ("  %s did not arrive\n", step);
                return false;
            }

            const auto refreshSeconds = millisecondsSince (changed) / 1000.0;
            dispatchFor (1000.0);
            report (step, timer.longestGap(), target);
            std::printf ("    (listed after %.1f s; the host's peak meanwhile %.2f GB)\n", refreshSeconds, stepPeak());
            return true;
        };

        if (! refresh ("a refresh (library changed)"))
            return false;

        // The track with audio plays (its row found before the ticks are timed); another row is selected.
        auto& player = processor->getTrackPlayer();
        const auto rowOfAudio = [&]
        {
            const auto& rows = page.logic().getRows();
            return (int) (std::find_if (rows.begin(), rows.end(), [] (const auto& t) { return t.fileName == "first.wav"; }) - rows.begin());
        };
        const auto playing = rowOfAudio();
        editor->getPlayback().playLibraryRow (playing);

        if (! dispatchUntil ([&] { return player.isLoaded() && player.isPlaying(); }, 60000))
        {
            std::printf ("  the preview did not start: %s\n", editor->getStatusText().toRawUTF8());
            return false;
        }

        page.table().selectRow (playing == 5 ? 6 : 5);
        dispatchFor (300.0);

        {
            HostAudioThread audio (*processor);
            dispatchFor (500.0);   // the read-ahead as full as it stays while the preview plays

            if (! refresh ("a refresh with a preview playing"))
                return false;

            std::printf ("    (the preview meanwhile: %.0f ms silent in all, longest gap %.0f ms)\n", audio.silentMs.load(),
                         audio.longestSilenceMs.load());
        }

        reportMemory ("the host's memory through listing and refreshes", overallPeak, trackCount);

        timer.restart();
        dispatchFor (3000.0);
        report ("preview ticks with another row selected (3 s)", timer.longestGap(), target);

        // A title chosen in the header: each column, Track backwards (it starts forwards).
        using Column = SolvaranLibraryPageLogic::Column;
        auto& header = page.table().getHeader();
        header.setColumnVisible (Column::location, true);
        const std::pair<int, const char*> columns[] = { { Column::track, "Track" }, { Column::rating, "Rating" }, { Column::key, "Key" },
                                                        { Column::bpm, "BPM" }, { Column::duration, "Duration" },
                                                        { Column::location, "Location" } };

        for (const auto& [column, name] : columns)
        {
            const auto forwards = column != Column::track;
            const auto sortKey = SolvaranLibraryPageLogic::sortKeyForColumn (column);
            dispatchFor (200.0);
            timer.restart();
            const auto clicked = Clock::now();
            header.setSortColumnId (column, forwards);

            // In the new order once the view is current with it (the request built now asks for it).
            if (! dispatchUntil ([&]
                {
                    const auto request = page.logic().buildRequest (false);
                    return request.query.sortKey == sortKey && request.query.descending == ! forwards && page.logic().isViewCurrent()
                           && page.logic().getNumRows() == listed;
                }, 600000))
            {
                std::printf ("  the sort by %s did not arrive\n", name);
                return false;
            }

            const auto sortSeconds = millisecondsSince (clicked) / 1000.0;
            dispatchFor (500.0);
            const auto step = juce::String ("a header sort by ") + name + (forwards ? "" : " (descending)");
            report (step.toRawUTF8(), timer.longestGap(), target);
            std::printf ("    (in order after %.1f s; the host's peak meanwhile %.2f GB)\n", sortSeconds, stepPeak());
        }

        reportMemory ("the host's memory through the whole run", overallPeak, trackCount);
        std::printf ("  (the agent's process: peak %.2f GB)\n", residentPeak (agent.pid) / 1.0e9);

        // Removal, as a host does it: the window, then the instance.
        dispatchFor (200.0);
        const auto removal = Clock::now();
        editor.reset();
        const auto editorMs = millisecondsSince (removal);
        processor.reset();
        const auto removalMs = millisecondsSince (removal);
        report ("removal (window and instance)", removalMs, target);
        std::printf ("    (the window %.1f ms, the instance %.1f ms)\n", editorMs, removalMs - editorMs);
        return true;
    }
}

int main (int argc, char** argv)
{
    std::vector<int> sizes;
    int serving = 0;

    for (int i = 1; i < argc; ++i)
    {
        const juce::String argument (argv[i]);

        if (argument == "--scripts")
            namesInOtherScripts = true;
        else if (argument.startsWith ("--serve="))
            serving = std::max (1, argument.fromFirstOccurrenceOf ("=", false, false).getIntValue());
        else
            sizes.push_back (std::max (1, argument.getIntValue()));
    }

    if (serving > 0)
        return serve (serving);

    if (sizes.empty())
        sizes = { 100000, 400000 };

    std::unique_ptr<PrivateXServer> display;

    if (const auto* given = std::getenv ("DISPLAY"))
    {
        if (! PrivateXServer::internAtoms (given))
        {
            std::fprintf (stderr, "bench_plugin_host_thread cannot use the display %s\n", given);
            return 1;
        }
    }
    else
    {
        display = std::make_unique<PrivateXServer>();

        if (display->name.isEmpty())
        {
            std::fprintf (stderr, "bench_plugin_host_thread could not start a private X server: %s\n", display->problem.toRawUTF8());
            return 1;
        }

        setenv ("DISPLAY", display->name.toRawUTF8(), 1);
    }

    // The processor reads and writes the global settings: they go to a folder of this run.
    char pattern[] = "/tmp/solvaran-bench-host-XXXXXX";
    const juce::File root (juce::String (mkdtemp (pattern)));

    for (const auto* variable : { "HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME" })
        setenv (variable, root.getChildFile (variable).getFullPathName().toRawUTF8(), 1);

    // The plug-in's client must never start the application from a benchmark.
    setenv ("ZOV_SOLVARAN_DJ_APP_PATH", root.getChildFile ("no-application").getFullPathName().toRawUTF8(), 1);

    auto ok = true;

    // As the plug-in's module does when the host loads it.
    registerWindowedSolvaranProduct();

    {
        const juce::ScopedJuceInitialiser_GUI framework;

        for (const auto size : sizes)
            ok = measure ("/proc/self/exe", size) && ok;
    }

    root.deleteRecursively();
    return ok ? 0 : 1;
}
