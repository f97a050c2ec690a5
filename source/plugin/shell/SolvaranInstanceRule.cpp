/*
 * Decides from the command line whether a run may go beside another, and claims the one-per-user
 * place with a write lock on a file. The open descriptor carries the claim, so it stays open until
 * the object goes.
 */
#include "plugin/shell/SolvaranInstanceRule.h"

bool commandLineAllowsSecondInstance (const juce::ArgumentList& args)
{
    for (auto* option : { "--capture", "--captureName", "--unit-tests",
                          "--solvaran-detect", "--solvaran-scan", "--solvaran-library",
                          "--help", "--dump-param-traits", "--savePreset" })
        if (args.containsOption (option))
            return true;

    return false;
}

#include <fcntl.h>
#include <unistd.h>

SolvaranInstanceLock::~SolvaranInstanceLock()
{
    if (handle >= 0)
        ::close (handle);
}

juce::File SolvaranInstanceLock::lockFile()
{
    return getUserConfigurationFolder().getChildFile (PluginGlobals::applicationName() + ".instance-lock");
}

bool SolvaranInstanceLock::claim()
{
    if (held)
        return true;

    if (handle < 0)
    {
        const auto file = lockFile();
        file.getParentDirectory().createDirectory();
        handle = ::open (file.getFullPathName().toRawUTF8(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);

        // Without a lock file there is no way to tell; running beats refusing to start.
        if (handle < 0)
            return true;
    }

    // A start and length of zero cover the whole file. The lock belongs to the process: closing
    // any other descriptor of this file here would drop it too.
    struct flock region {};
    region.l_type = F_WRLCK;
    region.l_whence = SEEK_SET;
    // F_SETLK doesn't wait, so a lock held elsewhere gives false at once, and a later call tries
    // again on the same descriptor.
    held = ::fcntl (handle, F_SETLK, &region) == 0;
    return held;
}
