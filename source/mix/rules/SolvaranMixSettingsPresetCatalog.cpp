/*
 * Keeps named planning settings in one JSON file and answers lookups from the list in memory.
 * load() builds the list in locals and takes it over only after its checks pass. Mutations run
 * inside Edits::onCurrentFile, which locks and reloads before the step looks at the list; a step
 * that changes something ends in commit(), which sorts, writes and only then replaces the list,
 * default and stamp. The factory preset is built in code, so the default lookups have an answer
 * even with an empty list.
 */
#include "mix/rules/SolvaranMixSettingsPresetCatalog.h"

#include "mix/rules/SolvaranPresetCatalogEdits.h"
#include "model/text/SolvaranModelText.h"

namespace
{
    namespace Order = SolvaranPresetCatalogOrder;
    namespace Edits = SolvaranPresetCatalogEdits;
    using Result = SolvaranMixSettingsPresetCatalog::Result;
    using Settings = SolvaranMixDocument::Settings;

    // The order must follow the fields of Edits::Messages: all four are plain texts, so a swapped
    // pair would still compile. The last one is a noun phrase set into "Another ... is already
    // named".
    constexpr Edits::Messages messages {
        "Mix settings preset catalog is unavailable; reopen Solvaran DJ after preserving the existing catalog file",
        "The selected Mix settings preset no longer exists",
        "A Mix settings preset requires a name",
        "Mix settings preset",
    };

    Result failure (const juce::String& message) { return { {}, message }; }

    // The view copies `loaded` but refers to the live list, so it is made inside the change step,
    // after the reload, and not kept.
    Edits::Catalog<SolvaranMixSettingsPreset> editable (const SolvaranMixSettingsPresetCatalog& catalog)
    {
        return { messages, catalog.loaded, catalog.presets };
    }

    /** Through the preset JSON and back: empties the group filter, sets the playlist flag and
        applies every bound of the settings reader. */
    bool normaliseForPreset (Settings& settings, const char* prefix, juce::String& error)
    {
        juce::String message;

        // The JSON argument is made before the call starts, so the same settings can be source and
        // target; the caller's record thus receives the normalised values.
        if (SolvaranMixDocument::settingsFromPresetJson (SolvaranMixDocument::settingsToPresetJson (settings), settings, message))
            return true;

        error = prefix + message;
        return false;
    }
}

juce::File resolveMixSettingsPresetFile (const juce::String& path)
{
    return Order::resolveCatalogFile (path, "mix-settings-presets.json");
}

SolvaranMixSettingsPresetCatalog::SolvaranMixSettingsPresetCatalog (const juce::String& catalogPath)
    : file (resolveMixSettingsPresetFile (catalogPath))
{
}

juce::var SolvaranMixSettingsPresetCatalog::presetToJson (const SolvaranMixSettingsPreset& preset)
{
    auto* object = new juce::DynamicObject();
    object->setProperty ("id", preset.id);
    object->setProperty ("name", preset.name);

    // A description left out here reads back as an empty text, since a missing property converts
    // to an empty string.
    if (preset.description.isNotEmpty())
        object->setProperty ("description", preset.description);

    object->setProperty ("settings", SolvaranMixDocument::settingsToPresetJson (preset.settings));
    return juce::var (object);
}

bool SolvaranMixSettingsPresetCatalog::presetFromJson (const juce::var& value, SolvaranMixSettingsPreset& preset, juce::String& error)
{
    if (! isJsonObject (value))
        return assignError (error, "Mix settings preset contains invalid data");

    // Filled apart from the caller's record, so a refused entry leaves `preset` untouched.
    SolvaranMixSettingsPreset read;
    read.id = value["id"].toString();
    read.name = value["name"].toString().trim();
    read.description = value["description"].toString().trim();

    if (! isValidIdentifier (read.id))
        return assignError (error, "Mix settings preset catalog contains an invalid preset ID");

    if (read.name.isEmpty())
        return assignError (error, "Mix settings preset is missing its name");

    if (! SolvaranMixDocument::settingsFromPresetJson (value["settings"], read.settings, error))
        return false;

    preset = std::move (read);
    return true;
}

