/*
 * Doubles a tempo up to the range, then halves it down: 100 into 120 to 150 goes to 200, back to
 * 100, and gives nothing.
 */
#include "library/search/SolvaranBpmRangeFit.h"

#include <cmath>

std::optional<double> fitBpmIntoRange (double bpm, double lowest, double highest)
{
    // A zero tempo would double forever; the negated comparisons also refuse NaN bounds.
    if (! std::isfinite (bpm) || bpm <= 0.0 || ! (lowest > 0.0) || ! std::isfinite (highest) || ! (highest >= lowest))
        return std::nullopt;

    auto fitted = bpm;

    while (fitted < lowest)
        fitted *= 2.0;

    while (fitted > highest)
        fitted /= 2.0;

    if (fitted < lowest)
        return std::nullopt;

    return fitted;
}
