#pragma once

/** The display name of a loudness contour value 0 .. 8 ("None (Flat)" .. "C-Weighting (High-SPL)"),
    "Unknown" for any other value. A static text; safe on any thread. */
const char* loudnessContourDisplayName (int contour) noexcept;
