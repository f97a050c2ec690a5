/*
 * Runs the preset commands behind two browsers: transition presets, which hold an ordered rule
 * profile, and Mix settings presets, which hold complete planning settings. Both work on the
 * current Mix's settings in the logic's document and on one catalog file each. The usual path is
 * to re-read the catalog if its file changed, look the preset up by id, ask the user if needed,
 * write to the catalog or edit the settings, and record one named revision. Edits to the Mix end
 * in reportRecorded, which needs a copy of the settings taken before the edit so that a refused
 * revision can be undone. Changes to the Mix settings catalog end in handleCatalogResult, which
 * opens the browser again with fresh items.
 */
#include "ui/mix/SolvaranPresetManager.h"

#include "ui/mix/SolvaranMixFileNames.h"

namespace
{
    using Part = SolvaranMixPageLogic::RefreshPart;
    using Icon = SolvaranMixPanelDialogs::Icon;

    // A default-constructed folder means there is no data folder; the catalog then gets an empty
    // path instead of a bare file name resolved against nothing.
    juce::String catalogPath (const juce::File& folder, const char* name)
    {
        return folder == juce::File() ? juce::String() : folder.getChildFile (name).getFullPathName();
    }

    /** Factory presets in the order every menu lists them. */
    std::vector<int> factoryPresets()
    {
        // The order comes as enum values, while the name, description and id lookups of
        // SolvaranTransitionPreset take an int, hence the cast.
        std::vector<int> order;

        for (auto preset : factoryPresetOrder())
            order.push_back ((int) preset);

        return order;
    }

    // Builds the browser's item id for a factory preset. The same id comes back through the
    // browser's callbacks, where parseFactoryId has to recognise it, so the prefix must stay in
    // step with that parser.
    juce::String factoryPresetId (int preset)
    {
        return "factory/" + SolvaranTransitionPreset::factoryId (preset);
    }
}

// The body loads nothing: the catalogs are given their paths here, and the two reload methods call
// load() explicitly.
SolvaranPresetManager::SolvaranPresetManager (SolvaranMixPageLogic& logicToUse, Dialogs& dialogsToUse, const juce::File& dataFolder)
    : transitionPresets (catalogPath (dataFolder, "transition-presets.json")),
      mixSettingsPresets (catalogPath (dataFolder, "mix-settings-presets.json")),
      logic (logicToUse),
      dialogs (dialogsToUse)
{
}

// Returns nothing, so callers carry on with whatever the catalog holds even after a failed reload.
// Call it before looking a preset up, not after, because a lookup made earlier would describe the
// former file contents.
template <typename Catalog>
void SolvaranPresetManager::catchUp (Catalog& catalog)
{
    // Another window or process may have changed the file since: what is shown or used is what
    // it holds now.
    if (const auto result = catalog.reloadIfChanged(); result.error.isNotEmpty())
        logic.showStatus (result.error);
}

// The condition for the Mix settings commands that read or change the current Mix. The transition
// commands that check a state test just for a running generation.
bool SolvaranPresetManager::isReady() const
{
    return logic.isMixDocumentLoaded() && ! logic.isDocumentOperationPending() && ! logic.isGenerating();
}

// The callback is optional. An empty list is passed on like any other, which is how applying Mix
// settings asks for no selected rule.
void SolvaranPresetManager::selectRules (const juce::StringArray& ids)
{
    if (onRuleSelection != nullptr)
        onRuleSelection (ids);
}

// Asks before a preset is changed and hands the change its own copy of the preset. The copy is
// captured because the answer arrives in a callback, when the optional passed in may be gone. The
// question is lead + name + tail, so the callers' texts carry the quotation marks around the name.
// Callers must spell out the Preset type: a lambda cannot be deduced as a std::function parameter.
template <typename Preset>
void SolvaranPresetManager::confirmPresetChange (const std::optional<Preset>& preset, const juce::String& refusal,
                                                 const juce::String& title, const juce::String& lead, const juce::String& tail,
                                                 const juce::String& okText, std::function<void (const Preset&)> change)
{
    if (! preset.has_value())
    {
        logic.showStatus (refusal);
        return;
    }

    dialogs.askOkCancel (Icon::question, title, lead + preset->name + tail, okText, "Cancel",
                         [chosen = *preset, change] (bool confirmed)
                         {
                             if (confirmed)
                                 change (chosen);
                         });
}

