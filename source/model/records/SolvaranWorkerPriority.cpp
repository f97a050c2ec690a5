/*
 * Reads the calling thread's nice value and raises it to the background level through Linux system
 * calls; elsewhere reading gives 0 and lowering does nothing.
 */
#include "model/records/SolvaranWorkerPriority.h"

#if defined (__linux__)
 #include <cerrno>
 #include <sys/resource.h>
 #include <sys/syscall.h>
 #include <unistd.h>
#endif

namespace SolvaranWorkerPriority
{
    void lowerThisThread()
    {
       #if defined (__linux__)
        // On Linux the nice value belongs to the thread, not the process.
        if (niceOfThisThread() < backgroundNice)
            (void) ::setpriority (PRIO_PROCESS, (id_t) ::syscall (SYS_gettid), backgroundNice);
       #endif
    }

    int niceOfThisThread()
    {
       #if defined (__linux__)
        // getpriority() can return -1 as a real nice value, so only errno, cleared beforehand,
        // shows a failure.
        errno = 0;
        const auto nice = ::getpriority (PRIO_PROCESS, (id_t) ::syscall (SYS_gettid));
        return errno == 0 ? nice : 0;
       #else
        return 0;
       #endif
    }
}
