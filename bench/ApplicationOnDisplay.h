#pragma once

// The built application as a user meets it: started as its own process on an X display with a
// HOME of its own, driven by the display's own keyboard and pointer (xdotool, which sends XTest
// events), and watched the way a person watches it, by what the display shows. "Done" is the
// last change on screen: the window's area is read back 20 times a second and hashed, and a
// step ends at the last frame that differed before the area stayed still for a quiet spell (the
// loading card's progress bar moves while the window waits for its library, so a wait shows as
// change). Where the window puts its controls is asked of a twin of its editor in this process,
// laid out at the same size; a blinking caret is left out of the hashed area.
//
// Xlib's macros come last: include this header after every other.

#include "support/TestSupport.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <cstdint>
#include <fstream>
#include <netinet/in.h>
#include <spawn.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace solvaran::bench::onscreen
{
    using Clock = std::chrono::steady_clock;
    using Area = juce::Rectangle<int>;

    inline double secondsBetween (Clock::time_point from, Clock::time_point to)
    {
        return std::chrono::duration<double> (to - from).count();
    }

    /** A field of /proc/<pid>/status in MiB ("VmRSS:" now, "VmHWM:" the peak so far); 0 when gone. */
    inline double processStatusMiB (pid_t pid, const char* field)
    {
        std::ifstream status ("/proc/" + std::to_string (pid) + "/status");
        std::string line;

        while (std::getline (status, line))
            if (line.rfind (field, 0) == 0)
                return std::atof (line.c_str() + std::strlen (field)) / 1024.0;

        return 0.0;
    }

    /** A port on 127.0.0.1 that nothing listened on a moment ago. */
    inline int freeLocalPort()
    {
        const auto socketId = ::socket (AF_INET, SOCK_STREAM, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
        socklen_t size = sizeof (address);
        int port = 0;

        if (socketId >= 0 && ::bind (socketId, (sockaddr*) &address, sizeof (address)) == 0
            && ::getsockname (socketId, (sockaddr*) &address, &size) == 0)
            port = ntohs (address.sin_port);

        if (socketId >= 0)
            ::close (socketId);

        return port;
    }

    /** The user's hands: xdotool on the display, one call per gesture, waited for. */
    class Hands
    {
    public:
        explicit Hands (juce::String displayName) : display (std::move (displayName)) {}

        /** A click, the pointer then moved off the window (a resting pointer shows tooltips). */
        bool click (juce::Point<int> at, int button = 1) const
        {
            return run ({ "mousemove", "--sync", juce::String (at.x), juce::String (at.y), "click", juce::String (button),
                          "mousemove", "0", "0" });
        }

        /** Keys by their X names ("Return", "ctrl+a", "Down"), one after another. */
        bool keys (const juce::StringArray& names) const
        {
            juce::StringArray arguments { "key", "--delay", "120" };
            arguments.addArray (names);
            return run (arguments);
        }

        /** Text typed one key at a time, as fast as a quick typist. */
        bool type (const juce::String& text) const { return run ({ "type", "--delay", "120", text }); }

    private:
        bool run (const juce::StringArray& arguments) const
        {
            juce::StringArray command { "/usr/bin/env", "DISPLAY=" + display, "/usr/bin/xdotool" };
            command.addArray (arguments);
            juce::ChildProcess process;
            return process.start (command, 0) && process.waitForProcessToFinish (30000) && process.getExitCode() == 0;
        }

        juce::String display;
    };

    /** The display as the user's eyes: the application's window found by its title, and what an
        area of the screen shows, as a hash of its pixels. */
    class Eyes
    {
    public:
        explicit Eyes (const juce::String& name) : display (XOpenDisplay (name.toRawUTF8())) {}
        ~Eyes()
        {
            if (display != nullptr)
                XCloseDisplay (display);
        }

        Eyes (const Eyes&) = delete;
        Eyes& operator= (const Eyes&) = delete;

        bool usable() const noexcept { return display != nullptr; }

        /** The screen area of the viewable window with this title; empty while there is none. */
        Area windowArea (const juce::String& title) const
        {
            const auto window = find (DefaultRootWindow (display), title);

            if (window == 0)
                return {};

            XWindowAttributes attributes {};
            int x = 0, y = 0;
            ::Window child = 0;

            if (XGetWindowAttributes (display, window, &attributes) == 0
                || ! XTranslateCoordinates (display, window, DefaultRootWindow (display), 0, 0, &x, &y, &child))
                return {};

            return { x, y, attributes.width, attributes.height };
        }

        /** A hash of what the screen shows in the area, leaving out the holes (screen areas). */
        std::uint64_t look (Area area, const std::vector<Area>& holes = {}) const
        {
            auto* image = XGetImage (display, DefaultRootWindow (display), area.getX(), area.getY(), (unsigned) area.getWidth(),
                                     (unsigned) area.getHeight(), AllPlanes, ZPixmap);

            if (image == nullptr)
                return 0;

            const auto pixelBytes = image->bits_per_pixel / 8;
            std::uint64_t hash = 1469598103934665603ull;
            const auto mix = [&hash] (const char* from, const char* to)
            {
                for (; from < to; ++from)
                    hash = (hash ^ (unsigned char) *from) * 1099511628211ull;
            };

            for (int y = 0; y < image->height; ++y)
            {
                const auto* row = image->data + (size_t) y * (size_t) image->bytes_per_line;
                int x = 0;

                for (const auto& hole : holes)
                {
                    const auto local = hole.translated (-area.getX(), -area.getY());

                    if (y < local.getY() || y >= local.getBottom() || local.getRight() <= x)
                        continue;

                    mix (row + x * pixelBytes, row + std::max (x, local.getX()) * pixelBytes);
                    x = std::min (image->width, local.getRight());
                }

                mix (row + x * pixelBytes, row + image->width * pixelBytes);
            }

            XDestroyImage (image);
            return hash;
        }

    private:
        ::Window find (::Window window, const juce::String& title) const
        {
            // The framework names its windows in UTF-8, which XFetchName does not return.
            XTextProperty name {};

            if (XGetWMName (display, window, &name) != 0 && name.value != nullptr)
            {
                const auto matches = title == juce::String::fromUTF8 ((const char*) name.value, (int) name.nitems);
                XFree (name.value);
                XWindowAttributes attributes {};

                if (matches && XGetWindowAttributes (display, window, &attributes) != 0 && attributes.map_state == IsViewable)
                    return window;
            }

            ::Window root = 0, parent = 0, *children = nullptr;
            unsigned int count = 0;

            if (XQueryTree (display, window, &root, &parent, &children, &count) == 0)
                return 0;

            ::Window found = 0;

            for (unsigned int i = 0; i < count && found == 0; ++i)
                found = find (children[i], title);

            if (children != nullptr)
                XFree (children);

            return found;
        }

        Display* display;
    };

    /** The application started with its own HOME (settings, data folder, lock), agent port and
        display; it dies with the benchmark, and ends when this goes. */
    class Application
    {
    public:
        Application (const juce::File& home, const juce::String& display, const juce::File& log)
        {
            home.getChildFile (".config").createDirectory();
            std::vector<std::string> texts { "/usr/bin/setpriv", "--pdeathsig", "KILL", "/usr/bin/env", "-u", "WAYLAND_DISPLAY",
                                             "-C", home.getFullPathName().toStdString(),
                                             "HOME=" + home.getFullPathName().toStdString(),
                                             "XDG_CONFIG_HOME=" + home.getChildFile (".config").getFullPathName().toStdString(),
                                             "ZOV_SOLVARAN_DJ_AGENT_PORT=" + std::to_string (freeLocalPort()),
                                             "DISPLAY=" + display.toStdString(),
                                             solvaran::test::applicationBinary().getFullPathName().toStdString() };
            std::vector<char*> argv;

            for (auto& text : texts)
                argv.push_back (text.data());

            argv.push_back (nullptr);
            posix_spawn_file_actions_t actions;
            posix_spawn_file_actions_init (&actions);
            posix_spawn_file_actions_addopen (&actions, 1, log.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            posix_spawn_file_actions_adddup2 (&actions, 1, 2);

            // setpriv and env replace themselves with the application: the child's id is its own.
            if (posix_spawn (&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
                pid = 0;

            posix_spawn_file_actions_destroy (&actions);
        }

        ~Application()
        {
            if (pid <= 0)
                return;

            ::kill (pid, SIGTERM);

            for (int waited = 0; waited < 200; ++waited)
            {
                if (::waitpid (pid, nullptr, WNOHANG) == pid)
                    return;

                std::this_thread::sleep_for (std::chrono::milliseconds (50));
            }

            ::kill (pid, SIGKILL);
            ::waitpid (pid, nullptr, 0);
        }

        Application (const Application&) = delete;
        Application& operator= (const Application&) = delete;

        bool running() const { return pid > 0 && ::kill (pid, 0) == 0; }

        pid_t pid = 0;
    };

    /** How a step ended on screen: the time from its start to the last change, the largest
        resident memory sampled meanwhile, and whether the screen came to rest in time. */
    struct Change
    {
        double seconds = -1.0;
        double peakMiB = 0.0;
        bool settled = false;
    };

    /** Watches the area from `start` (whose look before it was `before`) until it changed and then
        stayed still for `quiet` seconds, or `limit` seconds passed. */
    inline Change lastChange (const Eyes& eyes, Area area, const std::vector<Area>& holes, std::uint64_t before,
                              Clock::time_point start, pid_t pid, double quiet, double limit)
    {
        Change change;
        auto previous = before;
        auto changedAt = Clock::time_point {};

        for (;;)
        {
            const auto now = Clock::now();
            change.peakMiB = std::max (change.peakMiB, processStatusMiB (pid, "VmRSS:"));

            if (const auto seen = eyes.look (area, holes); seen != previous)
            {
                previous = seen;
                changedAt = now;
                change.seconds = secondsBetween (start, now);
            }

            if (changedAt != Clock::time_point {} && secondsBetween (changedAt, now) >= quiet)
            {
                change.settled = true;
                return change;
            }

            if (secondsBetween (start, now) >= limit)
                return change;

            std::this_thread::sleep_until (now + std::chrono::milliseconds (50));
        }
    }
}