// For edits that replace the rules. The pair table is rebuilt first so that neither the refresh
// nor the recorded revision works with the table of the former rules. The result says whether the
// revision was recorded; pass it to reportRecorded together with the earlier settings.
bool SolvaranPresetManager::commitTransitionChange (const juce::String& label)
{
    profile().rebuildPairTable();
    logic.refresh ({ Part::transitions, Part::settings });
    return logic.commitRevision (label);
}

// Ends an edit of the Mix's settings. `before` must be copied ahead of the first change, since on
// refusal the whole settings object is put back from it and the page refreshed. The refusal text
// is fetched before that restore. `presetStored` tells that the catalog was already written, which
// is not rolled back: the user then reads "Saved the Warm transition preset, but the Mix was not
// changed: " and the reason.
void SolvaranPresetManager::reportRecorded (bool recorded, const SolvaranMixDocument::Settings& before,
                                            const juce::String& done, bool presetStored)
{
    if (recorded)
    {
        logic.showStatus (done);
        return;
    }

    // The page must not show settings the Mix did not record.
    const auto refusal = logic.editRefusal();
    logic.document().settings = before;
    logic.refresh ({ Part::all });
    logic.showStatus (presetStored ? done + ", but the Mix was not changed: " + refusal : refusal);
}

void SolvaranPresetManager::promptForPresetDetails (const juce::String& title, const juce::String& message,
                                                    const juce::String& name, const juce::String& description,
                                                    const juce::String& confirmText,
                                                    std::function<void (const juce::String&, const juce::String&)> confirmed)
{
    // The answers are read by position, so the order of the fields must match the indexes below:
    // texts[0] is the name and texts[1] the description.
    dialogs.promptForName (title, message, { { "name", "Name:", name }, { "description", "Description:", description } },
                           confirmText, "A preset requires a name", [this] (const juce::String& text) { logic.showStatus (text); },
                           [confirmed] (const juce::StringArray& texts) { confirmed (texts[0], texts[1]); });
}

//==============================================================================
void SolvaranPresetManager::reloadTransitionPresets()
{
    // Reads the file unconditionally, unlike catchUp, which asks for a reload just when the file
    // has changed.
    const auto result = transitionPresets.load();

    if (result.error.isNotEmpty())
        logic.showStatus (result.error);
}

juce::String SolvaranPresetManager::userPresetIdOfMix()
{
    return knownTransitionPresetId (logic.document().settings.transitionPresetId, transitionPresets);
}

// Gives the preset itself, not a yes or no: some callers test has_value(), others use the returned
// copy. An id that is not found gives an empty optional.
std::optional<SolvaranTransitionPreset> SolvaranPresetManager::isUserPresetId (const juce::String& id) const
{
    return findUserTransitionPreset (transitionPresets, id);
}

// Lists the factory presets first, in menu order, then the user presets in catalog order. The last
// value of each item marks the one that equals `selectedId`.
std::vector<SolvaranMixPanelDialogs::BrowserItem> SolvaranPresetManager::transitionBrowserItems (const juce::String& selectedId) const
{
    std::vector<Dialogs::BrowserItem> items;

    for (auto preset : factoryPresets())
    {
        const auto id = factoryPresetId (preset);
        items.push_back ({ id, SolvaranTransitionPreset::factoryName (preset), "Factory", "Built-in",
                           SolvaranTransitionPreset::factoryDescription (preset), id == selectedId });
    }

    for (const auto& preset : transitionPresets.presets)
    {
        // An empty id must not count as selected: with no selection `selectedId` can be empty too,
        // and the two would compare equal. Factory ids start with a fixed prefix and need no such
        // test.
        const auto id = SolvaranTransitionPreset::makeUserId (preset.id);
        items.push_back ({ id, preset.name, "User", "Reusable profile snapshot", preset.description,
                           id.isNotEmpty() && id == selectedId });
    }

    return items;
}

// The first flag of each entry depends on the kind of item. Updating, editing and deleting need a
// user preset, exporting takes either kind, and saving and importing need no item. For an id that
// is neither kind, just "save-as" and "import" keep that flag. The action ids must match the
// strings compared in showTransitionPresetBrowser.
std::vector<SolvaranMixPanelDialogs::BrowserAction> SolvaranPresetManager::transitionBrowserActions (const juce::String& itemId) const
{
    const auto isUser = isUserPresetId (itemId).has_value();
    const auto isFactory = SolvaranTransitionPreset::parseFactoryId (itemId).has_value();

    return {
        { "save-as", "Save Current Profile As...", true, false, false, {} },
        { "update", "Update Selected User Preset", isUser, true, false, {} },
        { "edit-details", "Edit Selected User Preset...", isUser, true, false, {} },
        { "delete", "Delete Selected User Preset...", isUser, true, false, {} },
        { "import", "Import Transition Preset...", true, false, true, {} },
        { "export", "Export Selected Preset...", isUser || isFactory, true, false, {} },
    };
}

