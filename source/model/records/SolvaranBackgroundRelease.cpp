#include "model/records/SolvaranBackgroundRelease.h"
#include "model/records/SolvaranWorkerPriority.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#if defined (__GLIBC__)
 #include <malloc.h>
#endif

namespace
{
    /** Freeing that took at least this long gave back a large record set. */
    constexpr std::chrono::milliseconds largeRelease { 10 };

    /** Gives the memory the allocator holds free back to the system. The allocator keeps what a
        thread frees in that thread's own arena, where a whole library's records freed on one
        thread stay resident, unused, until the process ends; each listing of a large library
        then made the process larger. */
    void returnFreeMemory()
    {
       #if defined (__GLIBC__)
        ::malloc_trim (0);
       #endif
    }

    class ReleaseThread
    {
    public:
        ~ReleaseThread()
        {
            {
                const std::lock_guard<std::mutex> lock (mutex);
                stopping = true;
            }

            wake.notify_all();

            if (thread.joinable())
                thread.join();
        }

        void hand (std::function<void()> holder)
        {
            {
                const std::lock_guard<std::mutex> lock (mutex);
                waiting.push_back (std::move (holder));

                if (! thread.joinable())
                    thread = std::thread ([this] { run(); });
            }

            wake.notify_one();
        }

        std::atomic<std::uint64_t> released { 0 };

    private:
        void run()
        {
            SolvaranWorkerPriority::lowerThisThread();
            std::unique_lock<std::mutex> lock (mutex);
            std::chrono::steady_clock::duration freeingTime {};   // since memory last went back

            for (;;)
            {
                wake.wait (lock, [this] { return stopping || ! waiting.empty(); });

                // What was handed over is freed also while stopping; only then does the thread end.
                if (waiting.empty())
                    return;

                auto holder = std::move (waiting.front());
                waiting.pop_front();
                lock.unlock();
                const auto start = std::chrono::steady_clock::now();
                holder();
                holder = nullptr;
                freeingTime += std::chrono::steady_clock::now() - start;

                // Once nothing more waits, what large releases freed goes back to the system.
                if (freeingTime >= largeRelease && ! hasWaiting())
                {
                    returnFreeMemory();
                    freeingTime = {};
                }

                released.fetch_add (1);
                lock.lock();
            }
        }

        bool hasWaiting()
        {
            const std::lock_guard<std::mutex> lock (mutex);
            return ! waiting.empty();
        }

        std::mutex mutex;
        std::condition_variable wake;
        std::deque<std::function<void()>> waiting;
        bool stopping = false;
        std::thread thread;
    };

    ReleaseThread& releaseThread()
    {
        // Made on first use, so it outlives every object made after it that hands over in its
        // destructor; it joins its thread when the program or the module ends.
        static ReleaseThread instance;
        return instance;
    }
}

namespace SolvaranBackgroundRelease
{
    void hand (std::function<void()> holder)
    {
        releaseThread().hand (std::move (holder));
    }

    std::uint64_t releasedCount()
    {
        return releaseThread().released.load();
    }
}
