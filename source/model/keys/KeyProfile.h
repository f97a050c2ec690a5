#pragma once

#include <zov_common/zov_common.h>

#include "model/levels/LevelConversions.h"
#include "model/levels/LoudnessContours.h"

#include <cstdint>
#include <optional>
#include <vector>

/** The equal-loudness contour a key profile weights its evidence with. Stored as an integer. */
enum class KeyContourType : std::int32_t
{
    none = 0,
    ecma418 = 1,
    iso226_2003 = 2,
    iso226_2023 = 3
};

/** A key contour heard at a reference sound pressure level (dB SPL). Plain value, any thread. */
struct KeyProfile
{
    KeyContourType contour = KeyContourType::ecma418;
    double referenceSpl = 83.0;

    /** Contour 0..3, finite level, and normalising moves the level by at most 0.001. */
    static bool isNormalized (const KeyProfile& profile);
};

/** One reference-level preset of the embedded "splValues.json". */
using ReferenceSplPreset = SplPreset;

/** The preset list, read once from the embedded resource (thread-safe) and kept for the process. */
const std::vector<ReferenceSplPreset>& referenceSplPresets();

/** Builds the preset list from resource text: the parsed presets, or the single fallback preset
    "83 dB SPL" when nothing usable is there. */
std::vector<ReferenceSplPreset> referenceSplPresetsFromText (const juce::String& jsonText);

/** The loudness contour a key contour maps to: 1..3 give value + 1, everything else none. */
LoudnessContourType keyContourLoudnessContour (KeyContourType contour);

/** True for the two ISO contours, whose weighting depends on the reference level. */
bool keyContourDependsOnLevel (KeyContourType contour);

KeyProfile normalizeKeyProfile (KeyContourType contour, double level);
/** Normalisation against an explicit preset list (the process-wide list is the usual one). */
KeyProfile normalizeKeyProfile (KeyContourType contour, double level, const std::vector<ReferenceSplPreset>& presets);
inline KeyProfile normalizeKeyProfile (const KeyProfile& p) { return normalizeKeyProfile (p.contour, p.referenceSpl); }

/** "none", "ecma418", or an ISO id with "@" and the level, e.g. "iso226-2023@83". */
juce::String keyProfileId (const KeyProfile& profile);

/** True and the normalised profile for a valid id; false with the output untouched otherwise. */
bool parseKeyProfileId (const juce::String& text, KeyProfile& profile);
bool parseKeyProfileId (const juce::String& text, KeyProfile& profile, const std::vector<ReferenceSplPreset>& presets);

/** "None (Flat)", "ECMA-418 (Precise)" or e.g. "ISO 226:2023 (Refined) · 83 dB SPL". */
juce::String keyProfileDisplayName (const KeyProfile& profile);

/** Same normalised contour and levels within 0.001. */
bool keyProfilesEqual (const KeyProfile& a, const KeyProfile& b);
