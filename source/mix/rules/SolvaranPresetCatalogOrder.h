#pragma once

#include "library/database/SolvaranDataFolder.h"
#include "model/text/SolvaranApplicationData.h"
#include "model/text/SolvaranJsonFiles.h"
#include "model/text/SolvaranUserPath.h"

#include <algorithm>
#include <vector>

/**
    What the two user preset catalogs (transition presets, Mix settings presets) share: their sort
    order, the name-taken check and the numbering of a free name. Works on any record with `id` and
    `name` texts. Pure functions.
*/
namespace SolvaranPresetCatalogOrder
{
    /** The given path (relative to the working folder) when not empty, else the default file name
        in the data folder. */
    inline juce::File resolveCatalogFile (const juce::String& path, const char* defaultName)
    {
        if (path.isNotEmpty())
            return resolveUserPath (path);

        return getApplicationDataFolder().getChildFile (defaultName);
    }

    /** By name in natural order without regard to case, ties by id in byte order. */
    template <typename Preset>
    void sort (std::vector<Preset>& presets)
    {
        std::stable_sort (presets.begin(), presets.end(), [] (const Preset& a, const Preset& b)
        {
            const auto byName = compareNaturalIgnoringCase (a.name, b.name);
            return byName != 0 ? byName < 0 : a.id.compare (b.id) < 0;
        });
    }

    /** Whether an entry other than `ignoredId` carries the name (trimmed, without regard to case). */
    template <typename Preset>
    bool nameTaken (const std::vector<Preset>& presets, const juce::String& name, const juce::String& ignoredId)
    {
        const auto trimmed = name.trim();
        return std::any_of (presets.begin(), presets.end(), [&] (const Preset& preset)
        {
            return preset.id != ignoredId && preset.name.equalsIgnoreCase (trimmed);
        });
    }

    /** The trimmed name (or the fallback when it is empty) when free, else the first free
        "<base> 2", "<base> 3", ... With a positive maximumLength the base is cut so that base and
        number together stay within that many characters. */
    template <typename Preset>
    juce::String uniqueName (const std::vector<Preset>& presets, const juce::String& name,
                             const juce::String& ignoredId, const juce::String& fallback, int maximumLength = 0)
    {
        auto base = name.trim();

        if (base.isEmpty())
            base = fallback;

        if (! nameTaken (presets, base, ignoredId))
            return base;

        for (int number = 2;; ++number)
        {
            const auto suffix = " " + juce::String (number);
            const auto kept = maximumLength > 0 ? base.substring (0, maximumLength - suffix.length()).trimEnd() : base;
            const auto candidate = kept + suffix;

            if (! nameTaken (presets, candidate, ignoredId))
                return candidate;
        }
    }

    /** The entry with exactly this id, or null. */
    template <typename Preset>
    const Preset* find (const std::vector<Preset>& presets, const juce::String& id)
    {
        const auto it = std::find_if (presets.begin(), presets.end(), [&] (const Preset& p) { return p.id == id; });
        return it != presets.end() ? &*it : nullptr;
    }

    /** Reads the catalog's "presets" array entry by entry with the reader (value, preset, error);
        ids must be unique exactly and names without regard to case. Fills `read` (sorted) only on
        success; else answers the first message. */
    template <typename Preset, typename Reader>
    juce::String readEntries (const juce::var& catalog, Reader&& reader, const char* missingList,
                              const char* duplicateId, const char* duplicateNames, std::vector<Preset>& read)
    {
        const auto* entries = catalog["presets"].getArray();

        if (entries == nullptr)
            return missingList;

        std::vector<Preset> list;

        for (const auto& element : *entries)
        {
            Preset preset;
            juce::String error;

            if (! reader (element, preset, error))
                return error;

            if (find (list, preset.id) != nullptr)
                return duplicateId;

            if (nameTaken (list, preset.name, preset.id))
                return duplicateNames;

            list.push_back (std::move (preset));
        }

        sort (list);
        read = std::move (list);
        return {};
    }
}
