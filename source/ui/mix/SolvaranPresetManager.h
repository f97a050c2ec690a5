#pragma once

#include "mix/rules/SolvaranMixSettingsPresetCatalog.h"
#include "mix/rules/SolvaranTransitionPresetCatalog.h"
#include "ui/mix/SolvaranMixPageLogic.h"
#include "ui/mix/SolvaranMixPanelDialogs.h"

/**
    The Mix page's transition presets and Mix settings presets: both catalogs, their browsers,
    applying a preset to the current Mix, the two resets, and saving, editing, updating, deleting,
    importing, exporting and choosing the default preset, with their prompts and messages.

    The catalogs do the file work (each change writes its catalog file before it replaces the list
    in memory); this class decides what to ask and what to record. Other windows and processes
    share the catalog files, so a catalog is read again before it is shown or used whenever its
    file changed since. A Mix is changed only by the
    apply and reset commands, each as one named revision through the page logic.

    Message thread only. The page owns one, next to its logic and dialogs, which must outlive it.
*/
class SolvaranPresetManager
{
public:
    using Dialogs = SolvaranMixPanelDialogs;

    /** The catalog files live in `dataFolder` (empty: the application data folder). */
    SolvaranPresetManager (SolvaranMixPageLogic& logic, Dialogs& dialogs, const juce::File& dataFolder = {});

    /** The rule list's selection after an apply or reset: the rule ids to select (may be empty). */
    std::function<void (const juce::StringArray& ruleIds)> onRuleSelection;

    SolvaranTransitionPresetCatalog transitionPresets;
    SolvaranMixSettingsPresetCatalog mixSettingsPresets;

    //==============================================================================
    // Transition presets

    void reloadTransitionPresets();
    void showTransitionPresetBrowser();
    void applyTransitionPreset (const juce::String& id);
    void resetTransitionProfile();
    void saveTransitionPreset();
    void confirmUpdateTransitionPreset (const juce::String& id);
    void editTransitionPresetDetails (const juce::String& id);
    void confirmDeleteTransitionPreset (const juce::String& id);
    void chooseTransitionPresetImport();
    void chooseTransitionPresetExport (const juce::String& id);

    /** The Mix's preset id: a factory id, or a well-formed user id whose preset is in the catalog;
        else empty. */
    juce::String userPresetIdOfMix();
    /** The catalog entry of a well-formed "user/" id; none for factory, malformed or deleted ids. */
    std::optional<SolvaranTransitionPreset> isUserPresetId (const juce::String& id) const;

    std::vector<Dialogs::BrowserItem> transitionBrowserItems (const juce::String& selectedId) const;
    std::vector<Dialogs::BrowserAction> transitionBrowserActions (const juce::String& itemId) const;

    /** The name and description prompt; `confirmed` gets the trimmed texts, only for a name. */
    void promptForPresetDetails (const juce::String& title, const juce::String& message, const juce::String& name,
                                 const juce::String& description, const juce::String& confirmText,
                                 std::function<void (const juce::String& name, const juce::String& description)> confirmed);

    //==============================================================================
    // Mix settings presets

    void reloadMixSettingsPresets();
    void showMixSettingsPresetBrowser (const juce::String& preselectId);
    void applyMixSettingsPreset (const juce::String& id);
    void resetMixSettings();
    void saveMixSettingsPreset();
    void confirmUpdateMixSettingsPreset (const juce::String& id);
    void editMixSettingsPresetDetails (const juce::String& id);
    void confirmDeleteMixSettingsPreset (const juce::String& id);
    void setDefaultMixSettingsPreset (const juce::String& id);
    void handleCatalogResult (const SolvaranMixSettingsPresetCatalog::Result& result, const juce::String& successMessage,
                              const juce::String& preselectId);

    std::vector<Dialogs::BrowserItem> mixSettingsBrowserItems() const;
    std::vector<Dialogs::BrowserAction> mixSettingsBrowserActions (const juce::String& itemId, const juce::String& defaultId) const;
    /** The default preset's id, "factory/default" when none is set. */
    juce::String defaultMixSettingsPresetId() const;

    /** What New Mix, Delete Mix and the worker's start use for a new Mix, from the catalog file
        as it is now. */
    SolvaranMixDocument::Settings settingsForNewMixes();
    juce::String defaultPresetName();

private:
    /** Reads the catalog again when another window or process changed its file since; a read
        error goes to the status line. Every command that shows or uses a catalog runs it first. */
    template <typename Catalog>
    void catchUp (Catalog& catalog);
    /** Mix loaded, no document request outstanding, no generation. */
    bool isReady() const;
    bool commitTransitionChange (const juce::String& label);
    /** Reports `done` when the Mix recorded its changed settings. When it could not take the
        edit, its settings go back to `before` and the status line says why, after `done` when
        the preset file itself was written (`presetStored`). */
    void reportRecorded (bool recorded, const SolvaranMixDocument::Settings& before, const juce::String& done, bool presetStored);
    /** The preset of the id when the page is ready; a missing preset is reported. */
    std::optional<SolvaranMixSettingsPreset> readyPreset (const juce::String& id);
    /** A user preset's refusal when there is none, else the question "<lead><name><tail>"; `change`
        runs on the first button. */
    template <typename Preset>
    void confirmPresetChange (const std::optional<Preset>& preset, const juce::String& refusal, const juce::String& title,
                              const juce::String& lead, const juce::String& tail, const juce::String& okText,
                              std::function<void (const Preset&)> change);
    void selectRules (const juce::StringArray& ids);
    SolvaranTransitionProfile& profile() { return logic.document().settings.strategy.transitionProfile; }

    SolvaranMixPageLogic& logic;
    Dialogs& dialogs;

    JUCE_DECLARE_NON_COPYABLE (SolvaranPresetManager)
};
