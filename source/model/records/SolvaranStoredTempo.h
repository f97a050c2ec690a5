#pragma once

#include <cmath>

namespace SolvaranLibrary
{
    /** Half the detector's 0.1 BPM step: a tempo below it shows, and rounds, as none. */
    constexpr double smallestReadableTempo = 0.05;

    /** A detected tempo as the library reads it from a row or a file: the stored value when it is
        a finite number of at least smallestReadableTempo, otherwise 0 (no tempo). A damaged value
        (-120, infinity, 5e-324) thus reads as no tempo on every path: the listing, the exchange
        files, the window and the plug-in's snapshot. */
    inline double readableTempo (double stored) noexcept
    {
        return std::isfinite (stored) && stored >= smallestReadableTempo ? stored : 0.0;
    }
}
