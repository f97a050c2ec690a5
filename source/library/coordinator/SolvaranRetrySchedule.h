#pragma once

#include <zov_common/zov_common.h>

/**
    When the window next asks whether unavailable files have come back: 2, 5, 15, 30 and 60 seconds
    after successive reports of the same (or a shorter) list, then not again until the list grows.
    Times are milliseconds on the caller's monotonic clock, passed in, so the schedule holds no
    clock of its own. Kept and called by one thread (the window's timer).
*/
struct RetrySchedule
{
    static constexpr double delaysMs[] = { 2000.0, 5000.0, 15000.0, 30000.0, 60000.0 };

    juce::StringArray paths;
    double nextTimeMs = std::numeric_limits<double>::infinity();   // infinity = nothing scheduled
    int attempt = 0;

    /** Takes the latest unavailable paths; a longer list than the last starts the delays again. */
    void scheduleNext (const juce::StringArray& newPaths, double nowMs);

    /** True once per scheduled time, at or after it. */
    bool isDue (double nowMs);
};
