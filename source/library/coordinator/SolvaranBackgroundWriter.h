#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

/**
    Runs library writes that their caller must not wait for on a thread of its own, one at a time
    in the order posted, and keeps what each one asks to be done afterwards until the owner takes
    it. Storing an analysis request is such a write: it waits for as long as another program holds
    the library's write lock, and the window's message thread must never wait.

    A piece of work returns its follow-up: what the owner does with the outcome (report it, show a
    button). The work runs on the worker thread and must not touch what only the owner's thread may
    touch; its follow-up runs on the owner's thread, inside takeFinished, where it may.

    Threads: post, takeFinished, isIdle and the destructor on the owner's thread (the window's
    message thread, whose timer calls takeFinished); the work on the worker thread, which the first
    post starts. The destructor lets the work already posted finish (a request the user made is
    stored, not dropped), drops the follow-ups nobody took, and joins the thread.
*/
class SolvaranBackgroundWriter
{
public:
    using FollowUp = std::function<void()>;
    using Work = std::function<FollowUp()>;

    SolvaranBackgroundWriter() = default;
    ~SolvaranBackgroundWriter();

    SolvaranBackgroundWriter (const SolvaranBackgroundWriter&) = delete;
    SolvaranBackgroundWriter& operator= (const SolvaranBackgroundWriter&) = delete;

    /** Queues the work behind what was posted before. */
    void post (Work work);

    /** Runs the follow-ups of the work finished since the last call, oldest first, and returns how
        many ran. A follow-up may post more work. */
    int takeFinished();

    /** True when nothing posted is waiting, under way, or finished with its follow-up not taken. */
    bool isIdle();

private:
    void run();

    std::mutex mutex;
    std::condition_variable wake;
    std::deque<Work> waiting;
    std::deque<FollowUp> finished;
    bool working = false;
    bool stopping = false;
    std::thread thread;
};
