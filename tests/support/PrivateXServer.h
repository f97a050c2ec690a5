#pragma once

#include <juce_core/juce_core.h>
#include <X11/Xlib.h>

namespace solvaran::test
{
    /** A private Xvfb server on a display number nobody uses (from 100 up: the framework joins
        display 0 when DISPLAY is unset), holding the window-manager atoms a desktop always has (the
        framework only looks them up). For programs that link neither the tests' support nor a
        desktop: the host check and the window benchmarks. `name` stays empty when no server could
        be started. The server stops with the object. */
    struct PrivateXServer
    {
        PrivateXServer()
        {
            juce::Random random;

            for (int attempt = 0; attempt < 20 && name.isEmpty(); ++attempt)
            {
                const auto number = juce::String (100 + random.nextInt (4000));
                juce::StringArray command;

                // A program killed on time-out must not leave its server behind.
                if (juce::File ("/usr/bin/setpriv").existsAsFile())
                    command.addArray ({ "/usr/bin/setpriv", "--pdeathsig", "KILL" });

                command.addArray ({ "/usr/bin/Xvfb", ":" + number, "-displayfd", "1", "-screen", "0", "1600x1000x24",
                                    "-nolisten", "tcp", "-noreset" });

                if (! server.start (command, juce::ChildProcess::wantStdOut))
                    return;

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

                if (answer.trim() == number && internAtoms (":" + number))
                    name = ":" + number;
                else if (server.isRunning())
                    server.kill();
            }
        }

        ~PrivateXServer() { server.kill(); }

        juce::ChildProcess server;
        juce::String name;

    private:
        static bool internAtoms (const juce::String& display)
        {
            auto* connection = XOpenDisplay (display.toRawUTF8());

            if (connection == nullptr)
                return false;

            for (auto* atom : { "WM_PROTOCOLS", "WM_DELETE_WINDOW", "WM_TAKE_FOCUS", "_NET_WM_PING", "WM_CHANGE_STATE",
                                "WM_STATE", "_NET_WM_WINDOW_TYPE", "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN",
                                "_NET_WM_WINDOW_TYPE_NORMAL", "_NET_WM_WINDOW_TYPE_DIALOG", "_NET_WM_WINDOW_TYPE_POPUP_MENU",
                                "_NET_WM_STATE_FULLSCREEN", "_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_ABOVE",
                                "_NET_ACTIVE_WINDOW", "_NET_WM_PID", "_NET_FRAME_EXTENTS", "_NET_WORKAREA", "_MOTIF_WM_HINTS",
                                "_NET_WM_NAME", "UTF8_STRING", "_NET_WM_ICON" })
                XInternAtom (connection, atom, False);

            XSync (connection, False);
            XCloseDisplay (connection);
            return true;
        }
    };
}
