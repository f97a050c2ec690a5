#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

/**
    Works out what a page shows of a large library (the key guide's tracks, the folder tree, a
    count over every track) on a thread of its own, so that the message thread never spends the
    time: at 400,000 tracks each of these took long enough to hold a host's message thread.

    Work is posted under a kind and done one at a time in the order posted. A newer work of a
    kind replaces the one of that kind not started yet, and only the newest work of a kind hands
    its result over (an older one's is dropped, a newer is on its way). A work returns its
    follow-up, which the owner's timer runs on the owner's thread through takeFinished: the work
    itself reads only what it was given, the follow-up puts the result where it shows.

    Closing: the destructor sets the closing flag, which a long work polls to end early, drops
    the work not started and the follow-ups not taken (on the release thread: they may hold a
    whole library), and waits for the work under way.

    Threads: post, takeFinished, isIdle and the destructor on the owner's thread; the work on the
    worker thread, which the first post starts.
*/
class SolvaranPageWorker
{
public:
    using FollowUp = std::function<void()>;
    using Work = std::function<FollowUp()>;

    SolvaranPageWorker() = default;
    ~SolvaranPageWorker();

    SolvaranPageWorker (const SolvaranPageWorker&) = delete;
    SolvaranPageWorker& operator= (const SolvaranPageWorker&) = delete;

    /** Queues the work; a work of the same kind that has not started is dropped. */
    void post (int kind, Work work);

    /** Runs the follow-ups of the newest works finished since the last call, oldest first, and
        returns how many ran. A follow-up may post more work. */
    int takeFinished();

    /** True when nothing posted is waiting, under way, or finished with its follow-up not taken. */
    bool isIdle() const;

    /** Set once the worker is closing: a long work stops early, its result is not wanted. */
    const std::atomic<bool>& closing() const noexcept { return closingFlag; }

private:
    struct Posted
    {
        int kind = 0;
        std::uint64_t number = 0;
        Work work;
    };

    struct Finished
    {
        int kind = 0;
        std::uint64_t number = 0;
        FollowUp followUp;
    };

    void run();

    mutable std::mutex mutex;
    std::condition_variable wake;
    std::deque<Posted> waiting;
    std::deque<Finished> finished;
    std::map<int, std::uint64_t> newestOfKind;
    std::uint64_t postedCount = 0;
    bool working = false;
    bool stopping = false;
    std::atomic<bool> closingFlag { false };
    std::thread thread;
};
