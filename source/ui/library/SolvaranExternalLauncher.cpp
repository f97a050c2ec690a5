/*
 * Starts other programs with posix_spawnp and an argument list. Every public call ends in spawn:
 * launch hands the process id to a detached thread that reaps the child, while runAndWait reaps it
 * on the calling thread. The two desktop helpers only choose the argument and go through launch,
 * so their success means that the opener started, not that it opened anything.
 */
#include "ui/library/SolvaranExternalLauncher.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <vector>

extern char** environ;

namespace SolvaranExternalLauncher
{
    namespace
    {
        /** Spawns the program; its process id, or -1. */
        pid_t spawn (const juce::StringArray& arguments)
        {
            if (arguments.isEmpty() || arguments[0].isEmpty())
                return -1;

            std::vector<std::string> storage;
            storage.reserve ((size_t) arguments.size());

            for (const auto& argument : arguments)
                storage.push_back (argument.toStdString());

            // The pointers are taken only once `storage` is complete: a vector that grows moves
            // its strings, and a short string keeps its text inside itself.
            std::vector<char*> argv;

            for (auto& argument : storage)
                argv.push_back (argument.data());

            // The argument array must end with a null pointer, which is how the child finds its
            // end.
            argv.push_back (nullptr);

            posix_spawn_file_actions_t actions;
            posix_spawnattr_t attributes;
            posix_spawn_file_actions_init (&actions);
            posix_spawnattr_init (&attributes);
            // The child reads nothing from us, and a new session keeps it apart from our
            // terminal and our process group's signals.
            posix_spawn_file_actions_addopen (&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
            posix_spawnattr_setflags (&attributes, POSIX_SPAWN_SETSID);

            pid_t pid = -1;
            const auto failed = posix_spawnp (&pid, argv[0], &actions, &attributes, argv.data(), environ);

            posix_spawnattr_destroy (&attributes);
            posix_spawn_file_actions_destroy (&actions);
            return failed == 0 ? pid : -1;
        }

        int waitForExit (pid_t pid)
        {
            int status = 0;

            // A signal can interrupt the wait while the child still runs, so EINTR means to wait
            // again.
            while (waitpid (pid, &status, 0) < 0)
                if (errno != EINTR)
                    return -1;

            // A child ended by a signal has no exit code and gives -1, the same as one that never
            // started.
            return WIFEXITED (status) ? WEXITSTATUS (status) : -1;
        }
    }

    juce::Result launch (const juce::StringArray& arguments)
    {
        const auto pid = spawn (arguments);

        if (pid < 0)
            return juce::Result::fail ("Could not start " + arguments[0]);

        std::thread ([pid] { waitForExit (pid); }).detach();
        return juce::Result::ok();
    }

    int runAndWait (const juce::StringArray& arguments)
    {
        const auto pid = spawn (arguments);
        return pid < 0 ? -1 : waitForExit (pid);
    }

    juce::Result openWithDesktop (const juce::String& target)
    {
        // A leading dash would be read as an option of the opener, not as what to open.
        if (target.isEmpty() || target.startsWithChar ('-'))
            return juce::Result::fail ("Nothing to open");

        return launch ({ desktopOpener, target });
    }

    juce::Result showInFolder (const juce::File& file)
    {
        return openWithDesktop (file.isDirectory() ? file.getFullPathName()
                                                   : file.getParentDirectory().getFullPathName());
    }
}
