#pragma once

#include "mix/rules/SolvaranCatalogFileStamp.h"
#include "model/mix/SolvaranMixDocument.h"
#include "model/mix/SolvaranTransitionPreset.h"

#include <optional>
#include <vector>

/** The given path when not empty, else "transition-presets.json" in the data folder. */
juce::File resolveTransitionPresetFile (const juce::String& path);

/**
    The user's transition presets, kept in one catalog file and always sorted by name (natural
    order, without regard to case; ties by id).

    Construction only forms the file path. Until a load succeeds (also when the file does not exist
    yet) every mutation and the export by id answer the unavailable message: a damaged or foreign
    catalog file is never written over. Several windows and processes share the file, so every
    mutation locks it, loads it again and applies its change to what is on disk now (see
    SolvaranPresetCatalogEdits::onCurrentFile); it works on a copy of that list, writes the whole
    file and only then replaces the list, so file and memory change together or not at all.

    One thread at a time per object (the Mix editor's catalog lives on the message thread).
*/
class SolvaranTransitionPresetCatalog
{
public:
    static constexpr const char* fileFormat = "zov-solvaran-dj-transition-preset-catalog";

    /** The answer of every mutation and export: the affected identifier, or an error. */
    struct Result
    {
        juce::String presetId;
        juce::String error;
    };

    explicit SolvaranTransitionPresetCatalog (const juce::String& catalogPath = {});

    Result load();
    /** Loads the file again when it is no longer what this object last read or wrote (another
        window or process changed it); otherwise nothing, and no error. Callers run it before they
        show or use the catalog. */
    Result reloadIfChanged();
    std::optional<SolvaranTransitionPreset> find (const juce::String& identifier) const;

    /** The name is trimmed in the caller's text too. */
    Result saveAs (juce::String& name, const juce::String& description, const SolvaranTransitionProfile& profile);
    Result update (const juce::String& identifier, const SolvaranTransitionProfile& profile);
    Result rename (const juce::String& identifier, juce::String& name, const juce::String& description);
    Result remove (const juce::String& identifier);
    Result import (const juce::File& file);
    Result exportById (const juce::String& identifier, const juce::File& file) const;
    /** Needs no loaded catalog. */
    Result exportProfile (const juce::String& name, const juce::String& description,
                          const SolvaranTransitionProfile& profile, const juce::File& file) const;

    /** The trimmed name ("Imported Transition Preset" when empty), numbered " 2", " 3", ... while
        an entry other than `ignoredIdentifier` carries it. */
    juce::String uniqueImportName (const juce::String& name, const juce::String& ignoredIdentifier) const;

    /** Writes the catalog object for the list; empty on success. */
    static juce::String writeFile (const juce::File& file, const std::vector<SolvaranTransitionPreset>& presets);

    juce::File file;
    std::vector<SolvaranTransitionPreset> presets;
    bool loaded = false;
    SolvaranCatalogFileStamp stamp;     // the file as the last load or write left it

private:
    Result addPreset (juce::String& name, const juce::String& description, const SolvaranTransitionProfile& profile);
    Result commit (std::vector<SolvaranTransitionPreset> list, const juce::String& identifier);
};

/** The reference when it is a factory reference or names an entry of the catalog; else empty. */
juce::String knownTransitionPresetId (const juce::String& reference, const SolvaranTransitionPresetCatalog& catalog);

/** The entry a valid user reference names, or none. */
std::optional<SolvaranTransitionPreset> findUserTransitionPreset (const SolvaranTransitionPresetCatalog& catalog,
                                                                   const juce::String& reference);

/** The preset's name (+ " (modified)" when the Mix's profile differs), else "Custom (from <name>)"
    or "Custom". */
juce::String transitionProfileLabel (const SolvaranMixDocument::Settings& settings, const SolvaranTransitionPresetCatalog& catalog);

/** The stored preset name, else the matching factory preset's name, else "Custom". */
juce::String shortTransitionProfileLabel (const SolvaranMixDocument::Settings& settings);
