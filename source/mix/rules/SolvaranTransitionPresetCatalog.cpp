/*
 * Keeps the user's transition presets in memory as a sorted list backed by one JSON file, and
 * turns a Mix's preset reference into a label. Loading fills the list only from a file that passes
 * in full. An edit runs inside Edits::onCurrentFile, builds a changed copy of the list and hands
 * it to commit, which writes the file and then replaces the list and its stamp. Import and export
 * move single presets through files of their own, and the free functions at the end only read.
 */
#include "mix/rules/SolvaranTransitionPresetCatalog.h"

#include "mix/rules/SolvaranPresetCatalogEdits.h"
#include "model/text/SolvaranModelText.h"

namespace
{
    namespace Order = SolvaranPresetCatalogOrder;
    namespace Edits = SolvaranPresetCatalogEdits;
    using Result = SolvaranTransitionPresetCatalog::Result;

    constexpr Edits::Messages messages {
        "Transition preset catalog is unavailable; reopen Solvaran DJ after preserving the existing catalog file",
        "The selected transition preset no longer exists",
        "A transition preset requires a name",
        "transition preset",
    };

    // An empty message makes this a success, which exportProfile relies on when it passes on the
    // outcome of its write.
    Result failure (const juce::String& message) { return { {}, message }; }

    // Built anew inside each onCurrentFile step, since the reload there may have replaced the list
    // and the loaded flag.
    Edits::Catalog<SolvaranTransitionPreset> editable (const SolvaranTransitionPresetCatalog& catalog)
    {
        return { messages, catalog.loaded, catalog.presets };
    }

    /** Rebuilds the profile's derived data and validates it; the message carries the prefix. */
    bool checkProfile (SolvaranTransitionProfile& profile, const char* prefix, juce::String& error)
    {
        // The table is rebuilt first so that validate judges the data as it will be kept. This
        // changes the profile in place, so callers pass a copy of their own.
        profile.rebuildPairTable();
        juce::String message;

        if (profile.validate (&message))
            return true;

        error = prefix + message;
        return false;
    }
}

juce::File resolveTransitionPresetFile (const juce::String& path)
{
    return Order::resolveCatalogFile (path, "transition-presets.json");
}

SolvaranTransitionPresetCatalog::SolvaranTransitionPresetCatalog (const juce::String& catalogPath)
    : file (resolveTransitionPresetFile (catalogPath))
{
}

Result SolvaranTransitionPresetCatalog::load()
{
    // The old list is dropped first, so a failure below leaves an empty catalog with loaded false,
    // not the previous presets.
    presets.clear();
    loaded = false;
    // Taken before the file is read: if another process writes in between, the stamp is the older
    // one and reloadIfChanged can notice the change. Taken afterwards, it would hide it.
    stamp = SolvaranCatalogFileStamp::of (file);

    // No file yet is a loaded, empty catalog, so the first preset can be saved; commit then
    // creates the file.
    if (! file.exists())
    {
        loaded = true;
        return {};
    }

    // Something else standing at the path (a folder) is never taken for an empty catalog.
    if (! file.existsAsFile())
        return failure ("Transition preset catalog path is not a file");

    juce::var value;
    const auto error = readVersionedJsonFromFile (file, "Transition preset catalog", fileFormat, 1, value);

    if (error.isNotEmpty())
        return failure (error);

    std::vector<SolvaranTransitionPreset> read;
    // One bad entry refuses the whole catalog. Names that differ only in case, such as "Peak" and
    // "peak", count as duplicates, while ids are compared exactly.
    const auto readError = Order::readEntries (value, [] (const juce::var& element, SolvaranTransitionPreset& preset, juce::String& message)
                                               { return SolvaranTransitionPreset::read (element, preset, message, true); },
                                               "Transition preset catalog is missing its preset list",
                                               "Transition preset catalog contains a duplicate preset ID",
                                               "Transition preset catalog contains duplicate preset names", read);

    if (readError.isNotEmpty())
        return failure (readError);

    presets = std::move (read);
    loaded = true;
    return {};
}

std::optional<SolvaranTransitionPreset> SolvaranTransitionPresetCatalog::find (const juce::String& identifier) const
{
    // The caller gets a copy, which stays valid when a later load or commit replaces the list.
    if (const auto* preset = Order::find (presets, identifier))
        return *preset;

    return std::nullopt;
}

