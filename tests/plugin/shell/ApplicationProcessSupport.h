#pragma once

#include "ShellTestSupport.h"
#include "agent/link/SolvaranAgentSocketConnection.h"
#include "agent/protocol/SolvaranLibraryAgentProtocol.h"

#include <atomic>
#include <mutex>
#include <optional>
#include <vector>

/** What the tests of the running application share: an application process with its own home,
    data folder and agent port, a plug-in's end of the agent link, and a private X display. */
namespace solvaran::test
{
    /** A port on 127.0.0.1 that nothing listened on a moment ago. */
    int freeLocalPort();

    /** Polls the condition every 50 ms until it holds or the time is up; true when it held. */
    bool waitUntil (const std::function<bool()>& condition, int timeoutMs);

    /** Runs the application with `arguments` in `folder` (whose report option names "report.json")
        once for each of Ctrl+C, SIGTERM and Ctrl+C followed at once by SIGTERM, each sent as soon
        as the report's part file exists, and expects what a stopped run leaves: after one signal,
        exit code 1 and `<stopped> stopped by <signal>; no report was written.` alone on its
        output; after two, an end by the signal; and either way the report file as it was before
        (an earlier report whole for Ctrl+C, no file otherwise) and no part file. */
    void expectSignalsStopTheRunLeavingTheReportAsItWas (const juce::File& folder, const juce::StringArray& arguments,
                                                         const juce::String& stopped);

    /** The built application started in the background with its own HOME (and so its own settings
        file, data folder and single-instance lock), an agent port of its own and an optional X
        display; killed when the object goes if it still runs. */
    class ApplicationProcess
    {
    public:
        struct Environment
        {
            juce::File home;
            int agentPort = 0;
            juce::String display;     // empty: no display at all
        };

        ApplicationProcess (const Environment& environment, const juce::StringArray& arguments);
        ~ApplicationProcess();

        bool started() const noexcept { return running; }
        bool isRunning()              { return process.isRunning(); }

        /** Waits for the exit; the exit code, or -1 when it still ran after the time-out. */
        int waitForExit (int timeoutMs);

        /** Standard output and error together; a process still running is killed first. */
        juce::String output();

        /** The command line that runs the application in the environment, for one-shot runs. */
        static juce::StringArray command (const Environment& environment, const juce::StringArray& arguments);

    private:
        juce::ChildProcess process;
        bool running = false;
    };

    /** Saves the state with "--savePreset" into "first.state" of the folder, converts it with
        "--loadPreset" and "--savePreset" into "second.state", and expects both runs to end with 0
        and both files to hold the same state. */
    void expectStateFilesSavedAndConverted (const ApplicationProcess::Environment& environment, const TempFolder& folder);

    /** A plug-in's end of the agent link: connects, says hello and remembers the agent's reply,
        counts the agent's library-changed notices and keeps the last snapshot's request id and
        track count. */
    class AgentPeer final : public SolvaranAgentSocketConnection
    {
    public:
        ~AgentPeer() override { disconnect (false); }

        /** Connects and says hello; true once the agent replied. */
        bool connectAndGreet (int port);

        std::atomic<bool> greeted { false };
        std::atomic<int> libraryChanges { 0 };
        std::atomic<std::uint64_t> snapshotRequestId { 0 };
        std::atomic<int> snapshotTracks { -1 };

        /** The tracks of the last snapshot received, as the plug-in decoded them. */
        std::vector<SolvaranLibrary::Track> lastSnapshotTracks() const
        {
            const std::lock_guard<std::mutex> lock (snapshotMutex);
            return receivedTracks;
        }

    private:
        void connectionMade() override {}
        void connectionLost() override {}
        void messageReceived (const juce::MemoryBlock& body) override;

        mutable std::mutex snapshotMutex;
        std::vector<SolvaranLibrary::Track> receivedTracks;
    };

    struct PrivateXServer;

    /** A private Xvfb server on a free display number (support/PrivateXServer.h), stopped with the
        object, and the questions the tests ask its windows. */
    class PrivateDisplay
    {
    public:
        /** `screen`: the display's size and depth, "1366x768x24" say; empty for the usual 1600 x 1000. */
        explicit PrivateDisplay (const juce::String& screen = {});
        ~PrivateDisplay();

        /** Empty when it runs, else why there is no display (Xvfb missing or not starting). */
        const juce::String& problem() const noexcept { return failure; }
        const juce::String& name() const noexcept    { return displayName; }

        /** The mapped state of the first top-level window with this title: -1 no such window,
            0 hidden, 1 viewable. */
        int windowState (const juce::String& title) const;

        /** Asks the window with this title to close, as a window manager's close button does. */
        bool requestClose (const juce::String& title) const;

        /** Sends the window with this title a harmless event (a property of the test's own
            changes), which makes the application read its queue of X events. The framework's
            event loop wakes only when its connection has something to read; an event that Xlib
            had already read in passing (during one of the application's own requests) waits
            until the next one arrives. A desktop sends events all the time; a bare test server
            does not, so a test that waits for the application's answer to an event wakes it
            while it waits. */
        void wake (const juce::String& title) const;

        /** The screen area of the viewable window with this title; empty while there is none. */
        juce::Rectangle<int> windowArea (const juce::String& title) const;

        /** The colour the screen shows at the point (0xRRGGBB), or nothing when it cannot be read. */
        std::optional<juce::uint32> pixelAt (juce::Point<int> point) const;

    private:
        std::unique_ptr<PrivateXServer> server;   // X11's headers stay out of the tests that include this
        juce::String displayName, failure;
    };

    /** The framework binds to the X display when it starts, so tests that need a window run again
        in a child of this test program started on a private display, with `variable` set so that
        the child knows it is the one to run them, and with any further `environment` variables
        ("NAME=value"), on a display of the `screen` size when one is given (see PrivateDisplay).
        Expects all `count` tests matching `filter` to run there and none to fail (a child that
        fails, crashes or never reports fails the calling test); a child that skips
        is a skip, printed with its reason, and the calling test stands on the others (it skips
        itself only when every child skipped). Prints each child test's outcome in words: gtest's
        skip marker in the runner's output would make ctest report the runner as skipped. Skips
        the calling test when no display can be had. ctest does not list the child tests on their
        own (their suites end in "OnDisplay"). */
    void runTestsOnPrivateDisplay (const char* variable, const juce::String& filter, int count,
                                   const juce::StringArray& environment = {}, const juce::String& screen = {});

    /** The text without gtest's skip marker ("[  SKIPPED ]", written "[  skipped ]"), for a
        test that quotes another gtest program's output in its messages: ctest takes a test for
        skipped when the marker appears anywhere in its output, whatever its outcome. */
    juce::String withoutSkipMarkers (const juce::String& text);

    /** True in the child that runTestsOnPrivateDisplay started with `variable` set. */
    bool runningOnPrivateDisplay (const char* variable);
}

/** Skips the test with a clear message when no private X display could be started. */
#define SOLVARAN_REQUIRE_DISPLAY(display) \
    if (! (display).problem().isEmpty()) GTEST_SKIP() << (display).problem()
