/*
 * Looks a contour number up in a fixed table of texts, where the position is the value, so
 * reordering entries changes what existing numbers display.
 */
#include "PluginLoudnessContourNames.h"

const char* loudnessContourDisplayName (int contour) noexcept
{
    static constexpr const char* names[] = {
        "None (Flat)",
        "K-weighting (LUFS)",
        "ECMA-418 (Precise)",
        "ISO 226:2003 (Modern)",
        "ISO 226:2023 (Refined)",
        "Fletcher-Munson (Classic)",
        "ITU-R 468 (Broadcast)",
        "A-Weighting (Environmental)",
        "C-Weighting (High-SPL)"
    };

    if (contour < 0 || contour >= (int) std::size (names))
        return "Unknown";

    return names[contour];
}
