/*
 * Brings a key profile, a contour plus a reference level, into one normal form and converts that
 * form to and from text. Normalising snaps the level to the nearest preset when the contour
 * depends on level and fixes it at 83 otherwise. Ids, display names and comparisons all work on
 * the normalised profile, so equivalent profiles read and compare alike. The presets come from
 * embedded JSON, read once on first use, with a single 83 dB entry as fallback.
 */
#include "model/keys/KeyProfile.h"

#include <BinaryData.h>

#include <cmath>

namespace
{
    constexpr double defaultReferenceSpl = 83.0;
    // Absorbs the rounding of a level that has passed through text.
    constexpr double levelTolerance = 0.001;

    // A cast can put any integer into the enum, so the number itself is tested.
    bool isKeyContourValue (KeyContourType contour)
    {
        auto value = (std::int32_t) contour;
        return value >= 0 && value <= 3;
    }

    /** The key contour of a loudness contour; false for the contours a key profile cannot use. */
    bool keyContourOf (LoudnessContourType loudness, KeyContourType& contour)
    {
        // Searches the forward mapping instead of keeping a reverse table, so the two directions
        // cannot disagree. `contour` is written only on success.
        for (auto candidate : { KeyContourType::none, KeyContourType::ecma418,
                                KeyContourType::iso226_2003, KeyContourType::iso226_2023 })
        {
            if (keyContourLoudnessContour (candidate) == loudness)
            {
                contour = candidate;
                return true;
            }
        }
        return false;
    }

    /** Shortest default decimal form, up to six significant digits ("83", "68", "72.5"). */
    juce::String levelText (double level)
    {
        char buffer[64];
        std::snprintf (buffer, sizeof (buffer), "%g", level);
        return buffer;
    }
}

//==============================================================================
std::vector<ReferenceSplPreset> referenceSplPresetsFromText (const juce::String& jsonText)
{
    std::vector<ReferenceSplPreset> presets;

    if (jsonText.isNotEmpty())
        presets = parseSplPresets (jsonText);

    // Covers both empty text and text that yields no presets, so the returned list always has an
    // entry.
    if (presets.empty())
        presets.push_back ({ "83 dB SPL", defaultReferenceSpl });

    return presets;
}

const std::vector<ReferenceSplPreset>& referenceSplPresets()
{
    static const std::vector<ReferenceSplPreset> presets = referenceSplPresetsFromText (
        juce::String::fromUTF8 (SolvaranBinaryData::splValues_json, SolvaranBinaryData::splValues_jsonSize));
    return presets;
}

//==============================================================================
LoudnessContourType keyContourLoudnessContour (KeyContourType contour)
{
    auto value = (std::int32_t) contour;
    // Values 1..3 become 2..4, so the two enums must keep their numbering in step. 0 and anything
    // outside 1..3 become none.
    return value >= 1 && value <= 3 ? (LoudnessContourType) (value + 1) : LoudnessContourType::none;
}

bool keyContourDependsOnLevel (KeyContourType contour)
{
    return isKeyContourValue (contour) && isSplDependentContour (keyContourLoudnessContour (contour));
}

KeyProfile normalizeKeyProfile (KeyContourType contour, double level, const std::vector<ReferenceSplPreset>& presets)
{
    if (! isKeyContourValue (contour))
        return {};

    // The passed level is ignored where it has no effect, so profiles that differ only in it
    // become identical.
    if (! keyContourDependsOnLevel (contour) || presets.empty())
        return { contour, defaultReferenceSpl };

    // Ties keep the earlier (lower) preset; a level that is not a number keeps the first.
    auto nearest = presets.front().spl;
    // With presets 68 and 83, a level of 76 is 8 from the first and 7 from the second, so 83 wins.
    // A level beyond the presets takes the nearest end.
    for (size_t i = 1; i < presets.size(); ++i)
        if (std::abs (presets[i].spl - level) < std::abs (nearest - level))
            nearest = presets[i].spl;

    return { contour, nearest };
}