// Writes the list in the order given and does not check that defaultId is in it; that is up to the
// caller. An empty answer means success.
juce::String SolvaranMixSettingsPresetCatalog::writeFile (const juce::File& target, const std::vector<SolvaranMixSettingsPreset>& list,
                                                          const juce::String& defaultId)
{
    juce::Array<juce::var> entries;
    for (const auto& preset : list)
        entries.add (presetToJson (preset));

    auto* object = new juce::DynamicObject();
    object->setProperty ("format", fileFormat);
    object->setProperty ("version", 1);
    object->setProperty ("defaultPresetId", defaultId);
    object->setProperty ("presets", entries);
    return writeJsonFile (target, juce::var (object)).getErrorMessage();
}

// State is cleared first, so a failed load leaves an empty list with `loaded` false, and mutations
// are refused until a later load succeeds. A mutation's own reload is different: onCurrentFile
// puts the previous state back.
Result SolvaranMixSettingsPresetCatalog::load()
{
    presets.clear();
    defaultPresetId = {};
    loaded = false;
    // Taken before the file is read: if another writer replaces it in between, the stamp is the
    // older one and the next reloadIfChanged() reads again. Taken afterwards, it could pair old
    // content with the new file's stamp.
    stamp = SolvaranCatalogFileStamp::of (file);
    catalogFileMissing = ! file.exists();

    if (catalogFileMissing)
    {
        // No file counts as a successful load of an empty list, which lets the first saveAs()
        // create it.
        loaded = true;
        return {};
    }

    if (! file.existsAsFile())
        return failure ("Mix settings preset catalog path is not a file");

    juce::var value;
    const auto error = readVersionedJsonFromFile (file, "Mix settings preset catalog", fileFormat, 1, value);

    if (error.isNotEmpty())
        return failure (error);

    std::vector<SolvaranMixSettingsPreset> read;
    const auto readError = Order::readEntries (value, presetFromJson, "Mix settings preset catalog is missing its preset list",
                                               "Mix settings preset catalog contains a duplicate preset ID",
                                               "Mix settings preset catalog contains duplicate preset names", read);

    if (readError.isNotEmpty())
        return failure (readError);

    juce::String defaultId;

    // A file without this property loads with the factory default; a property of another type,
    // such as a number, refuses the whole file.
    if (value.getDynamicObject()->hasProperty ("defaultPresetId"))
    {
        if (! value["defaultPresetId"].isString())
            return failure ("Mix settings preset catalog contains an invalid default selection");

        defaultId = value["defaultPresetId"].toString();
    }

    if (defaultId.isNotEmpty() && Order::find (read, defaultId) == nullptr)
        return failure ("Mix settings preset catalog refers to a missing default preset");

    presets = std::move (read);
    defaultPresetId = defaultId;
    loaded = true;
    return {};
}

std::optional<SolvaranMixSettingsPreset> SolvaranMixSettingsPresetCatalog::find (const juce::String& id) const
{
    if (const auto* preset = Order::find (presets, id))
        return *preset;

    return std::nullopt;
}

// When the write fails, the list, default and stamp in memory stay as they were.
Result SolvaranMixSettingsPresetCatalog::commit (std::vector<SolvaranMixSettingsPreset> list, const juce::String& defaultId,
                                                 const juce::String& reportedId)
{
    Order::sort (list);
    const auto error = writeFile (file, list, defaultId);

    if (error.isNotEmpty())
        return failure (error);

    presets = std::move (list);
    defaultPresetId = defaultId;
    // Stamped again after the write, so reloadIfChanged() does not take this object's own change
    // for someone else's.
    stamp = SolvaranCatalogFileStamp::of (file);
    return { reportedId, {} };
}

Result SolvaranMixSettingsPresetCatalog::reloadIfChanged()
{
    return Edits::reloadIfChanged (*this);
}

Result SolvaranMixSettingsPresetCatalog::saveAs (juce::String& name, const juce::String& description, Settings& settings)
{
    return Edits::onCurrentFile (*this, messages, [&] { return addPreset (name, description, settings); });
}

// Runs only under saveAs()'s lock, after the reload, so the name is compared with presets other
// windows have just added.
Result SolvaranMixSettingsPresetCatalog::addPreset (juce::String& name, const juce::String& description, Settings& settings)
{
    name = name.trim();

    if (name.isEmpty())
        return failure (messages.requiresName);

    if (Order::nameTaken (presets, name, {}))
        return failure (Edits::alreadyNamed (messages, name));

    juce::String error;

    if (! normaliseForPreset (settings, "Could not save the Mix settings preset: ", error))
        return failure (error);

    SolvaranMixSettingsPreset preset { makeRandomIdentifier(), name, description.trim(), settings };
    auto list = presets;
    list.push_back (preset);
    // defaultPresetId is read after the reload, so a default chosen meanwhile in another window is
    // kept.
    return commit (std::move (list), defaultPresetId, preset.id);
}

