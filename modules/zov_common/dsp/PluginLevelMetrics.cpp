/*
 * Classifies metric ids by fixed number sets and maps them to slots; ids 5 to 9 reuse slots 0 to
 * 4, and 10 and 11 share slot 5.
 */
#include "PluginLevelMetrics.h"

bool isPerChannelMetric (unsigned metric) noexcept
{
    return metric <= 4 || metric == 10 || metric == 13;
}

bool isWholeSignalMetric (unsigned metric) noexcept
{
    return (metric >= 5 && metric <= 9) || metric == 11;
}

bool isPeakMetric (unsigned metric) noexcept
{
    return metric == 3 || metric == 4 || metric == 8 || metric == 9;
}

int metricSlot (unsigned metric) noexcept
{
    constexpr int slots[] = { 0, 1, 2, 3, 4, 0, 1, 2, 3, 4, 5, 5 };
    return metric < 12 ? slots[metric] : 0;
}
