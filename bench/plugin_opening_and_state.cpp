// What the plug-in costs the host's own thread where a user meets it at every project load: the
// window's openings, and the restore of the project's state block.
//
//   - openings: three plug-in instances each open their window twice (created, put on the
//     desktop, shown, and the messages of the next second handled, after which the window is
//     deleted); beside them a control window of the same size that holds no plug-in. The host
//     thread's CPU time of each is printed, and for the plug-in how far it is above the control's;
//     target: a first opening within 100 ms above the control.
//   - state blocks: a valid state with a large Mix, and damaged or hostile blocks just under the
//     byte cap (millions of small elements on the root or inside the Mix, one huge attribute),
//     each handed to setStateInformation on the host's thread, which is also the message thread
//     here; a large Mix (hundreds of thousands of paths, or long distinct ones near the cap) is
//     read by the session's reader thread and only moved in on this thread. The figure counts
//     this thread's restore and the messages it handled until the Mix was in place (or the block
//     was refused), and the time that took on the clock is printed beside it. Target: a hostile block costs the thread
//     well under a second (printed against 500 ms); a valid one is restored whatever it costs.
//   - first openings over a library: the application's agent (in this process, on its own
//     threads) serves 400 tracks whose names are Latin, or written in scripts the window's
//     embedded faces lack (Chinese, Japanese, Korean, Greek, emoji), which are drawn from the
//     user's installed fonts. Each runs in a fresh process of its own, as a host's first opening
//     of the plug-in is the first in its process: the window is opened and given a second of
//     messages after the library is listed in it. The host thread's CPU time is printed beside
//     the time on the clock, with the number of installed fonts (fc-list); target: within 100 ms
//     above the control for either library.
//
// CPU time rather than the clock: the machine may be shared, and a thread's CPU time is what the
// host's thread spent, whatever else ran. The load average is printed beside the figures.
//
// Usage: bench_plugin_opening_and_state [--libraries]   (--libraries: only the first openings over
// a library). It uses the display in DISPLAY when one is set, else starts a private Xvfb server;
// the plug-in's agent client is pointed at a port that listens and never answers, or at the
// bench's own agent, and may not start the application.
// (Run with --first-opening=latin or --first-opening=scripts the program is the process of one
// first opening over a library; the benchmark starts it so.)

#include "BenchLoopbackListener.h"
#include "LibraryBenchFixtures.h"
#include "agent/server/SolvaranLibraryAgent.h"
#include "support/AudioEngineTestSupport.h"
#include "support/TestSupport.h"
#include "ui/window/SolvaranAudioProcessorEditor.h"
#include "ui/window/SolvaranPluginEntry.h"

// Xlib's macros come last, after every header they could clash with.
#include "support/PrivateXServer.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>

extern char** environ;

using namespace solvaran::test;

namespace
{
    constexpr double openingTargetMs = 100.0;
    constexpr double hostileStateTargetMs = 500.0;

    double threadCpuMs()
    {
        timespec now {};
        clock_gettime (CLOCK_THREAD_CPUTIME_ID, &now);
        return (double) now.tv_sec * 1000.0 + (double) now.tv_nsec / 1.0e6;
    }

    double loadAverage()
    {
        double load[1] = { 0.0 };
        return ::getloadavg (load, 1) == 1 ? load[0] : -1.0;
    }

    void dispatchFor (double milliseconds)
    {
        const auto end = juce::Time::getMillisecondCounterHiRes() + milliseconds;

        while (juce::Time::getMillisecondCounterHiRes() < end)
            if (dispatchPendingMessages() == 0)
                juce::Thread::sleep (1);
    }

    /** The host thread's CPU time for one opening: `open` makes the window, which is shown and
        given a second of messages, then deleted (its deletion is not counted). */
    template <typename Open>
    double openingCpuMs (Open&& open)
    {
        const auto before = threadCpuMs();
        std::unique_ptr<juce::Component> window (open());
        window->addToDesktop (juce::ComponentPeer::windowHasTitleBar);
        window->setVisible (true);
        dispatchFor (1000.0);
        const auto spent = threadCpuMs() - before;
        window.reset();
        dispatchFor (100.0);
        return spent;
    }

