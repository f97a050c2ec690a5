#pragma once

#include "model/records/LevelContour.h"
#include "model/text/SolvaranStoredJson.h"

#include <cstdint>
#include <limits>

/**
    The loudness summary of one track: the settings it was measured with, two percentile levels
    of its weighted momentary levels with their mid-point, its integrated loudness and the number
    of measurements behind them. A plain value; minus infinity marks a missing level.

    Stored as JSON "zov-weighted-level-analysis" version 1. All functions below work on values
    and are safe on any thread.
*/
struct WeightedLevelAnalysis
{
    LevelContourType contour = LevelContourType::ecma418;
    double windowSeconds = 0.0;
    double hopSeconds = 0.0;
    double lowerPercentile = 0.0;
    double upperPercentile = 0.0;
    double absoluteGateDb = 0.0;
    double distributionLevelDb = -std::numeric_limits<double>::infinity();
    double lowerPercentileLevelDb = -std::numeric_limits<double>::infinity();
    double upperPercentileLevelDb = -std::numeric_limits<double>::infinity();
    double integratedLufs = -std::numeric_limits<double>::infinity();
    std::int32_t momentaryMeasurementCount = 0;
};

/** True when the record may be stored and used (known contour, positive window and hop, ordered
    percentiles and levels, finite levels, at least one measurement). */
bool isValidLevelAnalysis (const WeightedLevelAnalysis& analysis);

/** The JSON object of a record; "integratedLufs" only when finite. Does not check validity. */
juce::var levelAnalysisToJson (const WeightedLevelAnalysis& analysis);

/** Reads a record from parsed JSON. On failure returns false, leaves the record untouched and
    sets the error text; on success replaces the whole record and clears the error text. */
bool levelAnalysisFromJson (WeightedLevelAnalysis& analysis, const juce::var& json, juce::String& error);

/** The same reader over a stored row's parsed text (the same record and error for the same text). */
bool levelAnalysisFromJson (WeightedLevelAnalysis& analysis, const StoredJsonView& json, juce::String& error);

/** target - measured when both are finite, else 0. */
double gainToTarget (double measuredDb, double targetDb) noexcept;
