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

    // Nobody takes these follow-ups any more: what their work could not store is told here.
    for (const auto& outcome : finished)
        if (outcome.unstored.isNotEmpty())
            reportUnstored ("Not stored: " + outcome.unstored);
}

void SolvaranBackgroundWriter::post (Work work, juce::String what)
{
    {
        const std::lock_guard<std::mutex> lock (mutex);
        waiting.push_back ({ std::move (work), std::move (what) });

        if (! thread.joinable())
            thread = std::thread ([this] { run(); });
    }

    wake.notify_all();
}

int SolvaranBackgroundWriter::takeFinished()
{
    std::deque<Outcome> taken;

    {
        const std::lock_guard<std::mutex> lock (mutex);
        taken.swap (finished);
    }

    // Outside the lock: a follow-up may post again.
    int count = 0;

    for (auto& outcome : taken)
    {
        if (outcome.followUp != nullptr)
            outcome.followUp();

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

        auto posted = std::move (waiting.front());
        waiting.pop_front();

        // Closing under another program's lock: the next work would wait as long for it.
        if (stopping && lockMetWhileClosing)
        {
            lock.unlock();
            reportUnstored ("Not stored: " + posted.what + " (another program holds the library's write lock)");
            lock.lock();
            continue;
        }

        working = true;
        lock.unlock();

        auto outcome = posted.work();

        lock.lock();
        working = false;
        lockMetWhileClosing = lockMetWhileClosing || (stopping && outcome.lockHeld);
        finished.push_back (std::move (outcome));
    }
}
