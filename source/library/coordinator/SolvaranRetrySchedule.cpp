#include "library/coordinator/SolvaranRetrySchedule.h"

#include <iterator>

void RetrySchedule::scheduleNext (const juce::StringArray& newPaths, double nowMs)
{
    if (newPaths.size() > paths.size())
        attempt = 0;

    paths = newPaths;

    if (paths.isEmpty() || attempt >= (int) std::size (delaysMs))
    {
        nextTimeMs = std::numeric_limits<double>::infinity();
        return;
    }

    nextTimeMs = nowMs + delaysMs[attempt];
    ++attempt;
}

bool RetrySchedule::isDue (double nowMs)
{
    if (nowMs < nextTimeMs)
        return false;

    nextTimeMs = std::numeric_limits<double>::infinity();
    return true;
}
