/*
 * Runs the application as a child process and observes it from outside, through its exit code, its
 * output, its library agent's messages and the windows it opens on an X display. One command line
 * builder serves both the long-lived ApplicationProcess and runs that are awaited to their end,
 * and the agent port in its environment is where an AgentPeer connects. State that changes in
 * another process or arrives by message is polled against a deadline. Window queries open an X
 * connection of their own and look the window up by title anew, so nothing found earlier is relied
 * upon. Tests that need a display themselves are run by starting this test binary again under a
 * private X server and reading back its gtest output.
 */
#include "ApplicationProcessSupport.h"

#include <gtest/gtest.h>

#include <csignal>
#include <iostream>
#include <vector>

#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>

// X11 last: its macros (None, Bool) would break the headers above.
#include "support/PrivateXServer.h"

namespace solvaran::test
{
    // Binding to port 0 makes the system choose an unused port, and the bound socket then tells
    // which one it was. The result is 0 when no listener could be made, so a caller must check for
    // 0 before using it.
    int freeLocalPort()
    {
        juce::StreamingSocket socket;

        if (! socket.createListener (0, "127.0.0.1"))
            return 0;

        const auto port = socket.getBoundPort();
        // Closed before returning, so that the application can bind the same port. From here on
        // nothing holds the port for the caller.
        socket.close();
        return port;
    }

    // Polls on the calling thread. The condition is tested before the clock, so one that already
    // holds succeeds even with a timeout of 0. The timeout does not interrupt a condition under
    // way: a connectAndGreet that waits 2 s to connect and 5 s for its reply can overrun the
    // deadline by that much.
    bool waitUntil (const std::function<bool()>& condition, int timeoutMs)
    {
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

        while (! condition())
        {
            if (juce::Time::getMillisecondCounter() > end)
                return false;

            juce::Thread::sleep (50);
        }

        return true;
    }

    // Runs the program once for each case and signals it while it is writing its report. The
    // argument "stopped" is the start of the expected message: "Scan" would require "Scan stopped
    // by SIGTERM; no report was written." A failed ASSERT returns from this function, so the cases
    // after it do not run.
    void expectSignalsStopTheRunLeavingTheReportAsItWas (const juce::File& folder, const juce::StringArray& arguments,
                                                         const juce::String& stopped)
    {
        const struct { const char* name; std::vector<int> signals; bool earlierReport; } cases[] = {
            { "Ctrl+C",                       { SIGINT },          true },
            { "SIGTERM",                      { SIGTERM },         false },
            { "Ctrl+C, then a second signal", { SIGINT, SIGTERM }, false },
        };

        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.name);
            const auto report = folder.getChildFile ("report.json");
            // The cases share one folder, and the first leaves its earlier report behind. Without
            // this, the cases that expect no file would find that one.
            report.deleteFile();

            if (c.earlierReport)
                ASSERT_TRUE (report.replaceWithText ("{\"earlier\": true}\r\n"));

            SignalledApplication run (folder, arguments);
            ASSERT_TRUE (run.started);
            // A part file shows that the report has been begun. A signal sent sooner would not
            // test that an unfinished report is cleared away.
            ASSERT_TRUE (waitUntil ([&] { return ! partFilesIn (folder).isEmpty(); }, 60000)) << run.outputSoFar();

            // A library the run reads is open (its log made) when the signals come.
            for (const auto& database : folder.findChildFiles (juce::File::findFiles, false, "*.sqlite"))
                ASSERT_TRUE (waitUntil ([&] { return database.getSiblingFile (database.getFileName() + "-wal").exists(); }, 60000))
                    << run.outputSoFar();

            // The signals of a case go out back to back, without waiting for the run to react to
            // the first, so the second can arrive while the run is still stopping.
            for (const auto signalNumber : c.signals)
                ASSERT_TRUE (run.signal (signalNumber));

            ASSERT_TRUE (run.finishes()) << run.outputSoFar();

