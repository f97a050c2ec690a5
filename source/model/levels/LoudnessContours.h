#pragma once

#include <zov_common/zov_common.h>

#include <cstdint>

/**
    Frequency weightings read from stored response curves: how strongly a component at a
    frequency counts for perceived loudness, in dB. Three of them are equal-loudness contours and
    also depend on the listening level (the reference sound pressure level, read as phon).

    These curves are only read, never run as filters; the weighting filters of a loudness
    measurement are chosen by LevelContourType instead.

    Every function here reads constant data only and may be called from any thread at once.
*/
enum class LoudnessContourType : std::int32_t
{
    none = 0,
    kWeighting = 1,
    ecma418 = 2,
    iso226_2003 = 3,
    iso226_2023 = 4,
    fletcherMunson = 5,
    itu468 = 6,
    aWeighting = 7,
    cWeighting = 8
};

/** The id text of a contour ("none", "k-weighting", "ecma418", ...); "none" for an unknown value. */
const char* loudnessContourName (LoudnessContourType contour) noexcept;

/** The display name ("ECMA-418 (Precise)", ...; "Unknown" for an unknown value). */
const char* loudnessContourDisplayName (LoudnessContourType contour) noexcept;

/** Reads an id (blanks, capitals and "_" for "-" allowed) or one of the aliases "flat", "off",
    "ecma" and "ecma-418". On failure the output is left as it was. */
bool parseLoudnessContour (const juce::String& text, LoudnessContourType& contour);

/** True for the contours whose curve depends on the reference level (ISO 226 and Fletcher-Munson). */
bool isSplDependentContour (LoudnessContourType contour) noexcept;

/** The contour's gain in dB at a frequency (clamped to 20 Hz .. 20 kHz) and reference level in
    dB SPL (clamped to 20 .. 120; ignored by level-independent contours). */
float contourResponseAt (LoudnessContourType contour, float frequencyHz, float referenceSplDb) noexcept;

/** The same gain as a linear amplitude factor, 10^(dB / 20). Every caller passes
    useAlternateCurves = false; no second set of curves is stored, so true reads the same curves. */
float contourGainAt (LoudnessContourType contour, bool useAlternateCurves,
                     float frequencyHz, float referenceSplDb) noexcept;
