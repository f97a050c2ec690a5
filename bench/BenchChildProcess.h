#pragma once

// Runs one measurement in a process of its own, so that its wall time and its peak memory are its
// alone: the peak is the largest resident set the system saw for that child, not the benchmark's
// own memory nor another measurement's.
//
// The peak wait4 reports is not the child's own when the parent starts it: at exec the kernel
// takes the high-water mark of the memory the process had before (a spawned child shares its
// parent's until then) into the peak of the program it becomes, so a benchmark that had held a
// large snapshot saw that size again in every later child. The child is therefore started by a
// launcher, the benchmark itself in a fresh image (runAsLauncher): the launcher holds next to
// nothing when it starts the measured program, and reports that program's peak from its own
// wait4.

#include <zov_common/zov_common.h>

#include <cerrno>
#include <cstdlib>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace solvaran::bench
{
    struct ChildRun
    {
        double seconds = 0.0;
        double peakMiB = 0.0;
        int exitCode = -1;
        std::string figures;   // what the child wrote to its descriptor 3
    };

    /** The descriptor a child writes its figures to (a pipe the parent reads to its end). */
    constexpr int figuresDescriptor = 3;

    /** The benchmark's option that makes it the launcher of the program that follows it. */
    constexpr const char* launcherOption = "--bench-launch";

    /** The figure the launcher writes: the measured program's peak resident set in KiB. */
    constexpr const char* launchedPeakFigure = "launched-peak-kib";

    /** For a benchmark's main, before anything else: when the arguments are launcherOption, a
        program and its arguments, runs the program with this process's descriptors, writes its
        peak to the figures descriptor and returns its exit code (-1 when it did not end by
        itself); otherwise returns -2 and does nothing. */
    inline int runAsLauncher (int argc, char** argv)
    {
        if (argc < 3 || std::strcmp (argv[1], launcherOption) != 0)
            return -2;

        pid_t child = 0;

        if (posix_spawn (&child, argv[2], nullptr, nullptr, argv + 2, environ) != 0)
            return -1;

        int status = 0;
        struct rusage usage {};

        if (::wait4 (child, &status, 0, &usage) != child)
            return -1;

        dprintf (figuresDescriptor, "%s %ld\n", launchedPeakFigure, usage.ru_maxrss);
        return WIFEXITED (status) ? WEXITSTATUS (status) : -1;
    }

    /** Starts the program (its path first, then its arguments; no shell) through the benchmark's
        launcher (the benchmark's main must call runAsLauncher first) with its standard output in
        `standardOutput` (created or emptied), collects what it writes to descriptor 3 and waits
        for it. */
    inline ChildRun runChild (const std::vector<std::string>& arguments, const juce::File& standardOutput)
    {
        auto texts = arguments;
        const auto self = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName().toStdString();
        texts.insert (texts.begin(), { self, launcherOption });
        std::vector<char*> argv;

        for (auto& text : texts)
            argv.push_back (text.data());

        argv.push_back (nullptr);

        ChildRun run;
        int figures[2] = { -1, -1 };

        if (argv.size() < 4 || ::pipe (figures) != 0)
            return run;

        // Both ends move above the child's own descriptors and close on exec; the child's copy of
        // the writing end is made by the dup2 below, which clears that flag.
        for (auto& end : figures)
        {
            const auto moved = ::fcntl (end, F_DUPFD_CLOEXEC, 10);
            ::close (end);
            end = moved;
        }

        if (figures[0] < 0 || figures[1] < 0)
            return run;

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init (&actions);
        posix_spawn_file_actions_addopen (&actions, 1, standardOutput.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_adddup2 (&actions, figures[1], figuresDescriptor);

        pid_t child = 0;
        const auto start = std::chrono::steady_clock::now();
        const auto spawned = posix_spawn (&child, argv[0], &actions, nullptr, argv.data(), environ) == 0;
        posix_spawn_file_actions_destroy (&actions);
        ::close (figures[1]);

        if (spawned)
        {
            char buffer[4096];

            for (ssize_t got; (got = ::read (figures[0], buffer, sizeof (buffer))) != 0;)
                if (got > 0)
                    run.figures.append (buffer, (size_t) got);
                else if (errno != EINTR)
                    break;

            int status = 0;
            struct rusage usage {};

            if (::wait4 (child, &status, 0, &usage) == child)
            {
                run.seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
                run.exitCode = WIFEXITED (status) ? WEXITSTATUS (status) : -1;
            }

            // The launcher's line, the last one written, gives the program's own peak (KiB).
            const auto line = run.figures.rfind (launchedPeakFigure);

            if (line != std::string::npos && (line == 0 || run.figures[line - 1] == '\n'))
            {
                run.peakMiB = std::atof (run.figures.c_str() + line + std::strlen (launchedPeakFigure)) / 1024.0;
                run.figures.erase (line);
            }
        }

        ::close (figures[0]);
        return run;
    }
}