            if (c.signals.size() == 1)
            {
                // After a single signal the run ends by itself with code 1, and the stop message
                // must be its entire output, so an extra line fails the test too.
                EXPECT_EQ (run.exitCode, 1) << run.outputSoFar();
                EXPECT_EQ (run.outputSoFar(), stopped + " stopped by " + (c.signals[0] == SIGINT ? "Ctrl+C (SIGINT)" : "SIGTERM")
                                                  + "; no report was written.\n");
            }
            else
            {
                // A code above 128 follows the shell's convention for an end by signal, 128 plus
                // its number: 143 for SIGTERM, which is 15. The output is not compared here, since
                // a run cut off this way may not have printed its message.
                EXPECT_GT (run.exitCode, 128) << "not ended by the second signal\n" << run.outputSoFar();
            }

            // The words "no file" stand for a missing report, so one comparison covers both the
            // untouched earlier text and the report that must not appear. The earlier text ends in
            // CRLF, which replaceWithText also writes by default, so it reads back unchanged.
            EXPECT_EQ (report.existsAsFile() ? report.loadFileAsString() : juce::String ("no file"),
                       c.earlierReport ? "{\"earlier\": true}\r\n" : "no file");
            EXPECT_EQ (partFilesIn (folder).joinIntoString (", "), "");