void SolvaranPresetManager::showTransitionPresetBrowser()
{
    if (logic.isGenerating())
        return;

    // Must come before the selection and the items are worked out, as both are taken from the
    // catalog.
    catchUp (transitionPresets);
    const auto selected = userPresetIdOfMix();

    Dialogs::Browser browser;
    browser.title = "Transition Presets";
    browser.searchHint = "Search transition presets";
    browser.openButton = "Apply Preset";
    browser.emptyText = "No matching transition presets";
    browser.detailsHeight = 56;
    browser.items = transitionBrowserItems (selected);
    browser.selectedId = selected;
    browser.choose = [this] (const juce::String& id) { applyTransitionPreset (id); };
    browser.actions = [this] (const juce::String& id) { return transitionBrowserActions (id); };
    // Dispatches on the ids given out by transitionBrowserActions. An id without a branch here
    // does nothing, so a new action needs an entry in both places.
    browser.act = [this] (const juce::String& action, const juce::String& item)
    {
        if (action == "save-as")            saveTransitionPreset();
        else if (action == "update")        confirmUpdateTransitionPreset (item);
        else if (action == "edit-details")  editTransitionPresetDetails (item);
        else if (action == "delete")        confirmDeleteTransitionPreset (item);
        else if (action == "import")        chooseTransitionPresetImport();
        else if (action == "export")        chooseTransitionPresetExport (item);
    };
    dialogs.showBrowser (std::move (browser));
}

// Resolves the id to a profile and a name before touching the Mix, so an id that no longer exists
// leaves the settings as they were. The catalog is read again here because the browser may have
// been open while another window changed the file.
void SolvaranPresetManager::applyTransitionPreset (const juce::String& id)
{
    if (logic.isGenerating())
        return;

    catchUp (transitionPresets);
    SolvaranTransitionProfile chosen;
    juce::String name;

    if (const auto factory = SolvaranTransitionPreset::parseFactoryId (id))
    {
        chosen = SolvaranTransitionProfile::forFactoryPreset (*factory);
        name = SolvaranTransitionPreset::factoryName ((int) *factory);
    }
    else if (const auto user = isUserPresetId (id))
    {
        chosen = user->profile;
        name = user->name;
    }
    else
    {
        logic.showStatus ("The selected transition preset no longer exists");
        return;
    }

    auto& settings = logic.document().settings;
    // `settings` is a reference, but plain `auto` makes this a real copy. It must stay ahead of
    // the assignments below, or a refused revision would restore the new values.
    const auto before = settings;
    // The Mix receives its own copy of the profile, with the id and name stored beside it. Later
    // changes to the preset in the catalog therefore do not reach this Mix.
    settings.strategy.transitionProfile = std::move (chosen);
    settings.transitionPresetId = id;
    settings.transitionPresetName = name;

    // Collects at most one id, the first enabled rule of the profile just assigned. With rules A
    // (off), B (on) and C (on) the list holds B; with every rule off it stays empty.
    juce::StringArray firstEnabled;

    for (const auto& rule : profile().rules)
    {
        if (rule.enabled)
        {
            firstEnabled.add (rule.id);
            break;
        }
    }

    // Set before commitTransitionChange, because that call refreshes the page and should find the
    // new selection in place.
    selectRules (firstEnabled);
    const auto recorded = commitTransitionChange ("Apply Transition Preset");
    reportRecorded (recorded, before, "Applied the " + name + " transition preset", false);
}

