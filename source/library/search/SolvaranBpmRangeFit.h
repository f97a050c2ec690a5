#pragma once

#include <optional>

/**
    The octave rule of the library's "Fit to BPM Range" command: a detected tempo is doubled while
    it is below the range and then halved while it is above it, so a half-time or double-time
    detection lands in the range the user plays in. A tempo already in range is returned as it is,
    which makes the rule move by the fewest octaves. Pure; any thread.
*/

/** The fitted tempo, or nothing when the BPM is not a finite number above 0, the lowest is not
    above 0, the highest is below the lowest or not finite, or no octave of the BPM lies in the range. Both
    bounds count as inside. */
std::optional<double> fitBpmIntoRange (double bpm, double lowest, double highest);
