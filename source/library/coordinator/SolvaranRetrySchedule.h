#pragma once

#include <zov_common/zov_common.h>

/**
    When the window next asks whether unavailable files have come back: 2, 5, 15, 30 and 60 seconds
    after successive reports of the same (or a shorter) list; then, by the caller's choice, every
    60 seconds for as long as any stays unavailable (a drive attached minutes later is seen without
    a refresh) or not again until the list grows. A longer list starts the delays again; an empty
    one ends the looks. Times are milliseconds on the caller's monotonic clock, passed in, so the
    schedule holds no clock of its own. Kept and called by one thread (the window's timer).
*/
struct RetrySchedule
{
    static constexpr double delaysMs[] = { 2000.0, 5000.0, 15000.0, 30000.0, 60000.0 };

    /** What follows the last delay. */
    enum class AfterLastDelay
    {
        lookAtItsPace,   ///< a look is cheap (it tests only the missing paths): go on looking
        stop             ///< a look is costly (it reads the whole library again): wait for a longer list
    };

    juce::StringArray paths;
    double nextTimeMs = std::numeric_limits<double>::infinity();   // infinity = nothing scheduled
    int attempt = 0;   // looks scheduled since the list last grew, counted up to the delays' number

    /** Takes the latest unavailable paths and schedules the next look. */
    void scheduleNext (const juce::StringArray& newPaths, double nowMs, AfterLastDelay afterLast = AfterLastDelay::lookAtItsPace);

    /** True once per scheduled time, at or after it. */
    bool isDue (double nowMs);
};
