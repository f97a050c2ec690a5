#pragma once

#include <juce_core/juce_core.h>
#include <X11/Xlib.h>

namespace solvaran::test
{
    /** A private Xvfb server on a display number nobody uses, holding the window-manager atoms a
        desktop always has (the framework only looks them up). `name` is the display (":N"), empty
        when no server could be had, and then `problem` says why. The server stops with the object.
        Its one screen is `screen` (width x height x depth) large.

        Numbers start at 100: the framework connects a program without DISPLAY to display 0, so a
        server there would be joined by every display-less run of the application, and its end would
        end them. Xvfb refuses a number that is taken, and then another is tried. */
    struct PrivateXServer
    {
        explicit PrivateXServer (const juce::String& screen = "1600x1000x24")
        {
            const juce::File xvfb ("/usr/bin/Xvfb");

            if (! xvfb.existsAsFile())
            {
                problem = "Xvfb is not installed (scripts/packages.txt lists xvfb)";
                return;
            }

            juce::Random random;
            juce::String started;

            for (int attempt = 0; attempt < 20 && started.isEmpty(); ++attempt)
            {
                const auto number = juce::String (100 + random.nextInt (4000));
                juce::StringArray command;

                // A program killed on time-out must not leave its server behind: it dies with it.
                if (juce::File ("/usr/bin/setpriv").existsAsFile())
                    command.addArray ({ "/usr/bin/setpriv", "--pdeathsig", "KILL" });

                command.addArray ({ xvfb.getFullPathName(), ":" + number, "-displayfd", "1", "-screen", "0", screen,
                                    "-nolisten", "tcp", "-noreset" });

                if (! server.start (command, juce::ChildProcess::wantStdOut))
                    continue;

                // Xvfb writes its number and a line end once it takes clients; it ends at once when
                // the number is taken.
                juce::String answer;
                char buffer[32];

                while (! answer.containsChar ('\n'))
                {
                    const auto count = server.readProcessOutput (buffer, (int) sizeof (buffer));

                    if (count <= 0)
                        break;

                    answer += juce::String (buffer, (size_t) count);
                }

                if (answer.trim() == number)
                    started = ":" + number;
                else if (server.isRunning())
                    server.kill();
            }

            if (started.isEmpty())
                problem = "Xvfb did not start";
            else if (! internAtoms (started))
                problem = "Xvfb started on " + started + " but takes no client";
            else
                name = started;
        }

        ~PrivateXServer()
        {
            if (server.isRunning())
                server.kill();
        }

        juce::ChildProcess server;
        juce::String name, problem;

        /** Makes the window-manager atoms on a display (one this object did not start, too). */
        static bool internAtoms (const juce::String& display)
        {
            // An X error must not end the program; the framework installs its own handler later.
            const auto previous = XSetErrorHandler (&ignoreXError);
            auto* connection = XOpenDisplay (display.toRawUTF8());

            if (connection != nullptr)
            {
                for (auto* atom : { "WM_PROTOCOLS", "WM_DELETE_WINDOW", "WM_TAKE_FOCUS", "_NET_WM_PING", "WM_CHANGE_STATE",
                                    "WM_STATE", "_NET_WM_WINDOW_TYPE", "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN",
                                    "_NET_WM_WINDOW_TYPE_NORMAL", "_NET_WM_WINDOW_TYPE_DIALOG", "_NET_WM_WINDOW_TYPE_POPUP_MENU",
                                    "_NET_WM_STATE_FULLSCREEN", "_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_ABOVE",
                                    "_NET_ACTIVE_WINDOW", "_NET_WM_PID", "_NET_FRAME_EXTENTS", "_NET_WORKAREA", "_MOTIF_WM_HINTS",
                                    "_NET_WM_NAME", "UTF8_STRING", "_NET_WM_ICON" })
                    XInternAtom (connection, atom, False);

                XSync (connection, False);
                XCloseDisplay (connection);
            }

            XSetErrorHandler (previous);
            return connection != nullptr;
        }

    private:
        static int ignoreXError (Display*, XErrorEvent*) { return 0; }
    };
}