// Puts the General Purpose profile back as an edit that can be recorded, and returns without a
// revision when there is nothing to reset.
void SolvaranPresetManager::resetTransitionProfile()
{
    if (logic.isGenerating())
        return;

    auto& settings = logic.document().settings;
    const auto generalPurpose = SolvaranTransitionProfile::makeGeneralPurpose();

    // Both the rules and the preset id must match to skip the reset. A Mix with the same rules
    // under a user preset's id still goes on, so that its id and name are corrected.
    if (profilesEqual (profile().rules, generalPurpose.rules)
        && settings.transitionPresetId == SolvaranTransitionPreset::generalPurposeId())
        return;

    const auto before = settings;
    settings.strategy.transitionProfile = generalPurpose;
    settings.transitionPresetId = SolvaranTransitionPreset::generalPurposeId();
    settings.transitionPresetName = "General Purpose";

    // Takes the first rule whether or not it is enabled, unlike applyTransitionPreset, and leaves
    // the list empty for a profile without rules.
    juce::StringArray first;

    if (! profile().rules.empty())
        first.add (profile().rules.front().id);

    selectRules (first);
    // The same order as in commitTransitionChange: pair table, refresh, revision.
    profile().rebuildPairTable();
    logic.refresh ({ Part::transitions, Part::settings });
    const auto recorded = logic.commitRevision ("Reset Transition Profile");
    reportRecorded (recorded, before, "Restored the General Purpose transition preset", false);
}

void SolvaranPresetManager::saveTransitionPreset()
{
    catchUp (transitionPresets);
    const auto base = logic.document().settings.transitionPresetName.trim();
    // The suggestion builds on the preset the Mix names now: "Warm" gives "Warm Variation", and a
    // blank name gives "New Transition Preset". uniqueImportName then settles it against the
    // catalog. The user can still type something else.
    const auto defaultName = transitionPresets.uniqueImportName (base.isEmpty() ? juce::String ("New Transition Preset")
                                                                                : base + " Variation", {});

    promptForPresetDetails ("Save Transition Preset",
                            "Save the active Mix's complete ordered transition profile as a reusable user preset.",
                            defaultName, {}, "Save", [this] (const juce::String& entered, const juce::String& description)
    {
        auto name = entered;
        // The catalog is written first. If that fails, the Mix is left alone and still names its
        // former preset. The profile is read when the dialog is confirmed, not when it was opened.
        const auto result = transitionPresets.saveAs (name, description, profile());

        if (result.error.isNotEmpty())
        {
            logic.showStatus (result.error);
            return;
        }

        // Reads the entry back because the name as stored is the one the Mix should carry; the
        // typed text serves when the lookup finds nothing.
        const auto stored = transitionPresets.find (result.presetId);
        auto& settings = logic.document().settings;
        const auto before = settings;
        settings.transitionPresetId = SolvaranTransitionPreset::makeUserId (result.presetId);
        settings.transitionPresetName = stored.has_value() ? stored->name : entered;
        // Just the id and name of the preset change here, not the rules, so the revision is
        // committed directly without rebuilding the pair table.
        const auto recorded = logic.commitRevision ("Save Transition Preset");
        logic.refresh ({ Part::settings });
        reportRecorded (recorded, before, "Saved the " + entered + " transition preset", true);
    });
}

void SolvaranPresetManager::confirmUpdateTransitionPreset (const juce::String& id)
{
    catchUp (transitionPresets);
    confirmPresetChange<SolvaranTransitionPreset> (
        isUserPresetId (id), "Only user transition presets can be updated", "Update transition preset?",
        "Replace the saved profile in \"", "\" with the active Mix's current transition profile? Existing Mixes keep their own snapshots.",
        "Update Preset", [this, id] (const SolvaranTransitionPreset& preset)
    {
        // The profile is taken at the moment of confirmation. The preset's id and name come from
        // the copy made when the question was asked.
        const auto result = transitionPresets.update (preset.id, profile());

        if (result.error.isNotEmpty())
        {
            logic.showStatus (result.error);
            return;
        }

        auto& settings = logic.document().settings;
        const auto before = settings;
        // Links the Mix to the preset it has just overwritten, since their profiles now agree.
        // This is an edit of the Mix and gets its own revision, even though the transitions stay
        // the same.
        settings.transitionPresetId = id;
        settings.transitionPresetName = preset.name;
        const auto recorded = logic.commitRevision ("Update Transition Preset");
        logic.refresh ({ Part::settings });
        reportRecorded (recorded, before, "Updated the " + preset.name + " transition preset", true);
    });
}