KeyProfile normalizeKeyProfile (KeyContourType contour, double level)
{
    return normalizeKeyProfile (contour, level, referenceSplPresets());
}

bool KeyProfile::isNormalized (const KeyProfile& profile)
{
    if (! isKeyContourValue (profile.contour) || ! std::isfinite (profile.referenceSpl))
        return false;

    auto normal = normalizeKeyProfile (profile);
    // For a contour that does not depend on level, this accepts only a level of 83, within the
    // tolerance.
    return normal.contour == profile.contour
        && std::abs (normal.referenceSpl - profile.referenceSpl) <= levelTolerance;
}

juce::String keyProfileId (const KeyProfile& profile)
{
    auto normal = normalizeKeyProfile (profile);
    juce::String id (loudnessContourName (keyContourLoudnessContour (normal.contour)));

    // The level is written only where it matters; parseKeyProfileId refuses one on any other
    // contour.
    if (keyContourDependsOnLevel (normal.contour))
        id << "@" << levelText (normal.referenceSpl);

    return id;
}

// Reads the form keyProfileId writes, a contour name with an optional "@" and level, ignoring case
// and outer spaces. `profile` stays untouched unless the whole text is accepted.
bool parseKeyProfileId (const juce::String& text, KeyProfile& profile, const std::vector<ReferenceSplPreset>& presets)
{
    auto cleaned = text.trim().toLowerCase();
    auto name = cleaned;
    juce::String levelPart;
    bool hasLevel = false;

    if (cleaned.containsChar ('@'))
    {
        auto at = cleaned.indexOfChar ('@');
        // Requires a single "@" with text on both sides, so "@83" and a trailing "@" both fail.
        if (cleaned.lastIndexOfChar ('@') != at || at == 0 || at == cleaned.length() - 1)
            return false;

        name = cleaned.substring (0, at);
        levelPart = cleaned.substring (at + 1);
        hasLevel = true;
    }

    LoudnessContourType loudness;
    KeyContourType contour;
    // The order matters: `loudness` has no value until parseLoudnessContour succeeds.
    if (! parseLoudnessContour (name, loudness) || ! keyContourOf (loudness, contour))
        return false;

    // Without a written level, 83 is the starting point and may still be snapped to another preset
    // below.
    double level = defaultReferenceSpl;
    if (hasLevel)
    {
        // getDoubleValue reads a leading number and ignores what follows, so "83db" has to be
        // refused here. Exponent forms fail as well.
        if (! keyContourDependsOnLevel (contour) || ! levelPart.containsOnly ("0123456789.+-"))
            return false;

        level = levelPart.getDoubleValue();
    }

    auto normal = normalizeKeyProfile (contour, level, presets);
    // A written level must be a preset, not merely near one: with presets 68 and 83, "@80" snaps
    // to 83, is 3 away and is refused.
    if (hasLevel && ! (std::abs (normal.referenceSpl - level) <= levelTolerance))
        return false;

    profile = normal;
    return true;
}

bool parseKeyProfileId (const juce::String& text, KeyProfile& profile)
{
    return parseKeyProfileId (text, profile, referenceSplPresets());
}

juce::String keyProfileDisplayName (const KeyProfile& profile)
{
    auto normal = normalizeKeyProfile (profile);
    juce::String name (loudnessContourDisplayName (keyContourLoudnessContour (normal.contour)));

    // The separator is a middle dot given as UTF-8 bytes, hence the explicit CharPointer_UTF8.
    if (keyContourDependsOnLevel (normal.contour))
        name << " " << juce::String (juce::CharPointer_UTF8 ("\xc2\xb7")) << " " << levelText (normal.referenceSpl) << " dB SPL";

    return name;
}

// Compares normal forms, so two different raw levels count as equal when they snap to the same
// preset or the contour ignores level.
bool keyProfilesEqual (const KeyProfile& a, const KeyProfile& b)
{
    auto na = normalizeKeyProfile (a);
    auto nb = normalizeKeyProfile (b);
    return na.contour == nb.contour && std::abs (na.referenceSpl - nb.referenceSpl) <= levelTolerance;
}