    struct ControlWindow final : juce::Component
    {
        ControlWindow() { setSize (1152, 648); }
        void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::darkgrey); }
    };

    void reportOpening (const juce::String& what, double cpuMs, double controlMs, bool first)
    {
        std::printf ("  %-44s %8.1f ms of the host thread's CPU", what.toRawUTF8(), cpuMs);

        // The control's own cost (the desktop window, a second of the message loop's polling) is
        // the host's whatever plug-in it holds: the plug-in's share is what is above it.
        if (controlMs >= 0.0)
        {
            const auto above = cpuMs - controlMs;
            std::printf (", %7.1f ms above the control", above);

            if (first)
                std::printf ("   target within %.0f ms%s", openingTargetMs, above > openingTargetMs ? "   MISSED" : "");
        }

        std::printf ("\n");
        std::fflush (stdout);
    }

    void measureOpenings()
    {
        std::printf ("Openings (load average %.1f on %u cores)\n", loadAverage(), std::thread::hardware_concurrency());
        double control = 0.0;

        for (int opening = 1; opening <= 3; ++opening)
        {
            const auto cpu = openingCpuMs ([] { return new ControlWindow(); });
            reportOpening ("control window without the plug-in, opening " + juce::String (opening), cpu, -1.0, false);

            // The first opening of any window pays for the framework's own first use.
            if (opening > 1)
                control += cpu / 2.0;
        }

        for (int instance = 1; instance <= 3; ++instance)
        {
            auto processor = makeProcessor();

            for (int opening = 1; opening <= 2; ++opening)
            {
                const auto cpu = openingCpuMs ([&] { return processor->createEditor(); });
                reportOpening ("instance " + juce::String (instance) + ", " + (opening == 1 ? "first" : "second") + " opening", cpu,
                               control, opening == 1);
            }
        }
    }

    /** The control window's cost of an opening (the second and third; the first pays for the
        framework's own first use). */
    double controlOpeningCpuMs()
    {
        double control = 0.0;

        for (int opening = 1; opening <= 3; ++opening)
        {
            const auto cpu = openingCpuMs ([] { return new ControlWindow(); });

            if (opening > 1)
                control += cpu / 2.0;
        }

        return control;
    }

    //==========================================================================================
    // First openings over a library.

    constexpr int servedTrackCount = 400;

    class ServedLibrary final : public SolvaranLibrarySnapshotSource
    {
    public:
        explicit ServedLibrary (bool otherScripts)
        {
            const auto evidence = solvaran::bench::benchmarkKeyEvidence();
            const auto level = solvaran::test::makeLevelAnalysis (-20.0);

            for (int i = 0; i < servedTrackCount; ++i)
            {
                auto track = solvaran::bench::makeTrack (i, evidence, level);

                if (otherScripts)
                    solvaran::bench::nameInAnotherScript (track, i);

                listing.tracks.push_back (track);
                listing.availability.push_back (SolvaranLibrary::Track::Availability::available);
            }

            listing.trackCount = servedTrackCount;
        }

        Listing listLibrary (const juce::File&, KeyModel, const KeyProfile&, const std::function<bool()>&) override { return listing; }

    private:
        Listing listing;
    };

    /** This process's first opening of the plug-in's window over a served library; 1 when the
        library never showed. */
    int measureFirstOpeningOverLibrary (bool otherScripts)
    {
        const auto control = controlOpeningCpuMs();

        SolvaranLibraryAgent::Options agentOptions;
        agentOptions.port = 0;
        agentOptions.source = std::make_shared<ServedLibrary> (otherScripts);
        SolvaranLibraryAgent agent (std::move (agentOptions));

        SolvaranLibraryAgentClient::Options options;
        options.port = agent.getBoundPort();
        options.launchAllowed = false;
        auto processor = makeProcessor();
        processor->setLibraryAgentClient (SolvaranLibraryAgentClientSlot (new SolvaranLibraryAgentClient (options)));

        const auto started = juce::Time::getMillisecondCounterHiRes();
        const auto before = threadCpuMs();
        std::unique_ptr<SolvaranAudioProcessorEditor> editor (dynamic_cast<SolvaranAudioProcessorEditor*> (processor->createEditor()));
        editor->addToDesktop (juce::ComponentPeer::windowHasTitleBar);
        editor->setVisible (true);

        const auto listed = [&]
        {
            return editor->isLibraryShown() && editor->getLibraryPage().logic().getNumRows() == servedTrackCount;
        };

        while (! listed() && juce::Time::getMillisecondCounterHiRes() - started < 60000.0)
            if (dispatchPendingMessages() == 0)
                juce::Thread::sleep (1);

        if (! listed())
        {
            std::printf ("  %s names: the library did not show in a minute\n", otherScripts ? "other scripts'" : "Latin");
            return 1;
        }

        const auto listedMs = juce::Time::getMillisecondCounterHiRes() - started;
        dispatchFor (1000.0);
        const auto spent = threadCpuMs() - before;
        const auto wall = juce::Time::getMillisecondCounterHiRes() - started;
        const auto above = spent - control;
        std::printf ("  %-28s %7.1f ms of the host thread's CPU, %7.1f ms above the control   target within %.0f ms%s\n"
                     "  %-28s (on the clock: listed after %.0f ms, %.0f ms with the second after it; load %.1f)\n",
                     otherScripts ? "CJK, Greek and emoji names" : "Latin names", spent, above, openingTargetMs,
                     above > openingTargetMs ? "   MISSED" : "", "", listedMs, wall, loadAverage());
        std::fflush (stdout);
        editor.reset();
        return 0;
    }

    /** The number of fonts fontconfig lists, as `fc-list | wc -l` counts them; -1 when unknown. */
    int installedFontCount()
    {
        juce::ChildProcess list;

        if (! list.start (juce::StringArray { "fc-list" }))
            return -1;

        const auto lines = juce::StringArray::fromLines (list.readAllProcessOutput().trim());
        return lines.size();
    }

    /** Each library's first opening in a process of its own, twice each, alternating. */
    bool measureOpeningsOverLibraries (const char* program)
    {
        std::printf ("First openings over a library of %d tracks, each in a fresh process (%d fonts installed, load average %.1f on %u cores)\n",
                     servedTrackCount, installedFontCount(), loadAverage(), std::thread::hardware_concurrency());
        std::fflush (stdout);
        auto ok = true;

        for (int round = 0; round < 2; ++round)
        {
            for (const auto* kind : { "latin", "scripts" })
            {
                std::string self (program), argument (std::string ("--first-opening=") + kind);
                char* argv[] = { self.data(), argument.data(), nullptr };
                pid_t child = 0;
                int status = 0;

                if (posix_spawn (&child, self.c_str(), nullptr, nullptr, argv, environ) != 0 || ::waitpid (child, &status, 0) != child
                    || ! WIFEXITED (status) || WEXITSTATUS (status) != 0)
                {
                    std::printf ("  the %s opening did not complete\n", kind);
                    ok = false;
                }
            }
        }

        return ok;
    }

    //==========================================================================================
    juce::MemoryBlock blockOf (const juce::String& xml)
    {
        juce::MemoryBlock block;
        const auto bytes = xml.getNumBytesAsUTF8();
        const juce::uint32 magic = juce::ByteOrder::swapIfBigEndian ((juce::uint32) 0x21324356);
        const juce::uint32 length = juce::ByteOrder::swapIfBigEndian ((juce::uint32) bytes);
        block.append (&magic, 4);
        block.append (&length, 4);
        block.append (xml.toRawUTF8(), bytes);
        return block;
    }

    /** Text as an XML attribute value, written out character by character (the framework's
        replace copies the whole text for every quote a Mix holds). */
    juce::String attributeText (const juce::String& text)
    {
        juce::MemoryOutputStream out;

        for (const auto* c = text.toRawUTF8(); *c != 0; ++c)
        {
            if (*c == '&')       out << "&amp;";
            else if (*c == '<')  out << "&lt;";
            else if (*c == '"')  out << "&quot;";
            else                 out.writeByte (*c);
        }

        return out.toUTF8();
    }

    /** A state with the product's own root, `inside` within the Mix child and `onRoot` after it. */
    juce::MemoryBlock stateWith (const juce::String& mixDocument, const juce::String& inside, const juce::String& onRoot)
    {
        juce::MemoryOutputStream text;
        text << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ZOVSolvaranDJ chordGain=\"-20\" preferDark=\"1\">"
             << "<solvaranMix document=\"" << attributeText (mixDocument) << "\">"
             << inside << "</solvaranMix>" << onRoot << "</ZOVSolvaranDJ>";
        return blockOf (text.toUTF8());
    }

    juce::String repeated (const char* piece, size_t bytes)
    {
        juce::MemoryOutputStream out;
        const auto length = std::strlen (piece);

        for (size_t written = 0; written + length <= bytes; written += length)
            out << piece;

        return out.toUTF8();
    }

    /** Distinct paths as long as a deep library's, quoted and each followed by a comma, as many
        as fit in `bytes` once their quotes are escaped in the state's XML. */
    juce::String longPathList (size_t bytes)
    {
        juce::MemoryOutputStream out;
        size_t escaped = 0;

        for (int i = 0;; ++i)
        {
            const auto path = "\"/home/dj/Music/Library/A Rather Long Artist Name " + juce::String (i % 9000)
                            + "/An Album Title That Goes On For A While/" + juce::String (i).paddedLeft ('0', 7)
                            + " A Track Title With Its Remix Name (Extended Mix).flac\",";
            escaped += (size_t) path.getNumBytesAsUTF8() + 10;

            if (escaped > bytes)
                return out.toUTF8();

            out << path;
        }
    }

    /** What tells the bench that a restore has ended: the Mix in place, or a message logged. */
    struct RestoreEnd final : SolvaranMixSession::Listener, juce::Logger
    {
        RestoreEnd()            { juce::Logger::setCurrentLogger (this); }
        ~RestoreEnd() override  { juce::Logger::setCurrentLogger (nullptr); }

        void mixSessionChanged() override { mixInPlace = true; }

        void logMessage (const juce::String& message) override
        {
            std::fprintf (stderr, "%s\n", message.toRawUTF8());
            logged = true;
        }

        bool ended() const { return mixInPlace || logged; }

        bool mixInPlace = false;
        std::atomic<bool> logged { false };
    };

    void reportState (const char* what, const juce::MemoryBlock& block, double cpuMs, double clockMs, bool hostile)
    {
        std::printf ("  %-44s %6.1f MiB %8.1f ms of the host thread's CPU, ended after %7.1f ms", what,
                     (double) block.getSize() / (1 << 20), cpuMs, clockMs);

        if (hostile)
            std::printf ("   target under %.0f ms%s", hostileStateTargetMs, cpuMs > hostileStateTargetMs ? "   MISSED" : "");
        else
            std::printf ("   (valid: restored whatever it costs)");

        std::printf ("\n");
        std::fflush (stdout);
    }

    void measureStates()
    {
        std::printf ("State blocks (load average %.1f on %u cores)\n", loadAverage(), std::thread::hardware_concurrency());
        const size_t nearTheCap = (size_t) 31 << 20;

        // A Mix as the plug-in writes it, excluding a large share of a big library.
        juce::MemoryBlock valid;
        {
            auto processor = makeProcessor();
            auto mix = processor->mixSession.document();
            mix.name = "Large";

            for (int i = 0; i < 300000; ++i)
                mix.excludedPaths.add ("/home/dj/Music/Library/Artist " + juce::String (i % 5000) + "/Album/" + juce::String (i) + " track.flac");

            processor->mixSession.commit ("Exclude", mix);
            processor->getStateInformation (valid);
        }

        // The Mix text the plug-in writes, once as it is and once with its one excluded path
        // followed by as many tiny ones as fit under the cap once their quotes are escaped.
        juce::String emptyMix, tinyPathsMix, longPathsMix;
        {
            auto processor = makeProcessor();
            auto mix = processor->mixSession.document();
            mix.excludedPaths.add ("/z");
            processor->mixSession.commit ("Exclude", mix);
            tinyPathsMix = processor->mixSession.getPublishedState().replace ("\"/z\"", repeated ("\"/a\",", nearTheCap / 3) + "\"/z\"");
            longPathsMix = processor->mixSession.getPublishedState().replace ("\"/z\"", longPathList (nearTheCap) + "\"/z\"");
            emptyMix = processor->mixSession.getPublishedState();
        }

        // Each block is made just before it is restored, so that its figure is printed at once.
        struct Case { const char* what; std::function<juce::MemoryBlock()> make; bool hostile; };
        const Case cases[] = {
            { "a valid state, 300,000 excluded paths", [&] { return valid; }, false },
            { "small elements on the root", [&] { return stateWith (emptyMix, {}, repeated ("<a/>", nearTheCap)); }, true },
            { "small elements inside the Mix", [&] { return stateWith (emptyMix, repeated ("<a/>", nearTheCap), {}); }, true },
            { "one attribute of 31 MiB", [&] { return stateWith (emptyMix, {}, "<p v=\"" + repeated ("x", nearTheCap) + "\"/>"); }, true },
            { "a Mix of millions of tiny excluded paths", [&] { return stateWith (tinyPathsMix, {}, {}); }, true },
            { "a Mix of long excluded paths near the cap", [&] { return stateWith (longPathsMix, {}, {}); }, true },
            { "one attribute of 31 MiB of entities", [&] { return stateWith (emptyMix, {}, "<p v=\"" + repeated ("&LT;&#x1F3B5;&quot;", nearTheCap) + "\"/>"); }, true },
        };

        for (const auto& c : cases)
        {
            const auto block = c.make();
            auto processor = makeProcessor();
            RestoreEnd end;
            processor->mixSession.addListener (&end);
            const auto started = juce::Time::getMillisecondCounterHiRes();
            const auto before = threadCpuMs();
            processor->setStateInformation (block.getData(), (int) block.getSize());
            auto spent = threadCpuMs() - before;

            // Only the messages handled count, not the polling while the reader works.
            while (! end.ended() && juce::Time::getMillisecondCounterHiRes() - started < 120000.0)
            {
                const auto dispatching = threadCpuMs();

                if (dispatchPendingMessages() > 0)
                    spent += threadCpuMs() - dispatching;
                else
                    juce::Thread::sleep (1);
            }

            if (! end.ended())
                std::printf ("  %s: the restore had not ended after two minutes\n", c.what);

            reportState (c.what, block, spent, juce::Time::getMillisecondCounterHiRes() - started, c.hostile);
            processor->mixSession.removeListener (&end);
        }
    }
}

