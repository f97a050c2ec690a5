#pragma once

#include "mix/rules/SolvaranCatalogFileStamp.h"
#include "mix/rules/SolvaranPresetCatalogOrder.h"

#include <zov_common/zov_common.h>

#include <type_traits>

/**
    The update, rename and remove steps the two user preset catalogs share, for any record with
    `id`, `name` and `description` texts.

    Each step refuses with the catalog's unavailable message before a successful load and with its
    missing-entry message when no entry has the id; otherwise it changes a copy of the list and
    hands that copy to the catalog's `commit` (list -> Result), which writes the file and only then
    takes the copy. A refused step answers `Result { {}, message }` and changes nothing. What
    differs per catalog comes in: its messages, the content an update gives and its commit.
*/
namespace SolvaranPresetCatalogEdits
{
    /** The catalog's own wording. */
    struct Messages
    {
        const char* unavailable;        // before a successful load
        const char* noLongerExists;     // no entry has the id
        const char* requiresName;       // the trimmed name is empty
        const char* kind;               // "Another <kind> is already named "<name>""
    };

    /** The catalog as a step sees it. */
    template <typename Preset>
    struct Catalog
    {
        const Messages& messages;
        bool loaded;
        const std::vector<Preset>& presets;
    };

    /** Runs `change()` (-> Result) on the catalog file's current content: with the file's folder
        locked against other writers (other windows and processes share the file), the catalog is
        loaded again, so the change applies to what is on disk now and never writes a stale list
        over another writer's change. Refused, with the catalog unchanged, before a successful
        load, when the lock cannot be taken, and when the file can no longer be read (a damaged,
        foreign or newer file is left as it is). */
    template <typename CatalogObject, typename Change>
    auto onCurrentFile (CatalogObject& catalog, const Messages& messages, Change&& change)
    {
        using Result = typename CatalogObject::Result;

        if (! catalog.loaded)
            return Result { {}, messages.unavailable };

        const PluginFileUpdateLock lock (catalog.file);

        if (! lock.isHeld())
            return Result { {}, lock.getResult().getErrorMessage() };

        auto kept = catalog;

        if (auto read = catalog.load(); read.error.isNotEmpty())
        {
            catalog = std::move (kept);
            return read;
        }

        return change();
    }

    /** Loads the catalog again when its file is no longer what the catalog last read or wrote;
        the load's answer, or an empty Result when nothing changed. */
    template <typename CatalogObject>
    auto reloadIfChanged (CatalogObject& catalog)
    {
        using Result = typename CatalogObject::Result;

        if (catalog.stamp == SolvaranCatalogFileStamp::of (catalog.file))
            return Result {};

        return catalog.load();
    }

    inline juce::String alreadyNamed (const Messages& messages, const juce::String& name)
    {
        return "Another " + juce::String (messages.kind) + " is already named \"" + name + "\"";
    }

    /** Runs `change (list, entry, error)` on a copy of the list, `entry` pointing at the entry
        with the id, and commits the copy when it answers true. */
    template <typename Preset, typename Change, typename Commit>
    auto changeEntry (const Catalog<Preset>& catalog, const juce::String& id, Change&& change, Commit&& commit)
    {
        using Result = std::invoke_result_t<Commit&, std::vector<Preset>>;

        if (! catalog.loaded)
            return Result { {}, catalog.messages.unavailable };

        auto list = catalog.presets;
        const auto entry = std::find_if (list.begin(), list.end(), [&] (const Preset& p) { return p.id == id; });

        if (entry == list.end())
            return Result { {}, catalog.messages.noLongerExists };

        juce::String error;

        if (! change (list, entry, error))
            return Result { {}, error };

        return commit (std::move (list));
    }

    /** `giveContent (entry, error)` checks the new content and gives it to the entry, or answers
        false with the message. */
    template <typename Preset, typename GiveContent, typename Commit>
    auto update (const Catalog<Preset>& catalog, const juce::String& id, GiveContent&& giveContent, Commit&& commit)
    {
        return changeEntry (catalog, id, [&] (auto&, auto entry, juce::String& error) { return giveContent (*entry, error); },
                            std::forward<Commit> (commit));
    }

    /** The name is trimmed in the caller's text too (once the entry is found); it must not be
        empty nor carried by another entry without regard to case. The description is trimmed. */
    template <typename Preset, typename Commit>
    auto rename (const Catalog<Preset>& catalog, const juce::String& id, juce::String& name,
                 const juce::String& description, Commit&& commit)
    {
        return changeEntry (catalog, id, [&] (const std::vector<Preset>& list, auto entry, juce::String& error)
        {
            name = name.trim();

            if (name.isEmpty())
                error = catalog.messages.requiresName;
            else if (SolvaranPresetCatalogOrder::nameTaken (list, name, id))
                error = alreadyNamed (catalog.messages, name);
            else
            {
                entry->name = name;
                entry->description = description.trim();
            }

            return error.isEmpty();
        }, std::forward<Commit> (commit));
    }

    template <typename Preset, typename Commit>
    auto remove (const Catalog<Preset>& catalog, const juce::String& id, Commit&& commit)
    {
        return changeEntry (catalog, id, [] (std::vector<Preset>& list, auto entry, juce::String&)
        {
            list.erase (entry);
            return true;
        }, std::forward<Commit> (commit));
    }
}
