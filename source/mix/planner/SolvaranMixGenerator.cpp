#include "mix/planner/SolvaranMixGenerator.h"

SolvaranMixGenerator::~SolvaranMixGenerator()
{
    cancelRequested.store (true);

    if (worker.joinable())
        worker.join();

    const std::lock_guard<std::mutex> lock (mutex);
    outcome.reset();
    hasOutcome = false;
    running = false;
}

bool SolvaranMixGenerator::start (SolvaranMixPlanner::Request request, bool segment)
{
    juce::uint64 generationId;

    {
        const std::lock_guard<std::mutex> lock (mutex);

        if (running)
            return false;

        outcome.reset();
        hasOutcome = false;
        running = true;
        generationId = ++generation;
    }

    // A discarded run may still be finishing.
    if (worker.joinable())
        worker.join();

    cancelRequested.store (false);
    progress.store (0.0);

    request.isCancelled = [this] { return cancelRequested.load(); };
    request.onProgress = [this] (double value) { progress.store (value); };

    worker = std::thread ([this, generationId, segment, moved = std::move (request)]() mutable
    {
        run (std::move (moved), generationId, segment);
    });

    return true;
}

void SolvaranMixGenerator::run (SolvaranMixPlanner::Request request, juce::uint64 generationId, bool segment)
{
    Outcome finished;
    finished.generationId = generationId;
    finished.result = SolvaranMixPlanner::generate (request);
    finished.segment = segment;
    finished.anotherTake = request.variationSeed != 0;

    if (beforeOutcomePublished != nullptr)
        beforeOutcomePublished();

    if (cancelRequested.load())
        finished.result.cancelled = true;

    const std::lock_guard<std::mutex> lock (mutex);

    if (generationId == generation)
    {
        outcome = std::move (finished);
        hasOutcome = true;
    }
}

bool SolvaranMixGenerator::cancel()
{
    const std::lock_guard<std::mutex> lock (mutex);
    return running && ! cancelRequested.exchange (true);
}

void SolvaranMixGenerator::discard()
{
    const std::lock_guard<std::mutex> lock (mutex);

    if (! running)
        return;

    cancelRequested.store (true);
    outcome.reset();
    hasOutcome = false;
    ++generation;
    running = false;
}

std::optional<SolvaranMixGenerator::Outcome> SolvaranMixGenerator::takeResult()
{
    std::optional<Outcome> taken;

    {
        const std::lock_guard<std::mutex> lock (mutex);

        if (! hasOutcome)
            return std::nullopt;

        taken = std::move (outcome);
        outcome.reset();
        hasOutcome = false;
        running = false;
    }

    if (worker.joinable())
        worker.join();

    // Stopped after the plan was done but before it was taken: the edit that stopped it may have
    // changed the Mix since, so the plan is not applied over it. Only the message thread sets the
    // flag, so it reads the same here as when the outcome was taken.
    if (cancelRequested.load())
        taken->result.cancelled = true;

    return taken;
}

SolvaranMixGenerator::Status SolvaranMixGenerator::getStatus() const
{
    const std::lock_guard<std::mutex> lock (mutex);
    return { running, running && cancelRequested.load(), progress.load() };
}