int main (int argc, char** argv)
{
    const juce::String option (argc > 1 ? argv[1] : "");
    std::unique_ptr<PrivateXServer> display;

    if (const auto* given = std::getenv ("DISPLAY"))
    {
        if (! PrivateXServer::internAtoms (given))
        {
            std::fprintf (stderr, "bench_plugin_opening_and_state cannot use the display %s\n", given);
            return 1;
        }
    }
    else
    {
        display = std::make_unique<PrivateXServer>();

        if (display->name.isEmpty())
        {
            std::fprintf (stderr, "bench_plugin_opening_and_state could not start a private X server: %s\n", display->problem.toRawUTF8());
            return 1;
        }

        setenv ("DISPLAY", display->name.toRawUTF8(), 1);
    }

    // The processor reads and writes the global settings: they go to a folder of this run.
    char pattern[] = "/tmp/solvaran-bench-opening-XXXXXX";
    const juce::File root (juce::String (mkdtemp (pattern)));

    for (const auto* variable : { "HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME" })
        setenv (variable, root.getChildFile (variable).getFullPathName().toRawUTF8(), 1);

    // The plug-in's client must never start the application nor reach a real one.
    setenv ("ZOV_SOLVARAN_DJ_APP_PATH", root.getChildFile ("no-application").getFullPathName().toRawUTF8(), 1);
    int port = 0;
    const auto listener = solvaran::bench::listenOnLoopback (port, 16);

    if (listener < 0)
    {
        std::fprintf (stderr, "bench_plugin_opening_and_state could not listen on a loopback port\n");
        return 1;
    }

    setenv ("ZOV_SOLVARAN_DJ_AGENT_PORT", juce::String (port).toRawUTF8(), 1);

    // As the plug-in's module does when the host loads it.
    registerWindowedSolvaranProduct();
    auto result = 0;

    if (option.startsWith ("--first-opening="))
    {
        const juce::ScopedJuceInitialiser_GUI framework;
        result = measureFirstOpeningOverLibrary (option.fromFirstOccurrenceOf ("=", false, false) == "scripts");
    }
    else
    {
        const juce::ScopedJuceInitialiser_GUI framework;

        if (option != "--libraries")
            measureOpenings();

        result = measureOpeningsOverLibraries ("/proc/self/exe") ? 0 : 1;

        if (option != "--libraries")
            measureStates();
    }

    close (listener);
    root.deleteRecursively();
    return result;
}
