#include "ui/shared/SolvaranPageWorker.h"

#include "model/records/SolvaranBackgroundRelease.h"
#include "model/records/SolvaranWorkerPriority.h"

#include <algorithm>

SolvaranPageWorker::~SolvaranPageWorker()
{
    closingFlag = true;
    std::deque<Posted> dropped;

    {
        const std::lock_guard<std::mutex> lock (mutex);
        stopping = true;
        dropped.swap (waiting);
    }

    wake.notify_all();

    if (thread.joinable())
        thread.join();

    // What the dropped works were given and the untaken results may be a whole library's.
    SolvaranBackgroundRelease::release (std::move (dropped));
    SolvaranBackgroundRelease::release (std::move (finished));
}

void SolvaranPageWorker::post (int kind, Work work)
{
    Posted replaced;

    {
        const std::lock_guard<std::mutex> lock (mutex);
        const auto number = ++postedCount;
        newestOfKind[kind] = number;

        const auto same = std::find_if (waiting.begin(), waiting.end(), [kind] (const Posted& p) { return p.kind == kind; });

        if (same != waiting.end())
        {
            // What the older work was given goes when this function returns, outside the lock.
            replaced = std::move (*same);
            same->number = number;
            same->work = std::move (work);
        }
        else
        {
            waiting.push_back ({ kind, number, std::move (work) });
        }

        if (! thread.joinable())
            thread = std::thread ([this] { run(); });
    }

    wake.notify_all();
}

int SolvaranPageWorker::takeFinished()
{
    std::deque<Finished> taken;

    {
        const std::lock_guard<std::mutex> lock (mutex);
        taken.swap (finished);
    }

    // Outside the lock: a follow-up may post again.
    int count = 0;

    for (auto& done : taken)
    {
        if (done.followUp == nullptr)
            continue;

        {
            // A work posted since under the same kind brings the result that counts.
            const std::lock_guard<std::mutex> lock (mutex);

            if (newestOfKind[done.kind] != done.number)
                continue;
        }

        done.followUp();
        ++count;
    }

    return count;
}

bool SolvaranPageWorker::isIdle() const
{
    const std::lock_guard<std::mutex> lock (mutex);
    return waiting.empty() && finished.empty() && ! working;
}

void SolvaranPageWorker::run()
{
    SolvaranWorkerPriority::lowerThisThread();
    std::unique_lock<std::mutex> lock (mutex);

    for (;;)
    {
        wake.wait (lock, [this] { return stopping || ! waiting.empty(); });

        if (stopping)
            return;

        auto posted = std::move (waiting.front());
        waiting.pop_front();
        working = true;
        lock.unlock();

        auto followUp = posted.work();
        // What the work was given is let go of here, on this thread.
        posted.work = nullptr;

        lock.lock();
        working = false;

        if (newestOfKind[posted.kind] == posted.number)
            finished.push_back ({ posted.kind, posted.number, std::move (followUp) });
        else
        {
            lock.unlock();
            followUp = nullptr;
            lock.lock();
        }
    }
}