void SolvaranPresetManager::editTransitionPresetDetails (const juce::String& id)
{
    catchUp (transitionPresets);
    const auto preset = isUserPresetId (id);

    if (! preset.has_value())
    {
        logic.showStatus ("Only user transition presets can be edited");
        return;
    }

    // The callback keeps two ids: `id` is the browser's form, compared with the one stored in the
    // Mix, and `identifier` is the catalog's own, used for the rename. The old name is kept to
    // choose the closing message.
    promptForPresetDetails ("Edit Transition Preset",
                            "Edit the reusable preset's name and description. Its saved profile and existing Mix snapshots are unchanged.",
                            preset->name, preset->description, "Save",
                            [this, id, identifier = preset->id, oldName = preset->name] (const juce::String& entered, const juce::String& description)
    {
        auto name = entered;
        const auto result = transitionPresets.rename (identifier, name, description);

        if (result.error.isNotEmpty())
        {
            logic.showStatus (result.error);
            return;
        }

        auto& settings = logic.document().settings;
        const auto before = settings;
        // Starts as true because a Mix that uses another preset has nothing to record;
        // reportRecorded then just shows the success text.
        auto recorded = true;

        // The Mix stores the preset's name beside its id, so a rename has to be carried over when
        // this Mix refers to the renamed preset. Otherwise the page would go on showing the old
        // name.
        if (settings.transitionPresetId == id)
        {
            settings.transitionPresetName = name;
            recorded = logic.commitRevision ("Rename Transition Preset");
            logic.refresh ({ Part::settings });
        }

        // An unchanged name means that at most the description was edited, so the message speaks
        // of details and not of a rename.
        reportRecorded (recorded, before, name == oldName ? "Updated the " + name + " transition preset details"
                                                          : "Renamed the transition preset to \"" + name + "\"", true);
    });
}

void SolvaranPresetManager::confirmDeleteTransitionPreset (const juce::String& id)
{
    catchUp (transitionPresets);
    confirmPresetChange<SolvaranTransitionPreset> (
        isUserPresetId (id), "Only user transition presets can be deleted", "Delete transition preset?",
        "Delete the reusable transition preset \"", "\"? Existing Mixes keep their own profile snapshots.",
        "Delete Preset", [this] (const SolvaranTransitionPreset& preset)
    {
        // No settings are edited and no revision is recorded: the Mix holds its own profile, which
        // outlives the preset. The refresh below is enough for the settings page to follow the
        // smaller catalog.
        const auto result = transitionPresets.remove (preset.id);

        if (result.error.isNotEmpty())
        {
            logic.showStatus (result.error);
            return;
        }

        logic.refresh ({ Part::settings });
        logic.showStatus ("Deleted the " + preset.name + " transition preset; existing Mix snapshots were not changed");
    });
}

// Adds the file's preset to the catalog and leaves the current Mix as it is; using the preset
// takes a separate apply.
void SolvaranPresetManager::chooseTransitionPresetImport()
{
    dialogs.chooseFile (Dialogs::FileSlot::presets, false, "Import a Solvaran DJ transition preset", {},
                        "*.sdjprofile;*.json", [this] (const juce::File& file)
    {
        const auto result = transitionPresets.import (file);
        logic.showStatus (result.error.isNotEmpty() ? result.error : juce::String ("Imported the transition preset"));
    });
}

// Gathers everything to be exported before the file dialog opens, so an id that no longer exists
// is reported without asking for a file.
void SolvaranPresetManager::chooseTransitionPresetExport (const juce::String& id)
{
    catchUp (transitionPresets);
    SolvaranTransitionPreset exported;
    // Stays empty for a factory preset, which has no catalog entry. The callback uses this to
    // choose between the two export calls.
    juce::String identifier;

    if (const auto factory = SolvaranTransitionPreset::parseFactoryId (id))
    {
        exported.name = SolvaranTransitionPreset::factoryName ((int) *factory);
        exported.description = SolvaranTransitionPreset::factoryDescription ((int) *factory);
        exported.profile = SolvaranTransitionProfile::forFactoryPreset (*factory);
    }
    else if (const auto user = isUserPresetId (id))
    {
        exported = *user;
        identifier = user->id;
    }
    else
    {
        logic.showStatus ("The selected transition preset no longer exists");
        return;
    }

    const auto initial = SolvaranMixFileNames::inDocuments (exported.name, "Solvaran DJ Transition Preset", ".sdjprofile");

    dialogs.chooseFile (Dialogs::FileSlot::presets, true, "Export a Solvaran DJ transition preset", initial, "*.sdjprofile",
                        [this, exported, identifier] (const juce::File& chosen)
    {
        // The extension is settled before the export so that the closing message names the file
        // that was written.
        const auto file = SolvaranMixFileNames::withExtension (chosen, ".sdjprofile");
        // A user preset is exported from the catalog by its id, while a factory preset is written
        // from the name, description and profile captured above.
        const auto result = identifier.isNotEmpty()
                                ? transitionPresets.exportById (identifier, file)
                                : transitionPresets.exportProfile (exported.name, exported.description, exported.profile, file);

        logic.showStatus (result.error.isNotEmpty() ? result.error
                                                    : "Exported the " + exported.name + " transition preset to " + file.getFileName());
    });
}