juce::String SolvaranTransitionPresetCatalog::writeFile (const juce::File& target, const std::vector<SolvaranTransitionPreset>& list)
{
    juce::Array<juce::var> entries;
    for (const auto& preset : list)
        entries.add (SolvaranTransitionPreset::toJson (preset));

    auto* object = new juce::DynamicObject();
    object->setProperty ("format", fileFormat);
    object->setProperty ("version", 1);
    object->setProperty ("presets", entries);
    return writeJsonFile (target, juce::var (object)).getErrorMessage();
}

// Call it inside Edits::onCurrentFile, with a list built from the presets just loaded. Sorting
// comes before writing so that file and memory hold the same order; a failed write returns with
// list and stamp untouched.
Result SolvaranTransitionPresetCatalog::commit (std::vector<SolvaranTransitionPreset> list, const juce::String& identifier)
{
    Order::sort (list);
    const auto error = writeFile (file, list);

    if (error.isNotEmpty())
        return failure (error);

    presets = std::move (list);
    // Stamped again after the write, so that this object does not take its own change for one from
    // outside.
    stamp = SolvaranCatalogFileStamp::of (file);
    return { identifier, {} };
}

Result SolvaranTransitionPresetCatalog::reloadIfChanged()
{
    return Edits::reloadIfChanged (*this);
}

Result SolvaranTransitionPresetCatalog::saveAs (juce::String& name, const juce::String& description,
                                                const SolvaranTransitionProfile& profile)
{
    return Edits::onCurrentFile (*this, messages, [&] { return addPreset (name, description, profile); });
}

Result SolvaranTransitionPresetCatalog::addPreset (juce::String& name, const juce::String& description,
                                                   const SolvaranTransitionProfile& profile)
{
    // Done before the checks, so the caller's text is trimmed even when the preset is then
    // refused.
    name = name.trim();

    if (name.isEmpty())
        return failure (messages.requiresName);

    // A new preset has no entry of its own to ignore, hence the empty id. Unlike in import, a
    // taken name is refused, not numbered.
    if (Order::nameTaken (presets, name, {}))
        return failure (Edits::alreadyNamed (messages, name));

    SolvaranTransitionPreset preset { makeRandomIdentifier(), name, description.trim(), profile };
    juce::String error;

    if (! checkProfile (preset.profile, "Could not save the transition preset: ", error))
        return failure (error);

    auto list = presets;
    list.push_back (preset);
    return commit (std::move (list), preset.id);
}

Result SolvaranTransitionPresetCatalog::update (const juce::String& identifier, const SolvaranTransitionProfile& profile)
{
    return Edits::onCurrentFile (*this, messages, [&]
    {
        return Edits::update (editable (*this), identifier, [&] (SolvaranTransitionPreset& preset, juce::String& error)
        {
            // The check works in place, so it gets a copy; the entry's profile is replaced only
            // once the copy passes, and its id, name and description stay.
            auto checked = profile;

            if (! checkProfile (checked, "Could not update the transition preset: ", error))
                return false;

            preset.profile = std::move (checked);
            return true;
        }, [&] (auto list) { return commit (std::move (list), identifier); });
    });
}

Result SolvaranTransitionPresetCatalog::rename (const juce::String& identifier, juce::String& name, const juce::String& description)
{
    return Edits::onCurrentFile (*this, messages, [&]
    {
        return Edits::rename (editable (*this), identifier, name, description, [&] (auto list) { return commit (std::move (list), identifier); });
    });
}

Result SolvaranTransitionPresetCatalog::remove (const juce::String& identifier)
{
    return Edits::onCurrentFile (*this, messages, [&]
    {
        // On success the answer carries the id of the entry just removed, which find no longer
        // knows.
        return Edits::remove (editable (*this), identifier, [&] (auto list) { return commit (std::move (list), identifier); });
    });
}

Result SolvaranTransitionPresetCatalog::import (const juce::File& source)
{
    if (! loaded)
        return failure (messages.unavailable);

    SolvaranTransitionPreset preset;
    // Read before the step on the catalog begins, so a bad source file fails without touching the
    // catalog.
    const auto error = SolvaranTransitionPreset::readFile (source, preset);

    if (error.isNotEmpty())
        return failure (error);

    return Edits::onCurrentFile (*this, messages, [&]
    {
        // A fresh id lets the same file be imported twice. The name is chosen inside the step,
        // against the list just loaded: with "Peak" and "Peak 2" present, another "Peak" becomes
        // "Peak 3".
        preset.id = makeRandomIdentifier();
        preset.name = uniqueImportName (preset.name, {});

        auto list = presets;
        list.push_back (preset);
        return commit (std::move (list), preset.id);
    });
}