            // Nor the log files of a library it read, whichever signal ended it.
            const auto logs = folder.findChildFiles (juce::File::findFiles, false, "*.sqlite-*");
            // The message is evaluated only when the check fails, and then the list has a first
            // entry to name.
            EXPECT_TRUE (logs.isEmpty()) << logs[0].getFileName();
        }
    }

    //==============================================================================
    juce::StringArray ApplicationProcess::command (const Environment& environment, const juce::StringArray& arguments)
    {
        // The application dies with the test when the test is killed; env takes its options
        // before the variables it sets.
        juce::StringArray command;

        // setpriv and env each replace themselves with the program they start, so the process the
        // test launched becomes the application: its exit code and a kill belong to the
        // application directly. The death signal set here survives those replacements. Where
        // setpriv is not installed, the command simply starts with env.
        if (juce::File ("/usr/bin/setpriv").existsAsFile())
            command.addArray ({ "/usr/bin/setpriv", "--pdeathsig", "KILL" });

        // Removed in both cases, with or without a display, so that the application cannot reach
        // the Wayland session of whoever runs the tests.
        command.addArray ({ "env", "-u", "WAYLAND_DISPLAY" });

        // An empty display means a run without one, so an inherited DISPLAY has to go as well.
        // Otherwise the assignment further down replaces it.
        if (environment.display.isEmpty())
            command.addArray ({ "-u", "DISPLAY" });

        // The working directory becomes the test's home, so a relative argument such as
        // "--dump-param-traits-path=traits.json" writes there. The port assignment is an entry of
        // its own, which a test looks up by its exact text and replaces to try invalid values;
        // keep that spelling and keep it separate.
        command.addArray ({ "-C", environment.home.getFullPathName(),
                            "HOME=" + environment.home.getFullPathName(),
                            "XDG_CONFIG_HOME=" + environment.home.getChildFile (".config").getFullPathName(),
                            "ZOV_SOLVARAN_DJ_AGENT_PORT=" + juce::String (environment.agentPort) });

        if (environment.display.isNotEmpty())
            command.add ("DISPLAY=" + environment.display);

        command.add (applicationBinary().getFullPathName());
        command.addArray (arguments);
        return command;
    }

    ApplicationProcess::ApplicationProcess (const Environment& environment, const juce::StringArray& arguments)
    {
        // Done here and not in command(), so a run that takes just the command line starts without
        // this folder unless something else made it.
        environment.home.getChildFile (".config").createDirectory();
        // Both streams are captured, which is why output() can show log lines from either. The
        // arguments go as a list, so paths with spaces need no quoting. The flag records that the
        // start succeeded and is not updated when the process ends.
        running = process.start (command (environment, arguments),
                                 juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr);
    }

    // A failed ASSERT leaves a test early. Killing the process here keeps the application from
    // outliving that test and holding its port and folder.
    ApplicationProcess::~ApplicationProcess()
    {
        if (running && process.isRunning())
            process.kill();
    }

    // Returns -1 both when the application never started and when it is still running at the
    // timeout. A timeout does not end it, so a test can go on to ask for its output or wait again.
    int ApplicationProcess::waitForExit (int timeoutMs)
    {
        if (! running || ! process.waitForProcessToFinish (timeoutMs))
            return -1;

        return (int) process.getExitCode();
    }

    // Meant for the end of a test or for a failure message. gtest evaluates what is streamed into
    // an assertion only when it fails, so "<< application.output()" does not kill the application
    // in a passing check.
    juce::String ApplicationProcess::output()
    {
        if (! running)
            return "the application did not start";

        // Reading continues until the process closes its end of the pipe, so with the application
        // still running the call would block. Reading also drains the pipe: keep the returned text
        // if it is needed more than once.
        if (process.isRunning())
            process.kill();

        return process.readAllProcessOutput();
    }

    // Saves a state in one run, then loads it and saves it again in a second run. The two files
    // must hold equivalent XML, which shows that loading loses nothing that saving writes.
    void expectStateFilesSavedAndConverted (const ApplicationProcess::Environment& environment, const TempFolder& folder)
    {
        const auto first = folder.file ("first.state"), second = folder.file ("second.state");
        juce::String output, errors;

        EXPECT_EQ (runCommand (ApplicationProcess::command (environment, { "--savePreset=" + first.getFullPathName() }),
                               output, errors, 60000), 0) << errors;
        EXPECT_GT (first.getSize(), 0);

        EXPECT_EQ (runCommand (ApplicationProcess::command (environment, { "--loadPreset=" + first.getFullPathName(),
                                                                           "--savePreset=" + second.getFullPathName() }),
                               output, errors, 60000), 0) << errors;

        // The same state; the order of its attributes may differ.
        const auto stateOf = [] (const juce::File& file)
        {
            juce::MemoryBlock block;
            file.loadFileAsData (block);
            // Gives null for data that is not in JUCE's binary XML form, including the empty block
            // left by a missing file. The check below turns that into a failure before either
            // pointer is used.
            return juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
        };

        const auto a = stateOf (first), b = stateOf (second);

        if (a == nullptr || b == nullptr)
            ADD_FAILURE() << "a state file was not written";
        else
            EXPECT_TRUE (a->isEquivalentTo (b.get(), true)) << a->toString() << b->toString();
    }

    //==============================================================================
    bool AgentPeer::connectAndGreet (int port)
    {
        using namespace SolvaranLibraryAgentProtocol;

        if (connectToSocket (listenAddress, port, 2000) != ConnectResult::connected)
            return false;

        // An accepted connection is not enough: the result is true only once the agent's reply to
        // the hello has set the flag in messageReceived. Tests can therefore repeat this call
        // until the application has come up.
        return sendMessage (encodeHeaderOnly (MessageType::hello)) && waitUntil ([this] { return greeted.load(); }, 5000);
    }

    // Records what the agent sent for the tests to poll. A body that does not decode is dropped
    // without a trace, so it shows up as a wait that times out.
    void AgentPeer::messageReceived (const juce::MemoryBlock& body)
    {
        SolvaranLibraryAgentProtocol::Message message;
        juce::String error;

        using SolvaranLibraryAgentProtocol::MessageType;

        if (! SolvaranLibraryAgentProtocol::decode (body, message, error))
            return;

        if (message.type == MessageType::helloReply)
            greeted = true;
        else if (message.type == MessageType::libraryChanged)
            ++libraryChanges;
        else if (message.type == MessageType::snapshot)
        {
            {
                // The track list is not a single value that can be swapped atomically, so it is
                // replaced under the lock. The lock ends with the inner block, before the counters
                // are set.
                const std::lock_guard<std::mutex> lock (snapshotMutex);
                receivedTracks = message.snapshot.tracks;
            }

            snapshotTracks = (int) message.snapshot.tracks.size();
            // Set last on purpose: tests wait for their request's id to appear here and then read
            // the track count. Set earlier, it could let a test see the count of the previous
            // snapshot.
            snapshotRequestId = message.snapshot.requestId;
        }
    }

    //==============================================================================
    namespace
    {
        // The application creates and destroys its windows while the test looks at them, so a
        // window found a moment ago may be gone when it is asked about (BadWindow). Xlib's own
        // handler ends the whole test process on any error; this one lets the call fail instead,
        // and the caller treats the window as not there.
        int ignoreXError (Display*, XErrorEvent*) { return 0; }

        // Owns one X connection for the length of a query and closes it on every return path. The
        // pointer stays null when the display cannot be opened, so users must check it first.
        struct DisplayConnection
        {
            explicit DisplayConnection (const juce::String& name)
            {
                // The error handler belongs to the whole process, not to a connection. The static
                // installs it once, before the first connection made here is opened.
                static const auto installed = XSetErrorHandler (&ignoreXError);
                juce::ignoreUnused (installed);
                display = XOpenDisplay (name.toRawUTF8());
            }

            ~DisplayConnection() { if (display != nullptr) XCloseDisplay (display); }
            Display* display = nullptr;
        };

        // Searches depth first for an exact title and returns 0 when there is none. It goes below
        // the top level because a window manager may put an application's window inside a frame of
        // its own. A window's own title is checked before its children, and the first match ends
        // the search.
        Window findWindow (Display* display, Window parent, const juce::String& title)
        {
            Window root = 0, parentOfParent = 0;
            Window* children = nullptr;
            unsigned int count = 0;

            // Also fails when the parent has been destroyed since it was listed. That branch then
            // counts as empty and the search goes on with its siblings.
            if (XQueryTree (display, parent, &root, &parentOfParent, &children, &count) == 0)
                return 0;

            Window found = 0;

            for (unsigned int i = 0; i < count && found == 0; ++i)
            {
                // The framework names its windows in UTF-8, which XFetchName does not return.
                XTextProperty name {};

                if (XGetWMName (display, children[i], &name) != 0 && name.value != nullptr)
                {
                    if (title == juce::String::fromUTF8 ((const char*) name.value, (int) name.nitems))
                        found = children[i];

                    // Xlib allocated the name, as it did the child list below, and both are the
                    // caller's to free.
                    XFree (name.value);
                }

                if (found == 0)
                    found = findWindow (display, children[i], title);
            }

            if (children != nullptr)
                XFree (children);

            return found;
        }
    }

    PrivateDisplay::PrivateDisplay (const juce::String& screen)
        : server (screen.isEmpty() ? std::make_unique<PrivateXServer>() : std::make_unique<PrivateXServer> (screen))
    {
        // An empty server name means that no server came up. The reason is kept as text for the
        // skip message, and the display name stays empty.
        if (server->name.isEmpty())
            failure = server->problem + "; windowed test skipped";

        displayName = server->name;
    }

    // Defined here, where PrivateXServer is a complete type, because the owning pointer needs that
    // to delete the server.
    PrivateDisplay::~PrivateDisplay() = default;

    // Returns 1 for a window that can be seen, 0 for one that exists but cannot, and -1 when the
    // display or the window is missing.
    int PrivateDisplay::windowState (const juce::String& title) const
    {
        DisplayConnection connection (displayName);

        if (connection.display == nullptr)
            return -1;

        const auto window = findWindow (connection.display, DefaultRootWindow (connection.display), title);

        if (window == 0)
            return -1;

        XWindowAttributes attributes {};

        if (XGetWindowAttributes (connection.display, window, &attributes) == 0)
            return -1;   // gone since it was found

        // IsViewable requires the ancestors to be mapped too, so a mapped window inside an
        // unmapped frame gives 0.
        return attributes.map_state == IsViewable ? 1 : 0;
    }

    // Sends the message a window manager sends when the user clicks the close button, so the
    // application closes in its normal way and may also decline. True means that the event was
    // sent, not that the window has closed.
    bool PrivateDisplay::requestClose (const juce::String& title) const
    {
        DisplayConnection connection (displayName);

        if (connection.display == nullptr)
            return false;

        auto* display = connection.display;
        const auto window = findWindow (display, DefaultRootWindow (display), title);

        if (window == 0)
            return false;

        XEvent event {};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = XInternAtom (display, "WM_PROTOCOLS", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] = (long) XInternAtom (display, "WM_DELETE_WINDOW", False);
        event.xclient.data.l[1] = CurrentTime;
        // A window that went meanwhile makes the request fail quietly (the error handler above).
        const auto sent = XSendEvent (display, window, False, NoEventMask, &event) != 0;
        // Waits until the server has processed the event. Any error thus reaches the handler while
        // this connection is still open, and the event is not left in the output buffer.
        XSync (display, False);
        return sent;
    }

    // Changes a property on the window, for which the X server sends a notification to clients
    // that listen for property changes. This gives the application's event loop something to
    // process without altering the window.
    void PrivateDisplay::wake (const juce::String& title) const
    {
        DisplayConnection connection (displayName);

        if (connection.display == nullptr)
            return;

        auto* display = connection.display;
        const auto window = findWindow (display, DefaultRootWindow (display), title);

        if (window == 0)
            return;

        // Xlib takes data of format 32 as an array of C long, even where long has 64 bits, so the
        // counter must keep this type.
        static long counter = 0;
        ++counter;
        XChangeProperty (display, window, XInternAtom (display, "SOLVARAN_TEST_WAKE", False), XA_CARDINAL, 32,
                         PropModeReplace, reinterpret_cast<const unsigned char*> (&counter), 1);
        XSync (display, False);
    }

    juce::Rectangle<int> PrivateDisplay::windowArea (const juce::String& title) const
    {
        DisplayConnection connection (displayName);

        if (connection.display == nullptr)
            return {};

        auto* display = connection.display;
        const auto window = findWindow (display, DefaultRootWindow (display), title);
        XWindowAttributes attributes {};
        int x = 0, y = 0;
        Window child = 0;

        // The attributes give a position relative to the parent, so the window's origin is
        // translated to the root instead. A window at 0,0 inside a frame at 100,80 yields 100,80.
        // A missing or unviewable window yields an empty rectangle.
        if (window == 0 || XGetWindowAttributes (display, window, &attributes) == 0 || attributes.map_state != IsViewable
            || ! XTranslateCoordinates (display, window, DefaultRootWindow (display), 0, 0, &x, &y, &child))
            return {};

        return { x, y, attributes.width, attributes.height };
    }

    // Reads the root window, and so what the screen shows at that point, whichever window is on
    // top. A point outside the screen makes the request fail, which gives no value.
    std::optional<juce::uint32> PrivateDisplay::pixelAt (juce::Point<int> point) const
    {
        DisplayConnection connection (displayName);

        if (connection.display == nullptr)
            return std::nullopt;

        auto* image = XGetImage (connection.display, DefaultRootWindow (connection.display), point.x, point.y, 1, 1, AllPlanes, ZPixmap);

        if (image == nullptr)
            return std::nullopt;

        // Keeps the low 24 bits, since the unused top byte of a 32-bit pixel may hold anything:
        // 0xff336699 and 0x00336699 both become 0x336699.
        const auto colour = (juce::uint32) (XGetPixel (image, 0, 0) & 0xffffff);
        XDestroyImage (image);
        return colour;
    }

    //==============================================================================
    namespace
    {
        /** One child test as its gtest output tells it: "ok", "failed" or "skipped", with the
            reason a skip gave. */
        struct ChildOutcome
        {
            juce::String word, name, reason;
        };

        // Walks the output with one test open at a time: a RUN line opens it and the matching
        // outcome line closes it. A test that crashes the child has no outcome line and so no
        // entry here, which the caller notices from the number of outcomes.
        std::vector<ChildOutcome> childOutcomes (const juce::String& output)
        {
            std::vector<ChildOutcome> outcomes;
            juce::StringArray since;   // the lines of the running test so far
            juce::String running;

            for (const auto& line : juce::StringArray::fromLines (output))
            {
                if (line.startsWith ("[ RUN      ] "))
                {
                    running = line.fromFirstOccurrenceOf ("] ", false, false).trim();
                    since.clear();
                    continue;
                }

                // An outcome line carries more than the name, as in "[       OK ] Suite.Test (12
                // ms)", so the name is looked for within it. An empty word marks ordinary output,
                // kept because it may hold a skip's reason.
                const auto word = line.startsWith ("[       OK ] ") ? "ok"
                                : line.startsWith ("[  FAILED  ] ") ? "failed"
                                : line.startsWith ("[  SKIPPED ] ") ? "skipped" : "";

                // The summary repeats failed and skipped names after the tests: only the line that
                // ends a running test counts.
                if (*word == 0 || running.isEmpty() || ! line.contains (running))
                {
                    since.add (line);
                    continue;
                }

                ChildOutcome outcome { word, running, {} };

                if (outcome.word == "skipped")
                {
                    // gtest writes "<file>:<line>: Skipped", then the message, before the outcome.
                    for (int i = 0; i < since.size(); ++i)
                        if (since[i].endsWith (": Skipped"))
                        {
                            // Joins what follows the marker into one line: "a.cpp:12: Skipped",
                            // "no server", "" gives "no server". With several markers in one test,
                            // the last one decides.
                            juce::StringArray message;

                            for (int j = i + 1; j < since.size(); ++j)
                                message.add (since[j]);

                            message.removeEmptyStrings();
                            outcome.reason = message.joinIntoString (" ").trim();
                        }

                    if (outcome.reason.isEmpty())
                        outcome.reason = "no reason given";
                }

                outcomes.push_back (outcome);
                running.clear();
            }

            return outcomes;
        }
    }

    // Changes just the letter case, so the text stays readable while a search for gtest's marker
    // no longer finds it. Child output that is put into this process's messages has to pass
    // through here.
    juce::String withoutSkipMarkers (const juce::String& text)
    {
        return text.replace ("[  SKIPPED ]", "[  skipped ]");
    }

    // Tells whether this process is the child that runTestsOnPrivateDisplay started, which sets
    // the variable to 1. An empty value counts as not set.
    bool runningOnPrivateDisplay (const char* variable)
    {
        return juce::SystemStats::getEnvironmentVariable (variable, {}).isNotEmpty();
    }

    // Starts this same binary again with a filter, so that the chosen tests have the private
    // display in their environment from the start. The count is the number of tests the filter
    // should match: gtest passes a filter that matches nothing, so a renamed test would otherwise
    // go unnoticed.
    void runTestsOnPrivateDisplay (const char* variable, const juce::String& filter, int count,
                                   const juce::StringArray& environment, const juce::String& screen)
    {
        PrivateDisplay display (screen);
        SOLVARAN_REQUIRE_DISPLAY (display);

        const auto self = juce::File::getSpecialLocation (juce::File::currentExecutableFile);
        juce::StringArray command { "env", "-u", "WAYLAND_DISPLAY", "DISPLAY=" + display.name(), juce::String (variable) + "=1" };
        // The caller's variables come after the fixed ones, so they win where names repeat. They
        // must stand before the executable, because env takes what follows it as the program's
        // arguments.
        command.addArray (environment);
        command.addArray ({ self.getFullPathName(), "--gtest_filter=" + filter });

        juce::String output, errors;
        // A bound for a child that hangs, not a time the tests must keep: on a loaded machine a
        // runner of some forty window tests, some waiting out a message or a retry, takes minutes.
        const auto exitCode = runCommand (command, output, errors, 600000);
        const auto outcomes = childOutcomes (output);
        juce::StringArray failed, skipped;

        // The child's outcome of each test, so the runner's own output names every test it ran. A
        // child's skip is told in words, with its reason: gtest's skip marker anywhere in this
        // output would make ctest report the whole runner as skipped, hiding its failures.
        for (const auto& outcome : outcomes)
        {
            std::cout << "on the private display: " << outcome.word << " " << outcome.name
                      << (outcome.reason.isNotEmpty() ? ": " + outcome.reason : juce::String()) << std::endl;

            if (outcome.word == "failed")
                failed.add (outcome.name);
            else if (outcome.word == "skipped")
                skipped.add (outcome.name + ": " + outcome.reason);
        }

        // Checked besides the list of failed tests, because a crash or a failure outside a test's
        // body can end the child badly with no test reported as failed.
        EXPECT_EQ (exitCode, 0) << withoutSkipMarkers (output + errors);
        EXPECT_TRUE (failed.isEmpty()) << "failed on the private display: " << failed.joinIntoString (", ");
        EXPECT_EQ ((int) outcomes.size(), count) << withoutSkipMarkers (output);

        // Only a runner none of whose tests ran is itself skipped; a skip beside tests that ran is
        // reported above and the runner stands on the rest.
        if (count > 0 && skipped.size() == count && failed.isEmpty() && exitCode == 0)
            GTEST_SKIP() << "every test on the private display skipped: " << skipped.joinIntoString ("; ");
    }
}
