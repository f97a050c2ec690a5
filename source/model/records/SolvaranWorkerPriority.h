#pragma once

/**
    Background work (listings, indexes, snapshot decoding, freeing a library's records) runs below
    the priority of the message thread. A reload of a large library keeps every core busy for
    seconds; the host's message thread needs little of that time but needs it at once, and it was
    seen waiting for a core for a quarter of a second at a time.

    A worker thread calls lowerThisThread() as it starts; the threads it starts afterwards (its
    stretches side by side) inherit the lower priority. It only ever lowers a thread's priority,
    and does nothing where the system has no priority per thread.
*/
namespace SolvaranWorkerPriority
{
    /** The nice value background threads run at (0 is the message thread's). */
    constexpr int backgroundNice = 10;

    void lowerThisThread();

    /** The calling thread's nice value (0 where the system has none per thread). */
    int niceOfThisThread();
}