//==============================================================================
void SolvaranPresetManager::reloadMixSettingsPresets()
{
    const auto result = mixSettingsPresets.load();

    if (result.error.isNotEmpty())
        logic.showStatus (result.error);
}

SolvaranMixDocument::Settings SolvaranPresetManager::settingsForNewMixes()
{
    // Another window may have chosen a different default since the last read, and a new Mix should
    // start from the current one.
    catchUp (mixSettingsPresets);
    return mixSettingsPresets.defaultSettings();
}

juce::String SolvaranPresetManager::defaultPresetName()
{
    catchUp (mixSettingsPresets);
    return mixSettingsPresets.defaultPresetName();
}

// The catalog stores an empty id when the factory preset is the default; here it becomes the real
// factory id so that it can be compared with item ids. setDefaultMixSettingsPreset does the
// reverse. This does not re-read the file, so callers that need the current default call catchUp
// first.
juce::String SolvaranPresetManager::defaultMixSettingsPresetId() const
{
    return mixSettingsPresets.defaultPresetId.isEmpty() ? juce::String (SolvaranMixSettingsPresetCatalog::factoryPresetId)
                                                        : mixSettingsPresets.defaultPresetId;
}

std::vector<SolvaranMixPanelDialogs::BrowserItem> SolvaranPresetManager::mixSettingsBrowserItems() const
{
    const auto matching = mixSettingsPresets.matchingPresetId (logic.document().settings);
    const auto defaultId = defaultMixSettingsPresetId();

    // Combines two independent facts. A default preset that also fits the Mix reads "Default for
    // New Mixes | Matches current Mix"; one that does not fit shows its own text after the bar,
    // and a preset that is neither shows just its own text.
    const auto badge = [&] (const juce::String& id, const juce::String& own)
    {
        const auto base = id == matching ? juce::String ("Matches current Mix") : own;
        return id == defaultId ? "Default for New Mixes | " + base : base;
    };

    const auto factory = SolvaranMixSettingsPresetCatalog::factoryPreset();
    std::vector<Dialogs::BrowserItem> items;
    items.push_back ({ factory.id, "Factory Settings", "Factory", badge (factory.id, "Built-in settings"),
                       factory.description, factory.id == matching });

    for (const auto& preset : mixSettingsPresets.presets)
        items.push_back ({ preset.id, preset.name, "User", badge (preset.id, "Complete planning settings"),
                           preset.name + "\n" + preset.description, preset.id == matching });

    return items;
}

// Saving, updating and choosing a default need a ready Mix, while editing details and deleting
// just need a user preset because they touch the catalog alone. "set-default" is also off for the
// preset that is already the default. `defaultId` is fixed when the browser opens;
// handleCatalogResult opens it anew after each successful change, which brings the value up to
// date.
std::vector<SolvaranMixPanelDialogs::BrowserAction> SolvaranPresetManager::mixSettingsBrowserActions (const juce::String& itemId,
                                                                                                       const juce::String& defaultId) const
{
    const auto ready = isReady();
    const auto isUser = mixSettingsPresets.find (itemId).has_value();
    const auto isFactory = itemId == SolvaranMixSettingsPresetCatalog::factoryPresetId;

    return {
        { "save-as", "Save Current Mix Settings As...", ready, false, false, {} },
        { "update", "Update Selected User Preset", ready && isUser, true, false, {} },
        { "edit-details", "Edit Selected User Preset...", isUser, true, false, {} },
        { "delete", "Delete Selected User Preset...", isUser, true, false, {} },
        { "set-default", "Set as Default", ready && (isUser || isFactory) && itemId != defaultId, true, false,
          "Use the selected preset for new Mixes. The current Mix keeps its settings." },
    };
}

