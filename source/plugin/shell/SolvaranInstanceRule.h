#pragma once

#include <zov_common/zov_common.h>

/** The application runs one instance at a time, except for the capture and self-test runs and for
    one-shot command lines (the analysis and library modes, help, the trait dump, saving a state
    file, with or without loading one first), which must always run rather than be handed to an
    already running window. Loading a state file alone opens a window, so it stays one instance.
    True when `args` asks for such a run. */
bool commandLineAllowsSecondInstance (const juce::ArgumentList& args);

/**
    The claim of the one running application of this user: an exclusive lock on a file in the
    user's configuration folder ("ZOV Solvaran DJ.instance-lock"), held until the object goes or
    the process ends in any way (the system drops the lock of a killed process).

    The framework's own single-instance check locks one file in /var/tmp for every user of the
    machine, so one user's running application would turn away every other user's; this claim is
    per user. Message thread.
*/
class SolvaranInstanceLock
{
public:
    SolvaranInstanceLock() = default;
    ~SolvaranInstanceLock();

    SolvaranInstanceLock (const SolvaranInstanceLock&) = delete;
    SolvaranInstanceLock& operator= (const SolvaranInstanceLock&) = delete;

    /** True when this process holds the claim now (at once, or already); false when another
        process holds it. A lock file that cannot be opened counts as no other instance. */
    bool claim();

    static juce::File lockFile();

private:
    int handle = -1;
    bool held = false;
};
