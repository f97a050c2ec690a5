#pragma once

/**
    When the plug-in's client starts the application while it cannot connect: at most twice per
    period without a connection, the first time no earlier than the launch delay after the client
    started or last saw a connection, the second at least the relaunch interval after the first;
    once both were spent and another interval passed without a connection, it gives up. A
    connection starts the count again.

    A plain value driven by the caller's clock (milliseconds); one thread.
*/
class SolvaranAgentLaunchSchedule
{
public:
    static constexpr int defaultLaunchDelayMs = 5000;
    static constexpr int defaultRelaunchIntervalMs = 2000;
    static constexpr int maximumLaunches = 2;

    enum class Step
    {
        wait,      // nothing to do yet
        launch,    // start the application now
        giveUp     // both launches were spent without a connection
    };

    SolvaranAgentLaunchSchedule (double startMs, int launchDelayMs = defaultLaunchDelayMs,
                                 int relaunchIntervalMs = defaultRelaunchIntervalMs) noexcept;

    /** A connection exists: the next launch waits a full delay again and the count restarts. */
    void connected (double nowMs) noexcept;

    /** A connection attempt failed while a library is wanted and launching is allowed. */
    Step attemptFailed (double nowMs) noexcept;

    int launches() const noexcept { return launchCount; }

private:
    double delayMs;
    double intervalMs;
    double nextLaunchMs;
    int launchCount = 0;
};