void SolvaranPresetManager::showMixSettingsPresetBrowser (const juce::String& preselectId)
{
    if (! isReady())
        return;

    catchUp (mixSettingsPresets);
    const auto defaultId = defaultMixSettingsPresetId();

    Dialogs::Browser browser;
    browser.title = "Mix Settings Presets";
    browser.searchHint = "Search Mix Settings presets";
    browser.openButton = "Apply Settings";
    browser.emptyText = "No matching Mix Settings presets";
    browser.detailsHeight = 92;
    // Must equal the id of an entry in mixSettingsBrowserActions.
    browser.footerActionId = "set-default";
    browser.items = mixSettingsBrowserItems();
    // Without a requested item the browser starts on the preset that matches the Mix's current
    // settings.
    browser.selectedId = preselectId.isNotEmpty() ? preselectId : mixSettingsPresets.matchingPresetId (logic.document().settings);
    browser.choose = [this] (const juce::String& id) { applyMixSettingsPreset (id); };
    browser.actions = [this, defaultId] (const juce::String& id) { return mixSettingsBrowserActions (id, defaultId); };
    browser.act = [this] (const juce::String& action, const juce::String& item)
    {
        if (action == "save-as")            saveMixSettingsPreset();
        else if (action == "update")        confirmUpdateMixSettingsPreset (item);
        else if (action == "edit-details")  editMixSettingsPresetDetails (item);
        else if (action == "delete")        confirmDeleteMixSettingsPreset (item);
        else if (action == "set-default")   setDefaultMixSettingsPreset (item);
    };
    dialogs.showBrowser (std::move (browser));
}

// On an error the browser is not reopened. On success it opens again, on `preselectId` if given
// and otherwise on the id in the result.
void SolvaranPresetManager::handleCatalogResult (const SolvaranMixSettingsPresetCatalog::Result& result,
                                                 const juce::String& successMessage, const juce::String& preselectId)
{
    if (result.error.isNotEmpty())
    {
        logic.showStatus (result.error);
        return;
    }

    const auto wanted = preselectId.isNotEmpty() ? preselectId : result.presetId;
    // The wanted id may be gone, as after a deletion. An empty id is passed then, and the browser
    // falls back to the preset matching the Mix.
    showMixSettingsPresetBrowser (mixSettingsPresets.presetById (wanted).has_value() ? wanted : juce::String());
    // Shown last because opening the browser can itself write to the status line.
    logic.showStatus (successMessage);
}

// An empty result has two causes: the Mix is not ready, which is silent, or the preset is missing,
// which is reported here. Callers therefore just return. It uses presetById and not find because
// the factory preset must be accepted too.
std::optional<SolvaranMixSettingsPreset> SolvaranPresetManager::readyPreset (const juce::String& id)
{
    if (! isReady())
        return std::nullopt;

    catchUp (mixSettingsPresets);
    auto preset = mixSettingsPresets.presetById (id);

    if (! preset.has_value())
        logic.showStatus ("The selected Mix settings preset no longer exists");

    return preset;
}

void SolvaranPresetManager::applyMixSettingsPreset (const juce::String& id)
{
    const auto preset = readyPreset (id);

    if (! preset.has_value())
        return;

    auto& settings = logic.document().settings;
    // The new settings are worked out from the preset together with the Mix's present settings. If
    // the outcome equals what the Mix has, no revision is recorded and the undo history gets no
    // empty step.
    auto chosen = SolvaranMixSettingsPreset::settingsFor (*preset, settings);

    if (chosen == settings)
    {
        logic.showStatus ("This Mix already uses the " + preset->name + " settings");
        return;
    }

    const auto before = settings;
    settings = std::move (chosen);
    // Rule ids selected under the former profile may not exist in the new one, so the selection is
    // cleared before the page is refreshed.
    selectRules ({});
    logic.clearLibraryListingReady();
    const auto recorded = logic.commitRevision ("Apply Mix Settings Preset");
    logic.refresh ({ Part::all });
    logic.notifyActiveMixChanged();
    reportRecorded (recorded, before, "Applied the " + preset->name + " Mix settings preset", false);
}

void SolvaranPresetManager::resetMixSettings()
{
    if (logic.isGenerating())
        return;

    // Has to be copied before the next call, which resets the document in place.
    const auto before = logic.document().settings;

    // False means there is nothing to record, so the method ends without a revision or a message.
    if (! SolvaranMixDocument::resetSettings (logic.document()))
        return;

    // Selects the rule of the first relation kind, the one with enum value 0.
    selectRules ({ relationRuleId ((SolvaranRelationRuleKind) 0) });
    logic.clearLibraryListingReady();
    const auto recorded = logic.commitRevision ("Reset Mix Settings");
    logic.refresh ({ Part::all });
    logic.notifyActiveMixChanged();
    reportRecorded (recorded, before, "Restored factory Mix settings", false);
}

