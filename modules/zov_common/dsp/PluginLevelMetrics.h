#pragma once

/** The level metrics of a meter bank (ids 0 .. 11; 12 stands for all): which are measured per
    channel, which for the whole signal, which are peaks, and the reading slot of each id.
    Pure functions, safe on any thread. */
bool isPerChannelMetric (unsigned metric) noexcept;
bool isWholeSignalMetric (unsigned metric) noexcept;
bool isPeakMetric (unsigned metric) noexcept;
int metricSlot (unsigned metric) noexcept;
