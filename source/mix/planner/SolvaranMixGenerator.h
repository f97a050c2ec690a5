#pragma once

#include "mix/planner/SolvaranMixPlanner.h"

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>

/**
    Runs one planning request at a time on a worker thread of its own. Only the outcome of the
    latest start can be collected: a run that was discarded or superseded finishes in the
    background and its outcome is dropped.

    Threads: every public function is called on the message thread. The worker calls the planner,
    whose cancel and progress callbacks read `cancelRequested` and write `progress` (atomics), and
    takes `mutex` once, to publish its outcome. `mutex` guards `outcome`, `hasOutcome`,
    `generation` and `running`. Joins happen outside the mutex. The worker owns its copy of the
    request, which shares the immutable library snapshot, so replacing the caller's snapshot never
    pulls memory from under a run.
*/
class SolvaranMixGenerator
{
public:
    struct Outcome
    {
        juce::uint64 generationId = 0;
        SolvaranMixPlanner::Result result;
        bool segment = false;
        bool anotherTake = false;
    };

    struct Status
    {
        bool running = false;
        bool cancelling = false;
        double progress = 0.0;
    };

    SolvaranMixGenerator() = default;
    /** Stops the planner at its next polling point and waits for the worker. */
    ~SolvaranMixGenerator();

    SolvaranMixGenerator (const SolvaranMixGenerator&) = delete;
    SolvaranMixGenerator& operator= (const SolvaranMixGenerator&) = delete;

    /** False while a generation is running (its outcome not yet taken or discarded). The request's
        own callbacks are replaced by the generator's. */
    bool start (SolvaranMixPlanner::Request request, bool segment);

    /** True when this call asked the running generation to stop. */
    bool cancel();

    /** Forgets the running generation at once; its worker ends on its own. */
    void discard();

    /** The finished outcome of the latest start, once; marked cancelled when cancel() came before
        it was taken, even if the plan was already complete. */
    std::optional<Outcome> takeResult();

    Status getStatus() const;

    /** Runs on the worker once a plan is made, before its outcome is published. A test seam: a
        test holds the worker here to let the window tick while a generation runs. Set it only
        while no generation runs. */
    std::function<void()> beforeOutcomePublished;

private:
    mutable std::mutex mutex;
    std::optional<Outcome> outcome;
    bool hasOutcome = false;
    juce::uint64 generation = 0;
    bool running = false;
    std::atomic<bool> cancelRequested { false };
    std::atomic<double> progress { 0.0 };
    std::thread worker;

    void run (SolvaranMixPlanner::Request request, juce::uint64 generationId, bool segment);
};
