#include "PluginFileUpdateLock.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

PluginFileUpdateLock::PluginFileUpdateLock (const juce::File& file, int waitMilliseconds)
{
    const auto folder = file.getParentDirectory();
    const auto refuse = [this, &file] (const juce::String& why)
    {
        result = juce::Result::fail ("Could not update " + file.getFileName() + ": " + why);
    };

    // The writer that follows would create the folder too; it is made here so that it can be locked.
    if (! folder.isDirectory() && ! folder.createDirectory().wasOk())
    {
        result = juce::Result::fail ("Could not create " + folder.getFullPathName());
        return;
    }

    descriptor = ::open (folder.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);

    if (descriptor < 0)
    {
        refuse ("its folder cannot be opened: " + juce::String (std::strerror (errno)));
        return;
    }

    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) juce::jmax (0, waitMilliseconds);

    for (;;)
    {
        if (::flock (descriptor, LOCK_EX | LOCK_NB) == 0)
            return;

        if (errno != EWOULDBLOCK && errno != EINTR)
        {
            refuse ("its folder cannot be locked: " + juce::String (std::strerror (errno)));
            break;
        }

        if (juce::Time::getMillisecondCounter() >= deadline)
        {
            refuse ("another window is still saving it; try again");
            break;
        }

        juce::Thread::sleep (5);
    }

    ::close (descriptor);
    descriptor = -1;
}

PluginFileUpdateLock::~PluginFileUpdateLock()
{
    // Closing the only descriptor of the open file description lets go of its lock.
    if (descriptor >= 0)
        ::close (descriptor);
}
