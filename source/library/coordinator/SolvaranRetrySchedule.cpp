/*
 * Steps through a fixed table of delays, one step per report, until the list empties or the steps
 * run out.
 */
#include "library/coordinator/SolvaranRetrySchedule.h"

#include <iterator>

void RetrySchedule::scheduleNext (const juce::StringArray& newPaths, double nowMs, AfterLastDelay afterLast)
{
    // Only counts are compared: different paths of equal number keep the current step.
    if (newPaths.size() > paths.size())
        attempt = 0;

    paths = newPaths;
    constexpr auto steps = (int) std::size (delaysMs);

    if (paths.isEmpty() || (attempt >= steps && afterLast == AfterLastDelay::stop))
    {
        nextTimeMs = std::numeric_limits<double>::infinity();
        return;
    }

    // A sixth report has attempt 5, capped to index 4: 60 seconds again.
    nextTimeMs = nowMs + delaysMs[juce::jmin (attempt, steps - 1)];
    attempt = juce::jmin (attempt + 1, steps);
}

bool RetrySchedule::isDue (double nowMs)
{
    if (nowMs < nextTimeMs)
        return false;

    nextTimeMs = std::numeric_limits<double>::infinity();
    return true;
}
