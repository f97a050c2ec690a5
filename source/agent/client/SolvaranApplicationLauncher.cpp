#include "agent/client/SolvaranApplicationLauncher.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

bool launchDetachedProcess (const juce::File& program, const juce::String& argument)
{
    const auto path = program.getFullPathName();

    if (! program.existsAsFile() || access (path.toRawUTF8(), X_OK) != 0)
        return false;

    // Everything the new process needs is prepared before forking: between fork and exec only
    // calls that are safe in a copy of a threaded process are made.
    const std::string programPath = path.toStdString();
    const std::string argumentText = argument.toStdString();
    char* const arguments[] = { const_cast<char*> (programPath.c_str()), const_cast<char*> (argumentText.c_str()), nullptr };

    // A pipe that closes when exec succeeds tells the parent whether the program really started.
    int report[2];

    if (pipe2 (report, O_CLOEXEC) != 0)
        return false;

    const auto child = fork();

    if (child < 0)
    {
        close (report[0]);
        close (report[1]);
        return false;
    }

    if (child == 0)
    {
        close (report[0]);
        setsid();
        const auto grandchild = fork();

        if (grandchild == 0)
        {
            for (int handle = 3; handle < 1024; ++handle)
                if (handle != report[1])
                    close (handle);

            execv (programPath.c_str(), arguments);
            const int error = errno;
            (void) ! write (report[1], &error, sizeof (error));
            _exit (127);
        }

        if (grandchild < 0)
        {
            const int error = errno;
            (void) ! write (report[1], &error, sizeof (error));
        }

        _exit (grandchild > 0 ? 0 : 1);
    }

    close (report[1]);
    int status = 0;
    while (waitpid (child, &status, 0) < 0 && errno == EINTR) {}

    int execError = 0;
    ssize_t got = 0;
    while ((got = read (report[0], &execError, sizeof (execError))) < 0 && errno == EINTR) {}
    close (report[0]);

    return got == 0;
}
