#pragma once

#include "mix/rules/SolvaranCatalogFileStamp.h"
#include "model/mix/SolvaranMixDocument.h"

#include <optional>
#include <vector>

/** A named, reusable copy of a Mix's planning settings, always without the Mix's own candidate
    filters (empty group filter, source playlist on). */
struct SolvaranMixSettingsPreset
{
    juce::String id;
    juce::String name;
    juce::String description;
    SolvaranMixDocument::Settings settings;

    /** The settings a Mix takes from the preset: all of the preset's, except the group filter and
        the source-playlist switch, which stay the Mix's own. */
    static SolvaranMixDocument::Settings settingsFor (const SolvaranMixSettingsPreset& preset,
                                                      const SolvaranMixDocument::Settings& current)
    {
        auto settings = preset.settings;
        settings.groupIds = current.groupIds;
        settings.useSourcePlaylist = current.useSourcePlaylist;
        return settings;
    }
};

/** The given path when not empty, else "mix-settings-presets.json" in the data folder. */
juce::File resolveMixSettingsPresetFile (const juce::String& path);

/**
    The user's Mix settings presets and the choice of the default one for new Mixes, kept in one
    file and sorted by name (natural order, without regard to case; ties by id). The factory preset
    "factory/default" is built in and never stored.

    Construction only forms the file path. Until a load succeeds (also when no file exists yet)
    every mutation answers the unavailable message, so a damaged catalog file is never written
    over; the queries keep working and fall back to the factory preset. Several windows and
    processes share the file, so every mutation locks it, loads it again and applies its change to
    what is on disk now, the default choice included (see SolvaranPresetCatalogEdits::onCurrentFile);
    it works on a copy, writes the whole file and only then replaces the list and the default.

    One thread at a time per object (the Mix editor's catalog lives on the message thread).
*/
class SolvaranMixSettingsPresetCatalog
{
public:
    static constexpr const char* fileFormat = "zov-solvaran-dj-mix-settings-preset-catalog";
    static constexpr const char* factoryPresetId = "factory/default";

    struct Result
    {
        juce::String presetId;
        juce::String error;
    };

    explicit SolvaranMixSettingsPresetCatalog (const juce::String& catalogPath = {});

    Result load();
    /** Loads the file again when it is no longer what this object last read or wrote (another
        window or process changed it); otherwise nothing, and no error. Callers run it before they
        show or use the catalog. */
    Result reloadIfChanged();
    std::optional<SolvaranMixSettingsPreset> find (const juce::String& id) const;

    /** The name is trimmed and the settings normalised in the caller's records too. */
    Result saveAs (juce::String& name, const juce::String& description, SolvaranMixDocument::Settings& settings);
    Result update (const juce::String& id, SolvaranMixDocument::Settings& settings);
    Result rename (const juce::String& id, juce::String& name, const juce::String& description);
    Result remove (const juce::String& id);
    /** An empty id chooses the factory preset. */
    Result setDefault (const juce::String& id);

    juce::String uniqueNewName (const juce::String& name, const juce::String& ignoredId) const;

    static SolvaranMixSettingsPreset factoryPreset();
    std::optional<SolvaranMixSettingsPreset> presetById (const juce::String& id) const;
    SolvaranMixDocument::Settings defaultSettings() const;
    juce::String defaultPresetName() const;
    /** "factory/default", or the first user preset the Mix's settings equal apart from their group
        filter and playlist flag; empty when none. */
    juce::String matchingPresetId (const SolvaranMixDocument::Settings& settings) const;

    static juce::var presetToJson (const SolvaranMixSettingsPreset& preset);
    static bool presetFromJson (const juce::var& value, SolvaranMixSettingsPreset& preset, juce::String& error);
    static juce::String writeFile (const juce::File& file, const std::vector<SolvaranMixSettingsPreset>& presets,
                                   const juce::String& defaultId);

    juce::File file;
    std::vector<SolvaranMixSettingsPreset> presets;
    juce::String defaultPresetId;       // empty = the factory preset
    bool catalogFileMissing = false;    // set by the last load when nothing existed at the path
    bool loaded = false;
    SolvaranCatalogFileStamp stamp;     // the file as the last load or write left it

private:
    Result addPreset (juce::String& name, const juce::String& description, SolvaranMixDocument::Settings& settings);
    Result commit (std::vector<SolvaranMixSettingsPreset> list, const juce::String& defaultId, const juce::String& reportedId);
};
