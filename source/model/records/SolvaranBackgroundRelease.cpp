#include "model/records/SolvaranBackgroundRelease.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace
{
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
            std::unique_lock<std::mutex> lock (mutex);

            for (;;)
            {
                wake.wait (lock, [this] { return stopping || ! waiting.empty(); });

                // What was handed over is freed also while stopping; only then does the thread end.
                if (waiting.empty())
                    return;

                auto holder = std::move (waiting.front());
                waiting.pop_front();
                lock.unlock();
                holder();
                holder = nullptr;
                released.fetch_add (1);
                lock.lock();
            }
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
