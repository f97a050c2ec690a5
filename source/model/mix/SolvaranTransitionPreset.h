#pragma once

#include "model/mix/SolvaranTransitionProfile.h"

/**
    A named, reusable transition profile: one of the thirteen factory presets (never stored) or a
    user preset of the catalog, and the references a Mix keeps to the preset its profile came from:
    "factory/" + a factory id (exact), or "user/" + a user identifier.
*/
struct SolvaranTransitionPreset
{
    static constexpr int factoryPresetCount = 13;
    static constexpr const char* fileFormat = "zov-solvaran-dj-transition-preset";
    static constexpr const char* fileExtension = ".sdjprofile";

    juce::String id;            // a bare identifier in the catalog; empty for an export
    juce::String name;
    juce::String description;
    SolvaranTransitionProfile profile;

    /** The factory table's texts by preset value; empty for a value outside it. */
    static juce::String factoryId (int preset);
    static juce::String factoryName (int preset);
    static juce::String factoryDescription (int preset);

    /** "factory/general-purpose". */
    static juce::String generalPurposeId();

    /** "user/" + the identifier when it is valid, else empty. */
    static juce::String makeUserId (const juce::String& identifier);
    /** The identifier of "user/" + a valid identifier, else empty. */
    static juce::String parseUserId (const juce::String& reference);
    /** The preset of "factory/" + one factory id exactly, else none. */
    static std::optional<SolvaranFactoryTransitionPreset> parseFactoryId (const juce::String& reference);

    /** "id" (when not empty), "name", "description" (when not empty), "profile". */
    static juce::var toJson (const SolvaranTransitionPreset& preset);

    /** Reads a preset object; with `checkId` (catalog entries) the id must be a valid identifier.
        The preset is replaced only on success. */
    static bool read (const juce::var& value, SolvaranTransitionPreset& preset, juce::String& error, bool checkId);

    /** Reads an exported ".sdjprofile" file (no identifier check); empty on success. */
    static juce::String readFile (const juce::File& file, SolvaranTransitionPreset& preset);
};