Result SolvaranMixSettingsPresetCatalog::update (const juce::String& id, Settings& settings)
{
    return Edits::onCurrentFile (*this, messages, [&]
    {
        return Edits::update (editable (*this), id, [&] (SolvaranMixSettingsPreset& preset, juce::String& error)
        {
            // Reached only once the entry is found, so an unknown id leaves the caller's settings
            // as they were.
            if (! normaliseForPreset (settings, "Could not update the Mix settings preset: ", error))
                return false;

            preset.settings = settings;
            return true;
        }, [&] (auto list) { return commit (std::move (list), defaultPresetId, id); });
    });
}

Result SolvaranMixSettingsPresetCatalog::rename (const juce::String& id, juce::String& name, const juce::String& description)
{
    return Edits::onCurrentFile (*this, messages, [&]
    {
        // commit() sorts again, so the renamed entry may move within the list.
        return Edits::rename (editable (*this), id, name, description, [&] (auto list) { return commit (std::move (list), defaultPresetId, id); });
    });
}

Result SolvaranMixSettingsPresetCatalog::remove (const juce::String& id)
{
    // Removing the default entry makes the factory preset the default again.
    return Edits::onCurrentFile (*this, messages, [&]
    {
        return Edits::remove (editable (*this), id, [&] (auto list)
        {
            // load() refuses a file whose default is not in its list, so the default must go with
            // its entry: with default "b", removing "b" writes an empty default, while removing
            // "a" keeps "b".
            return commit (std::move (list), defaultPresetId == id ? juce::String() : defaultPresetId, id);
        });
    });
}

Result SolvaranMixSettingsPresetCatalog::setDefault (const juce::String& id)
{
    return Edits::onCurrentFile (*this, messages, [&]
    {
        if (id.isNotEmpty() && Order::find (presets, id) == nullptr)
            return failure (messages.noLongerExists);

        // Choosing the current default again succeeds without rewriting the file.
        if (id == defaultPresetId)
            return Result { id, {} };

        return commit (presets, id, id);
    });
}

juce::String SolvaranMixSettingsPresetCatalog::uniqueNewName (const juce::String& name, const juce::String& ignoredId) const
{
    return Order::uniqueName (presets, name, ignoredId, "New Mix Settings Preset");
}

// The settings are a default-constructed Settings, so changing that type's member defaults changes
// this preset too.
SolvaranMixSettingsPreset SolvaranMixSettingsPresetCatalog::factoryPreset()
{
    return { factoryPresetId, "Factory Settings",
             "Restore factory planning settings while keeping this Mix's candidates, tracklist, locks, and details.", {} };
}

std::optional<SolvaranMixSettingsPreset> SolvaranMixSettingsPresetCatalog::presetById (const juce::String& id) const
{
    // The factory preset is not in the list, so find() alone would miss it.
    if (id == factoryPresetId)
        return factoryPreset();

    return find (id);
}

Settings SolvaranMixSettingsPresetCatalog::defaultSettings() const
{
    if (const auto* preset = Order::find (presets, defaultPresetId))
        return preset->settings;

    return factoryPreset().settings;
}

// Uses the same lookup and fallback as defaultSettings(), so name and settings describe the same
// preset.
juce::String SolvaranMixSettingsPresetCatalog::defaultPresetName() const
{
    if (const auto* preset = Order::find (presets, defaultPresetId))
        return preset->name;

    return factoryPreset().name;
}

juce::String SolvaranMixSettingsPresetCatalog::matchingPresetId (const Settings& settings) const
{
    // The candidate is a copy, so the Mix's own filter and switch can be put into it before
    // comparing: a Mix with two groups and the playlist off still matches a preset that differs
    // only there.
    const auto matches = [&settings] (Settings candidate)
    {
        candidate.groupIds = settings.groupIds;
        candidate.useSourcePlaylist = settings.useSourcePlaylist;
        return candidate == settings;
    };

    // Asked first, so a user preset with the same settings as the factory one is not reported;
    // among equal user presets the earliest in the list wins.
    if (matches (factoryPreset().settings))
        return factoryPresetId;

    for (const auto& preset : presets)
        if (matches (preset.settings))
            return preset.id;

    return {};
}
