#pragma once

#include "model/mix/SolvaranMixDocument.h"

#include <vector>

/** A named, reusable copy of a Mix's planning settings. */
struct SolvaranMixSettingsPreset
{
    juce::String id;
    juce::String name;
    juce::String description;
    SolvaranMixDocument::Settings settings;
};

/** The given path when not empty, else "mix-settings-presets.json" in the data folder. */
juce::File resolveMixSettingsPresetFile (const juce::String& path);

/**
    The user's Mix settings presets and the choice of the default one. Construction only forms the
    file path; nothing is read until the catalog loads. Not locked: the Mix editor owns one
    catalog and uses it on the message thread.
*/
class SolvaranMixSettingsPresetCatalog
{
public:
    explicit SolvaranMixSettingsPresetCatalog (const juce::String& catalogPath = {});

    juce::File file;
    std::vector<SolvaranMixSettingsPreset> presets;
    juce::String defaultPresetId;       // empty = the factory preset
    bool catalogFileMissing = false;    // set by the last load when the file did not exist
    bool loaded = false;
};
