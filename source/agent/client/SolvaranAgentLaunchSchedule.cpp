/*
 * Answers each failed attempt from one deadline and a launch count, both reset by a connection.
 */
#include "agent/client/SolvaranAgentLaunchSchedule.h"

#include <algorithm>

// The deadline reads the clamped delayMs, so that member must stay declared before it.
SolvaranAgentLaunchSchedule::SolvaranAgentLaunchSchedule (double startMs, int launchDelayMs, int relaunchIntervalMs) noexcept
    : delayMs (std::max (0, launchDelayMs)), intervalMs (std::max (0, relaunchIntervalMs)), nextLaunchMs (startMs + delayMs)
{
}

void SolvaranAgentLaunchSchedule::connected (double nowMs) noexcept
{
    nextLaunchMs = nowMs + delayMs;
    launchCount = 0;
}

SolvaranAgentLaunchSchedule::Step SolvaranAgentLaunchSchedule::attemptFailed (double nowMs) noexcept
{
    if (nowMs < nextLaunchMs)
        return Step::wait;

    // With the defaults and a start at 0, failures at 5000 and 7000 launch; one at 9000 gives up.
    if (launchCount < maximumLaunches)
    {
        nextLaunchMs = nowMs + intervalMs;
        ++launchCount;
        return Step::launch;
    }

    // Nothing changes here, so later failures give up too until connected() is called.
    return Step::giveUp;
}