void SolvaranPresetManager::saveMixSettingsPreset()
{
    if (! isReady())
        return;

    catchUp (mixSettingsPresets);
    const auto defaultName = mixSettingsPresets.uniqueNewName (logic.document().name + " Settings", {});
    // Copied before the dialog opens, so the preset holds the settings the user saw when choosing
    // to save. confirmUpdateMixSettingsPreset differs: it reads them on confirmation.
    const auto settings = logic.document().settings;

    promptForPresetDetails ("Save Mix Settings Preset",
                            "Save this Mix's complete planning settings for reuse. Candidate selection and the tracklist stay with each Mix.",
                            defaultName, {}, "Save", [this, settings] (const juce::String& entered, const juce::String& description)
    {
        auto name = entered;
        auto copy = settings;
        const auto result = mixSettingsPresets.saveAs (name, description, copy);
        handleCatalogResult (result, "Saved the " + name + " Mix settings preset", {});
    });
}

// Needs no ready Mix, since it changes the name and description in the catalog and leaves the
// Mix's settings alone.
void SolvaranPresetManager::editMixSettingsPresetDetails (const juce::String& id)
{
    catchUp (mixSettingsPresets);
    const auto preset = mixSettingsPresets.find (id);

    if (! preset.has_value())
    {
        logic.showStatus ("Only user Mix settings presets can be edited");
        return;
    }

    promptForPresetDetails ("Edit Mix Settings Preset",
                            "Edit this preset's name and description. Each Mix keeps its own planning settings.",
                            preset->name, preset->description, "Save",
                            [this, id] (const juce::String& entered, const juce::String& description)
    {
        auto name = entered;
        const auto result = mixSettingsPresets.rename (id, name, description);
        handleCatalogResult (result, "Saved the " + name + " Mix settings preset details", {});
    });
}

void SolvaranPresetManager::confirmUpdateMixSettingsPreset (const juce::String& id)
{
    if (! isReady())
        return;

    catchUp (mixSettingsPresets);
    confirmPresetChange<SolvaranMixSettingsPreset> (
        mixSettingsPresets.find (id), "Only user Mix settings presets can be updated", "Update Mix settings preset?",
        "Replace the saved settings in \"", "\" with this Mix's current planning settings? Existing Mixes keep their own snapshots.",
        "Update Preset", [this] (const SolvaranMixSettingsPreset& preset)
    {
        // Taken when the user confirms. The Mix is the source here and is not edited, so no
        // revision follows.
        auto copy = logic.document().settings;
        handleCatalogResult (mixSettingsPresets.update (preset.id, copy), "Updated the " + preset.name + " Mix settings preset", {});
    });
}

void SolvaranPresetManager::confirmDeleteMixSettingsPreset (const juce::String& id)
{
    catchUp (mixSettingsPresets);
    confirmPresetChange<SolvaranMixSettingsPreset> (
        mixSettingsPresets.find (id), "Only user Mix settings presets can be deleted", "Delete Mix settings preset?",
        "Delete the reusable settings preset \"", "\"? Existing Mixes keep their own settings.",
        "Delete Preset", [this] (const SolvaranMixSettingsPreset& preset)
    {
        // The removed preset cannot be selected again, so the reopened browser falls back to the
        // one that matches the Mix.
        handleCatalogResult (mixSettingsPresets.remove (preset.id), "Deleted the " + preset.name + " Mix settings preset", {});
    });
}

void SolvaranPresetManager::setDefaultMixSettingsPreset (const juce::String& id)
{
    const auto preset = readyPreset (id);

    if (! preset.has_value())
        return;

    // The factory preset is stored as an empty id, which defaultMixSettingsPresetId turns back
    // into the factory id. The original `id` is still the one passed on below, so the reopened
    // browser stays on the chosen item.
    const auto result = mixSettingsPresets.setDefault (id == SolvaranMixSettingsPresetCatalog::factoryPresetId ? juce::String() : id);
    handleCatalogResult (result, "New Mixes will start with the " + preset->name + " preset", id);
}