juce::String SolvaranTransitionPresetCatalog::uniqueImportName (const juce::String& name, const juce::String& ignoredIdentifier) const
{
    return Order::uniqueName (presets, name, ignoredIdentifier, "Imported Transition Preset");
}

Result SolvaranTransitionPresetCatalog::exportById (const juce::String& identifier, const juce::File& target) const
{
    if (! loaded)
        return failure (messages.unavailable);

    const auto* preset = Order::find (presets, identifier);

    if (preset == nullptr)
        return failure (messages.noLongerExists);

    return exportProfile (preset->name, preset->description, preset->profile, target);
}

Result SolvaranTransitionPresetCatalog::exportProfile (const juce::String& name, const juce::String& description,
                                                       const SolvaranTransitionProfile& profile, const juce::File& target) const
{
    if (name.trim().isEmpty())
        return failure (messages.requiresName);

    SolvaranTransitionPreset preset { {}, name.trim(), description.trim(), profile };
    juce::String error;

    if (! checkProfile (preset.profile, "Could not export the transition preset: ", error))
        return failure (error);

    auto value = SolvaranTransitionPreset::toJson (preset);
    // A preset on its own needs the header fields that in a catalog stand once on the outer
    // object. The var shares its object, so setting them here changes value itself.
    value.getDynamicObject()->setProperty ("format", SolvaranTransitionPreset::fileFormat);
    value.getDynamicObject()->setProperty ("version", 1);
    return failure (writeJsonFile (target, value).getErrorMessage());
}

juce::String knownTransitionPresetId (const juce::String& reference, const SolvaranTransitionPresetCatalog& catalog)
{
    // Factory references are settled without the catalog, so they work even when it failed to
    // load.
    if (SolvaranTransitionPreset::parseFactoryId (reference).has_value())
        return reference;

    return findUserTransitionPreset (catalog, reference).has_value() ? reference : juce::String();
}

std::optional<SolvaranTransitionPreset> findUserTransitionPreset (const SolvaranTransitionPresetCatalog& catalog,
                                                                   const juce::String& reference)
{
    // The reference is not the bare id that the catalog stores, so it is parsed first; an empty
    // result means that it names no user preset.
    const auto identifier = SolvaranTransitionPreset::parseUserId (reference);
    return identifier.isNotEmpty() ? catalog.find (identifier) : std::nullopt;
}

juce::String transitionProfileLabel (const SolvaranMixDocument::Settings& settings, const SolvaranTransitionPresetCatalog& catalog)
{
    // A reference whose user preset was deleted becomes empty here, so a Mix that once used "Peak"
    // can read "Custom (from Peak)". With the preset present and the rules changed it reads "Peak
    // (modified)".
    const auto reference = knownTransitionPresetId (settings.transitionPresetId, catalog);
    const auto& rules = settings.strategy.transitionProfile.rules;
    const juce::String modified = " (modified)";

    if (const auto factory = SolvaranTransitionPreset::parseFactoryId (reference))
    {
        const auto name = SolvaranTransitionPreset::factoryName ((int) *factory);
        return profilesEqual (rules, SolvaranTransitionProfile::forFactoryPreset (*factory).rules) ? name : name + modified;
    }

    if (const auto user = findUserTransitionPreset (catalog, reference))
        return profilesEqual (rules, user->profile.rules) ? user->name : user->name + modified;

    return settings.transitionPresetName.isNotEmpty() ? "Custom (from " + settings.transitionPresetName + ")"
                                                      : juce::String ("Custom");
}

juce::String shortTransitionProfileLabel (const SolvaranMixDocument::Settings& settings)
{
    // The stored name wins without a comparison of the rules, so this label does not show that
    // they were modified.
    if (settings.transitionPresetName.isNotEmpty())
        return settings.transitionPresetName;

    if (const auto preset = settings.strategy.transitionProfile.matchingFactoryPreset())
        return SolvaranTransitionPreset::factoryName ((int) *preset);

    return "Custom";
}
