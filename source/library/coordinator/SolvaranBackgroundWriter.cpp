#include "library/coordinator/SolvaranBackgroundWriter.h"

SolvaranBackgroundWriter::~SolvaranBackgroundWriter()
{
    {
        const std::lock_guard<std::mutex> lock (mutex);
        stopping = true;
    }

    wake.notify_all();

    if (thread.joinable())
        thread.join();
}

void SolvaranBackgroundWriter::post (Work work)
{
    {
        const std::lock_guard<std::mutex> lock (mutex);
        waiting.push_back (std::move (work));

        if (! thread.joinable())
            thread = std::thread ([this] { run(); });
    }

    wake.notify_all();
}

int SolvaranBackgroundWriter::takeFinished()
{
    std::deque<FollowUp> taken;

    {
        const std::lock_guard<std::mutex> lock (mutex);
        taken.swap (finished);
    }

    // Outside the lock: a follow-up may post again.
    int count = 0;

    for (auto& followUp : taken)
    {
        if (followUp != nullptr)
            followUp();

        ++count;
    }

    return count;
}

bool SolvaranBackgroundWriter::isIdle()
{
    const std::lock_guard<std::mutex> lock (mutex);
    return waiting.empty() && finished.empty() && ! working;
}

void SolvaranBackgroundWriter::run()
{
    std::unique_lock<std::mutex> lock (mutex);

    for (;;)
    {
        // Work already posted is done also while stopping; only then does the thread end.
        wake.wait (lock, [this] { return stopping || ! waiting.empty(); });

        if (waiting.empty())
            return;

        auto work = std::move (waiting.front());
        waiting.pop_front();
        working = true;
        lock.unlock();

        auto followUp = work();

        lock.lock();
        working = false;
        finished.push_back (std::move (followUp));
    }
}
