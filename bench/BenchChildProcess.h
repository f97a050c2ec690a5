#pragma once

// Runs one measurement in a process of its own, so that its wall time and its peak memory are its
// alone: the peak is the largest resident set the system saw for that child (wait4), not the
// benchmark's own memory nor another measurement's.

#include <zov_common/zov_common.h>

#include <cerrno>
#include <chrono>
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

    /** Starts the program (its path first, then its arguments; no shell) with its standard output
        in `standardOutput` (created or emptied), collects what it writes to descriptor 3 and waits
        for it. */
    inline ChildRun runChild (const std::vector<std::string>& arguments, const juce::File& standardOutput)
    {
        auto texts = arguments;
        std::vector<char*> argv;

        for (auto& text : texts)
            argv.push_back (text.data());

        argv.push_back (nullptr);

        ChildRun run;
        int figures[2] = { -1, -1 };

        if (argv.size() < 2 || ::pipe (figures) != 0)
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
                run.peakMiB = (double) usage.ru_maxrss / 1024.0; // kilobytes on Linux
                run.exitCode = WIFEXITED (status) ? WEXITSTATUS (status) : -1;
            }
        }

        ::close (figures[0]);
        return run;
    }
}
