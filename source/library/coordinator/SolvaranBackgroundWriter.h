#pragma once

#include <zov_common/zov_common.h>

#include <atomic>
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

    A piece of work returns its outcome: its follow-up, what the owner does with it (report it, show
    a button), and what it could not store and why. The work runs on the worker thread and must not
    touch what only the owner's thread may touch; its follow-up runs on the owner's thread, inside
    takeFinished, where it may.

    Closing: the destructor lets the work already posted finish (a request the user made is
    stored, not dropped), drops the follow-ups nobody took, and joins the thread. Nobody sees a
    follow-up then, so what a work could not store is written to standard error (after the last
    work has ended). Once a work has
    met another program's write lock during closing, the work after it is not started (it would
    wait as long for the same lock, one busy timeout each): what it would have stored is written
    to standard error instead. Closing thus waits for at most the work under way.

    Threads: post, takeFinished, isIdle and the destructor on the owner's thread (the window's
    message thread, whose timer calls takeFinished); the work on the worker thread, which the first
    post starts.
*/
class SolvaranBackgroundWriter
{
public:
    using FollowUp = std::function<void()>;

    struct Outcome
    {
        FollowUp followUp;
        juce::String unstored;     ///< what could not be stored, and why; empty when all was
        bool lockHeld = false;     ///< it failed because another program held the write lock
    };

    using Work = std::function<Outcome()>;

    SolvaranBackgroundWriter() = default;
    ~SolvaranBackgroundWriter();

    SolvaranBackgroundWriter (const SolvaranBackgroundWriter&) = delete;
    SolvaranBackgroundWriter& operator= (const SolvaranBackgroundWriter&) = delete;

    /** Queues the work behind what was posted before. `what` names what it stores ("the request
        to analyse 3 files"), for standard error when it is not started while closing. */
    void post (Work work, juce::String what);

    /** Runs the follow-ups of the work finished since the last call, oldest first, and returns how
        many ran. A follow-up may post more work. */
    int takeFinished();

    /** True when nothing posted is waiting, under way, or finished with its follow-up not taken. */
    bool isIdle();

    /** Where the lines about what closing could not store go; standard error unless replaced. */
    std::function<void (const juce::String&)> reportUnstored { [] (const juce::String& line) { writeConsole (line + "\n", true); } };

private:
    struct Posted
    {
        Work work;
        juce::String what;
    };

    void run();

    std::mutex mutex;
    std::condition_variable wake;
    std::deque<Posted> waiting;
    std::deque<Outcome> finished;
    bool working = false;
    bool stopping = false;
    bool lockMetWhileClosing = false;
    std::thread thread;
};
